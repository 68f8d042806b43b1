// How many determinants the ground-state solvers can reach from occupation restrictions, counted
// up to the number of states asked for, so that a request for more states than the space holds
// is refused before the solve instead of after it.
#pragma once

#include <cstdint>

#include "operator/Operator.h"
#include "wavefunction/DeterminantRestriction.h"

// The starting states that the solvers make from the restrictions start lie on determinants that
// start allows; a growing solve adds what H makes of them within run (within H's own restrictions
// when run has no groups), a solve in a fixed basis adds nothing. The count is structural: a
// determinant counts once some term of H takes a counted one to it, whatever the values, since the
// solver's basis keeps an image whose paths cancel; nothing is drawn at random, and at most cap
// determinants are held. *count becomes the number of determinants so reachable (grow) or allowed
// by start (not grow), or cap when that number is cap or more. Returns 0, or 1 when it cannot tell
// (*count then cap): boson modes, restrictions of other modes than H, a walk over the allowed
// determinants that would take too long, or no memory; the caller then goes on without the check.
int CountReachableDeterminants(const OperatorType& H, const DeterminantRestrictionType& start,
                               const DeterminantRestrictionType& run, bool grow, uint32_t cap,
                               uint32_t* count);
