// Block stars: life cycle, deep copy, real form and cut.
#include "greens/BlockAnderson.h"

#include <cstdlib>
#include <cstring>

#include "core/Failure.h"
#include "greens/BlockStorage.h"

namespace {

// Values in A (N+1 blocks) and in B (N blocks); false when the sizes overflow.
bool StarCounts(const BlockAndersonMatrixType& S, size_t* a, size_t* b) {
  // N is widened before the 1 is added, so the largest 32-bit N does not wrap to zero blocks.
  return BlockValueCount(static_cast<size_t>(S.N) + 1, S.BlockSize, 0, a) &&
         BlockValueCount(S.N, S.BlockSize, 0, b);
}

// Zero-filled A and B of S's kind; 1 after "malloc failed in <caller>" with both pointers null.
int AllocateStar(BlockAndersonMatrixType* S, const char* caller) {
  size_t a = 0;
  size_t b = 0;
  // Both pointers are cleared first, so a size overflow, a failed A and a failed B all show up as
  // a null B in the test below.
  S->A = S->B = nullptr;
  if (StarCounts(*S, &a, &b)) {
    S->A = AllocateBlockValues(a, S->QComplex);
    S->B = S->A == nullptr ? nullptr : AllocateBlockValues(b, S->QComplex);
  }
  if (S->B == nullptr) {
    std::free(S->A);
    S->A = nullptr;
    return Failure(1, "malloc failed in %s\n", caller);
  }
  return 0;
}

}  // namespace

int InitBlockAndersonMatrix(BlockAndersonMatrixType* S) {
  std::strcpy(S->name, "Block Anderson Matrix");
  if (S->N == 0) {
    // Init clears the pointers even when it refuses, so the record can still be passed to
    // FreeBlockAndersonMatrix.
    S->A = S->B = nullptr;
    return Failure(2,
                   "can't initialize a BlockAndersonMatrix with N = 0\nError in InitBlockAndersonMatrix\n");
  }
  if (AllocateStar(S, "InitBlockAndersonMatrix") != 0) return 1;
  const size_t n = S->BlockSize;
  const size_t width = BlockDoubles(1, S->QComplex);
  // Diagonal element i is value i n + i of the first block, and width turns values into doubles.
  // For a complex star with n = 2 the ones go to doubles 0 and 6; the imaginary parts keep their
  // zeros.
  for (size_t i = 0; i < n; ++i) S->B[(i * n + i) * width] = 1.0;
  S->mu = 0;
  return 0;
}

int FreeBlockAndersonMatrix(BlockAndersonMatrixType* S) {
  std::free(S->A);
  std::free(S->B);
  S->A = S->B = nullptr;
  return 0;
}

int ComplexBlockAndersonMatrixToReal(BlockAndersonMatrixType* S) {
  if (!S->QComplex) return 0;
  size_t a = 0;
  size_t b = 0;
  StarCounts(*S, &a, &b);
  // Both real arrays are made before an old one is released, which is what leaves the star intact
  // on failure.
  double* A = RealPartsOfBlockValues(S->A, a);
  double* B = A == nullptr ? nullptr : RealPartsOfBlockValues(S->B, b);
  if (B == nullptr) {
    std::free(A);
    return Failure(1, "malloc failed in ComplexBlockAndersonMatrixToReal\n");
  }
  std::free(S->A);
  std::free(S->B);
  S->A = A;
  S->B = B;
  S->QComplex = 0;
  return 0;
}

int BlockAndersonMatrixChop(BlockAndersonMatrixType* S, double eps) {
  size_t a = 0;
  size_t b = 0;
  StarCounts(*S, &a, &b);
  // The two cuts run as separate statements, so B is cut even when A still has imaginary parts;
  // joining them in one condition could skip the second.
  const bool inA = ChopBlockValues(S->A, a, S->QComplex, eps);
  const bool inB = ChopBlockValues(S->B, b, S->QComplex, eps);
  if (S->QComplex && !inA && !inB) return ComplexBlockAndersonMatrixToReal(S);
  return 0;
}

int CopyBlockAndersonMatrix(BlockAndersonMatrixType source, BlockAndersonMatrixType* target) {
  *target = source;
  // The assignment above also copied the source's pointers. AllocateStar replaces them with new
  // arrays, or with null on failure, so the target never ends up sharing storage with the source.
  // Arrays the target held before are not freed.
  if (AllocateStar(target, "CopyBlockAndersonMatrix") != 0) return 1;
  size_t a = 0;
  size_t b = 0;
  StarCounts(source, &a, &b);
  std::memcpy(target->A, source.A, sizeof(double) * BlockDoubles(a, source.QComplex));
  std::memcpy(target->B, source.B, sizeof(double) * BlockDoubles(b, source.QComplex));
  return 0;
}
