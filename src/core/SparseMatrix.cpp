// Storage, element add with growth, look-up, conversions and printouts of SparseMatrixType.
#include "core/SparseMatrix.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Failure.h"
#include "core/Hash.h"

namespace {

// Values at or below this modulus are not carried into a sparse matrix by the converter.
constexpr double kCompactToSparseZero = 2.220446049250313e-15;

// Cuts a name that is too long to the size of the field and always terminates it.
void SetName(SparseMatrixType* S, const char* name) {
  const size_t n = strnlen(name, sizeof S->Name - 1);
  std::memcpy(S->Name, name, n);
  S->Name[n] = '\0';
}

// The hash takes its size exponent modulo 32; the head array follows the same rule.
unsigned KeyBits(const SparseMatrixType& S) {
  return static_cast<unsigned>(S.NBitsKey);
}
// The number of chain heads: an exponent of 5 gives 32, and 33 wraps to 1 and gives 2.
size_t KeyListSize(const SparseMatrixType& S) {
  return size_t{1} << (KeyBits(S) % 32);
}

// Slot of position (i, j): the word i XOR (j rotated left by 16), hashed as 4 little-endian bytes.
uint32_t Slot(const SparseMatrixType& S, uint32_t i, uint32_t j) {
  // Position (1, 2) gives 0x00020001 and (2, 1) gives 0x00010002, so transposed entries have
  // different keys. Indices below 65536 never share a key; larger ones may, so look-ups compare
  // row and column as well.
  const uint32_t key = i ^ ((j << 16) | (j >> 16));
  const uint8_t bytes[4] = {static_cast<uint8_t>(key), static_cast<uint8_t>(key >> 8),
                            static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 24)};
  return hash(bytes, 4, KeyBits(S));
}

// The pointers become null, so a second release is harmless and look-ups see a matrix without a
// table. The counts are left to the caller.
void ReleaseArrays(SparseMatrixType* S) {
  std::free(S->Next);
  std::free(S->Row);
  std::free(S->Col);
  std::free(S->ValueRe);
  std::free(S->ValueIm);
  std::free(S->KeyList);
  S->Next = S->Row = S->Col = S->KeyList = nullptr;
  S->ValueRe = S->ValueIm = nullptr;
}

// Null for n = 0 as well as for a failed allocation, so callers must test n before they read null
// as failure.
template <typename T>
T* AllocateArray(size_t n) {
  return n == 0 ? nullptr : static_cast<T*>(std::malloc(n * sizeof(T)));
}

// Resizes p to n entries; false (p untouched) on failure.
template <typename T>
bool Extend(T*& p, size_t n) {
  // The result goes to q first, because a failed realloc returns null while the old block stays
  // allocated.
  T* q = static_cast<T*>(std::realloc(p, n * sizeof(T)));
  if (q == nullptr) return false;
  p = q;
  return true;
}

// Gives an array that was already extended back its old size; a failed shrink keeps the
// larger block, which is just as valid.
template <typename T>
void ShrinkBack(T*& p, size_t n) {
  // Freed explicitly, as realloc to zero bytes does not behave alike everywhere.
  if (n == 0) {
    std::free(p);
    p = nullptr;
  } else {
    Extend(p, n);
  }
}

