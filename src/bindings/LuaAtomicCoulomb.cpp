// Atomic Coulomb operators on interpolating functions: the full and occupation-conserving
// operators, the continuum operator and integrals, and the list of unit operators.
#include "bindings/LuaAtomicCoulomb.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bindings/LuaAtomicCoulombList.h"
#include "bindings/LuaInterpolatingFunction.h"
#include "bindings/LuaOperator.h"
#include "builders/BuilderTerms.h"
#include "core/Owned.h"
#include "script/ContainerConvert.h"
#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "script/LuaOptions.h"
#include "slater/AtomicCoulombOperators.h"
#include "slater/ContinuumSlaterIntegrals.h"
#include "slater/CoulombNonRelativisticBSpline.h"
#include "slater/OccupationConservingCoulomb.h"
#include "slater/RadialQuadrature.h"
#include "slater/RelativisticCoulombOperator.h"

namespace {

// A 16-bit value taken as signed (65535 is -1), as the kappa lists are stored.
int Signed16(long long value) {
  // The mask keeps the low 16 bits of negative values too: -1 becomes 65535 and then -1 again.
  // 32767 stays as it is, while 32768 becomes -32768 and 40000 becomes -25536.
  const int v = static_cast<int>(value & 0xffff);
  return v > 32767 ? v - 65536 : v;
}

}  // namespace

std::vector<int> ReadKappas(lua_State* L, int index) {
  // Callers pass -1 for a field they just pushed; the absolute index keeps naming it whatever is
  // pushed later.
  index = lua_absindex(L, index);
  std::vector<int> kappas;
  if (!lua_istable(L, index)) {
    // A single number is taken as a list of one kappa. It passes the same range check and the same
    // 16-bit wrap as the elements of a table.
    kappas.push_back(Signed16(LuaCheckIntegerInRange(L, index, -65535, 65535)));
    return kappas;
  }
  for (long long v : LuaCheckIntegerArray(L, index, IntegerRule::kCut, -65535, 65535))
    kappas.push_back(Signed16(v));
  return kappas;
}

namespace {

using Functions = std::vector<Interpolation::InterpolatingFunction*>;

// The texts of one entry point: its name in the count messages and in the refusals.
struct Entry {
  const char* counted;  // NewOperator(\"AtomicU\",...), Tovrin.Coulomb(), ...
  const char* refusal;  // the function named by the refusals of malformed shells
};
// The three Tovrin entries below share one text in their count messages, so only the refusal text
// tells a script which of them it called.
const Entry kAtomicU{"NewOperator(\"AtomicU\",...)", "Error in NewOperator(\"AtomicU\",...):"};
const Entry kContinuumU{"NewOperator(\"ContinuumU\",...)", "Error in NewOperator(\"ContinuumU\",...):"};
const Entry kAUcons{"Tovrin.Coulomb()", "Error in Tovrin.AUcons:"};
const Entry kAUconsOs{"Tovrin.Coulomb()", "Error in Tovrin.AUconsOs:"};
const Entry kListU{"Tovrin.Coulomb()", "Error in Tovrin.ListU:"};

// The index lists of the shells and the raw pointer array the builders take.
struct Shells {
  // Must not be resized or reassigned once Pointers has run, since the pointer array holds the
  // addresses of these buffers.
  std::vector<std::vector<uint16_t>> lists;
  // One kappa per list in the relativistic forms, but one per pair of lists when PairKappas fills
  // it.
  std::vector<int> kappas;
  MallocOwned<uint16_t*> pointers;

  // The pointer array; its allocation failure is printed and raised.
  uint16_t* const* Pointers() {
    const std::size_t n = lists.size();
    // With no lists one slot is still requested, because malloc(0) may return null and that would
    // be taken for a failure.
    pointers.reset(static_cast<uint16_t**>(std::malloc(sizeof(uint16_t*) * (n > 0 ? n : 1))));
    if (!pointers) {
      std::printf("malloc fail at indices in LuaOperatorNewFullCoulomb. size = %u\n",
                  static_cast<unsigned>(n));
      std::fflush(stdout);
      ThrowScriptError("Error: the index lists (%u) could not be stored\n", static_cast<unsigned>(n));
    }
    // The lists keep ownership of the modes, so this object has to outlive the builder call that
    // uses the array. An empty list may yield a null entry.
    for (std::size_t i = 0; i < n; ++i) pointers.get()[i] = lists[i].data();
    return pointers.get();
  }
};

// Every element of the table an index list.
void ReadLists(lua_State* L, int index, Shells& shells) {
  LuaCheckType(L, index, LUA_TTABLE);
  // The raw length covers the numbered elements only, so a "kappas" field in the same table is not
  // counted as a shell.
  const std::size_t n = lua_rawlen(L, index);
  shells.lists.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const LuaElementScope element(L, index, i + 1);
    lua_rawgeti(L, index, static_cast<int>(i + 1));
    shells.lists[i] = LuaCheckModeList(L, lua_gettop(L));
    lua_pop(L, 1);
  }
}

