// Random orthonormal starting states for the ground-state search.
#pragma once

#include <cstddef>
#include <cstdint>

#include "groundstate/ConvergenceSettings.h"
#include "operator/Operator.h"
#include "wavefunction/DeterminantRestriction.h"
#include "wavefunction/WaveFunction.h"

// What a start may be.
struct StartPlan {
  // The start may hold a part of a sector that the solve could carry whole (a solve in the
  // start's basis alone, with no growth after it, wants the whole).
  bool partialAllowed = true;
};

// Fills psi[0..npsi-1] (uninitialised records) with npsi orthonormal random states on one basis
// of determinants that the restrictions allow, made with H's kind and mode counts and 2^nbitskey
// key heads (more when a complete start holds over eight determinants per head).
//
// The start holds every allowed determinant (no symmetry block of the sector is then missing)
// when the fixed-basis solve of the search (settings, the defaults when null) can carry them all
// (CompleteStartFits), unless the sector is large and H's terms show that its npsi lowest levels
// lie in one block (StartSector.h): then a part of the sector that holds its determinants of
// lowest one-body energy serves, as it does above the bound. That part holds up to
// min(100 npsi + 300, 5000) drawn determinants, as many of lowest one-body energy (4096 at most,
// as SurveySector lists them), and the part of H applied to them that the restrictions allow;
// above the bound and outside that case a warning (mask 0x2) says that a state may then settle
// in a symmetry block without the ground state.
// The draw occupies each mode at random, except where only one choice leaves an allowed
// completion, so it never fails where the restrictions allow determinants and the counter
// (wavefunction/RestrictionCounter.h) could count them; restrictions too intricate to count are
// drawn against each group alone, which can meet a dead end and fail. The coefficients follow
// from the shared generator's draws and the determinants alone, so the start is the same on every
// number of threads.
// With fewer determinants than states the surplus states are zero.
// 0 on success (npsi 0 does nothing); 1 after a message with psi owning nothing: restrictions
// of other mode counts than H, restrictions nothing can satisfy, nbitskey above 31, or memory.
int CreateStartingFunctions(const OperatorType& H, unsigned npsi,
                            const DeterminantRestrictionType& restrictions, WaveFunctionType* psi,
                            unsigned nbitskey, const ConvergenceSettingsType* settings = nullptr,
                            const StartPlan* plan = nullptr);

// Bytes the search takes for a basis of n determinants of NWord bytes: the fixed-basis solve's
// work vectors (some 6 npsi + 1), the block and its image under H, their two bases and key
// lists, and the dense matrix and its eigenvectors when n is within DenseBorder.
double CompleteStartBytes(double n, unsigned npsi, const ConvergenceSettingsType& settings, bool complex,
                          uint32_t NWord);
// Whether a start from all n determinants fits: CompleteStartBytes within the budget, half of the
// memory this process may use (core/MachineMemory.h: the smallest of physical memory, the process
// limits and the control group) unless SetCompleteStartBudget set another, so that the rows of H
// keep their quarter beside it; and n within the 32-bit element numbers of the wave-function store.
bool CompleteStartFits(double n, unsigned npsi, const ConvergenceSettingsType& settings, bool complex,
                       uint32_t NWord);
// Tests lower the budget of a complete start (bytes) to reach the drawn start on small sectors;
// 0 restores half of the machine's memory.
void SetCompleteStartBudget(size_t bytes);
