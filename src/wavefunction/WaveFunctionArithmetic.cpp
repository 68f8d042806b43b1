// Additions, scaling and conjugation of wave functions and the dispatch on their kinds.
#include "wavefunction/WaveFunctionArithmetic.h"

#include <omp.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Failure.h"
#include "wavefunction/WaveFunctionKernels.h"

namespace {

// Adds a scaled wave function to another, scales and conjugates coefficients, and moves a list of
// functions onto one basis. A dispatcher first checks that the operands fit, then promotes a real
// target if the result needs imaginary parts, and last calls a kernel for the operand kinds.
// Kernels pass a small per-element lambda to one of three drivers: slot by slot, by determinant
// look-up, or by look-up with growth of the target. The kernels themselves check neither kind nor
// size, so calling one directly leaves those preconditions to the caller.
constexpr double kRealSkip = 2.2250738585072014e-307;
// Element indices a union add keeps on the stack.
constexpr uint32_t kUnionLocalSlots = 256;

// An imaginary factor that rounding alone could have made.
bool ImNegligible(double re, double im) {
  // The band scales with re: for re = 1 it is about 2.2e-16, so im = 1e-16 counts as rounding and
  // im = 1e-15 does not. DBL_MIN keeps a tiny band open when re is 0. A NaN im fails the
  // comparison and therefore counts as significant.
  return std::fabs(im) <= DBL_EPSILON * std::fabs(re) + DBL_MIN;
}

// Makes a real target complex; 1 after the message naming the operation when that fails.
int Promote(WaveFunctionType* target, const char* name) {
  if (target->QComplex) return 0;
  // The target is both source and destination, so the conversion happens in place and the caller's
  // pointer stays valid.
  if (MakeComplexWaveFunctionFromReal(target, *target) == 0) return 0;
  return Failure(1, "MakeComplexWaveFunctionFromReal failed in %s\n", name);
}

// The same-basis forms visit the target's slots in the source too: refuse a source of
// another size instead of reading past its blocks.
int CheckSameBasis(const WaveFunctionType& target, const WaveFunctionType& source, const char* name) {
  // Only sizes are compared, not determinants: two functions of equal size with differently
  // ordered elements pass, so the caller must know that equal indices mean equal determinants. A
  // record without blocks is refused as well.
  if (target.N == source.N && target.NBlok == source.NBlok && target.NBlok != 0) return 0;
  return Failure(1, "Error in %s: the two wave functions are not on one basis (%u and %u elements)\n", name,
                 target.N, source.N);
}

// The forms that look determinants up compare NWord bytes of both.
int CheckSameModes(const WaveFunctionType& target, const WaveFunctionType& source, const char* name) {
  // The element counts may differ here, since elements are matched by determinant and not by
  // index. Both records must hold blocks.
  if (target.NWord == source.NWord && target.NBlok != 0 && source.NBlok != 0) return 0;
  return Failure(
      1, "Error in %s: the determinants of the two wave functions differ in length (%u and %u bytes)\n", name,
      target.NWord, source.NWord);
}

// target[k] += f(source[k]) over the target's slots. op(tRe, tIm, sRe, sIm, slot) on the
// blocks' arrays; tIm and sIm are null for a real operand.
template <typename Op>
void SameBasis(const WaveFunctionType& target, const WaveFunctionType& source, Op op) {
  // The driver hands out a block b and a half-open slot range, so from = 0 and to = 4 visits slots
  // 0 to 3. Source and target are indexed with the same b and s, which is why their block counts
  // must agree.
  WaveFunctionElementwise(target, [&](uint32_t b, uint32_t from, uint32_t to) {
    double* tRe = target.ValueRe[b];
    double* tIm = target.QComplex ? target.ValueIm[b] : nullptr;
    const double* sRe = source.ValueRe[b];
    // A null pointer marks a real source, so an op written for a real operand must leave this
    // argument unread.
    const double* sIm = source.QComplex ? source.ValueIm[b] : nullptr;
    for (uint32_t s = from; s < to; ++s) op(tRe, tIm, sRe, sIm, s);
  });
}

// Every source element's contribution value(k, &re, &im) goes to the target's element with
// the same determinant, from all threads at once.
template <bool kComplex, typename Value>
void ConserveBasis(const WaveFunctionType& target, const WaveFunctionType& source, Value value) {
  // The reducing loop serves only to split the source among threads. Its int accumulator is never
  // used and the merge at the end is empty, because results go straight into the target.
  WaveFunctionElementLoopReduce<int>(
      source.N,
      [&](int&, uint32_t first, uint32_t last) {
        // Here last is inclusive, unlike the slot ranges of the elementwise driver.
        for (uint32_t k = first; k <= last; ++k) {
          double re, im;
          value(k, &re, &im);
          if (kComplex) {
            ComplexWaveFunctionAddElementConserveBasis(target, WaveFunctionDet(source, k), re, im);
          } else {
            RealWaveFunctionAddElementConserveBasis(target, WaveFunctionDet(source, k), re);
          }
        }
      },
      [](int&) {});
}

// Adds value(k) to the target with the outcome of the hashed add from k = N down to 1:
// determinants new to the target are appended in that order. The look-ups run on all threads
// first; the new determinants are then appended on the calling thread and the rest added on
// all threads, one add per element, so the result does not depend on the team. On a failed
// growth the elements appended so far hold zeros, the target's values are as before and 1 is
// returned.
template <bool kComplexTarget, typename Value>
int SerialUnionBasis(WaveFunctionType* target, const WaveFunctionType& source, Value value);

template <bool kComplexTarget, typename Value>
int UnionBasis(WaveFunctionType* target, const WaveFunctionType& sourceRecord, Value value) {
  const WaveFunctionType source = sourceRecord;  // source may be *target itself
  // The parallel path pays for an index array and two passes over the source, so it is taken only
  // for a source that is large enough and with more than one thread available.
  if (!ParallelWorth(source.N) || omp_get_max_threads() == 1)
    return SerialUnionBasis<kComplexTarget>(target, source, value);
  // Small sources need no heap. They come here only when the parallel threshold is lowered
  // (as the tests do); otherwise they take the serial add above.
  uint32_t local[kUnionLocalSlots];
  // Element indices start at 1 and at[0] stays unused, so N elements need N + 1 entries. N = 255
  // just fits the 256 local slots; N = 256 goes to the heap with 257 entries.
  const bool small = source.N < kUnionLocalSlots;
  auto* at = small ? local : static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * (size_t(source.N) + 1)));
  // The target has not been touched yet, so this return leaves it exactly as it was.
  if (!at) {
    return Failure(1, "malloc failed in %sWaveFunctionAddUnionBasis\n", kComplexTarget ? "Complex" : "Real");
  }
  const WaveFunctionType& lookedUp = *target;
  // The look-ups only read the target and must all finish before the first append changes it. A
  // split gives a zero-based offset and a count: first = 100 and n = 50 cover elements 101 to 150.
  // The 64-bit counter cannot wrap at the largest 32-bit N.
  WaveFunctionParallelSplit(int64_t(source.N), [&](int64_t first, int64_t n) {
    for (int64_t e = first + 1; e <= first + n; ++e)
      at[e] = WaveFunctionIndexDet(lookedUp, WaveFunctionDet(source, uint32_t(e)));
  });
  // Appended elements take the indices after this one, which lets the failure branch find them
  // again.
  const uint32_t before = target->N;
  int result = 0;
  // Appending stays on one thread and runs downwards, so the order of new elements matches the
  // serial add. With N = 3 and elements 1 and 3 missing from the target, 3 is appended first and
  // then 1. The loop stops at the first failed growth.
  for (uint32_t k = source.N; k >= 1 && result == 0; --k) {
    // Elements the target already has wait for the parallel pass. Leaving their values alone until
    // growth has succeeded is what allows a failure without any subtraction.
    if (at[k] != 0) continue;
    double re, im;
    value(source, k, &re, &im);
    const unsigned char* det = WaveFunctionDet(source, k);
    result = kComplexTarget ? ComplexWaveFunctionAddElement(target, det, re, im)
                            : RealWaveFunctionAddElement(target, det, re);
  }
  const WaveFunctionType& grown = *target;
  if (result != 0) {
    // Only the new elements have received values so far, so zeroing them is enough. The target
    // keeps its larger N, and the older coefficients are bit for bit unchanged.
    for (uint32_t j = before + 1; j <= grown.N; ++j) {
      WaveFunctionRe(grown, j) = 0;
      if (kComplexTarget) WaveFunctionIm(grown, j) = 0;
    }
  } else {
    // The additions take no lock: distinct determinants in the source lead to distinct indices j,
    // so no two threads write the same element.
    WaveFunctionParallelSplit(int64_t(source.N), [&](int64_t first, int64_t n) {
      for (int64_t e = first + 1; e <= first + n; ++e) {
        const uint32_t j = at[e];
        // A zero index means the element was appended above together with its value; adding it
        // here would count it twice.
        if (j == 0) continue;
        double re, im;
        value(source, uint32_t(e), &re, &im);
        WaveFunctionRe(grown, j) += re;
        if (kComplexTarget) WaveFunctionIm(grown, j) += im;
      }
    });
  }
  if (!small) std::free(at);
  return result;
}

