// The npsi lowest eigenstates of a Hermitian operator within the fixed determinant basis of a
// block of wave functions: a dense diagonalisation up to DenseBorder determinants, a restarted
// block (band) Lanczos with deflation above it, which holds only the few Krylov vectors its
// recursion needs and rebuilds the rest for the Ritz vectors. No determinant is
// added or removed; only coefficients change.
#pragma once

#include <cstddef>
#include <memory>

#include "groundstate/ConvergenceSettings.h"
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

// The entry. psi[0..npsi-1] is a block on one basis (member 0 owns it, all members of one kind),
// H Hermitian with psi's mode counts. On kGroundStateConverged or kGroundStateNotConverged the
// members hold the lowest eigenvectors within the basis, orthonormal, in ascending order of
// energy; with more states than determinants the surplus members are zero. A complex H turns a
// real block complex; a complex block with a real H stays complex (its imaginary parts are kept
// all the way). Basis, element order and key list do not change, and H is only read.
// kGroundStateNotConverged: the Krylov restarts reached kBlockLanczosMaxRestarts or stalled
// (the Ritz values stopped moving above the deflation bound, e.g. Zero far below rounding).
// kGroundStateFailed and kGroundStateOutOfMemory leave the members' values as they were.
// The settings are checked first (ConvergenceSettingsCheck).
// shift: a constant the solver adds to H (the operator itself is not changed). It moves no
// eigenvector, but the deflation test weighs residuals against the shifted diagonal, so a
// shift that brings the wanted energies near zero makes that test relative to their spread.
// H written out in a fixed basis by a Krylov solve (or by FixedBasisRowsBuild), kept for the
// products that follow: the search's next step applies H to the solved states, and when no image
// of the basis under H lies outside it (a whole sector, say), that product stays in the basis and
// the rows give it without walking H's terms again, as they give the next solve in the same
// basis. It answers only for the determinants it was built on.
class FixedBasisRows {
 public:
  struct Kept;
  FixedBasisRows();
  ~FixedBasisRows();
  FixedBasisRows(const FixedBasisRows&) = delete;
  FixedBasisRows& operator=(const FixedBasisRows&) = delete;
  void Clear();
  Kept* kept() const { return kept_.get(); }
  void Keep(std::unique_ptr<Kept> kept);

 private:
  std::unique_ptr<Kept> kept_;
};

int BlockLanczosGroundStateConserveBasis(const OperatorType& H, WaveFunctionType* psi, unsigned npsi,
                                         const ConvergenceSettingsType& settings, double shift = 0,
                                         FixedBasisRows* keep = nullptr);

// Hpsi[0..npsi-1] (owning nothing on entry) = H psi[l] from the kept rows, when they hold every
// determinant of psi's basis (in any order: the truncation after a solve takes some out), their
// basis is closed under H, and every determinant of psi passes R (R.count 0: no restrictions).
// The basis is that of the growing application: psi's determinants (the last first, as in a copy
// of psi), then the images outside it that R allows, here in the order of the rows' basis. The
// products differ from the term walk by rounding only (for Hermitian H). true when Hpsi was
// filled; false, with Hpsi untouched, when the rows do not answer or memory runs out.
bool FixedBasisRowsApply(const FixedBasisRows& rows, const WaveFunctionType* psi, unsigned npsi,
                         const DeterminantRestrictionType& R, WaveFunctionType* Hpsi);

// Builds H's rows in the basis and keeps them in rows, when no image of the basis under H lies
// outside it (a whole sector of a conserved quantity, say; the walk gives up at the first image
// outside), complex when H or the basis is. The search then takes every product in that basis
// from the rows: the energy scale, the growth step and the solve. true when rows holds them.
bool FixedBasisRowsBuild(const OperatorType& H, const WaveFunctionType& basis, FixedBasisRows* rows);

// Re <psi|H|psi> from the kept rows, when they hold every determinant of psi (psi's basis may be
// a part of theirs). true when value was written; false, with nothing written, otherwise.
bool FixedBasisRowsExpectation(const FixedBasisRows& rows, const WaveFunctionType& psi, double* value);

// The Krylov path writes H out as explicit sparse rows in the basis when they fit a memory budget
// (a quarter of the physical memory), and walks H's terms for every product otherwise; the
// products agree to rounding. What the rows leave of the budget holds a single-precision copy of
// a restart's Krylov vectors, from which a restart that has not converged makes its Ritz vectors;
// otherwise the levels are run again for them. Tests set a budget in bytes here to force the
// other ways; 0 restores the default.
void SetFixedBasisMatrixBudget(size_t bytes);

// The dense path alone (also taken by the entry when N < npsi).
int BlockLanczosGroundStateConserveBasisDense(const OperatorType& H, WaveFunctionType* psi, unsigned npsi);

// The Krylov path alone; needs N >= npsi.
int BlockLanczosGroundStateConserveBasisKrylov(const OperatorType& H, WaveFunctionType* psi, unsigned npsi,
                                               const ConvergenceSettingsType& settings, double shift = 0,
                                               FixedBasisRows* keep = nullptr);

// 1 when the candidate of this level (norm nrm) is to be deflated: nrm^2 < |zero| * tot with
// tot = 2^-511 + the sum of the squared real diagonal T(j, j), j < level (T column-major with
// leading dimension ld, entries as (re, im) pairs when complex). After the first restart a
// vector of the first block (level < p) deflates only when its norm is below 2^-511.
int TimeToDeflateInBlockLanczosKrylov(double nrm, double zero, unsigned level, unsigned p, const double* T,
                                      unsigned ld, bool complex, unsigned restart);

// Whether the block is usable: npsi >= 1 members on member 0's basis (same determinants, same
// count), one kind, N >= 1, and H with psi's fermion and boson counts. 0, or 1 after a message
// naming caller.
int BlockLanczosCheckArguments(const OperatorType& H, const WaveFunctionType* psi, unsigned npsi,
                               const char* caller);