// The field "kappas" with one index list per element, or else elements {kappa, index list}.
void ReadKappasAndLists(lua_State* L, int index, Shells& shells) {
  LuaCheckType(L, index, LUA_TTABLE);
  // The presence of this field alone decides how the elements are read. With it, {kappas = {-1,
  // 1}, {0, 1}, {2, 3}} has plain index lists; without it the same shells are written {{-1, {0,
  // 1}}, {1, {2, 3}}}.
  LuaField(L, index, "kappas");
  const bool field = !lua_isnil(L, -1);
  if (field) shells.kappas = ReadKappas(L, -1);
  lua_pop(L, 1);
  if (field) {
    ReadLists(L, index, shells);
    return;
  }
  const std::size_t n = lua_rawlen(L, index);
  shells.lists.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const LuaElementScope element(L, index, i + 1);
    lua_rawgeti(L, index, static_cast<int>(i + 1));
    const int pair = lua_gettop(L);
    LuaCheckType(L, pair, LUA_TTABLE);
    {
      const LuaElementScope kappa(L, pair, 1);
      lua_rawgeti(L, pair, 1);
      // One kappa is added for each element, so in this form the numbers of kappas and lists agree
      // and WarnKappaCount stays silent.
      shells.kappas.push_back(Signed16(LuaCheckInteger(L, -1, IntegerRule::kNearest, -65535, 65535)));
      lua_pop(L, 1);
    }
    const LuaElementScope list(L, pair, 2);
    lua_rawgeti(L, pair, 2);
    shells.lists[i] = LuaCheckModeList(L, lua_gettop(L));
    // Removes both the index list and the pair, so each round starts from the same stack height.
    lua_pop(L, 2);
  }
}

void CheckFunctionCount(const Entry& entry, int functions, int indices) {
  CheckRadialFunctionCount(entry.counted, functions, indices);
}

void WarnKappaCount(const Entry& entry, std::size_t kappas, std::size_t indices) {
  // A mismatch is only reported here. CheckShells, which the callers run next, refuses more kappas
  // than lists; with fewer kappas the lists at the end are left without a shell.
  if (kappas == indices) return;
  std::printf("Warning: %s number of kappas (%u) != number of indices (%d)\n", entry.counted,
              static_cast<unsigned>(kappas), static_cast<int>(indices));
  std::fflush(stdout);
}

// The builders make tuples from the kappas alone and read 2|kappa| modes of the list of every
// shell they name, trusting the modes: refuse what would address lists that do not exist.
void CheckShells(const Entry& entry, const std::vector<std::vector<uint16_t>>& lists,
                 const std::vector<int>& kappas, unsigned NF) {
  // Spare lists are allowed and are not examined below, because the loop follows the kappas.
  if (kappas.size() > lists.size())
    ThrowScriptError("%s %u kappas for %u index lists\n", entry.refusal, static_cast<unsigned>(kappas.size()),
                     static_cast<unsigned>(lists.size()));
  for (std::size_t s = 0; s < kappas.size(); ++s) {
    // A shell of given kappa has 2j + 1 = 2|kappa| states: kappa -3 needs 6 modes and kappa 2
    // needs 4. A kappa of 0 needs an empty list.
    const std::size_t modes = 2 * static_cast<std::size_t>(std::abs(kappas[s]));
    if (lists[s].size() != modes)
      ThrowScriptError("%s index list %u holds %u modes, kappa %d needs %u\n", entry.refusal,
                       static_cast<unsigned>(s + 1), static_cast<unsigned>(lists[s].size()), kappas[s],
                       static_cast<unsigned>(modes));
    // Modes count from 0, so with NF = 10 the highest one accepted is 9.
    for (uint16_t mode : lists[s])
      if (mode >= NF)
        ThrowScriptError("%s index list %u names mode %u, the operator has %u\n", entry.refusal,
                         static_cast<unsigned>(s + 1), mode, NF);
  }
}

// Non-relativistic shells: two lists of 2l + 1 modes each, the kappa -(l + 1) from the first.
std::vector<int> PairKappas(const Entry& entry, const std::vector<std::vector<uint16_t>>& lists,
                            unsigned NF) {
  // The lists are taken two by two, lists 2s and 2s + 1 (from 0) forming shell s, so an odd count
  // would leave a shell without its second spin direction.
  if (lists.size() % 2 != 0)
    ThrowScriptError("%s %u index lists; a shell has two, one per spin direction\n", entry.refusal,
                     static_cast<unsigned>(lists.size()));
  std::vector<int> kappas;
  for (std::size_t p = 0; p < lists.size(); p += 2) {
    const std::size_t L = lists[p].size();
    // With L = 2l + 1 modes, (L - 1) / 2 is l: 5 modes give l = 2 and kappa -3. For an empty or
    // even list the value means nothing, but the test that follows throws before it can be
    // returned.
    kappas.push_back(-static_cast<int>((L - 1) / 2) - 1);
    if (L % 2 == 0 || lists[p + 1].size() != L)
      ThrowScriptError("%s index lists %u and %u hold %u and %u modes; a shell needs 2l + 1 in both\n",
                       entry.refusal, static_cast<unsigned>(p + 1), static_cast<unsigned>(p + 2),
                       static_cast<unsigned>(L), static_cast<unsigned>(lists[p + 1].size()));
    // Both lists of the pair are checked, as either could name a mode beyond the operator. The
    // message counts the lists from 1.
    for (std::size_t q = p; q < p + 2; ++q)
      for (uint16_t mode : lists[q])
        if (mode >= NF)
          ThrowScriptError("%s index list %u names mode %u, the operator has %u\n", entry.refusal,
                           static_cast<unsigned>(q + 1), mode, NF);
  }
  return kappas;
}

