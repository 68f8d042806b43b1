// Norms, scalar products, normalisation, randomising, truncation and key-list rebuilds.
#include "wavefunction/WaveFunctionNorms.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Failure.h"
#include "core/Random.h"
#include "core/Verbosity.h"
#include "wavefunction/WaveFunctionKernels.h"

namespace {

constexpr double kNormalizeFloor = 2.2250738585072014e-307;
constexpr double kRebuildReal = 4.717068855239662e-154;  // the square root of kNormalizeFloor
// Compared with re * re + im * im, whereas kRebuildReal is compared with the modulus itself; both
// kinds are thus cut at the same size.
constexpr double kRebuildComplexSqr = 2.2250738585072014e-307;

// The segments start at slot 0, so the reserved element is summed as well and must hold 0. A
// function without blocks gives 0.
double RealNormSqr(const WaveFunctionType& psi) {
  return WaveFunctionCompensatedSum(psi,
                                    [&](WaveFunctionKahanSum& acc, uint32_t b, uint32_t from, uint32_t to) {
                                      const double* re = psi.ValueRe[b];
                                      for (uint32_t s = from; s < to; ++s) acc.Add(re[s] * re[s]);
                                    });
}

// Unlike the real case this is a plain sum without compensation. Slot 0 is included here too and
// must be 0 in both parts.
double ComplexNormSqr(const WaveFunctionType& psi) {
  return WaveFunctionPlainSum(psi, [&](double& acc, uint32_t b, uint32_t from, uint32_t to) {
    const double* re = psi.ValueRe[b];
    const double* im = psi.ValueIm[b];
    for (uint32_t s = from; s < to; ++s) acc += re[s] * re[s] + im[s] * im[s];
  });
}

template <bool kComplex>
void Normalize(WaveFunctionType* psi) {
  if (psi->NBlok == 0) return;
  const WaveFunctionType& fn = *psi;
  // The reserved element has to be cleared before the norm is taken, since the sum runs over slot
  // 0 and would count whatever is left there.
  fn.ValueRe[0][0] = 0;
  if (kComplex) fn.ValueIm[0][0] = 0;
  const double norm = std::sqrt(kComplex ? ComplexNormSqr(fn) : RealNormSqr(fn));
  // Written as a negated comparison so that a NaN norm also returns here. A zero function is left
  // as it is instead of being divided by 0.
  if (!(norm >= kNormalizeFloor)) return;
  WaveFunctionElementwise(fn, [&](uint32_t b, uint32_t from, uint32_t to) {
    double* re = fn.ValueRe[b];
    for (uint32_t s = from; s < to; ++s) re[s] /= norm;
    if (kComplex) {
      double* im = fn.ValueIm[b];
      for (uint32_t s = from; s < to; ++s) im[s] /= norm;
    }
  });
}

// A seed for the values of one randomising: 30 bits of the shared generator.
uint64_t DrawSeed() {
  // The first draw gets its own statement because the order of two calls within one expression is
  // not fixed, and the seed would then depend on the compiler. Draws of 1 and then 2 give 32768 +
  // 2 = 32770.
  const uint64_t high = static_cast<uint64_t>(SharedRand());
  return high << 15 | static_cast<uint64_t>(SharedRand());
}

// Every step can be undone (a shift-xor, or a product with an odd number modulo 2^64), so
// different inputs give different results. Zero maps to zero.
uint64_t Mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// The value of a determinant of nword bytes under a seed, in -16383..16384 as a draw of the
// shared generator less 16383; part tells the real (0) and imaginary (1) parts apart.
double DeterminantDraw(uint64_t seed, const unsigned char* det, uint32_t nword, uint64_t part) {
  // Doubling the seed leaves the lowest bit free for part: seed 5 starts from 10 for the real and
  // 11 for the imaginary values. The added constant keeps seed 0 with part 0 from starting at
  // zero, which Mix would return unchanged.
  uint64_t h = Mix(seed * 2 + part + 0x9e3779b97f4a7c15ull);
  for (uint32_t i = 0; i < nword; i += 8) {
    // Cleared for each chunk, so that a short last one is filled up with zeros: 10 bytes are taken
    // as 8 and then 2. The copy length stops at nword, so no byte of the next determinant gets in.
    uint64_t chunk = 0;
    std::memcpy(&chunk, det + i, std::min<uint32_t>(8, nword - i));
    h = Mix(h ^ chunk);
  }
  // The remainder lies in 0..32767 and becomes an int before the subtraction, which in unsigned
  // arithmetic would wrap below 16383.
  return double(static_cast<int>((h >> 40) % 32768) - 16383);
}

// Which function a different-basis product walks: the smaller, the first when equal.
bool WalkFirst(const WaveFunctionType& a, const WaveFunctionType& b) {
  // Each walked element costs one look-up in the other function, so 10 elements against 1000 take
  // 10 look-ups instead of 1000.
  return a.N <= b.N;
}

// A look-up compares NWord bytes, so both functions must have determinants of the same length, and
// both need blocks to be searched.
bool Comparable(const WaveFunctionType& a, const WaveFunctionType& b) {
  return a.NWord == b.NWord && a.NBlok != 0 && b.NBlok != 0;
}

// Packs the elements that pass keep(index) into 1..N in their order, rebuilding the chains
// in the current key list (whose heads are cleared first), then releases surplus blocks.
template <bool kComplex, typename Keep>
void Compact(WaveFunctionType* psi, Keep keep) {
  if (psi->NBlok == 0) return;
  WaveFunctionRe(*psi, 0) = 0;
  if (kComplex) WaveFunctionIm(*psi, 0) = 0;
  const uint32_t oldN = psi->N;
  const uint32_t oldBlocks = psi->NBlok;
  // With N at 0 and all heads cleared, the add calls below see an empty function and number the
  // survivors from 1 again.
  psi->N = 0;
  for (size_t h = 0; h < WaveFunctionKeyListSize(*psi); ++h) psi->KeyList[h] = 0;
  // Survivors land at or below their old index, so the walk never overwrites an element it
  // has still to visit. Element 0 is the reserved slot and never survives.
  for (uint32_t k = 1; k <= oldN; ++k) {
    // The old link is cleared for dropped elements as well, because a later survivor may move into
    // this slot. Its new index is at most k, so the slot it lands in has been cleared by then.
    WaveFunctionNext(*psi, k) = 0;
    if (!keep(k)) continue;
    // The values and the determinant are read from slot k while they are still intact. If only
    // elements 2 and 4 survive, 2 moves to slot 1 and 4 to slot 2, both already visited.
    const double re = WaveFunctionRe(*psi, k);
    const unsigned char* det = WaveFunctionDet(*psi, k);
    const int failed = kComplex ? ComplexWaveFunctionAddElement(psi, det, re, WaveFunctionIm(*psi, k))
                                : RealWaveFunctionAddElement(psi, det, re);
    if (failed) AllocFailed();
  }
  // Slots 0..N are in use, one more than there are elements: N = 16383 still fits into one block,
  // N = 16384 needs two. An empty function keeps its first block for the reserved element.
  const uint32_t blocks = (psi->N >> kWaveFunctionBlockBits) + 1;
  // The surplus blocks must be freed before the pointer arrays shrink, as their addresses are lost
  // with the cut-off entries.
  for (uint32_t b = blocks; b < oldBlocks; ++b) {
    std::free(psi->ValueRe[b]);
    if (kComplex) std::free(psi->ValueIm[b]);
    std::free(psi->Next[b]);
    std::free(psi->Determinant[b]);
  }
  psi->NBlok = blocks;
  if (blocks < oldBlocks) {
    // A failed shrink keeps the longer array, of which only the first entries are used.
    auto shrink = [blocks](auto** array) {
      void* p = std::realloc(array, sizeof(*array) * blocks);
      return p ? static_cast<decltype(array)>(p) : array;
    };
    psi->ValueRe = shrink(psi->ValueRe);
    if (kComplex && psi->ValueIm) psi->ValueIm = shrink(psi->ValueIm);
    psi->Next = shrink(psi->Next);
    psi->Determinant = shrink(psi->Determinant);
  }
}

// The complex truncations square the threshold, so a negative one would otherwise act like its
// positive counterpart. At 0 the strict comparisons still drop coefficients that are exactly zero.
double ClampThreshold(double eps) {
  return eps < 0 ? 0 : eps;
}

// Resizes the list of chain heads to 2^bits entries and lets Compact enter every element again.
// This also drops negligible coefficients, so N may fall and element indices held by a caller may
// no longer fit. When 1 is returned the elements and the key list are as before.
template <bool kComplex>
int ResetKeylist(WaveFunctionType* psi, unsigned bits, const char* name) {
  if (psi->NBlok == 0) return 1;
  if (bits > 31) return FailureIn(1, name, "%u bits for the key list, at most 31 are possible", bits);
  WaveFunctionRe(*psi, 0) = 0;
  if (kComplex) WaveFunctionIm(*psi, 0) = 0;
  // The result goes to a separate pointer, so that the old list is still owned by psi when realloc
  // fails. Ten bits ask for 1024 heads of 4 bytes.
  void* resized = std::realloc(psi->KeyList, sizeof(uint32_t) * (size_t(1) << bits));
  if (!resized) return Failure(1, "realloc failed in %s\n", name);
  psi->KeyList = static_cast<uint32_t*>(resized);
  // Must be updated before Compact runs, which clears and fills the list according to the new
  // size; entries gained from realloc hold no defined value until then.
  psi->NBitsKey = bits;
  const WaveFunctionType& fn = *psi;
  Compact<kComplex>(psi, [&fn](uint32_t k) {
    const double re = WaveFunctionRe(fn, k);
    // A NaN passes neither this test nor the complex one below, so such elements are dropped.
    if (!kComplex) return re > kRebuildReal || -re > kRebuildReal;
    const double im = WaveFunctionIm(fn, k);
    return re * re + im * im > kRebuildComplexSqr;
  });
  return 0;
}

}  // namespace

