// Matrix utilities: zero tests and their borders, grid release, cutting trailing zeros, the
// conversion that keeps the scalars, traces, Gram-Schmidt in a metric (W S W^T = 1 with W lower
// triangular in V) and the Gauss-elimination transformation (T A = diag of the row norms).
#include <gtest/gtest.h>

#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/CompactFixtures.h"
#include "core/CompactMatrixElementwise.h"
#include "core/CompactMatrixOrthogonalize.h"
#include "core/MatrixUtilities.h"

using namespace fixtures;

namespace {

// What f prints before it throws; a failure when it does not throw.
template <typename F>
std::string ThrownAfter(F&& f) {
  // The exception is caught inside the captured call, so the text printed before the throw is
  // still returned. Only types derived from std::exception are caught.
  bool threw = false;
  std::string text = CapturedStdout([&] {
    try {
      f();
    } catch (const std::exception&) {
      threw = true;
    }
  });
  EXPECT_TRUE(threw);
  return text;
}

// S = B B^T + 1: real symmetric positive definite.
CompactMatrixType PositiveDefinite(unsigned n, double seed) {
  // B B^T has no negative eigenvalues, and adding 1 lifts them all to at least 1, so S is a valid
  // metric for any seed. B itself is only needed until its dense copy exists.
  CompactMatrixType B = Filled(n, n, false, seed);
  const Dense b = ToDense(B);
  FreeCompactMatrix(&B);
  std::vector<double> v(n * n);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      double s = i == j ? 1 : 0;
      for (size_t k = 0; k < n; ++k) s += b(i, k).re * b(j, k).re;
      v[i * n + j] = s;
    }
  return Make(n, n, false, v);
}

}  // namespace

TEST(MatrixUtilities, ZeroTests) {
  const double nan = std::nan("");
  CompactMatrixType M = Make(2, 2, false, {1e-16, -1e-16, nan, 0});
  EXPECT_TRUE(isRowZero(M, 0));
  // The magnitude 1e-16 lies within the default tolerance but above 1e-17, so only the explicit
  // tolerance makes the row count as nonzero.
  EXPECT_FALSE(isRowZero(M, 0, 1e-17));
  EXPECT_TRUE(isRowZero(M, 1, 0));  // NaN counts as zero
  EXPECT_TRUE(isRowZero(M, 2, 0));  // a row M does not have
  EXPECT_TRUE(isColZero(M, 0));
  EXPECT_FALSE(isColZero(M, 1, 1e-17));
  // An element equal to the tolerance still counts as zero; 9e-17 is just below it and tips the
  // result.
  EXPECT_TRUE(isZeroMatrix(M, 1e-16));
  EXPECT_FALSE(isZeroMatrix(M, 9e-17));
  FreeCompactMatrix(&M);

  // Only a part strictly greater than tol counts, the imaginary part as much as the real one.
  CompactMatrixType C = Make(2, 2, true, {0, 0, 0, 0, 0, 0.5, 0, 0});
  EXPECT_TRUE(isRowZero(C, 0, 0));
  EXPECT_FALSE(isRowZero(C, 1, 0.49));
  EXPECT_TRUE(isRowZero(C, 1, 0.5));
  EXPECT_FALSE(isColZero(C, 0));
  EXPECT_TRUE(isColZero(C, 1));
  EXPECT_FALSE(isZeroMatrix(C, 0.1));
  FreeCompactMatrix(&C);
}

TEST(MatrixUtilities, GridRelease) {
  std::vector<std::vector<MatrixType>> dense(1);
  // The middle block is complex, so the release meets both kinds. The records in the grid are
  // themselves reset, as the checks below read them afterwards.
  for (int k = 0; k < 3; ++k) dense[0].push_back(zeroMatrix(2, 2, k == 1));
  FreeMatrixMatrix(dense);
  for (const MatrixType& m : dense[0]) {
    EXPECT_EQ(m.Ni, 0u);
    EXPECT_EQ(m.Re, nullptr);
  }

  // Owned blocks go; a block that belongs elsewhere and empty blocks stay.
  CompactMatrixType owner = Filled(2, 2, false, 1);
  CompactMatrixType view = owner;
  // The view points to the owner's data. If the grid released it, the release of owner at the end
  // would free the same storage twice.
  view.NotOwned = true;
  std::vector<std::vector<CompactMatrixType>> grid = {{Filled(2, 3, true, 2), view}, {CompactMatrixType()}};
  FreeCompactMatrixMatrix(grid);
  EXPECT_EQ(grid[0][0].Data, nullptr);
  EXPECT_EQ(grid[0][1].Data, owner.Data);
  EXPECT_EQ(grid.size(), 2u);
  FreeCompactMatrix(&owner);
}

