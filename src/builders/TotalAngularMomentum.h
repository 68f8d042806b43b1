// Total angular momentum J = L + S (Jx, Jy, Jz, J+, J-, J^2) and the one-particle spin-orbit
// operator l.s of the electrons of one shell l, in the spherical-harmonics form (IndexUp,
// IndexDn: 2l + 1 modes each, entry k being m = k - l) and the j-jz form (IndexJmin: 2l modes of
// j = l - 1/2, IndexJplus: 2l + 2 modes of j = l + 1/2, ascending mj).
//
// Every builder initialises op itself (the caller releases it with FreeOperator) and returns 0,
// or kBuilderBadArguments after a message when a list is missing or a mode is not below NF.
// The Z, K and P entry points print "not yet implemented" and return kBuilderNotImplemented.
// On any non-zero result op is untouched.
#pragma once

#include <cstdint>

#include "builders/BuilderTerms.h"
#include "operator/Operator.h"

#define MERVIX_TOTAL_MOMENTUM_BUILDERS(Op)                                                             \
  int CreateOperator##Op(uint32_t NF, uint32_t l, const uint16_t* IndexUp, const uint16_t* IndexDn,    \
                         OperatorType* op);                                                            \
  int CreateOperator##Op##Y(uint32_t NF, uint32_t l, const uint16_t* IndexUp, const uint16_t* IndexDn, \
                            OperatorType* op);                                                         \
  int CreateOperator##Op##Z(uint32_t NF, uint32_t l, const uint16_t* IndexUp, const uint16_t* IndexDn, \
                            OperatorType* op);                                                         \
  int CreateOperator##Op##K(uint32_t NF, uint32_t l, const uint16_t* IndexUp, const uint16_t* IndexDn, \
                            OperatorType* op);                                                         \
  int CreateOperator##Op##P(uint32_t NF, uint32_t l, const uint16_t* IndexUp, const uint16_t* IndexDn, \
                            OperatorType* op);                                                         \
  int CreateOperator##Op##jjz(uint32_t NF, uint32_t l, const uint16_t* IndexJmin,                      \
                              const uint16_t* IndexJplus, OperatorType* op);
MERVIX_TOTAL_MOMENTUM_BUILDERS(Jx)
MERVIX_TOTAL_MOMENTUM_BUILDERS(Jy)
MERVIX_TOTAL_MOMENTUM_BUILDERS(Jz)
MERVIX_TOTAL_MOMENTUM_BUILDERS(Jplus)
MERVIX_TOTAL_MOMENTUM_BUILDERS(Jmin)
MERVIX_TOTAL_MOMENTUM_BUILDERS(Jsqr)
MERVIX_TOTAL_MOMENTUM_BUILDERS(ldots)
#undef MERVIX_TOTAL_MOMENTUM_BUILDERS
