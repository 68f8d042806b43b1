// The userdata branches of the Complex arithmetic, and the handlers of the types whose
// bindings are not built yet: they refuse clearly instead of guessing at a record layout.
#include "script/LuaComplexOperands.h"

#include <initializer_list>

#include "script/LuaCall.h"
#include "script/ScriptTypeNames.h"

namespace {

constexpr unsigned Ops(std::initializer_list<ComplexOp> ops) {
  unsigned bits = 0;
  for (ComplexOp op : ops) bits |= 1u << static_cast<unsigned>(op);
  return bits;
}

[[noreturn]] void NotAvailable(ComplexOp op, const char* what) {
  ThrowScriptError("Error: complex number %s %s is not available yet\n", ComplexOpVerb(op), what);
}

}  // namespace

const ComplexUserdataBranch kComplexUserdataBranches[] = {
    {kWaveFunctionTypeName, "wavefunction", Ops({ComplexOp::kMul}), LuaComplexWithWavefunction},
    {kOperatorTypeName, "operator", Ops({ComplexOp::kAdd, ComplexOp::kSub, ComplexOp::kMul}),
     LuaComplexWithOperator},
    {kSpectraTypeName, "spectra", Ops({ComplexOp::kAdd, ComplexOp::kSub, ComplexOp::kMul, ComplexOp::kDiv}),
     LuaComplexWithSpectra},
    // A matrix refused by + - ^ is named like any unknown userdata.
    {kMatrixTypeName, "unrecognized userdata", Ops({ComplexOp::kMul, ComplexOp::kDiv}), LuaComplexWithMatrix},
    {nullptr, nullptr, 0, nullptr}};

void LuaComplexWithMatrix(lua_State*, ComplexOp op, Complex16, int) {
  NotAvailable(op, "matrix");
}

void LuaComplexDividedByMatrixTable(lua_State*, Complex16, int) {
  NotAvailable(ComplexOp::kDiv, "matrix");
}
