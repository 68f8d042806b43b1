// Resonant two-step spectra by Lanczos chains, the fixed-grid form and the unfinished block forms.
#include "krylov/ResonantSpectra.h"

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
#include "krylov/ResonantGrid.h"
#include "spectra/SpectraBroadening.h"
#include "spectra/SpectraFromGreens.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

// Computes two-step spectra: T1 acts on psi, the resolvent of H1 is applied to that at each
// incident energy, T2 acts on the outcome, and a Lanczos chain of H2 started there becomes a
// spectrum. ResonantSpectra settles its energy windows from the poles it finds, so its steps
// depend on their order: the resolvent before the incident grid, all chains before the loss grid,
// the loss grid before the spectra. It hands newly allocated chains and spectra to the caller,
// while ResonantSpectraOrig fills records the caller supplies on a fixed grid. The tensor and
// partial dense forms only report a failure.
constexpr double kDoubleEpsilon = 2.220446049250313e-16;
// Keeps the width of the final chains positive while Gamma2 is still unset.
constexpr double kChainWidthFloor = 1.4901161193847656e-08;

int Apply(const OperatorType& O, const WaveFunctionType& psi, const DeterminantRestrictionType& R,
          WaveFunctionType* out) {
  return R.count != 0 ? OperatorPsiRestricted(O, psi, out, R) : OperatorPsi(O, psi, out);
}

// The outputs of one call while it runs: released unless handed to the caller.
struct Outputs {
  TriDiagonalMatrixType* chains = nullptr;
  size_t nChains = 0;
  SpectraType* spectra = nullptr;
  size_t nSpectra = 0;
  ~Outputs() {
    FreeResonantChains(chains, nChains);
    FreeResonantSpectra(spectra, nSpectra);
  }
};

// Lowest and highest eigenvalue of the levels the chain's start reaches.
int ChainPoleRange(const TriDiagonalMatrixType& chain, std::vector<double>* e, double* lo, double* hi) {
  // A shallow copy, so shortening N here leaves the caller's chain at full length while both share
  // the same coefficient arrays; it must not be freed.
  TriDiagonalMatrixType reachable = chain;
  reachable.N = TriDiagonalMatrixReachableLength(chain);
  // The buffer e must hold at least the reachable length; the first and last entries are then
  // taken as the extremes, which relies on ascending eigenvalues.
  if (reachable.N == 0 || TriDiagonalMatrixToEigenvalues(reachable, e->data()) != 0) return 1;
  *lo = (*e)[0];
  *hi = (*e)[reachable.N - 1];
  return 0;
}

}  // namespace

// Dividing by the squared norm lets psi be unnormalised: an expectation of 8 with a squared norm
// of 4 gives 2. For a state of practically zero norm the division is skipped, so the raw value is
// returned instead of an infinity or NaN.
double ResonantEnergyReference(const OperatorType& H, const WaveFunctionType& psi) {
  double E = PsiHermitianOperatorPsi(H, psi);
  double norm2 = 0;
  WaveFunctionCalculateNormSqr(psi, &norm2);
  if (norm2 > kDoubleEpsilon) E /= norm2;
  return E;
}

// Releases the array as well as its members, so it must come from malloc or calloc and its unused
// entries must be zeroed for the pointer test to work. A null array is accepted whatever n says.
void FreeResonantChains(TriDiagonalMatrixType* chains, size_t n) {
  if (chains == nullptr) return;
  // A chain never initialised must not reach FreeTriDiagonalMatrix, which warns about it.
  for (size_t k = 0; k < n; ++k)
    if (chains[k].a != nullptr || chains[k].b != nullptr) FreeTriDiagonalMatrix(&chains[k]);
  std::free(chains);
}

// Each entry goes through SpectrumFree, including those not filled yet, so the array has to be
// zeroed when it is allocated.
void FreeResonantSpectra(SpectraType* spectra, size_t n) {
  if (spectra == nullptr) return;
  for (size_t k = 0; k < n; ++k) SpectrumFree(&spectra[k]);
  std::free(spectra);
}

