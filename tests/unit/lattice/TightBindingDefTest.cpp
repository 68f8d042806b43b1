// Tight-binding definitions: orbital numbering, the text file and its refusals, copies, printouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/TextHelpers.h"
#include "lattice/BandstructurePath.h"
#include "lattice/LatticeTestSupport.h"
#include "lattice/TightBindingDef.h"

namespace {

// Three atoms with shells of 1, 3 / 5 / 1, 1 orbitals in a cubic cell of edge 5, and two blocks:
// nickel's second shell to the oxygen shell in the next cell along a, and the copper shells
// within copper one cell down along b. Every item carries a comment.
const char kModel[] =
    "TestModel   the name\n"
    "5 0 0   a\n"
    "0 5 0   b\n"
    "0 0 5   c\n"
    "3   atoms\n"
    "Ni 28 0 0 0   nickel\n"
    "2\n"
    "1 3   orbitals\n"
    "O 8 2.5 0 0\n"
    "1\n"
    "5\n"
    "Cu 29 0 2.5 0\n"
    "2\n"
    "1 1\n"
    "2     hopping blocks\n"
    "0 1 1 0   Ni shell 1 to O shell 0\n"
    "1 0 0     next cell along a\n"
    "3 5 0     a real 3 x 5 block\n"
    "1 2 3 4 5   row 0\n"
    "6 7 8 9 10\n"
    "11 12 13 14 15\n"
    "2 1 2 0   Cu to Cu\n"
    "0 -1 0\n"
    "1 1 1\n"
    "0.5\n"
    "0.25   imaginary part\n";

// Only the first occurrence is replaced, so the search string must be long enough to be unique. A
// string that is not found is recorded as a failure and the text comes back unchanged, since
// replacing at npos would throw.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The caller owns the returned model and must release it with FreeTightBindingDef. The check is an
// EXPECT because ASSERT cannot be used in a function that returns a value.
TightBindingDef ReadModel(const std::string& text) {
  TextStream in(text);
  TightBindingDef tb{};
  EXPECT_EQ(StreamReadTightBindingDef(&tb, in.get()), 0);
  return tb;
}

// The tests use the whole printout as a snapshot, to see whether a model has changed or equals
// another one.
std::string Printout(const TightBindingDef& tb) {
  return WrittenBytes([&](FILE* f) { return StreamPrintTightBindingDef(tb, f); });
}

// The table holds, for each atom, the number of the first orbital of each shell. A failed ASSERT
// leaves only this helper, and the calling test goes on.
void ExpectIndexTable(const TightBindingDef& tb, const std::vector<std::vector<int>>& table) {
  ASSERT_EQ(tb.Crystal.NAtoms, static_cast<int>(table.size()));
  for (size_t i = 0; i < table.size(); ++i)
    for (size_t j = 0; j < table[i].size(); ++j)
      EXPECT_EQ(tb.FermionIndex[i][j], table[i][j]) << i << " " << j;
}

}  // namespace

TEST(TightBindingDef, FileReadsModelSkipsCommentsAndNumbersOrbitals) {
  TightBindingDef tb = ReadModel(kModel);
  EXPECT_STREQ(tb.Name, "TestModel");
  EXPECT_EQ(tb.Crystal.Units, kUnits2Pi);
  // Orbitals are numbered through all atoms and shells in file order. Nickel with 1 + 3 starts at
  // 0 and 1, oxygen with 5 at 4, and copper with 1 + 1 at 9 and 10, which makes 11 in all.
  ExpectIndexTable(tb, {{0, 1}, {4}, {9, 10}});
  EXPECT_EQ(tb.NFermion, 11);
  ASSERT_EQ(tb.NHopping, 2);
  const TightBindingDefHopping& first = tb.H[0];
  EXPECT_EQ(first.Atom1, 0);
  EXPECT_EQ(first.Shell1, 1);
  EXPECT_EQ(first.Atom2, 1);
  EXPECT_EQ(first.Translation[0], 1);
  ASSERT_EQ(first.H.Ni, 3u);
  ASSERT_EQ(first.H.Nj, 5u);
  // The values are read row by row, so the last of the fifteen belongs to row 2, column 4.
  EXPECT_EQ(first.H.Re[2][4], 15);
  const TightBindingDefHopping& second = tb.H[1];
  EXPECT_EQ(second.Translation[1], -1);
  // The third number of the size line, 1 here and 0 in the first block, announces an imaginary
  // part that follows the real one.
  ASSERT_EQ(second.H.IsComplex, 1);
  EXPECT_EQ(second.H.Im[0][0], 0.25);
  // R + r2 - r1: the next cell along a, then one cell down along b between sites of one atom.
  const double vec[2][3] = {{7.5, 0, 0}, {0, -5, 0}};
  // Along a, the first block gives 5 + 2.5 - 0 = 7.5. In the second the two positions are the same
  // and cancel, which leaves -5 along b. These values are exact in binary, so no tolerance is
  // needed.
  for (int k = 0; k < 2; ++k)
    for (int m = 0; m < 3; ++m) EXPECT_EQ(tb.H[k].Vec[m], vec[k][m]) << k << " " << m;
  FreeTightBindingDef(&tb);
  EXPECT_EQ(tb.NHopping, 0);
  EXPECT_EQ(tb.Crystal.NAtoms, 0);
  EXPECT_EQ(tb.FermionIndex, nullptr);
  // Freeing resets the counts and pointers, so a second call on the emptied model is allowed and
  // still returns 0.
  EXPECT_EQ(FreeTightBindingDef(&tb), 0);
}

