// Spectra text tables byte for byte, and the refusals of the file writers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "spectra/SpectraFiles.h"

namespace {

// Builds a grid of NE steps, hence NE + 1 points, with Emax derived from the step. Fields not set
// here, such as Gamma and the pole limits, are zero from the initialiser. The caller releases the
// arrays with SpectrumFree. EXPECT is used because the ASSERT macros cannot return from a function
// with a result.
SpectraType Spectrum(uint32_t NE, double emin, double dE) {
  SpectraType s{};
  s.NE = NE;
  s.Emin = emin;
  s.dE = dE;
  s.Emax = emin + NE * dE;
  s.ResonantEnergy = NAN;
  EXPECT_EQ(SpectrumAllocate(s, &s), 0);
  return s;
}

// getline drops the line ends, and the newline closing the text adds no empty last entry, so the
// count equals the number of printed lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// StringPrintSpectra hands over a buffer that the caller must release with free, so the text is
// copied first. A null buffer becomes an empty string, which keeps a failed call from crashing the
// comparison.
std::string Table(SpectraType* S, unsigned n) {
  char* text = nullptr;
  EXPECT_EQ(StringPrintSpectra(S, n, &text), 0);
  std::string result = text ? text : "";
  std::free(text);
  return result;
}

}  // namespace

// The expected text fixes the number formats: energies have 12 decimals and fill 19 characters
// including the sign place, values have 15 decimals and fill 22 after a separating blank.
TEST(SpectraFiles, TableOfOneSpectrumByteForByte) {
  SpectraType s = Spectrum(2, -1, 1);
  s.EminPole = -0.5;
  s.EmaxPole = 0.5;
  s.Gamma = 0.25;
  for (int i = 0; i < 3; i++) {
    s.Re[i] = i + 1;
    s.Im[i] = -0.5 * (i + 1);
  }
  const std::string want =
      "#Spectra: 1\n"
      "Emin______Emax      -1.000000000000000E+00  1.000000000000000E+00\n"
      "EminPole__EmaxPole  -5.000000000000000E-01  5.000000000000000E-01\n"
      "dE________Gamma      1.000000000000000E+00  2.500000000000000E-01\n"
      "Energy               Re[0]                  Im[0]                \n"
      "-1.000000000000E+00  1.000000000000000E+00 -5.000000000000000E-01\n"
      " 0.000000000000E+00  2.000000000000000E+00 -1.000000000000000E+00\n"
      " 1.000000000000E+00  3.000000000000000E+00 -1.500000000000000E+00\n";
  EXPECT_EQ(Table(&s, 1), want);
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(PrintSpectra(&s, 1), 0); }), want);
  // With no spectra the five header lines remain, reduced to their labels, and no rows follow.
  EXPECT_EQ(
      Table(&s, 0),
      "#Spectra: 0\nEmin______Emax     \nEminPole__EmaxPole \ndE________Gamma    \nEnergy             \n");
  SpectrumFree(&s);
}

// The longest spectrum sets the number of rows, here 6, while the energies come from the first
// grid and continue past its end. Row 4 reads 0 + 4 * 0.5 = 2.0 although that grid stops at 1.5;
// the first spectrum is padded with zeros and the second still gives its 2.
TEST(SpectraFiles, RowsFollowTheFirstGridAndPadWithZeros) {
  SpectraType S[2] = {Spectrum(3, 0, 0.5), Spectrum(5, 10, 2)};
  for (int i = 0; i <= 3; i++) S[0].Im[i] = 1;
  for (int i = 0; i <= 5; i++) S[1].Re[i] = 2;
  const std::vector<std::string> lines = Lines(Table(S, 2));
  ASSERT_EQ(lines.size(), 5u + 6u);
  // The energy column takes 19 characters and a spectrum two columns of 23, so 46.
  EXPECT_EQ(lines[4].size(), 19u + 2 * 46u);
  EXPECT_EQ(lines[9],
            " 2.000000000000E+00  0.000000000000000E+00  0.000000000000000E+00"
            "  2.000000000000000E+00  0.000000000000000E+00");
  EXPECT_EQ(lines[10].substr(0, 19), " 2.500000000000E+00");
  for (SpectraType& s : S) SpectrumFree(&s);
}

// Going from index 9 to 10 adds a digit, and the padding after the label must shrink by one to
// keep the cell at 46 characters. Spectrum 9 starts at 19 + 9 * 46 = 433, spectrum 10 at 479.
TEST(SpectraFiles, HeaderCellsKeepTheirWidth) {
  std::vector<SpectraType> S;
  for (int j = 0; j < 11; j++) S.push_back(Spectrum(1, 0, 1));
  const std::vector<std::string> lines = Lines(Table(S.data(), 11));
  ASSERT_EQ(lines[4].size(), 19u + 11 * 46u);
  EXPECT_EQ(lines[4].substr(19 + 9 * 46, 46), "  Re[9]                  Im[9]                ");
  EXPECT_EQ(lines[4].substr(19 + 10 * 46), "  Re[10]                 Im[10]               ");
  for (SpectraType& s : S) SpectrumFree(&s);
}

