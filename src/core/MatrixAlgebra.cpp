// Chopping, transposes, the Gauss-Jordan inverse, sums, scaling, products, transforms and parts
// of MatrixType, with plain loops on the row-pointer storage.
#include "core/MatrixAlgebra.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "core/Complex.h"
#include "core/Failure.h"
#include "core/Owned.h"
#include "core/Vector.h"

namespace {

// 100 times the smallest normal double: a squared pivot below it is replaced by it.
constexpr double kPivotFloor = 2.2250738585072014e-306;

// Number of elements in one part, widened before multiplying. Since Re[0] and Im[0] each start one
// contiguous block, callers can run over it with a single index.
size_t Count(const MatrixType& M) {
  return static_cast<size_t>(M.Ni) * M.Nj;
}

// Read access to the elements of either storage: element (i, j) as a complex number whose
// imaginary part is 0 for a real matrix.
class Elements {
 public:
  // The view copies the shape, the flag and the pointers but owns no storage: the matrix must keep
  // its blocks while the view is in use, and changes to its record afterwards are not seen.
  explicit Elements(const MatrixType& m)
      : ni_(m.Ni), nj_(m.Nj), complex_(m.IsComplex != 0), re_(m.Re), im_(m.Im) {}
  explicit Elements(const CompactMatrixType& m)
      : ni_(m.Ni), nj_(m.Nj), complex_(m.IsComplex != 0), data_(static_cast<const double*>(m.Data)) {}

  uint32_t Ni() const { return ni_; }
  uint32_t Nj() const { return nj_; }
  bool IsComplex() const { return complex_; }
  Complex16 operator()(uint32_t i, uint32_t j) const {
    // Only the MatrixType constructor sets re_, so a non-null re_ selects the row pointers;
    // otherwise the flat data is read.
    if (re_ != nullptr) return Complex16{re_[i][j], complex_ ? im_[i][j] : 0.0};
    // Row-major position: in a 2 by 3 matrix, element (1,2) is at 5. Complex data interleaves the
    // parts, so it reads doubles 10 and 11.
    const size_t at = static_cast<size_t>(i) * nj_ + j;
    return complex_ ? Complex16{data_[2 * at], data_[2 * at + 1]} : Complex16{data_[at], 0.0};
  }