// One thread: the hashed add from k = N down to 1, each determinant looked up once. On a
// failed growth the values added so far are taken back through the conserved add.
template <bool kComplexTarget, typename Value>
int SerialUnionBasis(WaveFunctionType* target, const WaveFunctionType& source, Value value) {
  // The counter is unsigned and ends at 0, which is below the first element, so an empty source
  // adds nothing and returns 0.
  for (uint32_t k = source.N; k >= 1; --k) {
    double re, im;
    value(source, k, &re, &im);
    const unsigned char* det = WaveFunctionDet(source, k);
    const int failed = kComplexTarget ? ComplexWaveFunctionAddElement(target, det, re, im)
                                      : RealWaveFunctionAddElement(target, det, re);
    if (!failed) continue;
    // Elements N down to k + 1 had been added when element k failed. With N = 5 and a failure at k
    // = 3, elements 5 and 4 are subtracted again. The conserved add never appends, so this cannot
    // fail for want of memory; determinants already appended remain, with values near zero.
    for (uint32_t m = source.N; m > k; --m) {
      value(source, m, &re, &im);
      if (kComplexTarget) {
        ComplexWaveFunctionAddElementConserveBasis(*target, WaveFunctionDet(source, m), -re, -im);
      } else {
        RealWaveFunctionAddElementConserveBasis(*target, WaveFunctionDet(source, m), -re);
      }
    }
    return 1;
  }
  return 0;
}

}  // namespace

