// Wigner 3j symbols (Racah's formula) and the Coulomb angular coefficients c^k.
#include "core/AngularCoefficients.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/Combinatorics.h"

namespace {

// All arithmetic on the momenta is in 64 bits: sums of int arguments cannot overflow there.
using Int = int64_t;

const std::array<double, kFactorialMax + 1>& FactorialTable() {
  static const std::array<double, kFactorialMax + 1> table = [] {
    std::array<double, kFactorialMax + 1> t{};
    for (int n = 0; n <= kFactorialMax; n++) t[n] = Factorial(n);
    return t;
  }();
  return table;
}

Int Abs(Int a) {
  return a < 0 ? -a : a;
}
Int Max(Int a, Int b) {
  return a > b ? a : b;
}
Int Min(Int a, Int b) {
  return a < b ? a : b;
}

// The quantities of Racah's formula once the selection rules have passed, all integers (the
// half-integer form halves its doubled values first). jm holds j1+m1, j1-m1, j2+m2, j2-m2,
// j3+m3, j3-m3; a, b, c are j1+j2-j3, j1-j2+j3, -j1+j2+j3; e1 = j3-j2+m1 and e2 = j3-j1-m2;
// sign has the parity of the overall sign.
struct RacahTerms {
  Int jm[6];
  Int a, b, c, e1, e2, tmin, tmax, sign;
};

// Factorials come from the table, so an argument outside 0..170 (beyond the double range, or
// inconsistent half-integer input) gives NaN instead of a wrong finite value.
double Racah(const RacahTerms& r) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Int jsum1 = r.a + r.b + r.c + 1;  // j1 + j2 + j3 + 1
  if (jsum1 > kFactorialMax) return nan;
  const Int num_args[] = {r.a, r.b, r.c, r.jm[0], r.jm[1], r.jm[2], r.jm[3], r.jm[4], r.jm[5]};
  for (Int v : num_args)
    if (v < 0 || v > kFactorialMax) return nan;
  const auto& f = FactorialTable();

  double s = 0.0;
  for (Int t = r.tmin; t <= r.tmax; t++) {
    const Int d[] = {t, r.a - t, r.jm[1] - t, r.jm[2] - t, r.e1 + t, r.e2 + t};
    double den = 1.0;
    for (Int v : d) {
      if (v < 0 || v > kFactorialMax) return nan;
      den *= f[v];
    }
    s += (t % 2 == 0 ? 1.0 : -1.0) / den;
  }
  double num = 1.0;
  for (Int v : num_args) num *= f[v];
  const double result = (r.sign % 2 == 0 ? 1.0 : -1.0) * std::sqrt(num / f[jsum1]) * s;
  return std::isfinite(result) ? result : nan;
}

}  // namespace

double ThreeJSymbol(int j1i, int m1i, int j2i, int m2i, int j3i, int m3i) {
  const Int j1 = j1i, m1 = m1i, j2 = j2i, m2 = m2i, j3 = j3i, m3 = m3i;
  if (m1 + m2 + m3 != 0) return 0.0;
  if (j1 + j2 < j3 || j2 + j3 < j1 || j1 + j3 < j2) return 0.0;
  if (Abs(m1) > j1 || Abs(m2) > j2 || Abs(m3) > j3) return 0.0;
  RacahTerms r{{j1 + m1, j1 - m1, j2 + m2, j2 - m2, j3 + m3, j3 - m3},
               j1 + j2 - j3,
               j1 - j2 + j3,
               -j1 + j2 + j3,
               j3 - j2 + m1,
               j3 - j1 - m2,
               Max(Max(0, j2 - j3 - m1), j1 + m2 - j3),
               Min(Min(j1 + j2 - j3, j1 - m1), j2 + m2),
               Abs(j1 + j2 + m3)};  // (-1)^(j1 - j2 - m3) has the parity of j1 + j2 + m3
  return Racah(r);
}

