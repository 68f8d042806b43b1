// The script forms of atoms: reading, pushing, the named-field table and the reader that takes
// missing shells from a reference crystal.
#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

#include "bindings/LuaAtom.h"
#include "lattice/LatticeTestSupport.h"
#include "script/LuaTestState.h"

using ::testing::HasSubstr;

using LuaAtom = LuaTestState;

namespace {

// Reads argument 1 as one atom into atom, checking that the stack is left as it was.
std::function<int(lua_State*)> ReadInto(AtomType& atom) {
  // The returned function holds a reference to atom, so atom must outlive each call made through
  // it.
  return [&atom](lua_State* S) {
    const int top = lua_gettop(S);
    LuaReadAtom(S, 1, &atom);
    EXPECT_EQ(lua_gettop(S), top);
    return 0;
  };
}

}  // namespace

TEST_F(LuaAtom, ReadsNamePositionShellsAndOrbitals) {
  AtomType atom{};
  // Lua converts between numbers and strings here: the coordinate '2' is read as 2 and the orbital
  // 5 as "5". A shell with an empty orbital list is kept as a shell.
  ASSERT_EQ(Run("F({'Fe', {1, '2', -3}, {{'3d', {}}, {'4p', {'x', 'y', 5}}}})", ReadInto(atom)), "");
  EXPECT_STREQ(atom.Name, "Fe");
  EXPECT_EQ(atom.Z, 26);
  EXPECT_EQ(atom.Position[1], 2);
  EXPECT_EQ(atom.Position[2], -3);
  EXPECT_EQ(ShellsOf(atom), (ShellList{{"3d", {}}, {"4p", {"x", "y", "5"}}}));
  // The atom owns the shells it was given, so they are released before the same variable is read
  // into again.
  FreeAtomType(&atom);

  // A name of 300 characters is cut to 255 rather than refused.
  ASSERT_EQ(Run("F({string.rep('n', 300), {0, 0, 0}, {}})", ReadInto(atom)), "");
  EXPECT_EQ(std::string(atom.Name), std::string(255, 'n'));
  EXPECT_EQ(atom.NShell, 0);
}

TEST_F(LuaAtom, RefusesMalformedAtomsWithTheirMessages) {
  // Each message is matched as a part of the error text, so whatever Lua puts around it does not
  // matter.
  const struct {
    const char* chunk;
    const char* message;
  } cases[] = {
      {"F({'Fe', {0, 0, 0}})",
       "Error ReadAtom expects a list of the form {Name, Position, {Shell1, Shell2, ...}}\n"},
      {"F('Fe')", "Error ReadAtom expects a list of the form"},
      {"F({'Fe', {0, 0}, {}})", "Error ReadAtom position of atom Fe should be a list of 3 numbers\n"},
      {"F({'Fe', {0, 'x', 0}, {}})", "number expected, got string"},
      {"F({'Fe', 5, {}})", "table expected, got number"},
      {"F({{}, {0, 0, 0}, {}})", "string expected, got table"},
      {"F({'Fe', {0, 0, 0}, 'shells'})", "Error ReadAtom shells of atom Fe should be a list of shells\n"},
      {"F({'Fe', {0, 0, 0}, {{'3d', {}}, {'4s'}}})",
       "Error ReadAtom shell 2 of atom Fe should be a list containing the name and a list of orbitals\n"},
      {"F({'Fe', {0, 0, 0}, {{'3d', 'xy'}}})",
       "Error ReadAtom shell 3d(1) of atom Fe should be a list containing the name and a list of orbitals\n"},
      {"F({'Fe', {0, 0, 0}, {{'3d', {'xy', {}}}}})", "string expected, got table"},
  };
  for (const auto& c : cases) {
    AtomType atom{};
    EXPECT_THAT(Run(c.chunk, ReadInto(atom)), HasSubstr(c.message)) << c.chunk;
    // A refused atom is left without shells, even where an earlier shell was well formed, as with
    // '3d' before the incomplete '4s'. The caller then has none to release.
    EXPECT_EQ(atom.NShell, 0) << c.chunk;
  }
}

