// Isovalue search, surface walk and surface file.
#include "radial/Isosurface.h"

#include <cmath>
#include <fstream>

double findIsosurfaceVal(const std::vector<doubleVecValPair>& samples, double fraction, double step) {
  double sum = 0.0;
  for (const doubleVecValPair& s : samples) sum += s.value;
  const double target = fraction * sum;
  if (sum <= target) return 0.0;
  double t = 0.0;
  for (;;) {
    t += step;
    double above = 0.0;
    for (const doubleVecValPair& s : samples)
      if (s.value > t) above += s.value;
    if (above <= target) return t;
  }
}

double findIsosurfaceVal(const std::vector<doubleVecValPair>& samples, double fraction) {
  return findIsosurfaceVal(samples, fraction, 0.01);
}

int IsosurfaceSearchRefusal(const std::vector<doubleVecValPair>& samples, double fraction, double step) {
  if (!(fraction >= 0)) return 1;
  if (!(step > 0) || std::isinf(step)) return 2;
  double sum = 0.0, largest = 0.0;
  for (const doubleVecValPair& s : samples) {
    sum += s.value;
    if (s.value > largest) largest = s.value;
  }
  const double target = fraction * sum;
  if (sum <= target) return 0;
  // Past the largest value no sample lies above t, so the search ends there if the target is
  // not negative; t climbs to it when every step moves t, which holds up there if it does at the top.
  if (!(target >= 0)) return 4;
  if (largest + step == largest) return 3;
  return 0;
}

unsigned IsosurfaceGridSize(size_t count) {
  // The cube root may come out slightly low for a perfect cube; count + 1 lifts it over the edge.
  return static_cast<unsigned>(std::pow(static_cast<double>(count) + 1.0, 0.3333333333333333));
}

std::vector<std::vector<double>> isosurface(const std::vector<doubleVecValPair>& samples, double v) {
  std::vector<std::vector<double>> points;
  const size_t N = IsosurfaceGridSize(samples.size());
  if (N < 2) return points;
  const size_t strides[3] = {N * N, N, 1};
  for (size_t ix = 0; ix + 1 < N; ++ix)
    for (size_t iy = 0; iy + 1 < N; ++iy)
      for (size_t iz = 0; iz + 1 < N; ++iz) {
        const size_t c = ix * N * N + iy * N + iz;
        const double u = samples[c].value;
        for (size_t stride : strides) {
          const double w = samples[c + stride].value;
          if ((u < v && v < w) || (w < v && v < u))
            points.push_back(vecAverage(samples[c].position, samples[c + stride].position, u, w, v));
        }
      }
  return points;
}

std::vector<double> vecAverage(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> mean(a.size());
  for (size_t i = 0; i < a.size(); ++i) mean[i] = (a[i] + b[i]) / 2;
  return mean;
}

std::vector<double> vecAverage(const std::vector<double>& a, const std::vector<double>& b, double va,
                               double vb, double v) {
  if (va == vb) return vecAverage(a, b);
  std::vector<double> point(a.size());
  for (size_t i = 0; i < a.size(); ++i) point[i] = ((v - va) * b[i] + (vb - v) * a[i]) / (vb - va);
  return point;
}

int saveIsosurface(const std::vector<std::vector<double>>& points,
                   const std::vector<std::vector<double>>& spins, const char* path) {
  std::ofstream file(path, std::ios::out | std::ios::trunc);
  if (!file) return 1;
  file << "# x\t\t\ty\t\t\tz\t\t\t";
  if (!spins.empty()) file << " Sx\t\t\tSy\t\t\tSz\t\t\t";
  file << std::endl;
  for (size_t k = 0; k < points.size(); ++k) {
    for (double x : points[k]) file << x << "\t";
    if (!spins.empty())
      for (double s : spins[k]) file << s << "\t";
    file << std::endl;
  }
  return file ? 0 : 1;
}
