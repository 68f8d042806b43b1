// Green's-function text files: the written text, round trips of the three forms, tags and
// modes, and a table of broken files that every reader must refuse.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "greens/GreensEvaluation.h"
#include "greens/GreensFiles.h"
#include "greens/GreensTestHelpers.h"

namespace {

// Runs read on a stream holding text, standard error dropped; returns its result and what it
// printed on standard output.
template <class Read>
int ReadFromText(const std::string& text, Read read, std::string* printed = nullptr) {
  // The stream and both captures live until the return, so the printed text is fetched after read
  // has finished but while the capture still exists.
  TextStream stream(text);
  StderrCapture quietErrors;
  StdoutCapture out;
  const int result = read(stream.get());
  if (printed) *printed = out.Text();
  return result;
}

// Skips the tag line so that a body reader can read a tagged text.
std::string Body(const std::string& tagged) {
  // Without a newline, find gives npos, and npos + 1 wraps to 0, so the whole text comes back
  // unchanged.
  return tagged.substr(tagged.find('\n') + 1);
}

}  // namespace

TEST(GreensFiles, WrittenTextOfShortRecords) {
  TriDiagonalMatrixType one = MakeChain({0.5, 2.0}, {1.25});
  one.mu = -1;
  // The tag line holds mu, the next line a[0], b[0] and N, and the last line an a without a b. A
  // positive number gets a blank where the minus sign would stand, hence two blanks after the tag
  // when mu is 0.
  EXPECT_EQ(WrittenBytes([&](FILE* f) { return StreamPrintPlainTriDiagonalMatrix(one, f); }),
            "tri -1.000000000000000E+00\n"
            " 5.000000000000000E-01  1.250000000000000E+00 1\n"
            " 2.000000000000000E+00\n");
  // With N = 0 the closing line, a[N], is a[0] again, so 0.5 appears twice in the text.
  TriDiagonalMatrixType none = MakeChain({0.5}, {1.25});
  EXPECT_EQ(WrittenBytes([&](FILE* f) { return StreamPrintPlainTriDiagonalMatrix(none, f); }),
            "tri  0.000000000000000E+00\n"
            " 5.000000000000000E-01  1.250000000000000E+00 0\n"
            " 5.000000000000000E-01\n");
  // A chain without levels reads back (with the initialiser's notice) to the same numbers.
  TriDiagonalMatrixType back;
  std::string printed;
  EXPECT_EQ(ReadFromText(
                Body(WrittenBytes([&](FILE* f) { return StreamPrintPlainTriDiagonalMatrix(none, f); })),
                [&](FILE* f) { return StreamReadPlainTriDiagonalMatrixType(&back, f); }, &printed),
            0);
  // The notice goes to standard output although the read succeeds with 0, so printed text alone
  // does not mean failure.
  EXPECT_NE(printed.find("size zero"), std::string::npos);
  EXPECT_EQ(back.N, 0u);
  // 0.5 and 1.25 have short exact decimal forms, so the round trip can be compared without a
  // tolerance.
  EXPECT_EQ(back.a[0], 0.5);
  EXPECT_EQ(back.b[0], 1.25);
  // A list without poles can be written, but it is not read back here: the pole reader refuses a
  // length of 0, unlike the chain reader.
  ListOfPoles empty{};
  empty.a0 = 3;
  EXPECT_EQ(WrittenBytes([&](FILE* f) { return StreamPrintPlainListOfPoles(empty, f); }),
            "lp  0.000000000000000E+00\n"
            " 3.000000000000000E+00 0\n");
  FreeTriDiagonalMatrix(&one);
  Quietly([&] {  // chains without levels are released with a warning
    FreeTriDiagonalMatrix(&none);
    FreeTriDiagonalMatrix(&back);
  });
}

