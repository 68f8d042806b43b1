// Bands, densities of states, Fermi maps, pictures and orbital characters of tight-binding
// models, checked against analytic dispersions, moments and the binning rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/NumericHelpers.h"
#include "lattice/TightBindingBands.h"
#include "lattice/TightBindingCharacters.h"
#include "lattice/TightBindingHamiltonian.h"
#include "lattice/TightBindingModels.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Model {
  TightBindingDef tb;
  Model() = default;
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;
  ~Model() { FreeTightBindingDef(&tb); }
};

struct Spectrum {
  SpectraType s{};
  Spectrum(double Emin, double Emax, uint32_t NE) {
    SpectraType t{};
    t.NE = NE;
    t.Emin = Emin;
    t.Emax = Emax;
    t.dE = (Emax - Emin) / NE;
    SpectrumAllocate(t, &s);
  }
  ~Spectrum() { SpectrumFree(&s); }
};

struct Path {
  BandstructurePathType p{};
  explicit Path(const std::vector<std::vector<double>>& points) {
    p.NPoints = static_cast<int>(points.size());
    p.Point = static_cast<BandstructurePathPointType*>(
        std::calloc(points.size() + 1, sizeof(BandstructurePathPointType)));
    for (size_t i = 0; i < points.size(); ++i) {
      p.Point[i].NkPoints = static_cast<int>(points[i][3]);
      for (int x = 0; x < 3; ++x) p.Point[i].Q[x] = points[i][x];
    }
  }
  ~Path() { FreeBandstructurePath(&p); }
};

// The chain with the hopping t e^{i phi} forwards and its conjugate backwards: bands 2t cos(k + phi).
void MakeTwistedChain(Model& m, double phi) {
  ASSERT_EQ(CreateOneBandChainLaticeTightBindingDef(&m.tb), 0);
  for (int n = 0; n < m.tb.NHopping; ++n) {
    TightBindingDefHopping& h = m.tb.H[n];
    if (h.Translation[0] == 0) continue;
    const double t = h.H.Re[0][0];
    MakeRealMatrixComplex(&h.H);
    h.H.Re[0][0] = t * std::cos(phi);
    h.H.Im[0][0] = t * std::sin(phi) * h.Translation[0];
  }
}

struct Moments {
  double m0 = 0, m1 = 0, m2 = 0;
};

Moments OfValues(const SpectraType& s, const double* v, double sign) {
  Moments m;
  for (uint32_t j = 0; j <= s.NE; ++j) {
    const double E = s.Emin + j * s.dE;
    m.m0 += sign * v[j];
    m.m1 += sign * v[j] * E;
    m.m2 += sign * v[j] * E * E;
  }
  return m;
}

}  // namespace

TEST(TightBindingBinning, PlacesEnergiesLinearlyAndPilesUpOutsideTheWindow) {
  struct Case {
    double e;
    int n;
    int i0;
    double s0;
    int i1;
    double s1;
  };
  // Grid 0, 0.25, ..., 1 (NE = 4).
  const Case cases[] = {{0.5, 2, 2, 1.0, 3, 0.0},  {0.0, 2, 0, 1.0, 1, 0.0}, {1.0, 1, 4, 1.0, 0, 0},
                        {-3.0, 1, 0, 1.0, 0, 0},   {7.0, 1, 4, 1.0, 0, 0},   {0.3125, 2, 1, 0.75, 2, 0.25},
                        {0.875, 2, 3, 0.5, 4, 0.5}};
  for (const Case& c : cases) {
    int index[2];
    double share[2];
    ASSERT_EQ(TightBindingEnergyShares(c.e, 0.0, 0.25, 4, index, share), c.n) << c.e;
    EXPECT_EQ(index[0], c.i0) << c.e;
    EXPECT_DOUBLE_EQ(share[0], c.s0) << c.e;
    if (c.n == 2) {
      EXPECT_EQ(index[1], c.i1) << c.e;
      EXPECT_DOUBLE_EQ(share[1], c.s1) << c.e;
    }
  }
  int index[2];
  double share[2];
  EXPECT_EQ(TightBindingEnergyShares(std::nan(""), 0.0, 0.25, 4, index, share), 0);
}

