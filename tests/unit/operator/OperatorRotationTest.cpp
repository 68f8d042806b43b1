// Basis changes of operators against eigen-decompositions, unitarity and spectra; one-particle
// operators as matrices; the term selections by mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "TestSupport.h"
#include "core/Owned.h"
#include "operator/BasisTestSupport.h"
#include "operator/FockMatrix.h"
#include "operator/OperatorAlgebra.h"
#include "operator/OperatorRotation.h"

using namespace fock;

namespace {

using OwnedOperator = Owned<OperatorType, FreeOperator>;
using OwnedMatrix = Owned<MatrixType, FreeMatrix>;
using OwnedCompact = Owned<CompactMatrixType, FreeCompactMatrix>;

// A Hermitian operator W + W^dagger from random one- and two-particle strings over nf modes.
OperatorType RandomInteraction(unsigned nf, unsigned seed) {
  // The seed is fixed, so a run repeats its draws. A string has as many creators as annihilators,
  // so W and the H built from it conserve the particle number, which the sector spectra below
  // depend on.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  OperatorType W = Make(nf, 0, 4);
  for (int n = 0; n < 8; ++n) {
    EXPECT_EQ(Add(&W, Written({Cr(rng() % nf), An(rng() % nf)}), u(rng), u(rng)), 0);
    EXPECT_EQ(
        Add(&W, Written({Cr(rng() % nf), Cr(rng() % nf), An(rng() % nf), An(rng() % nf)}), u(rng), u(rng)),
        0);
  }
  // H starts as W^dagger in normal order and then takes W itself with factor 1, which makes it
  // Hermitian whatever W holds. W is only scratch and is freed here, while H passes to the caller,
  // who must free it.
  OperatorType H;
  EXPECT_EQ(OperatorConjugateTransposeNormalOrder(W, &H, QDetNotOrderedFcFaBcBa), 0);
  EXPECT_EQ(OperatorAddNormalOrder(&H, W, 1.0, 0.0, QDetNotOrderedFcFaBcBa), 0);
  FreeOperator(&W);
  return H;
}

using TermMap = std::map<Codes, Complex16>;

// Same strings with exactly the same coefficients.
void ExpectTerms(const TermMap& got, const TermMap& want) {
  // The loop below steps through both maps together but tests only g for the end, so unequal sizes
  // have to stop the helper here or w could run past its map.
  ASSERT_EQ(got.size(), want.size());
  for (auto g = got.begin(), w = want.begin(); g != got.end(); ++g, ++w) {
    EXPECT_EQ(g->first, w->first);
    EXPECT_EQ(g->second.re, w->second.re);
    EXPECT_EQ(g->second.im, w->second.im);
  }
}

MatrixType Rows(const std::vector<std::vector<Complex16>>& rows) {
  // The width is read from the first row, so the list needs at least one row, and a longer row
  // would write past the matrix.
  const unsigned ni = static_cast<unsigned>(rows.size());
  const unsigned nj = static_cast<unsigned>(rows.front().size());
  // One nonzero imaginary part makes the whole matrix complex. Otherwise it is created as a real
  // matrix and Im is never touched.
  bool complex = false;
  for (const auto& row : rows) {
    for (Complex16 v : row) complex = complex || v.im != 0.0;
  }
  MatrixType M = zeroMatrix(ni, nj, complex);
  unsigned i = 0;
  for (const auto& row : rows) {
    unsigned j = 0;
    for (Complex16 v : row) {
      M.Re[i][j] = v.re;
      if (complex) M.Im[i][j] = v.im;
      ++j;
    }
    ++i;
  }
  return M;
}

using Rotation = int (*)(OperatorType*, OperatorType, MatrixType);
// Binding the ordering predicate gives the normal-order form the same signature as RotateOperator,
// so one loop can run a test body over both forms.
int RotateOrdered(OperatorType* A, OperatorType B, MatrixType M) {
  return RotateOperatorNormalOrder(A, B, M, QDetNotOrderedFcFaBcBa);
}

}  // namespace

