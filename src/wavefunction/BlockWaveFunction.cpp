// Element adds, flushes, key-list rebuilds, truncation, restriction, promotion and release of
// block wave functions.
#include "wavefunction/BlockWaveFunction.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/AtomicAdd.h"
#include "core/Failure.h"
#include "core/Verbosity.h"
#include "wavefunction/WaveFunctionKernels.h"

namespace {

constexpr size_t kValueBlockBytes = sizeof(double) * kWaveFunctionBlockSize;
constexpr size_t kNextBlockBytes = sizeof(uint32_t) * kWaveFunctionBlockSize;
// Block indices must leave every element index inside 32 bits.
constexpr uint32_t kMaxBlocks = 1u << (32 - kWaveFunctionBlockBits);
// (2.220446049250313e-15)^2: imaginary parts this small against the real ones keep a block real.
constexpr double kImaginaryNegligibleSqr = 4.930380657631324e-30;

// A determinant block is never of size 0, so that a failed allocation is always visible.
size_t DeterminantBlockBytes(uint32_t NWord) {
  return size_t(NWord ? NWord : 1) * kWaveFunctionBlockSize;
}

// Member 0 of a failed Init owns no blocks: nothing may be read or written then.
bool Usable(const WaveFunctionType* block, unsigned n) {
  return n != 0 && block != nullptr && block[0].NBlok != 0 && block[0].KeyList != nullptr;
}

template <typename T>
bool Resize(T**& array, uint32_t size) {
  void* p = std::realloc(array, sizeof(T*) * size);
  if (!p) return false;
  array = static_cast<T**>(p);
  return true;
}

// Opens one more storage block in every array of every member. On failure prints the step's
// line, releases the blocks this growth allocated and returns false with NBlok as before;
// the pointer arrays may keep their extra entry, which nothing reads.
template <bool kComplex>
bool GrowBlock(WaveFunctionType* block, unsigned n, const char* name) {
  const uint32_t old = block[0].NBlok;
  if (old >= kMaxBlocks) {
    return Failure(false, "Block wave function %s is full: element indices would pass 32 bits\n",
                   block[0].Name);
  }
  const uint32_t size = old + 1;
  auto fail = [](const char* format, const char* fn, int k) {
    std::printf(format, fn, k);
    std::fflush(stdout);
    return false;
  };
  uint32_t** next = block[0].Next;
  if (!Resize(next, size)) return fail("alloc failed %s Next\n", name, 0);
  for (unsigned k = 0; k < n; ++k) block[k].Next = next;
  unsigned char** dets = block[0].Determinant;
  if (!Resize(dets, size)) return fail("alloc failed %s Determinant\n", name, 0);
  for (unsigned k = 0; k < n; ++k) block[k].Determinant = dets;
  for (unsigned k = 0; k < n; ++k) {
    if (!Resize(block[k].ValueRe, size)) return fail("alloc failed %s ValueRe %i\n", name, int(k));
  }
  if (kComplex) {
    for (unsigned k = 0; k < n; ++k) {
      if (!Resize(block[k].ValueIm, size)) return fail("alloc failed %s ValueIm %i\n", name, int(k));
    }
  }
  auto* nextBlock = static_cast<uint32_t*>(std::malloc(kNextBlockBytes));
  if (!nextBlock) return fail("alloc failed %s Next[-1]\n", name, 0);
  auto* detBlock = static_cast<unsigned char*>(std::malloc(DeterminantBlockBytes(block[0].NWord)));
  if (!detBlock) {
    std::free(nextBlock);
    return fail("alloc failed %s Determinant[-1]\n", name, 0);
  }
  // Value blocks go straight into the extended arrays; a failure frees those made so far.
  auto release = [&](unsigned reCount, unsigned imCount) {
    for (unsigned k = 0; k < reCount; ++k) std::free(block[k].ValueRe[old]);
    for (unsigned k = 0; k < imCount; ++k) std::free(block[k].ValueIm[old]);
    std::free(nextBlock);
    std::free(detBlock);
  };
  for (unsigned k = 0; k < n; ++k) {
    block[k].ValueRe[old] = static_cast<double*>(std::malloc(kValueBlockBytes));
    if (!block[k].ValueRe[old]) {
      release(k, 0);
      return fail("alloc failed %s ValueRe[%i]\n", name, int(k));
    }
  }
  if (kComplex) {
    for (unsigned k = 0; k < n; ++k) {
      block[k].ValueIm[old] = static_cast<double*>(std::malloc(kValueBlockBytes));
      if (!block[k].ValueIm[old]) {
        release(n, k);
        return fail("alloc failed %s ValueRe[%i]\n", name, int(k));
      }
    }
  }
  next[old] = nextBlock;
  dets[old] = detBlock;
  for (unsigned k = 0; k < n; ++k) block[k].NBlok = size;
  return true;
}

// The growing add; a null im adds imaginary parts of 0.
template <bool kComplex>
int AddElement(WaveFunctionType* block, const unsigned char* det, const double* re, const double* im,
               unsigned n, const char* name) {
  const WaveFunctionType& first = block[0];
  const uint32_t slot = hash(det, first.NWord, first.NBitsKey);
  uint32_t i = first.KeyList[slot], last = 0;
  while (i != 0) {
    if (WaveFunctionDetEqual(WaveFunctionDet(first, i), det, first.NWord)) {
      for (unsigned k = 0; k < n; ++k) {
        WaveFunctionRe(block[k], i) += re[k];
        if (kComplex && im) WaveFunctionIm(block[k], i) += im[k];
      }
      return 0;
    }
    last = i;
    i = WaveFunctionNext(first, i);
  }
  const uint32_t index = first.N + 1;
  if (uint64_t(index) >= uint64_t(first.NBlok) << kWaveFunctionBlockBits &&
      !GrowBlock<kComplex>(block, n, name))
    return 1;
  for (unsigned k = 0; k < n; ++k) {
    block[k].N = index;
    WaveFunctionRe(block[k], index) = re[k];
    if (kComplex) WaveFunctionIm(block[k], index) = im ? im[k] : 0.0;
  }
  WaveFunctionNext(first, index) = 0;
  std::memmove(WaveFunctionDet(first, index), det, first.NWord);  // det may be this very slot
  if (last == 0) {
    first.KeyList[slot] = index;
  } else {
    WaveFunctionNext(first, last) = index;
  }
  return 0;
}

const char* AddName(bool complex) {
  return complex ? "ComplexBlockWaveFunctionAddElement" : "RealBlockWaveFunctionAddElement";
}

template <bool kComplex>
void AddConserve(const WaveFunctionType* block, const unsigned char* det, const double* re, const double* im,
                 unsigned n) {
  const uint32_t i = WaveFunctionIndexDet(block[0], det);
  if (i == 0) return;
  for (unsigned k = 0; k < n; ++k) {
    AtomicAddDouble(&WaveFunctionRe(block[k], i), re[k]);
    if (kComplex) AtomicAddDouble(&WaveFunctionIm(block[k], i), im[k]);
  }
}

template <bool kComplex>
int Flush(WaveFunctionType* block, unsigned* count, const unsigned char* dets, const double* re,
          const double* im, unsigned n, bool extend, const char* failure) {
  if (!Usable(block, n)) {
    *count = 0;
    return n == 0 ? 0 : 1;
  }
  return WaveFunctionFlushUnderAddToPsi(count, failure, [&](unsigned i) {
    const unsigned char* det = dets + size_t(i) * block[0].NWord;
    const double* r = re + size_t(i) * n;
    const double* m = kComplex ? im + size_t(i) * n : nullptr;
    if (extend) return AddElement<kComplex>(block, det, r, m, n, AddName(kComplex));
    AddConserve<kComplex>(block, det, r, m, n);
    return 0;
  });
}

// A scratch value vector of `size` doubles for the whole of one operation.
double* Scratch(size_t size) {
  return static_cast<double*>(std::malloc(sizeof(double) * (size ? size : 1)));
}

// Gathers element i of every member into re (and im).
template <bool kComplex>
void Gather(const WaveFunctionType* block, unsigned n, uint32_t i, double* re, double* im) {
  for (unsigned k = 0; k < n; ++k) {
    re[k] = WaveFunctionRe(block[k], i);
    if (kComplex) im[k] = WaveFunctionIm(block[k], i);
  }
}

template <bool kComplex>
void ClearReserved(WaveFunctionType* block, unsigned n) {
  for (unsigned k = 0; k < n; ++k) {
    WaveFunctionRe(block[k], 0) = 0;
    if (kComplex) WaveFunctionIm(block[k], 0) = 0;
  }
}

template <bool kComplex>
int ResetKeylist(WaveFunctionType* block, unsigned bits, unsigned n) {
  if (!Usable(block, n)) return n == 0 ? 0 : 1;
  if (bits > 31) {
    return FailureIn(1,
                     kComplex ? "ComplexBlockWaveFunctionResetKeylist" : "RealBlockWaveFunctionResetKeylist",
                     "%u bits for the key list, at most 31 are possible", bits);
  }
  auto* heads = static_cast<uint32_t*>(std::calloc(size_t(1) << bits, sizeof(uint32_t)));
  double* re = heads ? Scratch(size_t(n) * (kComplex ? 2 : 1)) : nullptr;
  if (!re) {
    std::free(heads);
    return Failure(1, "realloc failed in RealWaveFunctionResetKeylist\n");
  }
  double* im = kComplex ? re + n : nullptr;
  std::free(block[0].KeyList);
  ClearReserved<kComplex>(block, n);
  const uint32_t oldN = block[0].N;
  for (unsigned k = 0; k < n; ++k) {
    block[k].NBitsKey = bits;
    block[k].N = 0;
    block[k].KeyList = heads;
  }
  // Determinants are distinct and re-added in order: each lands in its own slot again.
  for (uint32_t i = 1; i <= oldN; ++i) {
    WaveFunctionNext(block[0], i) = 0;
    Gather<kComplex>(block, n, i, re, im);
    if (AddElement<kComplex>(block, WaveFunctionDet(block[0], i), re, im, n, AddName(kComplex)))
      AllocFailed();
  }
  std::free(re);
  return 0;
}

// Releases the storage blocks from `blocks` on and shrinks every pointer array to that size.
template <bool kComplex>
void ReleaseSurplus(WaveFunctionType* block, unsigned n, uint32_t blocks) {
  const uint32_t oldBlocks = block[0].NBlok;
  if (blocks < oldBlocks) {
    for (uint32_t b = blocks; b < oldBlocks; ++b) {
      std::free(block[0].Next[b]);
      std::free(block[0].Determinant[b]);
      for (unsigned k = 0; k < n; ++k) {
        std::free(block[k].ValueRe[b]);
        if (kComplex) std::free(block[k].ValueIm[b]);
      }
    }
    // A failed shrink keeps the longer array, of which only the first entries are used.
    Resize(block[0].Next, blocks);
    Resize(block[0].Determinant, blocks);
    for (unsigned k = 0; k < n; ++k) {
      Resize(block[k].ValueRe, blocks);
      if (kComplex) Resize(block[k].ValueIm, blocks);
    }
  }
  for (unsigned k = 0; k < n; ++k) {
    block[k].NBlok = blocks;
    block[k].Next = block[0].Next;
    block[k].Determinant = block[0].Determinant;
  }
}

template <bool kComplex>
void Truncate(WaveFunctionType* block, unsigned n, double eps) {
  if (!Usable(block, n)) return;
  ClearReserved<kComplex>(block, n);
  WaveFunctionType& first = block[0];
  const uint32_t oldN = first.N;
  first.N = 0;
  std::memset(first.KeyList, 0, sizeof(uint32_t) * WaveFunctionKeyListSize(first));
  const double eps2 = eps * eps;
  // Survivors move to the next free index, never above their own: no growth, no allocation.
  for (uint32_t i = 1; i <= oldN; ++i) {
    WaveFunctionNext(first, i) = 0;
    bool kept = false;
    for (unsigned k = 0; k < n; ++k) {
      double& re = WaveFunctionRe(block[k], i);
      if (kComplex) {
        double& im = WaveFunctionIm(block[k], i);
        if (re * re + im * im < eps2) {
          re = 0;
          im = 0;
        } else {
          kept = true;
        }
      } else if (std::fabs(re) < eps) {
        re = 0;
      } else {
        kept = true;
      }
    }
    if (!kept) continue;
    const unsigned char* det = WaveFunctionDet(first, i);
    const int failed = kComplex ? ComplexWaveFunctionAddElement(&first, det, WaveFunctionRe(first, i),
                                                                WaveFunctionIm(first, i))
                                : RealWaveFunctionAddElement(&first, det, WaveFunctionRe(first, i));
    if (failed) AllocFailed();
    const uint32_t j = first.N;
    for (unsigned k = 1; k < n; ++k) {
      WaveFunctionRe(block[k], j) = WaveFunctionRe(block[k], i);
      if (kComplex) WaveFunctionIm(block[k], j) = WaveFunctionIm(block[k], i);
    }
  }
  for (unsigned k = 1; k < n; ++k) block[k].N = first.N;
  ReleaseSurplus<kComplex>(block, n, (first.N >> kWaveFunctionBlockBits) + 1);
}

template <bool kComplex>
void Restrict(WaveFunctionType* block, unsigned n, const DeterminantRestrictionType& r) {
  if (!Usable(block, n)) return;
  double* re = Scratch(size_t(n) * (kComplex ? 2 : 1));
  if (!re) AllocFailed();
  double* im = kComplex ? re + n : nullptr;
  ClearReserved<kComplex>(block, n);
  const WaveFunctionType& first = block[0];
  const uint32_t oldN = first.N;
  for (unsigned k = 0; k < n; ++k) block[k].N = 0;
  std::memset(first.KeyList, 0, sizeof(uint32_t) * WaveFunctionKeyListSize(first));
  for (uint32_t i = 1; i <= oldN; ++i) {
    WaveFunctionNext(first, i) = 0;
    const unsigned char* det = WaveFunctionDet(first, i);
    if (!QDetNotRestricted(det, first.NFermion, first.NBoson, first.NWord, r)) continue;
    Gather<kComplex>(block, n, i, re, im);
    if (AddElement<kComplex>(block, det, re, im, n, AddName(kComplex))) AllocFailed();
  }
  std::free(re);
  ReleaseSurplus<kComplex>(block, n, (first.N >> kWaveFunctionBlockBits) + 1);
}

}  // namespace

