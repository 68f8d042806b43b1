// Script functions on whole lists of states: Orthonormalize (states or the rows or columns of a
// matrix), Expand, ExpandToBasis, EvolveToGroundstate and the file reader Osk.ReadWavefunction.
#include "bindings/LuaWaveFunctionLists.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bindings/LuaMatrix.h"
#include "bindings/LuaOperator.h"
#include "bindings/LuaWavefunction.h"
#include "core/CompactMatrix.h"
#include "core/CompactMatrixOrthogonalize.h"
#include "groundstate/LanczosGroundState.h"
#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaLayer.h"
#include "script/LuaOptions.h"
#include "script/ScriptTypeNames.h"
#include "wavefunction/GramSchmidt.h"
#include "wavefunction/Lowdin.h"
#include "wavefunction/WaveFunctionConstruction.h"
#include "wavefunction/WaveFunctionFiles.h"

namespace {

// Records made here until the script's userdata take them over; whatever is still held when
// the scope ends (an error on the way) is released.
class OwnedStates {
 public:
  // The records start value-initialised, with ValueRe and KeyList null until a copy or a kernel
  // fills them. The destructor relies on these two pointers to tell which records hold storage.
  explicit OwnedStates(unsigned n) : records_(n) {}
  ~OwnedStates() {
    for (WaveFunctionType& r : records_)
      if (r.ValueRe != nullptr || r.KeyList != nullptr) WaveFunctionFree(&r);
  }
  // A copied object would hold the same raw pointers and release the storage a second time.
  OwnedStates(const OwnedStates&) = delete;
  OwnedStates& operator=(const OwnedStates&) = delete;
  // The vector never changes size after construction, so this pointer stays valid as long as the
  // object does.
  WaveFunctionType* data() { return records_.data(); }
  // Records n.. are stale copies of moved or released ones: forget them without releasing.
  void Forget(unsigned n) {
    // Assigning an empty record drops the pointers without freeing them: with 5 records and n = 3,
    // records 3 and 4 are skipped by the destructor.
    for (size_t i = n; i < records_.size(); ++i) records_[i] = WaveFunctionType{};
  }
  // Hands records 0..n-1 to new userdata in a new table; the rest are released.
  void Push(lua_State* L, unsigned n) {
    // The records are blanked only after the push, since the push reads them; from then on the
    // destructor passes over them and the userdata alone own the storage.
    LuaPushTable_WaveFunctionType(L, records_.data(), n);
    for (unsigned i = 0; i < n; ++i) records_[i] = WaveFunctionType{};
  }