TEST(GreensFiles, RoundTripsOfTheThreeForms) {
  // Values that need all sixteen written digits; the format keeps them to a relative 1e-15.
  TriDiagonalMatrixType T =
      MakeChain({0.1, -1.0 / 3, 2.0 / 7, 1e-300, -5e200}, {std::sqrt(2.0), 1.0 / 9, -4e-5, 1e10});
  T.mu = 0.25;
  AndersonMatrixType S = MakeStar({0.0, 1.5, -0.5, 0.75}, {1.0, 0.2, -0.3});
  S.mu = -2.5;
  ListOfPoles P = MakePoles({-1.0, 0.0, 1.0 / 3}, {0.25, 0.5, 0.25}, 0.125);
  P.mu = 1.5;
  // The allowance scales with the expected value, so 1e-300 and -5e200 are tested equally
  // strictly, and an expected 0 must come back as exactly 0.
  const auto near = [](double x, double y) { EXPECT_NEAR(x, y, 1e-15 * std::fabs(y)) << y; };

  const TempFile chainFile("chain"), starFile("star"), polesFile("poles");
  ASSERT_EQ(FilePrintPlainTriDiagonalMatrix(T, chainFile.CPath(), "w"), 0);
  ASSERT_EQ(FilePrintPlainAndersonMatrix(S, starFile.CPath(), "w"), 0);
  ASSERT_EQ(FilePrintPlainListOfPoles(P, polesFile.CPath(), "w"), 0);

  TriDiagonalMatrixType T2;
  // This reader starts at the line with a[0], b[0] and N, so the tag line has to be cut off first.
  ASSERT_EQ(ReadFromText(Body(chainFile.Text()),
                         [&](FILE* f) { return StreamReadPlainTriDiagonalMatrixType(&T2, f); }),
            0);
  ASSERT_EQ(T2.N, T.N);
  for (uint32_t i = 0; i <= T.N; i++) near(T2.a[i], T.a[i]);
  for (uint32_t i = 0; i < T.N; i++) near(T2.b[i], T.b[i]);
  EXPECT_EQ(T2.mu, 0);  // mu lives on the tag line, not in the body

  AndersonMatrixType S2;
  // Starts at a value different from the one in the file, so -2.5 can only have come from the tag
  // line.
  double mu = 0;
  // The variant with mu delivers it twice, through the pointer and in the record.
  ASSERT_EQ(FileReadAndersonMatrixTypeUndeterminedPlusMu(&S2, starFile.CPath(), &mu), 0);
  ASSERT_EQ(S2.N, S.N);
  for (uint32_t i = 0; i <= S.N; i++) near(S2.a[i], S.a[i]);
  for (uint32_t i = 0; i < S.N; i++) near(S2.b[i], S.b[i]);
  EXPECT_EQ(mu, -2.5);
  EXPECT_EQ(S2.mu, -2.5);
  // The same file read by the variant without mu: the -2.5 on its tag line is skipped and the
  // record keeps 0.
  AndersonMatrixType S3;
  ASSERT_EQ(FileReadAndersonMatrixTypeUndetermined(&S3, starFile.CPath()), 0);
  EXPECT_EQ(S3.mu, 0);

  ListOfPoles P2;
  ASSERT_EQ(FileReadListOfPolesUndetermined(&P2, polesFile.CPath()), 0);
  ASSERT_EQ(P2.N, P.N);
  near(P2.a0, P.a0);
  // The pole reader stores mu in the record itself and needs no separate argument for it.
  EXPECT_EQ(P2.mu, 1.5);
  for (uint32_t j = 0; j < P.N; j++) {
    near(P2.a[j], P.a[j]);
    near(P2.b[j], P.b[j]);
  }

  FreeTriDiagonalMatrix(&T);
  FreeTriDiagonalMatrix(&T2);
  FreeAndersonMatrix(&S);
  FreeAndersonMatrix(&S2);
  FreeAndersonMatrix(&S3);
  FreeListOfPoles(&P);
  FreeListOfPoles(&P2);
}

