// Test helpers for one-particle operators: a record freed at the end of the test, and the
// coefficient of one hopping term.
#pragma once

#include <cstdint>

#include "operator/Operator.h"
#include "operator/OperatorFixedLength.h"

namespace one_particle_test {

struct Built {
  OperatorType op{};
  ~Built() { FreeOperator(&op); }
};

// The coefficient of a+_i a_j.
inline double Hop(const OperatorType& op, uint16_t i, uint16_t j) {
  const uint16_t codes[] = {j, static_cast<uint16_t>(kLadderCreation | i)};
  return RealOperatorPrefactorLader(op, codes, 2);
}

}  // namespace one_particle_test