 private:
  std::vector<WaveFunctionType> records_;
};

// The states of the list at index, as pointers to the userdata's records (the list keeps
// them alive). An element that is not a state raises the standard argument error.
std::vector<const WaveFunctionType*> CheckStates(lua_State* L, int index) {
  // The length is the raw one, so only the list part counts and keys outside it are ignored. Lua
  // positions run from 1 and the vector from 0, hence the i + 1 below.
  const unsigned n = static_cast<unsigned>(lua_rawlen(L, index));
  std::vector<const WaveFunctionType*> states(n);
  for (unsigned i = 0; i < n; ++i) {
    const LuaElementScope element(L, index, i + 1);
    lua_rawgeti(L, index, static_cast<int>(i) + 1);
    states[i] = LuaCheckWaveFunction(L, -1);
    lua_pop(L, 1);
  }
  return states;
}

// The values here apply when the script gives no options. For a list of states the order is
// checked but has no effect; only the matrix branch reads it.
struct OrthonormalizeOptions {
  const char* method = "Lowdin";
  const char* order = "Row";
  double singular = 1e-12;
  bool reduce = true;
};

void ReadOrthonormalizeOptions(lua_State* L, OrthonormalizeOptions* o) {
  if (LuaTestOptionsList(L, 2) == 0)
    ThrowScriptError(
        "Second argument of Orthogonalize is optional but iff given should be a list of options.\n");
  // Each entry ties a key and a type name to the variable that receives the value, so the type
  // name has to match the C++ type of the field. The null entry ends the list.
  LuaOptionsType options[] = {{"Method", "char*", &o->method},
                              {"Order", "char*", &o->order},
                              {"SingularValue", "double", &o->singular},
                              {"ReduceDimension", "bool", &o->reduce},
                              {nullptr, nullptr, nullptr}};
  if (LuaCheckOptions(L, 2, options) != 0) ThrowScriptError("Error in Orthogonalize, out of memory\n");
  // The spelling is compared exactly, capitals included. The later code depends on this check: it
  // tests only for GramSchmidt and for Row, and takes anything else to be Lowdin or Column.
  if (std::strcmp(o->method, "Lowdin") != 0 && std::strcmp(o->method, "GramSchmidt") != 0)
    ThrowScriptError(
        "Error Orthogonalize Option \"Method\" should either be \"Lowdin\" (standard) or \"GramSchmidt\" "
        "and not\"%s\"\n",
        o->method);
  if (std::strcmp(o->order, "Row") != 0 && std::strcmp(o->order, "Column") != 0)
    ThrowScriptError(
        "Error Orthogonalize Option \"Order\" should either be \"Row\" (standard) or \"Column\" and "
        "not\"%s\"\n",
        o->order);
}

// Works on a copy of the matrix read from the script's table and pushes the outcome as a new
// table, so the argument itself is not changed.
void OrthonormalizeMatrix(lua_State* L, const OrthonormalizeOptions& o) {
  CompactMatrixType* read = luaL_checkCompactMatrix(L, 1);
  // Zeroed before the release guard is set up, because the finite check below can raise an error
  // while nothing has been copied yet, and the guard then frees this empty record.
  CompactMatrixType copy{};
  struct Release {
    CompactMatrixType* read;
    CompactMatrixType* copy;
    ~Release() {
      FreeCompactMatrixIncludingPointer(read);
      FreeCompactMatrix(copy);
    }
  } release{read, &copy};
  // An infinite element comes back as the identity and a NaN one as complex NaN, both as success.
  if (!CompactMatrixIsFinite(*read))
    ThrowScriptError("Error in Orthonormalize: the matrix (argument 1) holds a NaN or infinite element\n");
  LuaRetryAfterCollection(L, "Not able to initialize matrix. Probably ran outoff memory on a bad moment\n",
                          [&] { return CompactMatrixCopy(*read, &copy); });
  // Two independent choices, method and order, select one of four kernels. They share one
  // signature and change copy in place, with the singular value threshold and the reduce flag
  // passed on unchanged.
  const bool gram = std::strcmp(o.method, "GramSchmidt") == 0;
  const bool row = std::strcmp(o.order, "Row") == 0;
  int failed;
  if (row)
    failed = gram ? CompactMatrixGramSchmidtOrthogonalizeRow(&copy, o.singular, o.reduce)
                  : CompactMatrixSVDOrthogonalizeRow(&copy, o.singular, o.reduce);
  else
    failed = gram ? CompactMatrixGramSchmidtOrthogonalizeCol(&copy, o.singular, o.reduce)
                  : CompactMatrixSVDOrthogonalizeCol(&copy, o.singular, o.reduce);
  if (failed != 0) ThrowScriptError("Failure in Orthogonalize Sorry\n");
  // The guard frees copy right after this, so the pushed table cannot depend on its storage.
  LuaPushTable_CompactMatrixType(L, &copy);
}

// Both orthonormalisations work on deep copies: the mixed-kind dispatchers make real members
// complex in place, which must not reach the script's states.
void OrthonormalizeStates(lua_State* L, const OrthonormalizeOptions& o) {
  const std::vector<const WaveFunctionType*> states = CheckStates(L, 1);
  // Not const, because the kernels receive its address and may lower it when states are dropped;
  // after the kernel call it is the number of valid results.
  unsigned n = static_cast<unsigned>(states.size());
  // The kernels work in the first state's modes: a state with other mode counts would be dropped
  // without a word.
  for (unsigned i = 1; i < n; ++i)
    if (states[i]->NFermion != states[0]->NFermion || states[i]->NBoson != states[0]->NBoson)
      ThrowScriptError(
          "Error in Orthonormalize: wavefunction %u has %u fermion and %u boson modes, the first %u fermion "
          "and %u boson modes\n",
          i + 1, states[i]->NFermion, states[i]->NBoson, states[0]->NFermion, states[0]->NBoson);
  // Declared before the copying starts, so that when copy i fails the copies 0 to i - 1 are
  // released as the error leaves the function.
  OwnedStates copies(n);
  for (unsigned i = 0; i < n; ++i)
    if (WaveFunctionCopy(*states[i], &copies.data()[i]) != 0)
      ThrowScriptError(
          "Failure in Orthogonalize, not able to initialize list of orthogonal functions.\nOut of memory on "
          "a "
          "bad moment?\n");
  if (std::strcmp(o.method, "GramSchmidt") == 0) {
    const int failed = WaveFunctionListOrthogonalizeDifferentBasis(copies.data(), &n, o.singular, o.reduce);
    // This must come before the failure check: the error would otherwise run the destructor over
    // the stale records from n on and release their storage twice.
    copies.Forget(n);
    if (failed != 0) ThrowScriptError("Failure in Orthogonalize Sorry\n");
    copies.Push(L, n);
    return;
  }
  // Unlike Gram-Schmidt, which works inside copies, this kernel writes to a second list. The input
  // copies stay owned by copies and are released on return, while only result is handed to the
  // script.
  OwnedStates result(n);
  const int failed =
      WaveFunctionListSVDOrthogonalizeDifferentBasis(copies.data(), result.data(), &n, o.singular, o.reduce);
  result.Forget(n);
  if (failed != 0) ThrowScriptError("Failure in Orthogonalize Sorry\n");
  result.Push(L, n);
}

int LuaOrthonormalize(lua_State* L) {
  return LuaCall(L, "Orthonormalize", [&] {
    // A full collection runs before the copies are made, so storage of unreachable objects can be
    // released first. The arguments are on the stack and survive it.
    LuaCollectGarbage(L, LUA_GCCOLLECT);
    const int nargs = lua_gettop(L);
    if (nargs > 2) ThrowScriptError("Orthogonalize called with %d arguments. One or Two expected\n", nargs);
    OrthonormalizeOptions o;
    if (nargs == 2) ReadOrthonormalizeOptions(L, &o);
    LuaCheckType(L, 1, LUA_TTABLE);
    // The first element alone decides the branch: a table means a matrix given by rows, userdata a
    // list of states. An empty list yields nil here and ends in the error below. The raw read
    // ignores metamethods.
    lua_rawgeti(L, 1, 1);
    const int first = lua_type(L, -1);
    lua_pop(L, 1);
    if (first == LUA_TTABLE) {
      OrthonormalizeMatrix(L, o);
    } else if (first == LUA_TUSERDATA) {
      OrthonormalizeStates(L, o);
    } else {
      ThrowScriptError(
          "First argument of Orthogonalize should either be a table of wave-functions or a rectangular "
          "matrix "
          "(table of tables of equal lenght).\n");
    }
    return 1;
  });
}

// Upper limit on the modes in one Expand call. The number of results doubles with each mode, so 24
// modes already mean 16777216 records.
constexpr unsigned kMaxExpandModes = 24;

int LuaWavefunctionExpand(lua_State* L) {
  return LuaCall(L, "Expand", [&] {
    const int nargs = lua_gettop(L);
    if (nargs != 2)
      ThrowScriptError("Error in Expand(psi,index) two arguments expected, recieved (%d)\n", nargs);
    const WaveFunctionType* psi = LuaCheckWaveFunction(L, 1);
    LuaCheckType(L, 2, LUA_TTABLE);
    const unsigned n = static_cast<unsigned>(lua_rawlen(L, 2));
    // Tested before the mode list is read and before the shift below, which is defined only for n
    // less than the 32 bits of the unsigned value.
    if (n > kMaxExpandModes)
      ThrowScriptError(
          "Error in Expand(psi,index). Expanding a wavefunction in determinants yields 2^N new functions for "
          "N=%d this would not fit in your memory\n",
          static_cast<int>(n));
    const std::vector<uint16_t> modes = LuaCheckModeList(L, 2);
    // One function for each way of occupying the n listed modes: 3 modes give 8 functions, and an
    // empty list gives 1.
    const unsigned count = 1u << n;
    OwnedStates parts(count);
    if (WaveFunctionExpand(*psi, modes.data(), n, parts.data()) != 0)
      ThrowScriptError(
          "Error in Expand(psi,index). Not able to expand a function with %u determinants in %u modes into "
          "%u "
          "functions\n",
          static_cast<unsigned>(psi->N), n, count);
    parts.Push(L, count);
    LuaCollectorStep(L);
    return 1;
  });
}

int LuaWaveFunctionToDeterminantBasis(lua_State* L) {
  return LuaCall(L, "ExpandToBasis", [&] {
    const int nargs = lua_gettop(L);
    if (nargs != 1)
      ThrowScriptError("Error in ExpandToBasis(psi) one argument expected, recieved (%d)\n", nargs);
    const WaveFunctionType* psi = LuaCheckWaveFunction(L, 1);
    // One result per determinant, so a function of 5 determinants comes back as a list of 5
    // functions.
    const unsigned count = static_cast<unsigned>(psi->N);
    OwnedStates parts(count);
    if (WaveFunctionExpandToDeterminantBasis(*psi, parts.data()) != 0)
      ThrowScriptError(
          "Error in ExpandToBasis(psi). Out off memory when expanding a function with %d determinants into "
          "seperate functions\n",
          static_cast<int>(count));
    parts.Push(L, count);
    LuaCollectorStep(L);
    return 1;
  });
}

// A file that cannot be read raises an error naming the path: the new userdata then holds no
// storage and is never handed to the script.
int LuaFileReadWavefunction(lua_State* L) {
  return LuaCall(L, "ReadWavefunction", [&] {
    const int nargs = lua_gettop(L);
    if (nargs < 1 || nargs > 2)
      ThrowScriptError(
          "Error in FileReadWaveFunction(arg).\n The arguments should at least contain the file name.");
    const char* path = LuaCheckLString(L, 1);
    // Key width used when the script gives none; the entry for NBitsKey below carries the bounds 1
    // and 31.
    uint32_t bits = 16;
    bool binary = false;
    if (nargs == 2) {
      LuaOptionsType options[] = {
          {"NBitsKey", "uint32_t", &bits, 1, 31}, {"Binary", "bool", &binary}, {nullptr, nullptr, nullptr}};
      if (LuaCheckOptions(L, 2, options) != 0) ThrowScriptError("Error in ReadWavefunction, out of memory\n");
    }
    // Drops the options table, whose values are already in bits and binary. The path string stays
    // at position 1, which keeps the path pointer valid during the read and for the error message.
    lua_settop(L, 1);
    WaveFunctionType* fn = LuaPushWaveFunction(L);
    // Set before the read, because the reader gets the record with the key width already in it.
    fn->NBitsKey = bits;
    const int failed =
        binary ? FileReadWaveFunctionPlainBinary(fn, path) : FileReadWaveFunctionPlain(fn, path);
    if (failed != 0) {
      // A failed read may leave the record partly filled. Its storage is released here and the
      // record blanked, so that the finaliser of the userdata does not release the same pointers
      // again.
      if (fn->ValueRe != nullptr || fn->KeyList != nullptr) WaveFunctionFree(fn);
      *fn = WaveFunctionType{};
      ThrowEngineFailure("Error in ReadWavefunction, could not read a wave function from \"%s\"\n", path);
    }
    return 1;
  });
}

// The states to relax: the userdata's own records, so every state stays valid whatever
// happens between two solves.
std::vector<WaveFunctionType*> CheckEvolveStates(lua_State* L, const OperatorType& H) {
  // Accepts either one state or a list of states and returns pointers in list order, which is the
  // order in which they are relaxed. Every check runs before the first solve, so a bad element
  // leaves all states untouched.
  std::vector<WaveFunctionType*> states;
  if (lua_type(L, 2) == LUA_TTABLE) {
    const unsigned n = static_cast<unsigned>(lua_rawlen(L, 2));
    for (unsigned i = 0; i < n; ++i) {
      const LuaElementScope element(L, 2, i + 1);
      lua_rawgeti(L, 2, static_cast<int>(i) + 1);
      states.push_back(LuaCheckWaveFunctionForWriting(L, -1));
      lua_pop(L, 1);
    }
  } else {
    states.push_back(LuaCheckWaveFunctionForWriting(L, 2));
  }
  for (WaveFunctionType* psi : states) LuaCheckSameModes(H, *psi, "EvolveToGroundstate");
  // A state listed twice would be changed under the copy kept of it as a lower state.
  for (size_t k = 1; k < states.size(); ++k)
    for (size_t j = 0; j < k; ++j)
      if (states[k] == states[j] || states[k]->ValueRe == states[j]->ValueRe)
        ThrowScriptError("Error in EvolveToGroundstate, the function \"%.255s\" is at position %d and %d\n",
                         states[k]->Name, static_cast<int>(j) + 1, static_cast<int>(k) + 1);
  return states;
}

// State i is relaxed orthogonal to the states before it; a solve that fails or is refused
// raises an error naming the state, the states before it keep their results.
int LuaEvolveToGroundstate(lua_State* L) {
  return LuaCall(L, "EvolveToGroundstate", [&] {
    const int nargs = lua_gettop(L);
    if (nargs < 2 || nargs > 3)
      ThrowScriptError("Error EvolveToGroundstate called with %d arguments, 2 or 3 expected\n", nargs);
    const OperatorType* H = LuaCheckOperator(L, 1);
    // All solves share this variable and receive its address, so a value that one solve stores in
    // it is what the next one starts from.
    double epsilon = 2.220446049250313e-12;
    double zero = 2.220446049250313e-14;
    // Holds the arrays that reading the Restrictions option may allocate, and frees them on each
    // way out, an error from a solve included.
    struct Restrictions {
      DeterminantRestrictionType r{};
      ~Restrictions() { LuaFreeRestrictionArrays(&r); }
    } restrictions;
    if (nargs == 3) {
      LuaOptionsType options[] = {{"Epsilon", "double", &epsilon},
                                  {"Zero", "double", &zero},
                                  {"Restrictions", "DeterminantRestrictionType", &restrictions.r},
                                  {nullptr, nullptr, nullptr}};
      if (LuaCheckOptions(L, 3, options) != 0)
        ThrowScriptError("Error in EvolveToGroundstate, out of memory\n");
    }
    const std::vector<WaveFunctionType*> states = CheckEvolveStates(L, *H);
    const unsigned n = static_cast<unsigned>(states.size());
    // Shallow copies of the states already relaxed, passed to later solves as one contiguous
    // array. The vector frees no storage of its own accord: that stays with the script's userdata.
    std::vector<WaveFunctionType> lower;
    for (unsigned i = 0; i < n; ++i) {
      std::printf("\nstart of state #%u/%u", i + 1, n);
      // The progress text starts with a newline and does not end in one, so without the flush it
      // could stay in the buffer during a long solve.
      std::fflush(stdout);
      WaveFunctionType* psi = states[i];
      // The restricted solver is used only when at least one restriction was given. The last
      // argument i equals the size of lower, so state 0 is solved with no lower states and state 2
      // with two.
      const int failed =
          restrictions.r.count != 0
              ? LanczosGroundStateRestricted(*H, psi, restrictions.r, &epsilon, zero, 0, lower.data(), i)
              : LanczosGroundState(*H, psi, &epsilon, zero, 0, lower.data(), i);
      if (failed != 0)
        ThrowScriptError(
            "Error in EvolveToGroundstate, state #%u/%u (\"%.255s\") did not reach an eigenstate\n", i + 1, n,
            psi->Name);
      // Copied only after the solve, since the solve may replace the storage behind the record and
      // an earlier copy would point to the old one. CheckEvolveStates has refused repeated states,
      // so later solves do not write to this one.
      lower.push_back(*psi);
    }
    // Nothing is returned: the results are in the state objects the script passed in.
    return 0;
  });
}

}  // namespace

const luaL_Reg WaveFunctionLists_functions[] = {{"Orthonormalize", LuaOrthonormalize},
                                                {"Expand", LuaWavefunctionExpand},
                                                {"ExpandToBasis", LuaWaveFunctionToDeterminantBasis},
                                                {"EvolveToGroundstate", LuaEvolveToGroundstate},
                                                {nullptr, nullptr}};

// Both spellings lead to the same function.
const luaL_Reg WaveFunctionListsOsk_functions[] = {{"ReadWavefunction", LuaFileReadWavefunction},
                                                   {"readwavefunction", LuaFileReadWavefunction},
                                                   {nullptr, nullptr}};