TEST(GreensFiles, ModesAndAppendedBlocks) {
  ListOfPoles P = MakePoles({1.0}, {2.0});
  ListOfPoles Q = MakePoles({7.0, 8.0}, {1.0, 1.0});
  const TempFile file("modes");
  // Only exactly "w" and "a" are accepted, so even valid fopen modes such as "wb" and "w+" are
  // refused.
  for (const char* mode : {"wb", "w+", "r", ""}) {
    const std::string printed =
        CapturedStdout([&] { EXPECT_EQ(FilePrintPlainListOfPoles(P, file.CPath(), mode), 1); });
    EXPECT_NE(printed.find("ERROR in FilePrintPlainListOfPoles.\nmode must be either"), std::string::npos);
    // The mode has to be checked before the file is opened, since opening with "wb" or "w+" would
    // already have created it.
    EXPECT_FALSE(std::ifstream(file.Path()).good()) << mode;
  }
  const std::string printed = CapturedStdout([] {
    // Default records are enough here, as the open fails before any number could be written. The
    // two calls use different modes so that the message can be seen to quote the mode it was
    // given.
    EXPECT_EQ(FilePrintPlainTriDiagonalMatrix(TriDiagonalMatrixType{}, "/nonexistent-dir/x", "w"), 1);
    EXPECT_EQ(FilePrintPlainAndersonMatrix(AndersonMatrixType{}, "/nonexistent-dir/x", "a"), 1);
  });
  EXPECT_NE(printed.find("Can't open /nonexistent-dir/x for writing with mode a."), std::string::npos);

  ASSERT_EQ(FilePrintPlainListOfPoles(P, file.CPath(), "w"), 0);
  ASSERT_EQ(FilePrintPlainListOfPoles(Q, file.CPath(), "a"), 0);
  // One tag at the very start and another one further on show that mode "a" kept the first block
  // and added the second behind it.
  EXPECT_EQ(file.Text().find("lp"), 0u);
  EXPECT_NE(file.Text().rfind("lp"), 0u);
  ListOfPoles R;
  // The reader stops once it has the number of poles its block announces, so the appended list
  // with 7 and 8 is not touched.
  ASSERT_EQ(FileReadListOfPolesUndetermined(&R, file.CPath()), 0);
  ASSERT_EQ(R.N, 1u);  // the first block only
  EXPECT_EQ(R.a[0], 1.0);
  FreeListOfPoles(&R);
  FreeListOfPoles(&P);
  FreeListOfPoles(&Q);

  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(FileReadListOfPolesUndetermined(&R, "/nonexistent-dir/x"), 1); }),
            "ERROR\nCan't open /nonexistent-dir/x for reading.\n");
}

TEST(GreensFiles, TagsAreRecognisedByTheirBeginning) {
  ListOfPoles P;
  // Longer tags, text after mu and three-digit exponents are all read.
  ASSERT_EQ(ReadFromText("lpoles 2.5 anything at all\n1.000000000000000E+000 1\n-1.0E+000 5e-1\n",
                         [&](FILE* f) { return StreamReadListOfPolesUndetermined(&P, f); }),
            0);
  // Only the beginning "lp" of the tag counts; mu is the second word, and the rest of the line is
  // ignored.
  EXPECT_EQ(P.mu, 2.5);
  EXPECT_EQ(P.a0, 1.0);
  EXPECT_EQ(P.a[0], -1.0);
  EXPECT_EQ(P.b[0], 0.5);
  FreeListOfPoles(&P);
  AndersonMatrixType S;
  ASSERT_EQ(ReadFromText("andersonstar 7\n0 1 1\n-2\n",
                         [&](FILE* f) { return StreamReadAndersonMatrixTypeUndetermined(&S, f); }),
            0);
  EXPECT_EQ(S.mu, 0);  // skipped by the reader without mu
  // The body "0 1 1" announces one level, so the closing line holds only its energy, a[1] = -2.
  EXPECT_EQ(S.a[1], -2);
  FreeAndersonMatrix(&S);
  // The comparison is case sensitive, and sharing only the first letter with "tri", as "ta" does,
  // is not enough.
  for (const char* tag : {"Tri", "LP", "xyz", "ta"}) {
    std::string printed;
    // The body is a valid pole list, 0 as constant and one pole at 1 with weight 1, so only the
    // tag can cause the refusal.
    EXPECT_EQ(ReadFromText(
                  std::string(tag) + " 0\n0 1\n1 1\n",
                  [&](FILE* f) { return StreamReadListOfPolesUndetermined(&P, f); }, &printed),
              1);
    EXPECT_EQ(printed,
              "Expect the first line of the file to contain the format \"tri\", \"and\", or \"lp\".\n");
  }
}

