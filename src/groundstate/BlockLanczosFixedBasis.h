// The npsi lowest eigenstates of a Hermitian operator within the fixed determinant basis of a
// block of wave functions: a dense diagonalisation up to DenseBorder determinants, a restarted
// block (band) Lanczos with deflation above it, which holds only the few Krylov vectors its
// recursion needs and rebuilds the rest for the Ritz vectors. No determinant is
// added or removed; only coefficients change.
#pragma once

#include <cstddef>
#include <memory>

#include "groundstate/BlockLanczosDeflation.h"
#include "groundstate/ConvergenceSettings.h"
#include "groundstate/FixedBasisRows.h"
#include "operator/Operator.h"
#include "wavefunction/DeterminantRestriction.h"
#include "wavefunction/WaveFunction.h"

// Results of the ground-state solvers.
enum GroundStateResult : int {
  kGroundStateConverged = 0,     // states converged to the requested tolerance
  kGroundStateFailed = 1,        // hard failure: refused arguments, a failed LAPACK solve, ...;
                                 // see each function for what the states then hold
  kGroundStateNotConverged = 2,  // limit reached (restarts, outer loops): the states are valid,
                                 // orthonormal and the best found, but not converged
  kGroundStateOutOfMemory = 3,   // fixed-basis solve only: work storage could not be had; the
                                 // caller's states are unchanged and a smaller basis may pass
};

// Most restarts of one Krylov solve.
constexpr unsigned kBlockLanczosMaxRestarts = 400;

// What a solve measured of H in its basis, for the search that called it, both free of the
// energy zero and in H's unit; and a residual the caller does not need the states to pass.
struct FixedBasisSolveInfo {
  // A basis that still grows: the next growth shows residuals outside it, and residuals within
  // it far below those buy nothing. The Krylov path takes this as the least residual bound.
  double enough = 0;
  // The spread of H's levels in the basis, sqrt(<E^2> - <E>^2) over all of them (on the Krylov
  // path the mean over pseudo-random vectors of their energy variance, estimated from one).
  double spread = 0;
};

// The entry. psi[0..npsi-1] is a block on one basis (member 0 owns it, all members of one kind),
// H Hermitian with psi's mode counts. On kGroundStateConverged or kGroundStateNotConverged the
// members hold the lowest eigenvectors within the basis, orthonormal, in ascending order of
// energy; with more states than determinants the surplus members are zero. A complex H turns a
// real block complex; a complex block with a real H stays complex (its imaginary parts are kept
// all the way). Basis, element order and key list do not change, and H is only read.
// Converged on the Krylov path: the residual |H psi_i - E_i psi_i| of every member is below
// sqrt(Zero) times the distance from the highest level returned to the next one (as the solve
// sees them), or at the rounding of H in the basis: the levels are then within about Zero times
// that distance, whatever the energy zero or the unit of H.
// kGroundStateNotConverged: the Krylov restarts reached kBlockLanczosMaxRestarts or stalled
// (the Ritz values stopped moving above the deflation bound).
// kGroundStateFailed and kGroundStateOutOfMemory leave the members' values as they were.
// The settings are checked first (ConvergenceSettingsCheck). keep: rows of H kept from an
// earlier solve or to keep for later (FixedBasisRows); info, when given, receives what the solve
// measured.
int BlockLanczosGroundStateConserveBasis(const OperatorType& H, WaveFunctionType* psi, unsigned npsi,
                                         const ConvergenceSettingsType& settings,
                                         FixedBasisRows* keep = nullptr, FixedBasisSolveInfo* info = nullptr);

// The dense path alone (also taken by the entry when N < npsi).
int BlockLanczosGroundStateConserveBasisDense(const OperatorType& H, WaveFunctionType* psi, unsigned npsi,
                                              FixedBasisSolveInfo* info = nullptr);

// The Krylov path alone; needs N >= npsi.
int BlockLanczosGroundStateConserveBasisKrylov(const OperatorType& H, WaveFunctionType* psi, unsigned npsi,
                                               const ConvergenceSettingsType& settings,
                                               FixedBasisRows* keep = nullptr,
                                               FixedBasisSolveInfo* info = nullptr);

// Whether the block is usable: npsi >= 1 members on member 0's basis (same determinants, same
// count), one kind, N >= 1, and H with psi's fermion and boson counts. 0, or 1 after a message
// naming caller.
int BlockLanczosCheckArguments(const OperatorType& H, const WaveFunctionType* psi, unsigned npsi,
                               const char* caller);
