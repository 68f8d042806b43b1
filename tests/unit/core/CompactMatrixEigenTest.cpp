// Compact eigen-solvers checked by their defining identities (A v = E v, orthonormal or
// biorthonormal rows, trace sum rule) and the matrix functions by exp(A) exp(-A) = 1,
// sqrt(A)^2 = A, A A^-1 = 1 and closed forms.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/CompactFixtures.h"
#include "core/CompactMatrixEigen.h"
#include "core/CompactMatrixElementwise.h"
#include "core/CompactMatrixProducts.h"

using namespace fixtures;

namespace {

// Largest |sum_j A[i][j] v[j] - lambda v[i]| over i for the row k of V.
double RightResidual(const Dense& a, const CompactMatrixType& V, size_t k, Complex16 lambda) {
  double worst = 0;
  for (size_t i = 0; i < a.ni; ++i) {
    Complex16 s{0, 0};
    for (size_t j = 0; j < a.nj; ++j) s += a(i, j) * At(V, k, j);
    worst = std::fmax(worst, Cabs(s - lambda * At(V, k, i)));
  }
  return worst;
}

// sum_j conj(X[k][j]) Y[l][j].
Complex16 RowOverlap(const CompactMatrixType& X, size_t k, const CompactMatrixType& Y, size_t l) {
  Complex16 s{0, 0};
  for (size_t j = 0; j < X.Nj; ++j) s += Conjugate(At(X, k, j)) * At(Y, l, j);
  return s;
}

CompactMatrixType Diagonal(const std::vector<double>& d) {
  const unsigned n = static_cast<unsigned>(d.size());
  std::vector<double> v(n * n, 0.0);
  for (unsigned k = 0; k < n; ++k) v[k * n + k] = d[k];
  return Make(n, n, false, v);
}

}  // namespace

TEST(CompactMatrixEigen, HermitianEigenpairsSatisfyTheirDefinition) {
  for (bool complex : {false, true}) {
    SCOPED_TRACE(complex ? "complex Hermitian" : "real symmetric");
    const unsigned n = 7;
    CompactMatrixType A = Hermitian(n, complex, 0.5);
    std::snprintf(A.Name, 256, "H");
    const Dense a = ToDense(A);
    // The solver reads the lower triangle only: garbage above the diagonal changes nothing.
    CompactMatrixType G;
    ASSERT_EQ(CompactMatrixCopy(A, &G), 0);
    double* g = static_cast<double*>(G.Data);
    for (size_t i = 0; i < n; ++i)
      for (size_t j = i + 1; j < n; ++j) g[(i * n + j) * (complex ? 2 : 1)] = 1e3;

    CompactMatrixType V;
    std::vector<double> E(n);
    ASSERT_EQ(CompactMatrixEigensystem(&G, &V, E.data()), 0);
    EXPECT_STREQ(V.Name, "Eigenvectors of H");
    EXPECT_EQ(V.IsComplex, complex ? 1 : 0);
    double trace = 0;
    for (size_t k = 0; k < n; ++k) trace += a(k, k).re;
    double sum = 0;
    for (size_t k = 0; k < n; ++k) {
      sum += E[k];
      if (k > 0) {
        EXPECT_LE(E[k - 1], E[k]);
      }
      EXPECT_LT(RightResidual(a, V, k, Complex16{E[k], 0}), 1e-13) << k;
      for (size_t l = 0; l < n; ++l) {
        const Complex16 o = RowOverlap(V, k, V, l);
        EXPECT_NEAR(o.re, k == l ? 1.0 : 0.0, 1e-14);
        EXPECT_NEAR(o.im, 0.0, 1e-14);
      }
    }
    EXPECT_NEAR(sum, trace, 1e-13);
    for (auto* m : {&A, &G, &V}) FreeCompactMatrix(m);
  }

  CompactMatrixType B = Make(2, 2, false, {2, 1, 1, 2}), V;
  double E[2];
  ASSERT_EQ(CompactMatrixEigensystem(&B, &V, E), 0);
  EXPECT_NEAR(E[0], 1, 1e-15);
  EXPECT_NEAR(E[1], 3, 1e-15);
  EXPECT_NEAR(At(V, 0, 0).re + At(V, 0, 1).re, 0, 1e-15);  // along (1, -1)
  EXPECT_NEAR(At(V, 1, 0).re - At(V, 1, 1).re, 0, 1e-15);  // along (1, 1)
  FreeCompactMatrix(&B);
  FreeCompactMatrix(&V);
}

