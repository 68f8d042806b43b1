// Resonant two-step spectra by Lanczos chains, the fixed-grid form and the unfinished block forms.
#include "spectra/ResonantSpectra.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/Failure.h"
#include "core/Verbosity.h"
#include "greens/GreensEigen.h"
#include "kernels/OperatorPsi.h"
#include "kernels/PsiOperatorPsi.h"
#include "krylov/KrylovResolvent.h"
#include "krylov/LanczosTriDiagonalize.h"
#include "spectra/ResonantGrid.h"
#include "spectra/ResonantLanczosSteps.h"
#include "spectra/SpectraBroadening.h"
#include "spectra/SpectraFromGreens.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

constexpr double kDoubleEpsilon = 2.220446049250313e-16;
// Keeps the width of the final chains positive while Gamma2 is still unset.
constexpr double kChainWidthFloor = 1.4901161193847656e-08;

}  // namespace

// Dividing by the norm makes the reference independent of the scale of psi: an expectation value
// of 6 with a squared norm of 2 gives 3. For a vanishing psi the division is skipped, which avoids
// 0/0.
double ResonantEnergyReference(const OperatorType& H, const WaveFunctionType& psi) {
  double E = PsiHermitianOperatorPsi(H, psi);
  double norm2 = 0;
  WaveFunctionCalculateNormSqr(psi, &norm2);
  if (norm2 > kDoubleEpsilon) E /= norm2;
  return E;
}

// n has to be the record count with the settled NE1, (NE1+1) nT2, as the array does not carry its
// own length.
void FreeResonantChains(TriDiagonalMatrixType* chains, size_t n) {
  if (chains == nullptr) return;
  // A chain never initialised must not reach FreeTriDiagonalMatrix, which warns about it.
  for (size_t k = 0; k < n; ++k)
    if (chains[k].a != nullptr || chains[k].b != nullptr) FreeTriDiagonalMatrix(&chains[k]);
  std::free(chains);
}

// Every record is handed to SpectrumFree, filled or not, so an array that may be released half
// done must start out zeroed.
void FreeResonantSpectra(SpectraType* spectra, size_t n) {
  if (spectra == nullptr) return;
  for (size_t k = 0; k < n; ++k) SpectrumFree(&spectra[k]);
  std::free(spectra);
}

// The absorption side is built once, as a resolvent on the Krylov space of T1|psi>.
// ResonantLanczosFinish then drives the emission side and calls back for the intermediate state at
// each incident energy.
int ResonantSpectra(OperatorType H1, OperatorType H2, OperatorType T1, const OperatorType* T2, unsigned nT2,
                    WaveFunctionType psi, TriDiagonalMatrixType** chains, SpectraType** spectra, double E0_1,
                    double E0_2, ConvergenceSettingsType* settings) {
  static const char kName[] = "ResonantSpectra";
  VerbosityPrintf(0x1, "Start of ResonantSpectra using Lanczos\n");
  if (ResonantCheckArguments(kName, chains, spectra, T2, nT2, settings) != 0) return 1;
  ResonantIntermediate stage;
  if (ResonantIntermediateBuild(H1, H2, T1, psi, E0_1, E0_2, settings, &stage) != 0) return 1;
  // Taken after the build, which receives the settings and the raw references: the stage holds the
  // energy reference to use from here on.
  const double Gamma1 = settings->Gamma1, x0 = stage.E0_1;
  // The grid index is ignored because the state depends on w alone. The lambda captures stage and
  // psi by reference, so it must not outlive this call.
  const ResonantStateMaker lorentzian = [&](size_t, double w, WaveFunctionType* v) {
    return KrylovResolventApply(&stage.G1, w + x0, Gamma1, psi, v, kName);
  };
  return ResonantLanczosFinish(H2, T2, nT2, stage.E0_2, settings, lorentzian, chains, spectra);
}

