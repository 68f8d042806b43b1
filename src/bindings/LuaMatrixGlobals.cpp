// The global Inverse, the eigen-decomposition of one matrix, and the matrix entries of Dasok.
#include "bindings/LuaMatrixGlobals.h"

#include <cstring>
#include <vector>

#include "bindings/LuaMatrix.h"
#include "bindings/LuaMatrixFunctions.h"
#include "bindings/LuaSparseMatrix.h"
#include "core/CompactMatrixEigen.h"
#include "core/CompactMatrixElementwise.h"
#include "core/MatrixUtilities.h"
#include "core/Owned.h"
#include "core/SparseMatrix.h"
#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"

namespace {

using MatrixRecord = LuaMatrixRecord;

// Widening Ni first makes the whole product size_t, so large 32-bit dimensions do not wrap. A 2 by
// 3 complex matrix gives 2 * 3 * 2 * 8 = 96 bytes; a zero dimension gives 0, and LuaInverse then
// skips its copy.
size_t StorageBytes(const CompactMatrixType& m) {
  return static_cast<size_t>(m.Ni) * m.Nj * (m.IsComplex ? 2 : 1) * sizeof(double);
}

// The write-back comes last, after both the copy and the inversion have succeeded. A script that
// passes a userdata gets the inverse twice, in its argument and as the return value, so it must
// keep a copy if it still needs the old matrix.
int LuaInverse(lua_State* L) {
  return LuaCall(L, "Inverse", [&] {
    if (lua_gettop(L) != 1) ThrowScriptError("Inverse expects a single matrix as input");
    LuaMatrixArgument m(L, 1);
    // A copy is inverted, so that a failure leaves the argument as it was.
    MatrixRecord inverse;
    if (CompactMatrixCopy(m.matrix, inverse.get()) != 0)
      ThrowScriptError("Error in Inverse: out of memory\n");
    // Success is the double 0.0; any other value, NaN included, ends the call here.
    if (CompactMatrixInverse(inverse.get()) != 0.0) ThrowScriptError("Inverse failed");
    // A userdata argument holds the inverse afterwards (same shape and kind as before).
    if (LuaIsMatrix(L, 1) && StorageBytes(m.matrix) != 0)
      std::memcpy(m.matrix.Data, inverse->Data, StorageBytes(m.matrix));
    lua_push(L, inverse.get());
    return 1;
  });
}

// Eigenvalues with a zero imaginary part become numbers.
void PushEigenvalues(lua_State* L, const std::vector<Complex16>& E) {
  LuaPushArray_Complex16(L, E.data(), static_cast<unsigned>(E.size()));
}

void PushMatrix(lua_State* L, MatrixRecord& m, bool userdata) {
  LuaPushMatrixResult(L, m, userdata);
}

int LuaMatrixTrace(lua_State* L) {
  return LuaCall(L, "MatrixTrace", [&] {
    const int nargs = lua_gettop(L);
    if (nargs != 1) ThrowScriptError("Matrix.Trace called with %d arguments, only one expected.", nargs);
    // Both parts start at zero because the real sparse branch assigns only re.
    Complex16 trace{0.0, 0.0};
    if (luaL_isType(L, 1, CompactMatrixType{})) {
      LuaMatrixArgument m(L, 1);
      if (m.matrix.Ni != m.matrix.Nj)
        ThrowScriptError("Error: Matrix.Trace called with a non-quadratic matrix.");
      trace = ComplexMatrixTrace(&m.matrix);
    } else if (LuaIsSparseMatrix(L, 1)) {
      const SparseMatrixType* s = LuaCheckSparseMatrix(L, 1);
      if (s->Ni != s->Nj) ThrowScriptError("Error: Matrix.Trace called with a non-quadratic matrix.");
      if (s->IsComplex)
        trace = ComplexSparseMatrixTrace(s);
      else
        trace.re = RealSparseMatrixTrace(s);
    } else {
      ThrowScriptError("MatrixTrace called with an unrecognised type!");
    }
    lua_push(L, trace);
    return 1;
  });
}

int LuaMatrixToSparseMatrix(lua_State* L) {
  return LuaCall(L, "MatrixToSparseMatrix", [&] {
    const int nargs = lua_gettop(L);
    if (nargs != 1)
      ThrowScriptError("MatrixToSparseMatrix called with %d arguments, only 1 expected.", nargs);
    if (!luaL_isType(L, 1, CompactMatrixType{}))
      ThrowScriptError("MatrixToSparseMatrix called with an argument that is not a matrix.");
    LuaMatrixArgument m(L, 1);
    lua_push(L, CompactMatrixToSparseMatrix(m.matrix));
    return 1;
  });
}

// The rows of V are the vectors and S is the overlap matrix over its columns, so a 2 by 3 V needs
// a 3 by 3 S. Failure is recognised by the shape of the result; a V that is itself 1 by 0 is
// exempt, since that shape is then no sign of an error.
int LuaOrthogonalizeWithNonOrthoBasis(lua_State* L) {
  return LuaCall(L, "OrthogonalizeWithNonOrthoBasis", [&] {
    LuaMatrixArgument V(L, 1);
    LuaMatrixArgument S(L, 2);
    MatrixRecord result(GSOrthogonalizeWithNonOrthoBasis(V.matrix, S.matrix));
    // The engine reports complex input or an S of the wrong size and gives the 1 x 0 matrix.
    if (result->Ni == 1 && result->Nj == 0 && !(V.matrix.Ni == 1 && V.matrix.Nj == 0))
      ThrowScriptError(
          "Error in OrthogonalizeWithNonOrthoBasis: the rows of a real %u by %u matrix and a real %u by %u "
          "overlap matrix expected\n",
          V.matrix.Ni, V.matrix.Nj, V.matrix.Nj, V.matrix.Nj);
    lua_push(L, result.get());
    return 1;
  });
}

}  // namespace

