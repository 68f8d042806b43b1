// The determinants the ground-state solvers can reach from occupation restrictions.
#include "groundstate/ReachableDeterminants.h"

#include <vector>

#include "core/Owned.h"
#include "kernels/OperatorPsi.h"
#include "wavefunction/AllowedDeterminants.h"
#include "wavefunction/WaveFunction.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

// Modes the walk over the allowed determinants may pass before it gives up: dead ends are
// possible with overlapping groups.
constexpr uint64_t kWalkBudget = uint64_t(1) << 26;

}  // namespace

int CountReachableDeterminants(const OperatorType& H, const DeterminantRestrictionType& start,
                               const DeterminantRestrictionType& run, bool grow, uint32_t cap,
                               uint32_t* count) {
  *count = cap;
  if (cap == 0) return 0;
  if (H.NBoson != 0 || start.NFermion != H.NFermion || start.NBoson != 0) return 1;
  if (run.count != 0 && (run.NFermion != H.NFermion || run.NBoson != 0)) return 1;
  Owned<WaveFunctionType, WaveFunctionFree> psi;
  psi->QComplex = H.QComplex != 0 ? 1 : 0;
  psi->NFermion = H.NFermion;
  // About one key head per determinant of the most the walk keeps.
  uint32_t bits = 8;
  while (bits < 22 && (uint32_t(1) << bits) < cap) ++bits;
  psi->NBitsKey = bits;
  if (WaveFunctionInit(psi.get()) != 0) return 1;
  std::vector<unsigned char> det(psi->NWord, 0);
  AllowedDeterminants walk(start, H.NFermion, det.data());
  const int walked = walk.Walk(
      [&] {
        return psi->N >= cap ? 1 : WaveFunctionAddElement(psi.get(), det.data(), 1.0, 0.0) != 0 ? 2 : 0;
      },
      kWalkBudget);
  if (walked == kAllowedWalkOverBudget || walked == 2) return 1;
  // What H makes of a state on every allowed determinant, with coefficients drawn at random so
  // that no two of its paths to a determinant cancel, until no determinant is added.
  while (grow && psi->N > 0 && psi->N < cap) {
    const uint32_t before = psi->N;
    WaveFunctionRandomize(psi.get());
    Owned<WaveFunctionType, WaveFunctionFree> image;
    const int applied =
        run.count != 0 ? OperatorPsiRestricted(H, *psi, image.get(), run) : OperatorPsi(H, *psi, image.get());
    if (applied != 0 || WaveFunctionAddUnionBasis(psi.get(), *image) != 0) return 1;
    if (psi->N == before) break;
  }
  *count = psi->N < cap ? psi->N : cap;
  return 0;
}
