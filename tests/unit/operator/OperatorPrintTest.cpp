// Operator printouts of small hand-built operators against texts written out from the
// printout format, and the refusals of the file forms.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "TestSupport.h"
#include "operator/OperatorPrint.h"

namespace {

// NWord counts bytes: the fermion occupation bits rounded up to full bytes, plus one byte per
// boson mode. 4 fermions without bosons give (4 + 7) / 8 + 0 = 1, and 200 fermions with 1 boson
// give 25 + 1 = 26. The mode counts are set before any table or term is added, and the caller
// releases the returned operator with FreeOperator.
OperatorType MakeOperator(const char* name, unsigned nf, unsigned nb) {
  OperatorType O;
  EXPECT_EQ(InitNamedOperator(&O, name), 0);
  O.NFermion = nf;
  O.NBoson = nb;
  O.NWord = (nf + 7) / 8 + nb;
  return O;
}

// 1.5 + (0 - i) c(2) + 0.5 c+(3) c(1) on 4 fermion modes: a mixed operator.
OperatorType MixedOperator() {
  OperatorType O = MakeOperator("Hop", 4, 0);
  // The tables for lengths 2 and 1 are prepared by hand, while the constant below is added without
  // preparing one for length 0.
  EXPECT_EQ(InitOperatorFixedLength(&O, 2, 8), 0);
  EXPECT_EQ(InitOperatorFixedLength(&O, 1, 8), 0);
  EXPECT_EQ(OperatorAddLader(&O, nullptr, 0, 1.5, 0.0), 0);
  const uint16_t annihilate2[] = {2};
  EXPECT_EQ(OperatorAddLader(&O, annihilate2, 1, 0.0, -1.0), 0);
  // The top bit of a code marks a creator and the low bits hold the mode. The code stored first
  // acts first and so stands rightmost in print: {1, 0x8003} comes out as "C  3 A  1".
  const uint16_t hop[] = {1, 0x8003};
  EXPECT_EQ(OperatorAddLader(&O, hop, 2, 0.5, 0.0), 0);
  return O;
}

// Addresses differ from run to run, so the expected text of the full printout has to be put
// together from the live pointers and cannot be a fixed string.
std::string Address(const void* p) {
  char text[64];
  std::snprintf(text, sizeof(text), "%p", p);
  return text;
}

// Each length states its own QComplex: the constant and the hop are real and print one number,
// while the length 1 term is complex and prints both parts, even though its real part is zero.
// This string has to stay defined above kMixedReadable, which is built from it, because the
// globals of one file are initialized in the order of their definitions.
const std::string kMixedTerms =
    "\nOperator of Length   0\n"
    "QComplex      =          0 (Real==0 or Complex==1)\n"
    "N             =          1 (number of operators of length   0)\n"
    "|  1.500000000000000E+00\n"
    "\nOperator of Length   1\n"
    "QComplex      =          1 (Real==0 or Complex==1)\n"
    "N             =          1 (number of operators of length   1)\n"
    "A  2 |  0.000000000000000E+00 -1.000000000000000E+00\n"
    "\nOperator of Length   2\n"
    "QComplex      =          0 (Real==0 or Complex==1)\n"
    "N             =          1 (number of operators of length   2)\n"
    "C  3 A  1 |  5.000000000000000E-01\n";

// QComplex is 2 for the whole operator because it holds real tables (lengths 0 and 2) next to a
// complex one (length 1). The final line break leaves an empty line after the last term.
const std::string kMixedReadable =
    "\nOperator: Hop\n"
    "QComplex         =          2 (Real==0 or Complex==1 or Mixed==2)\n"
    "MaxLength        =          2 (largest number of product of lader operators)\n"
    "NFermionic modes =          4 (Number of fermions in the one particle basis)\n"
    "NBosonic modes   =          0 (Number of bosons in the one particle basis)\n" +
    kMixedTerms + "\n";

}  // namespace

TEST(OperatorPrint, ReadablePrintoutOfAMixedOperator) {
  OperatorType O = MixedOperator();
  // The status is checked inside the captured call, so the return value and the printed text are
  // tested together.
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(PrintOperatorReadable(O), 0); }), kMixedReadable);
  FreeOperator(&O);
}

