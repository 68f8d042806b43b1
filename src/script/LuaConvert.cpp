// Conversion between script values and the system's single values, and the argument
// errors that the readers throw.
#include "script/LuaConvert.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/TextHelpers.h"
#include "script/ScriptTypeNames.h"

namespace {

// The elements being read, outermost first. slot is where the element sits on the stack
// while it is read; option is the option's name for the value of an option, else null.
struct ElementFrame {
  lua_State* L;
  int table;
  int slot;
  size_t element;
  const char* option;
};
std::vector<ElementFrame>& ElementFrames() {
  static std::vector<ElementFrame> frames;
  return frames;
}

// The argument count of the running script function, -1 when unknown.
struct CallArguments {
  lua_State* L = nullptr;
  int count = -1;
};
CallArguments& Arguments() {
  static CallArguments arguments;
  return arguments;
}

// The number of leading arguments that the dispatcher function removed before it called the
// reader of the others.
struct ArgumentShift {
  lua_State* L = nullptr;
  const void* function = nullptr;
  int shift = 0;
};
ArgumentShift& Shift() {
  static ArgumentShift shift;
  return shift;
}

// The C function running on L (its identity), null when there is none.
const void* RunningFunction(lua_State* L) {
  lua_Debug ar;
  if (!lua_getstack(L, 0, &ar) || !lua_checkstack(L, 1)) return nullptr;
  lua_getinfo(L, "f", &ar);
  const void* function = lua_topointer(L, -1);
  lua_pop(L, 1);
  return function;
}

void PushFrame(lua_State* L, int table, size_t element, const char* option) {
  ElementFrames().push_back({L, lua_absindex(L, table), lua_gettop(L) + 1, element, option});
}

void PopFrame() {
  if (!ElementFrames().empty()) ElementFrames().pop_back();
}

// One step of the path: an element number, or a named entry (kind "option" or "field").
struct PathStep {
  size_t element;
  const char* kind;
  const char* name;
};

// A search for a table or userdata among the entries of the tables in lower stack slots, for a
// temporary that a reader pushed without a scope. Bounded in depth and in entries visited, as
// an argument may be a large table; raw, so no metamethod runs.
class ElementSearch {
 public:
  explicit ElementSearch(lua_State* L) : L_(L) {}

  // True when the value at slot is held, at the end of a path, by the table in a lower slot
  // (*found): the path's steps are appended outermost first.
  bool Find(int slot, int* found, std::vector<PathStep>* path) {
    const int type = lua_type(L_, slot);
    if (type != LUA_TTABLE && type != LUA_TUSERDATA) return false;
    for (int s = 1; s < slot; ++s) {
      if (!lua_istable(L_, s)) continue;
      std::vector<PathStep> steps;
      if (Within(s, slot, 1, &steps)) {
        *found = s;
        path->insert(path->end(), steps.begin(), steps.end());
        return true;
      }
    }
    return false;
  }

 private:
  static constexpr int kDepth = 4;
  static constexpr size_t kBudget = 1 << 17;

  // Whether the value on top (just pushed as the entry step of the table) is the target or
  // holds it; pops it.
  bool Holds(int target, int depth, const PathStep& step, std::vector<PathStep>* steps) {
    const int value = lua_gettop(L_);
    bool hit = lua_rawequal(L_, value, target) != 0;
    if (!hit && depth < kDepth && lua_istable(L_, value)) hit = Within(value, target, depth + 1, steps);
    if (hit) steps->insert(steps->begin(), step);
    lua_pop(L_, 1);
    return hit;
  }

  bool Within(int table, int target, int depth, std::vector<PathStep>* steps) {
    if (!lua_checkstack(L_, 4)) return false;
    const size_t n = lua_rawlen(L_, table);
    for (size_t k = 1; k <= n && visited_ < kBudget; ++k, ++visited_) {
      lua_rawgeti(L_, table, static_cast<int>(k));
      if (Holds(target, depth, {k, nullptr, nullptr}, steps)) return true;
    }
    // Named fields ("kappas" of an index list, "val" of a Green's function).
    lua_pushnil(L_);
    while (lua_next(L_, table) != 0) {
      if (++visited_ > kBudget) {
        lua_pop(L_, 2);
        return false;
      }
      if (lua_type(L_, -2) != LUA_TSTRING) {
        lua_pop(L_, 1);
        continue;
      }
      if (Holds(target, depth, {0, "field", lua_tostring(L_, -2)}, steps)) {
        lua_pop(L_, 1);
        return true;
      }
    }
    return false;
  }

