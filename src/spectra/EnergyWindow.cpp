// The test that an energy window can be a spectrum's grid.
#include "spectra/EnergyWindow.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/TextHelpers.h"

namespace {

// The window's ends as the messages show them: "(Emin2=1, Emax2=2".
std::string Ends(double Emin, double Emax, const EnergyWindowNames& names) {
  return FormatText("%s (%s=%s, %s=%s", names.window, names.Emin, NumberText(Emin).c_str(), names.Emax,
                    NumberText(Emax).c_str());
}

// An end that is not a number, or an infinite end, width or last point (which rounding may carry
// a few units beyond Emax): a window that the doubles cannot hold, given or chosen from poles.
std::string WidthProblem(double Emin, double Emax, const EnergyWindowNames& names) {
  if (std::isnan(Emin) || std::isnan(Emax))
    return Ends(Emin, Emax, names) +
           FormatText(") has an end that is not a number: give numbers for %s and %s", names.Emin,
                      names.Emax);
  const double width = std::fabs(Emax - Emin);
  const double largest = std::max(std::fabs(Emin), std::fabs(Emax));
  if (!std::isfinite(width) || !std::isfinite(largest + 4 * DBL_EPSILON * width))
    return Ends(Emin, Emax, names) +
           FormatText(") is wider than the doubles can hold: give %s and %s closer together", names.Emin,
                      names.Emax);
  return "";
}

// Whether points dE apart stay distinct and in order after rounding. Each point is rounded to
// a spacing of the doubles at its own size, at most DBL_EPSILON times the window's largest
// energy; with NE below 2^32 the products i dE add far less. Two such spacings keep every
// pair of neighbours apart whichever way the caller writes its points.
bool Resolved(double Emin, double Emax, double dE) {
  const double largest = std::max({std::fabs(Emin), std::fabs(Emax), DBL_MIN});
  return std::fabs(dE) >= 2 * DBL_EPSILON * largest;
}

}  // namespace

std::string EnergyWindowProblem(double Emin, double Emax, double NE, const EnergyWindowNames& names) {
  std::string problem = WidthProblem(Emin, Emax, names);
  if (!problem.empty()) return problem;
  if (Emin > Emax)
    return Ends(Emin, Emax, names) + FormatText(") is empty: give %s below %s", names.Emin, names.Emax);
  if (NE > 0 && !Resolved(Emin, Emax, (Emax - Emin) / NE))
    return Ends(Emin, Emax, names) +
           FormatText(
               ") is too narrow for %s=%s steps: its points would not all be distinct doubles: give a wider "
               "window or a smaller %s",
               names.steps, NumberText(NE).c_str(), names.steps);
  return "";
}

std::string EnergyStepProblem(double Emin, double Emax, double dE, const EnergyWindowNames& names) {
  std::string problem = WidthProblem(Emin, Emax, names);
  if (!problem.empty()) return problem;
  if (!(dE != 0) || !std::isfinite(dE))
    return Ends(Emin, Emax, names) +
           FormatText(") needs a step %s that is a finite number other than 0, not %s", names.steps,
                      NumberText(dE).c_str());
  // With one point or none there is no neighbour to keep apart.
  if (!((Emax - Emin) / dE >= 1) || Resolved(Emin, Emax, dE)) return "";
  return Ends(Emin, Emax, names) +
         FormatText(
             ") cannot be resolved in steps of %s=%s: its points would not all be distinct doubles: give "
             "a larger %s",
             names.steps, NumberText(dE).c_str(), names.steps);
}

std::string SpectrumGridProblem(const SpectraType& s, const char* window) {
  if (s.NE == 0 || (s.dE == 0 && s.Emin == s.Emax))
    return EnergyWindowProblem(s.Emin, s.Emin, 0, {window, "Emin", "Emax", "NE"});
  if (s.dE < 0) return EnergyWindowProblem(s.Emax, s.Emin, s.NE, {window, "Emax", "Emin", "NE"});
  return EnergyWindowProblem(s.Emin, s.Emax, s.NE, {window, "Emin", "Emax", "NE"});
}
