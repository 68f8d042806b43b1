// Basis growth by hops inside restriction groups: the grown basis is the start plus every
// allowed determinant one hop away inside a group.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "TestSupport.h"
#include "kernels/ExtendBasis.h"
#include "wavefunction/Determinant.h"
#include "wavefunction/DeterminantRestriction.h"
#include "wavefunction/WaveFunction.h"

namespace {

// Grows a state of one determinant with ExtendBasisUsingRestrictions and compares the result as a
// set of strings, so storage order plays no part. A restriction starts zeroed and gets its mode
// count first, then AddGroup appends the groups. Elements count from 1, and each string from
// DetToString is freed once the set holds its copy.
std::set<std::string> Basis(const WaveFunctionType& psi) {
  std::set<std::string> dets;
  for (uint32_t i = 1; i <= psi.N; ++i) {
    char* text = DetToString(psi.NFermion, psi.NBoson, WaveFunctionDet(psi, i));
    dets.insert(text);
    std::free(text);
  }
  return dets;
}

// NFermion must be set before the call, because StringToDet reads the mask with it. Raising count
// first sizes the arrays for the new entry g, and realloc on the null pointers of a zeroed struct
// allocates the first one.
void AddGroup(DeterminantRestrictionType* r, const char* mask, uint32_t lo, uint32_t hi) {
  const uint32_t g = r->count++;
  r->minocc = static_cast<uint32_t*>(std::realloc(r->minocc, r->count * sizeof(uint32_t)));
  r->maxocc = static_cast<uint32_t*>(std::realloc(r->maxocc, r->count * sizeof(uint32_t)));
  r->masks = static_cast<unsigned char**>(std::realloc(r->masks, r->count * sizeof(unsigned char*)));
  r->minocc[g] = lo;
  r->maxocc[g] = hi;
  r->masks[g] = StringToDet(r->NFermion, r->NBoson, mask);
}

}  // namespace

TEST(ExtendBasisUsingRestrictions, AddsOneHopInsideEachGroup) {
  DeterminantRestrictionType r{};
  r.NFermion = 6;
  r.NWord = 1;
  AddGroup(&r, "111100", 2, 2);
  AddGroup(&r, "000011", 0, 1);
  WaveFunctionType psi{};
  psi.NFermion = 6;
  psi.NBitsKey = 4;
  ASSERT_EQ(WaveFunctionInit(&psi), 0);
  unsigned char* start = StringToDet(6, 0, "110010");
  ASSERT_EQ(RealWaveFunctionAddElement(&psi, start, 1.0), 0);
  std::free(start);

  // The first group has 2 modes to empty times 2 to fill, giving 4 new determinants; the second
  // gives 1, so 1 grows to 6. Hops in both groups at once, such as 101001, must not appear.
  ASSERT_EQ(ExtendBasisUsingRestrictions(r, &psi), 0);
  // One hop among modes 0..3 from {0, 1}; one hop between modes 4 and 5; {2, 3} is two hops away.
  const std::set<std::string> expected = {"110010", "101010", "100110", "011010", "010110", "110001"};
  EXPECT_EQ(Basis(psi), expected);
  WaveFunctionFree(&psi);
  FreeDeterminantRestriction(&r);
}

TEST(ExtendBasisUsingRestrictions, MismatchedRestrictionsLeaveTheStateAlone) {
  DeterminantRestrictionType r{};
  r.NFermion = 8;
  r.NWord = 1;
  // Eight modes and the state's six both fit in one byte, so the mismatch lies in NFermion and not
  // in the byte count.
  AddGroup(&r, "11110000", 2, 2);
  WaveFunctionType psi{};
  psi.NFermion = 6;
  psi.NBitsKey = 4;
  ASSERT_EQ(WaveFunctionInit(&psi), 0);
  unsigned char* start = StringToDet(6, 0, "110000");
  ASSERT_EQ(RealWaveFunctionAddElement(&psi, start, 1.0), 0);
  std::free(start);
  const std::string printed = CapturedStdout([&] { EXPECT_EQ(ExtendBasisUsingRestrictions(r, &psi), 1); });
  EXPECT_NE(printed.find("failed in ExtendBasisUsingRestrictions"), std::string::npos);
  EXPECT_EQ(psi.N, 1u);
  WaveFunctionFree(&psi);
  FreeDeterminantRestriction(&r);
}