// Large and small components at the two indices, with the grid of the first large one and the
// relativistic tables on it.
struct Radial {
  // These hold every function given, whereas tables holds only those that the shells use.
  Functions large, small;
  std::vector<double> grid;
  std::vector<std::vector<double>> tables;
};

// The tables of the first `used` functions (those the shells name; the others take part in no
// integral), which must cover the grid.
void ReadRadial(lua_State* L, int largeIndex, int smallIndex, const Entry& entry, std::size_t used,
                Radial& r) {
  lua_check(L, largeIndex, r.large);
  const int c = static_cast<int>(r.large.size());
  // Counted before the small components are converted, so a wrong number is reported ahead of an
  // error in one of them. A value that is not a table counts as one function, as in RawLength.
  const int s = lua_istable(L, smallIndex) ? static_cast<int>(lua_rawlen(L, smallIndex)) : 1;
  if (s != c)
    ThrowScriptError(
        "Error in LuaOperatorNewCoulombFull: number of functions small part (%d) != large part (%d)\n", s, c);
  lua_check(L, smallIndex, r.small);
  // The grid is the first large component's.
  if (r.large.empty()) ThrowScriptError("%s no radial functions given\n", entry.refusal);
  // A copy of the points, which the tables and the builders then share. Every function used is
  // checked against the ends of this grid, so the choice of the first function fixes the range for
  // all.
  r.grid = r.large[0]->GetX();
  // Four functions for three index lists give used = 3, and the fourth is neither checked nor
  // tabulated. The limit also keeps the iterators below inside the vectors.
  used = std::min(used, r.large.size());
  CheckRadialFunctionsOnGrid(entry.refusal, r.large, used, r.grid, "large-component");
  CheckRadialFunctionsOnGrid(entry.refusal, r.small, used, r.grid, "small-component");
  // Shortened vectors of pointers; the functions themselves are not copied.
  const Functions large(r.large.begin(), r.large.begin() + used),
      small(r.small.begin(), r.small.begin() + used);
  // The call reports no status, so success is judged by the number of tables: the builders expect
  // one for each function used.
  r.tables = PutRelativisticSplineOnGrid(large, small, r.grid, 0);
  if (r.tables.size() != used)
    ThrowScriptError("%s the radial functions could not be put on the grid\n", entry.refusal);
}

// Lets the count check run before the functions are converted, with a lone function counted as
// one.
int RawLength(lua_State* L, int index) {
  return lua_istable(L, index) ? static_cast<int>(lua_rawlen(L, index)) : 1;
}

void CheckBuilt(int status, const Entry& entry) {
  // The builder call stands in the argument, so it has run completely by the time its status is
  // tested here. Zero means success; any other value raises an engine failure, not the script
  // error used for malformed arguments.
  if (status != 0) ThrowEngineFailure("%s the operator could not be built\n", entry.refusal);
}

