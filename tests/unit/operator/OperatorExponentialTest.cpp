// The operator exponential against the exponential of the operator's matrix on the whole Fock
// space, the group law exp(O) exp(-O) = 1, closed forms on one mode and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/CompactMatrixEigen.h"
#include "core/Owned.h"
#include "operator/BasisTestSupport.h"
#include "operator/FockMatrix.h"
#include "operator/OperatorAlgebra.h"
#include "operator/OperatorExponential.h"
#include "operator/OperatorProduct.h"
#include "operator/OperatorRotation.h"

using namespace fock;

namespace {

using OwnedOperator = Owned<OperatorType, FreeOperator>;
using OwnedCompact = Owned<CompactMatrixType, FreeCompactMatrix>;

using Exponential = int (*)(OperatorType, Complex16, OperatorType*);
// Fixes the ordering predicate so that this form has the same signature as
// HermitianOperatorExponent, and the tests can run both through one function pointer.
int NormalOrdered(OperatorType O, Complex16 z, OperatorType* R) {
  return HermitianOperatorNormalOrderExponent(O, z, R, QDetNotOrderedFcFaBcBa);
}

// exp(z O) on the whole Fock space of O's modes, from the eigen-decomposition of O's matrix.
Matrix DenseExponential(const OperatorType& O, Complex16 z, const std::vector<std::string>& space) {
  // With H = sum_k e_k |k><k|, the result is X(i, j) = sum_k exp(z e_k) v_k(i) conj(v_k(j)). Only
  // the eigenvalues meet z, so a complex z needs no other solver, but O itself must be Hermitian.
  const unsigned n = static_cast<unsigned>(space.size());
  std::map<std::string, unsigned> index;
  for (unsigned i = 0; i < n; ++i) index[space[i]] = i;
  OwnedCompact H(basis::Compact(n, n, true));
  // The index lookups use operator[], which would give an unknown determinant the index 0 without
  // any error. The space must therefore contain every determinant that O reaches.
  for (const auto& [key, v] : OfOperator(O, space))
    basis::Set(H.get(), index[key.first], index[key.second], v);
  OwnedCompact V;
  std::vector<double> e(n);
  // EXPECT and not ASSERT, because gtest's fatal assertions can't be used in a function that
  // returns a value.
  EXPECT_EQ(CompactMatrixEigensystem(H.get(), V.get(), e.data()), 0);
  Matrix X;
  for (unsigned i = 0; i < n; ++i) {
    for (unsigned j = 0; j < n; ++j) {
      Complex16 sum{0.0, 0.0};
      // Eigenvector k is read from row k of V, with the determinant as the column.
      for (unsigned k = 0; k < n; ++k)
        sum += Cexp(z * e[k]) * basis::At(*V, k, i) * Conjugate(basis::At(*V, k, j));
      X[{space[i], space[j]}] = sum;
    }
  }
  return X;
}

// A Hermitian one-particle operator on nf modes with a constant and a term c_2 c+_2 = 1 - n_2.
OperatorType OneParticle(unsigned nf, bool complex, unsigned seed) {
  // Mode 2 is used below, so nf must be at least 3.
  OwnedCompact h(basis::RandomHermitian(nf, complex, seed));
  OperatorType O;
  EXPECT_EQ(CompactMatrixToOneParticleOperator(*h, &O), 0);
  EXPECT_EQ(Add(&O, {}, 0.3), 0);
  // Written annihilator last, so that the exponential has to order it first: 0.3 + 0.7 (1 - n_2) =
  // 1.0 - 0.7 n_2, which shifts both the constant and the matrix of h.
  EXPECT_EQ(Add(&O, Written({An(2), Cr(2)}), 0.7), 0);
  return O;
}

}  // namespace

TEST(OperatorExponential, MatchesTheExponentialOfTheFockSpaceMatrix) {
  struct Case {
    bool complexOperator;
    Complex16 z;
  };
  // The plain form keeps every raw product string (17^4 of them on 4 modes), so it is checked
  // on 3 modes.
  struct Form {
    Exponential exponential;
    // Each factor counts 1 + modes^2 strings: 17^4 = 83521 on 4 modes, but only 10^3 = 1000 on 3.
    unsigned modes;
  };
  for (const Form& form : {Form{NormalOrdered, 4}, Form{HermitianOperatorExponent, 3}}) {
    // Without bosons the Fock space is finite, 2^modes determinants (8 or 16), so nothing is
    // truncated and whole matrices can be compared.
    const auto space = Basis(form.modes, 0, 0);
    // The four cases pair a real and a complex operator with a real and a complex z. A real
    // operator with a complex z must still give a complex result.
    for (const Case& c : {Case{false, {0.8, 0.0}}, Case{false, {0.4, -0.9}}, Case{true, {-1.1, 0.0}},
                          Case{true, {0.4, -0.9}}}) {
      OwnedOperator O(OneParticle(form.modes, c.complexOperator, 17));
      OwnedOperator R;
      ASSERT_EQ(form.exponential(*O, c.z, R.get()), 0);
      // Each mode contributes at most one creation and one annihilation operator to a normal
      // ordered string, hence two per mode.
      EXPECT_EQ(R->MaxLength, 2 * form.modes);
      EXPECT_EQ(R->NFermion, form.modes);
      ExpectSame(OfOperator(*R, space), DenseExponential(*O, c.z, space), 1e-12);
    }
  }
}

