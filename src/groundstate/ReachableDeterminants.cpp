// The determinants the ground-state solvers can reach from occupation restrictions.
#include "groundstate/ReachableDeterminants.h"

#include <cstring>
#include <vector>

#include "core/Owned.h"
#include "kernels/TermWalk.h"
#include "wavefunction/AllowedDeterminants.h"
#include "wavefunction/WaveFunction.h"

namespace {

// Modes the walk over the allowed determinants may pass before it gives up: dead ends are
// possible with overlapping groups.
constexpr uint64_t kWalkBudget = uint64_t(1) << 26;

// Whether a restriction record describes the fermion modes of H (and no bosons).
bool DescribesModes(const DeterminantRestrictionType& r, const OperatorType& H) {
  return r.NFermion == H.NFermion && r.NBoson == 0 && r.NWord == H.NWord && r.masks != nullptr &&
         r.minocc != nullptr && r.maxocc != nullptr;
}

}  // namespace

int CountReachableDeterminants(const OperatorType& H, const DeterminantRestrictionType& start,
                               const DeterminantRestrictionType& run, bool grow, uint32_t cap,
                               uint32_t* count) {
  *count = cap;
  if (cap == 0) return 0;
  if (H.NBoson != 0 || H.l == nullptr || start.NFermion != H.NFermion || start.NBoson != 0) return 1;
  // The growth keeps what the run restrictions allow, or without them what H's own allow.
  const DeterminantRestrictionType& growth = run.count != 0 ? run : H.Restrictions;
  if (growth.count != 0 && !DescribesModes(growth, H)) return 1;

  // The set of determinants found, in the order found: the element list of a real wave function
  // whose values stay 0. It never holds more than cap determinants.
  Owned<WaveFunctionType, WaveFunctionFree> found;
  found->QComplex = 0;
  found->NFermion = H.NFermion;
  uint32_t bits = 8;
  while (bits < 22 && (uint32_t(1) << bits) < cap) ++bits;
  found->NBitsKey = bits;
  if (WaveFunctionInit(found.get()) != 0) return 1;
  const uint32_t nword = found->NWord;
  std::vector<unsigned char> det(nword, 0);
  AllowedDeterminants walk(start, H.NFermion, det.data());
  const int walked = walk.Walk(
      [&] {
        return found->N >= cap ? 1 : WaveFunctionAddElement(found.get(), det.data(), 0.0, 0.0) != 0 ? 2 : 0;
      },
      kWalkBudget);
  if (walked == kAllowedWalkOverBudget || walked == 2) return 1;

  // Breadth first through H's terms: every determinant a term takes a found one to (whatever the
  // values, so that no two paths can cancel) is found too, until none is new or cap are found.
  std::vector<unsigned char> source(nword), image(nword);
  for (uint32_t e = 1; grow && e <= found->N && found->N < cap; ++e) {
    std::memcpy(source.data(), WaveFunctionDet(*found, e), nword);
    for (uint32_t L = 1; L <= H.MaxLength && found->N < cap; ++L) {
      const OperatorFixedLengthType& table = H.l[L];
      bool full = false;
      WalkTable<false>(
          table, L, H.NFermion, nword, source.data(), 0, [&] { return image.data(); },
          [&](uint32_t, double) {
            if (growth.count != 0 && !QDetNotRestricted(image.data(), H.NFermion, 0, nword, growth))
              return true;
            if (WaveFunctionIndexDet(*found, image.data()) != 0) return true;
            if (WaveFunctionAddElement(found.get(), image.data(), 0.0, 0.0) != 0) {
              full = true;
              return false;
            }
            return found->N < cap;
          });
      if (full) return 1;
    }
  }
  *count = found->N < cap ? found->N : cap;
  return 0;
}
