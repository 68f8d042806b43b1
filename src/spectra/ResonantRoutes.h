// Two-step spectra over lists of operators and states: the choice between the dense and the
// Lanczos route of the resonant spectra, both routes gathered into one list of spectra, and
// the fluorescence yield of every absorption operator and state.
#pragma once

#include <vector>

#include "groundstate/ConvergenceSettings.h"
#include "operator/Operator.h"
#include "spectra/Spectra.h"
#include "wavefunction/WaveFunction.h"

// The dense bases of a resonant calculation: basis1 spans T1|psi> for all T1 and states and is
// closed under H1, basis2 spans T2 basis1 and is closed under H2 (restricted as the settings say).
// Returns true with both filled (basis2 may be empty) when every function made stayed within
// DenseBorder determinants (or forceDense) and every application succeeded; else false with both
// empty. The caller frees the bases.
bool ResonantDenseBases(const OperatorType& H1, const OperatorType& H2,
                        const std::vector<const OperatorType*>& T1,
                        const std::vector<const OperatorType*>& T2,
                        const std::vector<const WaveFunctionType*>& psi,
                        const ConvergenceSettingsType& settings, bool forceDense, WaveFunctionType* basis1,
                        WaveFunctionType* basis2);

// All resonant spectra: nPsi nT1 nT2 (NE1+1) records, appended to *out (the caller owns them and
// frees each with SpectrumFree). The dense route is tried first when forceDense is set or the
// first state holds at most DenseBorder determinants; otherwise, or when its bases grow too
// large, each state (outer) and T1 (inner) gets its own Lanczos run with a fresh copy of the
// settings, and " T1 u/nT1 psi m/nPsi" is appended to the names. On the dense route the settled
// windows are written back to *settings. Returns 0, or 1 when a driver failed (after its
// message), with *out as it was on entry. *dense tells the route taken.
int ResonantSpectraAll(const OperatorType& H1, const OperatorType& H2,
                       const std::vector<const OperatorType*>& T1, const std::vector<const OperatorType*>& T2,
                       const std::vector<const WaveFunctionType*>& psi, ConvergenceSettingsType* settings,
                       double E0_1, double E0_2, bool forceDense, std::vector<SpectraType>* out, bool* dense);

// Fluorescence yield for every T1 (outer), state (inner) and T2: spectra[(k nPsi + l) nT2 + t],
// caller's records owning no values (nT1 nPsi nT2 of them). Each state is shifted by its own
// <psi|H|psi>; the window of the first state of a T1 (settled by the driver) is reused for the
// others of that T1. Reads NTri, Epsilon, Restrictions, Emin, Emax, NE and Gamma of settings.
// Returns 0, or 1 after the driver's message, with no record owning values.
int FluorescenceYieldAll(const OperatorType& H, const std::vector<const OperatorType*>& T1,
                         const std::vector<const OperatorType*>& T2,
                         const std::vector<const WaveFunctionType*>& psi,
                         const ConvergenceSettingsType& settings, SpectraType* spectra);
