// GaussianRadial: a radial function r^l times a sum of Gaussians, the form of the basis functions
// of quantum-chemistry programs, with its algebra and its sampling as r times the function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// f(r) = r^l sum_i amplitudes[i] exp(-widths[i] r^2). The two vectors have one length, the number
// of primitive Gaussians (0 for the zero function). The refusals below print their message on
// standard output and throw a standard exception with the same text.
class GaussianRadial {
 public:
  uint32_t l = 0;
  std::vector<double> amplitudes;
  std::vector<double> widths;

  GaussianRadial() = default;
  // Throws std::invalid_argument when the lengths differ.
  GaussianRadial(uint32_t power, std::vector<double> amplitudeList, std::vector<double> widthList);

  // The number of primitive Gaussians.
  std::size_t N() const { return amplitudes.size(); }

  // Replaces Gaussian i (from 0); throws std::out_of_range for i >= N.
  void setGaussian(unsigned i, double amplitude, double width);
  // Adds {amplitude, width}: merged into the first Gaussian of exactly that width, else appended.
  // Throws std::invalid_argument for a vector of another length than 2.
  void addGaussian(const std::vector<double>& gaussian);
  // Replace one list; throw std::invalid_argument, leaving the function as it was, when the new
  // list's length differs from that of the other list.
  void setAmplitudes(const std::vector<double>& amplitudeList);
  void setWidths(const std::vector<double>& widthList);

  // The value at r, the Gaussians summed in stored order (r^0 = 1, also at r = 0).
  double operator()(double r) const;
};

// The operations of the script type: each result is new, the operands stay as they are.
// All amplitudes negated.
GaussianRadial Negated(const GaussianRadial& f);
// f with every Gaussian of g (its amplitude times sign) added by addGaussian, in g's order. The
// powers l must agree (the callers test it).
GaussianRadial Combined(const GaussianRadial& f, const GaussianRadial& g, double sign);
// Every amplitude times factor; a factor of exactly 0 gives no Gaussians (l kept).
GaussianRadial Scaled(const GaussianRadial& f, double factor);
// Every amplitude divided by divisor (no test for 0).
GaussianRadial Divided(const GaussianRadial& f, double divisor);

// y_k = x_k f(x_k): the values of r times the function on the grid x.
std::vector<double> GaussianRadialToInterpolationYValsTimesR(const GaussianRadial& f,
                                                             const std::vector<double>& x);
// The default radial grid of the sampled form: r_i = i^3 2.5 / 10^6 for i = 0 ... 199 (up to
// 19.7014975 Bohr radii, dense near the nucleus).
std::vector<double> GaussianRadialDefaultGrid();