  lua_State* L_;
  size_t visited_ = 0;
};

// Whether slot holds a value the running function pushed rather than an argument; a slot above
// the top is an argument the call left out.
bool Temporary(lua_State* L, int slot, int arguments) {
  return arguments >= 0 && slot > arguments && slot <= lua_gettop(L);
}

// The path from the argument down to the value at slot, outermost first ("element 2, 1",
// "option \"Nk\", element 3"), empty when the value is no element being read; arg becomes
// the slot of the outermost table, the argument, or 0 when no argument holds the value.
std::string ElementPath(lua_State* L, int& arg) {
  const std::vector<ElementFrame>& frames = ElementFrames();
  const CallArguments& call = Arguments();
  const int arguments = call.L == L ? call.count : -1;
  std::vector<PathStep> steps;  // innermost first
  ElementSearch search(L);
  int slot = arg;
  size_t next = frames.size();  // frames below this one are still to be matched
  for (int links = 0; links < 64 && slot > 0; ++links) {
    size_t k = next;
    while (k-- > 0 && !(frames[k].L == L && frames[k].slot == slot)) {
    }
    if (k < next) {
      steps.push_back(
          {frames[k].element, frames[k].option != nullptr ? "option" : nullptr, frames[k].option});
      slot = frames[k].table;
      next = k;
      continue;
    }
    if (!Temporary(L, slot, arguments)) break;
    // A temporary that no scope names: an entry of some table further down, or unknown.
    std::vector<PathStep> found;
    int holder = 0;
    if (!search.Find(slot, &holder, &found)) {
      slot = 0;
      break;
    }
    steps.insert(steps.end(), found.rbegin(), found.rend());
    slot = holder;
  }
  if (Temporary(L, slot, arguments)) slot = 0;
  if (steps.empty() && slot == arg) return std::string();
  arg = slot;
  std::string path;
  bool elements = false;  // the last step written was an element number
  for (size_t k = steps.size(); k-- > 0;) {
    if (!path.empty()) path += ", ";
    if (steps[k].kind != nullptr) {
      path += std::string(steps[k].kind) + " \"" + steps[k].name + "\"";
      elements = false;
    } else {
      path += (elements ? "" : "element ") + std::to_string(steps[k].element);
      elements = true;
    }
  }
  return path;
}

// step, when given, is one more step of the path below the value at arg ("field \"kappas\"").
[[noreturn]] void ThrowArgError(lua_State* L, int arg, const std::string& text,
                                const std::string& step = "") {
  if (arg < 0 && -arg <= lua_gettop(L)) arg = lua_absindex(L, arg);
  std::string path = ElementPath(L, arg);
  if (!step.empty()) path += (path.empty() ? "" : ", ") + step;
  const std::string message = path.empty() ? text : path + ": " + text;
  lua_Debug ar;
  if (!lua_getstack(L, 0, &ar)) ThrowScriptError("bad argument #%d (%s)", arg, message.c_str());
  lua_getinfo(L, "n", &ar);
  const std::string name = LuaCalledName(L);
  // A value that no argument could be traced to (a temporary read without a scope) gets no
  // argument number rather than a wrong one.
  if (arg == 0) ThrowScriptError("bad argument to '%s' (%s)", name.c_str(), message.c_str());
  if (arg > 0 && Shift().L == L && Shift().function == RunningFunction(L)) arg += Shift().shift;
  if (ar.namewhat != nullptr && std::strcmp(ar.namewhat, "method") == 0 && arg > 0) {
    --arg;  // the object itself is argument 0 of a method call
    if (arg == 0) ThrowScriptError("calling '%s' on bad self (%s)", name.c_str(), message.c_str());
  }
  ThrowScriptError("bad argument #%d to '%s' (%s)", arg, name.c_str(), message.c_str());
}

const char kAnchorKey[] = "MervixTextAnchors";

constexpr double kDoubleEpsilon = 2.220446049250313e-16;
constexpr double kLadderIndexTolerance = 2.220446049250313e-15;

}  // namespace

