// The script type of a set of spectra: keys, bound methods, printing and table form.
#include "bindings/LuaSpectra.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "bindings/LuaSpectraArithmetic.h"
#include "bindings/LuaSpectraFromTable.h"
#include "bindings/LuaSpectraMethods.h"
#include "core/Verbosity.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "script/LuaOptions.h"
#include "script/Registration.h"
#include "script/ScriptTypeNames.h"
#include "spectra/SpectraFiles.h"

namespace {

// Returns a malloc'd, terminated copy that the caller owns and releases with free. An empty text
// still gets a block of one byte, so the result is never null; a failed allocation throws, so call
// it inside LuaCall.
char* NewText(const char* text, size_t length) {
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) throw std::bad_alloc();
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// Pushes a table of one number per spectrum, read by field.
template <class Field>
void PushPerSpectrum(lua_State* L, const SpectraTypeArray* set, Field field) {
  lua_createtable(L, static_cast<int>(set->N), 0);
  for (uint32_t i = 0; i < set->N; i++) {
    lua_pushnumber(L, field(set->Spectra[i]));
    // Spectra count from 0 and Lua lists from 1, so spectrum 0 lands at key 1.
    lua_rawseti(L, -2, static_cast<int>(i) + 1);
  }
}

// Needs the spectra userdata at stack index 1, where `__index` receives it. The closure keeps it
// as upvalue 1, so the set stays alive as long as the script holds the method, and the script's
// own arguments start at index 1.
void PushBoundMethod(lua_State* L, lua_CFunction method) {
  lua_pushvalue(L, 1);
  lua_pushcclosure(L, method, 1);
}

struct BoundMethod {
  const char* key;
  lua_CFunction method;
};

// LuaSpectraIndex searches this list before the data keys, so a method would hide a field of the
// same name.
const BoundMethod kMethods[] = {
    {"Broaden", LuaSpectraBroadenMethod}, {"Element", LuaSpectraElementMethod},
    {"Print", LuaSpectraPrintMethod},     {"Shift", LuaSpectraShiftMethod},
    {"Sum", LuaSpectraSumMethod},         {"MultiplyByEnergy", LuaSpectraMultiplyByEnergyMethod},
};

// TailB[0] enters squared: a value of 3 gives 9, and a zeroed spectrum gives 0. The table form and
// the "Integral" key both read it here and so agree.
double Integral(const SpectraType& s) {
  return s.TailB[0] * s.TailB[0];
}

}  // namespace

SpectraTypeArray* LuaNewSpectra(lua_State* L, unsigned n) {
  auto* set = static_cast<SpectraTypeArray*>(lua_newuserdata(L, sizeof(SpectraTypeArray)));
  *set = SpectraTypeArray{0, nullptr, nullptr};
  // The record is nulled before the metatable is attached, because from this point the finaliser
  // may run on it and would otherwise free garbage pointers.
  luaL_setmetatable(L, kSpectraTypeName);
  set->Name = NewText("", 0);
  // At least one element is requested, since calloc of zero bytes may return null, which the next
  // line would take for a lack of memory.
  set->Spectra = static_cast<SpectraType*>(std::calloc(n ? n : 1, sizeof(SpectraType)));
  if (set->Spectra == nullptr) throw std::bad_alloc();
  // N is set last: if the allocation above throws, the finaliser finds a count of 0 beside the
  // null array.
  set->N = n;
  return set;
}

SpectraTypeArray* LuaPushSpectraCopy(lua_State* L, SpectraTypeArray* source) {
  auto* set = static_cast<SpectraTypeArray*>(lua_newuserdata(L, sizeof(SpectraTypeArray)));
  *set = SpectraTypeArray{0, nullptr, nullptr};
  luaL_setmetatable(L, kSpectraTypeName);
  if (CopySpectraArray(source, set) != 0) {
    // Releases a half-made copy at once instead of waiting for the collector. The finaliser still
    // runs on this record later, so FreeSpectraTypeArray must leave it fit to be freed again.
    FreeSpectraTypeArray(set);
    throw std::bad_alloc();
  }
  return set;
}

