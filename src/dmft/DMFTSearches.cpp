// Ground-state searches of the DMFT building blocks.
#include "dmft/DMFTSearches.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "builders/SpinOperators.h"
#include "core/Failure.h"
#include "core/NumericHelpers.h"
#include "core/Owned.h"
#include "dmft/DMFTBath.h"
#include "dmft/DMFTRecords.h"
#include "dmft/ImpurityHamiltonians.h"
#include "greens/DoubleChainConversions.h"
#include "greens/DysonBaths.h"
#include "greens/StarReduction.h"
#include "groundstate/LanczosGroundState.h"
#include "kernels/CorrelationTensorPrint.h"
#include "kernels/OperatorPsi.h"
#include "kernels/PsiOperatorPsi.h"
#include "operator/NormalOrder.h"
#include "operator/OperatorAlgebra.h"
#include "operator/OperatorFixedLength.h"
#include "wavefunction/WaveFunctionDensity.h"
#include "wavefunction/WaveFunctionNorms.h"
#include "wavefunction/WaveFunctionPrint.h"

namespace {

using OwnedOperator = Owned<OperatorType, FreeOperator>;

using BathHolder = Owned<BADoubleTriDiagonalMatrixType, FreeDMFTBath>;
using StarHolder = Owned<AndersonMatrixType, FreeAndersonMatrix>;

// E = <psi|H|psi> and R = <psi|H^2|psi> / E^2 = |H psi|^2 / E^2.
int EnergyAndSpread(const OperatorType& H, const WaveFunctionType& psi, double* E, double* R,
                    const char* caller) {
  // For a normalised psi and a Hermitian H the ratio R is 1 when psi is an exact eigenstate and
  // larger otherwise, so its distance from 1 measures how well the search converged. An energy of
  // -2 with a variance of 0.04 gives 4.04 / 4 = 1.01.
  if (PsiHermitianOperatorPsi(H, psi, E) != 0) return Failure(1, "PsiOperatorPsi failed in %s\n", caller);
  WaveFunctionType Hpsi{};
  if (OperatorPsi(H, psi, &Hpsi) != 0) {
    WaveFunctionFree(&Hpsi);
    return Failure(1, "OperatorPsi failed in %s\n", caller);
  }
  double out = 0;
  // The squared norm of H psi equals the expectation value of H squared because H is Hermitian,
  // which saves a second application of H.
  const double H2 = WaveFunctionCalculateNormSqr(Hpsi, &out);
  WaveFunctionFree(&Hpsi);
  *R = H2 / (*E * *E);
  return 0;
}

// E is optional and is written only after both expectation values succeeded.
int PrintEnergyAndSpread(const OperatorType& H, const WaveFunctionType& psi, const char* caller,
                         double* E = nullptr) {
  double e = 0, R = 0;
  if (EnergyAndSpread(H, psi, &e, &R, caller) != 0) return 1;
  std::printf("Energy                  <psi|H^2|psi>/(<psi|H|psi>^2)\n");
  std::printf("%22.15E  %22.15E\n", e, R);
  std::fflush(stdout);
  if (E != nullptr) *E = e;
  return 0;
}

// Bath star of G0 dressed by Sigma at mu, reduced to NGBath poles.
int DressedBath(const DMFTSettings& s, AndersonMatrixType G0, double mu, ListOfPoles Sigma,
                AndersonMatrixType* B, const char* caller) {
  if (GBathAndListAndRepresentation(G0, mu, Sigma, B) != 0)
    return Failure(1, "GBathAndListAndRepresentation failed in %s\n", caller);
  // A negative NGBath is raised to 0 before the cast, since -1 would otherwise ask for more than
  // four billion poles.
  if (ReducePolesAndersonMatrixNumberFermi(B, static_cast<unsigned>(std::max(s.NGBath, 0)), mu) != 0) {
    // B belongs to a holder in the callers, so the record is emptied after the free; otherwise the
    // holder would free the same storage again.
    FreeAndersonMatrix(B);
    *B = AndersonMatrixType{};
    return Failure(1, "ReducePolesAndersonMatrixNumberFermi failed in %s\n", caller);
  }
  return 0;
}

}  // namespace

