// Text and binary wave-function files: exact text, round trips, and refusal of damaged files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "WaveFunctionTestUtil.h"
#include "WaveFunctionTextTestUtil.h"
#include "wavefunction/WaveFunctionFiles.h"

namespace {

// Reads bytes with the given reader; the printed messages go to *messages.
int ReadBytes(const std::string& bytes, bool binary, WaveFunctionType* fn, std::string* messages) {
  // The message text is copied out while the capture is still alive, on success as well as on
  // failure, so a caller can print it with whichever status it did not expect.
  TextStream stream(bytes);
  StdoutCapture capture;
  const int result = binary ? StreamReadWaveFunctionPlainBinary(fn, stream.get())
                            : StreamReadWaveFunctionPlain(fn, stream.get());
  *messages = capture.Text();
  return result;
}

// Element by element, in order: the readers keep the file's order.
void ExpectSame(const WaveFunctionType& a, const WaveFunctionType& b, double tolerance) {
  // These assertions return from this helper only, not from the calling test. Equal N and NFermion
  // and NBoson are required first because the loop below uses a's sizes to index into b as well.
  ASSERT_STREQ(a.Name, b.Name);
  ASSERT_EQ(a.QComplex, b.QComplex);
  ASSERT_EQ(a.NFermion, b.NFermion);
  ASSERT_EQ(a.NBoson, b.NBoson);
  ASSERT_EQ(a.N, b.N);
  // Elements are numbered from 1 to N; slot 0 holds no element of the function.
  for (uint32_t i = 1; i <= a.N; ++i) {
    EXPECT_EQ(std::memcmp(WaveFunctionDet(a, i), WaveFunctionDet(b, i), a.NWord), 0) << i;
    // The tolerance is relative to a's own value, so it works over many decades. With tolerance 0
    // the allowed difference is 0 and the values must be equal; a zero coefficient must also come
    // back as exactly zero.
    EXPECT_NEAR(WaveFunctionRe(a, i), WaveFunctionRe(b, i), tolerance * std::fabs(WaveFunctionRe(a, i)));
    if (a.QComplex) {
      EXPECT_NEAR(WaveFunctionIm(a, i), WaveFunctionIm(b, i), tolerance * std::fabs(WaveFunctionIm(a, i)));
    }
  }
}

TEST(WaveFunctionFiles, TextOfTheExample) {
  // With four fermion modes a determinant fits in one byte, mode 0 in the highest bit: 0xC0 is
  // 1100 0000, modes 0 and 1, and 0x30 is 0011 0000, modes 2 and 3.
  WaveFunctionType fn = MakeModesFunction(0, 4, 0, 6, "psi");
  const unsigned char c0 = 0xC0, x30 = 0x30;
  RealWaveFunctionAddElement(&fn, &c0, 0.6);
  RealWaveFunctionAddElement(&fn, &x30, -0.8);
  // The header has five lines: name, QComplex, number of records, NFermion and NBoson. In the text
  // form each record is a line with the coefficient before the determinant in hex, and an empty
  // line closes the function.
  EXPECT_EQ(WrittenBytes([&](FILE* s) { return StreamPrintWaveFunctionPlain(fn, s); }),
            "psi\n0\n2\n4\n0\n  6.000000000000000E-01 C0\n -8.000000000000000E-01 30\n\n");
  // The binary form keeps the text header, but each record is the 8 raw bytes of the double
  // followed by the determinant byte, 9 bytes here, with no separators and no closing newline.
  // Taking the bytes from doubles in memory keeps the expectation right for the byte order of the
  // machine.
  std::string binary = "psi\n0\n2\n4\n0\n";
  const double values[2] = {0.6, -0.8};
  binary.append(reinterpret_cast<const char*>(&values[0]), 8).push_back(char(0xC0));
  binary.append(reinterpret_cast<const char*>(&values[1]), 8).push_back(char(0x30));
  EXPECT_EQ(WrittenBytes([&](FILE* s) { return StreamPrintWaveFunctionPlainBinary(fn, s); }), binary);
  WaveFunctionFree(&fn);
}

TEST(WaveFunctionFiles, RoundTrips) {
  struct Case {
    uint32_t complex, NFermion, NBoson, n;
    std::string name;
  };
  // The edge cases are a function without modes, functions without records, an empty name, and a
  // name of 255 characters, the longest that is accepted: the damaged-file test has a longer one
  // refused.
  const std::vector<Case> cases = {
      {0, 10, 0, 300, "real"},
      {1, 10, 0, 300, "complex"},
      {0, 5, 2, 40, "with bosons"},
      {1, 0, 0, 1, "no modes"},
      {0, 4, 0, 0, ""},
      {1, 3, 1, 0, "empty complex"},
      {1, 13, 1, 20, std::string(255, 'n')},
  };
  for (const Case& c : cases) {
    WaveFunctionType fn = MakeModesFunction(c.complex, c.NFermion, c.NBoson, 6, c.name.c_str());
    // The extra byte keeps the vector non-empty when there are no modes and NWord is 0, so there
    // is still a buffer to pass to the add functions.
    std::vector<unsigned char> det(fn.NWord + 1);
    for (uint32_t j = 0; j < c.n; ++j) {
      for (uint32_t b = 0; b < fn.NWord; ++b)
        det[b] = static_cast<unsigned char>((j * 37 + b * 11) >> (b % 3));
      // Bits after the last fermion mode must be clear, since the readers refuse a determinant
      // that sets them. For NFermion 10 the last fermion byte is det[1], and 0xFF << (8 - 2) cut
      // to a byte is 0xC0, which keeps modes 8 and 9. Multiples of 8 leave no spare bits, and 0
      // modes leave no byte to mask.
      if (c.NFermion % 8)
        det[(c.NFermion - 1) / 8] &= static_cast<unsigned char>(0xFF << (8 - c.NFermion % 8));
      // Values over many decades and both signs; repeats of a determinant accumulate.
      const double re = std::sin(j + 0.1) * std::pow(10.0, int(j % 40) - 20);
      if (c.complex) {
        ComplexWaveFunctionAddElement(&fn, det.data(), re, std::cos(j * 0.7) / 3);
      } else {
        RealWaveFunctionAddElement(&fn, det.data(), re);
      }
    }
    for (const bool binary : {false, true}) {
      SCOPED_TRACE(c.name + (binary ? " binary" : " text"));
      const std::string bytes = WrittenBytes([&](FILE* s) {
        return binary ? StreamPrintWaveFunctionPlainBinary(fn, s) : StreamPrintWaveFunctionPlain(fn, s);
      });
      WaveFunctionType back{};
      // The file has no header line for NBitsKey, so the caller sets it before reading and the
      // reader must leave it alone. Using 3 where the source has 6 also shows that the order of
      // the elements does not depend on the size of the key list.
      back.NBitsKey = 3;
      std::string messages;
      ASSERT_EQ(ReadBytes(bytes, binary, &back, &messages), 0) << messages;
      EXPECT_EQ(back.NBitsKey, 3u);
      // Binary is bit-identical; the text keeps 16 significant digits.
      ExpectSame(fn, back, binary ? 0.0 : 1e-15);
      WaveFunctionFree(&back);
    }
    WaveFunctionFree(&fn);
  }
}

TEST(WaveFunctionFiles, FilesAndAppending) {
  const TempFile file("wavefunction_file");
  const char* path = file.CPath();
  WaveFunctionType first = MakeModesFunction(1, 8, 0, 6, "first"),
                   second = MakeModesFunction(0, 8, 0, 6, "second");
  const unsigned char d1 = 0x81, d2 = 0x18;
  ComplexWaveFunctionAddElement(&first, &d1, 0.25, -0.5);
  RealWaveFunctionAddElement(&second, &d2, 2.0);
  // Mode "w" in the second pass overwrites what the text pass left, so the binary reader does not
  // meet text records.
  for (const bool binary : {false, true}) {
    auto write = binary ? FilePrintWaveFunctionPlainBinary : FilePrintWaveFunctionPlain;
    ASSERT_EQ(write(first, path, "w"), 0);
    ASSERT_EQ(write(second, path, "a"), 0);
    WaveFunctionType back{};
    back.NBitsKey = 4;
    // The file now holds two functions and the reader must stop after the first. For the binary
    // form this also covers the accepted side of the check on trailing bytes: what follows the
    // records is the header of another function.
    ASSERT_EQ((binary ? FileReadWaveFunctionPlainBinary : FileReadWaveFunctionPlain)(&back, path), 0);
    ExpectSame(first, back, 1e-15);
    WaveFunctionFree(&back);
  }
  StdoutCapture capture;
  // The path was written just before and can be opened, so this failure comes from the mode
  // itself.
  EXPECT_EQ(FilePrintWaveFunctionPlain(first, path, "r+"), 1);
  EXPECT_EQ(FilePrintWaveFunctionPlainBinary(first, "/nonexistent/dir/x", "w"), 1);
  WaveFunctionType none{};
  EXPECT_EQ(FileReadWaveFunctionPlain(&none, "/nonexistent/dir/x"), 1);
  const std::string messages = capture.Text();
  EXPECT_NE(
      messages.find("ERROR in FilePrintWaveFunctionPlain.\nmode must be either \"w\" for overwrite or \"a\" "
                    "for append\n r+ as input is not excepted\n"),
      std::string::npos);
  EXPECT_NE(messages.find("ERROR\nCan't open /nonexistent/dir/x for writing with mode w.\n"),
            std::string::npos);
  EXPECT_NE(messages.find("ERROR\nCan't open /nonexistent/dir/x for reading.\n"), std::string::npos);
  WaveFunctionFree(&first);
  WaveFunctionFree(&second);
}

TEST(WaveFunctionFiles, DamagedFilesAreRefused) {
  // The 8 raw bytes of one coefficient. With NFermion 4 a real binary record is 8 + 1 = 9 bytes
  // and a complex one 16 + 1 = 17.
  const double value = 0.5;
  const std::string record(reinterpret_cast<const char*>(&value), 8);
  struct Case {
    const char* what;
    bool binary;
    std::string bytes;
    const char* message;  // a piece of the expected message
  };
  const std::vector<Case> cases = {
      {"empty file", false, "", "ends before its header"},
      {"name only", false, "psi\n", "ends before the header line of QComplex"},
      {"no newline after the name", true, "psi", "ends before the header line of QComplex"},
      {"name too long", false, std::string(300, 'x') + "\n0\n0\n4\n0\n", "longer than 255"},
      {"QComplex 2", false, "psi\n2\n0\n4\n0\n", "QComplex is not a number"},
      {"count not a number", false, "psi\n0\nmany\n4\n0\n", "records is not a number"},
      {"negative count", false, "psi\n0\n-1\n4\n0\n", "records is not a number"},
      {"count with trailing garbage", false, "psi\n0\n1x\n4\n0\n", "records is not a number"},
      {"count beyond the limit", true, "psi\n0\n99999999999\n4\n0\n", "records is not a number"},
      {"too many modes", true, "psi\n0\n0\n40000\n30000\n", "is larger than 65536"},
      {"header cut", true, "psi\n0\n1\n4\n", "ends before the header line of NBoson"},
      {"text record missing", false, "psi\n0\n2\n4\n0\n  5.0E-01 C0\n",
       "ends on line 6 after 1 of 2 records"},
      {"text record cut", false, "psi\n0\n1\n4\n0\n  5.0E-01 C", "ends on line 6 inside record 1 of 1"},
      {"text record no number", false, "psi\n0\n1\n4\n0\nabc C0\n", "record 1 of 1 is not a number"},
      {"text record bad hex", false, "psi\n0\n1\n4\n0\n  5.0E-01 G0\n", "record 1 of 1"},
      {"text record extra byte", false, "psi\n0\n1\n4\n0\n  5.0E-01 C000\n", "record 1 of 1"},
      {"text record no blank", false, "psi\n0\n1\n4\n0\n  5.0E-01C0\n", "record 1 of 1"},
      {"complex record one number", false, "psi\n1\n1\n4\n0\n  5.0E-01 C0\n", "two numbers"},
      {"spare bits set", false, "psi\n0\n1\n4\n0\n  5.0E-01 C8\n", "beyond NFermion"},
      {"binary record cut", true, "psi\n0\n2\n4\n0\n" + record + "\xC0" + record,
       "holds 17 bytes after its header, too few for 2 records of 9 bytes"},
      {"binary complex cut", true, "psi\n1\n1\n4\n0\n" + record + "\xC0",
       "holds 9 bytes after its header, too few for 1 records of 17 bytes"},
      {"binary spare bits", true, "psi\n0\n1\n4\n0\n" + record + "\x01", "beyond NFermion"},
      // NFermion set to 0: the coefficients would be read from the determinant bytes.
      {"binary mode count 0", true, "psi\n0\n2\n0\n0\n" + record + "\xC0" + record + "\x30",
       "the bytes after its 2 records of 8 bytes begin no further wave function"},
      {"binary record count 1 of 2", true, "psi\n0\n1\n4\n0\n" + record + "\xC0" + record + "\x30",
       "the bytes after its 1 records of 9 bytes begin no further wave function"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The function starts zeroed, so a null KeyList at the end means the reader either allocated
    // nothing or released it and reset the pointer before it returned 1.
    WaveFunctionType fn{};
    fn.NBitsKey = 4;
    std::string messages;
    EXPECT_EQ(ReadBytes(c.bytes, c.binary, &fn, &messages), 1);
    EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
    EXPECT_NE(messages.find(c.binary ? "StreamReadWaveFunctionPlainBinary" : "StreamReadWaveFunctionPlain"),
              std::string::npos);
    EXPECT_EQ(fn.KeyList, nullptr);  // nothing is left to free
  }
}

TEST(WaveFunctionFiles, RepeatedDeterminantsAreSummed) {
  WaveFunctionType fn{};
  fn.NBitsKey = 4;
  std::string messages;
  ASSERT_EQ(
      ReadBytes("twice\n0\n3\n4\n0\n  5.0E-01 C0\n  1.0E+00 30\n  2.5E-01 C0\n\n", false, &fn, &messages), 0);
  // The header announces 3 records, but N counts distinct determinants. C0 keeps the place of its
  // first appearance and gets 0.5 + 0.25 = 0.75, which is exact in binary, so plain equality is
  // enough.
  ASSERT_EQ(fn.N, 2u);
  EXPECT_EQ(WaveFunctionRe(fn, 1), 0.75);
  EXPECT_EQ(WaveFunctionRe(fn, 2), 1.0);
  WaveFunctionFree(&fn);
}

TEST(WaveFunctionFiles, NewlineInNameKeepsTheHeader) {
  // Written unchanged, the name would take two lines and the reader would find "lines" where it
  // expects QComplex. The name therefore comes back with a blank in place of the newline.
  WaveFunctionType fn = MakeModesFunction(0, 4, 0, 6, "two\nlines");
  const std::string bytes = WrittenBytes([&](FILE* s) { return StreamPrintWaveFunctionPlain(fn, s); });
  WaveFunctionType back{};
  back.NBitsKey = 4;
  std::string messages;
  ASSERT_EQ(ReadBytes(bytes, false, &back, &messages), 0) << messages;
  EXPECT_STREQ(back.Name, "two lines");
  WaveFunctionFree(&back);
  WaveFunctionFree(&fn);
}

}  // namespace
