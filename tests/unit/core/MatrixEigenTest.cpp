// Dense eigen-solvers of MatrixType: analytic spectra, H v = E v for H itself, the triangle that
// is read, generalised problems and their Cholesky factor, singular overlaps, the rotation into
// the overlap eigenbasis, the rotation-method checks and the move into compact storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "MatrixFixtures.h"
#include "TestSupport.h"
#include "core/MatrixAlgebra.h"
#include "core/MatrixEigen.h"
#include "core/MatrixProducts.h"

using fixtures::Dense;
using fixtures::HermitianMatrix;
using fixtures::IrregularMatrix;
using fixtures::MakeMatrix;
using fixtures::MaxDiff;
using fixtures::Mul;
using fixtures::Op;
using fixtures::ToDense;

namespace {

constexpr double kTol = 1e-12;

// Row k of V as a column vector.
Dense Row(const MatrixType& V, size_t k) {
  Dense r = fixtures::Zero(V.Nj, 1);
  for (size_t i = 0; i < V.Nj; ++i) r(i, 0) = fixtures::At(V, k, i);
  return r;
}

// Largest |H v_k - E_k S v_k| over the rows of V (S the identity when null).
double Residual(const MatrixType& H, const MatrixType* S, const MatrixType& V, const double* E, size_t rows) {
  double worst = 0;
  const Dense h = ToDense(H);
  for (size_t k = 0; k < rows; ++k) {
    const Dense v = Row(V, k);
    const Dense sv = S != nullptr ? Mul(ToDense(*S), v) : v;
    const Dense hv = Mul(h, v);
    for (size_t i = 0; i < v.ni; ++i) worst = std::max(worst, Cabs(hv(i, 0) - E[k] * sv(i, 0)));
  }
  return worst;
}

// sum_i conj(V[k][i]) (S V[l])_i for all k, l, against the identity.
double GramError(const MatrixType& V, const MatrixType* S, size_t rows) {
  double worst = 0;
  for (size_t k = 0; k < rows; ++k)
    for (size_t l = 0; l < rows; ++l) {
      const Dense vl = S != nullptr ? Mul(ToDense(*S), Row(V, l)) : Row(V, l);
      const Dense g = Mul(Op('C', Row(V, k)), vl);
      worst = std::max(worst, Cabs(g(0, 0) - Complex16{k == l ? 1.0 : 0.0, 0}));
    }
  return worst;
}

// A Hermitian positive definite overlap: 1 + small Hermitian part.
MatrixType Overlap(unsigned n, bool complex, double seed) {
  MatrixType S = HermitianMatrix(n, complex, seed);
  MatrixScalarMultiply(&S, 0.2, 0);
  for (unsigned k = 0; k < n; ++k) S.Re[k][k] += 1.0;
  return S;
}

}  // namespace

TEST(MatrixEigen, TridiagonalMatrixHasItsCosineSpectrum) {
  const unsigned n = 7;
  const double a = 0.3, b = -1.1;
  for (bool complex : {false, true}) {
    SCOPED_TRACE(complex);
    MatrixType H = MakeMatrix(n, n, {}, complex ? std::vector<double>(n * n, 0.0) : std::vector<double>{});
    for (unsigned i = 0; i < n; ++i) {
      H.Re[i][i] = a;
      if (i + 1 == n) continue;
      // A complex hopping of modulus |b| has the same spectrum.
      const double phase = complex ? 0.4 * (i + 1) : 0.0;
      H.Re[i + 1][i] = H.Re[i][i + 1] = b * std::cos(phase);
      if (complex) {
        H.Im[i + 1][i] = b * std::sin(phase);
        H.Im[i][i + 1] = -b * std::sin(phase);
      }
    }
    std::vector<double> expect;
    for (unsigned k = 1; k <= n; ++k) expect.push_back(a + 2 * b * std::cos(k * M_PI / (n + 1)));
    std::sort(expect.begin(), expect.end());
    MatrixType V;
    double E[n];
    ASSERT_EQ(Eigensystem(H, &V, E), 0);
    for (unsigned k = 0; k < n; ++k) EXPECT_NEAR(E[k], expect[k], kTol);
    EXPECT_LT(Residual(H, nullptr, V, E, n), kTol);
    FreeMatrix(&V);
    FreeMatrix(&H);
  }
}

