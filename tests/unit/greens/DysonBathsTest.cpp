// Dyson baths and chain convolutions against closed forms: the convolution of two pole lists,
// continued fractions with bath self-energies, dense resolvents of small lattices, the occupation
// split of three poles, the self-energy of a star with itself and the dressed bath without a
// self-energy; and the refusals of input that would read past arrays or cannot be tridiagonalised.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "GreensTestHelpers.h"
#include "TestSupport.h"
#include "core/Matrix.h"
#include "greens/DysonBaths.h"
#include "greens/GreensConversions.h"

namespace {

// a[0] + b[0]^2 / (z - a[1] - b[1]^2 / (z - ...)) over the first n levels.
cplx ContinuedFraction(const TriDiagonalMatrixType& T, cplx z, unsigned first = 1, unsigned last = 0) {
  // Zero stands for the whole chain. A chain with T.N = 0 then never enters the loop and the
  // result is 0.
  if (last == 0) last = T.N;
  cplx g = 0;
  // The fraction is built from the deepest level upwards: level last has no tail, and each pass
  // wraps the g of level i + 1 with the squared coupling T.b[i] that joins the two levels. Since
  // only squares of b enter, the sign of a coupling cannot be seen in the result.
  for (unsigned i = last; i >= first; --i) {
    const cplx tail = i < last ? T.b[i] * T.b[i] * g : cplx(0);
    g = 1.0 / (z - T.a[i] - tail);
    // Leaving before the decrement keeps the unsigned counter from wrapping below zero if first is
    // 0.
    if (i == first) break;
  }
  return g;
}

// Level 0 is no site: a[0] is an additive constant and b[0] squared is the total weight. A chain
// with a = {0.4, 0.7} and b = {2} gives 0.4 + 4 / (z - 0.7).
cplx ChainG(const TriDiagonalMatrixType& T, cplx z) {
  return T.a[0] + T.b[0] * T.b[0] * ContinuedFraction(T, z);
}

// Each point has a positive imaginary part, so no denominator with real poles can vanish. The
// point 0.05 above the axis comes closest to the poles and is the most sensitive to misplaced
// ones.
const std::vector<cplx> kZ = {{-1.3, 0.4}, {0.2, 0.7}, {0.9, 0.05}, {2.5, 1.1}, {-0.4, 0.3}};

// The values are read row by row and must number rows * cols. The sizes and the real flag are set
// first because InitMatrix receives nothing but the matrix itself. The check is an EXPECT since
// ASSERT cannot be used in a function that returns a value. The caller frees the matrix.
MatrixType RealMatrix(unsigned rows, unsigned cols, const std::vector<double>& values) {
  MatrixType M;
  M.Ni = rows;
  M.Nj = cols;
  M.IsComplex = 0;
  EXPECT_EQ(InitMatrix(&M), 0);
  for (unsigned i = 0; i < rows; ++i)
    for (unsigned j = 0; j < cols; ++j) M.Re[i][j] = values[i * cols + j];
  return M;
}

// <0|(z - H)^-1|0> of a dense real symmetric matrix.
cplx DenseG(const std::vector<double>& H, int n, cplx z) {
  // A becomes z - H in row-major order: H is negated everywhere and z is added on the diagonal, so
  // element 0 of the inverse is the resolvent on site 0.
  std::vector<cplx> A(n * n);
  for (int i = 0; i < n * n; ++i) A[i] = -H[i];
  for (int i = 0; i < n; ++i) A[i * n + i] += z;
  return DenseInverse(A, n)[0];
}

TEST(DysonBaths, ConvolutionHasTheSumsOfPolesWithProductWeights) {
  const std::vector<double> e = {-1.0, 0.3, 1.7}, w = {0.2, 0.5, 0.3};
  const std::vector<double> f = {-0.6, 0.8}, v = {0.45, 0.55};
  ListOfPoles PA = MakePoles(e, w), PB = MakePoles(f, v);
  TriDiagonalMatrixType A, B, C;
  ASSERT_EQ(Quietly([&] { return ListOfPolesToTridiagonalMatrix(PA, &A, 3); }), 0);
  ASSERT_EQ(Quietly([&] { return ListOfPolesToTridiagonalMatrix(PB, &B, 2); }), 0);
  // Three poles and two poles make six sums, but 0.3 + 0.8 and 1.7 - 0.6 both give 1.1, so only
  // five energies differ. The test therefore compares the function and not the length of C.
  ASSERT_EQ(Quietly([&] { return GreenFunctionConvoluteTriDiagonalRepresentation(&C, A, B, 6); }), 0);
  EXPECT_EQ(C.a[0], 0.0);
  // Both lists have total weight 1, so the products of their weights also sum to 1.
  EXPECT_NEAR(C.b[0], 1.0, 1e-15);
  for (cplx z : kZ) {
    cplx expected = 0;
    for (size_t i = 0; i < e.size(); ++i)
      for (size_t j = 0; j < f.size(); ++j) expected += w[i] * v[j] / (z - e[i] - f[j]);
    EXPECT_NEAR(std::abs(ChainG(C, z) - expected), 0.0, 1e-12) << z;
  }
  for (auto* T : {&A, &B, &C}) FreeTriDiagonalMatrix(T);
  FreeListOfPoles(&PA);
  FreeListOfPoles(&PB);

  // Constants 0.4 and -0.1 and weights 4 and 9 are given on purpose of the check below: the result
  // has a[0] = 0 and b[0] = 1, so neither enters the convolution. Only the levels add, 0.7 - 1.2 =
  // -0.5.
  TriDiagonalMatrixType x = MakeChain({0.4, 0.7}, {2.0}), y = MakeChain({-0.1, -1.2}, {3.0}), xy;
  ASSERT_EQ(Quietly([&] { return GreenFunctionConvoluteTriDiagonalRepresentation(&xy, x, y, 1); }), 0);
  ASSERT_EQ(xy.N, 1u);
  EXPECT_NEAR(xy.a[1], -0.5, 1e-15);
  EXPECT_EQ(xy.a[0], 0.0);
  EXPECT_EQ(xy.b[0], 1.0);
  for (auto* T : {&x, &y, &xy}) FreeTriDiagonalMatrix(T);
}

TEST(DysonBaths, DysonScalarWithoutBathsReturnsTheChain) {
  TriDiagonalMatrixType G = RandomChain(4, 11), out;
  G.a[0] = 0.25;
  G.b[0] = 1.5;
  ASSERT_EQ(Quietly([&] { return TriDiagonalMatrixDysonScalar(G, &out, MatrixType{}, 0, nullptr); }), 0);
  ASSERT_EQ(out.N, G.N);
  for (unsigned i = 0; i <= G.N; ++i) EXPECT_NEAR(out.a[i], G.a[i], 1e-12) << i;
  // The signs of the couplings are free because G holds only their squares, so magnitudes are
  // compared. Couplings end at index N - 1, one short of the levels.
  for (unsigned i = 0; i < G.N; ++i) EXPECT_NEAR(std::fabs(out.b[i]), std::fabs(G.b[i]), 1e-12) << i;
  FreeTriDiagonalMatrix(&out);
  FreeTriDiagonalMatrix(&G);
}

TEST(DysonBaths, DysonScalarCouplesEveryGSiteToABathCopy) {
  // Two G sites, one bath of one site: a dense 4-site lattice.
  TriDiagonalMatrixType G = MakeChain({0.0, 0.3, -0.4}, {1.0, 0.6}), B = MakeChain({0.0, 0.9}, {0.7});
  // One row per G site for the single bath. The entries are squared factors: 0.25 scales the bath
  // coupling 0.7 by 0.5. The 0.64 of the second site does not reach the numbers checked here,
  // which depend on the neighbours of the first site alone.
  MatrixType V = RealMatrix(2, 1, {0.25, 0.64});
  TriDiagonalMatrixType out;
  ASSERT_EQ(Quietly([&] { return TriDiagonalMatrixDysonScalar(G, &out, V, 1, &B); }), 0);
  // Site 0 couples to G site 1 (0.6) and to its bath copy (0.7 sqrt(0.25)); two steps.
  const double c0 = 0.7 * 0.5;
  // The result is as long as G, although the lattice has four sites.
  ASSERT_EQ(out.N, 2u);
  EXPECT_NEAR(out.a[1], 0.3, 1e-14);
  // The first coupling squared is the sum of the squared couplings that leave the first site, 0.36
  // + 0.1225 = 0.4825.
  const double b1 = 0.6 * 0.6 + c0 * c0;
  EXPECT_NEAR(out.b[1] * out.b[1], b1, 1e-14);
  // The second level is the mean of the two neighbour energies weighted by the squared couplings:
  // (-0.144 + 0.11025) / 0.4825, about -0.07. The neighbours are not joined to each other, so no
  // cross term appears.
  EXPECT_NEAR(out.a[2], (0.36 * -0.4 + c0 * c0 * 0.9) / b1, 1e-14);
  FreeMatrix(&V);
  for (auto* T : {&G, &B, &out}) FreeTriDiagonalMatrix(T);
}

TEST(DysonBaths, BathRepresentationShiftsTheLevelsAndAddsTheBathSelfEnergy) {
  TriDiagonalMatrixType G = RandomChain(4, 3), B = RandomChain(3, 5), out;
  G.a[0] = 0.1;
  G.b[0] = 0.8;
  B.a[0] = 0.35;
  B.b[0] = 0.45;
  // The first G level stays bare and each of the other three brings itself and three bath sites: 1
  // + 3 * (1 + 3) = 13. At this length the chain spans the full lattice and can be compared with
  // the exact fraction.
  const unsigned D = 3 * 4 + 1;
  ASSERT_EQ(Quietly([&] { return GBathTriDiagonalRepresentation(G, B, &out, D); }), 0);
  EXPECT_EQ(out.a[0], G.a[0]);
  EXPECT_EQ(out.b[0], G.b[0]);
  for (cplx z : kZ) {
    // B.a[0] is left out of sigma because it goes into the levels below, where it is subtracted
    // from G.a[i].
    const cplx sigma = B.b[0] * B.b[0] * ContinuedFraction(B, z);
    cplx g = 0;
    for (unsigned i = G.N; i >= 1; --i) {
      // Dressing starts at level 2. Level 1 is the impurity and takes neither the shift nor the
      // bath self-energy.
      const double level = i >= 2 ? G.a[i] - B.a[0] : G.a[i];
      const cplx self = i >= 2 ? sigma : cplx(0);
      const cplx tail = i < G.N ? G.b[i] * G.b[i] * g : cplx(0);
      g = 1.0 / (z - level - self - tail);
    }
    EXPECT_NEAR(std::abs(ChainG(out, z) - (G.a[0] + G.b[0] * G.b[0] * g)), 0.0, 1e-11) << z;
  }
  // The arrays are released here because out is filled again by the next call.
  FreeTriDiagonalMatrix(&out);

  // The smallest layout: three sites G.a[1]; G.a[2] - B.a[0]; B.a[1].
  TriDiagonalMatrixType g2 = MakeChain({0.0, 0.5, -0.3}, {1.0, 0.4}), b1 = MakeChain({0.2, 1.1}, {0.6});
  ASSERT_EQ(Quietly([&] { return GBathTriDiagonalRepresentation(g2, b1, &out, 3); }), 0);
  // The diagonal is 0.5, then -0.3 - 0.2 = -0.5, then 1.1, with couplings 0.4 and 0.6. As g2 has
  // a[0] = 0 and b[0] = 1, the chain function equals the bare resolvent of this matrix.
  const std::vector<double> H = {0.5, 0.4, 0, 0.4, -0.5, 0.6, 0, 0.6, 1.1};
  for (cplx z : kZ) EXPECT_NEAR(std::abs(ChainG(out, z) - DenseG(H, 3, z)), 0.0, 1e-12) << z;
  for (auto* T : {&G, &B, &out, &g2, &b1}) FreeTriDiagonalMatrix(T);
}

TEST(DysonBaths, ImpurityCoupledToBathsMatchesTheDenseLattice) {
  // One impurity site; a bath of three layers with one coupling site.
  TriDiagonalMatrixType I = MakeChain({0.05, -0.2}, {1.0}),
                        B = MakeChain({9.0, 0.3, -0.5, 0.8}, {9.0, 0.7, 0.4});
  // V enters here as an amplitude, so its square 0.36 appears in the expected value, unlike the
  // matrix given to TriDiagonalMatrixDysonScalar, whose entries are already squares. E shifts each
  // of the three layers by 0.25.
  MatrixType V = RealMatrix(1, 1, {0.6}), E = RealMatrix(1, 1, {0.25});
  TriDiagonalMatrixType out;
  // out.N is an input: the number of levels wanted, here one impurity site plus three layers. It
  // has to be set before the call.
  out.N = 4;
  ASSERT_EQ(Quietly([&] { return TridiagonalizeImpurityCoupledToBathDyson(I, &V, E, &B, 1, &out); }), 0);
  for (cplx z : kZ) {
    // Layer l of the bath: energy E + B.a[l+1], couplings B.b[l+1]; B.a[0] and B.b[0] unused.
    cplx g = 0;
    // The counter is signed so that the loop can end after layer 0. The innermost layer, l = 2,
    // has no tail. The entries 9.0 at index 0 of B stay out of the sum, so a result that used them
    // would miss the expected value.
    for (int l = 2; l >= 0; --l)
      g = 1.0 / (z - 0.25 - B.a[l + 1] - (l < 2 ? B.b[l + 1] * B.b[l + 1] * g : 0.0));
    const cplx expected = 0.05 + 1.0 / (z + 0.2 - 0.36 * g);
    EXPECT_NEAR(std::abs(ChainG(out, z) - expected), 0.0, 1e-12) << z;
  }
  FreeTriDiagonalMatrix(&out);
  FreeMatrix(&V);
  FreeMatrix(&E);
  FreeTriDiagonalMatrix(&B);

  // Second order, two baths of one layer, one site each, and their pair block.
  TriDiagonalMatrixType B0 = MakeChain({0.0, 0.4}, {1.0}), B1 = MakeChain({0.0, -0.7}, {1.0});
  // These are copies of B0 and B1. The clean-up at the end goes through B0 and B1 and leaves the
  // copies alone.
  TriDiagonalMatrixType baths[2] = {B0, B1};
  MatrixType V1[2] = {RealMatrix(1, 1, {0.5}), RealMatrix(1, 1, {0.3})};
  MatrixType V2[2] = {RealMatrix(1, 1, {0.2}), RealMatrix(1, 1, {0.45})};
  // E1 has one row per bath, while E2 holds the single energy of the pair block.
  MatrixType E1 = RealMatrix(2, 1, {0.1, 0.6}), E2 = RealMatrix(1, 1, {-0.15});
  // Four levels cover the impurity, the two baths and their pair.
  out.N = 4;
  std::string text = CapturedStdout([&] {
    EXPECT_EQ(TridiagonalizeImpurityCoupledToBathDysonSecondOrderA(I, V1, V2, E1, E2, baths, 2, &out), 0);
  });
  // A reverse search from position 0 can match only at the start, so this requires the text to
  // begin with the heading.
  EXPECT_EQ(text.rfind("Start of TridiagonalizeImpurityCoupledToBathDysonSecondOrderA\n", 0), 0u);
  // Sites: impurity, bath 0, bath 1, pair (energy E2 + B1.a1 + B0.a1); the pair couples to bath 1
  // through the first matrix and to bath 0 through the second.
  const double e0 = 0.1 + 0.4, e1 = 0.6 - 0.7, ep = -0.15 - 0.7 + 0.4;
  const std::vector<double> H = {-0.2, 0.5,  0.3, 0,     //
                                 0.5,  e0,   0,   0.45,  //
                                 0.3,  0,    e1,  0.2,   //
                                 0,    0.45, 0.2, ep};
  // DenseG gives the resolvent of the impurity site alone, so the constant I.a[0] = 0.05 is added
  // by hand. I.b[0] is 1 and needs no factor.
  for (cplx z : kZ) EXPECT_NEAR(std::abs(ChainG(out, z) - (0.05 + DenseG(H, 4, z))), 0.0, 1e-12) << z;
  FreeTriDiagonalMatrix(&out);
  for (MatrixType* M : {&V1[0], &V1[1], &V2[0], &V2[1], &E1, &E2}) FreeMatrix(M);
  for (auto* T : {&I, &B0, &B1}) FreeTriDiagonalMatrix(T);
}

TEST(DysonBaths, RefusesInputThatDoesNotFitTheLattice) {
  TriDiagonalMatrixType one = MakeChain({0.0, 0.1}, {1.0}), two = MakeChain({0.0, 0.1, 0.2}, {1.0, 0.5});
  TriDiagonalMatrixType none{};
  TriDiagonalMatrixType out;
  // With a single level in G there is no level from 2 onwards that could carry a bath.
  std::string text = CapturedStdout([&] { EXPECT_EQ(GBathTriDiagonalRepresentation(one, one, &out, 2), 1); });
  EXPECT_NE(text.find("GBathTriDiagonalRepresentation"), std::string::npos);
  text = CapturedStdout([&] { EXPECT_EQ(GBathTriDiagonalRepresentation(two, none, &out, 2), 1); });
  EXPECT_NE(text.find("GBathTriDiagonalRepresentation"), std::string::npos);

  MatrixType square = RealMatrix(1, 1, {0.3}), wide = RealMatrix(1, 2, {0.3, 0.1});
  MatrixType E = RealMatrix(1, 1, {0.0}), noRows{}, big = RealMatrix(2, 2, {1, 0, 0, 1});
  struct Case {
    const char* what;
    TriDiagonalMatrixType bath;
    MatrixType V, E;
  };
  // In the last row E has two columns to go with the 2 by 2 coupling, which leaves the one-level
  // impurity as the part that does not fit.
  const std::vector<Case> cases = {{"bath without sites", none, square, E},
                                   {"non-square coupling", one, wide, E},
                                   {"energy matrix without rows", one, square, noRows},
                                   {"coupling wider than the impurity", one, big, RealMatrix(1, 2, {0, 0})}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The wanted length is set again for each case because out is shared between the calls.
    out.N = 2;
    text = CapturedStdout(
        [&] { EXPECT_EQ(TridiagonalizeImpurityCoupledToBathDyson(one, &c.V, c.E, &c.bath, 1, &out), 1); });
    EXPECT_NE(text.find("TridiagonalizeImpurityCoupledToBathDyson"), std::string::npos) << text;
    // A refused call leaves out without arrays, which is why this test never frees it.
    EXPECT_EQ(out.a, nullptr);
  }
  // The energy matrix of the last case was built inside the list and has no name of its own. It is
  // released through a copy because cases is const. The index 3 must follow if rows are added
  // before it.
  MatrixType wideE = cases[3].E;
  FreeMatrix(&wideE);

  // Complex couplings make a complex lattice, which is refused rather than left unset.
  MatrixType complexV = RealMatrix(1, 1, {0.3});
  // The matrix starts as real, so it is converted before its imaginary part is written.
  ASSERT_EQ(MakeRealMatrixComplex(&complexV), 0);
  complexV.Im[0][0] = 0.1;
  out.N = 2;
  text = CapturedStdout(
      [&] { EXPECT_EQ(TridiagonalizeImpurityCoupledToBathDyson(one, &complexV, E, &one, 1, &out), 1); });
  EXPECT_NE(text.find("complex lattices are not supported"), std::string::npos) << text;
  EXPECT_EQ(out.a, nullptr);
  for (MatrixType* M : {&square, &wide, &E, &big, &complexV}) FreeMatrix(M);
  FreeTriDiagonalMatrix(&one);
  FreeTriDiagonalMatrix(&two);
}

// Filling 0.5 takes the whole pole at -1 (1/3) and half of the pole at 0 (1/6). The other half of
// that pole and the pole at 1 form the second part. Splitting at mu = 0.5 instead would put 2/3
// into the first part.
TEST(DysonBaths, OccupationSplitOfThreePoles) {
  ListOfPoles P = MakePoles({-1.0, 0.0, 1.0}, {1.0 / 3, 1.0 / 3, 1.0 / 3});
  BADoubleTriDiagonalMatrixType D;
  const std::string text = CapturedStdout(
      [&] { EXPECT_EQ(ListOfPolesToBADoubleTridiagonalMatrixOccupation(P, &D, 4, 4, 0.5, 0.5), 0); });
  // The three searches fix the printed wording, spacing and number format exactly, so a changed
  // format string fails here even when the numbers are right.
  EXPECT_NE(
      text.find(
          "\nIn ListOfPolesToBADoubleTridiagonalMatrixOccupation mu input is:  5.000000000000000E-01,\n"),
      std::string::npos)
      << text;
  EXPECT_NE(
      text.find("for an occupation of  5.000000000000000E-01      mu needs to be:  0.000000000000000E+00\n"),
      std::string::npos)
      << text;
  EXPECT_NE(
      text.find(
          "An occupation of      6.666666666666666E-01 is found at mu=       5.000000000000000E-01\n\n"),
      std::string::npos)
      << text;
  EXPECT_NEAR(D.b0, 1.0, 1e-14);
  // D keeps the mu that was passed in, not the value 0 that the printed text gives for half
  // filling.
  EXPECT_NEAR(D.mu, 0.5, 0.0);
  // Each part has weight 1/2, and together they restore the three poles.
  for (cplx z : kZ) {
    const cplx val = ChainG(D.val, z), con = ChainG(D.con, z);
    EXPECT_NEAR(std::abs(val - ((1.0 / 3) / (z + 1.0) + (1.0 / 6) / z)), 0.0, 1e-12) << z;
    EXPECT_NEAR(std::abs(con - ((1.0 / 6) / z + (1.0 / 3) / (z - 1.0))), 0.0, 1e-12) << z;
  }
  FreeBADoubleTriDiagonalMatrix(&D);

  // The chain form gives the same split and the chain's name.
  TriDiagonalMatrixType T;
  ASSERT_EQ(Quietly([&] { return ListOfPolesToTridiagonalMatrix(P, &T, 3); }), 0);
  // The name is written after the conversion has filled T, so that it is the name handed on to D.
  std::snprintf(T.name, sizeof T.name, "three poles");
  ASSERT_EQ(
      Quietly([&] { return TriDiagonalMatrixToBADoubleTriDiagonalMatrixOccupation(T, &D, 4, 4, 0.5, 0.5); }),
      0);
  EXPECT_STREQ(D.name, "three poles");
  for (cplx z : kZ)
    EXPECT_NEAR(std::abs(ChainG(D.val, z) - ((1.0 / 3) / (z + 1.0) + (1.0 / 6) / z)), 0.0, 1e-10);
  FreeBADoubleTriDiagonalMatrix(&D);
  FreeTriDiagonalMatrix(&T);
  FreeListOfPoles(&P);
}

TEST(DysonBaths, SelfEnergyOfAStarWithItselfHasNoWeight) {
  AndersonMatrixType G = RandomStar(4, 7, 0.1, 1.0);
  ListOfPoles S;
  const std::string text =
      CapturedStdout([&] { EXPECT_EQ(SelfEnergyListOfPolesFromAndersonRepresentation(G, G, &S), 0); });
  EXPECT_NE(text.find("Self energy moments\n"), std::string::npos);
  EXPECT_STREQ(S.name, "Self energy");
  EXPECT_NEAR(S.a0, 0.0, 1e-15);
  double weight = 0;
  // Magnitudes are added because weights of opposite sign could otherwise cancel and hide a
  // nonzero self-energy.
  for (uint32_t j = 0; j < S.N; ++j) weight += std::fabs(S.b[j]);
  EXPECT_NEAR(weight, 0.0, 1e-12);
  FreeListOfPoles(&S);

  // A star of no bath has no inverse pole list.
  AndersonMatrixType bare = MakeStar({0.0, 0.3}, {1.0});
  const std::string refused =
      CapturedStdout([&] { EXPECT_EQ(SelfEnergyListOfPolesFromAndersonRepresentation(bare, bare, &S), 1); });
  EXPECT_NE(refused.find("failed in SelfEnergyListOfPolesFromAndersonRepresentation"), std::string::npos);
  FreeListOfPoles(&S);
  FreeAndersonMatrix(&bare);
  FreeAndersonMatrix(&G);
}

TEST(DysonBaths, DressedBathWithoutSelfEnergyKeepsTheLevels) {
  AndersonMatrixType G = RandomStar(5, 13, 0.2, 0.9), out;
  // No poles and a zero constant: the dressed star must be G again.
  ListOfPoles empty{};
  ASSERT_EQ(Quietly([&] { return GBathAndListAndRepresentation(G, 0.3, empty, &out); }), 0);
  ASSERT_EQ(out.N, G.N);
  EXPECT_STREQ(out.name, "GBath");
  EXPECT_EQ(out.mu, 0.3);
  for (unsigned k = 0; k <= G.N; ++k) EXPECT_NEAR(out.a[k], G.a[k], 1e-12) << k;
  // The couplings come back non-negative, so they are compared with the magnitude of those in G.
  for (unsigned k = 0; k < G.N; ++k) EXPECT_NEAR(out.b[k], std::fabs(G.b[k]), 1e-12) << k;
  FreeAndersonMatrix(&out);

  // One self-energy pole: each slot holds the two poles of the dressed level, whose weights sum
  // to the level's weight and whose first moment is the shifted level.
  ListOfPoles sigma = MakePoles({0.5}, {0.04}, 0.1);
  ASSERT_EQ(Quietly([&] { return GBathAndListAndRepresentation(G, 0.0, sigma, &out); }), 0);
  // Each of the four bath levels splits into two poles and the impurity stays single: 2 * 4 + 1 =
  // 9.
  ASSERT_EQ(out.N, 2u * (G.N - 1) + 1);
  for (unsigned k = 1; k < G.N; ++k) {
    // Slot k uses couplings r and r + 1 and levels r + 1 and r + 2, as a level sits one index
    // above its coupling. For k = 4, r is 7 and the last level read is 9, equal to out.N.
    const unsigned r = 2 * (k - 1) + 1;
    const double w = out.b[r] * out.b[r] + out.b[r + 1] * out.b[r + 1];
    const double m = out.b[r] * out.b[r] * out.a[r + 1] + out.b[r + 1] * out.b[r + 1] * out.a[r + 2];
    EXPECT_NEAR(w, G.b[k] * G.b[k], 1e-12);
    // Only the constant 0.1 moves the first moment. The pole of sigma falls off as 1/z, so its
    // weight 0.04 first shows in the second moment.
    EXPECT_NEAR(m, G.b[k] * G.b[k] * (G.a[k + 1] + 0.1), 1e-12);
  }
  FreeAndersonMatrix(&out);
  FreeListOfPoles(&sigma);
  FreeAndersonMatrix(&G);
}

}  // namespace
