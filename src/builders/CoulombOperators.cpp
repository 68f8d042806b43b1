// Coulomb interaction builders for non-relativistic and relativistic atomic shells.
#include "builders/CoulombOperators.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/AngularCoefficients.h"
#include "operator/NormalOrder.h"
#include "operator/Operator.h"
#include "operator/OperatorAlgebra.h"
#include "operator/OperatorFixedLength.h"

namespace {

// An angular factor at or below 2^-52 is a rounding residue of a vanishing coefficient.
constexpr double kFactorZero = DBL_EPSILON;
// Residues of cancelling contributions, removed once every term is in.
constexpr double kTermZero = 100.0 * DBL_EPSILON;

struct NonRelShell {
  int l;
  const uint16_t* A;
  const uint16_t* B;
};

// l is the orbital momentum the angular coefficient uses, j2 the doubled j, M the modes over mj.
struct RelShell {
  int l;
  int j2;
  const uint16_t* M;
};

// One k of a sum and its radial integral (read only when some factor of that k survives).
struct KIntegral {
  int k;
  const double* value;
};

RelShell RelativisticShell(int kappa, const uint16_t* M) {
  const int l = kappa > 0 ? kappa : -kappa - 1;
  return RelShell{l, 2 * std::abs(kappa) - 1, M};
}

int InitCoulombOperator(unsigned NF, OperatorType* op) {
  if (InitOperator(op) != 0) return 1;
  OperatorSetName(op, "Coulomb Operator");
  op->NFermion = NF;
  op->NBoson = 0;
  op->NWord = (NF + 7) / 8;
  if (InitOperatorFixedLength(op, 2, 8) != 0) return 1;
  return InitOperatorFixedLength(op, 4, 8);
}

// Adds value * a+(cr1) a+(cr2) a(an3) a(an4), normal ordered; a repeated creator or
// annihilator adds nothing. Non-zero when the term could not be added (a mode at or above NF,
// or no memory).
int AddCoulombTerm(OperatorType* op, uint16_t cr1, uint16_t cr2, uint16_t an3, uint16_t an4, double value) {
  const uint16_t codes[4] = {an4, an3, static_cast<uint16_t>(cr2 | kLadderCreation),
                             static_cast<uint16_t>(cr1 | kLadderCreation)};
  return RealOperatorAddLaderNormalOrder(op, codes, 4, value, QDetNotOrderedFcFaBcBa);
}

// scale * sum over k of R^k c^k(l1 m1, l3 m3) c^k(l4 m4, l2 m2) a+(1 m1 s1) a+(2 m2 s2) a(3 m3 s1) a(4 m4 s2)
// over m1 + m2 = m3 + m4 and both spin pairs of each shell. Stops at the first term that fails.
int AddNonRelativisticSum(OperatorType* op, const NonRelShell (&s)[4], const std::vector<KIntegral>& ks,
                          double scale) {
  const int l1 = s[0].l, l2 = s[1].l, l3 = s[2].l, l4 = s[3].l;
  for (const KIntegral& ki : ks) {
    for (int m1 = -l1; m1 <= l1; ++m1) {
      for (int m2 = -l2; m2 <= l2; ++m2) {
        const int mSum = m1 + m2;
        const int m3Low = std::max(-l3, mSum - l4), m3High = std::min(l3, mSum + l4);
        for (int m3 = m3Low; m3 <= m3High; ++m3) {
          const int m4 = mSum - m3;
          const double factor =
              scale * SlaterCoefficientC(ki.k, l1, m1, l3, m3) * SlaterCoefficientC(ki.k, l4, m4, l2, m2);
          if (!(std::fabs(factor) > kFactorZero)) continue;  // also drops a NaN
          const double value = *ki.value * factor;
          // Spin pairs (s1, s2) in the order (B, B), (B, A), (A, B), (A, A).
          for (int spin1 = 0; spin1 < 2; ++spin1) {
            const uint16_t* P1 = spin1 == 0 ? s[0].B : s[0].A;
            const uint16_t* P3 = spin1 == 0 ? s[2].B : s[2].A;
            for (int spin2 = 0; spin2 < 2; ++spin2) {
              const uint16_t* P2 = spin2 == 0 ? s[1].B : s[1].A;
              const uint16_t* P4 = spin2 == 0 ? s[3].B : s[3].A;
              if (AddCoulombTerm(op, P1[m1 + l1], P2[m2 + l2], P3[m3 + l3], P4[m4 + l4], value) != 0)
                return 1;
            }
          }
        }
      }
    }
  }
  return 0;
}

// The same over j-coupled orbitals; projections doubled and stepped by 2.
int AddRelativisticSum(OperatorType* op, const RelShell (&s)[4], const std::vector<KIntegral>& ks,
                       double scale) {
  const int j1 = s[0].j2, j2 = s[1].j2, j3 = s[2].j2, j4 = s[3].j2;
  for (const KIntegral& ki : ks) {
    for (int m1 = -j1; m1 <= j1; m1 += 2) {
      for (int m2 = -j2; m2 <= j2; m2 += 2) {
        const int mSum = m1 + m2;
        const int m3Low = std::max(-j3, mSum - j4), m3High = std::min(j3, mSum + j4);
        for (int m3 = m3Low; m3 <= m3High; m3 += 2) {
          const int m4 = mSum - m3;
          const double factor = scale * SlaterCoefficientCjcoupling(ki.k, s[0].l, j1, m1, s[2].l, j3, m3) *
                                SlaterCoefficientCjcoupling(ki.k, s[3].l, j4, m4, s[1].l, j2, m2);
          if (!(std::fabs(factor) > kFactorZero)) continue;
          if (AddCoulombTerm(op, s[0].M[(m1 + j1) / 2], s[1].M[(m2 + j2) / 2], s[2].M[(m3 + j3) / 2],
                             s[3].M[(m4 + j4) / 2], *ki.value * factor) != 0)
            return 1;
        }
      }
    }
  }
  return 0;
}

// k = kmin, kmin + 2, ... <= kmax of the quadruple's l values, integral (k - kmin)/2.
std::vector<KIntegral> NonRelativisticKList(const NonRelShell (&s)[4], const double* R) {
  std::vector<KIntegral> ks;
  const int kmin = std::max(std::abs(s[0].l - s[2].l), std::abs(s[1].l - s[3].l));
  const int kmax = std::min(s[0].l + s[2].l, s[1].l + s[3].l);
  for (int k = kmin; k <= kmax; k += 2) ks.push_back(KIntegral{k, R + (k - kmin) / 2});
  return ks;
}

// The k of the l values that also satisfy the triangle rule of the doubled j values; the
// integrals are counted over those k only.
std::vector<KIntegral> RelativisticKList(const RelShell (&s)[4], const double* R) {
  std::vector<KIntegral> ks;
  const int kmin = std::max(std::abs(s[0].l - s[2].l), std::abs(s[1].l - s[3].l));
  const int kmax = std::min(s[0].l + s[2].l, s[1].l + s[3].l);
  const int jLow = std::max(std::abs(s[0].j2 - s[2].j2), std::abs(s[1].j2 - s[3].j2));
  const int jHigh = std::min(s[0].j2 + s[2].j2, s[1].j2 + s[3].j2);
  for (int k = kmin; k <= kmax; k += 2)
    if (2 * k >= jLow && 2 * k <= jHigh) ks.push_back(KIntegral{k, R + ks.size()});
  return ks;
}

// k = 0, 2, ..., kmax with integral k/2.
std::vector<KIntegral> EvenKList(int kmax, const double* F) {
  std::vector<KIntegral> ks;
  for (int k = 0; k <= kmax; k += 2) ks.push_back(KIntegral{k, F + k / 2});
  return ks;
}

void FinishCoulombOperator(OperatorType* op) {
  OperatorRemoveSmallValues(op, kTermZero);
}

// Shell positions a, b, c, d of a one-integral builder.
enum { kA = 0, kB = 1, kC = 2, kD = 3 };

// Builds the shell order (p, q, r, s) into a temporary and adds it to op; non-zero on failure.
template <class BuildOrder>
int AddOrder(OperatorType* op, const BuildOrder& build, int p, int q, int r, int s) {
  OperatorType tmp;
  int failed = build(&tmp, p, q, r, s);
  if (failed == 0) failed = OperatorAdd(op, tmp, 1.0, 0.0);
  FreeOperator(&tmp);
  return failed;
}

// Every distinct order of the eight that share R^k(ab; cd), once. With stopWhenAB (the B-spline
// enumeration) the orders that the partner quadruple (a, a, d, c) adds are left to it. Non-zero
// when an order could not be built or added.
template <class BuildOrder>
int BuildAllOrders(OperatorType* op, const BuildOrder& build, unsigned ia, unsigned ib, unsigned ic,
                   unsigned id, bool stopWhenAB) {
  int failed = build(op, kA, kB, kC, kD);
  auto add = [&](int p, int q, int r, int s) {
    if (failed == 0) failed = AddOrder(op, build, p, q, r, s);
  };
  const bool stopAB = stopWhenAB && ia == ib;
  if (ia == ic && ib == id) {
    if (ia != ib) add(kB, kA, kD, kC);
    return failed;
  }
  if (ia == ic) {
    add(kA, kD, kC, kB);
    if (stopAB) return failed;
    add(kB, kA, kD, kC);
    add(kD, kA, kB, kC);
    return failed;
  }
  add(kC, kB, kA, kD);
  if (ib == id) {
    if (stopAB) return failed;
    add(kB, kA, kD, kC);
    add(kB, kC, kD, kA);
    return failed;
  }
  add(kA, kD, kC, kB);
  add(kC, kD, kA, kB);
  if (stopAB) return failed;
  // The last four repeat the first four when a = b and c = d, and also when a = d and b = c.
  if ((ia == ib && ic == id) || (ia == id && ib == ic)) return failed;
  add(kB, kA, kD, kC);
  add(kB, kC, kD, kA);
  add(kD, kA, kB, kC);
  add(kD, kC, kB, kA);
  return failed;
}

// The four-shell relativistic builder on the shells (p, q, r, s) of a one-integral call.
struct RelativisticOrderBuilder {
  unsigned NF;
  const int* kappa;
  const uint16_t* const* M;
  const double* R;
  int operator()(OperatorType* target, int p, int q, int r, int s) const {
    return CreateOperatorCoulombFourRelativisticShells(NF, kappa[p], kappa[q], kappa[r], kappa[s], M[p], M[q],
                                                       M[r], M[s], R, target);
  }
};

}  // namespace

