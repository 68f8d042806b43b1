// Single-state Lanczos ground-state search with basis growth for every pair of operator and
// state kinds, its restricted and fixed-basis forms, and the lowest states one after another.
#include "groundstate/LanczosGroundState.h"

#include <cmath>
#include <cstdio>

#include "core/Failure.h"
#include "core/Matrix.h"
#include "core/Verbosity.h"
#include "greens/GreensEigen.h"
#include "greens/TriDiagonalMatrix.h"
#include "kernels/KernelArguments.h"
#include "kernels/OperatorPsi.h"
#include "kernels/OperatorPsiConserveBasis.h"
#include "kernels/PsiOperatorPsi.h"
#include "kernels/Variance.h"
#include "wavefunction/GramSchmidt.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionConstruction.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

// The kinds one solver runs with: the operator's letter (R, C, M) and whether the state is
// complex; every vector routine and kernel is picked by them.
struct Kinds {
  char op;
  bool complex;
};

// Scales the values in place and leaves the basis alone. A factor of 0 empties a vector without
// touching its storage, which Cycle uses to refill w[0].
void Scale(const Kinds& k, const WaveFunctionType& w, double x) {
  if (k.complex) {
    ComplexWaveFunctionMultiply(w, x);
  } else {
    RealWaveFunctionMultiply(w, x);
  }
}
void AddSame(const Kinds& k, const WaveFunctionType& t, const WaveFunctionType& s) {
  if (k.complex) {
    ComplexWaveFunctionAddSameBasis(t, s);
  } else {
    RealWaveFunctionAddSameBasis(t, s);
  }
}
// Valid only when t and s share one basis, which holds for psi and the work vectors once Grow has
// returned. Vectors on different bases go through AddScaledUnion instead.
void AddScaledSame(const Kinds& k, const WaveFunctionType& t, const WaveFunctionType& s, double x) {
  if (k.complex) {
    ComplexWaveFunctionAddMultipliedSameBasis(t, s, x);
  } else {
    RealWaveFunctionAddMultipliedSameBasis(t, s, x);
  }
}
// Re<a|b>: exact for the Lanczos coefficients of a Hermitian operator.
double DotRe(const Kinds& k, const WaveFunctionType& a, const WaveFunctionType& b) {
  if (!k.complex) return RealWaveFunctionDotProductSameBasis(a, b);
  double re = 0.0, im = 0.0;
  ComplexWaveFunctionDotProductSameBasis(a, b, &re, &im);
  return re;
}
double Norm(const Kinds& k, const WaveFunctionType& w) {
  return k.complex ? ComplexWaveFunctionCalculateNorm(w) : RealWaveFunctionCalculateNorm(w);
}
void Normalize(const Kinds& k, WaveFunctionType* w) {
  if (k.complex) {
    ComplexWaveFunctionNormalize(w);
  } else {
    RealWaveFunctionNormalize(w);
  }
}
void Truncate(const Kinds& k, WaveFunctionType* w, double eps) {
  if (k.complex) {
    ComplexWaveFunctionTruncateBasis(w, eps);
  } else {
    RealWaveFunctionTruncateBasis(w, eps);
  }
}
// The first growing application can leave out determinants that psi itself holds, so the shift
// term g*psi is added on the union of both bases. That may need memory, hence the status, which
// AddScaledSame does not have.
int AddScaledUnion(const Kinds& k, WaveFunctionType* t, const WaveFunctionType& s, double x) {
  return k.complex ? ComplexWaveFunctionAddMultipliedUnionBasis(t, s, x)
                   : RealWaveFunctionAddMultipliedUnionBasis(t, s, x);
}
// Used only on the first vector of a growing step, before other vectors share its basis, and it
// can fail. Afterwards Project is used, because a change of basis would break the shared layout.
int OrthogonalizeGrowing(const Kinds& k, WaveFunctionType* w, const WaveFunctionType* lower,
                         unsigned nlower) {
  if (nlower == 0) return 0;
  return k.complex ? ComplexWaveFunctionOrthogonalize(w, lower, nlower)
                   : RealWaveFunctionOrthogonalize(w, lower, nlower);
}
// Removes the lower states as far as w's own basis can represent them. The basis stays as it is,
// so w can go on sharing it with psi and the work vectors.
void Project(const Kinds& k, WaveFunctionType* w, const WaveFunctionType* lower, unsigned nlower) {
  if (nlower == 0) return;
  if (k.complex) {
    ComplexWaveFunctionOrthogonalizeConserveBasis(w, lower, nlower);
  } else {
    RealWaveFunctionOrthogonalizeConserveBasis(w, lower, nlower);
  }
}

