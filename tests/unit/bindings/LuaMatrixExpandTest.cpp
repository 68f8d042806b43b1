// Matrix.Expand from a script: tables and userdata in and out, the default new diagonal of 0, a
// complex value, and the refusals with the engine's message before the script error.
#include <gtest/gtest.h>

#include <cstring>

#include "ScriptState.h"
#include "TestSupport.h"
#include "bindings/LuaMatrix.h"

namespace {

// Adds nothing to ScriptState but gives these tests their own suite name.
class MatrixExpandFunction : public ScriptState {};

}  // namespace

// The old matrix stays in the upper left corner, and only the new part of the diagonal takes the
// third argument. The and/or expression for the wanted value relies on 0 being true in Lua. A
// complex third argument must not turn the other elements into complex values, and a size equal to
// the old one is allowed.
TEST_F(MatrixExpandFunction, TablesGiveTables) {
  EXPECT_EQ(Run(R"(
    local M = {{1, 2}, {2, 1}}
    local R = Matrix.Expand(M, 4)
    assert(getmetatable(R) == MatrixMeta, "a table of rows with MatrixMeta")
    assert(#R == 4, "four rows")
    for i = 1, 4 do
      assert(#R[i] == 4, "four columns")
      for j = 1, 4 do
        local want = (i <= 2 and j <= 2) and M[i][j] or 0
        assert(R[i][j] == want, "element " .. i .. "," .. j)
      end
    end
    local ones = Matrix.Expand(M, 4, 1)
    assert(ones[3][3] == 1 and ones[4][4] == 1 and ones[3][4] == 0 and ones[1][3] == 0, "ones")
    local same = Matrix.Expand(M, 2)
    assert(#same == 2 and same[1][2] == 2 and same[2][2] == 1, "unchanged at the old size")
    local z = Matrix.Expand({{1}}, 3, Complex.New(0.5, -2))
    assert(type(z[1][1]) == "number" and z[1][1] == 1, "real part of M stays a number")
    assert(z[2][2] == Complex.New(0.5, -2) and z[3][3] == Complex.New(0.5, -2), "complex diagonal")
    assert(z[2][3] == 0 and z[1][2] == 0, "zeros off the diagonal")
    local empty = Matrix.Expand({}, 2, 3)
    assert(#empty == 2 and empty[1][1] == 3 and empty[1][2] == 0, "an empty matrix grows")
  )"),
            "");
}

TEST_F(MatrixExpandFunction, UserdataGivesUserdata) {
  CompactMatrixType m;
  // The shape and the real or complex choice must be set before InitCompactMatrix, which allocates
  // Data from them.
  m.Ni = m.Nj = 2;
  m.IsComplex = 0;
  ASSERT_EQ(InitCompactMatrix(&m), 0);
  const double values[] = {1, 2, 3, 4};
  std::memcpy(m.Data, values, sizeof values);
  m.NotOwned = true;
  lua_push(L, &m);
  lua_setglobal(L, "U");
  ASSERT_EQ(Run("R = Matrix.Expand(U, 3, 7)\n assert(type(R) == 'userdata')"), "");
  lua_getglobal(L, "R");
  const CompactMatrixType* r = LuaCheckMatrix(L, -1);
  ASSERT_EQ(r->Ni, 3u);
  ASSERT_EQ(r->Nj, 3u);
  // Row by row: 1 2 0, then 3 4 0, then 0 0 7. The old rows are spread to the new width, so
  // copying the four values in one piece would put the 3 in the wrong column. The numbers are
  // copied and not computed, which allows the exact memcmp.
  const double expect[] = {1, 2, 0, 3, 4, 0, 0, 0, 7};
  EXPECT_EQ(std::memcmp(r->Data, expect, sizeof expect), 0);
  // The result must have storage of its own, otherwise changing one matrix would change the other.
  EXPECT_NE(r->Data, m.Data);
  lua_pop(L, 1);
  EXPECT_EQ(std::memcmp(m.Data, values, sizeof values), 0);  // the argument is left as it was
}

// A refusal shows up twice: the engine prints its reason to stdout, then the script error names
// the sizes. Each lambda therefore stores the error through a reference while its output is
// captured. A 2 x 3 matrix is refused even for size 4, which exceeds both dimensions, because only
// square matrices can grow.
TEST_F(MatrixExpandFunction, Refusals) {
  std::string error;
  EXPECT_EQ(CapturedStdout([&] { error = Run("Matrix.Expand({{1, 2}, {2, 1}}, 1)"); }),
            "Error in MatrixExpand: New size 1x1 of expanded matrix must be larger than or equal to old size "
            "2x2.\n");
  EXPECT_NE(error.find("Error in Matrix.Expand: The 2x2 matrix cannot be expanded to size 1x1.\n"),
            std::string::npos)
      << error;
  EXPECT_EQ(CapturedStdout([&] { error = Run("Matrix.Expand({{1, 2, 3}, {4, 5, 6}}, 4)"); }),
            "Error in MatrixExpand: Input of nono-quadratic Matrix (size 2x3.\n");
  EXPECT_NE(error.find("Error in Matrix.Expand: The 2x3 matrix cannot be expanded to size 4x4.\n"),
            std::string::npos)
      << error;

  // Keeps the engine's messages out of the test output until the end of the test; from here on
  // just the script errors are compared.
  QuietStdout quiet;
  const char* count =
      " arguments. 2 or 3 expected, a matrix, the new matrix size, and possibly a value for the entries on "
      "the new diagonal.\n";
  // The strings built in the list are temporaries that live until this whole statement ends, so
  // their c_str() pointers stay valid during the call. The size -1 has to be reported as -1x-1,
  // which shows that it is not wrapped into a huge unsigned size.
  ExpectRefusals({
      {"Matrix.Expand({{1}})", (std::string("MatrixExpand called with 1") + count).c_str()},
      {"Matrix.Expand({{1}}, 2, 0, 0)", (std::string("MatrixExpand called with 4") + count).c_str()},
      {"Matrix.Expand({{1}}, -1)", "cannot be expanded to size -1x-1"},
      {"Matrix.Expand({{1}}, 'two')", "bad argument #2"},
      {"Matrix.Expand({{1}}, 2, 'x')", "bad argument #3"},
      {"Matrix.Expand(true, 2)", "bad argument #1"},
  });
}
