// The debug dumps: the framed messages, the matrix forms and the raw printf dumps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "bindings/LuaDebugPrint.h"
#include "bindings/LuaMatrixPrint.h"
#include "core/CompactMatrix.h"
#include "core/DebugPrint.h"
#include "wavefunction/WaveFunction.h"

namespace {

TEST(DebugPrint, Frames) {
  EXPECT_EQ(CapturedStdout([] { debug("x"); }), "\n\nDEBUG: x\n\n");
  EXPECT_EQ(CapturedStdout([] { debug(); }), "\n\nDEBUG: \n\n");
  EXPECT_EQ(CapturedStdout([] { debug(Complex16{1.5, -2}); }), "\n\nDEBUG: \n\n1.5 + -2\n");
  EXPECT_EQ(CapturedStdout([] {
              debug(std::vector<double>{0.1, 1.0 / 3});
            }),
            "\n\nDEBUG: \n\nelem=0, vec[i]=0.1\nelem=1, vec[i]=0.333333\n");
  EXPECT_EQ(CapturedStdout([] {
              debug(std::vector<Complex16>{{1, 2}});
            }),
            "\n\nDEBUG: \n\nelem=0, vec[i]=1 + 2\n");
}

TEST(DebugPrint, MatrixForms) {
  MatrixType M = zeroMatrix(2, 2);
  M.Re[0][0] = 1;
  M.Re[0][1] = -0.5;
  M.Re[1][1] = 2;
  EXPECT_EQ(CapturedStdout([&] { debug(M); }),
            "\n\nDEBUG: Matrix-Print\n\n{\n{\t 1\t-0.5\t}\n{\t 0\t 2\t}\n}\n\n");
  FreeMatrix(&M);

  CompactMatrixType C;
  C.Ni = 1;
  C.Nj = 2;
  C.IsComplex = 1;
  ASSERT_EQ(InitCompactMatrix(&C), 0);
  double* z = static_cast<double*>(C.Data);
  z[0] = 1e-6;
  z[1] = 2e-6;
  z[2] = 0.5;
  z[3] = 0;
  // Parts below 1e-5 give "0"; others are joined by "+" and followed by "i".
  const std::string half = numberToStringMaxWidth(0.5, 4) + "+" + numberToStringMaxWidth(0, 4) + "i\t";
  EXPECT_EQ(CapturedStdout([&] { debug(C, std::string("T")); }), "\n\nDEBUG: T\n\n0\t" + half + "\n\n\n");
  // Labels are cut to their last six characters; a row beyond the list gets an empty one.
  EXPECT_EQ(CapturedStdout([&] { debug(C, std::vector<std::string>{"orbital_1"}); }),
            "\n\nDEBUG: Matrix- and Vector-Print\n\n\tital_1\t\t\nital_1\t0\t" + half + "\n\n\n");
  C.Ni = 2;
  C.Nj = 1;
  EXPECT_EQ(CapturedStdout([&] { debug(C, std::vector<std::string>{"s"}, "L"); }),
            "\n\nDEBUG: L\n\n\ts\t\ns\t0\t\n\t" + half + "\n\n\n");
  FreeCompactMatrix(&C);
}

TEST(DebugPrint, PrintfDumps) {
  const double a[] = {1, 2, 3, 4};
  EXPECT_EQ(CapturedStdout([&] { PrintMartix(a, 2); }),
            "{\n{1.000000, 2.000000, \b\b},\n{3.000000, 4.000000, \b\b},\b}\n");
  EXPECT_EQ(CapturedStdout([&] { PrintMartix(a, 0); }), "{\b}\n");
  // Column by column: (0, 1) is a[2].
  EXPECT_EQ(CapturedStdout([&] { PrintMartix(a, 2, 2); }),
            "{\n{1.000000, 3.000000, \b\b},\n{2.000000, 4.000000, \b\b},\b}\n");
  const Complex16 z[] = {{1, -1}};
  EXPECT_EQ(CapturedStdout([&] { PrintMartix(z, 1); }), "1.000000 + I -1.000000\t\n");
  double row0[] = {1, 2}, row1[] = {3, 4};
  double* rows[] = {row0, row1};
  EXPECT_EQ(CapturedStdout([&] { PrintMartix2(rows, 2); }), "1.000000\t2.000000\t\n3.000000\t4.000000\t\n");
  EXPECT_EQ(CapturedStdout([&] { PrintArray(a, 1); }), "1.000000000000000e+00\n");
  EXPECT_EQ(CapturedStdout([&] { PrintArray(std::vector<int>{3, -1}); }), "3\n-1\n");
  EXPECT_EQ(CapturedStdout([&] { PrintArray(z, 1); }), "1.000000000000000e+00 + I -1.000000000000000e+00\n");
}

TEST(DebugPrint, Determinant) {
  WaveFunctionType psi{};
  psi.NFermion = 16;
  psi.NBitsKey = 4;
  ASSERT_EQ(WaveFunctionInit(&psi), 0);
  const unsigned char det[] = {0x0A, 0xF0};
  ASSERT_EQ(RealWaveFunctionAddElement(&psi, det, 0.25), 0);
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(PrintDeterminant(psi, 1), 0); }), "NWord = 2\nAF0\t2.5000e-01\n");
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(PrintDeterminant(psi, 2), 1); }),
            "Error in PrintDeterminant: no element 2 in a wave function of 1 elements\n");
  WaveFunctionFree(&psi);
}

}  // namespace
