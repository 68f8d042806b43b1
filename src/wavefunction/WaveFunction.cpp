// Construction, growth, element adds and look-ups of the wave-function store.
#include "wavefunction/WaveFunction.h"

#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/AtomicAdd.h"
#include "core/Failure.h"
#include "core/ParallelWork.h"
#include "wavefunction/Determinant.h"

namespace {

// One value block is 16384 * 8 = 131072 bytes and one link block half of that. Growth adds blocks
// of these sizes and leaves the existing ones where they are.
constexpr size_t kValueBlockBytes = sizeof(double) * kWaveFunctionBlockSize;
constexpr size_t kNextBlockBytes = sizeof(uint32_t) * kWaveFunctionBlockSize;
// Block indices must leave every element index inside 32 bits.
constexpr uint32_t kMaxBlocks = 1u << (32 - kWaveFunctionBlockBits);

// A determinant block is never of size 0, so that a failed allocation is always visible.
size_t DeterminantBlockBytes(uint32_t NWord) {
  // NWord is widened to size_t before the product is taken: 300000 bytes per determinant times
  // 16384 would already pass 32 bits.
  return size_t(NWord ? NWord : 1) * kWaveFunctionBlockSize;
}

template <typename T>
void FreeBlocks(T**& blocks, uint32_t from, uint32_t to) {
  // A null array is accepted, which lets the release functions run on a half-built record and run
  // twice on the same one.
  if (!blocks) return;
  for (uint32_t b = from; b < to; ++b) {
    std::free(blocks[b]);
    blocks[b] = nullptr;
  }
}

template <typename T>
void FreeArray(T**& blocks, uint32_t n) {
  // The blocks go first because the array holds the pointers to them. The array is passed by
  // reference, so the caller's own pointer ends up null.
  FreeBlocks(blocks, 0, n);
  std::free(blocks);
  blocks = nullptr;
}

// Sets the pointer array to n entries; a failed shrink keeps the longer array, whose first
// n entries are all that is used.
template <typename T>
bool ResizeArray(T**& blocks, uint32_t n) {
  // The result goes to a temporary because a failed realloc leaves the old array valid, and
  // assigning null over it would lose every block. Only the pointer array can move here; the
  // blocks it points to stay put, so the address of an element survives growth.
  void* resized = std::realloc(blocks, sizeof(T*) * n);
  if (!resized) return false;
  blocks = static_cast<T**>(resized);
  return true;
}

// Opens one more block of every array. On failure everything this growth allocated is
// released, NBlok is as before and false is returned after the step's message.
bool GrowOneBlock(WaveFunctionType* fn, bool chained) {
  const bool complex = fn->QComplex != 0;
  const uint32_t old = fn->NBlok;
  // 262144 blocks of 16384 elements reach index 4294967295, the largest a uint32_t can hold.
  if (old >= kMaxBlocks)
    return Failure(false, "Wave function %s is full: element indices would pass 32 bits\n", fn->Name);
  const uint32_t n = old + 1;
  const char* re = complex ? " Re" : "";
  // The message numbers tell which append failed: 11 to 16 when the new element would join an
  // existing chain, 01 to 06 when it would head a slot or when WaveFunctionReserve asked for the
  // block.
  const int base = chained ? 10 : 0;
  int step = 0;  // how many of the eight steps below succeeded
  bool ok = false;
  do {
    // The four pointer arrays are lengthened before a block is allocated, and NBlok keeps its old
    // value until everything is there, so a half-finished growth stays outside the range other
    // code uses.
    if (!ResizeArray(fn->ValueRe, n)) {
      std::printf("alloc failed RealWaveFunctionAddElement %02d%s\n", base + 1, re);
      break;
    }
    ++step;
    // For a real function this step does nothing but still counts, so that a step number means the
    // same in the rollback for both kinds.
    if (complex && !ResizeArray(fn->ValueIm, n)) {
      std::printf("alloc failed RealWaveFunctionAddElement %02d Im\n", base + 1);
      break;
    }
    ++step;
    if (!ResizeArray(fn->Next, n)) {
      std::printf("alloc failed RealWaveFunctionAddElement %02d\n", base + 2);
      break;
    }
    ++step;
    if (!ResizeArray(fn->Determinant, n)) {
      std::printf("alloc failed RealWaveFunctionAddElement %02d\n", base + 3);
      break;
    }
    ++step;
    // realloc leaves the new entry undefined, so it is written here before it is tested. The block
    // itself is not cleared: AddElement fills an element's value, link and determinant before
    // linking it into a chain.
    fn->ValueRe[old] = static_cast<double*>(std::malloc(kValueBlockBytes));
    if (!fn->ValueRe[old]) {
      std::printf("alloc failed RealWaveFunctionAddElement %02d%s\n", base + 4, re);
      break;
    }
    ++step;
    if (complex) {
      fn->ValueIm[old] = static_cast<double*>(std::malloc(kValueBlockBytes));
      if (!fn->ValueIm[old]) {
        std::printf("alloc failed RealWaveFunctionAddElement %02d Re\n", base + 4);
        break;
      }
    }
    ++step;
    fn->Next[old] = static_cast<uint32_t*>(std::malloc(kNextBlockBytes));
    if (!fn->Next[old]) {
      std::printf("alloc failed RealWaveFunctionAddElement %02d\n", base + 5);
      break;
    }
    ++step;
    fn->Determinant[old] = static_cast<unsigned char*>(std::malloc(DeterminantBlockBytes(fn->NWord)));
    if (!fn->Determinant[old]) {
      std::printf("alloc failed RealWaveFunctionAddElement %02d\n", base + 6);
      break;
    }
    ok = true;
  } while (false);
  if (ok) {
    fn->NBlok = n;
    return true;
  }
  // The value of step tells what to undo. If the link block fails, step is 6: the value blocks are
  // freed and the arrays cut back to old entries. If the determinant block fails, step is 7 and
  // the link block is freed too. The freed entries need no nulling, since index old lies beyond
  // NBlok and a later growth overwrites it before reading it.
  std::fflush(stdout);
  // Roll back in reverse order: the blocks first, then the pointer arrays.
  if (step > 6) std::free(fn->Next[old]);
  if (step > 5 && complex) std::free(fn->ValueIm[old]);
  if (step > 4) std::free(fn->ValueRe[old]);
  if (step > 3) ResizeArray(fn->Determinant, old);
  if (step > 2) ResizeArray(fn->Next, old);
  if (step > 1 && complex) ResizeArray(fn->ValueIm, old);
  if (step > 0) ResizeArray(fn->ValueRe, old);
  return false;
}

// Releases the blocks from `keep` on, back to keep blocks.
void ShrinkBlocks(WaveFunctionType* fn, uint32_t keep) {
  // Undoes several successful growths at once, where GrowOneBlock undoes just its own. The blocks
  // must be freed before the arrays are shortened, as the cut-off entries are the pointers to
  // them, and NBlok changes last because it is the upper bound of those loops.
  const bool complex = fn->QComplex != 0;
  FreeBlocks(fn->ValueRe, keep, fn->NBlok);
  if (complex) FreeBlocks(fn->ValueIm, keep, fn->NBlok);
  FreeBlocks(fn->Next, keep, fn->NBlok);
  FreeBlocks(fn->Determinant, keep, fn->NBlok);
  ResizeArray(fn->ValueRe, keep);
  if (complex) ResizeArray(fn->ValueIm, keep);
  ResizeArray(fn->Next, keep);
  ResizeArray(fn->Determinant, keep);
  fn->NBlok = keep;
}

// Walks det's chain: the element holding det, or 0 with *slot its hash slot and *last the
// chain's last element (0 for an empty slot).
uint32_t FindOrLast(const WaveFunctionType& fn, const unsigned char* det, uint32_t* slot, uint32_t* last) {
  *slot = hash(det, fn.NWord, fn.NBitsKey);
  uint32_t i = fn.KeyList[*slot];
  *last = 0;
  while (i != 0) {
    // Different determinants can share a hash slot, so the bytes themselves decide. NWord must be
    // the same for det and the stored determinants.
    if (WaveFunctionDetEqual(WaveFunctionDet(fn, i), det, fn.NWord)) return i;
    *last = i;
    i = WaveFunctionNext(fn, i);
  }
  // For a slot whose chain is 3, 9 and a det that is in neither, last is 9 here, and AddElement
  // hangs the new element behind 9.
  return 0;
}

// Adds to the element holding det or appends a new one at the tail of its chain. With kComplex
// false ValueIm is not touched, as it is null on a real function. Growth comes before any write to
// an element, so a failure returns 1 with N, the values and the chains unchanged.
template <bool kComplex>
int AddElement(WaveFunctionType* fn, const unsigned char* det, double re, double im) {
  uint32_t slot, last;
  const uint32_t found = FindOrLast(*fn, det, &slot, &last);
  if (found != 0) {
    // The element stays in the store even when the sum becomes 0; nothing here removes elements or
    // lowers N.
    WaveFunctionRe(*fn, found) += re;
    if (kComplex) WaveFunctionIm(*fn, found) += im;
    return 0;
  }
  const uint32_t n = fn->N + 1;
  // With one block, element 16383 still fits, while N = 16383 gives n = 16384, which is slot 0 of
  // block 1 and needs a growth. The shift is done in 64 bits because 262144 << 14 is 2^32 and
  // would become 0 in 32 bits.
  if (uint64_t(n) >= uint64_t(fn->NBlok) << kWaveFunctionBlockBits && !GrowOneBlock(fn, last != 0)) return 1;
  fn->N = n;
  WaveFunctionRe(*fn, n) = re;
  if (kComplex) WaveFunctionIm(*fn, n) = im;
  // The link must be cleared explicitly, since a fresh block holds arbitrary bytes and a chain
  // walk stops only at 0.
  WaveFunctionNext(*fn, n) = 0;
  std::memmove(WaveFunctionDet(*fn, n), det, fn->NWord);
  // Linking comes last, when the element is complete. Element 0 is never part of a chain, so last
  // == 0 can stand for an empty slot.
  if (last == 0) {
    fn->KeyList[slot] = n;
  } else {
    WaveFunctionNext(*fn, last) = n;
  }
  return 0;
}

}  // namespace