// NewOperator("AtomicU", ...) on functions that are not B-splines, by the number of arguments:
//   4: NF, index table with "kappas", large, small (on the functions themselves)
//   5: NF, index table, large, small, options ("conserve")
//   3 / 4: NF, two index lists per function, functions [, options]
//   7: NF, index lists, large, small, filled kappas, empty kappas, options ("1P-Operator")
int LuaOperatorNewAtomicUGeneralFunction(lua_State* L) {
  return LuaCall(L, "NewOperator", [&] {
    const int n = lua_gettop(L);
    // These defaults hold when no options list is given, and also for an option the list does not
    // name.
    bool conserve = false, onePOperator = true;
    // Only the last argument can be the options list, and it still counts in n. It is what
    // separates the two forms with four arguments: without options they are the index table and
    // both components, with options the index lists and one set of functions.
    const bool options = n >= 1 && LuaTestOptionsList(L, n) != 0;
    if (options) {
      LuaOptionsType list[] = {{"conserve", "bool", &conserve},
                               {"1P-Operator", "bool", &onePOperator},
                               {nullptr, nullptr, nullptr}};
      if (LuaCheckOptions(L, n, list) != 0) ThrowScriptError("%s out of memory\n", kAtomicU.refusal);
    }
    const bool full = n == 4 && !options, relativistic = n == 5 && options,
               nonRel = (n == 3 && !options) || (n == 4 && options), shellPair = n == 7 && options;
    if (!full && !relativistic && !nonRel && !shellPair)
      ThrowScriptError("Errorr: NewOperator AtomicU: wrong input parameters\n");
    // Read before the shells because NF is the bound that their modes are checked against.
    const auto NF = LuaCheckModeCount(L, 1);
    const char* e = "Error in LuaOperatorNewAtomicUGeneralFunction:";
    if (full) {
      Shells shells;
      ReadLists(L, 2, shells);
      LuaField(L, 2, "kappas");
      if (lua_isnil(L, -1)) ThrowScriptError("%s Argument 2: indices.kappas does not exist.\n", e);
      shells.kappas = ReadKappas(L, -1);
      lua_pop(L, 1);
      // Stricter than the other relativistic forms, which only warn when there are fewer kappas
      // than lists.
      if (shells.kappas.size() != shells.lists.size())
        ThrowScriptError("%s Argument 2 : indices.kappas and indices do not have same size.\n", e);
      Functions large, small;
      lua_check(L, 3, large);
      lua_check(L, 4, small);
      if (large.size() != small.size())
        ThrowScriptError("%s Argument 3 & 4 (1-Particle wave-functions) do not have same size.\n", e);
      if (large.size() != shells.lists.size())
        ThrowScriptError("%s Argument 2 & 3 do not have same size.\n", e);
      // As Tovrin.NewCoulomb: every list holds the 2|kappa| modes of its shell (none for kappa 0),
      // below NF; the builder would skip what a list holds beyond them.
      CheckShells(kAtomicU, shells.lists, shells.kappas, NF);
      // The operator is pushed before it is filled, so it is already the top value when the lambda
      // returns one result. This form hands the builder the functions themselves, with no common
      // grid or tables.
      OperatorType* op = LuaPushOperator(L);
      CheckBuilt(Create_Relativistic_Coulomb_Operator(large, small, shells.lists, shells.kappas, NF, op),
                 kAtomicU);
      return 1;
    }
    Shells shells;
    if (nonRel) {
      ReadLists(L, 2, shells);
      // Two lists make one shell, so 4 lists call for 2 functions. An odd count is rounded down
      // here and then refused by PairKappas.
      const int i = static_cast<int>(shells.lists.size() / 2);
      CheckFunctionCount(kAtomicU, RawLength(L, 3), i);
      shells.kappas = PairKappas(kAtomicU, shells.lists, NF);
      Functions functions;
      lua_check(L, 3, functions);
      if (functions.empty()) ThrowScriptError("%s no radial functions given\n", kAtomicU.refusal);
      // There is one kappa per shell, so just the functions that belong to shells must cover the
      // range of the first one. The count check above has made sure that there are enough of them.
      CheckRadialFunctionsOnGrid(kAtomicU.refusal, functions, shells.kappas.size(), functions[0]->x,
                                 "radial");
      uint16_t* const* indices = shells.Pointers();
      OperatorType* op = LuaPushOperator(L);
      // The last argument is false here; LuaOperatorNewContinuumU calls the same builder with true
      // to get the terms of the continuum tuples.
      CheckBuilt(CreateOperatorAtomicUNonRel(NF, functions, shells.kappas, indices, op, false), kAtomicU);
      return 1;
    }
    std::vector<int> filled, empty;
    if (relativistic) {
      ReadKappasAndLists(L, 2, shells);
    } else {
      ReadLists(L, 2, shells);
      // The two kappa lists stand in arguments of their own, so the index table holds plain lists,
      // those of the filled shells first.
      filled = ReadKappas(L, 5);
      empty = ReadKappas(L, 6);
    }
    const int i = static_cast<int>(shells.lists.size());
    CheckFunctionCount(kAtomicU, RawLength(L, 3), i);
    if (relativistic) WarnKappaCount(kAtomicU, shells.kappas.size(), shells.lists.size());
    // Puts the kappas in the order of the index lists so that CheckShells can compare them one to
    // one. With filled = {-2, 1} and empty = {-3}, lists 1 and 2 must hold 4 and 2 modes and list
    // 3 must hold 6.
    std::vector<int> all = relativistic ? shells.kappas : filled;
    if (!relativistic) all.insert(all.end(), empty.begin(), empty.end());
    CheckShells(kAtomicU, shells.lists, all, NF);
    Radial r;
    // Follows the checks on counts and modes, so the costlier work of putting functions on the
    // grid is done only for shells that passed them.
    ReadRadial(L, 3, 4, kAtomicU, shells.lists.size(), r);
    uint16_t* const* indices = shells.Pointers();
    OperatorType* op = LuaPushOperator(L);
    // Each option acts in one form: "conserve" chooses between the two builders for five
    // arguments, "1P-Operator" between the two for seven. By default the seven-argument form takes
    // the mean-field builder.
    if (relativistic && conserve)
      CheckBuilt(CreateOperatorAtomicURelativisticOccupationConserving(NF, r.tables, r.grid, shells.kappas,
                                                                       indices, op),
                 kAtomicU);
    else if (relativistic)
      CheckBuilt(CreateOperatorAtomicURelativistic(NF, r.tables, r.grid, shells.kappas, indices, op, false),
                 kAtomicU);
    else if (!onePOperator)
      CheckBuilt(CreateOperatorAtomicURelativisticOccupationConserving(NF, r.tables, r.grid, filled, empty,
                                                                       indices, op),
                 kAtomicU);
    else
      CheckBuilt(CreateOperatorAtomicUOccupationConservingMeanField(NF, r.tables, r.grid, filled, empty,
                                                                    indices, op),
                 kAtomicU);
    return 1;
  });
}

