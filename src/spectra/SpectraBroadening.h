// Broadening of spectra by Gaussians and Lorentzians, the Kramers-Kronig transform, moments
// with Lorentzian tails, repair of unphysical imaginary parts, the Fermi energy of a spectrum,
// and small operations on arrays of n+1 doubles. Every width is a full width at half maximum.
#pragma once

#include <cstdint>

#include "spectra/Spectra.h"

// Broadening of Re and Im in place, every output point summed over the whole grid with the
// line shape averaged over seven sub-points of a step. The fixed-width forms do nothing when
// dE > 2 FWHM; they sum by the Toeplitz product (core/ToeplitzProduct.h), in O(NE log NE)
// time, the variable-width forms directly, in O(NE^2). Results: 0, or 1 when the spectrum has
// no values or no positive step.
int BroadenG(SpectraType* s, double FWHM);
int BroadenL(SpectraType* s, double FWHM);
// One width per source point (NE+1 values), each at least dE/2.
int BroadenGvar(SpectraType* s, const double* FWHM);
int BroadenLvar(SpectraType* s, const double* FWHM);

// out = in with a Lorentzian broadening of FWHM replaced by a Gaussian of the same FWHM,
// on the grid of NE intervals from Emin to Emax. Returns 1 (out = in) when the grid or the
// width leaves no frequency to sum over.
int ReplaceLorentzianByGaussian(double Emin, double Emax, uint32_t NE, double FWHM, const double* in,
                                double* out);

// Fills Re and Im with the Lorentzian line of width Gamma at the first moment whose Im
// integrates to the zeroth moment.
void Lorentzian(SpectraType* s);
// Replaces Re by the Hilbert transform of Im (zero outside the grid).
void KramersKronigImToRe(SpectraType* s);

double CalculateZerothMoment(SpectraType* s);
double CalculateFirstMoment(SpectraType* s);
// Zeroth and first moments with the Lorentzian tails outside the grid; both stored.
void CalculateMoment(SpectraType* s);
void ReplaceImWings(SpectraType* s);

// Spread positive (negative) values into their neighbours until the largest is at most 1e-10
// of the largest of the opposite sign. Return 1, leaving the values as they stand, when no
// value of the opposite sign is left to absorb them or the sweeps do not settle; else 0.
int RemovePositiveImPart(SpectraType* s);
int RemoveNegativePart(double* v, uint32_t n);

void MakeGPhysical(SpectraType* s);
void MakeSigmaPhysical(SpectraType* s);

// The energy below which the weight (Lorentzian tail below the grid included) reaches x;
// the last grid energy when the grid holds less than x.
double SpectraCalculateFermiEnergy(SpectraType s, double x);

// Arrays of n+1 doubles, indices 0..n.
double VectorCalculateNorm(const double* v, uint32_t n);
double VectorCalculateIntegral(const double* v, double h, uint32_t n);
void VectorMultiply(double* v, uint32_t n, double x);
void VectorAdd(double* v, const double* w, uint32_t n);
void VectorAddReverse(double* v, const double* w, uint32_t n);
void VectorSubtractReverse(double* v, const double* w, uint32_t n);
void VectorAddMultiplied(double* v, const double* w, uint32_t n, double x);
double VectorDotProduct(const double* v, const double* w, uint32_t n);
