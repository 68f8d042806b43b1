// The shared steps of the Lanczos drivers of the two-step spectra.
#include "spectra/ResonantLanczosSteps.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/Failure.h"
#include "core/MachineMemory.h"
#include "greens/GreensEigen.h"
#include "kernels/OperatorPsi.h"
#include "krylov/LanczosTriDiagonalize.h"
#include "spectra/ResonantGrid.h"
#include "spectra/ResonantSpectra.h"
#include "spectra/SpectraFromGreens.h"
#include "spectra/SpectraMemory.h"

namespace {

// Keeps the width of the final chains positive while Gamma2 is still unset.
constexpr double kChainWidthFloor = 1.4901161193847656e-08;

// A restriction set with count 0 means no restriction, so the plain product is taken; the result
// goes to out in both cases.
int Apply(const OperatorType& O, const WaveFunctionType& psi, const DeterminantRestrictionType& R,
          WaveFunctionType* out) {
  return R.count != 0 ? OperatorPsiRestricted(O, psi, out, R) : OperatorPsi(O, psi, out);
}

// Lowest and highest eigenvalue of the levels the chain's start reaches.
int ChainPoleRange(const TriDiagonalMatrixType& chain, std::vector<double>* e, double* lo, double* hi) {
  // N is shortened on a copy, so the chain keeps its own level count for the spectrum made from it
  // later.
  TriDiagonalMatrixType reachable = chain;
  reachable.N = TriDiagonalMatrixReachableLength(chain);
  // With no reachable level there would be no first or last eigenvalue to read, so that counts as
  // failure. The caller sizes e to at least chain.N, and the ends are taken as lowest and highest
  // because the eigenvalues come in ascending order.
  if (reachable.N == 0 || TriDiagonalMatrixToEigenvalues(reachable, e->data()) != 0) return 1;
  *lo = (*e)[0];
  *hi = (*e)[reachable.N - 1];
  return 0;
}

}  // namespace

// Every early return of the drivers relies on this to release what was built so far. After
// HandOver the pointers are null and the counts 0, so the caller's arrays are left alone.
ResonantOutputs::~ResonantOutputs() {
  FreeResonantChains(chains, nChains);
  FreeResonantSpectra(spectra, nSpectra);
}

int ResonantOutputs::AllocateChains(size_t count, const ConvergenceSettingsType& s) {
  // Every chain starts with a and b of at most kResonantFirstLevels + 1 levels (it grows with its
  // Krylov space), and a spectrum of at least NE2 + 1 points (one while NE2 is unset) follows for
  // each.
  const double levels = s.NTri2 < kResonantFirstLevels ? s.NTri2 : kResonantFirstLevels;
  // The sum is formed in doubles so that a huge count cannot wrap around. With NTri2 = 100, levels
  // is 32 and each chain counts 2 * 8 * 33 = 528 bytes on top of its record.
  const double bytes = double(count) * (sizeof(TriDiagonalMatrixType) + 2 * sizeof(double) * (levels + 1.0)) +
                       SpectraBytes(double(count), s.NE2);
  char what[160];
  std::snprintf(what, sizeof what, "%zu final-state chains of %u levels and their spectra", count, s.NTri2);
  const std::string problem = MemoryProblem(what, bytes);
  if (!problem.empty())
    return Failure(1, "%s: give fewer levels (NTri2) or incident energies (NE1) in %s\n", problem.c_str(),
                   kResonantFamily);
  // Zeroed records let the destructor go over all count chains even when a failure comes before
  // the later ones are initialised.
  chains = static_cast<TriDiagonalMatrixType*>(std::calloc(count, sizeof(TriDiagonalMatrixType)));
  if (chains == nullptr) return Failure(1, "malloc of SpecTri2 failed in ResonantSpectra\n");
  nChains = count;
  return 0;
}

void ResonantOutputs::HandOver(TriDiagonalMatrixType** chainsOut, SpectraType** spectraOut) {
  *chainsOut = chains;
  *spectraOut = spectra;
  chains = nullptr;
  spectra = nullptr;
  nChains = nSpectra = 0;
}

int ResonantCheckArguments(const char* caller, TriDiagonalMatrixType** chains, SpectraType** spectra,
                           const OperatorType* T2, unsigned nT2, const ConvergenceSettingsType* settings) {
  // The pointers are tested before they are written through. Both outputs are then cleared ahead
  // of the remaining checks, so a later failure leaves the caller with nulls.
  if (chains == nullptr || spectra == nullptr || settings == nullptr)
    return FailureIn(1, caller, "no place for the results or no settings");
  *chains = nullptr;
  *spectra = nullptr;
  if (nT2 == 0 || T2 == nullptr) return FailureIn(1, caller, "no emission operators");
  if (settings->NTri2 == 0) return FailureIn(1, caller, "NTri2 must be at least 1");
  return 0;
}

