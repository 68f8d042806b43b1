// The deflation, Ritz-pair and stall tests of the fixed-basis block Lanczos.
#include "groundstate/BlockLanczosDeflation.h"

#include <algorithm>
#include <cfloat>
#include <complex>

#include "core/Verbosity.h"

using fixed_basis::kTinyNorm;

namespace {

// A start vector whose orthogonalisation against the vectors before it leaves less than this of
// its unit norm depends on them.
constexpr double kDependentStart = 1e-8;

}  // namespace

int TimeToDeflateInBlockLanczosKrylov(double nrm, double bound, unsigned level, unsigned p,
                                      unsigned restart) {
  // A non-finite norm is no vector to build on: deflate it.
  if (!std::isfinite(nrm)) return 1;
  if (level >= p) {
    VerbosityPrintf(0x10000000, "The deflation test yields Norm = %E < Bound = %E\n", nrm, bound);
    // At or below: a residual that is exactly zero deflates even where the bound is zero (H is a
    // constant in the basis, and the rounding floor with it).
    return nrm <= bound ? 1 : 0;
  }
  if (restart == 1) return nrm < kDependentStart ? 1 : 0;
  if (nrm < kTinyNorm) {
    VerbosityPrintf(0x100,
                    "  Deflating below the number of states asked from %u to %u at level %u at loop %u\n", p,
                    p - 1, level, restart);
    return 1;
  }
  return 0;
}

namespace fixed_basis {

namespace {

// A restart that ends with Ritz vectors about to pass the deflation test of the next restart runs
// on until every wanted Ritz residual passes it with this factor to spare.
constexpr double kDeflationMargin = 0.5;

}  // namespace

double NextLevel(const double* E, unsigned count, unsigned npsi, double zero) {
  if (npsi == 0 || count <= npsi) return HUGE_VAL;
  const double tolerance = std::sqrt(std::fabs(zero));
  double next = E[npsi];
  for (unsigned k = npsi + 1; k < count; ++k) {
    if (E[k - 1] - E[npsi - 1] <= tolerance * (E[k] - E[npsi - 1])) next = E[k];
  }
  return next;
}

void StateBounds(const double* E, unsigned npsi, double next, double zero, double floor,
                 std::vector<double>* bounds) {
  const double tolerance = std::sqrt(std::fabs(zero));
  const double copies = tolerance * (next - E[npsi - 1]);
  bounds->assign(npsi, floor);
  for (unsigned j = 0; j < npsi; ++j) {
    double distance = next - E[j];
    for (unsigned k = j + 1; k < npsi; ++k) {
      if (E[k] - E[j] > copies) {
        distance = E[k] - E[j];
        break;
      }
    }
    for (unsigned k = j; k-- > 0;) {
      if (E[j] - E[k] > copies) {
        distance = std::min(distance, E[j] - E[k]);
        break;
      }
    }
    if (std::isfinite(distance)) (*bounds)[j] = std::fmax(tolerance * distance, floor);
  }
}

template <class S>
RitzState TestRitzPairs(const S* z, unsigned n, unsigned npsi, const std::vector<double>& candidates,
                        const std::vector<unsigned>& deflated, double scale,
                        const std::vector<double>& bounds, std::vector<double>* residuals) {
  const unsigned p = static_cast<unsigned>(candidates.size());
  const double guard = GuardBound(scale);
  residuals->assign(npsi, 0.0);
  bool deflating = true, passing = true, guarded = false;
  for (unsigned j = 0; j < npsi; ++j) {
    // H V = V T + sum over the candidates i of candidate i times the unit row of level n - p + i:
    // the residual of Ritz vector j weighs each candidate with that component of its
    // eigenvector. The candidates are bounded one by one (their norms are tracked), which may
    // only overestimate the residual.
    double residual = 0;
    for (unsigned i = 0; i < p; ++i) residual += std::abs(z[size_t(j) * n + (n - p + i)]) * candidates[i];
    (*residuals)[j] = residual;
    const double bound = std::max(bounds[j], RoundingBound(scale));
    if (!(residual < kDeflationMargin * bound)) deflating = false;
    if (!(residual < bound)) passing = false;
    // A pair held by a deflated level is safe: every later vector is orthogonalised against
    // that level.
    double held = 0;
    for (unsigned d : deflated) held += std::norm(z[size_t(j) * n + d]);
    if (held <= 0.5 && residual <= guard) guarded = true;
  }
  return guarded ? kRitzGuarded : deflating ? kRitzConverged : passing ? kRitzPassing : kRitzOpen;
}

template RitzState TestRitzPairs(const double*, unsigned, unsigned, const std::vector<double>&,
                                 const std::vector<unsigned>&, double, const std::vector<double>&,
                                 std::vector<double>*);
template RitzState TestRitzPairs(const std::complex<double>*, unsigned, unsigned, const std::vector<double>&,
                                 const std::vector<unsigned>&, double, const std::vector<double>&,
                                 std::vector<double>*);

bool StallTest::Stalled(const std::vector<double>& E, unsigned npsi, double shift, double residual) {
  // The sum is taken of H's Ritz values (the shift taken off); its rounding is that of the
  // values and the shift, each of the size of H's spread once the solver has centred H.
  double sum = 0, scale = 0;
  for (unsigned i = 0; i < npsi; ++i) {
    sum += E[i] - shift;
    scale += std::fabs(E[i]) + std::fabs(shift);
  }
  const bool flat = std::fabs(sum - previous_) <= 16 * npsi * DBL_EPSILON * (scale + DBL_MIN);
  const bool stuck = !(residual < 0.9 * residual_);
  still_ = flat && stuck ? still_ + 1 : 0;
  previous_ = sum;
  residual_ = std::min(residual_, residual);
  return still_ >= 3;
}

}  // namespace fixed_basis
