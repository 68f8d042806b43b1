// Spectra as resolvent sums over the poles and residues of a dense eigen-decomposition.
#include "spectra/SpectraFromPoles.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "core/Failure.h"
#include "core/ParallelWork.h"

namespace {

// Narrows sizes for the %u fields of the messages.
unsigned U32(size_t n) {
  return static_cast<unsigned>(n);
}

// The kept poles and residues of a spectrum on points: those below the last point's energy with
// a residue above threshold. 0, or 1 when the residues cannot be computed.
int DominantPoles(double threshold, const std::vector<double>& poles, const std::vector<double>& v,
                  CompactMatrixType* U, const std::vector<mypoint>& points, std::vector<double>& keptPoles,
                  std::vector<double>& keptResidues) {
  // The last point serves as the upper end of the grid, so points must be in ascending energy and
  // must not be empty. Residues are then computed for the first count poles only.
  const unsigned count = GetNumberOfPolesBelowCutoff(poles, points.back().Energy);
  std::vector<double> residues;
  if (CalculateResidues(v, U, count, residues) != 0) return 1;
  return SelectDominantResiduesAndPoles(poles, residues, threshold, keptPoles, keptResidues);
}

// Runs value(m, z) for every point in one region over the points (each point on one thread).
template <class Value>
void OverPoints(double Gamma, double shift, std::vector<mypoint>& points, size_t kept, Value value) {
  // Each call of value may write to its own point m only; that is what lets the loop run without
  // locks. The lists of poles and residues are shared and read.
  const long n = static_cast<long>(points.size());
  const int64_t work = static_cast<int64_t>(points.size()) * static_cast<int64_t>(kept + 1);
#pragma omp parallel for schedule(static) if (ParallelWorth(work))
  // A pole at e therefore appears at the point energy e + shift, with full width Gamma.
  for (long m = 0; m < n; m++) value(m, Cnum(points[m].Energy - shift, Gamma / 2));
}

// Shared body of the two public variants: kAdd chooses at compile time between adding to the
// stored values and replacing them.
template <bool kAdd>
int SpectrumFromPoles(double threshold, double Gamma, double shift, const std::vector<double>& poles,
                      const std::vector<double>& v, CompactMatrixType* U, std::vector<mypoint>& points) {
  // Must come first, since the pole cutoff reads points.back().
  if (points.empty()) return 0;
  std::vector<double> keptPoles, keptResidues;
  if (DominantPoles(threshold, poles, v, U, points, keptPoles, keptResidues) != 0) return 1;
  OverPoints(Gamma, shift, points, keptPoles.size(), [&](long m, Complex16 z) {
    const Complex16 r = Resolvent(z, keptPoles, keptResidues);
    if (kAdd) {
      points[m].Value += r;
    } else {
      points[m].Value = r;
    }
  });
  return 0;
}

}  // namespace

// Counts up to the first pole at or above the cutoff, so the poles must be sorted in ascending
// order. For {0, 1, 3} and cutoff 3 the result is 2, as the comparison is strict.
unsigned GetNumberOfPolesBelowCutoff(const std::vector<double>& poles, double cutoff) {
  unsigned n = 0;
  while (n < poles.size() && poles[n] < cutoff) n++;
  return n;
}

