// Orbital angular momentum Lx, Ly, Lz, L+, L- and L^2 of the electrons of one shell l, in the
// spherical-harmonics form (IndexUp, IndexDn: 2l + 1 modes each, entry k being m = k - l), the
// j-jz form (IndexJmin: 2l modes of j = l - 1/2, IndexJplus: 2l + 2 modes of j = l + 1/2,
// ascending mj) and a spinless form (one list of 2l + 1 modes).
//
// Every builder initialises op itself (the caller releases it with FreeOperator) and returns 0,
// or kBuilderBadArguments after a message when a list is missing or a mode is not below NF.
// The Z, K and P entry points print "not yet implemented" and return kBuilderNotImplemented:
// the operators are not built in those bases. Out of memory: kBuilderOutOfMemory, op released;
// on any other non-zero result op is untouched.
#pragma once

#include <cstdint>

#include "builders/BuilderTerms.h"
#include "operator/Operator.h"

MERVIX_SHELL_BUILDERS(Lx)
MERVIX_SHELL_BUILDERS(Ly)
MERVIX_SHELL_BUILDERS(Lz)
MERVIX_SHELL_BUILDERS(Lplus)
MERVIX_SHELL_BUILDERS(Lmin)
MERVIX_SHELL_BUILDERS(Lsqr)
#define MERVIX_SPINLESS_BUILDER(Op) \
  int CreateOperator##Op##NoSpin(uint32_t NF, uint32_t l, const uint16_t* Index, OperatorType* op);
MERVIX_SPINLESS_BUILDER(Lx)
MERVIX_SPINLESS_BUILDER(Ly)
MERVIX_SPINLESS_BUILDER(Lz)
MERVIX_SPINLESS_BUILDER(Lplus)
MERVIX_SPINLESS_BUILDER(Lmin)
MERVIX_SPINLESS_BUILDER(Lsqr)
#undef MERVIX_SPINLESS_BUILDER

// The one-particle terms of one component of L in the spherical-harmonics form, for the spin-up
// list and then (when dn is given) the spin-down list; the total angular momentum starts here.
void AddOrbitalMomentumTerms(OperatorType* op, VectorComponent component, uint32_t l, const uint16_t* up,
                             const uint16_t* dn);