TEST(TightBindingBANDS, FollowsTheAnalyticDispersionsAlongAPath) {
  using Maker = int (*)(TightBindingDef*);
  const Maker makers[] = {CreateOneBandChainLaticeTightBindingDef, CreateOneBandSquareLaticeTightBindingDef,
                          CreateOneBandCubicLaticeTightBindingDef};
  const double t[] = {-0.25, -0.125, -1.0 / 12};
  for (int d = 0; d < 3; ++d) {
    Model m;
    ASSERT_EQ(makers[d](&m.tb), 0);
    Path path({{0, 0, 0, 5}, {kPi, kPi, kPi, 7}, {kPi, 0, 0, 3}});
    MatrixType bands{};
    ASSERT_EQ(TightBindingBANDS(m.tb, path.p, &bands), 0);
    ASSERT_EQ(bands.Ni, 15u);
    ASSERT_EQ(bands.Nj, 1u);
    int row = 0;
    for (int p = 0; p < 3; ++p)
      for (int j = 0; j < path.p.Point[p].NkPoints; ++j, ++row) {
        double k[3];
        TightBindingPathPoint(path.p, p, j, k);
        double e = 0;
        for (int x = 0; x <= d; ++x) e += 2 * t[d] * std::cos(k[x]);
        EXPECT_NEAR(bands.Re[row][0], e, 1e-13) << d << " " << row;
      }
    // The last three rows all sit on the last point.
    for (int r = 12; r < 15; ++r) EXPECT_NEAR(bands.Re[r][0], 2 * t[d] * (-1.0 + d), 1e-13);
    FreeMatrix(&bands);
  }
  Model m;
  ASSERT_EQ(CreateOneBandChainLaticeTightBindingDef(&m.tb), 0);
  BandstructurePathType empty{};
  MatrixType bands{};
  ASSERT_EQ(TightBindingBANDS(m.tb, empty, &bands), 0);
  EXPECT_EQ(bands.Ni, 0u);
  EXPECT_EQ(bands.Nj, 1u);
  FreeMatrix(&bands);
}

TEST(TightBindingDOS, OneBandModelsHaveTheAnalyticMomentsAndTheChainItsShape) {
  using Maker = int (*)(TightBindingDef*);
  const Maker makers[] = {CreateOneBandChainLaticeTightBindingDef, CreateOneBandSquareLaticeTightBindingDef,
                          CreateOneBandCubicLaticeTightBindingDef};
  const int grids[3][3] = {{4000, 1, 1}, {200, 200, 1}, {40, 40, 40}};
  const double secondMoment[] = {1.0 / 8, 1.0 / 16, 1.0 / 24};
  for (int d = 0; d < 3; ++d) {
    Model m;
    ASSERT_EQ(makers[d](&m.tb), 0);
    Spectrum s(-1, 1, 400);
    ASSERT_EQ(TightBindingDOS(m.tb, grids[d], &s.s), 0);
    const Moments im = OfValues(s.s, s.s.Im, -s.s.dE);
    EXPECT_NEAR(im.m0, 1.0, 1e-12) << d;
    EXPECT_NEAR(im.m1, 0.0, 1e-12) << d;
    // Linear binning widens every line by dE^2/6 at most.
    EXPECT_NEAR(im.m2, secondMoment[d], s.s.dE * s.s.dE / 6 + 1e-12) << d;
  }
  // The chain: 1/(pi sqrt(4t^2 - E^2)) away from the edges at +-0.5.
  Model chain;
  ASSERT_EQ(CreateOneBandChainLaticeTightBindingDef(&chain.tb), 0);
  Spectrum s(-1, 1, 200);
  const int Nk[3] = {20000, 1, 1};
  ASSERT_EQ(TightBindingDOS(chain.tb, Nk, &s.s), 0);
  for (uint32_t j = 0; j <= s.s.NE; ++j) {
    const double E = s.s.Emin + j * s.s.dE;
    if (std::abs(E) > 0.4) continue;
    const double rho = 1 / (kPi * std::sqrt(0.25 - E * E));
    EXPECT_NEAR(-s.s.Im[j], rho, 0.02 * rho) << E;
  }
}

TEST(TightBindingDOS, RealPartIsTheDirectHilbertSumOnALongGrid) {
  // A grid long enough for the transform route: Re agrees with the quadratic sum
  // Re[j] = (1/pi) sum over l != j of Im[l] / (l - j), taken here as the slow reference.
  Model chain;
  ASSERT_EQ(CreateOneBandChainLaticeTightBindingDef(&chain.tb), 0);
  Spectrum s(-1, 1, 3000);
  const int Nk[3] = {5000, 1, 1};
  ASSERT_EQ(TightBindingDOS(chain.tb, Nk, &s.s), 0);
  double worst = 0, scale = 0;
  for (uint32_t j = 0; j <= s.s.NE; ++j) {
    double sum = 0;
    for (uint32_t l = 0; l <= s.s.NE; ++l)
      if (l != j) sum += s.s.Im[l] / (double(l) - double(j));
    worst = std::max(worst, std::fabs(s.s.Re[j] - sum / kPi));
    scale = std::max(scale, std::fabs(sum / kPi));
  }
  EXPECT_LT(worst, 1e-12 * scale);
}

