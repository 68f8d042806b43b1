// An operator applied to a state on a basis that starts as the state's own and grows by the
// images outside it, with the work on the state's own basis shared by all threads.
#pragma once

#include "operator/Operator.h"
#include "wavefunction/DeterminantRestriction.h"
#include "wavefunction/WaveFunction.h"

// result (owning nothing on entry) = O psi on a basis that holds psi's determinants, in the
// order of a copy of psi (the last first), followed by the determinants O reaches outside it (those R allows,
// when R has restrictions), in an order that depends on the number of threads but not on their timing. Images
// inside psi's basis are added in place by all threads at once, with no lock, as nothing is inserted
// meanwhile; the images outside are inserted afterwards, each key-list slot's by one thread, in the order a
// serial insertion of the threads' images would give. Complex when O or psi is. 0, or 1 after a message
// (refused arguments, memory) with result owning nothing.
int OperatorPsiOnOwnBasis(const OperatorType& O, const WaveFunctionType& psi,
                          const DeterminantRestrictionType* R, WaveFunctionType* result);
