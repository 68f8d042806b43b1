// Exact multipole integrals of two cubic splines: int s1 s2 x^a dx over one knot interval or the
// whole grid, in closed form from the splines' own cubic pieces.
//
// These take CubicSpline objects, the tabulated-rule family of radial/MultipoleIntegrals.h takes
// the base class. A call with two splines must name its integer types exactly (an unsigned
// interval index and an int power): any other pair of integers is refused at compile time, so
// that overload resolution never chooses between the two families by a conversion.
#pragma once

#include "radial/CubicSpline.h"

namespace Quad {

// The integral over [x_i, x_{i+1}] (knots of s1) of s1(x) s2(x) x^a, both splines taken through
// their own values and half second derivatives at index i and with the interval of s1. The
// closed form divides by a + 1 .. a + 7: a power from -7 to -1 gives an infinite or NaN result.
// An interval that one of the splines does not have gives NaN after a message.
double GetMultipoleIntegral(const Interpolation::CubicSpline& s1, const Interpolation::CubicSpline& s2,
                            unsigned i, int a);
// The sum of the interval integrals over the whole grid of s1; NaN after "error in
// GetMultipoleIntegral: grids are not the same." when the knot counts differ; 0 for fewer than
// two knots.
double GetMultipoleIntegral(const Interpolation::CubicSpline& s1, const Interpolation::CubicSpline& s2,
                            int a);

// Two splines with integers of other types than (unsigned, int): refused (see above).
template <class Index, class Power>
double GetMultipoleIntegral(const Interpolation::CubicSpline& s1, const Interpolation::CubicSpline& s2,
                            Index i, Power a) = delete;

}  // namespace Quad
