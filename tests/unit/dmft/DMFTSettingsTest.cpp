// DMFT settings files: the order of the values, the Q list of the spectra bits, the mu = U/2
// option, the integer bases of the two files, comments after values, refused files (long
// words, short or garbled files, negative NQ) and the printouts of a read record.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "dmft/DMFTSettings.h"

namespace {

// A DMFT settings file with the given Spectra line and the symmetrisation options, mu and U.
std::string DMFTFile(const std::string& spectraLine, int sym = 0, const std::string& mu = "0.7",
                     const std::string& U = "3.0", const std::string& nbath = "010") {
  // The order of these lines is the order in which the reader takes the values; the words after a
  // value are labels that it drops. The spectra line may itself hold line breaks, so a caller can
  // put NQ and the Q values on lines of their own, but it must bring as many values as its bits
  // ask for, because NE follows directly. The default NBath is written 010 to tell a decimal
  // reading (10) from an octal one (8).
  return "G0.dat   the star of G0\n"
         "Loop\n"
         "Spec\n"
         "Psi\n"
         "1.0      Nelectron\n"
         "0.25     mu0\n" +
         mu + "     mu\n" +
         "0.01     Teff\n"
         "3        ChemicalPotentialOptions\n"
         "2        NSpinOrbitalSites\n"
         "7        iStart\n"
         "20       Ni\n"
         "0        DysonPerturbation\n" +
         std::to_string(sym) +
         "        SymmetrizationOptions\n"
         "30       NGCluster\n"
         "40       NGBath\n"
         "0.5      Mix\n" +
         U + "      U\n" + nbath + "      NBath\n" + spectraLine + "\n" +
         "500      NE\n"
         "-10      Emin\n"
         "10       Emax\n"
         "0.2      Gamma\n"
         "1e-12    zeroLancEnergy\n"
         "1e-9     zeroLancWaveFunction\n"
         "200      NTriDiag\n"
         "12       NBitsKey\n";
}

// Standard output is captured around the read, so that the reader's messages stay out of the test
// log and can be compared through printed; callers that leave it null just drop the text. The
// reader's own result is passed on: 0 for success, 1 for a refused file.
int ReadDMFT(const std::string& text, DMFTSettings* s, std::string* printed = nullptr) {
  TextStream stream(text);
  StdoutCapture out;
  const int result = StreamReadDMFTSettings(s, stream.get());
  if (printed) *printed = out.Text();
  return result;
}

// The values stand one per line in the order the XAS reader takes them. Two integers carry a base
// prefix on purpose, and 300 occurs just once, which a later test relies on when it cuts the text
// there.
const char kXASFile[] =
    "bath.dat\n"
    "4.0\n"
    "-5.5\n"
    "010\n"
    "0x10\n"
    "-3\n"
    "12.5\n"
    "0.25   a comment after a value\n"
    "1e-10\n"
    "1e-8\n"
    "300\n"
    "14\n"
    "xas.dat\n";

}  // namespace

