// The arithmetic of spectra read from lists of points: the point record, equidistant energy
// grids given by their ends and step, the test that listed energies lie on such a grid, and
// the weight of a spectrum taken from its imaginary part.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Complex.h"
#include "spectra/Spectra.h"

// One point of a spectrum: its energy and its complex value.
struct mypoint {
  double Energy;
  Complex16 Value;
};

// The number of points floor((Emax - Emin)/dE) + 1 of the grid from Emin in steps of dE up
// to Emax, or -1 when it has none that a spectrum can hold: dE zero or not finite, or a
// count that is negative, not a number or beyond a 32-bit step count. A quotient between
// -1 and 0 gives 0 points.
long long SpectrumGridSize(double Emin, double Emax, double dE);
// Replaces the points with n points at Emin + i dE, i = 0..n-1, of value 0.
void SpectrumGridPoints(double Emin, double dE, long long n, std::vector<mypoint>* points);

// The energy of point k of the grid from Emin in steps of dE (Emin itself for k = 0, also
// when dE is not a number).
double SpectrumGridEnergy(double Emin, double dE, uint32_t k);
// How far a listed energy may lie from its grid point on the grid from Emin to Emax in NE
// steps: NE rounding units of the largest of |Emin|, |Emax| and |Emax - Emin|. Energies
// summed step by step or written as Emin + k dE both stay inside it.
double SpectrumGridTolerance(double Emin, double Emax, uint32_t NE);

// b0 of a spectrum from its values: sqrt(-(dE/pi) times the sum of Im over all points), the
// square root of the weight of -Im/pi; not a number when that sum is positive.
double SpectrumTailB0FromImaginaryPart(const SpectraType& s);
