// Radial multipole and spherical-Bessel integrals of two interpolating functions.
#include "radial/MultipoleIntegrals.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "core/SpecialFunctions.h"
#include "radial/Quad.h"

namespace Quad {

namespace {

// sum_i f(r_i) g(r_i) kernel(r_i) w_i over the n-point rule on every interval of f's grid.
template <class Kernel>
double RadialIntegral(const Interpolation::InterpolatingFunction& f,
                      const Interpolation::InterpolatingFunction& g, unsigned n, Kernel kernel) {
  if (f.x.size() < 2) return 0;
  const std::vector<double> r = GetKnots(n, f.x), w = GetWeights(n, f.x);
  // An order without a table ends here as 0 instead of indexing empty vectors.
  if (r.empty() || r.size() != w.size()) return 0;
  const std::vector<double> fv = f(r), gv = g(r);
  // A bare base function returns an empty vector from its vector operator; without this test the
  // sum would read past its end.
  if (fv.size() != r.size() || gv.size() != r.size()) return 0;
  double sum = 0;
  // The integrand is exactly f g times the kernel, so an r^2 volume factor must come from the
  // arguments. An n-point rule is exact up to degree 2n - 1: two cubic pieces sharing their knots,
  // with k = 1, give degree 7 and need n = 4.
  for (std::size_t i = 0; i < r.size(); ++i) sum += fv[i] * gv[i] * kernel(r[i]) * w[i];
  return sum;
}

}  // namespace

double GetMultipoleIntegral(const Interpolation::InterpolatingFunction& f,
                            const Interpolation::InterpolatingFunction& g, int k, unsigned n) {
  // Gauss points lie strictly inside each interval, so a first knot at r = 0 is never passed to
  // pow, which would give infinity for negative k.
  return RadialIntegral(f, g, n, [k](double r) { return std::pow(r, k); });
}

double GetMultipoleIntegral(const Interpolation::InterpolatingFunction& f,
                            const Interpolation::InterpolatingFunction& g, int l, double q, unsigned n) {
  // The sign is tested before the cast, which would turn -1 into a huge order.
  if (l < 0 || !BesselOrderEvaluable(f, static_cast<unsigned>(l), q))
    return std::numeric_limits<double>::quiet_NaN();
  const unsigned order = static_cast<unsigned>(l);
  // Only orders already found negligible get this far, so 0 stands for the integral and
  // SphericalBesselJ is not called above its limit.
  if (order > kSphericalBesselMaxOrder) return 0;
  return RadialIntegral(f, g, n, [q, order](double r) { return SphericalBesselJ(q * r, order); });
}

bool BesselOrderEvaluable(const Interpolation::InterpolatingFunction& f, unsigned l, double q) {
  if (l <= kSphericalBesselMaxOrder) return true;
  double largest = 0;
  // The absolute value lets q have either sign: q = -2 on knots 0, 5, 10 gives 20.
  for (double r : f.x) {
    const double x = std::fabs(q * r);
    if (!(x <= largest)) largest = x;  // a NaN is kept: j_l is not negligible there
  }
  return SphericalBesselNegligible(largest, l);
}

}  // namespace Quad