// Same basis.

void RealWaveFunctionAddSameBasis(const WaveFunctionType& target, const WaveFunctionType& source) {
  // Only real parts are touched, so the same kernel also serves a complex target.
  SameBasis(target, source,
            [](double* tRe, double*, const double* sRe, const double*, uint32_t s) { tRe[s] += sRe[s]; });
}

void RealWaveFunctionAddMultipliedSameBasis(const WaveFunctionType& target, const WaveFunctionType& source,
                                            double x) {
  SameBasis(target, source, [x](double* tRe, double*, const double* sRe, const double*, uint32_t s) {
    tRe[s] += x * sRe[s];
  });
}

// Both operands must be complex, since the imaginary arrays are used without a test.
void ComplexWaveFunctionAddSameBasis(const WaveFunctionType& target, const WaveFunctionType& source) {
  SameBasis(target, source, [](double* tRe, double* tIm, const double* sRe, const double* sIm, uint32_t s) {
    tRe[s] += sRe[s];
    tIm[s] += sIm[s];
  });
}

void ComplexWaveFunctionAddMultipliedSameBasis(const WaveFunctionType& target, const WaveFunctionType& source,
                                               double x) {
  SameBasis(target, source, [x](double* tRe, double* tIm, const double* sRe, const double* sIm, uint32_t s) {
    tRe[s] += x * sRe[s];
    tIm[s] += x * sIm[s];
  });
}

