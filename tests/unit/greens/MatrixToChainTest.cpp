// The chain and star forms of dense Hermitian matrices: small analytic cases, the transformed
// matrix and G(z) against dense references, closed Krylov spaces and refused inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "TestSupport.h"
#include "core/Lapack.h"
#include "greens/GreensEvaluation.h"
#include "greens/MatrixFormsTestHelpers.h"
#include "greens/MatrixToChain.h"

namespace {

// Gamma is a full width, so half of it becomes the imaginary part: omega = 1 and Gamma = 0.2 give
// z = 1 + 0.1i. The dense references need this same z to be comparable with evaluators that take
// omega and Gamma separately.
cplx Z(double omega, double Gamma) {
  return cplx(omega, 0.5 * Gamma);
}

// conj(U) H U^T is the chain's tridiagonal matrix: a[1..N] on the diagonal, b[1..N-1] beside it
// and nothing else.
void ExpectChainOf(const MatrixType& H, const MatrixType& U, const TriDiagonalMatrixType& T, double tol) {
  const Dense m = Transformed(H, U);
  for (size_t i = 0; i < m.rows; ++i)
    for (size_t j = 0; j < m.cols; ++j) {
      double want = 0;
      if (i == j) want = T.a[i + 1];
      // The chain's arrays count from one and the dense matrix from zero, so a coupling is indexed
      // by the larger of the two positions: (1, 2) and (2, 1) both expect T.b[2]. Elements further
      // from the diagonal keep want = 0.
      if (j == i + 1) want = T.b[j];
      if (i == j + 1) want = T.b[i];
      // The difference is complex while want is real, so a leftover phase on a coupling fails here
      // just as a wrong magnitude does.
      EXPECT_NEAR(std::abs(m(i, j) - want), 0, tol) << i << "," << j;
    }
}

// conj(U) H U^T is the star's arrow matrix: a[1] at (0, 0), a[k+1] at (k, k), the real,
// non-negative b[k] at (0, k) and (k, 0), nothing else; the bath levels ascend.
void ExpectStarOf(const MatrixType& H, const MatrixType& U, const AndersonMatrixType& A, double tol) {
  const Dense m = Transformed(H, U);
  for (size_t i = 0; i < m.rows; ++i)
    for (size_t j = 0; j < m.cols; ++j) {
      double want = 0;
      if (i == j) want = A.a[i + 1];
      // Row and column 0 hold the couplings: (0, 2) and (2, 0) both expect A.b[2], while the bath
      // level of that state is A.a[3] at (2, 2). Bath elements off the diagonal keep want = 0.
      if (i == 0 && j > 0) want = A.b[j];
      if (j == 0 && i > 0) want = A.b[i];
      EXPECT_NEAR(std::abs(m(i, j) - want), 0, tol) << i << "," << j;
    }
  // The loop above would accept a negative b matched by a flipped row of U, so the sign convention
  // needs its own check.
  for (size_t k = 1; k < m.rows; ++k) EXPECT_GE(A.b[k], 0);
  // The range starts at a[2] because the impurity level a[1] may lie anywhere relative to the
  // bath. The end is exclusive: for order 6 it is a + 7, so a[2] to a[6] are compared.
  EXPECT_TRUE(std::is_sorted(A.a + 2, A.a + m.rows + 1));
}

// G(z) of the form equals [(z - H)^-1]_00 at random complex energies.
template <class Record, class Evaluate>
void ExpectSameGreensFunction(const MatrixType& H, const Record& R, Evaluate evaluate) {
  // Only H and the record enter here, not U, so this checks the coefficients independently of the
  // transformation. The tolerance scales with the reference, which keeps it meaningful where G is
  // small.
  for (const auto& [omega, Gamma] : Energies()) {
    const cplx want = ImpurityResolvent(H, Z(omega, Gamma), 1)(0, 0);
    const cplx got = ToStd(evaluate(&R, omega, Gamma));
    EXPECT_NEAR(std::abs(got - want), 0, 1e-12 * std::abs(want)) << omega << " " << Gamma;
  }
}

// Eigenvalues of a Hermitian dense matrix, ascending.
std::vector<double> Eigenvalues(Dense d) {
  // The matrix is taken by value because zheev_ overwrites its input. The workspaces satisfy
  // LAPACK's minima of 2n - 1 and 3n - 2: for n = 5 they are 20 against 9 and 15 against 13.
  int n = static_cast<int>(d.rows), lwork = 4 * n, info = 0;
  std::vector<double> w(n), rwork(3 * n);
  std::vector<Complex16> work(lwork);
  // LAPACK reads the array by columns, which for a Hermitian matrix amounts to its complex
  // conjugate. That has the same real eigenvalues, so no transposition is needed; the eigenvectors
  // would differ, but "N" does not ask for them.
  zheev_("N", "U", &n, reinterpret_cast<Complex16*>(d.v.data()), &n, w.data(), work.data(), &lwork,
         rwork.data(), &info, 1, 1);
  EXPECT_EQ(info, 0);
  return w;
}

}  // namespace