double RealWaveFunctionCalculateNormSqr(const WaveFunctionType& psi) {
  return RealNormSqr(psi);
}
double ComplexWaveFunctionCalculateNormSqr(const WaveFunctionType& psi) {
  return ComplexNormSqr(psi);
}
double RealWaveFunctionCalculateNorm(const WaveFunctionType& psi) {
  return std::sqrt(RealNormSqr(psi));
}
double ComplexWaveFunctionCalculateNorm(const WaveFunctionType& psi) {
  return std::sqrt(ComplexNormSqr(psi));
}
double WaveFunctionCalculateNorm(const WaveFunctionType& psi, double* out) {
  *out = psi.QComplex ? ComplexWaveFunctionCalculateNorm(psi) : RealWaveFunctionCalculateNorm(psi);
  return *out;
}
double WaveFunctionCalculateNormSqr(const WaveFunctionType& psi, double* out) {
  *out = psi.QComplex ? ComplexNormSqr(psi) : RealNormSqr(psi);
  return *out;
}

// Multiplies slot by slot without comparing determinants: b must hold the same determinants in the
// same order as a. Slot 0 takes part, so it must be 0 in at least one of the two, with a finite
// value in the other.
double RealWaveFunctionDotProductSameBasis(const WaveFunctionType& a, const WaveFunctionType& b) {
  return WaveFunctionCompensatedSum(a,
                                    [&](WaveFunctionKahanSum& acc, uint32_t blk, uint32_t from, uint32_t to) {
                                      const double* x = a.ValueRe[blk];
                                      const double* y = b.ValueRe[blk];
                                      for (uint32_t s = from; s < to; ++s) acc.Add(x[s] * y[s]);
                                    });
}

