// The debug dumps of the matrix forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "bindings/LuaDebugPrint.h"
#include "bindings/LuaMatrixPrint.h"
#include "core/CompactMatrix.h"
#include "core/DebugPrint.h"

namespace {

TEST(LuaDebugPrint, MatrixForms) {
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

}  // namespace
