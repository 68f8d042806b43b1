// Cluster Green's function of the DMFT building blocks.
#include "dmft/DMFTCluster.h"

#include <algorithm>
#include <cstdio>

#include "core/Failure.h"
#include "core/Owned.h"
#include "dmft/DMFTRecords.h"
#include "dmft/DMFTStart.h"
#include "greens/GreensConversions.h"
#include "greens/GreensPrintouts.h"
#include "greens/ListOfPoles.h"
#include "greens/PoleReduction.h"
#include "kernels/OperatorPsi.h"
#include "kernels/PsiOperatorPsi.h"
#include "krylov/LanczosTriDiagonalize.h"
#include "krylov/LanczosTriDiagonalizeDyson.h"

namespace {

// The name fields have room for 256 bytes; longer text is cut to 255 characters and still
// terminated.
void SetName(char* name, const char* text) {
  std::snprintf(name, 256, "%s", text);
}

using Maker = int (*)(OperatorType*, unsigned);

using PoleLists = DMFTArray<ListOfPoles, FreeListOfPoles>;

}  // namespace

// Each chain starts from one ladder operator applied to psi, so its first site describes that
// excited state and its energies come out as total energies of HAnd. The shift by the ground-state
// energy and the sign change follow once all four chains exist. Results gather in a local holder,
// so a failure at any chain leaves the caller's array untouched.
int DMFTClusterChains(const DMFTSettings& s, const OperatorType& HAnd, const WaveFunctionType& psi,
                      const OperatorType* V, const TriDiagonalMatrixType* Vchains, double mu,
                      TriDiagonalMatrixType* chains, TimeType* timers) {
  const char* caller = "DMFTClusterChains";
  if (chains == nullptr) return FailureIn(1, caller, "no chains to fill");
  if (s.DysonPerturbation == 1 && (V == nullptr || Vchains == nullptr))
    return FailureIn(1, caller, "the Dyson perturbation needs its operators and chains");
  // This test has to precede the casts to unsigned below, where a negative NTriDiag would turn
  // into a huge chain length.
  if (s.NTriDiag < 1) return FailureIn(1, caller, "NTriDiag = %i leaves no Lanczos step", s.NTriDiag);
  double E0 = 0;
  if (PsiHermitianOperatorPsi(HAnd, psi, &E0) != 0)
    return Failure(1, "PsiOperatorPsi failed in %s\n", caller);
  const Maker makers[4] = {CreatePESupOperatorDMFT, CreatePESdnOperatorDMFT, CreateIPESupOperatorDMFT,
                           CreateIPESdnOperatorDMFT};
  static const char* const kNames[4] = {"Gcluster-Min-Up", "Gcluster-Min-Dn", "Gcluster-Plus-Up",
                                        "Gcluster-Plus-Dn"};
  DMFTOperators T(4);
  for (int j = 0; j < 4; ++j)
    if (makers[j](&T[j], HAnd.NFermion) != 0) return 1;
  DMFTChains out(4);
  if (timers != nullptr) BeginTiming("Lanczos Tri Diagonalization", timers);
  int failed = 0;
  // Failures leave this loop instead of the function, so that the timer started above is ended on
  // every path.
  for (int j = 0; j < 4 && !failed; ++j) {
    WaveFunctionType start{};
    // Until a solver is called the start state belongs to this loop, so both early exits free it
    // here; after that call it must not be freed again.
    if (OperatorPsi(T[j], psi, &start) != 0) {
      WaveFunctionFree(&start);
      failed = Failure(1, "OperatorPsi failed in %s\n", caller);
      break;
    }
    // The length goes into the record first because InitTriDiagonalMatrix gets nothing but the
    // record. The Dyson solver is passed the larger of NTriDiag and NGCluster as its own count: 50
    // and 80 give a chain of 50 sites and a count of 80.
    out[j].N = static_cast<uint32_t>(s.NTriDiag);
    if (InitTriDiagonalMatrix(&out[j]) != 0) {
      WaveFunctionFree(&start);
      failed = Failure(1, "InitTriDiagonalMatrix failed in %s\n", caller);
      break;
    }
    // Both solvers take the start state over.
    if (s.DysonPerturbation == 1)
      failed = LanczosTriDiagonalizeDysonLowMem(HAnd, start, s.zeroLancWaveFunction,
                                                static_cast<unsigned>(std::max(s.NTriDiag, s.NGCluster)), V,
                                                Vchains, 4, &out[j]);
    else
      failed = LanczosTriDiagonalize(HAnd, start, s.zeroLancWaveFunction, &out[j], s.Gamma);
    if (failed) failed = Failure(1, "Lanczos tridiagonalisation of chain %i failed in %s\n", j, caller);
  }
  if (timers != nullptr) EndTiming("Lanczos Tri Diagonalization", timers);
  if (failed) return 1;
  for (int j = 0; j < 4; ++j) {
    TriDiagonalMatrixType& c = out[j];
    // Site energies run from index 1. With E0 = -5, a site at -3 becomes an excitation energy of
    // 2. For the two removal chains it is then negated to -2, which puts them on the opposite side
    // of zero from the addition chains.
    for (uint32_t k = 1; k <= c.N; ++k) c.a[k] -= E0;
    if (j < 2)
      for (uint32_t k = 1; k <= c.N; ++k) c.a[k] = -c.a[k];
    c.mu = mu;
    SetName(c.name, kNames[j]);
  }
  out.HandOver(chains);
  return 0;
}