// Counts two spins per chain level, and with fit only the levels that survive the cut. NBath = 3
// keeps at most 4 levels per chain, so chains of 10 and 2 levels give 2 * (4 + 2) = 12 modes.
// Callers size their density arrays with this, so it has to agree with the cut made in
// DMFTClusterGroundState for the same fit.
unsigned DMFTClusterModes(const DMFTSettings& s, const BADoubleTriDiagonalMatrixType& bath, bool fit) {
  if (!fit) return 2 * (bath.val.N + bath.con.N);
  const unsigned keep = static_cast<unsigned>(std::max(s.NBath, 0)) + 1;
  return 2 * (std::min(keep, bath.val.N) + std::min(keep, bath.con.N));
}

// Two operators are in play: H, which is returned, and ground, which gets the optional changes and
// is minimised. With modify the changes go into H itself and the caller sees them; without it they
// go into a copy and H comes back as built from the bath. HAnd is overwritten without being freed,
// so callers release the old operator first.
int DMFTClusterGroundState(const DMFTSettings& s, const BADoubleTriDiagonalMatrixType& bath, bool fit,
                           double e, double c, bool modify, WaveFunctionType* psi, OperatorType* HAnd,
                           double* rho, TimeType* timers) {
  const char* caller = "DMFTClusterGroundState";
  if (psi == nullptr || HAnd == nullptr || rho == nullptr)
    return FailureIn(1, caller, "no wave function or output");
  BathHolder cut;
  const BADoubleTriDiagonalMatrixType* used = &bath;
  if (fit) {
    if (DMFTCutBath(s, bath, cut.get()) != 0) return 1;
    // The stored psi may come from a bath of another size, so its modes are matched to the cut
    // chain before any operator of that size acts on it.
    if (TestIfPsiHasCorrectDimensions(*cut, psi) != 0) return 1;
    used = cut.get();
  }
  OwnedOperator H;
  if (BADoubleTriDiagonalMatrixToAndersonImpurityOperator(H.get(), *used, *used, s.U, e) != 0)
    return Failure(1, "BADoubleTriDiagonalMatrixToAndersonImpurityOperator failed in %s\n", caller);
  OwnedOperator copy;
  if (OperatorCopy(copy.get(), *H) != 0) return Failure(1, "OperatorCopy failed in %s\n", caller);
  OperatorType* ground = modify ? H.get() : copy.get();
  if (s.SymmetrizationOptions & 4) {
    std::printf("Restricted HAnd for the ground-state to the first bath site\n");
    // Terms of length two are dropped by lowering their count in place, after which the links
    // between the remaining terms are rebuilt. Shorter lists are left alone.
    if (ground->MaxLength >= 2 && ground->l[2].N > 8) {
      ground->l[2].N = 8;
      OperatorFixedLengthRelink(&ground->l[2], 2);
    }
  }
  if (s.SymmetrizationOptions & 1) {
    std::printf("Add %22.15E * S^2 to HAnd for the calculation of the ground-state wave-function\n", s.U + 1);
    std::printf("This stabilizes the ground-state by enlarging the singlet triplet energy\n");
    // Modes 0 and 2 go to the first spin and 1 and 3 to the second; the rest is split into two
    // consecutive blocks. For NF = 12 this gives 0, 2, 4 to 7 and 1, 3, 8 to 11, six modes each.
    // The size check below rejects an odd NF or one below 4, for which the two lists do not both
    // come out at NF / 2.
    const uint32_t NF = ground->NFermion, count = NF / 2;
    std::vector<uint16_t> up, dn;
    up.push_back(0);
    up.push_back(2);
    dn.push_back(1);
    dn.push_back(3);
    for (uint32_t m = 4; m <= NF / 2 + 1; ++m) up.push_back(static_cast<uint16_t>(m));
    for (uint32_t m = NF / 2 + 2; m < NF; ++m) dn.push_back(static_cast<uint16_t>(m));
    OwnedOperator Sx, Sy, Sz, S2;
    if (up.size() != count || dn.size() != count ||
        CreateSpinOperators(NF, count, up.data(), dn.data(), Sx.get(), Sy.get(), Sz.get(), S2.get()) != 0)
      return Failure(1, "CreateSpinOperators failed in %s\n", caller);
    // S^2 has the eigenvalue S(S+1), so a singlet keeps its energy while a triplet rises by 2 * (1
    // + |U|), which is 18 for U = 8. The absolute value keeps the prefactor positive for an
    // attractive U too.
    if (OperatorAddNormalOrder(ground, *S2, 1 + std::fabs(s.U), 0, QDetNotOrderedFcFaBcBa) != 0)
      return Failure(1, "OperatorAddNormalOrder failed in %s\n", caller);
  }
  OwnedOperator solver;
  // The search gets its own copy, taken after the changes above, so H is handed back exactly as it
  // stands here.
  if (modify) {
    if (OperatorCopy(solver.get(), *H) != 0) return Failure(1, "OperatorCopy failed in %s\n", caller);
    ground = solver.get();
  }
  if (timers != nullptr) BeginTiming("Lanczos GroundState", timers);
  // LanczosGroundState takes the threshold by pointer, so it gets a local copy and the settings
  // stay constant.
  double eps = s.zeroLancWaveFunction;
  // The result is kept and tested only after the timer has ended, so a failed search does not
  // leave it running.
  const int failed = LanczosGroundState(*ground, psi, &eps, s.zeroLancEnergy, c, nullptr, 0);
  if (timers != nullptr) EndTiming("Lanczos GroundState", timers);
  if (failed) return Failure(1, "LanczosGroundState failed in %s\n", caller);
  CalculateDensity(rho, *psi);
  *HAnd = H.release();
  return 0;
}

