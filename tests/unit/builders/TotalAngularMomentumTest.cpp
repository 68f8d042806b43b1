// Total angular momentum and spin-orbit coupling: J = L + S, the spin-orbit levels of one
// electron, J^2 against the J values of p^2 and d^2, [J^2, l.s] = 0, and the two forms against
// each other.
#include <gtest/gtest.h>

#include "BuilderTestUtil.h"
#include "builders/OrbitalOperators.h"
#include "builders/SpinOperators.h"
#include "builders/TotalAngularMomentum.h"

using namespace builder_test;

namespace {

using Builder = int (*)(uint32_t, uint32_t, const uint16_t*, const uint16_t*, OperatorType*);

struct Forms {
  OperatorType y, j;  // spherical-harmonics and j-jz form on the modes of ShellModes
};

// Builds both forms of one operator on the same shell; the caller must Release the pair. The first
// builder gets the up and down lists, the second the j- and j+ lists. Both builders have the same
// type, so exchanging them compiles but feeds each the wrong lists.
Forms Build(unsigned l, Builder y, Builder j) {
  ShellModes m(l);
  const unsigned n = 4 * l + 2;
  Forms f;
  EXPECT_EQ(y(n, l, m.up.data(), m.dn.data(), &f.y), 0);
  EXPECT_EQ(j(n, l, m.jmin.data(), m.jplus.data(), &f.j), 0);
  return f;
}

void Release(Forms& f) {
  FreeOperator(&f.y);
  FreeOperator(&f.j);
}

}  // namespace

TEST(TotalAngularMomentum, ComponentsAreOrbitalPlusSpinInBothForms) {
  // Column 0 is the spherical-harmonics form and column 1 the j-jz form. The index c runs through
  // J, L and S together, so the three tables must keep the same order.
  const Builder J[5][2] = {{CreateOperatorJx, CreateOperatorJxjjz},
                           {CreateOperatorJy, CreateOperatorJyjjz},
                           {CreateOperatorJz, CreateOperatorJzjjz},
                           {CreateOperatorJplus, CreateOperatorJplusjjz},
                           {CreateOperatorJmin, CreateOperatorJminjjz}};
  const Builder L[5] = {CreateOperatorLx, CreateOperatorLy, CreateOperatorLz, CreateOperatorLplus,
                        CreateOperatorLmin};
  const Builder S[5] = {CreateOperatorSx, CreateOperatorSy, CreateOperatorSz, CreateOperatorSplus,
                        CreateOperatorSmin};
  for (unsigned l : {0u, 1u, 2u}) {
    SCOPED_TRACE(l);
    ShellModes m(l);
    const unsigned n = 4 * l + 2;
    const Dense U = JjzStates(l);
    for (int c = 0; c < 5; ++c) {
      Forms f = Build(l, J[c][0], J[c][1]);
      OperatorType Lc, Sc;
      L[c](n, l, m.up.data(), m.dn.data(), &Lc);
      // The spin builder wants the number of orbitals, 2l + 1, while the L and J builders take l.
      S[c](n, 2 * l + 1, m.up.data(), m.dn.data(), &Sc);
      const Dense Y = OneParticle(f.y, n);
      EXPECT_LT(MaxDiff(Y, Lin(OneParticle(Lc, n), 1.0, OneParticle(Sc, n), 1.0)), 1e-12) << f.y.Name;
      // The j-jz form is compared with the matrix just checked against L + S, carried over to the
      // j-jz states, so both forms rest on the same reference.
      EXPECT_LT(MaxDiff(OneParticle(f.j, n), ToJjz(Y, U)), 1e-12) << f.j.Name;
      EXPECT_EQ(f.y.QComplex, c == 1 ? 1u : 0u);
      FreeOperator(&Lc);
      FreeOperator(&Sc);
      Release(f);
    }
  }
}

TEST(TotalAngularMomentum, SpinOrbitLevelsOfOneElectron) {
  // l.s = [j(j+1) - l(l+1) - 3/4]/2: l/2 on 2l + 2 states, -(l+1)/2 on 2l states.
  for (unsigned l : {1u, 2u, 3u}) {
    SCOPED_TRACE(l);
    Forms f = Build(l, CreateOperatorldots, CreateOperatorldotsjjz);
    const unsigned n = 4 * l + 2;
    // For a p shell this asks for 1/2 four times and -1 twice, for a d shell 1 six times and -3/2
    // four times. The levels sum to zero, as 4 * 1/2 - 2 * 1 shows.
    for (const OperatorType* O : {&f.y, &f.j})
      EXPECT_EQ(LevelCounts(Spectrum(ManyBody(*O, n, 1)), {0.5 * l, -0.5 * (l + 1.0)}),
                (std::vector<unsigned>{2 * l + 2, 2 * l}));
    // Equal spectra would not notice states assigned to the wrong modes; comparing the transformed
    // matrix does.
    EXPECT_LT(MaxDiff(OneParticle(f.j, n), ToJjz(OneParticle(f.y, n), JjzStates(l))), 1e-12);
    Release(f);
  }
  // With l = 0 and j = 1/2 the formula gives (3/4 - 0 - 3/4)/2 = 0, and both forms must then store
  // no one-particle term at all.
  Forms s = Build(0, CreateOperatorldots, CreateOperatorldotsjjz);
  EXPECT_EQ(s.y.l[2].N + s.j.l[2].N, 0u);
  Release(s);
}