TEST(OperatorPrint, StringPrintoutHasItsOwnWordingAndDigits) {
  OperatorType O = MixedOperator();
  char* text = nullptr;
  ASSERT_EQ(StringPrintOperatorReadable(O, &text), 0);
  ASSERT_NE(text, nullptr);
  // The term lines are spelled out again instead of taken from kMixedTerms: the string form prints
  // 14 decimals where the stdout form prints 15.
  const std::string expected =
      "\nOperator: Hop\n"
      "QComplex         =          2 (Real==0 or Complex==1 or Mixed==2)\n"
      "MaxLength        =          2 (largest number of product of lader operators)\n"
      "NFermionic modes =          4 (Number of fermionic modes (site, spin, orbital, ...) in the one "
      "particle "
      "basis)\n"
      "NBosonic modes   =          0 (Number of bosonic modes (phonon modes, ...) in the one particle "
      "basis)\n"
      "\nOperator of Length   0\n"
      "QComplex      =          0 (Real==0 or Complex==1)\n"
      "N             =          1 (number of operators of length   0)\n"
      "|  1.50000000000000E+00\n"
      "\nOperator of Length   1\n"
      "QComplex      =          1 (Real==0 or Complex==1)\n"
      "N             =          1 (number of operators of length   1)\n"
      "A  2 |  0.00000000000000E+00 -1.00000000000000E+00\n"
      "\nOperator of Length   2\n"
      "QComplex      =          0 (Real==0 or Complex==1)\n"
      "N             =          1 (number of operators of length   2)\n"
      "C  3 A  1 |  5.00000000000000E-01\n"
      "\n";
  EXPECT_EQ(std::string(text), expected);
  // The call allocates the text and hands it over, so the test releases it with std::free.
  std::free(text);
  FreeOperator(&O);
}

// The 201 term lines have 29 characters each, which makes 5829 bytes before any header is counted.
// Fermions take modes 0 to 199, so mode 200 is the boson.
TEST(OperatorPrint, LongOperatorFitsTheString) {
  // Far beyond the first 4048 bytes of the string, with a boson mode of three digits.
  OperatorType O = MakeOperator("Long", 200, 1);
  ASSERT_EQ(InitOperatorFixedLength(&O, 1, 8), 0);
  // The address of mode serves as a string of one code, and without the top bit each code is an
  // annihilator. -mode is computed as an int, so mode 0 gets a plain zero that prints without a
  // minus sign.
  for (uint16_t mode = 0; mode <= 200; ++mode) ASSERT_EQ(OperatorAddLader(&O, &mode, 1, -mode, 0.0), 0);
  char* text = nullptr;
  ASSERT_EQ(StringPrintOperatorReadable(O, &text), 0);
  const std::string s(text);
  std::free(text);
  EXPECT_NE(s.find("A  0 |  0.00000000000000E+00\n"), std::string::npos);
  // Three digits fill the mode field, leaving no blank after the letter. The double line break
  // ties this term to the end of the list, so a text cut short would not match.
  EXPECT_NE(s.find("A200 | -2.00000000000000E+02\n\n"), std::string::npos);
  EXPECT_EQ(s.compare(s.size() - 2, 2, "\n\n"), 0);
  FreeOperator(&O);
}

TEST(OperatorPrint, EmptyOperatorPrintsTheHeaderOnly) {
  OperatorType O = MakeOperator("Nothing", 3, 1);
  ASSERT_EQ(InitOperatorFixedLength(&O, 2, 8), 0);  // a table without terms is left out
  // MaxLength reads 2 although there are no terms: it follows the prepared table and not the
  // longest string in use.
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(PrintOperatorReadable(O), 0); }),
            "\nOperator: Nothing\n"
            "QComplex         =          0 (Real==0 or Complex==1 or Mixed==2)\n"
            "MaxLength        =          2 (largest number of product of lader operators)\n"
            "NFermionic modes =          3 (Number of fermions in the one particle basis)\n"
            "NBosonic modes   =          1 (Number of bosons in the one particle basis)\n"
            "\n");
  FreeOperator(&O);
}

