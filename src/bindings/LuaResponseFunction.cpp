// ResponseFunction_Type userdata and the Green's-function tables: pushing a record in the form
// its letter asks for, evaluation, sums and differences through block pole lists, the text form,
// the finaliser, and ChangeType, ToTable and ToUserdata.
#include "bindings/LuaResponseFunction.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "bindings/LuaGreensReaders.h"
#include "bindings/LuaGreensTables.h"
#include "bindings/LuaMatrix.h"
#include "bindings/LuaTightBinding.h"
#include "core/CompactMatrix.h"
#include "core/Owned.h"
#include "greens/BlockDenseForms.h"
#include "greens/BlockEigen.h"
#include "greens/BlockEvaluation.h"
#include "greens/BlockListOfPoles.h"
#include "greens/BlockListOfPolesReduce.h"
#include "greens/BlockPoleLanczos.h"
#include "greens/BlockResponseFunction.h"
#include "greens/GreensEigen.h"
#include "greens/ListOfPoles.h"
#include "lattice/TightBindingModels.h"
#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "script/Registration.h"
#include "script/ScriptTypeNames.h"

namespace {

using OwnedPoles = Owned<BlockListOfPoles, FreeBlockListOfPoles>;
using OwnedMatrix = Owned<CompactMatrixType, FreeCompactMatrix>;

constexpr double kSharpSplit = 1.4916681462400413e-154;
constexpr double kChainThreshold = 2.220446049250313e-13;

char Lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
char Upper(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}
bool IsUpper(char c) {
  return std::isupper(static_cast<unsigned char>(c)) != 0;
}

// A record read from a script value: a table's record (and its form) is released on leaving,
// a userdata's record is the userdata's and is left alone.
struct Held {
  ResponsefunctionType* R;
  Held(lua_State* L, int index) : R(luaL_checkResponsefunction(L, index)) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { FreeResponsefunctionIncludingOriginalPointer(R); }
  ResponsefunctionType* operator->() const { return R; }
};

// The record of a function that changes a userdata's form in place (a table's record is a copy):
// refused while a running call has borrowed the userdata.
struct ChangedHeld : Held {
  ChangedHeld(lua_State* L, int index) : Held(L, index) { LuaCheckWritable(L, index); }
};

// A record made here (a conversion), released on leaving whatever its letter.
struct Made {
  ResponsefunctionType* R;
  explicit Made(ResponsefunctionType* r) : R(r) {}
  Made(const Made&) = delete;
  Made& operator=(const Made&) = delete;
  ~Made() {
    if (R == nullptr) return;
    R->Type = Upper(R->Type);
    FreeResponsefunctionIncludingOriginalPointer(R);
  }
  bool HasForm() const { return QResponsefunctionHasForm(R); }
};

double CheckNumber(lua_State* L, int index, const char* function) {
  if (lua_type(L, index) != LUA_TNUMBER)
    ThrowScriptError("bad argument #%d to '%s' (number expected, got %s)", index, function,
                     LuaTypeName(L, index));
  return lua_tonumber(L, index);
}

// A chain or a star couples its sites through the square roots of the pole weights: a pole list
// with a negative weight (as A - B can leave) has no such form that keeps G, so it is refused.
void RefuseNegativeWeights(const ResponsefunctionType& G, const std::string& kind) {
  uint32_t pole = 0;
  if (!G.IsBlock) {
    const ListOfPoles* P = ResponsefunctionListOfPoles(&G);
    if (P != nullptr && ListOfPolesHasNegativeWeight(*P, &pole))
      ThrowScriptError(
          "Error in ChangeType: pole %u (energy %s) has the %s weight %s, a list of poles with "
          "negative "
          "weights cannot be converted into %s\n",
          pole + 1, LuaNumberText(P->a[pole]).c_str(), RefusedWeightKind(P->b[pole]),
          LuaNumberText(P->b[pole]).c_str(), kind.c_str());
    return;
  }
  const auto* P = static_cast<const BlockListOfPoles*>(G.Representation);
  double eigenvalue = 0;
  if (P != nullptr && BlockListOfPolesHasIndefiniteWeight(*P, &pole, &eigenvalue))
    ThrowScriptError(
        "Error in ChangeType: the weight of pole %u (energy %g) has the eigenvalue %g, a list of poles with "
        "weights that are not positive semi-definite cannot be converted into %s\n",
        pole + 1, BlockListOfPolesEnergy(*P, pole), eigenvalue, kind.c_str());
}

// The table writer of the record's kind and variant, whatever the letter's case.
void PushTable(lua_State* L, const ResponsefunctionType* R) {
  const void* form = R->Representation;
  switch (Lower(R->Type)) {
    case 't':
      return R->IsBlock ? LuaPushTable_BlockTriDiagonalMatrixType(L, form)
                        : LuaPushTable_TriDiagonalMatrixType(L, form);
    case 'a':
      return R->IsBlock ? LuaPushTable_BlockAndersonMatrixType(L, form)
                        : LuaPushTable_AndersonMatrixType(L, form);
    case 'l':
      return R->IsBlock ? LuaPushTable_BlockListOfPoles(L, form) : LuaPushTable_ListOfPoles(L, form);
    default:
      return R->IsBlock ? LuaPushTable_BlockNaturalImpurityOrbital(L, form)
                        : LuaPushTable_NaturalImpurityOrbital(L, form);
  }
}

// A scalar pole list as a 1 x 1 block pole list (out owns nothing on entry).
void ScalarToBlockPoles(const ListOfPoles& S, BlockListOfPoles* out, const char* who) {
  out->N = S.N;
  out->BlockSize = 1;
  out->QComplex = 0;
  if (InitBlockListOfPoles(out) != 0) ThrowScriptError("Error in %s: out of memory\n", who);
  for (uint32_t k = 0; k < S.N; ++k) {
    BlockListOfPolesEnergy(*out, k) = S.a[k];
    BlockListOfPolesWeight(*out, k)[0] = S.b[k];
  }
  out->a0[0] = S.a0;
  out->mu = S.mu;
  std::snprintf(out->name, sizeof out->name, "%s", S.name);
}

// The 1 x 1 block pole list P written back into the scalar list S (in place, name and mu kept).
void BlockToScalarPoles(const BlockListOfPoles& P, ListOfPoles* S, const char* who) {
  ListOfPoles fresh;
  fresh.N = P.N;
  if (InitListOfPoles(&fresh) != 0) ThrowScriptError("Error in %s: out of memory\n", who);
  for (uint32_t k = 0; k < P.N; ++k) {
    fresh.a[k] = BlockListOfPolesEnergy(P, k);
    fresh.b[k] = BlockListOfPolesWeight(P, k)[0];
  }
  fresh.a0 = S->a0;
  fresh.mu = S->mu;
  std::snprintf(fresh.name, sizeof fresh.name, "%s", S->name);
  FreeListOfPoles(S);
  *S = fresh;
}

// The operand as a block pole list of the function's own (a scalar form as a 1 x 1 block).
void ToBlockPoles(const ResponsefunctionType* R, BlockListOfPoles* out, const char* who) {
  if (R->IsBlock) {
    Made C(ConvertBlockMatrix(R, 'L', 0, 0));
    if (!C.HasForm())
      ThrowScriptError("Error in %s: the operand could not be converted into a list of poles\n", who);
    auto* P = static_cast<BlockListOfPoles*>(C.R->Representation);
    *out = *P;
    *P = BlockListOfPoles{};
    return;
  }
  if (Lower(R->Type) == 'n')
    ThrowScriptError(
        "Error in %s: a scalar NaturalImpurityOrbital form cannot be converted into a list of poles\n", who);
  Made C(ConvertResponsefunction(R, 'L', 0, 0));
  if (!C.HasForm())
    ThrowScriptError("Error in %s: the operand could not be converted into a list of poles\n", who);
  ScalarToBlockPoles(*static_cast<const ListOfPoles*>(C.R->Representation), out, who);
}

// Changes the pole list of G in place by change (a block pole list; a scalar list through a
// 1 x 1 block), then gives the script the result: a userdata argument itself, a table argument
// as a new table of the changed form.
template <class Change>
int ChangePoles(lua_State* L, ChangedHeld& G, const char* who, Change change) {
  if (!QResponsefunctionHasForm(G.R))
    ThrowScriptError("Error in %s: the Green's function holds no form\n", who);
  if (G->IsBlock) {
    if (change(static_cast<BlockListOfPoles*>(G->Representation)) != 0)
      ThrowEngineFailure("Error in %s: the list of poles could not be changed\n", who);
  } else {
    auto* S = static_cast<ListOfPoles*>(G->Representation);
    OwnedPoles P;
    ScalarToBlockPoles(*S, P.get(), who);
    if (change(P.get()) != 0)
      ThrowEngineFailure("Error in %s: the list of poles could not be changed\n", who);
    BlockToScalarPoles(*P, S, who);
  }
  if (IsUpper(G->Type))
    PushTable(L, G.R);
  else
    lua_pushvalue(L, 1);
  return 1;
}

int ReducePoles(lua_State* L) {
  const int n = lua_gettop(L);
  if (n != 2)
    ThrowScriptError(
        "Error in ReducePoles: %d argument(s), 2 expected (ListOfPoles, desired number of poles).\n", n);
  ChangedHeld G(L, 1);
  if (lua_type(L, 2) != LUA_TNUMBER)
    ThrowScriptError("Error in ReducePoles: 2nd argument should be the desired number of poles.\n");
  const double count = lua_tonumber(L, 2);
  if (Lower(G->Type) != 'l')
    ThrowScriptError(
        "Error in ReducePoles: The input Green's function is of %c type, it should be a ListOfPoles",
        G->Type);
  // Used as an integer (cut toward zero).
  long long poles = 0;
  if (ScriptInteger(count, IntegerRule::kCut, 1, UINT32_MAX, &poles) != IntegerFault::kNone)
    ThrowScriptError(
        "Error in ReducePoles: the desired number of poles must be an integer from 1 to 4294967295, not "
        "%s\n",
        LuaNumberText(count).c_str());
  return ChangePoles(L, G, "ReducePoles", [&](BlockListOfPoles* P) {
    return ReduceBlockListOfPoles(P, static_cast<unsigned>(poles), P->mu);
  });
}

int PlaceOnMesh(lua_State* L) {
  const int n = lua_gettop(L);
  if (n != 2)
    ThrowScriptError(
        "Error in PlaceOnMesh: %d argument(s), 2 expected (ListOfPoles, desired list of grid points).\n", n);
  if (!lua_istable(L, 2))
    ThrowScriptError("Error in PlaceOnMesh: the 2nd argument should be a list of energy grid points.\n");
  ChangedHeld G(L, 1);
  if (Lower(G->Type) != 'l')
    ThrowScriptError("Error in PlaceOnMesh: The first argument should be of type 'L'/'l' (ListOfPoles).\n");
  const std::vector<double> mesh = luaL_checkarray_double(L, 2);
  return ChangePoles(L, G, "PlaceOnMesh", [&](BlockListOfPoles* P) {
    return BlockListOfPolesPlaceOnMesh(P, mesh.data(), static_cast<int>(mesh.size()));
  });
}

// Block chains and block stars become finite models; other forms have no conversion and are
// refused before any model is made.
int ToTightBinding(lua_State* L) {
  Held G(L, 1);
  const char kind = Lower(G->Type);
  if (!G->IsBlock || (kind != 't' && kind != 'a') || G->Representation == nullptr)
    ThrowScriptError(
        "Error in ToTightBinding: only block Green's functions in tri-diagonal ('T') or Anderson ('A') form "
        "can be turned into a tight-binding model\n");
  TightBindingDef* model = LuaPushNewTightBinding(L);
  model->Crystal.Units = 0;
  const int status =
      kind == 't'
          ? BlockMatrixToTightBinding(static_cast<const BlockTriDiagonalMatrixType*>(G->Representation),
                                      model)
          : BlockMatrixToTightBinding(static_cast<const BlockAndersonMatrixType*>(G->Representation), model);
  if (status != 0) ThrowEngineFailure("Error in ToTightBinding: the model could not be built\n");
  return 1;
}

int Eigensystem(lua_State* L) {
  Held G(L, lua_gettop(L));
  OwnedMatrix V;
  std::vector<double> e;
  const void* form = G->Representation;
  if (form != nullptr) {
    switch (Lower(G->Type)) {
      case 't':
        if (G->IsBlock) {
          const auto* M = static_cast<const BlockTriDiagonalMatrixType*>(form);
          e.resize(static_cast<size_t>(M->N) * M->BlockSize + 1);
          if (BlockTriDiagonalMatrixEigenSystem(M, e.data(), V.get()) != 0)
            ThrowEngineFailure("Error in Eigensystem: the eigensystem of the chain failed\n");
        } else {
          const auto* T = static_cast<const TriDiagonalMatrixType*>(form);
          e.resize(T->N + 1);
          if (TriDiagonalMatrixToEigensystemCompact(T, e.data(), V.get()) != 0)
            ThrowEngineFailure("Error in Eigensystem: the eigensystem of the chain failed\n");
        }
        break;
      case 'l':
        if (!G->IsBlock) {
          const auto* P = static_cast<const ListOfPoles*>(form);
          e.resize(P->N + 1);
          if (ListOfPolesToEigensystemCompact(P, e.data(), V.get()) != 0)
            ThrowEngineFailure("Error in Eigensystem: the eigensystem of the poles failed\n");
        }
        break;
      case 'a':
        if (G->IsBlock) {
          std::printf("Not implemented BlockAndersonMatrixEigenSystem\n");
          std::fflush(stdout);
        }
        break;
      default:
        if (!G->IsBlock) {
          std::printf("\n\n\nTODO\n\n");
          std::fflush(stdout);
        }
        break;
    }
  }
  LuaPushArray_double(L, e.data(), V->Ni);
  LuaPushTable_CompactMatrixType(L, V.get());
  return 2;
}

int Call(lua_State* L) {
  if (lua_gettop(L) != 3)
    ThrowScriptError(
        "Call to a response-function should contain two elements, (omega, gamma) with omega the energy at "
        "which the "
        "response function is evaluated and gamma an imaginary ofset from the real axis (FWMH lorenzian "
        "broadening)\n");
  const double omega = CheckNumber(L, 2, "ResponseFunction");
  const double gamma = CheckNumber(L, 3, "ResponseFunction");
  Held G(L, 1);
  if (G->IsBlock) {
    OwnedMatrix M;
    if (EvaluateBlockResponsefunctionType(G.R, M.get(), omega, gamma) != 0)
      ThrowEngineFailure("Error in the call of a response function: it could not be evaluated\n");
    LuaPushTable_CompactMatrixType(L, M.get());
  } else {
    LuaPushComplexUserdata(L, EvaluateResponsefunctionType(G.R, omega, gamma));
  }
  return 1;
}

// Hands a table's freshly read record (letter upper case) to a new userdata on the stack top.
void PushTableRecordAsUserdata(lua_State* L, ResponsefunctionType* G) {
  G->Type = Lower(G->Type);
  LuaPush_ResponseFunction(L, G);
  delete G;
}

// The record of the operand at index. A table is read into a new userdata that takes its place
// on the stack, so that the interpreter owns the record before anything else is read: reading
// the other operand may raise an error of the interpreter (from a metamethod of a table), which
// no C++ owner would survive.
ResponsefunctionType* OperandRecord(lua_State* L, int index) {
  if (luaL_testudata(L, index, kResponseFunctionTypeName) != nullptr)
    return luaL_checkResponsefunction(L, index);
  PushTableRecordAsUserdata(L, luaL_checkResponsefunction(L, index));
  lua_replace(L, index);
  return static_cast<ResponsefunctionType*>(lua_touserdata(L, index));
}

// A + B, A - B and -A as block pole lists, pushed as a new block pole-list table.
int Combine(lua_State* L, char op) {
  const char* who = op == 'u'   ? "ResponseFunctionUnm"
                    : op == '+' ? "ResponseFunctionAdd"
                                : "ResponseFunctionSub";
  if (op != 'u' && lua_gettop(L) != 2)
    ThrowScriptError("Error in ResponseFunctionAdd: %d argument(s), 2 expected.\n", lua_gettop(L));
  // Both operands are read before the first owner below exists.
  const ResponsefunctionType* first = OperandRecord(L, 1);
  const ResponsefunctionType* second = op == 'u' ? nullptr : OperandRecord(L, 2);
  OwnedPoles A, B;
  ToBlockPoles(first, A.get(), who);
  if (op == 'u') {
    ScaleBlockListOfPoles(A.get(), -1.0);
  } else {
    ToBlockPoles(second, B.get(), who);
    const int status = op == '+' ? AddBlockListOfPoles(A.get(), *B) : SubtractBlockListOfPoles(A.get(), *B);
    if (status != 0) ThrowEngineFailure("Error in %s: the lists of poles could not be combined\n", who);
  }
  OwnedPoles result;
  if (CopyBlockListOfPoles(*A, result.get()) != 0) ThrowScriptError("Error in %s: out of memory\n", who);
  LuaPushTable_BlockListOfPoles(L, result.get());
  return 1;
}

int ChangeType(lua_State* L) {
  const int n = lua_gettop(L);
  if (n != 2)
    ThrowScriptError(
        "Error in ChangeType expected 2 arguments and possible a third arguments specifing options, not %d\n",
        n);
  if (lua_type(L, 2) != LUA_TSTRING && lua_type(L, 2) != LUA_TNUMBER)
    ThrowScriptError("bad argument #2 to 'ChangeType' (string expected, got %s)", LuaTypeName(L, 2));
  const std::string kind = lua_tostring(L, 2);
  Held G(L, 1);
  const char own = G->Type;
  if (kind == "Dense") {
    OwnedMatrix D, A0, B0;
    if (G->IsBlock) {
      if (ResponseFunctionToCompactMatrix(G.R, D.get(), true, kChainThreshold) != 0 ||
          BlockResponseFunctionGetA0(G.R, A0.get()) != 0 || BlockResponseFunctionGetB0(G.R, B0.get()) != 0)
        ThrowEngineFailure("Error in ChangeType: the dense form could not be made\n");
    }
    for (const OwnedMatrix* M : {&D, &A0, &B0}) LuaPushTable_CompactMatrixType(L, M->get());
    return 3;
  }
  char to = 0;
  if (kind == "Tri") to = 't';
  if (kind == "And") to = 'a';
  if (kind == "ListOfPoles" || kind == "LP") to = 'l';
  if (kind == "NaturalImpurityOrbital" || kind == "Nat") to = 'n';
  if (to != 0) to = IsUpper(own) ? Upper(to) : to;
  if (kind == "Userdata") to = Lower(own);
  if (kind == "Table") to = Upper(own);
  if (to == 0)
    ThrowScriptError(
        "Error in ChangeType, second argument needs to be a string containgin either: \"And\", \"Tri\", "
        "\"ListOfPoles\", \"NaturalImpurityOrbital\", \"Nat\", \"Userdata\", \"Table\" and not %s\n",
        kind.c_str());
  // Conversions the engine does not have are refused before anything is made.
  if (!G->IsBlock && Lower(own) == 'n' && Lower(to) != 'n')
    ThrowScriptError(
        "Error in ChangeType: a scalar NaturalImpurityOrbital form cannot be converted into %s\n",
        kind.c_str());
  if (Lower(to) == 'l' && Lower(own) != 'l' && G->NSuggestedGrid != 0)
    ThrowScriptError(
        "Error in ChangeType: a Green's function with a SuggestedGrid cannot be converted into poles\n");
  if (Lower(own) == 'l' && Lower(to) != 'l') RefuseNegativeWeights(*G.R, kind);
  Made C(G->IsBlock ? ConvertBlockMatrix(G.R, to, kSharpSplit, kChainThreshold)
                    : ConvertResponsefunction(G.R, to, kSharpSplit, kChainThreshold));
  if (!C.HasForm()) ThrowEngineFailure("Error in ChangeType: the conversion failed\n");
  LuaPush_ResponseFunction(L, C.R);
  if (!IsUpper(to)) {
    // The userdata took the form and the grid over.
    delete C.R;
    C.R = nullptr;
  }
  return 1;
}

int ToTable(lua_State* L) {
  const int n = lua_gettop(L);
  if (n != 1) ThrowScriptError("Error in ToTable expected a single argument, not %d\n", n);
  Held G(L, 1);
  if (!QResponsefunctionHasForm(G.R))
    ThrowScriptError("Error in ToTable: the Green's function holds no form\n");
  PushTable(L, G.R);
  return 1;
}

int ToUserdata(lua_State* L) {
  const int n = lua_gettop(L);
  if (n != 1) ThrowScriptError("Error in ToUserdata expected a single argument, not %d\n", n);
  ResponsefunctionType* G = luaL_checkResponsefunction(L, 1);
  if (!IsUpper(G->Type)) {
    Made C(ConvertResponsefunction(G, G->Type, 0, 0));
    if (!C.HasForm()) ThrowEngineFailure("Error in ToUserdata: the copy failed\n");
    LuaPush_ResponseFunction(L, C.R);
    delete C.R;
    C.R = nullptr;
    return 1;
  }
  // A table's record: its fresh form goes to the userdata.
  PushTableRecordAsUserdata(L, G);
  return 1;
}

int UnaryMinus(lua_State* L) {
  return Combine(L, 'u');
}
int Plus(lua_State* L) {
  return Combine(L, '+');
}
int Minus(lua_State* L) {
  return Combine(L, '-');
}

int LuaResponseFunctionCall(lua_State* L) {
  return LuaCall(L, "ResponseFunction", [L] { return Call(L); });
}
int LuaResponseFunctionAdd(lua_State* L) {
  return LuaCall(L, "ResponseFunctionAdd", [L] { return Plus(L); });
}
int LuaResponseFunctionSub(lua_State* L) {
  return LuaCall(L, "ResponseFunctionSub", [L] { return Minus(L); });
}
int LuaResponseFunctionUnm(lua_State* L) {
  return LuaCall(L, "ResponseFunctionUnm", [L] { return UnaryMinus(L); });
}
int LuaChangeTypeResponseFunction(lua_State* L) {
  return LuaCall(L, "ChangeType", [L] { return ChangeType(L); });
}
int LuaResponseFunctionToTable(lua_State* L) {
  return LuaCall(L, "ToTable", [L] { return ToTable(L); });
}
int LuaResponseFunctionToUserdata(lua_State* L) {
  return LuaCall(L, "ToUserdata", [L] { return ToUserdata(L); });
}

int LuaReducePolesResponseFunction(lua_State* L) {
  return LuaCall(L, "ReducePoles", [L] { return ReducePoles(L); });
}
int LuaPlaceOnMeshResponseFunction(lua_State* L) {
  return LuaCall(L, "PlaceOnMesh", [L] { return PlaceOnMesh(L); });
}
int LuaResponseFunctionToTightBinding(lua_State* L) {
  return LuaCall(L, "ToTightBinding", [L] { return ToTightBinding(L); });
}

int LuaResponseFunctionToString(lua_State* L) {
  lua_pushstring(L, "ResponseFunction in userdata format use ToTable() in order to get a table form");
  return 1;
}

int LuaResponseFunctionDestroy(lua_State* L) {
  auto* R = LuaFinalisedRecord<ResponsefunctionType>(L, kResponseFunctionTypeName);
  if (R == nullptr) return 0;
  R->Type = Upper(R->Type);
  FreeResponsefunction(R);
  return 0;
}

// The operators without a meaning for Green's functions name themselves and give nothing.
template <const char* Name>
int PrintName(lua_State*) {
  std::printf("%s\n", Name);
  std::fflush(stdout);
  return 0;
}
constexpr char kMul[] = "LuaResponseFunctionMul";
constexpr char kDiv[] = "LuaResponseFunctionDiv";
constexpr char kPow[] = "LuaResponseFunctionPow";
constexpr char kConcat[] = "LuaResponseFunctionConcat";
constexpr char kEq[] = "LuaResponseFunctionEq";
constexpr char kLt[] = "LuaResponseFunctionLt";
constexpr char kLe[] = "LuaResponseFunctionLe";
constexpr char kMode[] = "LuaResponseFunctionMode";

}  // namespace

