// Spectra of chains, stars, pole lists and matrices on a grid, against analytic line shapes,
// the semicircle of the uniform chain and forms that stand for the same Green's function.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "greens/GreensEvaluation.h"
#include "greens/GreensTestHelpers.h"
#include "spectra/SpectraFromGreens.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

SpectraType Grid(uint32_t NE, double emin, double emax, double Gamma) {
  SpectraType s{};
  s.NE = NE;
  s.Emin = emin;
  s.Emax = emax;
  s.dE = (emax - emin) / NE;
  s.Gamma = Gamma;
  s.ResonantEnergy = NAN;
  EXPECT_EQ(SpectrumAllocate(s, &s), 0);
  return s;
}

double Energy(const SpectraType& s, uint32_t i) {
  return s.Emin + i * s.dE;
}

cplx At(const SpectraType& s, uint32_t i) {
  return cplx(s.Re[i], s.Im[i]);
}

// Trapezoidal integral of Im over the grid.
double ImIntegral(const SpectraType& s) {
  double sum = 0;
  for (uint32_t i = 0; i <= s.NE; i++) sum += (i == 0 || i == s.NE ? 0.5 : 1.0) * s.Im[i];
  return sum * s.dE;
}

void ExpectSameSpectrum(const SpectraType& x, const SpectraType& y, double tol) {
  ASSERT_EQ(x.NE, y.NE);
  for (uint32_t i = 0; i <= x.NE; i++) EXPECT_NEAR(std::abs(At(x, i) - At(y, i)), 0.0, tol) << Energy(x, i);
}

}  // namespace

// One level at e with weight w, seen with shift s: a Lorentzian at e - s of full width Gamma,
// height -2 w / Gamma, integral -w (2 atan(L / (Gamma/2))) over a window of half width L.
TEST(SpectraFromGreens, OneLevelChainIsALorentzian) {
  const double e = 1.5, w = 0.64, s = 0.5, Gamma = 0.2, c0 = 0.3;
  TriDiagonalMatrixType T = MakeChain({c0, e}, {std::sqrt(w)});
  SpectraType out = Grid(20000, -9.0, 11.0, Gamma);  // centred on e - s = 1
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(TriDiagonalMatrixToSpectrum(s, T, &out), 0); }), "");
  const uint32_t peak = 10000;
  ASSERT_NEAR(Energy(out, peak), e - s, 1e-12);
  EXPECT_NEAR(out.Im[peak], -2 * w / Gamma, 1e-12);
  EXPECT_NEAR(out.Re[peak], c0, 1e-12);
  // Half height at half width: dE = 1e-3, so Gamma/2 is 100 points away.
  EXPECT_NEAR(out.Im[peak + 100], -w / Gamma, 1e-9);
  EXPECT_NEAR(out.Im[peak - 100], -w / Gamma, 1e-9);
  EXPECT_NEAR(ImIntegral(out), -w * 2 * std::atan(10.0 / (Gamma / 2)), 1e-6);
  EXPECT_EQ(out.ZerothMoment, -T.b[0] * T.b[0]);
  EXPECT_EQ(out.FirstMoment, c0 - s);
  const double tailA[5] = {c0 - s, e - s, e - s, e - s, e - s};
  const double tailB[5] = {std::sqrt(w), 0, 0, 0, 0};
  for (int j = 0; j < 5; j++) {
    EXPECT_EQ(out.TailA[j], tailA[j]);
    EXPECT_EQ(out.TailB[j], tailB[j]);
  }
  FreeTriDiagonalMatrix(&T);
  SpectrumFree(&out);
}

TEST(SpectraFromGreens, LongChainTailsHoldFiveLevels) {
  TriDiagonalMatrixType T = MakeChain({0, 1, 2, 3, 4, 5, 6, 7}, {10, 11, 12, 13, 14, 15, 16});
  SpectraType out = Grid(4, -1, 1, 1);
  TriDiagonalMatrixToSpectrum(0.5, T, &out);
  for (int j = 0; j < 5; j++) {
    EXPECT_EQ(out.TailA[j], j - 0.5);
    EXPECT_EQ(out.TailB[j], 10 + j);
  }
  FreeTriDiagonalMatrix(&T);
  SpectrumFree(&out);
}