// Expands (re + i*im) * (sRe + i*sIm). A factor 3 + 4i on an element 1 + 2i contributes -5 to the
// real part and 10 to the imaginary part.
void ComplexWaveFunctionAddComplexMultipliedSameBasis(const WaveFunctionType& target,
                                                      const WaveFunctionType& source, double re, double im) {
  SameBasis(target, source,
            [re, im](double* tRe, double* tIm, const double* sRe, const double* sIm, uint32_t s) {
              tRe[s] += re * sRe[s] - im * sIm[s];
              tIm[s] += re * sIm[s] + im * sRe[s];
            });
}

// With a real source the product has just two terms: a factor 3 + 4i on an element 2 adds 6 to the
// real part and 8 to the imaginary part. The target must be complex already.
void ComplexRealWaveFunctionAddComplexMultipliedSameBasis(const WaveFunctionType& target,
                                                          const WaveFunctionType& source, double re,
                                                          double im) {
  SameBasis(target, source, [re, im](double* tRe, double* tIm, const double* sRe, const double*, uint32_t s) {
    tRe[s] += re * sRe[s];
    tIm[s] += im * sRe[s];
  });
}

// Conserved basis.

void RealWaveFunctionAddConserveBasis(WaveFunctionType* target, const WaveFunctionType& source) {
  // The imaginary value is set but not used by the real form of the driver; it is there because
  // both forms share one lambda signature.
  ConserveBasis<false>(*target, source, [&](uint32_t k, double* re, double* im) {
    *re = WaveFunctionRe(source, k);
    *im = 0;
  });
}

void RealWaveFunctionAddMultipliedConserveBasis(WaveFunctionType* target, const WaveFunctionType& source,
                                                double x) {
  ConserveBasis<false>(*target, source, [&](uint32_t k, double* re, double* im) {
    *re = x * WaveFunctionRe(source, k);
    *im = 0;
  });
}

void ComplexWaveFunctionAddConserveBasis(WaveFunctionType* target, const WaveFunctionType& source) {
  ConserveBasis<true>(*target, source, [&](uint32_t k, double* re, double* im) {
    *re = WaveFunctionRe(source, k);
    *im = WaveFunctionIm(source, k);
  });
}

void ComplexWaveFunctionAddMultipliedConserveBasis(WaveFunctionType* target, const WaveFunctionType& source,
                                                   double x) {
  ConserveBasis<true>(*target, source, [&](uint32_t k, double* re, double* im) {
    *re = x * WaveFunctionRe(source, k);
    *im = x * WaveFunctionIm(source, k);
  });
}

void ComplexWaveFunctionAddComplexMultipliedConserveBasis(WaveFunctionType* target,
                                                          const WaveFunctionType& source, double re,
                                                          double im) {
  // The lambda runs on several threads at once, so it only reads the captured factor and source
  // and writes to the caller's locals.
  ConserveBasis<true>(*target, source, [&](uint32_t k, double* outRe, double* outIm) {
    const double sRe = WaveFunctionRe(source, k), sIm = WaveFunctionIm(source, k);
    *outRe = re * sRe - im * sIm;
    *outIm = re * sIm + im * sRe;
  });
}

void ComplexRealWaveFunctionAddComplexMultipliedConserveBasis(WaveFunctionType* target,
                                                              const WaveFunctionType& source, double re,
                                                              double im) {
  ConserveBasis<true>(*target, source, [&](uint32_t k, double* outRe, double* outIm) {
    const double sRe = WaveFunctionRe(source, k);
    *outRe = re * sRe;
    *outIm = im * sRe;
  });
}

// United basis.

int RealWaveFunctionAddUnionBasis(WaveFunctionType* target, const WaveFunctionType& source) {
  // The source reaches the lambda as a parameter rather than a capture, so values are read through
  // the driver's own copy of the record. That copy keeps its N even if the target's record changes
  // while it grows.
  return UnionBasis<false>(target, source, [](const WaveFunctionType& s, uint32_t k, double* re, double* im) {
    *re = WaveFunctionRe(s, k);
    *im = 0;
  });
}

int RealWaveFunctionAddMultipliedUnionBasis(WaveFunctionType* target, const WaveFunctionType& source,
                                            double x) {
  return UnionBasis<false>(target, source,
                           [x](const WaveFunctionType& s, uint32_t k, double* re, double* im) {
                             *re = WaveFunctionRe(s, k) * x;
                             *im = 0;
                           });
}

