// Slater integrals of densities on one grid and average Coulomb energies of j shells.
#include "slater/AverageCoulombEnergy.h"

#include <cmath>
#include <cstdlib>

#include "core/AngularCoefficients.h"

namespace {

// A positive kappa is its own l and a negative one gives -kappa - 1, so kappa 1 and kappa -2 both
// give l = 1.
int LOfKappa(int kappa) {
  return kappa > 0 ? kappa : -kappa - 1;
}

// (ja jb k; -1/2 1/2 0) with the j given doubled.
double HalfThreeJ(int j2a, int j2b, int k) {
  // ThreeJSymbolHalf takes its arguments doubled, so the projections 1/2 become 1 and the integer
  // k has to be passed as 2k.
  return ThreeJSymbolHalf(j2a, -1, j2b, 1, 2 * k, 0);
}

}  // namespace

double Slater_Integrate_optimize(int N, const double* r, const double* pw, int k, const double* rho1,
                                 const double* rho2) {
  // A zero or negative N gives n = 0. The loops test i + 1 < n because n - 1 would wrap around for
  // an unsigned 0; fewer than three points leave the sum at 0.
  const size_t n = N > 0 ? static_cast<size_t>(N) : 0;
  const double* lower = pw + static_cast<size_t>(k) * n;
  const double* upper = pw + static_cast<size_t>(k + 1) * n;
  double sum = 0;
  for (size_t i = 1; i + 1 < n; ++i) {
    const double wi = (r[i + 1] - r[i - 1]) / 2;
    // On the diagonal r^k / r^(k+1) is 1/r, so no table row is read.
    sum += wi * wi * rho1[i] * rho2[i] / r[i];
    for (size_t j = i + 1; j + 1 < n; ++j) {
      const double wj = (r[j + 1] - r[j - 1]) / 2;
      // Each unordered pair of points is met once, with both assignments of the densities added.
      // Since j > i, an ascending grid makes r[i] the smaller radius, which is why it takes row k
      // and r[j] row k + 1.
      sum += wi * wj * (rho1[j] * rho2[i] + rho2[j] * rho1[i]) * lower[i] / upper[j];
    }
  }
  return sum;
}

void Init_Slater_Function_Pairs(int N, const std::vector<Interpolation::InterpolatingFunction*>& large,
                                const std::vector<Interpolation::InterpolatingFunction*>& small,
                                double* out) {
  const size_t n = large.size(), points = N > 0 ? static_cast<size_t>(N) : 0;
  for (size_t a = 0; a < n; ++a) {
    const double* Pa = large[a]->y.data();
    const double* Qa = small[a]->y.data();
    for (size_t b = a; b < n; ++b) {
      const double* Pb = large[b]->y.data();
      const double* Qb = small[b]->y.data();
      double* ab = out + (a * n + b) * points;
      double* ba = out + (b * n + a) * points;
      // The pair density is symmetric in a and b, so only b >= a is computed; for a = b both
      // pointers name the same row.
      for (size_t m = 0; m < points; ++m) ab[m] = ba[m] = Pa[m] * Pb[m] + Qa[m] * Qb[m];
    }
  }
}

int Calculate_slater_integrals_with_reduced_prefactor(int N, const double* r, const double* pw,
                                                      const double* rho1, const double* rho2, int j2a,
                                                      int j2b, int j2c, int j2d, int kfirst, int klast,
                                                      double* out) {
  if (klast < kfirst) return klast;
  const double ac = std::sqrt(double(j2a + 1) * double(j2c + 1));
  const double bd = std::sqrt(double(j2b + 1) * double(j2d + 1));
  // kfirst fixes the parity of the orders and the results are packed: kfirst = 1 and klast = 5
  // fill out[0], out[1] and out[2].
  for (int k = kfirst; k <= klast; k += 2)
    out[(k - kfirst) / 2] = ac * HalfThreeJ(j2a, j2c, k) * bd * HalfThreeJ(j2b, j2d, k) *
                            Slater_Integrate_optimize(N, r, pw, k, rho1, rho2);
  return 0;
}

double Average_Coulomb_energy_one_shell(int N, const double* r, const double* pw, const double* rho, int j2) {
  // Enumerating the pairs of the shell: the exchange of the 2j + 1 states with each other gives
  // (2j + 1)/(2j) times the sum, the factor (1 + 1/j2) of the self-exchange of the potential.
  double sum = 0;
  for (int k = 2; k < j2; k += 2) {
    const double c = HalfThreeJ(j2, j2, k);
    sum += c * c * Slater_Integrate_optimize(N, r, pw, k, rho, rho);
  }
  const double energy = Slater_Integrate_optimize(N, r, pw, 0, rho, rho);
  // For j2 = 3 only k = 2 enters, with the factor 4/3. At j2 = 1 the loop has no order and the
  // direct term stands alone.
  return j2 > 1 ? energy - (1.0 + 1.0 / j2) * sum : energy;
}

double Average_Coulomb_energy_two_shells(int N, const double* r, const double* pw, const double* rho1,
                                         const double* rho2, const double* rho12, int j2a, int j2b,
                                         int kappa_a, int kappa_b) {
  int kmin = std::abs(j2a - j2b) / 2;
  // Orders of the wrong parity are stepped over: kappas -1 and 1 (both j2 = 1) start at k = 0 with
  // la + lb = 1, so kmin becomes 1, which is also kmax.
  if ((kmin + LOfKappa(kappa_a) + LOfKappa(kappa_b)) % 2 != 0) ++kmin;
  const int kmax = (j2a + j2b) / 2;
  double energy = Slater_Integrate_optimize(N, r, pw, 0, rho1, rho2);
  for (int k = kmin; k <= kmax; k += 2) {
    const double c = HalfThreeJ(j2a, j2b, k);
    energy -= c * c * Slater_Integrate_optimize(N, r, pw, k, rho12, rho12);
  }
  return energy;
}