// The uniform chain (a = 0, b = 1) has the semicircle G(z) = z/2 - sqrt(z-2) sqrt(z+2)/2; a long
// chain reaches it to machine precision off the real axis.
TEST(SpectraFromGreens, UniformChainGivesTheSemicircle) {
  const uint32_t N = 3000;
  std::vector<double> a(N + 1, 0.0), b(N, 1.0);
  TriDiagonalMatrixType T = MakeChain(a, b);
  SpectraType out = Grid(600, -3, 3, 0.2);
  TriDiagonalMatrixToSpectrum(0, T, &out);
  for (uint32_t i = 0; i <= out.NE; i++) {
    const cplx z(Energy(out, i), 0.1);
    const cplx G = z / 2.0 - std::sqrt(z - 2.0) * std::sqrt(z + 2.0) / 2.0;
    EXPECT_NEAR(std::abs(At(out, i) - G), 0.0, 1e-12) << z;
  }
  FreeTriDiagonalMatrix(&T);
  SpectrumFree(&out);
}

// Two levels (a1, a2) coupled by b1 have poles at the eigenvalues l of the 2x2 matrix with
// weights b0^2 b1^2 / (b1^2 + (l - a1)^2); chain, star and pole list draw the same spectrum,
// on one thread or four.
TEST(SpectraFromGreens, ChainStarAndPolesAgree) {
  const double a0 = 0.2, b0 = 1.3, a1 = -0.4, a2 = 0.9, b1 = 0.55, s = -0.25;
  TriDiagonalMatrixType T = MakeChain({a0, a1, a2}, {b0, b1});
  AndersonMatrixType S = MakeStar({a0, a1, a2}, {b0, b1});
  const double mid = (a1 + a2) / 2, r = std::sqrt((a1 - a2) * (a1 - a2) / 4 + b1 * b1);
  std::vector<double> e = {mid - r, mid + r}, w;
  for (double l : e) w.push_back(b0 * b0 * b1 * b1 / (b1 * b1 + (l - a1) * (l - a1)));
  ListOfPoles P = MakePoles(e, w, a0);
  SpectraType fromChain = Grid(700, -3, 3, 0.1), fromStar = Grid(700, -3, 3, 0.1),
              fromPoles = Grid(700, -3, 3, 0.1);
  TriDiagonalMatrixToSpectrum(s, T, &fromChain);
  EXPECT_EQ(AndersonImpurityMatrixToSpectrum(s, S, &fromStar), 0);
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  EXPECT_EQ(ListOfPolesToSpectrum(s, P, &fromPoles), 0);
  SpectraType onFour = Grid(700, -3, 3, 0.1);
  omp_set_num_threads(4);
  EXPECT_EQ(ListOfPolesToSpectrum(s, P, &onFour), 0);
  omp_set_num_threads(threads);
  ExpectSameSpectrum(fromChain, fromStar, 1e-12);
  ExpectSameSpectrum(fromChain, fromPoles, 1e-12);
  for (uint32_t i = 0; i <= onFour.NE; i++) {
    EXPECT_NEAR(onFour.Re[i], fromPoles.Re[i], 1e-12 * std::fabs(fromPoles.Re[i]));
    EXPECT_NEAR(onFour.Im[i], fromPoles.Im[i], 1e-12 * std::fabs(fromPoles.Im[i]));
  }
  EXPECT_NEAR(fromPoles.TailB[0], b0, 1e-14);  // total weight b0^2
  EXPECT_EQ(fromStar.ZerothMoment, -b0 * b0);
  EXPECT_EQ(fromStar.FirstMoment, a1);
  FreeTriDiagonalMatrix(&T);
  FreeAndersonMatrix(&S);
  FreeListOfPoles(&P);
  for (SpectraType* x : {&fromChain, &fromStar, &fromPoles, &onFour}) SpectrumFree(x);
}

TEST(SpectraFromGreens, EmptyPoleListIsItsConstantEveryTime) {
  ListOfPoles P{};
  P.a0 = 0.75;
  SpectraType out = Grid(10, -1, 1, 0.5);
  for (int pass = 0; pass < 2; pass++) {
    EXPECT_EQ(ListOfPolesToSpectrum(0.3, P, &out), 0);
    for (uint32_t i = 0; i <= out.NE; i++) {
      EXPECT_EQ(out.Re[i], 0.75);
      EXPECT_EQ(out.Im[i], 0);
    }
    EXPECT_EQ(out.TailB[0], 0);
  }
  SpectrumFree(&out);
}