TEST(TightBindingDOS, OneKPointGridAndUnitsAndGuards) {
  Model m;
  ASSERT_EQ(CreateOneBandChainLaticeTightBindingDef(&m.tb), 0);
  // 1 x 1 x 1: H(0) = 2t = -0.5 alone, on point 2 of the grid -1, -0.75, ...
  Spectrum one(-1, 1, 8);
  const int single[3] = {1, 1, 1};
  ASSERT_EQ(TightBindingDOS(m.tb, single, &one.s), 0);
  for (uint32_t j = 0; j <= 8; ++j) EXPECT_NEAR(one.s.Im[j], j == 2 ? -4.0 : 0.0, 1e-12) << j;
  // The Hilbert transform of that single point.
  EXPECT_NEAR(one.s.Re[0], -4.0 / (kPi * 2), 1e-12);
  // The same model with reciprocal vectors without 2 pi gives the same density of states.
  const int Nk[3] = {64, 1, 1};
  Spectrum a(-1, 1, 50), b(-1, 1, 50);
  ASSERT_EQ(TightBindingDOS(m.tb, Nk, &a.s), 0);
  m.tb.Crystal.Units &= ~kUnits2Pi;
  for (int i = 0; i < 3; ++i)
    for (int x = 0; x < 3; ++x) m.tb.Crystal.ReciprocalCell[i][x] /= 2 * kPi;
  ASSERT_EQ(TightBindingDOS(m.tb, Nk, &b.s), 0);
  for (uint32_t j = 0; j <= 50; ++j) EXPECT_NEAR(a.s.Im[j], b.s.Im[j], 1e-12) << j;
  const int zero[3] = {0, 1, 1};
  EXPECT_NE(Quietly([&] { return TightBindingDOS(m.tb, zero, &a.s); }), 0);
}

// A layer of the oblique lattice a = (1, 0, 0), b = (0.5, 0.8, 0) with hopping t to a and b;
// c is the given third vector, along which nothing hops.
void MakeLayer(Model& m, const double c[3]) {
  ASSERT_EQ(CreateOneBandSquareLaticeTightBindingDef(&m.tb), 0);
  const double cell[3][3] = {{1, 0, 0}, {0.5, 0.8, 0}, {c[0], c[1], c[2]}};
  std::memcpy(m.tb.Crystal.Cell, cell, sizeof cell);
  ReciprocalLatticeVector(m.tb.Crystal.Cell, m.tb.Crystal.ReciprocalCell, kUnits2Pi);
}

TEST(TightBindingSlab, AnInfiniteCellVectorGivesTheBandsAndDOSOfTheFiniteLayer) {
  const double t = -0.125;
  const double infinite[3] = {0, 0, INFINITY}, finite[3] = {0.3, -0.2, 2.5};
  Model slab, layer;
  MakeLayer(slab, infinite);
  MakeLayer(layer, finite);
  for (int i = 0; i < 2; ++i)
    for (int x = 0; x < 3; ++x) ASSERT_TRUE(std::isfinite(slab.tb.Crystal.ReciprocalCell[i][x]));
  for (int x = 0; x < 3; ++x) EXPECT_EQ(slab.tb.Crystal.ReciprocalCell[2][x], 0.0);

  // Bands along a path through the plane and out of it: 2t (cos k.a + cos k.b) for both.
  Path path({{0, 0, 0, 6}, {kPi, 0.4, 0.7, 5}, {1, 2, 0, 4}, {-2, 1, 3, 1}});
  MatrixType a{}, b{};
  ASSERT_EQ(TightBindingBANDS(slab.tb, path.p, &a), 0);
  ASSERT_EQ(TightBindingBANDS(layer.tb, path.p, &b), 0);
  ASSERT_EQ(a.Ni, 16u);
  int row = 0;
  for (int p = 0; p < path.p.NPoints; ++p)
    for (int j = 0; j < path.p.Point[p].NkPoints; ++j, ++row) {
      double k[3];
      TightBindingPathPoint(path.p, p, j, k);
      const double e = 2 * t * (std::cos(k[0]) + std::cos(0.5 * k[0] + 0.8 * k[1]));
      EXPECT_NEAR(a.Re[row][0], e, 1e-13) << row;
      EXPECT_NEAR(b.Re[row][0], e, 1e-13) << row;
    }
  FreeMatrix(&a);
  FreeMatrix(&b);

  // The density of states on the same grid (the third size repeats the plane for the slab).
  const int Nk[3] = {12, 10, 3};
  Spectrum ds(-1, 1, 80), dl(-1, 1, 80);
  ASSERT_EQ(TightBindingDOS(slab.tb, Nk, &ds.s), 0);
  ASSERT_EQ(TightBindingDOS(layer.tb, Nk, &dl.s), 0);
  for (uint32_t j = 0; j <= ds.s.NE; ++j) {
    EXPECT_NEAR(ds.s.Im[j], dl.s.Im[j], 1e-12) << j;
    EXPECT_NEAR(ds.s.Re[j], dl.s.Re[j], 1e-12) << j;
  }
  const Moments im = OfValues(ds.s, ds.s.Im, -ds.s.dE);
  EXPECT_NEAR(im.m0, 1.0, 1e-12);
  EXPECT_NEAR(im.m1, 0.0, 1e-12);
}

