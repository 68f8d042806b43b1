// The block chain and block star forms of dense Hermitian matrices: band shape, blocks and the
// impurity block of (z - H)^-1 against dense references, short and decoupled cases, the star
// with blocks of one, failures of the singular value decomposition and refused inputs.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "TestSupport.h"
#include "core/Lapack.h"
#include "greens/MatrixFormsTestHelpers.h"
#include "greens/MatrixToBlockChain.h"
#include "greens/MatrixToChain.h"

namespace {

// The info the next singular value decompositions report (0: LAPACK's own).
int forcedSvdInfo = 0;

// The eigen-solvers (QR-based and divide-and-conquer alike, counted together) let the first
// skip calls through and then report info for the next fail calls.
struct EigenFailure {
  int skip = 0;
  int fail = 0;
  int info = 0;
} forcedEigen;

void Force(int* info) {
  if (forcedEigen.skip > 0) {
    --forcedEigen.skip;
  } else if (forcedEigen.fail > 0) {
    --forcedEigen.fail;
    *info = forcedEigen.info;
  }
}

template <class F>
F Lapack(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// The test binary's own entry points of these LAPACK routines: they call LAPACK's and then
// report the forced info, so that the tests reach the failure paths.
extern "C" void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a,
                        const int* lda, double* s, double* u, const int* ldu, double* vt, const int* ldvt,
                        double* work, const int* lwork, int* info, lapack_len jobuLength,
                        lapack_len jobvtLength) {
  static const auto lapack = Lapack<decltype(&dgesvd_)>("dgesvd_");
  lapack(jobu, jobvt, m, n, a, lda, s, u, ldu, vt, ldvt, work, lwork, info, jobuLength, jobvtLength);
  if (forcedSvdInfo != 0) *info = forcedSvdInfo;
}

extern "C" void zgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, Complex16* a,
                        const int* lda, double* s, Complex16* u, const int* ldu, Complex16* vt,
                        const int* ldvt, Complex16* work, const int* lwork, double* rwork, int* info,
                        lapack_len jobuLength, lapack_len jobvtLength) {
  static const auto lapack = Lapack<decltype(&zgesvd_)>("zgesvd_");
  lapack(jobu, jobvt, m, n, a, lda, s, u, ldu, vt, ldvt, work, lwork, rwork, info, jobuLength, jobvtLength);
  if (forcedSvdInfo != 0) *info = forcedSvdInfo;
}

extern "C" void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
                       double* work, const int* lwork, int* info, lapack_len l1, lapack_len l2) {
  static const auto lapack = Lapack<decltype(&dsyev_)>("dsyev_");
  lapack(jobz, uplo, n, a, lda, w, work, lwork, info, l1, l2);
  Force(info);
}

extern "C" void dsyevd_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda,
                        double* w, double* work, const int* lwork, int* iwork, const int* liwork, int* info,
                        lapack_len l1, lapack_len l2) {
  static const auto lapack = Lapack<decltype(&dsyevd_)>("dsyevd_");
  lapack(jobz, uplo, n, a, lda, w, work, lwork, iwork, liwork, info, l1, l2);
  Force(info);
}

extern "C" void zheev_(const char* jobz, const char* uplo, const int* n, Complex16* a, const int* lda,
                       double* w, Complex16* work, const int* lwork, double* rwork, int* info, lapack_len l1,
                       lapack_len l2) {
  static const auto lapack = Lapack<decltype(&zheev_)>("zheev_");
  lapack(jobz, uplo, n, a, lda, w, work, lwork, rwork, info, l1, l2);
  Force(info);
}

extern "C" void zheevd_(const char* jobz, const char* uplo, const int* n, Complex16* a, const int* lda,
                        double* w, Complex16* work, const int* lwork, double* rwork, const int* lrwork,
                        int* iwork, const int* liwork, int* info, lapack_len l1, lapack_len l2) {
  static const auto lapack = Lapack<decltype(&zheevd_)>("zheevd_");
  lapack(jobz, uplo, n, a, lda, w, work, lwork, rwork, lrwork, iwork, liwork, info, l1, l2);
  Force(info);
}

