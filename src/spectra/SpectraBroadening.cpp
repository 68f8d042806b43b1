// Broadening, the Kramers-Kronig transform, moments and repairs of spectra on their grids.
#include "spectra/SpectraBroadening.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "core/ParallelWork.h"
#include "core/ToeplitzProduct.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFwhmPerSigma = 2.3548200450309493;  // 2 sqrt(2 ln 2)
constexpr double kSqrt2Pi = 2.5066282746310002;
constexpr double kFourLn2 = 2.772588722239781;
constexpr double kSevenPi = 21.991148575128552;
// A repair that has not settled after this many sweeps never will (the values of the
// opposite sign cannot absorb what is to be removed).
constexpr unsigned kMaxRepairSweeps = 100000;
// Beyond this many grid lengths the smoothed Lorentzian tail has no weight left on the grid.
constexpr double kMaxTailLengths = 64;

bool HasGrid(const SpectraType& s) {
  return s.Re != nullptr && s.Im != nullptr && s.dE > 0;
}

// Gaussian line shape averaged over seven sub-points of a step, times dE.
double GaussKernel(double d, double dE, double sigma) {
  const double twoSigma2 = 2 * sigma * sigma;
  double sum = 0;
  for (int k = -3; k <= 3; k++) {
    const double x = (d + k / 7.0) * dE;
    sum += std::exp(-x * x / twoSigma2);
  }
  return dE / (sigma * kSqrt2Pi) * sum / 7.0;
}

// Lorentzian line shape averaged over seven sub-points of a step, times dE.
double LorentzKernel(double d, double dE, double fwhm) {
  double sum = 0;
  for (int k = -3; k <= 3; k++) {
    const double x = (d + k / 7.0) * dE;
    sum += 1.0 / (4 * x * x + fwhm * fwhm);
  }
  return 2 * fwhm * dE / kSevenPi * sum;
}

// New Re and Im as sums over the whole grid with a kernel of the offset i - j only; the
// table of the kernel is made once, the sums go through the Toeplitz product.
template <class Kernel>
void BroadenFixed(SpectraType* s, Kernel kernel) {
  const long n = long(s->NE) + 1;
  std::vector<double> table(2 * n - 1);
#pragma omp parallel for schedule(static) if (ParallelWorth(2 * n - 1))
  for (long d = 0; d < 2 * n - 1; d++) table[d] = kernel(double(d - (n - 1)));
  ToeplitzProduct(table.data(), size_t(n), s->Re, s->Im, s->Re, s->Im);
}

// New Re and Im with a kernel that depends on the width of the source point.
template <class Kernel>
void BroadenVariable(SpectraType* s, const double* fwhm, Kernel kernel) {
  const long n = long(s->NE) + 1;
  std::vector<double> width(n), re(n), im(n);
  for (long j = 0; j < n; j++) width[j] = fwhm[j] >= s->dE / 2 ? fwhm[j] : s->dE / 2;
#pragma omp parallel for schedule(static) if (ParallelWorth(int64_t(n) * n))
  for (long i = 0; i < n; i++) {
    double r = 0, m = 0;
    for (long j = 0; j < n; j++) {
      const double k = kernel(double(i - j), width[j]);
      r += k * s->Re[j];
      m += k * s->Im[j];
    }
    re[i] = r;
    im[i] = m;
  }
  for (long i = 0; i < n; i++) {
    s->Re[i] = re[i];
    s->Im[i] = im[i];
  }
}

double SmoothingSigma(const SpectraType& s) {
  const double sigma = 10 * (s.EmaxPole - s.EminPole) / kFwhmPerSigma;
  // A single pole (or an unset range) gives no width: smooth over one step instead.
  return sigma > 0 ? sigma : s.dE;
}

// The imaginary part convolved with a normalised Gaussian of the given sigma.
std::vector<double> SmoothedIm(const SpectraType& s, double sigma) {
  const long n = long(s.NE) + 1;
  std::vector<double> table(2 * n - 1), out(n);
  const double norm = s.dE / (sigma * kSqrt2Pi);
#pragma omp parallel for schedule(static) if (ParallelWorth(2 * n - 1))
  for (long d = 0; d < 2 * n - 1; d++) {
    const double x = double(d - (n - 1)) * s.dE;
    table[d] = norm * std::exp(-x * x / (2 * sigma * sigma));
  }
  ToeplitzProduct(table.data(), size_t(n), s.Im, nullptr, out.data(), nullptr);
  return out;
}

