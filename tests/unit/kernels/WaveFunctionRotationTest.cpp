// Orbital rotation of states: identity, a 2-mode rotation, two-electron minors, unitarity,
// invariance of energies under rotating state and Hamiltonian together, and the refusals.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "TestSupport.h"
#include "core/Matrix.h"
#include "kernels/BraKet.h"
#include "kernels/KernelTestUtil.h"
#include "kernels/WaveFunctionRotation.h"
#include "operator/OperatorRotation.h"

namespace {

using kerneltest::cplx;
using kerneltest::State;
using Dense = std::vector<std::vector<cplx>>;

// Holds the library form of a dense square matrix and frees it at the end of the scope. The
// imaginary part is touched only for a complex matrix; imaginary parts of U are dropped otherwise.
struct OwnedMatrix {
  MatrixType m;
  explicit OwnedMatrix(const Dense& U, bool complex) : m(zeroMatrix(U.size(), U.size(), complex)) {
    for (size_t i = 0; i < U.size(); ++i)
      for (size_t j = 0; j < U.size(); ++j) {
        m.Re[i][j] = U[i][j].real();
        if (complex) m.Im[i][j] = U[i][j].imag();
      }
  }
  ~OwnedMatrix() { FreeMatrix(&m); }
};

// Takes over the arrays of the state it is given, so the caller must not free them as well. The
// default form is an empty target for a function to fill, released even when a test stops at a
// failed ASSERT.
struct OwnedState {
  WaveFunctionType fn{};
  OwnedState() = default;
  explicit OwnedState(const WaveFunctionType& f) : fn(f) {}
  ~OwnedState() { WaveFunctionFree(&fn); }
};

Dense Identity(size_t n) {
  Dense U(n, std::vector<cplx>(n));
  for (size_t i = 0; i < n; ++i) U[i][i] = 1.0;
  return U;
}

// Gram-Schmidt on the columns of a random matrix.
Dense RandomUnitary(size_t n, bool complex, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  Dense U(n, std::vector<cplx>(n));
  for (auto& row : U)
    for (auto& x : row) x = cplx(d(gen), complex ? d(gen) : 0.0);
  // Columns are finished from left to right. The overlap s is taken with column j as already
  // reduced by the earlier p, and its sum must be complete before the column is changed. A column
  // that depended linearly on earlier ones would leave norm 0 and a division by zero.
  for (size_t j = 0; j < n; ++j) {
    for (size_t p = 0; p < j; ++p) {
      cplx s = 0;
      for (size_t i = 0; i < n; ++i) s += std::conj(U[i][p]) * U[i][j];
      for (size_t i = 0; i < n; ++i) U[i][j] -= s * U[i][p];
    }
    double norm = 0;
    for (size_t i = 0; i < n; ++i) norm += std::norm(U[i][j]);
    for (size_t i = 0; i < n; ++i) U[i][j] /= std::sqrt(norm);
  }
  return U;
}

// For a unitary matrix the adjoint is the inverse, which the test of undoing a rotation relies on.
Dense Adjoint(const Dense& U) {
  Dense V(U.size(), std::vector<cplx>(U.size()));
  for (size_t i = 0; i < U.size(); ++i)
    for (size_t j = 0; j < U.size(); ++j) V[i][j] = std::conj(U[j][i]);
  return V;
}

// Takes a state through the library and back to a map, checking on the way that the result is
// complex as soon as the state or the matrix is. The library objects are freed on return.
State Rotated(unsigned n, const State& psi, bool complexState, const Dense& U, bool complexU) {
  OwnedState src(kerneltest::MakeState(n, psi, complexState));
  OwnedMatrix M(U, complexU);
  OwnedState out;
  EXPECT_EQ(RotateWaveFunction(&out.fn, src.fn, M.m), 0);
  EXPECT_EQ(out.fn.QComplex, (complexState || complexU) ? 1u : 0u);
  return kerneltest::ReadState(out.fn);
}

double NormSqr(const State& s) {
  double x = 0;
  for (const auto& e : s) x += std::norm(e.second);
  return x;
}

// Particle-number sectors 1, 2 and 3 with signs that a wrong ordering would flip.
const State kMixed = {{0b00001, 0.5}, {0b00110, -0.25}, {0b10101, 0.75}, {0b01011, 0.3}, {0b11000, -0.1}};

// The tolerance is 0.0 because factors of exactly 1 and 0 must bring no rounding and no stray
// sign, also when a real state passes through a complex matrix.
TEST(RotateWaveFunction, IdentityGivesTheStateBackExactly) {
  const State complexMixed = {{0b00011, cplx(0.5, -0.2)}, {0b11100, cplx(-0.1, 0.4)}, {0b00100, 1.0}};
  for (bool complexU : {false, true}) {
    kerneltest::ExpectStatesNear(Rotated(5, kMixed, false, Identity(5), complexU), kMixed, 0.0);
    kerneltest::ExpectStatesNear(Rotated(5, complexMixed, true, Identity(5), complexU), complexMixed, 0.0);
  }
}

TEST(RotateWaveFunction, TwoModeRotationOfOneElectron) {
  const double c = std::cos(0.3), s = std::sin(0.3);
  // An electron in mode 0 is mapped to the first column of U, so the image is c in mode 0 and s in
  // mode 1, about 0.955 and 0.296. Using the first row instead would give -s.
  const Dense U = {{c, -s}, {s, c}};
  kerneltest::ExpectStatesNear(Rotated(2, {{0b01, 1.0}}, false, U, false), {{0b01, c}, {0b10, s}}, 1e-15);
}

TEST(RotateWaveFunction, TwoElectronDeterminantGivesTheMinorsOfU) {
  const unsigned n = 4;
  const Dense U = RandomUnitary(n, true, 7);
  const unsigned i = 1, j = 3;
  const State image = Rotated(n, {{(1u << i) | (1u << j), 1.0}}, false, U, true);
  State expected;
  for (unsigned k = 0; k < n; ++k)
    for (unsigned l = k + 1; l < n; ++l)
      expected[(1u << k) | (1u << l)] = std::conj(U[k][i] * U[l][j] - U[l][i] * U[k][j]);
  kerneltest::ExpectStatesNear(image, expected, 1e-13);
}

TEST(RotateWaveFunction, UnitaryRotationKeepsTheNormAndItsAdjointUndoesIt) {
  const unsigned n = 5;
  for (bool complexU : {false, true}) {
    const Dense U = RandomUnitary(n, complexU, 11);
    const State once = Rotated(n, kMixed, false, U, complexU);
    EXPECT_NEAR(NormSqr(once), NormSqr(kMixed), 1e-13);
    // The real kMixed becomes complex exactly when U is, so complexU also describes the kind of
    // the state that goes back.
    const State back = Rotated(n, once, complexU, Adjoint(U), complexU);
    kerneltest::ExpectStatesNear(back, kMixed, 1e-13);
  }
}

TEST(RotateWaveFunction, RealAndComplexPathsAgree) {
  const unsigned n = 5;
  const Dense U = RandomUnitary(n, false, 3);
  // The purely real path is the reference. The other runs hold the same numbers with zero
  // imaginary parts in the state, the matrix or both, so only rounding may differ.
  const State reference = Rotated(n, kMixed, false, U, false);
  kerneltest::ExpectStatesNear(Rotated(n, kMixed, true, U, false), reference, 1e-14);
  kerneltest::ExpectStatesNear(Rotated(n, kMixed, true, U, true), reference, 1e-14);
  kerneltest::ExpectStatesNear(Rotated(n, kMixed, false, U, true), reference, 1e-14);
}

TEST(RotateWaveFunction, EnergyIsKeptWhenStateAndHamiltonianRotateTogether) {
  using kerneltest::An;
  using kerneltest::Cr;
  const unsigned n = 4;
  // Hermitian: a complex hopping, on-site energies and a pair interaction.
  const std::vector<kerneltest::Term> terms = {{{An(1), Cr(0)}, cplx(0.3, 0.2), true},
                                               {{An(0), Cr(1)}, cplx(0.3, -0.2), true},
                                               {{An(2), Cr(2)}, 0.7, true},
                                               {{An(3), Cr(3)}, -0.4, true},
                                               {{An(3), An(0), Cr(0), Cr(3)}, 1.1, true}};
  OperatorType H = kerneltest::BuildOperator(n, 0, terms);
  const Dense U = RandomUnitary(n, true, 5);
  OwnedMatrix M(U, true);
  OperatorType HRot{};
  ASSERT_EQ(RotateOperatorNormalOrder(&HRot, H, M.m, QDetNotOrderedFcFaBcBa), 0);
  // The weights 0.36, 0.2304 and 0.4096 add up to 1. The hopping does not link these determinants,
  // so the energy before the rotation is 0.2304 * 0.7 + 0.4096 * (1.1 - 0.4) = 0.448.
  const State psi = {{0b0011, 0.6}, {0b0101, cplx(0.0, 0.48)}, {0b1001, -0.64}};
  OwnedState src(kerneltest::MakeState(n, psi, true));
  OwnedState rot;
  // State and operator must be rotated by the same matrix M; the energy survives only if both
  // routines use one convention for rows, columns and conjugation.
  ASSERT_EQ(RotateWaveFunction(&rot.fn, src.fn, M.m), 0);
  Complex16 before{}, after{};
  ASSERT_EQ(StateMatrixElement(H, src.fn, src.fn, &before), 0);
  ASSERT_EQ(StateMatrixElement(HRot, rot.fn, rot.fn, &after), 0);
  EXPECT_NEAR(after.re, before.re, 1e-12);
  EXPECT_NEAR(after.im, 0.0, 1e-12);
  FreeOperator(&H);
  FreeOperator(&HRot);
}

TEST(RotateWaveFunction, ResultDoesNotDependOnTheThreadCount) {
  const unsigned n = 6;
  const Dense U = RandomUnitary(n, true, 13);
  State psi;
  // Three particles in six modes give 20 determinants, with amplitudes computed from the mask so
  // that both runs start from the same state.
  for (unsigned m = 0; m < 64; ++m)
    if (__builtin_popcount(m) == 3) psi[m] = cplx(std::sin(m), std::cos(3.0 * m));
  const int saved = omp_get_max_threads();
  omp_set_num_threads(1);
  const State one = Rotated(n, psi, true, U, true);
  omp_set_num_threads(3);
  const State three = Rotated(n, psi, true, U, true);
  // The thread count is a setting that outlives the test, so it is put back before the
  // comparisons.
  omp_set_num_threads(saved);
  // The determinants are compared first because the lookup with at() below needs the same masks in
  // both results.
  EXPECT_EQ(kerneltest::Basis(one), kerneltest::Basis(three));
  for (const auto& e : one)
    EXPECT_NEAR(std::abs(three.at(e.first) - e.second), 0.0, 1e-12 * std::abs(e.second) + 1e-15);
}

TEST(RotateWaveFunction, EmptySourceGivesAnEmptyState) {
  EXPECT_TRUE(Rotated(3, {}, false, RandomUnitary(3, true, 2), true).empty());
}

TEST(MappedWaveFunctionAdd, AddsToWhatTheTargetHoldsAndRefusesOtherKinds) {
  const Dense one = Identity(5);
  OwnedMatrix realU(one, false), complexU(one, true);
  OwnedState target(kerneltest::MakeState(5, kMixed, false));
  OwnedState src(kerneltest::MakeState(5, kMixed, false));
  // Real target and source meet a complex matrix, so the target has to turn complex while keeping
  // its contents. With the identity as matrix an amplitude of 0.5 becomes 0.5 + 0.5 = 1.
  ASSERT_EQ(MappedWaveFunctionAdd(&target.fn, src.fn, complexU.m), 0);
  EXPECT_EQ(target.fn.QComplex, 1u);
  State twice;
  for (const auto& e : kMixed) twice[e.first] = 2.0 * e.second;
  kerneltest::ExpectStatesNear(kerneltest::ReadState(target.fn), twice, 0.0);
  // The call above left the target complex, so the form for an all-real set of arguments no longer
  // fits, although source and matrix are real.
  const std::string text =
      CapturedStdout([&] { EXPECT_EQ(MappedWaveFunctionAddRRR(&target.fn, src.fn, realU.m), 1); });
  EXPECT_EQ(text,
            "Error in MappedWaveFunctionAddRRR: the kinds of the states or of the matrix do not match\n");
}

TEST(RotateWaveFunction, RefusesBosonsAndTooSmallMatrices) {
  OwnedMatrix M(Identity(2), false);
  WaveFunctionType bosons{};
  // The 2 x 2 matrix covers both fermion modes, so the boson mode is the only reason for a refusal
  // here.
  bosons.NFermion = 2;
  bosons.NBoson = 1;
  bosons.NBitsKey = 3;
  ASSERT_EQ(WaveFunctionInit(&bosons), 0);
  OwnedState keep(bosons);
  // This target has no owner that frees it: both refusals must leave it without elements or
  // arrays, as checked below.
  WaveFunctionType out{};
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(RotateWaveFunction(&out, bosons, M.m), 1); }),
            "Boson rotation not yet implemted\n");
  EXPECT_EQ(out.N, 0u);
  OwnedState three(kerneltest::MakeState(3, {{0b001, 1.0}}, false));
  const std::string text = CapturedStdout([&] { EXPECT_EQ(RotateWaveFunction(&out, three.fn, M.m), 1); });
  EXPECT_EQ(text,
            "Error in RotateWaveFunction: the matrix of 2 x 2 elements does not cover the 3 fermion modes\n");
  EXPECT_EQ(out.ValueRe, nullptr);
}

}  // namespace