int RealBlockWaveFunctionAddElement(WaveFunctionType* block, const unsigned char* det, const double* values,
                                    unsigned n) {
  if (!Usable(block, n)) return n == 0 ? 0 : 1;
  return AddElement<false>(block, det, values, nullptr, n, AddName(false));
}

int ComplexBlockWaveFunctionAddElement(WaveFunctionType* block, const unsigned char* det, const double* re,
                                       const double* im, unsigned n) {
  if (!Usable(block, n)) return n == 0 ? 0 : 1;
  return AddElement<true>(block, det, re, im, n, AddName(true));
}

int BlockWaveFunctionAddElement(WaveFunctionType* block, const unsigned char* det, const double* re,
                                const double* im, unsigned n) {
  if (!Usable(block, n)) return n == 0 ? 0 : 1;
  if (block[0].QComplex) return ComplexBlockWaveFunctionAddElement(block, det, re, im, n);
  if (im) {
    double sumRe = 0, sumIm = 0;
    for (unsigned k = 0; k < n; ++k) {
      sumRe += re[k] * re[k];
      sumIm += im[k] * im[k];
    }
    if (!(sumIm < kImaginaryNegligibleSqr * sumRe)) {
      if (MakeComplexBlockWaveFunctionFromReal(block, n))
        return Failure(1, "MakeComplexBlockWaveFunctionFromReal failed in BlockWaveFunctionAddElement\n");
      return ComplexBlockWaveFunctionAddElement(block, det, re, im, n);
    }
  }
  return RealBlockWaveFunctionAddElement(block, det, re, n);
}