// Results are stored per emission operator, NE1 + 1 incident energies each: with NE1 = 4 and two
// operators there are 10 entries, and operator 1 at energy 3 is entry 1 * 5 + 3 = 8. Once the
// place for the results is accepted, both output pointers are null until everything has succeeded,
// so a failure leaves the caller nothing to release.
int ResonantSpectra(OperatorType H1, OperatorType H2, OperatorType T1, const OperatorType* T2, unsigned nT2,
                    WaveFunctionType psi, TriDiagonalMatrixType** chains, SpectraType** spectra, double E0_1,
                    double E0_2, ConvergenceSettingsType* settings) {
  static const char kName[] = "ResonantSpectra";
  VerbosityPrintf(0x1, "Start of ResonantSpectra using Lanczos\n");
  if (chains == nullptr || spectra == nullptr || settings == nullptr)
    return FailureIn(1, kName, "no place for the results or no settings");
  *chains = nullptr;
  *spectra = nullptr;
  if (nT2 == 0 || T2 == nullptr) return FailureIn(1, kName, "no emission operators");
  if (settings->NTri2 == 0) return FailureIn(1, kName, "NTri2 must be at least 1");
  ConvergenceSettingsType& s = *settings;

  // Only a reference equal to the sentinel is replaced, each by the energy of psi under its own
  // operator. Both shift pole and grid energies below, hence the finiteness test before any costly
  // work.
  if (E0_1 == kResonantUnset) E0_1 = ResonantEnergyReference(H1, psi);
  if (E0_2 == kResonantUnset) E0_2 = ResonantEnergyReference(H2, psi);
  if (!std::isfinite(E0_1) || !std::isfinite(E0_2))
    return FailureIn(1, kName, "the energy references cannot be computed");

  WaveFunctionType phi{};
  if (Apply(T1, psi, s.Restrictions1, &phi) != 0) return Failure(1, "OperatorPsi(T1) failed in %s\n", kName);
  KrylovResolvent G1;
  if (KrylovResolventBuild(H1, phi, s.Restrictions1, s.Epsilon, s.NTri1, kName, &G1) != 0) return 1;
  // Declared only after the build has succeeded; from here each return, early or not, releases the
  // resolvent.
  struct ReleaseResolvent {
    KrylovResolvent* r;
    ~ReleaseResolvent() { KrylovResolventFree(r); }
  } releaseResolvent{&G1};

  // The window is settled from the end values of G1.e, so this cannot move above the build. The
  // loop below reads the limits through s, which refers to the same settings object.
  const ResonantStep incident = ResonantIncidentStep(settings);
  ResonantSettleWindow(incident, G1.e.front(), G1.e.back(), E0_1, E0_1);
  if (ResonantSettleGrid(incident, kName) != 0) return 1;

  // NE1 counts intervals, so both ends of the window are included and there is one more point than
  // intervals.
  const size_t perStep = size_t(s.NE1) + 1;
  const size_t count = perStep * nT2;
  Outputs out;
  // The zeroing matters: if a later step fails, the destructor of out recognises the chains not
  // yet initialised by their null pointers.
  out.chains = static_cast<TriDiagonalMatrixType*>(std::calloc(count, sizeof(TriDiagonalMatrixType)));
  if (out.chains == nullptr) return Failure(1, "malloc of SpecTri2 failed in ResonantSpectra\n");
  out.nChains = count;
  for (size_t i = 0; i < perStep; ++i) {
    // With Emin1 = -2, Emax1 = 2 and NE1 = 4, i = 3 gives 4 * 3 / 4 - 2 = 1. This is relative to
    // E0_1, which is added back when the resolvent is applied.
    const double w = (s.Emax1 - s.Emin1) * double(i) / s.NE1 + s.Emin1;
    WaveFunctionType v{};
    if (KrylovResolventApply(&G1, w + E0_1, s.Gamma1, psi, &v, kName) != 0) return 1;
    for (unsigned t = 0; t < nT2; ++t) {
      // The intermediate state v serves every emission operator at this energy and is freed after
      // the inner loop. It has no guard object, so each early return in that loop has to free it
      // by hand.
      WaveFunctionType start{};
      if (Apply(T2[t], v, s.Restrictions2, &start) != 0) {
        WaveFunctionFree(&v);
        return Failure(1, "OperatorPsi(T2) failed in %s\n", kName);
      }
      TriDiagonalMatrixType& chain = out.chains[t * perStep + i];
      chain.N = s.NTri2;
      if (InitTriDiagonalMatrix(&chain) != 0) {
        WaveFunctionFree(&start);
        WaveFunctionFree(&v);
        return Failure(1, "InitTriDiagonalMatrix failed in %s\n", kName);
      }
      // The Lanczos routine takes start over, whatever its outcome.
      const double width = s.Gamma2 + kChainWidthFloor;
      const int status =
          s.Restrictions2.count != 0
              ? LanczosTriDiagonalizeRestricted(H2, start, s.Restrictions2, s.Epsilon, &chain, width)
              : LanczosTriDiagonalize(H2, start, s.Epsilon, &chain, width);
      if (status != 0) {
        WaveFunctionFree(&v);
        return Failure(1, "LanczosTriDiagonalize failed in %s\n", kName);
      }
    }
    WaveFunctionFree(&v);
  }
  out.spectra = static_cast<SpectraType*>(std::calloc(count, sizeof(SpectraType)));
  if (out.spectra == nullptr) return Failure(1, "malloc of the spectra failed in %s\n", kName);
  out.nSpectra = count;
  std::vector<double> e(s.NTri2);
  // lo and hi follow only chains with weight, loAny and hiAny follow all of them. The opposite
  // starting values leave lo above hi when no chain had weight, which is the test made after the
  // loop.
  double lo = kResonantUnset, hi = -kResonantUnset;
  double loAny = kResonantUnset, hiAny = -kResonantUnset;
  for (size_t n = 0; n < count; ++n) {
    double eLo, eHi;
    if (ChainPoleRange(out.chains[n], &e, &eLo, &eHi) != 0)
      return Failure(1, "TriDiagonalMatrixToEigenvalues failed in %s\n", kName);
    SpectraType& sp = out.spectra[n];
    // Poles are stored relative to E0_2: an eigenvalue of -3 with a reference of -5 appears at 2.
    sp.EminPole = eLo - E0_2;
    sp.EmaxPole = eHi - E0_2;
    loAny = std::fmin(loAny, sp.EminPole);
    hiAny = std::fmax(hiAny, sp.EmaxPole);
    // A chain without weight (T2 gave nothing) has no poles to show.
    if (out.chains[n].b[0] != 0) {
      lo = std::fmin(lo, sp.EminPole);
      hi = std::fmax(hi, sp.EmaxPole);
    }
  }
  // When every emission gave nothing, the window falls back on the poles of the weightless chains,
  // so the grid still gets a usable range.
  if (lo > hi) {
    lo = loAny;
    hi = hiAny;
  }
  // One loss window is shared by all spectra, so it must be settled after the last chain has been
  // examined and before the first spectrum is allocated. The poles already have E0_2 subtracted,
  // hence the zero references.
  const ResonantStep loss = ResonantLossStep(settings);
  ResonantSettleWindow(loss, lo, hi, 0, 0);
  if (ResonantSettleGrid(loss, kName) != 0) return 1;

  for (unsigned t = 0; t < nT2; ++t) {
    for (size_t i = 0; i < perStep; ++i) {
      const size_t n = t * perStep + i;
      SpectraType& sp = out.spectra[n];
      // Both counters start at zero, so the energy index runs up to and including NE1 while the
      // operator index stops at nT2 - 1.
      std::snprintf(sp.Name, sizeof sp.Name, "Spectrum wres %i/%i T2 %i/%i", static_cast<int>(i),
                    static_cast<int>(s.NE1), static_cast<int>(t), static_cast<int>(nT2));
      if (ResonantAllocateSpectrum(s, i, &sp, kName) != 0) return 1;
      if (TriDiagonalMatrixToSpectrum(E0_2, out.chains[n], &sp) != 0)
        return Failure(1, "TriDiagonalMatrixToSpectrum failed in %s\n", kName);
    }
  }
  *chains = out.chains;
  *spectra = out.spectra;
  // Ownership has passed to the caller; without these two lines the destructor of out would free
  // the arrays just returned. The counts may stay, since the release functions return at once on
  // null.
  out.chains = nullptr;
  out.spectra = nullptr;
  return 0;
}

