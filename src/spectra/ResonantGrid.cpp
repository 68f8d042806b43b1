// Automatic windows, point counts and widths of the two-step spectra.
#include "spectra/ResonantGrid.h"

#include <cmath>

#include "core/Failure.h"
#include "core/TextHelpers.h"
#include "core/Verbosity.h"
#include "spectra/EnergyWindow.h"
#include "spectra/SpectraMemory.h"

ResonantStep ResonantIncidentStep(ConvergenceSettingsType* s) {
  return {&s->Emin1, &s->Emax1, &s->NE1, &s->Gamma1, "intermediate", 1};
}

ResonantStep ResonantLossStep(ConvergenceSettingsType* s) {
  return {&s->Emin2, &s->Emax2, &s->NE2, &s->Gamma2, "final", 2};
}

void ResonantSettleWindow(const ResonantStep& step, double eLo, double eHi, double refLo, double refHi) {
  const bool minUnset = ResonantEminUnset(*step.Emin), maxUnset = ResonantEmaxUnset(*step.Emax);
  if (!minUnset && !maxUnset) return;
  if (minUnset && maxUnset) {
    *step.Emin = 1.1 * eLo - 0.1 * eHi - refHi;
    *step.Emax = 1.1 * eHi - 0.1 * eLo - refLo;
  } else if (minUnset) {
    *step.Emin = 1.1 * (eLo - refHi) - 0.1 * *step.Emax;
  } else {
    *step.Emax = 1.1 * (eHi - refLo) - 0.1 * *step.Emin;
  }
  VerbosityPrintf(0x2, "Automatically set energy range for %s states Emin=%22.15E Emax=%22.15E\n",
                  step.states, *step.Emin, *step.Emax);
}

namespace {

// The window of the step checked with NE steps (0: only its ends and width); 0, or 1 after the
// message naming caller.
int CheckWindow(const ResonantStep& step, double NE, const char* caller) {
  const int n = step.number;
  const std::string window = FormatText("The energy window of the %s states", step.states);
  const std::string Emin = FormatText("Emin%d", n), Emax = FormatText("Emax%d", n),
                    steps = FormatText("NE%d", n);
  const std::string problem = EnergyWindowProblem(
      *step.Emin, *step.Emax, NE, {window.c_str(), Emin.c_str(), Emax.c_str(), steps.c_str()});
  if (problem.empty()) return 0;
  return Failure(1, "%s in %s\n", problem.c_str(), caller);
}

}  // namespace

int ResonantSettleGrid(const ResonantStep& step, const char* caller) {
  const double Emin = *step.Emin, Emax = *step.Emax;
  const int n = step.number;
  // Ends that are not numbers, infinite, reversed or too far apart for the doubles, given or chosen
  // from the poles; the rest of the window waits for the count of steps.
  if (CheckWindow(step, 0, caller) != 0) return 1;
  // Every point of a window of zero width (that of a single pole when no window is given) would
  // stand at one energy with a step of zero, a grid no other spectrum function can use.
  if (Emin == Emax)
    return Failure(
        1,
        "The energy window of the %s states (Emin%d=Emax%d=%.15g) has zero width: give Emin%d below "
        "Emax%d in %s\n",
        step.states, n, n, Emin, n, n, caller);
  if (!(*step.Gamma >= 0) || !std::isfinite(*step.Gamma))
    return Failure(1, "Gamma%d must be a positive number (0 for automatic) in %s\n", n, caller);
  if (*step.Gamma == 0 && *step.NE == 0) {
    *step.NE = 1000;
    *step.Gamma = 5 * (Emax - Emin) / 1000;
    VerbosityPrintf(0x2,
                    "Automatically set number of energy points (NE=%d) and lifetime (Gamma=%22.15E) for %s "
                    "state\n",
                    static_cast<int>(*step.NE), *step.Gamma, step.states);
  }
  if (*step.Gamma == 0) {
    *step.Gamma = 5 * (Emax - Emin) / *step.NE;
    VerbosityPrintf(0x2, "Automatically set lifetime (Gamma=%22.15E) for %s state\n", *step.Gamma,
                    step.states);
  }
  if (*step.NE == 0) {
    const double points = 5 * (Emax - Emin) / *step.Gamma;
    // The count must fit the 32 bits of a spectrum's step count, with room for the last point.
    if (!(points < kResonantMostSteps + 1.0))
      return Failure(1,
                     "The energy window of the %s states (Emin%d=%.15g, Emax%d=%.15g) at five points per "
                     "Gamma%d=%.15g gives %.15g energy points, more than the %.0f a spectrum can count: give "
                     "NE%d or a larger Gamma%d in %s\n",
                     step.states, n, Emin, n, Emax, n, *step.Gamma, points, kResonantMostSteps, n, n, caller);
    *step.NE = points >= 1 ? static_cast<uint32_t>(points) : 0;
    VerbosityPrintf(0x2, "Automatically set number of energy points (NE=%u) for %s state\n", *step.NE,
                    step.states);
  }
  if (!(*step.Gamma > 0) || !std::isfinite(*step.Gamma))
    return Failure(1,
                   "The energy window of the %s states has zero width, which leaves no automatic lifetime: "
                   "give Gamma%d in %s\n",
                   step.states, n, caller);
  if (*step.NE == 0)
    return Failure(
        1,
        "The energy window of the %s states is narrower than Gamma%d/5, which leaves no energy points: "
        "give NE%d in %s\n",
        step.states, n, n, caller);
  return CheckWindow(step, *step.NE, caller);
}

double ResonantIncidentEnergy(const ConvergenceSettingsType& s, size_t i) {
  return s.Emin1 + (s.Emax1 - s.Emin1) * (double(i) / s.NE1);
}

int ResonantAllocateSpectrum(const ConvergenceSettingsType& s, size_t i, SpectraType* sp,
                             const char* caller) {
  sp->NE = s.NE2;
  sp->Emin = s.Emin2;
  sp->Emax = s.Emax2;
  sp->dE = (s.Emax2 - s.Emin2) / s.NE2;
  sp->Gamma = s.Gamma2;
  sp->ResonantEnergy = ResonantIncidentEnergy(s, i);
  if (SpectrumAllocate(*sp, sp) != 0) return Failure(1, "SpectrumAllocate failed in %s\n", caller);
  return 0;
}

int ResonantSpectraFit(double count, const ConvergenceSettingsType& s, const char* caller) {
  const std::string problem = SpectraMemoryProblem(count, s.NE2);
  if (problem.empty()) return 0;
  return Failure(1, "The resonant spectra (NE1=%u, NE2=%u): %s: give fewer points in %s\n", s.NE1, s.NE2,
                 problem.c_str(), caller);
}
