// FileReadStuttgartCTRL(path), FileReadStuttgartHAMR(path) and
// TightBindingDefFromStuttgartCTRLHAMR(ctrl, hamr); the finalisers of the two file types.
#include "bindings/LuaStuttgartLMTO.h"

#include <string>

#include "bindings/LuaTightBinding.h"
#include "core/TextHelpers.h"
#include "interfaces/StuttgartCTRL.h"
#include "interfaces/StuttgartHAMR.h"
#include "interfaces/StuttgartLMTOModels.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "script/Registration.h"
#include "script/ScriptTypeNames.h"

namespace {

// A directory or an empty file would give an object holding nothing; a file that does not
// open is reported by the reader, and the object then holds nothing, as before.
void RefuseEmptyFile(const char* function, const char* path) {
  if (const char* why = EmptyFileReason(path))
    ThrowScriptError("Error in %s: the file %s %s", function, path, why);
}

int LuaFileReadStuttgartCTRL(lua_State* L) {
  return LuaCall(L, "FileReadStuttgartCTRL", [L] {
    if (lua_gettop(L) != 1)
      ThrowScriptError("Error in FileReadStuttgartCTRL(arg).\n The argument should be the file name.");
    const char* path = LuaCheckLString(L, 1);
    RefuseEmptyFile("FileReadStuttgartCTRL", path);
    StuttgartCTRL empty;
    InitializeStuttgartCTRL(&empty);
    StuttgartCTRL* ctrl = LuaPushRecord(L, empty, kStuttgartCtrlTypeName);
    // The result is not the script's concern: the messages are printed and the object holds
    // what was read. A file that gives a cell must give a lattice, though: a cell of no volume
    // would make a model whose reciprocal cell is NaN.
    std::string cutToken;
    FileReadStuttgartCTRL(ctrl, path, &cutToken);
    // Nor may the file end inside the values of a token, which the record would then lack.
    if (!cutToken.empty()) {
      const std::size_t line = LastContentLine(std::string(path));
      FreeStuttgartCTRL(ctrl);
      ThrowScriptError("Error in FileReadStuttgartCTRL: the file %s ends on line %zu inside the values of %s",
                       path, line, cutToken.c_str());
    }
    char why[160];
    if (StuttgartCTRLDeclaresCell(*ctrl) && StuttgartCTRLGeometryCheck(*ctrl, why, sizeof why) != 0)
      ThrowScriptError("Error in FileReadStuttgartCTRL: in the file %s, %s", path, why);
    return 1;
  });
}

int LuaFileReadStuttgartHAMR(lua_State* L) {
  return LuaCall(L, "FileReadStuttgartHAMR", [L] {
    if (lua_gettop(L) != 1)
      ThrowScriptError("Error in FileReadStuttgartHAMR(arg).\n The argument should be the file name.");
    const char* path = LuaCheckLString(L, 1);
    RefuseEmptyFile("FileReadStuttgartHAMR", path);
    StuttgartHAMR* hamr = LuaPushRecord(L, StuttgartHAMR{}, kStuttgartHamrTypeName);
    // A malformed block only ends the read, as the messages tell; a file cut short inside a block
    // would lose that block and every one after it.
    int cutBlock = 0;
    FileReadStuttgartHAMR(hamr, path, &cutBlock);
    if (cutBlock > 0) {
      FreeStuttgartHAMR(hamr);
      ThrowScriptError(
          "Error in FileReadStuttgartHAMR: the file %s ends on line %zu inside the block that begins "
          "on line %d",
          path, LastContentLine(std::string(path)), cutBlock);
    }
    return 1;
  });
}

int LuaTightBindingDefFromStuttgartCTRLHAMR(lua_State* L) {
  return LuaCall(L, "TightBindingDefFromStuttgartCTRLHAMR", [L] {
    if (lua_gettop(L) != 2)
      ThrowScriptError(
          "Error in TightBindingDefFromStuttgartCTRLHAMR(arg).\nIt takes two arguments (CTRL and HAMR).");
    const StuttgartCTRL* ctrl = LuaCheckRecord<StuttgartCTRL>(L, 1, kStuttgartCtrlTypeName);
    const StuttgartHAMR* hamr = LuaCheckRecord<StuttgartHAMR>(L, 2, kStuttgartHamrTypeName);
    char why[160];
    if (StuttgartCTRLGeometryCheck(*ctrl, why, sizeof why) != 0)
      ThrowScriptError("Error in TightBindingDefFromStuttgartCTRLHAMR: the CTRL object gives no lattice: %s",
                       why);
    TightBindingDef* tb = LuaPushNewTightBinding(L);
    int badBlock = -1;
    if (TightBindingDefFromStuttgartCTRLHAMR(*ctrl, *hamr, tb, &badBlock) != 0) {
      if (badBlock >= 0) {
        const StuttgartHAMRBlock& b = hamr->Block[badBlock];
        ThrowScriptError(
            "Error in TightBindingDefFromStuttgartCTRLHAMR: the HAMR block of line %i (sites %i and %i) does "
            "not "
            "fit the sites of the CTRL file",
            b.Line, b.Site1, b.Site2);
      }
      ThrowScriptError("Error in TightBindingDefFromStuttgartCTRLHAMR: the model could not be made");
    }
    return 1;
  });
}

int LuaGcStuttgartCTRL(lua_State* L) {
  auto* ctrl = LuaFinalisedRecord<StuttgartCTRL>(L, kStuttgartCtrlTypeName);
  if (ctrl != nullptr) FreeStuttgartCTRL(ctrl);
  return 0;
}

int LuaGcStuttgartHAMR(lua_State* L) {
  auto* hamr = LuaFinalisedRecord<StuttgartHAMR>(L, kStuttgartHamrTypeName);
  if (hamr != nullptr) FreeStuttgartHAMR(hamr);
  return 0;
}

}  // namespace

const luaL_Reg StuttgartLMTO_functions[] = {
    {"FileReadStuttgartCTRL", LuaFileReadStuttgartCTRL},
    {"FileReadStuttgartHAMR", LuaFileReadStuttgartHAMR},
    {"TightBindingDefFromStuttgartCTRLHAMR", LuaTightBindingDefFromStuttgartCTRLHAMR},
    {nullptr, nullptr}};

// The records own heap lists: the objects release them when collected.
const luaL_Reg StuttgartCTRL_meta[] = {{"__gc", LuaGcStuttgartCTRL}, {nullptr, nullptr}};
const luaL_Reg StuttgartHAMR_meta[] = {{"__gc", LuaGcStuttgartHAMR}, {nullptr, nullptr}};