// NaN in a hopping gives NaN eigenvalues, which the binning of a density of states would drop.
TEST(TightBindingSlab, NonFiniteEnergiesAreRefusedNotDropped) {
  const double infinite[3] = {0, 0, INFINITY};
  Model slab;
  MakeLayer(slab, infinite);
  slab.tb.H[0].H.Re[0][0] = NAN;
  const int Nk[3] = {2, 2, 1};
  Spectrum d(-1, 1, 10);
  const std::string printed = CapturedStdout([&] { EXPECT_EQ(TightBindingDOS(slab.tb, Nk, &d.s), 1); });
  EXPECT_NE(printed.find("Error in TightBindingDOS: H(k) at k = (0, 0, 0) has an eigenvalue that is not a "
                         "finite number"),
            std::string::npos)
      << printed;
  MatrixType maps[2];
  for (MatrixType& m : maps) m = zeroMatrix(2, 2);
  const double k0[3] = {0, 0, 0}, d1[3] = {1, 0, 0}, d2[3] = {0, 1, 0};
  EXPECT_EQ(Quietly([&] { return TightBindingFermi(slab.tb, -1, 1, 1, k0, d1, d2, maps); }), 1);
  for (MatrixType& m : maps) FreeMatrix(&m);
}

TEST(TightBindingDOSCharacter, TwistedChainIsIndependentOfThePhase) {
  std::vector<double> reference;
  for (double phi : {0.0, kPi / 2, 0.7}) {
    Model m;
    MakeTwistedChain(m, phi);
    int n = 0;
    EigenFunctionToCharactersStandardSetNCharacter(m.tb, &n);
    ASSERT_EQ(n, 2);
    Spectrum s0(-1, 1, 100), s1(-1, 1, 100);
    SpectraType spectra[2] = {s0.s, s1.s};
    const int Nk[3] = {2000, 1, 1};
    ASSERT_EQ(TightBindingDOSCharacter(m.tb, Nk, spectra, 2, EigenFunctionToCharactersStandard), 0);
    const Moments mo = OfValues(spectra[0], spectra[0].Re, 1.0);
    EXPECT_NEAR(mo.m0, 1.0, 1e-12) << phi;
    EXPECT_NEAR(mo.m1, 0.0, 1e-3) << phi;
    if (reference.empty()) {
      reference.assign(spectra[0].Re, spectra[0].Re + 101);
    } else {
      for (int j = 0; j <= 100; ++j) EXPECT_NEAR(spectra[0].Re[j], reference[j], 2e-3) << phi << " " << j;
    }
    // The in-phase column of one orbital is the orbital itself.
    for (int j = 0; j <= 100; ++j) EXPECT_NEAR(spectra[1].Re[j], spectra[0].Re[j], 1e-12);
  }
}

