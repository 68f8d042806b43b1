// io.put and io.get: the serialised forms of every storable value, written beside the final
// file name and renamed into place, and read back by running the file as text.
#include "bindings/LuaVariableFiles.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "bindings/LuaOperator.h"
#include "bindings/LuaSpectra.h"
#include "bindings/LuaWavefunction.h"
#include "core/VariableText.h"
#include "operator/Operator.h"
#include "operator/OperatorFixedLength.h"
#include "script/LuaCall.h"
#include "script/LuaComplex.h"
#include "script/LuaConvert.h"
#include "script/LuaLayer.h"
#include "script/LuaTableNesting.h"
#include "script/ScriptTypeNames.h"
#include "spectra/Spectra.h"
#include "wavefunction/WaveFunction.h"

namespace {

// Smallest magnitude of an imaginary part that AppendValue still writes; below it, 0 included,
// only the real part goes into the text.
constexpr double kImaginaryZero = 2.2250738585072014e-307;

// Both numbers are passed on every call, so a format that uses just one gets a dummy 0 for the
// other, which snprintf ignores. The result is cut at 63 characters: only short, bounded pieces
// may go through here, while names go through AppendVariableString.
void AppendFormat(std::string* out, const char* format, unsigned a, unsigned b) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b);
  out->append(text);
}

// " - I * " or " + I * " style sign and the magnitude of the imaginary part.
void AppendImaginary(std::string* out, double im, const char* minus, const char* plus) {
  // The sign belongs to the separator and the digits come from the magnitude, so -2.5 gives the
  // minus text followed by 2.5. Zero, negative zero and NaN are not less than 0 and take the plus
  // text.
  out->append(im < 0 ? minus : plus);
  AppendVariableFixed(out, std::fabs(im));
}

// Writes one character per mode, where mode 0 is the highest bit of byte 0. Mode 10, for example,
// is found in byte 10 >> 3 = 1 under the mask 0x80 >> 2 = 0x20.
void AppendFermionBits(std::string* out, const unsigned char* det, unsigned NFermion) {
  for (unsigned k = 0; k < NFermion; ++k) out->push_back((det[k >> 3] & (0x80u >> (k & 7))) ? '1' : '0');
}

void AppendOperator(std::string* out, const OperatorType& O) {
  AppendFormat(out, "NewOperator( %d, %d,{\n", O.NFermion, O.NBoson);
  // Shared by the tables of all lengths: a table may be empty, so the separator depends on whether
  // a term was written before and not on i.
  bool first = true;
  for (unsigned L = 0; O.l != nullptr && L <= O.MaxLength; ++L) {
    const OperatorFixedLengthType& T = O.l[L];
    for (unsigned i = 0; i < T.N; ++i) {
      out->append(first ? " {" : ",\n {");
      first = false;
      // The codes of a term are written from last to first: length 2 at i = 3 gives T.o[7] and
      // then T.o[6]. A code with the creation flag gets a blank before its mode number, one
      // without it a minus sign, mode 0 included.
      for (unsigned k = L; k-- > 0;) {
        const uint16_t code = T.o[size_t(i) * L + k];
        char text[16];
        std::snprintf(text, sizeof text, O.QComplex != 0 ? " %c%4u," : "%c%4u,",
                      (code & kLadderCreation) ? ' ' : '-', unsigned(code & kLadderModeMask));
        out->append(text);
      }
      // A real table of a mixed operator holds no imaginary parts: they are written as 0.
      const double re = T.QComplex != 0 ? T.V[i].re : T.VRe[i];
      const double im = T.QComplex != 0 ? T.V[i].im : 0.0;
      AppendVariableFixed(out, re);
      if (O.QComplex != 0) AppendImaginary(out, im, " - I *", " + I *");
      out->append(" }");
    }
  }
  out->append("},\n{{\"Name\",");
  AppendVariableString(out, O.Name, std::char_traits<char>::length(O.Name));
  out->append("},{\"NBitsKey\",{");
  // Position L in this list belongs to length L, which is why it starts at 1; terms of length 0
  // have no entry.
  for (unsigned L = 1; L <= O.MaxLength; ++L) {
    out->append(L == 1 ? "" : ",");
    out->append(std::to_string(O.l[L].NBitsKey));
  }
  out->append("}}");
  const DeterminantRestrictionType& R = O.Restrictions;
  if (R.count > 0) {
    AppendFormat(out, ", {\"Restrictions\",{ %d, %d", R.NFermion, R.NBoson);
    // A mask is the packed fermion bits followed by one byte per boson mode, so with 6 bytes and 2
    // boson modes the boson bytes start at byte 4.
    const unsigned fermionBytes = R.NWord - R.NBoson;
    for (unsigned r = 0; r < R.count; ++r) {
      out->append(", {\"");
      AppendFermionBits(out, R.masks[r], R.NFermion);
      out->push_back(' ');
      // Each boson byte takes exactly two hexadecimal digits with nothing between them: 5 and 18
      // become 0512, which can be split again by width.
      for (unsigned b = 0; b < R.NBoson; ++b) AppendFormat(out, "%2.2X", R.masks[r][fermionBytes + b], 0);
      AppendFormat(out, "\",%u,%u}", R.minocc[r], R.maxocc[r]);
    }
    out->append("}}");
  }
  out->append("})");
}