 private:
  uint32_t ni_;
  uint32_t nj_;
  bool complex_;
  double* const* re_ = nullptr;
  double* const* im_ = nullptr;
  const double* data_ = nullptr;
};

// The imaginary part is dropped for a real target. The callers make the target complex as soon as
// one factor is, so nothing is lost there.
void Put(MatrixType* M, uint32_t i, uint32_t j, Complex16 z) {
  M->Re[i][j] = z.re;
  if (M->IsComplex) M->Im[i][j] = z.im;
}

// InitMatrix overwrites the pointers of R, so R must own nothing when it arrives here. Its
// elements start at zero.
int InitResult(MatrixType* R, uint32_t Ni, uint32_t Nj, bool complex) {
  R->Ni = Ni;
  R->Nj = Nj;
  R->IsComplex = complex ? 1 : 0;
  return InitMatrix(R);
}

// Shared by both transposes; conjugate negates the imaginary parts on the way.
int TransposeInPlace(MatrixType* M, bool conjugate) {
  const bool complex = M->IsComplex;
  if (M->Ni == M->Nj) {
    for (uint32_t i = 0; i < M->Ni; ++i) {
      // Stopping below the diagonal visits each pair once; a full row would swap every pair back.
      for (uint32_t j = 0; j < i; ++j) {
        std::swap(M->Re[i][j], M->Re[j][i]);
        if (!complex) continue;
        std::swap(M->Im[i][j], M->Im[j][i]);
        if (conjugate) {
          M->Im[i][j] = -M->Im[i][j];
          M->Im[j][i] = -M->Im[j][i];
        }
      }
      // The swaps skip the diagonal, so its imaginary parts are negated separately.
      if (complex && conjugate) M->Im[i][i] = -M->Im[i][i];
    }
    return 0;
  }
  // A non-square shape changes the row length, so the elements go to new storage. It is obtained
  // before M is released, and a failure leaves the elements of M untouched.
  MatrixType T;
  if (InitResult(&T, M->Nj, M->Ni, complex)) return 1;
  for (uint32_t i = 0; i < M->Ni; ++i)
    for (uint32_t j = 0; j < M->Nj; ++j) {
      T.Re[j][i] = M->Re[i][j];
      if (complex) T.Im[j][i] = conjugate ? -M->Im[i][j] : M->Im[i][j];
    }
  // M gives up its old blocks and takes those of T. MatrixType has no destructor, so T going out
  // of scope frees nothing; the name, flag and remaining fields of M stay.
  FreeMatrix(M);
  M->Ni = T.Ni;
  M->Nj = T.Nj;
  M->Re = T.Re;
  M->Im = T.Im;
  return 0;
}

// M[ishift + i][jshift + j] += (re + i im) op(B)[i][j], op the identity or, with dagger, the
// conjugate transpose. The caller has checked that the window fits.
int AddWindow(MatrixType* M, const MatrixType& B, double re, double im, uint32_t ishift, uint32_t jshift,
              bool dagger) {
  // M becomes complex before any element is touched. It stays real only when B is real and im is
  // 0, so the real branch below discards nothing.
  if ((B.IsComplex || im != 0) && MakeRealMatrixComplex(M)) return 1;
  const Elements b(B);
  // The conjugate transpose of B has B.Nj rows and B.Ni columns, and element (i, j) of it is read
  // from (j, i) of B.
  const uint32_t rows = dagger ? B.Nj : B.Ni;
  const uint32_t cols = dagger ? B.Ni : B.Nj;
  for (uint32_t i = 0; i < rows; ++i)
    for (uint32_t j = 0; j < cols; ++j) {
      const Complex16 x = dagger ? Conjugate(b(j, i)) : b(i, j);
      double& mre = M->Re[ishift + i][jshift + j];
      if (!M->IsComplex) {
        mre += re * x.re;
        continue;
      }
      double& mim = M->Im[ishift + i][jshift + j];
      // Complex product: a factor 2 + 3i times 4 + 5i adds 8 - 15 = -7 to the real part and 10 +
      // 12 = 22 to the imaginary part. For a real B the terms with x.im are left out, since an
      // infinite factor times 0 would give NaN.
      if (B.IsComplex) {
        mre += re * x.re - im * x.im;
        mim += re * x.im + im * x.re;
      } else {
        mre += re * x.re;
        mim += im * x.re;
      }
    }
  return 0;
}

// The window check of the shifted sums: negative shifts are refused like windows that overrun.
bool WindowFits(const MatrixType& M, uint32_t rows, uint32_t cols, int ishift, int jshift) {
  if (ishift < 0 || jshift < 0) return false;
  // The sums are formed in 64 bits so that a large shift plus a large size cannot wrap. A shift of
  // 2 with 3 rows needs M.Ni of at least 5.
  return static_cast<int64_t>(M.Ni) >= static_cast<int64_t>(ishift) + rows &&
         static_cast<int64_t>(M.Nj) >= static_cast<int64_t>(jshift) + cols;
}

// R := the block of conj(L) A Rt^T with rows first..first+rows-1 and columns
// firstCol..firstCol+cols-1, through W = A Rt^T restricted to the wanted columns. The caller has
// checked the shapes; R is initialised here and named by the caller.
int TransformInto(MatrixType* R, const Elements& A, const Elements& L, const Elements& Rt, uint32_t first,
                  uint32_t rows, uint32_t firstCol, uint32_t cols, const char* caller) {
  const bool complex = A.IsComplex() || L.IsComplex() || Rt.IsComplex();
  // W has A.Ni rows and cols columns. Storing this half product means that the sum over the
  // columns of A is done once per column of the result, not again for each of its rows.
  auto W = MallocArray<Complex16>(static_cast<size_t>(A.Ni()) * cols);
  if (!W) return Failure(1, "malloc failed in %s\n", caller);
  for (uint32_t l = 0; l < A.Ni(); ++l)
    for (uint32_t j = 0; j < cols; ++j) {
      Complex16 s{0, 0};
      // Rt is indexed by result column first and summed over its second index, which applies the
      // transpose without building it.
      for (uint32_t k = 0; k < A.Nj(); ++k) s += A(l, k) * Rt(firstCol + j, k);
      W[static_cast<size_t>(l) * cols + j] = s;
    }
  // R is set up only after W has been obtained, so a failure there leaves R as it was.
  if (InitResult(R, rows, cols, complex)) return 1;
  for (uint32_t i = 0; i < rows; ++i)
    for (uint32_t j = 0; j < cols; ++j) {
      Complex16 s{0, 0};
      for (uint32_t l = 0; l < A.Ni(); ++l)
        s += Conjugate(L(first + i, l)) * W[static_cast<size_t>(l) * cols + j];
      Put(R, i, j, s);
    }
  return 0;
}

void NameTransform(MatrixType* R, const char* T, const char* A) {
  // Each name is cut at 116 characters: with the 19 fixed characters that makes at most 251, which
  // fits Name with its terminator.
  std::snprintf(R->Name, sizeof R->Name, "U^* A U^T U=(%.116s) A=(%.116s)", T, A);
}

}  // namespace

