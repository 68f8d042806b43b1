// Row and column orthonormalisation of compact matrices: the SVD form against the polar factor
// (A A^dagger)^(-1/2) A, Gram-Schmidt against its defining triangular relations, the removal of
// dependent rows and the tolerance borders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/CompactFixtures.h"
#include "core/CompactMatrixEigen.h"
#include "core/CompactMatrixOrthogonalize.h"

using namespace fixtures;

namespace {

// Eigenvalues (ascending) and eigenvectors (rows) of a Hermitian x.
std::vector<double> Eigen(const Dense& x, Dense* vectors) {
  std::vector<double> values;
  for (const Complex16& z : x.v) {
    values.push_back(z.re);
    values.push_back(z.im);
  }
  CompactMatrixType X = Make(x.ni, x.nj, true, values), V;
  std::vector<double> E(x.ni);
  EXPECT_EQ(CompactMatrixEigensystem(&X, &V, E.data()), 0);
  *vectors = ToDense(V);
  FreeCompactMatrix(&X);
  FreeCompactMatrix(&V);
  return E;
}

// X^(-1/2) of a Hermitian positive definite X: X[i][j] = sum_k E[k] V[k][i] conj(V[k][j]).
Dense InverseSqrt(const Dense& x) {
  Dense v;
  const std::vector<double> E = Eigen(x, &v);
  Dense r = Zero(x.ni, x.ni);
  for (size_t k = 0; k < x.ni; ++k) {
    EXPECT_GT(E[k], 0);
    for (size_t i = 0; i < x.ni; ++i)
      for (size_t j = 0; j < x.ni; ++j) r(i, j) += (1 / std::sqrt(E[k])) * v(k, i) * Conjugate(v(k, j));
  }
  return r;
}

// Largest deviation of the rows of m from an orthonormal set.
double RowOrthonormality(const Dense& m) {
  return MaxDiff(Mul(m, Op('C', m)), Identity(m.ni));
}

bool LowerTriangular(const Dense& t) {
  for (size_t i = 0; i < t.ni; ++i)
    for (size_t j = i + 1; j < t.nj; ++j)
      if (t(i, j).re != 0 || t(i, j).im != 0) return false;
  return true;
}

}  // namespace

TEST(CompactMatrixOrthogonalize, SVDRowsGiveThePolarFactor) {
  for (bool complex : {true, false}) {
    SCOPED_TRACE(complex ? "complex" : "real");
    CompactMatrixType A = Filled(3, 5, complex, 0.3);
    const Dense a = ToDense(A);
    ASSERT_EQ(CompactMatrixSVDOrthogonalizeRow(&A, 1e-10, true), 0);
    const Dense q = ToDense(A);
    EXPECT_LT(RowOrthonormality(q), 1e-14);
    EXPECT_LT(MaxDiff(q, Mul(InverseSqrt(Mul(a, Op('C', a))), a)), 1e-13);
    // A Q^dagger = (A A^dagger)^(1/2): Hermitian and positive definite.
    const Dense p = Mul(a, Op('C', q));
    EXPECT_LT(MaxDiff(p, Op('C', p)), 1e-14);
    Dense unused;
    EXPECT_GT(Eigen(p, &unused)[0], 0.1);
    EXPECT_LT(MaxDiff(Mul(p, p), Mul(a, Op('C', a))), 1e-13);
    FreeCompactMatrix(&A);
  }

  // The column form: orthonormal columns, A (A^dagger A)^(-1/2).
  CompactMatrixType B = Filled(5, 3, true, 1.1);
  const Dense b = ToDense(B);
  ASSERT_EQ(CompactMatrixSVDOrthogonalizeCol(&B, 1e-10, true), 0);
  const Dense q = ToDense(B);
  EXPECT_LT(MaxDiff(Mul(Op('C', q), q), Identity(3)), 1e-14);
  EXPECT_LT(MaxDiff(q, Mul(b, InverseSqrt(Mul(Op('C', b), b)))), 1e-13);
  FreeCompactMatrix(&B);
}

TEST(CompactMatrixOrthogonalize, SVDRowCases) {
  const double r5 = 1 / std::sqrt(5.0);
  struct Case {
    const char* what;
    unsigned ni, nj;
    std::vector<double> rows;
    bool remove;
    unsigned niAfter;
    std::vector<double> expect;  // empty: only orthonormality is checked
  };
  const std::vector<Case> cases = {
      {"scaled axes", 2, 2, {2, 0, 0, 3}, false, 2, {1, 0, 0, 1}},
      {"closest orthonormal pair", 2, 2, {1, 0, 1, 1}, false, 2, {2 * r5, -r5, r5, 2 * r5}},
      {"dependent rows kept", 2, 2, {1, 0, 2, 0}, false, 2, {r5, 0, 2 * r5, 0}},
      {"dependent row removed", 2, 2, {1, 0, 2, 0}, true, 1, {1, 0}},
      {"more rows than columns", 3, 2, {1, 2, 3, 4, 5, 7}, true, 2, {}},
      {"no columns", 3, 0, {}, true, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CompactMatrixType A = Make(c.ni, c.nj, false, c.rows);
    ASSERT_EQ(CompactMatrixSVDOrthogonalizeRow(&A, 1e-10, c.remove), 0);
    ASSERT_EQ(A.Ni, c.niAfter);
    if (c.expect.empty()) {
      EXPECT_LT(RowOrthonormality(ToDense(A)), 1e-14);
    } else {
      const std::vector<double> got = Snapshot(A);
      ASSERT_EQ(got.size(), c.expect.size());
      for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], c.expect[k], 1e-15) << k;
    }
    FreeCompactMatrix(&A);
  }
}

