// The class Quadrature: the tabulated Gauss-Legendre rules of 1 to 7 points as an object.
#pragma once

#include <vector>

// The same six-digit rules as Quad::GetKnots and Quad::GetWeights, held in tables. Bad orders
// print a message on standard output and give an empty vector or 0.
class Quadrature {
 public:
  std::vector<std::vector<double>> weights;  // entry k: the k + 1 weights of the (k + 1)-point rule
  std::vector<std::vector<double>> knots;    // entry k: its k + 1 nodes on [-1, 1], ascending

  Quadrature();
  virtual ~Quadrature() = default;

  // The nodes of the n-point rule (n = 1 ... 7), on [-1, 1] or mapped onto [a, b].
  std::vector<double> GetKnots(int n);
  std::vector<double> GetKnots(int n, double a, double b);

  // Sum of w_i f_i with the rule of size f.size() (an integral over [-1, 1]); 0 for no values,
  // 0 with a message for more than 7.
  double Integrate(std::vector<double> f);
  // The same over [a, b]: every term times (b - a) / 2; 0 at once for a = b.
  double Integrate(std::vector<double> f, double a, double b);
};
