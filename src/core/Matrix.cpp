// Storage life cycle and by-value constructors of MatrixType.
#include "core/Matrix.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Failure.h"

namespace {

// Both allocators share this: zeroed selects calloc and the matching messages.
double** AllocateRows(int Ni, int Nj, bool zeroed) {
  const char* kind = zeroed ? "MatrixCalloc" : "MatrixMalloc";
  if (Ni == 0 || Nj == 0) return nullptr;
  // The element count must be a positive signed 32-bit number; anything else cannot be stored.
  const int64_t count = static_cast<int64_t>(Ni) * Nj;
  // The signs are tested separately because two negative sizes have a positive product. 50000 by
  // 50000 gives 2500000000, above 2147483647, and is refused.
  if (Ni < 0 || Nj < 0 || count > INT_MAX) {
    std::printf("%s Failed for pointers of matrix of size %i by %i\n", kind, Ni, Nj);
    std::fflush(stdout);
    return nullptr;
  }
  double** rows = static_cast<double**>(std::malloc(sizeof(double*) * static_cast<size_t>(Ni)));
  if (rows == nullptr) {
    std::printf("%s Failed for pointers of matrix of size %i by %i\n", kind, Ni, Nj);
    std::fflush(stdout);
    return nullptr;
  }
  double* block = zeroed ? static_cast<double*>(std::calloc(static_cast<size_t>(count), sizeof(double)))
                         : static_cast<double*>(std::malloc(sizeof(double) * static_cast<size_t>(count)));
  if (block == nullptr) {
    std::printf("%s Failed for matrix of size %i by %i\n", kind, Ni, Nj);
    std::fflush(stdout);
    std::free(rows);
    return nullptr;
  }
  // Row i starts i * Nj doubles into the block: for 2 by 3, rows[1] points at element 3. rows[0]
  // is therefore the block itself, which FreeMatrixRows and the whole-block copies rely on.
  for (int i = 0; i < Ni; ++i) rows[i] = block + static_cast<size_t>(i) * static_cast<size_t>(Nj);
  return rows;
}

// Sizes above INT_MAX become negative here, which the allocator refuses.
int AsInt(uint32_t n) {
  return n > static_cast<uint32_t>(INT_MAX) ? -1 : static_cast<int>(n);
}

void SetName(MatrixType* m, const char* name) {
  // A name longer than 255 bytes is cut, so the terminator lands at index 255 at the latest.
  const size_t n = strnlen(name, sizeof m->Name - 1);
  std::memcpy(m->Name, name, n);
  m->Name[n] = '\0';
}

}  // namespace

double** MatrixMalloc(int Ni, int Nj) {
  return AllocateRows(Ni, Nj, false);
}

double** MatrixCalloc(int Ni, int Nj) {
  return AllocateRows(Ni, Nj, true);
}

void FreeMatrixRows(double** rows) {
  if (rows == nullptr) return;
  // The block is reachable only through rows[0], so it must go before the pointer table.
  std::free(rows[0]);
  std::free(rows);
}

int InitMatrix(MatrixType* m) {
  SetName(m, "Matrix");
  m->mu = 0;
  // The pointers are overwritten, not freed, so storage still attached here would leak.
  m->Re = nullptr;
  m->Im = nullptr;
  // The allocator returns null both for an empty shape and for a failure; this flag tells them
  // apart, so 0 by 5 succeeds without storage.
  const bool empty = m->Ni == 0 || m->Nj == 0;
  m->Re = MatrixCalloc(AsInt(m->Ni), AsInt(m->Nj));
  if (m->Re == nullptr && !empty) return Failure(1, "MatrixCalloc failed in InitMatrix");
  if (m->IsComplex) {
    m->Im = MatrixCalloc(AsInt(m->Ni), AsInt(m->Nj));
    if (m->Im == nullptr && !empty) {
      // The real block is given back so that a failure leaves nothing allocated.
      FreeMatrixRows(m->Re);
      m->Re = nullptr;
      return Failure(1, "MatrixCalloc failed in InitMatrix for complex allocation");
    }
  }
  return 0;
}

int InitIdentityMatrix(MatrixType* m) {
  SetName(m, "I_Matrix");
  m->mu = 0;
  m->Im = nullptr;
  m->Re = MatrixCalloc(AsInt(m->Ni), AsInt(m->Nj));
  // Unlike InitMatrix, an empty shape is not told apart from a failed allocation: both return 1.
  if (m->Re == nullptr) return 1;
  if (m->IsComplex) {
    m->Im = MatrixCalloc(AsInt(m->Ni), AsInt(m->Nj));
    if (m->Im == nullptr) {
      FreeMatrixRows(m->Re);
      m->Re = nullptr;
      return 1;
    }
  }
  // The shorter side bounds the diagonal: 2 by 3 gets ones at (0,0) and (1,1).
  const uint32_t n = m->Ni < m->Nj ? m->Ni : m->Nj;
  for (uint32_t k = 0; k < n; ++k) m->Re[k][k] = 1.0;
  return 0;
}

