// The ground-state searches of a DMFT loop: the cluster ground state while an on-site shift of
// the bath (and the chemical potential) is adjusted to the target occupations, while the bath
// occupation is iterated to self-consistency, or while mu is adjusted on a fixed bath.
#pragma once
#include "core/Timing.h"
#include "dmft/DMFTSettings.h"
#include "greens/AndersonMatrix.h"
#include "greens/DoubleChain.h"
#include "greens/ListOfPoles.h"
#include "operator/Operator.h"
#include "wavefunction/WaveFunction.h"

// Convergence thresholds of the occupations.
constexpr double kDMFTShiftSearchZero = 2.220446049250313e-14;
constexpr double kDMFTMuSearchZero = 2.220446049250313e-13;

// One ground-state step: HAnd (owning nothing on entry) is the cluster Hamiltonian of bath
// (cut to NBath + 1 sites and psi fitted to it when fit is set) with shift e; bits 4 and 1 of
// SymmetrizationOptions restrict it to the first bath site and add (1 + |U|) S^2 for the
// ground state, in HAnd itself when modify is set, else only in the solver's copy. psi is
// replaced by the ground state (LanczosGroundState with offset c) and rho (DMFTClusterModes
// doubles) receives its mode densities. 0, or 1 after a message with HAnd owning nothing.
int DMFTClusterGroundState(const DMFTSettings& s, const BADoubleTriDiagonalMatrixType& bath, bool fit,
                           double e, double c, bool modify, WaveFunctionType* psi, OperatorType* HAnd,
                           double* rho, TimeType* timers);
// The fermion modes of the cluster of bath (cut when fit is set).
unsigned DMFTClusterModes(const DMFTSettings& s, const BADoubleTriDiagonalMatrixType& bath, bool fit);

// The histories of the shift search and its next try (k the try just made, 0..49): at k = 0
// the shift moves by -D (|U/2| + |b1|) with D the total occupation minus target and mu stays;
// then fixed mu interpolates the shift at which the total occupation reaches target, free mu
// the common root of both occupations over every try.
struct DMFTShiftHistory {
  double shift[51];
  double impurity[51];
  double total[51];
  double mu[51];
};
void DMFTNextShiftTry(const DMFTShiftHistory& h, unsigned k, bool fixedMu, double U, double b1, double target,
                      double nimp, double* shift, double* mu);

// The searches. Outputs (bath double chain, bath star, HAnd) must own nothing on entry and are
// the caller's after success. 0 also when a search stops at its try limit; 1 after a message
// when a build, a conversion or a ground state fails (outputs then own nothing).
int FindGroundStateFromG0andSigma(const DMFTSettings& s, AndersonMatrixType G0, ListOfPoles Sigma, double* mu,
                                  double nimp, WaveFunctionType* psi, BADoubleTriDiagonalMatrixType* GBathBA,
                                  AndersonMatrixType* GBath, TimeType* timers, double* shift);
// Only at fixed mu (bit 2 of ChemicalPotentialOptions); otherwise 1 after "Not jet implemented".
int FindGroundStateFromG0andSigmaDoubleLoop(const DMFTSettings& s, AndersonMatrixType G0, ListOfPoles Sigma,
                                            double mu, double* nbath, WaveFunctionType* psi,
                                            BADoubleTriDiagonalMatrixType* GBathBA, AndersonMatrixType* GBath,
                                            TimeType* timers);
int FindGroundStateandMu(const DMFTSettings& s, const BADoubleTriDiagonalMatrixType& cut, double* mu,
                         WaveFunctionType* psi, OperatorType* HAnd, TimeType* timers);
