// Powers, 3-vector geometry, rounding, statistics, least-squares fits, root estimates, decimal
// exponents, range tests and shell letters.
#include "core/NumericHelpers.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "core/Failure.h"

namespace {

// Margin of the bracket test of InterpolateRoot: an estimate this close to an end of the
// bracket counts as outside it, so the search does not creep along one side.
constexpr double kBracketMargin = 0.9999999999999778;
constexpr double kTwoPi = 6.283185307179586;

template <class T>
bool ArrayInRange(T min, T max, const T* array, unsigned length) {
  for (unsigned i = 0; i < length; ++i)
    if (array[i] < min || array[i] > max) return false;
  return true;
}

double NoPoints(const char* caller) {
  FailureIn(0, caller, "no points given");
  return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

unsigned PowerInt(unsigned a, unsigned n) {
  uint32_t p = 1;
  for (unsigned i = 0; i < n; ++i) p *= a;
  return p;
}

double PowerDoubleInt(double x, unsigned n) {
  double p = 1;
  for (unsigned i = 0; i < n; ++i) p *= x;
  return p;
}

void Cross(const double a[3], const double b[3], double out[3]) {
  const double c0 = a[1] * b[2] - a[2] * b[1];
  const double c1 = a[2] * b[0] - a[0] * b[2];
  const double c2 = a[0] * b[1] - a[1] * b[0];
  out[0] = c0;
  out[1] = c1;
  out[2] = c2;
}

double ParallelalPipedVolume(const double a[3], const double b[3], const double c[3]) {
  double axb[3];
  Cross(a, b, axb);
  return axb[0] * c[0] + axb[1] * c[1] + axb[2] * c[2];
}

double Chop(double x, double eps) {
  return std::fabs(x) < eps ? 0 : x;
}

double EuclideanNorm(const double* x, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += x[i] * x[i];
  if (sum >= std::numeric_limits<double>::min() && sum < std::numeric_limits<double>::infinity())
    return std::sqrt(sum);
  // Squares that overflowed or underflowed, or no sum at all: again in units of the largest
  // magnitude, which is 0, infinite or not a number where the norm is.
  double largest = 0;
  for (size_t i = 0; i < n; ++i) {
    if (std::isnan(x[i])) return x[i];
    largest = std::fmax(largest, std::fabs(x[i]));
  }
  if (largest == 0 || std::isinf(largest)) return largest;
  sum = 0;
  for (size_t i = 0; i < n; ++i) sum += (x[i] / largest) * (x[i] / largest);
  return largest * std::sqrt(sum);
}

void Swap(double* a, double* b) {
  const double t = *a;
  *a = *b;
  *b = t;
}

double Avverage(const double* p, int n) {
  double sum = 0;
  for (int i = 0; i <= n; ++i) sum += p[i];
  return sum / (static_cast<double>(n) + 1);
}

double Variance(const double* p, int n) {
  return CoVariance(p, p, n);
}

double CoVariance(const double* x, const double* y, int n) {
  if (n < 0) return 0;
  const double mx = Avverage(x, n), my = Avverage(y, n);
  double sum = 0;
  for (int i = 0; i <= n; ++i) sum += (x[i] - mx) * (y[i] - my);
  return sum;
}

void LinearInterpolate(const double* x, const double* y, int n, double* slope, double* intercept) {
  const double mx = Avverage(x, n), my = Avverage(y, n);
  const double spread = Variance(x, n);
  // The magnitude of the mean: equal x values with a negative mean must not pass as spread.
  if (!(spread > 1e-9 * std::fabs(mx))) {
    Failure(0, "Linear Interpolate on a set of dependent variables return a constant");
    *slope = 0;
    *intercept = my;
    return;
  }
  *slope = CoVariance(x, y, n) / spread;
  *intercept = my - *slope * mx;
}

void QuadraticInterpolate(const double* x, const double* y, int n, double* a, double* b, double* c) {
  double S0 = 0, S1 = 0, S2 = 0, S3 = 0, S4 = 0, T0 = 0, T1 = 0, T2 = 0;
  for (int i = 0; i <= n; ++i) {
    const double x2 = x[i] * x[i];
    S0 += 1;
    S1 += x[i];
    S2 += x2;
    S3 += x2 * x[i];
    S4 += x2 * x2;
    T0 += y[i];
    T1 += x[i] * y[i];
    T2 += x2 * y[i];
  }
  // Determinant of the 3 x 3 matrix with the columns a, b and c, for Cramer's rule.
  const auto det = [](double a0, double a1, double a2, double b0, double b1, double b2, double c0, double c1,
                      double c2) {
    return a0 * (b1 * c2 - b2 * c1) - b0 * (a1 * c2 - a2 * c1) + c0 * (a1 * b2 - a2 * b1);
  };
  const double D = det(S4, S3, S2, S3, S2, S1, S2, S1, S0);
  if (!(std::fabs(D) > 1e-9)) {
    Failure(0, "Quadratic Interpolate on a set of dependent variables return linear interpolation");
    *a = 0;
    LinearInterpolate(x, y, n, b, c);
    return;
  }
  *a = det(T2, T1, T0, S3, S2, S1, S2, S1, S0) / D;
  *b = det(S4, S3, S2, T2, T1, T0, S2, S1, S0) / D;
  *c = det(S4, S3, S2, S3, S2, S1, T2, T1, T0) / D;
}

double InterpolateRoot(const double* x, const double* y, unsigned n) {
  if (n == 0) return NoPoints("InterpolateRoot");
  if (n == 1) return x[0] + y[0];
  // Stable insertion sort by rising y: a point goes before the first earlier one with larger y.
  std::vector<double> xs, ys;
  xs.reserve(n);
  ys.reserve(n);
  for (unsigned i = 0; i < n; ++i) {
    size_t at = 0;
    while (at < ys.size() && !(ys[at] > y[i])) ++at;
    xs.insert(xs.begin() + at, x[i]);
    ys.insert(ys.begin() + at, y[i]);
  }
  unsigned negative = 0;
  for (unsigned i = 0; i < n; ++i)
    if (ys[i] < 0) ++negative;
  if (negative == 0) {  // all above: extrapolate from the two smallest values
    const double xa = xs[0], ya = ys[0], xb = xs[1], yb = ys[1];
    return yb == ya ? xa : xa - (xb - xa) * ya / (yb - ya);
  }
  if (negative == n) {  // all below: extrapolate from the two largest values
    const double xp = xs[n - 2], yp = ys[n - 2], xa = xs[n - 1], ya = ys[n - 1];
    return ya == yp ? xa : xa - (xa - xp) * ya / (ya - yp);
  }
  const double xa = xs[negative - 1], ya = ys[negative - 1], xb = xs[negative], yb = ys[negative];
  const double midpoint = (xa + xb) / 2;
  double r = (yb * xa - xb * ya) / (yb - ya);
  if (r > kBracketMargin * xa || r < kBracketMargin * xb) r = midpoint;
  return r == x[n - 1] ? midpoint : r;
}

double InterpolateRootOfset(const double* x, const double* y, unsigned n, double target) {
  std::vector<double> shifted(y, y + n);
  for (double& v : shifted) v -= target;
  return InterpolateRoot(x, shifted.data(), n);
}

double FindSelfconsistentnumber(const double* x, const double* f, unsigned n) {
  std::vector<double> difference(n);
  for (unsigned i = 0; i < n; ++i) difference[i] = x[i] - f[i];
  return InterpolateRoot(x, difference.data(), n);
}

void InterpolateRoot2D(const double* x1, const double* x2, const double* y1, const double* y2, unsigned n,
                       double* x1new, double* x2new) {
  if (n == 0) {
    *x1new = *x2new = NoPoints("InterpolateRoot2D");
    return;
  }
  if (n == 1) {
    *x1new = x1[0] + y1[0];
    *x2new = x2[0];
    return;
  }
  const unsigned inBlock = n % 10;
  if (inBlock != 0) {
    *x2new = x2[n - 1];
    *x1new = InterpolateRoot(x1 + (n - inBlock), y1 + (n - inBlock), inBlock);
    return;
  }
  std::printf("\n\n\nNew loop\n\n");
  std::printf("\n");
  const unsigned blocks = n / 10;
  std::vector<double> outerX(blocks), outerY(blocks);
  for (unsigned k = 0; k < blocks; ++k) {
    outerX[k] = x2[10 * k + 9];
    outerY[k] = y2[10 * k + 9];
    std::printf("%22.15E %22.15E %i\n", outerX[k], outerY[k], static_cast<int>(k));
  }
  *x1new = x1[n - 1];
  *x2new = InterpolateRoot(outerX.data(), outerY.data(), blocks);
  std::printf("%22.15E \n\n\n\n", *x2new);
}

void InterpolateRoot2DOfset(const double* x1, const double* x2, const double* y1, const double* y2,
                            unsigned n, double target1, double target2, double* x1new, double* x2new) {
  std::vector<double> shifted1(y1, y1 + n), shifted2(y2, y2 + n);
  for (double& v : shifted1) v -= target1;
  for (double& v : shifted2) v -= target2;
  InterpolateRoot2D(x1, x2, shifted1.data(), shifted2.data(), n, x1new, x2new);
}

bool CellVectorIsInfinite(const double v[3]) {
  return std::isinf(v[0]) || std::isinf(v[1]) || std::isinf(v[2]);
}

void ReciprocalLatticeVector(const double a[3][3], double b[3][3], unsigned flags) {
  // An infinite vector (a direction without periodicity) has no reciprocal vector. The others
  // are the limits for its length going to infinity, which do not depend on that length: its
  // direction (the signs of its infinite components) stands in for it, so that no 0 * inf is
  // ever formed.
  double cell[3][3];
  bool infinite[3];
  int nInfinite = 0;
  for (int i = 0; i < 3; ++i) {
    infinite[i] = CellVectorIsInfinite(a[i]);
    nInfinite += infinite[i] ? 1 : 0;
    for (int j = 0; j < 3; ++j)
      cell[i][j] = !infinite[i] ? a[i][j] : std::isinf(a[i][j]) ? (a[i][j] > 0 ? 1.0 : -1.0) : 0.0;
  }
  if (nInfinite == 3) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) b[i][j] = 0;
    return;
  }
  // b[i] = a[i+1] x a[i+2] / det a: the rows of the cofactor matrix over the determinant.
  double r[3][3];
  for (int i = 0; i < 3; ++i) Cross(cell[(i + 1) % 3], cell[(i + 2) % 3], r[i]);
  const double det = cell[0][0] * r[0][0] + cell[0][1] * r[0][1] + cell[0][2] * r[0][2];
  const double scale = (flags & 1u) ? kTwoPi / det : 1 / det;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) b[i][j] = infinite[i] ? 0.0 : r[i][j] * scale;
}

