// Toeplitz products by direct sums and by the fast Fourier transform.
#include "core/ToeplitzProduct.h"

#include <cmath>
#include <complex>
#include <vector>

namespace {

using cplx = std::complex<double>;

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 6.283185307179586476925286766559;

// Up to this many points the direct sum costs less than the transforms and is exact.
constexpr size_t kDirectPoints = 512;

// In-place radix-2 transform of a power-of-two length: forward with exp(-2 pi i jk/P), the
// inverse with exp(+2 pi i jk/P) and without the 1/P. Every twiddle factor is computed from
// its own angle, so that rounding does not build up along a recurrence.
void Fft(std::vector<cplx>* data, bool inverse) {
  std::vector<cplx>& x = *data;
  const size_t P = x.size();
  for (size_t i = 1, j = 0; i < P; ++i) {
    size_t bit = P >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  std::vector<cplx> w(P / 2);
  const double sign = inverse ? 1.0 : -1.0;
  for (size_t k = 0; k < P / 2; ++k) {
    const double angle = kTwoPi * static_cast<double>(k) / static_cast<double>(P);
    w[k] = cplx(std::cos(angle), sign * std::sin(angle));
  }
  for (size_t length = 2; length <= P; length <<= 1) {
    const size_t half = length / 2, stride = P / length;
    for (size_t start = 0; start < P; start += length) {
      for (size_t k = 0; k < half; ++k) {
        // The product written out: std::complex's operator* guards against infinities at the
        // cost of a library call per butterfly.
        const cplx t = x[start + k + half], f = w[k * stride];
        const cplx u = x[start + k],
                   v(t.real() * f.real() - t.imag() * f.imag(), t.real() * f.imag() + t.imag() * f.real());
        x[start + k] = u + v;
        x[start + k + half] = u - v;
      }
    }
  }
}

}  // namespace

double ToeplitzProductWorkBytes(double n) {
  // Two complex arrays of at most 4n values and the twiddle factors, or the two result copies
  // of the direct sum.
  return n <= kDirectPoints ? 2 * sizeof(double) * n : (2 * 4 + 2) * sizeof(cplx) * n;
}

void ToeplitzProductDirect(const double* kernel, size_t n, const double* a, const double* b, double* outA,
                           double* outB) {
  std::vector<double> ra(n), rb(b != nullptr ? n : 0);
  for (size_t i = 0; i < n; ++i) {
    const double* k = kernel + i + n - 1;  // k[-j] is the weight of source point j
    double sa = 0, sb = 0;
    for (size_t j = 0; j < n; ++j) {
      sa += k[-static_cast<std::ptrdiff_t>(j)] * a[j];
      if (b != nullptr) sb += k[-static_cast<std::ptrdiff_t>(j)] * b[j];
    }
    ra[i] = sa;
    if (b != nullptr) rb[i] = sb;
  }
  for (size_t i = 0; i < n; ++i) {
    outA[i] = ra[i];
    if (b != nullptr) outB[i] = rb[i];
  }
}

void ToeplitzProduct(const double* kernel, size_t n, const double* a, const double* b, double* outA,
                     double* outB) {
  if (n <= kDirectPoints) {
    ToeplitzProductDirect(kernel, n, a, b, outA, outB);
    return;
  }
  // The linear convolution of n values with 2n - 1 kernel values has 3n - 2 terms, of which
  // the n terms n - 1 .. 2n - 2 are wanted. A circular convolution of length P >= 2n - 1 adds
  // to term m the terms m +- P, which lie outside 0 .. 3n - 3 for every wanted m, so those
  // come out unchanged. The two real arrays travel as the real and imaginary parts of one
  // complex array: the kernel is real, so they never mix.
  size_t P = 1;
  while (P < 2 * n - 1) P <<= 1;
  std::vector<cplx> x(P), k(P);
  for (size_t j = 0; j < n; ++j) x[j] = cplx(a[j], b != nullptr ? b[j] : 0.0);
  for (size_t d = 0; d < 2 * n - 1; ++d) k[d] = kernel[d];
  Fft(&x, false);
  Fft(&k, false);
  for (size_t m = 0; m < P; ++m)
    x[m] = cplx(x[m].real() * k[m].real() - x[m].imag() * k[m].imag(),
                x[m].real() * k[m].imag() + x[m].imag() * k[m].real());
  Fft(&x, true);
  // Term i + n - 1 of the linear convolution pairs in[j] with kernel offset i - j.
  const double scale = 1.0 / static_cast<double>(P);
  for (size_t i = 0; i < n; ++i) {
    outA[i] = x[i + n - 1].real() * scale;
    if (b != nullptr) outB[i] = x[i + n - 1].imag() * scale;
  }
}

void DiscreteHilbertTransform(size_t n, const double* a, const double* b, double* outA, double* outB) {
  if (n == 0) return;
  std::vector<double> kernel(2 * n - 1);
  for (size_t d = 0; d < 2 * n - 1; ++d) {
    const double offset = static_cast<double>(d) - static_cast<double>(n - 1);
    kernel[d] = offset == 0 ? 0.0 : 1.0 / (kPi * offset);
  }
  ToeplitzProduct(kernel.data(), n, a, b, outA, outB);
}