std::string LuaNumberText(double value) {
  return NumberText(value);
}

std::string LuaComplexText(Complex16 value) {
  const std::string im = LuaNumberText(value.im);
  return LuaNumberText(value.re) + (im[0] == '-' ? "" : "+") + im + "i";
}

IntegerFault ScriptInteger(double value, IntegerRule rule, long long lo, long long hi, long long* out) {
  if (std::isnan(value)) return IntegerFault::kNotANumber;
  if (std::isinf(value)) return IntegerFault::kInfinite;
  double whole = value;
  double tolerance = -1;  // the fraction a strict read lets go; below 0: every fraction
  switch (rule) {
    case IntegerRule::kCut:
      whole = std::trunc(value);
      break;
    case IntegerRule::kNearest:
      whole = std::nearbyint(value);  // the default rounding mode: ties to even
      break;
    case IntegerRule::kLadderIndex:
      whole = std::trunc(value);
      tolerance = kLadderIndexTolerance;
      break;
    case IntegerRule::kArrayKey:
      whole = std::trunc(value);
      tolerance = (std::fabs(value) + 1) * 10 * kDoubleEpsilon;
      break;
  }
  lo = std::max(lo, -kLargestExactInteger);
  hi = std::min(hi, kLargestExactInteger);
  // The range first: a value beyond it is named for that, whole or not.
  if (!(whole >= static_cast<double>(lo) && whole <= static_cast<double>(hi))) return IntegerFault::kOutside;
  if (tolerance >= 0 && std::fabs(value - whole) > tolerance) return IntegerFault::kNotWhole;
  *out = static_cast<long long>(whole);
  return IntegerFault::kNone;
}

std::string IntegerFaultText(IntegerFault fault, long long lo, long long hi) {
  switch (fault) {
    case IntegerFault::kNone:
      break;
    case IntegerFault::kNotANumber:
      return "not a number";
    case IntegerFault::kInfinite:
      return "infinite";
    case IntegerFault::kNotWhole:
      return "not a whole number";
    case IntegerFault::kOutside:
      return "outside " + std::to_string(std::max(lo, -kLargestExactInteger)) + ".." +
             std::to_string(std::min(hi, kLargestExactInteger));
  }
  return std::string();
}

LuaElementScope::LuaElementScope(lua_State* L, int table, size_t element) {
  PushFrame(L, table, element, nullptr);
}

LuaElementScope::~LuaElementScope() {
  PopFrame();
}

LuaOptionScope::LuaOptionScope(lua_State* L, int table, const char* option) {
  PushFrame(L, table, 0, option);
}

LuaOptionScope::~LuaOptionScope() {
  PopFrame();
}

void luacall_detail::BeginReaders(lua_State* L) noexcept {
  std::vector<ElementFrame>& frames = ElementFrames();
  size_t kept = 0;
  for (const ElementFrame& f : frames)
    if (f.L != L) frames[kept++] = f;
  frames.resize(kept);
  Arguments() = CallArguments{L, lua_gettop(L)};
}

void LuaShiftArgumentNumbers(lua_State* L, int shift) {
  Shift() = ArgumentShift{L, RunningFunction(L), shift};
}

std::string LuaCalledName(lua_State* L) {
  char name[256];
  luacall_detail::CalledName(L, name, sizeof name);
  return name;
}

void LuaArgError(lua_State* L, int arg, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = VFormatText(format, args);
  va_end(args);
  ThrowArgError(L, arg, message);
}

