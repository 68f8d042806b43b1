// Reduced density matrices, orbital basis values in space, and the electron and spin densities.
#include "radial/RealspaceDensity.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "angular/AtomicIndices.h"
#include "angular/SphericalHarmonics.h"
#include "core/Failure.h"
#include "core/ParallelWork.h"
#include "core/TextHelpers.h"
#include "core/ThreadBlock.h"

namespace {

// Within this step of a nucleus the spin densities take the nucleus value.
constexpr double kSpinNucleusStep = 2.220446049250313e-13;

// Element (i, j) of a real or complex matrix.
Complex16 At(const CompactMatrixType& m, size_t i, size_t j) {
  const double* d = static_cast<const double*>(m.Data);
  const size_t k = i * m.Nj + j;
  return m.IsComplex ? Complex16{d[2 * k], d[2 * k + 1]} : Complex16{d[k], 0.0};
}

// A new complex rows/2 x cols/2 matrix whose element (i, j) is reduce(i, j).
template <class Reduce>
CompactMatrixType Reduced(const CompactMatrixType& rho, Reduce&& reduce) {
  CompactMatrixType m{};
  m.Ni = rho.Ni / 2;
  m.Nj = rho.Nj / 2;
  m.IsComplex = 1;
  if (InitCompactMatrix(&m) != 0) {
    FreeCompactMatrix(&m);
    throw std::bad_alloc();
  }
  double* d = static_cast<double*>(m.Data);
  for (size_t i = 0; i < m.Ni; ++i)
    for (size_t j = 0; j < m.Nj; ++j) {
      const Complex16 v = reduce(i, j);
      d[2 * (i * m.Nj + j)] = v.re;
      d[2 * (i * m.Nj + j) + 1] = v.im;
    }
  return m;
}

// A reduced matrix kept as its entries that are not exactly zero; the matrix itself is freed.
struct Entry {
  uint32_t i, j;
  double re, im;
};
std::vector<Entry> NonZero(CompactMatrixType m) {
  std::vector<Entry> entries;
  const double* d = static_cast<const double*>(m.Data);
  for (uint32_t i = 0; i < m.Ni; ++i)
    for (uint32_t j = 0; j < m.Nj; ++j) {
      const size_t k = static_cast<size_t>(i) * m.Nj + j;
      if (d[2 * k] != 0.0 || d[2 * k + 1] != 0.0) entries.push_back({i, j, d[2 * k], d[2 * k + 1]});
    }
  FreeCompactMatrix(&m);
  return entries;
}

// Re sum over the entries of v(i, j) conj(phi_i) phi_j.
double Quadratic(const std::vector<Entry>& entries, const Complex16* phi) {
  double sum = 0.0;
  for (const Entry& e : entries) {
    const Complex16 a = phi[e.i], b = phi[e.j];
    // conj(a) b = (a.re b.re + a.im b.im) + i (a.re b.im - a.im b.re)
    const double re = a.re * b.re + a.im * b.im, im = a.re * b.im - a.im * b.re;
    sum += e.re * re - e.im * im;
  }
  return sum;
}

// What the basis values need of the shells, prepared once per call.
struct Shells {
  const RadialFunctions* functions;
  const std::vector<std::vector<double>>* positions;
  std::vector<double> ranges;
  std::vector<int> l;
  std::vector<double> atNucleus;  // the value of each shell's orbitals at its own nucleus
  size_t count = 0;               // spatial orbitals over all shells
};

// The value of the orbitals of a shell with radial function P(r) = r R(r) at its nucleus: the
// limit of R(r) Y_lm as r goes to 0, that is R(0) Y_00 = P'(0) Y_00 for an s shell and 0 for
// every other (R vanishes there as r^l). A function without a usable slope at 0 gives P(r)/r at
// its first positive knot.
double NucleusValue(const Interpolation::InterpolatingFunction& P, int l) {
  if (l != 0) return 0.0;
  constexpr double kY00 = 0.28209479177387814;
  double slope = P(0.0, 1u);
  if (!std::isfinite(slope)) {
    slope = 0.0;
    for (double x : P.x)
      if (x > 0) {
        slope = P(x) / x;
        break;
      }
  }
  return std::isfinite(slope) ? slope * kY00 : 0.0;
}

Shells Prepare(const RadialFunctions& functions, const std::vector<std::vector<double>>& positions,
               const std::vector<std::vector<unsigned short>>& indexLists) {
  Shells s{&functions, &positions, interpolationRanges(functions), {}, {}, 0};
  for (size_t k = 0; k < indexLists.size(); ++k) {
    const int l = (static_cast<int>(indexLists[k].size()) / 2 - 1) / 2;
    s.l.push_back(l);
    s.atNucleus.push_back(NucleusValue(*functions[k], l));
    s.count += 2 * l + 1;
  }
  return s;
}

void BasisValues(const double* p, const Shells& s, double step, Complex16* out) {
  size_t at = 0;
  for (size_t k = 0; k < s.l.size(); ++k) {
    const int l = s.l[k];
    const std::vector<double>& R = (*s.positions)[k];
    const double dx = p[0] - R[0], dy = p[1] - R[1], dz = p[2] - R[2];
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (d > s.ranges[k]) {
      for (int m = -l; m <= l; ++m) out[at++] = Complex16{0.0, 0.0};
      continue;
    }
    if (d > step / 2) {
      const double P = (*(*s.functions)[k])(d);
      const double theta = std::acos(dz / d), phi = std::atan2(dy, dx);
      for (int m = -l; m <= l; ++m)
        out[at++] = Complex16{P / d * ReSphericalHarmonicY(l, m, theta, phi),
                              P / d * ImSphericalHarmonicY(l, m, theta, phi)};
    } else {
      // Within half a grid step of the nucleus P(d)/d is no longer reliable and the direction is
      // undefined: the orbitals take their limit at the nucleus.
      for (int m = -l; m <= l; ++m) out[at++] = Complex16{s.atNucleus[k], 0.0};
    }
  }
}

// The inputs fit together: one function with knots, one position of three coordinates and one
// index list per shell, and a square density matrix over the shells' spin-orbitals. Anything else
// would read beyond the arrays, so it is refused with a message.
bool Consistent(const char* caller, const CompactMatrixType& rho, const RadialFunctions& functions,
                const std::vector<std::vector<double>>& positions,
                const std::vector<std::vector<unsigned short>>& indexLists) {
  bool ok =
      functions.size() == indexLists.size() && positions.size() == indexLists.size() && rho.Ni == rho.Nj;
  size_t modes = 0;
  for (size_t k = 0; ok && k < indexLists.size(); ++k) {
    const size_t n = indexLists[k].size();
    ok = functions[k] != nullptr && !functions[k]->x.empty() && positions[k].size() >= 3 &&
         n == 2 * (2 * ((n / 2 - 1) / 2) + 1);
    modes += n;
  }
  if (ok && modes == rho.Ni) return true;
  Failure(1,
          "Error in %s: the density matrix, radial functions, orbitals and positions do not fit together\n",
          caller);
  return false;
}

std::vector<std::vector<unsigned short>> IndexLists(const std::vector<std::string>& names) {
  return dictToList(createAtmoicIndicesDict(names), names);
}

}  // namespace