// Vertex of the parabola through the smallest smoothed value and its neighbours; at the
// ends of the grid (or on a flat stretch) the grid point itself.
double ParabolaVertex(const SpectraType& s, const std::vector<double>& v) {
  size_t p = 0;
  for (size_t i = 1; i < v.size(); i++)
    if (v[i] < v[p]) p = i;
  double offset = 0;
  if (p > 0 && p + 1 < v.size()) {
    const double denominator = 2 * v[p - 1] - 4 * v[p] + 2 * v[p + 1];
    if (denominator != 0) offset = (v[p - 1] - v[p + 1]) / denominator;
  }
  return s.Emin + s.dE * (double(p) + offset);
}

bool InsidePoleRange(const SpectraType& s, double e) {
  return e >= s.EminPole && e <= s.EmaxPole;
}

// Splits every positive value in halves between its neighbours and pushes positive values
// at the ends inward, until what is left is negligible beside the most negative value.
int RemovePositiveValues(double* v, uint32_t n) {
  if (n == 0) return v[0] > 0 ? 1 : 0;
  std::vector<double> old(size_t(n) + 1);
  for (unsigned sweep = 0;; sweep++) {
    double largest = v[0], smallest = v[0];
    for (uint32_t i = 1; i <= n; i++) {
      if (v[i] > largest) largest = v[i];
      if (v[i] < smallest) smallest = v[i];
    }
    if (!(largest * 1e10 > -smallest)) return 0;
    if (smallest >= 0 || sweep == kMaxRepairSweeps) return 1;
    for (int pass = 0; pass < 2; pass++) {
      old.assign(v, v + size_t(n) + 1);
      for (uint32_t k = 0; k <= n; k++) {
        double value = (k >= 1 && k < n && old[k] > 0) ? 0.0 : old[k];
        if (k >= 2 && old[k - 1] > 0) value += 0.5 * old[k - 1];
        if (k + 1 < n && old[k + 1] > 0) value += 0.5 * old[k + 1];
        v[k] = value;
      }
      for (uint32_t k = 0; k < n && v[k] > 0; k++) {
        v[k + 1] += v[k];
        v[k] = 0;
      }
      for (uint32_t k = n; k > 0 && v[k] > 0; k--) {
        v[k - 1] += v[k];
        v[k] = 0;
      }
    }
  }
}

}  // namespace

int BroadenG(SpectraType* s, double FWHM) {
  if (!HasGrid(*s)) return 1;
  if (!(2 * FWHM >= s->dE)) return 0;
  const double sigma = FWHM / kFwhmPerSigma, dE = s->dE;
  BroadenFixed(s, [=](double d) { return GaussKernel(d, dE, sigma); });
  return 0;
}

int BroadenL(SpectraType* s, double FWHM) {
  if (!HasGrid(*s)) return 1;
  if (!(2 * FWHM >= s->dE)) return 0;
  const double dE = s->dE;
  BroadenFixed(s, [=](double d) { return LorentzKernel(d, dE, FWHM); });
  return 0;
}

int BroadenGvar(SpectraType* s, const double* FWHM) {
  if (!HasGrid(*s) || FWHM == nullptr) return 1;
  const double dE = s->dE;
  BroadenVariable(s, FWHM, [=](double d, double w) { return GaussKernel(d, dE, w / kFwhmPerSigma); });
  return 0;
}

int BroadenLvar(SpectraType* s, const double* FWHM) {
  if (!HasGrid(*s) || FWHM == nullptr) return 1;
  const double dE = s->dE;
  BroadenVariable(s, FWHM, [=](double d, double w) { return LorentzKernel(d, dE, w); });
  return 0;
}

