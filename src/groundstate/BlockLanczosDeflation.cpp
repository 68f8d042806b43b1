// The deflation, Ritz-pair and stall tests of the fixed-basis block Lanczos.
#include "groundstate/BlockLanczosDeflation.h"

#include <algorithm>
#include <cfloat>
#include <complex>

#include "core/Verbosity.h"

using fixed_basis::kTinyNorm;

int TimeToDeflateInBlockLanczosKrylov(double nrm, double zero, unsigned level, unsigned p, const double* T,
                                      unsigned ld, bool complex, unsigned restart) {
  double tot = kTinyNorm;
  const size_t stride = complex ? 2 : 1;
  for (unsigned j = 0; j < level; ++j) {
    const double d = T[stride * (j + size_t(j) * ld)];
    tot += d * d;
  }
  VerbosityPrintf(0x10000000, "The deflation test yields Sqr(Norm) = %E < tot(%E) * Zero(%E) = %E\n",
                  nrm * nrm, tot, zero, tot * zero);
  // A non-finite norm is no vector to build on: deflate it.
  if (!std::isfinite(nrm)) return 1;
  if (!(nrm * nrm < std::fabs(zero) * tot)) return 0;
  if (restart == 1 || level >= p) return 1;
  if (nrm < kTinyNorm) {
    VerbosityPrintf(0x100,
                    "  Deflating below the number of states asked from %u to %u at level %u at loop %u\n", p,
                    p - 1, level, restart);
    return 1;
  }
  VerbosityPrintf(
      0x100,
      "  According to the norm we should deflate, but we do not want to make the number of states "
      "asked %u smaller so we should not deflate at level %u at loop %u\n",
      p, level, restart);
  return 0;
}

namespace fixed_basis {

namespace {

// Below this residual, measured against the projected matrix, a Ritz pair is converged to the
// point where the Krylov vectors that follow lose their orthogonality to it: the restart ends
// there, before a second copy of the pair can form (the vectors are orthogonalised only against
// their neighbours). Far below any deflation bound a user sets in practice.
constexpr double kOrthogonalityGuard = 1e-10;
// A restart that ends with Ritz vectors about to pass the deflation test of the next restart runs
// on until every wanted Ritz residual passes it with this factor to spare on the squared norm.
constexpr double kDeflationMargin = 0.01;

}  // namespace

template <class S>
RitzState TestRitzPairs(const S* z, unsigned n, const double* E, unsigned npsi,
                        const std::vector<double>& candidates, const std::vector<unsigned>& deflated,
                        double scale, double zero, bool automatic) {
  const unsigned p = static_cast<unsigned>(candidates.size());
  // The next restart tests its first residuals against the squared Ritz values (its diagonal).
  double tot = kTinyNorm;
  for (unsigned j = 0; j < npsi; ++j) tot += E[j] * E[j];
  // H V = V T + sum over the candidates i of candidate i times the unit row of level n - p + i:
  // the residual of Ritz vector j weighs each candidate with that component of its eigenvector.
  // The candidates are bounded one by one (their norms are tracked), which may only overestimate
  // the residual.
  bool deflating = !automatic, passing = !automatic, guarded = false;
  for (unsigned j = 0; j < npsi; ++j) {
    double residual = 0;
    for (unsigned i = 0; i < p; ++i) residual += std::abs(z[size_t(j) * n + (n - p + i)]) * candidates[i];
    if (!(residual * residual < kDeflationMargin * std::fabs(zero) * tot)) deflating = false;
    if (!(residual * residual < std::fabs(zero) * tot)) passing = false;
    // A pair held by a deflated level is safe: every later vector is orthogonalised against
    // that level.
    double held = 0;
    for (unsigned d : deflated) held += std::norm(z[size_t(j) * n + d]);
    if (held <= 0.5 && residual <= kOrthogonalityGuard * scale) guarded = true;
  }
  return guarded ? kRitzGuarded : deflating ? kRitzConverged : passing ? kRitzPassing : kRitzOpen;
}

template RitzState TestRitzPairs(const double*, unsigned, const double*, unsigned, const std::vector<double>&,
                                 const std::vector<unsigned>&, double, double, bool);
template RitzState TestRitzPairs(const std::complex<double>*, unsigned, const double*, unsigned,
                                 const std::vector<double>&, const std::vector<unsigned>&, double, double,
                                 bool);

bool StallTest::Stalled(const std::vector<double>& E, unsigned npsi, double shift) {
  double sum = 0, scale = 0;
  for (unsigned i = 0; i < npsi; ++i) {
    sum += E[i] - shift;
    scale += std::fabs(E[i] - shift);
  }
  still_ = std::fabs(sum - previous_) <= 16 * npsi * DBL_EPSILON * (scale + DBL_MIN) ? still_ + 1 : 0;
  previous_ = sum;
  return still_ >= 3;
}

}  // namespace fixed_basis
