// The operator of a perturbation expansion: a count of perturbations and the operator applied.
#pragma once

#include <cstdint>

#include "operator/Operator.h"

// Assembled by its user from a count and an operator; the operator is released with
// FreeOperator, the record itself owns nothing else.
struct OperatorPerturbationType {
  uint32_t NPerturbation;  // the number of perturbations of the expansions it acts on
  OperatorType O;          // applied to every member of every order
};