TEST(OperatorPrint, FullPrintoutShowsEveryTableAndTheChains) {
  // Table 1 is empty; table 2 has a single hash head, so both terms share one chain: head ->
  // term 1 -> term 2.
  OperatorType O = MakeOperator("Hop", 4, 0);
  // The last argument sets the key bits, printed below as NBitsKey, and 0 bits leave 2^0 = 1 head.
  ASSERT_EQ(InitOperatorFixedLength(&O, 2, 0), 0);
  ASSERT_EQ(OperatorAddLader(&O, nullptr, 0, 1.5, 0.0), 0);
  const uint16_t hop31[] = {1, 0x8003}, hop13[] = {3, 0x8001};
  ASSERT_EQ(OperatorAddLader(&O, hop31, 2, 0.5, 0.0), 0);
  ASSERT_EQ(OperatorAddLader(&O, hop13, 2, 0.5, 0.0), 0);

  // Builds the block that describes one table. It reads the pointers at the moment it is called,
  // so it must be used after the last term has been added. The counts come in as literal text,
  // which keeps the expected numbers independent of the fields being printed.
  auto table = [&](unsigned L, const char* counts) {
    const OperatorFixedLengthType& T = O.l[L];
    char head[64];
    std::snprintf(head, sizeof(head), "\nOperator of Length %3u\n&l[%3u]       = ", L, L);
    return head + Address(&O.l[L]) + "   (Pointer addres of fixed length variable)\n" + counts +
           "*o            = " + Address(T.o) + "   (Pointer addres of the determinant list)\n" +
           "*Next         = " + Address(T.Next) +
           "   (Pointer addres of the list of next operators with the same hash value)\n" +
           "*KeyList      = " + Address(T.KeyList) + "   (Pointer addres of the KeyList)\n" +
           "*VRe          = " + Address(T.VRe) +
           "   (Pointer addres of the list with Real values for real operators)\n" +
           "*V            = " + Address(T.V) +
           "   (Pointer addres of the list of complex values for complex operators)\n";
  };
  // Term numbers start at 1, so a 0 can mean the end of a chain: head 0 holds key 1, term 1 points
  // on to 2, and term 2 points to 0. The constant's line has no line break of its own; the one
  // that follows it belongs to the start of the next table.
  const std::string expected =
      "\nprintout of Operator: Hop\n"
      "\nGenneral settings\n"
      "QComplex      =          0 (Real==0 or Complex==1 or Mixed==2)\n"
      "MaxLength     =          2 (largest number of product of lader operators)\n"
      "NFermion      =          4 (Number of fermions in the one particle basis)\n"
      "NBoson        =          0 (Number of bosons in the one particle basis)\n"
      "NWord         =          1 (Number of fermions/8+ number of bosons in the one particle basis)\n"
      "*l            = " +
      Address(O.l) + "   (Pointer addres of the Fixed Lenght Operator Type structures)\n" +
      table(0,
            "QComplex      =          0 (Real==0 or Complex==1)\n"
            "N             =          1 (number of operators of length   0)\n"
            "NBitsKey      =          0 (Number of bits in the key)\n"
            "NAloc         =          1 (Size of the allocated memory)\n") +
      "   1 | |  1.500000000000000E+00" +
      table(1,
            "QComplex      =          0 (Real==0 or Complex==1)\n"
            "N             =          0 (number of operators of length   1)\n"
            "NBitsKey      =          0 (Number of bits in the key)\n"
            "NAloc         =          0 (Size of the allocated memory)\n") +
      table(2,
            "QComplex      =          0 (Real==0 or Complex==1)\n"
            "N             =          2 (number of operators of length   2)\n"
            "NBitsKey      =          0 (Number of bits in the key)\n"
            "NAloc         =          4 (Size of the allocated memory)\n") +
      "\nNon-zero elements of Hash Table\n"
      "i=          0 , key=          1\n"
      "   1 | C  3 A  1 |  5.000000000000000E-01 | ->          2\n"
      "   2 | C  1 A  3 |  5.000000000000000E-01 | ->          0\n";
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(PrintOperatorFullReadable(O), 0); }), expected);
  FreeOperator(&O);
}

TEST(OperatorPrint, NameIsCutAtItsLastPosition) {
  OperatorType O = MakeOperator("", 1, 0);
  std::memset(O.Name, 'n', sizeof(O.Name));  // no terminator at all
  char* text = nullptr;
  ASSERT_EQ(StringPrintOperatorReadable(O, &text), 0);
  // "\nOperator: " has 11 characters, and 255 letters plus the line break make the other 256. A
  // printout that relied on a terminator would run past the end of Name.
  EXPECT_EQ(std::string(text).substr(0, 11 + 256), "\nOperator: " + std::string(255, 'n') + "\n");
  std::free(text);
  FreeOperator(&O);
}