// The branch taken decides how many values the script receives: {{2, 1}, {1, 2}} is Hermitian and
// gives the eigenvalues 1 and 3 with one matrix, while {{0, 1}, {-1, 0}} gives i and -i with two.
int LuaMatrixEigensystem(lua_State* L) {
  return LuaCall(L, "Eigensystem", [&] {
    const int nargs = lua_gettop(L);
    if (nargs != 1) ThrowScriptError("Matrix.Eigensystem called with %d arguments, only one expected", nargs);
    const bool userdata = LuaIsMatrix(L, 1);
    LuaMatrixArgument m(L, 1);
    if (m.matrix.Ni != m.matrix.Nj) ThrowScriptError("Matrix Eigensystem only works on square matrices\n");
    // NaN passes the Hermiticity test and the solver would return NaN as eigenvalues.
    if (!CompactMatrixIsFinite(m.matrix))
      ThrowScriptError("Error in Eigensystem: the matrix (argument 1) holds a NaN or infinite element\n");
    const unsigned n = m.matrix.Ni;
    // A nonzero result means Hermitian. The tolerance is ten machine epsilons, about 2.2e-15, so
    // that rounding noise in M need not send it to the general solver.
    if (QCompactMatrixHermitian(m.matrix, 10 * 2.220446049250313e-16) != 0) {
      std::vector<double> E(n);
      MatrixRecord V;
      if (CompactMatrixEigensystem(&m.matrix, V.get(), E.data()) != 0)
        ThrowScriptError("Error in Eigensystem: the eigen-decomposition failed\n");
      // Lua hands results over in the order of the pushes, so the eigenvalues go first, and the
      // returned count must match the number of pushes.
      LuaPushArray_double(L, E.data(), n);
      PushMatrix(L, V, userdata);
      return 2;
    }
    std::vector<Complex16> E(n);
    MatrixRecord left, right;
    if (NonHermitianCompactMatrixEigensystem(&m.matrix, left.get(), right.get(), E.data()) != 0)
      ThrowScriptError("Error in Eigensystem: the eigen-decomposition failed\n");
    PushEigenvalues(L, E);
    PushMatrix(L, left, userdata);
    PushMatrix(L, right, userdata);
    return 3;
  });
}

// A const array at namespace scope has internal linkage unless declared extern before, as the
// included header does for both tables. The null pair ends a table, so new entries go above it.
const luaL_Reg MatrixGlobals_functions[] = {{"Inverse", LuaInverse}, {nullptr, nullptr}};

const luaL_Reg MatrixDasok_functions[] = {
    {"MatrixTrace", LuaMatrixTrace},
    {"MatrixToSparseMatrix", LuaMatrixToSparseMatrix},
    {"MatrixToOperator", LuaMatrixToOperator},
    {"RemoveSpin", LuaRemoveSpin},
    {"OrthogonalizeWithNonOrthoBasis", LuaOrthogonalizeWithNonOrthoBasis},
    {nullptr, nullptr}};
