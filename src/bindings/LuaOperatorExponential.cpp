// exp(O [, c]) of the math library for an operator O: the operator exponential exp(c O).
#include <cmath>

#include "bindings/LuaOperator.h"
#include "operator/NormalOrder.h"
#include "operator/OperatorExponential.h"
#include "script/LuaCall.h"
#include "script/LuaComplex.h"
#include "script/LuaConvert.h"
#include "script/MathLib.h"

int math_OperatorExp(lua_State* L) {
  const int count = lua_gettop(L);
  if (count != 1 && count != 2)
    ThrowScriptError("Error, call to OperatorExp with %d arguments, expected 1 or 2\n", count);
  Complex16 z{1.0, 0.0};
  if (count == 2 && !LuaIsComplex(L, 2, &z)) {
    if (!lua_isnumber(L, 2)) {
      ThrowScriptError(
          "Error, call to OperatorExp with 2 arguments, first should be an operator, second is an optional "
          "real "
          "or complex number. Type found at position two is %s\n",
          LuaTypeName(L, 2));
    }
    z = Complex16{lua_tonumber(L, 2), 0.0};
  }
  // A NaN or infinite factor would fill every coefficient of the result with NaN.
  if (!std::isfinite(z.re) || !std::isfinite(z.im))
    ThrowScriptError("Error, call to OperatorExp with a factor at position two that is not finite (%s)\n",
                     LuaComplexText(z).c_str());
  const OperatorType* O = LuaCheckOperator(L, 1);
  OperatorType* result = LuaPushOperator(L);
  if (HermitianOperatorNormalOrderExponent(*O, z, result, QDetNotOrderedFcFaBcBa) != 0)
    ThrowScriptError("Error, call to OperatorExp failed\n");
  return 1;
}