TEST(MatrixEigen, RowsAreEigenvectorsOfTheMatrixItselfAndOnlyTheLowerTriangleIsRead) {
  for (bool complex : {false, true}) {
    SCOPED_TRACE(complex);
    const unsigned n = 6;
    MatrixType H = HermitianMatrix(n, complex, 0.8);
    H.ConstantPart = 3;
    std::strcpy(H.Name, "H");
    MatrixType V;
    double E[n];
    ASSERT_EQ(Eigensystem(H, &V, E), 0);
    EXPECT_EQ(V.IsComplex, complex ? 1 : 0);
    EXPECT_STREQ(V.Name, "Eigenvectors of H");
    EXPECT_TRUE(std::is_sorted(E, E + n));
    EXPECT_LT(Residual(H, nullptr, V, E, n), kTol);
    EXPECT_LT(GramError(V, nullptr, n), kTol);

    // Garbage above the diagonal and on the imaginary diagonal changes nothing, bit for bit.
    MatrixType G;
    ASSERT_EQ(MatrixCopy(&G, H), 0);
    for (unsigned i = 0; i < n; ++i) {
      for (unsigned j = i + 1; j < n; ++j) G.Re[i][j] = 100.0 + j;
      if (complex) G.Im[i][i] = 7.0;
    }
    MatrixType W;
    double F[n];
    ASSERT_EQ(MatrixToEigensystem(G, &W, F), 0);
    EXPECT_EQ(std::vector<double>(E, E + n), std::vector<double>(F, F + n));
    EXPECT_EQ(fixtures::Snapshot(V), fixtures::Snapshot(W));

    // The compact form solves the same problem; only a real result is renamed.
    CompactMatrixType C;
    double EC[n];
    ASSERT_EQ(EigensystemToCompact(H, &C, EC), 0);
    EXPECT_STREQ(C.Name, complex ? "H" : "Eigenvectors of H");
    EXPECT_EQ(std::vector<double>(E, E + n), std::vector<double>(EC, EC + n));
    MatrixType back;
    ASSERT_EQ(CompactMatrixCopyToMatrix(&back, C), 0);
    EXPECT_EQ(fixtures::Snapshot(V), fixtures::Snapshot(back));
    FreeCompactMatrix(&C);
    for (MatrixType* m : {&H, &V, &G, &W, &back}) FreeMatrix(m);
  }
}

TEST(MatrixEigen, NonSquareAndEmptyInputs) {
  MatrixType H = MakeMatrix(2, 3, {});
  MatrixType V;
  V.Ni = 9;  // untouched by the refusal
  double E[3];
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(Eigensystem(H, &V, E), 1); }),
            "Eigensystem called with non-square matrix\nERORR!!!!!!\n");
  EXPECT_EQ(V.Ni, 9u);
  CompactMatrixType C;
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(EigensystemToCompact(H, &C, E), 1); }),
            "EigensystemToCompact called with non-square matrix\nERORR!!!!!!\n");
  MatrixType T, Sroot;
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(GeneralizedEigensystem(H, H, &T, &Sroot, E), 1); }),
            "Generalized Eigensystem called with non-square matrix\nERORR!!!!!!\n");
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(GeneralizedEigenvalues(H, H, E), 1); }),
            "Generalized Eigenvalues called with non-square matrix\nERORR!!!!!!\n");
  MatrixType Sq = MakeMatrix(3, 3, {});
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(GeneralizedEigensystem(Sq, H, &T, &Sroot, E), 1); }),
            "Generalized Eigensystem called with an overlap of size 2x3 for a matrix of order 3\n");
  FreeMatrix(&H);
  FreeMatrix(&Sq);

  MatrixType empty = MakeMatrix(0, 0, {});
  MatrixType W;
  EXPECT_EQ(Eigensystem(empty, &W, E), 0);
  EXPECT_EQ(W.Ni, 0u);
  EXPECT_EQ(GeneralizedEigensystem(empty, empty, &T, &Sroot, E), 0);
}