int ComplexRealWaveFunctionAddUnionBasis(WaveFunctionType* target, const WaveFunctionType& source) {
  // The explicit zero gives an appended element a defined imaginary part and leaves that of an
  // existing element as it is.
  return UnionBasis<true>(target, source, [](const WaveFunctionType& s, uint32_t k, double* re, double* im) {
    *re = WaveFunctionRe(s, k);
    *im = 0;
  });
}

int ComplexRealWaveFunctionAddMultipliedUnionBasis(WaveFunctionType* target, const WaveFunctionType& source,
                                                   double x) {
  return UnionBasis<true>(target, source, [x](const WaveFunctionType& s, uint32_t k, double* re, double* im) {
    *re = WaveFunctionRe(s, k) * x;
    *im = 0;
  });
}

int ComplexRealWaveFunctionAddComplexMultipliedUnionBasis(WaveFunctionType* target,
                                                          const WaveFunctionType& source, double re,
                                                          double im) {
  return UnionBasis<true>(target, source,
                          [re, im](const WaveFunctionType& s, uint32_t k, double* outRe, double* outIm) {
                            *outRe = WaveFunctionRe(s, k) * re;
                            *outIm = WaveFunctionRe(s, k) * im;
                          });
}

// Despite the prefix, the target must be complex, because the call writes imaginary parts.
int RealWaveFunctionAddComplexMultipliedUnionBasis(WaveFunctionType* target, const WaveFunctionType& source,
                                                   double re, double im) {
  return ComplexRealWaveFunctionAddComplexMultipliedUnionBasis(target, source, re, im);
}

int ComplexWaveFunctionAddUnionBasis(WaveFunctionType* target, const WaveFunctionType& source) {
  return UnionBasis<true>(target, source, [](const WaveFunctionType& s, uint32_t k, double* re, double* im) {
    *re = WaveFunctionRe(s, k);
    *im = WaveFunctionIm(s, k);
  });
}

int ComplexWaveFunctionAddMultipliedUnionBasis(WaveFunctionType* target, const WaveFunctionType& source,
                                               double x) {
  return UnionBasis<true>(target, source, [x](const WaveFunctionType& s, uint32_t k, double* re, double* im) {
    *re = WaveFunctionRe(s, k) * x;
    *im = WaveFunctionIm(s, k) * x;
  });
}

int ComplexWaveFunctionAddComplexMultipliedUnionBasis(WaveFunctionType* target,
                                                      const WaveFunctionType& source, double re, double im) {
  return UnionBasis<true>(target, source,
                          [re, im](const WaveFunctionType& s, uint32_t k, double* outRe, double* outIm) {
                            const double sRe = WaveFunctionRe(s, k), sIm = WaveFunctionIm(s, k);
                            *outRe = sRe * re - sIm * im;
                            *outIm = sIm * re + sRe * im;
                          });
}

// Scaling and conjugation.

void RealWaveFunctionMultiply(const WaveFunctionType& psi, double x) {
  WaveFunctionElementwise(psi, [&](uint32_t b, uint32_t from, uint32_t to) {
    double* re = psi.ValueRe[b];
    for (uint32_t s = from; s < to; ++s) re[s] *= x;
  });
}

void ComplexWaveFunctionMultiply(const WaveFunctionType& psi, double x) {
  WaveFunctionElementwise(psi, [&](uint32_t b, uint32_t from, uint32_t to) {
    double* re = psi.ValueRe[b];
    double* im = psi.ValueIm[b];
    for (uint32_t s = from; s < to; ++s) {
      re[s] *= x;
      im[s] *= x;
    }
  });
}

