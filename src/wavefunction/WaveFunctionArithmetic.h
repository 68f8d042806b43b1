// Linear algebra of wave functions: target += f * source with f = 1, a real x or re + i*im, in
// the same basis (index by index), a conserved basis (the target's basis fixed) or a united
// basis (the target grows); scaling, conjugation, and putting a list on one shared basis.
//
// Kernels carry the kinds in their prefix (Real both real, Complex both complex, ComplexReal
// a complex target and a real source) and never change a kind; the WaveFunction* dispatchers
// make a real target complex when the result needs it.
#pragma once

#include "wavefunction/WaveFunction.h"

// Same basis: source and target hold the same determinants at the same indices (a shared
// basis); the target's N decides which slots are visited, element 0 included.
void RealWaveFunctionAddSameBasis(const WaveFunctionType& target, const WaveFunctionType& source);
void RealWaveFunctionAddMultipliedSameBasis(const WaveFunctionType& target, const WaveFunctionType& source,
                                            double x);
void ComplexWaveFunctionAddSameBasis(const WaveFunctionType& target, const WaveFunctionType& source);
void ComplexWaveFunctionAddMultipliedSameBasis(const WaveFunctionType& target, const WaveFunctionType& source,
                                               double x);
void ComplexWaveFunctionAddComplexMultipliedSameBasis(const WaveFunctionType& target,
                                                      const WaveFunctionType& source, double re, double im);
void ComplexRealWaveFunctionAddComplexMultipliedSameBasis(const WaveFunctionType& target,
                                                          const WaveFunctionType& source, double re,
                                                          double im);

// Conserved basis: every source element is added to the target's element with the same
// determinant; those the target lacks are dropped. Lock-free over all threads.
void RealWaveFunctionAddConserveBasis(WaveFunctionType* target, const WaveFunctionType& source);
void RealWaveFunctionAddMultipliedConserveBasis(WaveFunctionType* target, const WaveFunctionType& source,
                                                double x);
void ComplexWaveFunctionAddConserveBasis(WaveFunctionType* target, const WaveFunctionType& source);
void ComplexWaveFunctionAddMultipliedConserveBasis(WaveFunctionType* target, const WaveFunctionType& source,
                                                   double x);
void ComplexWaveFunctionAddComplexMultipliedConserveBasis(WaveFunctionType* target,
                                                          const WaveFunctionType& source, double re,
                                                          double im);
void ComplexRealWaveFunctionAddComplexMultipliedConserveBasis(WaveFunctionType* target,
                                                              const WaveFunctionType& source, double re,
                                                              double im);

// United basis: every determinant of the source ends in the target (values of 0 too), new
// ones appended in the reverse of their order in the source. 0, or 1 when the target could
// not grow; the values already added are then taken back (up to rounding). One thread.
int RealWaveFunctionAddUnionBasis(WaveFunctionType* target, const WaveFunctionType& source);
int RealWaveFunctionAddMultipliedUnionBasis(WaveFunctionType* target, const WaveFunctionType& source,
                                            double x);
int ComplexRealWaveFunctionAddUnionBasis(WaveFunctionType* target, const WaveFunctionType& source);
int ComplexRealWaveFunctionAddMultipliedUnionBasis(WaveFunctionType* target, const WaveFunctionType& source,
                                                   double x);
int ComplexRealWaveFunctionAddComplexMultipliedUnionBasis(WaveFunctionType* target,
                                                          const WaveFunctionType& source, double re,
                                                          double im);
// The same operation as the previous one (a complex target, a real source), kept under its
// historical name.
int RealWaveFunctionAddComplexMultipliedUnionBasis(WaveFunctionType* target, const WaveFunctionType& source,
                                                   double re, double im);
int ComplexWaveFunctionAddUnionBasis(WaveFunctionType* target, const WaveFunctionType& source);
int ComplexWaveFunctionAddMultipliedUnionBasis(WaveFunctionType* target, const WaveFunctionType& source,
                                               double x);
int ComplexWaveFunctionAddComplexMultipliedUnionBasis(WaveFunctionType* target,
                                                      const WaveFunctionType& source, double re, double im);

// Scaling and conjugation of every coefficient.
void RealWaveFunctionMultiply(const WaveFunctionType& psi, double x);
void ComplexWaveFunctionMultiply(const WaveFunctionType& psi, double x);
void ComplexWaveFunctionComplexMultiply(WaveFunctionType* psi, double re, double im);
// Flips the sign bit of every imaginary part (+0 becomes -0; twice restores every bit).
void ComplexWaveFunctionConjugate(const WaveFunctionType& psi);

// Dispatchers: 0, or 1 after a message when a needed promotion to complex failed (nothing
// added, target still real) or the operands do not fit the form (a same-basis source of
// another size; determinants of another length), or when a union-basis growth failed.
int WaveFunctionAddSameBasis(WaveFunctionType* target, const WaveFunctionType& source);
int WaveFunctionAddMultipliedSameBasis(WaveFunctionType* target, const WaveFunctionType& source, double x);
int WaveFunctionAddComplexMultipliedSameBasis(WaveFunctionType* target, const WaveFunctionType& source,
                                              double re, double im);
int WaveFunctionAddConserveBasis(WaveFunctionType* target, const WaveFunctionType& source);
int WaveFunctionAddMultipliedConserveBasis(WaveFunctionType* target, const WaveFunctionType& source,
                                           double x);
int WaveFunctionAddComplexMultipliedConserveBasis(WaveFunctionType* target, const WaveFunctionType& source,
                                                  double re, double im);
int WaveFunctionAddUnionBasis(WaveFunctionType* target, const WaveFunctionType& source);
int WaveFunctionAddMultipliedUnionBasis(WaveFunctionType* target, const WaveFunctionType& source, double x);
int WaveFunctionAddComplexMultipliedUnionBasis(WaveFunctionType* target, const WaveFunctionType& source,
                                               double re, double im);
// psi = (re + i*im) * psi; a real psi stays real while |im| is within ten times the rounding
// band of re.
int WaveFunctionMultiply(WaveFunctionType* psi, double re, double im);
// Complex conjugation; a real psi is left alone. Always 0.
int WaveFunctionConjugate(const WaveFunctionType& psi);

// Puts the n functions on one basis, owned by list[0]; list[1..n-1] then own only their
// value blocks (release them with WaveFunctionFreeValues before list[0]). Members that
// already share list[0]'s basis are rebuilt on its grown form without freeing the basis.
// 0, or 1 after a message; a list whose members share value storage, or share a basis other
// than list[0]'s, is refused untouched.
int WaveFunctionArrayToSameBasis(WaveFunctionType* list, unsigned n);
