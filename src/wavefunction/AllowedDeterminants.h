// The determinants that occupation restrictions allow, found by a depth-first walk over the
// fermion modes that tries "occupied" before "empty" and leaves a branch as soon as a
// restriction group is over its maximum or can no longer reach its minimum. The cost follows the
// number of allowed determinants, not 2^NFermion, apart from dead ends: partial determinants
// that every group allows on its own but no completion satisfies together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "wavefunction/DeterminantRestriction.h"

// What Walk returns when it would pass more than its budget of modes.
inline constexpr int kAllowedWalkOverBudget = -1;

class AllowedDeterminants {
 public:
  // The groups of r over the first NFermion modes (masks in determinant layout); det is the
  // caller's zeroed buffer of at least ceil(NFermion/8) bytes, in which the walk sets and clears
  // the bit of each mode (mode k in bit 7 - k % 8 of byte k / 8) and leaves every other byte alone.
  AllowedDeterminants(const DeterminantRestrictionType& r, uint32_t NFermion, unsigned char* det);

  // visit() for every allowed determinant (det then holds it), in the order of the walk, which
  // for up to 32 modes is descending order of the pattern with mode 0 as its highest bit; stops
  // at the first visit that returns nonzero and returns that value. A walk that would pass more
  // than budget modes stops with kAllowedWalkOverBudget.
  template <class Visit>
  int Walk(Visit&& visit, uint64_t budget = UINT64_MAX) {
    budget_ = budget;
    visited_ = 0;
    return Feasible(0) ? Mode(0, visit) : 0;
  }

 private:
  bool Feasible(uint32_t next) const;

  template <class Visit>
  int Mode(uint32_t k, Visit& visit) {
    if (++visited_ > budget_) return kAllowedWalkOverBudget;
    if (k == n_) return visit();
    const uint32_t groups = r_.count;
    const unsigned char* holds = inGroup_.data() + size_t(k) * groups;
    const unsigned char bit = static_cast<unsigned char>(0x80u >> (k % 8));
    for (uint32_t g = 0; g < groups; ++g) occupied_[g] += holds[g];
    int stop = 0;
    if (Feasible(k + 1)) {
      det_[k / 8] |= bit;
      stop = Mode(k + 1, visit);
      det_[k / 8] &= static_cast<unsigned char>(~bit);
    }
    for (uint32_t g = 0; g < groups; ++g) occupied_[g] -= holds[g];
    if (stop == 0 && Feasible(k + 1)) stop = Mode(k + 1, visit);
    return stop;
  }

  const DeterminantRestrictionType& r_;
  const uint32_t n_;
  unsigned char* det_;
  std::vector<unsigned char> inGroup_;  // mode k in group g
  std::vector<uint32_t> left_;          // modes of group g at positions k and above
  std::vector<uint32_t> occupied_;      // occupied modes of each group so far
  uint64_t budget_ = UINT64_MAX, visited_ = 0;
};