TEST(SpectraFromGreens, CoarseGridWarning) {
  TriDiagonalMatrixType T = MakeChain({0, 0}, {1});
  AndersonMatrixType S = MakeStar({0, 0}, {1});
  struct Case {
    double dE;
    bool warned;
  };
  for (const Case& c : {Case{3.0, true}, Case{2.0, false}, Case{0.5, false}}) {
    SpectraType out = Grid(4, 0, 4 * c.dE, 1.0);
    const std::string chain = CapturedStdout([&] { TriDiagonalMatrixToSpectrum(0, T, &out); });
    const std::string star = CapturedStdout([&] { AndersonImpurityMatrixToSpectrum(0, S, &out); });
    const std::string warning =
        "\n\nNeed more then two points per lorenzian FWHM in order to represent a spectrum\n";
    EXPECT_EQ(chain, c.warned ? warning : "") << c.dE;
    EXPECT_EQ(star, c.warned ? warning : "") << c.dE;
    EXPECT_TRUE(std::isfinite(out.Im[2]));  // still computed
    SpectrumFree(&out);
  }
  FreeTriDiagonalMatrix(&T);
  FreeAndersonMatrix(&S);
}

// A Gaussian of full width F and weight w peaks at -w pi / (sigma sqrt(2 pi)) and integrates
// to -pi w; its real part is the Kramers-Kronig transform, odd about the peak.
TEST(SpectraFromGreens, GaussianPoles) {
  ListOfPoles P = MakePoles({1.0}, {0.5}, 9.0);
  const double F = 0.4, sigma = F / 2.3548200450309493;
  SpectraType out = Grid(4000, -9, 11, F);
  ASSERT_EQ(ListOfPolesToSpectrumGaussian(0, P, &out, F), 0);
  EXPECT_NEAR(out.Im[2000], -0.5 * kPi / (sigma * std::sqrt(2 * kPi)), 1e-12);
  EXPECT_NEAR(out.Im[2000 + 40], out.Im[2000] / 2, 1e-12);  // half height at F/2
  EXPECT_NEAR(ImIntegral(out), -kPi * 0.5, 1e-12);
  EXPECT_NEAR(out.Re[2000], 0, 1e-3);  // no constant part, and zero at the centre
  EXPECT_NEAR(out.Re[2000 + 100], -out.Re[2000 - 100], 1e-3);
  EXPECT_LT(out.Re[2000 - 100], 0);  // like x / (x^2 + c^2) below the peak
  const std::string printed =
      CapturedStdout([&] { EXPECT_EQ(ListOfPolesToSpectrumGaussian(0, P, &out, 0), 1); });
  EXPECT_NE(printed.find("width must be positive"), std::string::npos);
  FreeListOfPoles(&P);
  SpectrumFree(&out);
}

// A 2x2 Hamiltonian with a self-energy sigma on its second state: G00 = 1/(z - h00 -
// h01^2 / (z - h11 - sigma)).
TEST(SpectraFromGreens, MatrixWithSelfEnergy) {
  MatrixType H = zeroMatrix(2, 2), V = zeroMatrix(2, 2);
  H.Re[0][0] = -0.5;
  H.Re[1][1] = 0.7;
  H.Re[0][1] = H.Re[1][0] = 0.3;
  V.Re[1][1] = 1;
  SpectraType out = Grid(50, -2, 2, 0.2), Sigma = Grid(50, -2, 2, 0.2);
  for (uint32_t i = 0; i <= Sigma.NE; i++) {
    Sigma.Re[i] = 0.1 * Energy(Sigma, i);
    Sigma.Im[i] = -0.05 - 0.01 * i;
  }
  StdoutCapture progress;
  ASSERT_EQ(MatrixToSpectrum(H, 0.25, 0.2, &V, &Sigma, 1, &out), 0);
  EXPECT_EQ(progress.Text().rfind("Start of MatrixToSpectrum\n", 0), 0u);
  for (uint32_t i = 0; i <= out.NE; i++) {
    const cplx z(Energy(out, i) + 0.25, 0.1);
    const cplx G = 1.0 / (z + 0.5 - 0.09 / (z - 0.7 - At(Sigma, i)));
    EXPECT_NEAR(std::abs(At(out, i) - G), 0.0, 1e-12);
  }
  MatrixType wrong = zeroMatrix(3, 3);
  const std::string printed = CapturedStdout([&] {
    EXPECT_EQ(MatrixToSpectrum(H, 0, 0.2, &wrong, &Sigma, 1, &out), 1);
    EXPECT_EQ(MatrixToSpectrum(H, 0, 0.2, &V, &Sigma, 0, &out), 1);
  });
  EXPECT_NE(printed.find("Error in MatrixToSpectrum"), std::string::npos);
  for (MatrixType* m : {&H, &V, &wrong}) FreeMatrix(m);
  SpectrumFree(&out);
  SpectrumFree(&Sigma);
}

