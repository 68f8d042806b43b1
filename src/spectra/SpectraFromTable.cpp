// Spectra read from lists of points: grids, the equidistance tolerance and the weight.
#include "spectra/SpectraFromTable.h"

#include <algorithm>
#include <cmath>

namespace {

// A spectrum counts its steps in 32 bits, so it holds at most 2^32 points.
constexpr double kMostPoints = 4294967296.0;
constexpr double kRoundingUnit = 2.220446049250313e-16;  // 2^-52

}  // namespace

long long SpectrumGridSize(double Emin, double Emax, double dE) {
  if (dE == 0 || !std::isfinite(dE)) return -1;
  const double count = std::floor((Emax - Emin) / dE) + 1;
  // Written so that a count that is not a number fails the test as well.
  if (!(count >= 0 && count <= kMostPoints)) return -1;
  return static_cast<long long>(count);
}

void SpectrumGridPoints(double Emin, double dE, long long n, std::vector<mypoint>* points) {
  points->assign(static_cast<size_t>(std::max(n, 0LL)), mypoint{0.0, Complex16{0.0, 0.0}});
  for (size_t i = 0; i < points->size(); i++) (*points)[i].Energy = Emin + static_cast<double>(i) * dE;
}

double SpectrumGridEnergy(double Emin, double dE, uint32_t k) {
  return k == 0 ? Emin : Emin + k * dE;
}

double SpectrumGridTolerance(double Emin, double Emax, uint32_t NE) {
  const double scale = std::max({std::fabs(Emin), std::fabs(Emax), std::fabs(Emax - Emin)});
  return NE * kRoundingUnit * scale;
}

double SpectrumTailB0FromImaginaryPart(const SpectraType& s) {
  double sum = 0;
  for (uint32_t k = 0; k <= s.NE; k++) sum += s.Im[k];
  return std::sqrt(-(s.dE / M_PI) * sum);
}