// A rotation replaces c_j by the sum over rows i of M[i][j] c_i, and c+_j by the same sum with
// conjugated elements. With eigenvectors as rows of M, the coefficient of c+_k c_l becomes
// conj(v_k) h v_l, which is e[k] for k = l and 0 otherwise.
TEST(OperatorRotation, EigenvectorRowsTurnAOneParticleOperatorIntoLevels) {
  for (bool complex : {false, true}) {
    OwnedCompact h(basis::RandomHermitian(4, complex, 7));
    OwnedOperator O;
    ASSERT_EQ(CompactMatrixToOneParticleOperator(*h, O.get()), 0);
    OwnedCompact V;
    double e[4];
    ASSERT_EQ(CompactMatrixEigensystem(h.get(), V.get(), e), 0);
    OwnedMatrix M;
    ASSERT_EQ(CompactMatrixCopyToMatrix(M.get(), *V), 0);
    OwnedOperator levels(Make(4, 0, 2));
    // The expected operator has only the diagonal strings c+_k c_k. Off-diagonal strings that
    // rounding leaves in R must therefore fit within the 1e-13 tolerance of the comparison.
    for (unsigned k = 0; k < 4; ++k) ASSERT_EQ(Add(levels.get(), Written({Cr(k), An(k)}), e[k]), 0);
    for (Rotation rotate : {Rotation{RotateOperator}, Rotation{RotateOrdered}}) {
      OwnedOperator R;
      ASSERT_EQ(rotate(R.get(), *O, *M), 0);
      EXPECT_EQ(R->NFermion, 4u);
      EXPECT_EQ(QOperatorEqual(R.get(), levels.get(), 1e-13), 1u) << "complex " << complex;
    }
  }
}

// Rotating by U and then by its conjugate transpose must give H back, which checks the mapping
// without knowing R. The spectrum is a separate check on R itself, as a unitary change of basis
// cannot move eigenvalues.
TEST(OperatorRotation, AUnitaryAndItsInverseReturnTheOperatorAndKeepTheSpectrum) {
  const unsigned nf = 5;
  OwnedOperator H(RandomInteraction(nf, 3));
  for (bool complex : {false, true}) {
    OwnedMatrix U(basis::RandomUnitary(nf, complex, 11));
    OwnedMatrix Uinverse(basis::ConjugateTransposeOf(*U));
    for (Rotation rotate : {Rotation{RotateOperator}, Rotation{RotateOrdered}}) {
      OwnedOperator R, back;
      ASSERT_EQ(rotate(R.get(), *H, *U), 0);
      ASSERT_EQ(rotate(back.get(), *R, *Uinverse), 0);
      EXPECT_EQ(QOperatorEqual(back.get(), H.get(), 1e-12), 1u);
      // H never mixes particle numbers, so the sectors can be diagonalised one by one. With 5
      // modes they have 5, 10 and 10 states, and two and three particles also bring the
      // two-particle strings into play.
      for (unsigned particles : {1u, 2u, 3u}) {
        const std::vector<double> before = basis::SectorSpectrum(*H, particles);
        const std::vector<double> after = basis::SectorSpectrum(*R, particles);
        for (size_t k = 0; k < before.size(); ++k) EXPECT_NEAR(after[k], before[k], 1e-12);
      }
    }
  }
}