TEST(TotalAngularMomentum, SquareHasTheJValuesAndCommutesWithSpinOrbit) {
  // p^2: 1S0, 3P0, 3P1, 3P2, 1D2 give J = 0 twice, J = 1 once and J = 2 twice.
  Forms p = Build(1, CreateOperatorJsqr, CreateOperatorJsqrjjz);
  for (const OperatorType* O : {&p.y, &p.j}) {
    EXPECT_EQ(LevelCounts(Spectrum(ManyBody(*O, 6, 1)), {0.75, 3.75}), (std::vector<unsigned>{2, 4}));
    // Each J brings 2J + 1 states: 2 * 1, 1 * 3 and 2 * 5 make 2, 3 and 10, together the 15 ways
    // to put two electrons into six modes.
    EXPECT_EQ(LevelCounts(Spectrum(ManyBody(*O, 6, 2)), {0.0, 2.0, 6.0}), (std::vector<unsigned>{2, 3, 10}));
    // A full shell has J = 0.
    EXPECT_LT(MaxDiff(ManyBody(*O, 6, 6), Identity(1, 0.0)), 1e-12);
  }
  Release(p);
  // d shell: one electron 15/4 and 35/4; on two electrons J^2 = Jx Jx + Jy Jy + Jz Jz and
  // commutes with l.s; both forms agree on the spectrum.
  Forms d = Build(2, CreateOperatorJsqr, CreateOperatorJsqrjjz);
  Forms so = Build(2, CreateOperatorldots, CreateOperatorldotsjjz);
  EXPECT_EQ(LevelCounts(Spectrum(ManyBody(d.y, 10, 1)), {3.75, 8.75}), (std::vector<unsigned>{4, 6}));
  const Builder comps[3][2] = {{CreateOperatorJx, CreateOperatorJxjjz},
                               {CreateOperatorJy, CreateOperatorJyjjz},
                               {CreateOperatorJz, CreateOperatorJzjjz}};
  // Two electrons in ten modes have 10 * 9 / 2 = 45 states.
  Dense sumY(45), sumJ(45);
  for (const auto& c : comps) {
    Forms f = Build(2, c[0], c[1]);
    const Dense y = ManyBody(f.y, 10, 2), j = ManyBody(f.j, 10, 2);
    sumY = Lin(sumY, 1.0, Mul(y, y), 1.0);
    sumJ = Lin(sumJ, 1.0, Mul(j, j), 1.0);
    Release(f);
  }
  const Dense Y = ManyBody(d.y, 10, 2), J = ManyBody(d.j, 10, 2);
  EXPECT_LT(MaxDiff(Y, sumY), 1e-12);
  EXPECT_LT(MaxDiff(J, sumJ), 1e-12);
  // The coupling is a sum of l_i.s_i over the electrons, and each of these is unchanged by a
  // rotation of all orbits and spins together, which J generates. Both factors must be in the same
  // form, because a mode stands for a different state in the other one.
  EXPECT_LT(MaxDiff(Commutator(Y, ManyBody(so.y, 10, 2)), Dense(45)), 1e-12);
  EXPECT_LT(MaxDiff(Commutator(J, ManyBody(so.j, 10, 2)), Dense(45)), 1e-12);
  const std::vector<double> a = Spectrum(Y), b = Spectrum(J);
  // Walks both eigenvalue lists in step, so it needs them in the same order.
  for (size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], 1e-12);
  Release(d);
  Release(so);
}

TEST(TotalAngularMomentum, OtherBasesAreRefused) {
  ShellModes m(1);
  const Builder refused[] = {CreateOperatorJxZ,    CreateOperatorJyK,    CreateOperatorJzP,
                             CreateOperatorJsqrZ,  CreateOperatorJplusK, CreateOperatorJminP,
                             CreateOperatorldotsZ, CreateOperatorldotsK};
  // The arguments describe a valid p shell, so only the basis can be the reason for the refusal.
  for (Builder b : refused) {
    ExpectNotImplemented([&](OperatorType* O) { return b(6, 1, m.up.data(), m.dn.data(), O); });
  }
  OperatorType O = Sentinel();
  // A p shell needs 4 * 1 + 2 = 6 modes, so 5 is refused as a bad argument, a different status
  // from a basis that is not implemented, and the output keeps its old content.
  EXPECT_EQ(CreateOperatorJsqrjjz(5, 1, m.jmin.data(), m.jplus.data(), &O), kBuilderBadArguments);
  EXPECT_STREQ(O.Name, "untouched");
  FreeOperator(&O);
}