// For last = 40000 and one block the loop passes 16384 and 32768 and stops at 49152, so three
// blocks are open. If the third cannot be allocated, the second is given back as well. N is left
// alone and the new elements are uninitialised.
int WaveFunctionReserve(WaveFunctionType* fn, uint64_t last) {
  const uint32_t old = fn->NBlok;
  while (last >= uint64_t(fn->NBlok) << kWaveFunctionBlockBits) {
    if (!GrowOneBlock(fn, false)) {
      ShrinkBlocks(fn, old);
      return 1;
    }
  }
  return 0;
}

namespace {

// Releases the value blocks and arrays (both kinds) and nulls their pointers.
void FreeValues(WaveFunctionType* fn, bool complex) {
  FreeArray(fn->ValueRe, fn->NBlok);
  if (complex) FreeArray(fn->ValueIm, fn->NBlok);
}

void FreeAll(WaveFunctionType* fn, bool complex) {
  // NBlok bounds the frees and is not changed, so it must still match the arrays when this is
  // called. Do not use it on a function that borrows its basis, because the links, determinants
  // and key list go too.
  FreeValues(fn, complex);
  FreeArray(fn->Next, fn->NBlok);
  FreeArray(fn->Determinant, fn->NBlok);
  std::free(fn->KeyList);
  fn->KeyList = nullptr;
}

// Block 0 is kept with its old links and determinants: once the chain heads are zero nothing leads
// to them, and appends overwrite them. The pointer arrays keep their length until the next growth
// resizes them. Clearing the key list costs time in proportion to its size, however few elements
// were in use.
void Reset(WaveFunctionType* fn, bool complex) {
  FreeBlocks(fn->ValueRe, 1, fn->NBlok);
  if (complex) FreeBlocks(fn->ValueIm, 1, fn->NBlok);
  FreeBlocks(fn->Next, 1, fn->NBlok);
  FreeBlocks(fn->Determinant, 1, fn->NBlok);
  fn->N = 0;
  fn->NBlok = 1;
  std::memset(fn->KeyList, 0, sizeof(uint32_t) * WaveFunctionKeyListSize(*fn));
  fn->ValueRe[0][0] = 0;
  if (complex) fn->ValueIm[0][0] = 0;
}

// Makes a pointer array of n zero-filled value blocks: 0, or 1 when the array and 2 when a
// block could not be allocated (everything released).
int ZeroValueBlocks(uint32_t n, double*** out) {
  // At least one entry is requested, because malloc(0) may return null and would look like a
  // failure. The output pointer is written only on success.
  auto** blocks = static_cast<double**>(std::malloc(sizeof(double*) * (n ? n : 1)));
  if (!blocks) return 1;
  for (uint32_t b = 0; b < n; ++b) {
    blocks[b] = static_cast<double*>(std::calloc(kWaveFunctionBlockSize, sizeof(double)));
    if (!blocks[b]) {
      // Only the first b entries hold blocks; those after entry b have never been set and must not
      // be passed to free.
      FreeArray(blocks, b);
      return 2;
    }
  }
  *out = blocks;
  return 0;
}

}  // namespace