SpectraTypeArray* LuaToSpectra(lua_State* L, int index) {
  void* block = luaL_testudata(L, index, kSpectraTypeName);
  // Only a matching userdata is borrowed. Any other value gives null without an error, which lets
  // each caller word its own message.
  if (block != nullptr) LuaBorrow(L, index);
  return static_cast<SpectraTypeArray*>(block);
}

// Borrows nothing, unlike LuaToSpectra, so a function about to change the set can test its
// argument with it first.
bool LuaIsSpectra(lua_State* L, int index) {
  return luaL_testudata(L, index, kSpectraTypeName) != nullptr;
}

SpectraTypeArray* LuaCheckSpectra(lua_State* L, int index) {
  return LuaCheckRecord<SpectraTypeArray>(L, index, kSpectraTypeName);
}

SpectraTypeArray* LuaCheckSpectraForWriting(lua_State* L, int index) {
  return LuaCheckRecordForWriting<SpectraTypeArray>(L, index, kSpectraTypeName);
}

// Builds the result from the inside out: each point goes into its spectrum's table, and each
// finished spectrum into the outer list. The name of the set itself is not part of the table form.
void LuaPushTable_SpectraTypeArray(lua_State* L, const SpectraTypeArray* set) {
  lua_createtable(L, static_cast<int>(set->N), 0);
  for (uint32_t j = 0; j < set->N; j++) {
    const SpectraType& s = set->Spectra[j];
    const bool hasValues = s.Re != nullptr && s.Im != nullptr;
    // NE counts the steps of the grid, so there is one more point than that: NE = 100 gives 101
    // points. A spectrum lacking either array gets no points but keeps its fields.
    const int points = hasValues ? static_cast<int>(s.NE) + 1 : 0;
    // Room is reserved for the points and for the six named fields set below.
    lua_createtable(L, points, 6);
    for (int k = 0; k < points; k++) {
      lua_createtable(L, 2, 0);
      // The energy is computed from the index rather than summed up, so rounding does not build
      // up: Emin = -5, dE = 0.5 and k = 4 give -3.
      lua_pushnumber(L, s.Emin + k * s.dE);
      lua_rawseti(L, -2, 1);
      LuaPushComplexUserdata(L, Complex16{s.Re[k], s.Im[k]});
      lua_rawseti(L, -2, 2);
      lua_rawseti(L, -2, k + 1);
    }
    lua_pushnumber(L, s.EminPole);
    lua_setfield(L, -2, "EminPole");
    lua_pushnumber(L, s.EmaxPole);
    lua_setfield(L, -2, "EmaxPole");
    lua_pushnumber(L, s.Gamma);
    lua_setfield(L, -2, "Gamma");
    lua_pushnumber(L, Integral(s));
    lua_setfield(L, -2, "Integral");
    // An unnamed spectrum gets no "Name" key at all, so a script reads nil there, not an empty
    // string.
    if (s.Name[0] != '\0') {
      // strnlen bounds the read to the fixed-size array, even if the name fills it without a
      // terminator.
      lua_pushlstring(L, s.Name, strnlen(s.Name, sizeof(s.Name)));
      lua_setfield(L, -2, "Name");
    }
    lua_pushnumber(L, s.ResonantEnergy);
    lua_setfield(L, -2, "ResonantEnergy");
    lua_rawseti(L, -2, static_cast<int>(j) + 1);
  }
}

int LuaSpectraDestroy(lua_State* L) {
  auto* set = LuaFinalisedRecord<SpectraTypeArray>(L, kSpectraTypeName);
  if (set != nullptr) FreeSpectraTypeArray(set);
  return 0;
}

int LuaSpectraToString(lua_State* L) {
  return LuaCall(L, "tostring", [&] {
    const SpectraTypeArray* set = LuaToSpectra(L, 1);
    if (set == nullptr) ThrowScriptError("Error in tostring: spectra expected\n");
    char* text = nullptr;
    // StringPrintSpectra hands over a buffer that has to be freed here; a failure code and a null
    // buffer are both reported as lack of memory.
    if (StringPrintSpectra(set->Spectra, set->N, &text) != 0 || text == nullptr) throw std::bad_alloc();
    // Lua makes its own copy of the string, so the buffer can be released right after.
    lua_pushstring(L, text);
    std::free(text);
    return 1;
  });
}