TEST(MatrixEigen, GeneralizedTwoByTwoHasItsAnalyticEigenvalues) {
  const double a = 0.7, b = -0.4, s = 0.3;
  MatrixType M = MakeMatrix(2, 2, {a, b, b, a}), S = MakeMatrix(2, 2, {1, s, s, 1});
  std::vector<double> expect = {(a + b) / (1 + s), (a - b) / (1 - s)};
  std::sort(expect.begin(), expect.end());
  MatrixType T, Sroot;
  double E[2], F[2];
  ASSERT_EQ(MatrixToGeneralizedEigensystem(M, S, &T, &Sroot, E), 0);
  EXPECT_NEAR(E[0], expect[0], kTol);
  EXPECT_NEAR(E[1], expect[1], kTol);
  EXPECT_LT(Residual(M, &S, T, E, 2), kTol);
  EXPECT_LT(GramError(T, &S, 2), kTol);
  ASSERT_EQ(GeneralizedEigenvalues(M, S, F), 0);
  EXPECT_NEAR(F[0], E[0], kTol);
  EXPECT_NEAR(F[1], E[1], kTol);
  for (MatrixType* m : {&M, &S, &T, &Sroot}) FreeMatrix(m);
}

TEST(MatrixEigen, GeneralizedSolveAndCholeskyFactorOfAComplexOverlap) {
  for (int kinds = 0; kinds < 3; ++kinds) {  // both real, both complex, real M with complex S
    const bool cm = kinds == 1, cs = kinds >= 1;
    SCOPED_TRACE(kinds);
    const unsigned n = 5;
    MatrixType M = HermitianMatrix(n, cm, 1.9), S = Overlap(n, cs, 2.7);
    std::strcpy(M.Name, "M");
    std::strcpy(S.Name, "S");
    MatrixType T, Sroot;
    double E[n];
    ASSERT_EQ(GeneralizedEigensystem(M, S, &T, &Sroot, E), 0);
    EXPECT_STREQ(T.Name, "Eigenvectors of M");
    EXPECT_STREQ(Sroot.Name, "Sqrt of S");
    EXPECT_EQ(Sroot.IsComplex, cs ? 1 : 0);
    EXPECT_TRUE(std::is_sorted(E, E + n));
    EXPECT_LT(Residual(M, &S, T, E, n), kTol);
    EXPECT_LT(GramError(T, &S, n), kTol);
    // Sroot Sroot^dagger = S^T, Sroot lower triangular.
    const Dense r = ToDense(Sroot);
    EXPECT_LT(MaxDiff(Mul(r, Op('C', r)), Op('T', ToDense(S))), kTol);
    for (unsigned i = 0; i < n; ++i)
      for (unsigned j = i + 1; j < n; ++j) EXPECT_EQ(Cabs(r(i, j)), 0);
    for (MatrixType* m : {&M, &S, &T, &Sroot}) FreeMatrix(m);
  }
}

TEST(MatrixEigen, SingularOverlapKeepsTheStatesOfItsRange) {
  // S = B B^T projects onto the r orthonormal columns of B.
  const unsigned N = 6, r = 3;
  MatrixType rows = IrregularMatrix(r, N, false, 4.2);
  MatrixOrthonormalize(&rows);
  MatrixType B;
  ASSERT_EQ(MatrixCopy(&B, rows), 0);
  ASSERT_EQ(MatrixTranspose(&B), 0);  // N x r
  MatrixType S;
  ASSERT_EQ(MatrixMultiply(&S, B, rows), 0);
  // A negative definite H puts the removed states (at 0) well above the kept ones.
  MatrixType A = IrregularMatrix(N, N, false, 5.1), At, H;
  ASSERT_EQ(MatrixCopy(&At, A), 0);
  ASSERT_EQ(MatrixTranspose(&At), 0);
  ASSERT_EQ(MatrixMultiply(&H, A, At), 0);
  MatrixScalarMultiply(&H, -1, 0);
  for (unsigned k = 0; k < N; ++k) H.Re[k][k] -= 0.5;

  MatrixType V, Sroot;
  double E[N];
  std::string out;
  int result = -1;
  out = CapturedStdout([&] { result = GeneralizedEigensystemSingular(H, S, &V, &Sroot, E); });
  ASSERT_EQ(result, 0);
  EXPECT_NE(out.find("Number of states kept = 3\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Norm of basis ( 0...7):  1.000E+00  1.000E+00  1.000E+00 "), std::string::npos) << out;
  EXPECT_NE(out.find("\n..........\n"), std::string::npos);

  // The kept energies are the eigenvalues of B^T H B.
  MatrixType BH, BHB, W;
  ASSERT_EQ(MatrixMultiply(&BH, rows, H), 0);
  ASSERT_EQ(MatrixMultiply(&BHB, BH, B), 0);
  double expect[r];
  ASSERT_EQ(Eigensystem(BHB, &W, expect), 0);
  for (unsigned k = 0; k < r; ++k) EXPECT_NEAR(E[k], expect[k], 1e-11);
  for (unsigned k = r; k < N; ++k) EXPECT_NEAR(E[k], 0, 1e-11);
  ASSERT_EQ(V.Ni, N);
  // The kept states lie in the range of S and solve the problem projected onto it: S H v = E v.
  for (unsigned k = 0; k < r; ++k) {
    const Dense v = Row(V, k), sv = Mul(ToDense(S), v), shv = Mul(ToDense(S), Mul(ToDense(H), v));
    EXPECT_LT(MaxDiff(sv, v), 1e-11);
    for (unsigned i = 0; i < N; ++i) EXPECT_LT(Cabs(shv(i, 0) - E[k] * v(i, 0)), 1e-11);
  }
  EXPECT_LT(GramError(V, &S, r), 1e-11);
  for (unsigned k = r; k < N; ++k)
    for (unsigned i = 0; i < N; ++i) EXPECT_EQ(V.Re[k][i], 0);
  for (MatrixType* m : {&rows, &B, &S, &A, &At, &H, &V, &Sroot, &BH, &BHB, &W}) FreeMatrix(m);
}

