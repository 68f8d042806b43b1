// Tovrin.AMSel(L, S, Lc, Sc, NF, indices, H, psi, threshold, Gamma, energies, Emin, Emax, dE [, NE])
// and Tovrin.CreateAugerMeitnerU(NF, indices, cont, last).
#include "bindings/LuaAugerMeitner.h"

#include <cstdlib>
#include <vector>

#include "bindings/LuaInterpolatingFunction.h"
#include "bindings/LuaOperator.h"
#include "bindings/LuaRelativisticShells.h"
#include "bindings/LuaSpectraFromPoles.h"
#include "bindings/LuaSpectraFromTable.h"
#include "bindings/LuaWavefunction.h"
#include "continuum/AugerMeitner.h"
#include "script/ContainerConvert.h"
#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"

namespace {

using Functions = std::vector<Interpolation::InterpolatingFunction*>;

// Operators not yet handed to the script are released on every exit.
struct OperatorList {
  // Plain structures whose contents the vector does not release by itself; the destructor does it.
  std::vector<OperatorType> ops;
  // Number of leading entries that now belong to Lua. With three operators and a failure while the
  // second is being pushed, pushed is 1 and the destructor frees entries 1 and 2.
  std::size_t pushed = 0;
  ~OperatorList() {
    for (std::size_t i = pushed; i < ops.size(); ++i) FreeOperator(&ops[i]);
  }
};

// Reads the arguments in order, then compares their sizes, and calls the engine last, so that a
// mismatch is reported with its numbers. The function vectors hold pointers to objects of the
// script, which nothing here frees.
int LuaAMSel(lua_State* L) {
  return LuaCall(L, "AMSel", [&] {
    const char* name = "Tovrin.AMSel";
    const int n = lua_gettop(L);
    if (n != 14 && n != 15)
      ThrowScriptError(
          "Error in %s: 14 or 15 arguments expected (L, S, Lc, Sc, NF, indices, H, psi, threshold, "
          "Gamma, energies, Emin, Emax, dE [, NE]); got %d\n",
          name, n);
    Functions large, small, largeC, smallC;
    lua_check(L, 1, large);
    lua_check(L, 2, small);
    lua_check(L, 3, largeC);
    lua_check(L, 4, smallC);
    const auto NF = LuaCheckModeCount(L, 5);
    const ShellLists shells = ReadShellLists(L, 6);
    const OperatorType* H = LuaCheckOperator(L, 7);
    const WaveFunctionType* psi = LuaCheckWaveFunction(L, 8);
    const double threshold = LuaCheckNumber(L, 9);
    const double Gamma = LuaCheckNumber(L, 10);
    std::vector<double> energies;
    LuaCheckType(L, 11, LUA_TTABLE);
    lua_check(L, 11, energies);
    // Arguments 12 to 14 (Emin, Emax, dE) set up the energy points of the spectrum, which leaves
    // 15 for the optional NE.
    int index = 12;
    std::vector<mypoint> points;
    InitializeSpectrum(L, index, points);
    // A missing NE counts as 0, which turns the interpolation off and with it the demands on
    // number and order of the continuum functions below.
    const unsigned NE = n == 15 ? static_cast<unsigned>(LuaCheckIntegerInRange(L, 15, 0, 1000000)) : 0;

    const std::size_t nb = large.size(), nc = largeC.size();
    if (nb == 0) ThrowScriptError("Error in %s: no bound functions given\n", name);
    if (small.size() != nb || smallC.size() != nc)
      ThrowScriptError("Error in %s: %u and %u small components for %u bound and %u continuum large ones\n",
                       name, unsigned(small.size()), unsigned(smallC.size()), unsigned(nb), unsigned(nc));
    if (!shells.hasKappas) ThrowScriptError("Error in %s: the index table has no field kappas\n", name);
    // The index table has one entry more than there are bound functions, the last one being the
    // continuum shell: two bound functions need three kappas and three lists.
    if (shells.kappas.size() != nb + 1 || shells.lists.size() != nb + 1)
      ThrowScriptError(
          "Error in %s: %u kappas and %u index lists; %u bound functions and the continuum need %u\n", name,
          unsigned(shells.kappas.size()), unsigned(shells.lists.size()), unsigned(nb), unsigned(nb + 1));
    // The bound is inclusive so that the continuum entry at nb is checked too. Messages count
    // shells from 1.
    for (std::size_t i = 0; i <= nb; ++i)
      CheckShellList(name, static_cast<unsigned>(i + 1), shells.kappas[i], shells.lists[i], NF);
    // Energy k belongs to continuum function k, so the two lists must have the same length even
    // without interpolation.
    if (energies.size() != nc)
      ThrowScriptError("Error in %s: %u energies for %u continuum functions\n", name,
                       unsigned(energies.size()), unsigned(nc));
    if (NE > 0) {
      if (nc < 3)
        ThrowScriptError(
            "Error in %s: the interpolation (NE > 0) needs at least 3 continuum functions; got %u\n", name,
            unsigned(nc));
      // Neighbours are compared by a negated "greater", so equal energies are refused and so is a
      // NaN, for which the comparison is false.
      for (std::size_t k = 1; k < nc; ++k)
        if (!(energies[k] > energies[k - 1]))
          ThrowScriptError("Error in %s: the continuum energies must ascend when NE > 0 (entry %u)\n", name,
                           unsigned(k + 1));
    }
    // points goes in as the energy grid and is pushed afterwards as the result, so it must not be
    // pushed before the status has been tested.
    if (AugerMeitnerSelfEnergy(large, small, largeC, smallC, shells.kappas, shells.lists, NF, *H, *psi,
                               threshold, Gamma, energies, points, NE) != 0)
      ThrowEngineFailure("Error in %s: the spectrum could not be calculated\n", name);
    lua_push(L, points);
    return 1;
  });
}

// l of a non-relativistic shell from the length of its mode list.
int KappaOfList(const std::vector<uint16_t>& list) {
  // The size is made signed before 1 is subtracted, so that an empty list cannot wrap around. Five
  // modes give l = 2 and kappa -3; one mode gives l = 0 and kappa -1.
  const int l = (static_cast<int>(list.size()) - 1) / 2;
  return -l - 1;
}

void CheckPair(const char* name, unsigned shell, const std::vector<uint16_t>& a,
               const std::vector<uint16_t>& b, unsigned NF) {
  // A list of 2l + 1 modes has odd length, so the parity test also refuses an empty list.
  // KappaOfList relies on this.
  if (a.size() % 2 == 0 || b.size() != a.size())
    ThrowScriptError(
        "Error in %s: the index lists of shell %u hold %u and %u modes; a shell needs 2l + 1 in both\n", name,
        shell, unsigned(a.size()), unsigned(b.size()));
  for (const std::vector<uint16_t>* list : {&a, &b})
    for (uint16_t mode : *list)
      if (mode >= NF)
        ThrowScriptError("Error in %s: shell %u names mode %u, the operator has %u\n", name, shell, mode, NF);
}

// Serves two call forms that end in the same engine call: bound shells come first and the
// continuum shell is appended last, with one list per shell in the relativistic form and two in
// the other.
int LuaCreateAugerMeitnerU(lua_State* L) {
  return LuaCall(L, "CreateAugerMeitnerU", [&] {
    const char* name = "Tovrin.CreateAugerMeitnerU";
    const int n = lua_gettop(L);
    if (n != 4)
      ThrowScriptError("error in LuaCreateAugerMeitnerU: expected 4, got %u", static_cast<unsigned>(n));
    const auto NF = LuaCheckModeCount(L, 1);
    // The type of argument 4 selects the form: a table is the second mode list of a
    // non-relativistic continuum shell, anything else is read as the kappa of a relativistic one.
    const bool relativistic = !lua_istable(L, 4);
    ShellLists shells = ReadShellLists(L, 2);
    if (relativistic) {
      if (!shells.hasKappas)
        ThrowScriptError("error in LuaCreateAugerMeitnerU: table of indices does not contain field kappas\n");
      const std::vector<uint16_t> cont = LuaCheckModeList(L, 3);
      const int last = static_cast<int>(LuaCheckIntegerInRange(L, 4, -32767, 32767));
      if (shells.kappas.size() != shells.lists.size())
        ThrowScriptError("Error in %s: %u kappas for %u bound index lists\n", name,
                         unsigned(shells.kappas.size()), unsigned(shells.lists.size()));
      // Appended before the loop below, so that the continuum shell passes the same check as the
      // bound ones and is numbered after them.
      shells.lists.push_back(cont);
      shells.kappas.push_back(last);
      for (std::size_t i = 0; i < shells.lists.size(); ++i)
        CheckShellList(name, static_cast<unsigned>(i + 1), shells.kappas[i], shells.lists[i], NF);
    } else {
      if (shells.lists.size() % 2 != 0)
        ThrowScriptError("Error in %s: %u bound index lists; a shell has two, one per spin direction\n", name,
                         unsigned(shells.lists.size()));
      const std::vector<uint16_t> up = LuaCheckModeList(L, 3), down = LuaCheckModeList(L, 4);
      // Kappas given in the table are dropped in this form and derived from the list lengths, one
      // for each pair. Four bound lists and the two of the continuum make six lists and three
      // kappas.
      shells.kappas.clear();
      for (std::size_t p = 0; p < shells.lists.size(); p += 2) {
        CheckPair(name, static_cast<unsigned>(p / 2 + 1), shells.lists[p], shells.lists[p + 1], NF);
        shells.kappas.push_back(KappaOfList(shells.lists[p]));
      }
      // With four bound lists the continuum is reported as shell 3. The check must precede
      // KappaOfList, which takes the length of one list for both.
      CheckPair(name, static_cast<unsigned>(shells.lists.size() / 2 + 1), up, down, NF);
      shells.lists.push_back(up);
      shells.lists.push_back(down);
      shells.kappas.push_back(KappaOfList(down));
    }
    // Bare pointers into the vectors of shells.lists, made once the last list has been appended.
    // Changing those vectors before the engine call would leave the pointers dangling.
    std::vector<uint16_t*> lists(shells.lists.size());
    for (std::size_t i = 0; i < lists.size(); ++i) lists[i] = shells.lists[i].data();
    // Declared before the engine call, so that operators already made by a call that fails are
    // released too.
    OperatorList result;
    if (CreateAugerMeitnerU(shells.kappas, NF, lists.data(), result.ops, relativistic) != 0)
      ThrowEngineFailure("Error in %s: the integral list could not be made\n", name);
    lua_createtable(L, static_cast<int>(result.ops.size()), 0);
    for (std::size_t i = 0; i < result.ops.size(); ++i) {
      OperatorType* op = LuaPushOperator(L);
      *op = result.ops[i];
      // After the structure copy, the Lua object and ops[i] share the same contents. The count is
      // raised before the next Lua call, since an error there would otherwise let the destructor
      // free what Lua also owns.
      result.pushed = i + 1;
      lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
  });
}

}  // namespace

const luaL_Reg AugerMeitnerTovrin_functions[] = {
    {"AMSel", LuaAMSel}, {"CreateAugerMeitnerU", LuaCreateAugerMeitnerU}, {nullptr, nullptr}};