// Resolves a key in a fixed order: bound methods, then "N", then "Name", then the numeric fields.
// An unknown key raises an error instead of giving nil, so a misspelt name shows up at once.
int LuaSpectraIndex(lua_State* L) {
  return LuaCall(L, "Spectra index", [&] {
    const SpectraTypeArray* set = LuaToSpectra(L, 1);
    if (set == nullptr) ThrowScriptError("Error in the index of spectra: spectra expected\n");
    const int keyType = lua_type(L, 2);
    if (keyType != LUA_TSTRING && keyType != LUA_TNUMBER)
      ThrowScriptError("Error: spectra can only be indexed with a string, not with a %s\n",
                       lua_typename(L, keyType));
    lua_pushvalue(L, 2);  // convert a copy, never the key itself
    // The type test above guarantees a non-null result here; lua_tostring gives null for types
    // other than strings and numbers. The std::string keeps the text after the pop.
    const std::string key = lua_tostring(L, -1);
    lua_pop(L, 1);
    for (const BoundMethod& m : kMethods)
      if (key == m.key) {
        PushBoundMethod(L, m.method);
        return 1;
      }
    if (key == "N") {
      lua_pushnumber(L, set->N);
      return 1;
    }
    if (key == "Name") {
      lua_pushstring(L, set->Name ? set->Name : "");
      lua_createtable(L, static_cast<int>(set->N), 0);
      for (uint32_t i = 0; i < set->N; i++) {
        const SpectraType& s = set->Spectra[i];
        lua_pushlstring(L, s.Name, strnlen(s.Name, sizeof(s.Name)));
        lua_rawseti(L, -2, static_cast<int>(i) + 1);
      }
      return 2;
    }
    using Field = double (*)(const SpectraType&);
    // The lambdas capture nothing and so convert to plain function pointers, which lets the table
    // be built once and kept static.
    static const struct {
      const char* key;
      Field field;
    } kFields[] = {
        {"NE", [](const SpectraType& s) { return static_cast<double>(s.NE); }},
        {"dE", [](const SpectraType& s) { return s.dE; }},
        {"Emin", [](const SpectraType& s) { return s.Emin; }},
        {"Emax", [](const SpectraType& s) { return s.Emax; }},
        {"EminPole", [](const SpectraType& s) { return s.EminPole; }},
        {"EmaxPole", [](const SpectraType& s) { return s.EmaxPole; }},
        {"Gamma", [](const SpectraType& s) { return s.Gamma; }},
        {"Integral", Integral},
        {"ResonantEnergy", [](const SpectraType& s) { return s.ResonantEnergy; }},
    };
    for (const auto& f : kFields)
      if (key == f.key) {
        // The answer is a list even for a set of one spectrum: with a Gamma of 0.1, `S.Gamma` is
        // {0.1}.
        PushPerSpectrum(L, set, f.field);
        return 1;
      }
    ThrowScriptError("Error operation \".%s()\" not defined on spectra\n", key.c_str());
  });
}

// Only "Name", the name of the whole set, can be assigned; any other key is an error.
int LuaSpectraNewIndex(lua_State* L) {
  return LuaCall(L, "Spectra assignment", [&] {
    // This test comes before the check for writing so that a wrong value gets this message and not
    // the standard argument error.
    if (!LuaIsSpectra(L, 1)) ThrowScriptError("Error in the assignment to spectra: spectra expected\n");
    SpectraTypeArray* set = LuaCheckSpectraForWriting(L, 1);
    const int keyType = lua_type(L, 2);
    if (keyType != LUA_TSTRING && keyType != LUA_TNUMBER)
      ThrowScriptError("Error: spectra keys are strings, a %s can not be assigned to\n",
                       lua_typename(L, keyType));
    lua_pushvalue(L, 2);
    const std::string key = lua_tostring(L, -1);
    lua_pop(L, 1);
    if (key != "Name") ThrowScriptError("Error index %s not found in Spectra Object\n", key.c_str());
    const int valueType = lua_type(L, 3);
    if (valueType != LUA_TSTRING && valueType != LUA_TNUMBER)
      ThrowScriptError("Error, could not set name of spectra\n");
    // As with the key, a copy is converted, because lua_tolstring turns a number into a string in
    // place. Assigning 5 thus names the set "5".
    lua_pushvalue(L, 3);
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    // The text is duplicated while its Lua string is still on the stack, and before the old name
    // is freed: if the allocation throws, the set keeps its former name.
    char* name = NewText(text, length);
    lua_pop(L, 1);
    std::free(set->Name);
    set->Name = name;
    return 0;
  });
}

