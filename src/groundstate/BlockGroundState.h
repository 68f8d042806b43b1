// The npsi lowest eigenstates of a Hermitian operator in a determinant space too large to
// enumerate: the block of states alternates basis growth (H applied to the block adds every
// determinant H reaches) with a solve in the grown basis, truncates small coefficients, and
// stops when the energy variance of every state is small against the spread of H's levels.
#pragma once

#include "groundstate/BlockLanczosFixedBasis.h"
#include "groundstate/ConvergenceSettings.h"
#include "operator/Operator.h"
#include "wavefunction/DeterminantRestriction.h"
#include "wavefunction/WaveFunction.h"

// Most outer loops (fixed-basis solves) of one search.
constexpr unsigned kBlockGroundStateMaxLoops = 99;

// The search. psi is an array of npsi records. When startrestrictions is not empty and
// nbitskey != 0 the starting states are made here (psi's records are then taken as
// uninitialised) and first converged within startrestrictions; otherwise psi must hold npsi
// starting states on one basis (member 0's). growthrestrictions, when not empty, limits the
// determinants the growth step adds. H must be Hermitian; it is only read (its constant term
// is never changed). settings must pass ConvergenceSettingsCheck; its Epsilon comes back
// doubled (once per doubling) when memory ran short, and an Epsilon of 0 is raised to the
// default before the first doubling.
//
// Results:
// - kGroundStateConverged (0): every state has been through a fixed-basis solve and its variance
//   <H^2> - <H>^2, measured from its residual H psi - E psi, is below Zero times the squared
//   spread of H's levels in the basis of the last solve (or at the rounding of the residual);
//   psi holds the tested states, orthonormal. Neither test depends on the energy zero or the
//   unit of H.
// - kGroundStateNotConverged (2): kBlockGroundStateMaxLoops solves ran without meeting it; psi
//   holds valid (orthonormal up to the truncation) but unconverged states. Callers warn.
// - kGroundStateFailed (1): refused arguments or settings (psi untouched), the starting states
//   could not be made (psi owns nothing), memory ran out with nothing left to truncate, or a
//   solve failed; in the last two cases psi holds a valid block of npsi records on one basis.
int BlockGroundState(const OperatorType& H, unsigned npsi, ConvergenceSettingsType* settings,
                     const DeterminantRestrictionType& startrestrictions,
                     const DeterminantRestrictionType& growthrestrictions, WaveFunctionType* psi,
                     unsigned nbitskey);
