// The perturbation-expansion Lanczos chain: its start line, level 0, and the stop after it.
#include "krylov/LanczosTriDiagonalizeKrylovPerturbation.h"

#include <cstdio>

#include "core/Failure.h"
#include "core/Verbosity.h"
#include "krylov/LanczosTriDiagonalize.h"

namespace {

// Sets up level 0 of the chain on a perturbation expansion and then closes it with status 1.
// Arguments are tested first, the starting expansion moves into PsiBasis[0], and it is normalised
// before it is truncated. The closing steps zero the coefficients and release every record, so no
// storage stays with the caller on any return.
const char* const kName = "LanczosTriDiagonalizeKrylovPerturbation";

// The first reason found wins, since each later test runs only while none is set. The last one
// guarantees the order-0 member that the progress lines read through q0.Order[0][0].
bool ArgumentsValid(const WaveFunctionPerturbationType& psi, double Epsilon, const TriDiagonalMatrixType* M,
                    const WaveFunctionPerturbationType* PsiBasis) {
  const char* reason = LanczosChainProblem(M);
  if (reason == nullptr) reason = KrylovBasisProblem(PsiBasis != nullptr, Epsilon);
  if (reason == nullptr && (psi.NOrder < 1 || psi.Order == nullptr || psi.Order[0] == nullptr)) {
    reason = "the expansion has no member of order 0";
  }
  if (reason == nullptr) return true;
  return FailureIn(false, kName, "%s", reason);
}

}  // namespace

int LanczosTriDiagonalizeKrylovPerturbation(OperatorPerturbationType, WaveFunctionPerturbationType psi,
                                            double Epsilon, TriDiagonalMatrixType* M,
                                            WaveFunctionPerturbationType* PsiBasis) {
  if (!ArgumentsValid(psi, Epsilon, M, PsiBasis)) {
    WaveFunctionPerturbationFree(&psi);
    return 2;
  }
  std::printf("Start of %s\nStill to correct for complex systems\n", kName);
  std::fflush(stdout);
  const unsigned N = M->N;
  // Earlier contents are overwritten, not released; empty records are what let the closing loop
  // free all N of them.
  for (unsigned i = 0; i < N; ++i) PsiBasis[i] = WaveFunctionPerturbationType{};
  // The record is copied with its pointers, so PsiBasis[0] now owns the storage and psi must not
  // be freed as well.
  PsiBasis[0] = psi;
  WaveFunctionPerturbationType& q0 = PsiBasis[0];
  M->a[0] = 0;
  WaveFunctionPerturbationCalculateNorm(q0, &M->b[0]);
  // A norm of 4 scales by 0.25; a zero norm scales by 0 instead of dividing by it.
  WaveFunctionPerturbationMultiply(q0, M->b[0] != 0 ? 1 / M->b[0] : 0.0, 0.0);
  VerbosityPrintf(0x100, "BasisSetSize: %12i ", static_cast<int>(q0.Order[0][0].N));
  WaveFunctionPerturbationTruncateBasis(&q0, Epsilon);
  VerbosityPrintf(0x100, "%12i ", static_cast<int>(q0.Order[0][0].N));
  VerbosityPrintf(0x100, "| M.a[  0]         : %12.5E\n", M->a[0]);

  // Every later level needs H applied to an expansion and the subtraction of projections,
  // neither of which exists yet: stop rather than read records that were never made.
  FailureIn(1, kName, "the chain beyond level 0 is not implemented");
  // a takes N + 1 entries and b only N, hence the different bounds.
  for (unsigned i = 0; i <= N; ++i) M->a[i] = 0;
  for (unsigned i = 0; i < N; ++i) M->b[i] = 0;
  for (unsigned i = 0; i < N; ++i) WaveFunctionPerturbationFree(&PsiBasis[i]);
  return 1;
}
