// Products of MatrixType with vectors, quadratic forms, row orthonormalisation, assembly from a
// grid of blocks, the mean absolute element and blocks by value.
#include "core/MatrixProducts.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "core/Complex.h"
#include "core/Failure.h"
#include "core/Vector.h"

namespace {

// Callers return this result directly, before writing to their outputs, so a refused call leaves
// the caller's arrays as they were.
int RefuseComplex(const char* caller, const MatrixType& M) {
  return Failure(1, "tried to use the function %s on a complex Matrix\nName of the matrix %s\n", caller,
                 M.Name);
}

// Reads M.Im only when the complex flag is set, so a real matrix needs no imaginary storage here.
Complex16 At(const MatrixType& M, uint32_t i, uint32_t j) {
  return Complex16{M.Re[i][j], M.IsComplex ? M.Im[i][j] : 0.0};
}

// One zero dimension is enough: a 3 x 0 block counts as empty although its Ni is 3.
bool IsEmpty(const MatrixType& M) {
  return M.Ni == 0 || M.Nj == 0;
}

}  // namespace

// x and y must not overlap: y[i] is cleared and built up while later rows still have to read all
// of x.
int RealMatrixVector(MatrixType M, const double* x, double* y) {
  if (M.IsComplex) return RefuseComplex("RealMatrixVector", M);
  for (uint32_t i = 0; i < M.Ni; ++i) {
    y[i] = 0;
    for (uint32_t j = 0; j < M.Nj; ++j) y[i] += M.Re[i][j] * x[j];
  }
  return 0;
}

int RealTransposeMatrixVector(MatrixType M, const double* x, double* y) {
  if (M.IsComplex) return RefuseComplex("RealTransposeMatrixVector", M);
  // Row i adds to every y[j], so all of y has to be cleared before the first row. This order walks
  // M along its rows instead of down its columns.
  for (uint32_t j = 0; j < M.Nj; ++j) y[j] = 0;
  for (uint32_t i = 0; i < M.Ni; ++i)
    for (uint32_t j = 0; j < M.Nj; ++j) y[j] += M.Re[i][j] * x[i];
  return 0;
}

int ComplexMatrixVector(MatrixType M, const double* xRe, const double* xIm, double* yRe, double* yIm) {
  for (uint32_t i = 0; i < M.Ni; ++i) {
    yRe[i] = 0;
    yIm[i] = 0;
    for (uint32_t j = 0; j < M.Nj; ++j) {
      yRe[i] += M.Re[i][j] * xRe[j];
      yIm[i] += M.Re[i][j] * xIm[j];
      // A real M acts on the two parts of x separately and stops here. For a complex one the lines
      // below add the i * i = -1 term and the cross term: M = i and x = i give yRe = -1, yIm = 0.
      if (!M.IsComplex) continue;
      yRe[i] -= M.Im[i][j] * xIm[j];
      yIm[i] += M.Im[i][j] * xRe[j];
    }
  }
  return 0;
}

int ComplexConjugateTransposeMatrixVector(MatrixType M, const double* xRe, const double* xIm, double* yRe,
                                          double* yIm) {
  for (uint32_t j = 0; j < M.Nj; ++j) {
    yRe[j] = 0;
    yIm[j] = 0;
  }
  for (uint32_t i = 0; i < M.Ni; ++i)
    for (uint32_t j = 0; j < M.Nj; ++j) {
      yRe[j] += M.Re[i][j] * xRe[i];
      yIm[j] += M.Re[i][j] * xIm[i];
      // The signs are opposite to those in ComplexMatrixVector because the element is conjugated:
      // M = i and x = i give conj(i) * i, so yRe = 1 and yIm = 0.
      if (!M.IsComplex) continue;
      yRe[j] += M.Im[i][j] * xIm[i];
      yIm[j] -= M.Im[i][j] * xRe[i];
    }
  return 0;
}

// x serves as both the row and the column vector, so it needs max(Ni, Nj) entries.
int RealVectorMatrixVector(MatrixType M, const double* x, double* out) {
  if (M.IsComplex) return RefuseComplex("RealVectorMatrixVector", M);
  *out = 0;
  for (uint32_t i = 0; i < M.Ni; ++i)
    for (uint32_t j = 0; j < M.Nj; ++j) *out += x[i] * M.Re[i][j] * x[j];
  return 0;
}

int ComplexVectorMatrixVector(MatrixType M, const double* xRe, const double* xIm, double* outRe,
                              double* outIm) {
  // The sum is kept locally and the outputs are written once at the end. Negating xIm[i] in the
  // left factor conjugates x.
  Complex16 sum{0, 0};
  for (uint32_t i = 0; i < M.Ni; ++i)
    for (uint32_t j = 0; j < M.Nj; ++j)
      sum += Complex16{xRe[i], -xIm[i]} * At(M, i, j) * Complex16{xRe[j], xIm[j]};
  *outRe = sum.re;
  *outIm = sum.im;
  return 0;
}

