// Random orthonormal starting states for the ground-state search.
#pragma once

#include "operator/Operator.h"
#include "wavefunction/DeterminantRestriction.h"
#include "wavefunction/WaveFunction.h"

// Fills psi[0..npsi-1] (uninitialised records) with npsi orthonormal random states on one basis
// of determinants that the restrictions allow, made with 2^nbitskey key heads and H's kind and
// mode counts. Below 25 fermion modes the basis holds every allowed determinant; above, it holds
// up to min(100 npsi + 300, 5000) drawn determinants and the part of H applied to them that the
// restrictions allow. With fewer determinants than states the surplus states are zero.
// 0 on success (npsi 0 does nothing); 1 after a message with psi owning nothing: restrictions
// of other mode counts than H, restrictions nothing can satisfy, nbitskey above 31, or memory.
int CreateStartingFunctions(const OperatorType& H, unsigned npsi,
                            const DeterminantRestrictionType& restrictions, WaveFunctionType* psi,
                            unsigned nbitskey);