TEST(MatrixToChain, TwoByTwoRealChainAndStar) {
  const double e0 = -0.3, e1 = 1.1;
  // Both signs of the coupling must give the same positive b. The sign moves into the second row
  // of U instead: for v = -0.7 that row is (0, -1), and (-0.7)(-1) = 0.7.
  for (double v : {0.7, -0.7}) {
    SCOPED_TRACE(v);
    MatrixType H = MatrixOf(Dense{2, 2, {e0, v, v, e1}}, false);
    MatrixType U, W;
    TriDiagonalMatrixType T;
    AndersonMatrixType A;
    ASSERT_EQ(TriDiagonalize(H, &U, &T), 0);
    ASSERT_EQ(MatrixToAndersonMatrix(H, &W, &A), 0);
    EXPECT_EQ(T.N, 2u);
    EXPECT_DOUBLE_EQ(T.a[1], e0);
    EXPECT_DOUBLE_EQ(T.b[1], std::fabs(v));
    EXPECT_DOUBLE_EQ(T.a[2], e1);
    EXPECT_EQ(A.N, 2u);
    EXPECT_DOUBLE_EQ(A.a[1], e0);
    EXPECT_DOUBLE_EQ(A.a[2], e1);
    EXPECT_DOUBLE_EQ(A.b[1], std::fabs(v));
    // With the first state fixed, a real matrix of order 2 leaves only a sign to choose for the
    // second one, so the comparison can be exact.
    for (const MatrixType* m : {&U, &W})
      EXPECT_EQ(MaxDeviation(DenseOf(*m), Dense{2, 2, {1, 0, 0, v > 0 ? 1.0 : -1.0}}), 0);
    // MatrixOf sets no name, so the labels end in the default name "Matrix".
    EXPECT_EQ(std::string(T.name), "TriDiagonal form of Matrix");
    EXPECT_EQ(std::string(U.Name), "TriDiagonalizer of Matrix");
    EXPECT_EQ(std::string(W.Name), "Eigenvectors of Minor of Matrix");
    for (MatrixType* m : {&H, &U, &W}) FreeMatrix(m);
    FreeTriDiagonalMatrix(&T);
    FreeAndersonMatrix(&A);
  }
}

TEST(MatrixToChain, ImaginaryCouplingBecomesReal) {
  // H[0][1] = i v: both forms couple with v, through the state (0, -i).
  const double v = 0.4;
  MatrixType H = MatrixOf(Dense{2, 2, {0.2, cplx(0, v), cplx(0, -v), -0.5}}, true);
  MatrixType U, W;
  TriDiagonalMatrixType T;
  AndersonMatrixType A;
  ASSERT_EQ(TriDiagonalize(H, &U, &T), 0);
  ASSERT_EQ(MatrixToAndersonMatrix(H, &W, &A), 0);
  EXPECT_NEAR(T.b[1], v, 1e-15);
  EXPECT_NEAR(A.b[1], v, 1e-15);
  for (const MatrixType* m : {&U, &W}) {
    EXPECT_LT(MaxDeviation(DenseOf(*m), Dense{2, 2, {1, 0, 0, cplx(0, -1)}}), 1e-15);
    // Traced by hand, the element is H[0][1] U[1][1] = (0.4i)(-i) = 0.4. Conjugating the other
    // factor would give (0.4i)(i) = -0.4, so this case pins down which side of the transformation
    // carries the conjugate.
    EXPECT_LT(std::abs(Transformed(H, *m)(0, 1) - v), 1e-15);
  }
  for (MatrixType* m : {&H, &U, &W}) FreeMatrix(m);
  FreeTriDiagonalMatrix(&T);
  FreeAndersonMatrix(&A);
}