CompactMatrixType densityMatrixNoSpin(const CompactMatrixType& rho) {
  return Reduced(rho,
                 [&](size_t i, size_t j) { return At(rho, 2 * i, 2 * j) + At(rho, 2 * i + 1, 2 * j + 1); });
}

CompactMatrixType densityMatrixSx(const CompactMatrixType& rho) {
  return Reduced(
      rho, [&](size_t i, size_t j) { return (At(rho, 2 * i, 2 * j + 1) + At(rho, 2 * i + 1, 2 * j)) / 2.0; });
}

CompactMatrixType densityMatrixSy(const CompactMatrixType& rho) {
  return Reduced(rho, [&](size_t i, size_t j) {
    const Complex16 d = At(rho, 2 * i, 2 * j + 1) - At(rho, 2 * i + 1, 2 * j);
    return Complex16{-d.im / 2, d.re / 2};
  });
}

CompactMatrixType densityMatrixSz(const CompactMatrixType& rho) {
  return Reduced(
      rho, [&](size_t i, size_t j) { return (At(rho, 2 * i + 1, 2 * j + 1) - At(rho, 2 * i, 2 * j)) / 2.0; });
}

double vecNorm(const std::vector<double>& v) {
  double sum = 0.0;
  for (double x : v) sum += x * x;
  return std::sqrt(sum);
}

std::vector<double> interpolationRanges(const RadialFunctions& functions) {
  std::vector<double> ranges;
  ranges.reserve(functions.size());
  for (const Interpolation::InterpolatingFunction* f : functions) ranges.push_back(f->x.back());
  return ranges;
}

// The names are not read: the index lists carry the sizes of the shells.
std::vector<Complex16> realspaceBasisValuesNoSpin(const std::vector<double>& p,
                                                  const std::vector<std::string>& /*names*/,
                                                  const std::vector<std::vector<double>>& positions,
                                                  const std::vector<double>& ranges,
                                                  const RadialFunctions& functions,
                                                  const std::vector<std::vector<unsigned short>>& indexLists,
                                                  double step) {
  Shells s = Prepare(functions, positions, indexLists);
  s.ranges = ranges;
  std::vector<Complex16> values(s.count);
  BasisValues(p.data(), s, step, values.data());
  return values;
}

