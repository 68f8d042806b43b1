// Spectra combined point by point with a number or with another spectrum on the same grid: the
// differences, products, quotients and powers of spectra treated as complex functions of energy.
#pragma once

#include "core/Complex.h"
#include "spectra/Spectra.h"

// True when the two spectra have the same number of points and exactly the same first and
// last energy, so that their points pair up one by one.
bool SpectraSameGrid(const SpectraType& a, const SpectraType& b);

// Every value p becomes x - p, in place; name, grid, moments and tail stay (the integral too).
void SpectrumNumberMinus(double x, SpectraType* s);

// Each function below makes out a fresh spectrum (SpectrumAllocate: the template's name and
// grid, zero moments and tail, so a zero integral) and fills its values; out must hold no
// arrays yet. They return 0, or 1 when the arrays cannot be had (out then holds none).

// p + z at every point p of s; template s.
int SpectrumComplexPlus(Complex16 z, const SpectraType& s, SpectraType* out);
// z - p at every point p of s; template s.
int SpectrumComplexMinus(Complex16 z, const SpectraType& s, SpectraType* out);
// z / p at every point p of s; template s. A zero point gives non-finite values.
int SpectrumComplexOver(Complex16 z, const SpectraType& s, SpectraType* out);
// p^x (Cpowd) at every point p of s; template s.
int SpectrumPowerReal(const SpectraType& s, double x, SpectraType* out);
// p^z (Cpow, principal value) at every point p of s; template s.
int SpectrumPowerComplex(const SpectraType& s, Complex16 z, SpectraType* out);
// left * right point by point; template right, pole range covering both. The grids must
// agree (SpectraSameGrid); the caller checks.
int SpectrumProduct(const SpectraType& left, const SpectraType& right, SpectraType* out);
// left / right point by point, otherwise as SpectrumProduct.
int SpectrumQuotient(const SpectraType& left, const SpectraType& right, SpectraType* out);
