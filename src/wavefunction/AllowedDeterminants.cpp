// The walk over the determinants that occupation restrictions allow.
#include "wavefunction/AllowedDeterminants.h"

AllowedDeterminants::AllowedDeterminants(const DeterminantRestrictionType& r, uint32_t NFermion,
                                         unsigned char* det)
    : r_(r), n_(NFermion), det_(det) {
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

bool AllowedDeterminants::Feasible(uint32_t next) const {
  const uint32_t groups = r_.count;
  for (uint32_t g = 0; g < groups; ++g) {
    if (occupied_[g] > r_.maxocc[g]) return false;
    if (occupied_[g] + left_[size_t(next) * groups + g] < r_.minocc[g]) return false;
  }
  return true;
}