// A row is 19 + 46 characters and a newline, so the 301 rows alone take 19866 bytes, well past the
// size checked here.
TEST(SpectraFiles, LongTablesAndFilesMatchTheString) {
  SpectraType s = Spectrum(300, -3, 0.02);
  for (int i = 0; i <= 300; i++) s.Im[i] = -std::exp(-i * 0.01);
  const std::string table = Table(&s, 1);
  EXPECT_EQ(Lines(table).size(), 5u + 301u);
  EXPECT_GT(table.size(), 4048u);
  const TempFile file("table.dat");
  ASSERT_EQ(FilePrintSpectra(&s, 1, file.CPath(), "w"), 0);
  EXPECT_EQ(file.Text(), table);
  // Appending writes the complete table again, headers included.
  ASSERT_EQ(FilePrintSpectra(&s, 1, file.CPath(), "a"), 0);
  EXPECT_EQ(file.Text(), table + table);
  SpectrumFree(&s);
}

TEST(SpectraFiles, FileWritersRefuseAndReport) {
  SpectraType s = Spectrum(1, 0, 1);
  const TempFile file("refused.dat");
  // The mode must be exactly "w" or "a"; "wb" and "w+" are refused too, although fopen accepts
  // them.
  for (const char* mode : {"wb", "r", "", "w+"}) {
    EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(FilePrintSpectra(&s, 1, file.CPath(), mode), 1); }),
              std::string("ERROR in FilePrintSpectra.\nmode must be either \"w\" for overwrite or \"a\" "
                          "for append\n ") +
                  mode + " as input is not excepted\n");
    // The file must not exist afterwards, which shows that the mode is checked before anything is
    // opened: "wb" or "w+" would have created it.
    EXPECT_NE(access(file.CPath(), F_OK), 0) << mode;
  }
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(FilePrintSpectra(&s, 1, "/nonexistent-dir/x.dat", "w"), 1); }),
            "ERROR\nCan't open /nonexistent-dir/x.dat for writing with mode w.\n");
  // On Linux /dev/full opens normally but fails writes for lack of space, which separates a write
  // error from an open error. Buffered output may fail as late as the flush, so that result has to
  // be checked as well. Systems without the device skip this case.
  if (access("/dev/full", W_OK) == 0) {
    EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(FilePrintSpectra(&s, 1, "/dev/full", "w"), 1); }),
              "ERROR\nCan't write /dev/full with mode w.\n");
  }
  // The resonant writers take an array of pointers, one for a block, each leading to the spectra
  // of the incident energies.
  SpectraType* blocks[1] = {&s};
  double ein[1] = {1};
  EXPECT_EQ(
      CapturedStdout([&] { EXPECT_EQ(FilePrintRIXSSpectrum(1, blocks, ein, 1, 0, file.CPath(), "x"), 1); }),
      "ERROR in FilePrintRIXSSpectra.\nmode must be either \"w\" for overwrite or \"a\" for append\n"
      " x as input is not excepted\n");
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(StreamPrintSpectra(nullptr, 2, stdout), 1); }),
            "ERROR in StreamPrintSpectra: no spectra given\n");
  SpectrumFree(&s);
}

// The nonzero values are Re[0] = 1 and Im[1] = -2 at the first incident energy and Im[0] = -3 at
// the second, so a swapped column, row or part shows in the text.
TEST(SpectraFiles, ResonantTables) {
  // One block of two incident energies on a grid of two points.
  SpectraType block[2] = {Spectrum(1, 0, 0.5), Spectrum(1, 0, 0.5)};
  block[0].Re[0] = 1;
  block[0].Im[1] = -2;
  block[1].Im[0] = -3;
  SpectraType* S[1] = {block};
  double ein[2] = {530.5, 531};
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(PrintRIXSSpectrum(2, S, ein, 1, 0), 0); }),
            "Energy           530.500000          531.000000          \n"
            " 0.000000000000E+00  1.000000000000000E+00   0.000000000000000E+00 \n"
            " 5.000000000000E-01  0.000000000000000E+00   0.000000000000000E+00 \n");
  // Selector 2 prints the imaginary part with its sign turned: -3 becomes 3 and -2 becomes 2.
  // Zeros turn into negative zeros, which is why the expected text has "-0.000".
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(PrintRIXSSpectrum(2, S, ein, 2, 0), 0); }),
            "Energy           530.500000          531.000000          \n"
            " 0.000000000000E+00 -0.000000000000000E+00   3.000000000000000E+00 \n"
            " 5.000000000000E-01  2.000000000000000E+00  -0.000000000000000E+00 \n");
  // The table of all blocks puts the real parts for both incident energies first and then the
  // imaginary parts, here with their sign kept, so -3 and -2 appear as stored.
  EXPECT_EQ(
      CapturedStdout([&] { EXPECT_EQ(PrintRIXSSpectra(2, S, ein, 1), 0); }),
      "Energy           530.500000          531.000000          530.500000          531.000000          \n"
      " 0.000000000000E+00  1.000000000000000E+00   0.000000000000000E+00   0.000000000000000E+00 "
      " -3.000000000000000E+00 \n"
      " 5.000000000000E-01  0.000000000000000E+00   0.000000000000000E+00  -2.000000000000000E+00 "
      "  0.000000000000000E+00 \n");
  // Without blocks there is no grid to take rows from, and the header label is all that is
  // printed.
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(PrintRIXSSpectra(2, S, ein, 0), 0); }), "Energy           \n");
  for (SpectraType& s : block) SpectrumFree(&s);
}
