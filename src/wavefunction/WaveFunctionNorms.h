// Scalar results of wave functions (norms, scalar products in the same or in different
// bases) and the in-place reshaping: normalisation, random filling, truncation of small
// coefficients, dropping a negligible imaginary part, and rebuilding the key list.
//
// Scalar products conjugate the first operand: <a|b> = sum over d of conj(a_d) * b_d.
#pragma once

#include "wavefunction/WaveFunction.h"

double RealWaveFunctionCalculateNorm(const WaveFunctionType& psi);
double ComplexWaveFunctionCalculateNorm(const WaveFunctionType& psi);
double RealWaveFunctionCalculateNormSqr(const WaveFunctionType& psi);
double ComplexWaveFunctionCalculateNormSqr(const WaveFunctionType& psi);
// Dispatch on the kind; the result also goes to *out.
double WaveFunctionCalculateNorm(const WaveFunctionType& psi, double* out);
double WaveFunctionCalculateNormSqr(const WaveFunctionType& psi, double* out);

// Two functions on one basis, element by element. The dispatcher falls back to the look-up
// form when the two differ in size, so that it never reads past a block.
double RealWaveFunctionDotProductSameBasis(const WaveFunctionType& a, const WaveFunctionType& b);
void ComplexWaveFunctionDotProductSameBasis(const WaveFunctionType& a, const WaveFunctionType& b, double* re,
                                            double* im);
void ComplexRealWaveFunctionDotProductSameBasis(const WaveFunctionType& a, const WaveFunctionType& b,
                                                double* re, double* im);
void WaveFunctionDotProductSameBasis(const WaveFunctionType& a, const WaveFunctionType& b, double* re,
                                     double* im);

// Functions in different bases: the smaller one is walked and each determinant looked up in
// the other. Determinants of different lengths never match, so such functions give 0.
double RealWaveFunctionDotProduct(const WaveFunctionType* a, const WaveFunctionType* b);
void ComplexWaveFunctionDotProduct(const WaveFunctionType* a, const WaveFunctionType* b, double* re,
                                   double* im);
void WaveFunctionDotProduct(const WaveFunctionType& a, const WaveFunctionType& b, double* re, double* im);

// Divides by the norm; a function of norm below 2.2250738585072014e-307 is left as it is.
void RealWaveFunctionNormalize(WaveFunctionType* psi);
void ComplexWaveFunctionNormalize(WaveFunctionType* psi);
void WaveFunctionNormalize(WaveFunctionType* psi);

// New normalised coefficients drawn from the shared generator (integers -16383..16384 before the
// normalisation); the basis stays. The generator gives a seed (two draws), and each
// determinant's value follows from the seed and the determinant's bytes: the same state on every
// number of threads and whatever the order of the basis.
void RealWaveFunctionRandomize(WaveFunctionType* psi);
void ComplexWaveFunctionRandomize(WaveFunctionType* psi);
void WaveFunctionRandomize(WaveFunctionType* psi);

// Remove in place every coefficient of modulus not above eps (a negative eps counts as 0);
// the survivors keep their order and are packed into 1..N, surplus blocks are released.
// Not for a function whose basis is shared with others.
void RealWaveFunctionTruncateBasis(WaveFunctionType* psi, double eps);
void ComplexWaveFunctionTruncateBasis(WaveFunctionType* psi, double eps);
// As the complex form, but the function becomes real when no survivor has |Im| > eps.
void ComplexWaveFunctionTruncateBasisAllowReal(WaveFunctionType* psi, double eps);
void WaveFunctionTruncateBasis(WaveFunctionType* psi, double eps);
void WaveFunctionTruncateBasisDisallowComplexToReal(WaveFunctionType* psi, double eps);

// A complex psi becomes real when x exceeds the norm of its imaginary part.
void MakeComplexFunctionRealWhenNormSmall(WaveFunctionType* psi, double x);

// Rebuilds the key list with 2^bits heads (bits up to 31), dropping coefficients of squared
// modulus up to 2.2250738585072014e-307. 0, or 1 after a message with psi unchanged when the
// new list cannot be allocated or bits is out of range.
int RealWaveFunctionResetKeylist(WaveFunctionType* psi, unsigned bits);
int ComplexWaveFunctionResetKeylist(WaveFunctionType* psi, unsigned bits);
int WaveFunctionResetKeylist(WaveFunctionType* psi, unsigned bits);