TEST(OperatorRotation, AnEmptyTargetGetsTheSameTableAsAnAddIntoHeldTerms) {
  // Into an operator without terms the images are collected on larger key lists first; the
  // strings, their order and their values must be those of the adds into a target that holds
  // a term (here a constant 0, which adding B's constant leaves exact).
  OwnedOperator H(RandomInteraction(5, 8));
  ASSERT_EQ(Add(H.get(), {}, 0.25), 0);
  OwnedMatrix U(basis::RandomUnitary(5, true, 2));
  // A null predicate stands for the plain MappedOperatorAdd. Both forms have to give identical
  // tables for the empty and the held target.
  for (NormalOrderPredicate order :
       {NormalOrderPredicate{nullptr}, NormalOrderPredicate{QDetNotOrderedFcFaBcBa}}) {
    OwnedOperator empty, held;
    ASSERT_EQ(InitOperatorCopySettings(empty.get(), *H), 0);
    ASSERT_EQ(InitOperatorCopySettings(held.get(), *H), 0);
    ASSERT_EQ(Add(held.get(), {}, 0.0), 0);
    if (order) {
      ASSERT_EQ(MappedOperatorAddNormalOrder(empty.get(), *H, *U, order), 0);
      ASSERT_EQ(MappedOperatorAddNormalOrder(held.get(), *H, *U, order), 0);
    } else {
      ASSERT_EQ(MappedOperatorAdd(empty.get(), *H, *U), 0);
      ASSERT_EQ(MappedOperatorAdd(held.get(), *H, *U), 0);
    }
    // The loop indexes the tables of both operators up to this length, so a mismatch must end the
    // test before a table is read that one of them lacks. The asserts on N and QComplex guard the
    // reads inside in the same way.
    ASSERT_EQ(empty->MaxLength, held->MaxLength);
    for (unsigned L = 0; L <= empty->MaxLength; ++L) {
      const OperatorFixedLengthType &a = empty->l[L], &b = held->l[L];
      ASSERT_EQ(a.N, b.N);
      ASSERT_EQ(a.QComplex, b.QComplex);
      EXPECT_EQ(a.NBitsKey, b.NBitsKey);
      for (uint32_t k = 0; k < a.N; ++k) {
        // String k takes the L codes from k * L onward. For the constant L is 0, so the range is
        // empty and only the values are compared.
        EXPECT_TRUE(std::equal(a.o + k * L, a.o + (k + 1) * L, b.o + k * L));
        // A complex table keeps its values in V and a real one in VRe, so QComplex decides which
        // array may be read. The comparison has no tolerance: both paths must sum the
        // contributions in a way that rounds alike.
        EXPECT_EQ(a.QComplex ? a.V[k].re : a.VRe[k], b.QComplex ? b.V[k].re : b.VRe[k]);
        if (a.QComplex) {
          EXPECT_EQ(a.V[k].im, b.V[k].im);
        }
      }
    }
  }
}

// Each case has one nonzero element in every column its term uses, so one string maps to one
// string. In "creator conjugated", c+_0 goes through column 0 to conj(i) c+_1 and c_1 through
// column 1 to 1 c_0, which gives -i c+_1 c_0.
TEST(OperatorRotation, SmallMatricesMapTermsAsWritten) {
  struct Case {
    const char* what;
    std::vector<std::vector<Complex16>> M;
    Codes term;
    unsigned modes;  // of the result
    Codes mapped;
    Complex16 value;
  };
  const Complex16 i{0.0, 1.0}, one{1.0, 0.0}, zero{0.0, 0.0};
  const Case cases[] = {
      {"exchange of two modes",
       {{zero, one}, {one, zero}},
       Written({Cr(0), An(0)}),
       2,
       Written({Cr(1), An(1)}),
       one},
      {"i times conj(i)", {{zero, one}, {i, zero}}, Written({Cr(0), An(0)}), 2, Written({Cr(1), An(1)}), one},
      {"creator conjugated",
       {{zero, one}, {i, zero}},
       Written({Cr(0), An(1)}),
       2,
       Written({Cr(1), An(0)}),
       -1.0 * i},
      {"three rows from two columns",
       {{zero, zero}, {zero, zero}, {one, 2.0 * one}},
       Written({Cr(1), An(0)}),
       3,
       Written({Cr(2), An(2)}),
       2.0 * one},
  };
  for (const Case& c : cases) {
    OwnedMatrix M(Rows(c.M));
    // Columns are the modes of B and rows those of the result, so B gets Nj modes and A must come
    // back with one mode per row. The 3 by 2 case would fail if the two were swapped.
    OwnedOperator B(Make(M->Nj, 0, 2));
    ASSERT_EQ(Add(B.get(), c.term, 1.0), 0);
    OwnedOperator A;
    ASSERT_EQ(RotateOperator(A.get(), *B, *M), 0) << c.what;
    EXPECT_EQ(A->NFermion, c.modes) << c.what;
    // Fermion modes are packed eight to a byte and rounded up, so 2 and 3 modes both need one.
    EXPECT_EQ(A->NWord, (c.modes + 7) / 8) << c.what;
    const auto terms = Terms(*A);
    // Zero matrix elements must not leave strings with value 0 in the table, or the count would
    // exceed one.
    ASSERT_EQ(terms.size(), 1u) << c.what;
    EXPECT_EQ(terms.begin()->first, c.mapped) << c.what;
    EXPECT_NEAR(terms.begin()->second.re, c.value.re, 1e-15) << c.what;
    EXPECT_NEAR(terms.begin()->second.im, c.value.im, 1e-15) << c.what;
  }
}

