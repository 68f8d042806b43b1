// The cluster Green's function of a DMFT loop: photoemission and inverse photoemission chains
// of the cluster ground state on the impurity orbital, summed into one star.
#pragma once
#include "core/Timing.h"
#include "dmft/DMFTSettings.h"
#include "greens/AndersonMatrix.h"
#include "greens/ListOfPoles.h"
#include "greens/TriDiagonalMatrix.h"
#include "operator/Operator.h"
#include "wavefunction/WaveFunction.h"

// chains[0..3] (owning nothing on entry) get the chains of c_0, c_1, c+_0, c+_1 applied to
// psi, tridiagonalised with HAnd (with DysonPerturbation = 1 through the Dyson Lanczos with the
// four perturbation operators V and chains Vchains), energies measured from <psi|HAnd|psi>, the
// photoemission chains negated; named "Gcluster-Min-Up", "Gcluster-Min-Dn", "Gcluster-Plus-Up",
// "Gcluster-Plus-Dn", with chemical potential mu. The timer "Lanczos Tri Diagonalization" runs
// in timers (when not null). 0, or 1 after a message with no chain owning anything.
int DMFTClusterChains(const DMFTSettings& s, const OperatorType& HAnd, const WaveFunctionType& psi,
                      const OperatorType* V, const TriDiagonalMatrixType* Vchains, double mu,
                      TriDiagonalMatrixType* chains, TimeType* timers);

// Gcl = half the sum of the four chains as pole lists, with the poles moved to mu at fixed mu
// (bit 2 of ChemicalPotentialOptions), symmetrised with bit 2 of SymmetrizationOptions and
// reduced to NGCluster poles; lists[0..3] get the four pole lists. Outputs own nothing on
// entry. 0, or 1 after a message with them owning nothing.
int DMFTClusterPoles(const DMFTSettings& s, const TriDiagonalMatrixType* chains, double mu, ListOfPoles* Gcl,
                     ListOfPoles* lists);

// Gcl (owning nothing on entry) = half the sum of the four chains as poles (poles moved to mu
// at fixed mu, symmetrised with bit 2 of SymmetrizationOptions, reduced to NGCluster poles),
// as a star named "Gcluster" of weight 1. 0, or 1 after a message with Gcl owning nothing.
int CreateGclDMFT(const DMFTSettings& s, const OperatorType& HAnd, const WaveFunctionType& psi,
                  const OperatorType* V, const TriDiagonalMatrixType* Vchains, double mu,
                  AndersonMatrixType* Gcl, TimeType* timers);