TEST(MatrixUtilities, CutDimensions) {
  struct Case {
    const char* what;
    CompactMatrixType m;
    unsigned n;  // the order left
    std::string message;
  };
  // Trailing indices are dropped only while both their row and their column are zero. In {1, 0, 2,
  // 0} the last column is zero but the last row holds 2, so the order stays 2. When everything is
  // zero the order reaches 0, which Submatrix refuses with its own message.
  std::vector<Case> cases;
  cases.push_back({"one element", Make(3, 3, false, {7, 0, 0, 0, 0, 0, 0, 0, 0}), 1, ""});
  cases.push_back({"last row not zero", Make(2, 2, false, {1, 0, 2, 0}), 2, ""});
  cases.push_back({"last column not zero", Make(2, 2, true, {1, 0, 2, 3, 0, 0, 0, 0}), 2, ""});
  cases.push_back({"below the tolerance", Make(3, 3, false, {1, 2, 1e-16, 3, 4, 0, 0, -1e-16, 0}), 2, ""});
  cases.push_back(
      {"all zero", Make(2, 2, false, {0, 0, 0, 0}), 0,
       "Error in Submatrix: Invalid parameters:\nrowStart = 0, rows = 0, colStart = 0 and cols = 0 "
       "is incompatible with a matrix of size 2x2.\n"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The matrix is replaced through the reference, so the expected leading block must come from a
    // copy taken before.
    const Dense before = ToDense(c.m);
    std::snprintf(c.m.Name, 256, "Kept?");
    c.m.Weight = 0.5;
    EXPECT_EQ(CapturedStdout([&] { CompactMatrixCutDimensions(c.m); }), c.message);
    // The name and the weight are reset even where the order does not change, so callers that need
    // them must save them first.
    EXPECT_STREQ(c.m.Name, "Matrix");
    EXPECT_EQ(c.m.Weight, 1.0);
    if (c.n == 0) {
      // The refused 0 x 0 block leaves the 1 x 0 null matrix.
      EXPECT_EQ(c.m.Ni, 1u);
      EXPECT_EQ(c.m.Nj, 0u);
    } else {
      Dense lead = Zero(c.n, c.n);
      for (size_t i = 0; i < c.n; ++i)
        for (size_t j = 0; j < c.n; ++j) lead(i, j) = before(i, j);
      EXPECT_EQ(MaxDiff(c.m, lead), 0.0);
    }
    FreeCompactMatrix(&c.m);
  }

  // A matrix that is not square is refused before anything is touched: although all elements are
  // zero, its shape and name stay.
  CompactMatrixType R = Make(2, 3, false, {0, 0, 0, 0, 0, 0});
  std::snprintf(R.Name, 256, "Kept");
  EXPECT_EQ(CapturedStdout([&] { CompactMatrixCutDimensions(R); }),
            "Error in Cut Dimensions: Number of rows (2) not equal to number of colums (3).\n");
  EXPECT_STREQ(R.Name, "Kept");
  EXPECT_EQ(R.Nj, 3u);
  FreeCompactMatrix(&R);
}

TEST(MatrixUtilities, ConversionKeepsTheScalars) {
  MatrixType m = zeroMatrix(1, 2, true);
  m.Re[0][0] = 1;
  m.Re[0][1] = 2;
  m.Im[0][0] = 3;
  m.Im[0][1] = 4;
  std::snprintf(m.Name, sizeof m.Name, "Hybridisation");
  m.ConstantPart = 2;
  m.Weight = 0.5;
  m.mu = -1;
  CompactMatrixType c = MatrixTypeToCompactMatrixType(m);
  // The compact form stores each element as a (re, im) pair, whereas MatrixType keeps two separate
  // blocks: real 1, 2 and imaginary 3, 4 become 1, 3, 2, 4.
  EXPECT_EQ(Snapshot(c), (std::vector<double>{1, 3, 2, 4}));
  EXPECT_STREQ(c.Name, "Hybridisation");
  EXPECT_EQ(c.ConstantPart, 2);
  EXPECT_EQ(c.Weight, 0.5);
  EXPECT_EQ(c.mu, -1);
  // Both matrices are released, so the conversion must have made its own copy of the elements.
  FreeCompactMatrix(&c);
  FreeMatrix(&m);
}

TEST(MatrixUtilities, Traces) {
  struct Case {
    CompactMatrixType m;
    Complex16 trace;
  };
  // The sum runs over the shorter side: the 2 x 3 case gives 1 + 2 = 3, the 3 x 1 case only its
  // first element 1 + 2i, and an empty matrix 0. The off-diagonal 9s would show up if the step
  // along the diagonal were wrong.
  std::vector<Case> cases = {
      {Make(2, 2, false, {1, 2, 3, 4}), {5, 0}},
      {Make(2, 2, true, {1, -1, 9, 9, 9, 9, 3, 0.5}), {4, -0.5}},
      {Make(2, 3, false, {1, 0, 0, 0, 2, 0}), {3, 0}},
      {Make(3, 1, true, {1, 2, 3, 4, 5, 6}), {1, 2}},
      {Make(0, 0, false, {}), {0, 0}},
  };
  for (Case& c : cases) {
    // The complex trace of a real matrix reads its values as reals, not as pairs.
    const Complex16 t = ComplexMatrixTrace(&c.m);
    EXPECT_EQ(t.re, c.trace.re);
    EXPECT_EQ(t.im, c.trace.im);
    // For a complex matrix the real trace is the real part of the sum, for example 1 + 3 = 4.
    EXPECT_EQ(RealMatrixTrace(&c.m), c.trace.re);
    FreeCompactMatrix(&c.m);
  }
}

TEST(MatrixUtilities, GramSchmidtInAMetric) {
  // W S W^T = 1, and W = L V with L lower triangular with a positive diagonal: that fixes W.
  const unsigned n = 4;
  CompactMatrixType S = PositiveDefinite(n, 0.4), V = Filled(n, n, false, 1.3);
  CompactMatrixType W = GSOrthogonalizeWithNonOrthoBasis(V, S);
  const Dense w = ToDense(W), s = ToDense(S);
  EXPECT_LT(MaxDiff(Mul(Mul(w, s), Op('T', w)), Identity(n)), 1e-13);
  CompactMatrixType Vinv;
  ASSERT_EQ(CompactMatrixCopy(V, &Vinv), 0);
  // The inverse overwrites its argument, so it works on a copy; V is needed again below. A return
  // value of 0.0 means success.
  ASSERT_EQ(CompactMatrixInverse(&Vinv), 0.0);
  // L = W V^-1 recovers the coefficients of the new rows in the old ones. The metric condition
  // alone would also hold for rows with flipped signs or for a rotated W, which the checks on L
  // exclude.
  const Dense L = Mul(w, ToDense(Vinv));
  for (size_t i = 0; i < n; ++i) {
    EXPECT_GT(L(i, i).re, 0);
    for (size_t j = i + 1; j < n; ++j) EXPECT_NEAR(L(i, j).re, 0, 1e-12) << i << "," << j;
  }
  FreeCompactMatrix(&W);
  FreeCompactMatrix(&Vinv);

  // With S = 1 it is ordinary Gram-Schmidt of the rows.
  CompactMatrixType I = CompactidentityMatrix(n), G;
  ASSERT_EQ(CompactMatrixCopy(V, &G), 0);
  ASSERT_EQ(CompactMatrixGramSchmidtOrthogonalizeRow(&G, 0, false), 0);
  W = GSOrthogonalizeWithNonOrthoBasis(V, I);
  EXPECT_LT(MaxDiff(W, ToDense(G)), 1e-14);
  FreeCompactMatrix(&W);
  FreeCompactMatrix(&G);
  FreeCompactMatrix(&I);

  // S = 4: the row (1, 0) becomes (0.5, 0); a row of norm 0 in S becomes a zero row, not NaN.
  CompactMatrixType S4 = Make(2, 2, false, {4, 0, 0, 4}), rows = Make(2, 2, false, {1, 0, 2, 0});
  W = GSOrthogonalizeWithNonOrthoBasis(rows, S4);
  EXPECT_EQ(Snapshot(W), (std::vector<double>{0.5, 0, 0, 0}));
  FreeCompactMatrix(&W);
  // In this metric (0, 1) has the squared norm -1, whose root would be NaN, so the row is set to
  // zero. It then takes nothing from (1, 1), whose squared norm is 1 - 1 = 0.
  CompactMatrixType indefinite = Make(2, 2, false, {1, 0, 0, -1}), one = Make(2, 2, false, {0, 1, 1, 1});
  W = GSOrthogonalizeWithNonOrthoBasis(one, indefinite);
  EXPECT_EQ(Snapshot(W), (std::vector<double>{0, 0, 0, 0}));  // norms -1, then 0
  FreeCompactMatrix(&W);

  // Refused: an S of the wrong shape, complex input.
  EXPECT_EQ(CapturedStdout([&] { W = GSOrthogonalizeWithNonOrthoBasis(V, S4); }),
            "Error in GSOrthogonalizeWithNonOrthoBasis: the overlap matrix is 2 x 2 but the vectors have 4 "
            "components\n");
  EXPECT_TRUE(isNullMatrix(W));
  FreeCompactMatrix(&W);
  // Z has the shape that S4 needs, so only its being complex can cause this refusal.
  CompactMatrixType Z = Filled(2, 2, true, 1);
  EXPECT_EQ(CapturedStdout([&] { W = GSOrthogonalizeWithNonOrthoBasis(Z, S4); }),
            "Function not implemented for Complex Vectors or Overlap Matrices!\n");
  EXPECT_TRUE(isNullMatrix(W));
  for (CompactMatrixType* m : {&W, &Z, &S, &V, &S4, &rows, &indefinite, &one}) FreeCompactMatrix(m);
}

TEST(MatrixUtilities, GaussEliminationGivesTheRowNorms) {
  // T A = diag(|a_0|, ..., |a_{n-1}|) in A's own row order, also after the first rows swap.
  for (double corner : {1.0, 0.0}) {
    SCOPED_TRACE(corner);
    CompactMatrixType A = Filled(4, 4, false, 0.9);
    // Data can be read as doubles only because A is real. A zero corner cannot serve as the first
    // pivot, which forces a row exchange.
    static_cast<double*>(A.Data)[0] = corner;
    const Dense a = ToDense(A);
    CompactMatrixType T = GaussEliminationTransformation(A);
    EXPECT_STREQ(T.Name, "Matrix");
    Dense norms = Zero(4, 4);
    // The norms are those of A's rows before elimination, so T equals diag(norms) times the
    // inverse of A.
    for (size_t i = 0; i < 4; ++i) {
      double n2 = 0;
      for (size_t j = 0; j < 4; ++j) n2 += a(i, j).re * a(i, j).re;
      norms(i, i) = Complex16{std::sqrt(n2), 0};
    }
    EXPECT_LT(MaxDiff(Mul(ToDense(T), a), norms), 1e-13);
    FreeCompactMatrix(&T);
    FreeCompactMatrix(&A);
  }

  struct Case {
    std::vector<double> a;
    std::vector<double> t;
  };
  // The exchange matrix is its own inverse and has row norms 1, so T = A. For diag(2, 3) the
  // inverse diag(1/2, 1/3) times the norms 2 and 3 gives the identity.
  for (const Case& c : std::vector<Case>{{{0, 1, 1, 0}, {0, 1, 1, 0}}, {{2, 0, 0, 3}, {1, 0, 0, 1}}}) {
    CompactMatrixType A = Make(2, 2, false, c.a);
    CompactMatrixType T = GaussEliminationTransformation(A);
    EXPECT_EQ(Snapshot(T), c.t);
    FreeCompactMatrix(&T);
    FreeCompactMatrix(&A);
  }
}

TEST(MatrixUtilities, GaussEliminationRefusals) {
  const std::string zeroColumn = "Error: GaussEliminationTransformation called with a zero-column.\n";
  const std::string dependent =
      "Error in GaussEliminationTransformation: Matrix rows are not linearly independent.\n";
  struct Case {
    const char* what;
    CompactMatrixType a;
    std::string message;
  };
  std::vector<Case> cases;
  // Here row 1 is twice row 0, so the first elimination step already empties it. In the next case
  // the last row is the sum of the other two, and the dependence only appears after two pivots.
  cases.push_back({"dependent rows", Make(2, 2, false, {1, 2, 2, 4}), dependent});
  cases.push_back({"dependent last row", Make(3, 3, false, {1, 0, 0, 0, 1, 0, 1, 1, 0}), dependent});
  cases.push_back({"zero", Make(1, 1, false, {0}), zeroColumn});
  cases.push_back({"zero column", Make(2, 2, false, {0, 1, 0, 2}), zeroColumn});
  cases.push_back({"empty", Make(0, 0, false, {}), zeroColumn});
  // The third column is zero as well, yet the message is about the shape: that check comes before
  // the one for zero columns.
  cases.push_back({"not square", Make(2, 3, false, {1, 0, 0, 0, 1, 0}),
                   "Error: GaussEliminationTransformation only impelemented for quadratic matrices.\n"});
  cases.push_back({"complex", Make(1, 1, true, {0, 1}),
                   "Error: GaussEliminationTransformation not yet implemented for complex matrices.\n"});
  // A zero column is reported before complex input is refused, so this case and the one above give
  // different messages.
  cases.push_back({"complex zero column", Make(1, 1, true, {0, 0}), zeroColumn});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The call throws instead of returning a matrix, and its input still belongs to the test,
    // which releases it next.
    EXPECT_EQ(ThrownAfter([&] { GaussEliminationTransformation(c.a); }), c.message);
    FreeCompactMatrix(&c.a);
  }
}
