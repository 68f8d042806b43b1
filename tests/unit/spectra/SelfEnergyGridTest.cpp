// Self-energies summed from block response functions and the spectra of orbitals dressed with
// them, checked against closed forms of one orbital.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "TestSupport.h"
#include "core/CompactMatrix.h"
#include "core/Owned.h"
#include "greens/BlockListOfPoles.h"
#include "spectra/SelfEnergyGrid.h"

namespace {

using cplx = std::complex<double>;
using OwnedMatrix = Owned<CompactMatrixType, FreeCompactMatrix>;
using OwnedPoles = Owned<BlockListOfPoles, FreeBlockListOfPoles>;

// A real block pole list of block size n: constant block a0 * identity and poles E_k with weights
// W_k * identity.
void MakePoles(BlockListOfPoles* P, uint32_t n, double a0, const std::vector<double>& E,
               const std::vector<double>& W) {
  // The sizes and the kind go in first, because InitBlockListOfPoles receives nothing but the
  // record and has to find them there; energies, weights and a0 can be written only after it has
  // succeeded.
  P->N = static_cast<uint32_t>(E.size());
  P->BlockSize = n;
  P->QComplex = 0;
  ASSERT_EQ(InitBlockListOfPoles(P), 0);
  for (size_t k = 0; k < E.size(); k++) {
    BlockListOfPolesEnergy(*P, k) = E[k];
    // The stride n + 1 walks the diagonal: for n = 2 the entries 0 and 3 are set, and the
    // off-diagonal ones stay as the initialisation left them.
    for (uint32_t j = 0; j < n; j++) BlockListOfPolesWeight(*P, k)[j * n + j] = W[k];
  }
  for (uint32_t j = 0; j < n; j++) P->a0[j * n + j] = a0;
}

// A borrowing record of the form (never frees it).
ResponsefunctionType Record(BlockListOfPoles* P) {
  // The record holds a bare pointer, so the pole list must outlive it; the tests declare the
  // owning OwnedPoles first. The letter in Type has to agree with what Representation points to.
  ResponsefunctionType R;
  R.Type = 'l';
  R.IsBlock = true;
  R.Representation = P;
  return R;
}

// Reads element (j, k) of a complex matrix stored by rows as pairs of real and imaginary part:
// with Nj = 2, element (1, 0) lies in doubles 4 and 5. A real matrix has no such pairs and must
// not be passed.
cplx At(const CompactMatrixType* M, size_t j, size_t k) {
  const double* x = static_cast<const double*>(M->Data);
  return {x[2 * (j * M->Nj + k)], x[2 * (j * M->Nj + k) + 1]};
}

// A complex d x d matrix with the given values (row by row).
void FillComplex(CompactMatrixType* M, uint32_t d, const std::vector<cplx>& values) {
  // IsComplex must be set before the allocation, since the loop below writes two doubles per
  // element. The list may hold at most d * d values.
  M->Ni = M->Nj = d;
  M->IsComplex = 1;
  ASSERT_EQ(InitCompactMatrix(M), 0);
  double* x = static_cast<double*>(M->Data);
  for (size_t i = 0; i < values.size(); i++) {
    x[2 * i] = values[i].real();
    x[2 * i + 1] = values[i].imag();
  }
}

}  // namespace

// The expected value is the sum of v_j Im(M_jk) v_k. With v = (1, 2) and imaginary parts 2, -1,
// 0.5, 4 the terms are 2, -2, 1 and 16, so 17; the real parts must not enter.
TEST(SelfEnergyGrid, ImExpectationValueSumsTheImaginaryParts) {
  OwnedMatrix M;
  FillComplex(M.get(), 2, {{1, 2}, {3, -1}, {0, 0.5}, {7, 4}});
  EXPECT_DOUBLE_EQ(ImExpectationValue(*M, {1, 2}), 2 - 2 + 1 + 16);
  EXPECT_DOUBLE_EQ(ImExpectationValue(M.get(), {1}), 2.0);  // only the leading block counts
  EXPECT_EQ(ImExpectationValue(*M, {}), 0.0);
  // Three coefficients do not fit a 2 x 2 matrix, and the refusal shows as NaN because the
  // function returns a plain double.
  Quietly([&] { EXPECT_TRUE(std::isnan(ImExpectationValue(*M, {1, 1, 1}))); });
}

