// Spin operators Sx, Sy, Sz, S+, S- and S^2 of electrons whose modes come as spin-up/spin-down
// pairs (orbital form, any orbital basis) or as the two j multiplets of a shell (j-jz form).
//
// Orbital form: entry k of IndexUp and IndexDn are the spin-up and spin-down modes of orbital k,
// count entries each. j-jz form: IndexJmin holds the 2l modes of j = l - 1/2 and IndexJplus the
// 2l + 2 modes of j = l + 1/2, each ascending in mj. Every builder initialises op itself (the
// caller releases it with FreeOperator) and returns 0, or kBuilderBadArguments after a message
// when a list is missing or a mode is not below NF (op then untouched), or kBuilderOutOfMemory
// (op released).
#pragma once

#include <cstdint>

#include "operator/Operator.h"

int CreateOperatorSx(uint32_t NF, uint32_t count, const uint16_t* IndexUp, const uint16_t* IndexDn,
                     OperatorType* op);
int CreateOperatorSy(uint32_t NF, uint32_t count, const uint16_t* IndexUp, const uint16_t* IndexDn,
                     OperatorType* op);
int CreateOperatorSz(uint32_t NF, uint32_t count, const uint16_t* IndexUp, const uint16_t* IndexDn,
                     OperatorType* op);
int CreateOperatorSplus(uint32_t NF, uint32_t count, const uint16_t* IndexUp, const uint16_t* IndexDn,
                        OperatorType* op);
int CreateOperatorSmin(uint32_t NF, uint32_t count, const uint16_t* IndexUp, const uint16_t* IndexDn,
                       OperatorType* op);
int CreateOperatorSsqr(uint32_t NF, uint32_t count, const uint16_t* IndexUp, const uint16_t* IndexDn,
                       OperatorType* op);

// Spin does not act on the orbital part, so every orbital basis reaches the same builder.
#define MERVIX_SPIN_BASIS_WRAPPERS(Op)                                                                     \
  int CreateOperator##Op##Y(uint32_t NF, uint32_t count, const uint16_t* IndexUp, const uint16_t* IndexDn, \
                            OperatorType* op);                                                             \
  int CreateOperator##Op##Z(uint32_t NF, uint32_t count, const uint16_t* IndexUp, const uint16_t* IndexDn, \
                            OperatorType* op);                                                             \
  int CreateOperator##Op##K(uint32_t NF, uint32_t count, const uint16_t* IndexUp, const uint16_t* IndexDn, \
                            OperatorType* op);                                                             \
  int CreateOperator##Op##P(uint32_t NF, uint32_t count, const uint16_t* IndexUp, const uint16_t* IndexDn, \
                            OperatorType* op);
MERVIX_SPIN_BASIS_WRAPPERS(Sx)
MERVIX_SPIN_BASIS_WRAPPERS(Sy)
MERVIX_SPIN_BASIS_WRAPPERS(Sz)
MERVIX_SPIN_BASIS_WRAPPERS(Splus)
MERVIX_SPIN_BASIS_WRAPPERS(Smin)
MERVIX_SPIN_BASIS_WRAPPERS(Ssqr)
#undef MERVIX_SPIN_BASIS_WRAPPERS

int CreateOperatorSxjjz(uint32_t NF, uint32_t l, const uint16_t* IndexJmin, const uint16_t* IndexJplus,
                        OperatorType* op);
int CreateOperatorSyjjz(uint32_t NF, uint32_t l, const uint16_t* IndexJmin, const uint16_t* IndexJplus,
                        OperatorType* op);
int CreateOperatorSzjjz(uint32_t NF, uint32_t l, const uint16_t* IndexJmin, const uint16_t* IndexJplus,
                        OperatorType* op);
int CreateOperatorSplusjjz(uint32_t NF, uint32_t l, const uint16_t* IndexJmin, const uint16_t* IndexJplus,
                           OperatorType* op);
int CreateOperatorSminjjz(uint32_t NF, uint32_t l, const uint16_t* IndexJmin, const uint16_t* IndexJplus,
                          OperatorType* op);
int CreateOperatorSsqrjjz(uint32_t NF, uint32_t l, const uint16_t* IndexJmin, const uint16_t* IndexJplus,
                          OperatorType* op);

// Sx, Sy, Sz and S^2 of the orbital form in one call (the same operators as the single builders).
int CreateSpinOperators(uint32_t NF, uint32_t count, const uint16_t* IndexUp, const uint16_t* IndexDn,
                        OperatorType* Sx, OperatorType* Sy, OperatorType* Sz, OperatorType* S2);
