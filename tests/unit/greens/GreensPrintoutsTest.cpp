// Tests of the readable printouts of the Green's-function forms against hand-written text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/MatrixFiles.h"
#include "greens/BlockGreensTestHelpers.h"
#include "greens/GreensPrintouts.h"
#include "greens/GreensTestHelpers.h"

namespace {

// Each test builds a small record, runs a print function on it through WrittenBytes or
// CapturedStdout, and checks the text that comes back. Short forms are compared as whole strings,
// so a changed blank or digit fails. Longer ones are cut up by Lines and LinesAfter, and their
// numbers are parsed and checked against sums or formulas. The chain and the star share this
// header text, the star after a word swap. The records own storage, so each test frees what it
// filled once the text has been compared.
const char kChainHeader[] =
    "Matrix =\n"
    "TriDiagonalMatrix element a[i-1]=M[i][i] element b[i-1]=M[i,i-1]=M[i-1,i] others are zero.\n"
    "Zero elements are prefactors for continued fraction representation\n";

// std::getline drops the newline and yields no extra entry for a final one, so "x\n" gives one
// line while "x\n\n" gives two, the second empty. The row counts below rely on this to see a
// closing blank line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines after the one equal to marker.
std::vector<std::string> LinesAfter(const std::string& text, const std::string& marker) {
  // The marker has to equal a whole line, and the first match wins. Callers assert the size of the
  // result before indexing it, so the empty vector returned for a missing marker stops them there.
  std::vector<std::string> lines = Lines(text);
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == marker) return std::vector<std::string>(lines.begin() + i + 1, lines.end());
  // A non-fatal failure is used because the ASSERT macros return without a value and cannot be
  // used in a function that returns a vector.
  ADD_FAILURE() << "no line " << marker;
  return {};
}

TEST(GreensPrintouts, ChainOfNoLevelAndOfTwoLevels) {
  // One entry in a means N = 0, so only row 0 is printed. Its b column is blank although a weight
  // of 1 was passed.
  TriDiagonalMatrixType empty = MakeChain({0.5}, {1});
  EXPECT_EQ(WrittenBytes([&](FILE* f) { return StreamPrintTriDiagonalMatrix(empty, f); }),
            std::string(kChainHeader) +
                "i    a[i]                   b[i]\n"
                "   0  5.000000000000000E-01                       \n");
  Quietly([&] { FreeTriDiagonalMatrix(&empty); });

  TriDiagonalMatrixType T = MakeChain({0.5, 1, -2}, {1, 0.25});
  T.mu = 7;  // not printed
  // With N = 2 the rows run from 0 to 2, but b stops at index 1, so the last row is padded with
  // blanks where b would stand. The text is kept because the stdout form and the star are compared
  // with it below.
  const std::string chain = WrittenBytes([&](FILE* f) { return StreamPrintTriDiagonalMatrix(T, f); });
  EXPECT_EQ(chain, std::string(kChainHeader) +
                       "i    a[i]                   b[i]\n"
                       "   0  5.000000000000000E-01  1.000000000000000E+00\n"
                       "   1  1.000000000000000E+00  2.500000000000000E-01\n"
                       "   2 -2.000000000000000E+00                       \n");
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(PrintTriDiagonalMatrix(T), 0); }), chain);

  // The star differs only in the type word and the chemical-potential line.
  AndersonMatrixType S = MakeStar({0.5, 1, -2}, {1, 0.25});
  S.mu = 0.125;
  std::string expected = chain;
  // 17 is the length of "TriDiagonalMatrix". Only its first occurrence is replaced, the one that
  // opens the second header line.
  expected.replace(expected.find("TriDiagonalMatrix"), 17, "AndersonMatrix");
  // The chemical potential goes between the shared header and the column titles, so the insertion
  // point is found by the titles rather than by a fixed offset.
  expected.insert(expected.find("i    a[i]"), "Chemical potential is  1.250000000000000E-01\n");
  EXPECT_EQ(WrittenBytes([&](FILE* f) { return StreamPrintAndersonMatrix(S, f); }), expected);
  FreeTriDiagonalMatrix(&T);
  FreeAndersonMatrix(&S);
}

