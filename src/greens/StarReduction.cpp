// Bath reductions of stars and chains, and the occupation searches for shifts and mu.
#include "greens/StarReduction.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/Failure.h"
#include "core/NumericHelpers.h"
#include "core/SpecialFunctions.h"
#include "greens/GreensConversions.h"
#include "greens/GreensLanczos.h"
#include "greens/PoleReduction.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;
constexpr double kDmin = 2.2250738585072014e-308;

// The bath of A as a pole list sharing A's arrays (amplitudes, not weights).
ListOfPoles BathView(const AndersonMatrixType& A) {
  // Bath level k has energy a[k + 1] and coupling b[k], hence the offsets 2 and 1: for N = 4 the
  // list covers a[2..4] and b[1..3]. Writes through it change A.
  ListOfPoles P;
  P.N = A.N - 1;
  P.a = A.a + 2;
  P.b = A.b + 1;
  return P;
}

int ReduceBath(AndersonMatrixType* A, unsigned Nmax, void (*reduce)(ListOfPoles*, unsigned, double),
               double mu) {
  if (Nmax >= A->N) {
    std::printf("warning in ReducePolesAndersonMatrixNumber, A->N=%i and N is %i\n", static_cast<int>(A->N),
                static_cast<int>(Nmax));
    std::fflush(stdout);
    return 0;
  }
  if (Nmax < 2) return Failure(1, "Error in ReducePolesAndersonMatrixNumber N=%i\n", static_cast<int>(Nmax));
  ListOfPoles P = BathView(*A);
  // The impurity counts as one of the Nmax sites, which leaves Nmax - 1 for the bath.
  reduce(&P, Nmax - 1, mu);
  A->N = P.N + 1;
  return 0;
}

// Level `from` merged into level `to`: energies weighted by squared couplings, couplings added in
// quadrature, level `from` emptied.
void Merge(AndersonMatrixType* A, uint32_t from, uint32_t to) {
  // Keeps the summed squared coupling and the weighted mean energy: coupling 3 at energy 1 merged
  // into coupling 4 at energy 2 gives coupling 5 at energy 41 / 25 = 1.64.
  double* a = A->a;
  double* b = A->b;
  const double wf = b[from] * b[from], wt = b[to] * b[to];
  a[to + 1] = (a[to + 1] * wt + a[from + 1] * wf) / (wf + wt);
  a[from + 1] = 0;
  b[to] = std::sqrt(wf + wt);
  b[from] = 0;
}

double ImpurityOccupation(AndersonMatrixType A, double s) {
  // A is a copy of the record but shares the caller's array, so a[1] must be put back before
  // returning.
  const double keep = A.a[1];
  A.a[1] = keep + s;
  double n = 0;
  CalculateImpurityOccupationAndersonMatrix(A, &n);
  A.a[1] = keep;
  return n;
}

}  // namespace

int ReducePolesAndersonMatrixNumberFermi(AndersonMatrixType* A, unsigned Nmax, double mu) {
  return ReduceBath(A, Nmax, ReduceSqrtListOfPolesNumberFermi, mu);
}

int ReducePolesAndersonMatrixNumber(AndersonMatrixType* A, unsigned Nmax) {
  // The lambda fits a reducer without mu to the signature ReduceBath takes; the 0.0 is ignored.
  return ReduceBath(
      A, Nmax, [](ListOfPoles* P, unsigned n, double) { ReduceSqrtListOfPolesNumber(P, n); }, 0.0);
}

int ReducePolesAndersonMatrixMoment(AndersonMatrixType* A, unsigned Nmax) {
  return ReduceBath(
      A, Nmax, [](ListOfPoles* P, unsigned n, double) { ReduceSqrtListOfPolesMoment(P, n); }, 0.0);
}

int ReducePolesAndersonMatrix(AndersonMatrixType* A, double Vmin, double E) {
  if (A->N <= 2) return 0;
  const uint32_t N = A->N;
  double* a = A->a;
  double* b = A->b;
  // Upward sweep: a[k + 2] is the energy of level k + 1, so a weak level moves up only while its
  // neighbour still lies below E. Merged weight travels on: with Vmin = 0.5, couplings 0.3 and 0.3
  // become 0.424, which is still weak and is passed to the next level if that one is below E too.
  for (uint32_t k = 1; k + 2 <= N; ++k) {
    if (b[k] < 100 * kDmin)
      b[k] = 0;
    else if (E > a[k + 2] && b[k] < Vmin)
      Merge(A, k, k + 1);
  }
  // The mirrored sweep for levels above E; a[k] is the energy of level k - 1.
  for (uint32_t k = N - 1; k >= 2; --k) {
    if (b[k] < 100 * kDmin)
      b[k] = 0;
    else if (E < a[k] && b[k] < Vmin)
      Merge(A, k, k - 1);
  }
  // Closes the gaps. After a removal k stays, because the next level has moved into its place:
  // with N = 5 and b[3] = 0, b[4] and a[5] move to b[3] and a[4], and N becomes 4.
  for (uint32_t k = 2; k < A->N;) {
    if (b[k] != 0) {
      ++k;
      continue;
    }
    for (uint32_t j = k; j + 1 < A->N; ++j) {
      b[j] = b[j + 1];
      a[j + 1] = a[j + 2];
    }
    --A->N;
  }
  return 0;
}

