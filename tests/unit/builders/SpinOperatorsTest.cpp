// Spin operators: the spin algebra, S^2 spectra on one, two and three electrons, the j-jz form
// against the Clebsch-Gordan states, and refused arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "BuilderTestUtil.h"
#include "builders/BuilderTerms.h"
#include "builders/SpinOperators.h"

using namespace builder_test;

namespace {

// One representation of the spin operators on a given number of modes. The six operators are held
// by plain value and need one Release per set.
struct SpinSet {
  const char* label;
  unsigned modes;
  OperatorType x, y, z, plus, min, sq;
};

void Release(SpinSet& s) {
  for (OperatorType* O : {&s.x, &s.y, &s.z, &s.plus, &s.min, &s.sq}) FreeOperator(O);
}

// Orbital form on three orbitals with interleaved modes, and the j-jz form of a p and a d shell.
std::vector<SpinSet> AllForms() {
  std::vector<SpinSet> sets;
  {
    // Orbital k uses mode 2k for spin up and 2k + 1 for spin down. The spectrum test below uses
    // blocks instead, {0, 1} and {2, 3}, so the builders have to follow the lists and not a fixed
    // layout.
    const uint16_t up[3] = {0, 2, 4}, dn[3] = {1, 3, 5};
    SpinSet s{"orbital", 6, {}, {}, {}, {}, {}, {}};
    CreateOperatorSx(6, 3, up, dn, &s.x);
    CreateOperatorSy(6, 3, up, dn, &s.y);
    CreateOperatorSz(6, 3, up, dn, &s.z);
    CreateOperatorSplus(6, 3, up, dn, &s.plus);
    CreateOperatorSmin(6, 3, up, dn, &s.min);
    CreateOperatorSsqr(6, 3, up, dn, &s.sq);
    sets.push_back(s);
  }
  for (unsigned l : {1u, 2u}) {
    ShellModes m(l);
    const unsigned n = 4 * l + 2;
    SpinSet s{l == 1 ? "jjz p" : "jjz d", n, {}, {}, {}, {}, {}, {}};
    // The j-jz builders take l and then the j = l - 1/2 list before the j = l + 1/2 list. The
    // lists have 2l and 2l + 2 entries, 2 and 4 for a p shell, but the same type, so the compiler
    // does not catch a swap.
    CreateOperatorSxjjz(n, l, m.jmin.data(), m.jplus.data(), &s.x);
    CreateOperatorSyjjz(n, l, m.jmin.data(), m.jplus.data(), &s.y);
    CreateOperatorSzjjz(n, l, m.jmin.data(), m.jplus.data(), &s.z);
    CreateOperatorSplusjjz(n, l, m.jmin.data(), m.jplus.data(), &s.plus);
    CreateOperatorSminjjz(n, l, m.jmin.data(), m.jplus.data(), &s.min);
    CreateOperatorSsqrjjz(n, l, m.jmin.data(), m.jplus.data(), &s.sq);
    // The local set is not released here; the caller releases the element it gets from the vector.
    sets.push_back(s);
  }
  return sets;
}

}  // namespace

