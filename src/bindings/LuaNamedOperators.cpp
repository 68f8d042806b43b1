// The named angular operators of one shell: one argument routine for every member, which
// differ only in their builders and binding names.
#include "bindings/LuaNamedOperators.h"

#include <cstring>

#include "bindings/LuaOperator.h"
#include "builders/BuilderTerms.h"
#include "builders/OrbitalOperators.h"
#include "builders/QuadrupoleOperators.h"
#include "builders/SpinOperators.h"
#include "builders/TotalAngularMomentum.h"
#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "script/LuaOptions.h"

namespace {

// Builds a one-shell operator from a mode count, two mode lists and an optional basis. The basis
// text is looked up in kBasisNames, and the resulting code decides both which list lengths are
// accepted and which entry of the member's builder table runs. NewShellOperator makes these checks
// inside LuaCall, and only then pushes an operator for the builder to fill. The macros at the end
// expand the header's operator lists twice, once into ShellMember constants and once into the
// constructors that use them, so a name added to a list needs five builders.
struct BasisName {
  const char* value;
  int code;
};

// Several spellings share a code, and the first exact match wins. The five names ShellBasisName
// returns are all listed here, so a printed name can be given back as an option.
const BasisName kBasisNames[] = {
    {"SphericalHarmonicsY", kBasisY},
    {"SphericalHarmonics", kBasisY},
    {"BasisY", kBasisY},
    {"Y", kBasisY},
    {"TesseralHarmonicsZ", kBasisZ},
    {"TesseralHarmonics", kBasisZ},
    {"BasisZ", kBasisZ},
    {"Z", kBasisZ},
    {"KubicHarmonicsK", kBasisK},
    {"KubicHarmonics", kBasisK},
    {"BasisK", kBasisK},
    {"K", kBasisK},
    {"CubicHarmonicsK", kBasisK},
    {"CubicHarmonics", kBasisK},
    {"PyramidalHarmonicsP", kBasisP},
    {"PyramidalHarmonics", kBasisP},
    {"BasisP", kBasisP},
    {"P", kBasisP},
    {"jjz", kBasisjjz},
    {"Basisjjz", kBasisjjz},
    {"Basisj", kBasisjjz},
    {"j", kBasisjjz},
};

}  // namespace

uint32_t LuaCheckFermionCount(lua_State* L, int index) {
  return LuaCheckModeCount(L, index);
}

std::vector<uint16_t> LuaCheckModeList(lua_State* L, int index, uint32_t NF, const char* rangeFormat) {
  std::vector<uint16_t> modes = LuaCheckModeList(L, index);
  // The message shows the highest accepted mode: NF = 14 accepts 0 to 13.
  for (uint16_t mode : modes)
    if (mode >= NF) ThrowScriptError(rangeFormat, static_cast<int>(NF) - 1);
  return modes;
}

int ShellBasisCode(const char* value) {
  for (const BasisName& entry : kBasisNames)
    if (std::strcmp(value, entry.value) == 0) return entry.code;
  // Codes start at 0, so callers must test for a negative result, not for zero.
  return -1;
}

const char* ShellBasisName(int code) {
  switch (code) {
    case kBasisY:
      return "SphericalHarmonicsY";
    case kBasisZ:
      return "TesseralHarmonicsZ";
    case kBasisK:
      return "KubicHarmonicsK";
    case kBasisP:
      return "PyramidalHarmonicsP";
    // Everything outside the four orbital codes gives "jjz", even -1, so resolve the default basis
    // before calling this.
    default:
      return "jjz";
  }
}

int LuaCheckBasisOption(lua_State* L, int index) {
  const char* basis = nullptr;
  LuaOptionsType options[] = {{"basis", "char*", &basis}, {nullptr, nullptr, nullptr}};
  if (LuaCheckOptions(L, index, options) != 0) throw std::bad_alloc();
  // The pointer is still null when the list set no basis. That is not an error: NewShellOperator
  // then picks a basis from the list lengths.
  if (basis == nullptr) return -1;
  const int code = ShellBasisCode(basis);
  if (code < 0)
    ThrowScriptError(
        "Unrecognized value for basis %s, use SphericalHarmonicsY, TesseralHarmonicsZ, KubicHarmonicsK, "
        "PyramidalHarmonicsP, or jjz\n",
        basis);
  return code;
}

