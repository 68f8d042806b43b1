// Compact transposes, the LAPACK inverse, scaling, sums and shifted sums.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "core/CompactFixtures.h"
#include "core/CompactMatrixElementwise.h"
#include "core/CompactMatrixProducts.h"

using namespace fixtures;

TEST(CompactMatrixElementwise, TransposesOfEveryShape) {
  CompactMatrixType row = Make(1, 2, true, {1, 2, 3, 4});
  ASSERT_EQ(CompactMatrixTranspose(&row), 0);
  EXPECT_EQ(row.Ni, 2u);
  EXPECT_EQ(row.Nj, 1u);
  EXPECT_EQ(Snapshot(row), (std::vector<double>{1, 2, 3, 4}));  // not conjugated
  ASSERT_EQ(CompactMatrixConjugateTranspose(&row), 0);
  EXPECT_EQ(Snapshot(row), (std::vector<double>{1, -2, 3, -4}));
  EXPECT_EQ(row.Ni, 1u);

  for (bool complex : {false, true}) {
    for (unsigned ni : {3u, 2u}) {  // square in place, and rectangular through a new block
      CompactMatrixType M = Filled(ni, 3, complex, 1);
      const Dense m = ToDense(M);
      ASSERT_EQ(CompactMatrixConjugateTranspose(&M), 0);
      EXPECT_EQ(MaxDiff(M, Op('C', m)), 0.0);
      ASSERT_EQ(CompactMatrixTranspose(&M), 0);
      EXPECT_EQ(MaxDiff(M, Op('*', m)), 0.0);
      FreeCompactMatrix(&M);
    }
  }
  CompactMatrixType empty = Filled(0, 3, false, 1);
  ASSERT_EQ(CompactMatrixTranspose(&empty), 0);
  EXPECT_EQ(empty.Ni, 3u);
  EXPECT_EQ(empty.Nj, 0u);
  FreeCompactMatrix(&empty);
  FreeCompactMatrix(&row);
}

TEST(CompactMatrixElementwise, InverseTimesMatrixIsTheIdentity) {
  CompactMatrixType M = Make(2, 2, false, {4, 7, 2, 6});
  EXPECT_EQ(CompactMatrixInverse(&M), 0.0);
  const std::vector<double> expect = {0.6, -0.7, -0.2, 0.4};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(Snapshot(M)[k], expect[k], 1e-15);
  FreeCompactMatrix(&M);

  for (bool complex : {false, true}) {
    // Diagonally dominant, so well conditioned.
    CompactMatrixType A = Filled(5, 5, complex, 2);
    for (int k = 0; k < 5; ++k) static_cast<double*>(A.Data)[(k * 5 + k) * (complex ? 2 : 1)] += 4;
    CompactMatrixType Inv, P, Q;
    ASSERT_EQ(CompactMatrixCopy(A, &Inv), 0);
    ASSERT_EQ(CompactMatrixInverse(&Inv), 0.0);
    ASSERT_EQ(CompactMatrixMultiply('N', 'N', &Inv, &A, &P), 0);
    ASSERT_EQ(CompactMatrixMultiply('N', 'N', &A, &Inv, &Q), 0);
    EXPECT_LT(MaxDiff(P, Identity(5)), 1e-14);
    EXPECT_LT(MaxDiff(Q, Identity(5)), 1e-14);
    for (auto* m : {&A, &Inv, &P, &Q}) FreeCompactMatrix(m);
  }
}

TEST(CompactMatrixElementwise, InverseFailuresAreReported) {
  CompactMatrixType singular = Make(2, 2, false, {1, 2, 2, 4});
  CompactMatrixType csingular = Make(2, 2, true, {1, 1, 2, 2, 1, 1, 2, 2});
  CompactMatrixType wide = Filled(2, 3, false, 1);
  StdoutCapture failures;
  EXPECT_EQ(CompactMatrixInverse(&singular), 1.0);
  EXPECT_EQ(CompactMatrixInverse(&csingular), 1.0);
  EXPECT_EQ(CompactMatrixInverse(&wide), -1.0);
  EXPECT_EQ(failures.Text(),
            "dgetrf failed in CompactMatrixInverse with INFO 2\n"
            "zgetrf failed in CompactMatrixInverse with INFO 2\n"
            "In CompactMatrixInverse tried to inverse a rectangular matrix Ni=2, Nj=3\n");
  // The empty matrix is its own inverse and never reaches LAPACK with a zero workspace.
  CompactMatrixType empty = Filled(0, 0, true, 1);
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(CompactMatrixInverse(&empty), 0.0); }), "");
  for (auto* m : {&singular, &csingular, &wide, &empty}) FreeCompactMatrix(m);
}

