// FindAllAtomsInsideSphere: argument handling around the engine's sphere search.
#include "bindings/LuaAtomsInsideSphere.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bindings/LuaAtom.h"
#include "core/Owned.h"
#include "lattice/AtomsInsideSphere.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "script/LuaOptions.h"

namespace {

// The numbers 1 .. 3 of the table at index into out; an element that is no number raises the
// standard argument error naming the argument and the element ("element 2, 3" for a cell row).
void ReadThree(lua_State* L, int index, double* out) {
  for (int d = 0; d < 3; d++) {
    const LuaElementScope element(L, index, static_cast<size_t>(d + 1));
    lua_rawgeti(L, index, d + 1);
    out[d] = LuaCheckNumber(L, -1);
    lua_pop(L, 1);
  }
}

// Runs inside LuaCall once LuaFindAllAtomsInsideSphere has checked the argument count and types,
// so it indexes the tables without testing them again. The steps are to read the geometry, collect
// the atoms into a crystal, check it, search it and push the atoms found as one Lua list.
int Find(lua_State* L) {
  const int nargs = lua_gettop(L);
  double cell[3][3];
  for (int i = 0; i < 3; i++) {
    const LuaElementScope row(L, 2, static_cast<size_t>(i + 1));
    lua_rawgeti(L, 2, i + 1);
    ReadThree(L, lua_gettop(L), cell[i]);
    lua_pop(L, 1);
  }
  double centre[3];
  ReadThree(L, 3, centre);
  // lua_tonumber gives 0 for a value that is no number; the caller's type test on argument 4 rules
  // that out.
  const double radius = lua_tonumber(L, 4);
  std::vector<AtomType> atoms;
  lua_check(L, 1, atoms);
  Owned<CrystalStructureType, FreeCrystalStructureType> crystal;
  // At least one element is asked for, because calloc of zero elements may return null and an
  // empty atom list would then look like a lack of memory.
  crystal->Atom = static_cast<AtomType*>(std::calloc(atoms.empty() ? 1 : atoms.size(), sizeof(AtomType)));
  if (crystal->Atom == nullptr) {
    // The vector destroys its elements without calling FreeAtomType, and the crystal has not taken
    // them over yet, so they are released by hand before the throw.
    for (AtomType& a : atoms) FreeAtomType(&a);
    throw std::bad_alloc();
  }
  // A bytewise move: whatever the atoms point to now belongs to the crystal, and the vector's
  // elements must not be freed as well. The test keeps a possibly null data() of an empty vector
  // away from memcpy.
  if (!atoms.empty())
    std::memcpy(static_cast<void*>(crystal->Atom), atoms.data(), atoms.size() * sizeof(AtomType));
  crystal->NAtoms = static_cast<int>(atoms.size());
  std::memcpy(crystal->Cell, cell, sizeof crystal->Cell);
  const char* units = "Absolute";
  if (nargs == 5) {
    LuaOptionsType list[] = {{"Units", "char*", &units}, {nullptr, nullptr, nullptr}};
    LuaCheckOptions(L, 5, list);
  }
  // Any text but "Absolute" (a misspelling too) reads the positions as fractions of the cell.
  crystal->Units = std::strcmp(units, "Absolute") == 0 ? 0 : kUnitsRelativePositions;
  char why[160];
  // The check comes before the search because it can say what is wrong: it writes the reason into
  // why, while the search returns just a status.
  if (AtomsInsideSphereCheck(crystal.get(), centre, radius, why, sizeof why) != 0)
    ThrowScriptError("Error FindAllAtomsInsideSphere: %s\n", why);
  Owned<CrystalStructureType, FreeCrystalStructureType> cluster;
  if (FindAllAtomsInsideSphere(crystal.get(), centre, radius, cluster.get()) != 0)
    ThrowScriptError("Error FindAllAtomsInsideSphere: the search failed\n");
  lua_createtable(L, cluster->NAtoms, 0);
  for (int a = 0; a < cluster->NAtoms; a++) {
    LuaPushAtom(L, &cluster->Atom[a]);
    lua_rawseti(L, -2, a + 1);
  }
  return 1;
}

// luaL_error leaves by a long jump in a Lua built as C, which skips destructors. So these first
// checks hold plain values alone, and the work with vectors and owned structures starts inside
// LuaCall.
int LuaFindAllAtomsInsideSphere(lua_State* L) {
  const int nargs = lua_gettop(L);
  if (nargs != 4 && nargs != 5)
    return luaL_error(L, "Error FindAllAtomsInsideSphere expect 4 or 5 arguments and not %d\n", nargs);
  if (!lua_istable(L, 1))
    return luaL_error(L, "Error FindAllAtomsInsideSphere expect a list of atoms on position 1\n");
  if (!lua_istable(L, 2))
    return luaL_error(
        L, "Error FindAllAtomsInsideSphere expects a table (3 by 3) defining the unit cell on position 2\n");
  if (!lua_istable(L, 3))
    return luaL_error(L,
                      "Error FindAllAtomsInsideSphere expects a table length 3 defining the center of the "
                      "sphere on position 3\n");
  // lua_type, unlike lua_isnumber, does not accept a numeric string: 2.5 passes and "2.5" is
  // refused.
  if (lua_type(L, 4) != LUA_TNUMBER)
    return luaL_error(
        L, "Error FindAllAtomsInsideSphere expects a number on position 4 defining the sphere radius\n");
  // The cell, the centre and the radius are plain numbers: read them before any C++ object lives.
  bool rows = lua_rawlen(L, 2) == 3;
  // Stops at the first row that is not a table. The row lengths are not tested here; in a row of
  // two numbers the third element is nil and ReadThree raises the error.
  for (int i = 1; i <= 3 && rows; i++) {
    lua_rawgeti(L, 2, i);
    rows = lua_istable(L, -1);
    lua_pop(L, 1);
  }
  if (!rows)
    return luaL_error(L, "Error FindAllAtomsInsideSphere expects unitcell definition on position 2\n");
  return LuaCall(L, "FindAllAtomsInsideSphere", [L] { return Find(L); });
}

}  // namespace

const luaL_Reg AtomsInsideSphere_functions[] = {{"FindAllAtomsInsideSphere", LuaFindAllAtomsInsideSphere},
                                                {nullptr, nullptr}};