// The same slot-by-slot rule as for the real product holds here, with a conjugated.
void ComplexWaveFunctionDotProductSameBasis(const WaveFunctionType& a, const WaveFunctionType& b, double* re,
                                            double* im) {
  WaveFunctionPairSumTwoRegions(
      a,
      [&](WaveFunctionPairSum& acc, uint32_t blk, uint32_t from, uint32_t to) {
        const double* aRe = a.ValueRe[blk];
        const double* aIm = a.ValueIm[blk];
        const double* bRe = b.ValueRe[blk];
        const double* bIm = b.ValueIm[blk];
        for (uint32_t s = from; s < to; ++s) {
          // For 1 + 2i in a and 3 + 4i in b this adds 3 + 8 = 11 to the real and 4 - 6 = -2 to the
          // imaginary sum.
          acc.Re += aRe[s] * bRe[s] + aIm[s] * bIm[s];
          acc.Im += aRe[s] * bIm[s] - aIm[s] * bRe[s];
        }
      },
      re, im);
}

// The segments add aIm * bRe with a plus sign, and the conjugation of a is made good by one change
// of sign at the end: 1 + 2i with a real 3 gives 3 - 6i.
void ComplexRealWaveFunctionDotProductSameBasis(const WaveFunctionType& a, const WaveFunctionType& b,
                                                double* re, double* im) {
  WaveFunctionPairSumTwoRegions(
      a,
      [&](WaveFunctionPairSum& acc, uint32_t blk, uint32_t from, uint32_t to) {
        const double* aRe = a.ValueRe[blk];
        const double* aIm = a.ValueIm[blk];
        const double* bRe = b.ValueRe[blk];
        for (uint32_t s = from; s < to; ++s) {
          acc.Re += aRe[s] * bRe[s];
          acc.Im += aIm[s] * bRe[s];
        }
      },
      re, im);
  *im = -*im;
}