unsigned findPower(double x) {
  return findPower(x, 0);
}

unsigned findPower(double x, int start) {
  // Neither loop ends for an infinity, and a NaN has no exponent.
  if (x == 0 || !std::isfinite(x)) return 0;
  int power = start;
  while (std::fabs(x) >= 10) {
    x /= 10;
    ++power;
  }
  while (std::fabs(x) < 1) {
    x *= 10;
    --power;
  }
  return static_cast<unsigned>(power);
}

double round(double x, double step) {
  return std::round(x / step) * step;
}

bool Test_uint8_t_array_in_range(uint8_t min, uint8_t max, const uint8_t* array, unsigned length) {
  return ArrayInRange(min, max, array, length);
}

bool Test_uint16_t_array_in_range(uint16_t min, uint16_t max, const uint16_t* array, unsigned length) {
  return ArrayInRange(min, max, array, length);
}

bool Test_uint32_t_array_in_range(uint32_t min, uint32_t max, const uint32_t* array, unsigned length) {
  return ArrayInRange(min, max, array, length);
}

int ShellNameToL(char letter) {
  switch (letter) {
    case 's':
    case 'S':
      return 0;
    case 'p':
    case 'P':
      return 1;
    case 'd':
    case 'D':
      return 2;
    case 'f':
    case 'F':
      return 3;
    default:
      return -1;
  }
}

double RoundToDigit(double x, int digits) {
  const double scale = std::pow(10.0, digits);
  const float scaled = static_cast<float>(x * scale);
  return static_cast<double>(std::round(scaled)) / scale;
}

void TransVecNorm(const double v[3], const double m[3][3], double out[3]) {
  double r[3];
  for (int i = 0; i < 3; ++i) r[i] = RoundToDigit(m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2], 5);
  for (int i = 0; i < 3; ++i) out[i] = r[i];
}
