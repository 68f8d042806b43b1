// Matrices and vectors across the script boundary: both forms read and pushed, the real or
// complex decision of each reader, refused shapes, and the ownership of userdata storage
// (checked for double frees and leaks under the sanitizer build).
#include <gmock/gmock.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "bindings/LuaMatrix.h"
#include "script/LuaOptions.h"
#include "script/LuaTestState.h"
#include "script/Registration.h"

using ::testing::HasSubstr;

namespace {

// Drives the matrix and vector readers and pushers from Lua chunks, where the script function F
// runs the C++ lambda given to Run. A reader gets its argument from the Lua stack, and the test
// inspects the record, may push it back, and then looks at the result from the script through
// Eval. Ownership hangs on NotOwned: a matrix read from a table has it clear and must be freed by
// the caller, while one read from a userdata has it set and is a view into storage that the
// finaliser frees. The same flag decides whether lua_push makes a table or a userdata.
class LuaMatrix : public LuaTestState {
 protected:
  void SetUp() override {
    LuaTestState::SetUp();
    luaopen_ssp(L);  // "Matrix_Type" with its finaliser, the global MatrixMeta
  }

  // Pushes a new owning userdata holding the 2 x 2 complex matrix [[1, 2i], [-2i, 3]].
  void PushHermitianUserdata() {
    CompactMatrixType m;
    // Size and kind are set before InitCompactMatrix, which allocates Data from them.
    m.Ni = m.Nj = 2;
    m.IsComplex = 1;
    ASSERT_EQ(InitCompactMatrix(&m), 0);
    const Complex16 values[] = {{1, 0}, {0, 2}, {0, -2}, {3, 0}};
    // Data is stored row by row, so values[2] is element (1, 0), the -2i below the diagonal.
    std::memcpy(m.Data, values, sizeof values);
    // With the flag set, lua_push makes a userdata that takes over Data. That is why m is not
    // freed here.
    m.NotOwned = true;
    lua_push(L, &m);
  }

  bool Eval(const char* expression) {
    const std::string chunk = std::string("return ") + expression;
    // On failure the error message is the value on top of the stack, so the pop below balances
    // both outcomes.
    EXPECT_EQ(luaL_dostring(L, chunk.c_str()), LUA_OK) << lua_tostring(L, -1);
    const bool result = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return result;
  }
};

// Reads one element of either kind with zero-based indices; a real matrix gives a zero imaginary
// part. Element (1, 0) of a matrix with three columns is at k = 1 * 3 + 0 = 3. The cast comes
// before the product, so it is computed in size_t.
Complex16 At(const CompactMatrixType& m, unsigned i, unsigned j) {
  const size_t k = static_cast<size_t>(i) * m.Nj + j;
  if (m.IsComplex) return static_cast<const Complex16*>(m.Data)[k];
  return Complex16{static_cast<const double*>(m.Data)[k], 0};
}

}  // namespace