TEST(OperatorPrint, FilePrintoutsWriteOverwriteAndAppend) {
  OperatorType O = MixedOperator();
  const TempFile file("operator_print_readable");
  ASSERT_EQ(FilePrintOperatorReadable(O, file.CPath(), "w"), 0);
  ASSERT_EQ(FilePrintOperatorReadable(O, file.CPath(), "a"), 0);
  // The second call appends, so the file holds the text twice; the "w" call after it must bring
  // the file back to a single copy.
  EXPECT_EQ(file.Text(), kMixedReadable + kMixedReadable);
  ASSERT_EQ(FilePrintOperatorReadable(O, file.CPath(), "w"), 0);
  EXPECT_EQ(file.Text(), kMixedReadable);

  // The capture starts before the file form runs, so anything that form wrote to stdout would also
  // make the texts differ. Both calls print the same O, which keeps the addresses in them equal.
  StdoutCapture printed;
  ASSERT_EQ(FilePrintOperatorFullReadable(O, file.CPath(), "w"), 0);
  EXPECT_EQ(PrintOperatorFullReadable(O), 0);
  EXPECT_EQ(file.Text(), printed.Text());
  FreeOperator(&O);
}

TEST(OperatorPrint, FilePrintoutsRefuseBadModesAndUnopenablePaths) {
  OperatorType O = MixedOperator();
  const TempFile file("operator_print_refused");
  // "wb" and "w+" would be accepted by fopen, and "aw" starts with a valid letter, so the check
  // has to compare the whole string and not its first character.
  for (const char* mode : {"r", "wb", "", "w+", "aw"}) {
    for (bool full : {false, true}) {
      StdoutCapture capture;
      const int status = full ? FilePrintOperatorFullReadable(O, file.CPath(), mode)
                              : FilePrintOperatorReadable(O, file.CPath(), mode);
      const std::string log = capture.Text();
      EXPECT_EQ(status, 1) << mode;
      const std::string name = full ? "FilePrintOperatorFullReadable" : "FilePrintOperatorReadable";
      EXPECT_EQ(log, "ERROR in " + name +
                         ".\nmode must be either \"w\" for overwrite or \"a\" for append\n " + mode +
                         " as input is not excepted\n");
      // The mode has to be refused before the path is opened, or an empty file could be left
      // behind.
      EXPECT_NE(access(file.CPath(), F_OK), 0) << "mode " << mode << " wrote a file";
    }
  }
  // Opening with "w" can create a file but not the folders above it, so this path fails in the
  // open itself, after the mode has been accepted.
  const std::string missing = TestTempPath("operator_print_no/such/folder/op.txt");
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(FilePrintOperatorReadable(O, missing.c_str(), "w"), 1); }),
            "ERROR\nCan't open " + missing + " for writing with mode w.\n");
  // Null paths, modes, streams and result pointers must give status 1 and not a crash. The
  // messages are not compared here.
  Quietly([&] {
    EXPECT_EQ(FilePrintOperatorFullReadable(O, nullptr, nullptr), 1);
    EXPECT_EQ(StreamPrintOperatorReadable(O, nullptr), 1);
    EXPECT_EQ(StringPrintOperatorReadable(O, nullptr), 1);
  });
  FreeOperator(&O);
}

// FreeOperator has to leave the struct in a state that can still be printed: a replacement name
// and a null table pointer. No second FreeOperator is needed at the end.
TEST(OperatorPrint, FreedOperatorPrintsWithoutTables) {
  OperatorType O = MixedOperator();
  FreeOperator(&O);
  char* text = nullptr;
  ASSERT_EQ(StringPrintOperatorReadable(O, &text), 0);
  EXPECT_NE(std::string(text).find("Operator: Free Operator\n"), std::string::npos);
  std::free(text);
  const std::string printed = CapturedStdout([&] { EXPECT_EQ(PrintOperatorFullReadable(O), 0); });
  // "(nil)" is how glibc writes a null pointer with %p, so this text depends on the platform.
  EXPECT_NE(printed.find("*l            = (nil)"), std::string::npos);
}
