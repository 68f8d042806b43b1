// Crystal-field operator: cubic and tetragonal splittings of a d shell against the textbook
// levels and orbitals, the identity and dipole elements, two-shell direction, kinds and refusals.
#include <gtest/gtest.h>

#include "BuilderTestUtil.h"
#include "angular/PointGroupPotentials.h"
#include "builders/CrystalFieldOperator.h"

using namespace builder_test;

namespace {

struct Term {
  int k, m;
  double re, im;
};

// An expansion owning its arrays.
struct Expansion {
  HarmonicsExpansion e;
  explicit Expansion(const std::vector<Term>& terms, bool complex = false) {
    AllocateHarmonicsExpansion(&e, static_cast<uint32_t>(terms.size()), complex, "test");
    for (size_t t = 0; t < terms.size(); ++t) {
      e.l[t] = terms[t].k;
      e.m[t] = terms[t].m;
      e.Re[t] = terms[t].re;
      if (complex) e.Im[t] = terms[t].im;
    }
  }
  ~Expansion() { FreeHarmonicsExpansion(&e); }
};

Dense OneShell(unsigned l, const HarmonicsExpansion& e, unsigned* complexFlag = nullptr) {
  ShellModes m(l);
  OperatorType O;
  EXPECT_EQ(CreateOperatorCF(4 * l + 2, l, l, m.up.data(), m.dn.data(), m.up.data(), m.dn.data(), e, &O), 0);
  EXPECT_STREQ(O.Name, "CF");
  if (complexFlag != nullptr) *complexFlag = O.QComplex;
  const Dense M = OneParticle(O, 4 * l + 2);
  FreeOperator(&O);
  return M;
}

// <v|M|v> and |M v - <v|M|v> v| for a spin-up orbital v given on m = -l..l.
std::pair<double, double> Expectation(const Dense& M, const std::vector<C>& v) {
  const unsigned n = static_cast<unsigned>(v.size());
  std::vector<C> Mv(n);
  C e = 0.0;
  for (unsigned i = 0; i < n; ++i)
    for (unsigned j = 0; j < n; ++j) Mv[i] += M(i, j) * v[j];
  for (unsigned i = 0; i < n; ++i) e += std::conj(v[i]) * Mv[i];
  double residual = 0.0;
  for (unsigned i = 0; i < n; ++i) residual += std::norm(Mv[i] - e * v[i]);
  return {e.real(), std::sqrt(residual)};
}

}  // namespace

TEST(CrystalFieldOperator, CubicFieldSplitsTheDShellIntoEgAndT2g) {
  // V = A40 [C(4,0) + sqrt(5/14) (C(4,4) + C(4,-4))] with A40 = 21 Dq: eg at +6 Dq, t2g at -4 Dq.
  const double Dq = 0.13, a40 = 21.0 * Dq, a44 = a40 * std::sqrt(5.0 / 14.0);
  Expansion cubic({{4, 0, a40, 0}, {4, 4, a44, 0}, {4, -4, a44, 0}});
  double energies[2] = {6 * Dq, -4 * Dq};
  HarmonicsExpansion oh;
  ASSERT_EQ(PotentialExpandedOnC("Oh", 2, energies, 2, &oh), 0);
  for (const HarmonicsExpansion* e : {&cubic.e, &oh}) {
    const Dense M = OneShell(2, *e);
    EXPECT_EQ(LevelCounts(Spectrum(M), {6 * Dq, -4 * Dq}), (std::vector<unsigned>{4, 6}));
    C trace = 0.0;
    for (unsigned i = 0; i < 10; ++i) trace += M(i, i);
    EXPECT_NEAR(std::abs(trace), 0.0, 1e-12);
    // 3z^2 - r^2 and x^2 - y^2 are eg, xy is t2g (Condon-Shortley phases, m = -2..2).
    const double s = 1.0 / std::sqrt(2.0);
    const std::vector<std::vector<C>> eg = {{0, 0, 1, 0, 0}, {s, 0, 0, 0, s}};
    for (const auto& v : eg) {
      std::vector<C> full(v);
      full.resize(10);
      const auto [energy, residual] = Expectation(M, full);
      EXPECT_NEAR(energy, 6 * Dq, 1e-12);
      EXPECT_LT(residual, 1e-12);
    }
    std::vector<C> xy = {C(0, s), 0, 0, 0, C(0, -s)};
    xy.resize(10);
    EXPECT_NEAR(Expectation(M, xy).first, -4 * Dq, 1e-12);
  }
  // A p shell has no l = 4 elements and stays degenerate.
  EXPECT_LT(MaxDiff(OneShell(1, cubic.e), Dense(6)), 1e-15);
  FreeHarmonicsExpansion(&oh);
}