// Needs no reference matrix: O commutes with itself, so the two exponentials are exact inverses
// whatever the eigenvectors are.
TEST(OperatorExponential, ExpOTimesExpMinusOIsTheIdentity) {
  OwnedOperator O(OneParticle(4, true, 23));
  OwnedOperator plus, minus, product;
  ASSERT_EQ(NormalOrdered(*O, Complex16{1.0, 0.0}, plus.get()), 0);
  ASSERT_EQ(NormalOrdered(*O, Complex16{-1.0, 0.0}, minus.get()), 0);
  // The product's tables are set up from both factors before the multiplication adds terms to
  // them.
  InitOperatorForMult(product.get(), 2, plus.get(), minus.get());
  // Normal ordering brings equal strings to one form, so that the terms which should cancel meet
  // in the same entry.
  ASSERT_EQ(OperatorMultiplyNormalOrder(product.get(), *plus, *minus, QDetNotOrderedFcFaBcBa), 0);
  OwnedOperator one(Make(4, 0, 0));
  ASSERT_EQ(Add(one.get(), {}, 1.0), 0);
  EXPECT_EQ(QOperatorEqual(product.get(), one.get(), 1e-12), 1u);
}

// These forms rest on n^2 = n, which turns the series into exp(a n) = 1 + (e^a - 1) n.
TEST(OperatorExponential, ClosedFormsOnFewModes) {
  const double e = std::exp(1.0);
  {  // 0.5 n_0: 1 + (e^0.5 - 1) n_0
    OwnedOperator O(Make(1, 0, 2));
    ASSERT_EQ(Add(O.get(), Written({Cr(0), An(0)}), 0.5), 0);
    OwnedOperator R;
    ASSERT_EQ(NormalOrdered(*O, Complex16{1.0, 0.0}, R.get()), 0);
    EXPECT_NEAR(Value(*R, {}).re, 1.0, 1e-15);
    EXPECT_NEAR(Value(*R, Written({Cr(0), An(0)})).re, std::exp(0.5) - 1.0, 1e-15);
    EXPECT_EQ(OperatorTermCount(*R), 2);
  }
  {  // c_0 c+_0 = 1 - n_0: e + (1 - e) n_0
    // Check by occupation: the empty mode gives e, the filled one e + (1 - e) = 1 = exp(0).
    OwnedOperator O(Make(1, 0, 2));
    ASSERT_EQ(Add(O.get(), Written({An(0), Cr(0)}), 1.0), 0);
    OwnedOperator R;
    ASSERT_EQ(NormalOrdered(*O, Complex16{1.0, 0.0}, R.get()), 0);
    EXPECT_NEAR(Value(*R, {}).re, e, 1e-15);
    EXPECT_NEAR(Value(*R, Written({Cr(0), An(0)})).re, 1.0 - e, 1e-15);
  }
  {  // the constant 2 with z = i: cos 2 + i sin 2, keeping the name
    OwnedOperator O(Make(2, 0, 0));
    ASSERT_EQ(Add(O.get(), {}, 2.0), 0);
    OperatorSetName(O.get(), "Two");
    OwnedOperator R;
    ASSERT_EQ(NormalOrdered(*O, Complex16{0.0, 1.0}, R.get()), 0);
    EXPECT_STREQ(R->Name, "Two");
    EXPECT_EQ(R->l[0].QComplex, 1u);
    EXPECT_NEAR(Value(*R, {}).re, std::cos(2.0), 1e-15);
    EXPECT_NEAR(Value(*R, {}).im, std::sin(2.0), 1e-15);
  }
  {  // no terms at all: the constant 1
    OwnedOperator O(Make(3, 0, 0));
    OwnedOperator R;
    ASSERT_EQ(NormalOrdered(*O, Complex16{0.5, 0.5}, R.get()), 0);
    EXPECT_EQ(Value(*R, {}).re, 1.0);
    // The kind of the table follows z and not the value, which is the real number 1 here.
    EXPECT_EQ(R->l[0].QComplex, 1u);  // z has an imaginary part
    EXPECT_EQ(OperatorTermCount(*R), 1);
  }
  {  // e0 n0 + e1 n1: terms of lengths 0, 2 and 4, acting as exp(z (e0 n0 + e1 n1))
    OwnedOperator O(Make(2, 0, 2));
    ASSERT_EQ(Add(O.get(), Written({Cr(0), An(0)}), -0.3), 0);
    ASSERT_EQ(Add(O.get(), Written({Cr(1), An(1)}), 1.2), 0);
    const Complex16 z{0.5, 2.0};
    OwnedOperator R;
    ASSERT_EQ(NormalOrdered(*O, z, R.get()), 0);
    // The product (1 + (exp(-0.3 z) - 1) n_0)(1 + (exp(1.2 z) - 1) n_1) expands to one constant,
    // two number terms and one term of four operators.
    EXPECT_EQ(R->l[0].N, 1u);
    EXPECT_EQ(R->l[2].N, 2u);
    EXPECT_EQ(R->l[4].N, 1u);
    const Matrix M = OfOperator(*R, Basis(2, 0, 0));
    // Determinants are strings of bytes with mode 0 in the highest bit: 0x80 fills mode 0, 0x40
    // mode 1 and 0xc0 both. The empty determinant is one zero byte, so it needs the count
    // constructor; the literal "\0" would convert to a string of length 0.
    const std::string empty(1, '\0'), first(1, '\x80'), both(1, '\xc0');
    // The exponents are the energies of the filled modes; with both filled, -0.3 + 1.2 = 0.9.
    ExpectSame(M,
               {{{empty, empty}, {1.0, 0.0}},
                {{first, first}, Cexp(z * -0.3)},
                {{std::string(1, '\x40'), std::string(1, '\x40')}, Cexp(z * 1.2)},
                {{both, both}, Cexp(z * 0.9)}},
               1e-14);
  }
}