TEST(CompactMatrixEigen, HermitianSolverEdgeShapes) {
  CompactMatrixType empty = Filled(0, 0, true, 1), V;
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(CompactMatrixEigensystem(&empty, &V, nullptr), 0); }), "");
  EXPECT_EQ(V.Ni, 0u);
  FreeCompactMatrix(&V);
  // Nor do the other solvers and functions send a zero-sized workspace to LAPACK.
  CompactMatrixType L, R, X;
  StdoutCapture silent;
  EXPECT_EQ(NonHermitianCompactMatrixEigensystem(&empty, &L, &R, nullptr), 0);
  EXPECT_EQ(NonHermitianCompactMatrixExp(&empty, &X), 0);
  FreeCompactMatrix(&X);
  EXPECT_EQ(CompactMatrixSqrt(&empty, &X), 0);
  FreeCompactMatrix(&X);
  EXPECT_EQ(CompactMatrixPow(&empty, &X, -3), 0);
  EXPECT_EQ(silent.Text(), "");
  EXPECT_EQ(X.Ni, 0u);
  for (auto* m : {&L, &R, &X}) FreeCompactMatrix(m);

  CompactMatrixType wide = Filled(2, 3, false, 1);
  double E[3];
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(CompactMatrixEigensystem(&wide, &V, E), 1); }),
            "CompactMatrixEigensystem called with non-square matrix\nERORR!!!!!!\n");
  EXPECT_EQ(V.Data, nullptr);
  FreeCompactMatrix(&empty);
  FreeCompactMatrix(&wide);
}

TEST(CompactMatrixEigen, LapackFailuresReachTheCaller) {
  // A NaN makes both Hermitian routines fail (the fallback runs once), and the general solver
  // refuses it: every caller sees the failure, and the results own nothing.
  for (bool complex : {false, true}) {
    CompactMatrixType A = Hermitian(4, complex, 1), V, L, R, X;
    static_cast<double*>(A.Data)[complex ? 10 : 5] = NAN;
    double E[4];
    Complex16 Z[4];
    StdoutCapture capture;
    EXPECT_EQ(CompactMatrixEigensystem(&A, &V, E), 1);
    EXPECT_EQ(NonHermitianCompactMatrixEigensystem(&A, &L, &R, Z), 1);
    EXPECT_EQ(HermitianCompactMatrixExp(&A, &X), 1);
    EXPECT_EQ(NonHermitianCompactMatrixExp(&A, &X), 1);
    EXPECT_EQ(CompactMatrixSqrt(&A, &X), -1);
    const std::string out = capture.Text();
    const std::string first = complex ? "zheev" : "dsyv", second = complex ? "zheevd" : "dsyvd";
    EXPECT_NE(out.find(first + " failed in CompactMatrixEigensystem with info value"), std::string::npos)
        << out;
    EXPECT_NE(out.find("continue diagonalization with " + second + "\n"), std::string::npos);
    EXPECT_NE(out.find("also " + second + " failed in CompactMatrixEigensystem"), std::string::npos);
    EXPECT_NE(out.find("NaN or infinite element"), std::string::npos);
    for (const CompactMatrixType* m : {&V, &L, &R, &X}) EXPECT_EQ(m->Data, nullptr);
    FreeCompactMatrix(&A);
  }
}