void WaveFunctionDotProductSameBasis(const WaveFunctionType& a, const WaveFunctionType& b, double* re,
                                     double* im) {
  // Different sizes rule out a common basis, and the product by look-up takes over. Equal sizes do
  // not prove one: that the determinants agree slot by slot is for the caller to ensure.
  if (a.N != b.N || a.NBlok != b.NBlok || a.NBlok == 0) {
    WaveFunctionDotProduct(a, b, re, im);
    return;
  }
  if (!a.QComplex && !b.QComplex) {
    *re = RealWaveFunctionDotProductSameBasis(a, b);
    *im = 0;
  } else if (a.QComplex && b.QComplex) {
    ComplexWaveFunctionDotProductSameBasis(a, b, re, im);
  } else if (a.QComplex) {
    ComplexRealWaveFunctionDotProductSameBasis(a, b, re, im);
  } else {
    RealComplexWaveFunctionDotProductSameBasis(a, b, re, im);
  }
}

// Looks up every determinant of the smaller function in the other one; those found in only one of
// them contribute nothing. The real product is symmetric, so it does not matter which function is
// walked.
double RealWaveFunctionDotProduct(const WaveFunctionType* a, const WaveFunctionType* b) {
  if (!Comparable(*a, *b)) return 0;
  const WaveFunctionType& walked = WalkFirst(*a, *b) ? *a : *b;
  const WaveFunctionType& other = WalkFirst(*a, *b) ? *b : *a;
  double total = 0;
  WaveFunctionElementLoopReduce<WaveFunctionKahanSum>(
      walked.N,
      [&](WaveFunctionKahanSum& acc, uint32_t first, uint32_t last) {
        for (uint32_t k = first; k <= last; ++k) {
          const uint32_t j = WaveFunctionIndexDet(other, WaveFunctionDet(walked, k));
          if (j != 0) acc.Add(WaveFunctionRe(walked, k) * WaveFunctionRe(other, j));
        }
      },
      [&](WaveFunctionKahanSum& acc) { AtomicAddDouble(&total, acc.S); });
  return total;
}

// *re and *im are themselves the totals to which the threads add their partial sums, so they are
// set to 0 before anything else. The loop conjugates the walked function, which need not be a.
void ComplexWaveFunctionDotProduct(const WaveFunctionType* a, const WaveFunctionType* b, double* re,
                                   double* im) {
  *re = 0;
  *im = 0;
  if (!Comparable(*a, *b)) return;
  const bool first = WalkFirst(*a, *b);
  const WaveFunctionType& walked = first ? *a : *b;
  const WaveFunctionType& other = first ? *b : *a;
  WaveFunctionElementLoopReduce<WaveFunctionPairSum>(
      walked.N,
      [&](WaveFunctionPairSum& acc, uint32_t from, uint32_t last) {
        for (uint32_t k = from; k <= last; ++k) {
          // Index 0 is the reserved element and here means that the determinant is absent.
          const uint32_t j = WaveFunctionIndexDet(other, WaveFunctionDet(walked, k));
          if (j == 0) continue;
          const double wRe = WaveFunctionRe(walked, k), wIm = WaveFunctionIm(walked, k);
          const double fRe = WaveFunctionRe(other, j), fIm = WaveFunctionIm(other, j);
          acc.Re += wRe * fRe + wIm * fIm;
          acc.Im += wRe * fIm - wIm * fRe;
        }
      },
      [&](WaveFunctionPairSum& acc) { AtomicAddPair(re, im, acc.Re, acc.Im); });
  // If <a|b> is 11 - 2i and b was walked, the sum came out as 11 + 2i.
  if (!first) *im = -*im;  // <b|a> was summed
}