TEST(MatrixEigen, SingularOverlapEdgeCases) {
  const unsigned N = 3;
  MatrixType H = HermitianMatrix(N, true, 6.6);
  MatrixType Z = MakeMatrix(N, N, {});
  MatrixType V, Sroot;
  double E[N];
  std::string out =
      CapturedStdout([&] { EXPECT_EQ(GeneralizedEigensystemSingular(H, Z, &V, &Sroot, E), 0); });
  EXPECT_NE(out.find("Singularity border =2.225E-306 : Number of states kept = 1\n"), std::string::npos)
      << out;
  FreeMatrix(&V);
  FreeMatrix(&Sroot);

  // A failing overlap solve ends the call at once, with nothing filled.
  MatrixType wide = MakeMatrix(N, N + 1, {});
  MatrixType V2, S2;
  out = CapturedStdout([&] { EXPECT_EQ(GeneralizedEigensystemSingular(H, wide, &V2, &S2, E), 1); });
  EXPECT_EQ(out,
            "Eigensystem called with non-square matrix\nERORR!!!!!!\n"
            "Eigensystem failed in GeneralizedEigensystemSingular\n");
  EXPECT_TRUE(isNullMatrix(V2));
  EXPECT_TRUE(isNullMatrix(S2));
  MatrixType tall = MakeMatrix(N + 1, N, {});
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(GeneralizedEigensystemSingular(H, tall, &V2, &S2, E), 1); }),
            "GeneralizedEigensystemSingular called with H of size 3x3 and S of size 4x3\n");
  for (MatrixType* m : {&H, &Z, &wide, &tall}) FreeMatrix(m);
}

