// Defaults and consistency check of the solver settings.
#include "groundstate/ConvergenceSettings.h"

#include <cmath>
#include <cstring>

// Fills a settings record with defaults and tests a finished record before use. The check reads
// the record without changing it and stops at the first condition that fails, so one call reports
// one reason.
ConvergenceSettingsType InitConvergenceSettings() {
  ConvergenceSettingsType s;
  std::memset(&s, 0, sizeof s);
  s.DenseBorder = 1513;
  s.NKrylovStart = 100;
  s.NKrylovMax = 500;
  s.NKrylovStep = 10;
  s.NKrylovMin = 50;
  s.NTri = 200;
  s.NTri1 = 100;
  s.NTri2 = 100;
  s.Zero = 1.4901161193847656e-06;
  s.Epsilon = 1.4901161193847657e-10;
  s.MeanFieldStartingPointTemperature = 8.621738e-05;
  s.NBitsKey = 16;
  // The inverted window marks one that the spectra functions choose themselves.
  s.Emin = 1.7976931348623157e+308;
  s.Emax = -1.7976931348623157e+308;
  s.NE = 1000;
  s.Gamma = 0;
  // These copies must come after Emin, Emax, NE and Gamma are set, so that all three windows start
  // out equal.
  s.Emin1 = s.Emin2 = s.Emin;
  s.Emax1 = s.Emax2 = s.Emax;
  s.NE1 = s.NE2 = s.NE;
  s.Gamma1 = s.Gamma2 = s.Gamma;
  // The literal lives as long as the program, so copies of the record may share the pointer and
  // nobody frees it.
  s.ShiftScheme = "Variance";
  return s;
}

namespace {

// Always returns 1, which lets a failed test set the reason and leave in one statement.
int Refuse(std::string* message, const std::string& text) {
  if (message) *message = text;
  return 1;
}

}  // namespace

int ConvergenceSettingsCheck(const ConvergenceSettingsType& s, std::string* message) {
  if (s.NKrylovMax == 0) return Refuse(message, "NKrylovMax must be at least 1");
  if (s.NKrylovStart == 0) return Refuse(message, "NKrylovStart must be at least 1");
  // Equality passes: a start of 500 with a maximum of 500 is accepted, 501 is not.
  if (s.NKrylovStart > s.NKrylovMax) {
    return Refuse(message, "NKrylovStart (" + std::to_string(s.NKrylovStart) +
                               ") must not exceed NKrylovMax (" + std::to_string(s.NKrylovMax) + ")");
  }
  // The isfinite test is what catches NaN, since NaN <= 0 is false.
  if (!std::isfinite(s.Zero) || s.Zero <= 0) return Refuse(message, "Zero must be a positive finite number");
  if (!std::isfinite(s.Epsilon) || s.Epsilon < 0) {
    return Refuse(message, "Epsilon must be a finite number not below 0");
  }
  if (s.ShiftScheme == nullptr) return Refuse(message, "ShiftScheme must be given");
  // Clears any reason left in a reused string by an earlier refusal.
  if (message) message->clear();
  return 0;
}
