// Resonant two-step spectra whose intermediate eigenstates carry given complex self-energies:
// for every incident energy w_i and emission operator T2 the final-state Green's function of
// v_i = T2 sum over k of |phi_k><phi_k|T1|psi> / (w_i + E0_1 - e_k - Sigma_k(w_i)), with phi_k, e_k
// the eigenstates of H1 in the Krylov space of T1|psi>. Energy references, windows, grids, names
// and the order of the outputs are those of ResonantSpectra (krylov/ResonantSpectra.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Complex.h"
#include "greens/TriDiagonalMatrix.h"
#include "groundstate/ConvergenceSettings.h"
#include "operator/Operator.h"
#include "spectra/ResonantLanczosSteps.h"
#include "spectra/Spectra.h"
#include "wavefunction/WaveFunction.h"

// What is wrong with a self-energy table Uk[k][i] that should hold at least NTri1 lists (one per
// intermediate eigenstate) of at least NE1 + 1 values (one per incident energy), naming both
// sizes; empty when it fits.
std::string ResonantSelfEnergyTableProblem(const std::vector<std::vector<Complex16>>& Uk, uint32_t NTri1,
                                           uint32_t NE1);

// One initial state and one absorption operator; Uk[k][i] = Sigma_k(w_i) for the intermediate
// eigenstates k (lowest first) and incident points i. No Gamma1 enters the propagator: Gamma1
// only sets an unset NE1. Once NE1 is settled the table is checked as above. On success *chains
// and *spectra are new arrays of (NE1+1) nT2 records as ResonantSpectra makes them (free them
// with FreeResonantChains and FreeResonantSpectra). Returns 0, or 1 after a message with both
// null and nothing left allocated.
int ResonantSpectrumCNSED(OperatorType H1, OperatorType H2, OperatorType T1, const OperatorType* T2,
                          unsigned nT2, WaveFunctionType psi, TriDiagonalMatrixType** chains,
                          SpectraType** spectra, double E0_1, double E0_2, ConvergenceSettingsType* settings,
                          const std::vector<std::vector<Complex16>>& Uk);

// The steps after the intermediate stage (krylov/ResonantLanczosSteps.h) with the table Uk as the
// self-energies of its eigenstates: the table is checked against the settled NTri1 and NE1, then
// the final chains and spectra are made as above. 0, or 1 after a message (outputs null).
int ResonantSpectrumFromTable(ResonantIntermediate* stage, const OperatorType& H2, const OperatorType* T2,
                              unsigned nT2, const WaveFunctionType& psi, ConvergenceSettingsType* settings,
                              const std::vector<std::vector<Complex16>>& Uk, const char* caller,
                              TriDiagonalMatrixType** chains, SpectraType** spectra);