TEST(MatrixEigen, RemoveStatesWithNegligibleNormRotatesIntoTheOverlapBasis) {
  const unsigned n = 4;
  MatrixType H = HermitianMatrix(n, true, 7.3), S = Overlap(n, true, 8.1);
  H.Weight = 0.5;
  const Dense h = ToDense(H), s = ToDense(S);
  MatrixType U;
  ASSERT_EQ(RemoveStatesWithNegligibleNorm(&H, &S, &U), 0);
  // S is diagonal with decreasing eigenvalues, and both are conj(U) X U^T.
  const Dense u = ToDense(U);
  EXPECT_LT(MaxDiff(S, Mul(Mul(Op('*', u), s), Op('T', u))), kTol);
  EXPECT_LT(MaxDiff(H, Mul(Mul(Op('*', u), h), Op('T', u))), kTol);
  for (unsigned i = 0; i < n; ++i)
    for (unsigned j = 0; j < n; ++j) EXPECT_LT(i != j ? Cabs(fixtures::At(S, i, j)) : 0.0, kTol);
  for (unsigned k = 0; k + 1 < n; ++k) EXPECT_GT(S.Re[k][k], S.Re[k + 1][k + 1]);
  EXPECT_EQ(H.Weight, 0.5);
  for (MatrixType* m : {&H, &S, &U}) FreeMatrix(m);

  // A failed solve leaves H and S as they were and U empty.
  MatrixType H2 = HermitianMatrix(2, false, 1.0), S2 = IrregularMatrix(2, 3, true, 2.0);
  const std::vector<double> h2 = fixtures::Snapshot(H2), s2 = fixtures::Snapshot(S2);
  MatrixType U2;
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(RemoveStatesWithNegligibleNorm(&H2, &S2, &U2), 1); }),
            "Eigensystem called with non-square matrix\nERORR!!!!!!\n"
            "Eigensystem failed in RemoveStatesWithNegligibleNorm\n");
  EXPECT_EQ(fixtures::Snapshot(H2), h2);
  EXPECT_EQ(fixtures::Snapshot(S2), s2);
  EXPECT_TRUE(isNullMatrix(U2));
  // So does an H that does not match S.
  MatrixType S3 = Overlap(3, false, 3.0);
  const std::vector<double> s3 = fixtures::Snapshot(S3);
  EXPECT_EQ(Quietly([&] { return RemoveStatesWithNegligibleNorm(&H2, &S3, &U2); }), 1);
  EXPECT_EQ(fixtures::Snapshot(H2), h2);
  EXPECT_EQ(fixtures::Snapshot(S3), s3);
  EXPECT_TRUE(isNullMatrix(U2));
  for (MatrixType* m : {&H2, &S2, &S3}) FreeMatrix(m);
}

TEST(MatrixEigen, RotationMethodChecks) {
  CompactMatrixType V = CompactzeroMatrix(5, 5);
  double values[5] = {1, 1, 2, 3, 3};
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(RotateStates(&V, 0, 1, "QRDecomposition"), 0); }), "");
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(RotateStates(&V, 0, 1, "QR"), 1); }),
            "ERROR: Unknown method in Rotate: QR");
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(RotateDegenerateStates(&V, values, 0, "QRDecomposition"), 0); }),
            "");
  // Groups {0, 1} and {3, 4}: one message each.
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(RotateDegenerateStates(&V, values, 0, "QR"), 0); }),
            "ERROR: Unknown method in Rotate: QRERROR: Unknown method in Rotate: QR");
  // Members are compared with the group's first value, not chained through neighbours:
  // 1, 1.6, 2.2, 2.8 at tolerance 1 are the groups {0, 1} and {2, 3}.
  double drift[5] = {1, 1.6, 2.2, 2.8, 20};
  EXPECT_EQ(CapturedStdout([&] { RotateDegenerateStates(&V, drift, 1.0, "x"); }),
            "ERROR: Unknown method in Rotate: xERROR: Unknown method in Rotate: x");
  FreeCompactMatrix(&V);
}

TEST(MatrixEigen, MatrixToCompactMatrixMovesTheStorage) {
  for (bool complex : {false, true}) {
    SCOPED_TRACE(complex);
    MatrixType A = IrregularMatrix(2, 3, complex, 9.9);
    std::strcpy(A.Name, "moved");
    A.ConstantPart = 1.5;
    A.Weight = 2.5;
    A.mu = -0.5;
    const Dense a = ToDense(A);
    const double* block = A.Re[0];
    CompactMatrixType C;
    ASSERT_EQ(MatrixToCompactMatrix(&A, &C), 0);
    EXPECT_TRUE(isNullMatrix(A));
    EXPECT_EQ(C.Ni, 2u);
    EXPECT_EQ(C.Nj, 3u);
    EXPECT_EQ(C.IsComplex, complex ? 1 : 0);
    EXPECT_STREQ(C.Name, "moved");
    EXPECT_EQ(C.ConstantPart, 1.5);
    EXPECT_EQ(C.Weight, 2.5);
    EXPECT_EQ(C.mu, -0.5);
    EXPECT_FALSE(C.NotOwned);
    EXPECT_EQ(C.Data == block, !complex);  // a real block is handed over, not copied
    EXPECT_EQ(fixtures::MaxDiff(C, a), 0);
    FreeMatrix(&A);  // empty now: harmless
    FreeCompactMatrix(&C);
  }
}