// Grows the entry arrays by Ni + Nj entries (at least one). On failure prints which array
// could not grow and leaves the matrix as it was. walked tells the message whether the slot
// already held a chain.
int GrowEntries(SparseMatrixType* S, bool walked) {
  const int w = walked ? 1 : 0;
  const size_t old = S->NAloc;
  // Summed in 64 bits so that large dimensions cannot wrap. A 3 x 4 matrix with room for 1 entry
  // grows to 1 + 7 = 8.
  uint64_t step = uint64_t{S->Ni} + S->Nj;
  if (step == 0) step = 1;  // a 0 x 0 matrix must still grow
  uint64_t want = uint64_t{S->NAloc} + step;
  if (want > UINT32_MAX) want = UINT32_MAX;
  const size_t n = static_cast<size_t>(want);
  // At the 32-bit limit n no longer exceeds old, which is reported like a failed allocation. From
  // here on each failure shrinks the arrays already extended.
  if (n <= old || !Extend(S->Row, n)) return Failure(1, "alloc failed OperatorAdd %d1i\n", w);
  if (!Extend(S->Col, n)) {
    ShrinkBack(S->Row, old);
    return Failure(1, "alloc failed OperatorAdd %d1j\n", w);
  }
  if (!Extend(S->ValueRe, n)) {
    ShrinkBack(S->Row, old);
    ShrinkBack(S->Col, old);
    return Failure(1, "alloc failed OperatorAdd %d2\n", w);
  }
  if (S->IsComplex && !Extend(S->ValueIm, n)) {
    ShrinkBack(S->Row, old);
    ShrinkBack(S->Col, old);
    ShrinkBack(S->ValueRe, old);
    return Failure(1, "alloc failed OperatorAdd %d2\n", w);
  }
  if (!Extend(S->Next, n)) {
    ShrinkBack(S->Row, old);
    ShrinkBack(S->Col, old);
    ShrinkBack(S->ValueRe, old);
    if (S->IsComplex) ShrinkBack(S->ValueIm, old);
    return Failure(1, "alloc failed OperatorAdd %d3\n", w);
  }
  // Raised only after every array has grown, so NAloc never promises room that one of them lacks.
  S->NAloc = static_cast<uint32_t>(n);
  return 0;
}

// Links a new entry at position pos behind the last entry of its slot's chain.
void Link(SparseMatrixType* S, uint32_t slot, uint32_t pos) {
  // Links hold position + 1, which leaves 0 to mark the end of a chain or an empty slot. Fresh
  // entry memory is not zeroed, so the end must be written here.
  S->Next[pos] = 0;
  uint32_t at = S->KeyList[slot];
  if (at == 0) {
    S->KeyList[slot] = pos + 1;
    return;
  }
  while (S->Next[at - 1] != 0) at = S->Next[at - 1];
  S->Next[at - 1] = pos + 1;
}

// Accumulates (re, im) into entry (i, j), appending it when absent. im is ignored on a real matrix.
int AddElement(SparseMatrixType* S, uint32_t i, uint32_t j, double re, double im) {
  // The entries lie in parallel arrays in order of insertion, and KeyList with Next chains those
  // that share a slot. Every entry below N must be reachable from its slot, or a repeated position
  // would be stored twice.
  if (S->KeyList == nullptr) {
    return Failure(1,
                   "Sparse matrix element add on a matrix without a hash table (not initialised or freed)\n");
  }
  const uint32_t slot = Slot(*S, i, j);
  for (uint32_t at = S->KeyList[slot]; at != 0; at = S->Next[at - 1]) {
    const uint32_t p = at - 1;
    if (S->Row[p] == i && S->Col[p] == j) {
      // A repeated position adds to its entry; a sum that reaches zero keeps its place.
      S->ValueRe[p] += re;
      if (S->IsComplex) S->ValueIm[p] += im;
      return 0;
    }
  }
  // Growth comes before any write, so a failure leaves the matrix unchanged.
  if (S->N >= S->NAloc && GrowEntries(S, S->KeyList[slot] != 0)) return 1;
  const uint32_t p = S->N;
  S->Row[p] = i;
  S->Col[p] = j;
  S->ValueRe[p] = re;
  if (S->IsComplex) S->ValueIm[p] = im;
  // N is raised only once the entry is filled and linked.
  Link(S, slot, p);
  S->N = p + 1;
  return 0;
}