// Functions that cannot be compared are orthogonal by convention and give 0. The remaining cases
// go by kind, so that no imaginary array of a real function is touched.
void WaveFunctionDotProduct(const WaveFunctionType& a, const WaveFunctionType& b, double* re, double* im) {
  if (!Comparable(a, b)) {
    *re = 0;
    *im = 0;
  } else if (!a.QComplex && !b.QComplex) {
    *re = RealWaveFunctionDotProduct(&a, &b);
    *im = 0;
  } else if (a.QComplex && b.QComplex) {
    ComplexWaveFunctionDotProduct(&a, &b, re, im);
  } else if (a.QComplex) {
    ComplexRealWaveFunctionDotProduct(&a, &b, re, im);
  } else {
    RealComplexWaveFunctionDotProduct(&a, &b, re, im);
  }
}

void RealWaveFunctionNormalize(WaveFunctionType* psi) {
  Normalize<false>(psi);
}
void ComplexWaveFunctionNormalize(WaveFunctionType* psi) {
  Normalize<true>(psi);
}
void WaveFunctionNormalize(WaveFunctionType* psi) {
  psi->QComplex ? ComplexWaveFunctionNormalize(psi) : RealWaveFunctionNormalize(psi);
}

// Each value follows from the seed and the determinant alone, so neither the number of threads nor
// the order of the elements affects the draws.
void RealWaveFunctionRandomize(WaveFunctionType* psi) {
  const WaveFunctionType& fn = *psi;
  // Drawn once before the parallel loop, so the threads do not call the shared generator.
  const uint64_t seed = DrawSeed();
  WaveFunctionElementwise(fn, [&](uint32_t b, uint32_t from, uint32_t to) {
    double* re = fn.ValueRe[b];
    const unsigned char* det = fn.Determinant[b];
    for (uint32_t s = from; s < to; ++s)
      re[s] = DeterminantDraw(seed, det + size_t(fn.NWord) * s, fn.NWord, 0);
  });
  RealWaveFunctionNormalize(psi);  // which also clears the reserved element 0
}

void ComplexWaveFunctionRandomize(WaveFunctionType* psi) {
  const WaveFunctionType& fn = *psi;
  const uint64_t seed = DrawSeed();
  WaveFunctionElementwise(fn, [&](uint32_t b, uint32_t from, uint32_t to) {
    double* re = fn.ValueRe[b];
    double* im = fn.ValueIm[b];
    const unsigned char* det = fn.Determinant[b];
    for (uint32_t s = from; s < to; ++s) {
      re[s] = DeterminantDraw(seed, det + size_t(fn.NWord) * s, fn.NWord, 0);
      // Part 1 starts the mixing from another value, so the imaginary part does not simply repeat
      // the real one.
      im[s] = DeterminantDraw(seed, det + size_t(fn.NWord) * s, fn.NWord, 1);
    }
  });
  // Must follow the loop, which has also written draws into both parts of the reserved slot 0;
  // normalising clears them.
  ComplexWaveFunctionNormalize(psi);
}

void WaveFunctionRandomize(WaveFunctionType* psi) {
  psi->QComplex ? ComplexWaveFunctionRandomize(psi) : RealWaveFunctionRandomize(psi);
}

