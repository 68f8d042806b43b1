// Mode densities, occupation histograms and coefficient-size histograms of wave functions.
#include "wavefunction/WaveFunctionDensity.h"

#include <omp.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/Failure.h"
#include "core/ParallelWork.h"
#include "core/Verbosity.h"
#include "wavefunction/Determinant.h"

namespace {

double Weight(const WaveFunctionType& psi, uint32_t k) {
  const double re = WaveFunctionRe(psi, k);
  if (!psi.QComplex) return re * re;
  const double im = WaveFunctionIm(psi, k);
  return re * re + im * im;
}

// The bin of element k's coefficient; NaN and out-of-range quotients go to the last bin.
unsigned Bin(const WaveFunctionType& psi, uint32_t k, double logBase, unsigned count) {
  const double re = WaveFunctionRe(psi, k);
  double q;
  // DBL_MIN keeps the logarithm finite for a zero coefficient. The complex branch takes the log of
  // |c|^2, twice that of |c|, and so divides by 2 * logBase.
  if (psi.QComplex) {
    const double im = WaveFunctionIm(psi, k);
    q = -std::log(re * re + DBL_MIN + im * im) / (2 * logBase);
  } else {
    q = -std::log(std::fabs(re) + DBL_MIN) / logBase;
  }
  // In base 10, 0.05 gives q = 1.3 and bin 1. Truncation goes towards zero, so 5 with q = -0.7
  // still lands in bin 0, while 20 with q = -1.3 goes to the last bin.
  const double t = std::trunc(q);
  // The range is tested on the double, before the cast, because converting a negative, huge or NaN
  // value to unsigned is undefined.
  return (t >= 0 && t < double(count)) ? unsigned(t) : count - 1;
}

}  // namespace

void CalculateDensity(double* values, const WaveFunctionType& psi) {
  const uint32_t F = DeterminantFermionBytes(psi.NFermion);
  for (uint32_t m = 0; m < psi.NFermion + psi.NBoson; ++m) values[m] = 0;
  for (uint32_t k = 1; k <= psi.N; ++k) {
    const double w = Weight(psi, k);
    const unsigned char* det = WaveFunctionDet(psi, k);
    for (uint32_t m = 0; m < psi.NFermion; ++m)
      if (DetFermionOccupied(det, m)) values[m] += w;
    // A boson mode is one byte holding its occupation: weight 0.25 with 3 bosons adds 0.75.
    for (uint32_t b = 0; b < psi.NBoson; ++b) values[psi.NFermion + b] += w * det[F + b];
  }
}

int CalculateOccupationHistogram(double* values, const WaveFunctionType& psi, const uint16_t* modes,
                                 unsigned count) {
  // All modes are checked before values is written, so a refusal leaves the caller's array as it
  // was.
  for (unsigned l = 0; l < count; ++l) {
    if (modes[l] >= psi.NFermion) {
      return FailureIn(1, "CalculateOccupationHistogram", "mode %u is not one of the %u fermion modes",
                       modes[l], psi.NFermion);
    }
  }
  for (unsigned n = 0; n <= count; ++n) values[n] = 0;
  const uint32_t F = DeterminantFermionBytes(psi.NFermion);
  std::vector<unsigned char> mask(F + 1, 0);
  for (unsigned l = 0; l < count; ++l)
    mask[modes[l] >> 3] |= static_cast<unsigned char>(0x80u >> (modes[l] & 7));
  for (uint32_t k = 1; k <= psi.N; ++k) {
    const unsigned char* det = WaveFunctionDet(psi, k);
    unsigned n = 0;
    // For modes 0 and 2 the mask is 0xA0; a determinant 0xE0 keeps 0xA0 of it and gives n = 2. n
    // cannot exceed count, so it stays within the count + 1 entries.
    for (uint32_t b = 0; b < F; ++b) n += unsigned(__builtin_popcount(det[b] & mask[b]));
    values[n] += Weight(psi, k);
  }
  return 0;
}

int CalculatePrefactorHistogram(double* values, const WaveFunctionType& psi, double base, unsigned count) {
  // Written as !(base > 1) so that a NaN base is refused too.
  if (count == 0 || !(base > 1)) {
    return FailureIn(1, "CalculatePrefactorHistogram",
                     "needs at least one bin and a base above 1 (got %u bins, base "
                     "%g)",
                     count, base);
  }
  for (unsigned j = 0; j < count; ++j) values[j] = 0;
  // Without blocks, NBlok - 1 below would wrap.
  if (psi.NBlok == 0) return 0;
  const double logBase = std::log(base);
  const uint32_t last = psi.NBlok - 1;
  // Slots in use in the last block, counting element 0: with blocks of 16384 and N = 20000, last
  // is 1 and the count is 3617, for elements 16384 to 20000.
  const int64_t lastCount = int64_t(psi.N) - (int64_t(last) << kWaveFunctionBlockBits) + 1;
#pragma omp parallel if (ParallelWorth(psi.N))
  {
    // Each thread counts into its own zeroed array, so the loops need no locking.
    double* mine = static_cast<double*>(std::calloc(count, sizeof(double)));
    if (mine == nullptr) AllocFailed();
    const int T = omp_get_num_threads(), t = omp_get_thread_num();
    int64_t first, n;
    WaveFunctionStaticSplit(lastCount, T, t, &first, &n);
    const uint32_t lastBase = last << kWaveFunctionBlockBits;
    for (int64_t s = first; s < first + n; ++s) mine[Bin(psi, lastBase + uint32_t(s), logBase, count)] += 1;
#pragma omp barrier
    // The blocks before the last are full and are shared out whole.
    WaveFunctionStaticSplit(int64_t(last), T, t, &first, &n);
    for (int64_t b = first; b < first + n; ++b)
      for (uint32_t s = 0; s < kWaveFunctionBlockSize; ++s)
        mine[Bin(psi, (uint32_t(b) << kWaveFunctionBlockBits) + s, logBase, count)] += 1;
#pragma omp barrier
#pragma omp critical(AddToHistogram)
    // Threads add their counts one at a time; these are whole numbers, so the order does not
    // change the sums.
    for (unsigned j = 0; j < count; ++j) values[j] += mine[j];
    std::free(mine);
  }
  // The reserved element 0 was counted with the rest.
  values[Bin(psi, 0, logBase, count)] -= 1;
  return 0;
}