// G0 = G / (1 + G Sigma) is the Dyson equation 1/G0 = 1/G + Sigma; a G equal to its G0 has no
// self-energy.
TEST(SpectraFromGreens, DysonRelations) {
  TriDiagonalMatrixType T = MakeChain({0, -0.3, 0.4}, {1, 0.6});
  SpectraType G = Grid(400, -4, 4, 0.1), G0 = Grid(400, -4, 4, 0.1), Sigma = Grid(400, -4, 4, 0.1);
  TriDiagonalMatrixToSpectrum(0, T, &G);
  for (uint32_t i = 0; i <= Sigma.NE; i++) {
    Sigma.Re[i] = 0.2;
    Sigma.Im[i] = -0.1;
  }
  // Its first moment lies outside the pole range it was given, which it reports.
  Quietly([&] { EXPECT_EQ(CalculateG0fromSandGSpectralRepresentation(&G0, G, Sigma), 0); });
  for (uint32_t i = 0; i <= G.NE; i++) {
    const cplx expected = 1.0 / (1.0 / At(G, i) + At(Sigma, i));
    EXPECT_NEAR(std::abs(At(G0, i) - expected), 0.0, 1e-12);
  }
  std::vector<double> widths(G.NE + 1, G.dE);
  std::string printed = CapturedStdout(
      [&] { EXPECT_EQ(CalculateSelfEnergySpectralRepresentation(G, G, &Sigma, widths.data()), 0); });
  EXPECT_NE(printed.find("Constant Re ofset of Sigma (units of Pi)"), std::string::npos);
  for (uint32_t i = 0; i <= Sigma.NE; i++) EXPECT_NEAR(std::abs(At(Sigma, i)), 0.0, 1e-12);
  SpectraType small = Grid(10, -4, 4, 0.1);
  printed =
      CapturedStdout([&] { EXPECT_EQ(CalculateG0fromSandGSpectralRepresentation(&small, G, Sigma), 1); });
  EXPECT_NE(printed.find("need the points of G"), std::string::npos);
  FreeTriDiagonalMatrix(&T);
  for (SpectraType* x : {&G, &G0, &Sigma, &small}) SpectrumFree(x);
}

// With two sites the transform gives S0 + (S1 - S0) e^{i phi}: S1 at phi = 0, 2 S0 - S1 at pi.
TEST(SpectraFromGreens, SiteFourierTransform) {
  SpectraType S[2] = {Grid(8, 0, 1, 1), Grid(8, 0, 1, 1)};
  std::vector<cplx> s0, s1;
  for (uint32_t i = 0; i <= 8; i++) {
    S[0].Re[i] = 1 + i;
    S[0].Im[i] = -0.5 * i;
    S[1].Re[i] = 2 - 0.25 * i;
    S[1].Im[i] = -1.0 / (1 + i);
    s0.push_back(At(S[0], i));
    s1.push_back(At(S[1], i));
  }
  int R[2][3] = {{0, 0, 0}, {1, 0, 0}};
  double k[2][3] = {{0, 0, 0}, {-kPi, 0, 0}};
  ASSERT_EQ(SiteFourierTransform(2, R, R, k, S), 0);
  for (uint32_t i = 0; i <= 8; i++) {
    EXPECT_NEAR(std::abs(At(S[0], i) - s1[i]), 0, 1e-14);
    EXPECT_NEAR(std::abs(At(S[1], i) - (2.0 * s0[i] - s1[i])), 0, 1e-14);
  }
  // One site: the same values and weight back, the moments and onsite tails cleared.
  S[0].TailB[0] = 0.5;
  S[0].TailA[0] = 3;
  S[0].ZerothMoment = 1;
  std::vector<cplx> before;
  for (uint32_t i = 0; i <= 8; i++) before.push_back(At(S[0], i));
  ASSERT_EQ(SiteFourierTransform(1, R, R, k, S), 0);
  for (uint32_t i = 0; i <= 8; i++) EXPECT_EQ(At(S[0], i), before[i]);
  EXPECT_EQ(S[0].TailB[0], 0.5);
  EXPECT_EQ(S[0].TailA[0], 0);
  EXPECT_EQ(S[0].ZerothMoment, 0);
  SpectrumFree(&S[0]);
  SpectrumFree(&S[1]);
}

