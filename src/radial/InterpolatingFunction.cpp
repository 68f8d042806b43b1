// The base of the interpolating functions: its non-interpolating defaults and the interval search.
#include "radial/InterpolatingFunction.h"

#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

namespace Interpolation {

namespace {

// The flush puts the message out at once, even where standard output is buffered because it goes
// to a file.
void PrintVirtualCall() {
  std::printf("error: call of virtual InterpolatingFunction::operator()\n");
  std::fflush(stdout);
}

}  // namespace

// Leaves type, x and y as they were and returns normally, so a caller learns of the failed build
// from the printed line alone.
void InterpolatingFunction::Create(const std::vector<double>&, const std::vector<double>&) {
  std::printf("you should not see this message\n");
  std::fflush(stdout);
}

double InterpolatingFunction::operator()(double) const {
  PrintVirtualCall();
  return NotANumber();
}

double InterpolatingFunction::operator()(double, unsigned) const {
  PrintVirtualCall();
  return NotANumber();
}

// The result is empty rather than one NaN per point, so callers must compare its length with the
// number of points before indexing, as the integrals do.
std::vector<double> InterpolatingFunction::operator()(const std::vector<double>&) const {
  PrintVirtualCall();
  return {};
}

std::vector<double> InterpolatingFunction::operator()(const std::vector<double>&, unsigned) const {
  PrintVirtualCall();
  return {};
}

// Scans linearly without checking n, which must not exceed the length of x. Intervals count from
// 1, which leaves 0 free as the failure mark; a caller must test for it before using x[i - 1].
// With knots 0, 1, 2, p = 1 and p = -3 both give 1, and p = 2.5 gives 0.
std::size_t InterpolatingFunction::IntervalOf(double p, std::size_t n) const {
  for (std::size_t i = 1; i < n; ++i)
    if (p <= x[i]) return i;
  std::printf("error: value out of interpolation range\n");
  std::fflush(stdout);
  return 0;
}

void InterpolatingFunction::RequireKnots(const char* kind, std::size_t knots, std::size_t needs) {
  if (knots < needs)
    throw std::invalid_argument(std::string(kind) + ": needs at least " + std::to_string(needs) +
                                " points, got " + std::to_string(knots));
}

// The argument what ends the message after the length, so it reads as a plural: "5 knots but 4
// values".
void InterpolatingFunction::RequireLength(const char* kind, std::size_t knots, std::size_t length,
                                          const char* what) {
  if (length != knots)
    throw std::invalid_argument(std::string(kind) + ": " + std::to_string(knots) + " knots but " +
                                std::to_string(length) + " " + what);
}

double InterpolatingFunction::NotANumber() {
  return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace Interpolation