int CreateOperatorCoulombFourShells(unsigned NF, unsigned l1, unsigned l2, unsigned l3, unsigned l4,
                                    const uint16_t* A1, const uint16_t* B1, const uint16_t* A2,
                                    const uint16_t* B2, const uint16_t* A3, const uint16_t* B3,
                                    const uint16_t* A4, const uint16_t* B4, const double* R,
                                    OperatorType* op) {
  if (InitCoulombOperator(NF, op) != 0) return 1;
  const NonRelShell s[4] = {{static_cast<int>(l1), A1, B1},
                            {static_cast<int>(l2), A2, B2},
                            {static_cast<int>(l3), A3, B3},
                            {static_cast<int>(l4), A4, B4}};
  if (AddNonRelativisticSum(op, s, NonRelativisticKList(s, R), -0.5) != 0) return 1;
  FinishCoulombOperator(op);
  return 0;
}

int CreateOperatorCoulombSingleShell(unsigned NF, unsigned l, const uint16_t* A, const uint16_t* B,
                                     const double* F, OperatorType* op) {
  if (InitCoulombOperator(NF, op) != 0) return 1;
  const NonRelShell shell{static_cast<int>(l), A, B};
  const NonRelShell s[4] = {shell, shell, shell, shell};
  if (AddNonRelativisticSum(op, s, EvenKList(2 * shell.l, F), -0.5) != 0) return 1;
  FinishCoulombOperator(op);
  return 0;
}