void AppendWaveFunction(lua_State* L, std::string* out, const WaveFunctionType& psi, const char* name) {
  if (psi.NBoson != 0)
    luaL_warning(L, "io.put: %s is a wave function with boson modes; it is written but cannot be read back\n",
                 name);
  AppendFormat(out, "NewWavefunction( %d, %d,{\n", psi.NFermion, psi.NBoson);
  const unsigned fermionBytes = psi.NWord - psi.NBoson;
  // The determinant accessors count from 1 to N, unlike the terms and masks of an operator, which
  // count from 0.
  for (uint32_t i = 1; i <= psi.N; ++i) {
    if (i > 1) out->append(",\n");
    const unsigned char* det = WaveFunctionDet(psi, i);
    out->append("{\"");
    AppendFermionBits(out, det, psi.NFermion);
    for (unsigned b = 0; b < psi.NBoson; ++b) AppendFormat(out, " %2.2X", det[fermionBytes + b], 0);
    out->append("\",");
    AppendVariableFixed(out, WaveFunctionRe(psi, i));
    if (psi.QComplex != 0) {
      AppendImaginary(out, WaveFunctionIm(psi, i), " - I * ", " + I * ");
    }
    out->push_back('}');
  }
  out->append("},\n{{\"Name\",");
  AppendVariableString(out, psi.Name, std::char_traits<char>::length(psi.Name));
  out->append("},{\"NBitsKey\",");
  out->append(std::to_string(psi.NBitsKey));
  out->append("}})");
}

void AppendSpectra(std::string* out, const SpectraTypeArray& set) {
  out->append("Spectra.FromTable({\n");
  for (unsigned s = 0; s < set.N; ++s) {
    const SpectraType& sp = set.Spectra[s];
    if (s > 0) out->append(",\n");
    out->push_back('{');
    // NE counts intervals, so there are NE + 1 points with both ends included: Emin = -1, dE = 0.5
    // and NE = 4 give -1, -0.5, 0, 0.5 and 1. Each point ends in a comma, which Lua accepts in a
    // table constructor and which lets the named fields follow directly.
    for (unsigned j = 0; j <= sp.NE; ++j) {
      out->push_back('{');
      AppendVariableFixed(out, sp.Emin + j * sp.dE);
      out->push_back(',');
      AppendVariableFixed(out, sp.Re[j]);
      AppendImaginary(out, sp.Im[j], " - I * ", " + I * ");
      out->append("},");
    }
    if (sp.Name[0] != '\0') {
      out->append("[\"Name\"]=");
      AppendVariableString(out, sp.Name, std::char_traits<char>::length(sp.Name));
      out->push_back(',');
    }
    // The first key has no leading comma because the text before it, the last point or the name,
    // already ends in one. Integral is the square of TailB[0]: a TailB[0] of 3 is written as 9.
    const struct {
      const char* key;
      double value;
    } fields[] = {{"[\"EminPole\"]=", sp.EminPole},
                  {",[\"EmaxPole\"]=", sp.EmaxPole},
                  {",[\"Gamma\"]=", sp.Gamma},
                  {",[\"Integral\"]=", sp.TailB[0] * sp.TailB[0]}};
    for (const auto& field : fields) {
      out->append(field.key);
      AppendVariableFixed(out, field.value);
    }
    out->push_back('}');
  }
  out->append("})");
}