// Entry arrays of n entries and a zeroed head list; false (nothing left allocated) on failure.
bool AllocateStorage(SparseMatrixType* S, uint32_t n) {
  // IsComplex and NBitsKey must be set before this call, since they decide on the imaginary array
  // and the size of the head list. Old pointers are overwritten, not freed.
  S->Next = AllocateArray<uint32_t>(n);
  S->Row = AllocateArray<uint32_t>(n);
  S->Col = AllocateArray<uint32_t>(n);
  S->ValueRe = AllocateArray<double>(n);
  S->ValueIm = S->IsComplex ? AllocateArray<double>(n) : nullptr;
  S->KeyList = static_cast<uint32_t*>(std::calloc(KeyListSize(*S), sizeof(uint32_t)));
  // With n = 0 the entry pointers are null by design, so only the head list can fail.
  const bool entriesOk =
      n == 0 || (S->Next && S->Row && S->Col && S->ValueRe && (!S->IsComplex || S->ValueIm));
  if (entriesOk && S->KeyList != nullptr) return true;
  ReleaseArrays(S);
  return false;
}

// Shared by both file printers, which pass their stream version as print. Only exactly "w" or "a"
// is accepted, so "wb" is refused before the file is touched.
int FilePrint(SparseMatrixType S, const char* path, const char* mode, int (*print)(SparseMatrixType, FILE*)) {
  if (mode == nullptr || (std::strcmp(mode, "w") != 0 && std::strcmp(mode, "a") != 0)) {
    return Failure(
        1,
        "ERROR in FilePrintSparseMatrix.\nmode must be either \"w\" for overwrite or \"a\" for append\n %s "
        "as "
        "input is not excepted\n",
        mode == nullptr ? "(null)" : mode);
  }
  FILE* f = path == nullptr ? nullptr : std::fopen(path, mode);
  if (f == nullptr) {
    return Failure(1, "ERROR\nCan't open %s for writing with mode %s.\n", path == nullptr ? "(null)" : path,
                   mode);
  }
  const int result = print(S, f);
  std::fclose(f);
  return result;
}

}  // namespace

// The caller sets Ni, Nj, IsComplex and NBitsKey first and must have freed any earlier storage.
// The matrix starts empty with room for one entry.
int InitSparseMatrix(SparseMatrixType* S) {
  SetName(S, "Matrix");
  S->N = 0;
  S->NAloc = 1;
  if (!AllocateStorage(S, 1)) {
    S->NAloc = 0;
    return Failure(1, "Allocation failed in InitSparseMatrix\n");
  }
  return 0;
}

// Needs the same fields set as InitSparseMatrix. A 3 x 5 matrix gets three ones, at (0, 0) to (2,
// 2).
int InitSparseIdentityMatrix(SparseMatrixType* S) {
  SetName(S, "I_Matrix");
  const uint32_t n = S->Ni < S->Nj ? S->Ni : S->Nj;
  S->N = 0;
  S->NAloc = n;
  if (!AllocateStorage(S, n)) {
    S->NAloc = 0;
    return Failure(1, "Allocation failed in InitSparseIdentityMatrix\n");
  }
  for (uint32_t k = 0; k < n; ++k) {
    S->Row[k] = k;
    S->Col[k] = k;
    S->ValueRe[k] = 1.0;
    if (S->IsComplex) S->ValueIm[k] = 0.0;
    // The diagonal positions are distinct, so entries are linked directly without the search for
    // duplicates in AddElement.
    Link(S, Slot(*S, k, k), k);
  }
  S->N = n;
  return 0;
}

// Leaves the matrix without a hash table: look-ups then find nothing, and adding an element fails
// until it is initialised again.
void FreeSparseMatrix(SparseMatrixType* S) {
  ReleaseArrays(S);
  S->Ni = S->Nj = S->N = S->NAloc = 0;
  S->IsComplex = 0;
  S->NBitsKey = 0;
}