int WaveFunctionInitSized(WaveFunctionType* fn, uint32_t complex, uint32_t NFermion, uint32_t NBoson,
                          uint32_t bits) {
  fn->QComplex = complex;
  fn->NFermion = NFermion;
  fn->NBoson = NBoson;
  fn->NBitsKey = bits;
  return WaveFunctionInit(fn);
}

// Builds an empty function with one block, in which element 0 is the reserved slot. Pointers
// already in fn are overwritten without being freed, so a record in use has to be released first.
int WaveFunctionInit(WaveFunctionType* fn) {
  const bool complex = fn->QComplex != 0;
  std::memset(fn->Name, 0, sizeof fn->Name);
  std::snprintf(fn->Name, sizeof fn->Name, "Wave Function");
  fn->N = 0;
  fn->NBlok = 1;
  fn->ValueRe = fn->ValueIm = nullptr;
  fn->Next = nullptr;
  fn->Determinant = nullptr;
  fn->KeyList = nullptr;
  // The sum is taken in 64 bits: 8 fermion bytes and 4294967290 bosons make 4294967298, which
  // would wrap to 2 in 32 bits.
  if (uint64_t(DeterminantFermionBytes(fn->NFermion)) + fn->NBoson > UINT32_MAX) {
    // The byte count of a determinant would wrap and no buffer would match it.
    fn->NBlok = 0;
    fn->NWord = 0;
    return Failure(1, "Error in WaveFunctionInit, too many modes (%u fermions and %u bosons)\n", fn->NFermion,
                   fn->NBoson);
  }
  fn->NWord = DeterminantFermionBytes(fn->NFermion) + fn->NBoson;
  const char* failure = nullptr;
  do {
    // Zero-filling marks every slot as empty, so look-ups work before the first element is added.
    fn->KeyList = static_cast<uint32_t*>(std::calloc(WaveFunctionKeyListSize(*fn), sizeof(uint32_t)));
    if (!fn->KeyList) {
      failure = "calloc failed in WaveFunctionInit 00";
      break;
    }
    fn->ValueRe = static_cast<double**>(std::calloc(1, sizeof(double*)));
    if (!fn->ValueRe) {
      failure = "malloc failed in WaveFunctionInit 01";
      break;
    }
    if (complex) {
      fn->ValueIm = static_cast<double**>(std::calloc(1, sizeof(double*)));
      if (!fn->ValueIm) {
        failure = "malloc failed in WaveFunctionInit 02";
        break;
      }
    }
    fn->Next = static_cast<uint32_t**>(std::calloc(1, sizeof(uint32_t*)));
    if (!fn->Next) {
      failure = "malloc failed in WaveFunctionInit 03";
      break;
    }
    fn->Determinant = static_cast<unsigned char**>(std::calloc(1, sizeof(unsigned char*)));
    if (!fn->Determinant) {
      failure = "malloc failed in WaveFunctionInit 04";
      break;
    }
    fn->ValueRe[0] = static_cast<double*>(std::malloc(kValueBlockBytes));
    if (!fn->ValueRe[0]) {
      failure = "malloc failed in WaveFunctionInit 05";
      break;
    }
    // Slot 0 is the one value that must be set here: the same-basis dot product runs over it, so a
    // stray number would enter the sum.
    fn->ValueRe[0][0] = 0;
    if (complex) {
      fn->ValueIm[0] = static_cast<double*>(std::malloc(kValueBlockBytes));
      if (!fn->ValueIm[0]) {
        failure = "malloc failed in WaveFunctionInit 06";
        break;
      }
      fn->ValueIm[0][0] = 0;
    }
    fn->Next[0] = static_cast<uint32_t*>(std::malloc(kNextBlockBytes));
    if (!fn->Next[0]) {
      failure = "malloc failed in WaveFunctionInit 07";
      break;
    }
    fn->Determinant[0] = static_cast<unsigned char*>(std::malloc(DeterminantBlockBytes(fn->NWord)));
    if (!fn->Determinant[0]) {
      failure = "malloc failed in WaveFunctionInit 08";
      break;
    }
  } while (false);
  if (!failure) return 0;
  // The arrays were zero-filled, so unallocated blocks are null and free ignores them.
  FreeAll(fn, complex);
  // The counts are cleared only after FreeAll, which needed NBlok = 1 to reach block 0.
  fn->NBlok = 0;
  fn->NWord = 0;
  return Failure(1, "%s\n", failure);
}