TEST(SelfEnergyGrid, ZeroSelfEnergyGivesALorentzianOfEitherBroadening) {
  OwnedPoles P;
  MakePoles(P.get(), 1, 0, {0.5}, {0});
  ResponsefunctionType R = Record(P.get());
  const std::vector<ResponsefunctionType*> list = {&R};
  OwnedMatrix zero;
  FillComplex(zero.get(), 1, {0});
  const double eps = 0.3, v = 0.7, eta = 0.05, Gamma = 0.08;
  double sumEta = 0, sumGamma = 0;
  const double dE = 0.001;
  // The window has to be wide because Lorentzian tails fall slowly: beyond +-200 about 2 * 0.49 *
  // 0.05 / 200 = 2.5e-4 of the first area is lost, within the 1e-3 allowed below. The step is
  // small against both half widths.
  for (double w = -200; w <= 200; w += dE) {
    const double a = EvaluateResponseFunction(w, eta, 0.4, {eps}, list, {v});
    const double b = EvaluateResponseFunction(w, Gamma, {eps}, *zero, {v});
    ASSERT_NEAR(a, v * v * eta / ((eps - w) * (eps - w) + eta * eta), 1e-12);
    const double g = Gamma / 2;
    ASSERT_NEAR(b, v * v * g / ((eps - w) * (eps - w) + g * g), 1e-12);
    sumEta += a * dE;
    sumGamma += b * dE;
  }
  // The area is pi v^2, about 1.539, whatever the width, so both sums share one target.
  EXPECT_NEAR(sumEta, M_PI * v * v, 1e-3);
  EXPECT_NEAR(sumGamma, M_PI * v * v, 1e-3);
}

// The self-energy W / (w - E + i Gamma/2) is added to the orbital energy before inversion. At w =
// 1.2, on the pole, it is 0.6 / 0.15i = -4i; the denominator becomes -1.6 - 4.02i and the result
// 1.69 * 4.02 / 18.72, about 0.363. Another sample point, -0.4, is the bare orbital energy.
TEST(SelfEnergyGrid, OnePoleSelfEnergyMatchesItsClosedForm) {
  const double W = 0.6, E = 1.2, Gamma = 0.3, eta = 0.02, eps = -0.4, v = 1.3;
  OwnedPoles P;
  MakePoles(P.get(), 1, 0, {E}, {W});
  ResponsefunctionType R = Record(P.get());
  for (double w : {-2.0, -0.4, 0.3, 1.2, 2.5}) {
    const cplx want = v * v / (eps - w - cplx(0, eta) + W / (w - E + cplx(0, Gamma / 2)));
    EXPECT_NEAR(EvaluateResponseFunction(w, eta, Gamma, {eps}, {&R}, {v}), want.imag(), 1e-12) << w;
  }
}

// A shift moves a self-energy up in energy, so its function is evaluated at w minus the shift: at
// w = 0 the first is taken at -0.25 and the second at 0.6.
TEST(SelfEnergyGrid, ShiftedSumEqualsShiftedEvaluationsAdded) {
  OwnedPoles A, B;
  MakePoles(A.get(), 2, 0.1, {-0.5, 0.7}, {0.3, 0.2});
  MakePoles(B.get(), 2, 0, {0.2}, {0.45});
  ResponsefunctionType RA = Record(A.get()), RB = Record(B.get());
  const std::vector<double> shifts = {0.25, -0.6};
  for (double w : {-1.0, 0.0, 0.9}) {
    CompactMatrixType* sum = EvaluateSelfEnergy(w, 0.2, {&RA, &RB}, shifts);
    CompactMatrixType* a = EvaluateSelfEnergy(w - shifts[0], 0.2, {&RA});
    CompactMatrixType* b = EvaluateSelfEnergy(w - shifts[1], 0.2, {&RB});
    ASSERT_TRUE(sum && a && b);
    ASSERT_EQ(sum->Ni, 2u);
    for (size_t j = 0; j < 2; j++)
      for (size_t k = 0; k < 2; k++)
        EXPECT_NEAR(std::abs(At(sum, j, k) - At(a, j, k) - At(b, j, k)), 0, 1e-14);
    // Zero shifts are compared with the unshifted overload exactly, without a tolerance.
    CompactMatrixType* unshifted = EvaluateSelfEnergy(w, 0.2, {&RA, &RB}, {0, 0});
    CompactMatrixType* plain = EvaluateSelfEnergy(w, 0.2, {&RA, &RB});
    EXPECT_EQ(At(unshifted, 1, 1), At(plain, 1, 1));
    // The caller owns the returned matrices, both the data and the struct itself, hence the
    // variant that releases the pointer too.
    for (CompactMatrixType* m : {sum, a, b, unshifted, plain}) FreeCompactMatrixIncludingPointer(m);
  }
}