TEST(GreensPrintouts, BondingAntibondingValuesAgreeWithTheirFormulas) {
  BADoubleTriDiagonalMatrixType M;
  M.val.N = 3;
  M.con.N = 2;
  ASSERT_EQ(InitBADoubleTriDiagonalMatrix(&M), 0);
  // The leading couplings 3 and 4 give round results: the combined b0 is sqrt(9 + 16) = 5, and the
  // transformation has the entries 3/5 and 4/5, which the printout must show as 0.6 and 0.8.
  const double va[] = {0, 1.0, -0.5, -1.5}, vb[] = {3, 0.6, 0.2}, ca[] = {0, 2.0, 3.0}, cb[] = {4, 0.8};
  for (int i = 0; i < 4; ++i) M.val.a[i] = va[i];
  for (int i = 0; i < 3; ++i) M.val.b[i] = vb[i];
  for (int i = 0; i < 3; ++i) M.con.a[i] = ca[i];
  for (int i = 0; i < 2; ++i) M.con.b[i] = cb[i];
  // This call has to follow the filling of val and con, since the combined b0 and the
  // transformation checked below follow from their values.
  ASSERT_EQ(SetBADoubleTriDiagonalMatrixConVal(&M), 0);
  const std::string text = WrittenBytes([&](FILE* f) { return StreamPrintBADoubleTriDiagonalMatrix(M, f); });
  const std::vector<std::string> lines = Lines(text);
  EXPECT_EQ(lines[1],
            "BADoubleTriDiagonalMatrix mu =  0.000000000000000E+00 Epsilon =  0.000000000000000E+00");
  EXPECT_EQ(lines[2],
            "                          a0 =  0.000000000000000E+00      b0 =  5.000000000000000E+00");
  EXPECT_EQ(lines[3], "Valence part (E<Ef):");
  const std::vector<std::string> T = LinesAfter(text, "Transformation matrix T:");
  // Eleven lines: two matrix rows, one line that is not checked, the title "Transformed values",
  // and the seven value lines read in the loop from T[4] on.
  ASSERT_EQ(T.size(), 11u);
  EXPECT_EQ(T[0], " 6.000000000000000E-01  8.000000000000000E-01");
  EXPECT_EQ(T[1], " 8.000000000000000E-01 -6.000000000000000E-01");
  EXPECT_EQ(T[3], "Transformed values");
  const char* names[] = {"acvB  :", "acvA  :", "acvBA :", "bvB0  :", "bcB0  :", "bvA0  :", "bcA0  :"};
  for (int k = 0; k < 7; ++k) {
    const std::string& line = T[4 + k];
    // Each label is exactly 7 characters including its colon, so the stored number can be parsed
    // from offset 7.
    ASSERT_EQ(line.compare(0, 7, names[k]), 0) << line;
    const double stored = std::strtod(line.c_str() + 7, nullptr);
    // The line ends in the recomputed value and a closing parenthesis. Searching backwards from
    // the character before the parenthesis finds the blank in front of that value, and strtod
    // stops at the parenthesis by itself.
    const double recomputed = std::strtod(line.c_str() + line.rfind(' ', line.size() - 2), nullptr);
    EXPECT_EQ(line.back(), ')');
    EXPECT_NEAR(stored, recomputed, 1e-14) << line;
  }
  FreeBADoubleTriDiagonalMatrix(&M);
}

TEST(GreensPrintouts, ComplexBlockChainThroughBorrowedViews) {
  BlockTriDiagonalMatrixType M;
  M.N = 1;
  M.BlockSize = 1;
  M.QComplex = 1;
  ASSERT_EQ(InitBlockTridiagonalMatrix(&M), 0);
  // A complex element takes two neighbouring doubles, real part first. Only a[1] is set here, so
  // the zero a[0] and the unit b[0] in the expected text come from the initialisation.
  BlockTriDiagonalABlock(M, 1)[0] = 1.5;
  BlockTriDiagonalABlock(M, 1)[1] = -0.5;
  // Only the address of the storage is remembered. Comparing it after the print shows that the
  // record still refers to the same block storage, not that its contents are the same.
  const double* before = BlockTriDiagonalA(M);
  EXPECT_EQ(
      WrittenBytes([&](FILE* f) { return StreamPrintBlockTriDiagonalMatrix(M, f); }),
      "Block Tridiagonal Matrix :\n"
      "BlockTriDiagonalMatrix element a[i-1]=M[i][i] element b[i-1]=M[i,i+1]=M[i+1,i] others are zero.\n"
      "Zero elements are prefactors for continued fraction representation\n"
      "BlockSize 1 number of Blocks 1\n"
      "a[0]\n"
      "(  0.0000000000E+00 + 0.0000000000E+00 I) \n\n"
      "a[1]\n"
      "(  1.5000000000E+00 - 5.0000000000E-01 I) \n\n"
      "b[0]\n"
      "(  1.0000000000E+00 + 0.0000000000E+00 I) \n\n");
  EXPECT_EQ(BlockTriDiagonalA(M), before);
  FreeBlockTridiagonalMatrix(&M);
}