TEST(TightBindingDef, FileRefusesTruncatedAndGarbledModels) {
  // The truncated copies cover files that end too early; the edits below keep the length of the
  // file but spoil one item each.
  std::vector<std::string> broken = TruncatedCopies(kModel);
  // A block header reads atom, shell, atom, shell, all counted from zero. The valid atoms are
  // therefore 0 to 2, and nickel has the shells 0 and 1. The comment words are part of the search
  // strings so that the right line is found.
  const struct {
    const char* from;
    const char* to;
  } edits[] = {{"3   atoms", "-3   atoms"},
               {"1 3   orbitals", "1 -3   orbitals"},
               {"2     hopping", "-2     hopping"},
               {"0 1 1 0   Ni", "0 1 3 0   Ni"},  // atom 3 of three atoms
               {"0 1 1 0   Ni", "0 1 1 1   Ni"},  // shell 2 of the one-shell oxygen
               {"0 1 1 0   Ni", "-1 1 1 0   Ni"},
               {"0 1 1 0   Ni", "0 2 1 0   Ni"},
               {"3 5 0     a real", "-3 5 0     a real"},
               {"0 -1 0", "0 x 0"},
               {"11 12 13 14 15", "11 12 13 14 x15"}};
  for (const auto& e : edits) broken.push_back(Replaced(kModel, e.from, e.to));
  for (const std::string& text : broken) {
    TextStream in(text);
    TightBindingDef tb{};
    const std::string printed =
        CapturedStdout([&] { EXPECT_EQ(StreamReadTightBindingDef(&tb, in.get()), 1) << text; });
    // Only the common start of the message is checked, because the reader that reports depends on
    // which part of the text is broken.
    EXPECT_NE(printed.find("Error in StreamRead"), std::string::npos) << text;
    // A refused read must leave the model empty. The loop relies on this, as it never frees tb
    // after a refusal.
    EXPECT_EQ(tb.NHopping, 0);
    EXPECT_EQ(tb.H, nullptr);
    EXPECT_EQ(tb.Crystal.NAtoms, 0);
    EXPECT_EQ(tb.FermionIndex, nullptr);
  }
  // Reading by file name has to give both the precise reason from the block reader and a line that
  // names the file. The same tb then serves for the missing file, which works because the refusal
  // left it empty.
  TempFile file("shell.tb");
  ASSERT_TRUE(WriteText(file.Path(), Replaced(kModel, "0 1 1 0   Ni", "0 1 1 1   Ni")));
  TightBindingDef tb{};
  const std::string printed =
      CapturedStdout([&] { EXPECT_EQ(FileReadTightBindingDef(&tb, file.CPath()), 1); });
  EXPECT_NE(printed.find("joins atom 0 shell 1 and atom 1 shell 1, which the crystal does not hold"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find(file.Path() + " is not a valid tight-binding file"), std::string::npos) << printed;
  // Comparing the entire output shows that a file that cannot be opened gives this message and no
  // further one about its contents.
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(FileReadTightBindingDef(&tb, "/nonexistent/model"), 1); }),
            "ERROR\nCan't open /nonexistent/model for reading.\n");
}

TEST(TightBindingDef, ModelsWithoutBlocksOrAtoms) {
  std::string text = kModel;
  // The text is cut just before the block count, so the crystal stays complete and only the number
  // of blocks becomes 0. The orbitals must still be counted.
  text = text.substr(0, text.find("2     hopping")) + "0   no blocks\n";
  TightBindingDef tb = ReadModel(text);
  EXPECT_EQ(tb.NHopping, 0);
  EXPECT_EQ(tb.NFermion, 11);
  FreeTightBindingDef(&tb);

  TightBindingDef empty{};
  // Without atoms the index table stays a null pointer, so there is nothing to free afterwards.
  EXPECT_EQ(SetNFermionIndexTightBindingDef(&empty), 0);
  EXPECT_EQ(empty.NFermion, 0);
  EXPECT_EQ(empty.FermionIndex, nullptr);
}