int CreateOperatorCoulombTwoShellsConstantOccupation(unsigned NF, unsigned l1, unsigned l2,
                                                     const uint16_t* A1, const uint16_t* B1,
                                                     const uint16_t* A2, const uint16_t* B2, const double* F,
                                                     const double* G, OperatorType* op) {
  if (InitCoulombOperator(NF, op) != 0) return 1;
  const NonRelShell one{static_cast<int>(l1), A1, B1}, two{static_cast<int>(l2), A2, B2};
  // Direct (1, 2, 1, 2) and exchange (1, 2, 2, 1) without the 1/2: the mirrored orders
  // (2, 1, 2, 1) and (2, 1, 1, 2) give the same terms.
  const NonRelShell direct[4] = {one, two, one, two};
  if (AddNonRelativisticSum(op, direct, EvenKList(2 * std::min(one.l, two.l), F), -1.0) != 0) return 1;
  const NonRelShell exchange[4] = {one, two, two, one};
  if (AddNonRelativisticSum(op, exchange, NonRelativisticKList(exchange, G), -1.0) != 0) return 1;
  FinishCoulombOperator(op);
  return 0;
}

int CreateOperatorCoulombFourRelativisticShells(unsigned NF, int kappa1, int kappa2, int kappa3, int kappa4,
                                                const uint16_t* M1, const uint16_t* M2, const uint16_t* M3,
                                                const uint16_t* M4, const double* R, OperatorType* op) {
  if (InitCoulombOperator(NF, op) != 0) return 1;
  if (kappa1 != 0 && kappa2 != 0 && kappa3 != 0 && kappa4 != 0) {
    const RelShell s[4] = {RelativisticShell(kappa1, M1), RelativisticShell(kappa2, M2),
                           RelativisticShell(kappa3, M3), RelativisticShell(kappa4, M4)};
    if (AddRelativisticSum(op, s, RelativisticKList(s, R), -0.5) != 0) return 1;
  }
  FinishCoulombOperator(op);
  return 0;
}

