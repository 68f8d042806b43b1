// Resonant two-step spectra by dense diagonalisation: both Hamiltonians diagonalised once over
// determinant bases the caller supplies, the final-state Lorentzians summed directly, for all
// absorption operators, emission operators and initial states in one call.
#pragma once

#include "groundstate/ConvergenceSettings.h"
#include "operator/Operator.h"
#include "spectra/Spectra.h"
#include "wavefunction/WaveFunction.h"

// basis1 must hold every determinant of T1[u]|psi_p> (closed under H1), basis2 every determinant
// T2 reaches from basis1 (closed under H2); only their determinants and order matter and neither
// is changed. Reads Restrictions1 (on T1|psi>) and both windows of settings and writes the
// settled windows, counts and widths back; an energy reference of kResonantUnset is computed
// per initial state. On success *spectra is a new array (malloc) of (NE1+1) nT2 nT1 npsi
// records, index ((p nT1 + u) nT2 + t)(NE1+1) + i, named "Spectrum wres i/NE1 T2 t/nT2 T1 u/nT1
// psi p/npsi", with ResonantEnergy, the pole range of H2 relative to the state's reference and
// TailB[0] the square root of the weight; release it with FreeResonantSpectra.
// Returns 0, or 1 after a message with *spectra null and nothing left allocated: refused
// arguments (empty bases, states of other modes), a failed operator application, operator
// matrix, eigen-decomposition or product, a grid that cannot be used, or memory.
int ResonantSpectraDense(WaveFunctionType* basis1, WaveFunctionType* basis2, OperatorType H1, OperatorType H2,
                         const OperatorType* T1, unsigned nT1, const OperatorType* T2, unsigned nT2,
                         const WaveFunctionType* psi, unsigned npsi, SpectraType** spectra, double E0_1,
                         double E0_2, ConvergenceSettingsType* settings);
