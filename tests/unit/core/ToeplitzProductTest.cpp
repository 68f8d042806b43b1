// The Toeplitz product by the fast Fourier transform against the direct sum, and the discrete
// Hilbert transform against its closed form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/ToeplitzProduct.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Largest deviation of b from a, relative to the largest value of a.
double Deviation(const std::vector<double>& a, const std::vector<double>& b) {
  double worst = 0, scale = 1e-300;
  for (size_t i = 0; i < a.size(); ++i) {
    worst = std::max(worst, std::fabs(a[i] - b[i]));
    scale = std::max(scale, std::fabs(a[i]));
  }
  return worst / scale;
}

std::vector<double> Values(size_t n, double phase) {
  std::vector<double> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = std::sin(0.37 * i + phase) + 0.3 * std::cos(0.011 * i * i);
  return v;
}

}  // namespace

TEST(ToeplitzProduct, TransformAgreesWithTheDirectSum) {
  // Kernels with short and long reach and an odd one; sizes on both sides of the switch and
  // one that is not near a power of two.
  struct Kernel {
    const char* name;
    double (*k)(double);
  };
  const Kernel kernels[] = {
      {"narrow Gaussian", [](double d) { return std::exp(-d * d / 50); }},
      {"Lorentzian", [](double d) { return 1 / (d * d + 400.0); }},
      {"odd", [](double d) { return d == 0 ? 0.0 : 1 / d; }},
  };
  for (size_t n : {1u, 2u, 512u, 513u, 3001u}) {
    for (const Kernel& kernel : kernels) {
      SCOPED_TRACE(std::string(kernel.name) + " on " + std::to_string(n) + " points");
      std::vector<double> table(2 * n - 1);
      for (size_t d = 0; d < table.size(); ++d) table[d] = kernel.k(double(d) - double(n - 1));
      const std::vector<double> a = Values(n, 0.0), b = Values(n, 1.0);
      std::vector<double> fa(n), fb(n), da(n), db(n);
      ToeplitzProduct(table.data(), n, a.data(), b.data(), fa.data(), fb.data());
      ToeplitzProductDirect(table.data(), n, a.data(), b.data(), da.data(), db.data());
      EXPECT_LT(Deviation(da, fa), 1e-13);
      EXPECT_LT(Deviation(db, fb), 1e-13);
      // One array alone, written over its input.
      std::vector<double> alone = a;
      ToeplitzProduct(table.data(), n, alone.data(), nullptr, alone.data(), nullptr);
      EXPECT_LT(Deviation(da, alone), 1e-13);
    }
  }
}

TEST(ToeplitzProduct, HilbertTransformOfAPointIsItsKernel) {
  // f = delta at m: H[f](k) = 1/(pi (k - m)), 0 at m; a second array at another point.
  const size_t n = 2000, m = 700, p = 1999;
  std::vector<double> a(n, 0.0), b(n, 0.0), ha(n), hb(n);
  a[m] = 1;
  b[p] = 2;
  DiscreteHilbertTransform(n, a.data(), b.data(), ha.data(), hb.data());
  double worst = 0;
  for (size_t k = 0; k < n; ++k) {
    const double wantA = k == m ? 0.0 : 1 / (kPi * (double(k) - double(m)));
    const double wantB = k == p ? 0.0 : 2 / (kPi * (double(k) - double(p)));
    worst = std::max({worst, std::fabs(ha[k] - wantA), std::fabs(hb[k] - wantB)});
  }
  EXPECT_LT(worst, 1e-14);
}
