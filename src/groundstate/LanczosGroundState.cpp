// Single-state Lanczos ground-state search with basis growth: the real/real solver and its
// fixed-basis form.
#include "groundstate/LanczosGroundState.h"

#include <cmath>
#include <cstdio>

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
#include "wavefunction/WaveFunctionNorms.h"

namespace {

constexpr unsigned kMaxLevels = 100;
constexpr double kMachineEpsilon = 2.220446049250313e-16;
constexpr double kTinyNorm = 2.2250738585072014e-307;

int Refuse(const char* caller, const char* reason) {
  std::printf("Error in %s: %s\n", caller, reason);
  std::fflush(stdout);
  return 1;
}

// The checks shared by both solvers before anything is changed.
int CheckArguments(const OperatorType& H, const WaveFunctionType* psi, const double* eps,
                   const WaveFunctionType* lower, unsigned nlower, const char* caller) {
  if (psi == nullptr || eps == nullptr) return Refuse(caller, "no wave function or no threshold");
  if (!KernelArgumentsAgree(H, *psi, 'R', 'R', caller)) return 1;
  if (psi->N == 0 || !(RealWaveFunctionCalculateNorm(*psi) > 0.0)) {
    return Refuse(caller, "the start wave function has no elements or norm 0");
  }
  if (nlower > 0 && lower == nullptr) return Refuse(caller, "no list of lower states");
  for (unsigned i = 0; i < nlower; ++i) {
    if (lower[i].NFermion != psi->NFermion || lower[i].NBoson != psi->NBoson ||
        lower[i].NWord != psi->NWord || lower[i].KeyList == nullptr) {
      return Refuse(caller, "a lower state has other modes than the wave function or no storage");
    }
    if (lower[i].QComplex != 0)
      return Refuse(caller, "a lower state is complex; the real solver cannot use it");
  }
  return 0;
}

void Project(WaveFunctionType* w, const WaveFunctionType* lower, unsigned nlower) {
  if (nlower > 0) RealWaveFunctionOrthogonalizeConserveBasis(w, lower, nlower);
}

// (H + g) q into w, which shares q's basis.
void ShiftedApply(const OperatorType& H, double g, const WaveFunctionType& q, WaveFunctionType* w) {
  OperatorPsiConserveBasisPreAllocatedRR(H, q, w);
  RealWaveFunctionAddMultipliedSameBasis(*w, q, g);
}

struct Energies {
  double E, E2;
};

Energies Measure(const OperatorType& H, const WaveFunctionType& psi) {
  Energies e{0.0, 0.0};
  PsiOperatorPsiRHR(H, psi, &e.E);
  PsiOperatorSqrPsiRHR(H, psi, &e.E2);
  return e;
}

// One Lanczos cycle of n levels started from psi in the fixed basis that psi and w[0..2]
// share; psi becomes the lowest Ritz vector with weight on the start, g takes the new shift.
// Returns 1 when the chain could not be diagonalised (psi is then unchanged).
int Cycle(const OperatorType& H, WaveFunctionType* psi, WaveFunctionType* w, unsigned n, double* g, double c,
          TriDiagonalMatrixType* T, const WaveFunctionType* lower, unsigned nlower) {
  double* a = T->a;
  double* b = T->b;
  // First pass: q_j lives in w[j mod 3].
  RealWaveFunctionMultiply(w[0], 0.0);
  RealWaveFunctionAddSameBasis(w[0], *psi);
  for (unsigned j = 1; j <= n; ++j) {
    WaveFunctionType& q = w[j % 3];
    const WaveFunctionType& prev = w[(j - 1) % 3];
    ShiftedApply(H, *g, prev, &q);
    a[j] = RealWaveFunctionDotProductSameBasis(prev, q);
    if (j == n) break;
    RealWaveFunctionAddMultipliedSameBasis(q, prev, -a[j]);
    if (j >= 2) RealWaveFunctionAddMultipliedSameBasis(q, w[(j - 2) % 3], -b[j - 1]);
    b[j] = RealWaveFunctionCalculateNorm(q);
    RealWaveFunctionMultiply(q, b[j] > kTinyNorm ? 1.0 / b[j] : 0.0);
    Project(&q, lower, nlower);
  }
  const uint32_t savedN = T->N;
  T->N = n;
  MatrixType V;
  double lambda[kMaxLevels];
  const int failed = TriDiagonalMatrixToEigensystem(*T, &V, lambda);
  T->N = savedN;
  if (failed) return 1;
  unsigned k = 0;
  for (unsigned i = 0; i < n; ++i) {
    if (V.Re[i][0] * V.Re[i][0] > kMachineEpsilon) {
      k = i;
      break;
    }
  }
  // Second pass: the same recursion from the stored a and b, summing the Ritz vector.
  RealWaveFunctionMultiply(w[0], 0.0);
  RealWaveFunctionAddSameBasis(w[0], *psi);
  RealWaveFunctionMultiply(*psi, V.Re[k][0]);
  for (unsigned j = 1; j < n; ++j) {
    WaveFunctionType& q = w[j % 3];
    const WaveFunctionType& prev = w[(j - 1) % 3];
    ShiftedApply(H, *g, prev, &q);
    RealWaveFunctionAddMultipliedSameBasis(q, prev, -a[j]);
    if (j >= 2) RealWaveFunctionAddMultipliedSameBasis(q, w[(j - 2) % 3], -b[j - 1]);
    RealWaveFunctionMultiply(q, b[j] > kTinyNorm ? 1.0 / b[j] : 0.0);
    Project(&q, lower, nlower);
    RealWaveFunctionAddMultipliedSameBasis(*psi, q, V.Re[k][j]);
  }
  FreeMatrix(&V);
  // lambda[n-1] belongs to H + g: the new shift is minus H's largest Ritz value, minus c.
  *g = *g - lambda[n - 1] - c;
  return 0;
}

void FreeWork(WaveFunctionType* w, int made) {
  for (int i = 0; i < made; ++i) WaveFunctionFreeValues(&w[i]);
}

// Grows psi's basis by four shifted applications of H; on success psi holds the new state on
// the grown basis and w[0..2] hold values on that basis. Returns 0, or 1 for lack of memory
// with everything made here released and psi as it was.
int Grow(const OperatorType& H, WaveFunctionType* psi, WaveFunctionType* w, double g, double eps,
         bool conserve, const WaveFunctionType* lower, unsigned nlower) {
  WaveFunctionType w0{};
  if (conserve) {
    if (OperatorPsiConserveBasisRR(H, *psi, &w0) != 0) return 1;
    RealWaveFunctionAddMultipliedSameBasis(w0, *psi, g);
    Project(&w0, lower, nlower);
  } else {
    if (OperatorPsiRR(H, *psi, &w0) != 0) return 1;
    if (RealWaveFunctionAddMultipliedUnionBasis(&w0, *psi, g) != 0 ||
        (nlower > 0 && RealWaveFunctionOrthogonalize(&w0, lower, nlower) != 0)) {
      WaveFunctionFree(&w0);
      return 1;
    }
  }
  RealWaveFunctionNormalize(&w0);
  std::printf("BasisSetSize After Expansion: %12i Truncation: ", int(w0.N));
  if (!conserve) RealWaveFunctionTruncateBasis(&w0, eps);
  std::printf("%12i\n", int(w0.N));
  std::fflush(stdout);
  auto releaseW0 = [&] {
    if (conserve) {
      WaveFunctionFreeValues(&w0);
    } else {
      WaveFunctionFree(&w0);
    }
  };
  WaveFunctionType w1{}, w2{}, next{};
  if (OperatorPsiConserveBasisRR(H, w0, &w1) != 0) {
    releaseW0();
    return 1;
  }
  RealWaveFunctionAddMultipliedSameBasis(w1, w0, g);
  RealWaveFunctionNormalize(&w1);
  if (OperatorPsiConserveBasisRR(H, w1, &w2) != 0) {
    WaveFunctionFreeValues(&w1);
    releaseW0();
    return 1;
  }
  RealWaveFunctionAddMultipliedSameBasis(w2, w1, g);
  RealWaveFunctionNormalize(&w2);
  if (OperatorPsiConserveBasisRR(H, w2, &next) != 0) {
    WaveFunctionFreeValues(&w2);
    WaveFunctionFreeValues(&w1);
    releaseW0();
    return 1;
  }
  // The new state takes over the basis: w0 keeps only its values from here on.
  if (conserve) {
    WaveFunctionFreeValues(psi);
  } else {
    WaveFunctionFree(psi);
  }
  char name[sizeof psi->Name];
  std::snprintf(name, sizeof name, "%s", psi->Name);
  *psi = next;
  std::snprintf(psi->Name, sizeof psi->Name, "%s", name);
  RealWaveFunctionAddMultipliedSameBasis(*psi, w2, g);
  for (int pass = 0; pass < 2; ++pass) {
    Project(psi, lower, nlower);
    RealWaveFunctionNormalize(psi);
  }
  w[0] = w0;
  w[1] = w1;
  w[2] = w2;
  return 0;
}

int Solve(const OperatorType& H, WaveFunctionType* psi, double* eps, double zero, double c,
          const WaveFunctionType* lower, unsigned nlower, bool conserve, const char* name) {
  if (CheckArguments(H, psi, eps, lower, nlower, name)) return 1;
  VerbosityPrintf(0x1, "Start of %s\n", name);
  std::fflush(stdout);
  TriDiagonalMatrixType T;
  T.N = kMaxLevels;
  if (InitTriDiagonalMatrix(&T) != 0) return Refuse(name, "the Lanczos chain could not be allocated");

  double W = 4.0 * zero;
  Project(psi, lower, nlower);
  RealWaveFunctionNormalize(psi);
  Energies e = Measure(H, *psi);
  double g = e.E < 0 ? -std::fabs(W) - 1.0 : -2.0 * W - 1.0;
  std::printf("Energy: %22.15E variance %22.15E Number of determinants %d\n", e.E, e.E2 - e.E * e.E,
              int(psi->N));
  int patience = 3;
  int status = 0;
  for (;;) {
    const bool decrease = W - e.E > (std::fabs(W) + 1.0) * zero;
    const bool small = e.E2 - e.E * e.E <= (std::fabs(e.E) + kMachineEpsilon) * zero;
    if (!decrease) {
      if (patience == 0 || small) break;
      --patience;
    } else {
      if (small) break;
      if (patience > 0) --patience;
    }

    WaveFunctionType w[3];
    while (Grow(H, psi, w, g, *eps, conserve, lower, nlower) != 0) {
      std::printf("Out off memory increase epsilon from %22.15E to %22.15E\n", *eps, 2.0 * *eps);
      *eps *= 2.0;
      if (conserve) {
        // Nothing can be truncated in a fixed basis, so another attempt would fail the same way.
        std::printf("Error in %s: out of memory in a fixed basis, the search stops\n", name);
        std::fflush(stdout);
        status = 1;
        break;
      }
      if (psi->NBlok == 1) {
        std::printf("Outof memory in %s,\npsi->NBLok=1 so no way to recover.\n", name);
        std::fflush(stdout);
        AllocFailed();
      }
      std::printf("BasisSetSize Before Truncation: %12i ", int(psi->N));
      RealWaveFunctionTruncateBasis(psi, *eps);
      std::printf("After Truncation: %12i\n", int(psi->N));
      std::fflush(stdout);
    }
    if (status != 0) break;

    const double Esave = e.E;
    unsigned n = 25, cycles = 1;
    double Eprev = 2.0 * zero;
    for (;;) {
      if (Cycle(H, psi, w, n, &g, c, &T, lower, nlower) != 0) {
        status = Refuse(name, "the Lanczos chain could not be diagonalised");
        break;
      }
      Project(psi, lower, nlower);
      RealWaveFunctionNormalize(psi);
      e = Measure(H, *psi);
      if (!(Eprev - e.E > (std::fabs(e.E) + 1.0) * zero)) break;
      Eprev = e.E;
      n = (cycles % 75) + 25;
      ++cycles;
      if (cycles % 16 == 15) {
        std::printf("Reached %i-th cycle with energy %22.15E\n", int(cycles), e.E);
        std::fflush(stdout);
      }
    }
    FreeWork(w, 3);
    if (status != 0) break;
    if (!conserve) RealWaveFunctionTruncateBasis(psi, kMachineEpsilon);
    RealWaveFunctionNormalize(psi);
    std::printf("Energy: %22.15E variance %22.15E ", e.E, e.E2 - e.E * e.E);
    std::printf("NumberOfLaczosCycles: %i\n", int(cycles));
    std::fflush(stdout);
    W = Esave;
  }
  FreeTriDiagonalMatrix(&T);
  return status;
}

}  // namespace

int LanczosGroundStateRR(OperatorType H, WaveFunctionType* psi, double* eps, double zero, double c,
                         const WaveFunctionType* lower, unsigned nlower) {
  return Solve(H, psi, eps, zero, c, lower, nlower, false, "LanczosGroundStateRR");
}

int LanczosGroundStateConserveBasisRR(OperatorType H, WaveFunctionType* psi, double* eps, double zero,
                                      double c, const WaveFunctionType* lower, unsigned nlower) {
  return Solve(H, psi, eps, zero, c, lower, nlower, true, "LanczosGroundStateConserveBasisRR");
}

int LanczosGroundState(OperatorType H, WaveFunctionType* psi, double* eps, double zero, double c,
                       const WaveFunctionType* lower, unsigned nlower) {
  if (psi == nullptr) return Refuse("LanczosGroundState", "no wave function");
  if (H.QComplex != 0 || psi->QComplex != 0) {
    return Refuse("LanczosGroundState", "only a real operator with a real wave function can be solved here");
  }
  return LanczosGroundStateRR(H, psi, eps, zero, c, lower, nlower);
}