// Every broken file is refused with a message saying what is wrong, and the record owns
// nothing afterwards.
TEST(GreensFiles, BrokenFilesAreRefused) {
  struct Case {
    const char* text;
    char reader;  // t chain body, s star body, p pole body, P pole tagged, S star tagged with mu
    // A fragment that must occur in the printed text; where it names the reader, it also shows
    // which body reader a tagged file was passed on to.
    const char* message;
  };
  // 300 ones are about 1.1e299, still a finite double, so the word is refused for its length and
  // not for its value.
  const std::string longWord(300, '1');
  // This string and longNumber must outlive the table, which stores only pointers to their
  // characters.
  const std::string longTag = "lp" + std::string(400, 'x') + " 0\n0 1\n1 1\n";
  const std::string longNumber = "0 1\n" + longWord + " 1\n";
  const std::vector<Case> cases = {
      {"", 'P', "the file is empty"},
      {"  \n\n", 'S', "the file is empty"},
      {"lp\n", 'P', "the tag line holds no chemical potential"},
      {"lp zero\n0 1\n1 1\n", 'P', "expected a finite number for the chemical potential"},
      {longTag.c_str(), 'P', "longer than 255 characters"},
      {"", 't', "eof reached at line 0 of 0"},
      {"0 1\n", 't', "eof reached at line 0 of 0"},
      {"0 1 3\n1 2\n", 't', "StreamReadPlainTriDiagonalMatrixType eof reached at line 2 of 3"},
      {"0 1 2\n1 0.5\n", 't', "eof reached at line 2 of 2"},
      {"0 1 2\n1 x\n2\n", 't', "expected a finite number for b[1], found \"x\""},
      {"0 1 2\n1 0.5\n2,5\n", 't', "expected a finite number for a[2]"},
      {"0 1 -1\n1\n", 't', "expected a length between 0 and 2147483647, found \"-1\""},
      {"0 1 2.0\n1 1\n1\n", 't', "expected a length"},
      {"0 1 0x2\n1 1\n1\n", 't', "expected a length"},
      {"0 1 99999999999\n", 't', "expected a length"},
      {"0 1 0\n0\n", 's', "InitAndersonMatrix failed in StreamReadPlainAndersonMatrixType with O->N=0"},
      {"0 1 3\n1 1\n", 's', "StreamReadPlainAndersonMatrixType eof reached at line 2 of 3"},
      {"0 0\n", 'p', "InitListOfPoles failed in StreamReadPlainListOfPoles with O->N=0"},
      {"0 3\n1 1\n2 1\n", 'p', "StreamReadPlainListOfPoles eof reached at line 2 of 3"},
      {"0 2\n1 1\n2\n", 'p', "eof reached at line 1 of 2"},
      {"0 1\nnan 1\n", 'p', "expected a finite number for the energy of pole 0"},
      {"0 1\n1 inf\n", 'p', "expected a finite number for the weight of pole 0"},
      {longNumber.c_str(), 'p', "longer than 255 characters"},
      {"lp 0\n0 2\n1 1\n", 'P', "eof reached at line 1 of 2"},
      {"and 0\n0 1 2\n1\n", 'S', "StreamReadPlainAndersonMatrixType eof reached at line 1 of 2"},
  };
  for (const Case& c : cases) {
    // Fresh records for each case, so that the null checks below speak about this read alone.
    TriDiagonalMatrixType T;
    AndersonMatrixType S;
    ListOfPoles P;
    double mu = 0;
    std::string printed;
    const int result = ReadFromText(
        c.text,
        [&](FILE* f) {
          switch (c.reader) {
            case 't':
              return StreamReadPlainTriDiagonalMatrixType(&T, f);
            case 's':
              return StreamReadPlainAndersonMatrixType(&S, f);
            case 'p':
              return StreamReadPlainListOfPoles(&P, f);
            case 'P':
              return StreamReadListOfPolesUndetermined(&P, f);
            // Covers 'S', the tagged star reader with mu.
            default:
              return StreamReadAndersonMatrixTypeUndeterminedPlusMu(&S, f, &mu);
          }
        },
        &printed);
    EXPECT_EQ(result, 1) << c.text;
    EXPECT_NE(printed.find(c.message), std::string::npos) << c.text << "\nprinted: " << printed;
    // Nothing is released in this loop. A reader that fails after allocating must free its arrays
    // and reset the pointer itself, or this check fails. The two records the case does not use are
    // null from the start.
    EXPECT_EQ(T.a, nullptr);
    EXPECT_EQ(S.a, nullptr);
    EXPECT_EQ(P.a, nullptr);
  }
}

