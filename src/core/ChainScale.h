// When a coupling of a Lanczos chain counts as rounding: the test every Lanczos route ends its
// chain with.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>

// A Krylov space that closes leaves couplings of rounding size, not exact zeros, and the levels
// after them are noise with no weight on the first level. The rounding a recursion leaves has two
// parts. One follows the spread of the chain (its couplings and the range of its onsite
// energies), which does not depend on the energy zero; the loss of orthogonality multiplies it by
// up to some hundreds where couplings are weak. The other is the rounding of the energy zero
// itself: a recursion at an energy E0 subtracts numbers of size |E0| and leaves some tens of
// rounding units of |E0|. A coupling within these margins of the two is rounding, and only such
// a coupling ends a chain: two levels a small distance apart stay two levels at every energy zero
// at which the arithmetic can still tell them apart.
//
// The rounding of a coupling comes from H applied to its level, so the scale it must be judged
// against is that of H where the level lies, which the chain so far need not show: a start that H
// maps onto itself at the energy zero has an onsite energy and a coupling that are both rounding.
// The level that such a coupling leads to is made of that rounding and shows the scale of H there
// in its own onsite energy and coupling. So every recursion judges each coupling once more after
// it has taken the level the coupling leads to (Rounding), and ends its chain before that level
// when the coupling is rounding against it.
constexpr double kSpreadRoundingUnits = 1024;
constexpr double kOffsetRoundingUnits = 256;

// The scale of a chain as its levels come, and the test of each new coupling against it.
struct ChainScale {
  double lowest = INFINITY, highest = -INFINITY;  // the range of the onsite energies so far
  double coupling = 0;                            // the largest coupling so far
  double offset = 0;                              // the largest magnitude of an onsite energy

  // Takes an onsite energy (a diagonal element) into the scale.
  void TakeOnsite(double a) {
    lowest = std::fmin(lowest, a);
    highest = std::fmax(highest, a);
    offset = std::fmax(offset, std::fabs(a));
  }
  // Takes a coupling (an off-diagonal element) into the scale.
  void TakeCoupling(double b) { coupling = std::fmax(coupling, std::fabs(b)); }
  // Takes an n x n block of the chain, element (i, j) at width * (i n + j) with width 2 for
  // interleaved complex numbers: with onsite its diagonal holds onsite energies, the rest (or,
  // without onsite, everything) couplings.
  void TakeBlock(const double* block, size_t n, size_t width, bool onsite) {
    for (size_t i = 0; i < n; ++i) {
      for (size_t j = 0; j < n; ++j) {
        const double* x = block + width * (i * n + j);
        if (onsite && i == j) {
          TakeOnsite(x[0]);
          if (width == 2) TakeCoupling(x[1]);
        } else {
          for (size_t c = 0; c < width; ++c) TakeCoupling(x[c]);
        }
      }
    }
  }

  // The spread of the chain: its largest coupling or the range of its onsite energies.
  double Spread() const { return std::fmax(coupling, highest > lowest ? highest - lowest : 0.0); }
  // The threshold at or below which a coupling (or a singular value of a coupling block) is
  // rounding.
  double Floor() const {
    return DBL_EPSILON * (kSpreadRoundingUnits * Spread() + kOffsetRoundingUnits * offset);
  }
  // Takes level j (a[j], b[j]) into the scale; true when b[j] is negligible against it (also
  // when it is 0; a coupling that is not a number is not negligible).
  bool Negligible(double a, double b) {
    TakeOnsite(a);
    return Negligible(b);
  }
  // The same for a coupling alone, its onsite energies taken already.
  bool Negligible(double b) {
    TakeCoupling(b);
    return Rounding(b);
  }
  // True when b is negligible against the scale taken so far, without taking it: for a coupling
  // judged again after the level it leads to.
  bool Rounding(double b) const { return std::fabs(b) <= Floor(); }
};
