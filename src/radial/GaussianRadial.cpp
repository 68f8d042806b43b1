// The Gaussian radial functions: their checks, evaluation, algebra and sampling.
#include "radial/GaussianRadial.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// Prints the refusal with a line end, as the engine's messages stand on standard output, and
// throws it.
template <class Exception>
[[noreturn]] void Refuse(const std::string& message) {
  std::printf("%s\n", message.c_str());
  // Flushed before the throw, so the text is out even if the exception ends the program.
  std::fflush(stdout);
  throw Exception(message);
}

void RequireEqualLengths(std::size_t amplitudes, std::size_t widths) {
  if (amplitudes != widths)
    Refuse<std::invalid_argument>("Error in GaussianRadial: Size of amplitudes vector (" +
                                  std::to_string(amplitudes) + ") needs to equal size of widths vector (" +
                                  std::to_string(widths) + ").");
}

}  // namespace

GaussianRadial::GaussianRadial(uint32_t power, std::vector<double> amplitudeList,
                               std::vector<double> widthList)
    : l(power) {
  // The lengths are compared before the moves, which take the contents out of the parameters.
  RequireEqualLengths(amplitudeList.size(), widthList.size());
  amplitudes = std::move(amplitudeList);
  widths = std::move(widthList);
}

// Overwrites in place without merging, so two Gaussians may end up with the same width;
// addGaussian then adds to the first of them.
void GaussianRadial::setGaussian(unsigned i, double amplitude, double width) {
  if (i >= N())
    Refuse<std::out_of_range>("Error in GaussianRadial: Index " + std::to_string(i) +
                              " lies outside the range of Gaussian functions (" + std::to_string(N()) + ").");
  amplitudes[i] = amplitude;
  widths[i] = width;
}

void GaussianRadial::addGaussian(const std::vector<double>& gaussian) {
  if (gaussian.size() != 2)
    Refuse<std::invalid_argument>(
        "Error in GaussianRadial: New primitive Gaussian needs to be entered as a vector of length 2, with "
        "entries amplitude and width.");
  // Widths are compared exactly, so nearly equal ones stay separate. A merged amplitude that
  // cancels to 0 keeps its entry: {2, 0.5} followed by {-2, 0.5} leaves N() at 1.
  for (std::size_t i = 0; i < widths.size(); ++i)
    if (widths[i] == gaussian[1]) {
      amplitudes[i] += gaussian[0];
      return;
    }
  // Both lists get their room before either grows. If memory runs out here, the lengths still
  // agree, and the two push_back calls below need no allocation.
  amplitudes.reserve(amplitudes.size() + 1);
  widths.reserve(widths.size() + 1);
  amplitudes.push_back(gaussian[0]);
  widths.push_back(gaussian[1]);
}

// This and setWidths keep N() fixed; the number of Gaussians grows through addGaussian.
void GaussianRadial::setAmplitudes(const std::vector<double>& amplitudeList) {
  RequireEqualLengths(amplitudeList.size(), widths.size());
  amplitudes = amplitudeList;
}

void GaussianRadial::setWidths(const std::vector<double>& widthList) {
  RequireEqualLengths(amplitudes.size(), widthList.size());
  widths = widthList;
}

// The common factor r^l is applied once, after the sum. With l = 1, amplitude 2 and width 0.5, r =
// 2 gives 2 exp(-2) times 2, about 0.541.
double GaussianRadial::operator()(double r) const {
  double sum = 0;
  for (std::size_t i = 0; i < N(); ++i) sum += amplitudes[i] * std::exp(-widths[i] * r * r);
  return sum * std::pow(r, static_cast<double>(l));
}

GaussianRadial Negated(const GaussianRadial& f) {
  GaussianRadial result = f;
  for (double& a : result.amplitudes) a = -a;
  return result;
}

GaussianRadial Combined(const GaussianRadial& f, const GaussianRadial& g, double sign) {
  // The copy supplies the power l of the result. With sign -1, f = {1, 0.5} and g = {3, 0.5}, {2,
  // 1} give amplitudes -2 and -2 at widths 0.5 and 1.
  GaussianRadial result = f;
  for (std::size_t j = 0; j < g.N(); ++j) result.addGaussian({sign * g.amplitudes[j], g.widths[j]});
  return result;
}

GaussianRadial Scaled(const GaussianRadial& f, double factor) {
  // Multiplying by 0 would keep every Gaussian with amplitude 0, and N() would not drop to 0.
  if (factor == 0) return GaussianRadial(f.l, {}, {});
  GaussianRadial result = f;
  for (double& a : result.amplitudes) a *= factor;
  return result;
}

// A divisor of 0 turns nonzero amplitudes into infinities and zero ones into NaN, with no message.
GaussianRadial Divided(const GaussianRadial& f, double divisor) {
  GaussianRadial result = f;
  for (double& a : result.amplitudes) a /= divisor;
  return result;
}

std::vector<double> GaussianRadialToInterpolationYValsTimesR(const GaussianRadial& f,
                                                             const std::vector<double>& x) {
  std::vector<double> y(x.size());
  for (std::size_t k = 0; k < x.size(); ++k) y[k] = x[k] * f(x[k]);
  return y;
}

std::vector<double> GaussianRadialDefaultGrid() {
  // The largest cube, 199^3 = 7880599, fits an int, and times 2.5 it is exactly 19701497.5, so
  // only the division rounds. The first point is r = 0.
  std::vector<double> grid(200);
  // The integer cube first, then times 2.5 and divided by a million, so that every point is the
  // correctly rounded i^3 2.5 / 10^6.
  for (int i = 0; i < 200; ++i) grid[i] = i * i * i * 2.5 / 1000000;
  return grid;
}