int ReplaceLorentzianByGaussian(double Emin, double Emax, uint32_t NE, double FWHM, const double* in,
                                double* out) {
  const double range = Emax - Emin;
  const double frequencies = 18 * range / FWHM;
  if (NE == 0 || !(range > 0) || !(FWHM > 0) || !(frequencies >= 1) || frequencies > 1e9) {
    for (uint32_t i = 0; i <= NE; i++) out[i] = in[i];
    return 1;
  }
  const long M = long(frequencies), n = long(NE) + 1;
  const double dE = range / NE, df = (6 / FWHM) / M;
  std::vector<double> C(M + 1), S(M + 1);
  // Both transforms evaluate a sine and a cosine for every pair of frequency and grid point.
  const bool parallel = ParallelWorth(int64_t(M + 1) * n);
#pragma omp parallel for schedule(static) if (parallel)
  for (long l = 0; l <= M; l++) {
    const double f = -3 / FWHM + l * df;
    double c = 0, sn = 0;
    for (long j = 0; j < n; j++) {
      const double phase = 2 * kPi * f * (Emin + j * dE);
      c += in[j] * std::cos(phase);
      sn -= in[j] * std::sin(phase);
    }
    // Divide by the transform of the Lorentzian, multiply by that of the Gaussian.
    const double pwf = kPi * FWHM * f;
    const double factor = dE * std::exp(kPi * FWHM * std::fabs(f) - pwf * pwf / kFourLn2);
    C[l] = c * factor;
    S[l] = sn * factor;
  }
#pragma omp parallel for schedule(static) if (parallel)
  for (long i = 0; i < n; i++) {
    const double e = Emin + i * dE;
    double sum = 0;
    for (long l = 0; l <= M; l++) {
      const double phase = 2 * kPi * (-3 / FWHM + l * df) * e;
      sum += std::cos(phase) * C[l] - std::sin(phase) * S[l];
    }
    out[i] = df * sum;
  }
  return 0;
}

void Lorentzian(SpectraType* s) {
  if (s->Re == nullptr || s->Im == nullptr) return;
  const double halfGamma = s->Gamma / 2;
  for (uint32_t i = 0; i <= s->NE; i++) {
    const double x = s->Emin + i * s->dE - s->FirstMoment;
    const double q = kPi * (x * x + halfGamma * halfGamma);
    // Signed so that Im integrates to the zeroth moment, as the moments measure it; for a
    // zeroth moment of -pi w this is w / (E - M1 + i Gamma/2). At the pole of an unbroadened
    // line (q = 0) the sampled value is left at 0.
    s->Re[i] = q > 0 ? -s->ZerothMoment * x / q : 0.0;
    s->Im[i] = q > 0 ? s->ZerothMoment * halfGamma / q : 0.0;
  }
}

void KramersKronigImToRe(SpectraType* s) {
  if (s->Re == nullptr || s->Im == nullptr) return;
  // Im sits at NE+1..2NE+1 of a periodic grid three times as long, zeros elsewhere.
  const long n = long(s->NE) + 1, P = 3 * n;
  std::vector<double> cosTable(P), sinTable(P), C(P), S(P);
  for (long m = 0; m < P; m++) {
    cosTable[m] = std::cos(2 * kPi * double(m) / double(P));
    sinTable[m] = std::sin(2 * kPi * double(m) / double(P));
  }
  const double* im = s->Im;
  // Both transforms are a multiply-add from the tables for every pair of points.
  const bool parallel = ParallelWorth(StreamWork(int64_t(P) * n));
#pragma omp parallel for schedule(static) if (parallel)
  for (long l = 0; l < P; l++) {
    double c = 0, sn = 0;
    long m = long((unsigned long long)(l) * (unsigned long long)(n) % (unsigned long long)(P));
    for (long j = 0; j < n; j++) {  // m = l (n + j) mod P
      c += im[j] * cosTable[m];
      sn += im[j] * sinTable[m];
      m += l;
      if (m >= P) m -= P;
    }
    // Negative frequencies change sign: the transform multiplies by -i sign(frequency).
    const double sign = l > (P - 1) / 2 ? -1.0 : 1.0;
    C[l] = sign * c;
    S[l] = sign * sn;
  }
  double* re = s->Re;
#pragma omp parallel for schedule(static) if (parallel)
  for (long i = 0; i < n; i++) {
    double sum = 0;
    const long step = n + i;  // below P
    long m = 0;
    for (long l = 0; l < P; l++) {  // m = l (n + i) mod P
      sum += S[l] * cosTable[m] - C[l] * sinTable[m];
      m += step;
      if (m >= P) m -= P;
    }
    re[i] = sum / double(P);
  }
}