// Growing application, restricted when R is given.
int ApplyGrowing(const Kinds& k, const OperatorType& H, const WaveFunctionType& psi, WaveFunctionType* out,
                 const DeterminantRestrictionType* R) {
  if (R != nullptr) {
    // The entry points pair a real state only with the letter R, so the operator's kind is not
    // looked at here.
    if (!k.complex) return OperatorPsiRestrictedRR(H, psi, out, *R);
    if (k.op == 'R') return OperatorPsiRestrictedRC(H, psi, out, *R);
    return k.op == 'C' ? OperatorPsiRestrictedCC(H, psi, out, *R) : OperatorPsiRestrictedMC(H, psi, out, *R);
  }
  if (!k.complex) return OperatorPsiRR(H, psi, out);
  if (k.op == 'R') return OperatorPsiRC(H, psi, out);
  return k.op == 'C' ? OperatorPsiCC(H, psi, out) : OperatorPsiMC(H, psi, out);
}
// Fills out with a new set of values on psi's basis. The caller owns only those values and must
// release them with WaveFunctionFreeValues, not WaveFunctionFree, or the basis would go with them.
// A nonzero return means the values could not be made.
int ApplyShared(const Kinds& k, const OperatorType& H, const WaveFunctionType& psi, WaveFunctionType* out) {
  if (!k.complex) return OperatorPsiConserveBasisRR(H, psi, out);
  if (k.op == 'R') return OperatorPsiConserveBasisRC(H, psi, out);
  return k.op == 'C' ? OperatorPsiConserveBasisCC(H, psi, out) : OperatorPsiConserveBasisMC(H, psi, out);
}
// Writes into values that out already has, so it reports no status. The recursion in Cycle relies
// on the old content being replaced, since out still holds the vector from three levels earlier.
void ApplyInto(const Kinds& k, const OperatorType& H, const WaveFunctionType& psi, WaveFunctionType* out) {
  if (!k.complex) {
    OperatorPsiConserveBasisPreAllocatedRR(H, psi, out);
  } else if (k.op == 'R') {
    OperatorPsiConserveBasisPreAllocatedRC(H, psi, out);
  } else if (k.op == 'C') {
    OperatorPsiConserveBasisPreAllocatedCC(H, psi, out);
  } else {
    OperatorPsiConserveBasisPreAllocatedMC(H, psi, out);
  }
}

// Size of the chain arrays and of lambda in Cycle. Solve asks for at most 99 levels, so a change
// to its length formula has to stay within this bound.
constexpr unsigned kMaxLevels = 100;
// Serves as the smallest squared weight that counts in Cycle, as the cutoff when a finished state
// is trimmed, and as a floor that keeps the variance test meaningful at energy 0.
constexpr double kMachineEpsilon = 2.220446049250313e-16;
// A coupling b_j at or below this fraction of the chain's scale (the largest |a| and b so far)
// means the Krylov space is used up.
constexpr double kBreakdown = 1e-12;

// The checks shared by all solvers before anything is changed. A complex solver turns real
// lower states complex in place.
int CheckArguments(const Kinds& k, const OperatorType& H, const WaveFunctionType* psi, const double* eps,
                   WaveFunctionType* lower, unsigned nlower, const char* caller) {
  if (psi == nullptr || eps == nullptr) return FailureIn(1, caller, "no wave function or no threshold");
  if (!KernelArgumentsAgree(H, *psi, k.op, k.complex ? 'C' : 'R', caller)) return 1;
  // The negated comparison also refuses a norm that is not a number, which a plain test for 0
  // would let through.
  if (psi->N == 0 || !(Norm(k, *psi) > 0.0))
    return FailureIn(1, caller, "the start wave function has no elements or norm 0");
  if (nlower > 0 && lower == nullptr) return FailureIn(1, caller, "no list of lower states");
  for (unsigned i = 0; i < nlower; ++i) {
    if (lower[i].NFermion != psi->NFermion || lower[i].NBoson != psi->NBoson ||
        lower[i].NWord != psi->NWord || lower[i].KeyList == nullptr) {
      return FailureIn(1, caller, "a lower state has other modes than the wave function or no storage");
    }
    if (k.complex && lower[i].QComplex == 0 && MakeComplexWaveFunctionFromReal(&lower[i], lower[i]) != 0) {
      return FailureIn(1, caller, "a real lower state could not be made complex");
    }
  }
  return 0;
}

// (H + g) q into w, which shares q's basis.
void ShiftedApply(const Kinds& k, const OperatorType& H, double g, const WaveFunctionType& q,
                  WaveFunctionType* w) {
  ApplyInto(k, H, q, w);
  AddScaledSame(k, *w, q, g);
}

// E is <psi|H|psi> and E2 is <psi|H*H|psi>. The callers form the variance as E2 - E*E, for example
// 9.0001 - 9 = 0.0001 at E = -3; it vanishes for an exact eigenstate.
struct Energies {
  double E, E2;
};

