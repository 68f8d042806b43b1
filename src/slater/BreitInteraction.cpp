// The Breit interaction of relativistic shells: radial kernels, integrands and integrals, the
// four-shell operator and the parallel sum over quadruples of radial functions.
#include "slater/BreitInteraction.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "builders/BuilderTerms.h"
#include "builders/CoulombOperators.h"
#include "core/AngularCoefficients.h"
#include "core/Failure.h"
#include "core/ParallelWork.h"
#include "operator/Operator.h"
#include "operator/OperatorAlgebra.h"
#include "radial/GaussLegendre.h"

namespace {

// Angular factors at or below this are skipped; sums at or below 100 times it are removed.
constexpr double kAngularZero = 2.220446049250313e-16;
constexpr double kSumZero = 2.220446049250313e-14;

// 2j of a kappa, and l of its large component (the bitwise complement for kappa <= 0).
int TwoJ(int kappa) {
  return 2 * std::abs(kappa) - 1;
}
// Negating a kappa shifts l by one (2 gives 2, -2 gives 1) while j stays the same. The four-shell
// builder relies on this to reach the opposite parity.
int LargeL(int kappa) {
  return kappa > 0 ? kappa : ~kappa;
}

// out := K Y for the N x N kernel K (by rows) and Y of N values.
void KernelTimes(const std::vector<double>& K, const std::vector<double>& Y, std::vector<double>& out) {
  // The size is taken from Y and out is cleared before Y is read, so out must be a different
  // vector from Y.
  const std::size_t N = Y.size();
  out.assign(N, 0.0);
  for (std::size_t j = 0; j < N; ++j) {
    const double* row = K.data() + j * N;
    double sum = 0.0;
    for (std::size_t i = 0; i < N; ++i) sum += row[i] * Y[i];
    out[j] = sum;
  }
}

double Dot(const std::vector<double>& X, const std::vector<double>& Y) {
  double sum = 0.0;
  for (std::size_t j = 0; j < X.size(); ++j) sum += X[j] * Y[j];
  return sum;
}

}  // namespace

