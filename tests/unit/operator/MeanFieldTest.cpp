// Mean-field decoupling against Wick's theorem in random Slater determinants, the closed forms
// of a pair interaction, the matrix forms and the refusals.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "builders/CoulombOperators.h"
#include "core/Owned.h"
#include "operator/BasisTestSupport.h"
#include "operator/FockMatrix.h"
#include "operator/MeanField.h"
#include "operator/OperatorAlgebra.h"
#include "operator/OperatorRotation.h"

using namespace fock;

namespace {

using OwnedOperator = Owned<OperatorType, FreeOperator>;
using OwnedMatrix = Owned<MatrixType, FreeMatrix>;
using OwnedCompact = Owned<CompactMatrixType, FreeCompactMatrix>;

// The text names no function, so one string serves both message columns of the refusal table; it
// has to match the printed line exactly, newline included.
const char* const kNotReducible =
    "ERROR: MeanFieldOperator only implemented to reduce a 2, 1 and 0 particle operator to a 1 particle "
    "operator\n";

// The Coulomb interaction of a d shell: spin up on modes 0..4, spin down on 5..9.
OperatorType DShellCoulomb() {
  const uint16_t up[5] = {0, 1, 2, 3, 4}, down[5] = {5, 6, 7, 8, 9};
  const double F[3] = {3.0, 8.0, 5.0};
  OperatorType H;
  // EXPECT is used because ASSERT can only return from a void function, and this helper returns
  // the operator. The caller owns H and has to free it.
  EXPECT_EQ(CreateOperatorCoulombSingleShell(10, 2, up, down, F, &H), 0);
  return H;
}

// U n(j) n(k), added through the normal-ordering adder.
void AddPair(OperatorType* O, unsigned j, unsigned k, double U) {
  // The two modes must differ: then sorting only swaps anticommuting operators and leaves one
  // length-4 term. With j equal to k a contraction would turn the product into the one-particle
  // term U n(j).
  const Codes c = Written({Cr(j), An(j), Cr(k), An(k)});
  EXPECT_EQ(OperatorAddLaderNormalOrder(O, c.data(), 4, U, 0.0, QDetNotOrderedFcFaBcBa), 0);
}

MatrixType Diagonal(std::initializer_list<double> d) {
  // The matrix is created real, so only Re is filled. The caller owns the result, as with the
  // compact helpers below.
  MatrixType rho = zeroMatrix(static_cast<unsigned>(d.size()), static_cast<unsigned>(d.size()), false);
  unsigned i = 0;
  for (double x : d) rho.Re[i][i] = x, ++i;
  return rho;
}

CompactMatrixType ToCompact(const MatrixType& m) {
  CompactMatrixType c{};
  EXPECT_EQ(MatrixCopyToCompact(&c, m), 0);
  return c;
}

CompactMatrixType CompactDiagonal(std::initializer_list<double> d) {
  MatrixType rho = Diagonal(d);
  CompactMatrixType c = ToCompact(rho);
  // The dense matrix is only a stepping stone; the compact copy stays in use after it is freed.
  FreeMatrix(&rho);
  return c;
}

void ExpectNear(Complex16 got, Complex16 want, double tolerance, const char* what) {
  EXPECT_NEAR(got.re, want.re, tolerance) << what;
  EXPECT_NEAR(got.im, want.im, tolerance) << what;
}

// For a Slater determinant with density matrix rho, every mean-field form of H has H's
// expectation value (Wick's theorem).
void ExpectWick(const OperatorType& H, const MatrixType& U, const std::vector<unsigned>& rows) {
  // The determinant and the density matrix must come from the same U and rows, because Wick's
  // theorem ties the expectation value to the density matrix of that very state.
  const basis::State phi = basis::SlaterDeterminant(U, rows, H.NFermion);
  OwnedMatrix rho(basis::SlaterDensityMatrix(U, rows));
  OwnedCompact compact(ToCompact(*rho));
  const Complex16 want = basis::Expectation(H, phi);
  OwnedOperator field, selfInteraction, old, partial;
  ASSERT_EQ(MeanFieldOperator(H, field.get(), *rho, false), 0);
  // Full decoupling leaves only one-particle and constant terms, so the length-4 table must be
  // empty.
  EXPECT_EQ(field->l[4].N, 0u);
  ExpectNear(basis::Expectation(*field, phi), want, 1e-11, "MeanFieldOperator");
  ASSERT_EQ(MeanFieldOperator(H, old.get(), *compact, false), 0);
  ExpectNear(basis::Expectation(*old, phi), want, 1e-11, "MeanFieldOperator of a compact rho");
  // The same variable takes the next result, and its owner frees only what it holds at the end, so
  // the first operator has to be released here.
  FreeOperator(old.get());
  ASSERT_EQ(MeanFieldOperatorOld(H, old.get(), *compact), 0);
  ExpectNear(basis::Expectation(*old, phi), want, 1e-11, "MeanFieldOperatorOld");
  // Decoupling keeps the expectation value term by term, so a mixture of decoupled and untouched
  // terms must still give the same number. The two bounds on the length-4 count make sure that
  // modes 0 and 6 really pick some terms but not all.
  ASSERT_EQ(partialMeanFieldOperator(H, partial.get(), *rho, {0, 6}, false), 0);
  EXPECT_GT(partial->l[4].N, 0u);
  EXPECT_LT(partial->l[4].N, H.l[4].N);
  ExpectNear(basis::Expectation(*partial, phi), want, 1e-11, "partialMeanFieldOperator");
}

}  // namespace