// Expects a normalised psi, since nothing is divided by the norm here. Solve therefore normalises
// before each call or measures right after Grow, which does so itself.
Energies Measure(const Kinds& k, const OperatorType& H, const WaveFunctionType& psi) {
  Energies e{0.0, 0.0};
  if (!k.complex) {
    PsiOperatorPsiRHR(H, psi, &e.E);
    PsiOperatorSqrPsiRHR(H, psi, &e.E2);
  } else if (k.op == 'R') {
    PsiOperatorPsiRHC(H, psi, &e.E);
    PsiOperatorSqrPsiRHC(H, psi, &e.E2);
  } else if (k.op == 'C') {
    PsiOperatorPsiCHC(H, psi, &e.E);
    PsiOperatorSqrPsiCHC(H, psi, &e.E2);
  } else {
    PsiOperatorPsiMHC(H, psi, &e.E);
    PsiOperatorSqrPsiMHC(H, psi, &e.E2);
  }
  return e;
}

// One Lanczos cycle of at most n levels (fewer when the Krylov space is used up) started from
// psi in the fixed basis that psi and w[0..2] share; psi becomes the lowest Ritz vector with
// weight on the start, g takes the new shift.
// Returns 1 when the chain could not be diagonalised (psi is then unchanged).
int Cycle(const Kinds& kind, const OperatorType& H, WaveFunctionType* psi, WaveFunctionType* w, unsigned n,
          double* g, double c, TriDiagonalMatrixType* T, const WaveFunctionType* lower, unsigned nlower) {
  // The chain counts from 1: a[j] is the diagonal element of q_(j-1), and b[j] couples q_(j-1) to
  // q_j. V counts from 0, so its column j belongs to q_j.
  double* a = T->a;
  double* b = T->b;
  // First pass: q_j lives in w[j mod 3].
  Scale(kind, w[0], 0.0);
  // w[0] becomes a copy of psi without new storage. psi has to arrive normalised, because the
  // coefficients below are taken without dividing by its norm.
  AddSame(kind, w[0], *psi);
  double scale = 0.0;
  bool usedUp = false;
  for (unsigned j = 1; j <= n; ++j) {
    // Three vectors suffice because each step needs only the two before it. At j = 4 the target
    // w[1] still holds q_1, which is no longer needed, while w[0] holds q_3 and w[2] holds q_2.
    WaveFunctionType& q = w[j % 3];
    const WaveFunctionType& prev = w[(j - 1) % 3];
    ShiftedApply(kind, H, *g, prev, &q);
    // Must be taken while q is still the plain (H + g)*prev; after the subtraction below the
    // overlap would be about 0.
    a[j] = DotRe(kind, prev, q);
    scale = std::fmax(scale, std::fabs(a[j]));
    // The last level needs only its diagonal element. A cycle of 25 levels thus applies H 25 times
    // in this pass and 24 times in the second.
    if (j == n) break;
    AddScaledSame(kind, q, prev, -a[j]);
    if (j >= 2) AddScaledSame(kind, q, w[(j - 2) % 3], -b[j - 1]);
    b[j] = Norm(kind, q);
    scale = std::fmax(scale, b[j]);
    // A Krylov space used up leaves a residual of rounding size, not exactly zero. Normalised,
    // that noise would enter the chain as a full vector, and the second pass, which rebuilds
    // the vectors with other rounding (threads merge their sums in no fixed order), would sum
    // the Ritz vector from vectors other than those diagonalised. The cycle ends there instead.
    if (b[j] <= kBreakdown * scale) {
      // The chain is cut to the j levels that are complete. With a start that is already an
      // eigenstate this happens at j = 1 and the chain is a single number.
      n = j;
      usedUp = true;
      break;
    }
    Scale(kind, q, 1.0 / b[j]);
    // Rounding lets the lower states creep back in, and as they lie lower in energy the chain
    // would drift towards them. The second pass must project at the same point to rebuild the same
    // vectors.
    Project(kind, &q, lower, nlower);
  }
  // The diagonalisation takes its size from T->N, so N is lowered to the levels actually filled
  // and then put back, also on failure, for the next cycle.
  const uint32_t savedN = T->N;
  T->N = n;
  MatrixType V;
  double lambda[kMaxLevels];
  const int failed = TriDiagonalMatrixToEigensystem(*T, &V, lambda);
  T->N = savedN;
  if (failed) return 1;
  unsigned k = 0;
  for (unsigned i = 0; i < n; ++i) {
    // Picks the first Ritz vector that really contains the start; the eigenvalues are taken to be
    // ascending, as lambda[n - 1] below is the largest. A squared weight at rounding level marks a
    // vector the start does not lead to. The squares in column 0 add up to 1 over all rows, so
    // some row passes.
    if (V.Re[i][0] * V.Re[i][0] > kMachineEpsilon) {
      k = i;
      break;
    }
  }
  // Second pass: the same recursion from the stored a and b, summing the Ritz vector.
  Scale(kind, w[0], 0.0);
  AddSame(kind, w[0], *psi);
  // psi turns from the start vector into the running sum, which is why it was copied to w[0]
  // first. Keeping only three vectors and running the recursion twice saves storing up to 99 of
  // them.
  Scale(kind, *psi, V.Re[k][0]);
  // *g must stay unchanged until this loop ends: the stored a and b belong to H + g with the old
  // shift.
  for (unsigned j = 1; j < n; ++j) {
    WaveFunctionType& q = w[j % 3];
    const WaveFunctionType& prev = w[(j - 1) % 3];
    ShiftedApply(kind, H, *g, prev, &q);
    AddScaledSame(kind, q, prev, -a[j]);
    if (j >= 2) AddScaledSame(kind, q, w[(j - 2) % 3], -b[j - 1]);
    Scale(kind, q, 1.0 / b[j]);
    Project(kind, &q, lower, nlower);
    AddScaledSame(kind, *psi, q, V.Re[k][j]);
  }
  FreeMatrix(&V);
  // lambda[n-1] belongs to H + g: the new shift is minus H's largest Ritz value, minus c. A
  // cycle cut short saw only the invariant space of its start, whose top need not be H's (a
  // converged state alone would put its own energy there and the growth would then annihilate
  // it): the shift keeps the larger of the two estimates of H's top.
  const double shift = *g - lambda[n - 1] - c;
  *g = usedUp ? std::fmin(*g, shift) : shift;
  return 0;
}