TEST(OperatorRotation, MappedAddsMergeIntoTheTargetAndTheNormalOrderFormAddsTables) {
  OwnedMatrix swap(Rows({{{0, 0}, {1, 0}}, {{1, 0}, {0, 0}}}));
  OwnedOperator B(Make(2, 0, 2));
  ASSERT_EQ(Add(B.get(), Written({Cr(0), An(0)}), 1.0), 0);
  ASSERT_EQ(Add(B.get(), Written({Cr(1), An(1)}), 1.0), 0);
  ASSERT_EQ(Add(B.get(), {}, 3.0), 0);
  OwnedOperator A(Make(2, 0, 2));
  ASSERT_EQ(Add(A.get(), Written({Cr(0), An(0)}), 2.0), 0);
  ASSERT_EQ(Add(A.get(), {}, 1.0), 0);
  ASSERT_EQ(MappedOperatorAdd(A.get(), *B, *swap), 0);
  // The swap sends B's c+_1 c_1 to c+_0 c_0, where its 1 joins the 2 already in A. B's c+_0 c_0
  // becomes c+_1 c_1, which A did not have, so A ends with two strings of length 2.
  EXPECT_EQ(Value(*A, Written({Cr(0), An(0)})).re, 3.0);
  EXPECT_EQ(Value(*A, Written({Cr(1), An(1)})).re, 1.0);
  EXPECT_EQ(Value(*A, {}).re, 4.0);  // the constant is added unmapped
  EXPECT_EQ(A->l[2].N, 2u);

  // A target without the table of B's length: the plain form refuses, the normal-order form
  // creates it.
  OwnedOperator C(Make(2, 0, 0));
  // The lambda checks the return status while its output is captured, and the outer check looks
  // for the reason in the printed text.
  EXPECT_NE(
      CapturedStdout([&] { EXPECT_EQ(MappedOperatorAdd(C.get(), *B, *swap), 1); }).find("no term table"),
      std::string::npos);
  EXPECT_EQ(C->MaxLength, 0u);
  ASSERT_EQ(MappedOperatorAddNormalOrder(C.get(), *B, *swap, QDetNotOrderedFcFaBcBa), 0);
  EXPECT_EQ(C->MaxLength, 2u);
  EXPECT_EQ(Value(*C, Written({Cr(1), An(1)})).re, 1.0);
}