// The kind comes from the function called, not from QComplex; on a complex function this one would
// leave ValueIm allocated.
void RealWaveFunctionFree(WaveFunctionType* fn) {
  FreeAll(fn, false);
}
void ComplexWaveFunctionFree(WaveFunctionType* fn) {
  FreeAll(fn, true);
}
void WaveFunctionFree(WaveFunctionType* fn) {
  fn->QComplex ? ComplexWaveFunctionFree(fn) : RealWaveFunctionFree(fn);
}

void RealWaveFunctionFreeValues(WaveFunctionType* fn) {
  FreeValues(fn, false);
}
void ComplexWaveFunctionFreeValues(WaveFunctionType* fn) {
  FreeValues(fn, true);
}
// The links, determinants and key list stay in place, and fn still points to them afterwards.
void WaveFunctionFreeValues(WaveFunctionType* fn) {
  fn->QComplex ? ComplexWaveFunctionFreeValues(fn) : RealWaveFunctionFreeValues(fn);
}

void RealWaveFunctionReset(WaveFunctionType* fn) {
  Reset(fn, false);
}
void ComplexWaveFunctionReset(WaveFunctionType* fn) {
  Reset(fn, true);
}
void WaveFunctionReset(WaveFunctionType* fn) {
  fn->QComplex ? ComplexWaveFunctionReset(fn) : RealWaveFunctionReset(fn);
}