namespace {

size_t LevelFirst(size_t V, size_t t) {
  return V * t;
}

size_t LevelSize(size_t V, size_t t, size_t N) {
  return std::min(t, N - V * t);
}

// The impurity block of the block continued fraction of the chain: G = (z - a[V] - b[V] G'
// b[V]^dagger)^-1 from the last level up.
Dense ChainResolvent(const BlokTriDiagonalMatrixType& BT, cplx z) {
  Dense g = Inverse(ZMinus(z, DenseOf(BT.a[BT.N - 1])));
  for (int V = static_cast<int>(BT.N) - 2; V >= 0; --V) {
    const Dense b = DenseOf(BT.b[V]);
    g = Inverse(Minus(ZMinus(z, DenseOf(BT.a[V])), b * g * Op(b, 'C')));
  }
  return g;
}

// (z - a[0] - sum over l of b[l] (z - a[l+1])^-1 b[l]^dagger)^-1.
Dense StarResolvent(const BlokAndersonMatrixType& BA, cplx z) {
  Dense s = ZMinus(z, DenseOf(BA.a[0]));
  for (uint32_t l = 0; l + 1 < BA.N; ++l) {
    const Dense b = DenseOf(BA.b[l]);
    s = Minus(s, b * Inverse(ZMinus(z, DenseOf(BA.a[l + 1]))) * Op(b, 'C'));
  }
  return Inverse(s);
}

void ExpectSameResolvent(const MatrixType& H, size_t t, const std::function<Dense(cplx)>& form) {
  for (cplx z : RandomUpperHalfPlane(6, 21)) {
    const Dense want = ImpurityResolvent(H, z, t), got = form(z);
    double scale = 0;
    for (const cplx& x : want.v) scale = std::max(scale, std::abs(x));
    EXPECT_LT(MaxDeviation(got, want), 1e-12 * scale) << z;
  }
}

void ExpectWindow(const MatrixType& block, const Dense& m, size_t first, size_t rows, size_t firstCol,
                  size_t cols, double tol) {
  ASSERT_EQ(block.Ni, rows);
  ASSERT_EQ(block.Nj, cols);
  EXPECT_LT(MaxDeviation(DenseOf(block), Window(m, first, rows, firstCol, cols)), tol);
}

// BT's blocks are those of conj(U) H U^T, which holds nothing outside the band of levels.
void ExpectBlockChainOf(const MatrixType& H, const MatrixType& U, const BlokTriDiagonalMatrixType& BT,
                        size_t t, double tol) {
  const size_t N = H.Ni;
  const Dense m = Transformed(H, U);
  for (size_t i = 0; i < N; ++i)
    for (size_t j = 0; j < N; ++j)
      if (std::max(i / t, j / t) - std::min(i / t, j / t) > 1) {
        EXPECT_LT(std::abs(m(i, j)), tol) << i << "," << j;
      }
  ASSERT_EQ(BT.N, (N + t - 1) / t);
  for (size_t V = 0; V < BT.N; ++V) {
    const size_t lo = LevelFirst(V, t), n = LevelSize(V, t, N);
    ExpectWindow(BT.a[V], m, lo, n, lo, n, tol);
    if (V + 1 < BT.N) ExpectWindow(BT.b[V], m, lo, n, lo + n, LevelSize(V + 1, t, N), tol);
  }
}

void FreeAll(MatrixType* H, MatrixType* U, BlokTriDiagonalMatrixType* BT) {
  FreeMatrix(H);
  FreeMatrix(U);
  FreeBlokTriDiagonalMatrix(BT);
}

}  // namespace