TEST(OperatorRotation, RefusesBosonTermsAndModesOutsideTheMatrixBeforeAddingAnything) {
  OwnedMatrix M(Rows({{{1, 0}, {0, 0}}, {{0, 0}, {1, 0}}}));
  OwnedOperator withBoson(Make(2, 1, 2));
  // The first term of both operators can be mapped and only the second is refused. A form that
  // checked terms while adding them would already have changed the target by then.
  ASSERT_EQ(Add(withBoson.get(), Written({Cr(0), An(0)}), 1.0), 0);
  ASSERT_EQ(Add(withBoson.get(), Written({Cr(2), An(2)}), 1.0), 0);  // mode 2 is the boson
  OwnedOperator wide(Make(3, 0, 2));
  ASSERT_EQ(Add(wide.get(), Written({Cr(0), An(0)}), 1.0), 0);
  ASSERT_EQ(Add(wide.get(), Written({Cr(2), An(1)}), 1.0), 0);  // mode 2 is no column of M
  struct Case {
    const OperatorType* B;
    const char* message;
  };
  for (const Case& c : {Case{withBoson.get(), "is a boson mode"}, Case{wide.get(), "is not a column"}}) {
    OwnedOperator A(Make(2, 0, 2));
    // A starts with a term of its own, so both a lost term and an added one show up in the
    // comparison with before.
    ASSERT_EQ(Add(A.get(), Written({Cr(1), An(0)}), 0.5), 0);
    const auto before = Terms(*A);
    EXPECT_NE(CapturedStdout([&] { EXPECT_EQ(MappedOperatorAdd(A.get(), *c.B, *M), 1); }).find(c.message),
              std::string::npos);
    EXPECT_NE(CapturedStdout([&] {
                EXPECT_EQ(MappedOperatorAddNormalOrder(A.get(), *c.B, *M, QDetNotOrderedFcFaBcBa), 1);
              }).find(c.message),
              std::string::npos);
    ExpectTerms(Terms(*A), before);
    // Zero-initialised so that a null l after the call proves that a failed RotateOperator left no
    // tables behind for the caller to free.
    OperatorType untouched{};
    EXPECT_EQ(Quietly([&] { return RotateOperator(&untouched, *c.B, *M); }), 1);
    EXPECT_EQ(untouched.l, nullptr);
  }
  // More rows than the target has fermion modes.
  OwnedMatrix tall(Rows({{{1, 0}}, {{1, 0}}, {{1, 0}}}));
  // Here the term fits the single column of the matrix, but its images would need modes 0 to 2
  // while A has only 0 and 1. The row count is refused even though B is valid.
  OwnedOperator one(Make(1, 0, 2));
  ASSERT_EQ(Add(one.get(), Written({Cr(0), An(0)}), 1.0), 0);
  OwnedOperator A(Make(2, 0, 2));
  EXPECT_NE(CapturedStdout([&] { EXPECT_EQ(MappedOperatorAdd(A.get(), *one, *tall), 1); }).find("3 rows"),
            std::string::npos);
  EXPECT_EQ(A->l[2].N, 0u);
}

TEST(OperatorRotation, LevelMapGrowsItsListAndLeavesOutNegligibleProducts) {
  // One term c+_0 c_1 mapped at the annihilator through column 1 = (0, 1, 2, ..., 19).
  MatrixType M = zeroMatrix(20, 2, true);
  for (unsigned j = 0; j < 20; ++j) {
    M.Re[j][1] = j;
    M.Im[j][1] = 1e-320;  // a complex matrix whose imaginary parts are tiny
  }
  OwnedMatrix owned(M);
  // Codes are stored from right to left, so the annihilator of c+_0 c_1 is at position 0 and the
  // creator at position 1. The level argument of the calls below is this position.
  uint16_t codes[2] = {An(1), Cr(0)};
  double value = 0.5;
  // This list borrows the two local variables as its storage, so it must not be passed to
  // FreeOperatorFixedLength. Only out owns memory.
  OperatorFixedLengthType in{};
  in.N = 1;
  in.NAloc = 1;
  in.o = codes;
  in.VRe = &value;
  OperatorFixedLengthType out{};
  // One input term can give up to 20 images, so out has to grow well past the size of in.
  ASSERT_EQ(MappedOperatorFixedLengthAtLevel(&out, in, M, 0, 2), 0);
  EXPECT_EQ(out.QComplex, 1u);
  ASSERT_EQ(out.N, 19u);  // row 0 gives 1e-320 * 0.5, below the threshold
  for (uint32_t e = 0; e < out.N; ++e) {
    // Images follow the row order with row 0 missing, so entry e comes from row e + 1. The last
    // one, e = 18, has code 19 and value 0.5 * 19 = 9.5, and the creator at the other position is
    // unchanged.
    EXPECT_EQ(out.o[2 * e], e + 1);
    EXPECT_EQ(out.o[2 * e + 1], Cr(0));
    EXPECT_EQ(out.V[e].re, 0.5 * (e + 1));
  }
  FreeOperatorFixedLength(&out);
  // The creator at position 1: mode 0 is column 0, all zeros.
  ASSERT_EQ(MappedOperatorFixedLengthAtLevel(&out, in, M, 1, 2), 0);
  EXPECT_EQ(out.N, 0u);
  FreeOperatorFixedLength(&out);
  // A string of length 2 has the positions 0 and 1, so level 2 is refused and out stays empty.
  EXPECT_EQ(Quietly([&] { return MappedOperatorFixedLengthAtLevel(&out, in, M, 2, 2); }), 1);
  EXPECT_EQ(out.N, 0u);
}

