// The fixed-basis solvers against exact spectra, on the dense and on the Krylov path.
#include "TestSupport.h"
#include "core/Random.h"
#include "groundstate/BlockLanczosFixedBasis.h"
#include "groundstate/GroundStateTestUtil.h"
#include "kernels/BlockOperatorPsi.h"

namespace {

using namespace gstest;

struct FixedBasisCase {
  const char* name;
  unsigned n, ne;
  std::vector<Term> terms;
  std::vector<double> levels;
  bool complexBlock;
};

// Hopping with a phase in complex tables beside a real interaction table: a mixed operator,
// gauge-equivalent to the real dimer.
std::vector<Term> PhaseHubbardDimer(double phase) {
  std::vector<Term> terms = HubbardDimer(1, 4);
  for (Term& t : terms) {
    if (t.codes.size() != 2) continue;
    t.complexTable = true;
    t.value *= std::exp(cplx(0, (t.codes[1] & 0x7fff) >= 2 ? phase : -phase));
  }
  return terms;
}

std::vector<FixedBasisCase> Cases() {
  const std::vector<double> phases{0.3, -0.7, 1.1, 0.2, -0.4, -0.5};  // sum 0: gauge-equivalent
  return {
      {"hubbard dimer", 4, 2, HubbardDimer(1, 4), HubbardDimerLevels(), false},
      {"ring 6/3", 6, 3, Ring(6, 1), RingLevels(6, 3, 1), false},
      {"ring 6/3 with gauge phases", 6, 3, Ring(6, 1, phases), RingLevels(6, 3, 1), false},
      {"ring 6/3, complex block, real operator", 6, 3, Ring(6, 1), RingLevels(6, 3, 1), true},
      {"hubbard dimer, complex block", 4, 2, HubbardDimer(1, 4), HubbardDimerLevels(), true},
      {"hubbard dimer, phase on the bond (mixed tables)", 4, 2, PhaseHubbardDimer(0.9), HubbardDimerLevels(),
       false},
  };
}

// Dense (border above N) and Krylov (border 0) paths, 1 to 4 states each.
TEST(BlockLanczosFixedBasis, LowestStatesOfModelsOnBothPaths) {
  ScopedVerbosity quiet(0);
  for (const FixedBasisCase& c : Cases()) {
    for (unsigned border : {1000u, 0u}) {
      for (unsigned npsi = 1; npsi <= 4; ++npsi) {
        SCOPED_TRACE(std::string(c.name) + (border ? " dense" : " krylov") + " npsi " + std::to_string(npsi));
        OperatorType H = kerneltest::BuildOperator(c.n, 0, c.terms);
        std::vector<WaveFunctionType> psi = FullBlock(c.n, c.ne, npsi, c.complexBlock);
        ConvergenceSettingsType s = InitConvergenceSettings();
        s.DenseBorder = border;
        s.Zero = 1e-14;
        const int r = BlockLanczosGroundStateConserveBasis(H, psi.data(), npsi, s);
        EXPECT_TRUE(r == kGroundStateConverged || r == kGroundStateNotConverged) << r;
        // A complex operator turns the block complex; a complex block stays complex.
        EXPECT_EQ(psi[0].QComplex != 0, c.complexBlock || H.QComplex != 0);
        ExpectLowestEigenstates(H, psi.data(), npsi, c.levels, 1e-10, 1e-10);
        BlockWaveFunctionFree(psi.data(), npsi);
        FreeOperator(&H);
      }
    }
  }
}

// A larger basis with a small Krylov space: several restarts, growth of the space and deflation.
TEST(BlockLanczosFixedBasis, RestartedKrylovOnRingOfTen) {
  ScopedVerbosity quiet(0);
  const std::vector<double> levels = RingLevels(10, 5, 1);
  for (bool complex : {false, true}) {
    SCOPED_TRACE(complex ? "complex" : "real");
    const std::vector<double> phases{0.5, -0.25, 1.0, 0.75, -2.0, 0.1, 0.2, -0.3, -0.05, 0.05};
    OperatorType H = kerneltest::BuildOperator(10, 0, complex ? Ring(10, 1, phases) : Ring(10, 1));
    const unsigned npsi = 3;
    std::vector<WaveFunctionType> psi = FullBlock(10, 5, npsi, false);
    ConvergenceSettingsType s = InitConvergenceSettings();
    s.DenseBorder = 10;
    s.NKrylovStart = 8;
    s.NKrylovMax = 30;
    s.NKrylovStep = 4;
    s.Zero = 1e-14;
    EXPECT_EQ(BlockLanczosGroundStateConserveBasis(H, psi.data(), npsi, s), kGroundStateConverged);
    ExpectLowestEigenstates(H, psi.data(), npsi, levels, 1e-9, 1e-9);
    BlockWaveFunctionFree(psi.data(), npsi);
    FreeOperator(&H);
  }
}

// A tolerance far below rounding ends at the rounding of the projected matrix: converged, with
// exact states.
TEST(BlockLanczosFixedBasis, ToleranceBelowRoundingEndsAtTheRounding) {
  ScopedVerbosity quiet(0);
  OperatorType H = kerneltest::BuildOperator(10, 0, Ring(10, 1));
  std::vector<WaveFunctionType> psi = FullBlock(10, 5, 2, false);
  ConvergenceSettingsType s = InitConvergenceSettings();
  s.DenseBorder = 0;
  s.NKrylovStart = 10;
  s.NKrylovMax = 30;
  s.Zero = 1e-300;
  EXPECT_EQ(BlockLanczosGroundStateConserveBasis(H, psi.data(), 2, s), kGroundStateConverged);
  ExpectLowestEigenstates(H, psi.data(), 2, RingLevels(10, 5, 1), 1e-12, 1e-12);
  BlockWaveFunctionFree(psi.data(), 2);
  FreeOperator(&H);
}

// Thread counts change only the order of the sums: the energies agree to rounding. The ring
// of 14 sites (3432 determinants) is large enough for the parallel application.
TEST(BlockLanczosFixedBasis, EnergiesAgreeAcrossThreadCounts) {
  ScopedVerbosity quiet(0);
  OperatorType H = kerneltest::BuildOperator(14, 0, Ring(14, 1));
  std::vector<double> energies[3];
  const int threads[3] = {1, 3, 8};
  for (int k = 0; k < 3; ++k) {
    kerneltest::Threads scope(threads[k]);
    SharedSrand(7);
    std::vector<WaveFunctionType> psi = FullBlock(14, 7, 2, false);
    ConvergenceSettingsType s = InitConvergenceSettings();
    s.DenseBorder = 0;
    s.NKrylovStart = 40;
    s.Zero = 1e-14;
    EXPECT_EQ(BlockLanczosGroundStateConserveBasis(H, psi.data(), 2, s), kGroundStateConverged);
    for (unsigned i = 0; i < 2; ++i) energies[k].push_back(PsiHermitianOperatorPsi(H, psi[i]));
    BlockWaveFunctionFree(psi.data(), 2);
  }
  const std::vector<double> levels = RingLevels(14, 7, 1);
  for (unsigned i = 0; i < 2; ++i) {
    for (int k = 1; k < 3; ++k)
      EXPECT_NEAR(energies[0][i], energies[k][i], 1e-12 * std::fabs(energies[0][i]));
    EXPECT_NEAR(energies[0][i], levels[i], 1e-10);
  }
  FreeOperator(&H);
}

// H written out as explicit rows (terms that reach one column summed) and H applied from its
// terms give the same products to rounding: the same energies to 1e-12 and, for a ground state
// that is not degenerate, the same state. A budget of one byte forces the terms. Real and
// complex (a ring with gauge phases) on a basis large enough for the parallel paths, and a
// Hubbard ring with interaction in its sector of five electrons, on one and on four threads.
TEST(BlockLanczosFixedBasis, ExplicitRowsAndTermWalkGiveTheSameStates) {
  const std::vector<double> phases{0.5,  -0.25, 1.0,  0.75, -2.0, 0.1, 0.2,
                                   -0.3, -0.05, 0.05, 0.4,  -0.4, 0.3, -0.3};
  std::vector<Term> hubbard;
  for (unsigned i = 0; i < 5; ++i) {
    const unsigned j = (i + 1) % 5;
    for (unsigned s = 0; s < 2; ++s) {
      hubbard.push_back({{An(2 * j + s), Cr(2 * i + s)}, -1.0, false});
      hubbard.push_back({{An(2 * i + s), Cr(2 * j + s)}, -1.0, false});
    }
    hubbard.push_back({{An(2 * i + 1), Cr(2 * i + 1), An(2 * i), Cr(2 * i)}, 3.0, false});
  }
  struct Case {
    const char* name;
    unsigned n, ne;
    std::vector<Term> terms;
  };
  const Case cases[] = {{"ring 14/7", 14, 7, Ring(14, 1)},
                        {"ring 14/7 with gauge phases", 14, 7, Ring(14, 1, phases)},
                        {"hubbard ring of 5 sites at half filling", 10, 5, hubbard}};
  for (const Case& c : cases) {
    OperatorType H = kerneltest::BuildOperator(c.n, 0, c.terms);
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      kerneltest::Threads scope(threads);
      std::vector<WaveFunctionType> psi[2];
      const char* expected[2] = {"H written out as", "H applied from its terms"};
      for (int k = 0; k < 2; ++k) {
        SetFixedBasisMatrixBudget(k == 0 ? 0 : 1);
        SharedSrand(11);
        psi[k] = FullBlock(c.n, c.ne, 2, false);
        ConvergenceSettingsType s = InitConvergenceSettings();
        s.DenseBorder = 0;
        s.NKrylovStart = 30;
        s.Zero = 1e-14;
        const std::string out = CapturedStdout([&] {
          ScopedVerbosity progress(0x100);
          EXPECT_EQ(BlockLanczosGroundStateConserveBasis(H, psi[k].data(), 2, s), kGroundStateConverged);
        });
        EXPECT_NE(out.find(expected[k]), std::string::npos) << expected[k];
      }
      SetFixedBasisMatrixBudget(0);
      for (unsigned i = 0; i < 2; ++i) {
        const double e0 = PsiHermitianOperatorPsi(H, psi[0][i]), e1 = PsiHermitianOperatorPsi(H, psi[1][i]);
        EXPECT_NEAR(e0, e1, 1e-12 * std::fabs(e0)) << "state " << i;
        if (i != 0 || c.n != 14) continue;  // the rings' ground state is not degenerate
        double re = 0, im = 0;
        WaveFunctionDotProductSameBasis(psi[0][0], psi[1][0], &re, &im);
        EXPECT_NEAR(std::hypot(re, im), 1.0, 1e-10);
      }
      for (auto& block : psi) BlockWaveFunctionFree(block.data(), 2);
    }
    FreeOperator(&H);
  }
}

