// The determinants the ground-state solvers can reach from occupation restrictions.
#include "groundstate/ReachableDeterminants.h"

#include <vector>

#include "core/Owned.h"
#include "kernels/OperatorPsi.h"
#include "wavefunction/WaveFunction.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

// Nodes the walk over the allowed determinants may visit before it gives up: dead ends (partial
// determinants that every group allows on its own but no completion satisfies together) are
// possible with overlapping groups.
constexpr uint64_t kWalkBudget = uint64_t(1) << 26;

// Every determinant of the fermion modes that the restrictions allow, in a depth-first walk that
// keeps each group's occupation and the modes of the group still to come, adding each one to
// psi until psi holds cap of them.
class AllowedWalk {
 public:
  AllowedWalk(const DeterminantRestrictionType& r, uint32_t NFermion, WaveFunctionType* psi, uint32_t cap)
      : r_(r), n_(NFermion), psi_(psi), cap_(cap), det_(psi->NWord, 0) {
    const uint32_t groups = r.count;
    inGroup_.assign(size_t(n_) * groups, 0);
    left_.assign(size_t(n_ + 1) * groups, 0);
    for (uint32_t k = n_; k-- > 0;) {
      for (uint32_t g = 0; g < groups; ++g) {
        const bool holds = (r.masks[g][k / 8] >> (7 - k % 8)) & 1;
        inGroup_[size_t(k) * groups + g] = holds;
        left_[size_t(k) * groups + g] = left_[size_t(k + 1) * groups + g] + (holds ? 1 : 0);
      }
    }
    occupied_.assign(groups, 0);
  }

  // 0 when the walk ended (all found, or cap of them), 1 over the budget or without memory.
  int Run() { return Feasible(0) ? Mode(0) : 0; }

 private:
  bool Feasible(uint32_t next) const {
    const uint32_t groups = r_.count;
    for (uint32_t g = 0; g < groups; ++g) {
      if (occupied_[g] > r_.maxocc[g]) return false;
      if (occupied_[g] + left_[size_t(next) * groups + g] < r_.minocc[g]) return false;
    }
    return true;
  }

  int Mode(uint32_t k) {
    if (psi_->N >= cap_) return 0;
    if (++visited_ > kWalkBudget) return 1;
    if (k == n_) return WaveFunctionAddElement(psi_, det_.data(), 1.0, 0.0) != 0 ? 1 : 0;
    const uint32_t groups = r_.count;
    const unsigned char* holds = inGroup_.data() + size_t(k) * groups;
    const unsigned char bit = static_cast<unsigned char>(0x80u >> (k % 8));
    for (uint32_t g = 0; g < groups; ++g) occupied_[g] += holds[g];
    det_[k / 8] |= bit;
    int status = Feasible(k + 1) ? Mode(k + 1) : 0;
    det_[k / 8] &= static_cast<unsigned char>(~bit);
    for (uint32_t g = 0; g < groups; ++g) occupied_[g] -= holds[g];
    if (status == 0 && Feasible(k + 1)) status = Mode(k + 1);
    return status;
  }

  const DeterminantRestrictionType& r_;
  const uint32_t n_;
  WaveFunctionType* psi_;
  const uint32_t cap_;
  std::vector<unsigned char> det_;
  std::vector<unsigned char> inGroup_;  // mode k in group g
  std::vector<uint32_t> left_;          // modes of group g at positions k and above
  std::vector<uint32_t> occupied_;      // occupied modes of each group so far
  uint64_t visited_ = 0;
};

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
  if (AllowedWalk(start, H.NFermion, psi.get(), cap).Run() != 0) return 1;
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
