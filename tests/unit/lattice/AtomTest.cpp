// Atoms: the builders from names, the atom text record, copies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "lattice/Atom.h"
#include "lattice/LatticeTestSupport.h"

// Builds atoms from shell and orbital names, from text records, by copying and from combined
// orbital names, then checks name, Z, position and shells. For initAtom the caller zeroes the
// AtomType and writes Name first, since Z is derived from it; the text reader takes both from the
// record. ShellsOf turns the shell arrays into a comparable list, so it has to run before
// FreeAtomType empties the atom. Failed builds and reads leave NShell at 0, which is why those
// atoms are not released here.
TEST(Atom, MadeUpOrbitalNamesFollowTheShell) {
  AtomType plain{};
  std::strcpy(plain.Name, "Fe");
  ASSERT_EQ(initAtom(plain, {"3d"}, {}), 0);
  EXPECT_EQ(plain.Z, 26);
  EXPECT_EQ(ShellsOf(plain),
            (ShellList{{"3d", {"-2.000000", "-1.000000", "0.000000", "1.000000", "2.000000"}}}));

  AtomType spin{};
  std::strcpy(spin.Name, "Fe");
  spin.Position[0] = 7;  // reset by the builder
  // The spin flag doubles each m value into a _Dn and a _Up name, Dn first, so 3d goes from 5 to
  // 10 orbitals and 4s from 1 to 2.
  ASSERT_EQ(initAtom(spin, {"3d", "4s"}, {}, true), 0);
  EXPECT_EQ(spin.Position[0], 0);
  EXPECT_EQ(ShellsOf(spin),
            (ShellList{{"3d",
                        {"-2.000000_Dn", "-2.000000_Up", "-1.000000_Dn", "-1.000000_Up", "0.000000_Dn",
                         "0.000000_Up", "1.000000_Dn", "1.000000_Up", "2.000000_Dn", "2.000000_Up"}},
                       {"4s", {"0.000000_Dn", "0.000000_Up"}}}));
  FreeAtomType(&plain);
  FreeAtomType(&spin);
}

TEST(Atom, ExplicitOrbitalsWinAndMissingShellsAllocateNothing) {
  AtomType atom{};
  std::strcpy(atom.Name, "X1");
  // The outer list runs parallel to the shells. An empty inner list means a shell without
  // orbitals, so 4s gets none of the made-up names even with the spin flag set.
  ASSERT_EQ(initAtom(atom, {"3d", "4s"}, {{"a", "b"}, {}}, true), 0);
  // X1 matches no element, which leaves Z at 0 without making the build fail.
  EXPECT_EQ(atom.Z, 0);
  EXPECT_EQ(ShellsOf(atom), (ShellList{{"3d", {"a", "b"}}, {"4s", {}}}));
  FreeAtomType(&atom);
  EXPECT_EQ(atom.NShell, 0);
  EXPECT_EQ(FreeAtomType(&atom), 0);  // twice is harmless

  AtomType none{};
  ASSERT_EQ(initAtom(none, {}, {}), 0);
  EXPECT_EQ(none.NShell, 0);
  EXPECT_EQ(none.ShellName, nullptr);
  EXPECT_EQ(none.OrbitalName, nullptr);

  // A shell name that is no orbital gets no orbitals (after the name reader's message).
  AtomType odd{};
  // A failing ASSERT_EQ in here leaves just the lambda, so the checks below still run.
  const std::string printed = CapturedStdout([&] { ASSERT_EQ(initAtom(odd, {"xyz", ""}, {}), 0); });
  EXPECT_FALSE(printed.empty());
  EXPECT_EQ(ShellsOf(odd), (ShellList{{"xyz", {}}, {"", {}}}));
  FreeAtomType(&odd);

  AtomType mismatched{};
  // Two shells but one orbital list: the lengths must agree unless the list is left empty
  // altogether.
  EXPECT_NE(Quietly([&] { return initAtom(mismatched, {"3d", "4s"}, {{"a"}}); }), 0);
  EXPECT_EQ(mismatched.NShell, 0);
}

TEST(Atom, TextRecordReadsCountsAndSkipsComments) {
  TextStream in("Cu 29 0.5 -1 2e-1   copper at the origin\n2\n5 1 the degeneracies\nnext line\n");
  AtomType atom{};
  ASSERT_EQ(StreamReadAtom(&atom, in.get()), 0);
  EXPECT_STREQ(atom.Name, "Cu");
  EXPECT_EQ(atom.Z, 29);
  EXPECT_DOUBLE_EQ(atom.Position[2], 0.2);
  // The record carries degeneracies but no names, so 5 and 1 become five and one empty orbital
  // names under unnamed shells.
  EXPECT_EQ(ShellsOf(atom), (ShellList{{"", {"", "", "", "", ""}}, {"", {""}}}));
  char rest[32] = {};
  // The reader must consume the rest of the degeneracy line, trailing words included, so that
  // whatever follows in the stream starts on a fresh line.
  ASSERT_NE(std::fgets(rest, sizeof rest, in.get()), nullptr);
  EXPECT_STREQ(rest, "next line\n");
  FreeAtomType(&atom);

  // Z is the record's, not the name's.
  TextStream labelled("Fe2 26 0 0 0\n0\n");
  AtomType site{};
  ASSERT_EQ(StreamReadAtom(&site, labelled.get()), 0);
  EXPECT_EQ(site.Z, 26);
  // A shell count of 0 needs no degeneracy line: the stream ends right after it and the read still
  // succeeds.
  EXPECT_EQ(site.NShell, 0);
}

