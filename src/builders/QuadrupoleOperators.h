// Quadrupole operators Q_ab = 3 r_a r_b - delta_ab (r the electron's direction) and the
// magnetic-dipole operators T_a = -sum_b Q_ab S_b (Tx, Ty, Tz, T+, T-, T^2) of the electrons of
// one shell l in the spherical-harmonics form: IndexUp and IndexDn hold 2l + 1 modes each,
// entry k being m = k - l. Their orbital elements are the Gaunt coefficients of C(2, q).
//
// Every builder initialises op itself (the caller releases it with FreeOperator) and returns 0,
// or kBuilderBadArguments after a message when a list is missing or a mode is not below NF.
// The Z, K, P and jjz entry points print "not yet implemented" and return
// kBuilderNotImplemented. On any non-zero result op is untouched.
#pragma once

#include <cstdint>

#include "builders/BuilderTerms.h"
#include "operator/Operator.h"

#define MERVIX_QUADRUPOLE_BUILDERS(Op)                                                                   \
  int CreateOperator##Op(uint32_t NF, uint32_t l, const uint16_t* IndexUp, const uint16_t* IndexDn,      \
                         OperatorType* op);                                                              \
  int CreateOperator##Op##Y(uint32_t NF, uint32_t l, const uint16_t* IndexUp, const uint16_t* IndexDn,   \
                            OperatorType* op);                                                           \
  int CreateOperator##Op##Z(uint32_t NF, uint32_t l, const uint16_t* IndexUp, const uint16_t* IndexDn,   \
                            OperatorType* op);                                                           \
  int CreateOperator##Op##K(uint32_t NF, uint32_t l, const uint16_t* IndexUp, const uint16_t* IndexDn,   \
                            OperatorType* op);                                                           \
  int CreateOperator##Op##P(uint32_t NF, uint32_t l, const uint16_t* IndexUp, const uint16_t* IndexDn,   \
                            OperatorType* op);                                                           \
  int CreateOperator##Op##jjz(uint32_t NF, uint32_t l, const uint16_t* IndexUp, const uint16_t* IndexDn, \
                              OperatorType* op);
MERVIX_QUADRUPOLE_BUILDERS(Tx)
MERVIX_QUADRUPOLE_BUILDERS(Ty)
MERVIX_QUADRUPOLE_BUILDERS(Tz)
MERVIX_QUADRUPOLE_BUILDERS(Tplus)
MERVIX_QUADRUPOLE_BUILDERS(Tmin)
MERVIX_QUADRUPOLE_BUILDERS(Tsqr)
MERVIX_QUADRUPOLE_BUILDERS(Qxx)
MERVIX_QUADRUPOLE_BUILDERS(Qyy)
MERVIX_QUADRUPOLE_BUILDERS(Qzz)
MERVIX_QUADRUPOLE_BUILDERS(Qxy)
MERVIX_QUADRUPOLE_BUILDERS(Qxz)
MERVIX_QUADRUPOLE_BUILDERS(Qyz)
#undef MERVIX_QUADRUPOLE_BUILDERS
