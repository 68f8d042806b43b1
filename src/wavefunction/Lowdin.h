// Symmetric (Loewdin) orthonormalisation of lists of wave functions: out_i = sum_c
// (S^-1/2)_ci in_c with S_kl = <in_k|in_l>, restricted to the eigen-directions of S whose
// eigenvalue is large enough. Of all orthonormal sets spanning the inputs' space it is the one
// closest to the inputs. When directions are dropped (and reduce is set) the weakest outputs
// are discarded and the rest orthonormalised again, so that *n orthonormal functions remain.
//
// in[0..*n-1] are left unchanged (the dispatchers may make real inputs complex); out must
// hold *n records. x is the threshold: a direction is kept when its overlap eigenvalue
// exceeds x.
//
// Same-basis forms: the inputs share one basis and every output shares it too (owning only its
// values: release with WaveFunctionFreeValues). Different-basis forms: every output is a new
// function on the union of the inputs that enter it (release with WaveFunctionFree).
//
// All return 0 on success and 1 after a message; on failure every output made has been
// released again, all *n output records are left empty and *n is as on entry. A failed growth
// of an output is such a failure. *n = 0 returns 0 at once.
#pragma once

#include "wavefunction/WaveFunction.h"

int RealWaveFunctionListSVDOrthogonalizeSameBasis(WaveFunctionType* in, WaveFunctionType* out, unsigned* n,
                                                  double x, bool reduce);
int ComplexWaveFunctionListSVDOrthogonalizeSameBasis(WaveFunctionType* in, WaveFunctionType* out, unsigned* n,
                                                     double x, bool reduce);
// Same-basis forms that judge each input against a size of its own, so that how large one input
// is decides nothing about another: a direction is kept when its overlap eigenvalue exceeds x
// among the inputs each divided by its size (sizes[k], or its own norm when sizes is null; an
// input of size 0 counts as 0). The outputs are orthonormal as in the other forms.
int RealWaveFunctionListSVDOrthogonalizeSameBasisScaled(WaveFunctionType* in, WaveFunctionType* out,
                                                        unsigned* n, const double* sizes, double x,
                                                        bool reduce);
int ComplexWaveFunctionListSVDOrthogonalizeSameBasisScaled(WaveFunctionType* in, WaveFunctionType* out,
                                                           unsigned* n, const double* sizes, double x,
                                                           bool reduce);
int RealWaveFunctionListSVDOrthogonalize(WaveFunctionType* in, WaveFunctionType* out, unsigned* n, double x,
                                         bool reduce);
int ComplexWaveFunctionListSVDOrthogonalize(WaveFunctionType* in, WaveFunctionType* out, unsigned* n,
                                            double x, bool reduce);

// Dispatchers over mixed kinds: all inputs are made complex when any is. The different-basis
// ones then make every output real whose imaginary part has a norm below DBL_EPSILON.
int WaveFunctionListSVDOrthogonalizeSameBasis(WaveFunctionType* in, WaveFunctionType* out, unsigned* n,
                                              double x, bool reduce);
int WaveFunctionListSVDOrthogonalizeDifferentBasis(WaveFunctionType* in, WaveFunctionType* out, unsigned* n,
                                                   double x, bool reduce);
int WaveFunctionListSVDOrthogonalize(WaveFunctionType* in, WaveFunctionType* out, unsigned* n, double x,
                                     bool reduce);

// qsort comparator of doubles for a descending order: 1 when b > a, otherwise -1 (never 0).
int cmpdouble(const void* a, const void* b);