int ResonantIntermediateBuild(const OperatorType& H1, const OperatorType& H2, const OperatorType& T1,
                              const WaveFunctionType& psi, double E0_1, double E0_2,
                              ConvergenceSettingsType* settings, ResonantIntermediate* out) {
  const char* kName = kResonantFamily;
  ConvergenceSettingsType& s = *settings;
  // Only the exact marker value asks for a computed reference; a given energy is used as it
  // stands. The finite check below covers both kinds.
  if (E0_1 == kResonantUnset) E0_1 = ResonantEnergyReference(H1, psi);
  if (E0_2 == kResonantUnset) E0_2 = ResonantEnergyReference(H2, psi);
  if (!std::isfinite(E0_1) || !std::isfinite(E0_2))
    return FailureIn(1, kName, "the energy references cannot be computed");
  out->E0_1 = E0_1;
  out->E0_2 = E0_2;

  WaveFunctionType phi{};
  if (Apply(T1, psi, s.Restrictions1, &phi) != 0) return Failure(1, "OperatorPsi(T1) failed in %s\n", kName);
  // The resolvent has to come before the window, because its poles supply the bounds that are
  // still unset.
  if (KrylovResolventBuild(H1, phi, s.Restrictions1, s.Epsilon, s.NTri1, kName, &out->G1) != 0) return 1;

  const ResonantStep incident = ResonantIncidentStep(settings);
  // One initial state gives one reference, passed as both its lowest and highest. Poles from 0 to
  // 10 with E0_1 = 2 and both bounds unset give Emin = -1 - 2 = -3 and Emax = 11 - 2 = 9.
  ResonantSettleWindow(incident, out->G1.e.front(), out->G1.e.back(), E0_1, E0_1);
  return ResonantSettleGrid(incident, kName);
}

int ResonantFinalChains(const OperatorType& H2, const OperatorType* T2, unsigned nT2,
                        const ConvergenceSettingsType& s, const ResonantStateMaker& make,
                        ResonantOutputs* out) {
  const char* kName = kResonantFamily;
  // Widened before adding 1, so the largest 32-bit NE1 does not wrap to 0. Chains are grouped by
  // emission operator: with NE1 = 100, t = 1 and i = 3 use chain 1 * 101 + 3 = 104.
  const size_t perStep = size_t(s.NE1) + 1;
  if (out->AllocateChains(perStep * nT2, s) != 0) return 1;
  for (size_t i = 0; i < perStep; ++i) {
    const double w = ResonantIncidentEnergy(s, i);
    WaveFunctionType v{};
    // The state is made once per incident energy and shared by all emission operators. When make
    // fails, v is not freed here, so a maker must leave nothing allocated in it.
    if (make(i, w, &v) != 0) return 1;
    for (unsigned t = 0; t < nT2; ++t) {
      WaveFunctionType start{};
      if (Apply(T2[t], v, s.Restrictions2, &start) != 0) {
        WaveFunctionFree(&v);
        return Failure(1, "OperatorPsi(T2) failed in %s\n", kName);
      }
      // The chain grows with its Krylov space, up to NTri2 levels.
      TriDiagonalMatrixType& chain = out->chains[t * perStep + i];
      chain.N = s.NTri2 < kResonantFirstLevels ? s.NTri2 : kResonantFirstLevels;
      if (InitTriDiagonalMatrix(&chain) != 0) {
        // The Lanczos routine has not yet taken start over at this point, so it is released here;
        // after the call below only v remains to be freed.
        WaveFunctionFree(&start);
        WaveFunctionFree(&v);
        return Failure(1, "InitTriDiagonalMatrix failed in %s\n", kName);
      }
      // The Lanczos routine takes start over, whatever its outcome.
      const double width = s.Gamma2 + kChainWidthFloor;
      const int status =
          LanczosTriDiagonalizeGrowing(H2, start, s.Restrictions2.count != 0 ? &s.Restrictions2 : nullptr,
                                       s.Epsilon, &chain, s.NTri2, width);
      if (status != 0) {
        WaveFunctionFree(&v);
        return Failure(1, "LanczosTriDiagonalize failed in %s\n", kName);
      }
    }
    WaveFunctionFree(&v);
  }
  return 0;
}