void AppendToName(char* name, const char* text) {
  // name must point to a buffer as large as MatrixType::Name. Text that does not fit is cut: with
  // 250 characters in use, 5 more are taken.
  constexpr size_t kLast = sizeof(MatrixType::Name) - 1;
  const size_t used = strnlen(name, kLast);
  const size_t added = strnlen(text, kLast - used);
  std::memcpy(name + used, text, added);
  name[used + added] = '\0';
}

void MatrixChop(MatrixType* M, double eps) {
  const size_t count = Count(*M);
  if (count > 0) {
    double* re = M->Re[0];
    // The comparison is strict and false for a NaN, so values equal to eps and NaNs are kept.
    for (size_t k = 0; k < count; ++k)
      if (std::fabs(re[k]) < eps) re[k] = 0;
  }
  if (!M->IsComplex) return;
  size_t zeroed = 0;
  if (count > 0) {
    double* im = M->Im[0];
    for (size_t k = 0; k < count; ++k)
      if (std::fabs(im[k]) < eps) {
        im[k] = 0;
        ++zeroed;
      }
  }
  // The imaginary block goes only when every element of it was below eps; a single larger one
  // keeps the whole block. An empty complex matrix, with 0 of 0, becomes real too.
  if (zeroed == count) MakeComplexMatrixReal(M);
}

int MatrixTranspose(MatrixType* M) {
  AppendToName(M->Name, "^T");
  return TransposeInPlace(M, false);
}

void MatrixComplexConjugate(MatrixType* M) {
  AppendToName(M->Name, "^*");
  // A real matrix equals its conjugate, so only its name changes.
  if (!M->IsComplex) return;
  const size_t count = Count(*M);
  for (size_t k = 0; k < count; ++k) M->Im[0][k] = -M->Im[0][k];
}

int MatrixConjugateTranspose(MatrixType* M) {
  AppendToName(M->Name, "^+");
  return TransposeInPlace(M, true);
}

