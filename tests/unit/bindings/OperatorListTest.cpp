// Reading a list of operators from a script: an operator given twice becomes an independent
// copy, so that changing one element never changes another.
#include <gtest/gtest.h>

#include "ScriptState.h"
#include "bindings/LuaOperator.h"
#include "operator/OperatorAlgebra.h"
#include "script/LuaCall.h"

// Reads the Lua list A, B, A, B, A into a C array of operator records and tells by the addresses
// of their l tables which entries share storage with the script's userdata and which are separate
// copies. Both tests read through luaL_checkarray_OperatorType inside LuaCall and pass the array
// to LuaFreeOperatorArray; the second puts a number in the list and expects an error text that
// names the operator type.
class OperatorList : public ScriptState {};

TEST_F(OperatorList, RepeatedOperatorsBecomeCopies) {
  ASSERT_EQ(Run(R"(
    A = NewOperator("Number", 4, 0, 0)
    B = NewOperator("Number", 4, 1, 1)
    list = {A, B, A, B, A})"),
            "");
  lua_getglobal(L, "list");
  // An absolute index, so it still names the list after A and B are pushed above it.
  const int list = lua_gettop(L);
  lua_getglobal(L, "A");
  const OperatorType* a = static_cast<OperatorType*>(lua_touserdata(L, -1));
  lua_getglobal(L, "B");
  const OperatorType* b = static_cast<OperatorType*>(lua_touserdata(L, -1));

  unsigned n = 0;
  OperatorType* ops = nullptr;
  const int status = LuaCall(L, "test", [&] {
    ops = luaL_checkarray_OperatorType(L, list, &n);
    return 0;
  });
  ASSERT_EQ(status, 0);
  ASSERT_EQ(n, 5u);
  EXPECT_EQ(ops[0].l, a->l);  // first occurrences stay borrowed
  EXPECT_EQ(ops[1].l, b->l);
  for (unsigned i : {2u, 3u, 4u}) {
    EXPECT_NE(ops[i].l, a->l);
    EXPECT_NE(ops[i].l, b->l);
    for (unsigned j = 0; j < i; ++j) EXPECT_NE(ops[i].l, ops[j].l);
  }
  EXPECT_EQ(QOperatorEqual(&ops[2], a, 1e-14), 1);
  EXPECT_EQ(QOperatorEqual(&ops[3], b, 1e-14), 1);
  // Scaling a copy leaves the script's operator alone.
  OperatorScale(&ops[2], 2.0, 0.0);
  EXPECT_EQ(QOperatorEqual(&ops[2], a, 1e-14), 0);
  EXPECT_EQ(QOperatorEqual(&ops[4], a, 1e-14), 1);
  // A must still equal a freshly built operator afterwards, so neither the scaling of ops[2] nor
  // this release may change the borrowed storage.
  LuaFreeOperatorArray(L, list, ops, n);
  EXPECT_EQ(Run("assert(A == NewOperator(\"Number\", 4, 0, 0))"), "");
}

TEST_F(OperatorList, OtherValuesAreRefused) {
  ASSERT_EQ(Run(R"(list = {NewOperator("Number", 2, 0, 0), 5})"), "");
  lua_pushcfunction(L, [](lua_State* S) {
    return LuaCall(S, "ReadList", [S] {
      unsigned n = 0;
      lua_getglobal(S, "list");
      OperatorType* ops = luaL_checkarray_OperatorType(S, -1, &n);
      LuaFreeOperatorArray(S, -1, ops, n);
      return 0;
    });
  });
  lua_setglobal(L, "ReadList");
  const std::string error = Run("ReadList()");
  EXPECT_NE(error.find("Operator_Type"), std::string::npos) << error;
}
