// The Coulomb operator of non-relativistic atomic shells whose radial functions are B-spline
// expansions on one knot vector.
#pragma once

#include <cstdint>
#include <vector>

#include "radial/TBSpline.h"

struct OperatorType;

// op becomes the Coulomb operator of the shells: every R^k that GetSlaterIntegrals finds for the
// functions (kappa = -(l + 1); nQ Gauss-Legendre points per knot cell) turned into the terms of all
// its index orders by CreateOperatorAtomicUNonRelOneIntegral and added up. Function a has the mode
// lists indices[2a] (spin up) and indices[2a + 1] (spin down), 2l + 1 modes each.
//
// op is always initialised here: without any integral, and after a refusal, it is an operator
// without terms on NF modes named "Coulomb Operator". Refused with a message and 1: the refusals
// of GetSlaterIntegrals, fewer than two mode lists per function or a list shorter than its shell.
// An integral whose terms cannot be built (memory) returns 1 after the builder's message, op then
// released.
// Times "Create Atomic U Relativistic" in GlobalTime when GlobalTimeOn has bit 0x100.
[[nodiscard]] int CreateOperatorAtomicUNonRelativistic(unsigned NF,
                                                       const std::vector<BSpline::TBSpline*>& splines,
                                                       const std::vector<int>& kappas,
                                                       const std::vector<std::vector<uint16_t>>& indices,
                                                       unsigned nQ, OperatorType* op);