// Releases values only, because the basis the work vectors use belongs to psi.
void FreeWork(WaveFunctionType* w, int made) {
  for (int i = 0; i < made; ++i) WaveFunctionFreeValues(&w[i]);
}

// Grows psi's basis by four shifted applications of H; on success psi holds the new state on
// the grown basis and w[0..2] hold values on that basis. Returns 0, or 1 for lack of memory
// with everything made here released and psi as it was.
int Grow(const Kinds& k, const OperatorType& H, WaveFunctionType* psi, WaveFunctionType* w, double g,
         double eps, bool conserve, const WaveFunctionType* lower, unsigned nlower,
         const DeterminantRestrictionType* R) {
  WaveFunctionType w0{};
  if (conserve) {
    // Nothing has been made yet when this fails, so there is nothing to release. In a fixed basis
    // w0 borrows psi's basis.
    if (ApplyShared(k, H, *psi, &w0) != 0) return 1;
    AddScaledSame(k, w0, *psi, g);
    Project(k, &w0, lower, nlower);
  } else {
    if (ApplyGrowing(k, H, *psi, &w0, R) != 0) return 1;
    if (AddScaledUnion(k, &w0, *psi, g) != 0 || OrthogonalizeGrowing(k, &w0, lower, nlower) != 0) {
      WaveFunctionFree(&w0);
      return 1;
    }
  }
  // Comes before the truncation so that eps is measured against a vector of norm 1, whatever the
  // size of H and g.
  Normalize(k, &w0);
  std::printf("BasisSetSize After Expansion: %12i Truncation: ", int(w0.N));
  // Trimming here, before w1, w2 and next are made, limits the memory for all of them, as they
  // take over w0's basis. A fixed basis must keep its determinants.
  if (!conserve) Truncate(k, &w0, eps);
  std::printf("%12i\n", int(w0.N));
  std::fflush(stdout);
  // In a fixed basis w0 borrowed psi's basis and may release only its values. After a growing step
  // it owns a basis of its own, which has to go as well while psi stays intact for another
  // attempt.
  auto releaseW0 = [&] {
    if (conserve) {
      WaveFunctionFreeValues(&w0);
    } else {
      WaveFunctionFree(&w0);
    }
  };
  WaveFunctionType w1{}, w2{}, next{};
  // Only the first application may add determinants; this one and the two after it refine the
  // values inside w0's basis. Together they act like power steps with H + g, which enlarge the
  // components where |E + g| is greatest.
  if (ApplyShared(k, H, w0, &w1) != 0) {
    releaseW0();
    return 1;
  }
  AddScaledSame(k, w1, w0, g);
  Normalize(k, &w1);
  if (ApplyShared(k, H, w1, &w2) != 0) {
    WaveFunctionFreeValues(&w1);
    releaseW0();
    return 1;
  }
  AddScaledSame(k, w2, w1, g);
  Normalize(k, &w2);
  if (ApplyShared(k, H, w2, &next) != 0) {
    WaveFunctionFreeValues(&w2);
    WaveFunctionFreeValues(&w1);
    releaseW0();
    return 1;
  }
  // The new state takes over the basis: w0 keeps only its values from here on.
  if (conserve) {
    // The old psi goes only now that every allocation has succeeded, which is what lets a failed
    // call leave it as it was. In a fixed basis the basis lives on in next, so only the values are
    // released.
    WaveFunctionFreeValues(psi);
  } else {
    WaveFunctionFree(psi);
  }
  // The assignment from next replaces the whole record, including the name, so the caller's name
  // is carried across.
  char name[sizeof psi->Name];
  std::snprintf(name, sizeof name, "%s", psi->Name);
  *psi = next;
  std::snprintf(psi->Name, sizeof psi->Name, "%s", name);
  AddScaledSame(k, *psi, w2, g);
  // The second round removes what rounding left of the lower states: when the first projection
  // takes away a large part, normalising the small rest enlarges that remainder.
  for (int pass = 0; pass < 2; ++pass) {
    Project(k, psi, lower, nlower);
    Normalize(k, psi);
  }
  // The three vectors are handed to Cycle as ready storage on psi's new basis. Their content no
  // longer matters, since Cycle overwrites it.
  w[0] = w0;
  w[1] = w1;
  w[2] = w2;
  return 0;
}