namespace Breit {

// The quadrature weights of both points are folded into K, so the integrals built on it are plain
// sums over X and Y without further weights. K is symmetric, which lets the upper triangle fill
// both halves and lets the two electrons be exchanged without a new kernel.
void CreateKernel(const std::vector<double>& r, const std::vector<double>& w, int p, std::vector<double>& K) {
  const std::size_t N = r.size();
  K.assign(N * N, 0.0);
  for (std::size_t i = 1; i < N; ++i) {
    for (std::size_t k = i; k < N; ++k) {
      const double small = std::min(r[i], r[k]), large = std::max(r[i], r[k]);
      const double v = w[i] * w[k] * std::pow(small, p - 1) / std::pow(large, p);
      K[i * N + k] = v;
      K[k * N + i] = v;
    }
  }
}

double GeneralizedSlaterIntegral(const std::vector<double>& K, const std::vector<double>& X,
                                 const std::vector<double>& Y) {
  const std::size_t N = X.size();
  double sum = 0.0;
  for (std::size_t j = 0; j < N; ++j) {
    // A zero in X, as at points where the functions vanish, saves the whole inner sum over a row.
    if (X[j] == 0.0) continue;
    const double* row = K.data() + j * N;
    double inner = 0.0;
    for (std::size_t i = 0; i < N; ++i) inner += row[i] * Y[i];
    sum += X[j] * inner;
  }
  return sum;
}

void CreateIntegrands(const std::vector<double>& A, const std::vector<double>& B,
                      const std::vector<double>& G, const std::vector<double>& D, unsigned /*L*/,
                      std::vector<double>& out) {
  out.resize(A.size());
  for (std::size_t i = 0; i < A.size(); ++i) out[i] = A[i] * D[i] + B[i] * G[i];
}

// The arguments come in the order a, c, b, d, for the functions as well as for the kappas, while
// the results pair a with b (X1, X2) and c with d (X3, X4). A caller that passes them
// alphabetically mixes the two electrons.
void CreateIntegrands(const std::vector<double>& Pa, const std::vector<double>& Qa,
                      const std::vector<double>& Pc, const std::vector<double>& Qc,
                      const std::vector<double>& Pb, const std::vector<double>& Qb,
                      const std::vector<double>& Pd, const std::vector<double>& Qd, int ka, int kc, int kb,
                      int kd, unsigned L, std::vector<double>& X1, std::vector<double>& X2,
                      std::vector<double>& X3, std::vector<double>& X4) {
  const std::size_t N = Pa.size();
  X1.resize(N);
  X2.resize(N);
  X3.resize(N);
  X4.resize(N);
  // The order is made a double so that the kappa differences are not divided as integers: kb - ka
  // = 1 at L = 1 must give 0.5, not 0.
  const double l = L;
  // The S terms: only for unequal kappas, and the 1/L ones only for L > 0 (unused at L = 0).
  const double ab1 = ka != kb ? (kb - ka) / (l + 1) : 0.0, ab2 = ka != kb && L > 0 ? (kb - ka) / l : 0.0;
  const double cd1 = kc != kd ? (kd - kc) / (l + 1) : 0.0, cd2 = kc != kd && L > 0 ? (kd - kc) / l : 0.0;
  for (std::size_t i = 0; i < N; ++i) {
    // Exchanging a and b changes the sign of Oab and keeps Sab, but the factors of Sab carry kb -
    // ka, so X1 and X2 change sign as a whole. QuadruplesOf depends on this when it reuses R1 with
    // the factor -1 for a reversed pair.
    const double Oab = Pa[i] * Qb[i] - Qa[i] * Pb[i], Sab = Qa[i] * Pb[i] + Qb[i] * Pa[i];
    const double Ocd = Pc[i] * Qd[i] - Qc[i] * Pd[i], Scd = Qc[i] * Pd[i] + Qd[i] * Pc[i];
    X1[i] = -Oab + ab1 * Sab;
    X2[i] = Oab + ab2 * Sab;
    X3[i] = -Ocd + cd1 * Scd;
    X4[i] = Ocd + cd2 * Scd;
  }
}

double CReducedJBasis(int ka, int kb, int K) {
  const int la = LargeL(ka), lb = LargeL(kb);
  if ((la + lb + K) % 2 != 0) return 0.0;
  const int ja = TwoJ(ka), jb = TwoJ(kb);
  // The sign is (-1)^ka. The remainder of a negative odd number is -1 in C++, so the test has to
  // be against 0 and not against 1.
  const double s = (ka % 2 != 0) ? -1.0 : 1.0;
  return s * std::sqrt((ja + 1.0) * (jb + 1.0)) * ThreeJSymbolHalf(ja, -1, jb, 1, 2 * K, 0);
}

// For the kappas -1, 1 and -2 the largest magnitude is 2, so Kmax is at most 3 and the result is
// 5, the kernel that RadialIntegrals reads as kernels[m + 2] at m = 3.
int KernelPowers(const std::vector<int>& kappas) {
  int largest = 0;
  for (int k : kappas) largest = std::max(largest, std::abs(k));
  // Kmax <= 2 j_max = 2 |kappa|_max - 1, and the integrals reach power Kmax + 2.
  return 2 * largest + 1;
}

// The doubled j are odd, so their sums and differences are even and the halving is exact. For k1 =
// k3 = -1 and k2 = k4 = -2 the pairs allow 0 .. 1 and 0 .. 3, giving Kmin = 0 and Kmax = 1; with
// l1 + l3 = 0, order 0 counts in n1 and order 1 in n2. An empty range leaves both counts at 0.
void MultipoleOrders(int k1, int k2, int k3, int k4, int& Kmin, int& Kmax, unsigned& n1, unsigned& n2) {
  const int j1 = TwoJ(k1), j2 = TwoJ(k2), j3 = TwoJ(k3), j4 = TwoJ(k4);
  Kmin = std::max(std::abs(j1 - j3), std::abs(j2 - j4)) / 2;
  Kmax = std::min(j1 + j3, j2 + j4) / 2;
  n1 = n2 = 0;
  const int l13 = LargeL(k1) + LargeL(k3);
  for (int K = Kmin; K <= Kmax; ++K) ((l13 + K) % 2 == 0 ? n1 : n2)++;
}

void RadialIntegrals(const Radial& a, const Radial& b, const Radial& c, const Radial& d, int ka, int kb,
                     int kc, int kd, const std::vector<std::vector<double>>& kernels, std::vector<double>& R1,
                     std::vector<double>& R2) {
  // The caller reuses the two vectors between quadruples, so they are emptied before any return;
  // both empty tells QuadruplesOf that there is nothing to add.
  R1.clear();
  R2.clear();
  int Kmin = 0, Kmax = 0;
  unsigned n1 = 0, n2 = 0;
  // MultipoleOrders pairs its first argument with the third and its second with the fourth, hence
  // ka, kc, kb, kd: the pairs are (a, b) and (c, d). The four-shell builder must get its kappas in
  // the same order for the values to match its orders.
  MultipoleOrders(ka, kc, kb, kd, Kmin, Kmax, n1, n2);
  if (Kmin > Kmax) return;
  const int lab = LargeL(ka) + LargeL(kb);
  std::vector<double> X1, X2, X3, X4, KX3, KX4, K2X3, K2X4;
  // The first order in the range with l_a + l_b + m even: with an l sum of 1 and Kmin = 0 it is 1.
  const int first1 = (lab + Kmin) % 2 == 0 ? Kmin : Kmin + 1;
  for (int m = first1; m <= Kmax; m += 2) {
    CreateIntegrands(a.P, a.Q, c.P, c.Q, b.P, b.Q, d.P, d.Q, ka, kc, kb, kd, static_cast<unsigned>(m), X1, X2,
                     X3, X4);
    const std::vector<double>& Km2 = kernels[m + 2];
    // At m = 0 the terms with a factor M vanish and the first coefficient becomes 1/(-1) - 1/3 =
    // -4/3. The branch also keeps kernels[0], which the driver leaves empty, from being read.
    if (m == 0) {
      R1.push_back(-4.0 / 3.0 * GeneralizedSlaterIntegral(Km2, X1, X3));
      continue;
    }
    const std::vector<double>& Km = kernels[m];
    const double M = m;
    const double cm = M * (M + 1) / (2 * (2 * M + 1));
    // Each kernel meets X3 and X4 on its right: four products K Y serve the six double integrals.
    KernelTimes(Km2, X3, K2X3);
    KernelTimes(Km2, X4, K2X4);
    KernelTimes(Km, X3, KX3);
    KernelTimes(Km, X4, KX4);
    // At m = 1 the coefficients are 2 - 4/15 = 26/15 for the X1, X3 term and 1 - 1/3 = 2/3 for the
    // X2, X4 term, and cm is 2/6 = 1/3. The cross terms come in pairs that map onto each other
    // when (a, b) and (c, d) are exchanged, so the value is the same for both orders of the
    // electrons.
    const double value =
        ((M + 1) / (2 * M - 1) - (M + 1) * (M + 1) / ((2 * M + 1) * (2 * M + 3))) * Dot(X1, K2X3) +
        (M / (2 * M - 1) - M * M / ((2 * M - 1) * (2 * M + 1))) * Dot(X2, KX4) -
        cm * (Dot(X1, KX4) - Dot(X1, K2X4) + Dot(X2, KX3) - Dot(X2, K2X3));
    R1.push_back(m % 2 == 0 ? value : -value);
  }
  // The remaining orders, of the opposite parity, go to R2 in ascending K, the sequence in which
  // the four-shell builder takes them.
  const int first2 = (lab + Kmin) % 2 != 0 ? Kmin : Kmin + 1;
  if (first2 > Kmax) return;
  std::vector<double> Sab, Scd;
  CreateIntegrands(a.P, a.Q, b.P, b.Q, 0, Sab);
  CreateIntegrands(c.P, c.Q, d.P, d.Q, 0, Scd);
  for (int K = first2; K <= Kmax; K += 2) {
    // The 0 holds the place of order 0, which MultipoleOrders counts in n2; without it every later
    // value would be used one order too early. It also avoids the division by K (K + 1) = 0.
    if (K == 0) {
      R2.push_back(0.0);
      continue;
    }
    // The conversion to double comes first, so neither the product nor the quotient is done in
    // integers. Four kappas of -1 at K = 1 give (-2)(-2)/2 = 2. The factor and both integrands are
    // symmetric within each pair, so reversing a pair leaves R2 unchanged.
    const double factor = static_cast<double>(ka + kb) * (kc + kd) / (static_cast<double>(K) * (K + 1));
    const double value = factor * GeneralizedSlaterIntegral(kernels[K + 1], Sab, Scd);
    R2.push_back(K % 2 == 0 ? -value : value);
  }
}

}  // namespace Breit