TEST(MatrixToBlockChain, GenericCouplings) {
  // (5, 2) ends with a 1 x 1 level coupled by a 2 x 1 block; t = 1 is a scalar chain.
  for (bool complex : {false, true})
    for (auto [N, t] : {std::pair<size_t, unsigned>{6, 2}, {5, 2}, {7, 3}, {8, 2}, {6, 1}}) {
      SCOPED_TRACE(::testing::Message() << "complex " << complex << " N " << N << " t " << t);
      MatrixType H = RandomHermitianMatrix(N, complex, static_cast<unsigned>(31 * N + t + complex));
      MatrixType U;
      BlokTriDiagonalMatrixType BT;
      ASSERT_EQ(BlokTriDiagonalize(H, &U, &BT, t), 0);
      EXPECT_EQ(U.IsComplex, H.IsComplex);
      EXPECT_EQ(std::string(U.Name), "BlokTridiagonalizer of Matrix");
      ExpectUnitary(U);
      ExpectBlockChainOf(H, U, BT, t, 1e-12);
      ExpectSameResolvent(H, t, [&](cplx z) { return ChainResolvent(BT, z); });
      FreeAll(&H, &U, &BT);
    }
}

TEST(MatrixToBlockChain, AtMostTwoLevelsKeepTheIdentity) {
  for (bool complex : {false, true})
    for (auto [N, t] : {std::pair<size_t, unsigned>{4, 2}, {3, 2}, {3, 3}}) {
      MatrixType H = RandomHermitianMatrix(N, complex, 4);
      MatrixType U;
      BlokTriDiagonalMatrixType BT;
      ASSERT_EQ(MatrixToBlokTriDiagonalMatrix(H, &U, &BT, t), 0);
      EXPECT_EQ(MaxDeviation(DenseOf(U), Identity(N)), 0);
      ExpectBlockChainOf(H, U, BT, t, 1e-15);
      FreeAll(&H, &U, &BT);
    }
}

TEST(MatrixToBlockChain, UncoupledImpurityStopsTheSweep) {
  // The impurity block couples to nothing: its level stands alone, whether its diagonal holds
  // something (the sweep stops at the first decomposition) or zeros (nothing counts as weak).
  for (bool complex : {false, true})
    for (double onsite : {1.0, 0.0}) {
      SCOPED_TRACE(::testing::Message() << "complex " << complex << " onsite " << onsite);
      std::mt19937 gen(17);
      const Dense rest = RandomHermitian(4, complex, gen);
      Dense h{6, 6, std::vector<cplx>(36)};
      h(0, 0) = onsite;
      h(1, 1) = 2 * onsite;
      h(0, 1) = 0.3 * onsite;
      h(1, 0) = std::conj(h(0, 1));
      for (size_t i = 0; i < 4; ++i)
        for (size_t j = 0; j < 4; ++j) h(2 + i, 2 + j) = rest(i, j);
      MatrixType H = MatrixOf(h, complex), U;
      BlokTriDiagonalMatrixType BT;
      ASSERT_EQ(BlokTriDiagonalize(H, &U, &BT, 2), 0);
      ExpectUnitary(U);
      EXPECT_EQ(MaxDeviation(DenseOf(BT.a[0]), Window(h, 0, 2, 0, 2)), 0);
      EXPECT_EQ(MaxDeviation(DenseOf(BT.b[0]), Dense{2, 2, std::vector<cplx>(4)}), 0);
      EXPECT_LT(MaxDeviation(DenseOf(BT.a[1]), Window(Transformed(H, U), 2, 2, 2, 2)), 1e-14);
      ExpectSameResolvent(H, 2, [&](cplx z) { return ChainResolvent(BT, z); });
      FreeAll(&H, &U, &BT);
    }
}