// True for the keys that the list part of length n already covers: with n = 3 it accepts 1, 2 and
// 3 and refuses 0, 2.5, 4 and NaN, which does not equal itself.
bool IsIntegralIndex(double d, size_t n) {
  return d == std::trunc(d) && d > 0 && d <= double(n);
}

void AppendValue(lua_State* L, std::string* out, int index, int open, const char* name, int depth);

// A table already being written further up contains itself: its text would never end.
// depth: the nesting of this table, 1 for the outermost.
void AppendTable(lua_State* L, std::string* out, int index, int open, const char* name, int depth) {
  // The keys of the table at open are the tables now being written, from the outermost down to the
  // parent of this one. Both index and open must be absolute stack positions, because values are
  // pushed while they are in use.
  lua_pushvalue(L, index);
  lua_rawget(L, open);
  const bool cyclic = lua_toboolean(L, -1);
  lua_pop(L, 1);
  if (cyclic) ThrowScriptError("io.put: the table in %s contains itself and cannot be written\n", name);
  if (depth > kMaxStoredTableNesting)
    ThrowScriptError("io.put: table nested too deeply in %s (more than %d levels); it cannot be written\n",
                     name, kMaxStoredTableNesting);
  // Each level keeps its own values on the Lua stack while the deeper ones run, so room is claimed
  // per level rather than once.
  luaL_checkstack(L, 6, "io.put");
  lua_pushvalue(L, index);
  lua_pushboolean(L, 1);
  lua_rawset(L, open);
  out->append("{ ");
  const size_t n = lua_rawlen(L, index);
  // A hole inside the list part is written as nil, so the elements after it keep their positions.
  for (size_t i = 1; i <= n; ++i) {
    lua_rawgeti(L, index, int(i));
    if (i > 1 && lua_istable(L, -1)) out->append("\n  ");
    AppendValue(L, out, lua_gettop(L), open, name, depth + 1);
    lua_pop(L, 1);
    if (i < n) out->append(" , ");
  }
  bool any = n > 0;
  lua_pushnil(L);
  // Second pass, for the keys outside 1..n. lua_next needs the key unchanged on the stack:
  // AppendValue calls lua_tolstring on strings only, since turning a number key into a string in
  // place would confuse the traversal. The value is popped and the key stays for the next step.
  while (lua_next(L, index) != 0) {
    const int key = lua_gettop(L) - 1;
    if (lua_type(L, key) == LUA_TNUMBER && IsIntegralIndex(lua_tonumber(L, key), n)) {
      lua_pop(L, 1);
      continue;
    }
    out->append(any ? " ,\n  [ " : "[ ");
    any = true;
    AppendValue(L, out, key, open, name, depth + 1);
    out->append(" ] = ");
    AppendValue(L, out, key + 1, open, name, depth + 1);
    lua_pop(L, 1);
  }
  out->append(" }");
  // Takes the mark off again, so that only enclosing tables count as open. A table that occurs
  // twice side by side is not a cycle and is written out in full both times.
  lua_pushvalue(L, index);
  lua_pushnil(L);
  lua_rawset(L, open);
}