// A singular matrix with inexact elements is refused whether the elimination ends on a pivot
// of exactly zero or of a few ulps (which the BLAS kernel decides); an ill-conditioned but
// regular one is inverted.
TEST(CompactMatrixElementwise, SingularityDoesNotRestOnAnExactZeroPivot) {
  for (bool complex : {false, true}) {
    for (unsigned n : {3u, 4u, 6u, 9u}) {
      for (unsigned rank = 1; rank < n; ++rank) {
        // A sum of rank outer products u v^T of irregular vectors: exactly singular.
        const unsigned w = complex ? 2 : 1;
        std::vector<double> a(static_cast<size_t>(n) * n * w, 0.0);
        for (unsigned r = 0; r < rank; ++r)
          for (unsigned i = 0; i < n; ++i)
            for (unsigned j = 0; j < n; ++j) {
              const double u = std::sin(1.3 * i + 0.7 * r + n), v = std::cos(2.1 * j + 1.9 * r + n);
              const double ui = complex ? std::cos(0.9 * i + r) : 0, vi = complex ? std::sin(1.1 * j - r) : 0;
              double* x = &a[(i * n + j) * w];
              x[0] += u * v - ui * vi;
              if (complex) x[1] += u * vi + ui * v;
            }
        CompactMatrixType M = Make(n, n, complex, a);
        StdoutCapture quiet;
        EXPECT_EQ(CompactMatrixInverse(&M), 1.0)
            << "order " << n << ", rank " << rank << ", complex " << complex;
        FreeCompactMatrix(&M);
      }
    }
  }
  // The Hilbert matrix of order 8 has the condition number 1.5e10: 1/(i + j + 1) and back.
  const unsigned n = 8;
  std::vector<double> h(n * n);
  for (unsigned i = 0; i < n; ++i)
    for (unsigned j = 0; j < n; ++j) h[i * n + j] = 1.0 / (i + j + 1);
  CompactMatrixType H = Make(n, n, false, h), Inv, P;
  ASSERT_EQ(CompactMatrixCopy(H, &Inv), 0);
  ASSERT_EQ(CompactMatrixInverse(&Inv), 0.0);
  ASSERT_EQ(CompactMatrixMultiply('N', 'N', &Inv, &H, &P), 0);
  EXPECT_LT(MaxDiff(P, Identity(n)), 1e-5);
  for (auto* m : {&H, &Inv, &P}) FreeCompactMatrix(m);
}

// The largest componentwise residual of X as the inverse of A, |A X - 1|_ij / (|A| |X|)_ij and
// the same for X A: rounding bounds it by a small multiple of n eps however A's rows and
// columns are scaled, so it tests every element of the inverse, the smallest ones included.
double ComponentwiseResidual(const CompactMatrixType& A, const CompactMatrixType& X) {
  const Dense a = ToDense(A), x = ToDense(X);
  const auto modulus = [](Complex16 z) { return std::hypot(z.re, z.im); };  // no overflow at 1e300
  double worst = 0;
  for (const auto& [l, r] : {std::pair{&a, &x}, std::pair{&x, &a}}) {
    for (size_t i = 0; i < a.ni; ++i)
      for (size_t j = 0; j < a.ni; ++j) {
        Complex16 sum{i == j ? -1.0 : 0.0, 0};
        double size = 0;
        for (size_t k = 0; k < a.ni; ++k) {
          sum += (*l)(i, k) * (*r)(k, j);
          size += modulus((*l)(i, k)) * modulus((*r)(k, j));
        }
        worst = std::fmax(worst, size > 0 ? modulus(sum) / size : (modulus(sum) > 0 ? INFINITY : 0.0));
      }
  }
  return worst;
}