// Each row is reduced by the finished rows above it, then scaled to length 1, so the result
// depends on row order. Ni stays the same: dependent rows become zero and are not removed.
int MatrixOrthonormalize(MatrixType* M) {
  const unsigned n = M->Nj;
  const bool complex = M->IsComplex;
  for (uint32_t i = 0; i < M->Ni; ++i) {
    double* re = M->Re[i];
    double* im = complex ? M->Im[i] : nullptr;
    for (;;) {
      // Each coefficient is computed from the row as the previous projections left it, not from
      // the original row. An earlier row that was zeroed gives coefficient 0 and changes nothing.
      for (uint32_t j = 0; j < i; ++j) {
        double cre = 0, cim = 0;
        if (complex) {
          ComplexVectorDotVector(M->Re[j], M->Im[j], re, im, n, &cre, &cim);
          ComplexVectorAdd(re, im, M->Re[j], M->Im[j], n, -cre, -cim);
        } else {
          RealVectorDotVector(M->Re[j], re, n, &cre);
          RealVectorAdd(re, M->Re[j], n, -cre);
        }
      }
      double s = 0, unused = 0;
      if (complex)
        ComplexVectorDotVector(re, im, re, im, n, &s, &unused);
      else
        RealVectorDotVector(re, re, n, &s);
      // Beyond the dimension, or in the span of the earlier rows: nothing to normalise.
      if (i >= n || s == 0) {
        // Clearing the row avoids dividing by sqrt(0) below, and removes the rounding residue of a
        // row with i >= n.
        std::memset(re, 0, n * sizeof(double));
        if (complex) std::memset(im, 0, n * sizeof(double));
        break;
      }
      const double scale = 1.0 / std::sqrt(s);
      if (complex)
        ComplexVectorMultiply(re, im, n, scale, 0.0);
      else
        RealVectorMultiply(re, n, scale);
      // A row that lost more than half its squared norm to the projections carries their
      // rounding errors: one more pass removes them.
      if (!(s < 0.5)) break;
    }
  }
  return 0;
}

int MatrixBasisOrthonormalize(MatrixType, MatrixType*) {
  return Failure(1, "To DO\n");
}

// Sizes are settled and all blocks checked before anything is allocated, so the error returns have
// nothing to release. The result has its own storage; the blocks are only read.
MatrixType MatrixFlatten(const std::vector<std::vector<MatrixType>>& blocks, bool warn) {
  const size_t rows = blocks.size();
  if (rows == 0) return zeroMatrix(0, 0);
  const size_t cols = blocks[0].size();
  // Must come first, because the loops below index every block row up to cols.
  for (size_t r = 0; r < rows; ++r)
    if (blocks[r].size() != cols) {
      std::printf("Block row %zu of matrix holds %zu blocks instead of %zu.\n", r + 1, blocks[r].size(),
                  cols);
      return nullMatrix();
    }

  std::vector<uint32_t> height(rows, 0), width(cols, 0);
  for (size_t r = 0; r < rows; ++r) {
    size_t c = 0;
    while (c < cols && IsEmpty(blocks[r][c])) ++c;
    if (c < cols)
      height[r] = blocks[r][c].Ni;
    else if (warn)
      std::printf("\nWarning: Row %d of matrix is empty and will be ignored.\n", static_cast<int>(r + 1));
  }
  for (size_t c = 0; c < cols; ++c) {
    size_t r = 0;
    while (r < rows && IsEmpty(blocks[r][c])) ++r;
    if (r < rows)
      width[c] = blocks[r][c].Nj;
    else if (warn)
      std::printf("\nWarning: Column %d of matrix is empty and will be ignored.\n", static_cast<int>(c + 1));
  }

  bool complex = false;
  for (size_t r = 0; r < rows; ++r)
    for (size_t c = 0; c < cols; ++c) {
      const MatrixType& b = blocks[r][c];
      // Taken before the empty test, so even an empty block with the complex flag makes the result
      // complex.
      complex = complex || b.IsComplex;
      if (IsEmpty(b)) continue;
      const int row = static_cast<int>(r + 1), col = static_cast<int>(c + 1);
      if (b.Nj != width[c]) {
        std::printf("Matrix at position %d,%d has a different number of columns than it should have.", row,
                    col);
        return nullMatrix();
      }
      if (b.Ni != height[r]) {
        std::printf("Matrix at position %d,%d has a different number of rows than it should have.", row, col);
        return nullMatrix();
      }
    }

  // Summed in 64 bits so the limit test sees the true size: two heights of 3000000000 would wrap
  // to 1705032704 in 32 bits.
  uint64_t Ni = 0, Nj = 0;
  for (uint32_t h : height) Ni += h;
  for (uint32_t w : width) Nj += w;
  if (Ni > UINT32_MAX || Nj > UINT32_MAX) {
    std::printf("MatrixFlatten: a matrix of %llu x %llu elements is too large.\n",
                static_cast<unsigned long long>(Ni), static_cast<unsigned long long>(Nj));
    return nullMatrix();
  }
  MatrixType m;
  m.Ni = static_cast<uint32_t>(Ni);
  m.Nj = static_cast<uint32_t>(Nj);
  m.IsComplex = complex ? 1 : 0;
  // Empty blocks, and the imaginary parts of real blocks in a complex result, are never written
  // below; they rely on InitMatrix supplying zeros.
  if (InitMatrix(&m)) return nullMatrix();
  uint32_t top = 0;
  for (size_t r = 0; r < rows; ++r) {
    uint32_t left = 0;
    for (size_t c = 0; c < cols; ++c) {
      const MatrixType& b = blocks[r][c];
      if (!IsEmpty(b)) {
        for (uint32_t i = 0; i < b.Ni; ++i) {
          std::memcpy(m.Re[top + i] + left, b.Re[i], b.Nj * sizeof(double));
          if (b.IsComplex) std::memcpy(m.Im[top + i] + left, b.Im[i], b.Nj * sizeof(double));
        }
      }
      // Advances past empty blocks too, which keeps later blocks in their column: with widths 2
      // and 3, the second block starts at column 2 whether or not the first is empty.
      left += width[c];
    }
    top += height[r];
  }
  return m;
}