// Needs entries 0 to k of the history filled and proposes entry k + 1. The first proposal is a
// scaled step because one point gives no slope; later ones interpolate over all k + 1 tries, for
// the shift alone at fixed mu and for shift and mu together otherwise.
void DMFTNextShiftTry(const DMFTShiftHistory& h, unsigned k, bool fixedMu, double U, double b1, double target,
                      double nimp, double* shift, double* mu) {
  if (k == 0) {
    // Too large an occupation lowers the shift, in proportion to the energy scale |U/2| + |b1|. A
    // total of 4.1 against a target of 4 with U = 8 and b1 = 1 moves it by -0.1 * 5 = -0.5.
    const double D = h.total[0] - target;
    *shift = h.shift[0] - D * (std::fabs(U / 2) + std::fabs(b1));
    *mu = h.mu[0];
    return;
  }
  if (fixedMu) {
    *shift = InterpolateRootOfset(h.shift, h.total, k + 1, target);
    *mu = h.mu[k];
    return;
  }
  InterpolateRoot2DOfset(h.shift, h.mu, h.total, h.impurity, k + 1, target, nimp, shift, mu);
}

// Each try turns the dressed bath star into chains at the current shift, solves the cut cluster
// and reads the occupations off its density. The same psi runs through all tries. At fixed mu the
// shift is the only unknown; otherwise mu is searched along with it, which is why a second
// condition, the impurity occupation nimp, joins the first.
int FindGroundStateFromG0andSigma(const DMFTSettings& s, AndersonMatrixType G0, ListOfPoles Sigma, double* mu,
                                  double nimp, WaveFunctionType* psi, BADoubleTriDiagonalMatrixType* GBathBA,
                                  AndersonMatrixType* GBath, TimeType* timers, double* shift) {
  const char* caller = "FindGroundStateFromG0andSigma";
  if (mu == nullptr || psi == nullptr || GBathBA == nullptr || GBath == nullptr || shift == nullptr)
    return FailureIn(1, caller, "no output to fill");
  const bool fixedMu = (s.ChemicalPotentialOptions & 2) != 0;
  const double target = s.NSpinOrbitalSites;
  // A star without a first coupling contributes nothing to the step size, which then rests on U
  // alone.
  const double b1 = G0.N >= 2 && G0.b != nullptr ? G0.b[1] : 0.0;
  DMFTShiftHistory h{};
  h.shift[0] = *shift;
  h.mu[0] = *mu;
  StarHolder B;
  // The star is dressed and reduced once, at the starting mu. Later tries change only its mu field
  // and the shift, not its poles.
  if (DressedBath(s, G0, h.mu[0], Sigma, B.get(), caller) != 0) return 1;
  BathHolder chain;
  OwnedOperator H;
  for (unsigned k = 0;; ++k) {
    B->mu = h.mu[k];
    // The previous chain and Hamiltonian are released before their records are filled again.
    chain = BathHolder();
    FreeOperator(H.get());
    double occ = 0;
    if (AndersonMatrixToBADoubleTriDiagonalMatrixTemperature(*B, h.shift[k], s.Teff, chain.get(), &occ) != 0)
      return Failure(1, "AndersonMatrixToBADoubleTriDiagonalMatrixTemperature failed in %s\n", caller);
    // The split into val and con levels can change with the shift, so the density array is sized
    // anew for each chain.
    MallocOwned<double[]> rho = CallocArray<double>(DMFTClusterModes(s, *chain, true));
    if (!rho) return Failure(1, "calloc failed in %s\n", caller);
    if (DMFTClusterGroundState(s, *chain, true, 0.0, h.mu[k] + s.U, true, psi, H.get(), rho.get(), timers) !=
        0)
      return Failure(1, "the cluster ground state failed in %s\n", caller);
    h.impurity[k] = rho[0] + rho[1];
    // The total covers the first four modes, so a target of 2 means half filling of them, for
    // instance 0.5 in each.
    h.total[k] = rho[0] + rho[1] + rho[2] + rho[3];
    const double D = h.total[k] - target;
    const bool converged = std::fabs(D) <= kDMFTShiftSearchZero &&
                           (fixedMu || std::fabs(h.impurity[k] - nimp) <= kDMFTShiftSearchZero);
    // Try 50 is the last, so the history has to hold 51 entries. Without convergence the tries are
    // printed and the last one is still returned as the result, with return value 0.
    if (converged || k == 50) {
      if (!converged) {
        std::printf("occupation of bath and impurity green function did not converge in %i itterations\n",
                    50);
        std::printf(
            "loop   onsiteshift            total occupation       mu                     impurity "
            "occupation\n");
        for (unsigned j = 0; j < 50; ++j)
          std::printf("%3i %22.15E %22.15E %22.15E %22.15E\n", static_cast<int>(j), h.shift[j], h.total[j],
                      h.mu[j], h.impurity[j]);
      }
      // Only the quantity that the caller left open is written back: the shift at fixed mu, mu
      // otherwise. This happens before the printouts, so it stands even if one of them fails.
      if (fixedMu)
        *shift = h.shift[k];
      else
        *mu = h.mu[k];
      break;
    }
    DMFTNextShiftTry(h, k, fixedMu, s.U, b1, target, nimp, &h.shift[k + 1], &h.mu[k + 1]);
  }
  if (PrintInfoOnGBathAndG0InDMFTFindGroundstate(G0, *chain) != 0) return 1;
  // H was built with modify set, so the printed energy includes the S^2 term and the restricted
  // hopping when those options are on.
  if (PrintEnergyAndSpread(*H, *psi, caller) != 0) return 1;
  PrintWaveFunctionDensity(*psi);
  PrintWaveFunctionPrefactorHistogram(*psi, 2, 20);
  const unsigned short modes[2] = {0, 1};
  PrintWaveFunctionPartialCorrelationTensor(*psi, 2, modes);
  *GBathBA = chain.release();
  *GBath = B.release();
  return 0;
}