TEST(CompactMatrixEigen, GeneralEigenpairsAreBiorthonormal) {
  // A real 4 x 4 with two complex-conjugate pairs (rotation blocks mixed by a similarity) and
  // a complex 3 x 3 without symmetry.
  CompactMatrixType Rot = Make(2, 2, false, {0, -1, 1, 0});
  CompactMatrixType Real4 = Filled(4, 4, false, 3);
  CompactMatrixType Cplx3 = Filled(3, 3, true, 4);
  for (const CompactMatrixType* A : {&Rot, &Real4, &Cplx3}) {
    const size_t n = A->Ni;
    SCOPED_TRACE(n);
    const Dense a = ToDense(*A), ah = Op('C', a);
    CompactMatrixType L, R;
    std::vector<Complex16> E(n);
    ASSERT_EQ(NonHermitianCompactMatrixEigensystem(A, &L, &R, E.data()), 0);
    EXPECT_STREQ(L.Name, "Left Eigen vectors");
    EXPECT_STREQ(R.Name, "Right Eigen vectors");
    Complex16 sum{0, 0};
    for (size_t k = 0; k < n; ++k) {
      sum += E[k];
      if (k > 0) {
        EXPECT_LE(E[k - 1].re, E[k].re);
      }
      EXPECT_LT(RightResidual(a, R, k, E[k]), 1e-12);
      // u^dagger A = E u^dagger is A^dagger u = conj(E) u.
      EXPECT_LT(RightResidual(ah, L, k, Conjugate(E[k])), 1e-12);
      for (size_t l = 0; l < n; ++l)
        EXPECT_LT(Cabs(RowOverlap(L, k, R, l) - Complex16{k == l ? 1.0 : 0.0, 0}), 1e-12);
    }
    Complex16 trace{0, 0};
    for (size_t k = 0; k < n; ++k) trace += a(k, k);
    EXPECT_LT(Cabs(sum - trace), 1e-12);
    FreeCompactMatrix(&L);
    FreeCompactMatrix(&R);
  }
  // The rotation generator has eigenvalues +i and -i.
  CompactMatrixType L, R;
  Complex16 E[2];
  ASSERT_EQ(NonHermitianCompactMatrixEigensystem(&Rot, &L, &R, E), 0);
  EXPECT_NEAR(E[0].re, 0, 1e-15);
  EXPECT_NEAR(std::fabs(E[0].im), 1, 1e-15);
  EXPECT_NEAR(E[0].im + E[1].im, 0, 1e-15);
  for (auto* m : {&Rot, &Real4, &Cplx3, &L, &R}) FreeCompactMatrix(m);
}

TEST(CompactMatrixEigen, LeftRightNormalizationDropsVanishingPairs) {
  // Row 0 overlaps by 4i and is rescaled; row 1 overlaps by 1e-30, below the floor, and is
  // set to zero rather than blown up.
  CompactMatrixType L = Make(2, 2, false, {2, 0, 1e-15, 0}),
                    R = Make(2, 2, true, {0, 2, 0, 0, 1e-15, 0, 0, 0});
  ASSERT_EQ(CompactMatrixLeftRightNormalize(&L, &R), 0);
  EXPECT_EQ(L.IsComplex, 1);
  const Complex16 o = RowOverlap(L, 0, R, 0);
  EXPECT_NEAR(o.re, 1, 1e-15);
  EXPECT_NEAR(o.im, 0, 1e-15);
  EXPECT_NEAR(Cabs(At(L, 0, 0)), 1, 1e-15);  // the modulus is split evenly
  EXPECT_EQ(Cabs(At(L, 1, 0)), 0);
  EXPECT_EQ(Cabs(At(R, 1, 0)), 0);

  CompactMatrixType W = Filled(2, 3, true, 1);
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(CompactMatrixLeftRightNormalize(&L, &W), 1); }),
            "Dimensions of matrices in CompactMatrixLeftRightNormalize not ok to calculate funL^* . funR^T "
            "(2 2)(2 3)\n");
  for (auto* m : {&L, &R, &W}) FreeCompactMatrix(m);
}

