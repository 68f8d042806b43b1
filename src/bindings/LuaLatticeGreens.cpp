// CalculateRho and CalculateG: read the model and the options, fill the result with the k-grid
// density matrix or pole-grid Green's function of the engine.
#include "bindings/LuaLatticeGreens.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bindings/LuaMatrix.h"
#include "bindings/LuaResponseFunction.h"
#include "bindings/LuaTightBinding.h"
#include "core/Owned.h"
#include "lattice/TightBindingGreens.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "script/LuaOptions.h"
#include "script/Registration.h"
#include "spectra/EnergyWindow.h"

namespace {

constexpr double kGreensChop = 2.220446049250313e-13;

// Every grid size must be a usable k-point count: a zero would divide the sums by zero.
void CheckGrid(const uint32_t Nk[3], int grid[3], const char* who) {
  for (int i = 0; i < 3; ++i) {
    if (Nk[i] == 0) ThrowScriptError("Error %s: every k grid size Nk must be at least 1.\n", who);
    if (Nk[i] > 2147483647u) ThrowScriptError("Error %s: grid size too large.\n", who);
    grid[i] = static_cast<int>(Nk[i]);
  }
}

int CalculateRho(lua_State* L) {
  const char* who = "CalculateRho";
  LatticeCheckArgumentCount(L, who);
  const TightBindingDef* tb = LuaCheckTightBinding(L, 1);
  uint32_t Nk[3] = {40, 40, 40};
  // A direction without periodicity has a single k point unless "Nk" says otherwise.
  for (int i = 0; i < 3; ++i) {
    const double* b = tb->Crystal.ReciprocalCell[i];
    if (std::fabs(b[0]) + std::fabs(b[1]) + std::fabs(b[2]) == 0) Nk[i] = 1;
  }
  double mu = 0, kT = 2.220446049250313e-16;
  if (lua_gettop(L) == 2) {
    uint32_t sentinel[3] = {0, 0, 0};
    uint32_t* nk = sentinel;
    LuaOptionsType options[] = {{"Nk", "array-uint32_t-3", &nk},
                                {"mu", "double", &mu},
                                {"kbT", "double", &kT},
                                {"kBT", "double", &kT},
                                {nullptr, nullptr, nullptr}};
    if (LuaCheckOptions(L, 2, options) != 0) ThrowScriptError("Error CalculateRho: out of memory\n");
    LatticeTakeGrid(nk, sentinel, Nk, who);
  }
  lua_settop(L, 1);
  int grid[3];
  CheckGrid(Nk, grid, who);
  if (!std::isfinite(mu))
    ThrowScriptError("Error CalculateRho: mu must be a finite number, got %s.\n", LuaNumberText(mu).c_str());
  if (!(kT >= 0) || !std::isfinite(kT))
    ThrowScriptError("Error CalculateRho: kBT must be a finite number not below 0, got %s.\n",
                     LuaNumberText(kT).c_str());
  Owned<CompactMatrixType, FreeCompactMatrix> rho;
  if (TightBindingHamiltonianToDensityMatrix(tb, grid, rho.get(), mu, kT) != 0)
    ThrowEngineFailure("Error CalculateRho: the density matrix could not be computed\n");
  LuaPushMatrixResult(L, rho, true);
  return 1;
}

// Leaves the Green's function userdata on the stack, and above it the type name when ChangeType
// is to convert it; returns the number of values it left above the model.
int CalculateG(lua_State* L) {
  const char* who = "CalculateG";
  LatticeCheckArgumentCount(L, who);
  const TightBindingDef* tb = LuaCheckTightBinding(L, 1);
  uint32_t Nk[3] = {40, 40, 40};
  double Emin = -10, Emax = 10;
  uint32_t NE = 2000;
  std::string type = "ListOfPoles";
  if (lua_gettop(L) == 2) {
    uint32_t sentinel[3] = {0, 0, 0};
    uint32_t* nk = sentinel;
    const char* typeOption = "ListOfPoles";
    LuaOptionsType options[] = {{"Nk", "array-uint32_t-3", &nk}, {"Emin", "double", &Emin},
                                {"Emax", "double", &Emax},       {"NE", "uint32_t", &NE},
                                {"Type", "char*", &typeOption},  {nullptr, nullptr, nullptr}};
    if (LuaCheckOptions(L, 2, options) != 0) ThrowScriptError("Error CalculateG: out of memory\n");
    LatticeTakeGrid(nk, sentinel, Nk, who);
    type = typeOption;
  }
  lua_settop(L, 1);
  int grid[3];
  CheckGrid(Nk, grid, who);
  if (NE == 0) ThrowScriptError("Error CalculateG: NE must be at least 1.\n");
  if (NE > 2147483644u) ThrowScriptError("Error CalculateG: NE too large.\n");
  if (!std::isfinite(Emin) || !std::isfinite(Emax))
    ThrowScriptError("Error CalculateG: Emin and Emax must be finite numbers.\n");
  if (!(Emax > Emin)) ThrowScriptError("Error CalculateG: Emax must lie above Emin.\n");
  const std::string window = EnergyWindowProblem(Emin, Emax, NE, {"the energy window", "Emin", "Emax", "NE"});
  if (!window.empty()) ThrowScriptError("Error CalculateG: %s.\n", window.c_str());

  // The userdata is made empty first, so that nothing it is later given can leak.
  ResponsefunctionType empty;
  empty.Type = 'l';
  empty.IsBlock = true;
  LuaPush_ResponseFunction(L, &empty);
  auto* record = static_cast<ResponsefunctionType*>(lua_touserdata(L, -1));
  Owned<BlockListOfPoles, FreeBlockListOfPoles> G;
  if (TightBindingHamiltonianToBlockListOfPoles(*tb, grid, G.get(), Emin, Emax, NE) != 0)
    ThrowEngineFailure("Error CalculateG: the Green's function could not be computed\n");
  ChopBlockListOfPoles(G.get(), kGreensChop);
  auto* form = new BlockListOfPoles;
  *form = G.release();
  record->Representation = form;
  if (type == "ListOfPoles") return 1;
  lua_pushlstring(L, type.data(), type.size());
  return 2;
}

lua_CFunction ChangeTypeFunction() {
  for (const luaL_Reg* r = ResponseFunction_func; r->name != nullptr; ++r)
    if (std::strcmp(r->name, "ChangeType") == 0) return r->func;
  return nullptr;
}

}  // namespace

