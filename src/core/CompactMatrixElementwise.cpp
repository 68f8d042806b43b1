// Transposes, the LAPACK inverse, scaling and sums of CompactMatrixType.
#include "core/CompactMatrixElementwise.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Failure.h"
#include "core/Lapack.h"

namespace {

size_t Count(const CompactMatrixType& m) {
  return static_cast<size_t>(m.Ni) * m.Nj;
}

constexpr double kEpsilon = 2.220446049250313e-16;
// Pivots below this many times n eps times the largest element of the equilibrated matrix
// count as zero.
constexpr double kPivotRounding = 16.0;

double Modulus(const double* d, bool complex) {
  return complex ? std::hypot(d[0], d[1]) : std::fabs(d[0]);
}

double PivotModulus(const CompactMatrixType& lu, size_t k) {
  const size_t w = lu.IsComplex ? 2 : 1;
  return Modulus(static_cast<const double*>(lu.Data) + w * (k * lu.Nj + k), lu.IsComplex);
}

// The first diagonal element of the factors with a modulus not above zero, counted from 1;
// 0 when there is none.
size_t SmallPivot(const CompactMatrixType& lu, double zero) {
  for (size_t k = 0; k < lu.Ni; ++k)
    if (PivotModulus(lu, k) <= zero) return k + 1;
  return 0;
}

// The larger of two finite numbers, without the library call of fmax.
double Larger(double a, double b) {
  return a < b ? b : a;
}

// The size by which rows and columns are scaled: the larger modulus of the two parts of a
// finite element, within a factor sqrt(2) of its modulus and free of a square root.
double Part(const double* d, bool complex) {
  return complex ? Larger(std::fabs(d[0]), std::fabs(d[1])) : std::fabs(d[0]);
}

// The binary exponent e of a finite x = f 2^e >= 0 with f in [0.5, 1), 0 for x = 0: read from
// the bits of a normal number, from frexp for a subnormal one.
int BinaryExponent(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  if (biased != 0) return biased - 1022;
  int e = 0;
  if (x > 0.0) std::frexp(x, &e);
  return e;
}

// x 2^s, correctly rounded as ldexp gives it; a product with the power of two, formed from its
// bits, wherever that power is a normal double (small matrices invert by the million).
double TimesPowerOfTwo(double x, int s) {
  if (s < -1022 || s > 1023) return std::ldexp(x, s);
  const uint64_t bits = static_cast<uint64_t>(s + 1023) << 52;
  double power;
  std::memcpy(&power, &bits, sizeof power);
  return x * power;
}

// Scales the square M in place to Dr M Dc, Dr = diag(2^-row[i]) and Dc = diag(2^-column[j]),
// so that the larger part of the largest element of every row and every column lies in
// [0.5, 1): the pivots of the elimination are then judged against elements of one size, and a
// matrix that is merely badly scaled (a diagonal one above all) is not taken for a singular
// one. Powers of two keep the scaling exact; only elements far below the largest of their row
// and column can fall into the subnormal range. The largest part of Dr M Dc into largest.
// False, with M untouched, when an element is not finite.
bool Equilibrate(CompactMatrixType* M, int* row, int* column, double* largest) {
  const size_t n = M->Ni, w = M->IsComplex ? 2 : 1;
  double* d = static_cast<double*>(M->Data);
  for (size_t i = 0; i < n; ++i) {
    double top = 0.0;
    for (size_t j = 0; j < n; ++j) {
      const double* x = d + w * (i * n + j);
      if (!std::isfinite(x[0]) || !std::isfinite(x[w - 1])) return false;
      top = Larger(top, Part(x, w == 2));
    }
    row[i] = BinaryExponent(top);
  }
  for (size_t j = 0; j < n; ++j) {
    double top = 0.0;
    for (size_t i = 0; i < n; ++i)
      top = Larger(top, TimesPowerOfTwo(Part(d + w * (i * n + j), w == 2), -row[i]));
    column[j] = BinaryExponent(top);
  }
  *largest = 0.0;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      double* x = d + w * (i * n + j);
      for (size_t p = 0; p < w; ++p) x[p] = TimesPowerOfTwo(x[p], -row[i] - column[j]);
      *largest = Larger(*largest, Part(x, w == 2));
    }
  return true;
}

// (Dr M Dc)^-1 in M back to M^-1 = Dc (Dr M Dc)^-1 Dr, one exponent sum per element so that
// no scale is formed apart. False when an element of the inverse lies beyond the doubles.
bool Unscale(CompactMatrixType* M, const int* row, const int* column) {
  const size_t n = M->Ni, w = M->IsComplex ? 2 : 1;
  double* d = static_cast<double*>(M->Data);
  bool finite = true;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j)
      for (size_t p = 0; p < w; ++p) {
        double& x = d[w * (i * n + j) + p];
        x = TimesPowerOfTwo(x, -column[i] - row[j]);
        finite = finite && std::isfinite(x);
      }
  return finite;
}

