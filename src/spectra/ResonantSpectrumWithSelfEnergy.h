// Resonant two-step spectra whose final states decay: the intermediate states keep the Lorentzian
// width Gamma1, while every final eigenstate chi_l of a final chain carries the decay width of
// its decays, through groups of operators, into further states plus an electron in a continuum
// channel. The final Green's function is the pole sum over the eigenstates of each chain,
// G(E) = sum over l of r_l / (E + E0_2 - eps_l + i Gamma2/2 - i Im Sigma_l(E + E0_2)).
#pragma once

#include <vector>

#include "greens/TriDiagonalMatrix.h"
#include "groundstate/ConvergenceSettings.h"
#include "operator/Operator.h"
#include "spectra/Spectra.h"
#include "wavefunction/WaveFunction.h"

// groups[g] are the decay operators of group g; coefficients[g][a] holds one coefficient per
// operator of group g for channel a, energies[g][a] that channel's energy. width is the full
// width of the self-energy's Lorentzians; 0 asks for 6 |c_00 - c_01| from the first two channel
// energies of the first group (not used, and not needed, without groups).
//
// Energy references, the intermediate chain, windows, grids, names and the order of the outputs
// are those of ResonantSpectra (krylov/ResonantSpectra.h); the final chains are built with their
// Krylov bases so that their eigenstates exist as many-body states. The spectra carry the values
// of the pole sum and not-a-number moments and tails. Returns 0 with *chains and *spectra new
// arrays of (NE1+1) nT2 records (free them with FreeResonantChains and FreeResonantSpectra);
// -1 when Restrictions2 is set, which this driver cannot apply; 1 after a message on any other
// failure. On -1 and 1 both are null and nothing is left allocated.
int ResonantSpectrumWithSelfEnergy(OperatorType H1, OperatorType H2, OperatorType T1, const OperatorType* T2,
                                   const std::vector<std::vector<OperatorType>>& groups,
                                   const std::vector<std::vector<std::vector<double>>>& coefficients,
                                   unsigned nT2, WaveFunctionType psi, TriDiagonalMatrixType** chains,
                                   SpectraType** spectra, double E0_1, double E0_2,
                                   ConvergenceSettingsType* settings,
                                   const std::vector<std::vector<double>>& energies, double width);

// The width of the self-energy's Lorentzians: width itself when it is not 0, else 6 |c_00 - c_01|.
// 0, or 1 after a message naming caller when the automatic width cannot be had (fewer than two
// channel energies in the first group, or two equal ones). Without groups the width is not used
// and an unset one is left at 0.
int ResonantSelfEnergyWidth(const std::vector<std::vector<double>>& energies, double width,
                            const char* caller, double* out);