// Residue j is the squared magnitude of the product of row j of U with the real vector v. The rows
// thus play the part of eigenvectors, in the order of the poles. For a row {0.6, 0.8} and v = {1,
// 1} it is 1.4^2 = 1.96. v may be shorter than a row; the remaining columns are then not used.
int CalculateResidues(const std::vector<double>& v, CompactMatrixType* U, unsigned n,
                      std::vector<double>& out) {
  if (U == nullptr || U->Ni < n || U->Nj < v.size() || (n > 0 && !v.empty() && U->Data == nullptr))
    return Failure(
        1,
        "error in CalculateResidues: CompactMatrix has wrong dimensions: Ni = %u Nj = %u\n v.size = "
        "%u\t Nresidues = %u\n",
        U ? U->Ni : 0, U ? U->Nj : 0, U32(v.size()), n);
  out.assign(n, 0.0);
  const double* u = static_cast<const double*>(U->Data);
  const size_t columns = U->Nj;
  for (size_t j = 0; j < n; j++) {
    double re = 0, im = 0;
    if (U->IsComplex) {
      // Complex rows hold Re and Im in turn, so a row spans 2 * columns doubles: with 3 columns,
      // row 1 starts at double 6. The stride is the full width of U, even when v is shorter.
      const double* row = u + 2 * j * columns;
      for (size_t k = 0; k < v.size(); k++) {
        re += row[2 * k] * v[k];
        im += row[2 * k + 1] * v[k];
      }
    } else {
      const double* row = u + j * columns;
      for (size_t k = 0; k < v.size(); k++) re += row[k] * v[k];
    }
    out[j] = re * re + im * im;
  }
  return 0;
}

// Keeps poles and residues paired by pushing both together. The results are appended, so the
// caller passes empty vectors unless it wants to extend a list. The comparison is strict: a
// threshold of 0 still drops residues that are exactly zero.
int SelectDominantResiduesAndPoles(const std::vector<double>& poles, const std::vector<double>& residues,
                                   double threshold, std::vector<double>& outPoles,
                                   std::vector<double>& outResidues) {
  if (poles.size() < residues.size())
    return Failure(1, "error in SelectDominantResiduesAndPoles: poles.size() = %u < %u = residues.size()\n",
                   U32(poles.size()), U32(residues.size()));
  for (size_t i = 0; i < residues.size(); i++) {
    if (residues[i] > threshold) {
      outPoles.push_back(poles[i]);
      outResidues.push_back(residues[i]);
    }
  }
  return 0;
}

// Sums residue / (z - pole) over the residues; poles beyond the last residue are ignored. The
// return value has no room for an error code, so a mismatch gives a message and zero.
Complex16 Resolvent(Complex16 z, const std::vector<double>& poles, const std::vector<double>& residues) {
  if (poles.size() < residues.size()) {
    Failure(0, "error in Resolvent: poles.size() = %u < %u = residues.size()\n", U32(poles.size()),
            U32(residues.size()));
    return Cnum(0, 0);
  }
  Complex16 sum = Cnum(0, 0);
  for (size_t i = 0; i < residues.size(); i++) sum += residues[i] / (z - poles[i]);
  return sum;
}

// Here each pole has its own complex self-energy at this z, which moves the pole by its real part
// and broadens it by its imaginary part.
Complex16 Resolvent(Complex16 z, const std::vector<double>& poles, const std::vector<double>& residues,
                    const std::vector<Complex16>& selfenergy) {
  if (poles.size() < residues.size() || selfenergy.size() < residues.size()) {
    Failure(0, "error in Resolvent: poles.size() = %u < %u = residues.size() !+ %u > selfenergy.size()\n",
            U32(poles.size()), U32(residues.size()), U32(selfenergy.size()));
    return Cnum(0, 0);
  }
  Complex16 sum = Cnum(0, 0);
  for (size_t i = 0; i < residues.size(); i++) sum += residues[i] / (z - poles[i] - selfenergy[i]);
  return sum;
}

// Takes one self-energy curve per pole, read at the point index. It uses the imaginary part alone
// and also sets the real part of each entry it reads to zero in the caller's lists.
Complex16 Resolvent(Complex16 z, const std::vector<double>& poles, const std::vector<double>& residues,
                    std::vector<std::vector<mypoint>>& selfenergy, unsigned index) {
  if (poles.size() < residues.size() || selfenergy.size() != poles.size()) {
    Failure(0, "error in Resolvent: poles.size() = %u < %u = residues.size() !+ %u = selfenergy.size()\n",
            U32(poles.size()), U32(residues.size()), U32(selfenergy.size()));
    return Cnum(0, 0);
  }
  // All lists are checked before the sum starts, so a failure leaves the caller's self-energies
  // unmodified.
  for (size_t i = 0; i < residues.size(); i++) {
    if (selfenergy[i].size() <= index) {
      Failure(0, "error in Resolvent: self-energy list %u has no point %u\n", U32(i), index);
      return Cnum(0, 0);
    }
  }
  Complex16 sum = Cnum(0, 0);
  for (size_t i = 0; i < residues.size(); i++) {
    Complex16& s = selfenergy[i][index].Value;
    s.re = 0;
    sum += residues[i] / (z - poles[i] - Cnum(0, s.im));
  }
  return sum;
}

