// Model densities of states and their chains: the known continued fractions of the semicircle
// and the one-dimensional band, the hypercubic poles, the pole reduction, the team-shared pole
// loop at several thread counts, and the refused empty pole lists.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "greens/GreensConversions.h"
#include "greens/ListOfPoles.h"
#include "lattice/ModelDensityOfStates.h"
#include "spectra/Spectra.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Owns the tridiagonal matrix a builder fills and frees it at scope end. The null test lets a
// chain whose builder was refused, or never ran, be destroyed without a free call. A copy would
// share the pointers and free them twice, so keep instances in place or pass a pointer to T.
struct Chain {
  TriDiagonalMatrixType T;
  ~Chain() {
    if (T.a != nullptr) FreeTriDiagonalMatrix(&T);
  }
};

struct Poles {
  ListOfPoles P;
  ~Poles() { FreeListOfPoles(&P); }
};

}  // namespace

TEST(ModelDensityOfStates, FunctionsAndTheirNormalisation) {
  // A semicircle of half-width 1/2 and height h has area pi h / 4, so unit weight fixes the height
  // at 4 / pi.
  EXPECT_DOUBLE_EQ(DOSFunctionBethe(0), 4 / kPi);
  EXPECT_EQ(DOSFunctionBethe(0.5), 0);
  EXPECT_EQ(DOSFunctionBethe(0.7), 0);
  // The box is 1 inside the band and takes half its height exactly on either edge, the mean of the
  // two sides of the step.
  EXPECT_EQ(DOSFunctionBlock(0.5), 0.5);
  EXPECT_EQ(DOSFunctionBlock(-0.5), 0.5);
  EXPECT_EQ(DOSFunctionBlock(0.2), 1);
  EXPECT_EQ(DOSFunctionBlock(0.6), 0);
  EXPECT_DOUBLE_EQ(DOSFunctionChain(0), 2 / kPi);
  // The band 1 / (pi sqrt(1/4 - x^2)) diverges at the edge; the function returns the finite value
  // 0.5 there, so a sample that falls on the edge keeps the sum finite.
  EXPECT_EQ(DOSFunctionChain(-0.5), 0.5);
  EXPECT_EQ(DOSFunctionChain(0.7), 0);
  // The sampled chains carry b0^2 = the summed pole weights, about 1 for all three.
  for (double (*dos)(double) : {DOSFunctionBethe, DOSFunctionBlock, DOSFunctionChain}) {
    Chain G;
    ASSERT_EQ(DOSFunctionToGTriDiagonalRepresentation(&G.T, 4, dos, -0.5, 0.5, 0.001), 0);
    // The tolerance is wide for the inverse square-root edges of the one-dimensional band: on a
    // uniform grid their error shrinks as the square root of the step, far slower than for the
    // other two.
    EXPECT_NEAR(G.T.b[0] * G.T.b[0], 1, 0.03);
  }
}

TEST(ModelDensityOfStates, SemicircleAndChainGiveTheirContinuedFractions) {
  Chain bethe;
  ASSERT_EQ(DOSFunctionToGTriDiagonalRepresentation(&bethe.T, 8, DOSFunctionBethe, -0.5, 0.5, 0.0001), 0);
  ASSERT_GE(bethe.T.N, 8u);
  // The density is even in energy, so its odd moments vanish and with them each on-site term a.
  for (uint32_t n = 1; n <= 8; ++n) EXPECT_NEAR(bethe.T.a[n], 0, 1e-6) << n;
  // A semicircle repeats itself at each level, G = 1 / (z - b^2 G), which makes all hoppings equal
  // to a quarter of the band width, here 1/4.
  for (uint32_t n = 1; n < 8; ++n) EXPECT_NEAR(bethe.T.b[n], 0.25, 1e-3) << n;

  // The one-dimensional band, from the k grid of the chain (no sampling of its edge
  // singularities) and from the sampled function.
  Chain lattice;
  ASSERT_EQ(NearestNeighborHyperCubicTBToGTriDiagonalRepresentationNonOrthogonal(1, 8, &lattice.T, 4000), 0);
  // b1^2 is the second moment of cos(k)/2, which is 1/8, hence b1 = 1 / (2 sqrt 2) = 0.3536. From
  // the second hopping on the value is 1/4. The uniform k grid sums these low powers of the cosine
  // exactly, so 1e-9 can be asked here but not of the sampled function below.
  EXPECT_NEAR(lattice.T.b[1], 1 / (2 * std::sqrt(2.0)), 1e-9);
  for (uint32_t n = 2; n < 8; ++n) EXPECT_NEAR(lattice.T.b[n], 0.25, 1e-9) << n;
  Chain sampled;
  ASSERT_EQ(DOSFunctionToGTriDiagonalRepresentation(&sampled.T, 6, DOSFunctionChain, -0.5, 0.5, 0.0001), 0);
  EXPECT_NEAR(sampled.T.b[1], 1 / (2 * std::sqrt(2.0)), 0.01);
  for (uint32_t n = 2; n < 6; ++n) EXPECT_NEAR(sampled.T.b[n], 0.25, 0.01) << n;
  Chain nonOrthogonal;
  ASSERT_EQ(DOSFunctionToGTriDiagonalRepresentationNonOrthogonal(&nonOrthogonal.T, 6, DOSFunctionBethe, -0.5,
                                                                 0.5, 0.0001),
            0);
  for (uint32_t n = 1; n < 6; ++n) EXPECT_NEAR(nonOrthogonal.T.b[n], 0.25, 1e-3) << n;
}

