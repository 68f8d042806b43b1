// Determinant text form, its errors, and the spare-bit repair.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "wavefunction/Determinant.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A refused text and a valid determinant without modes both come back as an empty vector, so a
// caller has to look at error as well to tell them apart.
Bytes Parse(uint32_t NFermion, uint32_t NBoson, const std::string& text, std::string* error) {
  unsigned char* det = StringToDet(NFermion, NBoson, text.data(), text.size(), error);
  if (!det) return {};
  // StringToDet returns no length, so the byte count is worked out again from the same two mode
  // counts. The bytes are copied before the buffer, which the caller owns, is freed.
  Bytes bytes(det, det + DeterminantNWord(NFermion, NBoson));
  std::free(det);
  return bytes;
}

// DetToString hands over a buffer ending in a null character, which must be copied before it is
// freed.
std::string Write(uint32_t NFermion, uint32_t NBoson, const Bytes& det) {
  char* text = DetToString(NFermion, NBoson, det.data());
  std::string result(text);
  std::free(text);
  return result;
}

TEST(Determinant, WordSizes) {
  EXPECT_EQ(DeterminantNWord(0, 0), 0u);
  EXPECT_EQ(DeterminantNWord(0, 2), 2u);
  EXPECT_EQ(DeterminantNWord(1, 0), 1u);
  EXPECT_EQ(DeterminantNWord(8, 0), 1u);
  // Nine fermion modes need two bytes at eight per byte, and each boson mode takes a whole byte: 2
  // + 3 = 5.
  EXPECT_EQ(DeterminantNWord(9, 3), 5u);
}

TEST(Determinant, ReadsValidTexts) {
  struct Case {
    uint32_t NFermion, NBoson;
    std::string text;
    Bytes bytes;
  };
  // The first mode is the highest bit of byte 0. In the first case 11000000 gives 0xC0, and the
  // remaining 01 fills the top of the next byte as 0x40, with the six spare bits zero.
  const Case cases[] = {
      {10, 0, "1100000001", {0xC0, 0x40}},
      {0, 2, "03FF", {0x03, 0xFF}},
      {0, 2, " 03FF", {0x03, 0xFF}},
      {3, 0, "1 0 1", {0xA0}},             // blanks between modes are skipped
      {4, 1, "1 1 0 0 0a", {0xC0, 0x0A}},  // lower-case digits, blank before a boson
      {16, 2, "0000000000000001 80 01", {0x00, 0x01, 0x80, 0x01}},
      {0, 0, "", {}},
  };
  for (const Case& c : cases) {
    std::string error;
    const Bytes det = Parse(c.NFermion, c.NBoson, c.text, &error);
    EXPECT_EQ(error, "") << c.text;
    EXPECT_EQ(det, c.bytes) << c.text;
  }
}

// A mistyped determinant must be refused, never read as a different (or the empty) state.
TEST(Determinant, RefusesTextErrors) {
  struct Case {
    uint32_t NFermion, NBoson;
    std::string text, message;
  };
  // Each message is only a fragment of the full error. The empty text is listed twice because its
  // one error must contain both fragments.
  const Case cases[] = {
      {4, 0, "1100 ", "more elements in determinant then Fermions"},
      {4, 0, "11000", "more elements in determinant then Fermions"},
      {4, 0, "110x", "on position 3 of the string, got x"},
      {2, 0, "1\t", "on position 1 of the string"},
      {4, 0, "", "length of string(0) different from NFermion(4)+2*NBoson(0)"},
      {4, 0, "", "less elements in determinant then Fermions"},
      {4, 0, "11", "less elements in determinant then Fermions"},
      {0, 2, "03F", "more elements in determinant then Fermions + Bosons"},
      {0, 1, "0G", "expected two hexadecimal digits on position 0"},
      {0, 1, "-5", "expected two hexadecimal digits"},  // not the byte 0xFB
      {0, 1, "5 ", "expected two hexadecimal digits"},
      {2, 1, "10 01 ", "more elements in determinant then Fermions + Bosons"},
      {8, 0xFFFFFFFFu, "00000000 00", "too many modes"},  // the byte count would wrap
  };
  for (const Case& c : cases) {
    std::string error;
    unsigned char* det = StringToDet(c.NFermion, c.NBoson, c.text.c_str(), &error);
    EXPECT_EQ(det, nullptr) << c.text;
    // Does nothing for the expected null and releases the buffer if a text is wrongly accepted.
    std::free(det);
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " gave: " << error;
  }
}