TEST(TightBindingDef, BlocksForAGivenCrystalFollowItsUnits) {
  // The cluster case has a zero translation. Multiplying an infinite cell vector by 0 would give
  // NaN, so the connecting vector must come from the positions alone.
  double cluster[3][3];
  ClusterCell(cluster);
  const double cell[3][3] = {{2, 0, 0}, {0, 2, 0}, {0, 0, 3}};
  // The same translation 0 0 1 gives 3 along c when positions are in length units, because c is 3
  // long, but 1 when they are relative to the cell. The distance of 0.5 between the atoms is added
  // unchanged in both.
  const struct {
    bool cluster;
    int units;
    const char* translation;
    double vec[3];
  } cases[] = {{false, kUnits2Pi, "0 0 1", {0.5, 0, 3}},                            // R + r2 - r1, R = c
               {false, kUnits2Pi | kUnitsRelativePositions, "0 0 1", {0.5, 0, 1}},  // T + r2 - r1
               {true, kUnits2Pi, "0 0 0", {0.5, 0, 0}}};  // the infinite cell vectors stay out
  for (const auto& c : cases) {
    TightBindingDef tb{};
    // The model takes over the crystal, and FreeTightBindingDef at the end of the loop releases it
    // together with the block.
    tb.Crystal =
        MakeCrystal(c.cluster ? cluster : cell, c.units,
                    {MakeAtom("Fe", 0, 0, 0, {{"4s", {"s"}}}), MakeAtom("O", 0.5, 0, 0, {{"2s", {"s"}}})});
    // The text starts directly with the block count: one block from atom 0 to atom 1, the
    // translation, a real 1 x 1 size and the value -1.
    TextStream in(std::string("1\n0 0 1 0\n") + c.translation + "\n1 1 0\n-1\n");
    ASSERT_EQ(StreamReadTightBindingDefNoCrystalStructure(&tb, in.get()), 0);
    // The crystal was set without any numbering, so the reader itself must have filled the index
    // table.
    ExpectIndexTable(tb, {{0}, {1}});
    EXPECT_EQ(tb.NFermion, 2);
    ASSERT_EQ(tb.NHopping, 1);
    for (int m = 0; m < 3; ++m) EXPECT_DOUBLE_EQ(tb.H[0].Vec[m], c.vec[m]) << c.units << " " << m;
    // A refused block list leaves the model as it was.
    TextStream bad("1\n0 0 2 0\n0 0 0\n1 1 0\n1\n");
    // Atom 2 does not exist in a crystal of two atoms. The old block is recognised by its value
    // -1, where the refused one holds 1.
    Quietly([&] { EXPECT_EQ(StreamReadTightBindingDefNoCrystalStructure(&tb, bad.get()), 1); });
    ASSERT_EQ(tb.NHopping, 1);
    EXPECT_EQ(tb.H[0].H.Re[0][0], -1);
    FreeTightBindingDef(&tb);
  }
}

// Independence is tested both ways: changes to the copy must not show in the source, and the copy
// must stay readable once the source is freed.
TEST(TightBindingDef, CopiesSurviveTheirSource) {
  TightBindingDef source = ReadModel(kModel);
  const std::string printout = Printout(source);
  TightBindingDef copy{};
  TightBindingCopy(source, copy);
  EXPECT_EQ(Printout(copy), printout);
  copy.H[0].H.Re[0][0] = -1;
  // The new name is as long as the old one, so it fits into the space of "Ni".
  std::strcpy(copy.Crystal.Atom[0].Name, "Co");
  EXPECT_EQ(Printout(source), printout);
  FreeTightBindingDef(&source);
  ExpectIndexTable(copy, {{0, 1}, {4}, {9, 10}});
  EXPECT_EQ(copy.H[1].H.Im[0][0], 0.25);
  EXPECT_EQ(copy.H[0].Vec[0], 7.5);

  TightBindingDefHopping block{};
  // A single block can be copied out as well. It must own its matrix, since the model it came from
  // is freed before the values are read, and FreeMatrix then releases it.
  TightBindingDefHoppingCopy(copy.H[1], block);
  FreeTightBindingDef(&copy);
  EXPECT_EQ(block.Translation[1], -1);
  EXPECT_EQ(block.H.Re[0][0], 0.5);
  FreeMatrix(&block.H);
}