int ReducePolesTriDiagonalMatrix(TriDiagonalMatrixType* T, unsigned Nmax, double E) {
  if (T->N < 2) return 0;
  AndersonMatrixType S;
  if (TriDiagonalMatrixToAndersonMatrix(*T, &S) != 0)
    return Failure(1, "TriDiagonalMatrixToAndersonMatrix failed in ReducePolesTriDiagonalMatrix\n");
  // The squared star couplings sum to b[1]^2, so at most Nmax levels can reach b[1] / sqrt(Nmax).
  // It must be read before T is freed below.
  const double Vmin = T->b[1] / std::sqrt(static_cast<double>(Nmax)) + 100 * kDmin;
  std::printf("For %s,\nReduce Poles around %lf, from %i ", T->name, E, static_cast<int>(T->N));
  ReducePolesAndersonMatrix(&S, Vmin, E);
  // T is released only once its star exists, so a failed first conversion leaves the chain
  // untouched.
  FreeTriDiagonalMatrix(T);
  const int failed = AndersonMatrixToTriDiagonalMatrix(S, T, S.N);
  FreeAndersonMatrix(&S);
  if (failed != 0) return 1;
  std::printf(" to %i by makeing all hybridizations larger than %lf\n", static_cast<int>(T->N), Vmin);
  std::fflush(stdout);
  return 0;
}

int DetermineImpurityShiftFromOccupationAndersonMatrix(AndersonMatrixType A, double x, double* shift) {
  double s[31], n[31], dev[31];
  double c2 = 0;
  for (uint32_t k = 0; k < A.N; ++k) c2 += A.b[k] * A.b[k];
  const double c = std::sqrt(c2);
  s[0] = *shift;
  n[0] = ImpurityOccupation(A, s[0]);
  unsigned last = 0;
  for (unsigned j = 0;; ++j) {
    last = j;
    dev[j] = n[j] - x;
    // The kDmin term keeps the tolerance above zero for x = 0. Stopping at j = 30 keeps the writes
    // to entry j + 1 inside the 31 entries.
    if (std::fabs(dev[j]) <= 100 * (kEps * std::fabs(x) + kDmin) || j == 30) break;
    if (j == 0) {
      // Raising the impurity level lowers its occupation, so too large an occupation calls for a
      // positive step.
      s[1] = x < n[0] ? s[0] + c : s[0] - c;
    } else {
      // Only the latest ten trials enter the interpolation: at j = 12 these are trials 3 to 12.
      const unsigned m = std::min(j + 1, 10u);
      s[j + 1] = InterpolateRootOfset(s + j + 1 - m, dev + j + 1 - m, m, 0.0);
    }
    n[j + 1] = ImpurityOccupation(A, s[j + 1]);
  }
  for (unsigned j = 0; j <= last; ++j)
    std::printf("shift %22.15E occupation %22.15E deviation %22.15E\n", s[j], n[j], n[j] - x);
  std::fflush(stdout);
  *shift = s[last];
  return 0;
}

int AndersonMatrixFindOnsiteEnergyShift(AndersonMatrixType A, double x, double* shift) {
  double s[31], n[31];
  TriDiagonalMatrixType T;
  if (AndersonMatrixToTriDiagonalMatrix(A, &T, A.N) != 0) return 0;
  // The impurity energy is a[1] in star and chain alike and the rest of the chain does not depend
  // on it, so one conversion serves all trials.
  auto occupation = [&](double si) {
    T.a[1] = A.a[1] + si;
    double occ = 0;
    TriDiagonalMatrixFindOnsiteOccupation(T, &occ);
    return occ;
  };
  s[0] = *shift;
  n[0] = occupation(s[0]);
  double e = x - n[0];
  // The first step scales with the error: b[1] = 2 and an occupation of 0.7 where 0.5 is wanted
  // move the shift up by 0.4.
  s[1] = s[0] - std::fabs(T.N > 1 ? T.b[1] : 1.0) * e;
  for (unsigned j = 0; j < 30; ++j) {
    if (std::fabs(e) <= 100 * kEps && j < 29) {
      *shift = s[j];
      FreeTriDiagonalMatrix(&T);
      return 0;
    }
    if (j == 29) {
      *shift = s[29];
      std::printf("In AndersonMatrixFindOnsiteEnergyShift onsite shift did not converge in %i itterations\n",
                  30);
      std::printf("loop    shift                  occupation            difference\n");
      for (int i = 29; i >= 0; --i) std::printf("%4i %22.15E %22.15E %22.15E\n", i, s[i], n[i], x - n[i]);
      std::fflush(stdout);
      break;
    }
    if (j >= 1) s[j + 1] = InterpolateRootOfset(s, n, j + 1, x);
    n[j + 1] = occupation(s[j + 1]);
    e = x - n[j + 1];
  }
  FreeTriDiagonalMatrix(&T);
  return 0;
}

int DetermineMuFromEigensystem(MatrixType V, const double* E, double x, double kT, double* mu) {
  if (!(x > 0 && x < 1)) return 0;
  double m[31], n[31];
  m[0] = *mu;
  for (unsigned i = 0; i <= 30; ++i) {
    n[i] = 0;
    // Row j of V is the eigenvector of E[j]; its component 0 squared is the weight of that level
    // on the first site.
    for (uint32_t j = 0; j < V.Ni; ++j) n[i] += V.Re[j][0] * V.Re[j][0] * FermiFunction(E[j], m[i], kT);
    if (std::fabs(n[i] - x) < 100 * kEps) {
      *mu = m[i];
      return 0;
    }
    if (i == 30) {
      std::printf("in DetermineMuFromEigensystem reached maximum itterations\n");
      std::fflush(stdout);
      *mu = m[30];
      return 0;
    }
    // Interpolation needs two points, so the second trial is a fixed step from the first guess.
    m[i + 1] = i == 0 ? *mu + 0.1 : InterpolateRootOfset(m, n, i + 1, x);
  }
  return 0;
}