TEST(TightBindingCharacters, SumRulesAndPhaseWeights) {
  Model m;
  ASSERT_EQ(CreateOneBandChainLaticeTightBindingDef(&m.tb), 0);
  m.tb.NFermion = 2;  // the functions read only NFermion, H and V
  MatrixType H = zeroMatrix(2, 2);
  H.Re[0][0] = -1;
  H.Re[1][1] = -2;
  const double r = 1 / std::sqrt(2.0);
  // Rows: the equal-component state and the one whose components sum to zero.
  MatrixType V = zeroMatrix(2, 2, true);
  V.Re[0][0] = r;
  V.Im[0][1] = 0;
  V.Re[0][1] = r;
  V.Re[1][0] = 0;
  V.Im[1][0] = r;
  V.Im[1][1] = -r;
  MatrixType X{};
  EigenFunctionToCharactersStandard(m.tb, H, nullptr, V, &X);
  ASSERT_EQ(X.Nj, 3u);
  for (int c = 0; c < 2; ++c) EXPECT_NEAR(X.Re[0][c] + X.Re[1][c], 1.0, 1e-14);
  EXPECT_NEAR(X.Re[0][2] + X.Re[1][2], 2.0, 1e-14);
  FreeMatrix(&X);
  EigenFunctionToCharactersOnsiteEnergy(m.tb, H, nullptr, V, &X);
  for (int i = 0; i < 2; ++i) {
    EXPECT_DOUBLE_EQ(X.Re[i][0], 0.5);
    EXPECT_NEAR(X.Re[i][1], 0.5, 1e-15);
    EXPECT_EQ(X.Re[i][2], 0.0);
  }
  FreeMatrix(&X);
  using Fn = TightBindingCharacterFunction;
  const Fn phase[] = {EigenFunctionToCharactersOnsiteEnergyPhase,
                      EigenFunctionToCharactersOnsiteEnergyPhaseRGB,
                      EigenFunctionToCharactersOnsiteEnergyPhaseRGBkshifted};
  const int pColumn[] = {2, 1, 1};
  for (int f = 0; f < 3; ++f) {
    phase[f](m.tb, H, nullptr, V, &X);
    EXPECT_NEAR(X.Re[0][pColumn[f]], 1.0, 1e-14) << f;
    EXPECT_NEAR(X.Re[0][0], 1.0, 1e-14) << f;  // all weight on negative onsite energies
    for (int c = 0; c < 3; ++c) EXPECT_EQ(X.Re[1][c], 0.0) << f;
    FreeMatrix(&X);
  }
  FreeMatrix(&H);
  FreeMatrix(&V);
  m.tb.NFermion = 1;
}

TEST(TightBindingCharacters, OuterProducts) {
  MatrixType M = zeroMatrix(2, 2, true);
  const Complex16 v[2] = {{1, 0}, {0, 1}};
  EigenFunctionToCharacter(v, &M);
  EXPECT_EQ(M.Re[0][0], 1.0);
  EXPECT_EQ(M.Im[0][1], 1.0);
  EXPECT_EQ(M.Re[0][1], 0.0);
  EXPECT_EQ(M.Im[1][0], -1.0);
  EXPECT_EQ(M.Re[1][1], 1.0);
  EXPECT_EQ(M.Im[1][1], 0.0);
  FreeMatrix(&M);
  MatrixType R = zeroMatrix(2, 3);
  const double w[3] = {2, 3, 5};
  RealEigenFunctionToCharacterMultiSite(w, &R, 0, nullptr);
  EXPECT_EQ(R.Re[1][2], 15.0);
  FreeMatrix(&R);
}

TEST(TightBindingFermi, MapsCountBandsAndSingleRowsSitOnTheOrigin) {
  Model m;
  ASSERT_EQ(CreateOneBandSquareLaticeTightBindingDef(&m.tb), 0);
  std::vector<MatrixType> maps(2);
  for (auto& map : maps) map = zeroMatrix(3, 1);
  const double k0[3] = {0, 0, 0}, d1[3] = {kPi, 0, 0}, d2[3] = {0, kPi, 0};
  ASSERT_EQ(TightBindingFermi(m.tb, -0.5, 0.5, 1, k0, d1, d2, maps.data()), 0);
  for (int r = 0; r < 3; ++r) EXPECT_NEAR(maps[0].Re[r][0] + maps[1].Re[r][0], 1.0, 1e-14);
  // k = (0,0): E = -0.5 on point 0; (pi,0): 0, split; (pi/2, 0): -0.25.
  EXPECT_NEAR(maps[0].Re[0][0], 1.0, 1e-14);
  EXPECT_NEAR(maps[1].Re[2][0], 0.5, 1e-14);
  EXPECT_NEAR(maps[1].Re[1][0], 0.25, 1e-14);
  for (auto& map : maps) FreeMatrix(&map);
}