TEST(SpectraFromGreens, MissingValuesAreRefused) {
  TriDiagonalMatrixType T = MakeChain({0, 0}, {1});
  ListOfPoles P = MakePoles({0}, {1});
  SpectraType none{};
  none.NE = 10;
  SpectraType out = Grid(4, 0, 1, 1);
  const std::string printed = CapturedStdout([&] {
    EXPECT_EQ(TriDiagonalMatrixToSpectrum(0, T, &none), 1);
    EXPECT_EQ(ListOfPolesToSpectrum(0, P, &none), 1);
    EXPECT_EQ(AndersonImpurityMatrixToSpectrum(0, AndersonMatrixType{}, &out), 1);
    EXPECT_EQ(TriDiagonalMatrixToSpectrum(0, TriDiagonalMatrixType{}, &out), 1);
  });
  EXPECT_NE(printed.find("Error in TriDiagonalMatrixToSpectrum: the output spectrum holds no values"),
            std::string::npos);
  EXPECT_NE(printed.find("Error in TriDiagonalMatrixToSpectrum: the Green's function holds no values"),
            std::string::npos);
  FreeTriDiagonalMatrix(&T);
  FreeListOfPoles(&P);
  SpectrumFree(&out);
}

// A chain without levels has no poles: its spectrum is its constant part, as its pole list.
TEST(SpectraFromGreens, ChainWithoutLevelsIsItsConstant) {
  TriDiagonalMatrixType T = MakeChain({0.4}, {1.0});
  SpectraType out = Grid(8, -1, 1, 0.5);
  ASSERT_EQ(TriDiagonalMatrixToSpectrum(0.1, T, &out), 0);
  for (uint32_t i = 0; i <= out.NE; i++) EXPECT_EQ(At(out, i), cplx(0.4, 0));
  // The moments are those of what is returned: no weight, whatever b[0] holds.
  EXPECT_EQ(out.ZerothMoment, 0.0);
  for (int j = 0; j < 5; j++) {
    EXPECT_EQ(out.TailA[j], 0.4 - 0.1);
    EXPECT_EQ(out.TailB[j], 0);
  }
  Quietly([&] { FreeTriDiagonalMatrix(&T); });
  SpectrumFree(&out);
}

// Through the chain of the poles, and with Gaussians through the poles of a chain: the
// two-level chain of ChainStarAndPolesAgree again.
TEST(SpectraFromGreens, RoadsThroughConversions) {
  const double a0 = 0.2, b0 = 1.3, a1 = -0.4, a2 = 0.9, b1 = 0.55;
  TriDiagonalMatrixType T = MakeChain({a0, a1, a2}, {b0, b1});
  const double mid = (a1 + a2) / 2, r = std::sqrt((a1 - a2) * (a1 - a2) / 4 + b1 * b1);
  std::vector<double> e = {mid - r, mid + r}, w;
  for (double l : e) w.push_back(b0 * b0 * b1 * b1 / (b1 * b1 + (l - a1) * (l - a1)));
  ListOfPoles P = MakePoles(e, w, a0);
  SpectraType direct = Grid(300, -3, 3, 0.1), viaChain = Grid(300, -3, 3, 0.1);
  ASSERT_EQ(ListOfPolesToSpectrum(0.3, P, &direct), 0);
  ASSERT_EQ(ListOfPolesToSpectrumOld(0.3, P, &viaChain), 0);
  ExpectSameSpectrum(direct, viaChain, 1e-11);
  SpectraType gaussPoles = Grid(300, -3, 3, 0.1), gaussChain = Grid(300, -3, 3, 0.1);
  ASSERT_EQ(ListOfPolesToSpectrumGaussian(0.3, P, &gaussPoles, 0.2), 0);
  ASSERT_EQ(TriDiagonalMatrixToSpectrumGaussian(0.3, T, &gaussChain, 0.2), 0);
  ExpectSameSpectrum(gaussPoles, gaussChain, 1e-11);
  FreeTriDiagonalMatrix(&T);
  FreeListOfPoles(&P);
  for (SpectraType* x : {&direct, &viaChain, &gaussPoles, &gaussChain}) SpectrumFree(x);
}