double ThreeJSymbolHalf(int j1i, int m1i, int j2i, int m2i, int j3i, int m3i) {
  const Int J1 = j1i, M1 = m1i, J2 = j2i, M2 = m2i, J3 = j3i, M3 = m3i;
  if (M1 + M2 + M3 != 0) return 0.0;
  if (J1 + J2 < J3 || J2 + J3 < J1 || J1 + J3 < J2) return 0.0;
  if (Abs(M1) > J1 || Abs(M2) > J2 || Abs(M3) > J3) return 0.0;
  // Every factorial argument and bound is formed from doubled values and halved, so t runs over
  // integers; for consistent parities each halving is exact.
  RacahTerms r{{(J1 + M1) / 2, (J1 - M1) / 2, (J2 + M2) / 2, (J2 - M2) / 2, (J3 + M3) / 2, (J3 - M3) / 2},
               (J1 + J2 - J3) / 2,
               (J1 - J2 + J3) / 2,
               (-J1 + J2 + J3) / 2,
               (J3 - J2 + M1) / 2,
               (J3 - J1 - M2) / 2,
               Max(Max(0, (J2 - J3 - M1) / 2), (J1 + M2 - J3) / 2),
               Min(Min((J1 + J2 - J3) / 2, (J1 - M1) / 2), (J2 + M2) / 2),
               Abs((M3 + J2 - J1) / 2)};
  return Racah(r);
}

double SlaterCoefficientC(int ki, int l1i, int m1i, int l2i, int m2i) {
  const Int k = ki, l1 = l1i, m1 = m1i, l2 = l2i, m2 = m2i;
  if (k < Abs(m1 - m2)) return 0.0;
  // The 3j symbols below vanish for |m| > l anyway; testing first keeps -m1 and m1 - m2 inside int.
  if (Abs(m1) > l1 || Abs(m2) > l2) return 0.0;
  const double a = ThreeJSymbol(l1i, 0, ki, 0, l2i, 0);
  if (a == 0.0) return 0.0;
  const double b = ThreeJSymbol(l1i, -m1i, ki, static_cast<int>(m1 - m2), l2i, m2i);
  if (b == 0.0) return 0.0;
  return (Abs(m1) % 2 == 0 ? 1.0 : -1.0) * std::sqrt(static_cast<double>(2 * l1 + 1) * (2 * l2 + 1)) * a * b;
}

double SlaterCoefficientCjcoupling(int ki, int l1i, int j1x2i, int mj1x2i, int l2i, int j2x2i, int mj2x2i) {
  const Int l1 = l1i, j1 = j1x2i, mj1 = mj1x2i, l2 = l2i, j2 = j2x2i, mj2 = mj2x2i;
  // Every argument handed on below must fit an int; momenta that large are outside any table.
  const Int limit = std::numeric_limits<int>::max() / 4;
  for (Int v : {l1, j1, mj1, l2, j2, mj2})
    if (Abs(v) > limit) return std::numeric_limits<double>::quiet_NaN();
  const int L1 = static_cast<int>(2 * l1), L2 = static_cast<int>(2 * l2);
  const int J1 = j1x2i, J2 = j2x2i, M1 = mj1x2i, M2 = mj2x2i;
  // Spin projection -1/2: orbital projections (2mj + 1) / 2 on both orbitals.
  const double down =
      ThreeJSymbolHalf(L1, M1 + 1, 1, -1, J1, -M1) * ThreeJSymbolHalf(L2, M2 + 1, 1, -1, J2, -M2);
  // Spin projection +1/2: orbital projections (2mj - 1) / 2.
  const double up = ThreeJSymbolHalf(L1, M1 - 1, 1, 1, J1, -M1) * ThreeJSymbolHalf(L2, M2 - 1, 1, 1, J2, -M2);
  double sum = 0.0;
  if (up != 0.0) sum += up * SlaterCoefficientC(ki, l1i, (M1 - 1) / 2, l2i, (M2 - 1) / 2);
  if (down != 0.0) sum += down * SlaterCoefficientC(ki, l1i, (M1 + 1) / 2, l2i, (M2 + 1) / 2);
  const Int sign = Abs((mj1 + mj2) / 2 + l1 + l2 - 1);
  return (sign % 2 == 0 ? 1.0 : -1.0) * std::sqrt(static_cast<double>(j1 + 1) * (j2 + 1)) * sum;
}
