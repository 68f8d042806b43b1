// Factorials and binomial coefficients.
#include "core/Combinatorics.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

double Factorial(int n) {
  if (n < 0) {
    printf("Error Factorial called with a negative number\n");
    return 0.0;
  }
  if (n > kFactorialMax) return HUGE_VAL;
  double f = 1.0;
  for (int i = n; i > 1; i--) f *= i;
  return f;
}

double Factorial2(int n) {
  if (n < 0) {
    printf("Error Factorial2 called with a negative number\n");
    return 0.0;
  }
  double f = 1.0;
  // Stop at the overflow: every further factor keeps it infinite, and n may be as large as INT_MAX.
  for (int i = n; i > 1 && f != HUGE_VAL; i -= 2) f *= i;
  return f;
}

// The running value after step i is (m+i over i), an integer at every step, so each division is
// exact; multiplying before dividing keeps it so. (m+i over i) >= 2^i bounds the steps before the
// value leaves the 32-bit range or overflows the double.
unsigned BinomialCoefficient(unsigned n, unsigned k) {
  if (n < k) return 0;
  const unsigned m = k > n - k ? k : n - k;
  const unsigned steps = n - m;
  uint64_t r = 1;
  for (unsigned i = 1; i <= steps; i++) {
    r = r * (static_cast<uint64_t>(m) + i) / i;
    if (r > UINT32_MAX) return UINT32_MAX;
  }
  return static_cast<unsigned>(r);
}

double BinomialCoefficientDouble(unsigned n, unsigned k) {
  if (n < k) return 0.0;
  const unsigned m = k > n - k ? k : n - k;
  const unsigned steps = n - m;
  double r = 1.0;
  for (unsigned i = 1; i <= steps && r != HUGE_VAL; i++) r = r * (static_cast<double>(m) + i) / i;
  return r;
}