int CreateOperatorCoulombSingleRelativisticShell(unsigned NF, int kappa, const uint16_t* M, const double* F,
                                                 OperatorType* op) {
  if (InitCoulombOperator(NF, op) != 0) return 1;
  if (kappa != 0) {
    const RelShell shell = RelativisticShell(kappa, M);
    const RelShell s[4] = {shell, shell, shell, shell};
    // k = 0, 2, ..., 2|kappa| - 2: the even k up to 2j, counted from F[0].
    if (AddRelativisticSum(op, s, RelativisticKList(s, F), -0.5) != 0) return 1;
  }
  FinishCoulombOperator(op);
  return 0;
}

int CreateOperatorCoulombTwoRelativisticShellsConstantOccupation(unsigned NF, int kappa1, int kappa2,
                                                                 const uint16_t* M1, const uint16_t* M2,
                                                                 const double* F, const double* G,
                                                                 OperatorType* op) {
  if (InitCoulombOperator(NF, op) != 0) return 1;
  if (kappa1 != 0 && kappa2 != 0) {
    const RelShell one = RelativisticShell(kappa1, M1), two = RelativisticShell(kappa2, M2);
    const RelShell direct[4] = {one, two, one, two};
    if (AddRelativisticSum(op, direct, RelativisticKList(direct, F), -1.0) != 0) return 1;
    const RelShell exchange[4] = {one, two, two, one};
    if (AddRelativisticSum(op, exchange, RelativisticKList(exchange, G), -1.0) != 0) return 1;
  }
  FinishCoulombOperator(op);
  return 0;
}

int CreateOperatorCoulombSingleRelativisticShellOld(unsigned NF, int kappa, const uint16_t* M,
                                                    const double* F1, const double* F2, const double* F3,
                                                    OperatorType* op) {
  if (InitCoulombOperator(NF, op) != 0) return 1;
  if (kappa != 0) {
    const RelShell large = RelativisticShell(kappa, M);
    const RelShell small{large.j2 - large.l, large.j2, M};
    const RelShell largeSum[4] = {large, large, large, large};
    if (AddRelativisticSum(op, largeSum, EvenKList(2 * large.l, F1), -0.5) != 0) return 1;
    const RelShell smallSum[4] = {small, small, small, small};
    if (AddRelativisticSum(op, smallSum, EvenKList(2 * small.l, F2), -0.5) != 0) return 1;
    // Coefficient positions 1 and 3 take the large l, positions 4 and 2 the small one.
    const RelShell crossSum[4] = {large, small, large, small};
    if (AddRelativisticSum(op, crossSum, EvenKList(2 * std::min(large.l, small.l), F3), -1.0) != 0) return 1;
  }
  FinishCoulombOperator(op);
  return 0;
}