// The function must be complex already; WaveFunctionMultiply promotes a real one before calling
// this.
void ComplexWaveFunctionComplexMultiply(WaveFunctionType* psi, double re, double im) {
  const WaveFunctionType& fn = *psi;
  WaveFunctionElementwise(fn, [&](uint32_t b, uint32_t from, uint32_t to) {
    double* vRe = fn.ValueRe[b];
    double* vIm = fn.ValueIm[b];
    for (uint32_t s = from; s < to; ++s) {
      // Both old parts are saved because the second line still needs the real part that the first
      // one overwrites. For 1 + 2i times 3 + 4i the results are -5 and 10; reading the new real
      // part instead would give -14 for the imaginary one.
      const double oldRe = vRe[s], oldIm = vIm[s];
      vRe[s] = oldRe * re - oldIm * im;
      vIm[s] = im * oldRe + re * oldIm;
    }
  });
}

void ComplexWaveFunctionConjugate(const WaveFunctionType& psi) {
  WaveFunctionElementwise(psi, [&](uint32_t b, uint32_t from, uint32_t to) {
    double* im = psi.ValueIm[b];
    for (uint32_t s = from; s < to; ++s) im[s] = -im[s];  // negation flips only the sign bit
  });
}

// Dispatchers.

int WaveFunctionAddSameBasis(WaveFunctionType* target, const WaveFunctionType& source) {
  static const char kName[] = "WaveFunctionAddSameBasis";
  // The check comes before any promotion, so a refused call leaves even the kind of the target
  // unchanged.
  if (CheckSameBasis(*target, source, kName)) return 1;
  if (!source.QComplex) {
    RealWaveFunctionAddSameBasis(*target, source);  // a complex target keeps its imaginary parts
    return 0;
  }
  if (Promote(target, kName)) return 1;
  ComplexWaveFunctionAddSameBasis(*target, source);
  return 0;
}

int WaveFunctionAddMultipliedSameBasis(WaveFunctionType* target, const WaveFunctionType& source, double x) {
  static const char kName[] = "WaveFunctionAddMultipliedSameBasis";
  if (CheckSameBasis(*target, source, kName)) return 1;
  if (!source.QComplex) {
    RealWaveFunctionAddMultipliedSameBasis(*target, source, x);
    return 0;
  }
  if (Promote(target, kName)) return 1;
  ComplexWaveFunctionAddMultipliedSameBasis(*target, source, x);
  return 0;
}

int WaveFunctionAddComplexMultipliedSameBasis(WaveFunctionType* target, const WaveFunctionType& source,
                                              double re, double im) {
  static const char kName[] = "WaveFunctionAddComplexMultipliedSameBasis";
  if (CheckSameBasis(*target, source, kName)) return 1;
  // A complex source always needs a complex target, whatever the factor. After this line a target
  // that is still real implies a real source, so the shortcut below never drops imaginary parts of
  // the source.
  if (source.QComplex && Promote(target, kName)) return 1;
  if (!target->QComplex) {
    // The small imaginary factor is dropped only while the target is real, to avoid doubling its
    // storage for rounding noise. A target that is already complex receives the factor in full.
    if (ImNegligible(re, im)) {
      RealWaveFunctionAddMultipliedSameBasis(*target, source, re);
      return 0;
    }
    if (Promote(target, kName)) return 1;
  }
  if (source.QComplex) {
    ComplexWaveFunctionAddComplexMultipliedSameBasis(*target, source, re, im);
  } else {
    ComplexRealWaveFunctionAddComplexMultipliedSameBasis(*target, source, re, im);
  }
  return 0;
}

int WaveFunctionAddConserveBasis(WaveFunctionType* target, const WaveFunctionType& source) {
  static const char kName[] = "WaveFunctionAddConserveBasis";
  if (CheckSameModes(*target, source, kName)) return 1;
  // One real kernel covers both target kinds here, because no element is created and existing
  // imaginary parts need no change.
  if (!source.QComplex) {
    RealWaveFunctionAddConserveBasis(target, source);
    return 0;
  }
  if (Promote(target, kName)) return 1;
  ComplexWaveFunctionAddConserveBasis(target, source);
  return 0;
}

int WaveFunctionAddMultipliedConserveBasis(WaveFunctionType* target, const WaveFunctionType& source,
                                           double x) {
  static const char kName[] = "WaveFunctionAddMultipliedConserveBasis";
  if (CheckSameModes(*target, source, kName)) return 1;
  if (!source.QComplex) {
    RealWaveFunctionAddMultipliedConserveBasis(target, source, x);
    return 0;
  }
  if (Promote(target, kName)) return 1;
  ComplexWaveFunctionAddMultipliedConserveBasis(target, source, x);
  return 0;
}