double CalculateZerothMoment(SpectraType* s) {
  if (s->Im == nullptr) return 0;
  s->ZerothMoment = VectorCalculateIntegral(s->Im, s->dE, s->NE);
  return s->ZerothMoment;
}

double CalculateFirstMoment(SpectraType* s) {
  if (!HasGrid(*s)) return s->FirstMoment;
  const std::vector<double> smooth = SmoothedIm(*s, SmoothingSigma(*s));
  double first = ParabolaVertex(*s, smooth);
  if (!InsidePoleRange(*s, first)) {
    first = (s->EmaxPole + s->EminPole) / 2;
    std::printf(
        "WARNING\nFirst moment could not be determined; placed it inbetween EmaxPole and "
        "EminPole\n");
  }
  s->FirstMoment = first;
  return first;
}

void CalculateMoment(SpectraType* s) {
  if (!HasGrid(*s)) return;
  const double sigma = SmoothingSigma(*s);
  std::vector<double> smooth = SmoothedIm(*s, sigma);
  double M1 = ParabolaVertex(*s, smooth);
  if (!InsidePoleRange(*s, M1)) {
    std::printf("WARNING\nFirst moment outside range EmaxPole and EminPole\n");
    std::printf("EminPole       =%22.15E\n", s->EminPole);
    std::printf("EmaxPole       =%22.15E\n", s->EmaxPole);
    std::printf("FirstMoment old=%22.15E\n", M1);
    M1 = (s->EmaxPole + s->EminPole) / 2;
    std::printf("FirstMoment new=%22.15E\n", M1);
  }
  const double gamma = s->Gamma, emin = s->Emin, emax = s->Emax, dE = s->dE;
  const double integral = VectorCalculateIntegral(s->Im, dE, s->NE);
  // The in-window integral scaled to the full weight of a Lorentzian of width Gamma at M1.
  double Z = integral;
  if (gamma > 0) {
    const double window = std::atan(2 * (M1 - emin) / gamma) + std::atan(2 * (emax - M1) / gamma);
    if (window > 0) Z = kPi / window * integral;
  }
  s->ZerothMoment = Z;

  // Smoothed Lorentzian tail beyond the far end of the grid, up to the mirror of the near end.
  if (gamma > 0 && Z != 0 && std::isfinite(M1)) {
    const double c = (sigma * kSqrt2Pi / dE) * (2 * kPi / (Z * gamma));
    const double center = (emax + emin) / 2;
    const double direction = M1 > center ? 1.0 : (M1 < center ? -1.0 : 0.0);
    const double start = direction > 0 ? emax : emin;
    const double stop = direction > 0 ? 2 * M1 - emin : 2 * M1 - emax;
    const double maxPoints = kMaxTailLengths * (double(s->NE) + 1);
    std::vector<double> energy, lorentz;
    for (double k = 1; direction != 0 && k <= maxPoints; k++) {
      const double E = start + direction * k * dE;
      if (direction > 0 ? !(E < stop) : !(E > stop)) break;
      energy.push_back(E);
      lorentz.push_back(c * ((E - M1) * (E - M1) + gamma * gamma / 4));
    }
    const long n = long(smooth.size()), tail = long(energy.size());
#pragma omp parallel for schedule(static) if (ParallelWorth(int64_t(n) * tail))
    for (long j = 0; j < n; j++) {
      const double e = emin + j * dE;
      double add = 0;
      for (long t = 0; t < tail; t++) {
        const double x = e - energy[t];
        add += std::exp(-x * x / (2 * sigma * sigma)) / lorentz[t];
      }
      smooth[j] += add;
    }
  }
  double first = ParabolaVertex(*s, smooth);
  if (!InsidePoleRange(*s, first)) {
    first = (s->EmaxPole + s->EminPole) / 2;
    std::printf("WARNING\n");
  }
  s->FirstMoment = first;
}

void ReplaceImWings(SpectraType* s) {
  if (s->Im == nullptr) return;
  const double Z = s->ZerothMoment, M1 = s->FirstMoment, halfGamma = s->Gamma / 2;
  for (uint32_t i = 0; i <= s->NE; i++) {
    const double E = s->Emin + i * s->dE;
    if (E >= s->EminPole && E <= s->EmaxPole) continue;
    const double L = Z * halfGamma / (kPi * ((E - M1) * (E - M1) + halfGamma * halfGamma));
    if (E < s->EminPole) {
      const double width = s->EminPole - s->Emin;
      s->Im[i] = s->Im[i] * (E - s->Emin) / width + L * (s->EminPole - E) / width;
    } else {
      const double width = s->Emax - s->EmaxPole;
      s->Im[i] = s->Im[i] * (s->Emax - E) / width + L * (E - s->EmaxPole) / width;
    }
  }
}

