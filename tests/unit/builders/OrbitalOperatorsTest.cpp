// Orbital angular momentum: the algebra in every form, L^2 on one and two electrons against the
// term values, the j-jz form against the Clebsch-Gordan states, unsupported bases.
#include <gtest/gtest.h>

#include "BuilderTestUtil.h"
#include "builders/OrbitalOperators.h"

using namespace builder_test;

namespace {

using YBuilder = int (*)(uint32_t, uint32_t, const uint16_t*, const uint16_t*, OperatorType*);
using SpinlessBuilder = int (*)(uint32_t, uint32_t, const uint16_t*, OperatorType*);

// Components x, y, z, +, -, squared of one form on one shell.
struct LSet {
  std::string label;
  // One-particle modes: 4l + 2 with spin, 2l + 1 without.
  unsigned modes;
  // There is no destructor, so whoever calls AllForms has to pass the sets to Release once, after
  // the last use.
  OperatorType o[6];
};

// Builds all six components in three forms on one shell. The tests address the result by position:
// 0 is the spherical-harmonics form, 1 the j-jz form, 2 the spinless form.
std::vector<LSet> AllForms(unsigned l) {
  ShellModes m(l);
  const unsigned n = 4 * l + 2;
  std::vector<LSet> sets(3);
  const YBuilder y[6] = {CreateOperatorLx,    CreateOperatorLy,   CreateOperatorLz,
                         CreateOperatorLplus, CreateOperatorLmin, CreateOperatorLsqr};
  // Same component order as the table above, since the tests compare entry c of one form with
  // entry c of another.
  const YBuilder j[6] = {CreateOperatorLxjjz,    CreateOperatorLyjjz,   CreateOperatorLzjjz,
                         CreateOperatorLplusjjz, CreateOperatorLminjjz, CreateOperatorLsqrjjz};
  const SpinlessBuilder s[6] = {CreateOperatorLxNoSpin,   CreateOperatorLyNoSpin,
                                CreateOperatorLzNoSpin,   CreateOperatorLplusNoSpin,
                                CreateOperatorLminNoSpin, CreateOperatorLsqrNoSpin};
  sets[0] = LSet{"Y", n, {}};
  sets[1] = LSet{"jjz", n, {}};
  sets[2] = LSet{"spinless", 2 * l + 1, {}};
  for (int c = 0; c < 6; ++c) {
    // EXPECT is used because ASSERT needs a function returning void.
    EXPECT_EQ(y[c](n, l, m.up.data(), m.dn.data(), &sets[0].o[c]), 0);
    EXPECT_EQ(j[c](n, l, m.jmin.data(), m.jplus.data(), &sets[1].o[c]), 0);
    EXPECT_EQ(s[c](2 * l + 1, l, m.up.data(), &sets[2].o[c]), 0);
  }
  return sets;
}

void Release(std::vector<LSet>& sets) {
  for (LSet& s : sets)
    for (OperatorType& O : s.o) FreeOperator(&O);
}

}  // namespace

TEST(OrbitalOperators, AlgebraAndSquareInEveryForm) {
  const C i(0.0, 1.0);
  for (unsigned l : {1u, 2u, 3u}) {
    std::vector<LSet> sets = AllForms(l);
    for (LSet& s : sets) {
      SCOPED_TRACE(s.label + " l=" + std::to_string(l));
      const unsigned n = s.modes;
      const Dense X = OneParticle(s.o[0], n), Y = OneParticle(s.o[1], n), Z = OneParticle(s.o[2], n);
      // Lin adds two weighted matrices, so a zero second weight leaves i Z, and the check reads
      // [Lx, Ly] = i Lz.
      EXPECT_LT(MaxDiff(Commutator(X, Y), Lin(Z, i, Z, 0.0)), 1e-12);
      EXPECT_LT(MaxDiff(Commutator(Z, X), Lin(Y, i, Y, 0.0)), 1e-12);
      EXPECT_LT(MaxDiff(OneParticle(s.o[3], n), Lin(X, 1.0, Y, i)), 1e-12);
      EXPECT_LT(MaxDiff(OneParticle(s.o[4], n), Lin(X, 1.0, Y, -i)), 1e-12);
      EXPECT_EQ(s.o[1].QComplex, 1u);
      EXPECT_EQ(s.o[5].QComplex, 0u);
      // L^2 is l(l+1) on every one-electron state and Lx Lx + Ly Ly + Lz Lz on two electrons.
      EXPECT_LT(MaxDiff(ManyBody(s.o[5], n, 1), Identity(n, l * (l + 1.0))), 1e-12);
      // Leaves out only the f shell with spin, whose 14 modes would give 91 two-electron states;
      // 10 modes give 45.
      if (n <= 10) {
        const Dense x = ManyBody(s.o[0], n, 2), y = ManyBody(s.o[1], n, 2), z = ManyBody(s.o[2], n, 2);
        // Multiplying the two-electron matrices brings in the cross terms between the electrons,
        // which the one-electron check of the square cannot see.
        const Dense sum = Lin(Lin(Mul(x, x), 1.0, Mul(y, y), 1.0), 1.0, Mul(z, z), 1.0);
        EXPECT_LT(MaxDiff(ManyBody(s.o[5], n, 2), sum), 1e-12);
      }
    }
    Release(sets);
  }
}