// Gauss-Jordan elimination with row pivoting: M is reduced column by column while X takes the same
// steps, and X then replaces the elements of M. The result is the smallest squared pivot modulus,
// capped at 1: diag(2, 0.5) has 4 and 0.25 and returns 0.25, diag(2, 3) returns 1. An empty matrix
// returns 1 and a non-square one -1, which no squared modulus can be.
double MatrixInverse(MatrixType* M) {
  if (M->Ni != M->Nj) {
    std::printf("Tried to invert a non square matrix Ni=%i Nj=%i\n", M->Ni, M->Nj);
    return -1.0;
  }
  AppendToName(M->Name, "^-1");
  const uint32_t n = M->Ni;
  if (n == 0) return 1.0;
  const bool complex = M->IsComplex;
  // X starts as the identity and receives every row operation applied to M.
  const size_t count = static_cast<size_t>(n) * n;
  std::vector<double> xre(count, 0.0), xim(complex ? count : 0, 0.0);
  for (uint32_t i = 0; i < n; ++i) xre[static_cast<size_t>(i) * n + i] = 1.0;
  auto Xre = [&](uint32_t i) { return xre.data() + static_cast<size_t>(i) * n; };
  auto Xim = [&](uint32_t i) { return xim.data() + static_cast<size_t>(i) * n; };
  // Squared moduli order the candidates as the moduli would, without a square root.
  auto modulus2 = [&](uint32_t i, uint32_t j) {
    const double re = M->Re[i][j];
    return complex ? re * re + M->Im[i][j] * M->Im[i][j] : re * re;
  };

  double smallest = 1.0;
  for (uint32_t j = 0; j < n; ++j) {
    uint32_t p = j;
    double best = modulus2(j, j);
    // Rows above j have already served as pivot rows, so only those below compete. The strict
    // comparison keeps the upper row on a tie.
    for (uint32_t k = j + 1; k < n; ++k) {
      const double m2 = modulus2(k, j);
      if (m2 > best) {
        p = k;
        best = m2;
      }
    }
    if (p != j) {
      // Whole rows are swapped in M and in X alike, so the exchange is already part of X and needs
      // no undoing at the end.
      for (uint32_t c = 0; c < n; ++c) {
        std::swap(M->Re[p][c], M->Re[j][c]);
        std::swap(Xre(p)[c], Xre(j)[c]);
        if (complex) {
          std::swap(M->Im[p][c], M->Im[j][c]);
          std::swap(Xim(p)[c], Xim(j)[c]);
        }
      }
    }
    const double are = M->Re[j][j];
    const double aim = complex ? M->Im[j][j] : 0.0;
    double q = modulus2(j, j);
    // Recorded before the floor is applied, so a zero pivot is returned as 0.
    if (q < smallest) smallest = q;
    if (q < kPivotFloor) {
      std::printf("Singular matrix inversion of matrix %s\n", M->Name);
      // The elimination continues with the floor as divisor. For a pivot of exactly 0 the factor
      // becomes 0 and the row is cleared instead of being divided by zero.
      q = kPivotFloor;
    }
    // conj(a) / q, which is 1 / a unless the pivot was floored.
    const double fre = are / q;
    // For a pivot 3 + 4i, q is 25 and the factor is 0.12 - 0.16i.
    const double fim = -aim / q;
    if (complex) {
      ComplexVectorMultiply(M->Re[j], M->Im[j], n, fre, fim);
      ComplexVectorMultiply(Xre(j), Xim(j), n, fre, fim);
    } else {
      RealVectorMultiply(M->Re[j], n, fre);
      RealVectorMultiply(Xre(j), n, fre);
    }
    // Column j is cleared above the pivot as well as below, so no back substitution follows.
    for (uint32_t k = 0; k < n; ++k) {
      if (k == j) continue;
      // The factor is copied out first because the row update changes this very element.
      const double gre = M->Re[k][j];
      const double gim = complex ? M->Im[k][j] : 0.0;
      if (gre == 0 && gim == 0) continue;  // a zero factor changes nothing
      if (complex) {
        ComplexVectorAdd(M->Re[k], M->Im[k], M->Re[j], M->Im[j], n, -gre, -gim);
        ComplexVectorAdd(Xre(k), Xim(k), Xre(j), Xim(j), n, -gre, -gim);
      } else {
        RealVectorAdd(M->Re[k], M->Re[j], n, -gre);
        RealVectorAdd(Xre(k), Xre(j), n, -gre);
      }
    }
  }
  // One copy per part suffices because xre and xim use the same row-major order as the blocks of
  // M.
  std::memcpy(M->Re[0], xre.data(), count * sizeof(double));
  if (complex) std::memcpy(M->Im[0], xim.data(), count * sizeof(double));
  return smallest;
}

// Adds (re + i im) B to M as a window at (0, 0) that covers all of M. A real M turns complex when
// B is complex or im is not 0.
int MatrixAdd(MatrixType* M, MatrixType B, double re, double im) {
  if (M->Ni != B.Ni || M->Nj != B.Nj)
    return Failure(1,
                   "Can only add matrices of the same dimension M+B failed\n"
                   "M.Ni= %i M.Nj= %i B.Ni= %i B.Nj= %i\n",
                   M->Ni, M->Nj, B.Ni, B.Nj);
  return AddWindow(M, B, re, im, 0, 0, false);
}

int MatrixAddShifted(MatrixType* M, MatrixType B, double re, double im, int ishift, int jshift) {
  if (!WindowFits(*M, B.Ni, B.Nj, ishift, jshift))
    return Failure(1,
                   "Matrix B shifted does not fit in matrix M\n"
                   "M.Ni= %i M.Nj= %i B.Ni= %i B.Nj= %i ishift= %i jshift= %i\n",
                   M->Ni, M->Nj, B.Ni, B.Nj, ishift, jshift);
  // WindowFits has refused negative shifts, so the casts keep their values.
  return AddWindow(M, B, re, im, static_cast<uint32_t>(ishift), static_cast<uint32_t>(jshift), false);
}