void AppendValue(lua_State* L, std::string* out, int index, int open, const char* name, int depth) {
  switch (lua_type(L, index)) {
    case LUA_TNIL:
      out->append("nil");
      return;
    case LUA_TBOOLEAN:
      out->append(lua_toboolean(L, index) ? "true" : "false");
      return;
    case LUA_TNUMBER:
      AppendVariableNumber(out, lua_tonumber(L, index));
      return;
    case LUA_TSTRING: {
      size_t length = 0;
      const char* bytes = lua_tolstring(L, index, &length);
      AppendVariableString(out, bytes, length);
      return;
    }
    case LUA_TTABLE:
      AppendTable(L, out, index, open, name, depth);
      return;
    case LUA_TUSERDATA:
      break;
    case LUA_TFUNCTION:
      ThrowScriptError("Error in LuaASCIIStreamPrint unrecognized type of function\n");
    case LUA_TLIGHTUSERDATA:
      ThrowScriptError("Error in LuaASCIIStreamPrint unrecognized type of light user data\n");
    case LUA_TTHREAD:
      ThrowScriptError("Error in LuaASCIIStreamPrint unrecognized type of thread\n");
    default:
      ThrowScriptError("Error in LuaASCIIStreamPrint unrecognized type of data\n");
  }
  if (LuaIsComplex(L, index)) {
    Complex16 z{};
    LuaToComplex(L, index, &z);
    // The negated comparison lets NaN enter this branch too; it would otherwise get the minus sign
    // below. A NaN imaginary part is kept through the expression 0/0, while one that is merely too
    // small is dropped.
    if (!(std::fabs(z.im) >= kImaginaryZero)) {
      AppendVariableNumber(out, z.re);
      if (std::isnan(z.im)) out->append(" + I * (0/0)");
      return;
    }
    out->append("( ");
    AppendVariableNumber(out, z.re);
    out->append(z.im > 0 ? " + I * " : " - I * ");
    AppendVariableNumber(out, std::fabs(z.im));
    out->append(" )");
  } else if (LuaIsOperator(L, index)) {
    AppendOperator(out, *LuaCheckOperator(L, index));
  } else if (LuaIsWaveFunction(L, index)) {
    AppendWaveFunction(L, out, *LuaCheckWaveFunction(L, index), name);
  } else if (LuaIsSpectra(L, index)) {
    AppendSpectra(out, *LuaToSpectra(L, index));
  } else if (luaL_testudata(L, index, kTightBindingTypeName) != nullptr) {
    // The text is a plain global name, which evaluates to nil when the file is run as long as no
    // global has that name.
    luaL_warning(L, "io.put: %s holds a TightBinding value, which is written as nil\n", name);
    out->append("Some_Variable_Of_TightBinding_Type");
  } else {
    ThrowScriptError("Error in LuaASCIIStreamPrint unrecognized type of user data\n");
  }
}

void CheckName(const char* name) {
  // A nonzero result means an invalid name. The check must precede other uses, since the name is
  // pasted into the file as the left side of an assignment and also forms the file name.
  if (QStringIsValidLuaVariableName(name) != 0)
    ThrowScriptError(
        "%s is not a valid token for a variable name in Mervix (only alpha numerical characters and '_' "
        "are allowed)\n",
        name);
}

// Pushes the global variable as the script reads it, the __index of the globals table included,
// which runs in a protected call.
void PushGlobal(lua_State* L, const char* name) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  LuaField(L, -1, name);
  lua_remove(L, -2);
}

// Shared by put and get, so that a variable is looked up under the same path it was written to.
std::string VariablePath(const char* directory, const char* name) {
  return std::string(directory) + "/" + MervixVariableToValidFilename(name) + ".Mervix";
}

}  // namespace

// Here value must be an absolute stack position, as another table is pushed above it. The whole
// text is built in memory before a file is opened, so a value that cannot be written raises its
// error without touching a file.
int LuaPutASCII(lua_State* L, const char* directory, const char* name, int value) {
  lua_newtable(L);
  const int open = lua_gettop(L);
  std::string text = std::string(name) + " = ";
  AppendValue(L, &text, value, open, name, 1);
  lua_pop(L, 1);
  // Written beside the final name and renamed into place, so a failure leaves an earlier file whole.
  const std::string path = VariablePath(directory, name);
  const std::string partial = path + ".partial";
  FILE* f = std::fopen(partial.c_str(), "w");
  if (f == nullptr) ThrowScriptError("io.put: could not open %s for writing\n", path.c_str());
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose stands first in the condition so that the file is closed even after a short write. Its
  // own result counts as well, because buffered data may be flushed only then.
  if (std::fclose(f) != 0 || !written) {
    std::remove(partial.c_str());
    ThrowScriptError("io.put: could not write %s\n", partial.c_str());
  }
  if (std::rename(partial.c_str(), path.c_str()) != 0) {
    std::remove(partial.c_str());
    ThrowScriptError("io.put: could not replace %s\n", path.c_str());
  }
  return 0;
}