// Each outer iteration grows the basis with Grow, then runs Lanczos cycles in that basis until the
// energy settles, and trims the result. psi, e, g and *eps carry over from one iteration to the
// next. An error inside the loop sets status and leaves by break, so that the chain is still
// released at the end.
int Solve(const Kinds& k, const OperatorType& H, WaveFunctionType* psi, double* eps, double zero, double c,
          WaveFunctionType* lower, unsigned nlower, bool conserve, const DeterminantRestrictionType* R,
          const char* name, const char* fatalName) {
  if (CheckArguments(k, H, psi, eps, lower, nlower, name)) return 1;
  // Every convergence test compares a change with a multiple of zero: a negative one is never
  // met and the search would not end.
  if (!(zero >= 0.0)) return FailureIn(1, name, "the threshold Zero must be a number of at least 0");
  VerbosityPrintf(0x1, "Start of %s\n", name);
  std::fflush(stdout);
  TriDiagonalMatrixType T;
  T.N = kMaxLevels;
  if (InitTriDiagonalMatrix(&T) != 0) return FailureIn(1, name, "the Lanczos chain could not be allocated");

  double W = 4.0 * zero;
  Project(k, psi, lower, nlower);
  Normalize(k, psi);
  Energies e = Measure(k, H, *psi);
  // The shift should push the top of H's spectrum to about 0, so that the lowest state has the
  // largest |E + g|. This is only a first guess, which Cycle replaces. If a cycle with g = -1
  // finds a largest value of 4, H's top is 5 and the next shift is -5 for c = 0; an energy of -3
  // then maps to -8 and the top to 0.
  double g = e.E < 0 ? -std::fabs(W) - 1.0 : -2.0 * W - 1.0;
  std::printf("Energy: %22.15E variance %22.15E Number of determinants %d\n", e.E, e.E2 - e.E * e.E,
              int(psi->N));
  // The first three growth steps run even without a decrease in energy, since a small start basis
  // may need them before the energy moves. Only a small variance ends the search sooner.
  int patience = 3;
  int status = 0;
  for (;;) {
    // The tolerance is relative for large energies and absolute near 0. With zero = 1e-8 and W =
    // -99 the energy has to fall by more than 1e-6 to count.
    const bool decrease = W - e.E > (std::fabs(W) + 1.0) * zero;
    // With E = -100 and zero = 1e-8 a variance of up to about 1e-6 is accepted. Rounding can make
    // the difference slightly negative, which also passes.
    const bool small = e.E2 - e.E * e.E <= (std::fabs(e.E) + kMachineEpsilon) * zero;
    if (small || (!decrease && patience == 0)) break;
    // The complex/complex solver reports the energy it starts each outer iteration from.
    const bool extra = k.op == 'C' && R == nullptr;
    if (extra) {
      const Energies x = Measure(k, H, *psi);
      std::printf("Extra: E %22.15E var %22.15E before loop\n", x.E, x.E2 - x.E * x.E);
    }
    if (patience > 0) --patience;

    // Filled only by a successful Grow. The failure exit below therefore leaves the outer loop
    // before FreeWork is reached.
    WaveFunctionType w[3];
    while (Grow(k, H, psi, w, g, *eps, conserve, lower, nlower, R) != 0) {
      std::printf("Out off memory increase epsilon from %22.15E to %22.15E\n", *eps, 2.0 * *eps);
      *eps *= 2.0;
      if (conserve) {
        // Nothing can be truncated in a fixed basis, so another attempt would fail the same way.
        status = FailureIn(1, name, "out of memory in a fixed basis, the search stops");
        break;
      }
      // With a single block left, truncating psi is not expected to free enough memory for another
      // attempt, so the process ends here.
      if (psi->NBlok == 1) {
        std::printf("Outof memory in %s,\npsi->NBLok=1 so no way to recover.\n", fatalName);
        std::fflush(stdout);
        AllocFailed();
      }
      std::printf("BasisSetSize Before Truncation: %12i ", int(psi->N));
      // Grow left psi untouched, so it can be cut with the doubled threshold and the growth tried
      // again from a smaller basis. The larger *eps also trims the next expansion harder and stays
      // in force for the rest of the search.
      Truncate(k, psi, *eps);
      std::printf("After Truncation: %12i\n", int(psi->N));
      std::fflush(stdout);
    }
    if (status != 0) break;
    if (extra) {
      const Energies x = Measure(k, H, *psi);
      std::printf("Extra: E %22.15E var %22.15E\n", x.E, x.E2 - x.E * x.E);
    }

    // Kept for the test at the top of the outer loop, which compares the energy before this growth
    // step with the one after its cycles.
    const double Esave = e.E;
    unsigned n = 25, cycles = 1;
    // Starts just above 0, so a clearly negative energy always earns a second cycle, while one
    // well above 0 ends the loop after the first.
    double Eprev = 2.0 * zero;
    for (;;) {
      if (Cycle(k, H, psi, w, n, &g, c, &T, lower, nlower) != 0) {
        status = FailureIn(1, name, "the Lanczos chain could not be diagonalised");
        break;
      }
      // The Ritz vector is summed from many terms and its norm and orthogonality suffer from
      // rounding. Both are restored before the energy is measured and before psi starts the next
      // cycle.
      Project(k, psi, lower, nlower);
      Normalize(k, psi);
      e = Measure(k, H, *psi);
      // Written as a negation so that an energy that is not a number ends the loop too.
      if (!(Eprev - e.E > (std::fabs(e.E) + 1.0) * zero)) break;
      Eprev = e.E;
      // Cycles get longer while the energy keeps falling: 25, 26, 27 and so on up to 99 levels,
      // then 25 again. The result never reaches kMaxLevels.
      n = (cycles % 75) + 25;
      ++cycles;
      if (cycles % 16 == 15) {
        std::printf("Reached %i-th cycle with energy %22.15E\n", int(cycles), e.E);
        std::fflush(stdout);
      }
    }
    // Has to come before the truncation below, which changes the basis these vectors are laid out
    // on. It also runs when a cycle has failed.
    FreeWork(w, 3);
    if (status != 0) break;
    // Drops only elements of negligible weight so that the next growth does not start from useless
    // determinants. The energies printed below were measured before this cut.
    if (!conserve) Truncate(k, psi, kMachineEpsilon);
    Normalize(k, psi);
    std::printf("Energy: %22.15E variance %22.15E ", e.E, e.E2 - e.E * e.E);
    std::printf("NumberOfLaczosCycles: %i\n", int(cycles));
    std::fflush(stdout);
    W = Esave;
  }
  FreeTriDiagonalMatrix(&T);
  return status;
}