TEST_F(LuaMatrix, TableRoundTripKeepsValuesAndKind) {
  // Read a table, push it back, read that again: both readings agree element by element.
  const char* chunk =
      "A = F({{1, C(0, 2), 5}, {C(0, -2), 3, C(1.5, 0)}})\n"
      "R = F({{1, 2}, {3, 4}, {5, 6}})";
  // The chunk calls F twice, so the lambda runs once for A and once for R; the counter selects the
  // expected kind and size.
  int calls = 0;
  ASSERT_EQ(Run(chunk,
                [&](lua_State* S) {
                  const int top = lua_gettop(S);
                  CompactMatrixType* m = luaL_checkCompactMatrix(S, 1);
                  // The reader must leave the stack as it found it, or the index -1 used below
                  // would no longer mean the pushed table.
                  EXPECT_EQ(lua_gettop(S), top);
                  EXPECT_FALSE(m->NotOwned);
                  // The 2i elements make A complex as a whole, while R has plain numbers and stays
                  // real.
                  EXPECT_EQ(m->IsComplex, calls == 0 ? 1 : 0);
                  EXPECT_EQ(m->Ni, calls == 0 ? 2u : 3u);
                  EXPECT_EQ(m->Nj, calls == 0 ? 3u : 2u);
                  EXPECT_EQ(m->Weight, 1.0);
                  lua_push(S, m);  // flag clear: the table form
                  CompactMatrixType* again = luaL_checkCompactMatrix(S, -1);
                  EXPECT_EQ(again->IsComplex, m->IsComplex);
                  for (unsigned i = 0; i < m->Ni; ++i)
                    for (unsigned j = 0; j < m->Nj; ++j) {
                      EXPECT_EQ(At(*again, i, j).re, At(*m, i, j).re);
                      EXPECT_EQ(At(*again, i, j).im, At(*m, i, j).im);
                    }
                  // Both records were read from tables, so both belong to this lambda. The pushed
                  // table holds its own values and outlives them.
                  FreeCompactMatrixIncludingPointer(again);
                  FreeCompactMatrixIncludingPointer(m);
                  ++calls;
                  // The pushed table is still on top of the stack and becomes the value of F,
                  // assigned to A or R.
                  return 1;
                }),
            "");
  // Complex elements with a zero imaginary part come back as numbers; rows are plain tables
  // and the outer table carries MatrixMeta.
  EXPECT_TRUE(Eval("A[1][1] == 1 and type(A[1][3]) == 'number' and type(A[2][3]) == 'number'"));
  EXPECT_TRUE(Eval("type(A[1][2]) == 'userdata' and getmetatable(A) == MatrixMeta"));
  EXPECT_TRUE(Eval("getmetatable(A[1]) == nil and #A == 2 and #A[1] == 3 and R[3][2] == 6"));
}

// Each reader has its own test for a negligible imaginary part.
TEST_F(LuaMatrix, RealOrComplexDecisionOfEachReader) {
  // The flags say whether each reader calls the row complex. With eps about 2.2e-16, C(1, 1e-15)
  // lies above eps but below 10 eps = 2.2e-15, so the compact and row-pointer readers keep the
  // imaginary part and the vector reader drops it. The last case has the same ratio at 1e300,
  // which shows that the limits scale with the real part.
  const struct {
    const char* row;  // one row, read as a matrix {row} and as a vector row
    bool compact, matrix, vector;
  } cases[] = {
      {"{1, C(1, 1e-17)}", false, true, false},   // below eps * |re|
      {"{1, C(1, 1e-15)}", true, true, false},    // above eps, below 10 eps
      {"{1, C(1, 1e-14)}", true, true, true},     // above 10 eps
      {"{0, C(0, 1e-310)}", true, false, false},  // no floor / chopped / below the floor
      {"{0, C(0, 1e-305)}", true, true, true},    // above both floors
      {"{2, C(1, 0/0)}", true, true, true},       // a NaN imaginary part is kept
      {"{1e300, C(1e300, 1e285)}", true, true, false},
  };
  for (const auto& c : cases) {
    // The row is passed twice, as the single row of a matrix and as a plain list: F({{1, C(1,
    // 1e-17)}}, {1, C(1, 1e-17)}).
    const std::string chunk = std::string("F({") + c.row + "}, " + c.row + ")";
    EXPECT_EQ(Run(chunk.c_str(),
                  [&](lua_State* S) {
                    CompactMatrixType* compact = luaL_checkCompactMatrix(S, 1);
                    EXPECT_EQ(compact->IsComplex != 0, c.compact) << c.row;
                    FreeCompactMatrixIncludingPointer(compact);
                    MatrixType* matrix = luaL_checkMatrix(S, 1);
                    EXPECT_EQ(matrix->IsComplex != 0, c.matrix) << c.row;
                    EXPECT_EQ(matrix->Ni, 1u);
                    EXPECT_EQ(matrix->Nj, 2u);
                    // A MatrixType has its own release function; the one for compact matrices does
                    // not fit its row pointers.
                    LuaFreeMatrixType(matrix);
                    CompactVectorType vector = luaL_checkVector(S, 2);
                    EXPECT_EQ(vector.IsComplex != 0, c.vector) << c.row;
                    EXPECT_EQ(vector.N, 2u);
                    // The vector record is returned by value, so its Data block is the one thing
                    // to release.
                    std::free(vector.Data);
                    // The "Vector" option reads lists with the same test.
                    LuaOptionsVector option{};
                    // The entry of null pointers ends the option list.
                    LuaOptionsType options[] = {{"V", "Vector", &option}, {nullptr, nullptr, nullptr}};
                    // Builds {{"V", row}} on the stack: the outer table first, then the pair. Each
                    // lua_rawseti pops the value it stores, so the table being filled is at -2
                    // each time.
                    lua_newtable(S);
                    lua_newtable(S);
                    lua_pushstring(S, "V");
                    lua_rawseti(S, -2, 1);
                    lua_pushvalue(S, 2);
                    lua_rawseti(S, -2, 2);
                    // Stores the finished pair in the outer table, which is then on top, where
                    // lua_gettop finds it for LuaCheckOptions.
                    lua_rawseti(S, -2, 1);
                    LuaCheckOptions(S, lua_gettop(S), options);
                    EXPECT_EQ(option.QComplex != 0, c.vector) << c.row;
                    std::free(option.data);
                    return 0;
                  }),
              "");
  }
}

