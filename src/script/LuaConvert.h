// Conversion between script values and the system's values: pushers, checked readers that
// raise script errors, tests without errors, and the userdata ownership helpers.
//
// Every reader here reports bad input by throwing ScriptError (never by a Lua error), so
// they are called inside LuaCall (script/LuaCall.h) and may hold C++ objects freely. The
// argument errors carry the interpreter's own wording: "bad argument #2 to 'F' (number
// expected, got string)".
#pragma once

#include <cstdint>
#include <cstring>
#include <lua.hpp>
#include <string>
#include <type_traits>

#include "core/Complex.h"
#include "script/LuaCall.h"

// ---- Errors ---------------------------------------------------------------------------

// The name by which the script called the running C function ("?" when unknown).
std::string LuaCalledName(lua_State* L);
// Throws "bad argument #arg to 'name' (message)", adjusted for method calls as the
// interpreter's luaL_argerror does.
[[noreturn]] void LuaArgError(lua_State* L, int arg, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// The type of the value at index as a script sees it: the script type of a userdata with a
// type's metatable ("Wavefunction", "Operator", ...), else the interpreter's type name.
const char* LuaTypeName(lua_State* L, int index);
// Throws "bad argument #arg to 'name' (expected expected, got <type of the value>)".
[[noreturn]] void LuaTypeError(lua_State* L, int arg, const char* expected);
// While a reader reads element k of a table, an argument error about the value it reads names
// the argument that holds the table and the element: "bad argument #2 to 'F' (element 3: number
// expected, got string)"; within nested tables the path, outermost first ("element 2, 1"). A
// scope is opened just before the element is pushed: the element's stack slot links it to the
// scope of the table that holds it, so every level of a nested read needs its own scope for the
// path to reach the argument. The frames live on the main thread's interpreter only, as every
// reader does.
class LuaElementScope {
 public:
  LuaElementScope(lua_State* L, int table, size_t element);
  ~LuaElementScope();
  LuaElementScope(const LuaElementScope&) = delete;
  LuaElementScope& operator=(const LuaElementScope&) = delete;
};
// The same for the value of an option of the option list at table: errors about it read
// "bad argument #4 to 'F' (option "NE": number expected, got table)". The name must outlive
// the scope.
class LuaOptionScope {
 public:
  LuaOptionScope(lua_State* L, int table, const char* option);
  ~LuaOptionScope();
  LuaOptionScope(const LuaOptionScope&) = delete;
  LuaOptionScope& operator=(const LuaOptionScope&) = delete;
};

// For a dispatcher that removes its own leading arguments before it calls, in its own frame, the
// function that reads the rest: argument errors raised while the dispatcher runs name argument k
// "#k + shift", as the script wrote the call, until it sets another shift.
void LuaShiftArgumentNumbers(lua_State* L, int shift);

// Throws "name: message" with the name of the running script function.
[[noreturn]] void LuaFunctionError(lua_State* L, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// ---- The luaL_check* family without longjmps -------------------------------------------

// A number for messages as NumberText (core/TextHelpers.h) writes it: it reads back as the same
// double (169.99999999999997, never 170); NaN as "nan", the infinities as "inf" and "-inf".
std::string LuaNumberText(double value);
// A complex number for messages, both parts as LuaNumberText writes them: "1+infi", "0-2i", "nan+nani".
std::string LuaComplexText(Complex16 value);

lua_Number LuaCheckNumber(lua_State* L, int index);
const char* LuaCheckLString(lua_State* L, int index, size_t* length = nullptr);
void LuaCheckType(lua_State* L, int index, int type);

// ---- Integers --------------------------------------------------------------------------
//
// How a number becomes an integer. The interpreter's own conversions on this platform cut a
// signed read toward zero (luaL_checkinteger: 169.99999999999997 is 169) and round an unsigned
// read to the nearest integer, ties to even (luaL_checkunsigned: 127.5 is 128, 2.5 is 2, -0.5 is
// 0). The readers keep those conversions, which scripts rely on for counts computed in floating
// point, and refuse only what has no integer of the range: NaN, the infinities and values outside
// the range (which the interpreter would wrap into their low bits).
enum class IntegerRule {
  kCut,      // toward zero: signed reads, counts and sizes, option integers, the maths functions
  kNearest,  // to nearest, ties to even: unsigned reads and arrays, colours, kappas read as unsigned
  // The two strict index reads: cut toward zero, and refused (kNotWhole) when the cut takes more
  // than rounding noise away.
  kLadderIndex,  // a mode in a term list of NewOperator: a fraction above 2.220446049250313e-15
  kArrayKey,     // an integer key of a matrix userdata: a fraction above (|k| + 1) 10 eps
};

// What keeps a number from being an integer of a range.
enum class IntegerFault { kNone, kNotANumber, kInfinite, kNotWhole, kOutside };

// Every whole number up to 2^53 in magnitude has a double of its own; ranges are clamped to it.
inline constexpr long long kLargestExactInteger = 9007199254740992LL;

// value converted by rule, and held against [lo, hi] (clamped to +-2^53); kNone with *out set, or
// the fault. The comparisons are made in floating point, so no conversion is ever undefined.
IntegerFault ScriptInteger(double value, IntegerRule rule, long long lo, long long hi, long long* out);
// What is wrong, for messages: "not a number", "infinite", "not a whole number", "outside lo..hi".
std::string IntegerFaultText(IntegerFault fault, long long lo, long long hi);

// The one reader of integer arguments, table elements and option values: a number (or numeric
// string) converted by rule into [lo, hi]. Anything else raises "bad argument #i to 'F' (integer
// expected, got x (what is wrong))" with x as given: "got 0/0" reads "got nan (not a number)",
// "got 4294967295 (outside 1..4294967294)".
long long LuaCheckInteger(lua_State* L, int index, IntegerRule rule, long long lo, long long hi);

// The interpreter's checks by their names:
// luaL_checkinteger: cut toward zero, |x| up to 2^53.
lua_Integer LuaCheckInteger(lua_State* L, int index);
// luaL_checkunsigned: to nearest, 0 to 4294967295 (refused outside, never wrapped).
lua_Unsigned LuaCheckUnsigned(lua_State* L, int index);
// A signed read (cut toward zero) of a mode index, a count or a size within [lo, hi].
inline long long LuaCheckIntegerInRange(lua_State* L, int index, long long lo, long long hi) {
  return LuaCheckInteger(L, index, IntegerRule::kCut, lo, hi);
}
// The seed of math.randomseed, read as the standard randomseed reads it: to nearest and modulo
// 2^32 (-1 gives 4294967295, 1.5 gives 2); only NaN and the infinities are refused.
lua_Unsigned LuaCheckUnsignedModular(lua_State* L, int index);

// ---- Userdata records ------------------------------------------------------------------

// True when the value is a userdata whose metatable is the one registered under name.
bool luaL_isudata(lua_State* L, int index, const char* name);

// Pushes a new userdata holding a copy of the record (its heap members not copied) and
// gives it the metatable registered under meta once the content is complete. From then
// on the userdata's finaliser owns the record's members: the caller must not free them.
template <class T>
T* LuaPushRecord(lua_State* L, const T& record, const char* meta) {
  static_assert(std::is_trivially_copyable<T>::value, "records travel by value");
  void* block = lua_newuserdata(L, sizeof(T));
  std::memcpy(block, &record, sizeof(T));
  luaL_setmetatable(L, meta);
  return static_cast<T*>(block);
}

// A pointer into the userdata of type meta at index, valid until the running call ends (the
// userdata is anchored and noted as borrowed for it, LuaBorrow in script/LuaCall.h); any other
// value raises "bad argument #i to 'F' (meta expected, got ...)". The pointer is for reading:
// a function that changes or frees the record in place takes it with LuaCheckRecordForWriting.
template <class T>
T* LuaCheckRecord(lua_State* L, int index, const char* meta) {
  void* block = luaL_testudata(L, index, meta);
  if (block == nullptr) LuaTypeError(L, index, meta);
  LuaBorrow(L, index, block);
  return static_cast<T*>(block);
}

// Refuses a change in place of the record of the userdata at index while a call that runs script
// code at this moment holds a pointer into it (the script code of a field read, a callback or a
// collection must not change or empty what the call has checked): "bad argument #i to 'F' (the
// Operator is in use by a running call of 'CreateSpectra')", or, for the record a bound method
// works on (an upvalue), "F: the Operator is in use by ...". Nothing is changed by a refusal.
void LuaCheckWritable(lua_State* L, int index);

// LuaCheckRecord for a function that changes or frees the record in place (a setter, an in-place
// method, an engine call that writes into its argument), refused as LuaCheckWritable says.
template <class T>
T* LuaCheckRecordForWriting(lua_State* L, int index, const char* meta) {
  T* record = LuaCheckRecord<T>(L, index, meta);
  LuaCheckWritable(L, index);
  return record;
}

// The finalisers' reader: the record of argument 1 when it is a userdata of type meta, else null.
// A script that calls the finaliser ("__gc") by hand on a record that a running call has borrowed
// gets the interpreter's error "bad argument #1 to '__gc' (the Operator is in use by a running call
// of 'CreateSpectra')" and the record stays whole for its collection; the collector itself never
// finalises a borrowed record, which the call keeps reachable. Raises a Lua error, so it comes
// first in the finaliser, before anything with a destructor lives.
void LuaRefuseFinalisingBorrowed(lua_State* L);
template <class T>
T* LuaFinalisedRecord(lua_State* L, const char* meta) {
  void* block = luaL_testudata(L, 1, meta);
  if (block != nullptr) LuaRefuseFinalisingBorrowed(L);
  return static_cast<T*>(block);
}

// A copy of the record in the userdata: its members stay owned by the userdata and are
// only borrowed for the duration of the call.
template <class T>
T LuaBorrowRecord(lua_State* L, int index, const char* meta) {
  T copy;
  std::memcpy(static_cast<void*>(&copy), LuaCheckRecord<T>(L, index, meta), sizeof(T));
  return copy;
}

// ---- Single values ---------------------------------------------------------------------

void lua_push(lua_State* L, double value);
void lua_push(lua_State* L, const double* value);
void lua_push(lua_State* L, long long value);
void lua_push(lua_State* L, int value);
void lua_push(lua_State* L, unsigned int value);
void lua_push(lua_State* L, unsigned short value);
void lua_push(lua_State* L, bool value);
// A plain number when the imaginary part compares equal to zero (also -0), else a
// Complex userdata (NaN included).
void lua_push(lua_State* L, Complex16 value);
// Always a Complex userdata, also for a zero imaginary part.
void LuaPushComplexUserdata(lua_State* L, Complex16 value);
void lua_push(lua_State* L, const char* value);
void lua_push(lua_State* L, const std::string& value);
void lua_push(lua_State* L, const std::string* value);

void lua_check(lua_State* L, int index, double& value);
// int as luaL_checkinteger (cut toward zero), the unsigned types as luaL_checkunsigned (to nearest),
// each refused outside its type.
void lua_check(lua_State* L, int index, int& value);
void lua_check(lua_State* L, int index, unsigned int& value);
void lua_check(lua_State* L, int index, unsigned short& value);
void lua_check(lua_State* L, int index, bool& value);         // a boolean only
void lua_check(lua_State* L, int index, std::string& value);  // up to the first NUL
void lua_check(lua_State* L, int index, Complex16& value);    // number or Complex

// A number (or numeric string) as (x, 0), a Complex userdata as its value; false
// for anything else.
bool LuaToComplex(lua_State* L, int index, Complex16* value);

bool luaL_isType(lua_State* L, int index, const double& dummy);
bool luaL_isType(lua_State* L, int index, const Complex16& dummy);
bool luaL_isType(lua_State* L, int index, const std::string& dummy);

// ---- Tables and strings ----------------------------------------------------------------

// Number of key/value pairs of the table, array and hash parts together.
int luaKZR_fulltablelen(lua_State* L, int index);
void lua_getfield(lua_State* L, int index, const std::string& key);
// Pushes table[key] as the script reads it, __index included (nil when the value at table is
// not a table). The metamethod runs in a protected call, so that readers may hold C++ objects:
// an error it raises is thrown as the argument error "bad argument #2 to 'F' (field "kappas":
// <its message>)".
void LuaField(lua_State* L, int table, const char* key);
// Pushes table[key] without metamethods (nil when the value at table is not a table), for the
// lookups that must not run the script's code.
void LuaRawField(lua_State* L, int table, const char* key);
// Pushes the global variable name as the globals table holds it, without metamethods.
void LuaRawGlobal(lua_State* L, const char* name);
void lua_pushstring(lua_State* L, const std::string& text);

// The text of the value at valueIndex (a string, or a number converted to its text), kept
// alive until the running call ends (LuaAnchor), whatever script code run meanwhile does with
// the table that holds it, and a converted number as long as the table at ownerIndex lives: it
// is anchored to that table in the registry, so the pointer does not dangle once the stack slot
// that held the converted copy is gone. Null when the value is neither string nor number.
const char* LuaAnchoredText(lua_State* L, int ownerIndex, int valueIndex);