TEST(DMFTSettings, ReadsEveryValueInOrder) {
  DMFTSettings s;
  ASSERT_EQ(ReadDMFT(DMFTFile("1    Spectra"), &s), 0);
  EXPECT_STREQ(s.G0FileName, "G0.dat");
  EXPECT_STREQ(s.RootFileName, "Loop");
  EXPECT_STREQ(s.SpecRootFileName, "Spec");
  EXPECT_STREQ(s.WaveFunctionRootFileName, "Psi");
  // The doubles are compared exactly: a correctly rounded conversion of the text gives the same
  // bits as the literal in the source.
  EXPECT_EQ(s.Nelectron, 1.0);
  EXPECT_EQ(s.mu0, 0.25);  // mu0 stands before mu
  EXPECT_EQ(s.mu, 0.7);
  EXPECT_EQ(s.Teff, 0.01);
  EXPECT_EQ(s.ChemicalPotentialOptions, 3);
  EXPECT_EQ(s.NSpinOrbitalSites, 2);
  EXPECT_EQ(s.iStart, 7);
  EXPECT_EQ(s.Ni, 20);
  EXPECT_EQ(s.NGCluster, 30);
  EXPECT_EQ(s.NGBath, 40);
  EXPECT_EQ(s.Mix, 0.5);
  EXPECT_EQ(s.U, 3.0);
  EXPECT_EQ(s.NBath, 10);  // "%d": 010 is ten
  // Spectra 1 reads no NQ: the next line is NE.
  EXPECT_EQ(s.Spectra, 1);
  // The count is 1 although no list is stored, so code that walks over Q cannot go by NQ alone.
  EXPECT_EQ(s.NQ, 1);
  EXPECT_EQ(s.Q, nullptr);
  // Had an NQ been taken after Spectra 1, the 500 would have ended up there and the later values
  // would have moved up.
  EXPECT_EQ(s.NE, 500);
  EXPECT_EQ(s.Emin, -10);
  EXPECT_EQ(s.Gamma, 0.2);
  EXPECT_EQ(s.zeroLancWaveFunction, 1e-9);
  EXPECT_EQ(s.NTriDiag, 200);
  EXPECT_EQ(s.NBitsKey, 12);
  FreeDMFTSettings(&s);
}

TEST(DMFTSettings, QListOfTheSpectraBits) {
  DMFTSettings s;
  // 48 is 16 + 32, and these bits make the reader go on to NQ = 2 and then to two values. The
  // words behind the second value are dropped with the line, so the next number read is NE = 500.
  ASSERT_EQ(ReadDMFT(DMFTFile("48  2 0.5 1.5   N_up N_dn and XAS"), &s), 0);
  EXPECT_EQ(s.Spectra, 48);
  ASSERT_EQ(s.NQ, 2);
  ASSERT_NE(s.Q, nullptr);
  EXPECT_EQ(s.Q[0], 0.5);
  EXPECT_EQ(s.Q[1], 1.5);
  EXPECT_EQ(s.NE, 500);
  // The values may stand on lines of their own.
  ASSERT_EQ(ReadDMFT(DMFTFile("64\n3\n-1\n-2\n-3"), &s), 0);
  // The record still holds the two values of the previous read; count and list must now be those
  // of the new file.
  ASSERT_EQ(s.NQ, 3);
  EXPECT_EQ(s.Q[2], -3);
  EXPECT_EQ(s.NE, 500);
  // NQ 0 switches the spectra off.
  ASSERT_EQ(ReadDMFT(DMFTFile("16 0"), &s), 0);
  // The file asked for bit 16, but without a Q value there is nothing to calculate, so the reader
  // clears Spectra itself and leaves no bit set beside a null list.
  EXPECT_EQ(s.Spectra, 0);
  EXPECT_EQ(s.NQ, 0);
  EXPECT_EQ(s.Q, nullptr);
  // Q is null after the last read, so both calls meet a record without a list.
  FreeDMFTSettings(&s);
  FreeDMFTSettings(&s);  // harmless
}

TEST(DMFTSettings, MuIsHalfOfUWithOption8) {
  DMFTSettings s;
  ASSERT_EQ(ReadDMFT(DMFTFile("0", 8, "-9.0", "3"), &s), 0);
  // Bit 8 overrides the file's mu of -9.0 by U/2 = 3/2 = 1.5. The chemical potential options are
  // masked along with it: 3 & 2 = 2, which means fixed mu.
  EXPECT_EQ(s.mu, 1.5);
  EXPECT_EQ(s.ChemicalPotentialOptions, 2);  // 3 keeps only its bit 2
  // Option 1 does not contain bit 8, so mu and the options stay as the file gives them, and
  // nothing may be left over from the read before.
  ASSERT_EQ(ReadDMFT(DMFTFile("0", 1, "-9.0", "3"), &s), 0);
  EXPECT_EQ(s.mu, -9.0);
  EXPECT_EQ(s.ChemicalPotentialOptions, 3);
}

