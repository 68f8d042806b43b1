// Tovrin.ReadFPLOEnergies(names, path): one energy per name, NaN for a name the file lacks.
#include "bindings/LuaFPLOEnergies.h"

#include <string>
#include <utility>
#include <vector>

#include "core/TextHelpers.h"
#include "interfaces/FPLOEnergies.h"
#include "script/ContainerConvert.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"

namespace {

// The file is scanned anew for every name. A directory or an empty file would give NaN for
// every name, as would a file cut short before its energies or inside the record of a state; a
// file that does not open is reported per name as before.
int LuaReadFPLOEnergies(lua_State* L) {
  return LuaCall(L, "Tovrin.ReadFPLOEnergies", [L] {
    std::vector<std::string> names;
    lua_check(L, 1, names);
    const std::string path = LuaCheckLString(L, 2);
    const char* why = names.empty() ? nullptr : EmptyFileReason(path);
    if (why != nullptr)
      ThrowScriptError("Error in Tovrin.ReadFPLOEnergies: the file %s %s", path.c_str(), why);
    std::vector<double> energies;
    energies.reserve(names.size());
    for (const std::string& name : names) {
      const std::pair<std::string, std::string> parts = SplitFPLOStateName(name);
      FPLOEnergiesCut cut;
      energies.push_back(ParseFPLOEnergies(path, parts.first, parts.second, &cut));
      if (cut.kind == FPLOEnergiesCut::kBeforeMarker)
        ThrowScriptError(
            "Error in Tovrin.ReadFPLOEnergies: the file %s ends on line %zu before its token ENERGIES",
            path.c_str(), cut.line);
      if (cut.kind == FPLOEnergiesCut::kInsideRecord)
        ThrowScriptError(
            "Error in Tovrin.ReadFPLOEnergies: the file %s ends on line %zu inside the record of the state "
            "%s, "
            "before its energy",
            path.c_str(), cut.line, name.c_str());
    }
    lua_push(L, energies);
    return 1;
  });
}

}  // namespace

const luaL_Reg FPLOEnergiesTovrin_functions[] = {{"ReadFPLOEnergies", LuaReadFPLOEnergies},
                                                 {nullptr, nullptr}};