// Tovrin.AUcons(NF, indices, large, small, kappas).
int LuaOperatorNewAtomicUOccupationConserving(lua_State* L) {
  return LuaCall(L, "AUcons", [&] {
    const int n = lua_gettop(L);
    if (n < 3 || n > 5) ThrowScriptError("Error in Tovrin.NewCoulomb: 3 or 5 arguments expected; got %d", n);
    const auto NF = LuaCheckModeCount(L, 1);
    if (n != 5) {
      std::printf(
          "Error: LuaOperatorNewAtomicUOccupationConserving not implemented for non-relativistic case.");
      std::fflush(stdout);
      return 0;
    }
    Shells shells;
    LuaCheckType(L, 2, LUA_TTABLE);
    // The kappas come from argument 5 here, and a "kappas" field in the index table is not looked
    // at.
    shells.kappas = ReadKappas(L, 5);
    ReadLists(L, 2, shells);
    const int s = static_cast<int>(shells.lists.size());
    CheckFunctionCount(kAUcons, RawLength(L, 3), s);
    WarnKappaCount(kAUcons, shells.kappas.size(), shells.lists.size());
    // Has to precede the builder, which reads the modes through bare pointers and has no list
    // lengths to stop at.
    CheckShells(kAUcons, shells.lists, shells.kappas, NF);
    Radial r;
    ReadRadial(L, 3, 4, kAUcons, shells.lists.size(), r);
    // Taken after the last change to the lists, so the addresses stay valid during the build.
    uint16_t* const* indices = shells.Pointers();
    OperatorType* op = LuaPushOperator(L);
    CheckBuilt(CreateOperatorAtomicURelativisticOccupationConserving(NF, r.tables, r.grid, shells.kappas,
                                                                     indices, op),
               kAUcons);
    return 1;
  });
}

// Tovrin.AUconsOs(NF, indices, large, small, kappasA, kappasB): A filled, B empty, A's lists first.
int LuaOperatorNewAtomicUOccupationConservingOneShell(lua_State* L) {
  return LuaCall(L, "AUconsOs", [&] {
    const int n = lua_gettop(L);
    if (n < 4 || n > 6)
      ThrowScriptError(
          "Error in LuaOperatorNewAtomicUOccupationConservingOneShell: 4 to 6 arguments expected; got %d", n);
    const auto NF = LuaCheckModeCount(L, 1);
    if (n != 6) {
      std::printf(
          "Error: LuaOperatorNewAtomicUOccupationConserving not implemented for non-relativistic case.");
      std::fflush(stdout);
      return 0;
    }
    // Either argument may be a single number, for instance -3 for one shell.
    const std::vector<int> filled = ReadKappas(L, 5), empty = ReadKappas(L, 6);
    Shells shells;
    ReadLists(L, 2, shells);
    CheckFunctionCount(kAUconsOs, RawLength(L, 3), static_cast<int>(shells.lists.size()));
    // The joined list serves the check alone; the builder gets the two lists separately. Together
    // they may not name more shells than there are index lists, so kappasA of 2 and kappasB of 1
    // entries need at least 3 lists.
    std::vector<int> all = filled;
    all.insert(all.end(), empty.begin(), empty.end());
    CheckShells(kAUconsOs, shells.lists, all, NF);
    Radial r;
    ReadRadial(L, 3, 4, kAUconsOs, shells.lists.size(), r);
    uint16_t* const* indices = shells.Pointers();
    OperatorType* op = LuaPushOperator(L);
    // This overload takes filled and empty kappas apart, while AUcons passes a single list. It is
    // the same call that the seven-argument AtomicU form makes when "1P-Operator" is false.
    CheckBuilt(CreateOperatorAtomicURelativisticOccupationConserving(NF, r.tables, r.grid, filled, empty,
                                                                     indices, op),
               kAUconsOs);
    return 1;
  });
}

// Tovrin.ListU(NF, indices, large, small [, selection]).
int LuaListU(lua_State* L) {
  return LuaCall(L, "ListU", [&] {
    const int n = lua_gettop(L);
    if (n < 3 || n > 5) ThrowScriptError("Error in Tovrin.ListU: 3 to 5 arguments expected; got %d", n);
    const auto NF = LuaCheckModeCount(L, 1);
    if (n == 3) {
      std::puts("error: nonrelativistic version of ListU not yet implmented");
      std::fflush(stdout);
      return 0;
    }
    Shells shells;
    // Accepts both ways of writing the shells, a "kappas" field or {kappa, index list} elements,
    // whereas AUcons and AUconsOs take the kappas as arguments.
    ReadKappasAndLists(L, 2, shells);
    CheckFunctionCount(kListU, RawLength(L, 3), static_cast<int>(shells.lists.size()));
    WarnKappaCount(kListU, shells.kappas.size(), shells.lists.size());
    CheckShells(kListU, shells.lists, shells.kappas, NF);
    // The selection names the integrals by entries 1 to 5.
    if (n == 5 && lua_istable(L, 5) && lua_rawlen(L, 5) < 5)
      ThrowScriptError("%s the selection (argument 5) needs 5 entries; got %d\n", kListU.refusal,
                       static_cast<int>(lua_rawlen(L, 5)));
    Radial r;
    ReadRadial(L, 3, 4, kListU, shells.lists.size(), r);
    uint16_t* const* indices = shells.Pointers();
    // The call below receives the Lua state and pushes its results itself. Their number is the
    // growth of the stack since this line, so nothing else may be pushed or popped in between.
    const int top = lua_gettop(L);
    // The last argument tells the builder whether a selection was passed as argument 5.
    if (CreateListOperatorAtomicURelativistic(NF, r.tables, r.grid, shells.kappas, indices, true, L,
                                              n == 5) != 0)
      ThrowEngineFailure("%s the integrals or their operators could not be made\n", kListU.refusal);
    return lua_gettop(L) - top;
  });
}