TEST(MeanField, DecouplingKeepsTheEnergyOfSlaterDeterminants) {
  OwnedOperator H(DShellCoulomb());
  OwnedMatrix U(basis::RandomUnitary(10, true, 21));
  // Three and then five filled orbitals of a random complex basis give density matrices with
  // off-diagonal elements between all modes, so exchange contributions count as well as the direct
  // ones.
  ExpectWick(*H, *U, {0, 3, 7});
  ExpectWick(*H, *U, {1, 2, 4, 5, 9});

  // The interaction in a rotated basis, normal ordered and as the raw mapped strings.
  OwnedMatrix W(basis::RandomUnitary(10, true, 22));
  OwnedOperator rotated, raw;
  ASSERT_EQ(RotateOperatorNormalOrder(rotated.get(), *H, *W, QDetNotOrderedFcFaBcBa), 0);
  ExpectWick(*rotated, *U, {0, 3, 7});
  // These strings are not sorted first, so the decoupling has to take the signs and contractions
  // from the order in which each product is stored.
  ASSERT_EQ(RotateOperator(raw.get(), *H, *W), 0);
  ExpectWick(*raw, *U, {2, 8});
}

TEST(MeanField, PairInteractionClosedForms) {
  // 1.75 has an exact binary form and is only multiplied by 0, 1 or -1, which is why the results
  // can be compared with EXPECT_EQ.
  const double U = 1.75;
  OwnedOperator O(Make(2, 0, 4));
  AddPair(O.get(), 0, 1, U);
  // Codes are stored with the rightmost operator first, so this key reads c+(1) c+(0) c(1) c(0).
  // Bringing n(0) n(1) into that order costs an odd number of swaps, hence -U.
  EXPECT_EQ(Value(*O, {An(0), An(1), Cr(0), Cr(1)}).re, -U);  // stored as the closed form expects
  struct Case {
    std::initializer_list<double> rho;
    double n0, n1, constant;
  };
  // With a diagonal rho, U n0 n1 becomes U rho_11 n0 + U rho_00 n1 - U rho_00 rho_11. For {1, -1}
  // that gives -U on n0, U on n1 and a constant of +U. Such a rho belongs to no physical state,
  // but the formula is purely algebraic.
  for (const Case& c : {Case{{1, 0}, 0, U, 0}, Case{{1, 1}, U, U, -U}, Case{{1, -1}, -U, U, U}}) {
    OwnedMatrix rho(Diagonal(c.rho));
    OwnedOperator field;
    ASSERT_EQ(MeanFieldOperator(*O, field.get(), *rho, false), 0);
    EXPECT_EQ(Value(*field, Written({Cr(0), An(0)})).re, c.n0);
    EXPECT_EQ(Value(*field, Written({Cr(1), An(1)})).re, c.n1);
    EXPECT_EQ(Value(*field, {}).re, c.constant);
    EXPECT_EQ(field->MaxLength, 4u);
    // A pair term with coefficient zero is not stored, while the constant is counted even when it
    // is zero: {1, 0} gives one pair term plus the constant, so 2.
    EXPECT_EQ(OperatorTermCount(*field), (c.n0 != 0) + (c.n1 != 0) + 1);
  }
}