int LuaPut(lua_State* L, const char* directory, const char* name, const char* type) {
  CheckName(name);
  // Read once: a global that __index answers would otherwise be tested in one read and
  // written from another.
  PushGlobal(L, name);
  const int value = lua_gettop(L);
  // An undefined variable only gives a warning: nothing is written, and an earlier file of that
  // variable stays as it is.
  if (lua_isnil(L, value)) {
    luaL_warning(L, "try to save variable %s to file %s, but variable is undefined (nil)\n", name, directory);
    return 0;
  }
  struct stat info {};
  if (stat(directory, &info) == 0) {
    if (!S_ISDIR(info.st_mode))
      ThrowScriptError("Tried to open file %s for writing with put, but filetype not recognized\n",
                       directory);
    // An existing directory counts as ASCII, so a request for hdf5 is refused here as a mismatch
    // and does not reach the message for that type below.
    if (type != nullptr && std::string(type) != "ASCII")
      ThrowScriptError(
          "tried to put variable %s to file %s of indecated type %s, but file is of type ASCII on disk\n",
          name, directory, type);
  } else if (type == nullptr || std::string(type) == "ASCII") {
    mkdir(directory, 0777);  // one level; a failure shows when the file is opened
  } else if (std::string(type) == "hdf5") {
    ThrowScriptError("hdf5 file format not finished\n");
  } else {
    ThrowScriptError("Tried to put variable to new file of unrecognized type %s\n", type);
  }
  return LuaPutASCII(L, directory, name, value);
}

int io_put(lua_State* L) {
  const int n = lua_gettop(L);
  if (n != 2 && n != 3)
    return luaL_error(
        L,
        "io.put caled with %d arguments, 2 (file name, variable name) or 3 (file name, variable "
        "name, file type) arguments expected.\n",
        n);
  const char* directory = luaL_checkstring(L, 1);
  const char* name = luaL_checkstring(L, 2);
  const char* type = n == 3 ? luaL_checkstring(L, 3) : nullptr;
  return LuaCall(L, "io.put", [&] { return LuaPut(L, directory, name, type); });
}

int io_get(lua_State* L) {
  const char* directory = luaL_checkstring(L, 1);
  const char* name = luaL_checkstring(L, 2);
  LuaCall(L, "io.get", [&] {
    CheckName(name);
    struct stat info {};
    if (stat(directory, &info) != 0)
      ThrowScriptError("Tried to open file %s for reading, but file does not excists\n", directory);
    if (!S_ISDIR(info.st_mode))
      ThrowScriptError("Tried to open file %s for reading with get, but filetype not recognized\n",
                       directory);
    // The path is handed over on the Lua stack, so no C++ string is alive when the Lua calls after
    // this block raise an error, which may skip destructors.
    lua_pushstring(L, VariablePath(directory, name).c_str());
    return 0;
  });
  // Text only: a precompiled chunk could corrupt the interpreter's memory.
  const int base = lua_gettop(L);
  if (luaL_loadfilex(L, lua_tostring(L, base), "t") != LUA_OK) return lua_error(L);
  lua_call(L, 0, LUA_MULTRET);
  // The path still sits at base, so a higher top means the chunk returned values; a stored
  // variable is a bare assignment and returns none.
  if (lua_gettop(L) > base) return luaL_error(L, "io.get failed");
  return 0;
}

void LuaAddVariableFileFunctions(lua_State* L) {
  lua_getglobal(L, "io");
  // Without a table io nothing is added, and the pop below balances the stack in both cases.
  if (lua_istable(L, -1)) {
    lua_pushcfunction(L, io_put);
    lua_setfield(L, -2, "put");
    lua_pushcfunction(L, io_get);
    lua_setfield(L, -2, "get");
  }
  lua_pop(L, 1);
}
