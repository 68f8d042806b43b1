// Radial multipole integrals of two interpolating functions: int f g r^k dr and int f g j_l(q r)
// dr, by the tabulated Gauss-Legendre rule of n points on every interval of the grid of f.
//
// The cubic-spline family of Quad::GetMultipoleIntegral (exact integrals over one interval or
// the whole grid) takes CubicSpline objects; callers of these two overloads pass the base class,
// so that a call never has to choose between the families.
#pragma once

#include "radial/InterpolatingFunction.h"

namespace Quad {

// sum_i f(r_i) g(r_i) r_i^k w_i over the n points r_i and weights w_i of every interval of f's
// grid (k negative gives inverse powers); g is evaluated at f's points by its own vector
// operator. A grid of fewer than two points gives 0; an order outside 1 ... 7 prints the
// messages of the tabulated rule and gives 0.
double GetMultipoleIntegral(const Interpolation::InterpolatingFunction& f,
                            const Interpolation::InterpolatingFunction& g, int k, unsigned n);
// The same with the spherical Bessel function j_l(q r_i) in place of r_i^k. Orders above the
// largest that SphericalBesselJ evaluates give 0 where j_l is negligible on f's grid
// (BesselOrderEvaluable); a negative order, or a larger one where j_l is not negligible, gives NaN.
double GetMultipoleIntegral(const Interpolation::InterpolatingFunction& f,
                            const Interpolation::InterpolatingFunction& g, int l, double q, unsigned n);
// Whether the Bessel form above evaluates the order l (>= 0) for f and q: up to
// kSphericalBesselMaxOrder always, above it when SphericalBesselNegligible holds for the largest
// |q r| on f's grid (the quadrature points lie inside it), so that the integral is 0.
bool BesselOrderEvaluable(const Interpolation::InterpolatingFunction& f, unsigned l, double q);

}  // namespace Quad