TEST_F(LuaMatrix, ValuesOfTheReaders) {
  ASSERT_EQ(Run("F({{1e-307, C(2, -1)}}, {C(1, 2), 3})",
                [&](lua_State* S) {
                  MatrixType* m = luaL_checkMatrix(S, 1);
                  // A single complex element makes the whole matrix complex, so Im exists for the
                  // real element too.
                  EXPECT_EQ(m->IsComplex, 1);
                  EXPECT_EQ(m->Re[0][0], 0.0);  // chopped
                  EXPECT_EQ(m->Re[0][1], 2.0);
                  EXPECT_EQ(m->Im[0][1], -1.0);
                  // This reader leaves Weight at 0, whereas luaL_checkCompactMatrix sets it to 1.
                  EXPECT_EQ(m->Weight, 0.0);
                  LuaFreeMatrixType(m);
                  CompactVectorType v = luaL_checkVector(S, 2);
                  // A complex vector holds pairs of real and imaginary part, so the plain number 3
                  // is stored as {3, 0}.
                  const Complex16* z = reinterpret_cast<const Complex16*>(v.Data);
                  EXPECT_EQ(z[0].re, 1);
                  EXPECT_EQ(z[0].im, 2);
                  EXPECT_EQ(z[1].re, 3);
                  EXPECT_EQ(z[1].im, 0);
                  std::free(v.Data);
                  return 0;
                }),
            "");
}

TEST_F(LuaMatrix, EmptyTableIsARealZeroByZeroMatrix) {
  ASSERT_EQ(Run("F({}, {{}, {}})",
                [&](lua_State* S) {
                  CompactMatrixType* c = luaL_checkCompactMatrix(S, 1);
                  EXPECT_EQ(c->Ni, 0u);
                  EXPECT_EQ(c->Nj, 0u);
                  EXPECT_EQ(c->IsComplex, 0);
                  // Freed here because c is reused below for the second argument.
                  FreeCompactMatrixIncludingPointer(c);
                  MatrixType* m = luaL_checkMatrix(S, 1);
                  EXPECT_EQ(m->Ni, 0u);
                  EXPECT_EQ(m->IsComplex, 0);
                  LuaFreeMatrixType(m);
                  c = luaL_checkCompactMatrix(S, 2);  // empty rows: 2 x 0
                  EXPECT_EQ(c->Ni, 2u);
                  EXPECT_EQ(c->Nj, 0u);
                  FreeCompactMatrixIncludingPointer(c);
                  CompactVectorType v = luaL_checkVector(S, 1);
                  EXPECT_EQ(v.N, 0u);
                  EXPECT_EQ(v.IsComplex, 0u);
                  // Even an empty vector comes with an allocated block, which the caller has to
                  // free.
                  EXPECT_NE(v.Data, nullptr);
                  std::free(v.Data);
                  return 0;
                }),
            "");
}

