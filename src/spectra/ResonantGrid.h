// The automatic energy windows, point counts and widths of the two-step spectra: the unset
// markers, the window around the poles, and the grid rule shared by both steps and drivers.
#pragma once

#include <cstdint>

#include "groundstate/ConvergenceSettings.h"
#include "spectra/Spectra.h"

// The value of an unset energy reference and of an unset Emin (an unset Emax is its negative).
inline constexpr double kResonantUnset = 1.7976931348623157e308;

// The most steps an automatic point count may take: one below the largest 32-bit count, so
// that the NE + 1 points can be counted as well.
inline constexpr double kResonantMostSteps = 4294967294.0;

// A bound counts as unset beyond a thousandth of the largest double.
inline bool ResonantEminUnset(double Emin) {
  return Emin > 1.7976931348623156e305;
}
inline bool ResonantEmaxUnset(double Emax) {
  return Emax < -1.7976931348623156e305;
}

// One step of a two-step spectrum as the settings hold it.
struct ResonantStep {
  double* Emin;
  double* Emax;
  uint32_t* NE;
  double* Gamma;
  const char* states;  // "intermediate" or "final", for the messages
  int number;          // 1 or 2, for the names of the options in the messages
};
ResonantStep ResonantIncidentStep(ConvergenceSettingsType* s);
ResonantStep ResonantLossStep(ConvergenceSettingsType* s);

// Sets the unset bounds of the window from the poles eLo <= eHi on the Hamiltonian's scale and
// the references (energies of the initial states) refLo <= refHi: with both unset the window
// reaches a tenth of the pole range beyond the outermost poles seen from every reference
// (Emin = 1.1 eLo - 0.1 eHi - refHi, Emax = 1.1 eHi - 0.1 eLo - refLo); with one given, the
// other lies a tenth of the distance beyond the relative pole on its side (Emin = 1.1 (eLo -
// refHi) - 0.1 Emax). Reports the window at verbosity mask 0x2 when it changed.
void ResonantSettleWindow(const ResonantStep& step, double eLo, double eHi, double refLo, double refHi);

// Sets an unset point count or width: both unset gives 1000 points and a width of five grid
// steps, one unset follows from the other over the window. 0, or 1 after a message naming
// caller when the grid cannot be used: a window that is not finite, whose Emin lies above its
// Emax, of zero width or wider than the doubles can hold, no points (a window narrower than
// Gamma/5 with NE unset), more points than a spectrum can count (a window wider than
// kResonantMostSteps Gamma/5 with NE unset), or points that would not all be distinct doubles
// (a step below two spacings of the doubles at the window's ends, EnergyWindowProblem).
int ResonantSettleGrid(const ResonantStep& step, const char* caller);

// Incident energy i of the settled incident grid, Emin1 + (Emax1 - Emin1) (i/NE1): the energy
// at which the intermediate resolvent is evaluated and that spectrum i carries. The width is
// scaled by i/NE1, not multiplied by i first, which would overflow for a window wider than a
// NE1-th of the largest double.
double ResonantIncidentEnergy(const ConvergenceSettingsType& s, size_t i);

// 0 when count spectra of the loss grid (NE2 + 1 points of the settings) fit in the machine's
// memory; else 1 after a message naming caller.
int ResonantSpectraFit(double count, const ConvergenceSettingsType& s, const char* caller);

// Gives sp the energy-loss grid and width of the settled settings and the incident energy of
// point i, and allocates its values (zeroed). 0, or 1 after a message naming caller.
int ResonantAllocateSpectrum(const ConvergenceSettingsType& s, size_t i, SpectraType* sp, const char* caller);