// The comparison is strict: with eps = 0.1 a coefficient of -0.2 stays, while 0.1 and -0.05 go.
// The norm is not restored afterwards.
void RealWaveFunctionTruncateBasis(WaveFunctionType* psi, double eps) {
  eps = ClampThreshold(eps);
  const WaveFunctionType& fn = *psi;
  Compact<false>(psi, [&fn, eps](uint32_t k) {
    const double c = WaveFunctionRe(fn, k);
    return c > eps || -c > eps;
  });
}

void ComplexWaveFunctionTruncateBasis(WaveFunctionType* psi, double eps) {
  eps = ClampThreshold(eps);
  // Squares are compared to save a root per element: with eps = 1, 0.6 + 0.6i has 0.72 and goes, 1
  // + 1i has 2 and stays.
  const double eps2 = eps * eps;
  const WaveFunctionType& fn = *psi;
  Compact<true>(psi, [&fn, eps2](uint32_t k) {
    const double re = WaveFunctionRe(fn, k), im = WaveFunctionIm(fn, k);
    return eps2 < re * re + im * im;
  });
}

// Truncates by modulus and notes on the way whether a surviving element has an imaginary part
// above eps; if none has, the function becomes real and its QComplex changes. The flag can be a
// plain captured variable because Compact walks the elements on one thread.
void ComplexWaveFunctionTruncateBasisAllowReal(WaveFunctionType* psi, double eps) {
  eps = ClampThreshold(eps);
  const double eps2 = eps * eps;
  const WaveFunctionType& fn = *psi;
  bool imaginary = false;
  Compact<true>(psi, [&fn, eps2, &imaginary](uint32_t k) {
    const double re = WaveFunctionRe(fn, k), im = WaveFunctionIm(fn, k);
    if (!(eps2 < re * re + im * im)) return false;
    // With eps = 0.1 a lone 1 + 0.05i leaves the flag unset and ends up real, whereas 1 + 0.2i
    // keeps the function complex. Dropped elements have no say.
    if (eps2 < im * im) imaginary = true;
    return true;
  });
  // Without blocks Compact returns at once and leaves the flag unset, so that case has to be
  // excluded here.
  if (!imaginary && psi->NBlok != 0) MakeRealWaveFunctionFromComplex(*psi, psi);
}

// A complex function may come back real, so callers must read QComplex again; the variant below
// keeps the kind.
void WaveFunctionTruncateBasis(WaveFunctionType* psi, double eps) {
  psi->QComplex ? ComplexWaveFunctionTruncateBasisAllowReal(psi, eps)
                : RealWaveFunctionTruncateBasis(psi, eps);
}

void WaveFunctionTruncateBasisDisallowComplexToReal(WaveFunctionType* psi, double eps) {
  psi->QComplex ? ComplexWaveFunctionTruncateBasis(psi, eps) : RealWaveFunctionTruncateBasis(psi, eps);
}

// Judges the imaginary part as a whole by its norm, not element by element: many small parts can
// add up and keep the function complex. The comparison is strict, so x = 0 converts nothing, not
// even a function whose imaginary parts are all zero.
void MakeComplexFunctionRealWhenNormSmall(WaveFunctionType* psi, double x) {
  if (!psi->QComplex || psi->NBlok == 0) return;
  const WaveFunctionType& fn = *psi;
  const double sum = WaveFunctionPlainSum(fn, [&](double& acc, uint32_t b, uint32_t from, uint32_t to) {
    const double* im = fn.ValueIm[b];
    for (uint32_t s = from; s < to; ++s) acc += im[s] * im[s];
  });
  if (x > std::sqrt(sum)) MakeRealWaveFunctionFromComplex(*psi, psi);
}

int RealWaveFunctionResetKeylist(WaveFunctionType* psi, unsigned bits) {
  return ResetKeylist<false>(psi, bits, "RealWaveFunctionResetKeylist");
}
int ComplexWaveFunctionResetKeylist(WaveFunctionType* psi, unsigned bits) {
  return ResetKeylist<true>(psi, bits, "ComplexWaveFunctionResetKeylist");
}
int WaveFunctionResetKeylist(WaveFunctionType* psi, unsigned bits) {
  return psi->QComplex ? ComplexWaveFunctionResetKeylist(psi, bits) : RealWaveFunctionResetKeylist(psi, bits);
}
