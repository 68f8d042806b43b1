// Lattice-model settings files: complete reads of commented files, the printouts' titles,
// labels and order, the Hubbard file chaining the super cell, the models and the interaction
// copied into every cell, refusals of truncated and garbled files, and the file printers' modes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "TestSupport.h"
#include "lattice/CrystalStructureSuperCell.h"
#include "lattice/LatticeModelSettings.h"
#include "lattice/LatticeTestSupport.h"
#include "operator/OperatorFixedLength.h"

namespace {

// One value per line, in the order the reader expects; the words behind a value are labels that
// the reader skips. The fields compared exactly below are either sums of powers of two, such as
// 1.5 and -0.25, or are checked against the same decimal literal.
const char kDimers[] =
    "1.5     JA\n"
    "-0.25   JB\n"
    "6       number of dimers\n"
    "20      NPsi\n"
    "1000    NE\n"
    "-2.5    Emin\n"
    "7.5     Emax\n"
    "0.1     Gamma\n"
    "1e-12   zeroLancEnergy\n"
    "1e-10   zeroLancWaveFunction\n"
    "200     NTriDiag\n"
    "14      NBitsKey\n"
    "dimers.spec   SpecFile\n";

// Here most lines carry no label, so a value is known by its place alone: Jleg (1.5) stands before
// Jrung (2.5), the reverse of the printout.
const char kLadder[] =
    "4 rungs\n1.5 Jleg\n2.5 Jrung\n0.125 Jcyc\n"
    "10\n100\n-1\n1\n0.05\n1e-9\n1e-9\n50\n10\nladder.spec\n";

// A chain along a of one atom with one shell of two orbitals, as a super-cell file of two cells.
const char kSuperCell[] =
    "1 0 0   a\n0 10 0   b\n0 0 10   c\n1   atoms\n"
    "H 1 0 0 0\n1\n2\n"
    "2 0 0   A\n0 1 0   B\n0 0 1   C\n";

// Reads the labelled text, compares fields from its start, middle and end, then uses the stream
// printout as the reference for what the file printer writes.
TEST(LatticeModelSettings, DimerizedChainReadsEveryCommentedLine) {
  TextStream in(kDimers);
  DimerizedSpinChainSettings s;
  ASSERT_EQ(StreamReadDimerizedSpinChainSettings(&s, in.get()), 0);
  EXPECT_EQ(s.JA, 1.5);
  EXPECT_EQ(s.JB, -0.25);
  EXPECT_EQ(s.NDimers, 6);
  EXPECT_EQ(s.NPsi, 20);
  EXPECT_EQ(s.NE, 1000);
  EXPECT_EQ(s.Emin, -2.5);
  EXPECT_EQ(s.Emax, 7.5);
  EXPECT_EQ(s.zeroLancWaveFunction, 1e-10);
  EXPECT_EQ(s.NTriDiag, 200);
  EXPECT_EQ(s.NBitsKey, 14);
  EXPECT_STREQ(s.SpecFile, "dimers.spec");
  const std::string out = WrittenBytes([&](FILE* f) { return StreamPrintDimerizedSpinChainSettings(s, f); });
  // Searching backwards from position 0 can only match at the very start, so this is a test for a
  // prefix: the title must come first.
  EXPECT_EQ(out.rfind("\nSettings of Heisenberg Model\n", 0), 0u) << out;
  for (const char* line :
       {"Nearest Neighbor exchange constant JA:     1.500000000000000\n",
        "Number of dimers in the chain        :    6\n", "Additional information for numerical settings\n",
        "NPsi                 : 20\n", "Emin                 : -2.50000000000000000E+00\n",
        "SpecFile             : dimers.spec\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line;
  // This model's settings have no basis flag, so the shared numerical block must not print one,
  // unlike the Heisenberg printout further down.
  EXPECT_EQ(out.find("LocalFourierBasis"), std::string::npos);

  TempFile file("dimers_print.txt");
  // The mode "r" would be valid for fopen, so the printer has to check the mode itself and return
  // 1.
  const std::string refused =
      CapturedStdout([&] { EXPECT_EQ(FilePrintDimerizedSpinChainSettings(s, file.CPath(), "r"), 1); });
  EXPECT_EQ(
      refused,
      "ERROR in FilePrintDimerizedSpinChainSettings.\nmode must be either \"w\" for overwrite or \"a\" for "
      "append\n r as input is not excepted\n");
  // Opening for reading does not create the file, so a null result shows that the refused call
  // left nothing behind.
  EXPECT_EQ(std::fopen(file.CPath(), "r"), nullptr) << "nothing written";
  // The order matters: "w" starts the file afresh and "a" must keep what is there, so the file
  // ends up holding the stream printout twice.
  ASSERT_EQ(FilePrintDimerizedSpinChainSettings(s, file.CPath(), "w"), 0);
  ASSERT_EQ(FilePrintDimerizedSpinChainSettings(s, file.CPath(), "a"), 0);
  EXPECT_EQ(file.Text(), out + out);
}

// The four couplings and counts differ from one another, so a swap of Jleg and Jrung in the reader
// or in a printed label would show up.
TEST(LatticeModelSettings, SpinLadderPrintsJrungBeforeJleg) {
  TextStream in(kLadder);
  SpinLaderSettings s;
  ASSERT_EQ(StreamReadSpinLaderSettings(&s, in.get()), 0);
  EXPECT_EQ(s.NRungs, 4);
  EXPECT_EQ(s.Jleg, 1.5);
  EXPECT_EQ(s.Jrung, 2.5);
  EXPECT_EQ(s.Jcyc, 0.125);
  const std::string out = WrittenBytes([&](FILE* f) { return StreamPrintSpinLaderSettings(s, f); });
  const size_t rung = out.find("Nearest Neighbor exchange constant Jrung:     2.500000000000000\n");
  const size_t leg = out.find("Nearest Neighbor exchange constant Jleg:      1.500000000000000\n");
  ASSERT_NE(rung, std::string::npos) << out;
  ASSERT_NE(leg, std::string::npos) << out;
  // Both positions were checked against npos first; without that a missing Jleg line, npos being
  // the largest size_t, would pass this comparison.
  EXPECT_LT(rung, leg);
  EXPECT_EQ(out.rfind("\nSettings of Spin Lader Model\n", 0), 0u);
  EXPECT_NE(out.find("Number of rungs                        : 4\n"), std::string::npos);
}

// Both models embed the super-cell text between their own constants and the same numerical block,
// so a reader that takes one line too many or too few there misreads what follows.
TEST(LatticeModelSettings, HeisenbergAndTJReadTheirSuperCells) {
  // Compared with the chain and ladder files, this block has one more line, the LocalFourierBasis
  // flag, between NBitsKey and the file name.
  const std::string numbers = "10\n100\n-1\n1\n0.05\n1e-9\n1e-9\n50\n10\n1   LocalFourierBasis\nout.spec\n";
  auto h = std::make_unique<HeisenbergModelSettings>();
  {
    TextStream in(std::string("0.75   J\n") + kSuperCell + numbers);
    ASSERT_EQ(StreamReadHeisenbergModelSettings(h.get(), in.get()), 0);
  }
  EXPECT_EQ(h->J, 0.75);
  // The super-cell vectors (2 0 0), (0 1 0), (0 0 1) have determinant 2, hence two unit cells.
  EXPECT_EQ(h->SuperCell.NCell, 2);
  EXPECT_EQ(h->LocalFourierBasis, 1);
  const std::string out = WrittenBytes([&](FILE* f) { return StreamPrintHeisenbergModelSettings(*h, f); });
  EXPECT_EQ(
      out.rfind(
          "\nSettings of Heisenberg Model\nNearest Neighbor exchange constant J:     0.750000000000000\n"
          "\nprintout of Super Cell\n",
          0),
      0u)
      << out;
  EXPECT_NE(out.find("Number of Unit Cells in super cell:    2\n"), std::string::npos);
  EXPECT_NE(
      out.find("NBitsKey             : 10\nLocalFourierBasis    : 1\nSpecFile             : out.spec\n"),
      std::string::npos);
  FreeHeisenbergModelSettings(h.get());
  // The second call checks that the first one leaves the settings in a state that can be freed
  // again.
  FreeHeisenbergModelSettings(h.get());

  auto tj = std::make_unique<tJModelSettings>();
  {
    // The second number is t and the third the electron count; they must precede the crystal,
    // whose first line also starts with numbers.
    TextStream in(std::string("0.3\n-1\n3   electrons\n") + kSuperCell + numbers);
    ASSERT_EQ(StreamReadtJModelSettings(tj.get(), in.get()), 0);
  }
  EXPECT_EQ(tj->t, -1.0);
  EXPECT_EQ(tj->NElectrons, 3);
  const std::string tjOut = WrittenBytes([&](FILE* f) { return StreamPrinttJModelSettings(*tj, f); });
  EXPECT_EQ(tjOut.rfind("\nSettings of tJ Model\n", 0), 0u);
  EXPECT_NE(tjOut.find("Nearest Neighbor hopping constant  t:    -1.000000000000000\n"
                       "Number of electrons                 : 3\n"),
            std::string::npos);
  FreetJModelSettings(tj.get());
}

// A two-cell Hubbard chain: hopping -1 to both neighbours for both orbitals, U n0 n1 in a cell.
const std::string kHubbard = std::string(kSuperCell) +
                             "chain   name\n"
                             "2   blocks\n"
                             "0 0 0 0\n1 0 0\n2 2 0\n-1 0\n0 -1\n"
                             "0 0 0 0\n-1 0 0\n2 2 0\n-1 0\n0 -1\n"
                             "U\n2 0 1\n4 1 -1 2 -2 4.0 0\n"
                             "1 0   filling\n"
                             "1 2 3   Nq\n"
                             "10\n0.5\n100\n-5\n5\n0.1\n1e-10\n1e-8\n50\n12\nhubbard.spec\n";

// Follows one file from the unit cell to the super cell: the model and the interaction are given
// for one cell, and the reader has to build their two-cell forms itself.
TEST(LatticeModelSettings, HubbardFileGivesTheInteractionInEveryCell) {
  auto s = std::make_unique<HubbardModelSettings>();
  {
    TextStream in(kHubbard);
    const std::string log =
        CapturedStdout([&] { EXPECT_EQ(StreamReadHubbardModelSettings(s.get(), in.get()), 0); });
    ASSERT_EQ(s->SuperCell.NCell, 2) << log;
  }
  EXPECT_STREQ(s->TB.Name, "chain");
  EXPECT_EQ(s->TB.NHopping, 2);
  // Two orbitals in each of two cells make four modes, and the interaction must span the same
  // four.
  EXPECT_EQ(s->TBSuperCell.NFermion, 4);
  EXPECT_EQ(s->USuperCell.NFermion, 4u);
  // n0 n1 in cell 0 and n2 n3 in cell 1, nothing else.
  int terms = 0;
  // The lists are indexed by the length of the operator product and MaxLength is itself a valid
  // index, hence the inclusive bound.
  for (uint32_t L = 0; L <= s->USuperCell.MaxLength; L++) {
    const OperatorFixedLengthType& T = s->USuperCell.l[L];
    for (uint32_t t = 0; t < T.N; t++) {
      // A product of two number operators holds two creators and two annihilators, so a term of
      // another length means something was added or lost.
      ASSERT_EQ(L, 4u);
      unsigned modes = 0;
      // The operators of term t lie at t * L to t * L + L - 1. The mask keeps the mode number and
      // drops the other bits, and a mode that occurs twice sets one bit: modes 2 and 3 give 4 | 8
      // = 0xc, modes 0 and 1 give 0x3.
      for (uint32_t j = 0; j < L; j++) modes |= 1u << (T.o[t * L + j] & kLadderModeMask);
      EXPECT_TRUE(modes == 0x3u || modes == 0xcu) << modes;
      // The coefficient sits in V or in VRe depending on QComplex. Its sign depends on the order
      // in which the operators are stored, so only the magnitude 4 is compared.
      EXPECT_NEAR(std::fabs(T.QComplex ? T.V[t].re : T.VRe[t]), 4.0, 1e-15);
      terms++;
    }
  }
  EXPECT_EQ(terms, 2);
  // The indices are atom, shell and orbital; the file's line "1 0" fills the first orbital of the
  // only shell.
  EXPECT_EQ(s->Filling[0][0][0], 1);
  EXPECT_EQ(s->Filling[0][0][1], 0);
  EXPECT_EQ(s->Nq[2], 3);
  EXPECT_EQ(s->DeltaEMax, 0.5);
  EXPECT_EQ(s->NBitsKey, 12);
  EXPECT_STREQ(s->SpecFile, "hubbard.spec");
  const std::string out = WrittenBytes([&](FILE* f) { return StreamPrintHubbardModelSettings(*s, f); });
  for (const char* piece :
       {"\nSettings of Hubbard Model\nCrystal structure and super cell settings\n\nprintout of Super Cell\n",
        "Tigth Binding definitions within unit cell\n", "Tigth Binding definitions within super cell\n",
        "Additional Hamiltonian within unit cell\n", "\nAdditional Hamiltonian within Super cell\n",
        "\n Filling before diagonalization \natom  0 shell  0 | 1  0 \n\n",
        "Additional information for numerical settings\nNq                   : 1 2 3\n"
        "NPsi (max)           : 10\nDeltaEMax            : 0.500000\nNE                   : 100\n",
        "SpecFile             : hubbard.spec\n"})
    EXPECT_NE(out.find(piece), std::string::npos) << piece;
  FreeHubbardModelSettings(s.get());
  FreeHubbardModelSettings(s.get());
}

// A super cell of dependent vectors (no cell inside) and an interaction on another number of
// modes than the model's orbitals are refused, the file named.
TEST(LatticeModelSettings, SingularSuperCellsAndMismatchedInteractionsAreRefused) {
  // The capital A and B pick the super-cell vectors, as the unit cell's carry small letters. The
  // new B = (2 2 0) is twice A = (1 1 0), so the determinant is 0.
  std::string singular = kHubbard;
  singular.replace(singular.find("2 0 0   A"), 9, "1 1 0   A");
  singular.replace(singular.find("0 1 0   B"), 9, "2 2 0   B");
  TempFile file("singular.settings");
  ASSERT_TRUE(WriteText(file.Path(), singular));
  auto s = std::make_unique<HubbardModelSettings>();
  std::string printed =
      CapturedStdout([&] { EXPECT_EQ(FileReadHubbardModelSettings(s.get(), file.CPath()), 1); });
  EXPECT_NE(printed.find("linearly dependent (determinant 0)"), std::string::npos) << printed;
  EXPECT_NE(printed.find(file.Path() + " is not a valid Hubbard model settings file"), std::string::npos)
      << printed;
  // A reader that went on to divide by the zero determinant could show it here as NAN or INF in
  // its output.
  EXPECT_EQ(printed.find("NAN"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("INF"), std::string::npos) << printed;
  TempFile cell("singular.supercell");
  // Everything before the model name "chain" is the crystal and its super cell, which by itself is
  // a complete super-cell file.
  ASSERT_TRUE(WriteText(cell.Path(), singular.substr(0, singular.find("chain"))));
  auto c = std::make_unique<CrystalStructureSuperCellType>();
  printed = CapturedStdout([&] { EXPECT_EQ(FileReadCrystalStructureSuperCell(c.get(), cell.CPath()), 1); });
  EXPECT_NE(printed.find(cell.Path() + " is not a valid super-cell file"), std::string::npos) << printed;
  // The unit cell precedes the refused vectors in the file, so the test releases what the reader
  // may have left in it.
  FreeCrystalStructureType(&c->UnitCell);

  // The interaction on 4 modes against 2 orbitals per cell.
  std::string four = kHubbard;
  // Only the mode count in the interaction's header changes, from 2 to 4; its single term still
  // uses the same modes.
  four.replace(four.find("U\n2 0 1\n"), 8, "U\n4 0 1\n");
  TempFile wide("wide.settings");
  ASSERT_TRUE(WriteText(wide.Path(), four));
  auto h = std::make_unique<HubbardModelSettings>();
  printed = CapturedStdout([&] { EXPECT_EQ(FileReadHubbardModelSettings(h.get(), wide.CPath()), 1); });
  EXPECT_NE(printed.find("the interaction has 4 fermion modes, the tight-binding model of the unit cell 2 "
                         "orbitals"),
            std::string::npos)
      << printed;
  // The two hopping blocks stand before the interaction in the file, so a count of 0 shows that
  // the refusal also undoes what was read earlier.
  EXPECT_EQ(h->TB.NHopping, 0);
  EXPECT_EQ(h->U.NFermion, 0u);
}

// Cuts the three texts at their line ends, from the empty text up to the one lacking just its last
// line: the 13 lines of kDimers give 13 copies, with 0 to 12 lines.
TEST(LatticeModelSettings, TruncatedAndGarbledFilesAreRefused) {
  for (const std::string& cut : TruncatedCopies(kDimers)) {
    TextStream in(cut);
    DimerizedSpinChainSettings s;
    EXPECT_EQ(Quietly([&] { return StreamReadDimerizedSpinChainSettings(&s, in.get()); }), 1) << cut;
  }
  for (const std::string& cut : TruncatedCopies(kLadder)) {
    TextStream in(cut);
    SpinLaderSettings s;
    EXPECT_EQ(Quietly([&] { return StreamReadSpinLaderSettings(&s, in.get()); }), 1) << cut;
  }
  for (const std::string& cut : TruncatedCopies(kHubbard)) {
    TextStream in(cut);
    // New settings for each cut keep one failed read from hiding what the next leaves behind.
    auto s = std::make_unique<HubbardModelSettings>();
    EXPECT_EQ(Quietly([&] { return StreamReadHubbardModelSettings(s.get(), in.get()); }), 1) << cut;
    // Wherever the cut falls, even just before the file name, the failed read must leave the
    // settings empty; the test makes no call to free them.
    EXPECT_EQ(s->TB.NHopping, 0);
    EXPECT_EQ(s->Filling, nullptr);
    EXPECT_EQ(s->SuperCell.UnitCell.NAtoms, 0);
  }
  // A word where a number belongs, named in the message; the file reader names the file.
  std::string garbled = kDimers;
  // The first "1000" in the text is the NE value, so the message has to name NE.
  garbled.replace(garbled.find("1000"), 4, "many");
  TempFile file("garbled.settings");
  ASSERT_TRUE(WriteText(file.Path(), garbled));
  DimerizedSpinChainSettings s;
  const std::string printed =
      CapturedStdout([&] { EXPECT_EQ(FileReadDimerizedSpinChainSettings(&s, file.CPath()), 1); });
  EXPECT_NE(printed.find("NE is not"), std::string::npos) << printed;
  EXPECT_NE(printed.find(file.Path() + " is not a valid dimerized spin chain settings file"),
            std::string::npos)
      << printed;
  // The null settings pointer is acceptable here only because opening fails before anything is
  // stored through it.
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(FileReadSpinLaderSettings(nullptr, "/nonexistent/x"), 1); }),
            "ERROR\nCan't open /nonexistent/x for reading.\n");
}

}  // namespace