TEST_F(LuaMatrix, RefusedShapesNameTheFunction) {
  // The messages count rows in two ways. The text about unequal rows counts from zero, so in {{1},
  // {2}, {3, 4}} the third row is "row 2". The argument errors count from one, so in {{1, 2}, 5}
  // the second entry is "row 2".
  const struct {
    const char* argument;
    const char* compact;  // error of luaL_checkCompactMatrix; luaL_checkMatrix gives the same
  } cases[] = {
      {"{{1, 2}, {3}}",
       "F: Error while reading matrix. Dimensions of rows not constant. 2 at first row 1 at row 1"},
      {"{{1}, {2}, {3, 4}}",
       "F: Error while reading matrix. Dimensions of rows not constant. 1 at first row 2 at row 2"},
      {"{{1, 2}, 5}", "bad argument #1 to 'F' (row 2: table expected, got number)"},
      {"{{1, 2}, {3, 'x'}}", "bad argument #1 to 'F' (element 2, 2: number or Complex expected, got string)"},
      {"{{1, {}}}", "bad argument #1 to 'F' (element 1, 2: number or Complex expected, got table)"},
      {"7", "bad argument #1 to 'F' (table expected, got number)"},
  };
  for (const auto& c : cases) {
    const std::string chunk = std::string("F(") + c.argument + ")";
    // Both readers must refuse the same argument with the same text: 0 is the compact reader, 1
    // the row-pointer one.
    for (int reader = 0; reader < 2; ++reader) {
      EXPECT_THAT(Run(chunk.c_str(),
                      [&](lua_State* S) {
                        // The reader raises its error before the free call gets a pointer, so it
                        // has to release the rows it has already stored by itself.
                        if (reader == 0)
                          FreeCompactMatrixIncludingPointer(luaL_checkCompactMatrix(S, 1));
                        else
                          LuaFreeMatrixType(luaL_checkMatrix(S, 1));
                        return 0;
                      }),
                  HasSubstr(c.compact))
          << c.argument << " reader " << reader;
    }
  }
  // The row-pointer reader takes tables only.
  PushHermitianUserdata();
  // Takes the userdata off the stack; from here on the global U keeps it alive.
  lua_setglobal(L, "U");
  EXPECT_THAT(Run("F(U)",
                  [&](lua_State* S) {
                    LuaFreeMatrixType(luaL_checkMatrix(S, 1));
                    return 0;
                  }),
              HasSubstr("bad argument #1 to 'F' (table expected, got Matrix)"));
  // The vector reader names a bad entry by one index, counted from one.
  EXPECT_THAT(Run("F({1, 'x'})",
                  [&](lua_State* S) {
                    std::free(luaL_checkVector(S, 1).Data);
                    return 0;
                  }),
              HasSubstr("bad argument #1 to 'F' (element 2: number or Complex expected, got string)"));
}

// luaL_isType answers without raising an error, so it can be used to choose between argument
// forms. It is stricter than the reader on empty input: {} is refused here, though
// luaL_checkCompactMatrix reads it as a 0 x 0 matrix. The string '3' passes as an element because
// it converts to a number.
TEST_F(LuaMatrix, IsTypeAcceptsExactlyReadableMatrices) {
  PushHermitianUserdata();
  lua_setglobal(L, "U");
  const struct {
    const char* value;
    bool matrix;
  } cases[] = {
      {"U", true},
      {"{{1, C(0, 1)}, {2, '3'}}", true},
      {"{{1}}", true},
      {"{}", false},
      {"{{}}", false},
      {"{{1, 2}, {3}}", false},
      {"{{1, 2}, {3, 'x'}}", false},
      {"{1, 2, 3}", false},  // a vector: its entries are no rows
      {"{{1, 2}, 3}", false},
      {"5", false},
      {"C(1, 1)", false},
  };
  for (const auto& c : cases) {
    const std::string chunk = std::string("F(") + c.value + ")";
    EXPECT_EQ(Run(chunk.c_str(),
                  [&](lua_State* S) {
                    const int top = lua_gettop(S);
                    // The dummy is there for its type, which selects the matrix overload of
                    // luaL_isType.
                    const CompactMatrixType dummy;
                    EXPECT_EQ(luaL_isType(S, 1, dummy), c.matrix) << c.value;
                    EXPECT_EQ(lua_gettop(S), top);
                    return 0;
                  }),
              "");
  }
}

