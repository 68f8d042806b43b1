// BlockBandDiagonalize: argument and option checks around the dense block band reduction and the
// block Lanczos recursion on many-body states.
#include "bindings/LuaBlockBandDiagonalize.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bindings/LuaAtom.h"
#include "bindings/LuaGreensTables.h"
#include "bindings/LuaMatrix.h"
#include "bindings/LuaOperator.h"
#include "bindings/LuaTightBinding.h"
#include "bindings/LuaWavefunction.h"
#include "core/Owned.h"
#include "krylov/CompactMatrixBlockBandDiagonalize.h"
#include "krylov/OperatorBlockBandDiagonalize.h"
#include "lattice/TightBindingBlockBand.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "script/LuaOptions.h"

namespace {

using Chain = Owned<BlockTriDiagonalMatrixType, FreeBlockTridiagonalMatrix>;

// Options of the call with their defaults, which hold when the third argument is absent.
// LuaBlockBandDiagonalize fills them and passes them on unchanged to one of the three forms.
struct Settings {
  double singularValue = 1e-6;
  uint32_t nTri = 200;
  // The largest uint32_t, which is also the upper limit the option accepts.
  uint32_t nOrtho = 4294967295u;
  bool reOrthogonalize = true;
  bool returnT = true;
};

// Declared ahead because the dispatcher calls it before its definition, which follows AtomList.
int TightBindingForm(lua_State* L, const Settings& o);

// Returns the chain and, with returnT, a second matrix. start serves both ends: it carries the
// starting vectors into the reduction and is pushed afterwards as that second result.
int MatrixForm(lua_State* L, const Settings& o) {
  LuaMatrixArgument H(L, 1);
  const CompactMatrixType& h = H.matrix;
  if (h.Ni != h.Nj || h.Ni == 0)
    ThrowScriptError(
        "BlockBandDiagonalize expects as a first argument either an operator or a square hermitian matrix, "
        "current matrix is not square: dimensions are %d by %d\n",
        static_cast<int>(h.Ni), static_cast<int>(h.Nj));
  // NaN passes every later test and comes back as a chain of NaN.
  if (!CompactMatrixIsFinite(h))
    ThrowScriptError("BlockBandDiagonalize: the matrix (argument 1) holds a NaN or infinite element\n");
  const int dim = static_cast<int>(h.Ni);
  Owned<CompactMatrixType, FreeCompactMatrix> start;
  if (lua_type(L, 2) == LUA_TNUMBER) {
    // An integer read (cut toward zero); NaN and the infinities have no block size.
    const double size = lua_tonumber(L, 2);
    // The range is as wide as exact integers allow, so that a size too large or negative reaches
    // the more precise messages below. 2.7 is cut to 2, and 0.5 to 0, which the lower limit then
    // refuses.
    long long n = 0;
    if (ScriptInteger(size, IntegerRule::kCut, -kLargestExactInteger, kLargestExactInteger, &n) !=
        IntegerFault::kNone)
      ThrowScriptError("BlockBandDiagonalize: the block size (argument 2) should be an integer, not %s\n",
                       LuaNumberText(size).c_str());
    // Compared as long long, before anything is narrowed to int; a block as large as the matrix
    // passes. The min serves the message alone, where 1e12 is shown as 2147483647.
    if (n > dim)
      ThrowScriptError("Block size (%d) should be smaller than dimension of matrix (%d)\n",
                       static_cast<int>(std::min<long long>(n, INT_MAX)), dim);
    // A block of no vectors would hand the linear algebra a leading dimension of 0.
    if (n < 1)
      ThrowScriptError("BlockBandDiagonalize: the block size (%lld) should be at least 1\n",
                       static_cast<long long>(n));
    *start = CompactidentityMatrix(static_cast<int>(n), dim);
  } else if (lua_istable(L, 2)) {
    // Ni counts the starting vectors and Nj is their length, so {{1, 0, 0}, {0, 1, 0}} is a block
    // of two for a matrix of dimension 3.
    LuaMatrixArgument S(L, 2);
    const CompactMatrixType& s = S.matrix;
    if (s.Ni == 0 || s.Nj == 0)
      ThrowScriptError("BlockBandDiagonalize: the table of starting vectors is empty\n");
    if (s.Ni > s.Nj)
      ThrowScriptError("Block size (%d) should be smaller than dimension of matrix (%d)",
                       static_cast<int>(s.Ni), static_cast<int>(s.Nj));
    if (static_cast<int>(s.Nj) != dim)
      ThrowScriptError("Length of starting vector (%d) should be equivalent to dimension of matrix (%d).\n",
                       static_cast<int>(s.Nj), dim);
    if (!CompactMatrixIsFinite(s))
      ThrowScriptError(
          "BlockBandDiagonalize: the starting vectors (argument 2) hold a NaN or infinite element\n");
    // A copy is needed because S ends with this branch, while start is handed to the reduction and
    // pushed after it.
    if (CompactMatrixCopy(s, start.get()) != 0) throw std::bad_alloc();
  } else {
    ThrowScriptError(
        "BlockBandDiatonalize for matrices expects either a number or a vector of numbers on second "
        "position\n");
  }
  // The identity builder reports no status, so a null matrix is how a failed allocation shows.
  if (isNullMatrix(*start)) throw std::bad_alloc();
  Chain M;
  // A chain needs no more levels than the matrix has rows: with the default 200 and a matrix of
  // dimension 10, nTri becomes 10.
  const unsigned nTri = std::min<unsigned>(o.nTri, static_cast<unsigned>(dim));
  // The whole chain, the last level's blocks included, so that a run to the end is the matrix.
  if (CompactMatrixBlockBandDiagonalize(&h, start.get(), M.get(), o.singularValue, nTri, o.nOrtho,
                                        o.reOrthogonalize, o.returnT, true) != 0)
    ThrowScriptError("CompactMatrixBlockBandDiagonalize failed that should not happen\n");
  // The chain is pushed first because Lua takes the results in stack order; the returned count
  // must match the number pushed.
  LuaPushTable_BlockTriDiagonalMatrixType(L, M.get());
  if (!o.returnT) return 1;
  LuaPushTable_CompactMatrixType(L, start.get());
  return 2;
}

// Takes one state or a table of states. It uses singularValue and nTri of the options and gives
// back the chain as its single result, whatever returnT says.
int OperatorForm(lua_State* L, const Settings& o) {
  const OperatorType* H = LuaCheckOperator(L, 1);
  // Holds copies of the structures whose contents still belong to the script's objects, so nothing
  // here may free them. They stay valid as long as argument 2 is on the stack.
  std::vector<WaveFunctionType> psi;
  if (!lua_istable(L, 2)) {
    psi.push_back(*LuaCheckWaveFunction(L, 2));
  } else {
    const lua_Integer count = static_cast<lua_Integer>(lua_rawlen(L, 2));
    if (count == 0) ThrowScriptError("BlockBandDiagonalize: the table of starting functions is empty\n");
    for (lua_Integer k = 1; k <= count; ++k) {
      lua_rawgeti(L, 2, k);
      // The table keeps the state alive after the pop.
      psi.push_back(*LuaCheckWaveFunction(L, lua_gettop(L)));
      lua_pop(L, 1);
    }
  }
  // Done for the whole block before the engine starts, since a single state with other modes than
  // the operator would spoil the recursion.
  for (const WaveFunctionType& p : psi) LuaCheckSameModes(*H, p, "BlockBandDiagonalize");
  Chain M;
  // Status 1 is a lack of memory; any other value but 0 is a failed recursion.
  switch (OperatorBlockBandDiagonalize(*H, psi.data(), static_cast<unsigned>(psi.size()), o.singularValue,
                                       o.nTri, M.get())) {
    case 0:
      break;
    case 1:
      ThrowScriptError("malloc failed. Out of memory during initialization in BlockBandDiagonalize\n");
    default:
      ThrowScriptError("LanczosBlockTriDiagonalize failed in BlockBandDiagonalize");
  }
  LuaPushTable_BlockTriDiagonalMatrixType(L, M.get());
  return 1;
}

// Checks the options first, then chooses the form by the type of argument 1. The forms can
// therefore rely on nTri being at least 1 and singularValue being finite and not negative.
int LuaBlockBandDiagonalize(lua_State* L) {
  return LuaCall(L, "BlockBandDiagonalize", [L] {
    const int nargs = lua_gettop(L);
    if (nargs != 2 && nargs != 3)
      ThrowScriptError("BlockBandDiagonalize called with %d arguments. Two or Three expected\n", nargs);
    Settings o;
    if (nargs == 3) {
      if (!LuaTestOptionsList(L, 3))
        ThrowScriptError(
            "Third argument of BlockBandDiagonalize is optional but iff given should be a list of "
            "options.\n");
      // The type text tells LuaCheckOptions how to write through the pointer, so it must match the
      // type of the field. The two uint32_t entries also carry their limits.
      LuaOptionsType options[] = {{"SingularValue", "double", &o.singularValue},
                                  {"NTri", "uint32_t", &o.nTri, 0, 4294967295LL},
                                  {"NOrtho", "uint32_t", &o.nOrtho, 0, 4294967295LL},
                                  {"ReOrthogonalize", "bool", &o.reOrthogonalize},
                                  {"ReturnT", "bool", &o.returnT},
                                  {nullptr, nullptr, nullptr}};
      LuaCheckOptions(L, 3, options);
      // These tests sit inside the branch for three arguments because the defaults satisfy them.
      if (o.nOrtho < 2)
        ThrowScriptError("Northo (%d) should be an intereger of at least 2\n", static_cast<int>(o.nOrtho));
      // A chain of no levels has nowhere to put its first block.
      if (o.nTri < 1)
        ThrowScriptError("BlockBandDiagonalize: NTri (%d) should be at least 1\n", static_cast<int>(o.nTri));
      // The threshold of the deflation: a negative or NaN one is refused by the reduction itself,
      // which cannot say which argument it came from.
      if (!(o.singularValue >= 0.0 && std::isfinite(o.singularValue)))
        ThrowScriptError(
            "BlockBandDiagonalize: the option SingularValue (%s) should be a finite number of at least 0\n",
            LuaNumberText(o.singularValue).c_str());
    }
    // A plain table is taken for a matrix without looking at its elements; a wrong one is left to
    // the matrix reading in MatrixForm.
    if (lua_istable(L, 1) || LuaIsMatrix(L, 1)) return MatrixForm(L, o);
    if (LuaIsOperator(L, 1)) return OperatorForm(L, o);
    if (LuaIsTightBinding(L, 1)) return TightBindingForm(L, o);
    ThrowScriptError(
        "BlockBandDiagonalize expects as a first argument either an operator or a square hermitian matrix "
        "(table of tables)\n");
  });
}

// The listed atoms of the cluster form, released on every exit.
struct AtomList {
  std::vector<AtomType> atoms;
  ~AtomList() {
    for (AtomType& a : atoms) FreeAtomType(&a);
  }
};

// Reads the listed atoms against the model's crystal, requires a structure without periodicity,
// and builds a new model in result. The script's own model is passed in as the input.
int TightBindingForm(lua_State* L, const Settings& o) {
  TightBindingDef* model = LuaCheckTightBinding(L, 1);
  if (!lua_istable(L, 2))
    ThrowScriptError(
        "Error BlockBandDiagonalize expects a list of atoms to include for tight binding Hamiltonians\n");
  AtomList listed;
  const int n = static_cast<int>(lua_rawlen(L, 2));
  for (int i = 1; i <= n; ++i) {
    lua_rawgeti(L, 2, i);
    // The empty atom enters the list before it is read, so that the destructor of AtomList
    // releases a partly filled one if the reading fails.
    listed.atoms.push_back(AtomType{});
    int found = -1;
    LuaReadAtomWithDefault(L, &listed.atoms.back(), &model->Crystal, &found);
    lua_pop(L, 1);
  }
  // The limit is the largest finite double, so the squared length has to be infinite. A finite
  // component near 1e155 also passes, as its square overflows; a NaN makes the comparison false
  // and is refused.
  for (const auto& v : model->Crystal.Cell)
    if (!(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > 1.7976931348623157e308))
      ThrowScriptError(
          "Error BlockBandDiagonalize only implemented for non periodic structures |a|=|b|=|c|=INFINITY\n");
  Owned<TightBindingDef, FreeTightBindingDef> result;
  Owned<CompactMatrixType, FreeCompactMatrix> T;
  int missing = 0;
  // Status 2 means a listed atom is not in the model, and missing then holds its position for the
  // message. It is tested before the general failures, which have no position to give.
  const int status = BlockBandDiagonalizeTightBinding(*model, listed.atoms, o.singularValue, o.nTri, o.nOrtho,
                                                      o.reOrthogonalize, result.get(), T.get(), &missing);
  if (status == 2)
    ThrowScriptError(
        "Error in BlockBandDiagonalize of TightBinding object:\n                         Atom, Shell and "
        "orbital "
        "at position %d not found in TB structure\n",
        missing);
  if (status == 3) ThrowScriptError("CompactMatrixBlockBandDiagonalize failed that should not happen\n");
  if (status != 0)
    ThrowScriptError("Error in BlockBandDiagonalize of TightBinding object: the reduction failed\n");
  // release() gives up ownership as the model goes to Lua. It comes after the status tests, so a
  // failed reduction still frees the partial result.
  lua_push(L, result.release());
  if (!o.returnT) return 1;
  LuaPushTable_CompactMatrixType(L, T.get());
  return 2;
}

}  // namespace

const luaL_Reg BlockBandDiagonalize_functions[] = {{"BlockBandDiagonalize", LuaBlockBandDiagonalize},
                                                   {nullptr, nullptr}};