// Makes an independent copy with no spare room, so the first new position added to it grows the
// arrays. Storage that dest still owns must be freed beforehand.
int SparseMatrixCopy(SparseMatrixType* dest, SparseMatrixType src) {
  dest->Ni = src.Ni;
  dest->Nj = src.Nj;
  dest->N = src.N;
  dest->NAloc = src.N;
  dest->NBitsKey = src.NBitsKey;
  dest->IsComplex = src.IsComplex;
  if (!AllocateStorage(dest, src.N)) {
    dest->Ni = dest->Nj = dest->N = dest->NAloc = 0;
    return Failure(1, "Allocation failed in SparseMatrixCopy\n");
  }
  const size_t n = src.N;
  if (n != 0) {
    std::memcpy(dest->Next, src.Next, n * sizeof(uint32_t));
    std::memcpy(dest->Row, src.Row, n * sizeof(uint32_t));
    std::memcpy(dest->Col, src.Col, n * sizeof(uint32_t));
    std::memcpy(dest->ValueRe, src.ValueRe, n * sizeof(double));
    if (src.IsComplex) std::memcpy(dest->ValueIm, src.ValueIm, n * sizeof(double));
  }
  // Chains hold positions rather than addresses, so heads and links stay valid when copied as they
  // are; this needs the same NBitsKey on both sides.
  if (src.KeyList != nullptr) std::memcpy(dest->KeyList, src.KeyList, KeyListSize(src) * sizeof(uint32_t));
  return 0;
}

// Existing entries get imaginary part 0. The new array spans NAloc rather than N, because
// AddElement writes into the spare room without a further check.
int MakeRealSparseMatrixComplex(SparseMatrixType* S) {
  if (S->IsComplex) return 0;
  double* im = static_cast<double*>(std::calloc(S->NAloc, sizeof(double)));
  if (im == nullptr && S->NAloc != 0) return 1;
  S->ValueIm = im;
  S->IsComplex = 1;
  return 0;
}

// Gives spare room back. Entries keep their positions, so the chains need no rebuilding.
void MinimalAlocSpareseMatrix(SparseMatrixType* S) {
  if (S->NAloc == 0 || S->N == S->NAloc) return;
  // An empty matrix keeps room for one entry, which avoids a realloc to zero bytes.
  const size_t n = S->N == 0 ? 1 : S->N;
  // Shrinking cannot lose entries; a failed shrink keeps the larger (valid) block.
  Extend(S->Next, n);
  Extend(S->ValueRe, n);
  if (S->IsComplex) Extend(S->ValueIm, n);
  Extend(S->Row, n);
  Extend(S->Col, n);
  S->NAloc = static_cast<uint32_t>(n);
}

// On a complex matrix this adds to the real part and leaves the imaginary part of the entry as it
// is.
int RealSparseMatrixAddElement(SparseMatrixType* S, unsigned i, unsigned j, double x) {
  return AddElement(S, i, j, x, 0.0);
}

// Turns a real matrix complex first, even when im is 0; the matrix stays complex if the add then
// fails.
int ComplexSparseMatrixAddElement(SparseMatrixType* S, unsigned i, unsigned j, double re, double im) {
  if (!S->IsComplex && MakeRealSparseMatrixComplex(S)) return 1;
  return AddElement(S, i, j, re, im);
}

// A real matrix stays real as long as im is 0; the first other value converts it.
int SparseMatrixAddElement(SparseMatrixType* S, unsigned i, unsigned j, double re, double im) {
  if (!S->IsComplex && im == 0) return AddElement(S, i, j, re, 0.0);
  return ComplexSparseMatrixAddElement(S, i, j, re, im);
}

// A position that is not stored reads as 0, as does the imaginary part of a real matrix.
void SparseMatrixExtractElement(SparseMatrixType S, unsigned i, unsigned j, double* re, double* im) {
  *re = 0;
  *im = 0;
  const uint32_t at = SparseMatrixFindElement(S, i, j);
  if (at == 0) return;
  *re = S.ValueRe[at - 1];
  if (S.IsComplex) *im = S.ValueIm[at - 1];
}

// Returns position + 1, so callers subtract 1 before indexing and 0 means absent. Growth may move
// the arrays but leaves the position valid.
uint32_t SparseMatrixFindElement(const SparseMatrixType& S, unsigned i, unsigned j) {
  if (S.KeyList == nullptr) return 0;
  for (uint32_t at = S.KeyList[Slot(S, i, j)]; at != 0; at = S.Next[at - 1]) {
    if (S.Row[at - 1] == i && S.Col[at - 1] == j) return at;
  }
  return 0;
}

