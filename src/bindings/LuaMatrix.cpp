// Readers and pushers of dense matrices and vectors in both script forms, and the finaliser
// of the matrix userdata.
#include "bindings/LuaMatrix.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/Complex.h"
#include "core/Owned.h"
#include "script/ContainerConvert.h"
#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "script/ScriptTypeNames.h"

namespace {

// Relative tolerance of the tests that decide between real and complex. The matrix reader applies
// it as it stands, the vector reader ten times over and with kVectorFloor added.
constexpr double kEpsilon = 2.220446049250313e-16;
// Parts below this magnitude are dropped when a table becomes a MatrixType.
constexpr double kMatrixChop = 2.2250738585072014e-306;
// Floor of the vector test: keeps imaginary parts of the order of the smallest normal
// doubles from making a vector complex.
constexpr double kVectorFloor = 2.2250738585072014e-307;

// The raw length, so a __len metamethod plays no part. The limit keeps the later casts of row
// numbers to int in range: the largest row number used is n itself, at most 2147483647.
uint32_t CheckedRowCount(lua_State* L, int index) {
  const size_t n = lua_rawlen(L, index);
  if (n > INT32_MAX) LuaFunctionError(L, "Error while reading matrix. Too many rows (%zu)", n);
  return static_cast<uint32_t>(n);
}

// Reads rows 1..n of the table at the absolute index as lists of numbers and Complex
// values. The first row's length is the width: start(width) prepares the storage, then
// store(r, values) receives each row (r from 0) once its length has been checked.
template <class Start, class Store>
void ReadRows(lua_State* L, int index, uint32_t n, Start start, Store store) {
  // Since start runs only on the first row, a table with n = 0 never reaches it, so the callers
  // deal with the empty matrix before they come here.
  unsigned width = 0;
  for (uint32_t r = 0; r < n; ++r) {
    lua_rawgeti(L, index, static_cast<int>(r + 1));
    if (!lua_istable(L, -1))
      LuaArgError(L, index, "row %u: table expected, got %s", r + 1, LuaTypeName(L, -1));
    // The row is popped and fetched again below so that its elements are read with the element
    // scope in place, while the table check above reports against the argument itself.
    lua_pop(L, 1);
    unsigned length = 0;
    // Owns the row's buffer for one pass of the loop, also when an error is thrown. The store
    // callback must therefore copy the values and not keep the pointer.
    MallocOwned<Complex16> row;
    {
      const LuaElementScope element(L, index, r + 1);
      lua_rawgeti(L, index, static_cast<int>(r + 1));
      row.reset(luaL_checkarray_complex16(L, -1, &length));
      lua_pop(L, 1);
    }
    if (r == 0) {
      width = length;
      start(width);
    }
    // Rows of lengths 3, 3, 2 fail here with r = 2, reported as "3 at first row 2 at row 2": this
    // message counts rows from 0, whereas the table check above counts from 1.
    if (length != width)
      LuaFunctionError(
          L, "Error while reading matrix. Dimensions of rows not constant. %d at first row %d at row %d",
          static_cast<int>(width), static_cast<int>(length), static_cast<int>(r));
    store(r, row.get());
  }
}

// Zeroes parts strictly below eps in magnitude, then drops the imaginary storage if nothing in it
// survived. With kMatrixChop an imaginary part of 1e-310 goes and one of 1e-300 stays. A NaN
// compares false with eps, so it is kept. The one caller passes a complex matrix.
void ChopMatrixType(MatrixType* m, double eps) {
  bool imaginaryLeft = false;
  for (uint32_t i = 0; i < m->Ni && m->Nj > 0; ++i)
    for (uint32_t j = 0; j < m->Nj; ++j) {
      if (std::fabs(m->Re[i][j]) < eps) m->Re[i][j] = 0;
      if (!m->IsComplex) continue;
      if (std::fabs(m->Im[i][j]) < eps) m->Im[i][j] = 0;
      if (m->Im[i][j] != 0) imaginaryLeft = true;  // NaN counts as left
    }
  if (!imaginaryLeft) MakeComplexMatrixReal(m);
}

// The metatable of table-form matrices: the current global MatrixMeta when it is a table.
void SetMatrixMeta(lua_State* L) {
  // Expects the finished matrix table on top of the stack and leaves it there: lua_setmetatable
  // pops the metatable, and the other branch pops whatever else the global held.
  LuaRawGlobal(L, kMatrixMetaGlobalName);
  if (lua_istable(L, -1))
    lua_setmetatable(L, -2);
  else
    lua_pop(L, 1);
}

// Builds the table of rows from a callback. element(i, j) takes indices from 0 and must push
// exactly one value, because the lua_rawseti after it pops one value and expects the row table
// directly below.
template <class Element>
void PushRows(lua_State* L, uint32_t Ni, uint32_t Nj, Element element) {
  lua_createtable(L, static_cast<int>(Ni), 0);
  for (uint32_t i = 0; i < Ni; ++i) {
    lua_createtable(L, static_cast<int>(Nj), 0);
    for (uint32_t j = 0; j < Nj; ++j) {
      element(i, j);
      lua_rawseti(L, -2, static_cast<int>(j + 1));
    }
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
}

// Is the value at index a list that only holds numbers and Complex values, of raw length g?
bool IsMatrixRow(lua_State* L, int index, size_t g) {
  // The length is compared first, so a row of the wrong width is turned down without looking at
  // its elements.
  if (!lua_istable(L, index) || lua_rawlen(L, index) != g) return false;
  const std::vector<Complex16> dummy;
  return luaL_isType(L, index, dummy);
}

}  // namespace

// ---- The userdata ----------------------------------------------------------------------

bool LuaIsMatrix(lua_State* L, int index) {
  return luaL_testudata(L, index, kMatrixTypeName) != nullptr;
}

CompactMatrixType* LuaCheckMatrix(lua_State* L, int index) {
  return LuaCheckRecord<CompactMatrixType>(L, index, kMatrixTypeName);
}

// ---- Readers ---------------------------------------------------------------------------

CompactMatrixType* luaL_checkCompactMatrix(lua_State* L, int index) {
  // Made absolute because reading the rows pushes values, which would shift what a negative index
  // refers to.
  index = lua_absindex(L, index);
  if (LuaIsMatrix(L, index)) {
    CompactMatrixType* held = LuaCheckMatrix(L, index);
    held->NotOwned = true;
    return held;
  }
  LuaCheckType(L, index, LUA_TTABLE);
  const uint32_t n = CheckedRowCount(L, index);
  // The record is owned here until it is handed to the caller; the caller's copy is allocated
  // before the guard lets go of it.
  Owned<CompactMatrixType, FreeCompactMatrix> m;
  m->Ni = n;
  m->Nj = 0;
  // Storage starts out complex because ReadRows delivers Complex16 values; whether the matrix is
  // real is known only after the last row.
  m->IsComplex = 1;
  if (n == 0) {
    if (InitCompactMatrix(m.get()) != 0 || MakeCompactComplexMatrixReal(m.get()) != 0) throw std::bad_alloc();
    return new CompactMatrixType(m.release());
  }
  ReadRows(
      L, index, n,
      [&](unsigned width) {
        m->Nj = width;
        if (InitCompactMatrix(m.get()) != 0) throw std::bad_alloc();
      },
      [&](uint32_t r, const Complex16* row) {
        // Rows lie one after another: with width 3, row r = 2 starts at element 6. Rows of width 0
        // have nothing to copy, and memcpy must not be given null pointers even for zero bytes.
        if (m->Nj > 0)
          std::memcpy(static_cast<Complex16*>(m->Data) + static_cast<size_t>(r) * m->Nj, row,
                      m->Nj * sizeof(Complex16));
      });
  const Complex16* z = static_cast<const Complex16*>(m->Data);
  const size_t count = static_cast<size_t>(m->Ni) * m->Nj;
  bool real = true;
  // The test is purely relative: 1 + 1e-16i counts as real, but 0 + 1e-300i makes the matrix
  // complex, since its bound is 0. A NaN in either part fails the comparison and also keeps it
  // complex. The loop ends at the first such element.
  for (size_t k = 0; k < count && real; ++k) real = std::fabs(z[k].im) <= std::fabs(z[k].re * kEpsilon);
  if (real && MakeCompactComplexMatrixReal(m.get()) != 0) throw std::bad_alloc();
  return new CompactMatrixType(m.release());
}

void lua_check(lua_State* L, int index, CompactMatrixType*& matrix) {
  matrix = luaL_checkCompactMatrix(L, index);
}

// The record is copied member by member, so for a userdata the caller's matrix shares its storage
// and is valid only while the userdata lives. Whatever matrix held before is overwritten without
// being freed.
void lua_check(lua_State* L, int index, CompactMatrixType& matrix) {
  CompactMatrixType* read = luaL_checkCompactMatrix(L, index);
  matrix = *read;
  if (!read->NotOwned) delete read;  // the caller's record took over the storage
}

void lua_check(lua_State* L, int index, std::vector<CompactMatrixType*>& matrices) {
  index = lua_absindex(L, index);
  // Entries already in the vector are treated as owned and released first, so it must not arrive
  // with dangling pointers.
  for (CompactMatrixType* m : matrices) FreeCompactMatrixIncludingPointer(m);
  matrices.clear();
  // A table is taken as a list of matrices, not as one matrix: {{1, 2}, {3, 4}} fails, because the
  // element {1, 2} has a number where a row is expected. An empty table gives an empty vector.
  if (!lua_istable(L, index)) {
    matrices.push_back(luaL_checkCompactMatrix(L, index));
    return;
  }
  const size_t n = lua_rawlen(L, index);
  // Reserving up front means push_back cannot fail for lack of memory below, which would lose the
  // record just read.
  matrices.reserve(n);
  try {
    for (size_t i = 1; i <= n; ++i) {
      const LuaElementScope element(L, index, i);
      lua_rawgeti(L, index, static_cast<int>(i));
      matrices.push_back(luaL_checkCompactMatrix(L, -1));
      lua_pop(L, 1);  // a userdata stays alive in the table
    }
  } catch (...) {
    // Clearing after the release keeps the caller from freeing the same records again when the
    // error reaches it.
    for (CompactMatrixType* m : matrices) FreeCompactMatrixIncludingPointer(m);
    matrices.clear();
    throw;
  }
}

MatrixType* luaL_checkMatrix(lua_State* L, int index) {
  index = lua_absindex(L, index);
  LuaCheckType(L, index, LUA_TTABLE);
  const uint32_t n = CheckedRowCount(L, index);
  Owned<MatrixType, FreeMatrix> m;  // handed to the caller as luaL_checkCompactMatrix does
  m->IsComplex = 1;
  m->Ni = n;
  m->Nj = 0;
  m->ConstantPart = 0;
  m->Weight = 0;
  m->mu = 0;
  // An empty table returns without InitMatrix, as a real 0 x 0 matrix with no element storage.
  if (n == 0) {
    m->IsComplex = 0;
    return new MatrixType(m.release());
  }
  ReadRows(
      L, index, n,
      [&](unsigned width) {
        m->Nj = width;
        if (InitMatrix(m.get()) != 0) {
          m->Ni = m->Nj = 0;  // InitMatrix left nothing allocated
          throw std::bad_alloc();
        }
      },
      [&](uint32_t r, const Complex16* row) {
        for (uint32_t j = 0; j < m->Nj; ++j) {
          m->Re[r][j] = row[j].re;
          m->Im[r][j] = row[j].im;
        }
      });
  ChopMatrixType(m.get(), kMatrixChop);
  return new MatrixType(m.release());
}

void LuaFreeMatrixType(MatrixType* matrix) {
  if (matrix == nullptr) return;
  FreeMatrix(matrix);
  delete matrix;
}

CompactVectorType luaL_checkVector(lua_State* L, int index) {
  unsigned n = 0;
  MallocOwned<Complex16> values(luaL_checkarray_complex16(L, index, &n));
  CompactVectorType vector;
  vector.N = n;
  vector.IsComplex = 0;
  // One complex element decides for the whole vector. 1 + 1e-15i still counts as real, the bound
  // being about 2.2e-15; for 0 + 1e-300i only the floor is left, so it is complex.
  for (unsigned k = 0; k < n && !vector.IsComplex; ++k) {
    const Complex16 z = values.get()[k];
    // Negated so that a NaN imaginary part keeps the vector complex.
    if (!(std::fabs(z.im) <= std::fabs(z.re) * 10 * kEpsilon + kVectorFloor)) vector.IsComplex = 1;
  }
  if (vector.IsComplex) {
    // The buffer is handed on without a copy, which relies on Complex16 being a plain pair of
    // doubles, real part first.
    vector.Data = reinterpret_cast<double*>(values.release());
    return vector;
  }
  // At least one double is requested because malloc(0) may return null, which would be taken for a
  // lack of memory.
  auto* re = static_cast<double*>(std::malloc((n > 0 ? n : 1) * sizeof(double)));
  if (re == nullptr) throw std::bad_alloc();
  for (unsigned k = 0; k < n; ++k) re[k] = values.get()[k].re;
  vector.Data = re;
  return vector;
}

bool luaL_isType(lua_State* L, int index, const CompactMatrixType&) {
  index = lua_absindex(L, index);
  if (LuaIsMatrix(L, index)) return true;
  if (!lua_istable(L, index)) return false;
  const size_t n = lua_rawlen(L, index);
  // The test is stricter than the reader here: luaL_checkCompactMatrix accepts {} as a 0 x 0
  // matrix.
  if (n == 0) return false;
  lua_rawgeti(L, index, 1);
  // If the first element is not a table, g = 0 merely gets past this line; the loop then rejects
  // that element at i = 1.
  const size_t g = lua_istable(L, -1) ? lua_rawlen(L, -1) : 0;
  lua_pop(L, 1);
  for (size_t i = 1; i <= n; ++i) {
    lua_rawgeti(L, index, static_cast<int>(i));
    const bool ok = IsMatrixRow(L, lua_gettop(L), g);
    lua_pop(L, 1);
    if (!ok) return false;
  }
  return true;
}

// ---- Pushers ---------------------------------------------------------------------------

void LuaPushTable_CompactMatrixType(lua_State* L, const CompactMatrixType* matrix) {
  const uint32_t Nj = matrix->Nj;
  if (matrix->IsComplex) {
    const Complex16* z = static_cast<const Complex16*>(matrix->Data);
    PushRows(L, matrix->Ni, Nj,
             [&](uint32_t i, uint32_t j) { lua_push(L, z[static_cast<size_t>(i) * Nj + j]); });
  } else {
    const double* x = static_cast<const double*>(matrix->Data);
    PushRows(L, matrix->Ni, Nj,
             [&](uint32_t i, uint32_t j) { lua_pushnumber(L, x[static_cast<size_t>(i) * Nj + j]); });
  }
  SetMatrixMeta(L);
}

void LuaPushTable_MatrixType(lua_State* L, const MatrixType* matrix) {
  if (matrix->IsComplex)
    PushRows(L, matrix->Ni, matrix->Nj, [&](uint32_t i, uint32_t j) {
      LuaPushComplexUserdata(L, Complex16{matrix->Re[i][j], matrix->Im[i][j]});
    });
  else
    PushRows(L, matrix->Ni, matrix->Nj, [&](uint32_t i, uint32_t j) { lua_pushnumber(L, matrix->Re[i][j]); });
  SetMatrixMeta(L);
}

void LuaPushTable_IdentityMatrix(lua_State* L, unsigned n) {
  PushRows(L, n, n, [&](uint32_t i, uint32_t j) { lua_pushnumber(L, i == j ? 1.0 : 0.0); });
}

// Only the stack slot changes. The old table is not modified, so other references to it in the
// script still see its old contents.
void LuaInsertTable_CompactMatrixType(lua_State* L, int index, const CompactMatrixType* matrix) {
  index = lua_absindex(L, index);
  LuaCheckType(L, index, LUA_TTABLE);
  LuaPushTable_CompactMatrixType(L, matrix);
  lua_replace(L, index);
}

void lua_push(lua_State* L, const CompactMatrixType* matrix) {
  if (matrix->NotOwned)
    LuaPushRecord(L, *matrix, kMatrixTypeName);
  else
    LuaPushTable_CompactMatrixType(L, matrix);
}

void lua_push(lua_State* L, const CompactMatrixType& matrix) {
  lua_push(L, &matrix);
}

void lua_push(lua_State* L, const MatrixType* matrix) {
  LuaPushTable_MatrixType(L, matrix);
}

void lua_push(lua_State* L, const MatrixType& matrix) {
  LuaPushTable_MatrixType(L, &matrix);
}

// ---- Finaliser -------------------------------------------------------------------------

int LuaMatrixDestroy(lua_State* L) {
  auto* held = LuaFinalisedRecord<CompactMatrixType>(L, kMatrixTypeName);
  if (held != nullptr) {
    // The flag has to be cleared first: FreeCompactMatrix leaves a flagged record alone, and the
    // storage would never be released.
    held->NotOwned = false;
    FreeCompactMatrix(held);
  }
  return 0;
}

// Lets a script function overwrite its operand without the script noticing: a userdata is still
// visible to the script and so is copied, while storage read from a table belongs to the operand
// alone.
LuaMatrixRecord LuaMatrixWorkspace(LuaMatrixOperand& m, const char* noMemory) {
  LuaMatrixRecord result;
  if (!m.userdata) {
    *result = m.argument.matrix;
    // Emptied so that the operand's destructor does not free the storage that result now owns.
    m.argument.matrix = CompactMatrixType{};
  } else if (CompactMatrixCopy(*m, result.get()) != 0) {
    throw ScriptError(noMemory);
  }
  return result;
}

void LuaPushMatrixResult(lua_State* L, LuaMatrixRecord& result, bool userdata) {
  if (userdata) {
    // The flag makes lua_push choose the userdata form, so it must be set before the push. The
    // holder lets go only afterwards, when the userdata has the storage.
    result->NotOwned = true;
    lua_push(L, result.get());
    result.release();
  } else {
    lua_push(L, result.get());
  }
}