TEST(OrbitalOperators, SquareOnTwoPElectronsGivesTheTermsSPD) {
  // p^2: S (L = 0) once, P (L = 1) in three spin states, D (L = 2): 1 + 9 + 5 states.
  std::vector<LSet> sets = AllForms(1);
  // Covers the two forms with spin. Six modes hold two electrons in 15 ways, so the counts 1 + 9 +
  // 5 account for the whole spectrum of L(L+1) = 0, 2, 6.
  for (int f = 0; f < 2; ++f) {
    SCOPED_TRACE(sets[f].label);
    EXPECT_EQ(LevelCounts(Spectrum(ManyBody(sets[f].o[5], 6, 2)), {0.0, 2.0, 6.0}),
              (std::vector<unsigned>{1, 9, 5}));
  }
  // Spinless p^2 has only L = 1.
  EXPECT_EQ(LevelCounts(Spectrum(ManyBody(sets[2].o[5], 3, 2)), {2.0}), (std::vector<unsigned>{3}));
  Release(sets);
}

TEST(OrbitalOperators, RelativisticFormIsTheOrbitalMomentumOnClebschGordanStates) {
  for (unsigned l : {0u, 1u, 2u}) {
    SCOPED_TRACE(l);
    std::vector<LSet> sets = AllForms(l);
    // The states that carry the spherical-harmonics matrices into the j-jz basis. The comparison
    // below is element by element, so it also fixes the relative phases of the j- and j+ states,
    // which a spectrum would not show.
    const Dense U = JjzStates(l);
    // Stops before the square at index 5, because a one-particle matrix does not show its
    // two-electron part.
    for (int c = 0; c < 5; ++c)
      EXPECT_LT(MaxDiff(OneParticle(sets[1].o[c], sets[1].modes),
                        ToJjz(OneParticle(sets[0].o[c], sets[0].modes), U)),
                1e-12)
          << sets[1].o[c].Name;
    Release(sets);
  }
  // p shell: <j+ 1/2|Lz|j+ 1/2> = 1/3, <j- 1/2|Lz|j- 1/2> = 2/3, cross element +sqrt(2)/3.
  ShellModes m(1);
  OperatorType Lz;
  CreateOperatorLzjjz(6, 1, m.jmin.data(), m.jplus.data(), &Lz);
  const Dense M = OneParticle(Lz, 6);
  // The j+ state is sqrt(2/3) |0 up> + sqrt(1/3) |1 down>, and only the second part has m = 1,
  // which gives 1/3. The j- state has the two weights exchanged, hence 2/3.
  EXPECT_NEAR(M(m.jplus[2], m.jplus[2]).real(), 1.0 / 3.0, 1e-15);
  EXPECT_NEAR(M(m.jmin[1], m.jmin[1]).real(), 2.0 / 3.0, 1e-15);
  // The product of the |1 down> amplitudes, sqrt(1/3) sqrt(2/3). Its plus sign holds only while
  // that amplitude has the same sign in both states.
  EXPECT_NEAR(M(m.jplus[2], m.jmin[1]).real(), std::sqrt(2.0) / 3.0, 1e-15);
  FreeOperator(&Lz);
}

// With l = 0 every matrix element of L vanishes, and the builders must store no terms at all, not
// even ones with zero weight, in any block from length 0 up to MaxLength.
TEST(OrbitalOperators, SShellHasNoTerms) {
  std::vector<LSet> sets = AllForms(0);
  for (LSet& s : sets)
    for (OperatorType& O : s.o)
      for (unsigned L = 0; L <= O.MaxLength; ++L) EXPECT_EQ(O.l[L].N, 0u) << s.label << " " << O.Name;
  Release(sets);
}

TEST(OrbitalOperators, OtherBasesAreRefusedAndLeaveTheRecord) {
  ShellModes m(1);
  // Each of the six components appears once and each of the suffixes Z, K and P twice, so this is
  // a sample of the refused builders and not the full set.
  const YBuilder refused[] = {CreateOperatorLxZ,   CreateOperatorLyK,    CreateOperatorLzP,
                              CreateOperatorLsqrZ, CreateOperatorLplusK, CreateOperatorLminP};
  for (YBuilder b : refused) {
    ExpectNotImplemented([&](OperatorType* O) { return b(6, 1, m.up.data(), m.dn.data(), O); });
  }
  // The Y entry points are the spherical-harmonics builders.
  OperatorType a, b;
  CreateOperatorLyY(6, 1, m.up.data(), m.dn.data(), &a);
  CreateOperatorLy(6, 1, m.up.data(), m.dn.data(), &b);
  // The tolerance is exactly zero: both names must give identical coefficients, not merely close
  // ones.
  EXPECT_EQ(MaxDiff(OneParticle(a, 6), OneParticle(b, 6)), 0.0);
  FreeOperator(&a);
  FreeOperator(&b);
}
