// Rotations of lists of states: the identity, the kinds of the outputs, the unnormalised complex
// compact rotation, the pairing of block states with columns and the dimension refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../kernels/KernelTestUtil.h"
#include "TestSupport.h"
#include "spectra/RotateWaveFunctions.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

using namespace kerneltest;

struct States {
  std::vector<WaveFunctionType> list;
  ~States() {
    for (WaveFunctionType& s : list) WaveFunctionFree(&s);
  }
};

// Unit vectors on masks 1, 2, 4, ... with weight w.
States Units(unsigned n, double w, bool complex) {
  States s;
  for (unsigned k = 0; k < n; ++k) s.list.push_back(MakeState(n, {{Mask(1) << k, w}}, complex));
  return s;
}

TEST(RotateWaveFunctions, IdentityGivesTheNormalisedInputsOfTheRightKind) {
  States in;
  in.list.push_back(MakeState(3, {{1, 2.0}, {2, 1e-17}}, false));  // the tiny entry is truncated
  in.list.push_back(MakeState(3, {{4, cplx(0, 3.0)}}, true));
  MatrixType I = identityMatrix(2);
  std::vector<WaveFunctionType> out;
  ASSERT_EQ(RotateWaveFunctions(in.list.data(), 2, I, out), 0);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].QComplex, 0u);
  EXPECT_EQ(out[1].QComplex, 1u);
  ExpectStatesNear(ReadState(out[0]), {{1, 1.0}}, 1e-15);
  ExpectStatesNear(ReadState(out[1]), {{4, cplx(0, 1.0)}}, 1e-15);
  EXPECT_EQ(out[0].N, 1u);
  for (WaveFunctionType& s : out) WaveFunctionFree(&s);
  // A complex MatrixType makes complex outputs; the array overload allocates them.
  MatrixType C = zeroMatrix(2, 2, true);
  C.Re[0][1] = 1;
  C.Im[1][0] = 1;
  WaveFunctionType* made = nullptr;
  ASSERT_EQ(RotateWaveFunctions(in.list.data(), 2, C, made), 0);
  EXPECT_EQ(made[0].QComplex, 1u);
  ExpectStatesNear(ReadState(made[0]), {{4, cplx(0, 1.0)}}, 1e-15);
  ExpectStatesNear(ReadState(made[1]), {{1, cplx(0, 1.0)}}, 1e-15);
  for (int i = 0; i < 2; ++i) WaveFunctionFree(&made[i]);
  delete[] made;
  FreeMatrix(&I);
  FreeMatrix(&C);
}

TEST(RotateWaveFunctions, CompactComplexRotationIsNotNormalised) {
  States in = Units(2, 1.0, false);
  CompactMatrixType U = CompactzeroMatrix(2, 2);
  MakeCompactRealMatrixComplex(&U);
  double* d = static_cast<double*>(U.Data);
  d[0] = 2;  // (0, 0) = 2
  d[3] = 1;  // (0, 1) = i
  d[6] = 3;  // (1, 1) = 3
  WaveFunctionType out[2] = {};
  ASSERT_EQ(RotateWaveFunctions(in.list.data(), 2, U, out), 0);
  ExpectStatesNear(ReadState(out[0]), {{1, 2.0}, {2, cplx(0, 1.0)}}, 1e-15);
  ExpectStatesNear(ReadState(out[1]), {{2, 3.0}}, 1e-15);
  for (WaveFunctionType& s : out) WaveFunctionFree(&s);
  FreeCompactMatrix(&U);
  // A real compact U normalises.
  CompactMatrixType R = CompactidentityMatrix(2);
  static_cast<double*>(R.Data)[1] = 1;
  ASSERT_EQ(RotateWaveFunctions(in.list.data(), 2, R, out), 0);
  ExpectStatesNear(ReadState(out[0]), {{1, std::sqrt(0.5)}, {2, std::sqrt(0.5)}}, 1e-15);
  for (WaveFunctionType& s : out) WaveFunctionFree(&s);
  FreeCompactMatrix(&R);
}

TEST(RotateWaveFunctions, BlockStatesPairWithColumnsByTheActualSizes) {
  States a = Units(5, 1.0, false);
  // Block 0: states 0..2, block 1: states 3..4 (sizes {3, 2}); block 1 state 0 is column 3.
  WaveFunctionType* blocks[2] = {&a.list[0], &a.list[3]};
  CompactMatrixType P = CompactzeroMatrix(5, 5);
  double* d = static_cast<double*>(P.Data);
  for (int i = 0; i < 5; ++i) d[i * 5 + (i + 3) % 5] = 1;  // row i picks column i+3
  std::vector<WaveFunctionType> out;
  std::string text = CapturedStdout([&] { EXPECT_EQ(RotateWaveFunctions(blocks, 2, {3, 2}, P, out), 0); });
  EXPECT_EQ(text, "BlockSize = 3\nBlockSize = 2\ndim = 5\nN=2\n");
  ASSERT_EQ(out.size(), 5u);
  ExpectStatesNear(ReadState(out[0]), {{8, 1.0}}, 1e-15);  // column 3: block 1, state 0 (mode 3)
  for (WaveFunctionType& s : out) WaveFunctionFree(&s);
  // With the stride m = 3 the 5 x 5 U only warns and pairs the same way.
  text = CapturedStdout([&] { EXPECT_EQ(RotateWaveFunctions(blocks, 2, 3, {3, 2}, P, out), 0); });
  EXPECT_NE(
      text.find("dim = 6\nN=2\nWarning in RotateWaveFunctions: Dimensions of U and BlockMatrox do not match"),
      std::string::npos)
      << text;
  ASSERT_EQ(out.size(), 5u);
  ExpectStatesNear(ReadState(out[0]), {{8, 1.0}}, 1e-15);
  for (WaveFunctionType& s : out) WaveFunctionFree(&s);
  out.clear();
  // A U narrower than the actual blocks is refused with out unchanged.
  CompactMatrixType small = CompactidentityMatrix(4);
  text = CapturedStdout([&] { EXPECT_EQ(RotateWaveFunctions(blocks, 2, 3, {3, 2}, small, out), 1); });
  EXPECT_NE(text.find("error in RotateWaveFunctions: Dimensions of U and psi do not match"),
            std::string::npos);
  text = CapturedStdout([&] { EXPECT_EQ(RotateWaveFunctions(blocks, 2, {3, 2}, small, out), 1); });
  EXPECT_TRUE(out.empty());
  FreeCompactMatrix(&small);
  FreeCompactMatrix(&P);
}

TEST(RotateWaveFunctions, PlainListsRefuseANonSquareOrMismatchedMatrix) {
  States in = Units(2, 1.0, false);
  MatrixType U = zeroMatrix(2, 3);
  std::vector<WaveFunctionType> out;
  const std::string text =
      CapturedStdout([&] { EXPECT_EQ(RotateWaveFunctions(in.list.data(), 2, U, out), 1); });
  EXPECT_EQ(text, "error in RotateWaveFunctions: Dimensions of U and psi do not match\n");
  EXPECT_TRUE(out.empty());
  FreeMatrix(&U);
}

}  // namespace