// Needs the finished chains, since the loss window is common to all spectra and must span the
// poles of every chain that has weight.
int ResonantSettleFinalGrid(double E0_2, ConvergenceSettingsType* settings, ResonantOutputs* out) {
  const char* kName = kResonantFamily;
  const size_t count = out->nChains;
  out->spectra = static_cast<SpectraType*>(std::calloc(count, sizeof(SpectraType)));
  if (out->spectra == nullptr) return Failure(1, "malloc of the spectra failed in %s\n", kName);
  out->nSpectra = count;
  std::vector<double> e;
  // The ranges start reversed, so the first chain sets both ends and lo > hi afterwards means that
  // no chain had weight.
  double lo = kResonantUnset, hi = -kResonantUnset;
  double loAny = kResonantUnset, hiAny = -kResonantUnset;
  for (size_t n = 0; n < count; ++n) {
    double eLo, eHi;
    if (e.size() < out->chains[n].N) e.resize(out->chains[n].N);
    if (ChainPoleRange(out->chains[n], &e, &eLo, &eHi) != 0)
      return Failure(1, "TriDiagonalMatrixToEigenvalues failed in %s\n", kName);
    SpectraType& sp = out->spectra[n];
    // Poles are stored relative to E0_2, which is why the window below is settled with references
    // of 0. Chain poles 5 to 9 with E0_2 = 4 become 1 to 5, and an unset window becomes 0.6 to
    // 5.4.
    sp.EminPole = eLo - E0_2;
    sp.EmaxPole = eHi - E0_2;
    loAny = std::fmin(loAny, sp.EminPole);
    hiAny = std::fmax(hiAny, sp.EmaxPole);
    // A chain without weight (T2 gave nothing) has no poles to show.
    if (out->chains[n].b[0] != 0) {
      lo = std::fmin(lo, sp.EminPole);
      hi = std::fmax(hi, sp.EmaxPole);
    }
  }
  // When every chain is without weight, the range over all chains still gives the window something
  // to start from.
  if (lo > hi) {
    lo = loAny;
    hi = hiAny;
  }
  const ResonantStep loss = ResonantLossStep(settings);
  ResonantSettleWindow(loss, lo, hi, 0, 0);
  if (ResonantSettleGrid(loss, kName) != 0) return 1;
  // Memory is checked again because NE2 may have been chosen only just now, after the estimate
  // made for the chains.
  return ResonantSpectraFit(double(count), *settings, kName);
}

// Both indices count from 0, but i runs up to and including NE1 while t stops at nT2 - 1.
void ResonantSpectrumName(SpectraType* sp, size_t i, uint32_t NE1, unsigned t, unsigned nT2) {
  std::snprintf(sp->Name, sizeof sp->Name, "Spectrum wres %i/%i T2 %i/%i", static_cast<int>(i),
                static_cast<int>(NE1), static_cast<int>(t), static_cast<int>(nT2));
}

int ResonantLanczosFinish(const OperatorType& H2, const OperatorType* T2, unsigned nT2, double E0_2,
                          ConvergenceSettingsType* settings, const ResonantStateMaker& make,
                          TriDiagonalMatrixType** chains, SpectraType** spectra) {
  const char* kName = kResonantFamily;
  ConvergenceSettingsType& s = *settings;
  ResonantOutputs out;
  if (ResonantFinalChains(H2, T2, nT2, s, make, &out) != 0) return 1;
  if (ResonantSettleFinalGrid(E0_2, settings, &out) != 0) return 1;
  const size_t perStep = size_t(s.NE1) + 1;
  for (unsigned t = 0; t < nT2; ++t) {
    for (size_t i = 0; i < perStep; ++i) {
      const size_t n = t * perStep + i;
      SpectraType& sp = out.spectra[n];
      ResonantSpectrumName(&sp, i, s.NE1, t, nT2);
      if (ResonantAllocateSpectrum(s, i, &sp, kName) != 0) return 1;
      // The chain holds energies on the scale of H2 while the grid is relative to E0_2, so the
      // reference is passed along to line the two up.
      if (TriDiagonalMatrixToSpectrum(E0_2, out.chains[n], &sp) != 0)
        return Failure(1, "TriDiagonalMatrixToSpectrum failed in %s\n", kName);
    }
  }
  // Handing over comes last, so a failure in any spectrum frees all chains and spectra through out
  // and leaves the caller's pointers untouched.
  out.HandOver(chains, spectra);
  return 0;
}
