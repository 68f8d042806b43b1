// When a coupling of a Lanczos chain counts as rounding: the test every Lanczos route ends its
// chain with.
#pragma once

#include <cmath>

// A coupling at or below this fraction of a chain's scale (the largest magnitude among its onsite
// energies and couplings so far) is rounding, not physics: a Krylov space that closes leaves
// couplings of rounding size, not exact zeros, and the levels after them are noise with no weight
// on the first level.
constexpr double kNegligibleCouplingRatio = 1e-12;

// The scale of a chain as its levels come, and the test of each new coupling against it.
struct ChainScale {
  double scale = 0;
  // Takes a magnitude of the chain (an onsite energy, a coupling) into the scale.
  void Take(double x) { scale = std::fmax(scale, std::fabs(x)); }
  // Takes level j (a[j], b[j]) into the scale; true when b[j] is negligible against it (also
  // when it is 0; a coupling that is not a number is not negligible).
  bool Negligible(double a, double b) {
    Take(a);
    Take(b);
    return std::fabs(b) <= kNegligibleCouplingRatio * scale;
  }
  // The threshold below which a coupling (or a singular value of a coupling block) is rounding.
  double Floor() const { return kNegligibleCouplingRatio * scale; }
};