const char* LuaTypeName(lua_State* L, int index) {
  struct ScriptType {
    const char* metatable;
    const char* name;
  };
  static const ScriptType kTypes[] = {
      {kOperatorTypeName, "Operator"},
      {kWaveFunctionTypeName, "Wavefunction"},
      {kSpectraTypeName, "Spectra"},
      {kMatrixTypeName, "Matrix"},
      {kComplexTypeName, "Complex"},
      {kResponseFunctionTypeName, "ResponseFunction"},
      {kTightBindingTypeName, "TightBinding"},
      {kInterpolatingFunctionTypeName, "InterpolatingFunction"},
      {kGaussianRadialFunctionTypeName, "GaussianRadialFunction"},
      {kSparseMatrixTypeName, "SparseMatrix"},
      {kCsrMatrixTypeName, "CSRMatrix"},
      {kStuttgartCtrlTypeName, "StuttgartCTRL"},
      {kStuttgartHamrTypeName, "StuttgartHAMR"},
      {kDresdenFploTypeName, "DresdenFPLO"},
  };
  index = lua_absindex(L, index);
  if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return luaL_typename(L, index);
  const char* name = luaL_typename(L, index);
  for (const ScriptType& type : kTypes) {
    luaL_getmetatable(L, type.metatable);
    const bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 1);
    if (same) {
      name = type.name;
      break;
    }
  }
  lua_pop(L, 1);
  return name;
}

void LuaTypeError(lua_State* L, int arg, const char* expected) {
  ThrowArgError(L, arg, std::string(expected) + " expected, got " + LuaTypeName(L, arg));
}

namespace {

// "the Operator is in use by a running call of 'CreateSpectra'" when the userdata at index is
// borrowed by a call that runs script code, else false.
bool BorrowedText(lua_State* L, int index, char* text, size_t size) {
  char name[256];
  if (!LuaBorrowedBySuspendedCall(L, index, name, sizeof name)) return false;
  std::snprintf(text, size, "the %s is in use by a running call of '%s'", LuaTypeName(L, index), name);
  return true;
}

}  // namespace

void LuaCheckWritable(lua_State* L, int index) {
  if (!luacall_detail::AnyCallSuspended()) return;
  char text[400];
  if (!BorrowedText(L, index, text, sizeof text)) return;
  // An upvalue is the record of a bound method (T.Chop()), which has no argument number.
  if (index < LUA_REGISTRYINDEX) LuaFunctionError(L, "%s", text);
  LuaArgError(L, index, "%s", text);
}

void LuaRefuseFinalisingBorrowed(lua_State* L) {
  if (!luacall_detail::AnyCallSuspended()) return;
  char text[400];
  if (BorrowedText(L, 1, text, sizeof text)) luaL_argerror(L, 1, text);
}

void LuaFunctionError(lua_State* L, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = VFormatText(format, args);
  va_end(args);
  throw ScriptError(LuaCalledName(L) + ": " + message);
}

lua_Number LuaCheckNumber(lua_State* L, int index) {
  int isnum = 0;
  const lua_Number value = lua_tonumberx(L, index, &isnum);
  if (!isnum) LuaTypeError(L, index, "number");
  return value;
}

long long LuaCheckInteger(lua_State* L, int index, IntegerRule rule, long long lo, long long hi) {
  const double value = LuaCheckNumber(L, index);
  long long result = 0;
  const IntegerFault fault = ScriptInteger(value, rule, lo, hi, &result);
  if (fault != IntegerFault::kNone)
    LuaArgError(L, index, "integer expected, got %s (%s)", LuaNumberText(value).c_str(),
                IntegerFaultText(fault, lo, hi).c_str());
  return result;
}

lua_Integer LuaCheckInteger(lua_State* L, int index) {
  return LuaCheckInteger(L, index, IntegerRule::kCut, -kLargestExactInteger, kLargestExactInteger);
}

lua_Unsigned LuaCheckUnsigned(lua_State* L, int index) {
  return static_cast<lua_Unsigned>(LuaCheckInteger(L, index, IntegerRule::kNearest, 0, UINT32_MAX));
}

lua_Unsigned LuaCheckUnsignedModular(lua_State* L, int index) {
  const double value = LuaCheckNumber(L, index);
  long long unused = 0;
  const IntegerFault fault =
      ScriptInteger(value, IntegerRule::kNearest, -kLargestExactInteger, kLargestExactInteger, &unused);
  // Beyond 2^53 every double is whole already; only NaN and the infinities have no residue.
  if (fault == IntegerFault::kNotANumber || fault == IntegerFault::kInfinite)
    LuaArgError(L, index, "integer expected, got %s (%s)", LuaNumberText(value).c_str(),
                IntegerFaultText(fault, 0, 0).c_str());
  // fmod is exact, so the residue is that of the number itself, also beyond 2^53.
  const double period = 4294967296.0;
  double residue = std::fmod(std::nearbyint(value), period);
  if (residue < 0) residue += period;
  return static_cast<lua_Unsigned>(residue);
}

