// The block chain from the images of a list of states: its weight block reproduces the overlaps
// and its first level the matrix of H among the images (the first two moments of the block
// Green's function), against dense references.
#include <gtest/gtest.h>

#include <vector>

#include "../kernels/KernelTestUtil.h"
#include "TestSupport.h"
#include "spectra/CreateSpectrum.h"

namespace {

using namespace kerneltest;

TEST(CreateSpectrum, WeightAndFirstLevelGiveTheMomentsOfTheImages) {
  const unsigned n = 5, m = 3;
  const auto hTerms = RandomOperatorTerms(n, Kind::Real, 21);
  const auto tTerms = RandomOperatorTerms(n, Kind::Real, 22, false);
  OperatorType H = BuildOperator(n, 0, hTerms), T = BuildOperator(n, 0, tTerms);
  std::vector<State> ref;
  std::vector<WaveFunctionType> psi;
  for (unsigned i = 0; i < m; ++i) {
    ref.push_back(RandomState(n, false, 30 + i));
    psi.push_back(MakeState(n, ref.back(), false));
  }
  BlockTriDiagonalMatrixType M;
  ASSERT_EQ(Quietly([&] { return CreateSpectrum(H, T, psi.data(), m, 1e-14, M, 6); }), 0);
  ASSERT_EQ(M.BlockSize, m);
  ASSERT_EQ(M.QComplex, 0);
  const auto Hm = DenseMatrix(n, hTerms), Tm = DenseMatrix(n, tTerms);
  std::vector<State> t;
  for (const State& s : ref) t.push_back(DenseApply(Tm, s));
  // B0(i, j) = <V_1,j|t_i>: sum over j of B0(i, j) B0(k, j) = <t_i|t_k>, and
  // sum over j, l of B0(i, j) A1(j, l) B0(k, l) = <t_i|H|t_k>.
  const double* B0 = M.B;
  const double* A1 = M.A + m * m;
  for (unsigned i = 0; i < m; ++i) {
    for (unsigned k = 0; k < m; ++k) {
      double S = 0, E = 0;
      for (unsigned j = 0; j < m; ++j) {
        S += B0[i * m + j] * B0[k * m + j];
        for (unsigned l = 0; l < m; ++l) E += B0[i * m + j] * A1[j * m + l] * B0[k * m + l];
      }
      const double Sref = Dot(t[i], t[k]).real(), Eref = Dot(t[i], DenseApply(Hm, t[k])).real();
      EXPECT_NEAR(S, Sref, 1e-11 * (1 + std::fabs(Sref))) << i << " " << k;
      EXPECT_NEAR(E, Eref, 1e-10 * (1 + std::fabs(Eref))) << i << " " << k;
    }
  }
  FreeBlockTridiagonalMatrix(&M);
  for (WaveFunctionType& s : psi) WaveFunctionFree(&s);
  FreeOperator(&H);
  FreeOperator(&T);
}

TEST(CreateSpectrum, FailedApplicationIsAFailure) {
  OperatorType H = BuildOperator(3, 0, {{{An(0), Cr(0)}, 1.0, false}});
  OperatorType wide = BuildOperator(4, 0, {{{An(0), Cr(1)}, 1.0, false}});
  WaveFunctionType psi = MakeState(3, {{1, 1.0}}, false);
  BlockTriDiagonalMatrixType M;
  EXPECT_EQ(Quietly([&] { return CreateSpectrum(H, wide, &psi, 1, 1e-14, M, 4); }), 1);
  EXPECT_EQ(M.A, nullptr);
  EXPECT_EQ(Quietly([&] { return CreateSpectrum(H, H, &psi, 0, 1e-14, M, 4); }), 1);
  WaveFunctionFree(&psi);
  FreeOperator(&H);
  FreeOperator(&wide);
}

}  // namespace