int CreateOperatorAtomicUNonRelOneIntegral(unsigned NF, int la, int lb, int lc, int ld, const uint16_t* Aa,
                                           const uint16_t* Ba, const uint16_t* Ab, const uint16_t* Bb,
                                           const uint16_t* Ac, const uint16_t* Bc, const uint16_t* Ad,
                                           const uint16_t* Bd, const double* R, unsigned ia, unsigned ib,
                                           unsigned ic, unsigned id, OperatorType* op) {
  if (la < 0 || lb < 0 || lc < 0 || ld < 0) return InitCoulombOperator(NF, op);
  const unsigned l[4] = {static_cast<unsigned>(la), static_cast<unsigned>(lb), static_cast<unsigned>(lc),
                         static_cast<unsigned>(ld)};
  const uint16_t* A[4] = {Aa, Ab, Ac, Ad};
  const uint16_t* B[4] = {Ba, Bb, Bc, Bd};
  auto build = [&](OperatorType* target, int p, int q, int r, int s) {
    return CreateOperatorCoulombFourShells(NF, l[p], l[q], l[r], l[s], A[p], B[p], A[q], B[q], A[r], B[r],
                                           A[s], B[s], R, target);
  };
  return BuildAllOrders(op, build, ia, ib, ic, id, false);
}

int CreateOperatorAtomicURelativisticOneIntegral(unsigned NF, int ka, int kb, int kc, int kd,
                                                 const uint16_t* Ma, const uint16_t* Mb, const uint16_t* Mc,
                                                 const uint16_t* Md, const double* R, unsigned ia,
                                                 unsigned ib, unsigned ic, unsigned id, OperatorType* op) {
  const int kappa[4] = {ka, kb, kc, kd};
  const uint16_t* M[4] = {Ma, Mb, Mc, Md};
  return BuildAllOrders(op, RelativisticOrderBuilder{NF, kappa, M, R}, ia, ib, ic, id, false);
}

int CreateOperatorAtomicURelativisticOneIntegralBspline(unsigned NF, int ka, int kb, int kc, int kd,
                                                        const uint16_t* Ma, const uint16_t* Mb,
                                                        const uint16_t* Mc, const uint16_t* Md,
                                                        const double* R, unsigned ia, unsigned ib,
                                                        unsigned ic, unsigned id, OperatorType* op) {
  const int kappa[4] = {ka, kb, kc, kd};
  const uint16_t* M[4] = {Ma, Mb, Mc, Md};
  return BuildAllOrders(op, RelativisticOrderBuilder{NF, kappa, M, R}, ia, ib, ic, id, true);
}

int CreateOperatorAtomicURelativisticOneIntegralOccupationConserving(unsigned NF, int ka, int kb, int kc,
                                                                     int kd, const uint16_t* Ma,
                                                                     const uint16_t* Mb, const uint16_t* Mc,
                                                                     const uint16_t* Md, const double* R,
                                                                     unsigned ia, unsigned ib, unsigned ic,
                                                                     unsigned id, OperatorType* op) {
  const int kappa[4] = {ka, kb, kc, kd};
  const uint16_t* M[4] = {Ma, Mb, Mc, Md};
  const RelativisticOrderBuilder build{NF, kappa, M, R};
  int failed = build(op, kA, kB, kC, kD);
  if (failed == 0 && ia != ib && ic != id) failed = AddOrder(op, build, kB, kA, kD, kC);
  return failed;
}

int CreateOperatorAtomicURelativisticOneIntegralOccupationConservingOneShell(
    unsigned NF, int ka, int kb, int kc, int kd, const uint16_t* Ma, const uint16_t* Mb, const uint16_t* Mc,
    const uint16_t* Md, const double* R, unsigned ia, unsigned ib, unsigned ic, unsigned id,
    OperatorType* op) {
  const int kappa[4] = {ka, kb, kc, kd};
  const uint16_t* M[4] = {Ma, Mb, Mc, Md};
  const RelativisticOrderBuilder build{NF, kappa, M, R};
  int failed = build(op, kA, kB, kC, kD);
  auto add = [&](int p, int q, int r, int s) {
    if (failed == 0) failed = AddOrder(op, build, p, q, r, s);
  };
  add(kB, kA, kD, kC);
  if (ib != ic && ia == id) {
    add(kA, kC, kB, kD);
    add(kC, kA, kD, kB);
  }
  if (ib != id && ia == ic) {
    add(kA, kD, kC, kB);
    add(kD, kA, kB, kC);
  }
  return failed;
}

int InvolvesOrbital(unsigned value, const uint32_t* list, unsigned n) {
  if (list == nullptr) return 0;
  for (unsigned i = 0; i < n; ++i)
    if (list[i] == value) return 1;
  return 0;
}

int lmsigmaToIndex(int l, int m, int sigma, const uint16_t* A, const uint16_t* B) {
  return sigma > 0 ? A[l + m] : B[l + m];
}