void RealBlockWaveFunctionAddElementConserveBasis(const WaveFunctionType* block, const unsigned char* det,
                                                  const double* values, unsigned n) {
  if (Usable(block, n)) AddConserve<false>(block, det, values, nullptr, n);
}

void ComplexBlockWaveFunctionAddElementConserveBasis(const WaveFunctionType* block, const unsigned char* det,
                                                     const double* re, const double* im, unsigned n) {
  if (Usable(block, n)) AddConserve<true>(block, det, re, im, n);
}

int RealBlockWaveFunctionAddElementOMPMiniFlush(WaveFunctionType* block, unsigned* count,
                                                const unsigned char* dets, const double* values, unsigned n,
                                                bool extend) {
  return Flush<false>(
      block, count, dets, values, nullptr, n, extend,
      "RealBlockWaveFunctionAddElement failed in RealBlockWaveFunctionAddElementOMPMiniFlush");
}

int ComplexBlockWaveFunctionAddElementOMPMiniFlush(WaveFunctionType* block, unsigned* count,
                                                   const unsigned char* dets, const double* re,
                                                   const double* im, unsigned n) {
  return Flush<true>(
      block, count, dets, re, im, n, true,
      "ComplexBlockWaveFunctionAddElement failed in ComplexBlockWaveFunctionAddElementOMPMiniFlush");
}

