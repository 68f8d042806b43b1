// Extension of a Krylov basis by an operator: application, two or three Gram-Schmidt sweeps
// against the new vectors already built, and the memory rule that coarsens every vector.
#include "krylov/ExtendKrylovBasis.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "core/Failure.h"
#include "core/Verbosity.h"
#include "kernels/KernelArguments.h"
#include "kernels/OperatorPsi.h"
#include "wavefunction/GramSchmidt.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

const char* const kName = "ExtendKrylovBasis";
const char* const kApplyFailed = "OperatorPsi failed in ExtendKrylovBasis";

double Norm(const WaveFunctionType& v) {
  double norm = 0;
  return WaveFunctionCalculateNorm(v, &norm);
}
void Scale(const WaveFunctionType& v, double x) {
  v.QComplex ? ComplexWaveFunctionMultiply(v, x) : RealWaveFunctionMultiply(v, x);
}
// The new vectors keep one kind: a complex one never turns real by truncation.
void Truncate(WaveFunctionType* v, double eps) {
  WaveFunctionTruncateBasisDisallowComplexToReal(v, eps);
}

bool ArgumentsValid(const OperatorType& O, const WaveFunctionType* Basis, const WaveFunctionType* NewBasis,
                    unsigned n, double Epsilon) {
  if (Basis == nullptr || NewBasis == nullptr) return FailureIn(false, kName, "a list of states is missing");
  if (!(Epsilon >= 0)) return FailureIn(false, kName, "Epsilon must be a non-negative number");
  for (unsigned i = 0; i < n; ++i) {
    if (Basis[i].QComplex != Basis[0].QComplex) {
      return FailureIn(false, kName, "basis vector %u is of another kind than the first", i);
    }
    if (!KernelArgumentsAgree(O, Basis[i], OperatorKindLetter(O), WaveFunctionKindLetter(Basis[i]), kName)) {
      return false;
    }
  }
  return true;
}

struct Run {
  WaveFunctionType* basis;
  WaveFunctionType* made;
  unsigned n;
  double eps;

  // The memory rule after a failed step at vector i: coarser vectors everywhere, or false
  // after the closing lines when every vector is a single block.
  bool Shrink(const char* failed, unsigned i, bool afterApply) {
    std::printf("%s\n", failed);
    // A zero threshold would double to itself for ever.
    const double next = eps > 0 ? 2 * eps : std::numeric_limits<double>::min();
    std::printf("Reduce accuracy from %g to %g", eps, next);
    std::fflush(stdout);
    eps = next;
    bool shrunk = false;
    for (unsigned j = 0; j < n; ++j) {
      if (basis[j].NBlok > 1) {
        Truncate(&basis[j], eps);
        shrunk = true;
      }
    }
    for (unsigned j = 0; j < i; ++j) {
      if (made[j].NBlok > 1) {
        Truncate(&made[j], eps);
        shrunk = true;
      }
    }
    if (shrunk) return true;
    if (afterApply) std::printf("%s\n", kApplyFailed);
    std::printf("Reducing accuracy does not help as all functions have NBlok=1\n");
    std::printf("Stop at i=%i in ExtendKrylovBasis\n", static_cast<int>(i));
    std::fflush(stdout);
    return false;
  }

  // One Gram-Schmidt sweep of made[i] against made[0..i-1], retried whole after a failure.
  bool Sweep(unsigned i) {
    while (WaveFunctionOrthogonalize(&made[i], made, i) != 0) {
      if (!Shrink("WaveFunctionOrthogonalize failed in ExtendKrylovBasis", i, false)) return false;
    }
    return true;
  }
};

int Extend(Run& r, ExtendKrylovApply apply, const OperatorType& O) {
  for (unsigned i = 0; i < r.n; ++i) {
    WaveFunctionType* w = &r.made[i];
    while (apply(O, r.basis[i], w) != 0) {
      *w = WaveFunctionType{};
      if (!r.Shrink(kApplyFailed, i, true)) return 1;
    }
    const double norm = Norm(*w);
    VerbosityPrintf(0x100, "In ExtendKrylov Norm%i=%lf\n", static_cast<int>(i), norm);
    if (!r.Sweep(i)) return 1;
    // What the first sweep leaves of a vector in the span of the earlier ones is rounding
    // noise; normalised, it would survive the later sweeps as a spurious new direction.
    if (Norm(*w) <= std::max(r.eps, 1e-12) * norm) {
      Scale(*w, 0.0);
      Truncate(w, r.eps);
      continue;
    }
    WaveFunctionNormalize(w);
    if (!r.Sweep(i)) return 1;
    const double kept = Norm(*w);
    WaveFunctionNormalize(w);
    if (kept < 0.99) {
      if (!r.Sweep(i)) return 1;
      const double kept3 = Norm(*w);
      Scale(*w, kept3 >= 0.99 ? 1 / kept3 : 0.0);
    }
    Truncate(w, r.eps);
  }
  return 0;
}

}  // namespace

int ExtendKrylovBasisApplying(ExtendKrylovApply apply, const OperatorType& O, WaveFunctionType* Basis,
                              WaveFunctionType* NewBasis, unsigned n, double Epsilon) {
  if (n == 0) return 0;
  if (!ArgumentsValid(O, Basis, NewBasis, n, Epsilon)) return 2;
  for (unsigned i = 0; i < n; ++i) NewBasis[i] = WaveFunctionType{};
  Run run{Basis, NewBasis, n, Epsilon};
  const int status = Extend(run, apply, O);
  if (status != 0) {
    for (unsigned i = 0; i < n; ++i) WaveFunctionFree(&NewBasis[i]);
  }
  return status;
}

int ExtendKrylovBasis(OperatorType O, WaveFunctionType* Basis, WaveFunctionType* NewBasis, unsigned n,
                      double Epsilon) {
  return ExtendKrylovBasisApplying(OperatorPsi, O, Basis, NewBasis, n, Epsilon);
}
