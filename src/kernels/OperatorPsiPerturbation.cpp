// The operator of a perturbation expansion applied member by member, and the start expansion.
#include "kernels/OperatorPsiPerturbation.h"

#include <cstdio>

#include "core/Failure.h"
#include "kernels/OperatorPsiConserveBasis.h"
#include "operator/StartWaveFunctionOnsiteEnergy.h"
#include "wavefunction/WaveFunctionConstruction.h"

namespace {

// Builds whole perturbation expansions out of calls that handle one wave function. One function
// applies the operator to each member in that member's own basis, and another sets up empty
// members and fills the first one. Both store the counts in the output record before the init
// call, which takes the sizes from there, and only then touch the members. The other entry points
// share a helper that prints a notice and returns 1.
int NotAvailable() {
  std::printf("to do\n");
  std::fflush(stdout);
  return 1;
}

}  // namespace

// Each member is handled alone: member (k, j) of out depends on member (k, j) of psi and on O.O,
// with no mixing between orders.
int OperatorPsiPerturbationConserveBasis(const OperatorPerturbationType& O,
                                         const WaveFunctionPerturbationType& psi,
                                         WaveFunctionPerturbationType* out) {
  // The record is copied before out is written, so the loops still read the source's counts and
  // members if out and psi are the same record.
  const WaveFunctionPerturbationType source = psi;
  out->NPerturbation = source.NPerturbation;
  out->NOrder = source.NOrder;
  if (WaveFunctionPerturbationInit(out) != 0)
    return Failure(1, "WaveFunctionPerturbationInit failed in OperatorPsiPerturbationConserveBasis\n");
  for (uint32_t k = 0; k < source.NOrder; ++k) {
    // The number of members is worked out for each order k, so the inner bound can differ from one
    // order to the next.
    const uint32_t count = PerturbationOptions(source.NPerturbation, k);
    for (uint32_t j = 0; j < count; ++j) {
      // Any nonzero code, whether 1 for memory or 2 for a refusal, ends the loops and is reported
      // as 1. Later members stay as the init call left them.
      if (OperatorPsiConserveBasis(O.O, source.Order[k][j], &out->Order[k][j]) != 0)
        return Failure(1, "OperatorPsiConserveBasis failed in OperatorPsiPerturbationConserveBasis\n");
    }
  }
  return 0;
}

int CreateStartWaveFunctionPerturbationOnsiteEnergy(const OperatorPerturbationType& O,
                                                    WaveFunctionPerturbationType* psi, unsigned orders,
                                                    unsigned nFermions, unsigned nBosons, uint32_t NBitsKey) {
  psi->NPerturbation = O.NPerturbation;
  psi->NOrder = orders;
  if (WaveFunctionPerturbationInitAll(psi, O.O.NFermion, O.O.NBoson, 0, NBitsKey) != 0)
    return Failure(
        1, "WaveFunctionPerturbationInitAll failed in CreateStartWaveFunctionPerturbationOnsiteEnergy\n");
  // Tested only after the init call, so that a refused record is still one the caller can release.
  // Without this test, Order[0][0] would be read although no such member exists.
  if (orders == 0 || O.NPerturbation == 0)
    return FailureIn(1, "CreateStartWaveFunctionPerturbationOnsiteEnergy",
                     "an expansion of %u orders and %u perturbations has no member to start from", orders,
                     O.NPerturbation);
  WaveFunctionType* start = &psi->Order[0][0];
  // The init call gave this member storage of its own. It is released before the create call sets
  // the member up again, as its arrays could otherwise be lost.
  WaveFunctionFree(start);
  if (CreateStartWaveFunctionOnsiteEnergy(O.O, start, nFermions, nBosons, NBitsKey) != 0)
    return Failure(
        1, "CreateStartWaveFunctionOnsiteEnergy failed in CreateStartWaveFunctionPerturbationOnsiteEnergy\n");
  return 0;
}

int OperatorPsiPerturbation(const OperatorPerturbationType&, const WaveFunctionPerturbationType&,
                            WaveFunctionPerturbationType*) {
  return NotAvailable();
}
int OperatorPsiPerturbationConserveBasisPreAllocated(const OperatorPerturbationType&,
                                                     const WaveFunctionPerturbationType&,
                                                     WaveFunctionPerturbationType*) {
  return NotAvailable();
}
int PsiOperatorPsiPerturbation(const OperatorPerturbationType&, const WaveFunctionPerturbationType&, double*,
                               double*) {
  return NotAvailable();
}
int PsiOperatorSqrPsiPerturbation(const OperatorPerturbationType&, const WaveFunctionPerturbationType&,
                                  double*, double*) {
  return NotAvailable();
}
int PsiHermitianOperatorPsiPerturbation(const OperatorPerturbationType&, const WaveFunctionPerturbationType&,
                                        double*) {
  return NotAvailable();
}
int PsiHermitianOperatorSqrPsiPerturbation(const OperatorPerturbationType&,
                                           const WaveFunctionPerturbationType&, double*) {
  return NotAvailable();
}
int PsiPrimeOperatorPsiPerturbation(const OperatorPerturbationType&, const WaveFunctionPerturbationType&,
                                    const WaveFunctionPerturbationType&, double*, double*) {
  return NotAvailable();
}
int PsiOperatorPsiPerturbationMatrix(const OperatorPerturbationType&, const WaveFunctionPerturbationType*,
                                     unsigned, CompactMatrixType*) {
  return NotAvailable();
}
int PsiPrimeOperatorPsiPerturbationMatrix(const OperatorPerturbationType&,
                                          const WaveFunctionPerturbationType*, unsigned,
                                          const WaveFunctionPerturbationType*, unsigned, CompactMatrixType*) {
  return NotAvailable();
}