int CreateOperatorBreitFourShells(unsigned NF, int k1, int k2, int k3, int k4, const uint16_t* L1,
                                  const uint16_t* L2, const uint16_t* L3, const uint16_t* L4,
                                  const std::vector<double>& R1, const std::vector<double>& R2,
                                  OperatorType* op) {
  if (BuilderInitOperator(op, "Breit Operator", NF, 4, false) != 0)
    return Failure(1, "Error in CreateOperatorBreitFourShells: out of memory\n");
  int Kmin = 0, Kmax = 0;
  unsigned n1 = 0, n2 = 0;
  Breit::MultipoleOrders(k1, k2, k3, k4, Kmin, Kmax, n1, n2);
  // The loop below takes values from R1 and R2 without a bounds check, so both lengths are settled
  // here. Surplus values are ignored.
  if (R1.size() < n1 || R2.size() < n2)
    return FailureIn(1, "CreateOperatorBreitFourShells",
                     "%u and %u radial integrals given, the multipole orders need %u and %u",
                     static_cast<unsigned>(R1.size()), static_cast<unsigned>(R2.size()), n1, n2);
  const int j1 = TwoJ(k1), j2 = TwoJ(k2), j3 = TwoJ(k3), j4 = TwoJ(k4);
  const int l13 = LargeL(k1) + LargeL(k3);
  // Two separate cursors, because the orders of either parity were stored packed: order K is not
  // the index into R1 or R2.
  std::size_t next1 = 0, next2 = 0;
  for (int K = Kmin; K <= Kmax; ++K) {
    double G, H, I;
    if ((l13 + K) % 2 == 0) {
      G = R1[next1++];
      H = Breit::CReducedJBasis(k1, k3, K);
      I = Breit::CReducedJBasis(k2, k4, K);
    } else {
      G = R2[next2++];
      // For these orders l1 + l3 + K is odd and the element with k1 itself would be 0; -k1 has the
      // same j but an l of the other parity. The same switch is made for electron 2.
      H = Breit::CReducedJBasis(-k1, k3, K);
      I = Breit::CReducedJBasis(-k2, k4, K);
    }
    // The skip comes after the cursor has moved on, so an order without an angular part still uses
    // up its radial value and the later orders stay aligned.
    if (H == 0.0 || I == 0.0) continue;
    // Doubled projections: m = -j .. j in steps of 2.
    for (int m1 = -j1; m1 <= j1; m1 += 2) {
      for (int m2 = -j2; m2 <= j2; m2 += 2) {
        for (int m3 = -j3; m3 <= j3; m3 += 2) {
          // The total projection is conserved, which fixes m4 and saves a fourth loop; values
          // outside the shell are dropped, since they would index past its mode list.
          const int m4 = m1 + m2 - m3;
          if (m4 < -j4 || m4 > j4) continue;
          const int q = m1 - m3;  // doubled
          // All projections are doubled, so the halves are integers. With j1 = j2 = 1, m1 = 1, m2
          // = -1, m3 = -1 and K = 1, q is 2 and the exponent is 0 + 1 + 1 + 1 = 3, a minus sign. A
          // negative exponent is handled too, as only the remainder against 0 is tested.
          const int exponent = (j1 - m1) / 2 + (j2 - m2) / 2 + K + q / 2;
          const double sign = exponent % 2 == 0 ? 1.0 : -1.0;
          const double c = -0.5 * H * I * sign * ThreeJSymbolHalf(j1, -m1, 2 * K, q, j3, m3) *
                           ThreeJSymbolHalf(j2, -m2, 2 * K, -q, j4, m4);
          // The threshold applies to the angular factor before G enters, so a small radial
          // integral does not remove a term here. Written as a negated comparison, the test also
          // skips a NaN.
          if (!(std::fabs(c) > kAngularZero)) continue;
          // A doubled projection m of a shell with doubled j sits at (m + j)/2: for j = 3 the
          // values -3, -1, 1, 3 map to 0, 1, 2, 3.
          if (BuilderAddPair(op, L1[(m1 + j1) / 2], L2[(m2 + j2) / 2], L3[(m3 + j3) / 2], L4[(m4 + j4) / 2],
                             c * G) != 0)
            return FailureIn(1, "CreateOperatorBreitFourShells", "a term could not be added to the operator");
        }
      }
    }
  }
  // Different orders K can contribute to the same four modes and cancel, so the leftovers are
  // removed only after all orders have been added.
  OperatorRemoveSmallValues(op, kSumZero);
  return 0;
}