int WaveFunctionInitCopyBasis(WaveFunctionType* fn, const WaveFunctionType& src) {
  const WaveFunctionType source = src;  // fn may be src itself
  std::memcpy(fn->Name, source.Name, sizeof fn->Name);
  fn->Name[sizeof fn->Name - 1] = 0;
  fn->QComplex = source.QComplex;
  fn->N = source.N;
  fn->NBlok = source.NBlok;
  fn->NFermion = source.NFermion;
  fn->NBoson = source.NBoson;
  fn->NWord = source.NWord;
  fn->NBitsKey = source.NBitsKey;
  // The arrays are shared by pointer and the counts by value. If one record grows later, realloc
  // may move the arrays the other still points to, and its N and NBlok do not follow, so neither
  // should grow while the basis is shared.
  fn->Next = source.Next;
  fn->Determinant = source.Determinant;
  fn->KeyList = source.KeyList;
  fn->ValueRe = fn->ValueIm = nullptr;
  static const char* const kRe[] = {"", "alloc failed WaveFunctionInitCopyBasis 01 Re",
                                    "alloc failed WaveFunctionInitCopyBasis 02 Re"};
  static const char* const kIm[] = {"", "alloc failed WaveFunctionInitCopyBasis 01 Im",
                                    "alloc failed WaveFunctionInitCopyBasis 02 Im"};
  if (const int failed = ZeroValueBlocks(source.NBlok, &fn->ValueRe)) return Failure(1, "%s\n", kRe[failed]);
  if (source.QComplex) {
    // When this fails fn owns no values but still points to src's basis, so it must not be passed
    // to WaveFunctionFree.
    if (const int failed = ZeroValueBlocks(source.NBlok, &fn->ValueIm)) {
      FreeArray(fn->ValueRe, source.NBlok);
      return Failure(1, "%s\n", kIm[failed]);
    }
  }
  return 0;
}

