// The debug dumps: the framed messages and the raw printf dumps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/DebugPrint.h"

namespace {

TEST(DebugPrint, Frames) {
  EXPECT_EQ(CapturedStdout([] { debug("x"); }), "\n\nDEBUG: x\n\n");
  EXPECT_EQ(CapturedStdout([] { debug(); }), "\n\nDEBUG: \n\n");
  // Numbers and vectors come after a frame with empty text. The plus sign is fixed, so an
  // imaginary part of -2 shows as "+ -2", and 1/3 is cut to six significant digits.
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

TEST(DebugPrint, PrintfDumps) {
  const double a[] = {1, 2, 3, 4};
  // A comma and a space follow each element, the last one included, and backspaces follow them. In
  // captured output these stay as characters after the text they would cover on a terminal, so the
  // expected strings need both. With size zero only the closing backspace is left between the
  // braces.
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
  // Here the matrix is an array of row pointers, so the rows need not be contiguous.
  EXPECT_EQ(CapturedStdout([&] { PrintMartix2(rows, 2); }), "1.000000\t2.000000\t\n3.000000\t4.000000\t\n");
  EXPECT_EQ(CapturedStdout([&] { PrintArray(a, 1); }), "1.000000000000000e+00\n");
  EXPECT_EQ(CapturedStdout([&] { PrintArray(std::vector<int>{3, -1}); }), "3\n-1\n");
  EXPECT_EQ(CapturedStdout([&] { PrintArray(z, 1); }), "1.000000000000000e+00 + I -1.000000000000000e+00\n");
}

}  // namespace