// The caller provides spectra[t][r] for each operator and energy. Arrays the records held before
// are not freed, only their pointers overwritten. One E0 serves as reference for both H1 and H2.
// Zero operators or energies are accepted and write no record.
int ResonantSpectraOrig(OperatorType H1, OperatorType H2, OperatorType T1, const OperatorType* T2,
                        unsigned nT2, WaveFunctionType psi, double E0, double Epsilon, unsigned nRes,
                        SpectraType** spectra, double* wres, double Gamma1, double Gamma2, double FWHM,
                        unsigned NTri1, unsigned NTri2) {
  static const char kName[] = "ResonantSpectraOrig";
  if (spectra == nullptr || (nT2 > 0 && T2 == nullptr) || (nRes > 0 && wres == nullptr))
    return FailureIn(1, kName, "no operators, energies or records");
  if (NTri2 == 0) return FailureIn(1, kName, "NTri2 must be at least 1");
  // The negated comparisons also refuse NaN, which a plain Gamma1 <= 0 would let through.
  if (!(Gamma1 > 0) || !(Gamma2 >= 0))
    return FailureIn(1, kName, "Gamma1 must be positive, Gamma2 not negative");
  for (unsigned t = 0; t < nT2; ++t) {
    if (spectra[t] == nullptr) return FailureIn(1, kName, "no records for emission operator %u", t);
  }
  // On a failure no record keeps values.
  bool done = false;
  // Holds a pointer to done, not its value, so the destructor sees the state at the moment of
  // return.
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
  // Must finish before the first return that follows the guard, or the guard would pass the
  // caller's leftover pointers to SpectrumFree.
  for (unsigned t = 0; t < nT2; ++t)
    for (unsigned r = 0; r < nRes; ++r) spectra[t][r].Re = spectra[t][r].Im = nullptr;

  WaveFunctionType phi{};
  if (OperatorPsi(T1, psi, &phi) != 0) return Failure(1, "OperatorPsi(T1) failed in %s\n", kName);
  KrylovResolvent G1;
  const DeterminantRestrictionType none{};
  if (KrylovResolventBuild(H1, phi, none, Epsilon, NTri1, kName, &G1) != 0) return 1;
  struct ReleaseResolvent {
    KrylovResolvent* r;
    ~ReleaseResolvent() { KrylovResolventFree(r); }
  } releaseResolvent{&G1};

  for (unsigned r = 0; r < nRes; ++r) {
    WaveFunctionType v{};
    if (KrylovResolventApply(&G1, wres[r] + E0, Gamma1, psi, &v, kName) != 0) return 1;
    for (unsigned t = 0; t < nT2; ++t) {
      WaveFunctionType start{};
      if (OperatorPsi(T2[t], v, &start) != 0) {
        WaveFunctionFree(&v);
        return Failure(1, "OperatorPsi(T2) failed in %s\n", kName);
      }
      SpectraType& sp = spectra[t][r];
      std::snprintf(sp.Name, sizeof sp.Name, "%d", static_cast<int>(t));
      // The grid is fixed whatever the poles are: 2000 steps from -5 to 15 give dE = 20 / 2000 =
      // 0.01.
      sp.NE = 2000;
      sp.Emin = -5.0;
      sp.Emax = 15.0;
      sp.dE = (sp.Emax - sp.Emin) / sp.NE;
      sp.Gamma = Gamma2;
      TriDiagonalMatrixType chain{};
      chain.N = NTri2;
      if (SpectrumAllocate(sp, &sp) != 0 || InitTriDiagonalMatrix(&chain) != 0) {
        WaveFunctionFree(&start);
        WaveFunctionFree(&v);
        return Failure(1, "Allocation failed in %s\n", kName);
      }
      // The Lanczos routine takes start over; its width stays positive for a Gamma2 of 0.
      const int status = LanczosTriDiagonalize(H2, start, Epsilon, &chain, Gamma2 + kChainWidthFloor);
      // A failed recursion is folded into the spectrum status, so the chain is freed in one place
      // for both outcomes before the status is tested.
      const int spectrum = status == 0 ? TriDiagonalMatrixToSpectrum(E0, chain, &sp) : 1;
      FreeTriDiagonalMatrix(&chain);
      if (spectrum != 0 || BroadenG(&sp, FWHM) != 0) {
        WaveFunctionFree(&v);
        return Failure(1, "The final-state spectrum failed in %s\n", kName);
      }
    }
    WaveFunctionFree(&v);
  }
  // Set only when all records are complete; any earlier return makes the guard empty every record,
  // including those already finished.
  done = true;
  return 0;
}

namespace {

// Clears the outputs first, so a caller that releases its results after a failure finds null
// pointers.
int NotImplemented(const char* name, TriDiagonalMatrixType** chains, SpectraType** spectra) {
  if (chains != nullptr) *chains = nullptr;
  if (spectra != nullptr) *spectra = nullptr;
  return Failure(1, "%s is not implemented\n", name);
}

}  // namespace

// The inputs are unnamed because none is read; only the two output places are used.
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