namespace {

// The shared, read-only inputs of the quadruple loop.
struct Quadruples {
  unsigned NF;
  const std::vector<Breit::Radial>& radial;
  const std::vector<std::vector<uint16_t>>& idx;
  const std::vector<int>& kappas;
  const std::vector<std::vector<double>>& kernels;
};

// Adds the four-shell operator of the shells (p, q, r, s) with the integrals R1 (scaled by s1) and
// R2 to target; 0, or 1 after the message of the builder or the adder.
int AddFourShells(const Quadruples& in, unsigned p, unsigned q, unsigned r, unsigned s,
                  const std::vector<double>& R1, double s1, const std::vector<double>& R2,
                  OperatorType* target) {
  // R1 is copied because the caller passes the same vector again with the other sign for the next
  // member of the class.
  std::vector<double> scaled(R1);
  for (double& v : scaled) v *= s1;
  OperatorType term;
  int failed = CreateOperatorBreitFourShells(in.NF, in.kappas[p], in.kappas[q], in.kappas[r], in.kappas[s],
                                             in.idx[p].data(), in.idx[q].data(), in.idx[r].data(),
                                             in.idx[s].data(), scaled, R2, &term);
  if (failed == 0) failed = OperatorAdd(target, term, 1.0, 0.0);
  // The term is released on every path, including a failed build or addition.
  FreeOperator(&term);
  return failed;
}

// Every quadruple of first index a: each class of ordered quadruples under the reversal of either
// electron's pair and the exchange of the electrons is met once, through its member with a <= b,
// c <= d, a <= c (b <= d when a = c), and its distinct members are added with that member's
// integrals: reversing one electron's pair changes the sign of R1 and keeps R2. 0, or 1 at the first
// term that could not be built or added.
int QuadruplesOf(const Quadruples& in, unsigned a, OperatorType* target) {
  const unsigned n = static_cast<unsigned>(in.radial.size());
  std::vector<double> R1, R2;
  int failed = 0;
  for (unsigned c = a; c < n; ++c) {
    for (unsigned b = a; b < n; ++b) {
      for (unsigned d = c; d < n; ++d) {
        // With a = c the exchange of the electrons only swaps b and d, so without this test both
        // orders would be met and their operators added twice.
        if (a == c && b > d) continue;
        const int ka = in.kappas[a], kb = in.kappas[b], kc = in.kappas[c], kd = in.kappas[d];
        // Parity: an odd l sum gives no term.
        if ((LargeL(ka) + LargeL(kb) + LargeL(kc) + LargeL(kd)) % 2 != 0) continue;
        Breit::RadialIntegrals(in.radial[a], in.radial[b], in.radial[c], in.radial[d], ka, kb, kc, kd,
                               in.kernels, R1, R2);
        if (R1.empty() && R2.empty()) continue;
        // RadialIntegrals takes a, b, c, d, but the four-shell operator lists the created shells
        // first, then the annihilated ones: a, c, b, d.
        failed |= AddFourShells(in, a, c, b, d, R1, 1.0, R2, target);
        if (b != a) failed |= AddFourShells(in, b, c, a, d, R1, -1.0, R2, target);
        if (c != d) failed |= AddFourShells(in, a, d, b, c, R1, -1.0, R2, target);
        if (b != a && c != d) failed |= AddFourShells(in, b, d, a, c, R1, 1.0, R2, target);
        if (failed != 0) return 1;
        // When both electrons have the same pair, the exchange reproduces members already added.
        // For a = c = 0 and b = d = 1 the four calls above cover the class, since exchanging the
        // electrons in (1, 0, 0, 1) gives (0, 1, 1, 0).
        if (b == d && c == a) continue;
        // The electrons trade places with the integrals unchanged, because the kernels and the
        // combinations of X1 .. X4 are symmetric under it. The signs for reversed pairs follow the
        // same pattern as above.
        failed |= AddFourShells(in, c, a, d, b, R1, 1.0, R2, target);
        if (b != a) failed |= AddFourShells(in, c, b, d, a, R1, -1.0, R2, target);
        if (c != d) failed |= AddFourShells(in, d, a, c, b, R1, -1.0, R2, target);
        if (b != a && c != d) failed |= AddFourShells(in, d, b, c, a, R1, 1.0, R2, target);
        if (failed != 0) return 1;
      }
    }
  }
  return 0;
}

int CheckBreitInput(const std::vector<Interpolation::InterpolatingFunction*>& P,
                    const std::vector<Interpolation::InterpolatingFunction*>& Q,
                    const std::vector<std::vector<uint16_t>>& idx, unsigned NF,
                    const std::vector<int>& kappas) {
  constexpr const char* kCaller = "CalcBreitInteraction";
  if (P.empty()) return FailureIn(1, kCaller, "no radial functions");
  // The lengths are compared before the loop, which indexes all four lists by the same i.
  if (Q.size() != P.size() || idx.size() != P.size() || kappas.size() != P.size())
    return FailureIn(1, kCaller, "%u large, %u small functions, %u mode lists and %u kappas",
                     static_cast<unsigned>(P.size()), static_cast<unsigned>(Q.size()),
                     static_cast<unsigned>(idx.size()), static_cast<unsigned>(kappas.size()));
  for (std::size_t i = 0; i < P.size(); ++i) {
    if (P[i] == nullptr || Q[i] == nullptr)
      return FailureIn(1, kCaller, "function %u is missing", unsigned(i + 1));
    if (kappas[i] == 0) return FailureIn(1, kCaller, "kappa %u is 0", unsigned(i + 1));
    // The four-shell builder gets only pointers to these lists and indexes them up to 2|kappa| -
    // 1, so a shorter list has to be rejected here.
    if (idx[i].size() != 2 * static_cast<std::size_t>(std::abs(kappas[i])))
      return FailureIn(1, kCaller, "mode list %u holds %u modes, kappa %d needs %d", unsigned(i + 1),
                       static_cast<unsigned>(idx[i].size()), kappas[i], 2 * std::abs(kappas[i]));
    for (uint16_t m : idx[i])
      if (m >= NF) return FailureIn(1, kCaller, "mode list %u names mode %u of %u", unsigned(i + 1), m, NF);
  }
  if (P[0]->GetX().size() < 2) return FailureIn(1, kCaller, "the first function has fewer than two knots");
  return 0;
}

}  // namespace