TEST(CrystalFieldOperator, TetragonalFieldGivesFourLevelsOnTheirOrbitals) {
  // D4h levels: E0 on 3z^2 - r^2 (a1g), E1 on x^2 - y^2 (b1g), E2 on xy (b2g), E3 on xz, yz (eg).
  double E[4] = {0.7, 1.9, -0.4, -0.6};
  HarmonicsExpansion d4h;
  ASSERT_EQ(PotentialExpandedOnC("D4h", 2, E, 4, &d4h), 0);
  const Dense M = OneShell(2, d4h);
  EXPECT_EQ(LevelCounts(Spectrum(M), {E[0], E[1], E[2], E[3]}), (std::vector<unsigned>{2, 2, 2, 4}));
  const double s = 1.0 / std::sqrt(2.0);
  const std::vector<std::pair<std::vector<C>, double>> orbitals = {{{0, 0, 1, 0, 0}, E[0]},
                                                                   {{s, 0, 0, 0, s}, E[1]},
                                                                   {{C(0, s), 0, 0, 0, C(0, -s)}, E[2]},
                                                                   {{0, s, 0, -s, 0}, E[3]},
                                                                   {{0, C(0, s), 0, C(0, s), 0}, E[3]}};
  for (const auto& [v, energy] : orbitals) {
    std::vector<C> full(v);
    full.resize(10);
    const auto [e, residual] = Expectation(M, full);
    EXPECT_NEAR(e, energy, 1e-12);
    EXPECT_LT(residual, 1e-12);
  }
  FreeHarmonicsExpansion(&d4h);
}

TEST(CrystalFieldOperator, ConstantPotentialAndOddOrLargeRanks) {
  Expansion one({{0, 0, 1.0, 0}});
  for (unsigned l : {0u, 1u, 2u, 3u}) EXPECT_LT(MaxDiff(OneShell(l, one.e), Identity(4 * l + 2)), 1e-15);
  // One list serving both spins with halved coefficients carries each coefficient once.
  double energies[2] = {0.6, -0.4};
  HarmonicsExpansion oh;
  ASSERT_EQ(PotentialExpandedOnC("Oh", 2, energies, 2, &oh), 0);
  const Dense full = OneShell(2, oh);
  for (uint32_t t = 0; t < oh.N; ++t) oh.Re[t] *= 0.5;
  const uint16_t modes[5] = {0, 1, 2, 3, 4};
  OperatorType O;
  ASSERT_EQ(CreateOperatorCF(5, 2, 2, modes, modes, modes, modes, oh, &O), 0);
  const Dense spinless = OneParticle(O, 5);
  for (unsigned i = 0; i < 5; ++i)
    for (unsigned j = 0; j < 5; ++j) EXPECT_NEAR(std::abs(spinless(i, j) - full(i, j)), 0.0, 1e-15);
  FreeOperator(&O);
  FreeHarmonicsExpansion(&oh);
  // On one shell odd ranks and ranks above 2l add nothing.
  Expansion none({{1, 0, 1.0, 0}, {3, 1, 1.0, 0}, {6, 0, 1.0, 0}});
  EXPECT_EQ(MaxDiff(OneShell(2, none.e), Dense(10)), 0.0);
}