// Tovrin.CreateContinuumSlaterIntegrals(largeBound, smallBound, kappas, largeCont, smallCont, kappaC)
// or (bound, ls, cont, lC).
int LuaCreateContinuumSlaterIntegrals(lua_State* L) {
  return LuaCall(L, "CreateContinuumSlaterIntegrals", [&] {
    const char* e = "Error in LuaCreateContinuumSlaterIntegrals:";
    const int n = lua_gettop(L);
    if (n != 4 && n != 6)
      ThrowScriptError("Error in LuaCreateContinuumSlaterIntegrals: 4 or 6 arguments expected; got %d", n);
    // Three levels deep: out[c][t] is a list of numbers, which becomes one innermost Lua table at
    // the end.
    std::vector<std::vector<std::vector<double>>> out;
    Functions largeBound, smallBound, largeCont, smallCont;
    std::vector<int> kappas;
    int kappaC = 0;
    if (n == 6) {
      lua_check(L, 1, largeBound);
      lua_check(L, 2, smallBound);
      kappas = ReadKappas(L, 3);
      lua_check(L, 4, largeCont);
      lua_check(L, 5, smallCont);
      kappaC = static_cast<int>(LuaCheckIntegerInRange(L, 6, -32768, 32767));
      // Checked in both pairs at once, because the integrals take large and small components by
      // the same index.
      if (smallBound.size() != largeBound.size() || smallCont.size() != largeCont.size())
        ThrowScriptError(
            "%s the small components (%d bound, %d continuum) do not match the large ones (%d, %d)\n", e,
            static_cast<int>(smallBound.size()), static_cast<int>(smallCont.size()),
            static_cast<int>(largeBound.size()), static_cast<int>(largeCont.size()));
    } else {
      lua_check(L, 1, largeBound);
      // A non-relativistic shell l is passed on as kappa = -(l + 1), so l = 0, 1, 2 give -1, -2,
      // -3. The upper limit 32766 gives -32767, which still fits a signed 16-bit value.
      for (long long l : LuaCheckIntegerArray(L, 2, IntegerRule::kCut, 0, 32766))
        kappas.push_back(-static_cast<int>(l) - 1);
      lua_check(L, 3, largeCont);
      // The continuum shell gets the same mapping as the bound ones: l = 3 becomes -4.
      kappaC = -static_cast<int>(LuaCheckIntegerInRange(L, 4, 0, 32766)) - 1;
    }
    // The grid is the first bound function's, and the continuum shell follows the bound ones.
    if (largeBound.empty()) ThrowScriptError("%s no bound functions given\n", e);
    // Each bound function needs a kappa of its own. Here a surplus on either side is refused, not
    // merely reported.
    if (kappas.size() != largeBound.size())
      ThrowScriptError("%s %d bound shells for %d bound functions\n", e, static_cast<int>(kappas.size()),
                       static_cast<int>(largeBound.size()));
    // A reference to the points held by the function object, not a copy, so it is good only while
    // that object, an argument of this call, is alive.
    const std::vector<double>& grid = largeBound[0]->x;
    const bool rel = n == 6;
    CheckRadialFunctionsOnGrid(e, largeBound, largeBound.size(), grid,
                               rel ? "bound large-component" : "bound");
    if (rel) CheckRadialFunctionsOnGrid(e, smallBound, smallBound.size(), grid, "bound small-component");
    // The continuum functions are measured against the bound grid: they may reach further, but
    // must cover its whole range.
    CheckRadialFunctionsOnGrid(e, largeCont, largeCont.size(), grid,
                               rel ? "continuum large-component" : "continuum");
    if (rel) CheckRadialFunctionsOnGrid(e, smallCont, smallCont.size(), grid, "continuum small-component");
    // The two overloads differ in the small components, which only the six-argument form has.
    const int status = n == 6 ? CreateContinuumSlaterIntegrals(largeBound, smallBound, largeCont, smallCont,
                                                               kappas, kappaC, out)
                              : CreateContinuumSlaterIntegrals(largeBound, largeCont, kappas, kappaC, out);
    if (status != 0) ThrowEngineFailure("%s the integrals could not be computed\n", e);
    lua_createtable(L, static_cast<int>(out.size()), 0);
    for (std::size_t c = 0; c < out.size(); ++c) {
      // The result keeps the nesting of out with indices moved up by one, so out[0][2] is found in
      // the script as result[1][3].
      lua_createtable(L, static_cast<int>(out[c].size()), 0);
      for (std::size_t t = 0; t < out[c].size(); ++t) {
        lua_push(L, out[c][t]);
        lua_rawseti(L, -2, static_cast<int>(t + 1));
      }
      lua_rawseti(L, -2, static_cast<int>(c + 1));
    }
    return 1;
  });
}