void WavefunctionSetName(WaveFunctionType* fn, const char* name) {
  // strncpy writes no terminator when the name has 255 characters or more, so the last byte is set
  // separately. A name of 300 characters keeps its first 255.
  std::strncpy(fn->Name, name, sizeof fn->Name - 1);
  fn->Name[sizeof fn->Name - 1] = 0;
}

int MakeComplexWaveFunctionFromReal(WaveFunctionType* dest, const WaveFunctionType& src) {
  const WaveFunctionType source = src;  // dest is usually src itself
  char name[sizeof dest->Name];
  std::memcpy(name, dest->Name, sizeof name);
  if (source.QComplex) {
    // Already complex: nothing to allocate, dest just takes src's storage.
    *dest = source;
    std::memcpy(dest->Name, name, sizeof name);
    return 0;
  }
  // All blocks are allocated before dest is touched, so a failure leaves it as it was. Apart from
  // these imaginary blocks dest shares src's storage; if they are two records, only one of them
  // may release it.
  auto** blocks = static_cast<double**>(std::malloc(sizeof(double*) * source.NBlok));
  if (!blocks) return Failure(1, "could not allocate memory in MakeComplexWaveFunctionFromReal 00\n");
  for (uint32_t b = 0; b < source.NBlok; ++b) {
    blocks[b] = static_cast<double*>(std::calloc(kWaveFunctionBlockSize, sizeof(double)));
    if (!blocks[b]) {
      FreeArray(blocks, b);
      return Failure(1, "could not allocate memory in MakeComplexWaveFunctionFromReal %i\n",
                     static_cast<int>(b));
    }
  }
  *dest = source;
  std::memcpy(dest->Name, name, sizeof name);
  dest->ValueIm = blocks;
  dest->QComplex = 1;
  return 0;
}

int MakeRealWaveFunctionFromComplex(const WaveFunctionType& src, WaveFunctionType* dest) {
  WaveFunctionType source = src;  // dest is usually src itself
  // The imaginary blocks belong to src and are released even when dest is another record. Just the
  // local copy's pointer is nulled, so such a src must no longer be used as a complex function.
  if (source.QComplex) FreeArray(source.ValueIm, source.NBlok);
  char name[sizeof dest->Name];
  std::memcpy(name, dest->Name, sizeof name);
  *dest = source;
  std::memcpy(dest->Name, name, sizeof name);
  dest->ValueIm = nullptr;
  dest->QComplex = 0;
  return 0;
}

int RealWaveFunctionAddElement(WaveFunctionType* fn, const unsigned char* det, double x) {
  return AddElement<false>(fn, det, x, 0);
}

// fn must be complex already, since ValueIm is written without a test.
int ComplexWaveFunctionAddElement(WaveFunctionType* fn, const unsigned char* det, double re, double im) {
  return AddElement<true>(fn, det, re, im);
}

namespace {
// Promotes a real function in place before a complex value is added to it.
int PromoteForAdd(WaveFunctionType* fn, double im) {
  // A negligible im on a real function is dropped here. A NaN fails the comparison and therefore
  // promotes the function.
  if (fn->QComplex || std::fabs(im) < kWaveFunctionTinyValue) return 0;
  if (MakeComplexWaveFunctionFromReal(fn, *fn) == 0) return 0;
  return Failure(1, "MakeComplexWaveFunctionFromReal failed in WaveFunctionAddElement\n");
}
}  // namespace

int WaveFunctionAddElement(WaveFunctionType* fn, const unsigned char* det, double re, double im) {
  if (PromoteForAdd(fn, im)) return 1;
  return fn->QComplex ? ComplexWaveFunctionAddElement(fn, det, re, im)
                      : RealWaveFunctionAddElement(fn, det, re);
}

