// The test that an energy window can be a spectrum's grid: finite points that increase
// strictly, given by the window's ends and its count of steps or its step.
#pragma once

#include <string>

#include "spectra/Spectra.h"

// How the messages name a window and its options.
struct EnergyWindowNames {
  const char* window;  // "The energy window of the final states", "the energy window", ...
  const char* Emin;    // "Emin2"
  const char* Emax;    // "Emax2"
  const char* steps;   // "NE2" for a count of steps, "dE" for a step
};

// Why the NE + 1 points Emin + i (Emax - Emin)/NE, i = 0..NE, cannot be an energy grid, or an
// empty text when they can. The points must be finite and strictly increasing however they are
// rounded: refused are an end that is not a number, an infinite end or a window wider than the
// doubles can hold, Emin above Emax, and, for NE > 0, a step below two spacings of the doubles
// at the window's largest energy (a window of zero width among them). NE = 0 is the one point
// Emin. The text names the window, its ends and the count as names gives them, and says what
// to change.
std::string EnergyWindowProblem(double Emin, double Emax, double NE, const EnergyWindowNames& names);

// The same for the points Emin + i dE, i = 0..floor((Emax - Emin)/dE), of a grid given by its
// step (a negative dE walks down from Emin to Emax). A grid of one point or none passes: how
// many points a caller accepts is its own rule.
std::string EnergyStepProblem(double Emin, double Emax, double dE, const EnergyWindowNames& names);

// The same for the NE + 1 points of the grid a spectrum holds, named "Emin", "Emax" and "NE" in
// the window named window: rising, falling (dE < 0, as a table may list its energies), or all
// at the one energy of a window of zero width with dE = 0 (as a table may list them too).
std::string SpectrumGridProblem(const SpectraType& s, const char* window);