TEST(CompactMatrixEigen, IntegerPowers) {
  CompactMatrixType A = Filled(3, 3, true, 5), P;
  const Dense a = ToDense(A);
  ASSERT_EQ(CompactMatrixPow(&A, &P, 0), 0);
  EXPECT_EQ(P.IsComplex, 0);
  EXPECT_EQ(MaxDiff(P, Identity(3)), 0.0);
  FreeCompactMatrix(&P);

  ASSERT_EQ(CompactMatrixPow(&A, &P, 5), 0);
  EXPECT_LT(MaxDiff(P, Mul(a, Mul(a, Mul(a, Mul(a, a))))), 1e-12);
  FreeCompactMatrix(&P);

  CompactMatrixType Q;
  ASSERT_EQ(CompactMatrixPow(&A, &P, -1), 0);
  ASSERT_EQ(CompactMatrixMultiply('N', 'N', &A, &P, &Q), 0);
  EXPECT_LT(MaxDiff(Q, Identity(3)), 1e-13);
  FreeCompactMatrix(&P);
  FreeCompactMatrix(&Q);

  // The extreme exponents: (-1)^n on the diagonal, INT_MIN included.
  CompactMatrixType S = Diagonal({1, -1});
  ASSERT_EQ(CompactMatrixPow(&S, &P, INT_MIN), 0);
  EXPECT_EQ(MaxDiff(P, Identity(2)), 0.0);
  FreeCompactMatrix(&P);
  ASSERT_EQ(CompactMatrixPow(&S, &P, INT_MAX), 0);
  EXPECT_EQ(MaxDiff(P, ToDense(S)), 0.0);
  FreeCompactMatrix(&P);

  CompactMatrixType Singular = Make(2, 2, false, {1, 2, 2, 4});
  const std::string printed = CapturedStdout([&] { EXPECT_EQ(CompactMatrixPow(&Singular, &P, -2), 1); });
  EXPECT_NE(printed.find("CompactMatrixPow faild at CompactMatrixInverse"), std::string::npos);
  EXPECT_EQ(P.Data, nullptr);
  for (auto* m : {&A, &S, &Singular}) FreeCompactMatrix(m);
}

TEST(CompactMatrixEigen, ExponentialsInvertAndMatchClosedForms) {
  // exp(A) exp(-A) = 1 for a complex Hermitian A and for a general complex A.
  CompactMatrixType H = Hermitian(5, true, 1.5), G = Filled(4, 4, true, 2.5);
  for (bool hermitian : {true, false}) {
    SCOPED_TRACE(hermitian ? "Hermitian" : "general");
    CompactMatrixType& A = hermitian ? H : G;
    CompactMatrixType M, X, Y, P;
    ASSERT_EQ(CompactMatrixCopy(A, &M), 0);
    CompactMatrixScale(&M, -1);
    auto exp = hermitian ? HermitianCompactMatrixExp : NonHermitianCompactMatrixExp;
    ASSERT_EQ(exp(&A, &X), 0);
    ASSERT_EQ(exp(&M, &Y), 0);
    ASSERT_EQ(CompactMatrixMultiply('N', 'N', &X, &Y, &P), 0);
    EXPECT_LT(MaxDiff(P, Identity(A.Ni)), 1e-12);
    for (auto* m : {&M, &X, &Y, &P}) FreeCompactMatrix(m);
  }
  // exp of the generator t [[0, -1], [1, 0]] is the rotation by t.
  const double t = 0.7;
  CompactMatrixType Rot = Make(2, 2, false, {0, -t, t, 0}), X;
  ASSERT_EQ(NonHermitianCompactMatrixExp(&Rot, &X), 0);
  Dense rotation = Zero(2, 2);
  rotation(0, 0) = rotation(1, 1) = Complex16{std::cos(t), 0};
  rotation(0, 1) = Complex16{-std::sin(t), 0};
  rotation(1, 0) = Complex16{std::sin(t), 0};
  EXPECT_LT(MaxDiff(X, rotation), 1e-14);
  FreeCompactMatrix(&X);
  // exp of a real diagonal matrix, element by element.
  CompactMatrixType D = Diagonal({-1, 0.5});
  ASSERT_EQ(HermitianCompactMatrixExp(&D, &X), 0);
  EXPECT_EQ(X.IsComplex, 0);
  EXPECT_NEAR(At(X, 0, 0).re, std::exp(-1.0), 1e-15);
  EXPECT_NEAR(At(X, 1, 1).re, std::exp(0.5), 1e-15);
  EXPECT_EQ(At(X, 0, 1).re, 0.0);
  for (auto* m : {&H, &G, &Rot, &X, &D}) FreeCompactMatrix(m);
}