int DMFTClusterPoles(const DMFTSettings& s, const TriDiagonalMatrixType* chains, double mu, ListOfPoles* Gcl,
                     ListOfPoles* lists) {
  const char* caller = "DMFTClusterPoles";
  if (chains == nullptr || Gcl == nullptr || lists == nullptr)
    return FailureIn(1, caller, "no chains or no output");
  std::printf("Start SumGreensfunctionsTriDiagonalRepresentation\n");
  std::fflush(stdout);
  PoleLists made(4);
  // The order of the chains carries over to the lists: 0 and 1 are removal, 2 and 3 addition. The
  // moves to mu below rely on it.
  for (unsigned j = 0; j < 4; ++j)
    if (TriDiagonalMatrixToListOfPoles(chains[j], &made[j]) != 0)
      return Failure(1, "TriDiagonalMatrixToListOfPoles failed in %s\n", caller);
  if (s.ChemicalPotentialOptions & 2) {
    // At fixed mu no photoemission pole may lie above mu and no inverse photoemission pole below.
    ListOfPolesMovePositiveEnergyToMu(&made[0], mu);
    ListOfPolesMovePositiveEnergyToMu(&made[1], mu);
    ListOfPolesMoveNegativeEnergyToMu(&made[2], mu);
    ListOfPolesMoveNegativeEnergyToMu(&made[3], mu);
  }
  ListOfPoles G{};
  // The sum grows in a copy because the four single lists are handed to the caller as well. They
  // are moved to mu before this point, so the sum and the single lists agree.
  if (ListOfPolesCopy(&G, made[0]) != 0) return Failure(1, "ListOfPolesCopy failed in %s\n", caller);
  for (unsigned j = 1; j < 4; ++j)
    if (AddListOfPoles(&G, made[j]) != 0) {
      FreeListOfPoles(&G);
      return Failure(1, "AddListOfPoles failed in %s\n", caller);
    }
  // For a normalised psi, removal and addition weights of one spin add up to 1, so the four lists
  // together weigh 2. With 0.6 electrons per spin that is 0.6 + 0.6 + 0.4 + 0.4, and the half
  // restores weight 1 as the average over both spins.
  ScaleListOfPoles(&G, 0.5);
  SetName(G.name, "Gcluster");
  G.mu = mu;
  if (s.SymmetrizationOptions & 2) {
    std::printf("Symmetryze %s around mu = %22.15E\n", G.name, G.mu);
    if (SymmetrizeListOfPoles(&G) != 0) {
      FreeListOfPoles(&G);
      return Failure(1, "SymmetrizeListOfPoles failed in %s\n", caller);
    }
  }
  std::printf("Cluster Green function created of size %i ", static_cast<int>(G.N));
  // An NGCluster below 1 switches the reduction off, and testing that first keeps a negative value
  // out of the unsigned comparison.
  if (s.NGCluster >= 1 && G.N >= static_cast<uint32_t>(s.NGCluster))
    ReduceListOfPolesNumberFermi(&G, static_cast<unsigned>(s.NGCluster), mu);
  std::printf("reduced to %i\n", static_cast<int>(G.N));
  *Gcl = G;
  // Nothing can fail from here on, so both outputs are filled together or not at all.
  made.HandOver(lists);
  return 0;
}

int CreateGclDMFT(const DMFTSettings& s, const OperatorType& HAnd, const WaveFunctionType& psi,
                  const OperatorType* V, const TriDiagonalMatrixType* Vchains, double mu,
                  AndersonMatrixType* Gcl, TimeType* timers) {
  const char* caller = "CreateGclDMFT";
  if (Gcl == nullptr) return FailureIn(1, caller, "no star to fill");
  // The chains and the pole lists are only intermediate here; their holders free them on return
  // and the star alone reaches the caller.
  DMFTChains chains(4);
  if (DMFTClusterChains(s, HAnd, psi, V, Vchains, mu, chains.data(), timers) != 0)
    return Failure(1, "DMFTClusterChains failed in %s\n", caller);
  PoleLists lists(4);
  Owned<ListOfPoles, FreeListOfPoles> sum;
  if (DMFTClusterPoles(s, chains.data(), mu, sum.get(), lists.data()) != 0)
    return Failure(1, "DMFTClusterPoles failed in %s\n", caller);
  AndersonMatrixType A{};
  if (sum->N == 0 || ListOfPolesToAndersonMatrix(*sum, &A) != 0)
    return Failure(1, "ListOfPolesToAndersonMatrix failed in %s\n", caller);
  SetName(A.name, "Gcluster");
  // Sets the weight to exactly 1, whatever the conversion made of the summed poles.
  A.b[0] = 1.0;
  // The lists are printed by spin, removal before addition: index 1 and 3 for the second spin,
  // then 0 and 2 for the first.
  PrintListOfPolesEssentials(lists[1]);
  PrintListOfPolesEssentials(lists[3]);
  PrintListOfPolesEssentials(lists[0]);
  PrintListOfPolesEssentials(lists[2]);
  PrintListOfPolesEssentials(*sum);
  PrintAndersonMatrixEssentials(A);
  std::fflush(stdout);
  *Gcl = A;
  return 0;
}