TEST(OperatorRotation, OneParticleOperatorsAndMatrices) {
  OwnedCompact h(basis::RandomHermitian(4, true, 5));
  // Element (i, j) becomes the coefficient of c+_i c_j. Changing (0, 3) alone breaks the symmetry,
  // so a conversion that rebuilt one triangle from the other would fail the round trip.
  basis::Set(h.get(), 0, 3, Complex16{0.0, -2.0});  // not Hermitian: the conversions do not care
  OwnedOperator O;
  ASSERT_EQ(CompactMatrixToOneParticleOperator(*h, O.get()), 0);
  EXPECT_EQ(O->NFermion, 4u);
  EXPECT_EQ(O->l[2].QComplex, 1u);
  OwnedCompact back;
  ASSERT_EQ(OperatorCrAnLength2ToOneElectronCompactMatrix(*O, back.get()), 0);
  ASSERT_EQ(back->IsComplex, 1);
  for (unsigned i = 0; i < 4; ++i) {
    for (unsigned j = 0; j < 4; ++j) {
      // The values are only moved between the two layouts, never combined, so they must return
      // exactly.
      EXPECT_EQ(basis::At(*back, i, j).re, basis::At(*h, i, j).re);
      EXPECT_EQ(basis::At(*back, i, j).im, basis::At(*h, i, j).im);
    }
  }

  // A tiny element: dropped by the one-particle form, kept by CompactMatrixToOperator.
  OwnedCompact tiny(basis::Compact(2, 2, false));
  basis::Set(tiny.get(), 0, 1, Complex16{1e-200, 0.0});
  basis::Set(tiny.get(), 1, 1, Complex16{2.0, 0.0});
  OwnedOperator dropped;
  ASSERT_EQ(CompactMatrixToOneParticleOperator(*tiny, dropped.get()), 0);
  // Only the 2.0 at (1, 1) is left; the same matrix gives two terms in the other conversion below.
  EXPECT_EQ(dropped->l[2].N, 1u);
  OwnedOperator kept(CompactMatrixToOperator(*tiny));
  ASSERT_NE(kept->l, nullptr);
  EXPECT_EQ(kept->l[2].N, 2u);
  EXPECT_EQ(Value(*kept, Written({Cr(0), An(1)})).re, 1e-200);
  EXPECT_EQ(kept->NFermion, 2u);

  OwnedCompact wide(basis::Compact(2, 3, false));
  OperatorType untouched{};
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(CompactMatrixToOneParticleOperator(*wide, &untouched), 1); }),
            "Error in CompactMatrixToOneParticleOperator, expected a square matrix got dimensions 2 3\n");
  EXPECT_EQ(untouched.l, nullptr);
  // An element in a column beyond the modes cannot be stored: no operator with a term missing.
  basis::Set(wide.get(), 1, 2, Complex16{1.0, 0.0});
  OwnedOperator failed(Quietly([&] { return CompactMatrixToOperator(*wide); }));
  EXPECT_EQ(failed->l, nullptr);

  // Only c+ c terms on fermion modes have a place in the matrix.
  OwnedOperator pair(Make(2, 0, 2));
  // Two annihilators form a string of length 2 too, so the conversion has to look at the kinds of
  // the codes and not just at the length.
  ASSERT_EQ(Add(pair.get(), Written({An(1), An(0)}), 1.0), 0);
  CompactMatrixType refused{};
  EXPECT_EQ(Quietly([&] { return OperatorCrAnLength2ToOneElectronCompactMatrix(*pair, &refused); }), 1);
  EXPECT_EQ(refused.Data, nullptr);
}

TEST(OperatorRotation, OperatorToOneElectronMatrixEndsTheProcess) {
  // The call exits with status 9 instead of returning an error. EXPECT_EXIT runs it in a child
  // process, so the other tests go on.
  OwnedOperator O(Make(1, 0, 2));
  MatrixType M{};
  EXPECT_EXIT(OperatorToOneElectronMatrix(*O, &M), testing::ExitedWithCode(9), "");
}

