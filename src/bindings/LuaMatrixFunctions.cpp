// The functions of the table Matrix and the matrix entries of the math library.
#include "bindings/LuaMatrixFunctions.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bindings/LuaMatrix.h"
#include "bindings/LuaOperator.h"
#include "core/CompactMatrixAssembly.h"
#include "core/CompactMatrixEigen.h"
#include "core/CompactMatrixElementwise.h"
#include "core/CompactMatrixMakers.h"
#include "core/CompactMatrixProducts.h"
#include "core/Failure.h"
#include "core/Owned.h"
#include "operator/OperatorRotation.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "script/LuaOptions.h"
#include "script/MathLib.h"

namespace {

using MatrixRecord = LuaMatrixRecord;
using Argument = LuaMatrixOperand;

// The gap between 1 and the next double, 2^-52. It is the tolerance that Sqrt and Exp hand to the
// Hermitian test; Exp passes twice this value, so the two tests do not have the same limit.
constexpr double kEpsilon = 2.220446049250313e-16;

// Gives a matrix that the caller may change in place while the script's own value stays as it was.
// An operand read from a table may itself become the result, so after this call the callers read
// nothing from m but its userdata flag.
MatrixRecord Workspace(Argument& m, const char* function) {
  const std::string noMemory = std::string("Error in ") + function + ": out of memory\n";
  return LuaMatrixWorkspace(m, noMemory.c_str());
}

void Push(lua_State* L, MatrixRecord& result, bool userdata) {
  LuaPushMatrixResult(L, result, userdata);
}

// Takes over a by-value result of the engine.
void Push(lua_State* L, const CompactMatrixType& value, bool userdata) {
  // The record has to own the storage before anything else can fail: if the push throws, its
  // destructor still releases the matrix.
  MatrixRecord result(value);
  Push(L, result, userdata);
}

// An empty 0 by 0 matrix counts as square too, so functions guarded by this test must accept one.
bool IsSquare(const CompactMatrixType& m) {
  return m.Ni == m.Nj;
}

// ---- Transposes -------------------------------------------------------------------------

int Transform(lua_State* L, const char* name, int (*operation)(CompactMatrixType*)) {
  // Shared body of the three transposing functions. The operation works in place on the workspace
  // and reports failure by a nonzero return; the result takes the form of the operand, userdata
  // for userdata and table for table.
  return LuaCall(L, name, [&] {
    Argument m(L, 1);
    const int nargs = lua_gettop(L);
    if (nargs != 1) ThrowScriptError("%s called with %d arguments, only one expected", name, nargs);
    MatrixRecord result = Workspace(m, name);
    if (operation(result.get()) != 0) ThrowScriptError("Error in %s: out of memory\n", name);
    Push(L, result, m.userdata);
    return 1;
  });
}

int LuaMatrixConjugate(lua_State* L) {
  return Transform(L, "Matrix.Conjugate", CompactMatrixConjugate);
}

int LuaMatrixConjugateTranspose(lua_State* L) {
  return Transform(L, "Matrix.ConjugateTranspose", CompactMatrixConjugateTranspose);
}

int LuaMatrixTranspose(lua_State* L) {
  return Transform(L, "Matrix.Transpose", CompactMatrixTranspose);
}

// ---- Inverse, square root, exponential ---------------------------------------------------

int LuaMatrixInverse(lua_State* L) {
  return LuaCall(L, "Matrix.Inverse", [&] {
    Argument m(L, 1);
    const int nargs = lua_gettop(L);
    if (nargs != 1) ThrowScriptError("Matrix.Inverse called with %d arguments, only one expected", nargs);
    // The shape is tested on the operand itself, before a workspace is made, so a 2 by 3 matrix is
    // refused without any copying.
    if (!IsSquare(*m)) ThrowScriptError("Matrix Inverse only works on square matrices\n");
    MatrixRecord result = Workspace(m, "Matrix.Inverse");
    // Success is a returned double of exactly 0.0 here, not an int code as in most of the other
    // engine calls; any other value, NaN included, ends in the error.
    if (CompactMatrixInverse(result.get()) != 0.0) ThrowScriptError("Inverse failed");
    Push(L, result, m.userdata);
    return 1;
  });
}

int LuaMatrixSqrt(lua_State* L) {
  return LuaCall(L, "Matrix.Sqrt", [&] {
    Argument m(L, 1);
    if (!IsSquare(*m)) ThrowScriptError("Matrix sqrt only works on square matrices\n");
    const int nargs = lua_gettop(L);
    if (nargs != 1) ThrowScriptError("Matrix.Sqrt called with %d arguments, only one expected", nargs);
    // Zero means "not Hermitian". A real matrix therefore has to be symmetric within the
    // tolerance: {{0,1},{2,0}} is refused, {{0,1},{1,0}} goes on to the root.
    if (QCompactMatrixHermitian(*m, kEpsilon) == 0)
      ThrowScriptError("Matrix sqrt only works on Hermitian matrices\n");
    // No workspace is needed because the engine reads the operand and writes to a separate,
    // initially empty record, so the operand stays unchanged.
    MatrixRecord result;
    if (CompactMatrixSqrt(&*m, result.get()) != 0) ThrowScriptError("Matrix Sqrt failed\n");
    Push(L, result, m.userdata);
    return 1;
  });
}

int LuaMatrixExp(lua_State* L) {
  return LuaCall(L, "Matrix.Exp", [&] {
    const int nargs = lua_gettop(L);
    if (nargs != 1) ThrowScriptError("Matrix.Exp called with %d arguments, only one expected", nargs);
    Argument m(L, 1);
    if (!IsSquare(*m)) ThrowScriptError("Matrix Exp only works on square matrices\n");
    MatrixRecord result;
    // The test only picks the algorithm here; unlike in Sqrt, a matrix that fails it is still
    // accepted and takes the general routine below. Each branch has its own error text, so the
    // message tells which routine gave up.
    if (QCompactMatrixHermitian(*m, 2 * kEpsilon) != 0) {
      if (HermitianCompactMatrixExp(&*m, result.get()) != 0)
        ThrowScriptError("Matrix Exp failed (should not happen for Hermitian matrices)\n");
    } else if (NonHermitianCompactMatrixExp(&*m, result.get()) != 0) {
      ThrowScriptError("Matrix Exp failed (probably singular needs aditional algorithm to be implemented)\n");
    }
    Push(L, result, m.userdata);
    return 1;
  });
}

// ---- Rotation and spin -------------------------------------------------------------------

int LuaMatrixEnlargeBy(lua_State* L, const Argument& m, long long n) {
  // The factor arrives as a long long so that both limits can be tested before the cast to int. A
  // factor of 3000000000 is thus refused by name, where an early cast would have turned it into a
  // negative number.
  if (n <= 0) ThrowScriptError("Error in Matrix.Enlarge: the factor %lld is not positive\n", n);
  if (n > INT_MAX) ThrowScriptError("Error in Matrix.Enlarge: the factor %lld is too large\n", n);
  const CompactMatrixType r = MatrixEnlarge(*m, static_cast<int>(n));
  // An operand without rows or columns can rightly give an empty result, so a null result is taken
  // as a failed allocation only when the operand had elements.
  const bool empty = m->Ni == 0 || m->Nj == 0;
  if (!empty && isNullMatrix(r)) {
    // Takes over whatever the engine returned, so that it is released when the error below leaves
    // this function.
    MatrixRecord failed(r);
    // The sizes are multiplied in 64 bits: a side below 2^32 times a factor below 2^31 stays under
    // 2^63. In 32 bits a side of 70000 with a factor of 70000 would wrap and the message would
    // name a wrong size.
    ThrowScriptError("Error in Matrix.Enlarge: a matrix of %lld by %lld cannot be allocated\n",
                     static_cast<long long>(m->Ni) * n, static_cast<long long>(m->Nj) * n);
  }
  Push(L, r, m.userdata);
  return 1;
}

int LuaMatrixEnlarge(lua_State* L) {
  return LuaCall(L, "Matrix.Enlarge", [&] {
    const int nargs = lua_gettop(L);
    if (nargs != 2)
      ThrowScriptError(
          "MatrixEnlarge called with %d arguments. 2 expected, a matrix and the factor by which it is to be "
          "expanded.\n",
          nargs);
    Argument m(L, 1);
    return LuaMatrixEnlargeBy(L, m, LuaCheckInteger(L, 2));
  });
}

// Enlarge with the fixed factor 2, so a 3 by 3 matrix becomes 6 by 6. Errors raised in the shared
// helper therefore speak of Matrix.Enlarge, although the script called AddSpin.
int LuaMatrixAddSpin(lua_State* L) {
  return LuaCall(L, "Matrix.AddSpin", [&] {
    const int nargs = lua_gettop(L);
    if (nargs != 1)
      ThrowScriptError("MatrixAddSpin called with %d arguments. 1 expected, a matrix.\n", nargs);
    Argument m(L, 1);
    return LuaMatrixEnlargeBy(L, m, 2);
  });
}

// ---- Makers ------------------------------------------------------------------------------

// Applies the option list at index; true when it asks for the userdata form.
bool UserdataOption(lua_State* L, int index) {
  // The default stands when the list does not name the option, which makes the table form the
  // normal result. LuaCheckOptions writes through the pointer stored in the array, and the row of
  // null pointers ends the list.
  bool userdata = false;
  LuaOptionsType options[] = {{"Userdata", "bool", &userdata}, {nullptr, nullptr, nullptr}};
  LuaCheckOptions(L, index, options);
  return userdata;
}

// The size argument of Zero and Identity: an integer (cut toward zero) that a matrix side can hold;
// another number is named as given.
unsigned CheckOrder(lua_State* L, int index, const char* function) {
  // The number is kept as a double until it has passed the range test, so the error can show what
  // the script wrote. 2.7 gives order 2, 0 is allowed, and 4294967296 is refused because it is one
  // more than 32 bits can hold.
  const double value = LuaCheckNumber(L, index);
  long long n = 0;
  if (ScriptInteger(value, IntegerRule::kCut, 0, UINT32_MAX, &n) != IntegerFault::kNone) {
    const std::string text = LuaNumberText(value);
    ThrowScriptError("Error in %s: a matrix of %s by %s cannot be allocated\n", function, text.c_str(),
                     text.c_str());
  }
  return static_cast<unsigned>(n);
}

// The wide parameter types matter: callers pass 32-bit sizes, which are converted here to the type
// that %llu reads from the variable argument list.
[[noreturn]] void NoAllocation(const char* function, unsigned long long Ni, unsigned long long Nj) {
  ThrowScriptError("Error in %s: a matrix of %llu by %llu cannot be allocated\n", function, Ni, Nj);
}

// The argument count of Zero, Identity and Diagonal (one, or two with an option list) and the
// form that the option list chooses.
bool MakerForm(lua_State* L, const char* maker) {
  const int nargs = lua_gettop(L);
  if (nargs != 1 && nargs != 2)
    ThrowScriptError("Matrix %s called with %d arguments, 1 or 2 arguments expected\n", maker, nargs);
  // The option list is read only if it was given; a call with one argument yields false, the table
  // form. The first argument is left for the caller to check.
  return nargs == 2 && UserdataOption(L, 2);
}

// Zero and Identity: an n x n real matrix from its initialiser.
int SquareMaker(lua_State* L, const char* maker, const char* function, int (*init)(CompactMatrixType*)) {
  // The initialiser is the only difference between Zero and Identity. maker is the bare name for
  // the argument count message, function the full name used by the boundary and the allocation
  // error.
  return LuaCall(L, function, [&] {
    const bool userdata = MakerForm(L, maker);
    const unsigned n = CheckOrder(L, 1, function);
    MatrixRecord result;
    // Both sides must be set before init runs, since it takes the size to allocate from the
    // record. IsComplex is left at its default, which keeps the matrix real.
    result->Ni = n;
    result->Nj = n;
    if (init(result.get()) != 0) NoAllocation(function, n, n);
    Push(L, result, userdata);
    return 1;
  });
}

int LuaMatrixZero(lua_State* L) {
  return SquareMaker(L, "Zero", "Matrix.Zero", InitCompactMatrix);
}

int LuaMatrixIdentity(lua_State* L) {
  return SquareMaker(L, "Identity", "Matrix.Identity", InitCompactIdentityMatrix);
}

int LuaMatrixDiagonal(lua_State* L) {
  return LuaCall(L, "Matrix.Diagonal", [&] {
    const bool userdata = MakerForm(L, "Diagonal");
    const CompactVectorType d = luaL_checkVector(L, 1);
    // Never read: it holds the vector's buffer so that it is freed on every way out, including a
    // failed allocation or push. It must outlive the call below, which still reads the elements
    // through d.
    MallocOwned<double[]> data(d.Data);
    MatrixRecord result;
    if (CompactDiagonalMatrix(d, result.get()) != 0) NoAllocation("Matrix.Diagonal", d.N, d.N);
    Push(L, result, userdata);
    return 1;
  });
}

// Element k (1 or 2) of the pair table at index.
void PairElement(lua_State* L, int index, int k, Complex16& value) {
  // Raw access passes by any metamethods, in line with the raw length that Random has tested. The
  // element is then read through its absolute stack position, which stays right even if the reader
  // pushes values of its own, and popped to leave the stack as it was.
  lua_rawgeti(L, index, k);
  lua_check(L, lua_gettop(L), value);
  lua_pop(L, 1);
}

unsigned PairSize(lua_State* L, int index, int k) {
  const LuaElementScope element(L, index, static_cast<size_t>(k));
  lua_rawgeti(L, index, k);
  const auto n = static_cast<unsigned>(LuaCheckUnsigned(L, lua_gettop(L)));
  lua_pop(L, 1);
  return n;
}

int LuaMatrixRandom(lua_State* L) {
  return LuaCall(L, "Matrix.Random", [&] {
    const int nargs = lua_gettop(L);
    if (nargs != 2 && nargs != 3)
      ThrowScriptError("Matrix Random called with %d arguments, 2 or 3 arguments expected\n", nargs);
    const bool userdata = nargs == 3 && UserdataOption(L, 3);
    // Both pairs are tested before any element is read. Something that is not a table counts as
    // length 0, so a plain number and a table of the wrong length end in the same message.
    for (int position = 1; position <= 2; ++position) {
      const int length = lua_istable(L, position) ? static_cast<int>(lua_rawlen(L, position)) : 0;
      if (length != 2)
        ThrowScriptError("Matrix Random called with table of length %d at posittion %d, expected %s\n",
                         length, position, position == 1 ? "{min,max}" : "{Ni,Nj}");
    }
    Complex16 min{}, max{};
    PairElement(L, 1, 1, min);
    PairElement(L, 1, 2, max);
    // Rows come first: {2,3} asks for 2 rows and 3 columns.
    const unsigned Ni = PairSize(L, 2, 1);
    const unsigned Nj = PairSize(L, 2, 2);
    MatrixRecord result;
    if (CompactRandomMatrix(Ni, Nj, min, max, result.get()) != 0) NoAllocation("Matrix.Random", Ni, Nj);
    Push(L, result, userdata);
    return 1;
  });
}

// ---- Sub-matrices and flattening ---------------------------------------------------------

// An index argument as an int for Submatrix: values beyond the int range stay out of range.
int ClampedInt(long long v) {
  // A plain cast could bring a wild value back into the matrix: 4294967297 would become 1 and
  // select a valid block. Clamped to INT_MAX it is still a huge index that the engine can refuse.
  return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// A non-empty table of numbers read as 0-based positions; false for anything else. A position is
// read as an integer (cut toward zero); NaN and the infinities are refused here.
bool PositionList(lua_State* L, int index, std::vector<long long>* positions) {
  // A false result makes LuaSubmatrix report an unknown argument type. The vector may then already
  // hold the leading elements, so it must not be used after a failure.
  if (!lua_istable(L, index)) return false;
  const size_t n = lua_rawlen(L, index);
  if (n == 0) return false;
  for (size_t k = 1; k <= n; ++k) {
    const LuaElementScope element(L, index, k);
    lua_rawgeti(L, index, static_cast<int>(k));
    // The exact type is asked for, not whether the value converts: lua_isnumber would also accept
    // the string "2". The answer is kept because the element has to be popped before the early
    // return.
    const bool number = lua_type(L, -1) == LUA_TNUMBER;
    if (number) positions->push_back(LuaCheckInteger(L, -1));
    lua_pop(L, 1);
    if (!number) return false;
  }
  return true;
}

// Why rows (or columns) first .. last, counted from 1, do not lie within the n of the matrix;
// empty when they do. The bounds are at most 2^53 in size, so the sums of the callers are exact.
std::string SpanFault(const char* what, long long first, long long last, uint32_t n) {
  // The tests run from the first bound to the last, and the first one that fails gives the text.
  // With n = 4, rows 0 to 9 are reported as starting before row 1, rows 3 to 2 as reversed, and
  // rows 3 to 5 as ending beyond the 4 rows.
  const std::string w = what;
  if (first < 1) return "The first " + w + " " + std::to_string(first) + " lies before " + w + " 1.";
  if (last < first)
    return "The last " + w + " " + std::to_string(last) + " comes before the first " + w + " " +
           std::to_string(first) + ".";
  if (last > static_cast<long long>(n))
    return "The last " + w + " " + std::to_string(last) + " lies beyond the " + std::to_string(n) + " " + w +
           "s of the matrix.";
  return std::string();
}

std::string BlockFault(const CompactMatrixType& m, long long row, long long lastRow, long long column,
                       long long lastColumn) {
  // Rows are judged first, and a fault in the columns is told only when the rows fit, so the
  // message names one problem at a time.
  const std::string rows = SpanFault("row", row, lastRow, m.Ni);
  return rows.empty() ? SpanFault("column", column, lastColumn, m.Nj) : rows;
}

// Why a position of the list (counted from 0) names no row and column of the matrix.
std::string PositionFault(const CompactMatrixType& m, const std::vector<long long>& positions) {
  // Each position selects a row and a column at once, so the shorter side sets the limit: a 3 by 5
  // matrix takes positions 0 to 2.
  const long long side = std::min(m.Ni, m.Nj);
  for (size_t k = 0; k < positions.size(); ++k)
    if (positions[k] < 0 || positions[k] >= side)
      return "Position " + std::to_string(positions[k]) + " (element " + std::to_string(k + 1) +
             ") names no row and column of the " + std::to_string(m.Ni) + " by " + std::to_string(m.Nj) +
             " matrix; positions count from 0.";
  return std::string();
}

CompactMatrixType SubmatrixOfList(const CompactMatrixType& m, const std::vector<long long>& positions) {
  std::vector<unsigned> idx;
  idx.reserve(positions.size());
  for (long long p : positions) {
    // A position no matrix has is refused as the engine refuses one beyond this matrix.
    if (p < 0 || p > static_cast<long long>(UINT32_MAX)) {
      // This test has to come before the cast to unsigned, which would wrap: 4294967296 would
      // become 0 and quietly select the first row. The null matrix returned below is what
      // LuaSubmatrix turns into a script error.
      Failure(0, "Error in Submatrix: index %lld out of range.", p);
      return CompactnullMatrix();
    }
    idx.push_back(static_cast<unsigned>(p));
  }
  // Positions that fit 32 bits but lie beyond this matrix are passed on; refusing them is left to
  // the engine.
  return Submatrix(m, idx);
}

int LuaSubmatrix(lua_State* L) {
  // Every form of the call follows the same pattern: the fault text is worked out from the exact
  // 64-bit values, then the engine is called regardless with clamped ones. The engine decides
  // whether the call fails; the text only explains a null result, so the two must describe the
  // same block.
  return LuaCall(L, "Matrix.Sub", [&] {
    const int nargs = lua_gettop(L);
    if (nargs != 2 && nargs != 3 && nargs != 5)
      ThrowScriptError(
          "Submatrix called with %d arguments. Expected either 2 (matrix and size of submatrix, or "
          "alternatively "
          "matrix and list of indices), 3 (matrix, number of rows and number of columns of submatrix, or "
          "alternatively matrix, table with first and last index of row, table with first and last index of "
          "column) or 5 (matrix, first row index, number of rows, first column index, number of columns).\n",
          nargs);
    Argument m(L, 1);
    CompactMatrixType r{};
    // Why the block does not fit, said in the error (the engine's own message goes to stdout).
    std::string fault;
    if (nargs == 2) {
      std::vector<long long> positions;
      if (lua_type(L, 2) == LUA_TNUMBER) {
        const long long n = LuaCheckInteger(L, 2);
        // The leading n by n block, seen as rows and columns 1 to n. For n = 0 this gives "The
        // last row 0 comes before the first row 1."
        fault = BlockFault(*m, 1, n, 1, n);
        r = Submatrix(*m, ClampedInt(n));
      } else if (PositionList(L, 2, &positions)) {
        fault = PositionFault(*m, positions);
        r = SubmatrixOfList(*m, positions);
      } else {
        ThrowScriptError("Error: Submatrix called with unknown type for second argument!");
      }
    } else if (nargs == 3 && lua_istable(L, 2) && lua_istable(L, 3)) {
      if (lua_rawlen(L, 2) != 2 || lua_rawlen(L, 3) != 2)
        ThrowScriptError("Error, Submatrix expected input (M, {r0, rn}, {c0, cn}).");
      long long bounds[4];
      for (int k = 0; k < 4; ++k) {
        // k runs through r0, rn, c0, cn: k / 2 picks the table at argument 2 or 3 and k % 2 its
        // entry, so k = 2 reads entry 1 of argument 3.
        const LuaElementScope element(L, 2 + k / 2, 1 + k % 2);
        lua_rawgeti(L, 2 + k / 2, 1 + k % 2);
        bounds[k] = LuaCheckInteger(L, lua_gettop(L));
        lua_pop(L, 1);
      }
      fault = BlockFault(*m, bounds[0], bounds[1], bounds[2], bounds[3]);
      // Inclusive bounds counted from 1 become a start counted from 0 and a length: {2,4} gives
      // start 1 and length 3. The arithmetic is done in 64 bits and clamped only afterwards, so it
      // cannot overflow an int.
      r = Submatrix(*m, ClampedInt(bounds[0] - 1), ClampedInt(bounds[1] - bounds[0] + 1),
                    ClampedInt(bounds[2] - 1), ClampedInt(bounds[3] - bounds[2] + 1));
    } else if (nargs == 3) {
      // Plain sizes of the leading block. A call with a table in only one of the two places also
      // arrives here and is then read as two integers.
      const long long rows = LuaCheckInteger(L, 2), columns = LuaCheckInteger(L, 3);
      fault = BlockFault(*m, 1, rows, 1, columns);
      r = Submatrix(*m, ClampedInt(rows), ClampedInt(columns));
    } else {
      const long long row = LuaCheckInteger(L, 2), rows = LuaCheckInteger(L, 3);
      const long long column = LuaCheckInteger(L, 4), columns = LuaCheckInteger(L, 5);
      // Here the script gives a start and a count, so the last row is row + rows - 1: start 2 with
      // count 3 ends at row 4. A count of 0 puts the last row before the first and is described
      // that way.
      fault = BlockFault(*m, row, row + rows - 1, column, column + columns - 1);
      r = Submatrix(*m, ClampedInt(row - 1), ClampedInt(rows), ClampedInt(column - 1), ClampedInt(columns));
    }
    // Ownership is taken before the test, so the storage is released on the error path as well. If
    // the block did fit and the engine still returned nothing, fault is empty and the message is
    // just "Submatrix failed."
    MatrixRecord result(r);
    if (isNullMatrix(*result))
      ThrowScriptError("Submatrix failed.%s%s", fault.empty() ? "" : " ", fault.c_str());
    Push(L, result, m.userdata);
    return 1;
  });
}

// The blocks read for Flatten: views of userdata and records read from tables; null for 0.
struct Blocks {
  // Has to be spelled out, because declaring the copy constructor below, even as deleted, removes
  // the implicit default one. Copying is barred since two copies would free the same blocks twice.
  Blocks() = default;
  Blocks(const Blocks&) = delete;
  Blocks& operator=(const Blocks&) = delete;
  ~Blocks() {
    for (auto& row : grid)
      for (CompactMatrixType* block : row)
        if (block != nullptr) FreeCompactMatrixIncludingPointer(block);
  }
  std::vector<std::vector<CompactMatrixType*>> grid;
  // Set as soon as one block is a userdata; a single one among tables is enough to make the
  // flattened result a userdata.
  bool userdata = false;
};

void ReadBlock(lua_State* L, int index, Blocks* blocks) {
  if (lua_type(L, index) == LUA_TNUMBER) {
    const double v = lua_tonumber(L, index);
    // Only zero can stand for a block, as a block of zeros whose size the neighbours must supply.
    // NaN compares unequal to 0 and is refused like any other number.
    if (v != 0.0)
      ThrowScriptError("MatrixFlatten called with entry %s. Matrix or 0 expected.\n",
                       LuaNumberText(v).c_str());
    blocks->grid.back().push_back(nullptr);
    return;
  }
  blocks->userdata = blocks->userdata || LuaIsMatrix(L, index);
  // The slot is made before the matrix is read. Growing the vector can throw, and a block already
  // read would then have no owner; storing a pointer in an existing slot cannot fail, and from
  // then on the destructor of Blocks frees it.
  blocks->grid.back().push_back(nullptr);
  blocks->grid.back().back() = luaL_checkCompactMatrix(L, index);
}

int LuaMatrixFlatten(lua_State* L) {
  return LuaCall(L, "Matrix.Flatten", [&] {
    const int nargs = lua_gettop(L);
    if (nargs != 1)
      ThrowScriptError(
          "MatrixFlatten called with %d arguments. 1 expected, Table of tables of tables of tables of "
          "numbers.\n",
          nargs);
    LuaCheckType(L, 1, LUA_TTABLE);
    Blocks blocks;
    const size_t rows = lua_rawlen(L, 1);
    // Every block row is read as wide as the first.
    size_t columns = 0;
    for (size_t i = 1; i <= rows; ++i) {
      lua_rawgeti(L, 1, static_cast<int>(i));
      const int row = lua_gettop(L);
      if (!lua_istable(L, row))
        ThrowScriptError("MatrixFlatten called with block row %d that is not a table.\n",
                         static_cast<int>(i));
      // A later row that is shorter shows up as a nil: with two blocks in the first row and one in
      // the second, the error names position 2,2.
      if (i == 1) columns = lua_rawlen(L, row);
      // ReadBlock appends to the last row of the grid, so that row must exist before the first
      // block is read.
      blocks.grid.emplace_back();
      for (size_t j = 1; j <= columns; ++j) {
        lua_rawgeti(L, row, static_cast<int>(j));
        if (lua_isnil(L, -1))
          ThrowScriptError("MatrixFlatten called without a block at position %d,%d. Matrix or 0 expected.\n",
                           static_cast<int>(i), static_cast<int>(j));
        ReadBlock(L, lua_gettop(L), &blocks);
        // Popping each block keeps the stack flat however large the grid is; Lua promises a C
        // function only 20 free slots. A userdata block stays alive without its slot, since the
        // table at argument 1 still refers to it while the grid views it.
        lua_pop(L, 1);
      }
      lua_pop(L, 1);
    }
    MatrixRecord result(MatrixFlatten(blocks.grid, true));
    // The engine gives the 1 x 0 matrix for blocks that do not fit together (after its message).
    if (result->Ni == 1 && result->Nj == 0)
      ThrowScriptError("Error in Matrix.Flatten: the blocks do not fit together\n");
    Push(L, result, blocks.userdata);
    return 1;
  });
}

// ---- Dot product -------------------------------------------------------------------------

int Dot(lua_State* L) {
  return LuaCall(L, "Dot", [&] {
    // Both operands must be tables, so a matrix userdata is refused here, and the result is
    // accordingly always pushed as a table.
    LuaCheckType(L, 1, LUA_TTABLE);
    LuaCheckType(L, 2, LUA_TTABLE);
    LuaMatrixArgument A(L, 1);
    LuaMatrixArgument B(L, 2);
    MatrixRecord result;
    if (CompactMatrixMultiply('N', 'N', &A.matrix, &B.matrix, result.get()) != 0)
      ThrowScriptError("Error in Dot: a %u by %u matrix cannot be multiplied by a %u by %u matrix\n",
                       A.matrix.Ni, A.matrix.Nj, B.matrix.Ni, B.matrix.Nj);
    Push(L, result, false);
    return 1;
  });
}

}  // namespace

// ---- Exported ----------------------------------------------------------------------------

int LuaMatrixRotate(lua_State* L) {
  return LuaCall(L, "Matrix.Rotate", [&] {
    const int nargs = lua_gettop(L);
    if (nargs != 2) ThrowScriptError("Matrix.Rotate called with %d arguments, two arguments expected", nargs);
    Argument m(L, 1);
    Argument r(L, 2);
    if (!IsSquare(*m))
      ThrowScriptError("Matrix.Rotate needs the first matrix to be square, at the moment Ni=%d and Nj=%d",
                       static_cast<int>(m->Ni), static_cast<int>(m->Nj));
    // One comparison is enough because the first matrix is known to be square by now. The second
    // need not be square: a 4 by 4 matrix goes with a 2 by 4 one.
    if (m->Ni != r->Nj)
      ThrowScriptError(
          "Matrix.Rotate needs the first matrix to be of the same dimension (%d) as the number of Columns in "
          "the "
          "second matrix (%d)",
          static_cast<int>(m->Ni), static_cast<int>(r->Nj));
    MatrixRecord result;
    if (CompactMatrixRotate(&*m, &*r, result.get()) != 0) ThrowScriptError("Error in Matrix.Rotate");
    Push(L, result, m.userdata || r.userdata);
    return 1;
  });
}

int LuaRemoveSpin(lua_State* L) {
  return LuaCall(L, "RemoveSpin", [&] {
    const int nargs = lua_gettop(L);
    if (nargs != 1)
      ThrowScriptError("Error: LuaRemoveSpin called with %d argmuents, only 1 expected, a Matrix.", nargs);
    LuaMatrixArgument m(L, 1);
    // The result has half as many rows and columns, 6 by 6 giving 3 by 3, so an odd side could not
    // be halved exactly.
    if (m.matrix.Ni % 2 != 0 || m.matrix.Nj % 2 != 0)
      ThrowScriptError(
          "Error: LuaRemoveSpin called with a matrix of dimension %d times %d. Number of rows and columns "
          "must "
          "each be even.",
          static_cast<int>(m.matrix.Ni), static_cast<int>(m.matrix.Nj));
    MatrixRecord result(removeSpin(m.matrix));
    // The size is the only sign of failure looked at: doubling the result must give back the
    // operand's shape. An empty operand passes, as 0 * 2 is 0.
    if (result->Ni * 2 != m.matrix.Ni || result->Nj * 2 != m.matrix.Nj)
      ThrowScriptError("Error in RemoveSpin: out of memory\n");
    // The result is a table even when the argument was a userdata, unlike that of AddSpin, which
    // keeps the form of its operand.
    Push(L, result, false);
    return 1;
  });
}

int LuaMatrixToOperator(lua_State* L) {
  return LuaCall(L, "MatrixToOperator", [&] {
    const int nargs = lua_gettop(L);
    if (nargs != 1) ThrowScriptError("MatrixToOperator called with %d arguments, only 1 expected.", nargs);
    if (!luaL_isType(L, 1, CompactMatrixType{}))
      ThrowScriptError("MatrixToOperator called with an argument that is not a matrix.");
    LuaMatrixArgument m(L, 1);
    // The columns name annihilated modes: there are only Ni of them.
    if (!IsSquare(m.matrix))
      ThrowScriptError("MatrixToOperator called with a %d by %d matrix, a square matrix expected.",
                       static_cast<int>(m.matrix.Ni), static_cast<int>(m.matrix.Nj));
    // The operator is placed on the Lua stack first and filled in there, so it is already the
    // return value and nothing is pushed later. The pointer is good only while that stack entry
    // remains.
    OperatorType* op = LuaPushOperator(L);
    *op = CompactMatrixToOperator(m.matrix);
    // One fermionic mode is expected per row, so a different count shows that the conversion did
    // not succeed.
    if (op->NFermion != m.matrix.Ni)
      ThrowScriptError("Error in MatrixToOperator: the operator could not be built\n");
    return 1;
  });
}

// The functions behind these math entries have internal linkage, so other source files can reach
// them only through such wrappers. Errors still carry the Matrix name, here Matrix.Transpose.
int math_MatrixTranspose(lua_State* L) {
  return LuaMatrixTranspose(L);
}

int math_MatrixConjugateTranspose(lua_State* L) {
  return LuaMatrixConjugateTranspose(L);
}

int math_MatrixConjugate(lua_State* L) {
  return LuaMatrixConjugate(L);
}

// Dot is offered through this entry alone; the table below does not list it.
int math_Dot(lua_State* L) {
  return Dot(L);
}

// The names are the keys scripts use in Matrix, and some differ from the function: Sub is
// LuaSubmatrix. Code that registers the list stops at the null pair, so new entries belong before
// it.
const luaL_Reg MatrixFunctions_functions[] = {{"AddSpin", LuaMatrixAddSpin},
                                              {"Conjugate", LuaMatrixConjugate},
                                              {"ConjugateTranspose", LuaMatrixConjugateTranspose},
                                              {"Diagonal", LuaMatrixDiagonal},
                                              {"Enlarge", LuaMatrixEnlarge},
                                              {"Exp", LuaMatrixExp},
                                              {"Flatten", LuaMatrixFlatten},
                                              {"Identity", LuaMatrixIdentity},
                                              {"Inverse", LuaMatrixInverse},
                                              {"Random", LuaMatrixRandom},
                                              {"RemoveSpin", LuaRemoveSpin},
                                              {"Rotate", LuaMatrixRotate},
                                              {"Sqrt", LuaMatrixSqrt},
                                              {"Sub", LuaSubmatrix},
                                              {"ToOperator", LuaMatrixToOperator},
                                              {"Transpose", LuaMatrixTranspose},
                                              {"Zero", LuaMatrixZero},
                                              {nullptr, nullptr}};
