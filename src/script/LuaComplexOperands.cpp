// The userdata branches of the Complex arithmetic: which operators each script type takes.
#include "script/LuaComplexOperands.h"

#include <initializer_list>

#include "script/ScriptTypeNames.h"

namespace {

constexpr unsigned Ops(std::initializer_list<ComplexOp> ops) {
  unsigned bits = 0;
  for (ComplexOp op : ops) bits |= 1u << static_cast<unsigned>(op);
  return bits;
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