int CalcBreitInteraction(const std::vector<Interpolation::InterpolatingFunction*>& P,
                         const std::vector<Interpolation::InterpolatingFunction*>& Q, unsigned n,
                         const std::vector<std::vector<uint16_t>>& idx, unsigned NF,
                         const std::vector<int>& kappas, OperatorType* op) {
  if (CheckBreitInput(P, Q, idx, NF, kappas) != 0) return 1;
  std::vector<double> r, w;
  // All functions are evaluated on this one grid, taken from the knots of P[0], so that products
  // of different functions and the shared kernels refer to the same points.
  Quad::GaussianQuadratureWeights(n, P[0]->GetX(), r, w);
  const unsigned nfun = static_cast<unsigned>(P.size());
  std::vector<Breit::Radial> radial(nfun);
  for (unsigned i = 0; i < nfun; ++i) {
    radial[i].P = (*P[i])(r);
    radial[i].Q = (*Q[i])(r);
  }
  const int powers = Breit::KernelPowers(kappas);
  // The kernels are indexed directly by their power, so entry 0 exists but stays empty. They
  // depend only on the grid and are computed once for all quadruples; each holds N x N doubles.
  std::vector<std::vector<double>> kernels(static_cast<std::size_t>(powers) + 1);
  for (int p = 1; p <= powers; ++p) Breit::CreateKernel(r, w, p, kernels[p]);

  std::vector<OperatorType> partial(nfun);
  int failed = 0;
  for (unsigned a = 0; a < nfun; ++a) {
    const double F0 = 0.0;
    // Each partial starts from the Coulomb builder with the single integral 0, so that OperatorAdd
    // has an initialised target. The shell of kappa -1 has two modes, and idx[0] holds at least
    // that many after CheckBreitInput.
    failed |= CreateOperatorCoulombSingleRelativisticShell(NF, -1, idx[0].data(), &F0, &partial[a]);
  }
  const Quadruples in{NF, radial, idx, kappas, kernels};
  // Work: about nfun^3 quadruples per index, each a few N^2 sums.
  const int64_t N = static_cast<int64_t>(r.size());
  // The leading conversion makes the whole product 64 bits wide: 10 functions on 200 points
  // already give 10^4 * 4 * 10^4 = 4 * 10^8.
  const int64_t work = static_cast<int64_t>(nfun) * nfun * nfun * nfun * N * N;
  // One flag per index lets each iteration write only its own element, so the threads need no
  // lock; the flags are combined after the loop.
  std::vector<int> partialFailed(nfun, 0);
  if (failed == 0) {
#pragma omp parallel for schedule(static) if (nfun > 1 && ParallelWorth(work))
    for (int a = 0; a < static_cast<int>(nfun); ++a)
      partialFailed[a] = QuadruplesOf(in, static_cast<unsigned>(a), &partial[a]);
  }
  for (int f : partialFailed) failed |= f;

  *op = partial[0];
  // Index 0 is already in op, so the merge starts at 1. The fixed order makes the rounding
  // independent of the number of threads. After a failure the adding stops, but the loop goes on
  // to release the remaining partials.
  for (unsigned a = 1; a < nfun; ++a) {
    if (failed == 0) failed = OperatorAdd(op, partial[a], 1.0, 0.0);
    FreeOperator(&partial[a]);
  }
  if (failed == 0) return 0;
  FreeOperator(op);
  return FailureIn(1, "CalcBreitInteraction", "the operator could not be built");
}