void RealWaveFunctionAddElementConserveBasis(const WaveFunctionType& fn, const unsigned char* det, double x) {
  if (std::fabs(x) < kWaveFunctionTinyValue) return;
  const uint32_t i = WaveFunctionIndexDet(fn, det);
  // Several threads may hit the same element, hence the atomic add. The look-up needs no lock
  // because chains and determinants are not changed by this path.
  if (i != 0) AtomicAddDouble(&WaveFunctionRe(fn, i), x);
}

void ComplexWaveFunctionAddElementConserveBasis(const WaveFunctionType& fn, const unsigned char* det,
                                                double re, double im) {
  // The cut is on the squared modulus, so values with a modulus below about 1.5e-153 are skipped.
  // A value of 1e-200 is dropped here although the real version would add it.
  if (re * re + im * im < 2.2250738585072014e-306) return;
  const uint32_t i = WaveFunctionIndexDet(fn, det);
  if (i == 0) return;
  // The parts are added one after the other, so a concurrent reader can see the new real part with
  // the old imaginary one.
  AtomicAddDouble(&WaveFunctionRe(fn, i), re);
  AtomicAddDouble(&WaveFunctionIm(fn, i), im);
}

int WaveFunctionAddElementConserveBasis(WaveFunctionType* fn, const unsigned char* det, double re,
                                        double im) {
  // Promotion can change QComplex, so it has to come before the choice below.
  if (PromoteForAdd(fn, im)) return 1;
  if (fn->QComplex) {
    ComplexWaveFunctionAddElementConserveBasis(*fn, det, re, im);
  } else {
    RealWaveFunctionAddElementConserveBasis(*fn, det, re);
  }
  return 0;
}

double RealWaveFunctionPrefactorDet(const WaveFunctionType& fn, const unsigned char* det) {
  const uint32_t i = WaveFunctionIndexDet(fn, det);
  return i ? WaveFunctionRe(fn, i) : 0.0;
}

void ComplexWaveFunctionPrefactorDet(const WaveFunctionType& fn, const unsigned char* det, double* re,
                                     double* im) {
  const uint32_t i = WaveFunctionIndexDet(fn, det);
  *re = i ? WaveFunctionRe(fn, i) : 0.0;
  *im = i ? WaveFunctionIm(fn, i) : 0.0;
}

void WaveFunctionPrefactorDet(const WaveFunctionType& fn, const unsigned char* det, double* re, double* im) {
  // The branch is required because a real function has no imaginary blocks to read.
  if (fn.QComplex) {
    ComplexWaveFunctionPrefactorDet(fn, det, re, im);
  } else {
    *re = RealWaveFunctionPrefactorDet(fn, det);
    *im = 0;
  }
}

int QWaveFunctionSameBasis(const WaveFunctionType& a, const WaveFunctionType& b) {
  // A function made by WaveFunctionInitCopyBasis gives 1 with its source, while two functions
  // built separately from the same determinants give 0. Two freed functions give 1, as both
  // pointers are null.
  return a.KeyList == b.KeyList ? 1 : 0;
}

int QWaveFunctionSame(const WaveFunctionType& a, const WaveFunctionType& b) {
  // Only the real blocks are compared, so a function and its complex form from
  // MakeComplexWaveFunctionFromReal count as the same.
  return a.ValueRe == b.ValueRe ? 1 : 0;
}