TEST_F(LuaMatrix, UserdataIsReadAsAViewAndFreedOnceByItsFinaliser) {
  PushHermitianUserdata();
  // The address is noted before lua_setglobal pops the value. It stays valid because U refers to
  // the block and Lua does not move userdata.
  void* block = lua_touserdata(L, -1);
  lua_setglobal(L, "U");
  ASSERT_EQ(Run("F(U, {{1, 2}})",
                [&](lua_State* S) {
                  CompactMatrixType* view = luaL_checkCompactMatrix(S, 1);
                  // The reader returns the userdata block itself, so anything written through view
                  // changes U.
                  EXPECT_EQ(static_cast<void*>(view), block);
                  EXPECT_TRUE(view->NotOwned);
                  FreeCompactMatrixIncludingPointer(view);  // must leave the userdata alone
                  EXPECT_NE(view->Data, nullptr);
                  EXPECT_EQ(At(*view, 1, 0).im, -2);
                  {
                    // On leaving the scope, a must leave the userdata's storage alone while b
                    // frees the matrix it read from the table.
                    LuaMatrixArgument a(S, 1), b(S, 2);
                    EXPECT_EQ(a.matrix.Data, view->Data);  // a view, not a copy
                    EXPECT_FALSE(b.matrix.NotOwned);       // released at the end of the scope
                  }
                  std::vector<CompactMatrixType*> list;
                  // A single matrix, not wrapped in a table, is read as a list of one.
                  lua_check(S, 1, list);
                  EXPECT_EQ(list.size(), 1u);
                  EXPECT_EQ(list[0], view);
                  // A table of one userdata and one table, then one that fails half-way.
                  lua_newtable(S);
                  lua_pushvalue(S, 1);
                  lua_rawseti(S, -2, 1);
                  lua_pushvalue(S, 2);
                  lua_rawseti(S, -2, 2);
                  lua_check(S, -1, list);
                  // The list is replaced and not extended: the view from the earlier read is gone,
                  // leaving two entries and not three.
                  EXPECT_EQ(list.size(), 2u);
                  EXPECT_EQ(list[0], view);
                  EXPECT_FALSE(list[1]->NotOwned);
                  // The same call suits both kinds, as it does nothing to the view and frees the
                  // matrix read from the table.
                  for (CompactMatrixType* m : list) FreeCompactMatrixIncludingPointer(m);
                  // The freed pointers are dropped, so the empty list expected after the failing
                  // read is not confused with old entries.
                  list.clear();
                  lua_pushnumber(S, 9);
                  lua_rawseti(S, -2, 3);
                  // The number 9 is met after two good entries. The one read from a table must be
                  // released during the error, and no pointer may be handed out.
                  EXPECT_THROW(lua_check(S, -1, list), ScriptError);
                  EXPECT_TRUE(list.empty());
                  return 0;
                }),
            "");
  // Calling the finaliser by hand twice, then letting the collector run it, frees once; the
  // released userdata reads as an empty matrix.
  ASSERT_TRUE(Eval("getmetatable(U).__gc(U) == nil"));
  // The second call finds the storage already released. The finaliser also has to ignore an
  // argument that is no userdata, here 5.
  ASSERT_TRUE(Eval("getmetatable(U).__gc(U) == nil and getmetatable(U).__gc(5) == nil"));
  ASSERT_EQ(Run("F(U)",
                [&](lua_State* S) {
                  CompactMatrixType* view = luaL_checkCompactMatrix(S, 1);
                  EXPECT_EQ(view->Ni, 0u);
                  EXPECT_EQ(view->Data, nullptr);
                  return 0;
                }),
            "");
  // Eval puts "return" before its text, so the statements are wrapped in a function that is called
  // at once. Dropping U lets the collector run the finaliser once more on the emptied userdata.
  ASSERT_TRUE(Eval("(function() U = nil; collectgarbage(); return true end)()"));
}