TEST_F(LuaAtom, PushedAtomReadsBack) {
  AtomType atom = MakeAtom("Ni", 0.5, -0.25, 1e-3, {{"3d", {"xy", "yz", "z2", "xz", "x2y2"}}, {"4s", {}}});
  AtomType back{}, viaPointer{};
  // Selects the form of lua_check that takes a pointer. It must already point at an atom, because
  // the result is expected in viaPointer.
  AtomType* target = &viaPointer;
  // One C function plays three parts in this chunk. F() pushes the atom, F(a) reads it into back,
  // and F(F()) pushes a new copy and reads that through the pointer.
  ASSERT_EQ(Run("local a = F() assert(#a == 3 and a[1] == 'Ni' and #a[2] == 3 and #a[3] == 2) "
                "assert(a[3][2][1] == '4s' and #a[3][2][2] == 0 and a[3][1][2][5] == 'x2y2') F(a) F(F())",
                [&](lua_State* S) {
                  if (lua_gettop(S) == 0) {
                    lua_push(S, atom);
                    return 1;
                  }
                  // The shell count of back serves as the state: it is 0 before the first read and
                  // 2 after it, which sends the second read to the pointer form.
                  if (back.NShell == 0) {
                    lua_check(S, 1, back);
                  } else {
                    lua_check(S, 1, target);
                  }
                  return 0;
                }),
            "");
  for (const AtomType* read : {&back, &viaPointer}) {
    // Z and the shells are compared separately, so the test does not depend on how much
    // QAtomsEqual covers.
    EXPECT_EQ(QAtomsEqual(*read, atom), 1);
    EXPECT_EQ(read->Z, 28);
    EXPECT_EQ(ShellsOf(*read), ShellsOf(atom));
  }
  // The three atoms are released one by one, so an atom that was read must have its own shells and
  // not share those of the pushed one.
  FreeAtomType(&atom);
  FreeAtomType(&back);
  FreeAtomType(&viaPointer);
}

TEST_F(LuaAtom, ListsOfAtomsReleaseWhatTheyReadOnAnError) {
  std::vector<AtomType> atoms;
  const std::function<int(lua_State*)> read = [&](lua_State* S) {
    lua_check(S, 1, atoms);
    return 0;
  };
  ASSERT_EQ(Run("F({{'Fe', {0, 0, 0}, {{'3d', {'a'}}}}, {'O', {1, 0, 0}, {}}})", read), "");
  ASSERT_EQ(atoms.size(), 2u);
  EXPECT_STREQ(atoms[1].Name, "O");
  // After a successful read the list belongs to the caller, who has to free each atom.
  for (AtomType& atom : atoms) FreeAtomType(&atom);
  // The first atom is complete and has a shell when the second one fails on its position of two
  // numbers. The vector also still holds the two entries of the earlier read, and the error must
  // leave it empty.
  EXPECT_THAT(Run("F({{'Fe', {0, 0, 0}, {{'3d', {'a'}}}}, {'O', {1, 0}, {}}})", read),
              HasSubstr("Error ReadAtom position of atom O should be a list of 3 numbers"));
  EXPECT_TRUE(atoms.empty());
}

TEST_F(LuaAtom, NamedFieldTable) {
  // Unlike the list form, the table pushed here is reached by the keys Name, Position, Shells and
  // States, while the entries within each list still count from 1.
  AtomType atom = MakeAtom("Cu", 1, 2, 3, {{"3d", {"a", "b"}}, {"4s", {"s"}}});
  ASSERT_EQ(Run("local a = F() assert(a.Name == 'Cu' and a.Position[3] == 3 and #a.Shells == 2) "
                "assert(a.Shells[1].Name == '3d' and a.Shells[1].States[2] == 'b' and a.Shells[2].States[1] "
                "== 's')",
                [&](lua_State* S) {
                  lua_push_AtomMap(S, atom);
                  return 1;
                }),
            "");
  FreeAtomType(&atom);
}

// A reference with two nickel sites of different shells and an oxygen site, in a cubic cell.
class LuaAtomWithDefault : public LuaTestState {
 protected:
  void SetUp() override {
    LuaTestState::SetUp();
    const double cell[3][3] = {{4, 0, 0}, {0, 4, 0}, {0, 0, 4}};
    // The sites have the indices 0, 1 and 2 in this order. The second nickel lists 4s before 3d,
    // so a lookup by place in the list instead of by name would return the wrong shell.
    reference_ = MakeCrystal(cell, kUnits2Pi,
                             {MakeAtom("Ni", 0, 0, 0, {{"3d", {"a", "b", "c", "d", "e"}}, {"4s", {"s"}}}),
                              MakeAtom("O", 2, 0, 0, {{"2p", {"x", "y", "z"}}}),
                              MakeAtom("Ni", 2, 2, 0, {{"4s", {"t"}}, {"3d", {"v"}}})});
  }
  void TearDown() override {
    FreeAtomType(&atom_);
    FreeCrystalStructureType(&reference_);
    LuaTestState::TearDown();
  }