TEST(MeanField, MatrixFormsSpreadConstantsOverTheTrace) {
  const double U = 1.75;
  OwnedOperator O(Make(3, 0, 4));
  AddPair(O.get(), 0, 1, U);
  ASSERT_EQ(Add(O.get(), {}, 6.0), 0);
  ASSERT_EQ(Add(O.get(), Written({Cr(2), An(0)}), 0.5), 0);
  OwnedCompact ones(CompactDiagonal({1, 1, 1}));
  OwnedCompact M;
  ASSERT_EQ(MeanFieldOperatorOneElectronMatrix(*O, M.get(), *ones), 0);
  // Constant 6 - U of the decoupled pair over a trace of 3; U on n0 and n1.
  const double share = (6.0 - U) / 3.0;
  // Rows belong to the creator and columns to the annihilator, so c+(2) c(0) lands in row 2,
  // column 0. Spreading the constant keeps the energy: the sum of M_ij rho_ij is 3 * share + 2U =
  // 6 + U, the value of the undecoupled operator for three filled modes.
  const double want[3][3] = {{share + U, 0, 0}, {0, share + U, 0}, {0.5, 0, share}};
  for (unsigned i = 0; i < 3; ++i) {
    for (unsigned j = 0; j < 3; ++j) EXPECT_NEAR(basis::At(*M, i, j).re, want[i][j], 1e-15);
  }
  EXPECT_STREQ(M->Name, O->Name);
  EXPECT_EQ(M->IsComplex, 0);

  // A traceless rho: the matrix drops every constant, the operator keeps them.
  OwnedCompact traceless(CompactDiagonal({1, -1, 0}));
  OwnedCompact N;
  ASSERT_EQ(MeanFieldOperatorOneElectronMatrix(*O, N.get(), *traceless), 0);
  EXPECT_EQ(basis::At(*N, 0, 0).re, -U);
  EXPECT_EQ(basis::At(*N, 1, 1).re, U);
  EXPECT_EQ(basis::At(*N, 2, 2).re, 0.0);
  OwnedOperator field;
  ASSERT_EQ(MeanFieldOperator(*O, field.get(), *traceless, false), 0);
  EXPECT_EQ(Value(*field, {}).re, 6.0 + U);
}

TEST(MeanField, SelfInteractionAddsTheAveragePairCoefficient) {
  const double U = 0.625;
  OwnedOperator O(Make(3, 0, 4));
  // The pairs (0,1), (0,2) and (1,2) all carry the same U, so their average must be U again.
  for (unsigned j = 0; j < 3; ++j) {
    for (unsigned k = j + 1; k < 3; ++k) AddPair(O.get(), j, k, U);
  }
  const Complex16 average = OperatorAveragePairInteraction(*O);
  EXPECT_NEAR(average.re, U, 1e-15);
  OwnedMatrix V(basis::RandomUnitary(3, true, 4));
  OwnedMatrix rho(basis::SlaterDensityMatrix(*V, {1}));
  OwnedOperator plain, corrected;
  ASSERT_EQ(MeanFieldOperator(*O, plain.get(), *rho, false), 0);
  ASSERT_EQ(MeanFieldOperator(*O, corrected.get(), *rho, true), 0);
  // Subtracting the plain field isolates what the flag adds. The rounding remainders have to be
  // removed before the count below, or cancelled off-diagonal terms would still be counted; three
  // terms are left, one n_j for each mode.
  ASSERT_EQ(OperatorAdd(corrected.get(), *plain, -1.0, 0.0), 0);
  ASSERT_EQ(OperatorRemoveSmallValues(corrected.get(), 1e-14), 0);
  EXPECT_EQ(corrected->l[2].N, 3u);
  for (unsigned j = 0; j < 3; ++j)
    ExpectNear(Value(*corrected, Written({Cr(j), An(j)})), U * basis::At(*rho, j, j), 1e-15, "U rho_jj n_j");

  // The matrix form adds U rho transposed.
  OwnedCompact compact(ToCompact(*rho));
  OwnedCompact M, D;
  ASSERT_EQ(MeanFieldOperatorOneElectronMatrix(*O, M.get(), *compact), 0);
  ASSERT_EQ(MeanFieldOperatorOneElectronMatrixWithDFTInteraction(*O, D.get(), *compact), 0);
  // Unlike the operator form, which adds only the diagonal U rho_jj, the matrix form adds the
  // off-diagonal elements too. Since rho is complex, the swapped indices j, i tell the transpose
  // from rho itself.
  for (unsigned i = 0; i < 3; ++i) {
    for (unsigned j = 0; j < 3; ++j)
      ExpectNear(basis::At(*D, i, j) - basis::At(*M, i, j), U * basis::At(*rho, j, i), 1e-15, "U rho^T");
  }
}