TEST(GreensPrintouts, BlockPoleListOfBlockSizeTwo) {
  BlockListOfPoles P = MakeBlockList(2, false, {-1.5}, {{1, 0.5, 0.5, 2}}, {0.25, 0, 0, 0});
  // The nonzero mu shows that this form prints pole energies as stored: a_i stays -1.5 and is not
  // shifted to -1.5 + 0.75 = -0.75. The essentials printout of a scalar list does shift them.
  P.mu = -0.75;
  EXPECT_EQ(WrittenBytes([&](FILE* f) { return StreamPrintBlockListOfPoles(P, f); }),
            "block list of poles: Block List Of Poles\n"
            "Chemical potential is -7.500000000000000E-01\n"
            "a0:\n"
            " 2.5000000000E-01  0.0000000000E+00 \n"
            " 0.0000000000E+00  0.0000000000E+00 \n"
            "\n"
            "block 0 a_i=-1.500000000000000E+00 B_i:\n"
            " 1.0000000000E+00  5.0000000000E-01 \n"
            " 5.0000000000E-01  2.0000000000E+00 \n"
            "\n"
            "\n");
  FreeBlockListOfPoles(&P);
}

TEST(GreensPrintouts, DenseBlockChainPrintsTheBlocksItHolds) {
  BlokTriDiagonalMatrixType M;
  // N counts the diagonal blocks here, with N - 1 couplings between them: N = 2 prints a[0], a[1]
  // and b[0]. The block chain tested above prints the same three blocks for N = 1.
  M.N = 2;
  ASSERT_EQ(InitBlokTriDiagonalMatrix(&M, 1, 0), 0);
  M.a[0].Re[0][0] = 1;
  M.a[1].Re[0][0] = 2;
  M.b[0].Re[0][0] = 3;
  // The expected text of each block comes from StreamPrintMatrix itself, so this test pins the
  // labels and the order of the blocks, not the number format inside them.
  auto matrix = [](const MatrixType& m) {
    return WrittenBytes([&](FILE* f) { return StreamPrintMatrix(m, f); });
  };
  EXPECT_EQ(
      WrittenBytes([&](FILE* f) { return StreamPrintBlokTriDiagonalMatrix(M, f); }),
      std::string(M.name) +
          " =\n"
          "BlokTriDiagonalMatrix element a[i-1]=M[i][i] element b[i-1]=M[i,i+1]=M[i+1,i] others are zero.\n"
          "Zero elements are prefactors for continued fraction representation\n"
          "a[0]\n" +
          matrix(M.a[0]) + "a[1]\n" + matrix(M.a[1]) + "b[0]\n" + matrix(M.b[0]));
  FreeBlokTriDiagonalMatrix(&M);
}