TEST(CompactMatrixEigen, SquareRoots) {
  // A = B^dagger B + 1 is positive definite; its root squares back to it.
  CompactMatrixType B = Filled(5, 5, true, 7), A, X, P;
  ASSERT_EQ(CompactMatrixMultiply('C', 'N', &B, &B, &A), 0);
  for (int k = 0; k < 5; ++k) static_cast<double*>(A.Data)[2 * (k * 5 + k)] += 1;
  ASSERT_EQ(CompactMatrixSqrt(&A, &X), 0);
  ASSERT_EQ(CompactMatrixSqr(&X, &P), 0);
  EXPECT_LT(MaxDiff(P, ToDense(A)), 1e-12);
  for (auto* m : {&B, &A, &X, &P}) FreeCompactMatrix(m);

  // A rounding-sized negative eigenvalue is set to zero silently; a real one is reported.
  struct Case {
    double negative;
    int count;
  };
  for (const Case c : {Case{-1e-20, 0}, Case{-1.0, 1}}) {
    CompactMatrixType D = Diagonal({c.negative, 4});
    const std::string out = CapturedStdout([&] { EXPECT_EQ(CompactMatrixSqrt(&D, &X), c.count); });
    EXPECT_EQ(out.find("Negative value in CompactMatrixSqrt") != std::string::npos, c.count == 1) << out;
    EXPECT_EQ(MaxDiff(X, Dense{2, 2, {{0, 0}, {0, 0}, {0, 0}, {2, 0}}}), 0.0);
    FreeCompactMatrix(&D);
    FreeCompactMatrix(&X);
  }
  CompactMatrixType wide = Filled(2, 3, false, 1);
  // A failed eigen-solve is no silent success.
  const std::string printed = CapturedStdout([&] { EXPECT_EQ(CompactMatrixSqrt(&wide, &X), -1); });
  EXPECT_NE(printed.find("CompactMatrixEigensystem failed in CompactMatrixSqrt"), std::string::npos);
  EXPECT_EQ(NonHermitianCompactMatrixSqrt(&wide, &X), 1);
  FreeCompactMatrix(&wide);
}

TEST(CompactMatrixEigen, PolarFactors) {
  // For an invertible A: R = (A^dagger A)^(1/2), so R R = A^dagger A, and R Q = A^dagger.
  CompactMatrixType A = Filled(4, 4, true, 9), Q, R, RR, RQ, AA;
  ASSERT_EQ(CompactMatrixQRDecompositionEigenHermitian(&A, 1e-12, &Q, &R), 0);
  ASSERT_EQ(CompactMatrixSqr(&R, &RR), 0);
  ASSERT_EQ(CompactMatrixMultiply('C', 'N', &A, &A, &AA), 0);
  ASSERT_EQ(CompactMatrixMultiply('N', 'N', &R, &Q, &RQ), 0);
  EXPECT_LT(MaxDiff(RR, ToDense(AA)), 1e-12);
  EXPECT_LT(MaxDiff(RQ, Op('C', ToDense(A))), 1e-12);
  for (auto* m : {&A, &Q, &R, &RR, &RQ, &AA}) FreeCompactMatrix(m);

  // A rank-one A: two vanishing eigenvalues of A^dagger A are reported and counted, and the
  // factors stay finite.
  CompactMatrixType S = Make(3, 3, false, {1, 2, 3, 2, 4, 6, -1, -2, -3});
  const std::string out =
      CapturedStdout([&] { EXPECT_EQ(CompactMatrixQRDecompositionEigenHermitian(&S, 1e-10, &Q, &R), 2); });
  EXPECT_NE(out.find("Singular value found (i=0"), std::string::npos);
  EXPECT_NE(out.find("Singular value found (i=1"), std::string::npos);
  for (const CompactMatrixType* m : {&Q, &R})
    for (size_t k = 0; k < 9; ++k) EXPECT_TRUE(std::isfinite(static_cast<const double*>(m->Data)[k]));
  for (auto* m : {&S, &Q, &R}) FreeCompactMatrix(m);
}

TEST(CompactMatrixEigen, UnprovidedSolversRefuse) {
  CompactMatrixType A = Filled(2, 2, false, 1), L, R;
  Complex16 E[2];
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(CompactMatrixGeneralEigensystem(&A, &L, &R, E), 1); }),
            "To Do CompactMatrixGeneralEigensystem\n");
  FreeCompactMatrix(&A);
}