TEST(PartialOperators, Predicates) {
  struct Case {
    Codes term;
    ModeSets sets;
    bool included, conserves;
  };
  // A term is included when at least one of its codes acts on a listed mode. It conserves when
  // each set on its own has as many creators as annihilators: c+_0 c_2 fails for {0} and {2} taken
  // separately although the total balances, and passes for {3}, which it does not touch.
  const Case cases[] = {
      {Written({Cr(0), An(1)}), {{0, 1}}, true, true},
      {Written({Cr(0), An(2)}), {{0, 1}}, true, false},
      {Written({Cr(0), An(2)}), {{0}, {2}}, true, false},
      {Written({Cr(0), An(2)}), {{3}}, false, true},
      {Written({Cr(1), Cr(0), An(0), An(1)}), {{1, 1, 0}}, true, true},  // a mode listed twice counts once
      {Written({Cr(1), Cr(0), An(0), An(2)}), {{1}, {0}}, true, false},
      {{}, {{0}}, false, true},  // the constant
  };
  for (const Case& c : cases) {
    const unsigned L = static_cast<unsigned>(c.term.size());
    EXPECT_EQ(isCrAnIncluded(c.term.data(), L, c.sets), c.included);
    EXPECT_EQ(isCrAnExcluded(c.term.data(), L, c.sets), !c.included);
    EXPECT_EQ(isCrAnConservesSubspaceOccupation(c.term.data(), L, c.sets), c.conserves);
  }
}

TEST(PartialOperators, ExtractedAndRemainingPartsAddUpToTheOperator) {
  OwnedOperator A(Make(4, 0, 2));
  ASSERT_EQ(Add(A.get(), Written({Cr(2), An(3)}), 1.5), 0);
  ASSERT_EQ(Add(A.get(), Written({Cr(0), An(1)}), 0.5, 1.0), 0);
  ASSERT_EQ(Add(A.get(), {}, 5.0), 0);
  // Only c+_2 c_3 acts on mode 2. The other hop and the constant go to the excluded part, so the
  // two predicates split A without overlap.
  const ModeSets two{{2}};
  OwnedOperator included, excluded;
  ASSERT_EQ(extractPartialOperator(A.get(), included.get(), two, isCrAnIncluded), 0);
  ASSERT_EQ(extractPartialOperator(A.get(), excluded.get(), two, isCrAnExcluded), 0);
  ExpectTerms(Terms(*included), {{Written({Cr(2), An(3)}), {1.5, 0.0}}});
  ExpectTerms(Terms(*excluded), {{Written({Cr(0), An(1)}), {0.5, 1.0}}, {{}, {5.0, 0.0}}});
  // The value 2 marks mixed kinds: the length 2 table is complex while the constant is real.
  EXPECT_EQ(excluded->QComplex, 2u);
  EXPECT_EQ(OperatorTermCount(*A), 3);  // without the flag A keeps its terms

  // With the flag the accepted terms are zeroed in A (the constant too): A + B is the original.
  for (TermPredicate predicate : {TermPredicate{isCrAnIncluded}, TermPredicate{isCrAnExcluded}}) {
    OwnedOperator copy, part;
    ASSERT_EQ(OperatorCopy(copy.get(), *A), 0);
    ASSERT_EQ(extractPartialOperator(copy.get(), part.get(), two, predicate, true), 0);
    ASSERT_EQ(OperatorAdd(copy.get(), *part), 0);
    // The tolerance can be 0 because a term moves as a whole: its value is replaced by 0 and later
    // added to that 0, which does not round.
    EXPECT_EQ(QOperatorEqual(copy.get(), A.get(), 0.0), 1u);
  }
  // This target starts without a table of length 2, so finding 1.5 in it below shows that the call
  // creates the table.
  OwnedOperator copy, part(Make(4, 0, 0));
  ASSERT_EQ(OperatorCopy(copy.get(), *A), 0);
  ASSERT_EQ(extractPartialOperatorFixedLength(copy.get(), part.get(), two, isCrAnIncluded, 2, true), 0);
  EXPECT_EQ(Value(*copy, Written({Cr(2), An(3)})).re, 0.0);
  EXPECT_EQ(Value(*part, Written({Cr(2), An(3)})).re, 1.5);
  EXPECT_EQ(Value(*part, {}).re, 0.0);
}

