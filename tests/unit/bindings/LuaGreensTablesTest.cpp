// Green's-function tables in scripts: chains, stars and pole lists as written, and the operations
// that are not available yet.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ScriptState.h"
#include "TestSupport.h"
#include "bindings/LuaGreensTables.h"

namespace {

using GreensTables = ScriptState;

// Numbers of the list t as text, for comparing written tables.
const char* const kListText = R"(
  function text(t) local s = {} ; for i = 1, #t do s[i] = tostring(t[i]) end ; return table.concat(s, " ") end)";

TEST_F(GreensTables, ChainsStopAtTheFirstVanishingCoupling) {
  ASSERT_EQ(Run(kListText), "");
  const double nan = std::nan("");
  const struct {
    unsigned N;
    std::vector<double> b;
    const char* a_written;
    const char* b_written;
  } cases[] = {
      {4, {1, 2, 1e-10, 3}, "0 1 2", "1 2"},
      {4, {1, 0, 2, 3}, "0 1", "1"},
      {4, {1, 2, 3, 0}, "0 1 2 3", "1 2 3"},
      {4, {1, 2, 3, 4}, "0 1 2 3 4", "1 2 3 4"},
      {4, {1, 2, 1.5e-9, 3}, "0 1 2 3 4", "1 2 1.5e-09 3"},  // b^2 above the cut
      {3, {1, nan, 2}, "0 1 2 3", "1 nan 2"},
      {1, {0}, "0 1", "0"},
  };
  for (const auto& c : cases) {
    TriDiagonalMatrixType chain;
    chain.N = c.N;
    ASSERT_EQ(InitTriDiagonalMatrix(&chain), 0);
    for (unsigned i = 0; i <= c.N; i++) chain.a[i] = i;
    for (unsigned i = 0; i < c.N; i++) chain.b[i] = c.b[i];
    chain.mu = 0.5;
    LuaPushTable_TriDiagonalMatrixType(L, &chain);
    FreeTriDiagonalMatrix(&chain);
    lua_setglobal(L, "G");
    std::string check = std::string("assert(text(G[1]) == '") + c.a_written + "', text(G[1]))\n" +
                        "local b = text(G[2]):gsub('-nan', 'nan') ; assert(b == '" + c.b_written + "', b)\n" +
                        "assert(G.type == 'Tri' and G.mu == 0.5 and G.name == 'Matrix')\n" +
                        "assert(getmetatable(G) == ResponseFunctionMeta and G.SuggestedGrid == nil)";
    EXPECT_EQ(Run(check), "") << c.a_written;
  }
}

TEST_F(GreensTables, StarsAndPoleListsAreWrittenWhole) {
  ASSERT_EQ(Run(kListText), "");
  AndersonMatrixType star;
  star.N = 4;
  ASSERT_EQ(InitAndersonMatrix(&star), 0);
  const double a[] = {0.5, -1, 0, 1, 2}, b[] = {1, 0, 0.5, 0.25};
  std::memcpy(star.a, a, sizeof a);
  std::memcpy(star.b, b, sizeof b);
  LuaPushTable_AndersonMatrixType(L, &star);
  FreeAndersonMatrix(&star);
  lua_setglobal(L, "A");

  ListOfPoles poles;
  poles.N = 3;
  ASSERT_EQ(InitListOfPoles(&poles), 0);
  const double e[] = {-1, 0, 2}, w[] = {0.25, 0.5, 0.25};
  std::memcpy(poles.a, e, sizeof e);
  std::memcpy(poles.b, w, sizeof w);
  poles.a0 = 0.125;
  poles.mu = -0.5;
  std::strcpy(poles.name, "d-shell");
  LuaPushTable_ListOfPoles(L, static_cast<const void*>(&poles));
  FreeListOfPoles(&poles);
  lua_setglobal(L, "P");

  ListOfPoles empty;
  empty.a0 = 3;
  LuaPushTable_ListOfPoles(L, &empty);
  lua_setglobal(L, "E");

  EXPECT_EQ(Run(R"(
    assert(text(A[1]) == "0.5 -1 0 1 2" and text(A[2]) == "1 0 0.5 0.25" and A.type == "And")
    assert(text(P[1]) == "0.125 -1 0 2" and text(P[2]) == "0.25 0.5 0.25")
    assert(P.type == "ListOfPoles" and P.mu == -0.5 and P.name == "d-shell")
    assert(text(E[1]) == "3" and #E[2] == 0 and E.name == "")
    assert(getmetatable(A) == ResponseFunctionMeta and getmetatable(P) == ResponseFunctionMeta)
  )"),
            "");

  // The metatable is looked up at every write.
  ASSERT_EQ(Run("ResponseFunctionMeta = nil"), "");
  LuaPushTable_ListOfPoles(L, &empty);
  lua_setglobal(L, "F");
  EXPECT_EQ(Run("assert(getmetatable(F) == nil)"), "");
}

TEST_F(GreensTables, OperationsNotYetAvailableAreRefused) {
  ListOfPoles empty;
  LuaPushTable_ListOfPoles(L, &empty);
  lua_setglobal(L, "G");
  ExpectRefusals({
      {"local x = G(1, 0.1)", "Error: evaluation of a Green's function table is not available yet"},
      {"local x = G + G", "Error: the sum of a Green's function table is not available yet"},
      {"local x = G - G", "Error: the difference of a Green's function table is not available yet"},
      {"local x = -G", "Error: the negation of a Green's function table is not available yet"},
  });
  // Operators without a meaning name themselves and give nothing.
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(Run("assert(G * G == nil and not (G < G))"), ""); }),
            "LuaResponseFunctionMul\nLuaResponseFunctionLt\n");
}

}  // namespace