TEST(Determinant, PrintsTheErrorWithoutAnErrorText) {
  StdoutCapture capture;
  // With no error argument the message goes to standard output. Positions count from 0, so the
  // fourth character is position 3.
  unsigned char* det = StringToDet(4, 0, "110x");
  const std::string printed = capture.Text();
  EXPECT_EQ(det, nullptr);
  EXPECT_EQ(printed,
            "Error in StringToDet, expected \"1\", \"0\" or \" \" on position 3 of the string, got x\n");
}

TEST(Determinant, WritesTheTextForm) {
  EXPECT_EQ(Write(10, 0, {0xC0, 0x40}), "1100000001");
  // The blank before the boson digits is written even when there are no fermion digits.
  EXPECT_EQ(Write(0, 2, {0x03, 0xFF}), " 03FF");
  EXPECT_EQ(Write(3, 1, {0xA0, 0x0B}), "101 0B");
  EXPECT_EQ(Write(0, 0, {}), "");
}

TEST(Determinant, TextRoundTripKeepsEveryPhysicalDeterminant) {
  // The fixed seed gives the same determinants on every run.
  std::mt19937 random(7);
  const uint32_t sizes[][2] = {{1, 0}, {5, 0}, {8, 0}, {13, 2}, {64, 0}, {0, 3}, {30, 4}};
  for (const auto& size : sizes) {
    const uint32_t NFermion = size[0], NBoson = size[1];
    for (int trial = 0; trial < 50; ++trial) {
      Bytes det(DeterminantNWord(NFermion, NBoson));
      for (auto& byte : det) byte = static_cast<unsigned char>(random());
      // Random bytes can set bits past the last fermion mode, such as the low three bits of the
      // second byte for 13 modes. The text has no digit for them, so they must be cleared before
      // writing or the comparison would fail.
      Quietly([&] { CheckDetPhysical(det.data(), NFermion, NBoson); });
      std::string error;
      EXPECT_EQ(Parse(NFermion, NBoson, Write(NFermion, NBoson, det), &error), det)
          << NFermion << " " << NBoson;
      EXPECT_EQ(error, "");
    }
  }
}

TEST(Determinant, CheckDetPhysicalClearsSpareBits) {
  // Five modes allow the mask 11111000, so in 0xFC only the bit 0x04 is spare.
  unsigned char det[2] = {0xFC, 0x07};
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(CheckDetPhysical(det, 5, 1), 1); }),
            "Warning: Determinant has electrons in states larger than NFermion (det=fc allowed=f8)\n");
  EXPECT_EQ(det[0], 0xF8);
  EXPECT_EQ(det[1], 0x07);  // boson bytes are not touched
  // The first call repaired det in place, so a second one finds nothing to clear and returns 0.
  EXPECT_EQ(CheckDetPhysical(det, 5, 1), 0);

  unsigned char full[2] = {0xFF, 0xFF};
  // No spare bits exist here: the fermions fill two bytes, one byte or none, and what remains is
  // boson occupation, where 0xFF is a valid count.
  EXPECT_EQ(CheckDetPhysical(full, 16, 0), 0);
  EXPECT_EQ(CheckDetPhysical(full, 8, 1), 0);
  EXPECT_EQ(CheckDetPhysical(full, 0, 2), 0);
  EXPECT_EQ(full[0], 0xFF);
}

}  // namespace
