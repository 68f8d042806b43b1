// The SparseMatrix_Type script type: arithmetic, text form, placeholders, finaliser, pusher, and
// the conversion to a dense matrix.
#include "bindings/LuaSparseMatrix.h"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "bindings/LuaMatrix.h"
#include "bindings/LuaWavefunction.h"
#include "core/CompactMatrix.h"
#include "core/Owned.h"
#include "core/SparseMatrixAlgebra.h"
#include "script/LuaCall.h"
#include "script/LuaComplex.h"
#include "script/LuaConvert.h"
#include "script/ScriptTypeNames.h"

namespace {

// A new empty userdata with its metatable, so that nothing it later holds can leak.
SparseMatrixType* PushEmpty(lua_State* L) {
  // From here the collector owns the record: if a later step throws, `__gc` reaches
  // LuaSparseMatrixDestroy, which frees whatever arrays the record holds by then.
  return LuaPushRecord(L, SparseMatrixType{}, kSparseMatrixTypeName);
}

// Fills the empty record of a new userdata by step, retried once after the emergency
// collection; the step starts from an empty record each time, so a half-done sum or scaling
// is never handed on. The engine operations leave the name and the scalars undefined or
// copied: every result is named "Matrix" with the scalars of a new record.
template <class Step>
void Fill(lua_State* L, SparseMatrixType* result, const char* error, Step step) {
  LuaRetryAfterCollection(L, error, [&] {
    FreeSparseMatrix(result);
    const int failed = step(result);
    // Freed before the lambda returns, so the memory of the failed try is already available when
    // the collection and the second try run.
    if (failed != 0) FreeSparseMatrix(result);
    return failed;
  });
  // These assignments must follow the step, since a copying step brings the operand's name and
  // scalars along and each try starts by freeing the record.
  std::strcpy(result->Name, "Matrix");
  result->ConstantPart = 0;
  result->Weight = 1;
  result->mu = 0;
}

// A new userdata holding a copy of S scaled by z.
void PushScaled(lua_State* L, const SparseMatrixType& S, Complex16 z) {
  // S stays valid across this allocation and any collection, because its userdata is still on the
  // stack as an argument of the running metamethod.
  SparseMatrixType* result = PushEmpty(L);
  Fill(L, result, "out of memory when scaling a sparse matrix", [&](SparseMatrixType* r) {
    // The copy comes first because the scaling works in place; scaling S itself would change the
    // operand the script still holds.
    if (SparseMatrixCopy(r, S) != 0) return 1;
    return SparseMatrixScalarMultiply(r, z.re, z.im);
  });
}

// Shared body of `__add` and `__sub`; the flag chooses only the factor and the error text. Both
// operands must be sparse matrices, so a number on either side ends in the argument error of
// LuaCheckSparseMatrix.
void AddOrSubtract(lua_State* L, bool subtract) {
  const SparseMatrixType& A = *LuaCheckSparseMatrix(L, 1);
  const SparseMatrixType& B = *LuaCheckSparseMatrix(L, 2);
  // The text names A+B for a difference too.
  if (A.Ni != B.Ni || A.Nj != B.Nj)
    ThrowScriptError("Error: dimensions of matrix A (%d %d) and B (%d %d) in A+B not equivalent\n",
                     static_cast<int>(A.Ni), static_cast<int>(A.Nj), static_cast<int>(B.Ni),
                     static_cast<int>(B.Nj));
  SparseMatrixType* result = PushEmpty(L);
  Fill(L, result,
       subtract ? "out of memory when subtracting two sparse matrices"
                : "out of memory when adding two sparse matrices",
       [&](SparseMatrixType* r) {
         if (SparseMatrixCopy(r, A) != 0) return 1;
         // The difference is formed as A + (-1)*B on the copy of A: an entry 5 in A and 2 in B at
         // the same place give 5 - 2 = 3.
         return SparseMatrixAdd(r, B, subtract ? -1 : 1, 0);
       });
}

// A number (or a numeric string) or a Complex value at index.
bool ScalarAt(lua_State* L, int index, Complex16* z) {
  // The Complex test comes first; what is left must pass lua_isnumber, which also accepts a string
  // such as "2" and so yields (2, 0).
  if (LuaIsComplex(L, index, z)) return true;
  if (!lua_isnumber(L, index)) return false;
  *z = Complex16{lua_tonumber(L, index), 0};
  return true;
}

// Returning 0 results makes Lua use nil as the value of the operator. The flush brings the text
// out at once even when stdout is buffered.
int Placeholder(lua_State*) {
  std::printf("TODO\n");
  std::fflush(stdout);
  return 0;
}

// Runs op(L, flag), which pushes one result, inside the error boundary.
template <void (*Op)(lua_State*, bool), bool kFlag>
int OneResult(lua_State* L) {
  // Op and the flag are template arguments, so each instance is a plain lua_CFunction with nothing
  // to capture but L.
  return LuaCall(L, nullptr, [L] {
    Op(L, kFlag);
    return 1;
  });
}

}  // namespace