TEST(MatrixToChain, RandomHermitianOrderSix) {
  for (bool complex : {false, true}) {
    SCOPED_TRACE(complex);
    MatrixType H = RandomHermitianMatrix(6, complex, complex ? 11 : 12);
    MatrixType U, W;
    TriDiagonalMatrixType T;
    AndersonMatrixType A;
    ASSERT_EQ(TriDiagonalize(H, &U, &T), 0);
    ASSERT_EQ(MatrixToAndersonMatrix(H, &W, &A), 0);
    EXPECT_EQ(U.IsComplex, H.IsComplex);
    EXPECT_EQ(W.IsComplex, H.IsComplex);
    ExpectUnitary(U);
    ExpectUnitary(W);
    // The chain and the star are each checked twice: through their own transformation against H,
    // and below through G(z), which does not use U or W.
    ExpectChainOf(H, U, T, 1e-13);
    ExpectStarOf(H, W, A, 1e-13);
    ExpectSameGreensFunction(H, T, [](const TriDiagonalMatrixType* R, double w, double g) {
      return EvaluateTriDiagonalMatrix(R, w, g);
    });
    ExpectSameGreensFunction(H, A, [](const AndersonMatrixType* R, double w, double g) {
      return EvaluateAndersonMatrix(R, w, g);
    });
    for (MatrixType* m : {&H, &U, &W}) FreeMatrix(m);
    FreeTriDiagonalMatrix(&T);
    FreeAndersonMatrix(&A);
  }
}

TEST(MatrixToChain, ClosedKrylovSpaceGoesOnWithAFreshDirection) {
  {
    // Diagonal: the first vector is an eigenvector, every coupling vanishes.
    MatrixType H = MatrixOf(Dense{3, 3, {1, 0, 0, 0, 2, 0, 0, 0, 3}}, false);
    MatrixType U;
    TriDiagonalMatrixType T;
    ASSERT_EQ(TriDiagonalize(H, &U, &T), 0);
    // The first state is already an eigenvector with eigenvalue 1, so the values are exact and no
    // tolerance is allowed.
    EXPECT_EQ(T.a[1], 1);
    EXPECT_EQ(T.b[1], 0);
    EXPECT_EQ(T.b[2], 0);
    ExpectUnitary(U);
    ExpectChainOf(H, U, T, 1e-15);
    for (const auto& [omega, Gamma] : Energies()) {
      const cplx g = ToStd(EvaluateTriDiagonalMatrix(&T, omega, Gamma));
      // With b[1] = 0 the levels 2 and 3 cannot reach the first state, which leaves G(z) = 1 / (z
      // - 1).
      EXPECT_NEAR(std::abs(g - 1.0 / (Z(omega, Gamma) - 1.0)), 0, 1e-14);
    }
    FreeMatrix(&H);
    FreeMatrix(&U);
    FreeTriDiagonalMatrix(&T);
  }
  // Block diagonal, the first block of order 2: the chain closes after two states and goes on
  // in the other block, so its matrix keeps all eigenvalues of H.
  for (bool complex : {false, true}) {
    SCOPED_TRACE(complex);
    std::mt19937 gen(5);
    const Dense first = RandomHermitian(2, complex, gen), rest = RandomHermitian(3, complex, gen);
    Dense h{5, 5, std::vector<cplx>(25)};
    for (size_t i = 0; i < 2; ++i)
      for (size_t j = 0; j < 2; ++j) h(i, j) = first(i, j);
    for (size_t i = 0; i < 3; ++i)
      for (size_t j = 0; j < 3; ++j) h(2 + i, 2 + j) = rest(i, j);
    // States 0 and 1 form one block and states 2 to 4 the other, with zeros between them, so
    // repeated action of H on the first state never leaves the first block.
    MatrixType H = MatrixOf(h, complex);
    MatrixType U;
    TriDiagonalMatrixType T;
    ASSERT_EQ(TriDiagonalize(H, &U, &T), 0);
    // The coupling must be exactly zero, not merely small: normalizing a remainder made of
    // rounding noise would produce a meaningless direction with a spurious coupling.
    EXPECT_EQ(T.b[2], 0);
    // A clearly nonzero first coupling shows that the chain closes after two states and not
    // already after one.
    EXPECT_GT(T.b[1], 0.1);
    ExpectUnitary(U);
    ExpectChainOf(H, U, T, 1e-13);
    Dense chain{5, 5, std::vector<cplx>(25)};
    for (size_t i = 0; i < 5; ++i) chain(i, i) = T.a[i + 1];
    // b[i] joins the zero-based states i - 1 and i, so b[1] goes to (0, 1) and (1, 0).
    for (size_t i = 1; i < 5; ++i) chain(i - 1, i) = chain(i, i - 1) = T.b[i];
    // G(z) of the first state depends on the first block alone and would not notice a wrong
    // continuation. The spectrum does: it must also contain the three eigenvalues of the second
    // block. Both lists ascend, so they can be compared index by index.
    const std::vector<double> want = Eigenvalues(h), got = Eigenvalues(chain);
    for (size_t k = 0; k < 5; ++k) EXPECT_NEAR(got[k], want[k], 1e-13);
    ExpectSameGreensFunction(H, T, [](const TriDiagonalMatrixType* R, double w, double g) {
      return EvaluateTriDiagonalMatrix(R, w, g);
    });
    FreeMatrix(&H);
    FreeMatrix(&U);
    FreeTriDiagonalMatrix(&T);
  }
}