TEST_F(LuaMatrix, FlagChoosesTheFormThatIsPushed) {
  // A table read by the caller, flagged and pushed: the userdata takes over the storage.
  ASSERT_EQ(Run("V = F({{1, 2}, {3, C(4, 1)}})",
                [&](lua_State* S) {
                  LuaMatrixArgument read(S, 1);
                  // Setting the flag also stops the destructor of read from freeing Data, which
                  // belongs to the userdata after the push. Without it lua_push would make a
                  // table.
                  read.matrix.NotOwned = true;
                  lua_push(S, read.matrix);
                  return 1;
                }),
            "");
  EXPECT_TRUE(Eval("type(V) == 'userdata'"));
  ASSERT_EQ(Run("T = F(V)",
                [&](lua_State* S) {
                  // V is a userdata, so m is a view: nothing is freed here, and the write below
                  // changes V itself.
                  CompactMatrixType* m = luaL_checkCompactMatrix(S, 1);
                  EXPECT_EQ(m->IsComplex, 1);
                  EXPECT_EQ(At(*m, 1, 1).im, 1);
                  // A real zero imaginary part of either sign is pushed as a number.
                  static_cast<Complex16*>(m->Data)[0].im = -0.0;
                  // This function makes a table whatever the flag says; NotOwned is set on m, and
                  // T is still a table.
                  LuaPushTable_CompactMatrixType(S, m);
                  return 1;
                }),
            "");
  // T[1][1] was 1 - 0i and became a number, while 4 + 1i stays a Complex userdata.
  EXPECT_TRUE(Eval("type(T[1][1]) == 'number' and type(T[2][2]) == 'userdata'"));
}

TEST_F(LuaMatrix, TablePushersOfOtherRecords) {
  MatrixType m;
  m.Ni = 2;
  m.Nj = 1;
  m.IsComplex = 1;
  ASSERT_EQ(InitMatrix(&m), 0);
  m.Re[0][0] = 1;
  m.Re[1][0] = 2;
  m.Im[1][0] = -1;
  // The push copies the elements into Lua values, so m can be freed before the script looks at M.
  lua_push(L, m);
  lua_setglobal(L, "M");
  FreeMatrix(&m);
  // Every element of a complex MatrixType is a Complex value, also 1 + 0i.
  EXPECT_TRUE(
      Eval("type(M[1][1]) == 'userdata' and type(M[2][1]) == 'userdata' and "
           "getmetatable(M) == MatrixMeta"));
  // The identity is pushed as a full table with its zeros written out, and without the MatrixMeta
  // metatable.
  LuaPushTable_IdentityMatrix(L, 3);
  lua_setglobal(L, "I3");
  EXPECT_TRUE(
      Eval("#I3 == 3 and I3[2][2] == 1 and I3[2][3] == 0 and I3[3][1] == 0 and getmetatable(I3) == nil"));
  // The script hands over its own table t as argument 2 and checks that b is a different one: the
  // insertion puts a new table into the stack slot and leaves t as it was.
  ASSERT_EQ(Run("local t = {}; local a, b = F(1, t, 'x'); W = b; return a == 1 and b ~= t and b[2][2] == 1",
                [&](lua_State* S) {
                  CompactMatrixType id = CompactidentityMatrix(2);
                  LuaInsertTable_CompactMatrixType(S, 2, &id);
                  FreeCompactMatrix(&id);
                  // The new table takes the place of the old value, so the stack does not grow.
                  EXPECT_EQ(lua_gettop(S), 3);
                  // Argument 3 is the string 'x', and a slot that holds no table is refused.
                  EXPECT_THROW(LuaInsertTable_CompactMatrixType(S, 3, &id), ScriptError);
                  // Drops 'x', so that the two returned values are the 1 and the inserted matrix.
                  lua_settop(S, 2);
                  return 2;
                }),
            "");
  EXPECT_TRUE(Eval("getmetatable(W) == MatrixMeta and W[1][2] == 0"));
  // A script that replaced MatrixMeta by a non-table gets plain tables.
  ASSERT_EQ(luaL_dostring(L, "MatrixMeta = 5"), LUA_OK);
  ASSERT_EQ(Run("X = F({{1}})",
                [&](lua_State* S) {
                  LuaMatrixArgument a(S, 1);
                  // Here the flag is clear, so a table is pushed, and a still frees its own
                  // storage when the lambda ends.
                  lua_push(S, a.matrix);
                  return 1;
                }),
            "");
  EXPECT_TRUE(Eval("getmetatable(X) == nil and X[1][1] == 1"));
}