// M += sign B for equal shapes, M made complex when B is.
int AddSigned(CompactMatrixType* M, const CompactMatrixType* B, double sign, const char* message) {
  if (M->Ni != B->Ni || M->Nj != B->Nj) return Failure(1, "%s\n", message);
  if (B->IsComplex && !M->IsComplex && MakeCompactRealMatrixComplex(M)) return 1;
  double* m = static_cast<double*>(M->Data);
  const double* b = static_cast<const double*>(B->Data);
  const size_t n = Count(*M);
  if (M->IsComplex && B->IsComplex) {
    for (size_t k = 0; k < 2 * n; ++k) m[k] += sign * b[k];
  } else if (M->IsComplex) {
    for (size_t k = 0; k < n; ++k) m[2 * k] += sign * b[k];
  } else {
    for (size_t k = 0; k < n; ++k) m[k] += sign * b[k];
  }
  return 0;
}

}  // namespace

int CompactMatrixTranspose(CompactMatrixType* M) {
  const size_t ni = M->Ni, nj = M->Nj, w = M->IsComplex ? 2 : 1;
  double* d = static_cast<double*>(M->Data);
  if (ni == nj) {
    for (size_t i = 0; i < ni; ++i)
      for (size_t j = i + 1; j < nj; ++j)
        for (size_t p = 0; p < w; ++p) {
          const double t = d[(i * nj + j) * w + p];
          d[(i * nj + j) * w + p] = d[(j * nj + i) * w + p];
          d[(j * nj + i) * w + p] = t;
        }
    return 0;
  }
  if (ni * nj > 0) {
    double* t = static_cast<double*>(
        std::malloc(CompactStorageCount(static_cast<uint32_t>(nj), static_cast<uint32_t>(ni), w == 2) * w *
                    sizeof(double)));
    if (t == nullptr) return Failure(1, "malloc failed in CompactMatrixTranspose\n");
    for (size_t i = 0; i < ni; ++i)
      for (size_t j = 0; j < nj; ++j)
        for (size_t p = 0; p < w; ++p) t[(j * ni + i) * w + p] = d[(i * nj + j) * w + p];
    std::free(M->Data);
    M->Data = t;
  }
  M->Ni = static_cast<uint32_t>(nj);
  M->Nj = static_cast<uint32_t>(ni);
  return 0;
}

int CompactMatrixConjugateTranspose(CompactMatrixType* M) {
  CompactMatrixConjugate(M);
  if (CompactMatrixTranspose(M)) {
    CompactMatrixConjugate(M);  // a failed transpose leaves M as it was
    return 1;
  }
  return 0;
}

double CompactMatrixInverse(CompactMatrixType* M) {
  if (M->Ni != M->Nj) {
    std::printf("In CompactMatrixInverse tried to inverse a rectangular matrix Ni=%i, Nj=%i\n",
                static_cast<int>(M->Ni), static_cast<int>(M->Nj));
    return -1.0;
  }
  // The empty matrix is its own inverse; LAPACK must not see its zero-sized workspace.
  if (M->Ni == 0) return 0.0;
  const size_t nn = static_cast<size_t>(M->Ni) * M->Ni;
  if (nn > INT_MAX) {
    std::printf("Matrix too large for CompactMatrixInverse (order %u)\n", M->Ni);
    return 1.0;
  }
  const int n = static_cast<int>(M->Ni), lwork = static_cast<int>(nn);
  const bool complex = M->IsComplex;
  // The pivots, then the exponents of the row and of the column scales.
  int* pivots = static_cast<int*>(std::malloc((3 * static_cast<size_t>(n) + 1) * sizeof(int)));
  void* work = std::malloc((nn + ComplexSolverSlack(n)) * (complex ? 2 : 1) * sizeof(double));
  if (pivots == nullptr || work == nullptr) {
    std::printf("malloc failed in CompactMatrixInverse\n");
    std::free(pivots);
    std::free(work);
    return 1.0;
  }
  int* row = pivots + n + 1;
  int* column = row + n;
  double result = 1.0;
  double largest = 0.0;
  if (!Equilibrate(M, row, column, &largest)) {
    std::printf("CompactMatrixInverse called with a matrix that holds an element that is not finite\n");
    std::free(pivots);
    std::free(work);
    return result;
  }
  // The row-major array is the column-major transpose, and (M^T)^-1 = (M^-1)^T: no reordering.
  int info = 0;
  if (complex) {
    zgetrf_(&n, &n, static_cast<Complex16*>(M->Data), &n, pivots, &info);
  } else {
    dgetrf_(&n, &n, static_cast<double*>(M->Data), &n, pivots, &info);
  }
  const char* factorisation = complex ? "zgetrf" : "dgetrf";
  // LAPACK stops only at a pivot of exactly zero, which the rounding of the elimination (and
  // so the BLAS kernel) decides for a singular matrix with inexact elements. A pivot within
  // that rounding, n eps times the largest element of the equilibrated matrix, is taken as
  // zero: with its rows and columns brought to one size the matrix still has a condition
  // number beyond 1/(n^2 eps), and its inverse would hold no correct digit.
  size_t small = 0;
  const double zero = kPivotRounding * n * kEpsilon * largest;
  if (info == 0) small = SmallPivot(*M, zero);
  if (info != 0) {
    std::printf("%s failed in CompactMatrixInverse with INFO %i\n", factorisation, info);
  } else if (small != 0) {
    std::printf(
        "%s in CompactMatrixInverse: pivot %zu of the equilibrated matrix is %.3E, within the rounding %.3E "
        "of the elimination: the matrix is singular\n",
        factorisation, small, PivotModulus(*M, small - 1), zero);
  } else {
    if (complex) {
      zgetri_(&n, static_cast<Complex16*>(M->Data), &n, pivots, static_cast<Complex16*>(work), &lwork, &info);
    } else {
      dgetri_(&n, static_cast<double*>(M->Data), &n, pivots, static_cast<double*>(work), &lwork, &info);
    }
    if (info != 0) {
      std::printf("%s failed in CompactMatrixInverse with INFO %i\n", complex ? "zgetri" : "dgetri", info);
    } else if (!Unscale(M, row, column)) {
      std::printf("CompactMatrixInverse: the inverse holds elements beyond the range of doubles\n");
    } else {
      result = 0.0;
    }
  }
  std::free(pivots);
  std::free(work);
  return result;
}

