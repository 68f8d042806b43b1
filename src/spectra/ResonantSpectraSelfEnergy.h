// Resonant two-step spectra whose intermediate eigenstates share a full self-energy matrix: each
// decay operator V_m with channel energy eps_m gives the block Green's function of H1 from the
// block {V_m phi_k} of the intermediate eigenstates, and the sum of those, evaluated at the
// incident energy less eps_m, couples the eigenstates in the intermediate propagator, which is
// inverted as a matrix at every incident energy.
#pragma once

#include <vector>

#include "greens/TriDiagonalMatrix.h"
#include "groundstate/ConvergenceSettings.h"
#include "operator/Operator.h"
#include "spectra/Spectra.h"
#include "wavefunction/WaveFunction.h"

// One initial state and one absorption operator: v_i = sum over k, k' of |phi_k> [(w_i + E0_1 -
// diag(e) - Sigma(w_i + E0_1) + i Gamma1/2)^-1]_kk' <phi_k'|T1|psi>, with Sigma_kk'(w) = sum over m
// of <phi_k|V_m^dagger (w - eps_m + i Gamma1/2 - H1)^-1 V_m|phi_k'> from block chains of NTriSE
// levels. Energy references, windows, grids, names and the order of the outputs are those of
// ResonantSpectra (krylov/ResonantSpectra.h). Returns 0 with *chains and *spectra new arrays of
// (NE1+1) nT2 records (free them with FreeResonantChains and FreeResonantSpectra), or 1 after a
// message with both null and nothing left allocated.
int ResonantSpectraSelfEnergy(OperatorType H1, OperatorType H2, OperatorType T1, const OperatorType* T2,
                              const std::vector<OperatorType*>& decays, unsigned nT2, WaveFunctionType psi,
                              TriDiagonalMatrixType** chains, SpectraType** spectra, double E0_1, double E0_2,
                              ConvergenceSettingsType* settings, const std::vector<double>& energies,
                              unsigned NTriSE);