  // Reads argument 1 with the reference; the error text, empty on success.
  std::string Read(const std::string& description) {
    // Releasing the previous result first lets one test call Read several times, and TearDown then
    // frees just the last one.
    FreeAtomType(&atom_);
    atom_ = AtomType{};
    // Resetting the index keeps a site found by an earlier call from satisfying a later check.
    found_ = -1;
    return Run(("F(" + description + ")").c_str(), [&](lua_State* S) {
      // The reader takes no stack index, so the description is copied to the top for it. It must
      // leave that copy in place, which is why the pop comes afterwards.
      lua_pushvalue(S, 1);
      const int top = lua_gettop(S);
      LuaReadAtomWithDefault(S, &atom_, &reference_, &found_);
      EXPECT_EQ(lua_gettop(S), top);
      lua_pop(S, 1);
      return 0;
    });
  }

  CrystalStructureType reference_{};
  AtomType atom_{};
  int found_ = -1;
};

TEST_F(LuaAtomWithDefault, TakesMissingShellsFromTheReference) {
  // Two entries: the shells of the first atom of that name, whichever site was found.
  ASSERT_EQ(Read("{'Ni', {6, 2, 4}}"), "");
  // The cell has edge 4, so (6, 2, 4) is equivalent to (2, 2, 0), the site with index 2.
  EXPECT_EQ(found_, 2);
  EXPECT_EQ(ShellsOf(atom_), ShellsOf(reference_.Atom[0]));
  // The atom keeps the position as written; the shift by lattice vectors serves the search alone.
  EXPECT_EQ(atom_.Position[0], 6);
  EXPECT_EQ(atom_.Z, 28);

  // A shell by name takes that shell of the site found, also when it is not the first.
  ASSERT_EQ(Read("{'Ni', {0, 4, 0}, {'3d'}}"), "");
  EXPECT_EQ(found_, 0);
  EXPECT_EQ(ShellsOf(atom_), (ShellList{{"3d", {"a", "b", "c", "d", "e"}}}));
  // At site 2 the name '3d' brings the orbital v, while the orbitals given for '4s' replace the t
  // of the reference.
  ASSERT_EQ(Read("{'Ni', {2, 2, 0}, {'3d', {'4s', {'u', 'w'}}}}"), "");
  EXPECT_EQ(found_, 2);
  EXPECT_EQ(ShellsOf(atom_), (ShellList{{"3d", {"v"}}, {"4s", {"u", "w"}}}));

  // Shells given in full need no reference atom.
  ASSERT_EQ(Read("{'Zn', {1, 1, 1}, {{'3d', {'q'}}}}"), "");
  EXPECT_EQ(found_, kAtomNotFound);
  EXPECT_EQ(ShellsOf(atom_), (ShellList{{"3d", {"q"}}}));
}

TEST_F(LuaAtomWithDefault, RefusesWhatTheReferenceCannotComplete) {
  // No site lies at (1, 0, 0), and the message depends on whether shells were named. The name '2p'
  // fails at the nickel site although the oxygen site has such a shell.
  const struct {
    const char* description;
    const char* message;
  } cases[] = {
      {"{'Ni'}",
       "Error ReadAtom expects a list of the form {Name, Position, {Shell1, Shell2, ...}} or {Name, "
       "Position}\n"},
      {"{'Ni', {0, 0}}", "Error ReadAtom position of atom Ni should be a list of 3 numbers\n"},
      {"{'Ni', {1, 0, 0}}",
       "Error Atom Ni not found at position 1.000000 0.000000 0.000000 in tight binding object\n"},
      {"{'Ni', {1, 0, 0}, {'3d'}}",
       "Found atom with label Ni but without a definition of shells and orbitals\n Atom is not in the "
       "refference "
       "structure so I can't set the shells and orbitals to default\n"},
      {"{'Ni', {0, 0, 0}, {'2p'}}",
       "Found atom with label Ni and shell with label 2p but without a definition of orbitals\n Shell of "
       "atom is not in "
       "the refference structure so I can't set the shells and orbitals to default\n"},
      {"{'Ni', {0, 0, 0}, 7}",
       "Error ReadAtom shells of atom Ni at position 0.000000 0.000000 0.000000, should be a list of "
       "shells\n"},
      {"{'Ni', {0, 0, 0}, {{'3d'}}}",
       "Error ReadAtom shell 1 of atom Ni at position 0.000000 0.000000 0.000000 should be a list containing "
       "the name "
       "and a list of orbitals\n"},
      {"{'Ni', {0, 0, 0}, {'3d', {'4s', 1}}}",
       "Error ReadAtom shell 4s(2) of atom Ni at position 0.000000 0.000000 0.000000 should be a list "
       "containing the "
       "name and a list of orbitals\n"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(Read(c.description), HasSubstr(c.message)) << c.description;
    // This holds for the last case too, where '3d' could be taken from the reference before the
    // second entry was refused.
    EXPECT_EQ(atom_.NShell, 0) << c.description;
  }
}
