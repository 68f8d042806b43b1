// Splits into double and bonding/antibonding chains: the orthogonal map of a star or chain onto
// its double chain, hybridisation sum rules across the window, the second double chain and back,
// and bonding/antibonding forms that keep the impurity Green's function.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/MatrixAlgebra.h"
#include "greens/DoubleChainConversions.h"
#include "greens/GreensConversions.h"
#include "greens/GreensEvaluation.h"
#include "greens/GreensLanczos.h"
#include "greens/GreensTestHelpers.h"

namespace {

// The dense matrix of a double chain (n + m + 1 sites), read column by column from its product.
std::vector<double> DoubleChainDense(const DoubleTriDiagonalMatrixType& D) {
  // The product routine is the sole source of the entries, so any error in it shows up in every
  // comparison that uses this matrix. Storage is row-major: element (i, j) sits at i * d + j.
  const uint32_t d = D.val.N + D.con.N + 1;
  std::vector<double> M(d * d), x(d), y(d);
  for (uint32_t j = 0; j < d; ++j) {
    // The unit entry of the previous column is still in x; without this reset, column j would come
    // out as the sum of columns 0 to j.
    std::fill(x.begin(), x.end(), 0.0);
    x[j] = 1;
    RealDoubleTriDiagonalMatrixVector(D, x.data(), y.data());
    for (uint32_t i = 0; i < d; ++i) M[i * d + j] = y[i];
  }
  return M;
}

// The dense matrix of a bonding/antibonding form as its record describes it: 0 = B, 1 = A, then
// valence sites 2..n, then conduction sites 2..m.
std::vector<double> BADense(const BADoubleTriDiagonalMatrixType& B) {
  // Site 1 of either chain has no row of its own, because B and A take the place of that pair. The
  // size is therefore 2 + (n - 1) + (m - 1) = n + m. Index n + 1 has to exist for the conduction
  // couplings, so m must be at least 2.
  const uint32_t n = B.val.N, m = B.con.N, d = n + m;
  std::vector<double> M(d * d, 0.0);
  // Writes both triangles at once, so the matrix is symmetric by construction and each coupling is
  // listed once.
  auto set = [&](uint32_t i, uint32_t j, double x) { M[i * d + j] = M[j * d + i] = x; };
  set(0, 0, B.acvB);
  set(1, 1, B.acvA);
  set(0, 1, B.acvBA);
  set(0, 2, B.bvB0);
  set(1, 2, B.bvA0);
  set(0, n + 1, B.bcB0);
  set(1, n + 1, B.bcA0);
  // Valence site j keeps index j, because B and A occupy 0 and 1. The bound on the coupling stops
  // the last valence site from being joined to the first conduction site, which follows it
  // directly in the matrix.
  for (uint32_t j = 2; j <= n; ++j) {
    set(j, j, B.val.a[j]);
    if (j < n) set(j, j + 1, B.val.b[j]);
  }
  for (uint32_t j = 2; j <= m; ++j) {
    // Conduction sites follow the valence block. With n = 3 and m = 2, site 2 lands on index 4,
    // the last of five, which is the n + 1 used for bcB0 and bcA0 above.
    const uint32_t i = n + j - 1;
    set(i, i, B.con.a[j]);
    if (j < m) set(i, i + 1, B.con.b[j]);
  }
  return M;
}

// T is square and orthogonal, and T H T^T is the double chain's matrix.
void ExpectOrthogonalMap(const MatrixType& T, const MatrixType& H, const DoubleTriDiagonalMatrixType& D) {
  // Sizes are asserted before any element is read, since the loops below index T.Re up to d in
  // both directions. A failed assertion leaves this helper but not the test that called it.
  const uint32_t d = D.val.N + D.con.N + 1;
  ASSERT_EQ(T.Ni, d);
  ASSERT_EQ(T.Nj, d);
  for (uint32_t i = 0; i < d; ++i)
    for (uint32_t j = 0; j < d; ++j) {
      // Forms element (i, j) of T T^T. For a square T, orthonormal rows are enough to make it
      // orthogonal, so the columns need no check of their own.
      double s = 0;
      for (uint32_t k = 0; k < d; ++k) s += T.Re[i][k] * T.Re[j][k];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-13) << i << "," << j;
    }
  // H must be in the basis that T's columns refer to: the star's matrix for a T built from the
  // star, the chain's matrix for one built from the chain. The tolerance is looser than for T
  // itself because two matrix products add rounding.
  MatrixType R;
  ASSERT_EQ(MatrixTransform(&R, H, T), 0);
  const std::vector<double> M = DoubleChainDense(D);
  for (uint32_t i = 0; i < d; ++i)
    for (uint32_t j = 0; j < d; ++j) EXPECT_NEAR(R.Re[i][j], M[i * d + j], 1e-12) << i << "," << j;
  FreeMatrix(&R);
}