// One Krylov space of H1 serves all incident energies, while every pair of energy and emission
// operator gets its own final chain. The intermediate state v is made once per energy and shared
// by the emission operators.
int ResonantSpectraOrig(OperatorType H1, OperatorType H2, OperatorType T1, const OperatorType* T2,
                        unsigned nT2, WaveFunctionType psi, double E0, double Epsilon, unsigned nRes,
                        SpectraType** spectra, double* wres, double Gamma1, double Gamma2, double FWHM,
                        unsigned NTri1, unsigned NTri2) {
  static const char kName[] = "ResonantSpectraOrig";
  if (spectra == nullptr || (nT2 > 0 && T2 == nullptr) || (nRes > 0 && wres == nullptr))
    return FailureIn(1, kName, "no operators, energies or records");
  // The final chain starts with the smaller of NTri2 and kResonantFirstLevels, so 0 would ask for
  // a chain without levels.
  if (NTri2 == 0) return FailureIn(1, kName, "NTri2 must be at least 1");
  // A width of 0 is used as given (the bare resolvent between the poles); negative or NaN
  // widths are refused.
  if (!(Gamma1 >= 0) || !(Gamma2 >= 0)) return FailureIn(1, kName, "Gamma1 and Gamma2 must not be negative");
  // Must come before the guard below, whose destructor indexes into spectra[t].
  for (unsigned t = 0; t < nT2; ++t) {
    if (spectra[t] == nullptr) return FailureIn(1, kName, "no records for emission operator %u", t);
  }
  // On a failure no record keeps values.
  bool done = false;
  // Holds a pointer to done, not its value, so the destructor sees whether the end was reached.
  // Any earlier return also releases records that were already complete.
  struct ReleaseRecords {
    SpectraType** spectra;
    unsigned nT2, nRes;
    const bool* done;
    ~ReleaseRecords() {
      if (*done) return;
      for (unsigned t = 0; t < nT2; ++t)
        for (unsigned r = 0; r < nRes; ++r) SpectrumFree(&spectra[t][r]);
    }
  } releaseRecords{spectra, nT2, nRes, &done};
  // Clears the pointers before the first step that can fail, so the guard never frees an
  // indeterminate address. Values a record still owned on entry would be lost here, hence the
  // demand that it own none.
  for (unsigned t = 0; t < nT2; ++t)
    for (unsigned r = 0; r < nRes; ++r) spectra[t][r].Re = spectra[t][r].Im = nullptr;

  WaveFunctionType phi{};
  if (OperatorPsi(T1, psi, &phi) != 0) return Failure(1, "OperatorPsi(T1) failed in %s\n", kName);
  KrylovResolvent G1;
  const DeterminantRestrictionType none{};
  if (KrylovResolventBuild(H1, phi, none, Epsilon, NTri1, kName, &G1) != 0) return 1;
  // Declared only after a successful build; from here on each return path frees the resolvent
  // through it.
  struct ReleaseResolvent {
    KrylovResolvent* r;
    ~ReleaseResolvent() { KrylovResolventFree(r); }
  } releaseResolvent{&G1};

  for (unsigned r = 0; r < nRes; ++r) {
    WaveFunctionType v{};
    // Incident energies are counted from E0: with E0 = -10 and wres[r] = 3 the resolvent is taken
    // at -7.
    if (KrylovResolventApply(&G1, wres[r] + E0, Gamma1, psi, &v, kName) != 0) return 1;
    for (unsigned t = 0; t < nT2; ++t) {
      WaveFunctionType start{};
      if (OperatorPsi(T2[t], v, &start) != 0) {
        WaveFunctionFree(&v);
        return Failure(1, "OperatorPsi(T2) failed in %s\n", kName);
      }
      SpectraType& sp = spectra[t][r];
      // The name holds only the emission index, so spectra of different incident energies are told
      // apart by their place r alone.
      std::snprintf(sp.Name, sizeof sp.Name, "%d", static_cast<int>(t));
      sp.NE = 2000;
      sp.Emin = -5.0;
      sp.Emax = 15.0;
      // 20 / 2000 gives a step of 0.01.
      sp.dE = (sp.Emax - sp.Emin) / sp.NE;
      sp.Gamma = Gamma2;
      // The chain grows with its Krylov space, up to NTri2 levels.
      TriDiagonalMatrixType chain{};
      chain.N = NTri2 < kResonantFirstLevels ? NTri2 : kResonantFirstLevels;
      if (SpectrumAllocate(sp, &sp) != 0 || InitTriDiagonalMatrix(&chain) != 0) {
        // start is freed by hand only on this path, because the Lanczos routine has not yet taken
        // it; freeing it further down would release it twice.
        WaveFunctionFree(&start);
        WaveFunctionFree(&v);
        return Failure(1, "Allocation failed in %s\n", kName);
      }
      // The Lanczos routine takes start over; its width stays positive for a Gamma2 of 0.
      const int status =
          LanczosTriDiagonalizeGrowing(H2, start, nullptr, Epsilon, &chain, NTri2, Gamma2 + kChainWidthFloor);
      // A failed chain is not converted but counts as a failed spectrum, so the chain can be freed
      // once and both cases share the exit below.
      const int spectrum = status == 0 ? TriDiagonalMatrixToSpectrum(E0, chain, &sp) : 1;
      FreeTriDiagonalMatrix(&chain);
      // The Gaussian is folded over values that already carry the Lorentzian width, so it has to
      // follow the conversion.
      if (spectrum != 0 || BroadenG(&sp, FWHM) != 0) {
        WaveFunctionFree(&v);
        return Failure(1, "The final-state spectrum failed in %s\n", kName);
      }
    }
    WaveFunctionFree(&v);
  }
  // Disarms the record guard; it must stay the last step before the successful return.
  done = true;
  return 0;
}

namespace {

// Nulling both outputs lets a caller pass them to the release functions whatever the result, since
// those accept null.
int NotImplemented(const char* name, TriDiagonalMatrixType** chains, SpectraType** spectra) {
  if (chains != nullptr) *chains = nullptr;
  if (spectra != nullptr) *spectra = nullptr;
  return Failure(1, "%s is not implemented\n", name);
}

}  // namespace

int ResonantSpectraTensor(OperatorType, OperatorType, const OperatorType*, unsigned, const OperatorType*,
                          unsigned, const WaveFunctionType*, unsigned, TriDiagonalMatrixType** chains,
                          SpectraType** spectra, double, double, ConvergenceSettingsType*) {
  return NotImplemented("ResonantSpectraTensor", chains, spectra);
}

int ResonantSpectraPartialDense(OperatorType, OperatorType, const OperatorType*, unsigned,
                                const OperatorType*, unsigned, const WaveFunctionType*, unsigned,
                                TriDiagonalMatrixType** chains, SpectraType** spectra, double, double,
                                ConvergenceSettingsType*) {
  return NotImplemented("ResonantSpectraPartialDense", chains, spectra);
}
