// The local Hartree-Fock potential of relativistic orbitals on one radial grid.
#include "slater/HartreeFockPotential.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/AngularCoefficients.h"

double Coulomb_integral(double a, double x1, double x2, double y1, double y2) {
  const double s = (y2 - y1) / (x2 - x1);
  const double t = y2 - s * x2;
  if (a == -2.0) return s * std::log(x2 / x1) + t * (1.0 / x1 - 1.0 / x2);
  if (a == -1.0) return t * std::log(x2 / x1) + s * (x2 - x1);
  return t * (std::pow(x2, a + 1) - std::pow(x1, a + 1)) / (a + 1) +
         s * (std::pow(x2, a + 2) - std::pow(x1, a + 2)) / (a + 2);
}

void Calc_total_Density(const double* P, const double* Q, const double* occ, int n, double* rho, int N,
                        int* cut, double threshold, int& imax) {
  for (int m = 0; m < N; ++m) rho[m] = 0.0;
  imax = 0;
  for (int o = 0; o < n; ++o) {
    const double* p = P + static_cast<size_t>(o) * N;
    const double* q = Q + static_cast<size_t>(o) * N;
    bool reached = false;
    int m = 1;
    for (; m < N; ++m) {
      const double d = p[m] * p[m] + q[m] * q[m];
      if (!reached && d >= 10.0 * threshold) reached = true;
      if (reached && d <= threshold) break;
      rho[m] += occ[o] * d;
    }
    cut[o] = std::min(m, std::max(N, 0));
    if (cut[o] > cut[imax]) imax = o;
  }
}

namespace {

int LOfKappa(int kappa) {
  return kappa > 0 ? kappa : -kappa - 1;
}

int J2OfKappa(int kappa) {
  return 2 * std::abs(kappa) - 1;
}

// The inner part A(r_m) = r_m^-(k+1) int_{r_0}^{r_m} f r^k and the outer part
// B(r_m) = r_m^k int_{r_m}^{r_last} f r^-(k+1) of a density f at the points m = 1 .. last, f
// linear between grid points; stepped from point to point so that each costs two interval
// integrals. Points outside 1 .. last hold 0.
void MultipoleParts(const double* r, const double* f, int k, int last, std::vector<double>& A,
                    std::vector<double>& B) {
  std::fill(A.begin(), A.end(), 0.0);
  std::fill(B.begin(), B.end(), 0.0);
  if (last < 1) return;
  const double inner = k, outer = -(k + 1.0);
  A[1] = Coulomb_integral(inner, r[0], r[1], f[0], f[1]) / std::pow(r[1], k + 1);
  double tail = 0;
  for (int i = 2; i <= last; ++i) tail += Coulomb_integral(outer, r[i - 1], r[i], f[i - 1], f[i]);
  B[1] = tail * std::pow(r[1], k);
  for (int m = 2; m <= last; ++m) {
    const double rk0 = std::pow(r[m - 1], k), rk1 = std::pow(r[m], k);
    A[m] =
        (A[m - 1] * rk0 * r[m - 1] + Coulomb_integral(inner, r[m - 1], r[m], f[m - 1], f[m])) / (rk1 * r[m]);
    B[m] = (B[m - 1] / rk0 - Coulomb_integral(outer, r[m - 1], r[m], f[m - 1], f[m])) * rk1;
  }
}

double Ratio(double part, double total) {
  return total != 0.0 ? part / total : 0.0;
}

}  // namespace