// Adds the moduli of the two parts, not the complex modulus: 3 - 4i counts as 7, not 5.
int MatrixAbsAverage(MatrixType M, double* out) {
  *out = 0;
  for (uint32_t i = 0; i < M.Ni; ++i)
    for (uint32_t j = 0; j < M.Nj; ++j)
      *out += M.IsComplex ? std::fabs(M.Re[i][j]) + std::fabs(M.Im[i][j]) : std::fabs(M.Re[i][j]);
  const size_t count = static_cast<size_t>(M.Ni) * M.Nj;
  // Skipped for an empty matrix, where 0 / 0 would give NaN instead of 0.
  if (count > 0) *out /= static_cast<double>(count);
  return 0;
}

MatrixType Submatrix(MatrixType M, int rowStart, int rows, int colStart, int cols) {
  // The sums are formed in 64 bits, so a large start plus a large count cannot overflow int. With
  // 4 rows, rowStart 2 and rows 2 reach exactly 4 and pass; rows 3 would reach 5 and is refused.
  const bool valid = rowStart >= 0 && rows > 0 && colStart >= 0 && cols > 0 &&
                     static_cast<int64_t>(rowStart) + rows <= static_cast<int64_t>(M.Ni) &&
                     static_cast<int64_t>(colStart) + cols <= static_cast<int64_t>(M.Nj);
  if (!valid) {
    std::cout << "Error in Submatrix: Invalid parameters:" << '\n'
              << "rowStart = " << rowStart << ", rows = " << rows << ", colStart = " << colStart
              << " and cols = " << cols << " is incompatible with a matrix of size " << M.Ni << "x" << M.Nj
              << "." << std::endl;
    return nullMatrix();
  }
  MatrixType R;
  R.Ni = static_cast<uint32_t>(rows);
  R.Nj = static_cast<uint32_t>(cols);
  R.IsComplex = M.IsComplex;
  if (InitMatrix(&R)) return nullMatrix();
  R.ConstantPart = 0;
  R.Weight = 0;
  R.mu = 0;
  for (int i = 0; i < rows; ++i) {
    // Copies one row at a time, since each row is reached through its own pointer; R shares no
    // elements with M.
    std::memcpy(R.Re[i], M.Re[rowStart + i] + colStart, static_cast<size_t>(cols) * sizeof(double));
    if (M.IsComplex)
      std::memcpy(R.Im[i], M.Im[rowStart + i] + colStart, static_cast<size_t>(cols) * sizeof(double));
  }
  return R;
}

MatrixType Submatrix(MatrixType M, int rows, int cols) {
  return Submatrix(M, 0, rows, 0, cols);
}

// n must lie between 1 and the smaller dimension of M; n = 0 is refused like any other invalid
// block.
MatrixType Submatrix(MatrixType M, int n) {
  return Submatrix(M, 0, n, 0, n);
}