TEST(OperatorExponential, Refusals) {
  OwnedOperator hop(Make(2, 0, 2));
  ASSERT_EQ(Add(hop.get(), Written({Cr(0), An(1)}), 1.0), 0);
  // The number term goes in first, so the pair term sits at index 1, as the message says. This
  // operator is not Hermitian either, so the expected text also fixes that the pair check comes
  // before the Hermiticity check.
  OwnedOperator pair(Make(2, 0, 2));
  ASSERT_EQ(Add(pair.get(), Written({Cr(0), An(0)}), 1.0), 0);
  ASSERT_EQ(Add(pair.get(), Written({Cr(0), Cr(1)}), 1.0), 0);
  // This operator and the next hold no terms: the boson count and the maximum length alone are
  // enough for a refusal.
  OwnedOperator boson(Make(1, 1, 2));
  OwnedOperator three(Make(2, 0, 3));
  OwnedOperator single(Make(2, 0, 2));
  ASSERT_EQ(Add(single.get(), Written({Cr(1)}), 1.0), 0);
  struct Case {
    // Borrowed from the owners above, which must outlive the table.
    const OperatorType* O;
    std::string message;
  };
  const Case cases[] = {
      {hop.get(), "OperatorExponent failed, operator of length 2 should be Hermitian\n"},
      {pair.get(),
       "OperatorExponent failed, operator of length 2 at index 1 consists of two creation or two "
       "annihilation "
       "operators\n"},
      {boson.get(),
       "OperatorExponent failed, tried to take the exponent of an operator with bosons Nboson=1\n"},
      {three.get(), "OperatorExponent failed, tried to take the exponent of an operator with max Length 3\n"},
      {single.get(),
       "OperatorExponent failed, tried to take the exponent of an operator with single creation or "
       "annihilation "
       "operators MaxLength=2 and there are 1 elements of length 1\n"},
  };
  for (const Case& c : cases) {
    for (Exponential exponential : {Exponential{NormalOrdered}, Exponential{HermitianOperatorExponent}}) {
      // Zeroed, so that the null check on R.l below holds both when a refusal leaves R untouched
      // and when it releases what it built.
      OperatorType R{};
      const std::string text = CapturedStdout([&] {
        EXPECT_EQ(exponential(*c.O, Complex16{1.0, 0.0}, &R), 1);
      });
      // Only the start is compared, since a refusal may print more after its message, as the
      // hopping case does.
      EXPECT_EQ(text.substr(0, c.message.size()), c.message);
      EXPECT_EQ(R.l, nullptr);
    }
  }
  // The refused one-particle matrix is printed after the message.
  const std::string text = CapturedStdout([&] {
    OperatorType R{};
    NormalOrdered(*hop, Complex16{1.0, 0.0}, &R);
  });
  EXPECT_GT(text.size(), cases[0].message.size());
}