TEST(CompactMatrixOrthogonalize, DescendingComparator) {
  const uint32_t one = 1, two = 2;
  EXPECT_EQ(cmpuint32t(&one, &two), 1);
  EXPECT_EQ(cmpuint32t(&two, &one), -1);
  EXPECT_EQ(cmpuint32t(&one, &one), -1);
  std::vector<uint32_t> v = {3, 9, 0, 4, 9};
  std::qsort(v.data(), v.size(), sizeof(uint32_t), cmpuint32t);
  EXPECT_EQ(v, (std::vector<uint32_t>{9, 9, 4, 3, 0}));
}

TEST(CompactMatrixOrthogonalize, GramSchmidtDropsTheDependentRow) {
  for (bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "remove" : "keep shape");
    CompactMatrixType A = Make(3, 2, false, {3, 4, 6, 8, 0, 1});
    ASSERT_EQ(CompactMatrixGramSchmidtOrthogonalizeRow(&A, 1e-12, remove), 0);
    std::vector<double> expect = {0.6, 0.8, -0.8, 0.6};
    if (!remove) expect.insert(expect.end(), {0, 0});
    ASSERT_EQ(A.Ni, remove ? 2u : 3u);
    const std::vector<double> got = Snapshot(A);
    for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], expect[k], 1e-15) << k;
    FreeCompactMatrix(&A);
  }

  // The drop test compares the squared norm (real, strictly below tol) or the norm (complex,
  // at most tol): a row exactly at tol stays when real and goes when complex.
  struct Border {
    bool complex;
    std::vector<double> row;
    double tol;
    unsigned kept;
  };
  for (const Border& b : std::vector<Border>{{false, {0.5, 0}, 0.25, 1},
                                             {false, {0.5, 0}, 0.25000000000000006, 0},
                                             {true, {0.5, 0, 0, 0}, 0.5, 0},
                                             {true, {0.5, 0, 0, 0}, 0.49999999999999994, 1}}) {
    CompactMatrixType A = Make(1, 2, b.complex, b.row);
    ASSERT_EQ(CompactMatrixGramSchmidtOrthogonalizeRow(&A, b.tol, true), 0);
    EXPECT_EQ(A.Ni, b.kept) << (b.complex ? "complex" : "real") << " tol " << b.tol;
    FreeCompactMatrix(&A);
  }
}

// The scaled form judges each row against its own size: a row of 1e-20 that the others do not
// span is kept (and comes out as the unit row orthogonal to them), however its size compares with
// theirs; one they span to rounding goes, also when it is as weak. Real and complex alike.
TEST(CompactMatrixOrthogonalize, ScaledGramSchmidtKeepsAWeakRowAndDropsADependentOne) {
  struct Case {
    const char* name;
    std::vector<double> rows;  // 3 x 2, real
    unsigned kept;
    std::vector<double> expect;  // the kept rows
  };
  const double t = 1e-20;
  for (const Case& c : std::vector<Case>{
           {"weak and independent", {3, 4, t * 3, t * 5, 0, 0}, 2, {0.6, 0.8, -0.8, 0.6}},
           {"strong, weak and a weak copy", {3, 4, 0, t, 0, 2 * t}, 2, {0.6, 0.8, -0.8, 0.6}},
           {"weak, strong and their sum to rounding", {0, t, 3, 4, 3, 4 + t}, 2, {0, 1, 1, 0}},
       })
    for (bool complex : {false, true})
      for (bool remove : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.name << (complex ? ", complex" : ", real")
                                        << (remove ? ", remove" : ", keep shape"));
        // The complex rows are the real ones times i: the same directions and sizes.
        std::vector<double> values;
        for (double x : c.rows) {
          if (complex) values.push_back(0);
          values.push_back(x);
        }
        CompactMatrixType A = Make(3, 2, complex, values);
        ASSERT_EQ(CompactMatrixGramSchmidtOrthogonalizeRowScaled(&A, nullptr, 1e-12, remove), 0);
        ASSERT_EQ(A.Ni, remove ? c.kept : 3u);
        std::vector<double> expect;
        for (double x : c.expect) {
          if (complex) expect.push_back(0);
          expect.push_back(x);
        }
        expect.resize(A.Ni * 2 * (complex ? 2 : 1), 0.0);
        const std::vector<double> got = Snapshot(A);
        ASSERT_EQ(got.size(), expect.size());
        for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], expect[k], 1e-15) << k;
        FreeCompactMatrix(&A);
      }
}

