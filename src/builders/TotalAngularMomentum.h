// Total angular momentum J = L + S (Jx, Jy, Jz, J+, J-, J^2) and the one-particle spin-orbit
// operator l.s of the electrons of one shell l, in the spherical-harmonics form (IndexUp,
// IndexDn: 2l + 1 modes each, entry k being m = k - l) and the j-jz form (IndexJmin: 2l modes of
// j = l - 1/2, IndexJplus: 2l + 2 modes of j = l + 1/2, ascending mj).
//
// Every builder initialises op itself (the caller releases it with FreeOperator) and returns 0,
// or kBuilderBadArguments after a message when a list is missing or a mode is not below NF.
// The Z, K and P entry points print "not yet implemented" and return kBuilderNotImplemented.
// Out of memory: kBuilderOutOfMemory, op released;
// on any other non-zero result op is untouched.
#pragma once

#include <cstdint>

#include "builders/BuilderTerms.h"
#include "operator/Operator.h"

MERVIX_SHELL_BUILDERS(Jx)
MERVIX_SHELL_BUILDERS(Jy)
MERVIX_SHELL_BUILDERS(Jz)
MERVIX_SHELL_BUILDERS(Jplus)
MERVIX_SHELL_BUILDERS(Jmin)
MERVIX_SHELL_BUILDERS(Jsqr)
MERVIX_SHELL_BUILDERS(ldots)