TEST(MeanField, OneParticleOperatorsComeBackAsCopies) {
  OwnedOperator O(Make(2, 0, 2));
  ASSERT_EQ(Add(O.get(), Written({An(0), Cr(0)}), 2.0), 0);  // left as stored: no normal ordering
  ASSERT_EQ(Add(O.get(), Written({Cr(1), An(0)}), 0.5, 1.0), 0);
  OwnedMatrix rho(Diagonal({0.3, 0.9}));
  // There is no pair interaction to average or decouple, so neither the flag nor rho may change
  // anything. Exactly two terms also shows that c(0) c+(0) was not rewritten as 1 - n(0), which
  // would add a constant.
  for (bool flag : {false, true}) {
    OwnedOperator field;
    ASSERT_EQ(MeanFieldOperator(*O, field.get(), *rho, flag), 0);
    EXPECT_EQ(OperatorTermCount(*field), 2);
    EXPECT_EQ(Value(*field, Written({An(0), Cr(0)})).re, 2.0);
    EXPECT_EQ(Value(*field, Written({Cr(1), An(0)})).im, 1.0);
  }
}

TEST(MeanField, PartialMeanFieldDecouplesOnlyTermsOnTheListedModes) {
  OwnedOperator O(Make(3, 0, 4));
  AddPair(O.get(), 0, 1, 1.0);
  AddPair(O.get(), 1, 2, 2.0);
  OwnedMatrix rho(Diagonal({1, 0, 1}));
  OwnedOperator R;
  // Only n0 n1 touches mode 0. Its decoupling gives rho_00 n1 = n1, while the n0 part and the
  // constant vanish because rho_11 is 0.
  ASSERT_EQ(partialMeanFieldOperator(*O, R.get(), *rho, {0}, false), 0);
  EXPECT_EQ(R->l[4].N, 1u);
  EXPECT_EQ(Value(*R, {An(1), An(2), Cr(1), Cr(2)}).re, -2.0);  // n1 n2 stays
  EXPECT_EQ(Value(*R, Written({Cr(1), An(1)})).re, 1.0);        // n0 n1 -> rho_00 n1
  OwnedOperator none;
  // An empty list selects no term, so the result must equal the input with zero tolerance.
  ASSERT_EQ(partialMeanFieldOperator(*O, none.get(), *rho, {}, false), 0);
  EXPECT_EQ(QOperatorEqual(none.get(), O.get(), 0.0), 1u);
}