TEST(TightBindingFermiCharacter, SmoothedBinningAndUnfoldingOfOneTile) {
  Model m;
  ASSERT_EQ(CreateOneBandChainLaticeTightBindingDef(&m.tb), 0);
  const int NE = 8, NC = 2;
  // The chain at k = 0 only: E = -0.5. Window chosen so that m and t are what we want.
  auto run = [&](double Emin, double Emax, bool unfold) {
    std::vector<MatrixType> maps((NE + 1) * NC);
    for (auto& map : maps) map = zeroMatrix(2, 2);
    const double k0[3] = {0, 0, 0}, d[3] = {0, 0, 0};
    if (unfold)
      TightBindingFermiCharacterUnfolding(m.tb, Emin, Emax, NE, k0, d, d, 1, 1, maps.data(), NC,
                                          EigenFunctionToCharactersStandard);
    else
      TightBindingFermiCharacter(m.tb, Emin, Emax, NE, k0, d, d, maps.data(), NC,
                                 EigenFunctionToCharactersStandard);
    std::vector<double> first(NE + 1);
    for (int e = 0; e <= NE; ++e) first[e] = maps[e * NC].Re[0][0];
    for (auto& map : maps) FreeMatrix(&map);
    return first;
  };
  // dE = 0.25, E = -0.5 at x = 1 exactly: w/4, w/2, w/4 on points 0, 1, 2.
  std::vector<double> a = run(-0.75, 1.25, false);
  EXPECT_NEAR(a[0], 0.25, 1e-14);
  EXPECT_NEAR(a[1], 0.5, 1e-14);
  EXPECT_NEAR(a[2], 0.25, 1e-14);
  // m = NE - 1: twice the weight on the last point.
  std::vector<double> b = run(-2.25, -0.25, false);
  EXPECT_NEAR(b[NE], 2.0, 1e-14);
  // One tile: the same as the plain maps at the k points it visits.
  std::vector<double> c = run(-0.75, 1.25, true);
  for (int e = 0; e <= NE; ++e) EXPECT_NEAR(c[e], a[e], 1e-14);
}

TEST(TightBindingPictures, BandLinesAxesAndRangeMessage) {
  MatrixType bands = zeroMatrix(1, 1);
  bands.Re[0][0] = 0.0;  // exactly Emin
  MatrixType pic{};
  ASSERT_EQ(TightBindingBANDSToMatrix(0.0, 1.0, 9, bands, &pic), 0);
  ASSERT_EQ(pic.Nj, 10u);
  EXPECT_EQ(pic.Re[0][0], 1.0);
  EXPECT_EQ(pic.Re[0][1], 0.0);
  FreeMatrix(&pic);
  // Slightly below Emin: x = -0.5, m = 0, f = -0.5.
  bands.Re[0][0] = -0.05;
  ASSERT_EQ(TightBindingBANDSToMatrix(0.0, 1.0, 9, bands, &pic), 0);
  EXPECT_NEAR(pic.Re[0][0], 1.0, 1e-14);
  EXPECT_NEAR(pic.Re[0][1], -0.5, 1e-14);
  FreeMatrix(&pic);
  // With a character of 0.5 the line halves; floored, -0.5 lands as m = -1, f = 0.5.
  MatrixType character = zeroMatrix(1, 1);
  character.Re[0][0] = 0.5;
  ASSERT_EQ(TightBindingBANDSCharacterToMatrix(0.0, 1.0, 9, bands, character, &pic), 0);
  EXPECT_NEAR(pic.Re[0][0], 0.25, 1e-14);
  EXPECT_NEAR(pic.Re[0][1], 0.0, 1e-14);
  FreeMatrix(&pic);
  FreeMatrix(&character);
  FreeMatrix(&bands);

  Path path({{0, 0, 0, 2}, {1, 0, 0, 0}});
  MatrixType p2 = zeroMatrix(2, 5);
  const double lines[2] = {-1.0, -0.01};
  const std::string out =
      CapturedStdout([&] { TightBindingAddAxesToMatrix(0.0, 1.0, 2, lines, path.p, &p2); });
  EXPECT_NE(out.find("Value outside range j=-4 jE=0 Elines[jE]="), std::string::npos) << out;
  EXPECT_NEAR(p2.Re[0][1], 0.5, 1e-14);  // row line of the first point
  EXPECT_NEAR(p2.Re[1][1], 0.0, 1e-14);  // no line for the last point of count 0
  EXPECT_NEAR(p2.Re[1][0], 0.5, 1e-14);  // the line slightly below Emin truncates to column 0
  FreeMatrix(&p2);
}