TEST(SelfEnergyGrid, RefusesInputOfTheWrongSizeOrKind) {
  OwnedPoles one, two;
  MakePoles(one.get(), 1, 0, {0.5}, {0.1});
  MakePoles(two.get(), 2, 0, {0.5}, {0.1});
  ResponsefunctionType R1 = Record(one.get()), R2 = Record(two.get());
  // The copy shares the pole list of R1 and differs in the block flag alone, so a refusal can come
  // from nothing else.
  ResponsefunctionType scalar = R1;
  scalar.IsBlock = false;
  Quietly([&] {
    // In order: an empty list, block sizes 1 and 2 mixed, a response function that is not a block,
    // two shifts for one function, and two orbitals against a 1 x 1 self-energy.
    EXPECT_EQ(EvaluateSelfEnergy(0, 0.1, {}), nullptr);
    EXPECT_EQ(EvaluateSelfEnergy(0, 0.1, {&R1, &R2}), nullptr);
    EXPECT_EQ(EvaluateSelfEnergy(0, 0.1, {&scalar}), nullptr);
    EXPECT_EQ(EvaluateSelfEnergy(0, 0.1, {&R1}, {0, 1}), nullptr);
    EXPECT_TRUE(std::isnan(EvaluateResponseFunction(0, 0.1, 0.1, {0, 0}, {&R1}, {1, 1})));
    // One orbital matches the row count of this 1 x 2 matrix and two match its column count; both
    // must fail, so checking a single dimension would not do.
    OwnedMatrix rect;
    rect->Ni = 1;
    rect->Nj = 2;
    ASSERT_EQ(InitCompactMatrix(rect.get()), 0);
    EXPECT_TRUE(std::isnan(EvaluateResponseFunction(0, 0.1, {0}, *rect, {1})));
    EXPECT_TRUE(std::isnan(EvaluateResponseFunction(0, 0.1, {0, 0}, *rect, {1, 1})));
  });
  EXPECT_EQ(BlockResponsefunctionSize(&R2), 2);
  EXPECT_EQ(BlockResponsefunctionSize(&scalar), -1);
}

// The matrix to invert is eps + Sigma - w - i eta = 0.5 + 0.5 - 1 - 0i, exactly zero, because
// these numbers have exact binary forms. A nonzero broadening would make it invertible.
TEST(SelfEnergyGrid, SingularShiftedMatrixGivesNaNAndSigmaStaysUnchanged) {
  OwnedMatrix real;  // a real Sigma counts as complex with zero imaginary parts
  real->Ni = real->Nj = 1;
  ASSERT_EQ(InitCompactMatrix(real.get()), 0);
  static_cast<double*>(real->Data)[0] = 0.5;
  double value = 0;
  const std::string text =
      CapturedStdout([&] { value = EvaluateResponseFunction(1.0, 0.0, {0.5}, *real, {1}); });
  EXPECT_TRUE(std::isnan(value));
  EXPECT_NE(text.find("failed in CompactMatrixInverse with INFO"), std::string::npos);
  // The evaluation is complex although Sigma is real, so value and kind are both checked: neither
  // a conversion nor a failed inversion may reach the caller's matrix.
  EXPECT_EQ(static_cast<double*>(real->Data)[0], 0.5);
  EXPECT_EQ(real->IsComplex, 0);
  // Away from the singular energy the real Sigma acts as an energy shift.
  const double w = 2.0, g = 0.1;
  // Passing 2 * g makes g the half width. The level sits at 0.5 + 0.5 = 1, so at w = 2 the result
  // is 0.1 / 1.01, about 0.099.
  EXPECT_NEAR(EvaluateResponseFunction(w, 2 * g, {0.5}, *real, {1}), g / ((1.0 - w) * (1.0 - w) + g * g),
              1e-13);
}