// Impurity (central site) Green's function of a double chain.
Complex16 DoubleChainG(const DoubleTriDiagonalMatrixType& D, double omega, double Gamma) {
  // a0 and b0 are not part of the dense matrix, so they are handed over separately; leaving them
  // out would lose the constant and the overall weight of the Green's function.
  return DenseImpurityG(DoubleChainDense(D), static_cast<int>(D.val.N + D.con.N + 1), D.a0, D.b0, omega,
                        Gamma);
}

}  // namespace

// Uses a star with three bath levels below Ef and three above, so the double chain has 3 + 3 + 1 =
// 7 sites, as many as the star, and T can be square. The split is tested twice, from the star and
// from its chain, first through T and then through the Green's function.
TEST(DoubleChainConversions, StarAndItsChainMapOrthogonallyOntoTheDoubleChain) {
  // Bath levels on both sides of Ef = 0.05, none inside the window.
  AndersonMatrixType A =
      MakeStar({0.25, 0.1, -1.5, -0.7, -0.3, 0.4, 0.9, 1.6}, {0.8, 0.3, 0.5, 0.2, 0.6, 0.4, 0.35});
  A.mu = 0.05;
  const double Ef = 0.05, Delta = 0.01;
  MatrixType T, H;
  DoubleTriDiagonalMatrixType D;
  ASSERT_EQ(AndersonMatrixToDoubleTriDiagonalMatrixPlusT(A, &T, &D, Ef, Delta), 0);
  // mu and Epsilon of the result come from the Ef and Delta arguments, while a0 and b0 are taken
  // over from the star, hence the exact comparisons.
  EXPECT_EQ(D.mu, Ef);
  EXPECT_EQ(D.Epsilon, Delta);
  EXPECT_EQ(D.a0, 0.25);
  EXPECT_EQ(D.b0, 0.8);
  // The central site is the impurity; each side's first coupling holds that side's hybridisation.
  EXPECT_EQ(D.val.a[0], 0.1);
  EXPECT_EQ(D.con.a[0], 0.1);
  // Levels -1.5, -0.7 and -0.3 lie below Ef with couplings 0.3, 0.5 and 0.2, which gives 0.38. The
  // levels above contribute 0.6, 0.4 and 0.35 squared, which gives 0.6425. Squares add up because
  // the first site of a side is the normalised combination of its levels that couples to the
  // impurity.
  EXPECT_NEAR(D.val.b[0] * D.val.b[0], 0.09 + 0.25 + 0.04, 1e-14);
  EXPECT_NEAR(D.con.b[0] * D.con.b[0], 0.36 + 0.16 + 0.35 * 0.35, 1e-14);
  ASSERT_EQ(AndersonMatrixToMatrix(A, &H), 0);
  ExpectOrthogonalMap(T, H, D);
  // A check that does not involve T: the dense double chain and the star's own evaluation must
  // give the same impurity Green's function.
  ExpectSameG([&](double w, double g) { return DoubleChainG(D, w, g); },
              [&](double w, double g) { return EvaluateAndersonMatrix(&A, w, g); });
  // T, H and D are filled again below, so their storage has to be released first.
  FreeMatrix(&T);
  FreeMatrix(&H);
  FreeDoubleTriDiagonalMatrix(&D);

  // The chain of the same star, through its own star: T maps onto the chain's sites.
  TriDiagonalMatrixType Q;
  ASSERT_EQ(AndersonMatrixToTriDiagonalMatrix(A, &Q, A.N), 0);
  ASSERT_EQ(TriDiagonalMatrixToDoubleTriDiagonalMatrixPlusT(Q, &T, &D, Ef, Delta), 0);
  // H now holds the chain's matrix, not the star's, because this T acts on the chain's sites.
  ASSERT_EQ(TriDiagonalMatrixToMatrix(Q, &H), 0);
  ExpectOrthogonalMap(T, H, D);
  ExpectSameG([&](double w, double g) { return DoubleChainG(D, w, g); },
              [&](double w, double g) { return EvaluateTriDiagonalMatrix(&Q, w, g); });
  FreeDoubleTriDiagonalMatrix(&D);
  // The form without T is compared with the original star rather than with Q, so the result has to
  // survive both steps, star to chain and chain to double chain.
  ASSERT_EQ(TriDiagonalMatrixToDoubleTriDiagonalMatrix(Q, &D, Ef, Delta), 0);
  ExpectSameG([&](double w, double g) { return DoubleChainG(D, w, g); },
              [&](double w, double g) { return EvaluateAndersonMatrix(&A, w, g); });
  FreeDoubleTriDiagonalMatrix(&D);
  FreeMatrix(&T);
  FreeMatrix(&H);
  FreeTriDiagonalMatrix(&Q);
  FreeAndersonMatrix(&A);
}