TEST(TightBindingDef, ReadyForRotateTakesTheGivenAtoms) {
  TightBindingDef source = ReadModel(kModel);
  TightBindingDef target{};
  // The target keeps the name, cell, reciprocal cell and units of the source, but takes new atoms
  // and drops the hopping blocks, whose sizes belong to the old shells.
  TightBindingReadyForRotate(source, target,
                             {MakeAtom("Ni", 0, 0, 0, {{"3d", {"a", "b", "c", "d", "e"}}}),
                              MakeAtom("O", 2.5, 0, 0, {{"2p", {"x", "y", "z"}}, {"2s", {"s"}}})});
  EXPECT_STREQ(target.Name, "TestModel");
  EXPECT_EQ(target.Crystal.Cell[2][2], 5);
  EXPECT_EQ(target.Crystal.ReciprocalCell[0][0], source.Crystal.ReciprocalCell[0][0]);
  EXPECT_EQ(target.Crystal.Units, source.Crystal.Units);
  EXPECT_EQ(target.NHopping, 0);
  // The numbering follows the new shells: five 3d orbitals from 0, three 2p from 5 and one 2s at
  // 8, so nine in all.
  ExpectIndexTable(target, {{0}, {5, 8}});
  EXPECT_EQ(target.NFermion, 9);
  FreeTightBindingDef(&source);
  FreeTightBindingDef(&target);
}

TEST(TightBindingDef, PrintoutsInStreamAndTextForm) {
  TightBindingDef tb = ReadModel(kModel);
  // The model file gives only shell sizes, so the names expected in the hopping line are set here.
  // The first block joins nickel's shell 1 to oxygen's shell 0, and just these two are needed.
  std::strcpy(tb.Crystal.Atom[0].ShellName[1], "4p");
  std::strcpy(tb.Crystal.Atom[1].ShellName[0], "2p");
  const std::vector<std::string> stream = Lines(Printout(tb));
  ASSERT_GT(stream.size(), 3u);
  EXPECT_EQ(stream[1], "Settings of a tight binding model: TestModel");
  EXPECT_EQ(stream[2], "");  // the crystal printout starts with an empty line
  EXPECT_EQ(stream[3], "printout of Crystal Structure");
  const std::string hopping =
      "Hopping from 0 : Ni - 4p to 1 : O - 2p with translation vector in unit cells: { 1 , 0 , 0 } ";
  // The line is searched for because its position depends on the length of the crystal printout.
  // The hopping lines are then taken relative to it.
  const auto at = std::find(stream.begin(), stream.end(), "Containing a total number of 11 orbitals");
  ASSERT_NE(at, stream.end());
  EXPECT_EQ(at[1], "Hopping definitions ( 2 )");
  EXPECT_EQ(at[2], hopping + "({     7.50000000      0.00000000      0.00000000 })");

  char* text = nullptr;
  // The function hands over an allocated string, which the caller releases with free once it is
  // split into lines.
  ASSERT_EQ(StringPrintTightBindingDef(tb, &text), 0);
  const std::vector<std::string> lines = Lines(text);
  std::free(text);
  // The same text but for Vec, written in exponent form.
  ASSERT_EQ(lines.size(), stream.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    // Only hopping lines carry the vector, so they are compared up to the "({" that opens it. All
    // other lines must agree completely.
    if (stream[i].rfind("Hopping from", 0) == 0) {
      EXPECT_EQ(lines[i].substr(0, lines[i].find("({")), stream[i].substr(0, stream[i].find("({")));
    } else {
      EXPECT_EQ(lines[i], stream[i]) << i;
    }
  }
  EXPECT_EQ(lines[at - stream.begin() + 2], hopping + "({ 7.50000000E+00  0.00000000E+00  0.00000000E+00 })");
  EXPECT_EQ(CapturedStdout([&] { PrintTightBindingDef(tb); }), Printout(tb));
  FreeTightBindingDef(&tb);
}

TEST(LatticeFilePrinters, RefuseModesOtherThanWriteAndAppend) {
  TempFile file("refused.txt");
  TightBindingDef tb{};
  BandstructurePathType path{};
  // Each lambda has its own type, so std::function is what lets the three printers share one
  // table.
  const struct {
    const char* printer;
    std::function<int()> print;
  } printers[] = {
      {"FilePrintCrystalStructure", [&] { return FilePrintCrystalStructure(tb.Crystal, file.CPath(), "r"); }},
      {"FilePrintTightBindingDef", [&] { return FilePrintTightBindingDef(tb, file.CPath(), "r"); }},
      {"FilePrintBandstructurePath", [&] { return FilePrintBandstructurePath(path, file.CPath(), "r"); }}};
  for (const auto& p : printers) {
    const std::string printed = CapturedStdout([&] { EXPECT_EQ(p.print(), 1) << p.printer; });
    // The whole output is compared, so a refused printer must write nothing but this message, with
    // its own name and the rejected mode in it.
    EXPECT_EQ(printed, std::string("ERROR in ") + p.printer +
                           ".\nmode must be either \"w\" for overwrite or \"a\" for append\n"
                           " r as input is not excepted\n");
    EXPECT_FALSE(isFileAcccessible(file.Path())) << p.printer;
  }
}