namespace {

using ShellBuilder = int (*)(uint32_t, uint32_t, const uint16_t*, const uint16_t*, OperatorType*);

// One member: its binding name, whether it is a spin operator (the count is the list length
// and any length is allowed), and its builders for the bases Y, Z, K, P and jjz in code order.
struct ShellMember {
  const char* binding;
  bool spin;
  // The basis code is used directly as the index. A swapped order would still compile, because the
  // five builders have the same signature.
  ShellBuilder builders[5];
};

int NewShellOperator(lua_State* L, const ShellMember& member) {
  const char* binding = member.binding;
  return LuaCall(L, "NewOperator", [&] {
    const int n = lua_gettop(L);
    // A fourth argument that is not an options list leaves this false and ends in the argument
    // count error.
    const bool withOptions = n == 4 && LuaTestOptionsList(L, 4);
    if (n != 3 && !withOptions)
      ThrowScriptError(
          "Error in %s, expected the arguments NF, IndexUp, IndexDn and optionally {{\"basis\", value}}, "
          "got %d arguments\n",
          binding, n);
    const uint32_t NF = LuaCheckFermionCount(L, 1);
    if (NF == 0) ThrowScriptError("Angular momentum operator acting on zero fermions is not defined");
    LuaCheckType(L, 2, LUA_TTABLE);
    LuaCheckType(L, 3, LUA_TTABLE);
    const auto len1 = static_cast<uint32_t>(lua_rawlen(L, 2));
    const auto len2 = static_cast<uint32_t>(lua_rawlen(L, 3));
    int basis = withOptions ? LuaCheckBasisOption(L, 4) : -1;
    // Without an option the lengths decide: 4 and 6 modes give jjz, 5 and 5 give Y. Other unequal
    // lengths also give Y and are refused below.
    if (basis < 0) basis = len2 == len1 + 2 ? kBasisjjz : kBasisY;
    const std::vector<uint16_t> list1 =
        LuaCheckModeList(L, 2, NF, "First index contains a refference outside the range [0,%d]");
    const std::vector<uint16_t> list2 =
        LuaCheckModeList(L, 3, NF, "Second index contains a refference outside the range [0,%d]");
    const int n1 = static_cast<int>(list1.size()), n2 = static_cast<int>(list2.size());
    uint32_t l = 0;
    if (basis == kBasisjjz) {
      // The lower level j = l - 1/2 has 2l states and the upper one 2l + 2, so 4 and 6 modes mean
      // l = 2. This branch applies to spin members too.
      if (list2.size() != list1.size() + 2)
        ThrowScriptError(
            "Error in %s, 2 plus the lenght of IndexJmin (%d) is not equal to lenght of IndexJplus (%d)\n",
            binding, n1, n2);
      if (list1.size() % 2 != 0)
        ThrowScriptError("Error in %s, Lenght of IndexJmin (%d) is not equal to 2l\n", binding, n1);
      l = static_cast<uint32_t>(list1.size() / 2);
    } else {
      if (list1.size() != list2.size())
        ThrowScriptError("Error in %s, Lenght of IndexUp (%d) is not equal to lenght of IndexDn (%d)\n",
                         binding, n1, n2);
      if (member.spin) {
        // For spin members the builder's second argument is the list length, not l: 5 modes per
        // list pass 5 here, but 2 for an orbital member.
        l = static_cast<uint32_t>(list1.size());
      } else {
        // An empty list counts as even and stops here, so the subtraction below cannot wrap
        // around.
        if (list1.size() % 2 == 0)
          ThrowScriptError("Error in %s, Lenght of IndexUp (%d) is not equal to 2l+1\n", binding, n1);
        l = static_cast<uint32_t>((list1.size() - 1) / 2);
      }
    }
    OperatorType* op = LuaPushOperator(L);
    const int status = member.builders[basis](NF, l, list1.data(), list2.data(), op);
    // The two specific codes are tested before the general nonzero test, which would otherwise
    // hide them.
    if (status == kBuilderNotImplemented)
      ThrowScriptError("Error in %s, the operator is not yet implemented in the basis %s\n", binding,
                       ShellBasisName(basis));
    if (status == kBuilderOutOfMemory) throw std::bad_alloc();
    if (status != 0) ThrowEngineFailure("Error in %s, the builder refused the arguments\n", binding);
    return 1;
  });
}

// The builders of a member for the bases Y, Z, K, P and jjz (the spin builders serve every
// orbital basis alike).
#define MERVIX_SHELL_MEMBER(Op, spin)                                                              \
  const ShellMember k##Op = {"LuaOperatorNew" #Op,                                                 \
                             spin,                                                                 \
                             {CreateOperator##Op##Y, CreateOperator##Op##Z, CreateOperator##Op##K, \
                              CreateOperator##Op##P, CreateOperator##Op##jjz}};
#define MERVIX_SPIN_MEMBER(Op) MERVIX_SHELL_MEMBER(Op, true)
#define MERVIX_ORBITAL_MEMBER(Op) MERVIX_SHELL_MEMBER(Op, false)
// Sx, for example, becomes kSx with the builders CreateOperatorSxY to CreateOperatorSxjjz. The
// constants must come before the constructors that name them.
MERVIX_SPIN_SHELL_OPERATORS(MERVIX_SPIN_MEMBER)
MERVIX_ORBITAL_SHELL_OPERATORS(MERVIX_ORBITAL_MEMBER)
#undef MERVIX_SPIN_MEMBER
#undef MERVIX_ORBITAL_MEMBER
#undef MERVIX_SHELL_MEMBER

}  // namespace

#define MERVIX_NAMED_CONSTRUCTOR(Op)     \
  int LuaOperatorNew##Op(lua_State* L) { \
    return NewShellOperator(L, k##Op);   \
  }
MERVIX_SPIN_SHELL_OPERATORS(MERVIX_NAMED_CONSTRUCTOR)
MERVIX_ORBITAL_SHELL_OPERATORS(MERVIX_NAMED_CONSTRUCTOR)
#undef MERVIX_NAMED_CONSTRUCTOR
