// Diagnostics of a wave function: the occupation of every mode, the weight by the number of
// particles in chosen fermion modes, and a histogram of the orders of magnitude of the
// coefficients. Weights are |c|^2; the function is not normalised here.
#pragma once

#include <cstdint>

#include "wavefunction/WaveFunction.h"

// values[m] for the fermion modes, values[NFermion + b] for the boson modes (weight times
// occupation); NFermion + NBoson doubles owned by the caller.
void CalculateDensity(double* values, const WaveFunctionType& psi);

// values[n] (n = 0..count) = weight of the determinants with exactly n particles in the listed
// fermion modes (a mode listed twice counts once). 0, or 1 after a message when a listed mode
// is not a fermion mode of psi.
int CalculateOccupationHistogram(double* values, const WaveFunctionType& psi, const uint16_t* modes,
                                 unsigned count);

// values[j] (j = 0..count-1) counts the elements whose coefficient has a magnitude from
// base^-(j+1) to base^-j; the last bin also takes magnitudes of base or more and all below
// base^-(count-1). 0, or 1 after a message for count 0 or a base not above 1.
int CalculatePrefactorHistogram(double* values, const WaveFunctionType& psi, double base, unsigned count);