// D_r M D_c for the irregular, diagonally dominant M of order 3 and row and column scales
// spanning 1e300: as well posed as M itself, and nothing a largest element could judge.
std::vector<double> Graded(bool complex, double rank1) {
  const double rows[] = {1e-150, 1, 1e150}, columns[] = {1e100, 1, 1e-100};
  const unsigned w = complex ? 2 : 1;
  CompactMatrixType F = Filled(3, 3, complex, 5);
  std::vector<double> a = Snapshot(F);
  FreeCompactMatrix(&F);
  for (unsigned i = 0; i < 3; ++i)
    for (unsigned j = 0; j < 3; ++j)
      for (unsigned p = 0; p < w; ++p) {
        double& x = a[(i * 3 + j) * w + p];
        // rank1 != 0: the singular u v^T with u_i = 1 + i, v_j = rank1 + j, in place of M.
        if (rank1 != 0)
          x = p == 0 ? (1.0 + i) * (rank1 + j) : 0.0;
        else if (i == j && p == 0)
          x += 4;
        x *= rows[i] * columns[j];
      }
  return a;
}

// A diagonal matrix, one whose rows or columns differ in size by many orders, or one that is
// graded across the range of doubles is as well posed as its equilibrated form and is
// inverted to rounding; a singular one is refused at any scaling, and so is one whose inverse
// does not fit in the doubles or that holds an element that is not a number.
TEST(CompactMatrixElementwise, BadlyScaledMatricesAreInvertedAndSingularOnesRefused) {
  const double nan = std::nan(""), inf = INFINITY;
  struct Case {
    const char* what;
    unsigned n;
    bool complex;
    std::vector<double> a;
    double result;
    const char* message;  // printed on a refusal
  };
  const std::vector<Case> cases = {
      {"{{1e15, 0}, {0, 1}}", 2, false, {1e15, 0, 0, 1}, 0.0, ""},
      {"{{1, 0}, {0, 1e-15}}", 2, false, {1, 0, 0, 1e-15}, 0.0, ""},
      {"{{2e12, 1}, {1, 3e-3}}", 2, false, {2e12, 1, 1, 3e-3}, 0.0, ""},
      {"diag(1e-300, 1e300)", 2, false, {1e-300, 0, 0, 1e300}, 0.0, ""},
      {"complex diag(1e-300 i, 1e300)", 2, true, {0, 1e-300, 0, 0, 0, 0, 1e300, 0}, 0.0, ""},
      {"columns of sizes 1e15 and 1", 2, false, {1e15, 1, 1e15, 2}, 0.0, ""},
      {"graded real", 3, false, Graded(false, 0), 0.0, ""},
      {"graded complex", 3, true, Graded(true, 0), 0.0, ""},
      {"graded singular", 3, false, Graded(false, 0.3), 1.0, "in CompactMatrixInverse"},
      {"graded complex singular", 3, true, Graded(true, 0.7), 1.0, "in CompactMatrixInverse"},
      {"{{1, 1}, {1, 1 + 2 eps}}",
       2,
       false,
       {1, 1, 1, 1 + 4.440892098500626e-16},
       1.0,
       "in CompactMatrixInverse"},
      {"inverse beyond the doubles", 2, false, {1e-310, 0, 0, 1}, 1.0, "beyond the range of doubles"},
      {"a NaN element", 2, false, {1, nan, 0, 1}, 1.0, "not finite"},
      {"an infinite element", 2, true, {1, 0, 0, 0, 0, 0, 1, inf}, 1.0, "not finite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CompactMatrixType A = Make(c.n, c.n, c.complex, c.a), X;
    ASSERT_EQ(CompactMatrixCopy(A, &X), 0);
    double result = -1;
    const std::string printed = CapturedStdout([&] { result = CompactMatrixInverse(&X); });
    EXPECT_EQ(result, c.result) << printed;
    if (result == 0.0 && c.result == 0.0) {
      EXPECT_EQ(printed, "");
      EXPECT_LT(ComponentwiseResidual(A, X), 4 * c.n * 2.220446049250313e-16);
    } else if (c.result != 0.0) {
      EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
    }
    FreeCompactMatrix(&A);
    FreeCompactMatrix(&X);
  }
}

TEST(CompactMatrixElementwise, ScalingKeepsRealDataRealUntilAPhaseArrives) {
  CompactMatrixType M = Make(1, 2, false, {1, 2});
  CompactMatrixScaleComplex(&M, Complex16{2, 0});
  EXPECT_EQ(M.IsComplex, 0);
  EXPECT_EQ(Snapshot(M), (std::vector<double>{2, 4}));
  CompactMatrixScaleComplex(&M, Complex16{0, 1});
  EXPECT_EQ(M.IsComplex, 1);
  EXPECT_EQ(Snapshot(M), (std::vector<double>{0, 2, 0, 4}));
  CompactMatrixScaleComplex(&M, Complex16{0, 1});  // i * 2i = -2
  EXPECT_EQ(Snapshot(M), (std::vector<double>{-2, 0, -4, 0}));
  CompactMatrixScale(&M, -0.5);
  EXPECT_EQ(Snapshot(M), (std::vector<double>{1, -0.0, 2, -0.0}));
  FreeCompactMatrix(&M);
}

TEST(CompactMatrixElementwise, SumsAndDifferences) {
  CompactMatrixType M = Make(2, 2, false, {1, 2, 3, 4}), B = Make(2, 2, true, {1, 1, 0, 2, 0, 0, 1, -1});
  ASSERT_EQ(CompactMatrixAdd(&M, &B), 0);
  EXPECT_EQ(M.IsComplex, 1);
  EXPECT_EQ(Snapshot(M), (std::vector<double>{2, 1, 2, 2, 3, 0, 5, -1}));
  CompactMatrixType R = Make(2, 2, false, {1, 1, 1, 1});
  ASSERT_EQ(CompactMatrixSub(&M, &R), 0);  // a real B touches only the real parts
  EXPECT_EQ(Snapshot(M), (std::vector<double>{1, 1, 1, 2, 2, 0, 4, -1}));
  ASSERT_EQ(CompactMatrixSub(&M, &M), 0);
  EXPECT_EQ(MaxDiff(M, Zero(2, 2)), 0.0);

  CompactMatrixType W = Filled(2, 3, false, 1);
  StdoutCapture refusals;
  EXPECT_EQ(CompactMatrixAdd(&R, &W), 1);
  EXPECT_EQ(CompactMatrixSub(&R, &W), 1);
  EXPECT_EQ(refusals.Text(),
            "Error in CompactMatrixAdd can not add matrices with different dimensions\n"
            "Error in CompactMatrixSub can not subtract matrices with different dimensions\n");
  for (auto* m : {&M, &B, &R, &W}) FreeCompactMatrix(m);
}

TEST(CompactMatrixElementwise, ShiftedWeightedSum) {
  CompactMatrixType M = Make(2, 2, false, {0, 0, 0, 0}), B = Make(1, 1, false, {3});
  ASSERT_EQ(CompactMatrixAddShifted(&M, B, 2, 0, 1, 1), 0);
  EXPECT_EQ(M.IsComplex, 0);
  EXPECT_EQ(Snapshot(M), (std::vector<double>{0, 0, 0, 6}));
  ASSERT_EQ(CompactMatrixAddShifted(&M, B, 0, 1, 0, 1), 0);  // an imaginary weight
  EXPECT_EQ(Snapshot(M), (std::vector<double>{0, 0, 0, 3, 0, 0, 6, 0}));
  CompactMatrixType C = Make(1, 2, true, {1, 1, 0, 1});
  ASSERT_EQ(CompactMatrixAddShifted(&M, C, 0, 1, 1, 0), 0);  // i (1 + i) = -1 + i, i i = -1
  EXPECT_EQ(Snapshot(M), (std::vector<double>{0, 0, 0, 3, -1, 1, 5, 0}));

  const std::vector<double> before = Snapshot(M);
  StdoutCapture refusals;
  EXPECT_EQ(CompactMatrixAddShifted(&M, C, 1, 0, 0, 1), 1);
  EXPECT_EQ(CompactMatrixAddShifted(&M, B, 1, 0, -1, 0), 1);
  EXPECT_EQ(
      refusals.Text(),
      "Matrix B shifted does not fit in matrix M\nM.Ni= 2 M.Nj= 2 B.Ni= 1 B.Nj= 2 ishift= 0 jshift= 1\n"
      "Matrix B shifted does not fit in matrix M\nM.Ni= 2 M.Nj= 2 B.Ni= 1 B.Nj= 1 ishift= -1 jshift= 0\n");
  EXPECT_EQ(Snapshot(M), before);
  for (auto* m : {&M, &B, &C}) FreeCompactMatrix(m);
}
