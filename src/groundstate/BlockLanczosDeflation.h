// When the fixed-basis block Lanczos deflates a vector, ends a restart early and stops: the
// deflation test of a candidate, the test of a restart's Ritz pairs and the stall test.
#pragma once

#include <cmath>
#include <vector>

// 1 when the candidate of this level (norm nrm) is to be deflated: nrm^2 < |zero| * tot with
// tot = 2^-511 + the sum of the squared real diagonal T(j, j), j < level (T column-major with
// leading dimension ld, entries as (re, im) pairs when complex). After the first restart a
// vector of the first block (level < p) deflates only when its norm is below 2^-511.
int TimeToDeflateInBlockLanczosKrylov(double nrm, double zero, unsigned level, unsigned p, const double* T,
                                      unsigned ld, bool complex, unsigned restart);

namespace fixed_basis {

// Smallest norm a Lanczos vector may have before it counts as exactly zero: 2^-511.
constexpr double kTinyNorm = 1.4916681462400413e-154;

// Where a restart's wanted Ritz pairs stand.
enum RitzState {
  kRitzOpen,       // some wanted Ritz pair would not deflate yet
  kRitzPassing,    // all would deflate at the next restart, with less than the margin
  kRitzConverged,  // all would deflate with the margin
  kRitzGuarded,    // one is converged so far that the Krylov vectors lose orthogonality to it
};

// The wanted Ritz pairs of the first n levels of a restart: the npsi lowest Ritz values E[j] and
// their eigenvectors (component k of pair j at z[j * n + k]); candidates[i], the norm of the
// candidate that follows level n - p + i (i < p), bounds what that level's column leaves
// outside the levels; deflated, the levels that deflated; scale, the largest absolute row sum of
// the projected matrix. automatic: the "Automatic" shift moves the Ritz values between restarts,
// so that only the guard is read.
template <class S>
RitzState TestRitzPairs(const S* z, unsigned n, const double* E, unsigned npsi,
                        const std::vector<double>& candidates, const std::vector<unsigned>& deflated,
                        double scale, double zero, bool automatic);

// Ritz values only decrease from restart to restart; when the lowest npsi stop moving at rounding
// level for three restarts in a row the residuals have stalled above the deflation bound and more
// restarts would not change the states.
class StallTest {
 public:
  // The lowest npsi Ritz values E of a restart of H + shift; true once they have stalled.
  bool Stalled(const std::vector<double>& E, unsigned npsi, double shift);

 private:
  double previous_ = HUGE_VAL;
  unsigned still_ = 0;
};

}  // namespace fixed_basis