TEST(DMFTSettings, XASFileFollowsBasePrefixesAndSkipsComments) {
  DMFTXASSettings s;
  TextStream stream(kXASFile);
  ASSERT_EQ(StreamReadDMFTXASSettings(&s, stream.get()), 0);
  EXPECT_STREQ(s.BathFilename, "bath.dat");
  EXPECT_EQ(s.U, 4.0);
  EXPECT_EQ(s.Q, -5.5);
  EXPECT_EQ(s.NBathMax, 8);  // "%i": 010 is octal
  // The prefix 0x selects base 16, so 0x10 is 16; a "%d" conversion would stop at the x and give
  // 0.
  EXPECT_EQ(s.NE, 16);
  EXPECT_EQ(s.Emin, -3);
  EXPECT_EQ(s.Emax, 12.5);
  EXPECT_EQ(s.Gamma, 0.25);
  // This value follows the line with a trailing comment. If the rest of that line were not
  // dropped, the conversion would meet the word "a" instead of 1e-10.
  EXPECT_EQ(s.zeroLancEnergy, 1e-10);
  EXPECT_EQ(s.zeroLancWaveFunction, 1e-8);
  EXPECT_EQ(s.NTriDiag, 300);
  EXPECT_EQ(s.NBitsKey, 14);
  EXPECT_STREQ(s.SpecFile, "xas.dat");
}

