// The wave-function store: a sparse vector of real or complex coefficients over determinants,
// kept in blocks of 16384 elements that never move, with a hashed key list to find them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/Hash.h"

// Element i lives in block i >> 14 at slot i & 0x3fff.
constexpr uint32_t kWaveFunctionBlockBits = 14;
constexpr uint32_t kWaveFunctionBlockSize = 1u << kWaveFunctionBlockBits;
constexpr uint32_t kWaveFunctionSlotMask = kWaveFunctionBlockSize - 1;

// Below this size an imaginary part added to a real function is taken as zero.
constexpr double kWaveFunctionTinyValue = 2.2250738585072014e-307;

// Element 0 is a reserved slot whose coefficient is always 0; elements in use are 1..N and
// index 0 means "none". The record is a value: copies share the storage. Functions that
// only read take it by (const) reference, functions that change it take a pointer.
struct WaveFunctionType {
  char Name[256];
  uint32_t QComplex;  // 0 real, 1 complex
  uint32_t N;         // elements 1..N are in use
  uint32_t NBlok;     // allocated blocks; always (N >> 14) + 1
  uint32_t NFermion;
  uint32_t NBoson;
  uint32_t NWord;               // bytes per determinant
  double** ValueRe;             // NBlok blocks of 16384 real parts
  double** ValueIm;             // NBlok blocks of 16384 imaginary parts (complex only)
  uint32_t** Next;              // NBlok blocks of 16384 chain links, 0 at a chain's end
  unsigned char** Determinant;  // NBlok blocks of 16384 * NWord bytes
  uint32_t NBitsKey;            // the key list has 2^NBitsKey heads
  uint32_t* KeyList;            // chain heads, 0 for an empty slot
};

// Accessors of element i, for kernels.
inline unsigned char* WaveFunctionDet(const WaveFunctionType& fn, uint32_t i) {
  return fn.Determinant[i >> kWaveFunctionBlockBits] + size_t(fn.NWord) * (i & kWaveFunctionSlotMask);
}
inline double& WaveFunctionRe(const WaveFunctionType& fn, uint32_t i) {
  return fn.ValueRe[i >> kWaveFunctionBlockBits][i & kWaveFunctionSlotMask];
}
inline double& WaveFunctionIm(const WaveFunctionType& fn, uint32_t i) {
  return fn.ValueIm[i >> kWaveFunctionBlockBits][i & kWaveFunctionSlotMask];
}
inline uint32_t& WaveFunctionNext(const WaveFunctionType& fn, uint32_t i) {
  return fn.Next[i >> kWaveFunctionBlockBits][i & kWaveFunctionSlotMask];
}
// Number of heads in the key list.
inline size_t WaveFunctionKeyListSize(const WaveFunctionType& fn) {
  return size_t(1) << (fn.NBitsKey % 32);
}

// Whether two determinants of n bytes are equal; inline, since most are a few bytes long.
inline bool WaveFunctionDetEqual(const unsigned char* a, const unsigned char* b, uint32_t n) {
  for (; n >= 8; n -= 8, a += 8, b += 8) {
    uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) return false;
  }
  for (; n > 0; --n) {
    if (*a++ != *b++) return false;
  }
  return true;
}

// Element index of det, 0 when absent. Only reads: safe beside other readers and the
// conserve-basis adds.
inline uint32_t WaveFunctionIndexDet(const WaveFunctionType& fn, const unsigned char* det) {
  uint32_t i = fn.KeyList[hash(det, fn.NWord, fn.NBitsKey)];
  while (i != 0 && !WaveFunctionDetEqual(WaveFunctionDet(fn, i), det, fn.NWord)) i = WaveFunctionNext(fn, i);
  return i;
}

// Static split of c items over T threads: thread t takes *count items from *first on, the
// first c mod T threads one more than the others.
inline void WaveFunctionStaticSplit(int64_t c, int T, int t, int64_t* first, int64_t* count) {
  if (c <= 0) {
    *first = 0;
    *count = 0;
    return;
  }
  const int64_t q = c / T, r = c % T;
  *count = t < r ? q + 1 : q;
  *first = t < r ? t * (q + 1) : t * q + r;
}

// Construction and release. Before Init the caller sets QComplex, NFermion, NBoson and
// NBitsKey; Init returns 0, or 1 after a message with the record owning nothing. Free leaves
// the counts as they were and the pointers null, so a second Free does nothing.
int WaveFunctionInit(WaveFunctionType* fn);
// Sets the four counts, then Init.
int WaveFunctionInitSized(WaveFunctionType* fn, uint32_t complex, uint32_t NFermion, uint32_t NBoson,
                          uint32_t bits);
