// When the fixed-basis block Lanczos deflates a vector, ends a restart early and stops: the
// deflation test of a candidate, the test of a restart's Ritz pairs and the stall test. Every
// test compares energies with differences of energies (or with the rounding of the projected
// matrix), so that neither the energy zero nor the unit of H moves a decision.
#pragma once

#include <cmath>
#include <vector>

// 1 when the candidate of this level (norm nrm) is to be deflated. A vector of the first block
// (level < p) is a start vector of unit norm, orthonormalised before the restart: in the first
// restart it deflates when its orthogonalisation against the block's vectors before it left less
// than 1e-8 of it (it depended on them), in later restarts (the Ritz vectors) only when its norm
// is below 2^-511, so that the block keeps its states. A later candidate is the residual of an
// image under H: it deflates when nrm < bound (the caller's bound of residuals, StateBounds).
int TimeToDeflateInBlockLanczosKrylov(double nrm, double bound, unsigned level, unsigned p, unsigned restart);

namespace fixed_basis {

// Smallest norm a Lanczos vector may have before it counts as exactly zero: 2^-511.
constexpr double kTinyNorm = 1.4916681462400413e-154;

// Below this residual, measured against the projected matrix (scale: its largest absolute row
// sum), a Ritz pair is converged to the point where the Krylov vectors that follow lose their
// orthogonality to it: the restart ends there, before a second copy of the pair can form (the
// vectors are orthogonalised only against their neighbours). The solver centres the projected
// matrix on H's spectrum, so that its row sums measure the spread of H, not its energy zero.
inline double GuardBound(double scale) {
  return 1e-10 * scale;
}
// A pair whose residual is below a hundred times the guard is converged as far as the products
// with H can tell (a rebuilt Ritz vector keeps a residual of a few times the guard), and deflates
// whatever the tolerance asks.
inline double RoundingBound(double scale) {
  return 100 * GuardBound(scale);
}

// The Ritz value of the first level beyond the wanted ones, from the count lowest Ritz values E
// (ascending, count > npsi): E[k] for the largest k >= npsi whose predecessors beyond the wanted
// ones all lie within the tolerance of its gap, E[k - 1] - E[npsi - 1] <= sqrt(zero)
// (E[k] - E[npsi - 1]). Such predecessors are further copies of the highest wanted level, which
// the wanted states cut (a block of npsi vectors holds up to npsi copies of a degenerate level,
// so count = 2 npsi + 1 Ritz values reach past them). HUGE_VAL when count <= npsi.
double NextLevel(const double* E, unsigned count, unsigned npsi, double zero);

// The residual bounds of the wanted states, from their Ritz values E[0..npsi-1] (ascending) and
// next, the Ritz value of the first level beyond them: bounds[j] = max(sqrt(zero) d_j, floor),
// d_j the distance from E[j] to the nearest other level, another wanted one or next. Ritz values
// closer than sqrt(zero) times the gap at the cut (next - E[npsi - 1]) count as copies of one
// level (a degenerate level, or two the solve cannot tell apart yet), and the distance that
// decides is the one beyond them. With its residual below its bound, a state's level lies within
// about zero d_j of the exact one, whatever the energy zero and the unit of H. The floor, the
// rounding of the projected matrix, lets every solve end.
void StateBounds(const double* E, unsigned npsi, double next, double zero, double floor,
                 std::vector<double>* bounds);

// Where a restart's wanted Ritz pairs stand.
enum RitzState {
  kRitzOpen,       // some wanted Ritz pair would not deflate yet
  kRitzPassing,    // all would deflate at the next restart, with less than the margin
  kRitzConverged,  // all would deflate with the margin
  kRitzGuarded,    // one is converged so far that the Krylov vectors lose orthogonality to it
};

// The wanted Ritz pairs of the first n levels of a restart: the eigenvectors of the npsi lowest
// Ritz values (component k of pair j at z[j * n + k]); candidates[i], the norm of the candidate
// that follows level n - p + i (i < p), bounds what that level's column leaves outside the
// levels; deflated, the levels that deflated; scale, the largest absolute row sum of the projected
// matrix; bounds, the residual bounds of the states (StateBounds), which the next restart
// applies, each raised to RoundingBound(scale). residuals receives the residual of every state.
template <class S>
RitzState TestRitzPairs(const S* z, unsigned n, unsigned npsi, const std::vector<double>& candidates,
                        const std::vector<unsigned>& deflated, double scale,
                        const std::vector<double>& bounds, std::vector<double>* residuals);

// Ritz values only decrease from restart to restart. When the lowest npsi stop moving at rounding
// level and the largest residual of their pairs shrinks by less than a tenth, three restarts in a
// row, the residuals have stalled above the deflation bound and more restarts would not change
// the states. (The levels reach rounding long before the residuals do: a level's error is about
// its residual squared over the gap.)
class StallTest {
 public:
  // The lowest npsi Ritz values E of a restart of H + shift and the largest residual of their
  // pairs; true once they have stalled.
  bool Stalled(const std::vector<double>& E, unsigned npsi, double shift, double residual);

 private:
  double previous_ = HUGE_VAL;
  double residual_ = HUGE_VAL;
  unsigned still_ = 0;
};

}  // namespace fixed_basis
