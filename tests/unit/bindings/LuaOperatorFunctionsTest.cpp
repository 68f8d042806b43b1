// Rotate refuses states and operators with boson modes, which only C++ can make: a state's boson
// occupations would be emptied and boson terms mapped as fermion modes.
#include <gtest/gtest.h>

#include "ScriptState.h"
#include "bindings/LuaOperator.h"
#include "bindings/LuaWavefunction.h"
#include "operator/FockMatrix.h"

namespace {

using namespace fock;

class OperatorFunctionsTest : public ScriptState {};

TEST_F(OperatorFunctionsTest, RotateRefusesBosonModes) {
  WaveFunctionType* psi = LuaPushWaveFunction(L);
  psi->NFermion = 2;
  psi->NBoson = 1;
  psi->NBitsKey = 4;
  ASSERT_EQ(WaveFunctionInit(psi), 0);
  lua_setglobal(L, "psi");

  OperatorType* O = LuaPushOperator(L);
  *O = Make(2, 1, 2);
  ASSERT_EQ(Add(O, Written({Cr(0), An(1)}), 1.0), 0);
  ASSERT_EQ(Add(O, Written({Cr(2), An(2)}), 1.0), 0);
  lua_setglobal(L, "O");

  OperatorType* F = LuaPushOperator(L);
  *F = Make(2, 1, 2);
  ASSERT_EQ(Add(F, Written({Cr(0), An(1)}), 1.0), 0);
  lua_setglobal(L, "F");

  const char* R3 = "{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}";
  ExpectRefusals({
      {(std::string("Rotate(psi, ") + R3 + ")").c_str(),
       "Error in Rotate: wavefunctions with boson modes (1) cannot be rotated"},
      {(std::string("Rotate(O, ") + R3 + ")").c_str(),
       "Error in Rotate: operators with terms on boson modes cannot be rotated"},
  });
  // An operator on boson modes without boson terms rotates its fermion modes.
  EXPECT_EQ(Run(std::string("local G = Rotate(F, ") + R3 + ") assert(G.NF == 3)"), "");
}

}  // namespace