void FreeMatrix(MatrixType* m) {
  // Setting the shape to 0 below makes a second call return here.
  if (m->Ni == 0 || m->Nj == 0) return;
  FreeMatrixRows(m->Re);
  m->Re = nullptr;
  if (m->IsComplex) {
    FreeMatrixRows(m->Im);
    m->Im = nullptr;
  }
  m->Ni = 0;
  m->Nj = 0;
}

int MakeRealMatrixComplex(MatrixType* m) {
  if (m->IsComplex) return 0;
  m->Im = MatrixCalloc(AsInt(m->Ni), AsInt(m->Nj));
  if (m->Im == nullptr) return 1;
  // Set only once the block exists, so a failed allocation leaves a valid real matrix.
  m->IsComplex = 1;
  return 0;
}

int MakeComplexMatrixReal(MatrixType* m) {
  if (m->IsComplex) {
    FreeMatrixRows(m->Im);
    m->Im = nullptr;
    m->IsComplex = 0;
  }
  return 0;
}

int MatrixCopy(MatrixType* dst, MatrixType src) {
  dst->Ni = src.Ni;
  dst->Nj = src.Nj;
  dst->IsComplex = src.IsComplex;
  // InitMatrix reads the shape and flag set above and resets the name to "Matrix", so the name is
  // copied afterwards.
  if (InitMatrix(dst)) return 1;
  std::memcpy(dst->Name, src.Name, sizeof dst->Name);
  dst->Name[sizeof dst->Name - 1] = '\0';
  // An empty matrix has null row pointers, so Re[0] must not be read.
  if (src.Ni == 0 || src.Nj == 0) return 0;
  const size_t count = static_cast<size_t>(src.Ni) * src.Nj;
  // One copy moves all rows because they lie back to back from Re[0].
  std::memcpy(dst->Re[0], src.Re[0], count * sizeof(double));
  if (src.IsComplex) std::memcpy(dst->Im[0], src.Im[0], count * sizeof(double));
  return 0;
}

MatrixType zeroMatrix(unsigned Ni, unsigned Nj, bool complex) {
  MatrixType m;
  SetName(&m, "Matrix");
  m.Ni = Ni;
  m.Nj = Nj;
  m.IsComplex = complex ? 1 : 0;
  // An empty request such as 3 by 0 skips allocation and keeps its shape; only a failed allocation
  // turns into 0 by 0.
  if (Ni != 0 && Nj != 0 && InitMatrix(&m) != 0) {
    m.Ni = 0;
    m.Nj = 0;
  }
  return m;
}

MatrixType zeroMatrix(unsigned Ni, unsigned Nj) {
  return zeroMatrix(Ni, Nj, false);
}

MatrixType nullMatrix() {
  MatrixType m;
  m.Ni = 1;
  m.Nj = 0;
  m.IsComplex = 0;
  return m;
}

bool isNullMatrix(MatrixType m) {
  // Only the shape is tested, not the pointers, which is why the constructors zero the sizes when
  // allocation fails.
  return m.Ni == 0 || m.Nj == 0;
}

MatrixType identityMatrix(int Ni, int Nj) {
  MatrixType m;
  m.IsComplex = 0;
  if (Ni < 0 || Nj < 0) {
    SetName(&m, "I_Matrix");
    // The sizes still have their default 0, so the result is an empty matrix.
    return m;
  }
  m.Ni = static_cast<uint32_t>(Ni);
  m.Nj = static_cast<uint32_t>(Nj);
  if (InitIdentityMatrix(&m) != 0) {
    // An empty shape or a failed allocation: the result must not claim storage it lacks.
    m.Ni = 0;
    m.Nj = 0;
  }
  return m;
}

MatrixType identityMatrix(int n) {
  return identityMatrix(n, n);
}

MatrixType ExpandNumberToMatrix(int n, double re, double im) {
  MatrixType m;
  m.IsComplex = im != 0 ? 1 : 0;  // true for a NaN as well
  // n of 0 or less gives an empty matrix, for which InitMatrix succeeds and the loop below does
  // nothing.
  m.Ni = n > 0 ? static_cast<uint32_t>(n) : 0;
  m.Nj = m.Ni;
  if (InitMatrix(&m) != 0) {
    m.Ni = 0;
    m.Nj = 0;
    return m;
  }
  for (uint32_t k = 0; k < m.Ni; ++k) {
    m.Re[k][k] = re;
    if (m.IsComplex) m.Im[k][k] = im;
  }
  return m;
}
