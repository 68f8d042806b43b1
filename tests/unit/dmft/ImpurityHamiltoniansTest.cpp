// Tests of the impurity Hamiltonians built from bath forms: their one-particle Green's functions
// against the forms' own, the interaction against U n_0 n_1, term lists of small forms compared
// as matrices over all determinants, the mode counts and the refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "dmft/ImpurityHamiltonians.h"
#include "greens/BlockFormsTestHelpers.h"
#include "greens/GreensEvaluation.h"
#include "greens/GreensTestHelpers.h"
#include "kernels/KernelTestUtil.h"

namespace {

using kerneltest::An;
using kerneltest::Cr;
using kerneltest::Term;

// Every stored term of the operator with its coefficient.
std::vector<Term> TermsOf(const OperatorType& O) {
  // Lengths run from 1, so a constant term (length 0) is not collected. Sums that need the
  // constant cannot be built from this list.
  std::vector<Term> terms;
  for (uint32_t L = 1; L <= O.MaxLength; ++L) {
    const OperatorFixedLengthType& T = O.l[L];
    for (uint32_t i = 0; i < T.N; ++i) {
      // The ladder codes of one length lie back to back, L per term. With L = 2, term i = 3 owns
      // codes 6 and 7.
      const kerneltest::Codes codes(T.o + i * L, T.o + (i + 1) * L);
      // Real and complex coefficients sit in different arrays, and the choice is made for each
      // length separately. Reading the array that does not match T.QComplex would give wrong
      // values.
      const cplx x = T.QComplex ? cplx(T.V[i].re, T.V[i].im) : cplx(T.VRe[i], 0);
      terms.push_back({codes, x, T.QComplex != 0});
    }
  }
  return terms;
}

// h(i, j) = <i|H|j> over the one-particle states, by the reference ladder.
Dense OneParticle(const OperatorType& O) {
  // Each term acts on the determinants with a single bit set. A term that needs two particles,
  // such as the interaction, gives nothing on them, so h is independent of U and holds only the
  // quadratic part.
  const size_t n = O.NFermion;
  Dense h{n, n, std::vector<cplx>(n * n)};
  for (const Term& t : TermsOf(O))
    for (size_t j = 0; j < n; ++j) {
      kerneltest::Mask mask = kerneltest::Mask(1) << j;
      double sign;
      // Terms that annihilate the state, or that leave more or fewer than one particle, have no
      // one-particle matrix element. The popcount test also keeps the bit index in the next line
      // well defined, since it is undefined for an empty mask.
      if (!kerneltest::ReferenceApply(t.codes, &mask, &sign) || __builtin_popcount(mask) != 1) continue;
      // Elements are summed rather than assigned, because an operator may hold several terms for
      // the same pair of modes. The position of the bit left in the mask is the row i, the
      // starting bit is the column j.
      h(__builtin_ctz(mask), j) += sign * t.value;
    }
  return h;
}

// The Lanczos chain of h from the unit vector on index 0: diagonal a[1..n] and |b[1..n-1]|.
void LanczosChain(const Dense& h, size_t levels, std::vector<double>* a, std::vector<double>* b) {
  // Requires h to be Hermitian and to have at least one row, and the start vector to reach
  // `levels` independent states. Results are appended, so the vectors must come in empty, and
  // entry 0 of each corresponds to index 1 of a chain record.
  const size_t n = h.rows;
  std::vector<cplx> prev(n), v(n);
  v[0] = 1;
  double beta = 0;
  for (size_t k = 0; k < levels; ++k) {
    std::vector<cplx> w(n);
    for (size_t i = 0; i < n; ++i)
      for (size_t j = 0; j < n; ++j) w[i] += h(i, j) * v[j];
    cplx alpha = 0;
    for (size_t i = 0; i < n; ++i) alpha += std::conj(v[i]) * w[i];
    a->push_back(alpha.real());
    // Subtracting the current and the previous vector is enough to make w orthogonal to all
    // earlier ones when h is Hermitian. In the first pass beta is 0, so the zero vector in prev
    // plays no part.
    for (size_t i = 0; i < n; ++i) w[i] -= alpha * v[i] + beta * prev[i];
    beta = 0;
    for (size_t i = 0; i < n; ++i) beta += std::norm(w[i]);
    // beta is a norm and therefore not negative, which is why the signs of a chain's couplings
    // cannot be recovered here.
    beta = std::sqrt(beta);
    // Leaves before dividing by beta. When the chain is exhausted the last residual is zero up to
    // rounding, and normalizing it would yield noise or a division by zero.
    if (k + 1 == levels) break;
    b->push_back(beta);
    prev = v;
    for (size_t i = 0; i < n; ++i) v[i] = w[i] / beta;
  }
}

std::vector<std::vector<cplx>> Dense2n(const OperatorType& O) {
  // The matrix has 2^NFermion rows, so this is meant for small operators: 7 modes already give 128
  // x 128 entries.
  return kerneltest::DenseMatrix(O.NFermion, TermsOf(O));
}

// Compares the operator with the written term list as matrices over every determinant.
void ExpectSameOperator(const OperatorType& O, unsigned modes, const std::vector<Term>& expected) {
  // Unequal mode counts would give matrices of different size, and the loops below would read past
  // the smaller one. ASSERT leaves only this helper, so a caller continues after a failure,
  // including with its Free calls.
  ASSERT_EQ(O.NFermion, modes);
  const auto got = Dense2n(O);
  const auto want = kerneltest::DenseMatrix(modes, expected);
  for (size_t i = 0; i < got.size(); ++i)
    for (size_t j = 0; j < got.size(); ++j)
      ASSERT_NEAR(std::abs(got[i][j] - want[i][j]), 0, 1e-14) << i << " " << j;
}

Term Hop(double x, unsigned i, unsigned j) {
  // x times c^dagger_i c_j. The codes are listed in the order in which they act, the annihilator
  // first, so the coefficient ends up in h(i, j). For i == j the term is an onsite energy x n_i.
  return {{An(j), Cr(i)}, x, false};
}

void ExpectNearBlock(const Dense& got, const Block& want, double tol) {
  // The entries are compared by flat position, so both sides must store their elements in the same
  // order. The size is asserted first because the loop indexes both with one bound.
  ASSERT_EQ(got.v.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(std::abs(got.v[i] - want[i]), 0, tol) << i;
}

// The n x n block of the resolvent of h on the modes first..first+n-1.
Dense ResolventBlock(const Dense& h, cplx z, size_t first, size_t n) {
  // The resolvent is taken of the whole h and cut afterwards. Cutting h down to the block first
  // would lose the influence of the bath on these modes.
  const Dense X = Resolvent(h, z);
  Dense d{n, n, std::vector<cplx>(n * n)};
  for (size_t r = 0; r < n; ++r)
    for (size_t c = 0; c < n; ++c) d(r, c) = X(first + r, first + c);
  return d;
}

// A star of N levels with random Hermitian onsite blocks and random couplings, A0 = 0, B0 = 1.
BlockAndersonMatrixType RandomBlockStar(uint32_t N, uint32_t n, bool complex, unsigned seed) {
  std::mt19937 gen(seed);
  BlockAndersonMatrixType S;
  S.N = N;
  S.BlockSize = n;
  S.QComplex = complex ? 1 : 0;
  // EXPECT is used because ASSERT cannot appear in a function that returns a value. Init also
  // supplies the zero block A0 and the identity B0, which the loops below leave alone by starting
  // at k = 1. The caller frees the result.
  EXPECT_EQ(InitBlockAndersonMatrix(&S), 0);
  const size_t w = complex ? 2 : 1;
  // Writes a dense block into the packed storage, with w doubles per element. For n = 2 and
  // complex data, block 1 starts at double 8 and its element 3 occupies doubles 14 and 15.
  auto put = [&](double* block, const Dense& d) {
    for (size_t i = 0; i < d.v.size(); ++i) {
      block[w * i] = d.v[i].real();
      if (complex) block[w * i + 1] = d.v[i].imag();
    }
  };
  for (uint32_t k = 1; k <= N; ++k) put(S.A + k * n * n * w, RandomHermitian(n, complex, gen));
  // A star of N levels has N - 1 couplings, one for each bath level, so this loop stops one short
  // of the onsite loop.
  for (uint32_t k = 1; k < N; ++k) put(S.B + k * n * n * w, RandomDense(n, n, complex, gen));
  return S;
}

// Lanczos started on mode 0 must rebuild chain one. Without the interaction nothing links the two
// chains, so the start vector reaches exactly the 4 levels of T1 among the 7 modes and the
// recursion ends there.
TEST(ImpurityHamiltonians, ChainVariantGivesBackChainOneFromTheImpurity) {
  TriDiagonalMatrixType T1 = RandomChain(4, 11);
  TriDiagonalMatrixType T2 = RandomChain(3, 12);
  const double e = 0.3;
  OperatorType H;
  ASSERT_EQ(TriDiagonalMatrixToAndersonImpurityOperator(&H, T1, T2, 2.5, e), 0);
  EXPECT_STREQ(H.Name, "Single Site Anderson Impurity Hamiltonian");
  EXPECT_EQ(H.NFermion, 7u);
  EXPECT_EQ(H.NWord, 1u);
  EXPECT_EQ(H.QComplex, 0u);
  std::vector<double> a, b;
  LanczosChain(OneParticle(H), 4, &a, &b);
  // The extra onsite energy e belongs to the impurity level only; the bath energies checked in the
  // next line must come back unshifted.
  EXPECT_NEAR(a[0], T1.a[1] + e, 1e-13);
  for (int j = 2; j <= 4; ++j) EXPECT_NEAR(a[j - 1], T1.a[j], 1e-12);
  // The recursion yields norms, so the couplings are compared by magnitude.
  for (int j = 1; j <= 3; ++j) EXPECT_NEAR(b[j - 1], std::fabs(T1.b[j]), 1e-12);
  FreeOperator(&H);

  // U n_0 n_1 is the whole difference between two interactions.
  OperatorType H0;
  // H was released above and is built again, this time next to a twin with U = 0. Every term other
  // than the interaction then cancels in the difference.
  ASSERT_EQ(TriDiagonalMatrixToAndersonImpurityOperator(&H, T1, T2, 2.5, e), 0);
  ASSERT_EQ(TriDiagonalMatrixToAndersonImpurityOperator(&H0, T1, T2, 0, e), 0);
  const auto withU = Dense2n(H), without = Dense2n(H0);
  for (size_t i = 0; i < withU.size(); ++i)
    for (size_t j = 0; j < withU.size(); ++j) {
      // The matrix index is the occupation mask, and modes 0 and 1 are the two impurity orbitals.
      // Mask 7 (modes 0, 1, 2) has both filled and gets 2.5, mask 5 (modes 0, 2) gets 0.
      const cplx want = (i == j && (i & 3) == 3) ? 2.5 : 0;
      ASSERT_NEAR(std::abs(withU[i][j] - without[i][j] - want), 0, 1e-13) << i << " " << j;
    }
  FreeOperator(&H);
  FreeOperator(&H0);
  FreeTriDiagonalMatrix(&T1);
  FreeTriDiagonalMatrix(&T2);
}

TEST(ImpurityHamiltonians, StarVariantImpurityGreensFunctions) {
  AndersonMatrixType S1 = RandomStar(4, 21, 0.7, 1.3);
  AndersonMatrixType S2 = RandomStar(3, 22, -0.2, 0.9);
  const double e = -0.4;
  OperatorType H;
  ASSERT_EQ(AndersonMatrixToAndersonImpurityOperator(&H, S1, S2, 1.5, e), 0);
  EXPECT_EQ(H.NFermion, 7u);
  const Dense h = OneParticle(H);
  AndersonMatrixType* stars[2] = {&S1, &S2};
  for (int imp = 0; imp < 2; ++imp) {
    AndersonMatrixType& S = *stars[imp];
    // The operator is already built, so the records can be altered to serve as the reference. A
    // zero constant and unit weight leave the bare impurity element of the resolvent. e is added
    // only now, because the builder received it as its own argument and would otherwise have
    // counted it twice.
    S.a[0] = 0;
    S.b[0] = 1;
    S.a[1] += e;
    for (const auto& [omega, Gamma] : Energies()) {
      // Gamma is a full width, so the imaginary part of the energy is Gamma / 2, matching what the
      // evaluation is given. Row and column imp pick impurity mode 0 for the first star and 1 for
      // the second.
      const cplx z(omega, Gamma / 2);
      EXPECT_NEAR(std::abs(Resolvent(h, z)(imp, imp) - ToStd(EvaluateAndersonMatrix(&S, omega, Gamma))), 0,
                  1e-12);
    }
  }
  FreeOperator(&H);
  FreeAndersonMatrix(&S1);
  FreeAndersonMatrix(&S2);
}

TEST(ImpurityHamiltonians, BlockChainAndStarGreensFunctions) {
  for (bool complex : {false, true}) {
    BlockTriDiagonalMatrixType M = RandomBlockChain(3, 2, complex, complex ? 31 : 32);
    // Block 0 ends where block 1 begins, which makes the start of block 1 the end of the range for
    // either element width. Level 0 of the form is set to constant 0 and weight 1 so that ChainG
    // equals the bare resolvent block.
    std::fill(BlockTriDiagonalABlock(M, 0), BlockTriDiagonalABlock(M, 1), 0.0);
    std::fill(BlockTriDiagonalBBlock(M, 0), BlockTriDiagonalBBlock(M, 1), 0.0);
    // The diagonal of a 2 x 2 block sits at elements 0 and 3. In doubles that is 0 and 3 for real
    // data, 0 and 6 for complex data, where the imaginary halves stay 0.
    for (size_t i = 0; i < 2; ++i) BlockTriDiagonalBBlock(M, 0)[(complex ? 2 : 1) * (3 * i)] = 1;
    BlockAndersonMatrixType S = RandomBlockStar(3, 2, complex, complex ? 33 : 34);
    for (unsigned spin : {0u, 1u}) {
      OperatorType H, HS;
      ASSERT_EQ(BlockTridiagonalMatrixToImpurityHamiltonian(&H, &M, 3, spin, 0, 0), 0);
      ASSERT_EQ(BlockAndersonMatrixToImpurityHamiltonian(&HS, &S, 3, spin, 0, 0), 0);
      EXPECT_STREQ(H.Name, "Impurity Hamiltonian");
      // Three levels of block size 2 make 6 modes, and the spin flag stores every level twice.
      EXPECT_EQ(H.NFermion, spin ? 12u : 6u);
      EXPECT_EQ(H.l[2].QComplex, complex ? 1u : 0u);
      const Dense h = OneParticle(H), hs = OneParticle(HS);
      for (const cplx& z : RandomUpperHalfPlane(3, 35)) {
        // Level 0 holds modes 0, 1 and, with the spin flag, its second copy at modes 2, 3.
        for (size_t first : spin ? std::vector<size_t>{0, 2} : std::vector<size_t>{0}) {
          ExpectNearBlock(ResolventBlock(h, z, first, 2), ChainG(M, z), 1e-11);
          ExpectNearBlock(ResolventBlock(hs, z, first, 2), StarG(S, z), 1e-11);
        }
      }
      FreeOperator(&H);
      FreeOperator(&HS);
    }
    FreeBlockTridiagonalMatrix(&M);
    FreeBlockAndersonMatrix(&S);
  }
}

TEST(ImpurityHamiltonians, TwoChainsOfTwoLevels) {
  // The 9 in slot 0 of each array is the form's constant and weight. It has no place in a
  // Hamiltonian, and the expected list below would not match if it entered.
  TriDiagonalMatrixType T1 = MakeChain({9, 1.5, -0.5}, {9, 0.7});
  TriDiagonalMatrixType T2 = MakeChain({9, 2.5, 0.25}, {9, -0.3});
  OperatorType H;
  ASSERT_EQ(TriDiagonalMatrixToAndersonImpurityOperator(&H, T1, T2, 4, 0.1), 0);
  // The impurities take modes 0 and 1, then the bath of chain one follows at mode 2 and that of
  // chain two at mode 3. The shift 0.1 turns 1.5 into 1.6 and 2.5 into 2.6 and leaves the bath
  // alone.
  ExpectSameOperator(H, 4,
                     {{{An(0), An(1), Cr(1), Cr(0)}, 4, false},
                      Hop(1.6, 0, 0),
                      Hop(2.6, 1, 1),
                      Hop(-0.5, 2, 2),
                      Hop(0.25, 3, 3),
                      Hop(0.7, 0, 2),
                      Hop(0.7, 2, 0),
                      Hop(-0.3, 1, 3),
                      Hop(-0.3, 3, 1)});
  FreeOperator(&H);
  FreeTriDiagonalMatrix(&T1);
  FreeTriDiagonalMatrix(&T2);
}

TEST(ImpurityHamiltonians, TwoStarsOfThreeLevels) {
  AndersonMatrixType S1 = MakeStar({9, 1, 2, 3}, {9, 0.1, 0.2});
  AndersonMatrixType S2 = MakeStar({9, -1, -2, -3}, {9, 0.3, 0.4});
  OperatorType H;
  ASSERT_EQ(AndersonMatrixToAndersonImpurityOperator(&H, S1, S2, 0, 0), 0);
  // The bath of star one fills modes 2 and 3, then star two fills 4 and 5, and every bath mode
  // couples to its own impurity alone. With U = 0 no interaction may contribute to the matrix.
  ExpectSameOperator(H, 6,
                     {Hop(1, 0, 0), Hop(2, 2, 2), Hop(3, 3, 3), Hop(0.1, 0, 2), Hop(0.1, 2, 0),
                      Hop(0.2, 0, 3), Hop(0.2, 3, 0), Hop(-1, 1, 1), Hop(-2, 4, 4), Hop(-3, 5, 5),
                      Hop(0.3, 1, 4), Hop(0.3, 4, 1), Hop(0.4, 1, 5), Hop(0.4, 5, 1)});
  FreeOperator(&H);
  FreeAndersonMatrix(&S1);
  FreeAndersonMatrix(&S2);
}

BADoubleTriDiagonalMatrixType BAForm(std::vector<double> va, std::vector<double> vb, std::vector<double> ca,
                                     std::vector<double> cb) {
  BADoubleTriDiagonalMatrixType M;
  // The vectors carry the unused or constant slot 0 as well, so a chain of N levels comes as N + 1
  // energies and N couplings. A longer vector would be copied past the allocated arrays.
  M.val.N = static_cast<uint32_t>(va.size() - 1);
  M.con.N = static_cast<uint32_t>(ca.size() - 1);
  EXPECT_EQ(InitBADoubleTriDiagonalMatrix(&M), 0);
  std::copy(va.begin(), va.end(), M.val.a);
  std::copy(vb.begin(), vb.end(), M.val.b);
  std::copy(ca.begin(), ca.end(), M.con.a);
  std::copy(cb.begin(), cb.end(), M.con.b);
  // Must follow the copies, since it has to work on the filled chains rather than on the values
  // left by Init. The caller frees the returned form.
  EXPECT_EQ(SetBADoubleTriDiagonalMatrixConVal(&M), 0);
  return M;
}

TEST(ImpurityHamiltonians, BondingAntibondingForms) {
  // Chains of one level: only B, A and their three transformed values.
  BADoubleTriDiagonalMatrixType D1 = BAForm({0, 1}, {0.6}, {0, 2}, {0.8});
  BADoubleTriDiagonalMatrixType D2 = BAForm({0, -1}, {1}, {0, 3}, {1});
  OperatorType H;
  ASSERT_EQ(BADoubleTriDiagonalMatrixToAndersonImpurityOperator(&H, D1, D2, 3, 0.5), 0);
  // B orbitals take modes 0 and 1, A orbitals modes 2 and 3. The last argument is subtracted here,
  // and from the B levels only, whereas the chain and star builders add theirs to the impurity.
  ExpectSameOperator(H, 4,
                     {{{An(0), An(1), Cr(1), Cr(0)}, 3, false},
                      Hop(D1.acvB - 0.5, 0, 0),
                      Hop(D1.acvA, 2, 2),
                      Hop(D1.acvBA, 0, 2),
                      Hop(D1.acvBA, 2, 0),
                      Hop(D2.acvB - 0.5, 1, 1),
                      Hop(D2.acvA, 3, 3),
                      Hop(D2.acvBA, 1, 3),
                      Hop(D2.acvBA, 3, 1)});
  FreeOperator(&H);

  // With a bath: form 1's val levels 2, 3 at modes 4, 5 and con level 2 at mode 6; form 2's at 7.
  BADoubleTriDiagonalMatrixType D3 = BAForm({0, 1, -0.5, -1.5}, {3, 0.6, 0.2}, {0, 2, 3}, {4, 0.8});
  BADoubleTriDiagonalMatrixType D4 = BAForm({0, 1, 2}, {1, 0.5}, {0, 3}, {1});
  ASSERT_EQ(BADoubleTriDiagonalMatrixToAndersonImpurityOperator(&H, D3, D4, 0, 0), 0);
  // Four impurity modes, three bath modes of D3 and one of D4 make 8. The con chain of D4 has a
  // single level and so brings no bath mode.
  const Dense h = OneParticle(H);
  EXPECT_EQ(H.NFermion, 8u);
  EXPECT_NEAR(h(0, 4).real(), D3.bvB0, 1e-15);
  EXPECT_NEAR(h(2, 4).real(), D3.bvA0, 1e-15);
  EXPECT_NEAR(h(4, 5).real(), 0.2, 1e-15);
  EXPECT_NEAR(h(5, 5).real(), -1.5, 1e-15);
  EXPECT_NEAR(h(0, 6).real(), D3.bcB0, 1e-15);
  EXPECT_NEAR(h(2, 6).real(), D3.bcA0, 1e-15);
  EXPECT_NEAR(h(6, 6).real(), 3, 1e-15);
  EXPECT_NEAR(h(7, 7).real(), 2, 1e-15);
  // D4 has equal weights 1 and 1 in its two chains, so B takes the share 1 / sqrt(2) of the first
  // val level, and the coupling 0.5 appears as about 0.354.
  EXPECT_NEAR(h(1, 7).real(), 0.5 / std::sqrt(2.0), 1e-15);
  FreeOperator(&H);
  FreeBADoubleTriDiagonalMatrix(&D1);
  FreeBADoubleTriDiagonalMatrix(&D2);
  FreeBADoubleTriDiagonalMatrix(&D3);
  FreeBADoubleTriDiagonalMatrix(&D4);
}

TEST(ImpurityHamiltonians, SpinFlagNumberingAndLevelsBeyondTheChain) {
  BlockTriDiagonalMatrixType M = RandomBlockChain(2, 2, false, 41);
  OperatorType H;
  // Four levels asked of a chain of two: terms for two, modes for four.
  ASSERT_EQ(BlockTridiagonalMatrixToImpurityHamiltonian(&H, &M, 4, 1, 0, 0), 0);
  // 4 levels x 2 orbitals x 2 copies. A mode number is 4 * level + 2 * copy + orbital, with the
  // level counted from 0.
  EXPECT_EQ(H.NFermion, 16u);
  const Dense h = OneParticle(H);
  const Dense A1 = ChainBlock(M, true, 1), A2 = ChainBlock(M, true, 2), B1 = ChainBlock(M, false, 1);
  for (size_t r = 0; r < 2; ++r)
    for (size_t k = 0; k < 2; ++k)
      for (size_t copy = 0; copy < 2; ++copy) {
        // The comparisons are exact because the block elements should arrive as coefficients
        // without arithmetic. Copy 1 of orbital 1 on the first level is mode 3, and the same
        // orbital on the second level is mode 7.
        EXPECT_EQ(h(2 * copy + r, 2 * copy + k), A1(r, k));
        EXPECT_EQ(h(4 + 2 * copy + r, 4 + 2 * copy + k), A2(r, k));
        EXPECT_EQ(h(2 * copy + r, 4 + 2 * copy + k), B1(r, k));
        EXPECT_EQ(h(4 + 2 * copy + k, 2 * copy + r), B1(r, k));
        EXPECT_EQ(h(r, 2 + k), cplx(0));  // copies do not mix
      }
  // Modes 8 to 15 belong to the two levels the chain does not have. They are counted in the
  // operator, but no term may create a particle on them.
  for (size_t i = 8; i < 16; ++i)
    for (size_t j = 0; j < 16; ++j) EXPECT_EQ(h(i, j), cplx(0));
  FreeOperator(&H);
  FreeBlockTridiagonalMatrix(&M);
}

TEST(ImpurityHamiltonians, RequestedModeCounts) {
  BlockTriDiagonalMatrixType M = RandomBlockChain(2, 1, false, 51);
  BlockAndersonMatrixType S = RandomBlockStar(2, 1, false, 52);
  const std::string warning =
      "Warning in BlockTridiagonalMatrixToImpurityHamiltonian\n"
      "Function called with NFermion=%R, but total number of Fermions must be larger than 5\n"
      "Number of Fermions enlarged\n";
  auto withR = [&](unsigned R) {
    // Works on a copy, so the template keeps its placeholder for the next case.
    return std::string(warning).replace(warning.find("%R"), 2, std::to_string(R));
  };
  // Q = m0 + B L = 3 + 2.
  const struct {
    unsigned R;
    uint32_t modes;
    bool chainWarns, starWarns;
  } cases[] = {{0, 5, false, false}, {4, 5, true, true}, {5, 5, true, false}, {9, 9, false, false}};
  // A request of 0 means no wish and stays silent, and a larger request such as 9 is taken as it
  // is. The builders differ at equality: for R = 5 the chain builder warns although the count
  // stays 5, the star builder does not. The star's text names the chain builder too.
  for (const auto& c : cases) {
    OperatorType H;
    EXPECT_EQ(CapturedStdout(
                  [&] { EXPECT_EQ(BlockTridiagonalMatrixToImpurityHamiltonian(&H, &M, 2, 0, 3, c.R), 0); }),
              c.chainWarns ? withR(c.R) : "");
    EXPECT_EQ(H.NFermion, c.modes);
    // The offset of 3 puts the two levels at modes 3 and 4, so their coupling is found there and
    // not at (0, 1).
    EXPECT_EQ(OneParticle(H)(3, 4), ChainBlock(M, false, 1)(0, 0));
    FreeOperator(&H);
    EXPECT_EQ(
        CapturedStdout([&] { EXPECT_EQ(BlockAndersonMatrixToImpurityHamiltonian(&H, &S, 2, 0, 3, c.R), 0); }),
        c.starWarns ? withR(c.R) : "");
    EXPECT_EQ(H.NFermion, c.modes);
    FreeOperator(&H);
  }
  FreeBlockTridiagonalMatrix(&M);
  FreeBlockAndersonMatrix(&S);
}

// The chain is cut behind level 2. Levels 1 and 2 stay in H as modes 0 and 1, levels 3 to 5 go
// into a separate chain, and the link B(2) between them becomes the operator V.
TEST(ImpurityHamiltonians, PerturbationSplit) {
  for (bool complex : {false, true}) {
    BlockTriDiagonalMatrixType M = RandomBlockChain(6, 1, complex, 61);
    auto A = [&](size_t k) { return ChainBlock(M, true, k)(0, 0); };
    auto B = [&](size_t k) { return ChainBlock(M, false, k)(0, 0); };
    OperatorType H, V[1];
    TriDiagonalMatrixType chains[1];
    ASSERT_EQ(BlockTridiagonalMatrixToImpurityHamiltonianPerturbation(&H, V, chains, &M, 2, 5, 0, 0, 0), 0);
    EXPECT_EQ(H.NFermion, 2u);
    const Dense h = OneParticle(H);
    EXPECT_EQ(h(0, 0), A(1));
    EXPECT_EQ(h(1, 1), A(2));
    EXPECT_EQ(h(1, 0), B(1));  // created on the higher level
    EXPECT_EQ(h(0, 1), std::conj(B(1)));
    const std::vector<Term> v = TermsOf(V[0]);
    ASSERT_EQ(v.size(), 1u);
    // V only creates on the last kept orbital, mode 1; the bath side of the link is not part of
    // this operator. That is why it has length 1, and why it is read through TermsOf rather than
    // OneParticle, which would drop it.
    EXPECT_EQ(v[0].codes, kerneltest::Codes{Cr(1)});
    EXPECT_EQ(v[0].value, B(2));
    EXPECT_EQ(V[0].NFermion, 2u);
    // N = end - start = 5 - 2. The chain starts with constant 0 and weight 1 because the strength
    // of the link is already carried by V.
    ASSERT_EQ(chains[0].N, 3u);
    EXPECT_EQ(chains[0].a[0], 0);
    EXPECT_EQ(chains[0].b[0], 1);
    for (size_t i = 1; i <= 3; ++i) EXPECT_EQ(chains[0].a[i], A(2 + i).real());
    // chains[0].b[1] is B(3) and b[2] is B(4). The record is real, so the real parts are what it
    // must hold also for complex blocks.
    for (size_t i = 1; i <= 2; ++i) EXPECT_EQ(chains[0].b[i], B(2 + i).real());
    FreeOperator(&H);
    FreeOperator(&V[0]);
    FreeTriDiagonalMatrix(&chains[0]);
    FreeBlockTridiagonalMatrix(&M);
  }
}

TEST(ImpurityHamiltonians, NaturalImpurityOrbitalLevels) {
  BlockNaturalImpurityOrbitalMatrixType F;
  F.BlockSize = 1;
  F.val.N = 3;
  F.con.N = 2;
  ASSERT_EQ(InitBlockNaturalImpurityOrbitalMatrix(&F), 0);
  double* tmt = static_cast<double*>(F.TMT.Data);
  // Row i, column j holds 4 i + j + 1. The matrix is not symmetric, so swapped indices would show:
  // h(0, 1) is 2 while h(1, 0) is 5.
  for (int i = 0; i < 16; ++i) tmt[i] = 1 + i;
  for (int l = 1; l <= 3; ++l) BlockTriDiagonalABlock(F.val, l)[0] = 10 * l;
  for (int l = 1; l < 3; ++l) BlockTriDiagonalBBlock(F.val, l)[0] = 0.5 * l;
  for (int l = 1; l <= 2; ++l) BlockTriDiagonalABlock(F.con, l)[0] = -10 * l;
  OperatorType H;
  // Levels: 0, 1 from TMT, 2 and 3 the val blocks 2, 3, level 4 con block 2.
  ASSERT_EQ(
      Quietly([&] { return BlockNaturalImpurityOrbitalMatrixToImpurityHamiltonian(&H, &F, 2, 1, 0, 0, 0); }),
      0);
  EXPECT_EQ(H.NFermion, 5u);
  EXPECT_EQ(H.MaxLength, 4u);
  const Dense h = OneParticle(H);
  // Rows and columns 0 to 3 of TMT land on levels 0, 1, 2 and 4. Where both indices are bath
  // levels the chains take over: h(2, 2) is 20 from val block 2 instead of 11, and h(2, 4) is 0
  // instead of 12. The element h(2, 3) = 1 is the second val coupling, 0.5 * 2.
  const double want[5][5] = {
      {1, 2, 3, 0, 4}, {5, 6, 7, 0, 8}, {9, 10, 20, 1, 0}, {0, 0, 1, 30, 0}, {13, 14, 0, 0, -20}};
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) EXPECT_EQ(h(i, j), cplx(want[i][j])) << i << " " << j;
  FreeOperator(&H);
  FreeBlockNaturalImpurityOrbitalMatrix(&F);
}

TEST(ImpurityHamiltonians, Refusals) {
  TriDiagonalMatrixType T1 = MakeChain({0, 1}, {1});
  TriDiagonalMatrixType T2 = MakeChain({0, 1, 2}, {1, 0.5});
  OperatorType H;
  EXPECT_EQ(
      CapturedStdout([&] { EXPECT_EQ(TriDiagonalMatrixToAndersonImpurityOperator(&H, T1, T2, 1, 0), 1); }),
      "Error in TriDiagonalMatrixToAndersonImpurityOperator: each chain needs at least two levels (lengths 1 "
      "and 2)\n");
  AndersonMatrixType S1 = MakeStar({0, 1}, {1});
  AndersonMatrixType S2 = MakeStar({0, 1, 2}, {1, 0.5});
  EXPECT_NE(CapturedStdout([&] {
              // The short star is passed second here, while the short chain above came first, so
              // the length check is exercised on both arguments.
              EXPECT_EQ(AndersonMatrixToAndersonImpurityOperator(&H, S2, S1, 1, 0), 1);
            }).find("AndersonMatrixToAndersonImpurityOperator"),
            std::string::npos);

  BlockTriDiagonalMatrixType M = RandomBlockChain(3, 1, false, 71);
  EXPECT_NE(CapturedStdout([&] {
              EXPECT_EQ(BlockTridiagonalMatrixToImpurityHamiltonian(&H, &M, 0, 0, 0, 0), 1);
            }).find("BlockTridiagonalMatrixToImpurityHamiltonian"),
            std::string::npos);
  OperatorType V[2];
  TriDiagonalMatrixType chains[2];
  auto split = [&](unsigned start, unsigned end) {
    return CapturedStdout([&] {
      EXPECT_EQ(
          BlockTridiagonalMatrixToImpurityHamiltonianPerturbation(&H, V, chains, &M, start, end, 0, 0, 0), 1);
    });
  };
  EXPECT_EQ(split(2, 2), "Not enough bath sites for perturbation method\n");
  // Both conditions are broken here, since level 4 also lies beyond the 3 levels. The exact text
  // shows that the bath check comes before the end check.
  EXPECT_EQ(split(3, 4), "Not enough bath sites for perturbation method\n");
  EXPECT_EQ(
      split(0, 2),
      "Error in BlockTridiagonalMatrixToImpurityHamiltonianPerturbation: start level 0 leaves no orbital "
      "to couple to\n");
  EXPECT_EQ(split(1, 4),
            "Error in BlockTridiagonalMatrixToImpurityHamiltonianPerturbation: end level 4 lies beyond the 3 "
            "levels of the block chain\n");

  BlockNaturalImpurityOrbitalMatrixType F;
  EXPECT_EQ(CapturedStdout([&] {
              EXPECT_EQ(BlockNaturalImpurityOrbitalMatrixToImpurityHamiltonianPerturpation(&H, V, chains, &F,
                                                                                           1, 2, 0, 0, 0),
                        1);
            }),
            "To DO\n");
  EXPECT_EQ(CapturedStdout(
                [&] { EXPECT_EQ(ImpurityGroundState(nullptr, nullptr, 1, nullptr, nullptr, nullptr), 1); }),
            "Hello world\n");
  FreeTriDiagonalMatrix(&T1);
  FreeTriDiagonalMatrix(&T2);
  FreeAndersonMatrix(&S1);
  FreeAndersonMatrix(&S2);
  FreeBlockTridiagonalMatrix(&M);
}

#if !defined(__SANITIZE_ADDRESS__)
// Runs in a child process: a block chain whose terms cannot all be stored once the address
// space is limited. Exits 0 when the builder reported the failure and left H as it was.
[[noreturn]] void TermFailureChild() {
  // Built before the limit is set, so that only the operator's own storage can run out. Ten filled
  // 64 x 64 blocks (four onsite, three couplings and their adjoints) mean 40960 terms, whose
  // coefficients alone take 327680 bytes as doubles.
  BlockTriDiagonalMatrixType M = RandomBlockChain(4, 64, false, 81);
  OperatorType H;
  std::snprintf(H.Name, sizeof H.Name, "untouched");
  AddressSpaceLimit limit(256u << 10);
  // Each exit code names the step that failed: 10 no limit could be set, 11 wrong return value, 12
  // message absent, 13 H was altered.
  if (!limit.ok()) _exit(10);
  // Empties the buffer first, so that text printed earlier does not end up in the captured output.
  std::fflush(stdout);
  StdoutCapture capture;
  const int failed = BlockTridiagonalMatrixToImpurityHamiltonian(&H, &M, 4, 0, 0, 0);
  const std::string message = capture.Text();
  // Lifted before the checks, because building strings and releasing the chain should not depend
  // on the memory still available.
  limit.Lift();
  if (failed != 1) _exit(11);
  if (message.find("failed in BlockTridiagonalMatrixToImpurityHamiltonian\n") == std::string::npos) _exit(12);
  if (std::string(H.Name) != "untouched") _exit(13);
  FreeBlockTridiagonalMatrix(&M);
  _exit(0);
}
#endif

TEST(ImpurityHamiltonians, FailedTermReportsAndReleases) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot be combined with the sanitizer's shadow memory";
#else
  // The statement runs in a process of its own, so the limit cannot affect the tests that follow.
  // The empty pattern accepts whatever the child writes to stderr; only the exit code counts.
  EXPECT_EXIT(TermFailureChild(), testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