// Walks the stored entries instead of the diagonal, so the cost follows N and no hash look-up is
// needed.
double RealSparseMatrixTrace(const SparseMatrixType* S) {
  double sum = 0;
  for (uint32_t p = 0; p < S->N; ++p)
    if (S->Row[p] == S->Col[p]) sum += S->ValueRe[p];
  return sum;
}

Complex16 ComplexSparseMatrixTrace(const SparseMatrixType* S) {
  Complex16 sum = {0, 0};
  for (uint32_t p = 0; p < S->N; ++p)
    if (S->Row[p] == S->Col[p]) {
      sum.re += S->ValueRe[p];
      if (S->IsComplex) sum.im += S->ValueIm[p];
    }
  return sum;
}

SparseMatrixType CompactMatrixToSparseMatrix(const CompactMatrixType& M) {
  SparseMatrixType S;
  S.IsComplex = M.IsComplex;
  S.Ni = M.Ni;
  S.Nj = M.Nj;
  S.ConstantPart = M.ConstantPart;
  S.Weight = M.Weight;
  S.mu = M.mu;
  // The natural logarithm is truncated before the division by ln 2, then truncated again.
  const uint64_t P = uint64_t{M.Ni} * M.Nj;
  // A 100 x 100 matrix has P = 10000: the logarithm 9.21 becomes 9, 9 / 0.693 = 12.98 becomes 12,
  // and the table gets 4096 heads. P = 0 is kept away from the logarithm.
  const int bits =
      P == 0 ? 0 : static_cast<int>(static_cast<int>(std::log(static_cast<double>(P))) / 0.6931471805599453);
  S.NBitsKey = bits == 0 ? 1 : bits;
  // After a failure the result holds no entries and a null KeyList, by which a caller can tell.
  if (InitSparseMatrix(&S)) return S;
  const double* d = static_cast<const double*>(M.Data);
  for (uint32_t i = 0; i < M.Ni; ++i)
    for (uint32_t j = 0; j < M.Nj; ++j) {
      const size_t at = static_cast<size_t>(i) * M.Nj + j;
      if (M.IsComplex) {
        const double re = d[2 * at], im = d[2 * at + 1];
        // One part above the threshold is enough, and the entry is then stored with both parts
        // unaltered.
        if (std::fabs(re) > kCompactToSparseZero || std::fabs(im) > kCompactToSparseZero)
          AddElement(&S, i, j, re, im);
      } else if (std::fabs(d[at]) > kCompactToSparseZero) {
        AddElement(&S, i, j, d[at], 0.0);
      }
    }
  return S;
}

CompactMatrixType SparseMatrixToCompactMatrix(const SparseMatrixType& S) {
  CompactMatrixType M;
  M.IsComplex = S.IsComplex;
  M.Ni = S.Ni;
  M.Nj = S.Nj;
  // The failure is acted on only after the scalar fields are filled, so the empty result carries
  // them too.
  const int failed = InitCompactMatrix(&M);
  M.ConstantPart = S.ConstantPart;
  M.Weight = S.Weight;
  M.mu = S.mu;
  if (failed) {
    // Without storage the result is the empty matrix, not one that claims elements it lacks.
    std::free(M.Data);
    M.Data = nullptr;
    M.Ni = M.Nj = 0;
    return M;
  }
  double* d = static_cast<double*>(M.Data);
  for (uint32_t p = 0; p < S.N; ++p) {
    // AddElement does not compare indices with the dimensions, so it is done here. In a 2 x 3
    // matrix an entry (0, 4) would otherwise land on offset 4, which belongs to (1, 1).
    if (S.Row[p] >= M.Ni || S.Col[p] >= M.Nj) {
      std::printf(
          "SparseMatrixToCompactMatrix: entry (%u, %u) lies outside the %u by %u matrix and is left out\n",
          S.Row[p], S.Col[p], M.Ni, M.Nj);
      continue;
    }
    const size_t at = static_cast<size_t>(S.Row[p]) * M.Nj + S.Col[p];
    if (M.IsComplex) {
      d[2 * at] = S.ValueRe[p];
      d[2 * at + 1] = S.ValueIm[p];
    } else {
      d[at] = S.ValueRe[p];
    }
  }
  return M;
}

