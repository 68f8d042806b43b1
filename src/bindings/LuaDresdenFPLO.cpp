// Script functions of the FPLO Wannier-downfolding output: argument handling around the reader of
// interfaces/DresdenFPLO.h and the model builder of interfaces/FPLOTightBinding.h.
#include "bindings/LuaDresdenFPLO.h"

#include <cstring>
#include <string>

#include "bindings/LuaTightBinding.h"
#include "core/TextHelpers.h"
#include "interfaces/DresdenFPLO.h"
#include "interfaces/FPLOTightBinding.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "script/ScriptTypeNames.h"

namespace {

int LuaFileReadDresdenFPLO(lua_State* L) {
  return LuaCall(L, "FileReadDresdenFPLO", [L] {
    if (lua_gettop(L) != 1)
      ThrowScriptError(
          "Error in FileReadDresdenFPLO(arg).\n The argument should be the file name of the wan output.");
    const std::string path = LuaCheckLString(L, 1);
    // A null result means the file can be read on; otherwise the returned text completes the
    // sentence of the error message.
    if (const char* why = EmptyFileReason(path))
      ThrowScriptError("Error while reading or opening file %s in FileReadDresdenFPLO(arg): the file %s.",
                       path.c_str(), why);
    // The userdata gets its metatable, and with it the finaliser, only after a successful read.
    auto* fplo = static_cast<DresdenFPLO*>(lua_newuserdata(L, sizeof(DresdenFPLO)));
    const DresdenFPLO empty;
    // lua_newuserdata hands out raw memory and runs no constructor. Copying the bytes of a default
    // record gives every field a defined value, which both the reader and the release after a
    // failed read start from.
    std::memcpy(static_cast<void*>(fplo), &empty, sizeof(DresdenFPLO));
    if (FileReadDresdenFPLO(fplo, path.c_str()) != 0) {
      // Nothing would finalise what a failed read left in the record.
      FreeDresdenFPLO(fplo);
      ThrowEngineFailure("Error while reading or opening file %s in FileReadDresdenFPLO(arg).", path.c_str());
    }
    // From here on the collector is responsible for the contents: the metatable brings in __gc,
    // which runs LuaDresdenFPLODestroy. Setting it before the release in the failure branch would
    // have the same contents freed twice.
    luaL_setmetatable(L, kDresdenFploTypeName);
    return 1;
  });
}

int LuaTightBindingDefFromDresdenFPLO(lua_State* L) {
  return LuaCall(L, "TightBindingDefFromDresdenFPLO", [L] {
    if (lua_gettop(L) != 1)
      ThrowScriptError(
          "Error in TightBindingDefFromDresdenFPLO(arg).\nIt takes a DresdenFPLO type as the single "
          "argument.");
    // The record still belongs to the script value in argument 1, which stays on the stack during
    // the call, so it is only read here and not freed.
    const DresdenFPLO* fplo = LuaCheckRecord<DresdenFPLO>(L, 1, kDresdenFploTypeName);
    TightBindingDef model;
    // The model is built in a local first, so a failed build raises its error before any result
    // has been pushed.
    if (TightBindingDefFromDresdenFPLO(*fplo, &model) != 0)
      ThrowScriptError("Error in TightBindingDefFromDresdenFPLO(arg): the model could not be built.");
    LuaPushRecord(L, model, kTightBindingTypeName);
    return 1;
  });
}

// Run by the collector through __gc, and therefore without a result. It releases what the record
// holds; the userdata block itself is Lua's to free. A null record is skipped.
int LuaDresdenFPLODestroy(lua_State* L) {
  auto* fplo = LuaFinalisedRecord<DresdenFPLO>(L, kDresdenFploTypeName);
  if (fplo != nullptr) FreeDresdenFPLO(fplo);
  return 0;
}

}  // namespace

const luaL_Reg DresdenFPLO_functions[] = {
    {"FileReadDresdenFPLO", LuaFileReadDresdenFPLO},
    {"TightBindingDefFromDresdenFPLO", LuaTightBindingDefFromDresdenFPLO},
    {nullptr, nullptr}};

const luaL_Reg DresdenFPLO_meta[] = {{"__gc", LuaDresdenFPLODestroy}, {nullptr, nullptr}};