TEST(GreensPrintouts, PoleListEssentials) {
  const std::vector<double> energies = {-1, 0, 1, 2, 3};
  const std::vector<double> weights = {0.1, 0.2, 0.3, 0.4, 0.5};
  // The poles listed for each count: at most the first two and the last two.
  const struct {
    uint32_t N;
    std::vector<int> shown;
  } cases[] = {{1, {0}}, {3, {0, 1, 2}}, {4, {0, 1, 2, 3}}, {5, {0, 1, 3, 4}}};
  // Up to four poles the two ends cover the whole list and no pole may appear twice. With N = 5
  // the pole at index 2 is left out.
  for (const auto& c : cases) {
    ListOfPoles P = MakePoles(std::vector<double>(energies.begin(), energies.begin() + c.N),
                              std::vector<double>(weights.begin(), weights.begin() + c.N));
    // The energy column is relative to mu: for N = 5 the rows read -1.5, -0.5, 1.5 and 2.5, while
    // the weights stay as given.
    P.mu = 0.5;
    const std::string text = WrittenBytes([&](FILE* f) { return StreamPrintListOfPolesEssentials(P, f); });
    std::vector<std::string> rows = LinesAfter(text, "  Energy-mu               Weight");
    // The extra row is the blank line that closes the table. Asserting the size first keeps the
    // indexing of rows below in range.
    ASSERT_EQ(rows.size(), c.shown.size() + 1) << text;
    EXPECT_EQ(rows.back(), "");
    for (size_t i = 0; i < c.shown.size(); ++i) {
      char want[64];
      std::snprintf(want, sizeof want, "%22.15E %22.15E", energies[c.shown[i]] - 0.5, weights[c.shown[i]]);
      EXPECT_EQ(rows[i], want) << "N = " << c.N;
    }
    FreeListOfPoles(&P);
  }

  // w0+ counts the poles strictly below mu; with every pole at or above mu the sums are 0.
  ListOfPoles P = MakePoles(energies, weights, 0.25);
  // Both values of mu coincide with a pole, which tests the strict comparison. At mu = 0 only the
  // pole at -1 lies below, so w0+ is 0.1 and the other weights add up to 1.4. At mu = -1 nothing
  // lies below and w0+ is 0.
  for (double mu : {0.0, -1.0}) {
    P.mu = mu;
    const std::string text = WrittenBytes([&](FILE* f) { return StreamPrintListOfPolesEssentials(P, f); });
    const std::vector<std::string> lines = Lines(text);
    EXPECT_EQ(lines[2], "a0  =  2.500000000000000E-01");
    double w[4], below[4];
    // A blank in the sscanf format matches any run of blanks, so column padding does not matter.
    // The count of 4 is asserted because w would otherwise be read uninitialised.
    ASSERT_EQ(std::sscanf(lines[3].c_str(), "w0  = %lf, w1  = %lf, w2  = %lf, w3  = %lf", &w[0], &w[1], &w[2],
                          &w[3]),
              4);
    ASSERT_EQ(std::sscanf(lines[4].c_str(), "w0+ = %lf, w1+ = %lf, w2+ = %lf, w3+ = %lf", &below[0],
                          &below[1], &below[2], &below[3]),
              4);
    double above = 0;
    for (size_t j = 0; j < energies.size(); ++j)
      if (energies[j] >= mu) above += weights[j];
    EXPECT_NEAR(below[0] + above, w[0], 1e-14);
    // The full moments use the energies as stored. w1 is 2.5 for both values of mu, whereas
    // energies taken relative to mu = -1 would give 4.
    EXPECT_NEAR(w[1], -0.1 + 0.3 + 0.8 + 1.5, 1e-14);
    if (mu == -1.0) {
      EXPECT_EQ(below[1], 0);
    }
  }
  FreeListOfPoles(&P);

  // A list that was only constructed can be printed: the moments come out as zeros, and the table
  // heading is followed directly by the closing blank line.
  ListOfPoles none;
  EXPECT_EQ(
      WrittenBytes([&](FILE* f) { return StreamPrintListOfPolesEssentials(none, f); }),
      " : (Moments of List of poles of size (0))\n"
      "Chemical potential is  0.000000000000000E+00\n"
      "a0  =  0.000000000000000E+00\n"
      "w0  =  0.000000000000000E+00, w1  =  0.000000000000000E+00, w2  =  0.000000000000000E+00, w3  =  "
      "0.000000000000000E+00\n"
      "w0+ =  0.000000000000000E+00, w1+ =  0.000000000000000E+00, w2+ =  0.000000000000000E+00, w3+ =  "
      "0.000000000000000E+00\n"
      "  Energy-mu               Weight\n"
      "\n");
}

TEST(GreensPrintouts, FileFormsAppendAndRefuseOtherModes) {
  ListOfPoles P = MakePoles({1}, {0.5});
  TempFile file("greens_printout.txt");
  const std::string once = WrittenBytes([&](FILE* f) { return StreamPrintListOfPoles(P, f); });
  EXPECT_EQ(FilePrintListOfPoles(P, file.CPath(), "w"), 0);
  // The second call has to add to the file written by the first, so the text appears twice.
  EXPECT_EQ(FilePrintListOfPoles(P, file.CPath(), "a"), 0);
  EXPECT_EQ(file.Text(), once + once);
  // "a+" is a valid fopen mode but is refused here with a return of 1 and a message on stdout. The
  // file is read again afterwards to show that it was not touched.
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(FilePrintListOfPolesEssentials(P, file.CPath(), "a+"), 1); }),
            "ERROR in FilePrintListOfPolesEssentials.\nmode must be either \"w\" for overwrite or \"a\" for "
            "append\n a+ as input is not excepted\n");
  EXPECT_EQ(file.Text(), once + once);
  // The folder does not exist, so opening the file fails even though the mode is accepted.
  const std::string missing = TestTempPath("no_such_folder/printout.txt");
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(FilePrintListOfPoles(P, missing.c_str(), "w"), 1); }),
            "ERROR\nCan't open " + missing + " for writing with mode w.\n");
  FreeListOfPoles(&P);
}

TEST(GreensPrintouts, StringPrintMatrixHoldsTheLabelledPrintout) {
  MatrixType m;
  m.Ni = 2;
  m.Nj = 1;
  ASSERT_EQ(InitMatrix(&m), 0);
  m.Re[0][0] = 1;
  m.Re[1][0] = -2;
  // The function allocates the text and hands it over through the pointer, and the caller releases
  // it with std::free. Starting from null lets the check below show that the pointer was set.
  char* text = nullptr;
  ASSERT_EQ(StringPrintMatrix(m, &text), 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text), WrittenBytes([&](FILE* f) { return StreamPrintMatrix(m, f); }));
  std::free(text);
  FreeMatrix(&m);
}

}  // namespace
