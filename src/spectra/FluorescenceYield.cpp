// Fluorescence yield from the Krylov-space resolvent of the intermediate Hamiltonian.
#include "spectra/FluorescenceYield.h"

#include <cmath>
#include <cstdio>

#include "core/Failure.h"
#include "kernels/OperatorPsi.h"
#include "krylov/KrylovResolvent.h"
#include "spectra/EnergyWindow.h"
#include "spectra/ResonantGrid.h"
#include "wavefunction/WaveFunctionNorms.h"

int FluorescenceYieldRestricted(OperatorType H, DeterminantRestrictionType R, OperatorType T1,
                                const OperatorType* T2, unsigned nT2, WaveFunctionType psi, double E0,
                                double Epsilon, unsigned NTri, SpectraType* spectra) {
  static const char kName[] = "FluorescenceYieldRestricted";
  if (spectra == nullptr || nT2 == 0 || T2 == nullptr)
    return FailureIn(1, kName, "no emission operators or no records for their spectra");
  if (!std::isfinite(E0)) return FailureIn(1, kName, "the energy reference must be a finite number");
  for (unsigned t = 0; t < nT2; ++t) spectra[t].Re = spectra[t].Im = nullptr;
  // On a failure no record keeps values.
  bool done = false;
  struct ReleaseRecords {
    SpectraType* spectra;
    unsigned n;
    const bool* done;
    ~ReleaseRecords() {
      if (*done) return;
      for (unsigned t = 0; t < n; ++t) {
        std::free(spectra[t].Re);
        std::free(spectra[t].Im);
        spectra[t].Re = spectra[t].Im = nullptr;
      }
    }
  } releaseRecords{spectra, nT2, &done};

  WaveFunctionType phi{};
  if (OperatorPsi(T1, psi, &phi) != 0) return Failure(1, "OperatorPsi(T1) failed in %s\n", kName);
  KrylovResolvent G;
  if (KrylovResolventBuild(H, phi, R, Epsilon, NTri, kName, &G) != 0) return 1;
  struct ReleaseResolvent {
    KrylovResolvent* r;
    ~ReleaseResolvent() { KrylovResolventFree(r); }
  } releaseResolvent{&G};

  SpectraType& grid = spectra[0];
  if (grid.NE == 0) grid.NE = 1000;
  grid.EminPole = G.e.front() - E0;
  grid.EmaxPole = G.e.back() - E0;
  const double range = grid.EmaxPole - grid.EminPole;
  if (grid.Emin == kResonantUnset) grid.Emin = grid.EminPole - 0.125 * range;
  if (grid.Emax == -kResonantUnset) grid.Emax = grid.EmaxPole + 0.125 * range;
  if (grid.Gamma == 0) grid.Gamma = 10 * (grid.Emax - grid.Emin) / grid.NE;
  grid.dE = (grid.Emax - grid.Emin) / grid.NE;
  // Ends that are not numbers, infinite, reversed or too far apart for the doubles, given or chosen
  // from the poles, and points too close for the doubles; a window of zero width (that of a
  // single pole when none is given) is named as such. Checked before the lifetime width, which
  // such a window leaves infinite or zero when it is chosen.
  const EnergyWindowNames names{"The energy window", "Emin", "Emax", "NE"};
  std::string window = EnergyWindowProblem(grid.Emin, grid.Emax, 0, names);
  if (window.empty() && grid.Emin == grid.Emax)
    return Failure(1, "The energy window (Emin=Emax=%.15g) has zero width: give Emin below Emax in %s\n",
                   grid.Emin, kName);
  if (window.empty()) window = EnergyWindowProblem(grid.Emin, grid.Emax, grid.NE, names);
  if (!window.empty()) return Failure(1, "%s in %s\n", window.c_str(), kName);
  if (!(grid.Gamma > 0) || !std::isfinite(grid.Gamma))
    return Failure(
        1,
        "The lifetime width Gamma=%.15g cannot be used (a window of zero width leaves no automatic "
        "width): give Gamma in %s\n",
        grid.Gamma, kName);

  // A fluorescence yield has no single incident energy.
  grid.ResonantEnergy = std::nan("");
  for (unsigned t = 0; t < nT2; ++t) {
    // Every record takes record 0's grid; the template is read before anything is allocated.
    if (SpectrumAllocate(grid, &spectra[t]) != 0) return Failure(1, "SpectrumAllocate failed in %s\n", kName);
    std::snprintf(spectra[t].Name, sizeof spectra[t].Name, "Spectrum %i/%i", static_cast<int>(t),
                  static_cast<int>(nT2));
  }
  for (uint32_t i = 0; i <= grid.NE; ++i) {
    const double w = grid.dE * i + grid.Emin;
    WaveFunctionType v{};
    if (KrylovResolventApply(&G, w + E0, grid.Gamma, psi, &v, kName) != 0) return 1;
    for (unsigned t = 0; t < nT2; ++t) {
      WaveFunctionType s{};
      if (OperatorPsi(T2[t], v, &s) != 0) {
        WaveFunctionFree(&v);
        return Failure(1, "OperatorPsi(T2) failed in %s\n", kName);
      }
      double norm2 = 0;
      WaveFunctionCalculateNormSqr(s, &norm2);
      spectra[t].Re[i] = norm2;
      spectra[t].Im[i] = 0;
      WaveFunctionFree(&s);
    }
    WaveFunctionFree(&v);
  }
  done = true;
  return 0;
}

int FluorescenceYield(OperatorType H, OperatorType T1, const OperatorType* T2, unsigned nT2,
                      WaveFunctionType psi, double E0, double Epsilon, unsigned NTri, SpectraType* spectra) {
  const DeterminantRestrictionType none{};
  return FluorescenceYieldRestricted(H, none, T1, T2, nT2, psi, E0, Epsilon, NTri, spectra);
}
