// Green's-function tables in scripts: chains, stars, pole lists and natural-impurity-orbital
// forms, scalar and block, as written, and the operators without a meaning.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ScriptState.h"
#include "TestSupport.h"
#include "bindings/LuaGreensTables.h"
#include "bindings/LuaResponseFunction.h"

namespace {

using GreensTables = ScriptState;

// Numbers of the list t as text, for comparing written tables.
const char* const kListText = R"(
  function text(t) local s = {} ; for i = 1, #t do s[i] = tostring(t[i]) end ; return table.concat(s, " ") end)";

// Writing a chain cuts it at the first b[k] with k >= 1 that vanishes against the scale of the
// chain, leaving a0..ak and b0..b(k-1). With b = {1, 2, 1e-14, 3} the cut is at k = 2, so three a
// and two b remain and the later 3 is dropped, because nothing couples to it any more.
TEST_F(GreensTables, ChainsStopAtTheFirstVanishingCoupling) {
  ASSERT_EQ(Run(kListText), "");
  const double nan = std::nan("");
  // The last two rows are the edge cases: a NaN does not count as vanishing and stays visible in
  // the table, and b0 is never a place to cut, so a chain of N = 1 with b0 = 0 is written in full.
  const struct {
    unsigned N;
    std::vector<double> b;
    const char* a_written;
    const char* b_written;
  } cases[] = {
      {4, {1, 2, 1e-14, 3}, "0 1 2", "1 2"},              // rounding of a chain of scale 4
      {4, {1, 2, 1e-10, 3}, "0 1 2 3 4", "1 2 1e-10 3"},  // weak, not rounding: kept
      {4, {1, 0, 2, 3}, "0 1", "1"},
      {4, {1, 2, 3, 0}, "0 1 2 3", "1 2 3"},
      {4, {1, 2, 3, 4}, "0 1 2 3 4", "1 2 3 4"},
      {3, {1, nan, 2}, "0 1 2 3", "1 nan 2"},
      {1, {0}, "0 1", "0"},
  };
  for (const auto& c : cases) {
    TriDiagonalMatrixType chain;
    chain.N = c.N;
    // N has to be set before this call, which makes room for the N + 1 values of a and the N
    // values of b filled in below.
    ASSERT_EQ(InitTriDiagonalMatrix(&chain), 0);
    // With a[i] = i the written list shows directly which levels survived.
    for (unsigned i = 0; i <= c.N; i++) chain.a[i] = i;
    for (unsigned i = 0; i < c.N; i++) chain.b[i] = c.b[i];
    chain.mu = 0.5;
    LuaPushTable_TriDiagonalMatrixType(L, &chain);
    // Freed before the script looks at G, so the table must hold copies of the numbers.
    FreeTriDiagonalMatrix(&chain);
    lua_setglobal(L, "G");
    // The gsub removes the sign that some C libraries print for a NaN. It returns two values, and
    // the single local b keeps just the string.
    std::string check = std::string("assert(text(G[1]) == '") + c.a_written + "', text(G[1]))\n" +
                        "local b = text(G[2]):gsub('-nan', 'nan') ; assert(b == '" + c.b_written + "', b)\n" +
                        "assert(G.type == 'Tri' and G.mu == 0.5 and G.name == 'Matrix')\n" +
                        "assert(getmetatable(G) == ResponseFunctionMeta and G.SuggestedGrid == nil)";
    EXPECT_EQ(Run(check), "") << c.a_written;
  }
}

// Unlike a chain, a star is not cut at a zero coupling: b[1] = 0 below stands between nonzero ones
// and has to appear in the written list, as each level couples on its own.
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
  // A pole list keeps its constant apart in a0, and the arrays hold just the N = 3 energies and
  // weights. The writer puts a0 in front, so P[1] has four entries and P[2] three. In the star
  // above the first onsite value is already a[0] of the array.
  const double e[] = {-1, 0, 2}, w[] = {0.25, 0.5, 0.25};
  std::memcpy(poles.a, e, sizeof e);
  std::memcpy(poles.b, w, sizeof w);
  poles.a0 = 0.125;
  poles.mu = -0.5;
  std::strcpy(poles.name, "d-shell");
  LuaPushTable_ListOfPoles(L, static_cast<const void*>(&poles));
  FreeListOfPoles(&poles);
  lua_setglobal(L, "P");

  // Never passed to InitListOfPoles, so there is nothing to free. A list without poles still gives
  // a valid table: the constant alone in [1], an empty [2] and an empty name.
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
  // With the global gone the write still succeeds and gives a table without a metatable. The
  // record is the same one that was pushed as E.
  LuaPushTable_ListOfPoles(L, &empty);
  lua_setglobal(L, "F");
  EXPECT_EQ(Run("assert(getmetatable(F) == nil)"), "");
}