// Lua calls an arithmetic metamethod when either operand carries it, so a handler may find the
// matrix at index 1 or 2. The null pair ends the list.
const luaL_Reg SparseMatrix_meta[] = {{"__unm", LuaSparseMatrixUnm},
                                      {"__add", LuaSparseMatrixAdd},
                                      {"__sub", LuaSparseMatrixSub},
                                      {"__mul", LuaSparseMatrixMul},
                                      {"__div", LuaSparseMatrixDiv},
                                      {"__pow", LuaSparseMatrixPow},
                                      {"__eq", LuaSparseMatrixEq},
                                      {"__len", LuaSparseMatrixLen},
                                      {"__tostring", LuaSparseMatrixToString},
                                      {"__index", LuaSparseMatrixIndex},
                                      {"__gc", LuaSparseMatrixDestroy},
                                      {nullptr, nullptr}};

const luaL_Reg SparseMatrixDasok_functions[] = {{"SparseMatrixToMatrix", LuaSparseMatrixToMatrix},
                                                {nullptr, nullptr}};

// luaL_testudata answers null instead of raising an error, which lets LuaSparseMatrixMul try one
// operand type after another.
bool LuaIsSparseMatrix(lua_State* L, int index) {
  return luaL_testudata(L, index, kSparseMatrixTypeName) != nullptr;
}

SparseMatrixType* LuaCheckSparseMatrix(lua_State* L, int index) {
  return LuaCheckRecord<SparseMatrixType>(L, index, kSparseMatrixTypeName);
}

void lua_push(lua_State* L, const SparseMatrixType* matrix) {
  LuaPushRecord(L, *matrix, kSparseMatrixTypeName);
}

void lua_push(lua_State* L, const SparseMatrixType& matrix) {
  LuaPushRecord(L, matrix, kSparseMatrixTypeName);
}

// Negates a copy entry by entry. Lua passes the operand of a unary minus twice; only the first is
// read.
int LuaSparseMatrixUnm(lua_State* L) {
  return LuaCall(L, nullptr, [L] {
    const SparseMatrixType& S = *LuaCheckSparseMatrix(L, 1);
    SparseMatrixType* result = PushEmpty(L);
    Fill(L, result, "out of memory when copying a sparse matrix",
         [&](SparseMatrixType* r) { return SparseMatrixCopy(r, S); });
    // Flipping the sign bit turns a stored zero into a negative zero.
    for (uint32_t k = 0; k < result->N; ++k) {
      result->ValueRe[k] = -result->ValueRe[k];
      // ValueIm is touched only when IsComplex is set, the same rule the text form follows.
      if (result->IsComplex) result->ValueIm[k] = -result->ValueIm[k];
    }
    return 1;
  });
}

int LuaSparseMatrixAdd(lua_State* L) {
  return OneResult<AddOrSubtract, false>(L);
}

int LuaSparseMatrixSub(lua_State* L) {
  return OneResult<AddOrSubtract, true>(L);
}

// Two sparse matrices give the matrix product; otherwise one operand must be sparse and the other
// a scalar, in either order.
int LuaSparseMatrixMul(lua_State* L) {
  return LuaCall(L, nullptr, [L] {
    Complex16 z{0, 0};
    if (LuaIsSparseMatrix(L, 1) && LuaIsSparseMatrix(L, 2)) {
      const SparseMatrixType& A = *LuaCheckSparseMatrix(L, 1);
      const SparseMatrixType& B = *LuaCheckSparseMatrix(L, 2);
      // A of 2 x 3 times B of 3 x 4 passes, since 3 equals 3; swapping the operands would compare
      // 4 with 2 and be refused.
      if (A.Nj != B.Ni)
        ThrowScriptError(
            "Error: dimensions of matrix A (%d %d) and B (%d %d) in A*B do not match: A needs as many "
            "columns "
            "as B has rows\n",
            static_cast<int>(A.Ni), static_cast<int>(A.Nj), static_cast<int>(B.Ni), static_cast<int>(B.Nj));
      SparseMatrixType* result = PushEmpty(L);
      Fill(L, result, "out of memory when multiplying two sparse matrices",
           [&](SparseMatrixType* r) { return SparseMatrixMultiply(r, A, B); });
      return 1;
    }
    // 3 - matrix is the index of the other operand: 2 for matrix 1 and 1 for matrix 2. Thus S * 2
    // and 2 * S take the same path, the order of a scalar factor being irrelevant.
    for (int matrix = 1; matrix <= 2; ++matrix) {
      if (LuaIsSparseMatrix(L, matrix) && ScalarAt(L, 3 - matrix, &z)) {
        PushScaled(L, *LuaCheckSparseMatrix(L, matrix), z);
        return 1;
      }
    }
    ThrowScriptError("Error: Sparse Matrix Multiplication called with an unknown type!");
  });
}

