// The TightBinding script type seen from C++: the orbital-index dictionaries, and the model that
// ToTightBinding makes from a block chain, checked through its Bloch matrix.
#include <gtest/gtest.h>

#include <string>

#include "ScriptState.h"
#include "bindings/LuaTightBinding.h"
#include "lattice/TightBindingHamiltonian.h"

namespace {

// Scripts build the model, and Model hands it to C++ so that the library functions can be called
// on it directly.
class LuaTightBindingTest : public ScriptState {
 protected:
  // The model held by the global name.
  TightBindingDef Model(const char* name) {
    lua_getglobal(L, name);
    TightBindingDef model;
    // lua_check fills the C++ definition from the value on top of the stack; the pop after it
    // leaves the stack as it was found.
    lua_check(L, -1, model);
    lua_pop(L, 1);
    return model;
  }
};

// The three atoms carry 1, 3 and 5 orbitals, nine in all. Without spin that gives 1 key for "All",
// 9 for orbitals, 3 for shells and 3 for atoms, 16 together; with spin each of them also exists
// with _Dn and _Up, which makes 48.
TEST_F(LuaTightBindingTest, DictionariesListEveryOrbitalShellAndAtomKey) {
  ASSERT_EQ(Run(R"(
    tb = NewTightBinding()
    tb.Cell = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}
    tb.Atoms = {{"Ni", {0, 0, 0}, {{"4s", {"s"}}}}, {"O", {0.5, 0, 0}, {{"2p", {"x", "y", "z"}}}},
                {"Cu", {0, 0.5, 0}, {{"3d", {"a", "b", "c", "d", "e"}}}}})"),
            "");
  TightBindingDef tb = Model("tb");
  ASSERT_EQ(tb.NFermion, 9);
  // The call leaves the dictionary on the stack and lua_setglobal takes it off again, so the two
  // calls do not get in each other's way.
  LuaPushIndicesDictFromTBWithoutSpin(L, &tb);
  lua_setglobal(L, "plain");
  LuaPushIndicesDictFromTBWithSpin(L, &tb);
  lua_setglobal(L, "spin");
  // A dictionary holds its key names in order under 1, 2, 3 and so on, and the list of modes under
  // each name. Orbital i, counted from 0, becomes mode 2i for Dn and 2i + 1 for Up: the 2p
  // orbitals 1, 2, 3 give 2, 4, 6 and 3, 5, 7. After the three "All" keys come 15 keys without
  // suffix from 4, 15 with _Dn from 19 and 15 with _Up from 34.
  EXPECT_EQ(Run(R"(
    local function same(a, b)
      if #a ~= #b then return false end
      for i = 1, #a do if a[i] ~= b[i] then return false end end
      return true
    end
    local function expect(d, key, list)
      if not same(d[key], list) then error(key .. " has the wrong modes", 2) end
    end
    assert(#plain == 16, "16 keys without spin, got " .. #plain)
    assert(#spin == 48, "48 keys with spin, got " .. #spin)
    local order = {"All", "0_Ni_4s_s", "0_Ni_4s", "0_Ni", "1_O_2p_x", "1_O_2p_y", "1_O_2p_z", "1_O_2p", "1_O"}
    for i, key in ipairs(order) do assert(plain[i] == key, "key " .. i .. " is " .. tostring(plain[i])) end
    expect(plain, "All", {0, 1, 2, 3, 4, 5, 6, 7, 8})
    expect(plain, "1_O_2p_y", {2})
    expect(plain, "2_Cu_3d", {4, 5, 6, 7, 8})
    expect(plain, "2_Cu", {4, 5, 6, 7, 8})
    assert(spin[1] == "All" and spin[2] == "All_Dn" and spin[3] == "All_Up")
    assert(spin[4] == "0_Ni_4s_s" and spin[19] == "0_Ni_4s_s_Dn" and spin[34] == "0_Ni_4s_s_Up")
    expect(spin, "All_Dn", {0, 2, 4, 6, 8, 10, 12, 14, 16})
    expect(spin, "All_Up", {1, 3, 5, 7, 9, 11, 13, 15, 17})
    expect(spin, "1_O_2p", {2, 3, 4, 5, 6, 7})
    expect(spin, "1_O_2p_Dn", {2, 4, 6})
    expect(spin, "1_O_Up", {3, 5, 7})
    expect(spin, "2_Cu_3d_e_Up", {17})
  )"),
            "");
}

// Eleven atoms are numbered 0 to 10, so the first one is written "00". The key sits at position 2
// because "All" comes first.
TEST_F(LuaTightBindingTest, AtomKeysArePaddedToTheDigitsOfTheAtomCount) {
  ASSERT_EQ(Run(R"(
    tb = NewTightBinding()
    local atoms = {}
    for i = 1, 11 do atoms[i] = {"H", {i, 0, 0}, {{"1s", {"s"}}}} end
    tb.Atoms = atoms)"),
            "");
  TightBindingDef tb = Model("tb");
  LuaPushIndicesDictFromTBWithoutSpin(L, &tb);
  lua_setglobal(L, "plain");
  EXPECT_EQ(Run(R"(assert(plain[2] == "00_H_1s_s" and plain["10_H"][1] == 10, tostring(plain[2])))"), "");
}

TEST_F(LuaTightBindingTest, ToTightBindingOfABlockChainGivesItsBlockMatrix) {
  // The chain holds two lists: on-site blocks and couplings. The first entry of each, the zero
  // block and the unit block, does not appear in the expected matrix, which leaves three 2 x 2
  // blocks and thus six modes.
  ASSERT_EQ(Run(R"(
    local c = 0.3 * I
    local chain = {{{{0, 0}, {0, 0}}, {{0.5, c}, {-c, -0.5}}, {{1, 0.2}, {0.2, -1}}, {{2, 0}, {0, 3}}},
                   {{{1, 0}, {0, 1}}, {{0.6, 0}, {0.1, 0.4}}, {{0.7, 0}, {0, 0.7}}}, type = "Tri", mu = 0}
    model = ToTightBinding(setmetatable(chain, ResponseFunctionMeta)))"),
            "");
  TightBindingDef tb = Model("model");
  ASSERT_EQ(tb.NFermion, 6);
  // The expected matrix does not depend on k, so a general point is used at which an unwanted
  // phase factor would show up.
  const double k[3] = {0.4, -2.2, 1.3};
  MatrixType Hk;
  ASSERT_EQ(CreateHamiltonianFromTightBindingDef(tb, k, &Hk), 0);
  // On-site blocks on the diagonal, each coupling above it, zeros below.
  const double re[6][6] = {{0.5, 0, 0.6, 0, 0, 0},  {0, -0.5, 0.1, 0.4, 0, 0}, {0, 0, 1, 0.2, 0.7, 0},
                           {0, 0, 0.2, -1, 0, 0.7}, {0, 0, 0, 0, 2, 0},        {0, 0, 0, 0, 0, 3}};
  // This is settled before the loop reads Hk.Im.
  ASSERT_EQ(Hk.IsComplex, 1);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      EXPECT_DOUBLE_EQ(Hk.Re[i][j], re[i][j]) << i << " " << j;
      // The only imaginary entries come from c = 0.3i in the first on-site block, +0.3 above the
      // diagonal and -0.3 below.
      const double im = (i == 0 && j == 1) ? 0.3 : (i == 1 && j == 0) ? -0.3 : 0;
      EXPECT_DOUBLE_EQ(Hk.Im[i][j], im) << i << " " << j;
    }
  FreeMatrix(&Hk);
}

}  // namespace
