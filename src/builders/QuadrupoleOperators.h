// Quadrupole operators Q_ab = 3 r_a r_b - delta_ab (r the electron's direction) and the
// magnetic-dipole operators T_a = -sum_b Q_ab S_b (Tx, Ty, Tz, T+, T-, T^2) of the electrons of
// one shell l in the spherical-harmonics form: IndexUp and IndexDn hold 2l + 1 modes each,
// entry k being m = k - l. Their orbital elements are the Gaunt coefficients of C(2, q).
//
// Every builder initialises op itself (the caller releases it with FreeOperator) and returns 0,
// or kBuilderBadArguments after a message when a list is missing or a mode is not below NF.
// The Z, K, P and jjz entry points print "not yet implemented" and return
// kBuilderNotImplemented. Out of memory: kBuilderOutOfMemory, op released;
// on any other non-zero result op is untouched.
#pragma once

#include <cstdint>

#include "builders/BuilderTerms.h"
#include "operator/Operator.h"

MERVIX_SHELL_BUILDERS(Tx)
MERVIX_SHELL_BUILDERS(Ty)
MERVIX_SHELL_BUILDERS(Tz)
MERVIX_SHELL_BUILDERS(Tplus)
MERVIX_SHELL_BUILDERS(Tmin)
MERVIX_SHELL_BUILDERS(Tsqr)
MERVIX_SHELL_BUILDERS(Qxx)
MERVIX_SHELL_BUILDERS(Qyy)
MERVIX_SHELL_BUILDERS(Qzz)
MERVIX_SHELL_BUILDERS(Qxy)
MERVIX_SHELL_BUILDERS(Qxz)
MERVIX_SHELL_BUILDERS(Qyz)