TEST(ModelDensityOfStates, OneDimensionalLatticeOfFourPoints) {
  // Energies 0.5, 0, -0.5, 0 with weights 1/4: three distinct poles, the middle one doubled.
  Chain G;
  ASSERT_EQ(NearestNeighborHyperCubicTBToGTriDiagonalRepresentationNonOrthogonal(1, 3, &G.T, 4), 0);
  Poles P;
  ASSERT_EQ(TriDiagonalMatrixToListOfPoles(G.T, &P.P), 0);
  std::vector<std::pair<double, double>> poles;
  // The conversion may return poles that carry numerically no weight. They are dropped before
  // counting, otherwise the size check would depend on rounding.
  for (uint32_t j = 0; j < P.P.N; ++j)
    if (P.P.b[j] > 1e-12) poles.emplace_back(P.P.a[j], P.P.b[j]);
  // Pairs sort by energy first, so the checks do not depend on the order in which the conversion
  // lists the poles.
  std::sort(poles.begin(), poles.end());
  ASSERT_EQ(poles.size(), 3u);
  EXPECT_NEAR(poles[0].first, -0.5, 1e-12);
  EXPECT_NEAR(poles[0].second, 0.25, 1e-12);
  EXPECT_NEAR(poles[1].first, 0, 1e-12);
  EXPECT_NEAR(poles[1].second, 0.5, 1e-12);
  EXPECT_NEAR(poles[2].first, 0.5, 1e-12);
  EXPECT_NEAR(poles[2].second, 0.25, 1e-12);
}

TEST(ModelDensityOfStates, ManyPolesAreReducedWithTheTwoLines) {
  Chain G;
  // A failing ASSERT_EQ leaves just the lambda, so the checks on the printed text still run after
  // it.
  const std::string printed = CapturedStdout(
      [&] { ASSERT_EQ(NearestNeighborHyperCubicTBToGTriDiagonalRepresentation(2, 1, &G.T, 40), 0); });
  // Position 0 means the message opens the output. The count is 40^2 = 1600 poles, more than 1000
  // for the single level requested; the same grid with two levels stays under 2000 and must print
  // nothing.
  EXPECT_EQ(printed.find("Need to reduce the number of poles from         1600\n"), 0u) << printed;
  EXPECT_NE(printed.find("                                   to   "), std::string::npos) << printed;
  Chain H;
  const std::string quiet = CapturedStdout(
      [&] { ASSERT_EQ(NearestNeighborHyperCubicTBToGTriDiagonalRepresentation(2, 2, &H.T, 40), 0); });
  EXPECT_EQ(quiet, "");
  // A cubic lattice of 33^3 k points, more than 1000 per level of a chain of 30 levels.
  Chain cubic;
  const std::string million = CapturedStdout(
      [&] { ASSERT_EQ(NearestNeighborHyperCubicTBToGTriDiagonalRepresentation(3, 30, &cubic.T, 33), 0); });
  EXPECT_EQ(million.find("Need to reduce the number of poles from        35937\n"), 0u) << million;
  // b[0] is the square root of the summed weights, so it shows that merging poles moved weight but
  // lost none.
  EXPECT_NEAR(cubic.T.b[0], 1, 1e-12);
  // The triangular band, reduced below 10 n poles, still has its total weight 1.
  Chain T;
  const std::string triangular = CapturedStdout(
      [&] { ASSERT_EQ(NearestNeighborTriangularTBToGTriDiagonalRepresentation(5, &T.T, 30), 0); });
  EXPECT_NE(triangular.find("Need to reduce the number of poles from          900\n"), std::string::npos);
  EXPECT_NEAR(T.T.b[0], 1, 1e-12);
}

TEST(ModelDensityOfStates, TriangularSpectrumHoldsTheWholeWeight) {
  SpectraType pattern{};
  pattern.NE = 2000;
  pattern.Emin = -2;
  pattern.Emax = 2;
  pattern.dE = 0.002;
  pattern.Gamma = 0.05;
  SpectraType s{};
  ASSERT_EQ(SpectrumAllocate(pattern, &s), 0);
  ASSERT_EQ(NearestNeighborTriangularTBToGSpectraRepresentation(&s, 20), 0);
  double sum = 0;
  // The grid has NE + 1 points, both ends included, hence the <=.
  for (uint32_t j = 0; j <= s.NE; ++j) sum += s.Im[j] * s.dE;
  // Im G = -pi times the density, so unit weight integrates to -pi. A Lorentzian of width 0.05 cut
  // off at +-2 would lose about a percent; 1e-6 therefore demands that the whole weight land on
  // the grid.
  EXPECT_NEAR(sum, -kPi, 1e-6);
  SpectrumFree(&s);
}