// A tagged file of any form read into the form asked for stands for the same Green's function.
TEST(GreensFiles, ReadersConvertBetweenForms) {
  // Each record gets a different mu, so a value taken from the wrong file or left at its default
  // would be noticed.
  TriDiagonalMatrixType T = MakeChain({0.1, -0.5, 0.3, 1.2}, {1.1, 0.4, 0.7});
  T.mu = 0.75;
  AndersonMatrixType S = MakeStar({0.2, 0.1, -1.0, 0.8}, {0.9, 0.5, 0.3});
  S.mu = -0.5;
  ListOfPoles P = MakePoles({-1.0, 0.2, 0.9}, {0.3, 0.5, 0.2}, -0.1);
  P.mu = 0.4;
  const std::string chain = WrittenBytes([&](FILE* f) { return StreamPrintPlainTriDiagonalMatrix(T, f); });
  const std::string star = WrittenBytes([&](FILE* f) { return StreamPrintPlainAndersonMatrix(S, f); });
  const std::string poles = WrittenBytes([&](FILE* f) { return StreamPrintPlainListOfPoles(P, f); });
  // Two forms of one function have different numbers in their arrays, so they are compared by
  // value at several energies inside and outside the spectrum. The width 0.3 keeps the poles
  // smooth enough for an absolute tolerance.
  const auto same = [](auto evaluateX, const auto& x, auto evaluateY, const auto& y) {
    for (double omega : {-3.0, -0.7, 0.0, 0.4, 1.3, 4.0}) {
      const cplx gx = ToStd(evaluateX(&x, omega, 0.3));
      const cplx gy = ToStd(evaluateY(&y, omega, 0.3));
      EXPECT_NEAR(std::abs(gx - gy), 0.0, 1e-12) << omega;
    }
  };
  using Chain = Complex16 (*)(const TriDiagonalMatrixType*, double, double);
  using Star = Complex16 (*)(const AndersonMatrixType*, double, double);
  using Poles = Complex16 (*)(const ListOfPoles*, double, double);
  // The evaluators are overloaded with untyped twins, so their bare names cannot be passed to the
  // generic lambda; the typed pointer picks one overload.
  const Chain chainG = EvaluateTriDiagonalMatrix;
  const Star starG = EvaluateAndersonMatrix;
  const Poles polesG = EvaluateListOfPoles;

  ListOfPoles fromChain, fromStar;
  ASSERT_EQ(ReadFromText(chain, [&](FILE* f) { return StreamReadListOfPolesUndetermined(&fromChain, f); }),
            0);
  // Equality at these energies covers the constant part as well as the poles, whose weights must
  // add up to b[0]^2 = 1.21 for this chain.
  same(chainG, T, polesG, fromChain);
  // Conversion does not lose mu: it comes from the chain's tag line and ends up in the pole list.
  EXPECT_EQ(fromChain.mu, 0.75);
  ASSERT_EQ(ReadFromText(star, [&](FILE* f) { return StreamReadListOfPolesUndetermined(&fromStar, f); }), 0);
  same(starG, S, polesG, fromStar);
  EXPECT_EQ(fromStar.mu, -0.5);

  AndersonMatrixType starOfChain, starOfPoles;
  double mu = 0;
  ASSERT_EQ(
      ReadFromText(chain, [&](FILE* f) { return StreamReadAndersonMatrixTypeUndetermined(&starOfChain, f); }),
      0);
  same(chainG, T, starG, starOfChain);
  // The chain file holds mu = 0.75, but the star reader without mu leaves 0 here too, whether or
  // not it had to convert.
  EXPECT_EQ(starOfChain.mu, 0);
  ASSERT_EQ(ReadFromText(poles,
                         [&](FILE* f) {
                           return StreamReadAndersonMatrixTypeUndeterminedPlusMu(&starOfPoles, f, &mu);
                         }),
            0);
  // The star has to reproduce the constant -0.1 in addition to the three poles.
  same(polesG, P, starG, starOfPoles);
  EXPECT_EQ(mu, 0.4);
  EXPECT_EQ(starOfPoles.mu, 0.4);

  FreeTriDiagonalMatrix(&T);
  FreeAndersonMatrix(&S);
  FreeListOfPoles(&P);
  // Converted records own arrays of their own and are released separately from the records that
  // were written.
  FreeListOfPoles(&fromChain);
  FreeListOfPoles(&fromStar);
  FreeAndersonMatrix(&starOfChain);
  FreeAndersonMatrix(&starOfPoles);
}