int WaveFunctionAddComplexMultipliedConserveBasis(WaveFunctionType* target, const WaveFunctionType& source,
                                                  double re, double im) {
  static const char kName[] = "WaveFunctionAddComplexMultipliedConserveBasis";
  if (CheckSameModes(*target, source, kName)) return 1;
  if (source.QComplex && Promote(target, kName)) return 1;
  // Only real operands reach this test with a real target, so the imaginary factor alone decides
  // whether promotion is needed.
  if (!target->QComplex) {
    if (ImNegligible(re, im)) {
      RealWaveFunctionAddMultipliedConserveBasis(target, source, re);
      return 0;
    }
    if (Promote(target, kName)) return 1;
  }
  if (source.QComplex) {
    ComplexWaveFunctionAddComplexMultipliedConserveBasis(target, source, re, im);
  } else {
    ComplexRealWaveFunctionAddComplexMultipliedConserveBasis(target, source, re, im);
  }
  return 0;
}

int WaveFunctionAddUnionBasis(WaveFunctionType* target, const WaveFunctionType& source) {
  static const char kName[] = "WaveFunctionAddUnionBasis";
  if (CheckSameModes(*target, source, kName)) return 1;
  // Unlike the other two forms, a union may append elements, and in a complex target these need an
  // imaginary value too. The kernel therefore depends on the kind of the target even for a real
  // source.
  if (!source.QComplex) {
    return target->QComplex ? ComplexRealWaveFunctionAddUnionBasis(target, source)
                            : RealWaveFunctionAddUnionBasis(target, source);
  }
  if (Promote(target, kName)) return 1;
  return ComplexWaveFunctionAddUnionBasis(target, source);
}

int WaveFunctionAddMultipliedUnionBasis(WaveFunctionType* target, const WaveFunctionType& source, double x) {
  static const char kName[] = "WaveFunctionAddMultipliedUnionBasis";
  if (CheckSameModes(*target, source, kName)) return 1;
  if (!source.QComplex) {
    return target->QComplex ? ComplexRealWaveFunctionAddMultipliedUnionBasis(target, source, x)
                            : RealWaveFunctionAddMultipliedUnionBasis(target, source, x);
  }
  if (Promote(target, kName)) return 1;
  return ComplexWaveFunctionAddMultipliedUnionBasis(target, source, x);
}

int WaveFunctionAddComplexMultipliedUnionBasis(WaveFunctionType* target, const WaveFunctionType& source,
                                               double re, double im) {
  static const char kName[] = "WaveFunctionAddComplexMultipliedUnionBasis";
  if (CheckSameModes(*target, source, kName)) return 1;
  if (!target->QComplex) {
    // The result stays real only if target, source and, within rounding, the factor are all real.
    // In other cases the target is promoted before it grows, so each appended element is stored
    // with both parts.
    if (!source.QComplex && ImNegligible(re, im))
      return RealWaveFunctionAddMultipliedUnionBasis(target, source, re);
    if (Promote(target, kName)) return 1;
  }
  return source.QComplex ? ComplexWaveFunctionAddComplexMultipliedUnionBasis(target, source, re, im)
                         : ComplexRealWaveFunctionAddComplexMultipliedUnionBasis(target, source, re, im);
}

int WaveFunctionMultiply(WaveFunctionType* psi, double re, double im) {
  if (!psi->QComplex) {
    // This band is ten times wider than the one used by the additions: with re = 1 and im = 1e-15
    // a real function stays real here, while an addition with that factor would promote its
    // target. When re and im are both 0 the function also stays real and is set to zero.
    if (10 * (DBL_EPSILON * std::fabs(re) + DBL_MIN) > std::fabs(im)) {
      RealWaveFunctionMultiply(*psi, re);
      return 0;
    }
    if (Promote(psi, "WaveFunctionMultiply")) return 1;
  }
  ComplexWaveFunctionComplexMultiply(psi, re, im);
  return 0;
}