// Looks for a bath occupation that the cluster reproduces on its impurity: nbath fixes the shift,
// the shift fixes the chain, and the ground state of the cut chain gives the occupation to compare
// with nbath. mu stays fixed throughout.
int FindGroundStateFromG0andSigmaDoubleLoop(const DMFTSettings& s, AndersonMatrixType G0, ListOfPoles Sigma,
                                            double mu, double* nbath, WaveFunctionType* psi,
                                            BADoubleTriDiagonalMatrixType* GBathBA, AndersonMatrixType* GBath,
                                            TimeType* timers) {
  const char* caller = "FindGroundStateFromG0andSigmaDoubleLoop";
  if (nbath == nullptr || psi == nullptr || GBathBA == nullptr || GBath == nullptr)
    return FailureIn(1, caller, "no output to fill");
  // Only the fixed-mu search is written; without it the loop would have no way to finish.
  if (!(s.ChemicalPotentialOptions & 2)) return Failure(1, "Not jet implemented\n");
  // Entry 0 holds the starting value and entry t the impurity occupation found in round t; with at
  // most 30 rounds this needs 31 entries.
  double x[31] = {};
  x[0] = *nbath;
  StarHolder B;
  BathHolder chain;
  OwnedOperator H;
  double shift = 0;
  for (unsigned t = 1;; ++t) {
    // Each round builds star, chain and Hamiltonian from scratch, so those of the round before are
    // let go first.
    B = StarHolder();
    chain = BathHolder();
    FreeOperator(H.get());
    if (DressedBath(s, G0, mu, Sigma, B.get(), caller) != 0) return 1;
    // nbath counts both spins while the star describes one, hence the half: 1.0 electron asks for
    // 0.5 per spin.
    AndersonMatrixFindOnsiteEnergyShift(*B, *nbath / 2, &shift);
    double occ = 0;
    if (AndersonMatrixToBADoubleTriDiagonalMatrixOccupation(*B, shift, chain.get(), &occ) != 0)
      return Failure(1, "AndersonMatrixToBADoubleTriDiagonalMatrixOccupation failed in %s\n", caller);
    MallocOwned<double[]> rho = CallocArray<double>(DMFTClusterModes(s, *chain, true));
    if (!rho) return Failure(1, "calloc failed in %s\n", caller);
    if (DMFTClusterGroundState(s, *chain, true, 0.0, s.U, true, psi, H.get(), rho.get(), timers) != 0)
      return Failure(1, "the cluster ground state failed in %s\n", caller);
    const double I = rho[0] + rho[1];
    // Leaving here, or at round 30, keeps nbath at the value that produced the present chain and
    // psi, so all outputs belong to the same round.
    if (std::fabs(I - *nbath) <= kDMFTShiftSearchZero) break;
    x[t] = I;
    // With a single round known, its output simply becomes the next input.
    if (t == 1) {
      *nbath = I;
    } else if (t == 30) {
      std::printf("occupation of bath and impurity green function did not converge in %i itterations\n", 30);
      std::printf("Nbath = %22.15E and Nimp = %22.15E\n", *nbath, I);
      break;
    } else {
      *nbath = FindSelfconsistentnumber(x, x + 1, t);
    }
  }
  if (PrintInfoOnGBathAndG0InDMFTFindGroundstate(G0, *chain) != 0) return 1;
  if (PrintEnergyAndSpread(*H, *psi, caller) != 0) return 1;
  PrintWaveFunctionDensity(*psi);
  PrintWaveFunctionPrefactorHistogram(*psi, 2, 20);
  *GBathBA = chain.release();
  *GBath = B.release();
  return 0;
}

