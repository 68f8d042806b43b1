// The number formatter of the matrix texts, the text of the matrix userdata, and the row order
// by first value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "bindings/LuaMatrixPrint.h"
#include "bindings/ScriptState.h"

namespace {

TEST(NumberToStringMaxWidth, WritesAboutTheWidth) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double x;
    int w;
    const char* text;
  } cases[] = {
      {3.14159, 6, " 3.142"},
      {-2.5, 6, "-2.5"},
      {0, 6, " 0"},
      {12345.678, 6, " 12346"},
      {123456.7, 6, " 1.2e5"},
      {0.05, 6, " 0.05"},
      {0.000123, 6, " 1e-4"},
      {0.5, 3, "0"},
      {1.5, 3, "inf"},
      {-7, 3, "inf"},
      {-0.25, 3, "0"},
      {99999.9, 6, " 100000"},
      // Rounding up to the next power of ten moves the exponent.
      {9.99e-5, 6, " 1e-4"},
      {inf, 6, "inf"},
      {inf, 2, "inf"},
      {-inf, 6, "-inf"},
      {-inf, 11, "-inf"},
      {1, 3, " 1"},
  };
  // The number and width go into the failure message, since the table rows have no names. The
  // width is a target: 99999.9 at 6 gives " 100000", seven characters with the leading blank.
  for (const auto& c : cases) EXPECT_EQ(numberToStringMaxWidth(c.x, c.w), c.text) << c.x << " at " << c.w;
  EXPECT_EQ(numberToStringMaxWidth(std::numeric_limits<double>::quiet_NaN(), 6), "nan");
}

TEST(NumberToStringMaxWidth, OutWritesTheSameText) {
  StdoutCapture out;
  numberOutMaxWidth(123456.7, 6);
  numberOutMaxWidth(-2.5, 6);
  // The two texts follow each other directly, so neither call adds a separator or a line end.
  EXPECT_EQ(out.Text(), " 1.2e5-2.5");
}

TEST(MatrixSorterByFirstValue, OrdersRowsByTheirFirstValue) {
  std::vector<std::vector<double>> rows = {{3, 0}, {-1, 5}, {2}, {}, {0.5, -9}};
  std::sort(rows.begin(), rows.end(), matrixSorterByFirstValue);
  // The empty row sorts before -1. The first values all differ, so the result does not depend on
  // how std::sort places equal rows.
  const std::vector<std::vector<double>> sorted = {{}, {-1, 5}, {0.5, -9}, {2}, {3, 0}};
  EXPECT_EQ(rows, sorted);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A NaN compares false in both directions, as with < on doubles.
  EXPECT_FALSE(matrixSorterByFirstValue({nan}, {1}));
  EXPECT_FALSE(matrixSorterByFirstValue({1}, {nan}));
}

class LuaMatrixText : public ScriptState {
 protected:
  std::string Text(const char* matrix) {
    const std::string error = Run(std::string("text = tostring(Matrix.ToUserdata(") + matrix + "))");
    EXPECT_EQ(error, "");
    lua_getglobal(L, "text");
    // lua_tostring gives null for a value that is neither string nor number, and a std::string
    // must not be built from null. The copy is made before the pop, while the Lua string is still
    // on the stack.
    const std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return text;
  }
};

TEST_F(LuaMatrixText, RealComplexAndEmptyMatrices) {
  EXPECT_EQ(Text("{{1, 2}, {3, 4}}"),
            "{ {  1     ,  2     } ,\n"
            "  {  3     ,  4     } }\n");
  EXPECT_EQ(Text("{{Complex.New(1, -2)}}"), "{ {  1 - 2 i      } }\n");
  // One imaginary part makes the whole matrix complex, so 0.5 is written with "+ 0 i" too.
  EXPECT_EQ(Text("{{Complex.New(0.5, 0), Complex.New(-3, 123456.7)}}"),
            "{ {  0.5 + 0 i    , -3 + 123457 i } }\n");
  // One row without columns still prints its braces, while a matrix without rows prints nothing.
  EXPECT_EQ(Text("{{}}"), "{ { } }\n");
  EXPECT_EQ(Text("{}"), "");
}

}  // namespace