int BlockWaveFunctionReserve(WaveFunctionType* block, unsigned n, uint64_t last) {
  while (last >= uint64_t(block[0].NBlok) << kWaveFunctionBlockBits) {
    const bool grown = block[0].QComplex ? GrowBlock<true>(block, n, "BlockWaveFunctionReserve")
                                         : GrowBlock<false>(block, n, "BlockWaveFunctionReserve");
    if (!grown) return 1;
  }
  return 0;
}

int MakeComplexBlockWaveFunctionFromReal(WaveFunctionType* block, unsigned n) {
  if (!Usable(block, n)) return n == 0 ? 0 : 1;
  if (block[0].QComplex) return 0;
  const uint32_t blocks = block[0].NBlok;
  auto rollback = [&](unsigned members, uint32_t partial) {
    // Members before `members` hold full arrays; member `members` holds `partial` blocks.
    for (unsigned k = 0; k <= members && k < n; ++k) {
      if (!block[k].ValueIm) continue;
      const uint32_t made = k < members ? blocks : partial;
      for (uint32_t b = 0; b < made; ++b) std::free(block[k].ValueIm[b]);
      std::free(block[k].ValueIm);
      block[k].ValueIm = nullptr;
    }
    return Failure(1, "malloc failed in MakeComplexBlockWaveFunctionFromReal\n");
  };
  for (unsigned k = 0; k < n; ++k) block[k].ValueIm = nullptr;
  for (unsigned k = 0; k < n; ++k) {
    block[k].ValueIm = static_cast<double**>(std::malloc(sizeof(double*) * blocks));
    if (!block[k].ValueIm) return rollback(k, 0);
    for (uint32_t b = 0; b < blocks; ++b) {
      block[k].ValueIm[b] = static_cast<double*>(std::calloc(kWaveFunctionBlockSize, sizeof(double)));
      if (!block[k].ValueIm[b]) return rollback(k, b);
    }
  }
  for (unsigned k = 0; k < n; ++k) block[k].QComplex = 1;
  return 0;
}

