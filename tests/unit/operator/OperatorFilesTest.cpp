// Operator text file reader: files written here give the operators they describe, term by
// term, and broken files are refused with a message naming the file and the fault.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "operator/OperatorFiles.h"

namespace {

using Codes = std::vector<uint16_t>;

constexpr uint16_t Cr(unsigned mode) {
  return static_cast<uint16_t>(0x8000 | mode);
}
constexpr uint16_t An(unsigned mode) {
  return static_cast<uint16_t>(mode);
}

// Reads the operator from a stream holding the text; the reader's printed lines go to *log.
int ReadText(const std::string& text, OperatorType* O, std::string* log) {
  TextStream stream(text);
  StdoutCapture capture;
  const int status = StreamReadOperatorType(O, stream.get(), "test.op");
  *log = capture.Text();
  return status;
}

struct Term {
  Complex16 value;
  bool complexTable;
};

std::map<Codes, Term> Terms(const OperatorType& O) {
  std::map<Codes, Term> terms;
  for (unsigned L = 0; L <= O.MaxLength; ++L) {
    const OperatorFixedLengthType& T = O.l[L];
    for (uint32_t i = 0; i < T.N; ++i) {
      Codes c(T.o + static_cast<size_t>(i) * L, T.o + static_cast<size_t>(i + 1) * L);
      terms[c] = {T.QComplex ? T.V[i] : Complex16{T.VRe[i], 0.0}, T.QComplex != 0};
    }
  }
  return terms;
}

}  // namespace

TEST(OperatorFiles, SmallFileGivesItsOneTerm) {
  OperatorType O;
  std::string log;
  ASSERT_EQ(ReadText("H\n2 0 1\n2 1 -2 0.5 0.0\n", &O, &log), 0) << log;
  EXPECT_STREQ(O.Name, "H");
  EXPECT_EQ(O.NFermion, 2u);
  EXPECT_EQ(O.NBoson, 0u);
  EXPECT_EQ(O.NWord, 1u);
  EXPECT_EQ(O.QComplex, 0u);
  // 0.5 c+(0) c(1): the annihilator acts first and is stored first.
  const auto terms = Terms(O);
  ASSERT_EQ(terms.size(), 1u);
  const Codes expected{An(1), Cr(0)};
  ASSERT_EQ(terms.count(expected), 1u);
  EXPECT_EQ(terms.at(expected).value.re, 0.5);
  EXPECT_FALSE(terms.at(expected).complexTable);
  FreeOperator(&O);
}

TEST(OperatorFiles, NotationsRepeatsKindsAndTableCreation) {
  // 10 fermion modes and 2 bosons (modes 10 and 11, file entries 11 and 12). Entries in hex
  // and octal, a term spread over two lines, comments after the coefficients, repeated
  // strings and constants that add up, an imaginary part below the zero threshold, and a
  // length-5 term after length 2.
  const std::string text =
      "Mixed   rest of the name line is ignored\n"
      "10 0x2 8   counts, then a comment\n"
      "0 1.25 0\n"
      "0 -0.25 0.0 second constant\n"
      "2 0xA -010 1e-1 0\n"
      "2 10 -8 2.0E-1 0   the same string again\n"
      "2 -8 10 7 0\n"
      "1 12 0.5 1e-320\n"
      "1 -11 0.5 1e-300\n"
      "5 1 -1 2 -2\n"
      "  11 -3.5 0\n";
  OperatorType O;
  std::string log;
  ASSERT_EQ(ReadText(text, &O, &log), 0) << log;
  EXPECT_STREQ(O.Name, "Mixed");
  EXPECT_EQ(O.NFermion, 10u);
  EXPECT_EQ(O.NBoson, 2u);
  EXPECT_EQ(O.NWord, 4u);
  EXPECT_EQ(O.MaxLength, 5u);
  // Tables 3 and 4 exist empty, with the one head of intermediate tables.
  for (unsigned L : {3u, 4u}) {
    EXPECT_EQ(O.l[L].N, 0u);
    EXPECT_EQ(O.l[L].NBitsKey, 0u);
  }
  EXPECT_EQ(O.l[5].NBitsKey, 8u);
  struct Expected {
    Codes codes;
    double re, im;
    bool complexTable;
  };
  const Expected expected[] = {
      {{}, 1.0, 0.0, false},
      {{An(7), Cr(9)}, 0.3, 0.0, false},  // c+(9) c(7) twice
      {{Cr(9), An(7)}, 7.0, 0.0, false},  // the other order is its own term
      {{Cr(11)}, 0.5, 0.0, true},         // a real value in a table made complex later
      {{An(10)}, 0.5, 1e-300, true},
      {{Cr(10), An(1), Cr(1), An(0), Cr(0)}, -3.5, 0.0, false},
  };
  const auto terms = Terms(O);
  ASSERT_EQ(terms.size(), std::size(expected));
  for (const Expected& e : expected) {
    ASSERT_EQ(terms.count(e.codes), 1u);
    const Term& t = terms.at(e.codes);
    EXPECT_NEAR(t.value.re, e.re, 1e-15);
    EXPECT_EQ(t.value.im, e.im);
    EXPECT_EQ(t.complexTable, e.complexTable);
  }
  EXPECT_EQ(O.QComplex, 2u);
  FreeOperator(&O);
}