int LuaResponseFunctionEigensystem(lua_State* L) {
  return LuaCall(L, "Eigensystem", [L] { return Eigensystem(L); });
}

void LuaPush_ResponseFunction(lua_State* L, const ResponsefunctionType* R) {
  const char letter = R->Type;
  if (Lower(letter) == 0 || std::string("taln").find(Lower(letter)) == std::string::npos) {
    std::printf(
        "Error in LuaPush_ResponseFunction: Type of response function should be either t/T,a/A,l/L, or "
        "n/N\n");
    std::fflush(stdout);
    return;
  }
  if (IsUpper(letter)) {
    PushTable(L, R);
    return;
  }
  // Created empty with its metatable before it takes anything over.
  auto* u = static_cast<ResponsefunctionType*>(lua_newuserdata(L, sizeof(ResponsefunctionType)));
  new (u) ResponsefunctionType{};
  luaL_setmetatable(L, kResponseFunctionTypeName);
  *u = *R;
}

// The entries both forms share, in the order of the userdata's metatable.
#define MERVIX_RESPONSE_FUNCTION_OPERATORS                                                                 \
  {"__unm", LuaResponseFunctionUnm}, {"__add", LuaResponseFunctionAdd}, {"__sub", LuaResponseFunctionSub}, \
      {"__mul", PrintName<kMul>}, {"__div", PrintName<kDiv>}, {"__pow", PrintName<kPow>},                  \
      {"__concat", PrintName<kConcat>}, {"__eq", PrintName<kEq>}, {"__lt", PrintName<kLt>},                \
      {"__le", PrintName<kLe>}, {"__mode", PrintName<kMode>}, {                                            \
    "__call", LuaResponseFunctionCall                                                                      \
  }

const luaL_Reg ResponseFunction_meta[] = {MERVIX_RESPONSE_FUNCTION_OPERATORS,
                                          {"__tostring", LuaResponseFunctionToString},
                                          {"__gc", LuaResponseFunctionDestroy},
                                          {nullptr, nullptr}};
const luaL_Reg ResponseFunctionTable_meta[] = {MERVIX_RESPONSE_FUNCTION_OPERATORS, {nullptr, nullptr}};
#undef MERVIX_RESPONSE_FUNCTION_OPERATORS

const luaL_Reg ResponseFunction_func[] = {{"ChangeType", LuaChangeTypeResponseFunction},
                                          {"ReducePoles", LuaReducePolesResponseFunction},
                                          {"PlaceOnMesh", LuaPlaceOnMeshResponseFunction},
                                          {"ToTable", LuaResponseFunctionToTable},
                                          {"ToUserdata", LuaResponseFunctionToUserdata},
                                          {"ToTightBinding", LuaResponseFunctionToTightBinding},
                                          {nullptr, nullptr}};
