// NewOperator("CF", ...): checks the mode lists and the basis, reads the harmonics expansion and
// builds the crystal-field operator in the spherical-harmonics basis.
#include "bindings/LuaCrystalField.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include "bindings/LuaHarmonicsExpansion.h"
#include "bindings/LuaNamedOperators.h"
#include "bindings/LuaOperator.h"
#include "builders/CrystalFieldOperator.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "script/LuaOptions.h"

namespace {

const char kUpRange[] = "Index up contains a refference outside the range [0,%d]";
const char kDnRange[] = "Index dn contains a refference outside the range [0,%d]";

// What the checks settle before the expansion is read.
struct CFArguments {
  uint32_t NF = 0;
  int n = 0;  // positional arguments without the option list
  int basis = -1;
  uint32_t l1 = 0, l2 = 0;
};

// One pair of lists (IndexUp at index, IndexDn at index + 1); settles an open basis and gives l.
uint32_t CheckPair(lua_State* L, int index, uint32_t NF, int* basis, std::vector<uint16_t>* up,
                   std::vector<uint16_t>* dn) {
  *up = LuaCheckModeList(L, index, NF, kUpRange);
  *dn = LuaCheckModeList(L, index + 1, NF, kDnRange);
  const int cu = static_cast<int>(up->size()), cd = static_cast<int>(dn->size());
  if (*basis < 0) {
    if (cu == cd)
      *basis = kBasisY;
    else if (cd == cu + 2)
      *basis = kBasisjjz;
    else
      ThrowScriptError(
          "Error in LuaOperatorNewCF, The two indices should be of the same lenght (angular momentum (l) "
          "basis "
          "with spin) or the second array should be 2 longer (total angular momentum j) lengths are %d and "
          "%d\n",
          cu, cd);
  }
  if (*basis == kBasisjjz) {
    if (cd != cu + 2)
      ThrowScriptError(
          "Error in LuaOperatorNewCF, Index of jmin and jmax should relate to the same angular momentum "
          "(%d+2 != "
          "%d)\n",
          cu, cd);
    const int l = (cu + cd - 2) / 4;
    if (cu % 2 != 0)
      ThrowScriptError("Error in LuaOperatorNewCF, Lenght of Index (%d + %d) is not equal to 4l+2 (%d)\n", cu,
                       cd, l);
    return static_cast<uint32_t>(l);
  }
  if (cu != cd)
    ThrowScriptError(
        "Error in LuaOperatorNewCF, Index of spin up and spin down should relate to the same angular "
        "momentum (%d "
        "!= %d)\n",
        cu, cd);
  if (cu % 2 == 0)
    ThrowScriptError("Error in LuaOperatorNewCF, Lenght of Index (%d) is not equal to 2l+1 (%d)\n", cu,
                     cu == 0 ? -1 : (cu - 1) / 2);
  return static_cast<uint32_t>((cu - 1) / 2);
}

// Reads and checks every argument but the expansion; the lists go to the caller.
void CheckArguments(lua_State* L, CFArguments* a, std::vector<uint16_t> lists[4]) {
  a->NF = LuaCheckFermionCount(L, 1);
  if (a->NF == 0) ThrowScriptError("Crystal-field operator acting on zero fermions is not defined");
  a->n = lua_gettop(L);
  if (a->n >= 1 && LuaTestOptionsList(L, a->n)) {
    a->basis = LuaCheckBasisOption(L, a->n);
    --a->n;
  }
  switch (a->n) {
    case 3: {
      lists[0] = LuaCheckModeList(L, 2, a->NF, kUpRange);
      const int c = static_cast<int>(lists[0].size());
      if (a->basis < 0) a->basis = c % 2 != 0 ? kBasisY : kBasisjjz;
      if (a->basis != kBasisjjz && c % 2 == 0)
        ThrowScriptError("Error in LuaOperatorNewCF, Lenght of Index (%d) is not equal to 2l+1 (%d)\n", c,
                         c == 0 ? -1 : (c - 1) / 2);
      a->l1 = a->l2 = static_cast<uint32_t>(c > 0 ? (c - 1) / 2 : 0);
      break;
    }
    case 4:
      a->l1 = a->l2 = CheckPair(L, 2, a->NF, &a->basis, &lists[0], &lists[1]);
      break;
    case 6:
      a->l1 = CheckPair(L, 2, a->NF, &a->basis, &lists[0], &lists[1]);
      a->l2 = CheckPair(L, 4, a->NF, &a->basis, &lists[2], &lists[3]);
      break;
    default:
      ThrowScriptError("Error in LuaOperatorNewCF, called with %d arguments, 3,4 or 6 expected\n", a->n);
  }
}

}  // namespace

int LuaOperatorNewCF(lua_State* L) {
  // The expansion reader raises its errors directly, so the lists are checked in a first scope,
  // the expansion read with no C++ object alive, and the lists read again for the build.
  CFArguments args;
  LuaCall(L, "NewOperator", [&] {
    std::vector<uint16_t> lists[4];
    CheckArguments(L, &args, lists);
    return 0;
  });
  // With three arguments the last is the expansion; a mode list there most likely means that the
  // expansion of a shell given by its up and down lists was left out.
  HarmonicsExpansion* expansion = luaL_checkarray_HarmonicsExpansion(
      L, args.n, "\"CF\"",
      args.n == 3
          ? "a shell given by its spin-up and spin-down lists takes the expansion {{l, m, value}, ...} "
            "as the next argument"
          : nullptr);
  return LuaCall(L, "NewOperator", [&] {
    const std::unique_ptr<HarmonicsExpansion, void (*)(HarmonicsExpansion*)> owned(
        expansion, [](HarmonicsExpansion* e) {
          FreeHarmonicsExpansion(e);
          std::free(e);
        });
    CFArguments a;
    std::vector<uint16_t> lists[4];
    CheckArguments(L, &a, lists);
    if (a.basis != kBasisY)
      ThrowScriptError(
          "Error in LuaOperatorNewCF, the crystal-field operator is not yet implemented in the basis %s\n",
          ShellBasisName(a.basis));
    if (a.n == 3) {
      // The builder adds each term through the down and the up lists, here the same list.
      for (uint32_t t = 0; t < expansion->N; ++t) {
        expansion->Re[t] *= 0.5;
        if (expansion->QComplex != 0) expansion->Im[t] *= 0.5;
      }
    }
    const uint16_t* up1 = lists[0].data();
    const uint16_t* dn1 = a.n == 3 ? up1 : lists[1].data();
    const uint16_t* up2 = a.n == 6 ? lists[2].data() : up1;
    const uint16_t* dn2 = a.n == 6 ? lists[3].data() : dn1;
    OperatorType* op = LuaPushOperator(L);
    const int status = CreateOperatorCF(a.NF, a.l1, a.l2, up1, dn1, up2, dn2, *expansion, op);
    if (status == kBuilderOutOfMemory) throw std::bad_alloc();
    if (status != 0) ThrowEngineFailure("Error in LuaOperatorNewCF, the builder refused the arguments\n");
    return 1;
  });
}