// Divides by scaling with the inverse. The matrix must be the left operand, so 2 / S fails the
// check of argument 1, and S / S ends in the unknown type error.
int LuaSparseMatrixDiv(lua_State* L) {
  return LuaCall(L, nullptr, [L] {
    const SparseMatrixType& S = *LuaCheckSparseMatrix(L, 1);
    Complex16 z{0, 0};
    if (LuaIsComplex(L, 2, &z)) {
      // 1/z is the conjugate of z over its squared modulus: z = 3 + 4i gives n = 25 and the factor
      // 0.12 - 0.16i.
      const double n = z.re * z.re + z.im * z.im;
      PushScaled(L, S, Complex16{z.re / n, -z.im / n});
    } else if (lua_isnumber(L, 2)) {
      PushScaled(L, S, Complex16{1 / lua_tonumber(L, 2), 0});
    } else {
      ThrowScriptError("Error: Sparse Matrix Division called with an unknown type!");
    }
    return 1;
  });
}

int LuaSparseMatrixPow(lua_State* L) {
  return Placeholder(L);
}

// Lua turns the missing result into false, so two distinct matrices compare as unequal whatever
// they hold. A matrix compared with itself is equal without this call.
int LuaSparseMatrixEq(lua_State* L) {
  return Placeholder(L);
}

int LuaSparseMatrixLen(lua_State* L) {
  return Placeholder(L);
}

// Reached for every key read from a matrix, so `S.x` prints the placeholder text and evaluates to
// nil.
int LuaSparseMatrixIndex(lua_State* L) {
  return Placeholder(L);
}

int LuaSparseMatrixToString(lua_State* L) {
  return LuaCall(L, nullptr, [L] {
    const SparseMatrixType& S = *LuaCheckSparseMatrix(L, 1);
    std::ostringstream text;
    text << "Sparse Matrix print:\n";
    for (uint32_t k = 0; k < S.N; ++k) {
      // Rows and columns are stored from 0 and printed from 1: Row 0, Col 2 appears as "Element
      // 1,3".
      text << "Element " << S.Row[k] + 1 << "," << S.Col[k] + 1 << " = " << S.ValueRe[k];
      // The stream writes a minus sign by itself but no plus, hence the explicit one: 1.5 and 2
      // print as "1.5 +2 i", 1.5 and -2 as "1.5 -2 i".
      if (S.IsComplex) text << " " << (S.ValueIm[k] >= 0 ? "+" : "") << S.ValueIm[k] << " i";
      text << "\n";
    }
    lua_push(L, text.str());
    return 1;
  });
}

int LuaSparseMatrixDestroy(lua_State* L) {
  auto* held = LuaFinalisedRecord<SparseMatrixType>(L, kSparseMatrixTypeName);
  if (held != nullptr) FreeSparseMatrix(held);
  return 0;
}

int LuaSparseMatrixToMatrix(lua_State* L) {
  return LuaCall(L, nullptr, [L] {
    const int count = lua_gettop(L);
    if (count != 1)
      ThrowScriptError("SparseMatrixToMatrix called with %d arguments, only 1 expected.", count);
    // Tested here so that the message names the function; LuaCheckSparseMatrix alone would raise
    // the standard argument error.
    if (!LuaIsSparseMatrix(L, 1))
      ThrowScriptError("SparseMatrixToMatrix called with an argument that is not a sparse matrix.");
    const SparseMatrixType& S = *LuaCheckSparseMatrix(L, 1);
    // Owned frees the dense matrix on each way out, the throw below included; the script receives
    // a table built from it. Unlike the steps run by Fill, the conversion gets no second try.
    Owned<CompactMatrixType, FreeCompactMatrix> dense(SparseMatrixToCompactMatrix(S));
    // A result whose dimensions differ from those of S is how a failed conversion is recognised.
    if (dense->Ni != S.Ni || dense->Nj != S.Nj)
      ThrowScriptError("out of memory when converting a sparse matrix to a dense one");
    lua_push(L, dense.get());
    return 1;
  });
}