int LuaSpectraPrintMethod(lua_State* L) {
  return LuaCall(L, "Print", [&] {
    // The set comes from the upvalue stored by PushBoundMethod, so the argument count below covers
    // only what the script passed: 0 for `S.Print()`.
    const SpectraTypeArray* set = LuaCheckSpectra(L, lua_upvalueindex(1));
    const int n = lua_gettop(L);
    if (n > 1) ThrowScriptError("Error in .Print(arg) caled with %d arguments 0 or 1 expected\n", n);
    const char* file = nullptr;
    // file stays null unless the option is given, and that alone decides between the file and
    // standard printing.
    LuaOptionsType options[] = {{"file", "char*", &file}, {nullptr, nullptr, nullptr}};
    if (n == 1) LuaCheckOptions(L, 1, options);
    if (file != nullptr) {
      if (FilePrintSpectra(set->Spectra, set->N, file, "w") != 0)
        ThrowScriptError("Error in .Print(arg), the spectra could not be printed to file %s\n", file);
      VerbosityPrintf(0x2, "Spectra printed to file: %s\n", file);
    } else {
      PrintSpectra(set->Spectra, set->N);
    }
    return 0;
  });
}

int LuaSpectraCopy(lua_State* L) {
  return LuaCall(L, "Spectra.Copy", [&] {
    const int n = lua_gettop(L);
    if (n != 1) ThrowScriptError("Error Spectra.Copy called with %d arguments, 1 expected\n", n);
    SpectraTypeArray* set = LuaToSpectra(L, 1);
    if (set == nullptr) ThrowScriptError("Error Spectra.Copy first element should be of spectra type\n");
    // The copy is deep, so a name later assigned to it leaves the original as it was.
    LuaPushSpectraCopy(L, set);
    return 1;
  });
}

int LuaSpectraToTable(lua_State* L) {
  return LuaCall(L, "Spectra.ToTable", [&] {
    const int n = lua_gettop(L);
    if (n != 1) ThrowScriptError("Error Spectra.ToTable called with %d arguments, 1 argument expected\n", n);
    SpectraTypeArray* set = LuaToSpectra(L, 1);
    if (set == nullptr) ThrowScriptError("Error Spectra.ToTable first element should be of spectra type\n");
    LuaPushTable_SpectraTypeArray(L, set);
    return 1;
  });
}

const luaL_Reg Spectra_meta[] = {{"__add", LuaSpectraAdd},           {"__sub", LuaSpectraSub},
                                 {"__mul", LuaSpectraMul},           {"__div", LuaSpectraDiv},
                                 {"__pow", LuaSpectraPow},           {"__index", LuaSpectraIndex},
                                 {"__newindex", LuaSpectraNewIndex}, {"__tostring", LuaSpectraToString},
                                 {"__gc", LuaSpectraDestroy},        {nullptr, nullptr}};

// Copy and Clone are the same function, as are FromTable and ToUserdata; changing one changes its
// twin.
const luaL_Reg Spectra_func[] = {{"Broaden", LuaSpectraBroaden},
                                 {"Element", LuaSpectraElement},
                                 {"MultiplyByEnergy", LuaSpectraMultiplyByEnergy},
                                 {"Shift", LuaSpectraShift},
                                 {"Sum", LuaSpectraSum},
                                 {"Copy", LuaSpectraCopy},
                                 {"Clone", LuaSpectraCopy},
                                 {"ToTable", LuaSpectraToTable},
                                 {"FromTable", LuaTableToSpectra},
                                 {"ToUserdata", LuaTableToSpectra},
                                 {nullptr, nullptr}};
