// The sparse matrix script type: products against the dense products, negation and scaling,
// the dimension messages, the text form, the placeholders, and the error raised when a sum or
// a copy runs out of memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "bindings/LuaSparseMatrix.h"
#include "bindings/ScriptState.h"
#include "core/SparseMatrixAlgebra.h"

namespace {

// The indices count from 0, while the text form and the Lua tables count from 1, so the entry {0,
// 2, -2, 0} shows up as "Element 1,3".
struct Entry {
  unsigned i, j;
  double re, im;
};

// A new record with the entries (complex exactly when some entry has an imaginary part).
SparseMatrixType MakeSparse(unsigned Ni, unsigned Nj, const std::vector<Entry>& entries, int bits = 3) {
  SparseMatrixType S;
  // The sizes and the key width are filled in before InitSparseMatrix, which gets nothing but the
  // record. With the default of 3 bits the matrix has 2^3 = 8 chain heads.
  S.Ni = Ni;
  S.Nj = Nj;
  S.NBitsKey = bits;
  EXPECT_EQ(InitSparseMatrix(&S), 0);
  // An entry of value zero is stored like any other; the {1, 0, 0, 0} of A gets a line of its own
  // in the text form.
  for (const Entry& e : entries) EXPECT_EQ(SparseMatrixAddElement(&S, e.i, e.j, e.re, e.im), 0);
  return S;
}

class LuaSparseMatrix : public ScriptState {
 protected:
  void SetUp() override {
    ScriptState::SetUp();
    // A (2 x 3, real), B (3 x 2, complex), C (2 x 3, complex), D (3 x 3).
    SetSparse("A", MakeSparse(2, 3, {{0, 0, 1, 0}, {0, 2, -2, 0}, {1, 1, 3, 0}, {1, 0, 0, 0}}));
    SetSparse("B", MakeSparse(3, 2, {{0, 0, 1, 1}, {1, 1, 2, 0}, {2, 0, 0.5, -1}, {2, 1, 4, 0}}));
    SetSparse("C", MakeSparse(2, 3, {{0, 0, 1, -2}, {1, 2, 5, 0}}));
    SetSparse("D", MakeSparse(3, 3, {{0, 0, 1, 0}}));
    // Run returns the error text of the chunk, so "" means that it ran to its end. sameMatrix
    // compares the shapes before the values, and the real and imaginary parts separately, so a
    // real and a complex matrix with equal values count as the same.
    ASSERT_EQ(Run(R"(
      dense = Dasok.SparseMatrixToMatrix
      function sameMatrix(x, y, what)
        local X, Y = Matrix.ToTable(x), Matrix.ToTable(y)
        if #X ~= #Y then error(what .. ": row counts " .. #X .. " and " .. #Y) end
        for i = 1, #X do
          if #X[i] ~= #Y[i] then error(what .. ": row lengths differ") end
          for j = 1, #X[i] do
            local d = X[i][j] - Y[i][j]
            near(Complex.Re(d), 0, 1e-13, what)
            near(Complex.Im(d), 0, 1e-13, what)
          end
        end
      end)"),
              "");
  }
  // lua_setglobal pops the userdata that lua_push left, so the stack is as high afterwards as
  // before.
  void SetSparse(const char* name, const SparseMatrixType& S) {
    lua_push(L, S);
    lua_setglobal(L, name);
  }
};

// Each sparse result is converted and compared with the same operation on converted operands. By
// hand, A B is {{3i, -8}, {0, 6}}: its first element is 1 * (1 + i) - 2 * (0.5 - i). The last line
// calls __mul directly because Lua tries the metamethod of the left operand first, and for z * A
// that operand is the Complex.
TEST_F(LuaSparseMatrix, ArithmeticAgreesWithTheDenseMatrices) {
  EXPECT_EQ(Run(R"(
    sameMatrix(dense(A * B), dense(A) * dense(B), "A B")
    sameMatrix(dense(B * C), dense(B) * dense(C), "B C")
    sameMatrix(dense(-A), -dense(A), "-A")
    sameMatrix(dense(A + C), dense(A) + dense(C), "A + C")
    sameMatrix(dense(C - A), dense(C) - dense(A), "C - A")
    sameMatrix(dense(2 * B), dense(B * 2), "2 B")
    sameMatrix(dense("2" * B), dense(B) * 2, "numeric string")
    sameMatrix(dense(A * I), dense(A) * I, "A i")
    sameMatrix(dense(B / I), dense(B) * (-I), "B / i")
    sameMatrix(dense(B / 4), dense(B) * 0.25, "B / 4")
    sameMatrix(dense(getmetatable(A).__mul(Complex.New(1, 2), A)), dense(A) * Complex.New(1, 2), "z A")
  )"),
            "");
}

// The dense form shows whether a result is real or complex: real matrices give plain Lua numbers,
// complex ones give Complex values. A is read again at the end to show that neither product wrote
// into its operand.
TEST_F(LuaSparseMatrix, ResultsAreNewMatricesWithTheKindTheValuesNeed) {
  EXPECT_EQ(Run(R"(
    local x = dense(A * I)
    assert(getmetatable(x) == MatrixMeta)
    assert(x[1][1] == I and x[1][3] == -2 * I, "A i is complex")
    assert(type(dense(A * 2)[1][1]) == "number", "2 A stays real")
    assert(type(dense(A)[1][1]) == "number")
    sameMatrix(dense(A), {{1, 0, -2}, {0, 3, 0}}, "A unchanged")
  )"),
            "");
}

TEST_F(LuaSparseMatrix, ResultsGetTheNameAndScalarsOfANewMatrix) {
  lua_getglobal(L, "A");
  // The pointer leads into the userdata and stays valid after the pop because the global A still
  // refers to it.
  SparseMatrixType* A = LuaCheckSparseMatrix(L, -1);
  lua_pop(L, 1);
  std::strcpy(A->Name, "operand");
  // These values differ from those expected of a new matrix, so an operator that copied the whole
  // record of its operand would be noticed.
  A->ConstantPart = 5;
  A->Weight = 3;
  A->mu = 2;
  for (const char* expression : {"-A", "A + C", "A - C", "A * B", "2 * A", "A * I", "A / 2", "A / I"}) {
    ASSERT_EQ(Run(std::string("R = ") + expression), "") << expression;
    lua_getglobal(L, "R");
    // R is a reference into the userdata on the stack, so it may be read only until the pop; the
    // next round replaces the global.
    const SparseMatrixType& R = *LuaCheckSparseMatrix(L, -1);
    EXPECT_STREQ(R.Name, "Matrix") << expression;
    EXPECT_EQ(R.ConstantPart, 0) << expression;
    EXPECT_EQ(R.Weight, 1) << expression;
    EXPECT_EQ(R.mu, 0) << expression;
    lua_pop(L, 1);
  }
  // The name must have gone to the result and not to the operand.
  EXPECT_STREQ(A->Name, "operand");
}

// Elements print in the order in which they were added, not sorted, hence 2,2 before 2,1. The
// stored zero of A becomes -0 under negation and still prints. A complex matrix prints an
// imaginary part for every element, even when it is +0.
TEST_F(LuaSparseMatrix, NegationAndTextForm) {
  EXPECT_EQ(Run("text = tostring(-A) .. tostring(C)"), "");
  lua_getglobal(L, "text");
  EXPECT_STREQ(lua_tostring(L, -1),
               "Sparse Matrix print:\n"
               "Element 1,1 = -1\n"
               "Element 1,3 = 2\n"
               "Element 2,2 = -3\n"
               "Element 2,1 = -0\n"
               "Sparse Matrix print:\n"
               "Element 1,1 = 1 -2 i\n"
               "Element 2,3 = 5 +0 i\n");
  lua_pop(L, 1);
}

// The difference A - D reports its sizes with the text of the sum, "A+B". A * C fails because A
// has 3 columns and C has 2 rows. A string counts as a factor only if it reads as a number, so 'x'
// is refused while "2" * B works.
TEST_F(LuaSparseMatrix, RefusedOperands) {
  ExpectRefusals({
      {"return A + B", "Error: dimensions of matrix A (2 3) and B (3 2) in A+B not equivalent\n"},
      {"return A - D", "Error: dimensions of matrix A (2 3) and B (3 3) in A+B not equivalent\n"},
      {"return A * C", "Error: dimensions of matrix A (2 3) and B (2 3) in A*B do not match"},
      {"return A * {}", "Error: Sparse Matrix Multiplication called with an unknown type!"},
      {"return A * 'x'", "Error: Sparse Matrix Multiplication called with an unknown type!"},
      {"return A / D", "Error: Sparse Matrix Division called with an unknown type!"},
      {"return A + 1", "SparseMatrix_Type expected, got number"},
      {"return getmetatable(A).__div(1, A)", "SparseMatrix_Type expected, got number"},
      {"return Dasok.SparseMatrixToMatrix(A, A)",
       "SparseMatrixToMatrix called with 2 arguments, only 1 expected."},
      {"return Dasok.SparseMatrixToMatrix({{1}})",
       "SparseMatrixToMatrix called with an argument that is not a sparse matrix."},
  });
}

// The four lines come from ^, #, the field access and A == D. A == A adds none, because Lua finds
// a userdata equal to itself without calling __eq.
TEST_F(LuaSparseMatrix, PlaceholdersPrintTodoAndGiveNothing) {
  StdoutCapture out;
  EXPECT_EQ(Run("assert(A ^ 2 == nil and #A == nil and A.x == nil and not (A == D) and A == A)"), "");
  EXPECT_EQ(out.Text(), "TODO\nTODO\nTODO\nTODO\n");
}

#if !defined(__SANITIZE_ADDRESS__)
// Run in a child: the sum of A, whose copy cannot be had (its key list alone takes 512 MB), and
// the sum of a small matrix with one of two million entries, which runs out of memory half way.
// Both must raise the error instead of returning a partial result.
void SumOutOfMemoryChild() {
  // The child builds a Lua state of its own, since it runs outside the fixture. Each failing step
  // leaves with a different exit code, which tells them apart.
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaopen_Complex(L);
  luaopen_ssp(L);
  // An empty n x n matrix with 2^bits chain heads, set as the global name; exits on failure.
  auto empty = [L](const char* name, unsigned n, int bits) {
    SparseMatrixType S;
    S.Ni = S.Nj = n;
    S.NBitsKey = bits;
    if (InitSparseMatrix(&S) != 0) _exit(10);
    lua_push(L, S);
    SparseMatrixType* held = LuaCheckSparseMatrix(L, -1);
    lua_setglobal(L, name);  // the global keeps the userdata alive
    return held;
  };
  // The three matrices are built before the limit is set, as Huge alone needs more than ten times
  // the 48 MB allowed later.
  empty("Huge", 2, 27);
  // Small has just 2^2 = 4 chain heads, so copying it is cheap and the failure comes while the
  // entries of Big are being added.
  empty("Small", 2000000, 2);
  SparseMatrixType* big = empty("Big", 2000000, 21);
  // One entry goes into each row, so no position occurs twice. k * 7 stays below 14 million and
  // cannot overflow an unsigned.
  for (unsigned k = 0; k < big->Ni; ++k)
    if (RealSparseMatrixAddElement(big, k, (k * 7) % big->Nj, 1.0) != 0) _exit(12);
  AddressSpaceLimit limit(48u << 20);
  if (!limit.ok()) _exit(14);
  std::fflush(stdout);
  int status = 0;
  {
    QuietStdout quiet;
    // pcall turns each expected error into a value; the "true" passed to find makes it search for
    // plain text instead of a pattern.
    status = luaL_dostring(L, R"(
      local ok, message = pcall(function() return Huge + Huge end)
      assert(not ok and message:find("out of memory when adding two sparse matrices", 1, true), message)
      ok, message = pcall(function() return -Huge end)
      assert(not ok and message:find("out of memory when copying a sparse matrix", 1, true), message)
      ok, message = pcall(function() return Small - Big end)
      assert(not ok and message:find("out of memory when subtracting two sparse matrices", 1, true), message)
    )");
  }
  if (status != LUA_OK) {
    std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
    _exit(15);
  }
  // The limit goes away before the state is closed, so the clean-up runs with normal memory.
  limit.Lift();
  lua_close(L);
  _exit(0);
}
#endif

TEST(LuaSparseMatrixMemory, SumsThatRunOutOfMemoryRaiseAnError) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot be combined with the sanitizer's shadow memory";
#else
  // EXPECT_EXIT runs the call in a child process, so neither the limit nor the _exit touches the
  // test program itself.
  EXPECT_EXIT(SumOutOfMemoryChild(), testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