int RemovePositiveImPart(SpectraType* s) {
  if (s->Im == nullptr) return 1;
  return RemovePositiveValues(s->Im, s->NE);
}

int RemoveNegativePart(double* v, uint32_t n) {
  if (v == nullptr) return 1;
  for (uint32_t i = 0; i <= n; i++) v[i] = -v[i];
  const int result = RemovePositiveValues(v, n);
  for (uint32_t i = 0; i <= n; i++) v[i] = -v[i];
  return result;
}

void MakeGPhysical(SpectraType* s) {
  RemovePositiveImPart(s);
  ReplaceImWings(s);
  KramersKronigImToRe(s);
}

void MakeSigmaPhysical(SpectraType* s) {
  if (s->Re == nullptr || s->Im == nullptr) return;
  RemovePositiveImPart(s);
  ReplaceImWings(s);
  double before = 0, after = 0;
  for (uint32_t i = 0; i <= s->NE; i++) before += s->Re[i];
  KramersKronigImToRe(s);
  for (uint32_t i = 0; i <= s->NE; i++) after += s->Re[i];
  const double offset = (before - after) / (double(s->NE) + 1);
  for (uint32_t i = 0; i <= s->NE; i++) s->Re[i] += offset;
  std::printf("Constant Re ofset of Sigma %22.15lf\n", offset);
}

double SpectraCalculateFermiEnergy(SpectraType s, double x) {
  if (s.Im == nullptr) return s.Emin;
  const double Z = s.ZerothMoment, M1 = s.FirstMoment, dE = s.dE;
  // Weight of the Lorentzian tail below the grid plus half of the first cell.
  const double below = s.Gamma > 0 ? 0.5 - std::atan(2 * (M1 - s.Emin) / s.Gamma) / kPi : 0.0;
  double W = -Z * below - s.Im[0] * dE / 2;
  if (x <= W) {
    const double cell = s.Im[0] * dE;
    return cell != 0 ? s.Emin + dE * (0.5 + (W - x) / cell) : s.Emin;
  }
  for (uint32_t i = 1; i <= s.NE; i++) {
    const double c = s.Im[i] * dE, next = W - c;
    if (x <= next) return s.Emin + dE * (i + 0.5 + (next - x) / c);
    W = next;
  }
  // More electrons than the grid holds: the level lies at or above its last point.
  return s.Emin + dE * s.NE;
}

double VectorCalculateNorm(const double* v, uint32_t n) {
  double sum = 0;
  for (uint32_t i = 0; i <= n; i++) sum += v[i] * v[i];
  return std::sqrt(sum);
}

double VectorCalculateIntegral(const double* v, double h, uint32_t n) {
  // The trapezoid rule with an end correction from the second differences.
  double s = (v[0] + v[n]) / 2;
  if (n <= 1) return s * h;
  for (uint32_t k = 1; k < n; k++) s += v[k] + (v[k - 1] - 2 * v[k] + v[k + 1]) / 24;
  return s * h;
}

void VectorMultiply(double* v, uint32_t n, double x) {
  for (uint32_t i = 0; i <= n; i++) v[i] *= x;
}

void VectorAdd(double* v, const double* w, uint32_t n) {
  for (uint32_t i = 0; i <= n; i++) v[i] += w[i];
}

void VectorAddReverse(double* v, const double* w, uint32_t n) {
  for (uint32_t i = 0; i <= n; i++) v[i] += w[n - i];
}

void VectorSubtractReverse(double* v, const double* w, uint32_t n) {
  for (uint32_t i = 0; i <= n; i++) v[i] -= w[n - i];
}

void VectorAddMultiplied(double* v, const double* w, uint32_t n, double x) {
  for (uint32_t i = 0; i <= n; i++) v[i] += x * w[i];
}

double VectorDotProduct(const double* v, const double* w, uint32_t n) {
  double sum = 0;
  for (uint32_t i = 0; i <= n; i++) sum += v[i] * w[i];
  return sum;
}