const char* LuaCheckLString(lua_State* L, int index, size_t* length) {
  const char* text = lua_tolstring(L, index, length);
  if (text == nullptr) LuaTypeError(L, index, "string");
  return text;
}

void LuaCheckType(lua_State* L, int index, int type) {
  if (lua_type(L, index) != type) LuaTypeError(L, index, lua_typename(L, type));
}

bool luaL_isudata(lua_State* L, int index, const char* name) {
  return luaL_testudata(L, index, name) != nullptr;
}

void lua_push(lua_State* L, double value) {
  lua_pushnumber(L, value);
}
void lua_push(lua_State* L, const double* value) {
  lua_pushnumber(L, *value);
}
void lua_push(lua_State* L, long long value) {
  lua_pushinteger(L, static_cast<lua_Integer>(value));
}
void lua_push(lua_State* L, int value) {
  lua_pushinteger(L, value);
}
void lua_push(lua_State* L, unsigned int value) {
  lua_pushnumber(L, value);
}
void lua_push(lua_State* L, unsigned short value) {
  lua_pushinteger(L, value);
}
void lua_push(lua_State* L, bool value) {
  lua_pushboolean(L, value ? 1 : 0);
}

void lua_push(lua_State* L, Complex16 value) {
  if (value.im == 0.0)
    lua_pushnumber(L, value.re);
  else
    LuaPushComplexUserdata(L, value);
}

void LuaPushComplexUserdata(lua_State* L, Complex16 value) {
  LuaPushRecord(L, value, kComplexTypeName);
}

void lua_push(lua_State* L, const char* value) {
  lua_pushstring(L, value);
}
void lua_push(lua_State* L, const std::string& value) {
  lua_pushstring(L, value.c_str());
}
void lua_push(lua_State* L, const std::string* value) {
  lua_pushstring(L, value->c_str());
}

void lua_check(lua_State* L, int index, double& value) {
  value = LuaCheckNumber(L, index);
}

void lua_check(lua_State* L, int index, int& value) {
  value = static_cast<int>(LuaCheckInteger(L, index, IntegerRule::kCut, INT32_MIN, INT32_MAX));
}

void lua_check(lua_State* L, int index, unsigned int& value) {
  value = static_cast<unsigned>(LuaCheckInteger(L, index, IntegerRule::kNearest, 0, UINT32_MAX));
}

void lua_check(lua_State* L, int index, unsigned short& value) {
  value = static_cast<unsigned short>(LuaCheckInteger(L, index, IntegerRule::kNearest, 0, UINT16_MAX));
}

void lua_check(lua_State* L, int index, bool& value) {
  if (lua_type(L, index) != LUA_TBOOLEAN)
    LuaFunctionError(L, "Error: Expected a boolean at position %d", index);
  value = lua_toboolean(L, index) != 0;
}

void lua_check(lua_State* L, int index, std::string& value) {
  value = LuaCheckLString(L, index);
}

bool LuaToComplex(lua_State* L, int index, Complex16* value) {
  if (const void* block = luaL_testudata(L, index, kComplexTypeName)) {
    std::memcpy(value, block, sizeof(Complex16));
    return true;
  }
  int isnum = 0;
  const double re = lua_tonumberx(L, index, &isnum);
  if (!isnum) return false;
  value->re = re;
  value->im = 0.0;
  return true;
}

void lua_check(lua_State* L, int index, Complex16& value) {
  if (!LuaToComplex(L, index, &value)) LuaTypeError(L, index, "number or Complex");
}

bool luaL_isType(lua_State* L, int index, const double&) {
  return lua_isnumber(L, index) != 0;
}

bool luaL_isType(lua_State* L, int index, const Complex16&) {
  return luaL_isudata(L, index, kComplexTypeName) || lua_isnumber(L, index) != 0;
}

bool luaL_isType(lua_State* L, int index, const std::string&) {
  return lua_isstring(L, index) != 0;
}

