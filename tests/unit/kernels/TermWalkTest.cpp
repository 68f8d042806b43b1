// The masked walk of the word form against the walk through the codes: every code string of up
// to four ladder operators on four modes (normal-ordered, interleaved, modes repeated) on every
// determinant gives the same surviving terms, factors and images.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "KernelTestUtil.h"
#include "kernels/TermWalk.h"

namespace {

using namespace kerneltest;

// Every string of L codes over the creation and annihilation operators of `modes` modes.
std::vector<Term> AllStrings(unsigned modes, unsigned L) {
  std::vector<uint16_t> codes;
  for (unsigned m = 0; m < modes; ++m) {
    codes.push_back(Cr(m));
    codes.push_back(An(m));
  }
  std::vector<Term> terms;
  std::vector<size_t> at(L, 0);
  for (;;) {
    Codes c(L);
    for (unsigned i = 0; i < L; ++i) c[i] = codes[at[i]];
    terms.push_back({c, cplx(1.0 + 0.01 * double(terms.size()), 0.0), false});
    unsigned i = 0;
    while (i < L && ++at[i] == codes.size()) at[i++] = 0;
    if (i == L) break;
  }
  return terms;
}

using Walked = std::vector<std::tuple<uint32_t, double, uint64_t>>;

TEST(TermWalk, MaskedWalkKeepsTheTermsOfTheCodeWalk) {
  const unsigned modes = 4;
  for (unsigned L = 1; L <= 4; ++L) {
    SCOPED_TRACE("length " + std::to_string(L));
    OperatorType O = BuildOperator(modes, 0, AllStrings(modes, L), L);
    const OperatorFixedLengthType& table = O.l[L];
    ASSERT_EQ(table.N, AllStrings(modes, L).size());
    const std::vector<TermMask> masks = TableMasks(table, L);
    unsigned survivors = 0;
    for (Mask m = 0; m < (Mask(1) << modes); ++m) {
      const std::vector<unsigned char> det = MaskToDet(m, modes);
      const uint64_t word = FermionWordLoad(det.data(), O.NWord);
      unsigned char slot[8] = {};
      auto collect = [&](Walked* into) {
        return [&, into](uint32_t k, double f) {
          into->emplace_back(k, f, FermionWordLoad(slot, O.NWord));
          return true;
        };
      };
      Walked plain, masked;
      WalkTable<true>(
          table, L, O.NFermion, O.NWord, det.data(), word, [&] { return slot; }, collect(&plain));
      WalkTableMasked(
          table, masks.data(), L, O.NWord, word, [&] { return slot; }, collect(&masked));
      EXPECT_EQ(plain, masked) << "determinant " << m;
      survivors += static_cast<unsigned>(plain.size());
    }
    EXPECT_GT(survivors, 0u);
    FreeOperator(&O);
  }
}

}  // namespace
