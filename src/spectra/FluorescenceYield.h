// Fluorescence yield: FY(w) = || T2 1/(w + E0 - H + i Gamma/2) T1 |psi> ||^2 on a grid of
// incident energies, one spectrum (real part FY, imaginary part 0) per emission operator, from
// one Lanczos run of H with its Krylov basis.
#pragma once

#include "operator/Operator.h"
#include "spectra/Spectra.h"
#include "wavefunction/DeterminantRestriction.h"
#include "wavefunction/WaveFunction.h"

// spectra: nT2 caller's records owning no values. Record 0 gives the grid: NE (0: 1000), Emin
// and Emax (exactly kResonantUnset and its negative: an eighth of the pole range beyond the
// lowest and highest pole seen from E0) and Gamma (0: ten grid steps); the settled values stay
// in record 0. On success record t is named "Spectrum t/nT2", has record 0's grid, the pole range of the
// intermediate chain relative to E0, Re[i] = FY(Emin + i dE) for T2[t], Im and the moments 0, ResonantEnergy
// NaN. R (count 0: none) restricts the Krylov vectors of H. Returns 0, or 1 after a message with no record
// owning values: refused arguments, a failed application of T1 or T2, a failed Lanczos run or
// eigen-decomposition, a grid of no width, or memory that could not be had.
int FluorescenceYieldRestricted(OperatorType H, DeterminantRestrictionType R, OperatorType T1,
                                const OperatorType* T2, unsigned nT2, WaveFunctionType psi, double E0,
                                double Epsilon, unsigned NTri, SpectraType* spectra);
// The same without restriction.
int FluorescenceYield(OperatorType H, OperatorType T1, const OperatorType* T2, unsigned nT2,
                      WaveFunctionType psi, double E0, double Epsilon, unsigned NTri, SpectraType* spectra);
