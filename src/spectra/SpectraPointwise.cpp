// Spectra combined point by point with a number or with another spectrum on one grid.
#include "spectra/SpectraPointwise.h"

#include <algorithm>

namespace {

Complex16 Point(const SpectraType& s, uint32_t k) {
  return Complex16{s.Re[k], s.Im[k]};
}

// A record without values (released, or never filled) contributes none.
bool HasValues(const SpectraType& s) {
  return s.Re != nullptr && s.Im != nullptr;
}

void SetPoint(SpectraType* s, uint32_t k, Complex16 value) {
  s->Re[k] = value.re;
  s->Im[k] = value.im;
}

// (a + ib) / (c + id) written out, without scaling, so that a zero divisor gives non-finite
// values instead of a refusal.
Complex16 Quotient(Complex16 left, Complex16 right) {
  const double a = left.re, b = left.im, c = right.re, d = right.im;
  const double n = c * c + d * d;
  return Complex16{(a * c + b * d) / n, (b * c - a * d) / n};
}

template <class PointFunction>
int MapSpectrum(const SpectraType& s, SpectraType* out, PointFunction value) {
  if (SpectrumAllocate(s, out) != 0) return 1;
  if (!HasValues(s)) return 0;
  for (uint32_t k = 0; k <= s.NE; k++) SetPoint(out, k, value(Point(s, k)));
  return 0;
}

template <class PointFunction>
int ZipSpectra(const SpectraType& left, const SpectraType& right, SpectraType* out, PointFunction value) {
  if (SpectrumAllocate(right, out) != 0) return 1;
  out->EminPole = std::min(left.EminPole, right.EminPole);
  out->EmaxPole = std::max(left.EmaxPole, right.EmaxPole);
  if (!HasValues(left) || !HasValues(right)) return 0;
  // The grids agree (the caller checks); the shorter one still bounds the reads.
  for (uint32_t k = 0; k <= std::min(left.NE, right.NE); k++)
    SetPoint(out, k, value(Point(left, k), Point(right, k)));
  return 0;
}

}  // namespace

bool SpectraSameGrid(const SpectraType& a, const SpectraType& b) {
  return a.NE == b.NE && a.Emin == b.Emin && a.Emax == b.Emax;
}

void SpectrumNumberMinus(double x, SpectraType* s) {
  if (!HasValues(*s)) return;
  for (uint32_t k = 0; k <= s->NE; k++) {
    s->Re[k] = x - s->Re[k];
    s->Im[k] = -s->Im[k];
  }
}

int SpectrumComplexPlus(Complex16 z, const SpectraType& s, SpectraType* out) {
  return MapSpectrum(s, out, [z](Complex16 p) { return Complex16{p.re + z.re, p.im + z.im}; });
}

int SpectrumComplexMinus(Complex16 z, const SpectraType& s, SpectraType* out) {
  return MapSpectrum(s, out, [z](Complex16 p) { return Complex16{z.re - p.re, z.im - p.im}; });
}

int SpectrumComplexOver(Complex16 z, const SpectraType& s, SpectraType* out) {
  return MapSpectrum(s, out, [z](Complex16 p) { return Quotient(z, p); });
}

int SpectrumPowerReal(const SpectraType& s, double x, SpectraType* out) {
  return MapSpectrum(s, out, [x](Complex16 p) { return Cpowd(p, x); });
}

int SpectrumPowerComplex(const SpectraType& s, Complex16 z, SpectraType* out) {
  return MapSpectrum(s, out, [z](Complex16 p) { return Cpow(p, z); });
}

int SpectrumProduct(const SpectraType& left, const SpectraType& right, SpectraType* out) {
  return ZipSpectra(left, right, out, [](Complex16 a, Complex16 b) {
    return Complex16{a.re * b.re - a.im * b.im, a.im * b.re + a.re * b.im};
  });
}

int SpectrumQuotient(const SpectraType& left, const SpectraType& right, SpectraType* out) {
  return ZipSpectra(left, right, out, Quotient);
}