TEST(Atom, TextRecordRefusesBrokenRecords) {
  // The texts fail at successive steps: name, coordinates, Z, shell count, degeneracies. The last
  // number still fits a 32-bit int, so it is refused for its size and not for its spelling.
  const char* broken[] = {"",
                          "Cu",
                          "Cu 29 0 0",
                          "Cu x 0 0 0\n1\n5\n",
                          "Cu 29 0 0 0\n",
                          "Cu 29 0 0 0\n-1\n",
                          "Cu 29 0 0 0\n2\n5\n",
                          "Cu 29 0 0 0\n1\n-5\n",
                          "Cu 29 0 0 0\n1\nfive\n",
                          "Cu 29 0 0 0\n1\n2000000000\n"};
  for (const char* text : broken) {
    TextStream in(text);
    AtomType atom{};
    const std::string printed =
        CapturedStdout([&] { EXPECT_EQ(StreamReadAtom(&atom, in.get()), 1) << text; });
    EXPECT_NE(printed.find("Error in StreamReadAtom: "), std::string::npos) << text;
    EXPECT_EQ(atom.NShell, 0) << text;
  }
  TempFile file("broken.atom");
  // Three shells are announced but two degeneracies follow, so the stream reader fails and the
  // file reader adds the path to the message.
  ASSERT_TRUE(WriteText(file.Path(), "Cu 29 0 0 0\n3\n5 1\n"));
  AtomType atom{};
  const std::string printed = CapturedStdout([&] { EXPECT_EQ(FileReadAtom(&atom, file.CPath()), 1); });
  EXPECT_NE(printed.find(file.Path() + " is not a valid atom file"), std::string::npos) << printed;
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(FileReadAtom(&atom, "/nonexistent/atom"), 1); }),
            "ERROR\nCan't open /nonexistent/atom for reading.\n");
}

TEST(Atom, CopySurvivesItsSource) {
  AtomType source{};
  std::strcpy(source.Name, "Ni");
  // The empty 4s sits between two filled shells, so the copy has to keep the later orbitals with
  // the right shell.
  ASSERT_EQ(initAtom(source, {"3d", "4s", "4p"}, {{"xy", "yz"}, {}, {"x", "y", "z"}}), 0);
  source.Position[1] = 0.25;
  AtomType copy{};
  ASSERT_EQ(CopyAtomType(&source, &copy), 0);
  // Taken before the release, because afterwards the source has no shells left to compare with.
  const ShellList shells = ShellsOf(source);
  FreeAtomType(&source);
  EXPECT_STREQ(copy.Name, "Ni");
  EXPECT_EQ(copy.Z, 28);
  EXPECT_EQ(copy.Position[1], 0.25);
  EXPECT_EQ(ShellsOf(copy), shells);
  EXPECT_EQ(QAtomsEqual(copy, source), 1);  // name and position are kept by the release
  // The other position is exactly 0, so even 1e-300 counts as different: the comparison has no
  // tolerance.
  copy.Position[2] = 1e-300;
  EXPECT_EQ(QAtomsEqual(copy, source), 0);
  FreeAtomType(&copy);
}

TEST(Atom, OrbitalNamesSplitIntoAtomsAndShells) {
  // Each name reads as index, element, shell and orbital: 1_Fe_3d-2 is orbital -2 of shell 3d on
  // Fe number 1. Neighbouring names with the same index and element share an atom, so the eight
  // names group as 3, 3, 1 and 1.
  std::vector<AtomType> atoms = OrbsToAtoms(
      {"1_Fe_3d-2", "1_Fe_3d-1", "1_Fe_4s0", "2_O_2p-1", "2_O_2p0", "2_O_2p1", "3_O_2p1", "1_Fe_3d2"});
  ASSERT_EQ(atoms.size(), 4u);
  const struct {
    const char* name;
    int z;
    ShellList shells;
  } expected[] = {{"Fe", 26, {{"3d", {"-2", "-1"}}, {"4s", {"0"}}}},
                  {"O", 8, {{"2p", {"-1", "0", "1"}}}},
                  {"O", 8, {{"2p", {"1"}}}},     // another atom index starts another atom
                  {"Fe", 26, {{"3d", {"2"}}}}};  // equal atoms that are not consecutive stay apart
  for (size_t i = 0; i < atoms.size(); ++i) {
    EXPECT_STREQ(atoms[i].Name, expected[i].name);
    EXPECT_EQ(atoms[i].Z, expected[i].z);
    EXPECT_EQ(ShellsOf(atoms[i]), expected[i].shells) << i;
    // The vector destroys plain structs without releasing their shell arrays, so each atom is
    // released by hand.
    FreeAtomType(&atoms[i]);
  }
  EXPECT_TRUE(OrbsToAtoms({}).empty());
}