// Varies the onsite energy handed to the cluster until the impurity holds Nelectron electrons. The
// bath is already cut, so fit is off, and modify is off so that the returned Hamiltonian and all
// printed energies are free of the S^2 term and the hopping restriction used in the search.
int FindGroundStateandMu(const DMFTSettings& s, const BADoubleTriDiagonalMatrixType& cut, double* mu,
                         WaveFunctionType* psi, OperatorType* HAnd, TimeType* timers) {
  const char* caller = "FindGroundStateandMu";
  if (mu == nullptr || psi == nullptr || HAnd == nullptr) return FailureIn(1, caller, "no output to fill");
  // The chain is the same in every round, so one density array serves them all and holds the last
  // round's values at the end.
  const unsigned NF = DMFTClusterModes(s, cut, false);
  MallocOwned<double[]> rho = CallocArray<double>(NF);
  if (!rho) return Failure(1, "calloc failed in main for PsiRho\n Fatal Error\n");
  // With this option U / 2 is used as it is: one round runs, nothing is searched and the caller's
  // mu is not written.
  const bool halfU = (s.SymmetrizationOptions & 8) != 0;
  const double Nel = s.Nelectron;
  double m[20] = {}, n[20] = {};
  m[0] = halfU ? s.U / 2 : *mu;
  OwnedOperator H;
  unsigned i = 0;
  for (;; ++i) {
    FreeOperator(H.get());
    if (DMFTClusterGroundState(s, cut, false, m[i], s.U, false, psi, H.get(), rho.get(), timers) != 0)
      return Failure(1, "the cluster ground state failed in %s\n", caller);
    if (PrintEnergyAndSpread(*H, *psi, caller) != 0) return 1;
    if (halfU) break;
    n[i] = rho[0] + rho[1];
    const double d = n[i] - Nel;
    // Stops on convergence or at the last of the 20 entries. The next test stops when two rounds
    // give the same occupation, because their difference is the divisor of the secant step below.
    bool stop = std::fabs(d) < kDMFTMuSearchZero || i == 19;
    if (!stop && i >= 1 && std::fabs(n[i] - n[i - 1]) < kDMFTMuSearchZero) stop = true;
    if (stop) {
      if (std::fabs(d) >= kDMFTMuSearchZero) std::printf("WARNING! stop changing imu without converging\n");
      std::printf("occupation v.s. mu\n");
      std::printf("  i    mu[i]                  Occupation             Difference\n");
      for (unsigned j = 0; j <= i; ++j)
        std::printf("%3i %22.15E %22.15E %22.15E\n", static_cast<int>(j), m[j], n[j], n[j] - Nel);
      *mu = m[i];
      break;
    }
    // The first step scales the excess occupation with U, the later ones are secant steps. With U
    // = 5, Nelectron = 1, m[0] = 4 and n[0] = 1.1 the next value is 3.5; if that gives 1.05, the
    // secant leads to 3.5 + (-0.05)(-0.5) / (-0.05) = 3.0.
    m[i + 1] =
        i == 0 ? m[0] - (n[0] - Nel) * s.U : m[i] + (Nel - n[i]) * (m[i] - m[i - 1]) / (n[i] - n[i - 1]);
    std::printf("\nFilling should be        : %22.15E.\nThe current occupation is: %22.15E.\n", Nel, n[i]);
    std::printf("mu adjusted from %22.15E to %22.15E\n", m[i], m[i + 1]);
    std::printf("Restarting Lanczos Loop for the %i-th time\n", static_cast<int>(i + 1));
    std::fflush(stdout);
  }
  // This energy is taken with the Hamiltonian that is returned, not with the operator that was
  // minimised, because it is the constant subtracted from it at the end.
  double E = 0;
  if (PrintEnergyAndSpread(*H, *psi, caller, &E) != 0) return 1;
  PrintWaveFunctionReadableTruncated(*psi, 0.1);
  // Bins 0 to 18 cover one decade each and bin 19 collects everything smaller, which is why the
  // last one is printed apart.
  double histogram[20] = {};
  CalculatePrefactorHistogram(histogram, *psi, 10, 20);
  std::printf("\nHistogram of prefactors in Wave-function\n");
  for (int j = 0; j < 19; ++j) std::printf("10^(-%2i) to 10^(-%2i) | %22.15E\n", j, j + 1, histogram[j]);
  std::printf("10^(-%2i) to 0        | %22.15E\n", 19, histogram[19]);
  std::printf("\n");
  // This has to come before the constant is added: afterwards the energy is about 0 and the ratio
  // would divide by its square.
  if (PrintEnergyAndSpread(*H, *psi, caller) != 0) return 1;
  std::printf("Occupation \n");
  for (unsigned k = 0; k < NF; ++k) std::printf("%5i %22.15E\n", static_cast<int>(k), rho[k]);
  std::fflush(stdout);
  // The returned Hamiltonian has its ground state at energy 0.
  if (RealOperatorAddLader(H.get(), nullptr, 0, -E) != 0)
    return Failure(1, "adding the constant failed in %s\n", caller);
  *HAnd = H.release();
  return 0;
}
