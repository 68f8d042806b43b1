// Wannier coefficient files: the functions, the sorted orbital names and the matrix.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/Owned.h"
#include "interfaces/WannierCoefficients.h"

namespace {

// Runs small hand-written coefficient files through the parser and through the matrix builder that
// relies on it, and compares the results exactly. The text goes to the fixture's temporary path
// first and is parsed from there. The parser returns one map per function and fills the caller's
// list of orbital names; the builder turns the two into rows and columns.
class WannierFile : public testing::Test {
 protected:
  TempFile file_{"wannier.txt"};
  std::vector<WannierCoefficients> Read(const std::string& text, std::vector<std::string>& names) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the parser opens it.
    std::ofstream(file_.Path()) << text;
    return Quietly([&] { return getWF_coefficients_Filecontent(file_.Path(), names); });
  }
};

TEST_F(WannierFile, FunctionsAreCountedWhereTheirNumberChanges) {
  std::vector<std::string> names;
  // A function starts where the number changes, counting from 1: the leading WF(2) leaves an empty
  // function behind, the O block joins the Ni block under 2, and the return to 2 after 3 is new.
  const auto functions = Read(
      "WF(2) site Ni (1)\n1 vec= 0 0 0\n3d\n-2:  0.5000000\n"
      "WF(2) site O (2)\n2p\n 0:  0.2500000\n"
      "WF(3) site Ni (1)\n3d\n-2:  0.7500000\n"
      "WF(2) site Ni (1)\n3d\n-2:  0.1250000\n-2:  0.9999999\n",
      names);
  ASSERT_EQ(functions.size(), 4u) << "an empty first function, then 2, 3 and 2 again";
  EXPECT_TRUE(functions[0].empty());
  EXPECT_EQ(functions[1], (WannierCoefficients{{"1_Ni_3d-2", 0.5}, {"2_O_2p0", 0.25}}));
  EXPECT_EQ(functions[2], (WannierCoefficients{{"1_Ni_3d-2", 0.75}}));
  EXPECT_EQ(functions[3], (WannierCoefficients{{"1_Ni_3d-2", 0.125}}))
      << "a repeated key keeps its first value";
  EXPECT_EQ(names, (std::vector<std::string>{"1_Ni_3d-2", "2_O_2p0"}));
}

TEST_F(WannierFile, NamesSortByAtomThenShellNumberThenShellSize) {
  std::vector<std::string> names;
  // The Fe and O blocks have no vec line of their own; the one under the first header still holds
  // for them.
  Read(
      "WF(1) site Ni (1)\n1 vec=\n4s\n0:  1.0000000\n3d\n0:  2.0000000\n3p\n0:  3.0000000\n"
      "WF(1) site Fe (1)\n3d\n1:  4.0000000\n"
      "WF(1) site O (2)\n2p\n-1:  5.0000000\n",
      names);
  // 3p comes before 3d although the letters sort the other way.
  EXPECT_EQ(names, (std::vector<std::string>{"1_Fe_3d1", "1_Ni_3p0", "1_Ni_3d0", "1_Ni_4s0", "2_O_2p-1"}));
}

TEST_F(WannierFile, ReadsOnlyUnderVectorOneAndShortLinesAreOrbitals) {
  std::vector<std::string> names;
  std::string printed;
  printed = CapturedStdout([&] {
    std::ofstream(file_.Path()) << "WF(1) site Ni (1)\n3d\n0:  9.0000000\n"
                                   "1 vec= 0 0 0\n\t3d \t\n0:0.5\n1:  0.5000000\n"
                                   "2 vec= 1 0 0\n3d\n2:  0.7000000\n3 vec= 0 1 0\n2:  0.8000000\n"
                                   "1 vec= 0 0 0\n3d\n-1:  0.2500000\nno colon in this long line\n";
    const auto functions = getWF_coefficients_Filecontent(file_.Path(), names);
    ASSERT_EQ(functions.size(), 1u);
    // The five characters 0:0.5 replace 3d as the orbital, so the next line, number 1 with value
    // 0.5, gets the key 1_Ni_ followed by 0:0.5 and 1.
    EXPECT_EQ(functions[0], (WannierCoefficients{{"1_Ni_0:0.51", 0.5}, {"1_Ni_3d-1", 0.25}}));
  });
  EXPECT_EQ(
      printed,
      "Warning in getWF_coefficients_Filecontent: It seems like you are reading a coefficient file for a "
      "crystal. Any overlap with atoms other than the first will NOT be read in.\n");
}

TEST_F(WannierFile, BuildsTheMatrixOfFunctionsByOrbitals) {
  std::ofstream(file_.Path()) << "WF(1) site Ni (1)\n1 vec= 0 0 0\n3d\n-2:  0.6000000\n2:  0.8000000\n"
                                 "WF(2) site O (2)\n2p\n0:  1.0000000\n";
  std::vector<std::string> names;
  Owned<CompactMatrixType, FreeCompactMatrix> matrix;
  ASSERT_EQ(AtomicToWannierMatrix(file_.Path(), names, matrix.get()), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"1_Ni_3d-2", "1_Ni_3d2", "2_O_2p0"}));
  ASSERT_EQ(matrix->Ni, 2u);
  ASSERT_EQ(matrix->Nj, 3u);
  const double* m = static_cast<const double*>(matrix->Data);
  // Rows follow one another: entry (1, 2) sits at 1 * 3 + 2 = 5. An orbital that a function lacks
  // becomes 0.
  EXPECT_EQ(std::vector<double>(m, m + 6), (std::vector<double>{0.6, 0.8, 0, 0, 0, 1}));
}

TEST_F(WannierFile, EmptyAndMissingFiles) {
  std::vector<std::string> names;
  Owned<CompactMatrixType, FreeCompactMatrix> matrix;
  std::ofstream(file_.Path()).close();
  ASSERT_EQ(AtomicToWannierMatrix(file_.Path(), names, matrix.get()), 0);
  // An empty file still yields the one function the parser starts with, hence a row without
  // columns.
  EXPECT_EQ(matrix->Ni, 1u);
  EXPECT_EQ(matrix->Nj, 0u);
  EXPECT_TRUE(names.empty());

  names = {"kept"};
  const std::string missing = TestTempPath("no_such_wannier.txt");
  const std::string printed = CapturedStdout([&] {
    Owned<CompactMatrixType, FreeCompactMatrix> none;
    // A missing file also returns 0; the printed error and Ni = 0 tell it from an empty file.
    ASSERT_EQ(AtomicToWannierMatrix(missing, names, none.get()), 0);
    EXPECT_EQ(none->Ni, 0u);
  });
  EXPECT_EQ(printed,
            "Error in getWF_coefficients_Filecontent: Could not open file with path " + missing + ".\n");
  EXPECT_EQ(names, (std::vector<std::string>{"kept"}));
}

}  // namespace
