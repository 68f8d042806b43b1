// Special functions: the error-function family of complex argument (Faddeeva function), line
// shapes, the Fermi occupation, spherical Bessel functions and free-particle radial waves,
// Laguerre and Chebyshev polynomials. Pure functions; safe on any thread.
#pragma once

#include "core/Complex.h"

// Real-argument members of the family, taken as they are from the error-function library.
extern "C" {
double erfcx(double x);  // exp(x^2) erfc(x)
double erfi(double x);   // -i erf(ix)
}

Complex16 FaddeevaW(Complex16 z);  // w(z) = exp(-z^2) erfc(-iz)
double FaddeevaW_Im(double x);     // Im w(x) for real x
double Dawson(double x);           // (sqrt(pi)/2) exp(-x^2) erfi(x)
Complex16 Cerfcx(Complex16 z);     // exp(z^2) erfc(z) = w(iz)
Complex16 Cerfc(Complex16 z);      // 1 - erf(z)
Complex16 Cerf(Complex16 z);       // erf(z)
Complex16 Cerfi(Complex16 z);      // -i erf(iz)
Complex16 CDawson(Complex16 z);    // (sqrt(pi)/2) exp(-z^2) erfi(z)

// sin x / x; below |x| < 1e-4 the series 1 - x^2/6.
double sinc(double x);

// cos(n acos x) and sin((n+1) acos x) / sin(acos x): NaN for |x| > 1; U is 0/0 (NaN) at x = 1,
// while at x = -1 the rounded acos leaves sin(acos x) != 0 and U comes out near (-1)^n (n+1).
double ChebyshevT(double x, int n);
double ChebyshevU(double x, int n);

// Largest order that SphericalBesselJ evaluates: its series and expansion use factorials up to
// (2n)!, which leave the double range above this.
constexpr unsigned kSphericalBesselMaxOrder = 85;

// Spherical Bessel function j_n(x): a 30-term power series for x < (n+4)/2, the finite
// trigonometric expansion for x >= 4n, and the normalised downward recurrence in between, where
// the other two cancel. Negative x uses j_n(-x) = (-1)^n j_n(x). NaN for n > 85.
double SphericalBesselJ(double x, unsigned n);
// True when |j_n(y)| <= |x|^n / (2n+1)!!, the bound of its power series that holds for every
// |y| <= |x|, lies below 2^-52: next to the largest value a spherical Bessel function takes (1),
// j_n is then 0 in double precision on the whole interval. False for NaN.
bool SphericalBesselNegligible(double x, unsigned n);

// Free-particle radial waves in atomic units (speed of light 137). NaN for a negative l, for
// kappa = 0 and where SphericalBesselJ is NaN.
double WaveFunFreeParticleNonRelativistic(double r, int l, double k);  // sqrt(2k^2/pi) j_l(kr)
double WaveFunFreeParticleG(double r, int kappa, double k);            // large component
double WaveFunFreeParticleF(double r, int kappa, double k);            // small component

// Generalised Laguerre polynomial L_n^alpha(x) by its explicit sum. 0 for n < 0; NaN for
// alpha < 0 or n + alpha > 170 (the factorials of the sum leave the double range).
double LaguerrePolynomial(int n, int alpha, double x);

// L_((n-l)/2)^(l+1/2)(x) in a stable nested form, only for (n, l) = (19, 1), (19, 3), (20, 0) and
// (20, 2); any other pair prints a warning and gives 0.
double LaguerreHo(int n, int l, double x);

// Area-normalised Gaussian of full width at half maximum w (w > 0).
double Gaussian(double x, double w);

// Area-normalised Voigt profile of Gaussian full width G and Lorentzian full width L (both at half
// maximum). Needs G > 0 (it divides by G) and L >= 0; tends to Gaussian(x, G) as L -> 0.
double Voight(double x, double G, double L);

// Fermi occupation 1 / (exp((E - mu)/kT) + 1): exactly 0.5 at E == mu, exactly 1 and 0 beyond
// 37 kT on either side; kT = 0 gives the step.
double FermiFunction(double E, double mu, double kT);