int MatrixAddShiftedConjugateTranspose(MatrixType* M, MatrixType B, double re, double im, int ishift,
                                       int jshift) {
  // The sizes of B are exchanged, as its conjugate transpose is what lands in M: a 2 by 3 B needs
  // a window of 3 rows and 2 columns.
  if (!WindowFits(*M, B.Nj, B.Ni, ishift, jshift))
    return Failure(1,
                   "Matrix B^{\\dag} shifted does not fit in matrix M\n"
                   "M.Ni= %i M.Nj= %i B.Ni= %i B.Nj= %i ishift= %i jshift= %i\n",
                   M->Ni, M->Nj, B.Ni, B.Nj, ishift, jshift);
  return AddWindow(M, B, re, im, static_cast<uint32_t>(ishift), static_cast<uint32_t>(jshift), true);
}

int MatrixScalarMultiply(MatrixType* M, double re, double im) {
  const size_t count = Count(*M);
  if (!M->IsComplex && im == 0) {
    // The count fits the cast because the allocator refuses more than INT_MAX elements.
    if (count > 0) RealVectorMultiply(M->Re[0], static_cast<unsigned>(count), re);
    return 0;
  }
  // Leaves a matrix that is already complex alone and gives a real one a zeroed imaginary block,
  // so the complex multiplication has both parts to work on.
  if (MakeRealMatrixComplex(M)) return 1;
  if (count > 0) ComplexVectorMultiply(M->Re[0], M->Im[0], static_cast<unsigned>(count), re, im);
  return 0;
}

int MatrixMultiply(MatrixType* P, MatrixType A, MatrixType B) {
  if (A.Nj != B.Ni)
    return Failure(1,
                   "Invallid dimensions for matrix multiplication A.Nj should be B.Ni\n"
                   "A.Ni=%i A.Nj=%i B.Ni=%i B.Nj=%i \n",
                   A.Ni, A.Nj, B.Ni, B.Nj);
  // A and B are copies of the records but share their elements with the caller, so P needs storage
  // of its own to write to while they are read.
  if (InitResult(P, A.Ni, B.Nj, A.IsComplex || B.IsComplex)) return 1;
  // InitMatrix has set "Matrix", which must go before the product's name is put together.
  P->Name[0] = '\0';
  AppendToName(P->Name, A.Name);
  AppendToName(P->Name, " * ");
  AppendToName(P->Name, B.Name);
  const Elements a(A), b(B);
  for (uint32_t i = 0; i < A.Ni; ++i)
    for (uint32_t j = 0; j < B.Nj; ++j) {
      Complex16 s{0, 0};
      for (uint32_t k = 0; k < A.Nj; ++k) s += a(i, k) * b(k, j);
      Put(P, i, j, s);
    }
  return 0;
}

// Element (i, j) of R is the sum over l and k of conj(T(i,l)) A(l,k) T(j,k), so the rows of T act
// as the vectors. A 2 by 5 T turns a 5 by 5 A into a 2 by 2 R.
int MatrixTransform(MatrixType* R, MatrixType A, MatrixType T) {
  if (A.Ni != A.Nj || A.Ni != T.Nj)
    return Failure(
        1,
        "Invallid dimensions for matrix transformation A.Ni should be T.Nj and A should be square\n"
        "A.Ni=%i A.Nj=%i T.Ni=%i T.Nj=%i \n",
        A.Ni, A.Nj, T.Ni, T.Nj);
  const Elements t(T);
  if (TransformInto(R, Elements(A), t, t, 0, T.Ni, 0, T.Ni, "MatrixTransform")) return 1;
  NameTransform(R, T.Name, A.Name);
  return 0;
}