TEST(SpinOperators, AlgebraAndSquareInEveryForm) {
  const C i(0.0, 1.0);
  for (SpinSet& s : AllForms()) {
    SCOPED_TRACE(s.label);
    const Dense X = OneParticle(s.x, s.modes), Y = OneParticle(s.y, s.modes), Z = OneParticle(s.z, s.modes);
    // Lin needs two matrices, so i Z is written as i Z + 0 Z.
    EXPECT_LT(MaxDiff(Commutator(X, Y), Lin(Z, i, Z, 0.0)), 1e-12);
    EXPECT_LT(MaxDiff(Commutator(Y, Z), Lin(X, i, X, 0.0)), 1e-12);
    EXPECT_LT(MaxDiff(OneParticle(s.plus, s.modes), Lin(X, 1.0, Y, i)), 1e-12);
    EXPECT_LT(MaxDiff(OneParticle(s.min, s.modes), Lin(X, 1.0, Y, -i)), 1e-12);
    EXPECT_EQ(s.x.QComplex, 0u);
    EXPECT_EQ(s.y.QComplex, 1u);
    EXPECT_EQ(s.sq.QComplex, 0u);
    // S^2 = Sx Sx + Sy Sy + Sz Sz on two and three electrons.
    for (unsigned N : {1u, 2u, 3u}) {
      // The squares are taken after going to N electrons. Squaring the one-particle matrices would
      // give only the s_i s_i part and lose the products s_i s_j between different electrons.
      const Dense x = ManyBody(s.x, s.modes, N), y = ManyBody(s.y, s.modes, N), z = ManyBody(s.z, s.modes, N);
      const Dense sum = Lin(Lin(Mul(x, x), 1.0, Mul(y, y), 1.0), 1.0, Mul(z, z), 1.0);
      EXPECT_LT(MaxDiff(ManyBody(s.sq, s.modes, N), sum), 1e-12) << N << " electrons";
    }
    Release(s);
  }
}

TEST(SpinOperators, SquareSpectraAreTextbookValues) {
  // Two orbitals: one electron 3/4; two electrons 3 singlets (0) and a triplet (2).
  const uint16_t up[2] = {0, 1}, dn[2] = {2, 3};
  OperatorType S2;
  ASSERT_EQ(CreateOperatorSsqr(4, 2, up, dn, &S2), 0);
  EXPECT_EQ(LevelCounts(Spectrum(ManyBody(S2, 4, 1)), {0.75}), (std::vector<unsigned>{4}));
  // Four modes hold two electrons in 4 * 3 / 2 = 6 ways, so the counts 3 and 3 account for the
  // whole space.
  EXPECT_EQ(LevelCounts(Spectrum(ManyBody(S2, 4, 2)), {0.0, 2.0}), (std::vector<unsigned>{3, 3}));
  FreeOperator(&S2);
  // The j-jz S^2 of a p shell has the spectrum of the orbital form on every electron count.
  ShellModes m(1);
  OperatorType A, B;
  CreateOperatorSsqr(6, 3, m.up.data(), m.dn.data(), &A);
  CreateOperatorSsqrjjz(6, 1, m.jmin.data(), m.jplus.data(), &B);
  for (unsigned N = 0; N <= 6; ++N) {
    // The modes stand for different states in the two forms, so the matrices cannot be compared
    // directly, but their eigenvalues can. Comparing index by index relies on Spectrum returning
    // both lists in the same order.
    const std::vector<double> a = Spectrum(ManyBody(A, 6, N)), b = Spectrum(ManyBody(B, 6, N));
    for (size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], 1e-12) << N << " electrons";
  }
  FreeOperator(&A);
  FreeOperator(&B);
}

TEST(SpinOperators, CombinedBuilderGivesTheSingleOperators) {
  const uint16_t up[3] = {0, 2, 4}, dn[3] = {1, 3, 5};
  OperatorType x, y, z, s2, single;
  ASSERT_EQ(CreateSpinOperators(6, 3, up, dn, &x, &y, &z, &s2), 0);
  const std::pair<OperatorType*, int (*)(uint32_t, uint32_t, const uint16_t*, const uint16_t*, OperatorType*)>
      pairs[] = {
          {&x, CreateOperatorSx}, {&y, CreateOperatorSy}, {&z, CreateOperatorSz}, {&s2, CreateOperatorSsqr}};
  for (const auto& p : pairs) {
    p.second(6, 3, up, dn, &single);
    EXPECT_STREQ(p.first->Name, single.Name);
    EXPECT_EQ(p.first->QComplex, single.QComplex);
    // S^2 has terms that act on pairs of electrons, so a one-particle comparison would not be
    // enough for the last entry.
    for (unsigned N : {1u, 2u, 3u})
      EXPECT_LT(MaxDiff(ManyBody(*p.first, 6, N), ManyBody(single, 6, N)), 1e-12);
    FreeOperator(&single);
    FreeOperator(p.first);
  }
}