int WaveFunctionConjugate(const WaveFunctionType& psi) {
  if (psi.QComplex) ComplexWaveFunctionConjugate(psi);
  return 0;
}

namespace {

// Refuses lists whose members would be freed twice by the rebuild: members sharing value
// storage, or sharing a basis that list[0] does not own.
int CheckListOwnership(const WaveFunctionType* list, unsigned n) {
  for (unsigned i = 0; i < n; ++i) {
    if (list[i].NBlok == 0)
      return Failure(1, "Error in WaveFunctionArrayToSameBasis: member %u holds no storage\n", i);
    // Each pair is compared once, so the cost grows with the square of the list length.
    for (unsigned j = i + 1; j < n; ++j) {
      const bool sameValues = QWaveFunctionSame(list[i], list[j]) != 0;
      // Sharing with list[0] is allowed, since the rebuild then frees values only. If members 1
      // and 2 share a basis that is not list[0]'s, freeing member 1 would release the basis member
      // 2 still reads.
      const bool foreignBasis =
          i > 0 && QWaveFunctionSameBasis(list[i], list[j]) != 0 && !QWaveFunctionSameBasis(list[0], list[i]);
      if (sameValues || foreignBasis) {
        return Failure(1, "Error in WaveFunctionArrayToSameBasis: members %u and %u share their storage\n", i,
                       j);
      }
    }
  }
  return 0;
}

}  // namespace

// Works in two passes: list[0] first collects the determinants of all members, then each other
// member is rebuilt on that finished basis. The order matters, because a member rebuilt before the
// last growth would lack later determinants. A list of fewer than two functions is accepted
// without any check.
int WaveFunctionArrayToSameBasis(WaveFunctionType* list, unsigned n) {
  if (n <= 1) return 0;
  if (CheckListOwnership(list, n)) return 1;
  for (unsigned i = 1; i < n; ++i) {
    if (QWaveFunctionSameBasis(list[0], list[i])) continue;  // already in list[0]'s basis
    // The factor 0 appends missing determinants without changing finite coefficients of list[0]. A
    // complex member still makes list[0] complex, because promotion depends on the kind of the
    // source and not on the factor. If this fails, list[0] may already have grown, while the other
    // members are unchanged.
    if (WaveFunctionAddMultipliedUnionBasis(&list[0], list[i], 0)) {
      return Failure(
          1, "WaveFunctionAddMultipliedUnionBasis failed in WaveFunctionArrayToSameBasis at %i from %i",
          int(i), int(n));
    }
  }
  for (unsigned i = 1; i < n; ++i) {
    const bool shared = QWaveFunctionSameBasis(list[0], list[i]) != 0;
    // A member on list[0]'s basis still holds the basis arrays from before list[0] grew;
    // list[0]'s current arrays hold the same elements at the same indices.
    WaveFunctionType member = list[i];
    // Only the local copy is redirected; list[i] keeps its own pointers for the release further
    // down.
    if (shared) {
      member.Next = list[0].Next;
      member.Determinant = list[0].Determinant;
    }
    WaveFunctionType rebuilt{};
    // A failure here leaves members before i on the new basis, while member i and those after it
    // still have their old storage.
    if (WaveFunctionInitCopyBasis(&rebuilt, list[0])) {
      return Failure(1, "WaveFunctionInitCopyBasis failed in WaveFunctionArrayToSameBasis at %i from %i",
                     int(i), int(n));
    }
    // The values must be copied before the old storage is released below. The union contains every
    // determinant of this member, so the conserved add has none to drop, and it makes the rebuilt
    // function complex if the member is.
    WaveFunctionAddConserveBasis(&rebuilt, member);
    std::memcpy(rebuilt.Name, list[i].Name, sizeof rebuilt.Name);
    // A shared basis belongs to list[0] and must outlive this member, so only the value blocks are
    // released. Otherwise the member owns its basis and gives that up as well.
    if (shared) {
      WaveFunctionFreeValues(&list[i]);
    } else {
      WaveFunctionFree(&list[i]);
    }
    // Assigning the record hands the new value blocks to the list; the local must not be freed
    // afterwards.
    list[i] = rebuilt;
  }
  return 0;
}