// A null list counts as having no complex state, which leaves the refusal of a missing list to
// CheckArguments.
bool AnyComplex(const WaveFunctionType* lower, unsigned nlower) {
  for (unsigned i = 0; lower != nullptr && i < nlower; ++i) {
    if (lower[i].QComplex != 0) return true;
  }
  return false;
}

// A real psi made complex for a complex or mixed operator; 1 after the text on failure.
int MakeComplex(WaveFunctionType* psi, const char* text) {
  if (psi == nullptr) return FailureIn(1, "LanczosGroundState", "no wave function");
  // An already complex psi passes through unchanged, so callers need not test the kind first.
  if (psi->QComplex != 0) return 0;
  if (MakeComplexWaveFunctionFromReal(psi, *psi) == 0) return 0;
  return Failure(1, "%s\n", text);
}

}  // namespace

int LanczosGroundStateRR(OperatorType H, WaveFunctionType* psi, double* eps, double zero, double c,
                         WaveFunctionType* lower, unsigned nlower) {
  // A real vector cannot in general be made orthogonal to a complex one, so a single complex lower
  // state moves the whole search to complex arithmetic. psi stays complex afterwards.
  if (psi != nullptr && psi->QComplex == 0 && AnyComplex(lower, nlower)) {
    if (MakeComplex(psi, "MakeComplexWaveFunctionFromReal in LanczosGroundState failed")) return 1;
    return LanczosGroundStateRC(H, psi, eps, zero, c, lower, nlower);
  }
  return Solve({'R', false}, H, psi, eps, zero, c, lower, nlower, false, nullptr, "LanczosGroundStateRR",
               "LanczosGroundStateRR");
}
int LanczosGroundStateRC(OperatorType H, WaveFunctionType* psi, double* eps, double zero, double c,
                         WaveFunctionType* lower, unsigned nlower) {
  return Solve({'R', true}, H, psi, eps, zero, c, lower, nlower, false, nullptr, "LanczosGroundStateRC",
               "LanczosGroundStateRC");
}
int LanczosGroundStateCC(OperatorType H, WaveFunctionType* psi, double* eps, double zero, double c,
                         WaveFunctionType* lower, unsigned nlower) {
  return Solve({'C', true}, H, psi, eps, zero, c, lower, nlower, false, nullptr, "LanczosGroundStateCC",
               "LanczosGroundStateCC");
}
int LanczosGroundStateMC(OperatorType H, WaveFunctionType* psi, double* eps, double zero, double c,
                         WaveFunctionType* lower, unsigned nlower) {
  return Solve({'M', true}, H, psi, eps, zero, c, lower, nlower, false, nullptr, "LanczosGroundStateMC",
               "LanczosGroundStateMC");
}
int LanczosGroundStateCR(OperatorType H, WaveFunctionType* psi, double* eps, double zero, double c,
                         WaveFunctionType* lower, unsigned nlower) {
  // The conversion comes first because the complex solver refuses a psi whose kind does not match
  // its own.
  if (MakeComplex(psi,
                  "Lanczos called with a real wave-function and a complex Hamiltonian.\nTurned the "
                  "wave-function complex in step 1.\nBut failed.")) {
    return 1;
  }
  return LanczosGroundStateCC(H, psi, eps, zero, c, lower, nlower);
}
int LanczosGroundStateMR(OperatorType H, WaveFunctionType* psi, double* eps, double zero, double c,
                         WaveFunctionType* lower, unsigned nlower) {
  if (MakeComplex(psi,
                  "Lanczos called with a real wave-function and a mixed complex Hamiltonian.\nTurned the "
                  "wave-function complex in step 1.\nBut failed.")) {
    return 1;
  }
  return LanczosGroundStateMC(H, psi, eps, zero, c, lower, nlower);
}