// The double chain is the (0, 0) element of the inverse of z minus its matrix: a central site
// at (val.a[0] + con.a[0])/2 coupled by val.b[0] and con.b[0] to the first sites of the chains.
// Its bonding/antibonding form adds the two chains; the second form hangs the double chain
// from one more site.
TEST(SpectraFromGreens, DoubleChains) {
  DoubleTriDiagonalMatrixType D;
  D.val = MakeChain({-0.6, -1.0, -2.0}, {0.5, 0.3});
  D.con = MakeChain({0.2, 1.1, 2.5}, {0.7, 0.4});
  D.a0 = 0.05;
  D.b0 = 1.2;
  const int n = 5;  // centre, val 1, val 2, con 1, con 2
  std::vector<double> M(n * n, 0.0);
  M[0] = (-0.6 + 0.2) / 2;
  M[1 * n + 1] = -1.0, M[2 * n + 2] = -2.0, M[3 * n + 3] = 1.1, M[4 * n + 4] = 2.5;
  M[0 * n + 1] = M[1 * n + 0] = 0.5;
  M[1 * n + 2] = M[2 * n + 1] = 0.3;
  M[0 * n + 3] = M[3 * n + 0] = 0.7;
  M[3 * n + 4] = M[4 * n + 3] = 0.4;
  const double s = 0.1, Gamma = 0.15;
  SpectraType out = Grid(200, -3, 3, Gamma), second = Grid(200, -3, 3, Gamma), ba = Grid(200, -3, 3, Gamma);
  ASSERT_EQ(DoubleTriDiagonalMatrixToSpectrum(s, D, &out), 0);
  SecondDoubleTriDiagonalMatrixType S2;
  S2.Dt = D;
  S2.a0 = -0.3;
  S2.b0 = 0.8;
  ASSERT_EQ(SecondDoubleTriDiagonalMatrixToSpectrum(s, S2, &second), 0);
  BADoubleTriDiagonalMatrixType B;
  B.val = D.val;
  B.con = D.con;
  B.a0 = 0.25;
  B.b0 = 0.9;
  ASSERT_EQ(BADoubleTriDiagonalMatrixToSpectrum(s, B, &ba), 0);
  for (uint32_t i = 0; i <= out.NE; i++) {
    const cplx z(Energy(out, i) + s, Gamma / 2);
    std::vector<cplx> A(n * n);
    for (int k = 0; k < n * n; k++) A[k] = (k % (n + 1) == 0 ? z : 0.0) - M[k];
    const cplx G = D.a0 + D.b0 * D.b0 * DenseInverse(A, n)[0];
    EXPECT_NEAR(std::abs(At(out, i) - G), 0.0, 1e-12) << z;
    EXPECT_NEAR(std::abs(At(second, i) - (S2.a0 + S2.b0 * S2.b0 / (z - G))), 0.0, 1e-12) << z;
    const cplx gv = ToStd(EvaluateTriDiagonalMatrix(&D.val, z.real(), Gamma));
    const cplx gc = ToStd(EvaluateTriDiagonalMatrix(&D.con, z.real(), Gamma));
    EXPECT_NEAR(std::abs(At(ba, i) - (B.a0 + B.b0 * B.b0 * (gv + gc))), 0.0, 1e-12) << z;
  }
  FreeTriDiagonalMatrix(&D.val);
  FreeTriDiagonalMatrix(&D.con);
  for (SpectraType* x : {&out, &second, &ba}) SpectrumFree(x);
}