TEST(MatrixToBlockChain, BlockStar) {
  for (bool complex : {false, true})
    for (auto [N, t] : {std::pair<size_t, unsigned>{6, 2}, {5, 2}, {4, 3}, {3, 3}}) {
      SCOPED_TRACE(::testing::Message() << "complex " << complex << " N " << N << " t " << t);
      MatrixType H = RandomHermitianMatrix(N, complex, static_cast<unsigned>(7 * N + t + complex));
      MatrixType U;
      BlokAndersonMatrixType BA;
      ASSERT_EQ(MatrixToBlokAndersonMatrix(H, &U, &BA, t), 0);
      EXPECT_EQ(std::string(U.Name), "Eigenvectors of Minor of Matrix");
      ExpectUnitary(U);
      const Dense m = Transformed(H, U);
      const Dense u = DenseOf(U);
      EXPECT_EQ(MaxDeviation(Window(u, 0, t, 0, N), Window(Identity(N), 0, t, 0, N)), 0);
      // Bath block diagonal and ascending, each bath state's summed coupling real and >= 0.
      std::vector<double> levels;
      for (size_t i = t; i < N; ++i) {
        levels.push_back(m(i, i).real());
        cplx sum = 0;
        for (size_t p = 0; p < t; ++p) sum += m(p, i);
        EXPECT_NEAR(sum.imag(), 0, 1e-13);
        EXPECT_GT(sum.real(), -1e-13);
        for (size_t j = t; j < N; ++j)
          if (j != i) {
            EXPECT_LT(std::abs(m(i, j)), 1e-13);
          }
      }
      EXPECT_TRUE(std::is_sorted(levels.begin(), levels.end()));
      ASSERT_EQ(BA.N, (N + t - 1) / t);
      for (size_t V = 0; V < BA.N; ++V) {
        const size_t lo = LevelFirst(V, t), n = LevelSize(V, t, N);
        ExpectWindow(BA.a[V], m, lo, n, lo, n, 1e-13);
        if (V + 1 < BA.N) ExpectWindow(BA.b[V], m, 0, t, lo + n, LevelSize(V + 1, t, N), 1e-13);
      }
      ExpectSameResolvent(H, t, [&](cplx z) { return StarResolvent(BA, z); });
      FreeMatrix(&H);
      FreeMatrix(&U);
      FreeBlokAndersonMatrix(&BA);
    }
}

TEST(MatrixToBlockChain, BlockStarOfOneIsTheStar) {
  for (bool complex : {false, true}) {
    SCOPED_TRACE(complex);
    MatrixType H = RandomHermitianMatrix(6, complex, 23), U, W;
    BlokAndersonMatrixType BA;
    AndersonMatrixType A;
    ASSERT_EQ(MatrixToBlokAndersonMatrix(H, &U, &BA, 1), 0);
    ASSERT_EQ(MatrixToAndersonMatrix(H, &W, &A), 0);
    EXPECT_LT(MaxDeviation(DenseOf(U), DenseOf(W)), 1e-14);
    for (uint32_t V = 0; V < 6; ++V) EXPECT_NEAR(BA.a[V].Re[0][0], A.a[V + 1], 1e-13);
    for (uint32_t l = 0; l < 5; ++l) {
      EXPECT_NEAR(BA.b[l].Re[0][0], A.b[l + 1], 1e-13);
      if (complex) {
        EXPECT_NEAR(BA.b[l].Im[0][0], 0, 1e-13);
      }
    }
    for (MatrixType* m : {&H, &U, &W}) FreeMatrix(m);
    FreeBlokAndersonMatrix(&BA);
    FreeAndersonMatrix(&A);
  }
}

TEST(MatrixToBlockChain, FailedDecompositionReleasesTheResults) {
  // An unfinished decomposition would leave a V^H that is not unitary: the call fails and
  // leaves nothing behind.
  for (bool complex : {false, true}) {
    MatrixType H = RandomHermitianMatrix(6, complex, 2), U;
    BlokTriDiagonalMatrixType BT;
    forcedSvdInfo = 3;
    const std::string out = CapturedStdout([&] { EXPECT_EQ(BlokTriDiagonalize(H, &U, &BT, 2), 1); });
    forcedSvdInfo = 0;
    EXPECT_EQ(out, "Possible error in dgesvd in BlokTriDiagonalize\ninfo is 3");
    EXPECT_EQ(U.Re, nullptr);
    EXPECT_EQ(BT.a, nullptr);
    EXPECT_EQ(BT.b, nullptr);
    FreeAll(&H, &U, &BT);
  }
}