// An order of one has no couplings and no bath, so both forms reduce to the single level and both
// transformations to the number 1.
TEST(MatrixToChain, OrderOne) {
  MatrixType H = MatrixOf(Dense{1, 1, {2.5}}, false), U, W;
  TriDiagonalMatrixType T;
  AndersonMatrixType A;
  ASSERT_EQ(TriDiagonalize(H, &U, &T), 0);
  ASSERT_EQ(MatrixToAndersonMatrix(H, &W, &A), 0);
  EXPECT_EQ(T.a[1], 2.5);
  EXPECT_EQ(A.a[1], 2.5);
  EXPECT_EQ(U.Re[0][0], 1);
  EXPECT_EQ(W.Re[0][0], 1);
  for (MatrixType* m : {&H, &U, &W}) FreeMatrix(m);
  FreeTriDiagonalMatrix(&T);
  FreeAndersonMatrix(&A);
}

TEST(MatrixToChain, RefusedInputs) {
  MatrixType wide = MatrixOf(Dense{2, 3, std::vector<cplx>(6, 1.0)}, false);
  MatrixType U, W, second;
  TriDiagonalMatrixType T;
  AndersonMatrixType A;
  DoubleTriDiagonalMatrixType D;
  // The chain functions refuse a non-square matrix silently with 2, whereas the star prints a
  // message and returns 1. The refused calls leave U and T owning nothing, which is why the same
  // objects can be passed again below.
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(TriDiagonalize(wide, &U, &T), 2); }), "");
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(MatrixToTriDiagonalMatrix(wide, &U, &T), 2); }), "");
  EXPECT_EQ(U.Re, nullptr);
  EXPECT_EQ(T.a, nullptr);
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(MatrixToAndersonMatrix(wide, &W, &A), 1); }),
            "MatrixToAndersonMatrix called with non-square matrix\nERORR!!!!!!\n");
  EXPECT_EQ(W.Re, nullptr);
  EXPECT_EQ(A.a, nullptr);
  // This matrix never goes through InitMatrix, so it has order 0; being square, it gets past the
  // shape check and meets the separate refusal of an empty matrix.
  MatrixType empty;
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(TriDiagonalize(empty, &U, &T), 1); }),
            "TriDiagonalize called with a matrix of order 0\n");
  EXPECT_EQ(U.Re, nullptr);
  EXPECT_EQ(T.a, nullptr);

  MatrixType H = RandomHermitianMatrix(3, false, 3);
  EXPECT_EQ(CapturedStdout([&] {
              // These two forms return 1 without a message even for a valid Hermitian matrix, and
              // their results must still own nothing.
              EXPECT_EQ(MatrixToTriDiagonalMatrixNonOrthogonal(H, &T), 1);
              EXPECT_EQ(MatrixToDoubleTriDiagonalMatrixNoOverlap(H, &U, &second, &D, 0.0), 1);
            }),
            "");
  EXPECT_EQ(T.a, nullptr);
  EXPECT_EQ(U.Re, nullptr);
  EXPECT_EQ(second.Re, nullptr);
  EXPECT_EQ(D.val.a, nullptr);
  FreeMatrix(&H);
  FreeMatrix(&wide);
}