void WaveFunctionFree(WaveFunctionType* fn);
void RealWaveFunctionFree(WaveFunctionType* fn);
void ComplexWaveFunctionFree(WaveFunctionType* fn);
// Releases only the value blocks: for a function that shares another one's basis.
void WaveFunctionFreeValues(WaveFunctionType* fn);
void RealWaveFunctionFreeValues(WaveFunctionType* fn);
void ComplexWaveFunctionFreeValues(WaveFunctionType* fn);
// Empties the function in place, keeping one block.
void WaveFunctionReset(WaveFunctionType* fn);
void RealWaveFunctionReset(WaveFunctionType* fn);
void ComplexWaveFunctionReset(WaveFunctionType* fn);
// fn shares src's basis (links, determinants, key list) with zeroed values of its own;
// release it with WaveFunctionFreeValues before src is freed.
int WaveFunctionInitCopyBasis(WaveFunctionType* fn, const WaveFunctionType& src);
inline int WaveFunctionInitCopyBasis(WaveFunctionType* fn, const WaveFunctionType* src) {
  return WaveFunctionInitCopyBasis(fn, *src);
}
void WavefunctionSetName(WaveFunctionType* fn, const char* name);

// Real and complex form. MakeComplexWaveFunctionFromReal(fn, *fn) turns fn complex in place
// (on failure it stays real and 1 is returned); MakeRealWaveFunctionFromComplex(*fn, fn)
// drops the imaginary parts. Both keep dest's name.
int MakeComplexWaveFunctionFromReal(WaveFunctionType* dest, const WaveFunctionType& src);
inline int MakeComplexWaveFunctionFromReal(WaveFunctionType* dest, const WaveFunctionType* src) {
  return MakeComplexWaveFunctionFromReal(dest, *src);
}
int MakeRealWaveFunctionFromComplex(const WaveFunctionType& src, WaveFunctionType* dest);
inline int MakeRealWaveFunctionFromComplex(const WaveFunctionType* src, WaveFunctionType* dest) {
  return MakeRealWaveFunctionFromComplex(*src, dest);
}

// Adds the value to det's coefficient, appending det when absent. 0 on success, 1 when the
// store could not grow (the function is then exactly as before). One thread at a time.
int RealWaveFunctionAddElement(WaveFunctionType* fn, const unsigned char* det, double x);
int ComplexWaveFunctionAddElement(WaveFunctionType* fn, const unsigned char* det, double re, double im);
// Makes a real function complex first when im is not negligible.
int WaveFunctionAddElement(WaveFunctionType* fn, const unsigned char* det, double re, double im);

// Opens blocks until element `last` fits; the caller then fills elements N+1 .. last and sets
// N = last, which keeps NBlok = (N >> 14) + 1. 0, or 1 after a message with the blocks as before.
int WaveFunctionReserve(WaveFunctionType* fn, uint64_t last);

// Adds to det's coefficient only when det is present; lock-free, for many threads at once.
void RealWaveFunctionAddElementConserveBasis(const WaveFunctionType& fn, const unsigned char* det, double x);
void ComplexWaveFunctionAddElementConserveBasis(const WaveFunctionType& fn, const unsigned char* det,
                                                double re, double im);
// Dispatches on the kind; a real function is made complex first when im is not negligible
// (1 when that fails, else 0). Not for parallel regions when it may need to promote.
int WaveFunctionAddElementConserveBasis(WaveFunctionType* fn, const unsigned char* det, double re, double im);

// Coefficient look-ups, 0 when absent.
double RealWaveFunctionPrefactorDet(const WaveFunctionType& fn, const unsigned char* det);
void ComplexWaveFunctionPrefactorDet(const WaveFunctionType& fn, const unsigned char* det, double* re,
                                     double* im);
void WaveFunctionPrefactorDet(const WaveFunctionType& fn, const unsigned char* det, double* re, double* im);

// Identity of the storage, not equality of contents.
int QWaveFunctionSameBasis(const WaveFunctionType& a, const WaveFunctionType& b);
int QWaveFunctionSame(const WaveFunctionType& a, const WaveFunctionType& b);

// <a|b> of a real and a complex function (or the reverse), over determinants in both.
void RealComplexWaveFunctionDotProduct(const WaveFunctionType* a, const WaveFunctionType* b, double* re,
                                       double* im);
void ComplexRealWaveFunctionDotProduct(const WaveFunctionType* a, const WaveFunctionType* b, double* re,
                                       double* im);
// The same for two functions on one basis, element by element.
void RealComplexWaveFunctionDotProductSameBasis(const WaveFunctionType& a, const WaveFunctionType& b,
                                                double* re, double* im);