TEST(MatrixToBlockChain, EigenSolverFailures) {
  // A failing QR-based routine is retried by the divide-and-conquer one, which gives the same
  // forms; when that fails too, the call fails. The first eigen-solve of the sweep is the rest
  // of the space, the second the new level.
  struct Case {
    bool complex;
    int skip, fail;
    int result;
    std::string text;
  };
  const std::string retryReal =
      " with info value 5\nWhile working on matrix Matrix\ncontinue diagonalization with dsyvd\n";
  const std::string retryComplex =
      " with info value 5\nWhile working on matrix Matrix\ncontinue diagonalization with zheevd\n";
  const std::vector<Case> cases = {
      {false, 0, 1, 0, "dsyv failed in BlokTriDiagonalize" + retryReal},
      {true, 0, 1, 0, "zheev failed in BlokTriDiagonalize" + retryComplex},
      {false, 0, 2, 1,
       "dsyv failed in BlokTriDiagonalize" + retryReal +
           "also dsyvd failed in BlokTriDiagonalize with info value 5\nERORR!!!!!!!!!!\n"},
      {true, 0, 2, 1,
       "zheev failed in BlokTriDiagonalize" + retryComplex +
           "also zheev failed in BlokTriDiagonalize with info value 5\nERORR!!!!!!!!!!\n"},
      {true, 1, 2, 1,
       "zheev failed in BlokTriDiagonalize" + retryComplex +
           "also zheevd failed in BlokTriDiagonalize with info value 5\nERORR!!!!!!!!!!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MatrixType H = RandomHermitianMatrix(6, c.complex, 13), U;
    BlokTriDiagonalMatrixType BT;
    forcedEigen = EigenFailure{c.skip, c.fail, 5};
    const std::string out = CapturedStdout([&] { EXPECT_EQ(BlokTriDiagonalize(H, &U, &BT, 2), c.result); });
    forcedEigen = EigenFailure{};
    EXPECT_EQ(out, c.text);
    if (c.result == 0) {
      ExpectUnitary(U);
      ExpectBlockChainOf(H, U, BT, 2, 1e-12);
    } else {
      EXPECT_EQ(U.Re, nullptr);
      EXPECT_EQ(BT.a, nullptr);
    }
    FreeAll(&H, &U, &BT);
  }
  // The stars share one bath solve: its retry keeps the star, its second failure stops it.
  for (bool complex : {false, true})
    for (int fail : {1, 2}) {
      SCOPED_TRACE(::testing::Message() << "star, complex " << complex << " fail " << fail);
      MatrixType H = RandomHermitianMatrix(5, complex, 14), U;
      BlokAndersonMatrixType BA;
      forcedEigen = EigenFailure{0, fail, 5};
      const std::string out =
          CapturedStdout([&] { EXPECT_EQ(MatrixToBlokAndersonMatrix(H, &U, &BA, 2), fail == 1 ? 0 : 1); });
      forcedEigen = EigenFailure{};
      const std::string first =
          complex ? "zheev failed in Eigensystem" : "dseyv failed in MatrixToAndersonMatrix";
      const std::string retry = complex ? "zheevd" : "dsyvd";
      const std::string also =
          complex ? "also zheevd failed in Eigensystem" : "also dsyevd failed in MatrixToAndersonMatrix";
      std::string want =
          first + " with info value 5\nWhile working on matrix Matrix\ncontinue diagonalization with " +
          retry + "\n";
      if (fail == 2) want += also + " with info value 5\nERORR!!!!!!!!!!\n";
      EXPECT_EQ(out, want);
      if (fail == 1) ExpectSameResolvent(H, 2, [&](cplx z) { return StarResolvent(BA, z); });
      FreeMatrix(&H);
      FreeMatrix(&U);
      FreeBlokAndersonMatrix(&BA);
    }
}

TEST(MatrixToBlockChain, NonFiniteResultsAreRefused) {
  // A NaN in the impurity block or in its couplings never gives blocks reported as made: the
  // results then own nothing (a NaN in the couplings may already stop the eigen-solver, as
  // LAPACK decides, with its own messages). The block star with a NaN in its impurity block is
  // refused the same way.
  for (bool complex : {false, true})
    for (auto [i, j] : {std::pair<int, int>{3, 0}, {0, 0}}) {
      SCOPED_TRACE(::testing::Message() << "complex " << complex << " at " << i << "," << j);
      MatrixType H = RandomHermitianMatrix(6, complex, 6), U, W;
      H.Re[i][j] = H.Re[j][i] = NAN;
      BlokTriDiagonalMatrixType BT;
      BlokAndersonMatrixType BA;
      StdoutCapture capture;
      EXPECT_EQ(BlokTriDiagonalize(H, &U, &BT, 2), 1);
      if (i == 0) {
        EXPECT_EQ(MatrixToBlokAndersonMatrix(H, &W, &BA, 2), 1);
      }
      const std::string out = capture.Text();
      if (i == 0) {
        EXPECT_EQ(
            out,
            "BlokTriDiagonalize failed: NaN, infinite or too large elements in matrix Matrix\n"
            "MatrixToBlokAndersonMatrix failed: NaN, infinite or too large elements in matrix Matrix\n");
      } else {
        EXPECT_NE(out, "");
      }
      for (const MatrixType* m : {&U, &W}) EXPECT_EQ(m->Re, nullptr);
      EXPECT_EQ(BT.a, nullptr);
      EXPECT_EQ(BA.a, nullptr);
      FreeAll(&H, &U, &BT);
    }
}

TEST(MatrixToBlockChain, RefusedInputs) {
  MatrixType wide = MatrixOf(Dense{2, 3, std::vector<cplx>(6, 1.0)}, false), U, second;
  BlokTriDiagonalMatrixType BT;
  BlokAndersonMatrixType BA;
  BlokDoubleTriDiagonalMatrixType D;
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(BlokTriDiagonalize(wide, &U, &BT, 1), 1); }),
            "BlokTriDiagonalize called with non-square matrix\nERORR!!!!!!\n");
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(MatrixToBlokAndersonMatrix(wide, &U, &BA, 1), 1); }),
            "MatrixToAndersonMatrix called with non-square matrix\nERORR!!!!!!\n");
  MatrixType H = RandomHermitianMatrix(4, false, 1);
  for (unsigned t : {0u, 5u}) {
    const std::string size = std::to_string(t);
    EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(BlokTriDiagonalize(H, &U, &BT, t), 1); }),
              "BlokTriDiagonalize called with block size " + size + " for a matrix of order 4\n");
    EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(MatrixToBlokAndersonMatrix(H, &U, &BA, t), 1); }),
              "MatrixToBlokAndersonMatrix called with block size " + size + " for a matrix of order 4\n");
  }
  EXPECT_EQ(CapturedStdout([&] {
              EXPECT_EQ(MatrixToBlokDoubleTriDiagonalMatrixNoOverlap(H, &U, &second, &D, 2, 0.0), 1);
            }),
            "");
  EXPECT_EQ(U.Re, nullptr);
  EXPECT_EQ(second.Re, nullptr);
  EXPECT_EQ(BT.a, nullptr);
  EXPECT_EQ(BA.a, nullptr);
  EXPECT_EQ(D.val.a, nullptr);
  FreeMatrix(&H);
  FreeMatrix(&wide);
}
