// Readers and checks of the mode lists and kappas of relativistic shells.
#include "bindings/LuaRelativisticShells.h"

#include <cstdlib>

#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"

// Reads the field first and the elements second, both through an absolute index that stays valid
// while the field is on the stack. The number of kappas is not compared with the number of lists
// here.
ShellLists ReadShellLists(lua_State* L, int index) {
  index = lua_absindex(L, index);
  LuaCheckType(L, index, LUA_TTABLE);
  ShellLists shells;
  LuaField(L, index, "kappas");
  if (!lua_isnil(L, -1)) {
    // Set for any field that is present, so an empty "kappas" table can be told from a missing one
    // although both leave the vector empty.
    shells.hasKappas = true;
    const int k = lua_gettop(L);
    if (lua_istable(L, k)) {
      for (long long v : LuaCheckIntegerArray(L, k, IntegerRule::kCut, -32767, 32767))
        shells.kappas.push_back(static_cast<int>(v));
    } else {
      // A lone integer is treated as a list of one.
      shells.kappas.push_back(static_cast<int>(LuaCheckIntegerInRange(L, k, -32767, 32767)));
    }
  }
  lua_pop(L, 1);
  shells.lists = LuaCheckModeLists(L, index);
  return shells;
}

void CheckShellList(const char* function, unsigned position, int kappa, const std::vector<uint16_t>& list,
                    unsigned NF) {
  if (kappa == 0) ThrowScriptError("Error in %s: kappa %u is 0\n", function, position);
  // A shell of kappa -2 or 2 needs 4 modes. Readers limit kappa to 32767 in size, so the absolute
  // value is always representable.
  const std::size_t modes = 2 * static_cast<std::size_t>(std::abs(kappa));
  if (list.size() != modes)
    ThrowScriptError("Error in %s: index list %u holds %u modes, kappa %d needs %u\n", function, position,
                     static_cast<unsigned>(list.size()), kappa, static_cast<unsigned>(modes));
  // Modes count from 0, so with NF = 10 the highest one accepted is 9.
  for (uint16_t mode : list)
    if (mode >= NF)
      ThrowScriptError("Error in %s: index list %u names mode %u, the operator has %u\n", function, position,
                       mode, NF);
}