// Covers the window around Ef in which a level is divided between the two sides, then a side that
// receives no level, then a star with no bath at all.
TEST(DoubleChainConversions, WindowSharesLevelsAndDummySitesFillEmptySides) {
  const double Ef = 0.2, Delta = 0.1;
  // A level exactly at Ef goes half to each side; one at Ef + Delta is still shared, with a
  // valence share of (almost) nothing.
  AndersonMatrixType A = MakeStar({0, 0.0, -1.0, Ef, Ef + Delta, 1.0}, {1, 0.3, 0.6, 0.5, 0.4});
  DoubleTriDiagonalMatrixType D;
  ASSERT_EQ(AndersonMatrixToDoubleTriDiagonalMatrix(A, &D, Ef, Delta), 0);
  // The level at Ef = 0.2 has coupling 0.6, so each side gets half of 0.36. Valence: 0.09 + 0.18 =
  // 0.27. Conduction: 0.16 + 0.18 + 0.25 = 0.59. Together they give 0.86, the full sum of squared
  // couplings, so sharing a level loses no hybridisation.
  EXPECT_NEAR(D.val.b[0] * D.val.b[0], 0.09 + 0.5 * 0.36, 1e-12);
  EXPECT_NEAR(D.con.b[0] * D.con.b[0], 0.16 + 0.5 * 0.36 + 0.25, 1e-12);
  FreeDoubleTriDiagonalMatrix(&D);
  FreeAndersonMatrix(&A);

  // A bath entirely below the window: the conduction side is one decoupled level at 0.
  A = MakeStar({0.1, 0.3, -1.0, -0.5}, {1.2, 0.3, 0.4});
  MatrixType T;
  ASSERT_EQ(AndersonMatrixToDoubleTriDiagonalMatrixPlusT(A, &T, &D, Ef, Delta), 0);
  // The dummy site keeps the conduction chain from being empty. Its zero coupling means its level
  // cannot affect the impurity, so the Green's function below must still match the star's. The
  // valence side holds everything: 0.09 + 0.16 = 0.25.
  EXPECT_EQ(D.con.N, 1u);
  EXPECT_EQ(D.con.b[0], 0);
  EXPECT_EQ(D.con.a[1], 0);
  EXPECT_NEAR(D.val.b[0] * D.val.b[0], 0.25, 1e-14);
  ExpectSameG([&](double w, double g) { return DoubleChainG(D, w, g); },
              [&](double w, double g) { return EvaluateAndersonMatrix(&A, w, g); });
  FreeMatrix(&T);
  FreeDoubleTriDiagonalMatrix(&D);
  FreeAndersonMatrix(&A);

  // An impurity without bath is a constant for this split.
  A = MakeStar({0, 0.5}, {1});
  MatrixType T1;
  DoubleTriDiagonalMatrixType D1;
  // The PlusT form reports this case with status 2, whereas the wrapper without T returns 1 for
  // the same input. Both outputs stay unallocated, so there is nothing to free after the failure.
  EXPECT_EQ(CapturedStdout(
                [&] { EXPECT_EQ(AndersonMatrixToDoubleTriDiagonalMatrixPlusT(A, &T1, &D1, Ef, Delta), 2); }),
            "Can't create a double tri diagonal matrix of a constant\n");
  EXPECT_EQ(D1.val.a, nullptr);
  EXPECT_EQ(T1.Re, nullptr);
  // The wrapper's own message is searched for within the text instead of being compared with all
  // of it, because the inner function prints its message as well.
  const std::string text =
      CapturedStdout([&] { EXPECT_EQ(AndersonMatrixToDoubleTriDiagonalMatrix(A, &D1, Ef, Delta), 1); });
  EXPECT_NE(
      text.find(
          "AndersonMatrixToDoubleTriDiagonalMatrixPlusT failed in AndersonMatrixToDoubleTriDiagonalMatrix"),
      std::string::npos);
  FreeAndersonMatrix(&A);
}