TEST(SpinOperators, RelativisticFormIsTheSpinOnClebschGordanStates) {
  // At l = 0 only j = 1/2 exists, so the j- list has no modes and the builders must cope with
  // that.
  for (unsigned l : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(l);
    ShellModes m(l);
    const unsigned n = 4 * l + 2;
    const Dense U = JjzStates(l);
    using Builder = int (*)(uint32_t, uint32_t, const uint16_t*, const uint16_t*, OperatorType*);
    const std::pair<Builder, Builder> pairs[] = {{CreateOperatorSx, CreateOperatorSxjjz},
                                                 {CreateOperatorSy, CreateOperatorSyjjz},
                                                 {CreateOperatorSz, CreateOperatorSzjjz},
                                                 {CreateOperatorSplus, CreateOperatorSplusjjz},
                                                 {CreateOperatorSmin, CreateOperatorSminjjz}};
    for (const auto& p : pairs) {
      OperatorType Y, J;
      p.first(n, 2 * l + 1, m.up.data(), m.dn.data(), &Y);
      p.second(n, l, m.jmin.data(), m.jplus.data(), &J);
      EXPECT_LT(MaxDiff(OneParticle(J, n), ToJjz(OneParticle(Y, n), U)), 1e-12) << J.Name;
      FreeOperator(&Y);
      FreeOperator(&J);
    }
  }
  // p shell: <j+ 1/2|Sz|j+ 1/2> = 1/6, <j- 1/2|Sz|j- 1/2> = -1/6, cross element -sqrt(2)/3.
  ShellModes m(1);
  OperatorType Sz;
  CreateOperatorSzjjz(6, 1, m.jmin.data(), m.jplus.data(), &Sz);
  const Dense M = OneParticle(Sz, 6);
  // The lists ascend in jz, so jplus[2] is 1/2 after -3/2 and -1/2, and jmin[1] is 1/2 after -1/2.
  // The j+ state is 2/3 spin up and 1/3 spin down, giving (2/3 - 1/3)/2 = 1/6; the j- state has
  // the weights exchanged.
  EXPECT_NEAR(M(m.jplus[2], m.jplus[2]).real(), 1.0 / 6.0, 1e-15);
  EXPECT_NEAR(M(m.jmin[1], m.jmin[1]).real(), -1.0 / 6.0, 1e-15);
  // Spin up and spin down each contribute -1/2 * sqrt(2/3) * sqrt(1/3), which adds up to
  // -sqrt(2)/3. The sign depends on the relative phase of the two states, so this line also fixes
  // the phase convention.
  EXPECT_NEAR(M(m.jplus[2], m.jmin[1]).real(), -std::sqrt(2.0) / 3.0, 1e-15);
  FreeOperator(&Sz);
}

TEST(SpinOperators, EmptyListsAndRefusedArguments) {
  OperatorType O;
  // Null lists are accepted when the count is 0. The result is still a complete operator with room
  // for terms of length 4, just without terms.
  ASSERT_EQ(CreateOperatorSsqr(4, 0, nullptr, nullptr, &O), 0);
  EXPECT_STREQ(O.Name, "S^2");
  EXPECT_EQ(O.MaxLength, 4u);
  EXPECT_EQ(O.l[2].N + O.l[4].N, 0u);
  EXPECT_EQ(O.NWord, 1u);
  FreeOperator(&O);

  const uint16_t up[2] = {0, 1}, bad[2] = {2, 4};
  // The refused calls share this output, and the name check after them shows that a refusal leaves
  // it alone.
  O = Sentinel();
  // With 4 modes the valid numbers are 0 to 3, so the 4 in the second list is the first one out of
  // range.
  EXPECT_EQ(CreateOperatorSx(4, 2, up, bad, &O), kBuilderBadArguments);
  EXPECT_EQ(CreateOperatorSsqr(4, 2, up, nullptr, &O), kBuilderBadArguments);
  EXPECT_EQ(CreateOperatorSzjjz(6, 1, up, nullptr, &O), kBuilderBadArguments);
  EXPECT_STREQ(O.Name, "untouched");
  FreeOperator(&O);
}