int MatrixTransformByCompactMatrix(MatrixType* R, MatrixType A, CompactMatrixType* T) {
  if (A.Ni != A.Nj || A.Ni != T->Nj)
    return Failure(
        1,
        "Invallid dimensions for matrix transformation A.Ni should be T->Nj and A should be square\n"
        "A.Ni=%i A.Nj=%i T->Ni=%i T->Nj=%i \n",
        A.Ni, A.Nj, T->Ni, T->Nj);
  // The view hides the flat storage, so the calculation is the same as for a MatrixType.
  const Elements t(*T);
  if (TransformInto(R, Elements(A), t, t, 0, T->Ni, 0, T->Ni, "MatrixTransformByCompactMatrix")) return 1;
  // The name of a compact matrix is a pointer that may be null, and then an empty text stands in.
  NameTransform(R, T->Name != nullptr ? T->Name : "", A.Name);
  return 0;
}

// With separate left and right factors A need not be square: a 3 by 4 A, a 2 by 3 L and a 5 by 4
// Rt give a 2 by 5 result.
int MatrixTransformLeftRight(MatrixType* R, MatrixType A, MatrixType L, MatrixType Rt) {
  if (L.Nj != A.Ni || Rt.Nj != A.Nj)
    return Failure(1,
                   "Invallid dimensions for matrix transformation L^* * A * R^T\n"
                   "A.Ni=%i A.Nj=%i L.Ni=%i L.Nj=%i R.Ni=%i R.Nj=%i \n",
                   A.Ni, A.Nj, L.Ni, L.Nj, Rt.Ni, Rt.Nj);
  if (TransformInto(R, Elements(A), Elements(L), Elements(Rt), 0, L.Ni, 0, Rt.Ni, "MatrixTransformLeftRight"))
    return 1;
  // 13 fixed characters, up to 232 of the name and the closing bracket make at most 246.
  std::snprintf(R->Name, sizeof R->Name, "L^* A R^T A=(%.232s)", A.Name);
  return 0;
}

int MatrixTransformPart(MatrixType* R, MatrixType A, MatrixType T, unsigned MNiMin, unsigned MNiMax,
                        unsigned MNjMin, unsigned MNjMax) {
  if (A.Ni != A.Nj || A.Ni != T.Nj)
    return Failure(
        1,
        "Invallid dimensions for matrix transformation A.Ni should be T.Nj and A should be square\n"
        "A.Ni=%i A.Nj=%i T.Ni=%i T.Nj=%i \n",
        A.Ni, A.Nj, T.Ni, T.Nj);
  // The order of the bounds is checked first because the unsigned differences below would wrap
  // otherwise.
  if (MNiMax < MNiMin) return Failure(1, "MNiMin should be smaller then MNiMax\n");
  if (MNjMax < MNjMin) return Failure(1, "MNjMin should be smaller then MNjMax\n");
  if (MNjMax >= T.Ni) return Failure(1, "MNjMax=%i should be smaller then T.Ni=%i\n", MNjMax, T.Ni);
  if (MNiMax >= T.Ni) return Failure(1, "MNiMax=%i should be smaller then T.Ni=%i", MNiMax, T.Ni);
  const Elements t(T);
  // Both bounds are inclusive, hence the + 1: MNiMin 2 and MNiMax 4 give 3 rows. Only the wanted
  // block is calculated, not the full transform.
  if (TransformInto(R, Elements(A), t, t, MNiMin, MNiMax - MNiMin + 1, MNjMin, MNjMax - MNjMin + 1,
                    "MatrixTransformPart"))
    return 1;
  NameTransform(R, T.Name, A.Name);
  return 0;
}

int MatrixPart(MatrixType* R, MatrixType A, unsigned iMin, unsigned iMax, unsigned jMin, unsigned jMax) {
  // The bounds are inclusive and unsigned, so these tests also keep the sizes below from wrapping.
  // A refusal returns 1 without a message and leaves R untouched.
  if (iMax < iMin || jMax < jMin || iMax >= A.Ni || jMax >= A.Nj) return 1;
  if (InitResult(R, iMax - iMin + 1, jMax - jMin + 1, A.IsComplex)) return 1;
  std::snprintf(R->Name, sizeof R->Name, "Part of %.246s", A.Name);
  for (uint32_t i = 0; i < R->Ni; ++i) {
    // Copied row by row, since the wanted stretches are not adjacent in A unless the part spans
    // all its columns.
    std::memcpy(R->Re[i], A.Re[iMin + i] + jMin, R->Nj * sizeof(double));
    if (A.IsComplex) std::memcpy(R->Im[i], A.Im[iMin + i] + jMin, R->Nj * sizeof(double));
  }
  return 0;
}