int LanczosGroundStateRestrictedRC(OperatorType H, WaveFunctionType* psi, DeterminantRestrictionType R,
                                   double* eps, double zero, double c, WaveFunctionType* lower,
                                   unsigned nlower) {
  // R is this function's own copy, so its address stays valid for the whole search.
  return Solve({'R', true}, H, psi, eps, zero, c, lower, nlower, false, &R, "LanczosGroundStateRestrictedRC",
               "LanczosGroundStateRC");
}
int LanczosGroundStateRestrictedRR(OperatorType H, WaveFunctionType* psi, DeterminantRestrictionType R,
                                   double* eps, double zero, double c, WaveFunctionType* lower,
                                   unsigned nlower) {
  // Same handover as in the unrestricted solver, with R passed on so that the growth stays
  // restricted.
  if (psi != nullptr && psi->QComplex == 0 && AnyComplex(lower, nlower)) {
    if (MakeComplex(psi, "MakeComplexWaveFunctionFromReal in LanczosGroundState failed")) return 1;
    return LanczosGroundStateRestrictedRC(H, psi, R, eps, zero, c, lower, nlower);
  }
  return Solve({'R', false}, H, psi, eps, zero, c, lower, nlower, false, &R, "LanczosGroundStateRestrictedRR",
               "LanczosGroundStateRR");
}
int LanczosGroundStateRestrictedCC(OperatorType H, WaveFunctionType* psi, DeterminantRestrictionType R,
                                   double* eps, double zero, double c, WaveFunctionType* lower,
                                   unsigned nlower) {
  return Solve({'C', true}, H, psi, eps, zero, c, lower, nlower, false, &R, "LanczosGroundStateRestrictedCC",
               "LanczosGroundStateCC");
}
int LanczosGroundStateRestrictedMC(OperatorType H, WaveFunctionType* psi, DeterminantRestrictionType R,
                                   double* eps, double zero, double c, WaveFunctionType* lower,
                                   unsigned nlower) {
  return Solve({'M', true}, H, psi, eps, zero, c, lower, nlower, false, &R, "LanczosGroundStateRestrictedMC",
               "LanczosGroundStateMC");
}
int LanczosGroundStateRestrictedCR(OperatorType H, WaveFunctionType* psi, DeterminantRestrictionType R,
                                   double* eps, double zero, double c, WaveFunctionType* lower,
                                   unsigned nlower) {
  if (MakeComplex(psi,
                  "LanczosGroundStateRestrictedCR called with a real wave-function and a complex "
                  "Hamiltonian.\nTurned the wave-function complex in step 1.\nBut failed.")) {
    return 1;
  }
  return LanczosGroundStateRestrictedCC(H, psi, R, eps, zero, c, lower, nlower);
}
int LanczosGroundStateRestrictedMR(OperatorType H, WaveFunctionType* psi, DeterminantRestrictionType R,
                                   double* eps, double zero, double c, WaveFunctionType* lower,
                                   unsigned nlower) {
  if (MakeComplex(psi,
                  "LanczosGroundStateRestrictedMR called with a real wave-function and a mixed complex "
                  "Hamiltonian.\nTurned the wave-function complex in step 1.\nBut failed.")) {
    return 1;
  }
  return LanczosGroundStateRestrictedMC(H, psi, R, eps, zero, c, lower, nlower);
}

int LanczosGroundStateConserveBasisRR(OperatorType H, WaveFunctionType* psi, double* eps, double zero,
                                      double c, WaveFunctionType* lower, unsigned nlower) {
  if (psi != nullptr && psi->QComplex == 0 && AnyComplex(lower, nlower)) {
    if (MakeComplex(psi, "MakeComplexWaveFunctionFromReal in LanczosGroundState failed")) return 1;
    return LanczosGroundStateRC(H, psi, eps, zero, c, lower, nlower);
  }
  // With the basis fixed, eps takes no part in any truncation. It is still required to be non-null
  // and is doubled when memory runs out.
  return Solve({'R', false}, H, psi, eps, zero, c, lower, nlower, true, nullptr,
               "LanczosGroundStateConserveBasisRR", "LanczosGroundStateRR");
}