// NBitsKey is not set here, so the caller chooses it before the call.
int MatrixToSparseMatrix(MatrixType M, SparseMatrixType* S, double tol) {
  S->IsComplex = M.IsComplex;
  S->Ni = M.Ni;
  S->Nj = M.Nj;
  if (InitSparseMatrix(S)) return 1;
  // Comes after the initialisation, so that an empty source still yields a usable matrix, and
  // before the rows of M are read.
  if (M.Ni == 0 || M.Nj == 0) return 0;
  const double tol2 = tol * tol;
  for (uint32_t i = 0; i < M.Ni; ++i)
    for (uint32_t j = 0; j < M.Nj; ++j) {
      const double re = M.Re[i][j], im = M.IsComplex ? M.Im[i][j] : 0.0;
      // Compares squared moduli, which saves a root. An entry whose modulus equals tol is dropped,
      // so tol = 0 drops exact zeros. A failed add frees the partly filled matrix.
      if (re * re + im * im > tol2 && AddElement(S, i, j, re, im)) {
        FreeSparseMatrix(S);
        return 1;
      }
    }
  return 0;
}

// Entries appear in order of insertion, not sorted by row. S is a copy, so terminating its name
// does not touch the caller's matrix.
int StreamPrintSparseMatrix(SparseMatrixType S, FILE* f) {
  S.Name[sizeof S.Name - 1] = '\0';
  std::fprintf(f, "%s =\n", S.Name);
  if (S.IsComplex) {
    std::fprintf(f, "   [i]    [j]          Re(M[i][j])          Im(M[i][j])\n");
    for (uint32_t p = 0; p < S.N; ++p)
      std::fprintf(f, "%6u %6u %22.15E %22.15E\n", S.Row[p], S.Col[p], S.ValueRe[p], S.ValueIm[p]);
  } else {
    std::fprintf(f, "   [i]    [j]          Re(M[i][j])\n");
    for (uint32_t p = 0; p < S.N; ++p) std::fprintf(f, "%6u %6u %22.15E\n", S.Row[p], S.Col[p], S.ValueRe[p]);
  }
  std::fprintf(f, "\n");
  return 0;
}

int FilePrintSparseMatrix(SparseMatrixType S, const char* path, const char* mode) {
  return FilePrint(S, path, mode, StreamPrintSparseMatrix);
}

int PrintSparseMatrix(SparseMatrixType S) {
  return StreamPrintSparseMatrix(S, stdout);
}

int StreamPrintSparseMatrixMathematica(SparseMatrixType S, FILE* f) {
  std::fprintf(f, "SparseArray[{");
  for (uint32_t p = 0; p < S.N; ++p) {
    // Mathematica counts from 1.
    if (S.IsComplex)
      std::fprintf(f, "{%u, %u} -> %24.15lf + I %24.15lf,", S.Row[p] + 1, S.Col[p] + 1, S.ValueRe[p],
                   S.ValueIm[p]);
    else
      std::fprintf(f, "{%u, %u} -> %24.15lf,", S.Row[p] + 1, S.Col[p] + 1, S.ValueRe[p]);
  }
  // Each entry above ends in a comma, and this default rule closes the list, which also keeps the
  // output valid for a matrix without entries.
  std::fprintf(f, "{_,_}->0},{%u,%u}]\n", S.Ni, S.Nj);
  return 0;
}

int FilePrintSparseMatrixMathematica(SparseMatrixType S, const char* path, const char* mode) {
  return FilePrint(S, path, mode, StreamPrintSparseMatrixMathematica);
}

int PrintSparseMatrixMathematica(SparseMatrixType S) {
  return StreamPrintSparseMatrixMathematica(S, stdout);
}