TEST(OperatorFiles, EmptyOperatorAndLastLineWithoutNewline) {
  OperatorType O;
  std::string log;
  ASSERT_EQ(ReadText("Zero\n3 0 0\n", &O, &log), 0) << log;
  EXPECT_EQ(O.MaxLength, 0u);
  EXPECT_EQ(O.l[0].N, 0u);
  FreeOperator(&O);
  // A count of terms of 0 or below reads no term, whatever follows.
  for (const char* text : {"Zero\n3 1 -2\n1 -3 2 0\n", "Zero\n3 1 -9223372036854775808\n"}) {
    ASSERT_EQ(ReadText(text, &O, &log), 0) << text << log;
    EXPECT_EQ(O.NFermion, 3u);
    EXPECT_EQ(O.NBoson, 1u);
    EXPECT_EQ(O.MaxLength, 0u) << text;
    EXPECT_EQ(O.l[0].N, 0u) << text;
    FreeOperator(&O);
  }
  ASSERT_EQ(ReadText("One\n3 0 1\n1 -3 2 0", &O, &log), 0) << log;
  EXPECT_EQ(RealOperatorPrefactorLader(O, Codes{An(2)}.data(), 1), 2.0);
  FreeOperator(&O);
}

TEST(OperatorFiles, BrokenFilesAreRefused) {
  const std::string longName(256, 'x');
  std::string longTerm = "L\n2 0 1\n257";
  for (int i = 0; i < 257; ++i) longTerm += " 1";
  longTerm += " 1 0\n";
  struct Case {
    const char* what;
    std::string text;
    const char* message;  // part of the printed reason
  };
  const Case cases[] = {
      {"empty file", "", "the file is empty"},
      {"name only", "H\n", "the file ends where the number of fermionic modes"},
      {"counts line cut short", "H\n2 0\n", "the file ends where the number of terms"},
      {"name too long", longName + "\n2 0 0\n", "longer than 255"},
      {"too many modes", "H\n32768 1 0\n", "more than the 32768 modes"},
      {"negative modes", "H\n-1 0 0\n", "the number of fermionic modes -1"},
      {"entry above the modes", "H\n2 0 1\n2 3 -1 1 0\n", "entry 1 of term 1 is 3"},
      {"annihilator above the modes", "H\n2 1 1\n1 -4 1 0\n", "entry 1 of term 1 is -4"},
      {"entry zero", "H\n2 0 1\n2 1 0 1 0\n", "entry 2 of term 1 is 0"},
      {"term too long", longTerm, "the length of term 1 257"},
      {"negative length", "H\n2 0 1\n-1 1 0\n", "the length of term 1 -1"},
      {"truncated term list", "H\n2 0 2\n2 1 -2 0.5 0.0\n", "the file ends where the length of term 2"},
      {"imaginary part missing", "H\n2 0 1\n2 1 -2 0.5\n", "the imaginary part of term 1"},
      {"entries cut short", "H\n2 0 1\n3 1 -2", "entry 3 of term 1"},
      {"garbage real", "H\n2 0 1\n2 1 -2 0.5x 0.0\n", "\"0.5x\" is not a finite real"},
      {"word for a number", "H\n2 0 1\n2 1 -2 half 0.0\n", "\"half\" is not a finite real"},
      {"infinite coefficient", "H\n2 0 1\n2 1 -2 inf 0.0\n", "\"inf\" is not a finite real"},
      {"nan coefficient", "H\n2 0 1\n2 1 -2 0.5 nan\n", "\"nan\" is not a finite real"},
      {"garbage integer", "H\n2 0 1\n2 1 -2x 0.5 0\n", "\"-2x\" is not an integer"},
      {"bad octal", "H\n2 0 1\n2 08 -1 0.5 0\n", "\"08\" is not an integer"},
      {"real where a count stands", "H\n2.0 0 1\n", "\"2.0\" is not an integer"},
      {"overflowing integer", "H\n2 0 99999999999999999999\n", "outside"},
      {"endless token", "H\n2 0 1\n2 1 -2 " + std::string(500, '5') + " 0\n", "more than 127 characters"},
  };
  for (const Case& c : cases) {
    OperatorType O;
    std::string log;
    EXPECT_EQ(ReadText(c.text, &O, &log), 1) << c.what;
    EXPECT_NE(log.find("Error in StreamReadOperatorType: test.op, line "), std::string::npos)
        << c.what << log;
    EXPECT_NE(log.find(c.message), std::string::npos) << c.what << ": " << log;
    // Refused means released: no tables left, and freeing again is harmless.
    EXPECT_EQ(O.l, nullptr) << c.what;
    FreeOperator(&O);
  }
}

TEST(OperatorFiles, MessageGivesTheLineOfTheFault) {
  OperatorType O;
  std::string log;
  ASSERT_EQ(ReadText("H\n2 0 3\n2 1 -2 0.5 0.0\n\n1 1 1 0\n1 7 1 0\n", &O, &log), 1);
  EXPECT_NE(log.find("test.op, line 6: entry 1 of term 3 is 7"), std::string::npos) << log;
}

TEST(OperatorFiles, MissingStreamIsRefused) {
  OperatorType O;
  const std::string printed =
      CapturedStdout([&] { EXPECT_EQ(StreamReadOperatorType(&O, nullptr, "absent.op"), 1); });
  EXPECT_NE(printed.find("absent.op"), std::string::npos);
  EXPECT_EQ(StreamReadOperatorType(nullptr, nullptr), 1);
}
