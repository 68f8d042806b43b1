// Spectra of transitions: for every pair of a transition operator T and a state psi the
// Green's function <psi|T^dagger (z - H + E0)^-1 T|psi>, as pole lists when the Krylov space of
// the starting vectors closes within DenseBorder and as Lanczos chains otherwise, and its
// spectrum on an energy grid chosen from the poles where the caller left it open.
#pragma once

#include <string>
#include <vector>

#include "greens/BlockListOfPoles.h"
#include "greens/BlockTriDiagonal.h"
#include "greens/ListOfPoles.h"
#include "greens/TriDiagonalMatrix.h"
#include "groundstate/ConvergenceSettings.h"
#include "operator/Operator.h"
#include "spectra/Spectra.h"
#include "wavefunction/WaveFunction.h"

// An energy left open: E0 and Emin hold this value, Emax its negative (the settings' defaults).
inline constexpr double kSpectraEnergyUnset = 1.7976931348623157e308;

struct SpectraFromTransitionsOptions {
  // Of the settings these are read: DenseBorder, NTri, Epsilon, Restrictions (not owned; when
  // empty H's own restrictions hold) and the window Emin, Emax, NE, Gamma (Gamma 0: chosen).
  ConvergenceSettingsType settings = InitConvergenceSettings();
  double E0 = kSpectraEnergyUnset;  // shift of every pair; unset: <psi|H|psi> of the pair's state
  bool forceDense = false;          // the dense route whatever the size of the Krylov space
  bool krylovBasis = false;         // keep the eigenstates (dense) or the Krylov vectors (Lanczos)
  const char* file = nullptr;       // Lanczos route: chains written to file, or file_00, file_01, ...
  // All starting vectors as one block: the full matrix of Green's functions between them, as a
  // block pole list (dense) or a block chain (block Lanczos), with the shift of pair 0 for all.
  bool tensor = false;
  bool expandBasis = true;  // block Lanczos without restrictions or Krylov vectors: growing bases
};

// Pairs are ordered operators outer, states inner: pair k = t * psi.size() + p.
struct SpectraFromTransitionsResult {
  SpectraTypeArray spectra{0, nullptr, nullptr};  // one per pair, named "Spectrum k"
  std::vector<double> shift;                      // the energy shift of each pair
  bool dense = false;                             // which route was taken
  // The Green's functions of the route taken, energies relative to the pair's shift as in
  // the spectra: pole lists (dense) or chains (Lanczos).
  std::vector<ListOfPoles> poles;
  std::vector<TriDiagonalMatrixType> chains;
  // Dense route with krylovBasis: the eigenstates of H in the Krylov space, one per pole of
  // each pole list and in their order.
  std::vector<WaveFunctionType> eigenstates;
  // Lanczos route with krylovBasis: per pair the NTri Krylov vectors of its chain (empty
  // records where the chain closed early or a vector was dropped).
  std::vector<std::vector<WaveFunctionType>> krylovBases;
  // With tensor: count^2 spectra, spectrum i*count + j the Green's function between starting
  // vectors i and j, and one block form in place of the per-pair forms, energies relative to
  // shift[0]: a block pole list (dense) or a block chain (Lanczos). With krylovBasis on the
  // Lanczos route, the vectors of every block level from level 1 up to the first empty one, each
  // on a basis of its own; on the dense route the eigenstates as without tensor.
  bool tensor = false;
  BlockListOfPoles blockPoles;
  BlockTriDiagonalMatrixType blockChain;
  std::vector<std::vector<WaveFunctionType>> krylovLevels;
};

// 0 when the options can be used; otherwise 1 with the reason in *error: the solver settings
// (ConvergenceSettingsCheck), a negative or not finite Gamma, an Emin or Emax given but not
// finite, a given Emin not below a given Emax, and a given window that cannot hold NE steps
// (EnergyWindowProblem).
int SpectraFromTransitionsCheckOptions(const SpectraFromTransitionsOptions& options, std::string* error);

// Fills result (whatever it held is released first). 0 on success; otherwise result is left
// empty and *error holds the reason: kSpectraFromTransitionsRefused for refused input (options,
// modes that differ between the states, the operators, H and the restrictions, an H that is not
// Hermitian, a window that comes out empty or cannot hold NE steps), kSpectraFromTransitionsFailed for a
// computation that failed (memory, a solver; the part that failed printed its own reason through
// core/Failure.h). Warns on standard output when H is Hermitian only within a tolerance.
constexpr int kSpectraFromTransitionsRefused = 1;
constexpr int kSpectraFromTransitionsFailed = 2;
int SpectraFromTransitions(const OperatorType& H, const std::vector<const OperatorType*>& T,
                           const std::vector<const WaveFunctionType*>& psi,
                           const SpectraFromTransitionsOptions& options, SpectraFromTransitionsResult* result,
                           std::string* error);

// Releases everything the result owns and leaves it empty; freeing twice is harmless.
void FreeSpectraFromTransitionsResult(SpectraFromTransitionsResult* result);