void Calc_HF_Potential(const double* r, int N, const double* P, const double* Q, const double* occ,
                       const int* kappa, int n, double* V, double threshold) {
  if (N <= 0) return;
  for (int m = 0; m < N; ++m) V[m] = 0.0;
  if (n <= 0) return;
  const size_t points = static_cast<size_t>(N);
  std::vector<double> rho(points);
  std::vector<int> cut(static_cast<size_t>(n));
  int imax = 0;
  Calc_total_Density(P, Q, occ, n, rho.data(), N, cut.data(), threshold, imax);

  std::vector<double> f(points), pair(points);
  std::vector<double> A0(points), B0(points), Ak(points), Bk(points);
  std::vector<double> self(points), selfInner(points);
  for (int o = 0; o < n; ++o) {
    const double* p = P + static_cast<size_t>(o) * points;
    const double* q = Q + static_cast<size_t>(o) * points;
    for (size_t m = 0; m < points; ++m) f[m] = p[m] * p[m] + q[m] * q[m];
    const int j2 = J2OfKappa(kappa[o]);
    const int last = cut[o] - 1;

    // Self-exchange within the shell: X = -(1 + 1/j2) sum_k (j k j; -1/2 0 1/2)^2 (A_k + B_k),
    // and the same from the inner parts alone, continued beyond the range.
    std::fill(self.begin(), self.end(), 0.0);
    std::fill(selfInner.begin(), selfInner.end(), 0.0);
    for (int k = 2; k < j2; k += 2) {
      const double c = ThreeJSymbolHalf(j2, -1, 2 * k, 0, j2, 1);
      const double w = -(1.0 + 1.0 / j2) * c * c;
      MultipoleParts(r, f.data(), k, last, Ak, Bk);
      for (int m = 1; m <= last; ++m) self[m] += w * (Ak[m] + Bk[m]);
      double a = last >= 1 ? Ak[last] : 0.0;
      for (int m = std::max(last, 0) + 1; m < N; ++m) {
        a *= std::pow(r[m - 1] / r[m], k + 1);
        selfInner[m] += w * a;
      }
    }
    MultipoleParts(r, f.data(), 0, last, A0, B0);
    for (int m = 1; m <= last; ++m) {
      const double x = Ratio(f[m], rho[m]);
      V[m] += occ[o] * (A0[m] + B0[m]) * (1.0 - x) + occ[o] * (occ[o] - 1.0) * x * self[m];
    }
    // Beyond the range only the inner parts remain: the orbital of the widest range is the one
    // whose own electrons are still there, the others act through their full charge.
    double a0 = last >= 1 ? A0[last] : 0.0;
    for (int m = std::max(last, 0) + 1; m < N; ++m) {
      a0 *= r[m - 1] / r[m];
      if (o == imax)
        V[m] += (occ[o] - 1.0) * a0 + (occ[o] - 1.0) * selfInner[m];
      else
        V[m] += occ[o] * a0;
    }

    // Exchange with every later orbital over the common range.
    for (int o2 = o + 1; o2 < n; ++o2) {
      const double* p2 = P + static_cast<size_t>(o2) * points;
      const double* q2 = Q + static_cast<size_t>(o2) * points;
      for (size_t m = 0; m < points; ++m) pair[m] = p[m] * p2[m] + q[m] * q2[m];
      const int j2b = J2OfKappa(kappa[o2]);
      const int common = std::min(cut[o], cut[o2]) - 1;
      int kmin = std::abs(j2 - j2b) / 2;
      if ((kmin + LOfKappa(kappa[o]) + LOfKappa(kappa[o2])) % 2 != 0) ++kmin;
      const int kend = (j2 + j2b) / 2;  // k stays below ja + jb
      std::fill(self.begin(), self.end(), 0.0);
      for (int k = kmin; k < kend; k += 2) {
        const double c = ThreeJSymbolHalf(j2, -1, 2 * k, 0, j2b, 1);
        MultipoleParts(r, pair.data(), k, common, Ak, Bk);
        for (int m = 1; m <= common; ++m) self[m] -= c * c * (Ak[m] + Bk[m]);
      }
      for (int m = 1; m <= common; ++m) V[m] += 2.0 * occ[o] * occ[o2] * Ratio(pair[m], rho[m]) * self[m];
    }
  }
}
