// Matrix elements between state lists and over operator lists against dense matrices of the
// term lists, eigenstate lists, and the expectation and spread tables.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "DenseEigen.h"
#include "KernelTestUtil.h"
#include "TestSupport.h"
#include "kernels/MatrixElements.h"

namespace {

using namespace kerneltest;

// Checks matrix elements, expectation values and spreads computed from stored wave functions
// against references built from the same term lists. A term list becomes both an operator and a
// dense matrix, a map of coefficients becomes both a wave function and a dense vector, and the two
// routes must agree. The bra is conjugated here, and looking up its masks cannot fail because
// DenseApply writes an entry for each of the 2^n occupations. Refused calls are checked by return
// code, printed message and, for one matrix, unchanged content.
cplx DenseElement(const std::vector<std::vector<cplx>>& H, const State& bra, const State& ket) {
  const State Hket = DenseApply(H, ket);
  cplx s = 0;
  for (const auto& [m, c] : bra) s += std::conj(c) * Hket.at(m);
  return s;
}

TEST(PsiPrimeOperatorPsiMatrix, EqualsDenseElementsForBothMatrixKinds) {
  const unsigned n = 6;
  // Without Hermitian partners <i|O|j> and <j|O|i> are unrelated, so swapping bra and ket would
  // show up. Mixed makes the operator use real and complex tables together.
  const auto terms = RandomOperatorTerms(n, Kind::Mixed, 5, false);
  const auto H = DenseMatrix(n, terms);
  OperatorType O = BuildOperator(n, 0, terms);
  std::vector<State> braS = {RandomState(n, true, 1), RandomState(n, false, 2), RandomState(n, true, 3)};
  std::vector<State> ketS = {RandomState(n, false, 4), RandomState(n, true, 5)};
  std::vector<WaveFunctionType> bra, ket;
  // The flags follow the RandomState calls above: bra 1 and ket 0 are real, the others complex.
  // The pairs therefore cover real with real, real with complex and complex with complex.
  for (size_t i = 0; i < braS.size(); ++i) bra.push_back(MakeState(n, braS[i], i != 1));
  for (size_t j = 0; j < ketS.size(); ++j) ket.push_back(MakeState(n, ketS[j], j == 1));
  // With IsComplex 0 the elements still have imaginary parts, but only their real parts are stored
  // and compared.
  for (int complex : {1, 0}) {
    MatrixType M;
    M.Ni = 3;
    M.Nj = 2;
    M.IsComplex = complex;
    ASSERT_EQ(InitMatrix(&M), 0);
    ASSERT_EQ(PsiPrimeOperatorPsiMatrix(O, bra, ket, &M), 0);
    for (unsigned i = 0; i < 3; ++i) {
      for (unsigned j = 0; j < 2; ++j) {
        const cplx expected = DenseElement(H, braS[i], ketS[j]);
        EXPECT_NEAR(M.Re[i][j], expected.real(), 1e-12);
        if (complex) {
          EXPECT_NEAR(M.Im[i][j], expected.imag(), 1e-12);
        }
      }
    }
    FreeMatrix(&M);
  }
  // Starting from NAN makes an output that is never written fail the comparisons below.
  double re = NAN, im = NAN;
  PsiPrimeOperatorPsi(O, bra[0], ket[1], &re, &im);
  const cplx e01 = DenseElement(H, braS[0], ketS[1]);
  EXPECT_NEAR(re, e01.real(), 1e-12);
  EXPECT_NEAR(im, e01.imag(), 1e-12);

  // A list shorter than the matrix and a matrix without storage are refused untouched.
  MatrixType big;
  // Four rows ask for one more bra than the three in the list.
  big.Ni = 4;
  big.Nj = 2;
  ASSERT_EQ(InitMatrix(&big), 0);
  // A marker value: finding 7.0 after the refused call shows that this element was not
  // overwritten.
  big.Re[0][0] = 7.0;
  MatrixType bare;
  bare.Ni = 2;
  bare.Nj = 2;
  const std::string out = CapturedStdout([&] {
    EXPECT_EQ(PsiPrimeOperatorPsiMatrix(O, bra, ket, &big), 1);
    // A raw pointer carries no length, so this refusal has to come from the matrix, which never
    // went through InitMatrix.
    EXPECT_EQ(PsiOperatorPsiMatrix(O, bra.data(), &bare), 1);
  });
  EXPECT_NE(out.find("Error in PsiPrimeOperatorPsiMatrix"), std::string::npos) << out;
  EXPECT_EQ(big.Re[0][0], 7.0);
  FreeMatrix(&big);
  // No columns: nothing is applied, even with null lists.
  MatrixType none;
  none.Ni = 3;
  EXPECT_EQ(PsiPrimeOperatorPsiMatrix(O, static_cast<const WaveFunctionType*>(nullptr), nullptr, &none), 0);

  FreeOperator(&O);
  for (auto& f : bra) WaveFunctionFree(&f);
  for (auto& f : ket) WaveFunctionFree(&f);
}

TEST(PsiOperatorPsiMatrix, EigenstatesGiveTheDiagonalOfEigenvalues) {
  const auto terms = HubbardDimerTerms(1.0, 4.0);
  const Eigen e = SectorEigen(4, 2, terms);
  OperatorType H = BuildOperator(4, 0, terms);
  std::vector<WaveFunctionType> states;
  for (unsigned k = 0; k < e.values.size(); ++k) states.push_back(MakeState(4, EigenState(e, k), false));
  MatrixType M;
  M.Ni = M.Nj = static_cast<uint32_t>(states.size());
  ASSERT_EQ(InitMatrix(&M), 0);
  ASSERT_EQ(PsiOperatorPsiMatrix(H, states, &M), 0);
  for (unsigned i = 0; i < M.Ni; ++i) {
    // Off the diagonal the element is e_j times the overlap of states i and j, which is 0 for
    // orthogonal eigenvectors.
    for (unsigned j = 0; j < M.Nj; ++j) EXPECT_NEAR(M.Re[i][j], i == j ? e.values[i] : 0.0, 1e-12);
  }
  FreeMatrix(&M);

  const auto E = expectationValuesSingleOperator(states, H, 1e-10);
  const auto sigma = sigmaValues(states, H);
  ASSERT_EQ(E.size(), states.size());
  for (size_t k = 0; k < states.size(); ++k) {
    EXPECT_NEAR(E[k], e.values[k], 1e-12);
    // In an eigenstate the variance is 0 up to rounding, which may fall slightly below 0, where a
    // bare square root gives NaN. The root also enlarges the error, 1e-14 becoming 1e-7, hence the
    // looser 1e-6.
    EXPECT_FALSE(std::isnan(sigma[k]));
    EXPECT_NEAR(sigma[k], 0.0, 1e-6);
  }
  // The eigenvalue 0 of the dimer (the triplet) is cut to exactly 0 by the tolerance.
  bool sawZero = false;
  for (size_t k = 0; k < states.size(); ++k) {
    if (std::fabs(e.values[k]) < 1e-10) {
      EXPECT_EQ(E[k], 0.0);
      sawZero = true;
    }
  }
  // Without this the loop could pass without having met a zero eigenvalue.
  EXPECT_TRUE(sawZero);
  FreeOperator(&H);
  for (auto& f : states) WaveFunctionFree(&f);
}

TEST(ExpectationTables, NonHermitianOperatorWarnsAndSpreadFollowsDefinition) {
  // psi = a|10> + b|01>: n_0 has <n> = a^2 and spread sqrt(a^2 - a^4).
  const double a = 0.6, b = 0.8;
  // Mask 0x1 is mode 0 and 0x2 is mode 1. The state is normalized, 0.36 + 0.64 = 1, so the spread
  // below is sqrt(0.36 - 0.1296) = 0.48.
  std::vector<WaveFunctionType> states = {MakeState(2, {{0x1, a}, {0x2, b}}, false)};
  OperatorType N0 = BuildOperator(2, 0, {{{An(0), Cr(0)}, 1.0, false}});
  const auto sigma = sigmaValues(states, N0);
  EXPECT_NEAR(sigma[0], std::sqrt(a * a - a * a * a * a), 1e-13);
  // This hop from mode 1 to mode 0 lacks its adjoint, so it is not Hermitian. It turns b|01> into
  // b|10>, and the overlap with the state gives a * b = 0.48.
  OperatorType up = BuildOperator(2, 0, {{{An(1), Cr(0)}, 1.0, false}});
  OperatorSetName(&up, "Hop");
  StdoutCapture capture;
  const auto E = expectationValuesSingleOperator(states, up, 0.0);
  // The empty third list has no entry for the one state; the result still has an element for it,
  // set to NaN.
  const auto shortE = sigmaValues(states, up, {});
  const std::string out = capture.Text();
  EXPECT_NE(out.find("Warning: ExpectationValues called with non-Hermetian OperatorHop. The results will "
                     "probably be rubbish.\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Error in sigmaValues"), std::string::npos) << out;
  EXPECT_NEAR(E[0], a * b, 1e-14);
  EXPECT_TRUE(std::isnan(shortE[0]));
  FreeOperator(&N0);
  FreeOperator(&up);
  WaveFunctionFree(&states[0]);
}

// <psi|A_l^+ O A_i|psi> with A_i = c_i, from dense matrices of c_i and O.
TEST(PsiOppListOperatorOppListPsi, EqualsDenseProductsAndMirrors) {
  const unsigned n = 5;
  const auto terms = RandomOperatorTerms(n, Kind::Complex, 9, true);
  const auto H = DenseMatrix(n, terms);
  std::vector<OperatorType> ops;
  std::vector<std::vector<std::vector<cplx>>> C;
  for (unsigned i = 0; i < n; ++i) {
    ops.push_back(BuildOperator(n, 0, {{{An(i)}, 1.0, false}}));
    C.push_back(DenseMatrix(n, {{{An(i)}, 1.0, false}}));
  }
  std::vector<OperatorType*> A;
  // Pointers are taken only after ops is complete, since a later push_back could move the elements
  // and leave them dangling.
  for (auto& o : ops) A.push_back(&o);
  OperatorType O = BuildOperator(n, 0, terms);
  OperatorType Oreal = BuildOperator(n, 0, RandomOperatorTerms(n, Kind::Real, 10, true));
  const auto Hreal = DenseMatrix(n, RandomOperatorTerms(n, Kind::Real, 10, true));
  const State psiS = RandomState(n, true, 11);
  WaveFunctionType psi = MakeState(n, psiS, true);
  // Moving c_l^+ onto the bra gives <c_l psi|O|c_i psi>. The row index i thus belongs to the ket
  // and the column index l to the bra.
  auto expected = [&](const std::vector<std::vector<cplx>>& Hm, unsigned i, unsigned l) {
    const State ci = DenseApply(C[i], psiS), cl = DenseApply(C[l], psiS);
    return DenseElement(Hm, cl, ci);
  };
  for (int complex : {1, 0}) {
    for (int threads : {1, 3}) {
      Threads t(threads);
      CompactMatrixType M;
      M.Ni = M.Nj = n;
      M.IsComplex = complex;
      ASSERT_EQ(InitCompactMatrix(&M), 0);
      ASSERT_EQ(PsiOppListOperatorOppListPsi(psi, A, complex ? O : Oreal, &M), 0);
      // Rows are contiguous and complex entries are stored as real, imaginary pairs. With n = 5,
      // element (1, 2) is entry 7: d[7] when real, d[14] and d[15] when complex.
      const double* d = static_cast<const double*>(M.Data);
      for (unsigned i = 0; i < n; ++i) {
        for (unsigned l = 0; l < n; ++l) {
          // O is Hermitian, so (l, i) is the conjugate of (i, l). Looping over both triangles also
          // catches a wrong sign of the imaginary part in one of them.
          const cplx want = expected(complex ? H : Hreal, i, l);
          if (complex) {
            EXPECT_NEAR(std::abs(cplx(d[2 * (i * n + l)], d[2 * (i * n + l) + 1]) - want), 0.0, 1e-12);
          } else {
            EXPECT_NEAR(d[i * n + l], want.real(), 1e-12);
          }
        }
      }
      FreeCompactMatrix(&M);
    }
  }
  // Too short a list is refused.
  CompactMatrixType M;
  // Six rows and columns against a list of five operators.
  M.Ni = M.Nj = n + 1;
  ASSERT_EQ(InitCompactMatrix(&M), 0);
  const std::string printed =
      CapturedStdout([&] { EXPECT_EQ(PsiOppListOperatorOppListPsi(psi, A, O, &M), 1); });
  EXPECT_NE(printed.find("Error in PsiOppListOperatorOppListPsi"), std::string::npos);
  FreeCompactMatrix(&M);
  for (auto& o : ops) FreeOperator(&o);
  FreeOperator(&O);
  FreeOperator(&Oreal);
  WaveFunctionFree(&psi);
}

}  // namespace