// Block tables: the blocks as matrix tables, chains cut at the first vanishing coupling block.
TEST_F(GreensTables, BlockFormsAreWrittenAsTablesOfMatrices) {
  ASSERT_EQ(Run(kListText), "");
  // A complex chain of block size 2 and 4 levels whose B2 is zero; B1 holds an imaginary part
  // and A1 none (written as plain numbers).
  BlockTriDiagonalMatrixType chain;
  // Level count, block size and the complex flag come before the Init call, since the size of the
  // storage depends on all three.
  chain.N = 4;
  chain.BlockSize = 2;
  chain.QComplex = 1;
  ASSERT_EQ(InitBlockTridiagonalMatrix(&chain), 0);
  // Blocks are stored by rows with interleaved real and imaginary parts. For block size 2, element
  // (i, j) counted from zero has its real part at 2 * (2 * i + j) and the imaginary part one
  // further: (2, 2) is index 6, the imaginary part of (1, 2) is index 3.
  for (unsigned k = 0; k <= 4; k++) BlockTriDiagonalABlock(chain, k)[0] = k;  // A_k(1, 1) = k
  BlockTriDiagonalABlock(chain, 1)[6] = 7;                                    // A1(2, 2) = 7
  // The one nonzero entry of B1 is imaginary. The block must still count as a coupling, otherwise
  // the chain would end after A1 instead of A2.
  BlockTriDiagonalBBlock(chain, 1)[3] = 0.5;                                  // B1(1, 2) = 0.5 i
  // Lies behind the zero B2, so it must not bring levels 3 and 4 back into the table. C ends with
  // A0..A2 and B0, B1.
  BlockTriDiagonalBBlock(chain, 3)[0] = 1;
  chain.mu = 0.25;
  LuaPushTable_BlockTriDiagonalMatrixType(L, &chain);
  lua_setglobal(L, "C");
  // B1 zero as well: cut after A1.
  BlockTriDiagonalBBlock(chain, 1)[3] = 0;
  // The chain was not freed after the first write, so the same record gives a second, shorter
  // table: A0, A1 and B0. It is passed as const void* this time.
  LuaPushTable_BlockTriDiagonalMatrixType(L, static_cast<const void*>(&chain));
  lua_setglobal(L, "D");
  FreeBlockTridiagonalMatrix(&chain);
  EXPECT_EQ(Run(R"(
    assert(#C[1] == 3 and #C[2] == 2 and C.type == "Tri" and C.mu == 0.25)
    assert(C[1][3][1][1] == 2 and C[1][2][2][2] == 7)
    assert(type(C[1][2][1][1]) == "number" and type(C[1][2][2][2]) == "number")
    assert(C[2][1][1][1] == 1 and C[2][1][1][2] == 0)  -- B0 the identity
    assert(type(C[2][2][1][2]) ~= "number" and C[2][2][1][2].imag == 0.5)
    assert(getmetatable(C[1][1]) == MatrixMeta and getmetatable(C) == ResponseFunctionMeta)
    assert(#D[1] == 2 and #D[2] == 1)
  )"),
            "");

  // A block pole list: the constant block first, then the energies; the weights after.
  BlockListOfPoles poles;
  // For block size 1 the values alternate between energy and weight: -1, 0.5, 2, 0.25. The writer
  // separates them, so P[1] is the constant block followed by -1 and 2, and P[2] holds the weight
  // blocks 0.5 and 0.25.
  poles.N = 2;
  poles.BlockSize = 1;
  ASSERT_EQ(InitBlockListOfPoles(&poles), 0);
  poles.values[0] = -1;  // E1
  poles.values[1] = 0.5;
  poles.values[2] = 2;  // E2
  poles.values[3] = 0.25;
  poles.a0[0] = 0.125;
  LuaPushTable_BlockListOfPoles(L, &poles);
  lua_setglobal(L, "P");
  FreeBlockListOfPoles(&poles);
  // A star of block size 1 and two levels.
  BlockAndersonMatrixType star;
  star.N = 2;
  star.BlockSize = 1;
  ASSERT_EQ(InitBlockAndersonMatrix(&star), 0);
  // With 1 x 1 real blocks the index is the block number: A[2] is the last of three onsite blocks
  // and B[1] the second of two couplings, read back as S[1][3] and S[2][2].
  star.A[2] = 3;
  star.B[1] = 0.5;
  LuaPushTable_BlockAndersonMatrixType(L, &star);
  lua_setglobal(L, "S");
  FreeBlockAndersonMatrix(&star);
  EXPECT_EQ(Run(R"(
    assert(P[1][1][1][1] == 0.125 and P[1][2] == -1 and P[1][3] == 2 and #P[1] == 3)
    assert(P[2][1][1][1] == 0.5 and P[2][2][1][1] == 0.25 and #P[2] == 2 and P.type == "ListOfPoles")
    assert(P.name == "Block List Of Poles")
    assert(#S[1] == 3 and #S[2] == 2 and S[1][3][1][1] == 3 and S[2][2][1][1] == 0.5 and S.type == "And")
  )"),
            "");

  // Natural-impurity-orbital forms: [1] holds the onsite matrix and the identity (no metatable),
  // val and con are complete chain tables.
  BlockNaturalImpurityOrbitalMatrixType form;
  // The block size is given once on the form and the length separately for each chain; the single
  // Init call then prepares A0 and both chains.
  form.BlockSize = 2;
  form.val.N = 1;
  form.con.N = 2;
  ASSERT_EQ(InitBlockNaturalImpurityOrbitalMatrix(&form), 0);
  // Index 1 of a real 2 x 2 matrix is element (1, 2), read back as N[1][1][1][2].
  static_cast<double*>(form.A0.Data)[1] = 0.75;
  form.epsilon = 1e-3;
  form.mu = 0.5;
  LuaPushTable_BlockNaturalImpurityOrbital(L, &form);
  lua_setglobal(L, "N");
  FreeBlockNaturalImpurityOrbitalMatrix(&form);
  BADoubleTriDiagonalMatrixType scalar;
  scalar.val.N = 1;
  scalar.con.N = 1;
  // Here the two scalar chains are initialised one by one, while the single free call at the end
  // takes the whole record.
  ASSERT_EQ(InitTriDiagonalMatrix(&scalar.val), 0);
  ASSERT_EQ(InitTriDiagonalMatrix(&scalar.con), 0);
  scalar.a0 = 0.5;
  scalar.b0 = 2;
  scalar.Epsilon = 0.125;
  LuaPushTable_NaturalImpurityOrbital(L, &scalar);
  lua_setglobal(L, "B");
  FreeBADoubleTriDiagonalMatrix(&scalar);
  EXPECT_EQ(Run(R"(
    assert(N[1][1][1][2] == 0.75 and getmetatable(N[1][1]) == MatrixMeta)
    assert(N[1][2][1][1] == 1 and N[1][2][1][2] == 0 and N[1][2][2][2] == 1 and getmetatable(N[1][2]) == nil)
    assert(N[2] == nil and N.type == "NaturalImpurityOrbital" and N.epsilon == 1e-3 and N.mu == 0.5)
    assert(N.val.type == "Tri" and #N.val[1] == 2 and #N.con[1] == 2)  -- B1 of con is zero
    assert(text(B[1]) == "0.5 2", text(B[1])) ; assert(B[2] == nil and B.epsilon == 0.125, tostring(B.epsilon)) ; assert(B.type == "NaturalImpurityOrbital")
    assert(B.val.type == "Tri" and getmetatable(B.con) == ResponseFunctionMeta)
  )"),
            "");
}

// The eigensystem of a Green's function, as the one-argument Eigensystem will call it.
TEST_F(GreensTables, EigensystemsOfChainsAndPoleLists) {
  // The chain's matrix covers levels 1 and up, without a0 and b0: {{0, 1}, {1, 0}} has eigenvalues
  // -1 and 1 and vector components of size sqrt(0.5). A pole list is already diagonal, so its
  // energies come back in the listed order, 2 before -1, with unit vectors. The block chain has
  // one level of size 1 and returns its onsite value 0.5.
  lua_pushcfunction(L, LuaResponseFunctionEigensystem);
  lua_setglobal(L, "GreensEigensystem");
  EXPECT_EQ(Run(R"(
    local e, v = GreensEigensystem({ { 0, 0, 0 }, { 1, 1 }, type = "Tri", mu = 0 })
    near(e[1], -1, 1e-14) ; near(e[2], 1, 1e-14) ; assert(#e == 2 and #v == 2)
    near(math.abs(v[1][1]), math.sqrt(0.5), 1e-14)
    local p, w = GreensEigensystem(ToUserdata({ { 0, 2, -1 }, { 1, 1 }, type = "ListOfPoles", mu = 0 }))
    assert(p[1] == 2 and p[2] == -1 and w[1][1] == 1 and w[1][2] == 0)
    local b, u = GreensEigensystem({ { { { 0 } }, { { 0.5 } } }, { { { 1 } } }, type = "Tri", mu = 0 })
    near(b[1], 0.5, 1e-14) ; assert(#b == 1)
  )"),
            "");
  EXPECT_EQ(CapturedStdout([&] {
              EXPECT_EQ(Run(R"(
                local e, v = GreensEigensystem({ { { { 0 } }, { { 0.5 } } }, { { { 1 } } }, type = "And", mu = 0 })
                assert(#e == 0 and #v == 0))"),
                        "");
            }),
            "Not implemented BlockAndersonMatrixEigenSystem\n");
}

// Each operator prints its own name and yields nothing usable: the product reads as nil, and Lua
// turns the result of the comparison into false. The comparison runs only after the left side of
// "and" held, which fixes the order of the two printed lines.
TEST_F(GreensTables, OperatorsWithoutAMeaningNameThemselves) {
  ListOfPoles empty;
  LuaPushTable_ListOfPoles(L, &empty);
  lua_setglobal(L, "G");
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(Run("assert(G * G == nil and not (G < G))"), ""); }),
            "LuaResponseFunctionMul\nLuaResponseFunctionLt\n");
}

}  // namespace
