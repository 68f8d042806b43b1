// The closed trigonometric form of one angular function: a constant times an integer-weighted
// sum of cos or sin(b*phi + a*theta), and its evaluation.
#pragma once

#include <cmath>

struct HarmonicTerm {
  int b;  // multiple of the azimuth phi
  int a;  // multiple of the polar angle theta
  int w;  // integer weight
};

// Y(k,m) and Z(k,+-m) for m >= 0 share one sum; only the constant and the part differ.
struct SphericalForm {
  double constY;  // Y(k,m) = constY * (sum), see HarmonicFormSum
  double constZ;  // (-1)^m sqrt(2) constY for m > 0, constY for m = 0
  const HarmonicTerm* terms;
  int n;
};

struct CubicForm {
  double constant;
  const HarmonicTerm* terms;
  int n;
  bool sine;  // sum of sines (else of cosines)
};

// Sum of w * cos or sin(b*phi + a*theta). An angle with multiple 0 is not touched, so a NaN
// azimuth cannot reach a form that does not depend on it, and the constant term (b = a = 0 of
// a cosine sum) costs no evaluation.
inline double HarmonicFormSum(const HarmonicTerm* terms, int n, bool sine, double theta, double phi) {
  double sum = 0.0;
  for (int t = 0; t < n; ++t) {
    const HarmonicTerm& term = terms[t];
    if (term.a == 0 && term.b == 0) {
      if (!sine) sum += term.w;
      continue;
    }
    const double arg = (term.b != 0 ? term.b * phi : 0.0) + (term.a != 0 ? term.a * theta : 0.0);
    sum += term.w * (sine ? std::sin(arg) : std::cos(arg));
  }
  return sum;
}
