// The typed Green's-function readers: each reads its own kind and converts the others into it
// (checked by the value at complex energies), and refuses what it cannot read with the message
// the script sees.
#include <gtest/gtest.h>

#include <complex>
#include <string>

#include "ScriptState.h"
#include "TestSupport.h"
#include "bindings/LuaGreensReaders.h"
#include "core/CompactMatrix.h"
#include "greens/BlockEvaluation.h"
#include "greens/GreensEvaluation.h"
#include "script/LuaCall.h"

namespace {

using GreensReaders = ScriptState;

// Script functions that read their argument with one typed reader and give G(omega + i/2)
// (the real and imaginary part of element (1, 1)).
template <class Record, Record* (*Read)(lua_State*, int), class Evaluate, class Free>
int ReadAndEvaluate(lua_State* L, Evaluate evaluate, Free release) {
  // Runs inside LuaCall, so the reader sees the script's argument at stack index 1. The reader
  // hands over a record that this lambda has to release; only the two numbers taken from it go
  // back to the script, which is why the record can be gone before they are pushed. The returned 2
  // is the count of Lua results.
  return LuaCall(L, "read", [L, evaluate, release] {
    Record* R = Read(L, 1);
    const std::complex<double> g = evaluate(R);
    release(R);
    lua_pushnumber(L, g.real());
    lua_pushnumber(L, g.imag());
    return 2;
  });
}

// Evaluate and Free adapt the pole list to ReadAndEvaluate: the first repacks the library's
// Complex16 as std::complex, the second takes the record apart.
int ReadPoles(lua_State* L) {
  return ReadAndEvaluate<ListOfPoles, luaL_checkListOfPoles>(
      L,
      [](ListOfPoles* P) {
        const Complex16 z = EvaluateListOfPoles(P, 0.3, 1);
        return std::complex<double>(z.re, z.im);
      },
      [](ListOfPoles* P) {
        // Two steps, because FreeListOfPoles is given the contents while the record itself has to
        // be released with delete. The order matters: the record must still exist when its
        // contents are freed.
        FreeListOfPoles(P);
        delete P;
      });
}

int ReadStar(lua_State* L) {
  return ReadAndEvaluate<AndersonMatrixType, luaL_checkAndersonMatrixType>(
      L,
      [](AndersonMatrixType* S) {
        const Complex16 z = EvaluateAndersonMatrix(S, 0.3, 1);
        return std::complex<double>(z.re, z.im);
      },
      [](AndersonMatrixType* S) {
        FreeAndersonMatrix(S);
        delete S;
      });
}

// The block forms through their evaluators.
int ReadBlockChain(lua_State* L) {
  // Does not go through ReadAndEvaluate, since the block evaluators fill a matrix instead of
  // returning one complex number, and that matrix needs its own release.
  return LuaCall(L, "read", [L] {
    BlockTriDiagonalMatrixType* M = luaL_checkBlockTriDiagonalMatrixType(L, 1);
    CompactMatrixType G;
    EvaluateBlockTriDiagonalMatrix(M, &G, 0.3, 1);
    // Complex elements are stored as consecutive real and imaginary doubles, so x[0] and x[1] are
    // the two parts of element (1, 1). For the 1 x 1 blocks used below that is the whole matrix.
    const double* x = static_cast<const double*>(G.Data);
    lua_pushnumber(L, x[0]);
    lua_pushnumber(L, x[1]);
    // Freed after the pushes, because x points into G.Data.
    FreeCompactMatrix(&G);
    FreeBlockTridiagonalMatrix(M);
    delete M;
    return 2;
  });
}

int ReadBlockForm(lua_State* L) {
  return LuaCall(L, "read", [L] {
    BlockNaturalImpurityOrbitalMatrixType* F = luaL_checkBlockNatrualImpurityOrbitalMatrixType(L, 1);
    CompactMatrixType G;
    EvaluateBlockNaturalImpurityOrbital(F, &G, 0.3, 1);
    const double* x = static_cast<const double*>(G.Data);
    lua_pushnumber(L, x[0]);
    lua_pushnumber(L, x[1]);
    FreeCompactMatrix(&G);
    FreeBlockNaturalImpurityOrbitalMatrix(F);
    delete F;
    return 2;
  });
}

int IsGreens(lua_State* L) {
  // Only answers yes or no, without building a record. That is why the test can hand it incomplete
  // tables such as { type = "Nat" }, and values that are no table at all.
  lua_pushboolean(L, lua_isBlockGreensfunction(L, 1));
  return 1;
}

// The expected number is g = (0.3 + 0.5i) / (-1.16 + 0.3i), about -0.138 - 0.467i. The chain gives
// it as 1 / (z - 1/z) with b0 = b1 = 1, the pole list as 0.5 / (z + 1) + 0.5 / (z - 1). Agreement
// at one complex energy therefore shows that a conversion kept energies and weights.
TEST_F(GreensReaders, TypedReadersConvertEveryKindIntoTheirs) {
  lua_register(L, "ReadPoles", ReadPoles);
  lua_register(L, "ReadStar", ReadStar);
  lua_register(L, "ReadBlockChain", ReadBlockChain);
  lua_register(L, "ReadBlockForm", ReadBlockForm);
  lua_register(L, "IsGreens", IsGreens);
  // z / (z^2 - 1) at z = 0.3 + 0.5 i in every scalar kind, and a 1 x 1 block kind.
  EXPECT_EQ(Run(R"(
    local z = 0.3 + 0.5 * I
    local g = z / (z * z - 1)
    local chain = { { 0, 0, 0 }, { 1, 1 }, type = "Tri", mu = 0 }
    local poles = { { 0, -1, 1 }, { 0.5, 0.5 }, type = "ListOfPoles", mu = 0 }
    for _, t in ipairs({ chain, poles }) do
      local re, im = ReadPoles(t) ; near(re, g.Re, 1e-13) ; near(im, g.Im, 1e-13)
      re, im = ReadStar(t) ; near(re, g.Re, 1e-13) ; near(im, g.Im, 1e-13)
    end
    local blockPoles = { { { { 0 } }, -1, 1 }, { { { 0.5 } }, { { 0.5 } } }, type = "ListOfPoles", mu = 0 }
    local re, im = ReadBlockChain(blockPoles) ; near(re, g.Re, 1e-12) ; near(im, g.Im, 1e-12)
    re, im = ReadBlockForm(blockPoles) ; near(re, g.Re, 1e-12) ; near(im, g.Im, 1e-12)
    re, im = ReadBlockChain({ { { { 0 } }, { { 0 } }, { { 0 } } }, { { { 1 } }, { { 1 } } }, type = "Tri", mu = 0 })
    near(re, g.Re, 1e-13) ; near(im, g.Im, 1e-13)
    assert(IsGreens(chain) and IsGreens({ type = "Nat" }) and not IsGreens({ type = "LP" }))
    assert(not IsGreens(5) and not IsGreens("Tri") and not IsGreens({ type = {} }) and IsGreens(ToUserdata(chain)))
  )"),
            "");
  // The first block chain has one A and no B, which satisfies the "one larger" rule, so an empty B
  // needs its own refusal. The second has one A and one B and breaks the rule itself. ReadStar
  // shows that a natural-impurity-orbital table is refused by the star reader, not converted.
  ExpectRefusals({
      {"ReadPoles(5)", "Error Green's function should be represented by a table"},
      {"ReadPoles({ { 0, 1 }, { 1 }, mu = 0 })", "Error Reading Green's function without type declaration."},
      {"ReadPoles({ { 0, 1 }, { 1 }, type = 'LP', mu = 0 })",
       "Errorr reading Greens function of unknown type (LP)"},
      {"ReadStar({ { 0, 1 }, val = { { 0, 1 }, { 1 }, type = 'Tri', mu = 0 }, con = { { 0, 1 }, { 1 }, type "
       "= 'Tri', "
       "mu = 0 }, type = 'Nat', mu = 0 })",
       "a NaturalImpurityOrbital table cannot be read as And"},
      {"ReadBlockChain({ { { { 0 } } }, {}, type = 'Tri', mu = 0 })",
       "Errorr reading Greens function with lenght of b equal to zero"},
      {"ReadBlockChain({ { { { 0 } } }, { { { 1 } } }, type = 'Tri', mu = 0 })",
       "Errorr reading Greens function in form of Block list of poles length of A(1) should be one larger "
       "then length "
       "of B(1)"},
      {"ReadBlockChain({ { { { 0 } }, -1 }, { { { 1 } } }, type = 'ListOfPoles' })",
       "Reading List of poles without mu defined"},
  });
}

}  // namespace