namespace {

// <walked|other> over the walked function's elements 1..N, split over the threads; exactly
// one of the two is complex.
void MixedDotProduct(const WaveFunctionType& walked, const WaveFunctionType& other, bool walkedComplex,
                     double* re, double* im) {
  *re = 0;
  *im = 0;
#pragma omp parallel if (ParallelWorth(walked.N))
  {
    int64_t first, count;
    WaveFunctionStaticSplit(walked.N, omp_get_num_threads(), omp_get_thread_num(), &first, &count);
    double sumRe = 0, sumIm = 0;
    // The split counts from 0 and elements from 1, hence the shift. For N = 10 and 4 threads the
    // counts are 3, 3, 2, 2, and the second thread takes elements 4 to 6.
    for (int64_t k = first + 1; k <= first + count; ++k) {
      const uint32_t i = static_cast<uint32_t>(k);
      // Each function has its own numbering, so the partner is found by determinant. Determinants
      // missing from the other function contribute nothing.
      const uint32_t j = WaveFunctionIndexDet(other, WaveFunctionDet(walked, i));
      if (j == 0) continue;
      if (walkedComplex) {
        sumRe += WaveFunctionRe(walked, i) * WaveFunctionRe(other, j);
        // The walked function is the left side and is conjugated: 1 + 2i against 3 gives 3 - 6i.
        sumIm -= WaveFunctionIm(walked, i) * WaveFunctionRe(other, j);
      } else {
        sumRe += WaveFunctionRe(walked, i) * WaveFunctionRe(other, j);
        sumIm += WaveFunctionRe(walked, i) * WaveFunctionIm(other, j);
      }
    }
    // Each thread sums privately and merges once, which keeps atomic traffic low. The merge order
    // varies, so the last digits may differ between runs.
    AtomicAddPair(re, im, sumRe, sumIm);
  }
}

}  // namespace

void RealComplexWaveFunctionDotProduct(const WaveFunctionType* a, const WaveFunctionType* b, double* re,
                                       double* im) {
  MixedDotProduct(*a, *b, false, re, im);
}

void ComplexRealWaveFunctionDotProduct(const WaveFunctionType* a, const WaveFunctionType* b, double* re,
                                       double* im) {
  MixedDotProduct(*a, *b, true, re, im);
}

void RealComplexWaveFunctionDotProductSameBasis(const WaveFunctionType& a, const WaveFunctionType& b,
                                                double* re, double* im) {
  // Pairs the elements by index without look-ups, so a and b must agree in N and NBlok, which are
  // read from a alone; a is real and b complex. The last block is handled apart because slots past
  // N may be uninitialised. For N = 40000 last is 2 and lastCount is 40000 - 32768 + 1 = 7233.
  const uint32_t last = a.NBlok - 1;
  double lastRe = 0, lastIm = 0, fullRe = 0, fullIm = 0;
  // The last block, slots 0 .. N mod 16384.
  const int64_t lastCount = int64_t(a.N) - (int64_t(last) << kWaveFunctionBlockBits) + 1;
#pragma omp parallel if (ParallelWorth(StreamWork(lastCount)))
  {
    int64_t first, count;
    WaveFunctionStaticSplit(lastCount, omp_get_num_threads(), omp_get_thread_num(), &first, &count);
    const double* aRe = a.ValueRe[last];
    const double* bRe = b.ValueRe[last];
    const double* bIm = b.ValueIm[last];
    double sumRe = 0, sumIm = 0;
    for (int64_t s = first; s < first + count; ++s) {
      sumRe += aRe[s] * bRe[s];
      sumIm += aRe[s] * bIm[s];
    }
    AtomicAddPair(&lastRe, &lastIm, sumRe, sumIm);
  }
  // The full blocks 0 .. NBlok-2.
#pragma omp parallel if (ParallelWorth(StreamWork(int64_t(last) << kWaveFunctionBlockBits)))
  {
    int64_t first, count;
    // Threads receive whole blocks here: 5 full blocks on 2 threads are split 3 and 2. With a
    // single block last is 0, the count is 0 and this part adds nothing.
    WaveFunctionStaticSplit(last, omp_get_num_threads(), omp_get_thread_num(), &first, &count);
    double sumRe = 0, sumIm = 0;
    for (int64_t blk = first; blk < first + count; ++blk) {
      const double* aRe = a.ValueRe[blk];
      const double* bRe = b.ValueRe[blk];
      const double* bIm = b.ValueIm[blk];
      for (uint32_t s = 0; s < kWaveFunctionBlockSize; ++s) {
        sumRe += aRe[s] * bRe[s];
        sumIm += aRe[s] * bIm[s];
      }
    }
    AtomicAddPair(&fullRe, &fullIm, sumRe, sumIm);
  }
  *re = lastRe + fullRe;
  *im = lastIm + fullIm;
}