TEST(ModelDensityOfStates, TeamOfThreadsGivesTheChainOfOneThread) {
  struct Case {
    int which;
    unsigned n;
  };
  // With and without the pole reduction, both hypercubic forms and the triangular lattice.
  const Case cases[] = {{0, 12}, {0, 1}, {1, 10}, {2, 8}};
  // The square lattice has 37^2 = 1369 poles: too few to reduce for 12 levels, but above 1000 for
  // one level. The triangular case has 25^2 = 625 against 10 n = 80.
  for (const Case& c : cases) {
    auto run = [&c](TriDiagonalMatrixType* G) {
      switch (c.which) {
        case 0:
          return NearestNeighborHyperCubicTBToGTriDiagonalRepresentation(2, c.n, G, 37);
        case 1:
          return NearestNeighborHyperCubicTBToGTriDiagonalRepresentationNonOrthogonal(3, c.n, G, 9);
        default:
          return NearestNeighborTriangularTBToGTriDiagonalRepresentation(c.n, G, 25);
      }
    };
    Chain alone;
    ASSERT_EQ(Quietly([&] { return run(&alone.T); }), 0);
    for (int threads : {1, 2, 4}) {
      // The vector builds its chains in place, one slot per thread, so no two threads write the
      // same one. Status starts at -1: if the runtime grants a smaller team, the slots left over
      // fail the zero check.
      std::vector<Chain> chains(threads);
      std::vector<int> status(threads, -1);
      // Each thread of the team makes the same call with its own output, because OpenMP requires a
      // loop shared by a team to be reached by all its threads.
      Quietly([&] {
#pragma omp parallel num_threads(threads)
        {
          const int t = omp_get_thread_num();
          status[t] = run(&chains[t].T);
        }
      });
      for (int t = 0; t < threads; ++t) {
        ASSERT_EQ(status[t], 0);
        ASSERT_EQ(chains[t].T.N, alone.T.N);
        // Different thread counts add the poles in a different order, so the chains agree to
        // rounding, not bit for bit. Entries of a run from 0 to N, those of b from 0 to N - 1.
        for (uint32_t j = 0; j <= alone.T.N; ++j)
          EXPECT_NEAR(chains[t].T.a[j], alone.T.a[j], 1e-12 * (1 + std::fabs(alone.T.a[j]))) << c.which;
        for (uint32_t j = 0; j < alone.T.N; ++j)
          EXPECT_NEAR(chains[t].T.b[j], alone.T.b[j], 1e-12 * (1 + std::fabs(alone.T.b[j]))) << c.which;
      }
    }
  }
}

TEST(ModelDensityOfStates, EmptyPoleListsAreRefused) {
  Chain G;
  std::string printed = CapturedStdout([&] {
    // The range ends half a step before it begins, so it holds no sample. The next call reaches
    // the same refusal through a negative step over a proper range.
    EXPECT_EQ(DOSFunctionToGTriDiagonalRepresentation(&G.T, 4, DOSFunctionBethe, 0.5, 0.5 - 0.0005, 0.001),
              1);
  });
  EXPECT_NE(printed.find("InitListOfPoles failed in DOSFunctionToGTriDiagonalRepresentation\n"),
            std::string::npos)
      << printed;
  printed = CapturedStdout([&] {
    EXPECT_EQ(DOSFunctionToGTriDiagonalRepresentationNonOrthogonal(&G.T, 4, DOSFunctionBethe, 0, 1, -0.1), 1);
  });
  EXPECT_NE(printed.find("InitListOfPoles failed in DOSFunctionToGTriDiagonalRepresentation\n"),
            std::string::npos);
  // Two ways to have no lattice sum: zero dimensions with 4 k points, and one dimension with 0 k
  // points.
  for (unsigned D : {0u, 1u}) {
    printed = CapturedStdout([&] {
      EXPECT_EQ(NearestNeighborHyperCubicTBToGTriDiagonalRepresentation(D, 4, &G.T, D == 0 ? 4 : 0), 1);
    });
    EXPECT_NE(
        printed.find("InitListOfPoles failed in NearestNeighborHyperCubicTBToGTriDiagonalRepresentation\n"),
        std::string::npos)
        << printed;
  }
  printed = CapturedStdout(
      [&] { EXPECT_EQ(NearestNeighborTriangularTBToGTriDiagonalRepresentation(4, &G.T, 0), 1); });
  EXPECT_NE(
      printed.find("InitListOfPoles failed in NearestNeighborTriangularTBToGTriDiagonalRepresentation\n"),
      std::string::npos);
  // The same G went through all the refused calls and still has no storage, which its destructor
  // relies on to skip the free.
  EXPECT_EQ(G.T.a, nullptr);
}