int PlotSpectrumFromPoles(double threshold, double Gamma, double shift, const std::vector<double>& poles,
                          const std::vector<double>& v, CompactMatrixType* U, std::vector<mypoint>& points) {
  return SpectrumFromPoles<false>(threshold, Gamma, shift, poles, v, U, points);
}

// Adds to the values already stored, so every point must hold a valid Value on entry. Repeated
// calls accumulate the contributions of several vectors v.
int CalcSpectrumFromPolesAdd(double threshold, double Gamma, double shift, const std::vector<double>& poles,
                             const std::vector<double>& v, CompactMatrixType* U,
                             std::vector<mypoint>& points) {
  return SpectrumFromPoles<true>(threshold, Gamma, shift, poles, v, U, points);
}

// The self-energies are indexed by point first and then by kept pole, so entry i belongs to the
// i-th pole that survives the cutoff and the threshold, not to entry i of poles.
int PlotSpectrumFromPoles(double threshold, double Gamma, double shift, const std::vector<double>& poles,
                          const std::vector<double>& v, CompactMatrixType* U, std::vector<mypoint>& points,
                          const std::vector<std::vector<Complex16>>& selfenergies) {
  if (points.empty()) return 0;
  std::vector<double> keptPoles, keptResidues;
  if (DominantPoles(threshold, poles, v, U, points, keptPoles, keptResidues) != 0) return 1;
  if (selfenergies.size() < points.size())
    return Failure(1, "error in PlotSpectrumFromPoles: %u self-energy lists for %u points\n",
                   U32(selfenergies.size()), U32(points.size()));
  // The lengths are verified before the parallel loop, because the function cannot be left with an
  // error code from inside it.
  for (size_t m = 0; m < points.size(); m++)
    if (selfenergies[m].size() < keptPoles.size())
      return Failure(
          1, "error in PlotSpectrumFromPoles: the self-energy list of point %u has %u values for %u poles\n",
          U32(m + 1), U32(selfenergies[m].size()), U32(keptPoles.size()));
  OverPoints(Gamma, shift, points, keptPoles.size(), [&](long m, Complex16 z) {
    points[m].Value = Resolvent(z, keptPoles, keptResidues, selfenergies[m]);
  });
  return 0;
}

// Copies values by index and leaves the energy grid of S alone, so points must already lie on that
// grid. Surplus points are ignored.
int ConvertSpectrum(SpectraType* S, const std::vector<mypoint>& points) {
  // Widened to 64 bits before adding 1, so that the largest NE does not wrap to zero and pass the
  // test.
  if (S == nullptr || static_cast<uint64_t>(S->NE) + 1 > points.size())
    return Failure(1, "error in ConvertSpectrum: %u points for a spectrum of %llu points\n",
                   U32(points.size()), S ? static_cast<unsigned long long>(S->NE) + 1 : 0ULL);
  for (size_t i = 0; i <= S->NE; i++) {
    S->Re[i] = points[i].Value.re;
    S->Im[i] = points[i].Value.im;
  }
  // No moments or tails are computed from the points, so NaN replaces whatever S held before and
  // carries through any arithmetic that uses them.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  S->ZerothMoment = nan;
  S->FirstMoment = nan;
  for (int k = 0; k < 5; k++) S->TailA[k] = S->TailB[k] = nan;
  return 0;
}

// Writes one tab-separated line per point: energy, real part, imaginary part.
void PrintMySpectrum(const std::vector<mypoint>& points) {
  std::printf("Spectrum : \n");
  for (const mypoint& p : points) std::printf("%.12E\t%.12E\t%.12E\n", p.Energy, p.Value.re, p.Value.im);
  std::fflush(stdout);
}