void CompactMatrixScale(CompactMatrixType* M, double x) {
  double* d = static_cast<double*>(M->Data);
  const size_t n = Count(*M) * (M->IsComplex ? 2 : 1);
  for (size_t k = 0; k < n; ++k) d[k] *= x;
}

void CompactMatrixScaleComplex(CompactMatrixType* M, Complex16 z) {
  if (z.im == 0) {
    CompactMatrixScale(M, z.re);
    return;
  }
  if (MakeCompactRealMatrixComplex(M)) return;
  double* d = static_cast<double*>(M->Data);
  const size_t n = Count(*M);
  for (size_t k = 0; k < n; ++k) {
    const double re = d[2 * k], im = d[2 * k + 1];
    d[2 * k] = re * z.re - im * z.im;
    d[2 * k + 1] = re * z.im + im * z.re;
  }
}

int CompactMatrixAdd(CompactMatrixType* M, const CompactMatrixType* B) {
  return AddSigned(M, B, 1.0, "Error in CompactMatrixAdd can not add matrices with different dimensions");
}

int CompactMatrixSub(CompactMatrixType* M, const CompactMatrixType* B) {
  return AddSigned(M, B, -1.0,
                   "Error in CompactMatrixSub can not subtract matrices with different dimensions");
}

int CompactMatrixAddShifted(CompactMatrixType* M, CompactMatrixType B, double re, double im, int ishift,
                            int jshift) {
  if (ishift < 0 || jshift < 0 || static_cast<int64_t>(M->Ni) < static_cast<int64_t>(ishift) + B.Ni ||
      static_cast<int64_t>(M->Nj) < static_cast<int64_t>(jshift) + B.Nj) {
    return Failure(1,
                   "Matrix B shifted does not fit in matrix M\n"
                   "M.Ni= %i M.Nj= %i B.Ni= %i B.Nj= %i ishift= %i jshift= %i\n",
                   static_cast<int>(M->Ni), static_cast<int>(M->Nj), static_cast<int>(B.Ni),
                   static_cast<int>(B.Nj), ishift, jshift);
  }
  const bool staysReal = !M->IsComplex && !B.IsComplex && im == 0;
  if (!staysReal && MakeCompactRealMatrixComplex(M)) return 1;
  double* m = static_cast<double*>(M->Data);
  const double* b = static_cast<const double*>(B.Data);
  const size_t mj = M->Nj;
  for (size_t i = 0; i < B.Ni; ++i)
    for (size_t j = 0; j < B.Nj; ++j) {
      const size_t at = (i + ishift) * mj + j + jshift, from = i * B.Nj + j;
      if (staysReal) {
        m[at] += re * b[from];
      } else if (!B.IsComplex) {
        m[2 * at] += re * b[from];
        m[2 * at + 1] += im * b[from];
      } else {
        const double br = b[2 * from], bi = b[2 * from + 1];
        m[2 * at] += re * br - im * bi;
        m[2 * at + 1] += re * bi + im * br;
      }
    }
  return 0;
}
