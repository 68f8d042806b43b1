// Dense matrices and vectors crossing the script boundary: the readers of both matrix forms
// (a matrix userdata, metatable kMatrixTypeName, holding one CompactMatrixType, or a table of
// row tables), the type test and check of the userdata, the pushers of both forms, the vector
// reader, and the finaliser of the userdata.
//
// Ownership: a matrix userdata owns the Name and Data of the record it holds, and that
// record always carries NotOwned while the userdata lives, so FreeCompactMatrix and
// FreeCompactMatrixIncludingPointer leave it alone. A matrix read from a userdata is a view
// (NotOwned set, never released by the caller); a matrix read from a table is the caller's
// (NotOwned clear). Readers throw ScriptError: call them inside LuaCall.
#pragma once

#include <lua.hpp>
#include <vector>

#include "core/CompactMatrix.h"
#include "core/Matrix.h"
#include "core/Owned.h"

// The metatable entries registered under kMatrixTypeName (in LuaMatrixArithmetic.cpp).
extern const luaL_Reg Matrix_meta[];

// ---- The userdata ----------------------------------------------------------------------

// True when the value at index is a matrix userdata (a table of rows is not).
bool LuaIsMatrix(lua_State* L, int index);
// The record of the matrix userdata at index; throws ScriptError (the standard
// argument error) for any other value, a table of rows included. Use inside LuaCall.
CompactMatrixType* LuaCheckMatrix(lua_State* L, int index);

// ---- Readers ---------------------------------------------------------------------------

// A matrix userdata gives a pointer to its record (NotOwned set). A table of rows
// gives a new record (from new; release with FreeCompactMatrixIncludingPointer): real when
// every element has |im| <= |re * 2.220446049250313e-16|, else complex; {} is a real 0 x 0
// matrix. Rows of unequal length raise "Error while reading matrix. Dimensions of rows not
// constant. %d at first row %d at row %d" (first row's length, this row's length, its
// position from 0). The stack is left as found.
CompactMatrixType* luaL_checkCompactMatrix(lua_State* L, int index);
// The matrix read as above into the caller's record, which must own nothing: a view of the
// userdata's storage (NotOwned set) or storage the caller releases with FreeCompactMatrix.
void lua_check(lua_State* L, int index, CompactMatrixType& matrix);
void lua_check(lua_State* L, int index, CompactMatrixType*& matrix);
// A table of matrices (each element read as above), or one matrix. On an error the records
// read so far are released; on success each is released by the caller as above.
void lua_check(lua_State* L, int index, std::vector<CompactMatrixType*>& matrices);

// A table of rows (a userdata is refused with "table expected") into a new MatrixType (from
// new; release with LuaFreeMatrixType). Every real or imaginary part of magnitude below
// 2.2250738585072014e-306 becomes 0; the result is real when no imaginary part is left.
MatrixType* luaL_checkMatrix(lua_State* L, int index);
// FreeMatrix, then the record itself; null is harmless.
void LuaFreeMatrixType(MatrixType* matrix);

// A list of numbers or Complex values. Complex (IsComplex 1, Data the interleaved pairs)
// when some element has |im| > |re| * 10 * 2.220446049250313e-16 + 2.2250738585072014e-307
// or a NaN imaginary part; else real (IsComplex 0, Data the real parts). Data comes from
// malloc (never null) and belongs to the caller.
CompactVectorType luaL_checkVector(lua_State* L, int index);

// True for a matrix userdata, and for a non-empty table whose rows are non-empty
// tables of one raw length holding only numbers and Complex values. Raises nothing; the
// stack is left as found. The record only selects this overload.
bool luaL_isType(lua_State* L, int index, const CompactMatrixType& dummy);

// A matrix argument held by value for the duration of a script function: a view of a
// userdata, or storage read from a table that is released when the holder goes out of
// scope. Setting NotOwned on it hands the storage on (to a pushed userdata, say).
struct LuaMatrixArgument {
  LuaMatrixArgument(lua_State* L, int index) { lua_check(L, index, matrix); }
  ~LuaMatrixArgument() { FreeCompactMatrix(&matrix); }
  LuaMatrixArgument(const LuaMatrixArgument&) = delete;
  LuaMatrixArgument& operator=(const LuaMatrixArgument&) = delete;
  CompactMatrixType matrix;
};

// A matrix operand with the form it came in (userdata or table).
struct LuaMatrixOperand {
  LuaMatrixOperand(lua_State* L, int index) : userdata(LuaIsMatrix(L, index)), argument(L, index) {}
  const CompactMatrixType& operator*() const { return argument.matrix; }
  const CompactMatrixType* operator->() const { return &argument.matrix; }
  bool userdata;
  LuaMatrixArgument argument;
};

using LuaMatrixRecord = Owned<CompactMatrixType, FreeCompactMatrix>;

// A record to compute in place: storage read from a table is taken over (the operand is left
// empty), a userdata is copied. Throws ScriptError(noMemory) when the copy cannot be had.
LuaMatrixRecord LuaMatrixWorkspace(LuaMatrixOperand& m, const char* noMemory);

// Pushes a result the caller holds: as a userdata, which takes its storage over, or as a
// table, which copies it (the record is then released by its holder).
void LuaPushMatrixResult(lua_State* L, LuaMatrixRecord& result, bool userdata);

// ---- Pushers ---------------------------------------------------------------------------

// A new table of row tables with the current global MatrixMeta as metatable (none when that
// global is not a table). Elements of a complex matrix are numbers where the imaginary part
// equals zero (either sign), else Complex values (NaN included).
void LuaPushTable_CompactMatrixType(lua_State* L, const CompactMatrixType* matrix);
// As above for a MatrixType, except that every element of a complex matrix is a Complex
// value, also with a zero imaginary part.
void LuaPushTable_MatrixType(lua_State* L, const MatrixType* matrix);
// n rows of n numbers, 1 on the diagonal; no metatable.
void LuaPushTable_IdentityMatrix(lua_State* L, unsigned n);
// Replaces the table at index by the table form of the matrix; the stack height stays.
void LuaInsertTable_CompactMatrixType(lua_State* L, int index, const CompactMatrixType* matrix);

// NotOwned set: a new matrix userdata that takes over the record's Name and Data (the
// caller's flagged record then frees nothing). NotOwned clear: the table form; the caller
// still owns and releases the record's storage. Only a record whose storage no other
// userdata holds may be pushed with the flag set.
void lua_push(lua_State* L, const CompactMatrixType* matrix);
void lua_push(lua_State* L, const CompactMatrixType& matrix);
void lua_push(lua_State* L, const MatrixType* matrix);
void lua_push(lua_State* L, const MatrixType& matrix);

// ---- Finaliser -------------------------------------------------------------------------

// __gc of the matrix userdata: clears NotOwned and releases the held Name and Data, leaving an
// empty 0 x 0 record (a second call is harmless). Another value is ignored.
int LuaMatrixDestroy(lua_State* L);
