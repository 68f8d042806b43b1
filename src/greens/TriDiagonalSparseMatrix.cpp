// The chain matrix of a tridiagonal form placed as a block of a sparse matrix.
#include "greens/TriDiagonalSparseMatrix.h"

#include <cstdint>

#include "core/Failure.h"

int SparseMatrixAddTridiagonalMatrix(SparseMatrixType* S, unsigned i0, unsigned j0, TriDiagonalMatrixType T) {
  if (uint64_t{i0} + T.N > S->Ni || uint64_t{j0} + T.N > S->Nj)
    return Failure(1,
                   "Tried to add elements outside boundary of SparseMatrix in "
                   "SparseMatrixAddTridiagonalMatrix\n");
  // Level k + 1 of the chain is row and column k of the block.
  for (uint32_t k = 0; k < T.N; ++k) {
    bool failed = RealSparseMatrixAddElement(S, i0 + k, j0 + k, T.a[k + 1]) != 0;
    if (!failed && k + 1 < T.N) {
      failed = RealSparseMatrixAddElement(S, i0 + k + 1, j0 + k, T.b[k + 1]) != 0 ||
               RealSparseMatrixAddElement(S, i0 + k, j0 + k + 1, T.b[k + 1]) != 0;
    }
    if (failed) return Failure(1, "RealSparseMatrixAddElement failed in SparseMatrixAddTridiagonalMatrix\n");
  }
  return 0;
}