int luaKZR_fulltablelen(lua_State* L, int index) {
  index = lua_absindex(L, index);
  int count = 0;
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    ++count;
    lua_pop(L, 1);
  }
  return count;
}

void lua_getfield(lua_State* L, int index, const std::string& key) {
  lua_getfield(L, index, key.c_str());
}

namespace {

// Runs under lua_pcall: pushes arg1[key] (key a light userdata holding the C string) as the
// interpreter indexes, __index included.
int IndexedField(lua_State* L) {
  const char* key = static_cast<const char*>(lua_touserdata(L, 2));
  lua_settop(L, 1);
  lua_getfield(L, 1, key);
  return 1;
}

// The text of the error value on top: a string or number as it is, anything else by its type.
std::string ErrorValueText(lua_State* L) {
  const int type = lua_type(L, -1);
  if (type == LUA_TSTRING || type == LUA_TNUMBER) return lua_tostring(L, -1);
  return std::string("error object is a ") + luaL_typename(L, -1) + " value";
}

}  // namespace

void LuaField(lua_State* L, int table, const char* key) {
  if (!lua_istable(L, table)) {
    lua_pushnil(L);
    return;
  }
  table = lua_absindex(L, table);
  if (!lua_checkstack(L, 4)) LuaFunctionError(L, "stack overflow while reading the field \"%s\"", key);
  // A value the table holds, or a table without a metatable: the raw read is the whole answer.
  lua_pushstring(L, key);
  lua_rawget(L, table);
  if (!lua_isnil(L, -1) || !lua_getmetatable(L, table)) return;
  lua_pop(L, 2);
  lua_pushcfunction(L, IndexedField);
  lua_pushvalue(L, table);
  lua_pushlightuserdata(L, const_cast<char*>(key));
  if (LuaProtectedCall(L, 2, 1) == LUA_OK) return;
  const std::string message = ErrorValueText(L);
  lua_pop(L, 1);
  ThrowArgError(L, table, message, std::string("field \"") + key + "\"");
}

int LuaProtectedCall(lua_State* L, int nargs, int nresults) {
  // The script code may run script functions of ours, which start calls of their own: the
  // element frames and the call's notes are kept aside until it returns.
  const std::vector<ElementFrame> frames = ElementFrames();
  const CallArguments arguments = Arguments();
  const ArgumentShift shift = Shift();
  const bool suspended = luacall_detail::SuspendCall(L);
  const int status = lua_pcall(L, nargs, nresults, 0);
  luacall_detail::ResumeCall(L, suspended);
  ElementFrames() = frames;
  Arguments() = arguments;
  Shift() = shift;
  return status;
}

void LuaRawField(lua_State* L, int table, const char* key) {
  if (!lua_istable(L, table)) {
    lua_pushnil(L);
    return;
  }
  table = lua_absindex(L, table);
  lua_pushstring(L, key);
  lua_rawget(L, table);
}

void LuaRawGlobal(lua_State* L, const char* name) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  lua_pushstring(L, name);
  lua_rawget(L, -2);
  lua_remove(L, -2);
}

void lua_pushstring(lua_State* L, const std::string& text) {
  lua_pushstring(L, text.c_str());
}

const char* LuaAnchoredText(lua_State* L, int ownerIndex, int valueIndex) {
  const int type = lua_type(L, valueIndex);
  if (type == LUA_TSTRING) {
    // Script code run later in the call may take the text out of its table.
    LuaAnchor(L, valueIndex);
    return lua_tostring(L, valueIndex);
  }
  if (type != LUA_TNUMBER) return nullptr;
  ownerIndex = lua_absindex(L, ownerIndex);
  lua_pushvalue(L, valueIndex);
  const char* text = lua_tostring(L, -1);
  LuaAnchor(L, -1);
  // registry[kAnchorKey] is a table with weak keys: owner -> list of converted texts.
  lua_getfield(L, LUA_REGISTRYINDEX, kAnchorKey);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kAnchorKey);
  }
  lua_pushvalue(L, ownerIndex);
  lua_rawget(L, -2);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, ownerIndex);
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
  }
  lua_pushvalue(L, -3);
  lua_rawseti(L, -2, static_cast<int>(lua_rawlen(L, -2)) + 1);
  lua_pop(L, 3);
  return text;
}