void LatticeCheckArgumentCount(lua_State* L, const char* who) {
  const int nargs = lua_gettop(L);
  if (nargs != 1 && nargs != 2)
    ThrowScriptError("Error %s: called with %d arguments, 1 or 2 expected (TightBindingDef, and options).\n",
                     who, nargs);
}

void LatticeTakeGrid(uint32_t* nk, const uint32_t* sentinel, uint32_t Nk[3], const char* who) {
  if (nk == nullptr) ThrowScriptError("Error %s: option Nk needs three grid sizes.\n", who);
  if (nk == sentinel) return;
  std::memcpy(Nk, nk, 3 * sizeof(uint32_t));
  std::free(nk);
}

int LuaCalculateRho(lua_State* L) {
  return LuaCall(L, "CalculateRho", [L] { return CalculateRho(L); });
}

int LuaCalculateG(lua_State* L) {
  const int left = LuaCall(L, "CalculateG", [L] { return CalculateG(L); });
  if (left == 1) return 1;
  // Any other type name goes to ChangeType, whose results ("Dense" gives three) are returned and
  // which answers for the names it does not know; nothing of this frame needs unwinding should
  // it raise an error.
  lua_pushcfunction(L, ChangeTypeFunction());
  lua_insert(L, -3);
  lua_call(L, 2, LUA_MULTRET);
  return lua_gettop(L) - 1;
}

const luaL_Reg LatticeGreens_functions[] = {
    {"CalculateRho", LuaCalculateRho}, {"CalculateG", LuaCalculateG}, {nullptr, nullptr}};
