// The script form of an OrcaObject.
#include "bindings/LuaOrcaObject.h"

#include "bindings/LuaAtom.h"
#include "bindings/LuaGaussianRadial.h"
#include "bindings/LuaMatrix.h"
#include "script/ContainerConvert.h"
#include "script/LuaConvert.h"

namespace {

// Expects the table on top of the stack. The pushed value moves the table to -2, and lua_setfield
// pops the value, so the table is on top again for the next field.
template <class T>
void SetField(lua_State* L, const char* key, const T& value) {
  lua_push(L, value);
  lua_setfield(L, -2, key);
}

// Reads the field when the table has it; the stack is left as found on success.
template <class T>
void GetField(lua_State* L, int table, const char* key, T& value) {
  // Leaves one value on top, nil for an absent field, and the pop below removes it. The index of
  // the table must be absolute, since this push would shift a relative one.
  LuaField(L, table, key);
  if (!lua_isnil(L, -1)) lua_check(L, lua_gettop(L), value);
  lua_pop(L, 1);
}

}  // namespace

// Room for the eight fields set below is reserved at once.
void lua_push(lua_State* L, const OrcaObject& object) {
  lua_createtable(L, 0, 8);
  SetField(L, "NBasis", static_cast<unsigned>(object.NBasis));
  SetField(L, "OverlapMatrix", object.OverlapMatrix);
  SetField(L, "MolecularOrbitalMatrix", object.MolecularOrbitalMatrix);
  SetField(L, "EigenEnergies", object.EigenEnergies);
  SetField(L, "EigenOccupations", object.EigenOccupations);
  SetField(L, "BasisOrbitalNames", object.BasisOrbitalNames);
  SetField(L, "Atoms", object.Atoms);
  SetField(L, "RadialFunctions", object.RadialFunctions);
}

void lua_check(lua_State* L, int index, OrcaObject& object) {
  // Made absolute before the field reads push anything.
  index = lua_absindex(L, index);
  LuaCheckType(L, index, LUA_TTABLE);
  // Read through a local that starts at 0, so an absent NBasis sets the record's to 0.
  unsigned nBasis = 0;
  GetField(L, index, "NBasis", nBasis);
  object.NBasis = nBasis;
  GetField(L, index, "OverlapMatrix", object.OverlapMatrix);
  GetField(L, index, "MolecularOrbitalMatrix", object.MolecularOrbitalMatrix);
  GetField(L, index, "EigenEnergies", object.EigenEnergies);
  GetField(L, index, "EigenOccupations", object.EigenOccupations);
  GetField(L, index, "BasisOrbitalNames", object.BasisOrbitalNames);
  GetField(L, index, "Atoms", object.Atoms);
  GetField(L, index, "RadialFunctions", object.RadialFunctions);
}