// The rows a solve keeps give the product the search's growth would give, on the solve's basis
// with determinants taken out: the same determinants (psi's in the same order), the same values.
TEST(BlockLanczosFixedBasis, KeptRowsGiveTheGrowingProductOnTruncatedBases) {
  const std::vector<double> phases{0.5, -0.25, 1.0, 0.75, -2.0, 0.1, 0.2, -0.3, -0.05, 0.05};
  struct Case {
    const char* name;
    unsigned n, ne;
    std::vector<Term> terms;
  };
  const Case cases[] = {{"ring 10/5", 10, 5, Ring(10, 1)},
                        {"ring 10/5 with gauge phases", 10, 5, Ring(10, 1, phases)},
                        {"hubbard dimer", 4, 2, HubbardDimer(1, 4)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OperatorType H = kerneltest::BuildOperator(c.n, 0, c.terms);
    SharedSrand(5);
    std::vector<WaveFunctionType> psi = FullBlock(c.n, c.ne, 2, false);
    ConvergenceSettingsType s = InitConvergenceSettings();
    s.DenseBorder = 0;
    s.NKrylovStart = 4;  // short restarts; the states keep weight on every determinant
    s.NKrylovMax = 6;
    FixedBasisRows rows;
    Quietly([&] { return BlockLanczosGroundStateConserveBasis(H, psi.data(), 2, s, &rows); });
    ASSERT_NE(rows.kept(), nullptr);
    const DeterminantRestrictionType none{};
    // The second pass takes out the third of the determinants whose largest coefficient is smallest.
    std::vector<double> largest;
    for (uint32_t i = 1; i <= psi[0].N; ++i) {
      double m = 0;
      for (unsigned l = 0; l < 2; ++l) {
        const double im = psi[l].QComplex ? WaveFunctionIm(psi[l], i) : 0.0;
        m = std::max(m, std::hypot(WaveFunctionRe(psi[l], i), im));
      }
      largest.push_back(m);
    }
    std::sort(largest.begin(), largest.end());
    for (double eps : {0.0, largest[largest.size() / 3]}) {
      SCOPED_TRACE(eps);
      const uint32_t before = psi[0].N;
      BlockWaveFunctionTruncateBasis(psi.data(), 2, eps);
      if (eps > 0) {
        ASSERT_LT(psi[0].N, before) << "the truncation is to take determinants out";
      }
      std::vector<WaveFunctionType> got(2), want(2);
      ASSERT_TRUE(FixedBasisRowsApply(rows, psi.data(), 2, none, got.data()));
      ASSERT_EQ(Quietly([&] { return BlockOperatorPsiSerial(H, psi.data(), want.data(), 2); }), 0);
      ASSERT_EQ(got[0].N, want[0].N);
      EXPECT_EQ(got[0].QComplex, want[0].QComplex);
      for (uint32_t i = 1; i <= got[0].N; ++i) {
        const uint32_t j = WaveFunctionIndexDet(want[0], WaveFunctionDet(got[0], i));
        ASSERT_NE(j, 0u) << i;
        if (i <= psi[0].N) {
          EXPECT_EQ(j, i) << "psi's determinants keep the growth's order";
        }
        for (unsigned l = 0; l < 2; ++l) {
          const cplx a(WaveFunctionRe(got[l], i), got[l].QComplex ? WaveFunctionIm(got[l], i) : 0.0);
          const cplx b(WaveFunctionRe(want[l], j), want[l].QComplex ? WaveFunctionIm(want[l], j) : 0.0);
          EXPECT_NEAR(std::abs(a - b), 0.0, 1e-12 * (1 + std::abs(b)));
        }
      }
      BlockWaveFunctionFree(got.data(), 2);
      BlockWaveFunctionFree(want.data(), 2);
    }
    // A restriction that one of psi's determinants fails: the growth would drop its images.
    DeterminantRestrictionType r = ParticleNumber(c.n, c.ne + 1);
    std::vector<WaveFunctionType> untouched(2);
    EXPECT_FALSE(FixedBasisRowsApply(rows, psi.data(), 2, r, untouched.data()));
    EXPECT_EQ(untouched[0].ValueRe, nullptr);
    FreeDeterminantRestriction(&r);
    BlockWaveFunctionFree(psi.data(), 2);
    FreeOperator(&H);
  }
}

// A basis that H leads out of keeps no answer: the rows drop those images.
TEST(BlockLanczosFixedBasis, KeptRowsRefuseABasisThatIsNotClosed) {
  OperatorType H = kerneltest::BuildOperator(10, 0, Ring(10, 1));
  SharedSrand(7);
  std::vector<WaveFunctionType> psi = FullBlock(10, 5, 1, false);
  for (uint32_t i = 1; i <= psi[0].N; ++i) {
    if (i % 3 == 0) WaveFunctionRe(psi[0], i) = 0;
  }
  BlockWaveFunctionTruncateBasis(psi.data(), 1, 1e-300);
  ConvergenceSettingsType s = InitConvergenceSettings();
  s.DenseBorder = 0;
  FixedBasisRows rows;
  Quietly([&] { return BlockLanczosGroundStateConserveBasis(H, psi.data(), 1, s, &rows); });
  std::vector<WaveFunctionType> untouched(1);
  EXPECT_FALSE(FixedBasisRowsApply(rows, psi.data(), 1, DeterminantRestrictionType{}, untouched.data()));
  EXPECT_EQ(untouched[0].ValueRe, nullptr);
  BlockWaveFunctionFree(psi.data(), 1);
  FreeOperator(&H);
}

// Rows built for a whole sector give <psi|H|psi> as the term walk does, also for a part of it;
// a basis that H leads out of gets none.
TEST(BlockLanczosFixedBasis, RowsBuiltForAClosedBasisOnly) {
  const std::vector<double> phases{0.5, -0.25, 1.0, 0.75, -2.0, 0.1, 0.2, -0.3, -0.05, 0.05};
  for (bool complex : {false, true}) {
    SCOPED_TRACE(complex ? "complex" : "real");
    OperatorType H = kerneltest::BuildOperator(10, 0, complex ? Ring(10, 1, phases) : Ring(10, 1));
    SharedSrand(3);
    std::vector<WaveFunctionType> psi = FullBlock(10, 5, 1, complex);
    FixedBasisRows rows;
    ASSERT_TRUE(FixedBasisRowsBuild(H, psi[0], &rows));
    // <psi|H|psi> from the product the rows give.
    auto energy = [&rows](const WaveFunctionType& state) {
      std::vector<WaveFunctionType> Hpsi(1);
      EXPECT_TRUE(FixedBasisRowsApply(rows, &state, 1, DeterminantRestrictionType{}, Hpsi.data()));
      const double e = Dot(state, Hpsi[0]).real();
      WaveFunctionFree(&Hpsi[0]);
      return e;
    };
    const double walked = PsiHermitianOperatorPsi(H, psi[0]);
    EXPECT_NEAR(energy(psi[0]), walked, 1e-12 * (1 + std::fabs(walked)));
    // Without every third determinant the sector is no longer closed under H.
    for (uint32_t i = 1; i <= psi[0].N; ++i) {
      if (i % 3 == 0) WaveFunctionRe(psi[0], i) = 0;
      if (i % 3 == 0 && complex) WaveFunctionIm(psi[0], i) = 0;
    }
    const uint32_t whole = psi[0].N;
    BlockWaveFunctionTruncateBasis(psi.data(), 1, 1e-100);
    ASSERT_LT(psi[0].N, whole);
    // The rows of the whole sector still hold the part, and give its energy too.
    ASSERT_TRUE(FixedBasisRowsHold(rows, psi[0]));
    const double part = PsiHermitianOperatorPsi(H, psi[0]);
    EXPECT_NEAR(energy(psi[0]), part, 1e-12 * (1 + std::fabs(part)));
    EXPECT_FALSE(FixedBasisRowsBuild(H, psi[0], &rows));
    EXPECT_EQ(rows.kept(), nullptr);
    EXPECT_FALSE(FixedBasisRowsHold(rows, psi[0]));
    BlockWaveFunctionFree(psi.data(), 1);
    FreeOperator(&H);
  }
}

// A start block holding an exact eigenvector: its residual deflates at the first level past the
// block, and every later Krylov vector is kept orthogonal to it while the other states converge
// over several short restarts (the Krylov vectors are held only as far as the recursion needs
// them and rebuilt for the Ritz vectors). Real and complex, rows and term walk.
TEST(BlockLanczosFixedBasis, ShortRestartsAroundADeflatedStartVector) {
  const std::vector<double> phases{0.5, -0.25, 1.0, 0.75, -2.0, 0.1, 0.2, -0.3, -0.05, 0.05};
  const std::vector<double> levels = RingLevels(10, 5, 1);
  for (bool complex : {false, true}) {
    for (size_t budget : {size_t(0), size_t(1)}) {
      SCOPED_TRACE(std::string(complex ? "complex" : "real") + (budget ? ", term walk" : ", rows"));
      OperatorType H = kerneltest::BuildOperator(10, 0, complex ? Ring(10, 1, phases) : Ring(10, 1));
      SharedSrand(9);
      std::vector<WaveFunctionType> exact = FullBlock(10, 5, 1, complex);
      ASSERT_EQ(Quietly([&] { return BlockLanczosGroundStateConserveBasisDense(H, exact.data(), 1); }),
                kGroundStateConverged);
      std::vector<WaveFunctionType> psi = FullBlock(10, 5, 3, complex);
      for (uint32_t i = 1; i <= psi[0].N; ++i) {
        WaveFunctionRe(psi[0], i) = WaveFunctionRe(exact[0], i);
        if (complex) WaveFunctionIm(psi[0], i) = WaveFunctionIm(exact[0], i);
      }
      ConvergenceSettingsType s = InitConvergenceSettings();
      s.DenseBorder = 0;
      s.NKrylovStart = 12;
      s.NKrylovMax = 40;
      s.NKrylovStep = 3;
      s.Zero = 1e-14;
      SetFixedBasisMatrixBudget(budget);
      const std::string out = CapturedStdout([&] {
        ScopedVerbosity progress(0x102);
        EXPECT_EQ(BlockLanczosGroundStateConserveBasis(H, psi.data(), 3, s), kGroundStateConverged);
      });
      SetFixedBasisMatrixBudget(0);
      EXPECT_NE(out.find("Deflating from 3 to 2 at level 3 in innerloop 1"), std::string::npos);
      EXPECT_NE(out.find("Restart loop 2 "), std::string::npos) << "several restarts";
      ExpectLowestEigenstates(H, psi.data(), 3, levels, 1e-10, 1e-10);
      EXPECT_NEAR(std::abs(Dot(psi[0], exact[0])), 1.0, 1e-10);
      BlockWaveFunctionFree(exact.data(), 1);
      BlockWaveFunctionFree(psi.data(), 3);
      FreeOperator(&H);
    }
  }
}

// Eight states of a Hubbard ring of seven sites at three electrons (364 determinants, degenerate
// levels) in a unit of meV (1000 H): start vectors of unit norm are kept whatever the size of H,
// so that the block holds every copy of a degenerate level, and the states come back orthonormal
// with the levels of the dense diagonalisation. In large units the first restart used to drop
// every start vector after the first, and the states that came back were neither orthonormal nor
// the lowest.
TEST(BlockLanczosFixedBasis, DegenerateRingInLargeUnits) {
  ScopedVerbosity quiet(0);
  const std::vector<Term> model = HubbardRing(7, 1, 4);
  const std::vector<double> levels = kerneltest::SectorEigen(14, 3, model).values;
  std::vector<Term> terms = model;
  for (Term& term : terms) term.value *= 1000;
  OperatorType H = kerneltest::BuildOperator(14, 0, terms);
  SharedSrand(3);
  std::vector<WaveFunctionType> psi = FullBlock(14, 3, 8, false);
  ConvergenceSettingsType s = InitConvergenceSettings();
  s.DenseBorder = 0;
  EXPECT_EQ(BlockLanczosGroundStateConserveBasis(H, psi.data(), 8, s), kGroundStateConverged);
  ExpectOrthonormal(psi.data(), 8, 1e-12);
  for (unsigned i = 0; i < 8; ++i)
    EXPECT_NEAR(PsiHermitianOperatorPsi(H, psi[i]) / 1000, levels[i], 1e-6) << "state " << i;
  BlockWaveFunctionFree(psi.data(), 8);
  FreeOperator(&H);
}

// The bounds of the residuals from the Ritz values: sqrt(Zero) times each level's distance to the
// nearest other level, the copies of a degenerate level counted as one, and the same bounds in
// units of s (times s) and from any energy zero.
TEST(BlockLanczosFixedBasis, ResidualBoundsFromTheLevelSpacings) {
  const double zero = 1e-6, root = 1e-3;
  struct Case {
    const char* name;
    std::vector<double> ritz;  // the lowest Ritz values, npsi wanted
    unsigned npsi;
    double next;                 // NextLevel of them
    std::vector<double> bounds;  // over sqrt(zero)
  } cases[] = {
      {"three distinct levels", {0, 1, 3, 7}, 3, 7, {1, 1, 2}},
      {"a wanted degenerate pair", {0, 0, 2, 5}, 2, 2, {2, 2}},
      {"the cut inside a degenerate pair", {-1, 0, 1e-12, 4, 9}, 2, 4, {1, 1}},
  };
  for (const Case& c : cases) {
    for (double shift : {0.0, 1e4}) {
      for (double unit : {1.0, 1e3}) {
        SCOPED_TRACE(std::string(c.name) + " shift " + std::to_string(shift) + " unit " +
                     std::to_string(unit));
        std::vector<double> E = c.ritz;
        for (double& x : E) x = unit * x + shift;
        const double next = fixed_basis::NextLevel(E.data(), static_cast<unsigned>(E.size()), c.npsi, zero);
        EXPECT_NEAR(next, unit * c.next + shift, 1e-9 * unit);
        std::vector<double> bounds;
        fixed_basis::StateBounds(E.data(), c.npsi, next, zero, 0, &bounds);
        ASSERT_EQ(bounds.size(), c.npsi);
        for (unsigned j = 0; j < c.npsi; ++j)
          EXPECT_NEAR(bounds[j], root * unit * c.bounds[j], 1e-9 * unit) << j;
      }
    }
  }
  // The rounding floor holds where the levels do not tell a bound.
  std::vector<double> bounds;
  const double E[] = {0, 0};
  fixed_basis::StateBounds(E, 2, 0, zero, 1e-9, &bounds);
  EXPECT_EQ(bounds, std::vector<double>({1e-9, 1e-9}));
}

// A solve that ends unconverged after restarts that took their Ritz vectors from the
// single-precision copy of the levels: one electron on thirty modes, the lowest two levels 1e-4
// apart in a spread of some 20, restarts of two levels and a tolerance below rounding, so that the
// restarts reach their limit. The state still comes back normalised to double precision, not to
// single (it used to be off by some 6e-8).
TEST(BlockLanczosFixedBasis, UnconvergedStateComesBackNormalised) {
  std::vector<Term> terms;
  for (unsigned k = 0; k < 30; ++k) {
    const double e = k == 0 ? 0.0 : k == 1 ? 1e-4 : 0.5 + 0.7 * k;
    terms.push_back({{kerneltest::An(k), kerneltest::Cr(k)}, e, false});
  }
  OperatorType H = kerneltest::BuildOperator(30, 0, terms);
  std::vector<WaveFunctionType> psi = FullBlock(30, 1, 1, false);
  ConvergenceSettingsType s = InitConvergenceSettings();
  s.DenseBorder = 0;
  s.NKrylovStart = 1;
  s.NKrylovMax = 2;
  s.Zero = 1e-300;
  const std::string out = CapturedStdout([&] {
    ScopedVerbosity progress(0x100);
    EXPECT_EQ(BlockLanczosGroundStateConserveBasis(H, psi.data(), 1, s), kGroundStateNotConverged);
  });
  EXPECT_NE(out.find("Ritz vectors from the single-precision copy of the levels"), std::string::npos);
  ExpectOrthonormal(psi.data(), 1, 1e-13);
  WaveFunctionFree(&psi[0]);
  FreeOperator(&H);
}

// With more states than determinants the dense path returns the whole spectrum and zero
// surplus members.
TEST(BlockLanczosFixedBasis, MoreStatesThanDeterminants) {
  ScopedVerbosity quiet(0);
  OperatorType H = kerneltest::BuildOperator(4, 0, HubbardDimer(1, 4));
  std::vector<WaveFunctionType> psi = FullBlock(4, 2, 8, false);
  ConvergenceSettingsType s = InitConvergenceSettings();
  s.DenseBorder = 0;  // the Krylov path cannot hold 8 states in 6 determinants: dense anyway
  EXPECT_EQ(BlockLanczosGroundStateConserveBasis(H, psi.data(), 8, s), kGroundStateConverged);
  ExpectLowestEigenstates(H, psi.data(), 6, HubbardDimerLevels(), 1e-12, 1e-12);
  for (unsigned i = 6; i < 8; ++i) EXPECT_EQ(Dot(psi[i], psi[i]).real(), 0.0);
  BlockWaveFunctionFree(psi.data(), 8);
  FreeOperator(&H);
}

// Refused arguments and settings leave the states alone and report a hard failure.
TEST(BlockLanczosFixedBasis, RefusesBadArgumentsAndSettings) {
  OperatorType H = kerneltest::BuildOperator(4, 0, HubbardDimer(1, 4));
  OperatorType wrongModes = kerneltest::BuildOperator(6, 0, Ring(6, 1));
  std::vector<WaveFunctionType> psi = FullBlock(4, 2, 2, false);
  std::vector<WaveFunctionType> other = FullBlock(4, 2, 1, false);
  const double before = WaveFunctionRe(psi[0], 1);
  ConvergenceSettingsType s = InitConvergenceSettings();
  s.DenseBorder = 0;
  StdoutCapture capture;
  EXPECT_EQ(BlockLanczosGroundStateConserveBasis(H, psi.data(), 0, s), kGroundStateFailed);
  EXPECT_EQ(BlockLanczosGroundStateConserveBasis(H, nullptr, 2, s), kGroundStateFailed);
  EXPECT_EQ(BlockLanczosGroundStateConserveBasis(wrongModes, psi.data(), 2, s), kGroundStateFailed);
  WaveFunctionType mixed[2] = {psi[0], other[0]};  // two members on different bases
  EXPECT_EQ(BlockLanczosGroundStateConserveBasis(H, mixed, 2, s), kGroundStateFailed);
  struct Bad {
    void (*set)(ConvergenceSettingsType*);
  };
  const Bad bad[] = {
      {[](ConvergenceSettingsType* x) { x->NKrylovStart = x->NKrylovMax + 1; }},
      {[](ConvergenceSettingsType* x) { x->Zero = 0; }},
      {[](ConvergenceSettingsType* x) { x->Zero = NAN; }},
      {[](ConvergenceSettingsType* x) { x->NKrylovMax = 0; }},
      {[](ConvergenceSettingsType* x) { x->Epsilon = -1; }},
      {[](ConvergenceSettingsType* x) { x->ShiftScheme = nullptr; }},
  };
  for (const Bad& b : bad) {
    ConvergenceSettingsType t = s;
    b.set(&t);
    std::string why;
    EXPECT_EQ(ConvergenceSettingsCheck(t, &why), 1);
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(BlockLanczosGroundStateConserveBasis(H, psi.data(), 2, t), kGroundStateFailed);
  }
  const std::string out = capture.Text();
  EXPECT_NE(out.find("NKrylovStart (501) must not exceed NKrylovMax (500)"), std::string::npos);
  EXPECT_EQ(WaveFunctionRe(psi[0], 1), before);
  EXPECT_EQ(ConvergenceSettingsCheck(InitConvergenceSettings(), nullptr), 0);
  BlockWaveFunctionFree(psi.data(), 2);
  BlockWaveFunctionFree(other.data(), 1);
  FreeOperator(&H);
  FreeOperator(&wrongModes);
}

// The deflation test: a residual against the caller's bound, whatever its size; a start vector
// (the first block, of unit norm) against its own norm, so that a bound in large units cannot
// drop it; after the first restart the first block deflates only at a negligible norm.
TEST(BlockLanczosFixedBasis, DeflationTest) {
  struct Case {
    double nrm, bound;
    unsigned level, p, restart;
    int expected;
  } cases[] = {
      {1e-3, 2e-3, 2, 1, 1, 1},   // a residual below the bound
      {1e-3, 5e-4, 2, 1, 3, 0},   // above it, in any restart
      {1.0, 1e6, 1, 2, 1, 0},     // a start vector, the bound of a model in meV
      {1e-9, 1e-12, 1, 2, 1, 1},  // a start vector that depended on the ones before it
      {1e-3, 1.0, 1, 2, 2, 0},    // the first block after a restart: kept
      {1e-160, 0, 1, 2, 2, 1},    // ... unless its norm is negligible
      {NAN, 0, 3, 2, 2, 1},       // a norm that is not a number is no vector
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TimeToDeflateInBlockLanczosKrylov(c.nrm, c.bound, c.level, c.p, c.restart), c.expected)
        << c.nrm << " " << c.bound << " level " << c.level;
  }
}

}  // namespace