// The table at index read as B-spline functions that share the knot vector, degree and number of
// coefficients of the first one, which the B-spline integrals take for all.
std::vector<BSpline::TBSpline*> ReadBSplines(lua_State* L, int index, const char* which) {
  Functions functions;
  lua_check(L, index, functions);
  std::vector<BSpline::TBSpline*> splines;
  for (std::size_t i = 0; i < functions.size(); ++i) {
    // Both the type text and the actual class must agree; if either does not, f is null and the
    // function is refused with its 1-based number.
    auto* f = functions[i]->type == "BSpline" ? dynamic_cast<BSpline::TBSpline*>(functions[i]) : nullptr;
    if (f == nullptr)
      ThrowScriptError("%s %s function %u is not a B-spline function\n", kAtomicU.refusal, which,
                       static_cast<unsigned>(i + 1));
    // The first function is compared with itself and so passes; each later one is compared with
    // that first one.
    const BSpline::TBSpline* first = splines.empty() ? f : splines[0];
    // The knots must be equal exactly, with no tolerance, so knot vectors that differ by rounding
    // alone are refused.
    if (f->knots != first->knots || f->degree != first->degree || f->y.size() != first->y.size())
      ThrowScriptError("%s %s function %u does not share the knot vector and degree of the first function\n",
                       kAtomicU.refusal, which, static_cast<unsigned>(i + 1));
    splines.push_back(f);
  }
  if (splines.empty()) ThrowScriptError("%s no radial functions given\n", kAtomicU.refusal);
  return splines;
}

// NewOperator("AtomicU", NF, indices, splines[, options]) or (NF, indices, large, small[, options])
// on B-spline radial functions.
int LuaOperatorNewAtomicUBSpline(lua_State* L) {
  return LuaCall(L, "NewOperator", [&] {
    // Counts the arguments without the options list once that has been taken off below, so 3 or 4
    // then tells the non-relativistic form from the relativistic one.
    int m = lua_gettop(L);
    bool conserve = false, onePOperator = true;
    // Used when the options do not set it; a value from the script must lie between 1 and 1000.
    uint32_t Nweights = 11;
    if (m >= 1 && LuaTestOptionsList(L, m) != 0) {
      LuaOptionsType list[] = {{"conserve", "bool", &conserve},
                               {"1P-Operator", "bool", &onePOperator},
                               {"Nweights", "uint32_t", &Nweights, 1, 1000},
                               {nullptr, nullptr, nullptr}};
      if (LuaCheckOptions(L, m, list) != 0) ThrowScriptError("%s out of memory\n", kAtomicU.refusal);
      --m;
    }
    const auto NF = LuaCheckModeCount(L, 1);
    Shells shells;
    std::vector<BSpline::TBSpline*> large, small;
    if (m == 4) {
      LuaCheckType(L, 2, LUA_TTABLE);
      LuaField(L, 2, "kappas");
      // This form does not accept the {kappa, index list} elements that ReadKappasAndLists would
      // read; the field is required.
      if (lua_isnil(L, -1))
        ThrowScriptError(
            "error in LuaOperatorNewAtomicBSpline : indices on position 3 need to include field "
            "\"kappas\"\n");
      shells.kappas = ReadKappas(L, -1);
      lua_pop(L, 1);
      ReadLists(L, 2, shells);
      CheckShells(kAtomicU, shells.lists, shells.kappas, NF);
      large = ReadBSplines(L, 3, "large-component");
      small = ReadBSplines(L, 4, "small-component");
      if (small.size() != large.size())
        ThrowScriptError("%s %u small components for %u large ones\n", kAtomicU.refusal,
                         static_cast<unsigned>(small.size()), static_cast<unsigned>(large.size()));
      // Each table was checked only against its own first function. Comparing the two first ones
      // is therefore enough to tie all large and small components to one knot vector, degree and
      // size.
      if (small[0]->knots != large[0]->knots || small[0]->degree != large[0]->degree ||
          small[0]->y.size() != large[0]->y.size())
        ThrowScriptError(
            "%s the small components do not share the knot vector and degree of the large ones\n",
            kAtomicU.refusal);
    } else if (m == 3) {
      ReadLists(L, 2, shells);
      // Gives one kappa for every two lists, so two pairs of lists require two functions in the
      // count check below.
      shells.kappas = PairKappas(kAtomicU, shells.lists, NF);
      large = ReadBSplines(L, 3, "radial");
    } else {
      ThrowScriptError("Error in : Expected 3 or 4 parameters, not %i", m);
    }
    // Every function needs its shell: the integrals read one kappa and its modes per function.
    if (shells.kappas.size() != large.size())
      ThrowScriptError("%s %u radial functions for %u shells\n", kAtomicU.refusal,
                       static_cast<unsigned>(large.size()), static_cast<unsigned>(shells.kappas.size()));
    // The relativistic builder takes the pointer array, whereas the non-relativistic one is given
    // the lists themselves, so no array is made for it.
    uint16_t* const* indices = m == 4 ? shells.Pointers() : nullptr;
    OperatorType* op = LuaPushOperator(L);
    if (conserve) {
      std::printf("BSplie witch conserved Operator not yet implemented\n");
      std::fflush(stdout);
      CheckBuilt(BuilderInitOperator(op, "Coulomb Operator", NF, 4, false), kAtomicU);
      return 1;
    }
    if (m == 4)
      CheckBuilt(CreateOperatorAtomicURelativistic(NF, large, small, shells.kappas, indices, Nweights, op),
                 kAtomicU);
    else
      CheckBuilt(CreateOperatorAtomicUNonRelativistic(NF, large, shells.kappas, shells.lists, Nweights, op),
                 kAtomicU);
    return 1;
  });
}

}  // namespace

void CheckRadialFunctionCount(const char* counted, int functions, int indices) {
  // Surplus functions are harmless to the caller's count and bring a warning; a shortage is an
  // error, since some shell would have no function. Three functions for two shells pass with the
  // message, one for two does not.
  if (functions > indices) {
    std::printf("Warning: %s number of basis funs (%d) != number of indices (%d)\n", counted, functions,
                indices);
    std::fflush(stdout);
  }
  if (functions < indices)
    ThrowScriptError("Errorr: %s number of basis funs (%d) < number of indices (%d)\n", counted, functions,
                     indices);
}