TEST(MatrixToChain, NonFiniteResultsAreRefused) {
  // A NaN outside the bath, or elements whose products overflow the chain's norms, never give a
  // chain or star reported as made: the records then own nothing. (A NaN in the bath stops the
  // star at the eigen-solver instead, which leaves its records for the caller to release.)
  for (bool complex : {false, true}) {
    SCOPED_TRACE(complex);
    // The cases are a NaN in the impurity level, a NaN in a coupling, and a finite coupling whose
    // square, 1e308 times 1e308, overflows to infinity.
    for (auto [i, j, x] : {std::tuple<int, int, double>{0, 0, NAN}, {1, 0, NAN}, {0, 1, 1e308}}) {
      MatrixType H = RandomHermitianMatrix(4, complex, 8);
      // Both mirrored elements are set so that the real part stays symmetric and the result does
      // not depend on which triangle is read.
      H.Re[i][j] = H.Re[j][i] = x;
      const bool star = std::isnan(x);
      MatrixType U, W;
      TriDiagonalMatrixType T;
      AndersonMatrixType A;
      StdoutCapture capture;
      EXPECT_EQ(TriDiagonalize(H, &U, &T), 1);
      // The star is called only for the NaN cases; in the overflow case W and A stay as
      // constructed.
      if (star) {
        EXPECT_EQ(MatrixToAndersonMatrix(H, &W, &A), 1);
      }
      const std::string out = capture.Text();
      // One capture spans both calls, so the chain's message must open the text, while the star's
      // may stand anywhere after it.
      EXPECT_EQ(out.find("TriDiagonalize failed: NaN, infinite or too large elements in matrix Matrix\n"), 0u)
          << out;
      if (star) {
        EXPECT_NE(out.find("MatrixToAndersonMatrix failed: NaN, infinite or too large elements"),
                  std::string::npos)
            << out;
      }
      EXPECT_EQ(U.Re, nullptr);
      EXPECT_EQ(T.a, nullptr);
      EXPECT_EQ(W.Re, nullptr);
      EXPECT_EQ(A.a, nullptr);
      FreeMatrix(&H);
    }
    MatrixType H = RandomHermitianMatrix(4, complex, 9), W;
    // Index 2 lies in the bath, which the star diagonalizes, so the NaN reaches the eigen-solver
    // and its retry.
    H.Re[2][2] = NAN;
    AndersonMatrixType A;
    const std::string out = CapturedStdout([&] { EXPECT_EQ(MatrixToAndersonMatrix(H, &W, &A), 1); });
    const std::string first =
        complex ? "zheev failed in Eigensystem" : "dseyv failed in MatrixToAndersonMatrix";
    const std::string also =
        complex ? "also zheevd failed in Eigensystem" : "also dsyevd failed in MatrixToAndersonMatrix";
    // The info numbers are LAPACK's own here, not forced ones, so the text is matched only up to
    // them.
    EXPECT_EQ(out.find(first + " with info value "), 0u) << out;
    EXPECT_NE(out.find("While working on matrix Matrix\ncontinue diagonalization with " +
                       std::string(complex ? "zheevd" : "dsyvd") + "\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(also + " with info value "), std::string::npos) << out;
    // The closing marker is 16 characters long including its newline, and nothing may be printed
    // after it.
    EXPECT_EQ(out.substr(out.size() - 16), "ERORR!!!!!!!!!!\n");
    FreeMatrix(&W);
    FreeAndersonMatrix(&A);
    FreeMatrix(&H);
  }
}