int LanczosGroundState(OperatorType H, WaveFunctionType* psi, double* eps, double zero, double c,
                       WaveFunctionType* lower, unsigned nlower) {
  if (psi == nullptr) return FailureIn(1, "LanczosGroundState", "no wave function");
  // The letter is read from the operator itself. Anything other than R or C goes to the mixed
  // solver.
  const char op = OperatorKindLetter(H);
  if (psi->QComplex != 0) {
    if (op == 'R') return LanczosGroundStateRC(H, psi, eps, zero, c, lower, nlower);
    return op == 'C' ? LanczosGroundStateCC(H, psi, eps, zero, c, lower, nlower)
                     : LanczosGroundStateMC(H, psi, eps, zero, c, lower, nlower);
  }
  if (op == 'R') return LanczosGroundStateRR(H, psi, eps, zero, c, lower, nlower);
  if (MakeComplex(psi, "MakeComplexWaveFunctionFromReal in LanczosGroundState failed")) return 1;
  return op == 'C' ? LanczosGroundStateCC(H, psi, eps, zero, c, lower, nlower)
                   : LanczosGroundStateMC(H, psi, eps, zero, c, lower, nlower);
}

int LanczosGroundStateRestricted(OperatorType H, WaveFunctionType* psi, DeterminantRestrictionType R,
                                 double* eps, double zero, double c, WaveFunctionType* lower,
                                 unsigned nlower) {
  if (psi == nullptr) return FailureIn(1, "LanczosGroundStateRestricted", "no wave function");
  const char op = OperatorKindLetter(H);
  if (psi->QComplex != 0) {
    if (op == 'R') return LanczosGroundStateRestrictedRC(H, psi, R, eps, zero, c, lower, nlower);
    return op == 'C' ? LanczosGroundStateRestrictedCC(H, psi, R, eps, zero, c, lower, nlower)
                     : LanczosGroundStateRestrictedMC(H, psi, R, eps, zero, c, lower, nlower);
  }
  if (op == 'R') return LanczosGroundStateRestrictedRR(H, psi, R, eps, zero, c, lower, nlower);
  // Reached only with a real psi and an operator that is not real. The restricted solvers called
  // below expect psi to be complex already.
  if (MakeComplex(psi, "MakeComplexWaveFunctionFromReal in LanczosGroundState failed")) return 1;
  return op == 'C' ? LanczosGroundStateRestrictedCC(H, psi, R, eps, zero, c, lower, nlower)
                   : LanczosGroundStateRestrictedMC(H, psi, R, eps, zero, c, lower, nlower);
}

namespace {

// Builds the states in order, with out serving both as result and as the list of lower states. For
// n = 3 the searches see 0, 1 and then 2 lower states. As eps is shared, a threshold doubled for
// one state also applies to those after it.
int EigenSystem(OperatorType H, const WaveFunctionType& start, WaveFunctionType* out,
                const DeterminantRestrictionType* R, double* eps, double zero, unsigned n, const char* name) {
  if (n > 0 && out == nullptr) return FailureIn(1, name, "no array for the states");
  for (unsigned i = 0; i < n; ++i) {
    if (WaveFunctionCopy(start, &out[i]) != 0)
      return FailureIn(1, name, "the start state could not be copied");
    // Only the first i records are read, so the entries beyond out[i] may still be unset. Without
    // this step each search would begin from the same start vector, still full of the states
    // already found.
    WaveFunctionOrthogonalize(&out[i], out, i);
    WaveFunctionNormalize(&out[i]);
    if (R != nullptr) {
      LanczosGroundStateRestricted(H, &out[i], *R, eps, zero, 0.0, out, i);
    } else {
      // A complex search for this state may turn earlier real entries of out complex in place, so
      // the caller should check the kind of each state at the end.
      LanczosGroundState(H, &out[i], eps, zero, 0.0, out, i);
    }
  }
  return 0;
}

}  // namespace

int LanczosEigenSystem(OperatorType H, const WaveFunctionType& start, WaveFunctionType* out, double* eps,
                       double zero, unsigned n) {
  return EigenSystem(H, start, out, nullptr, eps, zero, n, "LanczosEigenSystem");
}

int LanczosEigenSystemRestricted(OperatorType H, const WaveFunctionType& start, WaveFunctionType* out,
                                 DeterminantRestrictionType R, double* eps, double zero, unsigned n) {
  // The address of R selects the restricted search; LanczosEigenSystem passes null there to leave
  // the growth unrestricted.
  return EigenSystem(H, start, out, &R, eps, zero, n, "LanczosEigenSystemRestricted");
}