TEST(CrystalFieldOperator, TwoShellsMoveElectronsFromTheSecondIntoTheFirst) {
  // <d m|C(1,0)|p m> = sqrt((4 - m^2)/15), diagonal in m and spin.
  Expansion z({{1, 0, 1.0, 0}});
  const uint16_t dUp[5] = {0, 1, 2, 3, 4}, dDn[5] = {5, 6, 7, 8, 9}, pUp[3] = {10, 11, 12},
                 pDn[3] = {13, 14, 15};
  OperatorType O;
  ASSERT_EQ(CreateOperatorCF(16, 2, 1, dUp, dDn, pUp, pDn, z.e, &O), 0);
  const Dense M = OneParticle(O, 16);
  Dense expected(16);
  for (int m = -1; m <= 1; ++m) {
    const double v = std::sqrt((4.0 - m * m) / 15.0);
    expected(dUp[m + 2], pUp[m + 1]) = v;
    expected(dDn[m + 2], pDn[m + 1]) = v;
  }
  EXPECT_LT(MaxDiff(M, expected), 1e-15);
  FreeOperator(&O);
}

TEST(CrystalFieldOperator, ComplexExpansionGivesAHermitianComplexOperator) {
  // A Hermitian potential has A(k,-m) = (-1)^m conj A(k,m).
  Expansion e({{2, 1, 0.3, 0.2}, {2, -1, -0.3, 0.2}, {2, 0, 0.5, 0.0}, {4, 2, 0.1, -0.4}, {4, -2, 0.1, 0.4}},
              true);
  unsigned complexFlag = 0;
  const Dense M = OneShell(2, e.e, &complexFlag);
  EXPECT_EQ(complexFlag, 1u);
  EXPECT_LT(MaxDiff(M, Adjoint(M)), 1e-15);
  Expansion real({{2, 0, 0.5, 0.0}});
  OneShell(2, real.e, &complexFlag);
  EXPECT_EQ(complexFlag, 0u);
}

TEST(CrystalFieldOperator, RefusedArgumentsAndOtherBases) {
  ShellModes m(1);
  Expansion bad({{2, 3, 1.0, 0}});
  OperatorType O = Sentinel();
  EXPECT_EQ(CreateOperatorCF(6, 1, 1, m.up.data(), m.dn.data(), m.up.data(), m.dn.data(), bad.e, &O),
            kBuilderBadArguments);
  Expansion good({{0, 0, 1.0, 0}});
  EXPECT_EQ(CreateOperatorCF(5, 1, 1, m.up.data(), m.dn.data(), m.up.data(), m.dn.data(), good.e, &O),
            kBuilderBadArguments);
  HarmonicsExpansion missing;
  missing.N = 2;
  EXPECT_EQ(CreateOperatorCF(6, 1, 1, m.up.data(), m.dn.data(), m.up.data(), m.dn.data(), missing, &O),
            kBuilderBadArguments);
  using Builder = int (*)(uint32_t, uint32_t, uint32_t, const uint16_t*, const uint16_t*, const uint16_t*,
                          const uint16_t*, const HarmonicsExpansion&, OperatorType*);
  const Builder refused[] = {CreateOperatorCFZ, CreateOperatorCFK, CreateOperatorCFP, CreateOperatorCFjjz};
  EXPECT_STREQ(O.Name, "untouched");
  FreeOperator(&O);
  for (Builder b : refused) {
    ExpectNotImplemented([&](OperatorType* R) {
      return b(6, 1, 1, m.up.data(), m.dn.data(), m.up.data(), m.dn.data(), good.e, R);
    });
  }
  ExpectNotImplemented(
      [&](OperatorType* R) { return CreateOperatorCFjjz(6, 1, m.jmin.data(), m.jplus.data(), good.e, R); });
}
