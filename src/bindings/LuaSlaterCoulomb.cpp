// Tovrin.NewCoulomb and Tovrin.Test.
#include "bindings/LuaSlaterCoulomb.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bindings/LuaAtomicCoulomb.h"
#include "bindings/LuaInterpolatingFunction.h"
#include "bindings/LuaOperator.h"
#include "core/DebugPrint.h"
#include "script/ContainerConvert.h"
#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "slater/RelativisticCoulombOperator.h"

namespace {

// Shared start of the error messages; it is passed as an argument for %s, never as the format
// itself.
constexpr const char* kNewCoulomb = "Error in LuaCreate_Relativistic_Coulomb_Operator:";

// Tovrin.NewCoulomb(NF, indices, large, small): indices a list of mode lists with the field kappas.
int LuaCreate_Relativistic_Coulomb_Operator(lua_State* L) {
  return LuaCall(L, "NewCoulomb", [&] {
    const auto NF = LuaCheckModeCount(L, 1);
    const std::vector<std::vector<uint16_t>> indices = LuaCheckModeLists(L, 2);
    LuaField(L, 2, "kappas");
    // Tested before ReadKappas so that a missing field gets a message naming it.
    if (lua_isnil(L, -1)) ThrowScriptError("%s Argument 2: indices.kappas does not exist.\n", kNewCoulomb);
    const std::vector<int> kappas = ReadKappas(L, -1);
    lua_pop(L, 1);
    // This and the two size checks below make all four lists equally long, so one shell number s
    // can index each of them in the loop.
    if (kappas.size() != indices.size())
      ThrowScriptError("%s Argument 2 : indices.kappas and indices do not have same size.\n", kNewCoulomb);
    std::vector<Interpolation::InterpolatingFunction*> large, small;
    lua_check(L, 3, large);
    lua_check(L, 4, small);
    if (large.size() != small.size())
      ThrowScriptError("%s Argument 3 & 4 (1-Particle wave-functions) do not have same size.\n", kNewCoulomb);
    if (large.size() != indices.size())
      ThrowScriptError("%s Argument 2 & 3 do not have same size.\n", kNewCoulomb);
    // The builder reads every function on the grid of the first one and trusts the mode lists.
    if (large.empty()) ThrowScriptError("%s no shells given.\n", kNewCoulomb);
    // Later functions may hold more values than this, but not fewer, in both the large and the
    // small part.
    const std::size_t N = large[0]->x.size();
    for (std::size_t s = 0; s < large.size(); ++s) {
      if (large[s]->y.size() < N || small[s]->y.size() < N)
        ThrowScriptError(
            "%s the values of shell %zu are fewer than the %zu grid points of the first function.\n",
            kNewCoulomb, s + 1, N);
      // A shell of a given kappa has 2|kappa| modes: kappa -1 needs 2, while kappa 1 also needs 2
      // and kappa -2 needs 4. The sign does not matter for the count.
      const std::size_t modes = 2 * static_cast<std::size_t>(std::abs(kappas[s]));
      if (indices[s].size() != modes)
        ThrowScriptError("%s index list %zu holds %zu modes, kappa %d needs %zu.\n", kNewCoulomb, s + 1,
                         indices[s].size(), kappas[s], modes);
      // Modes count from 0, so with NF = 10 the highest one accepted is 9.
      for (uint16_t mode : indices[s])
        if (mode >= NF)
          ThrowScriptError("%s index list %zu names mode %u, the operator has %u.\n", kNewCoulomb, s + 1,
                           mode, NF);
    }
    // Pushed only after all checks have passed. The builder fills this object in place, and it is
    // already the value on top of the stack that the function returns.
    OperatorType* op = LuaPushOperator(L);
    if (Create_Relativistic_Coulomb_Operator(large, small, indices, kappas, NF, op) != 0)
      ThrowEngineFailure("%s the operator could not be built\n", kNewCoulomb);
    return 1;
  });
}

// Tovrin.Test(values, b, c, rows, cols): values printed as a rows x cols matrix stored by columns.
int LuaTovrinTest(lua_State* L) {
  return LuaCall(L, "Test", [&] {
    int rows = 0, cols = 0;
    lua_check(L, 4, rows);
    lua_check(L, 5, cols);
    // Widened before multiplying, since a product such as 65536 x 65536 = 4294967296 does not fit
    // an int.
    const long long count = static_cast<long long>(rows) * cols;
    std::vector<double> values;
    lua_check(L, 1, values);
    if (static_cast<long long>(values.size()) != count) {
      std::printf("error: foobar\n");
      std::fflush(stdout);
    }
    // No cell past the end of the list, and nothing for an empty or negative shape.
    if (count > 0 && static_cast<long long>(values.size()) >= count) {
      PrintMartix(values.data(), rows, cols);
      std::printf("\n\n");
      std::fflush(stdout);
    }
    // Arguments 2 and 3 must still be readable as number lists, but their values are not used.
    // They are read last, so an error in them comes after the printout.
    std::vector<double> unused;
    lua_check(L, 2, unused);
    lua_check(L, 3, unused);
    return 0;
  });
}

}  // namespace

// The header's extern declaration gives this constant array external linkage. Its functions can
// stay in the unnamed namespace because they are reached through the pointers stored here.
const luaL_Reg SlaterCoulombTovrin_functions[] = {
    {"NewCoulomb", LuaCreate_Relativistic_Coulomb_Operator}, {"Test", LuaTovrinTest}, {nullptr, nullptr}};