TEST(DMFTSettings, RefusesBadFilesWithAMessageAndKeepsTheRecord) {
  const std::string good = DMFTFile("48 2 0.5 1.5");
  const std::string longWord(300, 'x');
  // The text in what only labels a failing case, while message is the complete expected output, so
  // one extra printed line fails the case as well.
  struct Case {
    const char* what;
    std::string text;
    const char* message;
  };
  // Each bad text is derived from a good one by a search for its labels, so a change to the
  // template can move the cuts. "U\n" first matches the end of the U line, and cutting two
  // characters further leaves NBath to meet the end of the file. The first "0.01" is Teff's value.
  // With NQ = 3 and two numbers, the third conversion meets the word NE, hence Q[2] in the
  // message.
  const Case cases[] = {
      {"a file name of 300 characters", longWord + "\n" + good.substr(good.find('\n') + 1),
       "Error in StreamReadDMFTSettings: G0FileName is longer than 255 characters\n"},
      {"an empty file", "", "Error in StreamReadDMFTSettings: could not read G0FileName\n"},
      {"a file cut after U", good.substr(0, good.find("U\n") + 2),
       "Error in StreamReadDMFTSettings: could not read NBath\n"},
      {"a word where Teff stands", DMFTFile("1").replace(DMFTFile("1").find("0.01"), 4, "warm"),
       "Error in StreamReadDMFTSettings: could not read Teff\n"},
      {"a negative NQ", DMFTFile("32 -1 0.5"), "Error in StreamReadDMFTSettings: NQ = -1 is negative\n"},
      {"fewer Q values than NQ", DMFTFile("32 3 0.5 1.5\nNE"),
       "Error in StreamReadDMFTSettings: could not read Q[2] of 3\n"},
      {"a file without NBitsKey", good.substr(0, good.find("12       NBitsKey")),
       "Error in StreamReadDMFTSettings: could not read NBitsKey\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DMFTSettings s;
    // No text here contains -77, so it shows whether a failed read touched the record. The last
    // three cases fail after NBath has already been read as 10, and two of them after Q values
    // were read as well; a reader that filled the caller's record value by value would not pass
    // them.
    s.NBath = -77;
    std::string printed;
    EXPECT_EQ(ReadDMFT(c.text, &s, &printed), 1);
    EXPECT_EQ(printed, c.message);
    EXPECT_EQ(s.NBath, -77);
    EXPECT_EQ(s.Q, nullptr);
  }
  // The XAS reader checks its values too.
  DMFTXASSettings x;
  x.NBitsKey = 5;
  const std::string xas(kXASFile);
  // The text ends just before the line of NTriDiag, so the values ahead of it are read normally
  // and the next one meets the end of the file.
  TextStream cut(xas.substr(0, xas.find("300")));
  StdoutCapture out;
  EXPECT_EQ(StreamReadDMFTXASSettings(&x, cut.get()), 1);
  EXPECT_EQ(out.Text(), "Error in StreamReadDMFTXASSettings: could not read NTriDiag\n");
  EXPECT_EQ(x.NBitsKey, 5);
}

TEST(DMFTSettings, LongLinesAreSkippedWhole) {
  // A comment of 2000 characters after a value is dropped with its line.
  std::string text = DMFTFile("1");
  // The position is right behind the digits of 0.01, so the run of # touches the number without a
  // blank. The conversion has to stop at the first # and the whole rest of the line has to go; a
  // leftover piece would be taken for ChemicalPotentialOptions.
  const size_t at = text.find("     Teff");
  text.insert(at, std::string(2000, '#'));
  DMFTSettings s;
  ASSERT_EQ(ReadDMFT(text, &s), 0);
  EXPECT_EQ(s.Teff, 0.01);
  EXPECT_EQ(s.ChemicalPotentialOptions, 3);
  EXPECT_EQ(s.NBitsKey, 12);
}

TEST(DMFTSettings, FileReadersAndTheirFailures) {
  TempFile file("dmft_settings.txt");
  {
    // The file is closed before it is read, since buffered text may not reach the disk until then.
    FILE* f = std::fopen(file.CPath(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(DMFTFile("1").c_str(), f);
    std::fclose(f);
  }
  DMFTSettings s;
  EXPECT_EQ(Quietly([&] { return FileReadDMFTSettings(&s, file.CPath()); }), 0);
  EXPECT_EQ(s.NBitsKey, 12);
  TempFile missing("dmft_missing.txt");
  DMFTXASSettings x;
  // The path of missing is never written to, so the open fails and the message must name that
  // path.
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(FileReadDMFTXASSettings(&x, missing.CPath()), 1); }),
            "ERROR\nCan't open " + missing.Path() + " for reading.\n");
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(FilePrintDMFTSettings(s, file.CPath(), "r"), 1); }),
            "ERROR in FilePrintDMFTSettings.\nmode must be either \"w\" for overwrite or \"a\" for "
            "append\n r as input is not excepted\n");
  // Mode "w" has to replace the settings text written above; otherwise the comparison with the
  // plain stream printout below would find the old lines too.
  EXPECT_EQ(FilePrintDMFTSettings(s, file.CPath(), "w"), 0);
  EXPECT_EQ(file.Text(), WrittenBytes([&](FILE* f) { return StreamPrintDMFTSettings(s, f); }));
  EXPECT_EQ(FilePrintDMFTXASSettings(x, file.CPath(), "a"), 0);
}