std::vector<doubleVecValPair> realspaceElectronDensity(const CompactMatrixType& rho,
                                                       const RadialFunctions& functions,
                                                       const std::vector<std::string>& names,
                                                       const std::vector<std::vector<double>>& positions,
                                                       unsigned N, double D) {
  const std::vector<std::vector<unsigned short>> lists = IndexLists(names);
  if (!Consistent("realspaceElectronDensity", rho, functions, positions, lists)) return {};
  const std::vector<Entry> entries = NonZero(densityMatrixNoSpin(rho));
  const Shells shells = Prepare(functions, positions, lists);
  const size_t n = N, total = n * n * n;
  std::vector<doubleVecValPair> samples(total);
  const double h = D / (N - 1);
  const int64_t work = static_cast<int64_t>(total) * static_cast<int64_t>(shells.count + entries.size() + 1);
  std::atomic<bool> failed{false};
#pragma omp parallel if (ParallelWorth(work))
  {
    const StaticBlock<size_t> block = StaticThreadBlock(n);
    try {
      std::vector<Complex16> phi(shells.count);
      for (size_t ix = block.begin; ix < block.end; ++ix)
        for (size_t iy = 0; iy < n; ++iy)
          for (size_t iz = 0; iz < n; ++iz) {
            const double p[3] = {ix * h - D / 2, iy * h - D / 2, iz * h - D / 2};
            BasisValues(p, shells, h, phi.data());
            doubleVecValPair& sample = samples[(ix * n + iy) * n + iz];
            sample.position.assign(p, p + 3);
            sample.value = Quadratic(entries, phi.data());
          }
    } catch (const std::bad_alloc&) {
      failed = true;
    }
  }
  if (failed) throw std::bad_alloc();
  return samples;
}

double realspaceAutomaticDomain(const RadialFunctions& functions,
                                const std::vector<std::vector<double>>& positions) {
  double range = 0.0, distance = 0.0;
  for (double r : interpolationRanges(functions)) range = std::max(range, r);
  for (const std::vector<double>& R : positions) distance = std::max(distance, vecNorm(R));
  return 2 * (range + distance);
}

std::vector<doubleVecValPair> realspaceElectronDensity(const CompactMatrixType& rho,
                                                       const RadialFunctions& functions,
                                                       const std::vector<std::string>& names,
                                                       const std::vector<std::vector<double>>& positions,
                                                       unsigned N) {
  return realspaceElectronDensity(rho, functions, names, positions, N,
                                  realspaceAutomaticDomain(functions, positions));
}

std::vector<std::vector<double>> realspaceSpinDensityValues(const CompactMatrixType& rho,
                                                            const RadialFunctions& functions,
                                                            const std::vector<std::string>& names,
                                                            const std::vector<std::vector<double>>& positions,
                                                            const std::vector<std::vector<double>>& points) {
  const std::vector<std::vector<unsigned short>> lists = IndexLists(names);
  if (!Consistent("realspaceSpinDensityValues", rho, functions, positions, lists)) return {};
  for (const std::vector<double>& p : points)
    if (p.size() < 3) {
      Failure(1, "Error in realspaceSpinDensityValues: a point has fewer than three coordinates\n");
      return {};
    }
  const std::vector<Entry> sx = NonZero(densityMatrixSx(rho)), sy = NonZero(densityMatrixSy(rho)),
                           sz = NonZero(densityMatrixSz(rho));
  const Shells shells = Prepare(functions, positions, lists);
  std::vector<std::vector<double>> spins(points.size());
  const int64_t work = static_cast<int64_t>(points.size()) *
                       static_cast<int64_t>(shells.count + sx.size() + sy.size() + sz.size() + 1);
  std::atomic<bool> failed{false};
#pragma omp parallel if (ParallelWorth(work))
  {
    const StaticBlock<size_t> block = StaticThreadBlock(points.size());
    try {
      std::vector<Complex16> phi(shells.count);
      for (size_t k = block.begin; k < block.end; ++k) {
        BasisValues(points[k].data(), shells, kSpinNucleusStep, phi.data());
        spins[k] = {Quadratic(sx, phi.data()), Quadratic(sy, phi.data()), Quadratic(sz, phi.data())};
      }
    } catch (const std::bad_alloc&) {
      failed = true;
    }
  }
  if (failed) throw std::bad_alloc();
  return spins;
}