// The first site and its coupling stay outside the split; sites 2 to N become the double chain
// stored in Dt. Going back to a single chain of the same length must restore the Green's function.
TEST(DoubleChainConversions, SecondDoubleChainRoundTrip) {
  TriDiagonalMatrixType Q = RandomChain(6, 11);
  Q.mu = 0.3;
  SecondDoubleTriDiagonalMatrixType S;
  ASSERT_EQ(TriDiagonalMatrixToSecondDoubleTriDiagonalMatrix(Q, &S, 0.1, 1e-6), 0);
  EXPECT_EQ(S.a0, Q.a[0]);
  EXPECT_EQ(S.b0, Q.b[0]);
  // The stored Ef is the chain's mu, 0.3, and not the 0.1 passed to the call.
  EXPECT_EQ(S.Ef, 0.3);
  TriDiagonalMatrixType K;
  ASSERT_EQ(SecondDoubleTriDiagonalMatrixToTriDiagonalMatrix(S, &K, Q.N), 0);
  ASSERT_EQ(K.N, Q.N);
  // The first site and coupling, and the next level and coupling, must return bit for bit. Deeper
  // sites are not compared one by one; they are covered by the Green's function.
  EXPECT_EQ(K.a[0], Q.a[0]);
  EXPECT_EQ(K.b[0], Q.b[0]);
  EXPECT_EQ(K.a[1], Q.a[1]);
  EXPECT_EQ(K.b[1], Q.b[1]);
  ExpectSameG([&](double w, double g) { return EvaluateTriDiagonalMatrix(&K, w, g); },
              [&](double w, double g) { return EvaluateTriDiagonalMatrix(&Q, w, g); });
  FreeTriDiagonalMatrix(&K);

  // The PlusT form maps the double chain onto Q's sites 2..N.
  MatrixType T;
  SecondDoubleTriDiagonalMatrixType S2;
  ASSERT_EQ(TriDiagonalMatrixToSecondDoubleTriDiagonalMatrixPlusT(Q, &T, &S2, 0.1, 1e-6), 0);
  // Rows are the double chain's sites and columns are Q's sites without the first, so there are N
  // - 1 = 5 columns for this six-site chain.
  EXPECT_EQ(T.Ni, S2.Dt.val.N + S2.Dt.con.N + 1);
  EXPECT_EQ(T.Nj, Q.N - 1);
  FreeMatrix(&T);
  FreeDoubleTriDiagonalMatrix(&S2.Dt);

  // Fewer than two sites could not hold the first site plus any part of the double chain, so both
  // lengths are refused. K was freed above and must still be null after each refusal.
  for (unsigned n : {0u, 1u}) {
    EXPECT_EQ(
        CapturedStdout([&] { EXPECT_EQ(SecondDoubleTriDiagonalMatrixToTriDiagonalMatrix(S, &K, n), 1); }),
        "SecondDoubleTriDiagonalMatrixToTriDiagonalMatrix needs a chain of at least 2 sites (n=" +
            std::to_string(n) + ")\n");
    EXPECT_EQ(K.a, nullptr);
  }
  FreeDoubleTriDiagonalMatrix(&S.Dt);
  FreeTriDiagonalMatrix(&Q);

  // With a single site nothing remains after the first one is set aside, so the split has no chain
  // to work on and returns 1.
  Q = MakeChain({0, 1}, {1});
  SecondDoubleTriDiagonalMatrixType S3;
  EXPECT_EQ(
      CapturedStdout([&] { EXPECT_EQ(TriDiagonalMatrixToSecondDoubleTriDiagonalMatrix(Q, &S3, 0, 0), 1); }),
      "Help error in TriDiagonalMatrixToSecondDoubleTriDiagonalMatrix catch not programmed yet\n");
  FreeTriDiagonalMatrix(&Q);
}