TEST(DMFTSettings, PrintoutOfARecord) {
  DMFTSettings s;
  // The values are chosen to bring out the explanatory lines: 305 = 256 + 32 + 16 + 1 and 9 = 8 +
  // 1. Bit 8 also turns the file's mu of 0 into 3.0/2 = 1.5 and the options 3 into 2, and the
  // printout shows these changed values.
  ASSERT_EQ(ReadDMFT(DMFTFile("305 2 0.5 1.5", 9, "0", "3.0"), &s), 0);
  // The two widths keep the explanations aligned: options are printed as "( 2)" behind 25 blanks,
  // spectra bits with two more places as "(   1)" behind 24.
  const std::string pad(25, ' ');
  const std::string spad(24, ' ');
  // The first four numbers have 15 decimals, the later ones 17. At 17 the rounding of the stored
  // double becomes visible, as in 2.00000000000000011E-01 for 0.2, so changing a format changes
  // the expected text.
  const std::string expected =
      "\nSettings of self-consistent DMFT calculation\n"
      "G0FileName               : G0.dat\n"
      "RootFileName             : Loop\n"
      "SpecRootFileName         : Spec\n"
      "WaveFunctionRootFileName : Psi\n"
      "number of electrons      :  1.000000000000000E+00\n"
      "Chemical potential of G0 :  2.500000000000000E-01\n"
      "Chemical potential of G  :  1.500000000000000E+00\n"
      "Effective temperature    :  1.000000000000000E-02\n" +
      pad + "converged results do not depent on Teff, convergence speed and stability do\n" +
      "Options for Chemical pot : 2\n" + pad + "( 2) Calculations done at fixed mu, Nelectron ignored;\n" +
      "# of spin-orbitals-sites : 2\n"
      "iStart                   : 7\n"
      "Ni                       : 20\n"
      "Dyson perturbation       : 0\n"
      "Symmetrizaton options    : 9\n" +
      pad + "( 1) HAnd_grd += (U+1)S^2;\n" + pad + "( 8) mu = U/2\n" +
      "NGCluster                : 30\n"
      "NGBath                   : 40\n"
      "Mix                      :  5.00000000000000000E-01\n"
      "U                        :  3.00000000000000000E+00\n"
      "NBath                    : 10\n"
      "Spectra                  : 305\n" +
      spad + "(   1) Calculate spectra each loop;\n" + spad + "(  16) N_up N_dn;\n" + spad + "(  32) XAS;\n" +
      spad + "( 256) XAS - d1;\n" +
      "  NQ                     : 2\n"
      "  Q[  0]                 :  5.00000000000000000E-01\n"
      "  Q[  1]                 :  1.50000000000000000E+00\n"
      "NE                       : 500\n"
      "Emin                     : -1.00000000000000000E+01\n"
      "Emax                     :  1.00000000000000000E+01\n"
      "Gamma                    :  2.00000000000000011E-01\n"
      "zeroLancEnergy           :  9.99999999999999980E-13\n"
      "zeroLancWaveFunction     :  1.00000000000000006E-09\n"
      "NTriDiag                 : 200\n"
      "NBitsKey                 : 12\n";
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(PrintDMFTSettings(s), 0); }), expected);
  // Spectra 256 alone reads no Q: the count is shown, no values.
  ASSERT_EQ(ReadDMFT(DMFTFile("256"), &s), 0);
  // 256 lacks bit 1, so the printout gives the (   0) line instead. The search string runs from NQ
  // straight into NE, which proves that no Q line stands between them.
  const std::string text = WrittenBytes([&](FILE* f) { return StreamPrintDMFTSettings(s, f); });
  EXPECT_NE(text.find(spad + "(   0) Calculate spectra in the end;\n" + spad + "( 256) XAS - d1;\n" +
                      "  NQ                     : 1\nNE "),
            std::string::npos);
  FreeDMFTSettings(&s);

  DMFTXASSettings x;
  TextStream stream(kXASFile);
  ASSERT_EQ(StreamReadDMFTXASSettings(&x, stream.get()), 0);
  // Integers come out in decimal whatever their base in the file: 010 is shown as 8 and 0x10 as
  // 16.
  EXPECT_EQ(WrittenBytes([&](FILE* f) { return StreamPrintDMFTXASSettings(x, f); }),
            "\nSettings of XAS on DMFT model\n"
            "BathFilename         : bath.dat\n"
            "U                    :  4.00000000000000000E+00\n"
            "Q                    : -5.50000000000000000E+00\n"
            "NBathMax             : 8\n"
            "NE                   : 16\n"
            "Emin                 : -3.00000000000000000E+00\n"
            "Emax                 :  1.25000000000000000E+01\n"
            "Gamma                :  2.50000000000000000E-01\n"
            "zeroLancEnergy       :  1.00000000000000004E-10\n"
            "zeroLancWaveFunction :  1.00000000000000002E-08\n"
            "NTriDiag             : 300\n"
            "NBitsKey             : 14\n"
            "SpecFile             : xas.dat\n");
}