TEST(MeanField, RefusalsAreReportedAndPassedOn) {
  OwnedOperator pair(Make(2, 0, 4));
  AddPair(pair.get(), 0, 1, 1.0);
  // The reducible pair term is there on purpose: one three-particle term must be enough to refuse
  // the whole operator. The operator with a length-3 term below works the same way.
  OwnedOperator six(Make(3, 0, 6));
  AddPair(six.get(), 0, 1, 1.0);
  ASSERT_EQ(Add(six.get(), Written({Cr(2), Cr(1), Cr(0), An(0), An(1), An(2)}), 1.0), 0);
  OwnedOperator single(Make(2, 0, 4));
  ASSERT_EQ(Add(single.get(), Written({Cr(0)}), 1.0), 0);
  OwnedOperator three(Make(2, 0, 4));
  AddPair(three.get(), 0, 1, 1.0);
  ASSERT_EQ(Add(three.get(), Written({Cr(1), Cr(0), An(1)}), 1.0), 0);
  OwnedOperator unbalanced(Make(3, 0, 4));
  // Length 4 passes the check on the number of operators, but three creators against one
  // annihilator do not conserve particles, so this reaches a different refusal.
  ASSERT_EQ(Add(unbalanced.get(), Written({Cr(2), Cr(1), Cr(0), An(0)}), 1.0), 0);
  OwnedMatrix rho2(Diagonal({1, 0})), rho3(Diagonal({1, 0, 0}));
  OwnedMatrix wide(zeroMatrix(2, 3, false));
  OwnedCompact compact2(ToCompact(*rho2)), compact3(ToCompact(*rho3)), compactWide(ToCompact(*wide));

  struct Case {
    const OperatorType* O;
    const MatrixType* rho;
    const CompactMatrixType* compact;
    std::string message, dftMessage;
  };
  const std::string square = "ERROR: Density matrix should be a square matrix in ";
  const std::string size =
      "ERROR: Density matrix should have dimensions of NFermion by NFermion of operator in ";
  const std::string conserving = "is not a particle-conserving product on fermion modes";
  // For the shape errors, the dense, compact and old operator forms all report the name
  // MeanFieldOperatorOneElectronMatrix; only the two DFT calls report the other name, hence the
  // second column.
  const Case cases[] = {
      {six.get(), rho3.get(), compact3.get(), kNotReducible, kNotReducible},
      {single.get(), rho2.get(), compact2.get(), kNotReducible, kNotReducible},
      {three.get(), rho2.get(), compact2.get(), kNotReducible, kNotReducible},
      {pair.get(), wide.get(), compactWide.get(), square + "MeanFieldOperatorOneElectronMatrix\n",
       square + "MeanFieldOperatorOneElectronMatrixWithDFTInteraction\n"},
      {pair.get(), rho3.get(), compact3.get(), size + "MeanFieldOperatorOneElectronMatrix\n",
       size + "MeanFieldOperatorOneElectronMatrixWithDFTInteraction\n"},
      {unbalanced.get(), rho3.get(), compact3.get(), conserving, conserving},
  };
  for (const Case& c : cases) {
    // Both results start empty and are shared by all six calls of a case, so anything a refused
    // call left behind shows up in the null checks.
    OperatorType R{};
    CompactMatrixType M{};
    auto expectMessage = [&](const std::string& message, auto&& call) {
      const std::string text = CapturedStdout([&] { EXPECT_EQ(call(), 1); });
      EXPECT_NE(text.find(message), std::string::npos) << text;
      EXPECT_EQ(R.l, nullptr);
      EXPECT_EQ(M.Data, nullptr);
    };
    expectMessage(c.message, [&] { return MeanFieldOperator(*c.O, &R, *c.rho, true); });
    expectMessage(c.message, [&] { return MeanFieldOperator(*c.O, &R, *c.compact, false); });
    expectMessage(c.message, [&] { return MeanFieldOperatorOneElectronMatrix(*c.O, &M, *c.compact); });
    expectMessage(c.dftMessage,
                  [&] { return MeanFieldOperatorOneElectronMatrixWithDFTInteraction(*c.O, &M, *c.compact); });
    expectMessage(c.message, [&] { return MeanFieldOperatorOld(*c.O, &R, *c.compact); });
    expectMessage(c.dftMessage, [&] { return MeanFieldOperatorWithDFTInteractionOld(*c.O, &R, *c.compact); });
  }
  // The partial form refuses when the terms it picked cannot be decoupled, and leaves no result.
  OperatorType R{};
  // Mode 0 occurs in the three-particle term, so that term is picked and cannot be reduced.
  // Position 0 requires the refusal to be the first text printed.
  EXPECT_EQ(CapturedStdout([&] {
              EXPECT_EQ(partialMeanFieldOperator(*six, &R, *rho3, {0}, false), 1);
            }).find(kNotReducible),
            0u);
  EXPECT_EQ(R.l, nullptr);
}
