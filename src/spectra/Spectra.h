// The spectrum on an equidistant energy grid, the named group of spectra, and their
// creation, copying, release and point-by-point arithmetic.
#pragma once

#include <cstdint>

// A complex function sampled at Emin + i dE, i = 0..NE, with the numbers that tell where it
// came from. The record owns Re and Im (NE+1 doubles each).
struct SpectraType {
  char Name[256];
  uint32_t NE;  // number of grid intervals: the grid has NE+1 points
  double* Re;
  double* Im;
  double Emin;
  double Emax;
  double dE;
  double EminPole;  // energy range that holds the poles
  double EmaxPole;
  double Gamma;  // Lorentzian FWHM; producers evaluate at E + i Gamma/2
  double ZerothMoment;
  double FirstMoment;
  double TailA[5];        // chain onsite energies a[0..4] minus the shift
  double TailB[5];        // chain couplings b[0..4]; TailB[0]^2 is the total weight
  double ResonantEnergy;  // incident energy of a two-step spectrum, NaN otherwise
};

// A named group of spectra; owns its records, their values and its name.
struct SpectraTypeArray {
  uint32_t N;
  SpectraType* Spectra;
  char* Name;
};

// Gives out the template's grid, name, pole range, Gamma and ResonantEnergy, zero moments
// and tails, and fresh zeroed arrays of NE+1 points. out may be the template itself.
int SpectrumAllocate(SpectraType templ, SpectraType* out);
// Releases the arrays and leaves the record empty; freeing twice is harmless.
void SpectrumFree(SpectraType* s);
// dst must already hold arrays of at least src.NE+1 points.
void CopySpectra(SpectraType src, SpectraType* dst);
// Deep copy. On failure what was built stays in dst; FreeSpectraTypeArray releases it.
int CopySpectraArray(SpectraTypeArray* src, SpectraTypeArray* dst);
// Releases every spectrum, the records and the name; freeing twice is harmless.
void FreeSpectraTypeArray(SpectraTypeArray* a);

int SpectraScalarMultiply(SpectraType* s, double re, double im);
int SpectraScalarAdd(SpectraType* s, double re, double im);
int AvverageSpectra(SpectraType* A, SpectraType* B);
SpectraType* SwapSpectra(SpectraType* A, SpectraType* B);
int MixSpectra(SpectraType* A, SpectraType B, double x);
int AddMultipliedSpectra(SpectraType* A, SpectraType B, double re, double im);
// True when B lies on A's grid within rounding: the same NE, and Emin and Emax within
// 2.22e-16 |A.Emax - A.Emin| (plus the smallest normal number) of A's.
bool SpectraGridsAgree(const SpectraType& A, const SpectraType& B);
// AddMultipliedSpectra when SpectraGridsAgree; otherwise prints the two grids and returns 1.
int SafeAddMultipliedSpectra(SpectraType* A, SpectraType B, double re, double im);
int SubtractSpectra(SpectraType* A, SpectraType B);
int SetSpectraToZero(SpectraType* s);
// L2 distance of the imaginary parts on A's grid; -1 when B has fewer points than A.
double CalcualteError(SpectraType A, SpectraType B);