TEST(PartialOperators, ReduceOperatorKeepsTermsThatConserveTheListedModes) {
  OwnedOperator A(Make(3, 0, 4));
  ASSERT_EQ(Add(A.get(), Written({Cr(1), An(1)}), 1.0), 0);
  ASSERT_EQ(Add(A.get(), Written({An(2), Cr(0)}), 2.0), 0);  // c_2 c+_0 = -c+_0 c_2
  ASSERT_EQ(Add(A.get(), Written({Cr(1), An(0)}), 3.0), 0);
  ASSERT_EQ(Add(A.get(), Written({Cr(1), Cr(0), An(0), An(1)}), 4.0), 0);
  ASSERT_EQ(Add(A.get(), Written({Cr(1), Cr(2), An(0), An(2)}), 5.0), 0);
  ASSERT_EQ(Add(A.get(), {}, 6.0), 0);
  OwnedOperator B;
  // Only the balance on mode 1 counts. c+_1 c_0 and c+_1 c+_2 c_0 c_2 each create on mode 1
  // without annihilating there and are dropped, while c_2 c+_0 and the constant leave it alone and
  // stay.
  ASSERT_EQ(ReduceOperator(*A, B.get(), {1}), 0);
  EXPECT_EQ(Value(*B, Written({Cr(1), An(1)})).re, 1.0);
  EXPECT_EQ(Value(*B, Written({Cr(0), An(2)})).re, -2.0);
  // A string that is not stored reads as 0, so this shows the term was dropped.
  EXPECT_EQ(Value(*B, Written({Cr(1), An(0)})).re, 0.0);
  EXPECT_EQ(Value(*B, Written({Cr(1), Cr(0), An(1), An(0)})).re, -4.0);  // c0 c1 = -c1 c0
  EXPECT_EQ(B->l[4].N, 1u);
  EXPECT_EQ(Value(*B, {}).re, 6.0);
  EXPECT_EQ(OperatorTermCount(*B), 4);
}

TEST(PartialOperators, PrepareOperatorForEmptyOrbitalsRemovesTermsWithAListedCode) {
  OwnedOperator O(Make(4, 0, 4));
  ASSERT_EQ(Add(O.get(), Written({Cr(0), An(3)}), 1.0), 0);
  ASSERT_EQ(Add(O.get(), Written({Cr(3), An(0)}), 2.0), 0);
  ASSERT_EQ(Add(O.get(), Written({Cr(1), An(1)}), 3.0), 0);
  ASSERT_EQ(Add(O.get(), Written({Cr(1), Cr(2), An(3), An(2)}), 4.0), 0);
  ASSERT_EQ(Add(O.get(), {}, 0.0), 0);
  OwnedOperator early, late;
  ASSERT_EQ(OperatorCopy(early.get(), *O), 0);
  ASSERT_EQ(OperatorCopy(late.get(), *O), 0);
  // The list holds codes, not modes: 3 is the annihilator of mode 3, so c+_3 c_0 survives. The
  // last argument is the shortest length to be searched; 1 reaches both hops and pairs, 4 only the
  // pair term. The constant has no codes and stays.
  ASSERT_EQ(PrepareOperatorForEmptyOrbitals(early.get(), {3}, 1), 0);
  ExpectTerms(
      Terms(*early),
      {{Written({Cr(3), An(0)}), {2.0, 0.0}}, {Written({Cr(1), An(1)}), {3.0, 0.0}}, {{}, {0.0, 0.0}}});
  ASSERT_EQ(PrepareOperatorForEmptyOrbitals(late.get(), {3}, 4), 0);
  EXPECT_EQ(late->l[4].N, 0u);
  // c+_0 c_3 contains the listed code but is shorter than 4, so all three terms of length 2
  // remain.
  EXPECT_EQ(late->l[2].N, 3u);
}
