// Readable, truncated and full printouts, densities, histograms and the script's text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "WaveFunctionTestUtil.h"
#include "WaveFunctionTextTestUtil.h"
#include "wavefunction/WaveFunctionPrint.h"

namespace {

// The print function allocates the text and hands it over to the caller. It is copied into a
// string before it is released with free.
std::string Tostring(const WaveFunctionType& fn) {
  char* text = nullptr;
  EXPECT_EQ(StringPrintWaveFunctionReadable(fn, &text), 0);
  std::string out(text);
  std::free(text);
  return out;
}

// 3 fermion modes and a boson: 0.5 on 011 with 2 quanta (bytes 60 02), then -2 on 100 (80 00),
// then 0 on 001 (20 00); complex: imaginary components 0.25, 0, 0.
WaveFunctionType Fixture(uint32_t complex) {
  WaveFunctionType fn = MakeModesFunction(complex, 3, 1, 3);
  // Mode 0 is the highest bit of the first byte, so 011 becomes 0110 0000 = 0x60. The second byte
  // counts the quanta of the boson.
  const unsigned char dets[3][2] = {{0x60, 2}, {0x80, 0}, {0x20, 0}};
  const double re[3] = {0.5, -2, 0}, im[3] = {0.25, 0, 0};
  // The order of the adds fixes the element numbers 1 to 3, which is the order of the rows in the
  // printouts below. The zero on 001 still becomes an element and gets a row.
  for (int j = 0; j < 3; ++j) {
    if (complex) {
      ComplexWaveFunctionAddElement(&fn, dets[j], re[j], im[j]);
    } else {
      RealWaveFunctionAddElement(&fn, dets[j], re[j]);
    }
  }
  return fn;
}

// A format string with two places to fill, the kind and the number of elements. The wording,
// spelling included, is the expected output and has to match it letter for letter.
const char* const kReadableHeader =
    "\nWaveFunction: psi\n"
    "QComplex         =          %d (Real==0 or Complex==1)\n"
    "N                =          %d (Number of basis functions used to discribe psi)\n"
    "NFermionic modes =          3 (Number of fermions in the one particle basis)\n"
    "NBosonic modes   =          1 (Number of bosons in the one particle basis)\n";

std::string Header(int complex, int n) {
  char text[512];
  std::snprintf(text, sizeof text, kReadableHeader, complex, n);
  return text;
}

TEST(WaveFunctionPrint, ReadableAndTostring) {
  WaveFunctionType real = Fixture(0), complex = Fixture(1);
  // This form prints the determinant as its raw bytes in hexadecimal, so 011 with 2 quanta shows
  // as 6002.
  EXPECT_EQ(WrittenBytes([&](FILE* s) { return StreamPrintWaveFunctionReadable(real, s); }),
            Header(0, 3) +
                "\n#      pre-factor         Determinant\n"
                "   1   5.000000000000E-01       6002\n"
                "   2  -2.000000000000E+00       8000\n"
                "   3   0.000000000000E+00       2000\n\n");
  EXPECT_EQ(WrittenBytes([&](FILE* s) { return StreamPrintWaveFunctionReadable(complex, s); }),
            Header(1, 3) +
                "\n#      pre-factor             +I  pre-factor         Determinant\n"
                "   1   5.000000000000E-01         2.500000000000E-01       6002\n"
                "   2  -2.000000000000E+00         0.000000000000E+00       8000\n"
                "   3   0.000000000000E+00         0.000000000000E+00       2000\n\n");
  // The string form writes the fermion occupations mode by mode and then the bosons, so the same
  // element shows as 011 02. Its index column is only as wide as the largest index.
  EXPECT_EQ(Tostring(real), Header(0, 3) +
                                "\n#   pre-factor          Determinant\n"
                                "1   5.000000000000E-01  011 02\n"
                                "2  -2.000000000000E+00  100 00\n"
                                "3   0.000000000000E+00  001 00\n\n");
  EXPECT_EQ(Tostring(complex), Header(1, 3) +
                                   "\n#   pre-factor           pre-factor          Determinant\n"
                                   "1   5.000000000000E-01   2.500000000000E-01  011 02\n"
                                   "2  -2.000000000000E+00   0.000000000000E+00  100 00\n"
                                   "3   0.000000000000E+00   0.000000000000E+00  001 00\n\n");
  WaveFunctionFree(&real);
  WaveFunctionFree(&complex);
}

TEST(WaveFunctionPrint, TostringIndexWidth) {
  // The fields ninth and tenth hold the start of the row for that element, and stay empty where
  // the function has no such element.
  struct Case {
    uint32_t n;
    std::string columns, ninth, tenth;
  };
  // The width of the index column is the number of digits of the element count. Nine elements need
  // one character, while ten need two and push index 9 to the right as " 9".
  const std::vector<Case> cases = {
      {0, "\n#   pre-factor          Determinant\n\n", "", ""},
      {9, "\n#   pre-factor          Determinant\n", "\n9   1.0", ""},
      {10, "\n##   pre-factor          Determinant\n", "\n 9   1.0", "\n10   1.0"},
  };
  for (const Case& c : cases) {
    WaveFunctionType fn = MakeTestFunction(0, 4);
    // The keys are all different, so the function ends up with exactly n elements.
    for (uint32_t j = 1; j <= c.n; ++j) RealWaveFunctionAddElement(&fn, TestDet(j).data(), 1.0);
    const std::string text = Tostring(fn);
    EXPECT_NE(text.find(c.columns), std::string::npos) << c.n;
    EXPECT_EQ(text.find("##") != std::string::npos, c.n >= 10);
    if (c.n == 0) {
      // Without elements the headings and a blank line must end the text, so the tail is compared
      // and not just searched for.
      EXPECT_EQ(text.substr(text.size() - c.columns.size()), c.columns);
    }
    for (const std::string& line : {c.ninth, c.tenth}) {
      if (!line.empty()) {
        EXPECT_NE(text.find(line), std::string::npos) << c.n << line;
      }
    }
    WaveFunctionFree(&fn);
  }
}

TEST(WaveFunctionPrint, Truncated) {
  // The count N stays 3 although fewer rows are printed below: it is the size of the basis, not
  // the number of rows that pass the bound.
  const std::string settings =
      "\nGenneral settings\n"
      "QComplex      =          %d (Real==0 or Complex==1)\n"
      "N             =          3 (Number of basis functions used to discribe psi)\n"
      "NFermion      =          3 (Number of fermions in the one particle basis)\n"
      "NBoson        =          1 (Number of bosons in the one particle basis)\n";
  char real_settings[512], complex_settings[512];
  std::snprintf(real_settings, sizeof real_settings, settings.c_str(), 0);
  std::snprintf(complex_settings, sizeof complex_settings, settings.c_str(), 1);
  WaveFunctionType real = Fixture(0), complex = Fixture(1);
  const std::string top =
      "\nprintout of WaveFunction: psi\nOnly determinants with a norm of the prefactor larger than "
      " 0.000000000000000E+00 will be printed\n";
  // With the bound 0 the third element is left out, because its magnitude 0 is not larger than 0.
  // The comparison is strict.
  EXPECT_EQ(WrittenBytes([&](FILE* s) { return StreamPrintWaveFunctionReadableTruncated(real, 0, s); }),
            top + real_settings +
                "\n  pre-factor         Determinant\n"
                "  5.000000000000E-01       6002\n"
                " -2.000000000000E+00       8000\n\n");
  EXPECT_EQ(WrittenBytes([&](FILE* s) { return StreamPrintWaveFunctionReadableTruncated(complex, 0, s); }),
            top + complex_settings +
                "\n  pre-factor             +I  pre-factor         Determinant\n"
                "  5.000000000000E-01         2.500000000000E-01       6002\n"
                " -2.000000000000E+00         0.000000000000E+00       8000\n\n");
  // Between the two magnitudes only the larger remains.
  const std::string one =
      WrittenBytes([&](FILE* s) { return StreamPrintWaveFunctionReadableTruncated(real, 1, s); });
  // With the bound 1 the element of 0.5 goes and that of -2 stays, so the magnitude decides and
  // not the signed value.
  EXPECT_EQ(one.find("6002"), std::string::npos);
  EXPECT_NE(one.find(" -2.000000000000E+00       8000\n"), std::string::npos);
  WaveFunctionFree(&real);
  WaveFunctionFree(&complex);
}

TEST(WaveFunctionPrint, FullPrintoutShowsTheHashTable) {
  for (const uint32_t complex : {0u, 1u}) {
    // Three key bits give 8 slots, few enough that elements share chains and the printed next
    // indices carry information.
    WaveFunctionType fn = TestFunction(complex, TestSpread(40, 1, 5, complex), 3);
    const std::string text =
        WrittenBytes([&](FILE* s) { return StreamPrintWaveFunctionFullReadable(fn, s); });
    std::istringstream lines(text);
    std::string line;
    // The set listed collects the slot and chain head pairs read from the text, and want collects
    // the same pairs straight from the key list.
    std::set<std::pair<int, int>> listed, want;
    std::set<int> slotsOfElements;
    int elements = 0;
    bool inElements = false;
    while (std::getline(lines, line)) {
      int slot, head;
      // Both numbers are read only from a line of exactly this form, so the other lines of the
      // printout fall through.
      if (std::sscanf(line.c_str(), "i= %d , key= %d", &slot, &head) == 2) listed.insert({slot, head});
      // The heading with this word starts the element rows. It is skipped itself, since it would
      // not parse as a row.
      if (line.find("Hash_Value") != std::string::npos) {
        inElements = true;
        continue;
      }
      if (!inElements || line.empty()) continue;
      double re, im;
      void* address;
      int next, hashValue;
      // A complex row has one more number in front, so five fields are read instead of four.
      const int read =
          complex ? std::sscanf(line.c_str(), "%lf %lf %p %d %d", &re, &im, &address, &next, &hashValue)
                  : std::sscanf(line.c_str(), "%lf %p %d %d", &re, &address, &next, &hashValue);
      ASSERT_EQ(read, complex ? 5 : 4) << line;
      // Elements are numbered from 1, so the counter is raised before it is used as an index.
      ++elements;
      // The printed address must be that of the element's real part inside the store, not that of
      // a copy.
      EXPECT_EQ(address, static_cast<void*>(&WaveFunctionRe(fn, elements)));
      EXPECT_EQ(uint32_t(next), WaveFunctionNext(fn, elements));
      // The element is reached through the chain of the slot it names.
      bool found = false;
      // The walk starts at the head of the slot and follows the next indices until 0, which ends a
      // chain.
      for (uint32_t i = fn.KeyList[hashValue]; i != 0; i = WaveFunctionNext(fn, i))
        found |= i == uint32_t(elements);
      EXPECT_TRUE(found) << elements;
      slotsOfElements.insert(hashValue);
    }
    EXPECT_EQ(elements, int(fn.N));
    // A head of 0 means an empty slot. Those are left out here, so the printout may list only
    // slots with a chain.
    for (int s = 0; s < 8; ++s)
      if (fn.KeyList[s] != 0) want.insert({s, int(fn.KeyList[s])});
    EXPECT_EQ(listed, want);
    // The rows must name as many different slots as there are chains. Together with the walk above
    // this leaves no chain without a printed element.
    EXPECT_EQ(slotsOfElements.size(), want.size());
    EXPECT_NE(text.find("NWord         =          4 (NFermion/8)+NBoson\n"), std::string::npos);
    EXPECT_EQ(text.find("**ValueIm") != std::string::npos, complex == 1);
    WaveFunctionFree(&fn);
  }
}

TEST(WaveFunctionPrint, DensityAndHistogram) {
  WaveFunctionType fn = Fixture(1);
  EXPECT_EQ(WrittenBytes([&](FILE* s) { return StreamPrintWaveFunctionDensity(fn, s); }),
            "Onsite Density (-only the diagonal of the density matrix-)\n"
            "    0  4.000000000000000E+00\n"
            "    1  3.125000000000000E-01\n"
            "    2  3.125000000000000E-01\n"
            "    3  6.250000000000000E-01\n\n");
  // A single bin is also the last one, so it reaches down to 0 and counts all three elements, the
  // zero one included.
  EXPECT_EQ(WrittenBytes([&](FILE* s) { return StreamPrintWaveFunctionPrefactorHistogram(fn, 10, 1, s); }),
            "\nHistogram of prefactors in Wave-function\n"
            "(10.000000)^(- 0) to ( 0.000000)       |  3.000000000000000E+00\n\n");
  // |0.5+0.25i| = 0.56 in bin 0; |-2| is not below the base 2 and 0 is below every bin: the
  // last bin takes both.
  EXPECT_EQ(WrittenBytes([&](FILE* s) { return StreamPrintWaveFunctionPrefactorHistogram(fn, 2, 3, s); }),
            "\nHistogram of prefactors in Wave-function\n"
            "(2.000000)^(- 0) to (2.000000)^(- 1) |  1.000000000000000E+00\n"
            "(2.000000)^(- 1) to (2.000000)^(- 2) |  0.000000000000000E+00\n"
            "(2.000000)^(- 2) to ( 0.000000)       |  2.000000000000000E+00\n\n");
  const std::string messages = CapturedStdout([&] {
    // A histogram without bins is refused with the return value 1.
    EXPECT_EQ(PrintWaveFunctionPrefactorHistogram(fn, 10, 0), 1);
    EXPECT_EQ(FilePrintWaveFunctionFullReadable(fn, "/tmp/never-written", "x"), 1);
    // The mode is compared as a whole string: "wb" is refused although it begins with an allowed
    // letter.
    EXPECT_EQ(FilePrintWaveFunctionReadableTruncated(fn, 0, "/tmp/never-written", "wb"), 1);
  });
  EXPECT_NE(
      messages.find("ERROR in FilePrintWaveFunctionFullReadable.\nmode must be either \"w\" for overwrite or "
                    "\"a\" for append\n x as input is not excepted\n"),
      std::string::npos);
  EXPECT_NE(messages.find("ERROR in FilePrintWaveFunctionReadable.\n"), std::string::npos);
  WaveFunctionFree(&fn);
}

TEST(WaveFunctionPrint, DeterminantDump) {
  WaveFunctionType psi{};
  // Sixteen fermion modes and no bosons take two bytes, the NWord = 2 of the expected text.
  psi.NFermion = 16;
  psi.NBitsKey = 4;
  ASSERT_EQ(WaveFunctionInit(&psi), 0);
  const unsigned char det[] = {0x0A, 0xF0};
  ASSERT_EQ(RealWaveFunctionAddElement(&psi, det, 0.25), 0);
  // Bytes are printed in hexadecimal without a leading zero, so 0A F0 reads AF0.
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(PrintDeterminant(psi, 1), 0); }), "NWord = 2\nAF0\t2.5000e-01\n");
  // Valid element numbers run from 1 to N. Number 2 is the first one past the end of this
  // function.
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(PrintDeterminant(psi, 2), 1); }),
            "Error in PrintDeterminant: no element 2 in a wave function of 1 elements\n");
  WaveFunctionFree(&psi);
}

}  // namespace
