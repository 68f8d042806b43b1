// GetSlaterIntegrals(names, functions [, options]) and GetSlaterIntegrals(names, large, small [, options]).
#include "bindings/LuaSlaterIntegrals.h"

#include <cstdio>
#include <string>
#include <vector>

#include "bindings/LuaAtomicCoulomb.h"
#include "bindings/LuaInterpolatingFunction.h"
#include "radial/BSplineSlaterIntegrals.h"
#include "radial/TBSpline.h"
#include "script/ContainerConvert.h"
#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaOptions.h"
#include "slater/RadialQuadrature.h"
#include "slater/SlaterIntegralEvaluation.h"
#include "slater/SlaterTuple.h"

namespace {

// An integral list from either road, released on leaving.
struct IntegralList {
  // Filled by the B-spline evaluation. The vector owns the records themselves, so the destructor
  // frees only what each one holds.
  std::vector<SSlaterIntegral> records;
  // Set by the evaluation on a grid, which returns an array and its length. A non-null pointer
  // makes begin and size use this array instead of the vector.
  SSlaterIntegral* raw = nullptr;
  unsigned count = 0;
  ~IntegralList() {
    for (SSlaterIntegral& s : records) FreeSlaterIntegral(&s);
    FreeSlaterIntegrals(raw, count);
  }
  const SSlaterIntegral* begin() const { return raw != nullptr ? raw : records.data(); }
  std::size_t size() const { return raw != nullptr ? count : records.size(); }
};

// The kind is chosen from the first function alone, so each of the others is tested here before
// the spline code sees it. The result borrows the pointers and keeps their order, on which the
// kappas and names depend.
std::vector<BSpline::TBSpline*> AsBSplines(
    const std::vector<Interpolation::InterpolatingFunction*>& functions) {
  std::vector<BSpline::TBSpline*> splines;
  for (std::size_t i = 0; i < functions.size(); ++i) {
    auto* s = dynamic_cast<BSpline::TBSpline*>(functions[i]);
    if (s == nullptr)
      ThrowScriptError("Error in LuaGetSlaterIntegrals: function %zu is no B-spline like the first one\n",
                       i + 1);
    splines.push_back(s);
  }
  return splines;
}

// Stores the eight members of the record's class under the names joined by blanks.
void PushRecord(lua_State* L, const SSlaterIntegral& s, const std::vector<std::string>& names) {
  // Copied element by element into ints, the type whose pointer is passed on below.
  const std::vector<int> k(s.k, s.k + s.count);
  const char* A = names[s.index[0]].c_str();
  const char* B = names[s.index[1]].c_str();
  const char* C = names[s.index[2]].c_str();
  const char* D = names[s.index[3]].c_str();
  // The tuples come from exchanging A with C, exchanging B with D, and swapping the pairs AB and
  // CD, which gives 2 x 2 x 2 = 8 orders with the same values. With equal names some coincide: for
  // A = B = C = D all eight are the same.
  const char* orders[8][4] = {{A, B, C, D}, {C, B, A, D}, {A, D, C, B}, {C, D, A, B},
                              {B, A, D, C}, {B, C, D, A}, {D, A, B, C}, {D, C, B, A}};
  for (const auto& o : orders)
    Lua_Push_SlaterIntegral(L, s.values, k.data(), s.count, o[0], o[1], o[2], o[3]);
}

int LuaGetSlaterIntegrals(lua_State* L) {
  return LuaCall(L, "GetSlaterIntegrals", [&] {
    // Not constant, because a trailing options list is taken off the count below; the number left
    // decides between the two call forms.
    int arguments = lua_gettop(L);
    // Default number of Gauss points per interval. Only the B-spline evaluation uses it; the grid
    // evaluation ignores the option.
    uint32_t weights = 20;
    // As NewOperator: the B-spline tables grow with the number of Gauss points per interval.
    LuaOptionsType options[] = {{"Nweights", "uint32_t", &weights, 1, 1000}, {nullptr, nullptr, nullptr}};
    // Must come before the form is decided: names, functions and options are three arguments, and
    // without this step the options would be taken for the small components.
    if (arguments >= 1 && LuaTestOptionsList(L, arguments)) {
      if (LuaCheckOptions(L, arguments, options) != 0)
        ThrowScriptError("Error in LuaGetSlaterIntegrals: out of memory\n");
      --arguments;
    }
    if (arguments < 2)
      ThrowScriptError("Error in LuaGetSlaterIntegrals: 2 or 3 arguments expected; got %d", arguments);
    const bool relativistic = arguments >= 3;
    const std::vector<std::string> names = luaL_checkarray_string(L, 1);
    const std::vector<int> kappas = NamesToKappa(names);
    LuaCheckType(L, 2, LUA_TTABLE);
    const int m = static_cast<int>(lua_rawlen(L, 2)), n = static_cast<int>(names.size());
    // Too many functions only cause a warning, since the surplus is cut off further down. Too few
    // are an error, because some names would have no function.
    if (n < m) {
      std::printf("Warning: LuaGetSlaterIntegrals number of basis funs (%d) != number of indices (%d)\n", m,
                  n);
      std::fflush(stdout);
    }
    if (m < n)
      ThrowScriptError("Errorr: LuaGetSlaterIntegrals number of basis funs (%d) < number of indices (%d)\n",
                       m, n);
    std::vector<Interpolation::InterpolatingFunction*> large, small;
    lua_check(L, 2, large);
    if (relativistic) {
      lua_check(L, 3, small);
      if (small.size() != large.size())
        ThrowScriptError(
            "Error in LuaGetSlaterIntegrals: number of functions small part (%d) != large part (%d)\n",
            static_cast<int>(small.size()), m);
    }
    // The kind and the grid come from the first function.
    if (large.empty()) ThrowScriptError("Error in LuaGetSlaterIntegrals: no functions given\n");
    // Functions past the names take no part in any integral.
    large.resize(n);
    // Cut to the same length as the large parts, so that both lists still pair up by position.
    if (relativistic) small.resize(n);
    // Evaluated off its knots a function is extrapolated or not a number: every function must cover
    // the grid, the first (large) function's knots.
    if (large[0]->type != "BSpline") {
      const char* e = "Error in LuaGetSlaterIntegrals:";
      // Small components are checked against the knots of the first large function too, because
      // both parts are evaluated on that one grid.
      CheckRadialFunctionsOnGrid(e, large, large.size(), large[0]->x,
                                 relativistic ? "large-component" : "radial");
      if (relativistic) CheckRadialFunctionsOnGrid(e, small, small.size(), large[0]->x, "small-component");
    }
    IntegralList list;
    int status = 0;
    if (large[0]->type == "BSpline") {
      status = relativistic
                   ? GetSlaterIntegrals(AsBSplines(large), AsBSplines(small), kappas, weights, list.records)
                   : GetSlaterIntegrals(AsBSplines(large), kappas, weights, list.records);
    } else if (relativistic) {
      // The relativistic grid evaluation works on tabulated values, so both components are first
      // put on the common grid.
      const std::vector<double> grid = large[0]->GetX();
      const std::vector<std::vector<double>> tables = PutRelativisticSplineOnGrid(large, small, grid, 0);
      list.raw = GetSlaterIntegrals(tables, grid, kappas, list.count, false);
      // The grid evaluations report failure by a null array; this turns it into the same status
      // that the B-spline evaluation returns, so one check serves all cases.
      status = list.raw == nullptr ? 1 : 0;
    } else {
      list.raw = GetSlaterIntegrals(large, kappas, list.count, false);
      status = list.raw == nullptr ? 1 : 0;
    }
    if (status != 0)
      ThrowScriptError("Error in LuaGetSlaterIntegrals: the integrals could not be computed\n");
    // Room for eight named entries per integral, as PushRecord stores them: 10 integrals reserve
    // 80. This is an upper estimate, since orders with equal names share an entry.
    lua_createtable(L, 0, static_cast<int>(8 * list.size()));
    for (std::size_t i = 0; i < list.size(); ++i) PushRecord(L, list.begin()[i], names);
    return 1;
  });
}

}  // namespace

// Ends with the null pair that Lua's registration functions look for; the extern declaration in
// the header lets other sources refer to it.
const luaL_Reg SlaterIntegrals_functions[] = {{"GetSlaterIntegrals", LuaGetSlaterIntegrals},
                                              {nullptr, nullptr}};
