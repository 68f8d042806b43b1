// Resonant two-step spectra by Lanczos chains: for every incident energy w and emission
// operator T2 the final-state Green's function <v_w| 1/(E + E0_2 - H2 + i Gamma2/2) |v_w> of the
// intermediate state v_w = T2 1/(w + E0_1 - H1 + i Gamma1/2) T1 |psi>, as a map of spectra over
// the energy loss E; the fixed-grid form; and the unfinished block forms.
//
// Energies and windows follow the settings record: an energy reference of kResonantUnset is
// <psi|H|psi>/<psi|psi>, and unset windows, point counts and widths are chosen by the rules of
// krylov/ResonantGrid.h and written back into the settings.
#pragma once

#include "greens/TriDiagonalMatrix.h"
#include "groundstate/ConvergenceSettings.h"
#include "operator/Operator.h"
#include "spectra/Spectra.h"
#include "wavefunction/WaveFunction.h"

// <psi|H|psi>, divided by <psi|psi> when that exceeds the double epsilon.
double ResonantEnergyReference(const OperatorType& H, const WaveFunctionType& psi);

// One initial state and one absorption operator. Reads NTri1, NTri2, Epsilon, Restrictions1
// (on T1|psi> and the intermediate Krylov basis), Restrictions2 (on T2|v> and the final chains)
// and both windows of settings. On success *chains and *spectra are new arrays (malloc) of
// (NE1+1) nT2 records, index t (NE1+1) + i for emission operator t and incident energy i, with
// the settled NE1; the spectra are named "Spectrum wres i/NE1 T2 t/nT2", carry their incident
// energy in ResonantEnergy and their final chain's pole range relative to E0_2. Release them
// with FreeResonantChains and FreeResonantSpectra.
// Returns 0, or 1 after a message with *chains and *spectra null and nothing left allocated:
// refused arguments, a failed application of T1, T2 or H, a failed eigen-decomposition, a grid
// that cannot be used (see ResonantSettleGrid) or memory that could not be had.
int ResonantSpectra(OperatorType H1, OperatorType H2, OperatorType T1, const OperatorType* T2, unsigned nT2,
                    WaveFunctionType psi, TriDiagonalMatrixType** chains, SpectraType** spectra, double E0_1,
                    double E0_2, ConvergenceSettingsType* settings);

// The fixed-grid form: for each of the nRes incident energies wres[r] and emission operator t,
// spectra[t][r] (caller's records, owning no values) becomes the final-state spectrum on the grid
// -5 .. 15 with 2000 intervals, named after t, Lorentzian width Gamma2 and a Gaussian of FWHM on
// top. One E0 serves both resolvents. 0, or 1 after a message (the records then own no values).
int ResonantSpectraOrig(OperatorType H1, OperatorType H2, OperatorType T1, const OperatorType* T2,
                        unsigned nT2, WaveFunctionType psi, double E0, double Epsilon, unsigned nRes,
                        SpectraType** spectra, double* wres, double Gamma1, double Gamma2, double FWHM,
                        unsigned NTri1, unsigned NTri2);

// Block forms over all initial states and absorption operators at once: not available. Each
// prints that it is not implemented and returns 1 with *chains and *spectra null.
int ResonantSpectraTensor(OperatorType H1, OperatorType H2, const OperatorType* T1, unsigned nT1,
                          const OperatorType* T2, unsigned nT2, const WaveFunctionType* psi, unsigned npsi,
                          TriDiagonalMatrixType** chains, SpectraType** spectra, double E0_1, double E0_2,
                          ConvergenceSettingsType* settings);
int ResonantSpectraPartialDense(OperatorType H1, OperatorType H2, const OperatorType* T1, unsigned nT1,
                                const OperatorType* T2, unsigned nT2, const WaveFunctionType* psi,
                                unsigned npsi, TriDiagonalMatrixType** chains, SpectraType** spectra,
                                double E0_1, double E0_2, ConvergenceSettingsType* settings);

// Release n chains or spectra and the array that holds them; null is harmless.
void FreeResonantChains(TriDiagonalMatrixType* chains, size_t n);
void FreeResonantSpectra(SpectraType* spectra, size_t n);