int RealBlockWaveFunctionResetKeylist(WaveFunctionType* block, unsigned bits, unsigned n) {
  return ResetKeylist<false>(block, bits, n);
}

int ComplexBlockWaveFunctionResetKeylist(WaveFunctionType* block, unsigned bits, unsigned n) {
  return ResetKeylist<true>(block, bits, n);
}

int BlockWaveFunctionResetKeylist(WaveFunctionType* block, unsigned bits, unsigned n) {
  if (!Usable(block, n)) return n == 0 ? 0 : 1;
  VerbosityPrintf(0x10000000, "Change size of keylist of function %s from %d to %d\n", block[0].Name,
                  int(block[0].NBitsKey), int(bits));
  return block[0].QComplex ? ComplexBlockWaveFunctionResetKeylist(block, bits, n)
                           : RealBlockWaveFunctionResetKeylist(block, bits, n);
}

void RealBlockWaveFunctionTruncateBasis(WaveFunctionType* block, unsigned n, double eps) {
  Truncate<false>(block, n, eps);
}

void ComplexBlockWaveFunctionTruncateBasis(WaveFunctionType* block, unsigned n, double eps) {
  Truncate<true>(block, n, eps);
}

void BlockWaveFunctionTruncateBasis(WaveFunctionType* block, unsigned n, double eps) {
  if (!Usable(block, n)) return;
  block[0].QComplex ? ComplexBlockWaveFunctionTruncateBasis(block, n, eps)
                    : RealBlockWaveFunctionTruncateBasis(block, n, eps);
}

void RealBlockWaveFunctionRestrict(WaveFunctionType* block, unsigned n, const DeterminantRestrictionType& r) {
  Restrict<false>(block, n, r);
}

void ComplexBlockWaveFunctionRestrict(WaveFunctionType* block, unsigned n,
                                      const DeterminantRestrictionType& r) {
  Restrict<true>(block, n, r);
}

void BlockWaveFunctionRestrict(WaveFunctionType* block, unsigned n, const DeterminantRestrictionType& r) {
  if (r.count == 0 || !Usable(block, n)) return;
  block[0].QComplex ? ComplexBlockWaveFunctionRestrict(block, n, r)
                    : RealBlockWaveFunctionRestrict(block, n, r);
}

void BlockWaveFunctionFree(WaveFunctionType* block, unsigned n) {
  if (n == 0 || block == nullptr) return;
  for (unsigned k = 1; k < n; ++k) WaveFunctionFreeValues(&block[k]);
  WaveFunctionFree(&block[0]);
}