// The impurity and one bath level both sit at 0 with coupling 1, so the matrix is [[0, 1], [1,
// 0]]. Its eigenvalues are -1 and 1, each with impurity weight 1/2, and mu = 0 falls between them.
TEST(DoubleChainConversions, OccupationSplitOfTheSymmetricPair) {
  // Eigenstates at -1 and 1 with equal impurity weight: G(z) = z / (z^2 - 1).
  AndersonMatrixType A = MakeStar({0, 0, 0}, {1, 1});
  BADoubleTriDiagonalMatrixType B;
  // Starts at a value no occupation can take, so a call that failed to set it would be noticed.
  double occ = -1;
  const std::string text = CapturedStdout(
      [&] { ASSERT_EQ(AndersonMatrixToBADoubleTriDiagonalMatrixOccupation(A, 0, &B, &occ), 0); });
  EXPECT_NEAR(occ, 0.5, 1e-15);
  char expected[200];
  // The expected text is formatted from the occupation just returned, so rounding in its last
  // digits cannot break the exact comparison.
  std::snprintf(
      expected, sizeof expected,
      "In AndersonMatrixToBADoubleTriDiagonalMatrix:\n Impurity occupation is %22.15E for shift %22.15E at "
      "chemical potential %22.15E\n",
      occ, 0.0, 0.0);
  EXPECT_EQ(text, expected);
  EXPECT_NEAR(B.b0, 1, 1e-15);
  // Each side carries half the weight, so its normalised coupling is the square root of 0.5. The
  // bonding level is then 0.5 * (-1) + 0.5 * 1 = 0.
  EXPECT_NEAR(B.val.b[0], std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(B.con.b[0], std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(B.acvB, 0, 1e-15);
  ExpectSameG([&](double w, double g) { return EvaluateBADoubleTriDiagonalMatrix(&B, w, g); },
              [](double w, double g) {
                // Gamma is a full width, so the imaginary part of z is half of it. The closed form
                // equals 0.5 / (z - 1) + 0.5 / (z + 1), the sum over the two eigenstates.
                const cplx z(w, 0.5 * g);
                return Complex16{(z / (z * z - 1.0)).real(), (z / (z * z - 1.0)).imag()};
              });
  FreeBADoubleTriDiagonalMatrix(&B);
  FreeAndersonMatrix(&A);
}

// Three ways of dividing the star are run through one shared check. They may put different weights
// on the two sides, but the sum of both chains must reproduce the star's Green's function.
TEST(DoubleChainConversions, OccupationOldAndTemperatureFormsKeepTheStarsG) {
  for (unsigned seed : {1u, 2u, 3u}) {
    AndersonMatrixType A = RandomStar(6, seed, 0.3 * seed - 0.5, 1.0);
    A.mu = 0.1;
    ListOfPoles P;
    ASSERT_EQ(AndersonMatrixToListOfPoles(A, &P), 0);
    // An independent reference for the occupation: the total weight of the star's poles below mu.
    // P.b holds weights, so they are added without squaring.
    double below = 0;
    for (uint32_t j = 0; j < P.N; ++j)
      if (P.a[j] < A.mu) below += P.b[j];
    FreeListOfPoles(&P);
    auto star = [&](double w, double g) { return EvaluateAndersonMatrix(&A, w, g); };
    // This lambda returns a value, so the ASSERT macros, which need a void function, cannot be
    // used in it. The status is tested by hand instead, and B is neither read nor freed after a
    // failure.
    auto check = [&](const char* form,
                     const std::function<int(BADoubleTriDiagonalMatrixType*, double*)>& make) {
      SCOPED_TRACE(form);
      BADoubleTriDiagonalMatrixType B;
      double occ = -1;
      const int status = Quietly([&] { return make(&B, &occ); });
      EXPECT_EQ(status, 0);
      if (status != 0) return occ;
      // Strict bounds: both sides must carry weight here. The one-sided cases have their own test
      // below.
      EXPECT_GT(occ, 0);
      EXPECT_LT(occ, 1);
      // The constant must sit in B.a0 alone. Evaluation adds each chain's a[0] as well, so a
      // nonzero value there would count it more than once.
      EXPECT_EQ(B.val.a[0], 0);
      EXPECT_EQ(B.con.a[0], 0);
      EXPECT_EQ(B.a0, A.a[0]);
      ExpectSameG([&](double w, double g) { return EvaluateBADoubleTriDiagonalMatrix(&B, w, g); }, star,
                  1e-10);
      FreeBADoubleTriDiagonalMatrix(&B);
      return occ;
    };
    const double occ = check("occupation", [&](BADoubleTriDiagonalMatrixType* B, double* o) {
      return AndersonMatrixToBADoubleTriDiagonalMatrixOccupation(A, 0, B, o);
    });
    EXPECT_NEAR(occ, below, 1e-13);
    check("old", [&](BADoubleTriDiagonalMatrixType* B, double* o) {
      return AndersonMatrixToBADoubleTriDiagonalMatrixOld(A, 0, B, o);
    });
    // The sharp sum over poles below mu applies at kT = 0 alone, so the occupation is compared
    // there; the Green's function has to hold at all three temperatures.
    for (double kT : {0.0, 0.05, 0.7}) {
      const double t = check("temperature", [&](BADoubleTriDiagonalMatrixType* B, double* o) {
        return AndersonMatrixToBADoubleTriDiagonalMatrixTemperature(A, 0, kT, B, o);
      });
      if (kT == 0) {
        EXPECT_NEAR(t, below, 1e-13);
      }
    }
    FreeAndersonMatrix(&A);
  }
}

// When one side has no weight, all three forms must still return two usable chains and keep the
// constant in one place. Each case runs through every form, with kT = 0 for the temperature form.
TEST(DoubleChainConversions, OneSidedStarsKeepTheirConstantPartOnce) {
  struct Case {
    const char* name;
    AndersonMatrixType A;
    double occ;
  };
  // All eigenvalues above mu, all below it, and an impurity without bath below mu. (A full star
  // of more levels sums its occupation to 1 only within rounding and may count as partial.)
  std::vector<Case> cases = {{"empty", RandomStar(5, 4, 0.4, 0.7, 2.0, 4.0), 0},
                             {"full", MakeStar({-0.3, -3.0, -2.5}, {1.3, 0.4}), 1},
                             {"one site", MakeStar({0.2, -0.6}, {0.9}), 1}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    AndersonMatrixType& A = c.A;
    for (int form = 0; form < 3; ++form) {
      BADoubleTriDiagonalMatrixType B;
      double occ = -1;
      const std::string text = CapturedStdout([&] {
        const int status = form == 0 ? AndersonMatrixToBADoubleTriDiagonalMatrixOccupation(A, 0, &B, &occ)
                           : form == 1
                               ? AndersonMatrixToBADoubleTriDiagonalMatrixOld(A, 0, &B, &occ)
                               : AndersonMatrixToBADoubleTriDiagonalMatrixTemperature(A, 0, 0.0, &B, &occ);
        ASSERT_EQ(status, 0);
      });
      // Nothing is printed for a one-sided split, unlike the symmetric pair above, where the
      // occupation is reported.
      EXPECT_EQ(text, "");
      EXPECT_NEAR(occ, c.occ, 1e-14);
      EXPECT_NEAR(B.b0, std::fabs(A.b[0]), 1e-14);
      // The side without weight is the dummy chain below the other side's spectrum.
      const TriDiagonalMatrixType& x = c.occ == 0 ? B.con : B.val;
      const TriDiagonalMatrixType& dummy = c.occ == 0 ? B.val : B.con;
      // Asserted first, because a[2] of the dummy is read below.
      ASSERT_EQ(dummy.N, 2u);
      // The one-site star gives a chain without a coupling b[1], so zero stands in for it.
      const double b1 = x.N >= 2 ? x.b[1] : 0.0;
      // For the full star x.a[1] = -3.0 and |x.b[1]| = 0.4, which puts the dummy level at about
      // -3.8, below the lowest eigenvalue near -3.22. The last small term keeps it strictly lower
      // than zero even if a[1] and b[1] both vanish. With b[0] = 0 it adds nothing to the Green's
      // function.
      EXPECT_EQ(dummy.a[1], -std::fabs(x.a[1]) - 2 * std::fabs(b1) - 2.220446049250313e-14);
      EXPECT_EQ(dummy.a[2], dummy.a[1]);
      EXPECT_EQ(dummy.b[0], 0);
      ExpectSameG([&](double w, double g) { return EvaluateBADoubleTriDiagonalMatrix(&B, w, g); },
                  [&](double w, double g) { return EvaluateAndersonMatrix(&A, w, g); }, 1e-10);
      FreeBADoubleTriDiagonalMatrix(&B);
    }
    FreeAndersonMatrix(&A);
  }

  AndersonMatrixType empty;
  BADoubleTriDiagonalMatrixType B;
  double occ = -1;
  // A star of size 0 is refused before anything is allocated, yet occ is still overwritten with 0.
  EXPECT_EQ(CapturedStdout([&] {
              EXPECT_EQ(AndersonMatrixToBADoubleTriDiagonalMatrixOccupation(empty, 0, &B, &occ), 1);
            }),
            "AndersonMatrixToBADoubleTriDiagonalMatrix called with a matrix of size 0\n");
  EXPECT_EQ(occ, 0);
  EXPECT_EQ(B.val.a, nullptr);
  EXPECT_EQ(B.con.a, nullptr);
}

TEST(DoubleChainConversions, SimpleFormIsTheStarAsBondingAntibondingMatrix) {
  AndersonMatrixType A = RandomStar(7, 9, 0.15, 0.9);
  A.mu = 0.2;
  std::snprintf(A.name, sizeof A.name, "bath");
  BADoubleTriDiagonalMatrixType B;
  ASSERT_EQ(AndersonMatrixToBADoubleTriDiagonalMatrixSimple(A, &B), 0);
  EXPECT_STREQ(B.name, "bath");
  EXPECT_EQ(B.Epsilon, 1e-7);
  EXPECT_EQ(B.mu, 0.2);
  EXPECT_EQ(B.val.a[0], 0);
  EXPECT_EQ(B.con.a[0], 0);
  // B is the impurity: the Green's function at index 0 of the form's matrix is the star's.
  const std::vector<double> M = BADense(B);
  ExpectSameG(
      [&](double w, double g) {
        return DenseImpurityG(M, static_cast<int>(B.val.N + B.con.N), B.a0, B.b0, w, g);
      },
      [&](double w, double g) { return EvaluateAndersonMatrix(&A, w, g); }, 1e-10);
  FreeBADoubleTriDiagonalMatrix(&B);
  FreeAndersonMatrix(&A);

  // One bath level is not enough for this form: the call returns 1 with a message and leaves B
  // unallocated. The wording of the message is left open.
  A = MakeStar({0, 0.1, 0.5}, {1, 0.3});
  EXPECT_NE(CapturedStdout([&] { EXPECT_EQ(AndersonMatrixToBADoubleTriDiagonalMatrixSimple(A, &B), 1); }),
            "");
  EXPECT_EQ(B.val.a, nullptr);
  FreeAndersonMatrix(&A);
}

TEST(DoubleChainConversions, PoleSplitsAndTheirNames) {
  ListOfPoles P = MakePoles({-1.5, -0.4, 0.3, 1.1}, {0.2, 0.5, 0.4, 0.1}, 0.35);
  std::snprintf(P.name, sizeof P.name, "poles");
  P.mu = 0.05;
  BADoubleTriDiagonalMatrixType B;
  ASSERT_EQ(ListOfPolesToBADoubleTridiagonalMatrix(P, &B, 5, 5, P.mu, 1e-3), 0);
  EXPECT_STREQ(B.name, "poles");
  EXPECT_EQ(B.Epsilon, 1e-3);
  // The weights 0.2, 0.5, 0.4 and 0.1 add up to 1.2, which is b0 squared. The poles below 0.05
  // hold 0.7 of it, so the normalised valence share is 0.7 / 1.2. Five levels are requested per
  // side although there are two poles on each, which the call accepts.
  EXPECT_NEAR(B.b0 * B.b0, 1.2, 1e-14);
  EXPECT_NEAR(B.val.b[0] * B.val.b[0] * 1.2, 0.7, 1e-14);
  ExpectSameG([&](double w, double g) { return EvaluateBADoubleTriDiagonalMatrix(&B, w, g); },
              [&](double w, double g) { return EvaluateListOfPoles(&P, w, g); });
  FreeBADoubleTriDiagonalMatrix(&B);

  // Everything at or below mu - Delta: the conduction chain carries no weight.
  ASSERT_EQ(ListOfPolesToBADoubleTridiagonalMatrix(P, &B, 2, 2, 1.2, 1e-3), 0);
  EXPECT_EQ(B.con.b[0], 0);
  FreeBADoubleTriDiagonalMatrix(&B);

  AndersonMatrixType A = RandomStar(4, 6, 0.1, 1.0);
  std::snprintf(A.name, sizeof A.name, "star");
  ASSERT_EQ(AndersonMatrixToBADoubleTriDiagonalMatrixWrong(A, &B, 4, 4, 0.0, 1e-9), 0);
  // The two star conversions differ here in the name they leave behind: a fixed one from the
  // first, the star's own from the second.
  EXPECT_STREQ(B.name, "GBath");
  FreeBADoubleTriDiagonalMatrix(&B);
  ASSERT_EQ(AndersonMatrixToBADoubleTriDiagonalMatrix(A, &B, 4, 4, 0.0, 1e-9), 0);
  EXPECT_STREQ(B.name, "star");
  FreeBADoubleTriDiagonalMatrix(&B);
  EXPECT_EQ(
      CapturedStdout([&] { EXPECT_EQ(ListOfPolesToBADoubleTridiagonalMatrix(P, &B, 0, 3, 0, 0), 1); }),
      "ListOfPolesToBADoubleTridiagonalMatrix needs at least one valence and one conduction level (nval=0, "
      "ncon=3)\n");
  FreeAndersonMatrix(&A);
  FreeListOfPoles(&P);
}

TEST(DoubleChainConversions, ConversionsOutOfTheBondingAntibondingFormAreNotAvailable) {
  BADoubleTriDiagonalMatrixType B;
  TriDiagonalMatrixType T;
  ListOfPoles P;
  AndersonMatrixType A;
  CompactMatrixType V;
  double e = 0;
  DoubleTriDiagonalMatrixType D;
  // Wrapped as callables without arguments, so one loop can hold all four to the same status and
  // text. The objects are default-constructed, so nothing needs freeing afterwards.
  const std::vector<std::function<int()>> calls = {
      [&] { return BADoubleTriDiagonalMatrixToTriDiagonalMatrix(B, &T); },
      [&] { return BADoubleTriDiagonalMatrixToListOfPoles(B, &P); },
      [&] { return BADoubleTriDiagonalMatrixToAndersonMatrix(B, &A); },
      [&] { return BADoubleTriDiagonalMatrixTypeToEigenSystemCompact(&B, &e, &V); }};
  for (const auto& call : calls) EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(call(), 1); }), "\n\n\nTODO\n\n");
  EXPECT_EQ(CapturedStdout(
                [&] { EXPECT_EQ(AndersonMatrixToDoubleTriDiagonalMatrixNonOrthogonal(A, &D, 0, 0), 1); }),
            "AndersonMatrixToDoubleTriDiagonalMatrixNonOrthogonal is not available\n");
}