TEST(CompactMatrixOrthogonalize, GramSchmidtFormsAreTriangular) {
  for (bool complex : {false, true}) {
    SCOPED_TRACE(complex ? "complex" : "real");
    CompactMatrixType A = Filled(4, 6, complex, 2.5);
    const Dense a = ToDense(A);
    const std::vector<double> before = Snapshot(A);

    // In place: orthonormal rows, each in the span of the input rows up to its own.
    CompactMatrixType G;
    ASSERT_EQ(CompactMatrixCopy(A, &G), 0);
    ASSERT_EQ(CompactMatrixGramSchmidtOrthogonalizeRow(&G, 1e-12, true), 0);
    ASSERT_EQ(G.Ni, 4u);
    EXPECT_LT(RowOrthonormality(ToDense(G)), 1e-14);

    CompactMatrixType Q, T, R;
    ASSERT_EQ(CompactMatrixGramSchmidtOrthogonalizeRowplusT(&A, &Q, &T, &R, 1e-12, false), 0);
    const Dense q = ToDense(Q), t = ToDense(T), r = ToDense(R);
    EXPECT_LT(MaxDiff(q, ToDense(G)), 1e-14);  // the same modified Gram-Schmidt
    EXPECT_LT(RowOrthonormality(q), 1e-14);
    EXPECT_TRUE(LowerTriangular(t));
    EXPECT_LT(MaxDiff(Mul(t, a), q), 1e-14);
    EXPECT_LT(MaxDiff(Mul(r, q), a), 1e-14);
    EXPECT_EQ(Snapshot(A), before);
    FreeCompactMatrix(&Q);
    FreeCompactMatrix(&T);
    FreeCompactMatrix(&R);

    // Columns: Q has A's shape with orthonormal columns, and Q^T = T A^T.
    CompactMatrixType B = Filled(6, 4, complex, 0.7);
    const Dense b = ToDense(B);
    ASSERT_EQ(CompactMatrixGramSchmidtOrthogonalizeColplusT(&B, &Q, &T, &R, 1e-12, false), 0);
    const Dense qc = ToDense(Q);
    ASSERT_EQ(Q.Ni, 6u);
    EXPECT_LT(MaxDiff(Mul(Op('C', qc), qc), Identity(4)), 1e-14);
    EXPECT_TRUE(LowerTriangular(ToDense(T)));
    EXPECT_LT(MaxDiff(Mul(ToDense(T), Op('T', b)), Op('T', qc)), 1e-14);
    ASSERT_EQ(CompactMatrixGramSchmidtOrthogonalizeCol(&B, 1e-12, true), 0);
    EXPECT_LT(MaxDiff(ToDense(B), qc), 1e-14);
    FreeCompactMatrix(&Q);
    FreeCompactMatrix(&T);
    FreeCompactMatrix(&R);
    FreeCompactMatrix(&B);
    FreeCompactMatrix(&G);
    FreeCompactMatrix(&A);
  }

  // A dependent row stays a zero row of Q and T, and Q = T A still holds.
  CompactMatrixType A = Make(3, 2, false, {3, 4, 6, 8, 0, 1}), Q, T, R;
  ASSERT_EQ(CompactMatrixGramSchmidtOrthogonalizeRowplusT(&A, &Q, &T, &R, 1e-12, true), 0);
  EXPECT_EQ(Q.Ni, 3u);
  for (size_t j = 0; j < 2; ++j) EXPECT_EQ(At(Q, 1, j).re, 0.0);
  for (size_t j = 0; j < 3; ++j) EXPECT_EQ(At(T, 1, j).re, 0.0);
  EXPECT_LT(MaxDiff(Mul(ToDense(T), ToDense(A)), ToDense(Q)), 1e-15);
  FreeCompactMatrix(&A);
  FreeCompactMatrix(&Q);
  FreeCompactMatrix(&T);
  FreeCompactMatrix(&R);
}

TEST(CompactMatrixOrthogonalize, SVDFormsWithTransformationAreNotProvided) {
  CompactMatrixType A = Filled(2, 3, false, 1), Q, T, R;
  const std::vector<double> before = Snapshot(A);
  EXPECT_EQ(
      CapturedStdout([&] { EXPECT_EQ(CompactMatrixSVDOrthogonalizeRowplusT(&A, &Q, &T, &R, 0, false), 1); }),
      "");
  EXPECT_EQ(
      CapturedStdout([&] { EXPECT_EQ(CompactMatrixSVDOrthogonalizeColplusT(&A, &Q, &T, &R, 0, false), 1); }),
      "CompactMatrixSVDOrthogonalizeRowplusT failed in CompactMatrixSVDOrthogonalizeColplusT\n");
  EXPECT_EQ(Snapshot(A), before);
  EXPECT_EQ(Q.Data, nullptr);
  FreeCompactMatrix(&A);
}