void CheckRadialFunctionsOnGrid(const char* refusal,
                                const std::vector<Interpolation::InterpolatingFunction*>& functions,
                                std::size_t used, const std::vector<double>& grid, const char* which) {
  // An empty grid has no ends to compare with, and calling front or back on it would be undefined.
  if (grid.empty()) return;
  // Only the two ends of the grid and the first used functions enter the check. An empty text
  // means that nothing is wrong; otherwise it becomes the body of the error.
  const std::string problem = FunctionsOffGrid(functions, used, grid.front(), grid.back(), which);
  if (!problem.empty()) ThrowScriptError("%s %s\n", refusal, problem.c_str());
}

int LuaOperatorNewAtomicU(lua_State* L) {
  bool bspline = false;
  // The choice is made in a LuaCall of its own because the script errors raised in it need one
  // around them, while each of the two functions called afterwards brings its own. The answer
  // leaves through the captured bspline.
  LuaCall(L, "NewOperator", [&] {
    // The kind of the first radial function chooses the road.
    if (!lua_istable(L, 3) || lua_rawlen(L, 3) == 0)
      ThrowScriptError(
          "Error in NewOperator(\"AtomicU\",...): argument 3 should be a non-empty table of "
          "InterpolatingFunction\n");
    lua_rawgeti(L, 3, 1);
    // Only the first function is looked at. If a later one in the table is of another kind,
    // ReadBSplines refuses it on the B-spline road.
    bspline = LuaCheckInterpolatingFunction(L, -1)->type == "BSpline";
    // The function must be off the stack again, since both roads tell their forms apart by
    // lua_gettop and would count it as another argument.
    lua_pop(L, 1);
    return 0;
  });
  return bspline ? LuaOperatorNewAtomicUBSpline(L) : LuaOperatorNewAtomicUGeneralFunction(L);
}

// NewOperator("ContinuumU", NF, indices, large, small) or (NF, indices, functions): the Coulomb
// terms of the continuum tuples, the last shell being the continuum shell.
int LuaOperatorNewContinuumU(lua_State* L) {
  return LuaCall(L, "NewOperator", [&] {
    const int n = lua_gettop(L);
    if (n != 3 && n != 4)
      ThrowScriptError("Error in NewOperator(\"ContinuumU\",...): 3 or 4 arguments expected; got %d", n);
    const auto NF = LuaCheckModeCount(L, 1);
    Shells shells;
    if (n == 4) {
      // With four arguments the kappas are given, as a field or in pairs; with three they are
      // derived from the lengths of the lists.
      ReadKappasAndLists(L, 2, shells);
      CheckFunctionCount(kContinuumU, RawLength(L, 3), static_cast<int>(shells.lists.size()));
      WarnKappaCount(kContinuumU, shells.kappas.size(), shells.lists.size());
      CheckShells(kContinuumU, shells.lists, shells.kappas, NF);
      Radial r;
      ReadRadial(L, 3, 4, kContinuumU, shells.lists.size(), r);
      uint16_t* const* indices = shells.Pointers();
      OperatorType* op = LuaPushOperator(L);
      // The final true selects the continuum tuples; AtomicU passes false to the same builder. As
      // the last shell is the continuum one, the order of the lists matters here.
      CheckBuilt(CreateOperatorAtomicURelativistic(NF, r.tables, r.grid, shells.kappas, indices, op, true),
                 kContinuumU);
      return 1;
    }
    ReadLists(L, 2, shells);
    // One function serves both spin directions, so 6 lists need 3 functions, the last being that
    // of the continuum shell.
    CheckFunctionCount(kContinuumU, RawLength(L, 3), static_cast<int>(shells.lists.size() / 2));
    shells.kappas = PairKappas(kContinuumU, shells.lists, NF);
    Functions functions;
    lua_check(L, 3, functions);
    if (functions.empty()) ThrowScriptError("%s no radial functions given\n", kContinuumU.refusal);
    // The first function sets the range, so the continuum function at the end must reach at least
    // as far as it does.
    CheckRadialFunctionsOnGrid(kContinuumU.refusal, functions, shells.kappas.size(), functions[0]->x,
                               "radial");
    // The array has two entries per shell, twice as many as there are kappas: shell s uses entries
    // 2s and 2s + 1.
    uint16_t* const* indices = shells.Pointers();
    OperatorType* op = LuaPushOperator(L);
    CheckBuilt(CreateOperatorAtomicUNonRel(NF, functions, shells.kappas, indices, op, true), kContinuumU);
    return 1;
  });
}

// Holds the functions reached through Tovrin; the two NewOperator functions above are not among
// them. The null pair must remain last, because it marks the end of a luaL_Reg array.
const luaL_Reg AtomicCoulombTovrin_functions[] = {
    {"AUcons", LuaOperatorNewAtomicUOccupationConserving},
    {"AUconsOs", LuaOperatorNewAtomicUOccupationConservingOneShell},
    {"ListU", LuaListU},
    {"CreateContinuumSlaterIntegrals", LuaCreateContinuumSlaterIntegrals},
    {nullptr, nullptr}};
