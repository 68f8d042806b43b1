// Factorials and binomial coefficients: exact values, identities and bounded work for any input.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "TestSupport.h"
#include "core/Combinatorics.h"

TEST(Combinatorics, FactorialValuesAndLimits) {
  EXPECT_EQ(Factorial(0), 1.0);
  EXPECT_EQ(Factorial(1), 1.0);
  EXPECT_EQ(Factorial(10), 3628800.0);
  EXPECT_EQ(Factorial(20), 2432902008176640000.0);
  // Against the gamma function, independent of the product.
  EXPECT_NEAR(Factorial(100) / std::tgamma(101.0), 1.0, 1e-13);
  EXPECT_TRUE(std::isfinite(Factorial(170)));
  EXPECT_EQ(Factorial(171), HUGE_VAL);
  EXPECT_EQ(Factorial(INT_MAX), HUGE_VAL);  // returns at once, no two-billion-step loop

  EXPECT_EQ(CapturedStdout([] {
              EXPECT_EQ(Factorial(-1), 0.0);
              EXPECT_EQ(Factorial(INT_MIN), 0.0);
            }),
            "Error Factorial called with a negative number\nError Factorial called with a negative number\n");
}

TEST(Combinatorics, DoubleFactorial) {
  EXPECT_EQ(Factorial2(0), 1.0);
  EXPECT_EQ(Factorial2(1), 1.0);
  EXPECT_EQ(Factorial2(5), 15.0);
  EXPECT_EQ(Factorial2(6), 48.0);
  // (2n)!! = 2^n n! and (2n-1)!! = (2n)! / (2^n n!).
  for (int n = 1; n <= 60; n++) {
    EXPECT_NEAR(Factorial2(2 * n) / (std::ldexp(1.0, n) * Factorial(n)), 1.0, 1e-13) << n;
    EXPECT_NEAR(Factorial2(2 * n - 1) * std::ldexp(1.0, n) * Factorial(n) / Factorial(2 * n), 1.0, 1e-13)
        << n;
  }
  EXPECT_EQ(Factorial2(INT_MAX), HUGE_VAL);
  EXPECT_EQ(CapturedStdout([] { EXPECT_EQ(Factorial2(-3), 0.0); }),
            "Error Factorial2 called with a negative number\n");
}

TEST(Combinatorics, BinomialPascalAndRowSums) {
  EXPECT_EQ(BinomialCoefficient(17, 8), 24310u);
  EXPECT_EQ(BinomialCoefficient(3, 5), 0u);
  EXPECT_EQ(BinomialCoefficientDouble(5, 2), 10.0);
  EXPECT_EQ(BinomialCoefficientDouble(3, 5), 0.0);
  // Rows up to 31 fit 32 bits entirely; they sum to 2^n and obey Pascal's rule.
  for (unsigned n = 1; n <= 31; n++) {
    unsigned long long sum = 0;
    for (unsigned k = 0; k <= n; k++) {
      const unsigned c = BinomialCoefficient(n, k);
      sum += c;
      EXPECT_EQ(static_cast<double>(c), BinomialCoefficientDouble(n, k)) << n << " " << k;
      if (k >= 1 && k < n) {
        EXPECT_EQ(c, BinomialCoefficient(n - 1, k - 1) + BinomialCoefficient(n - 1, k));
      }
    }
    EXPECT_EQ(sum, 1ull << n) << n;
  }
  // 34 over 17 fits 32 bits although the plain product 18 * ... * 34 does not.
  EXPECT_EQ(BinomialCoefficient(34, 17), 2333606220u);
}

TEST(Combinatorics, BinomialLargeArgumentsStayBoundedAndSound) {
  EXPECT_EQ(BinomialCoefficient(40, 20), UINT_MAX);  // 137846528820 saturates
  EXPECT_EQ(BinomialCoefficient(UINT_MAX, UINT_MAX / 2), UINT_MAX);
  EXPECT_EQ(BinomialCoefficient(UINT_MAX, 1), UINT_MAX);
  EXPECT_EQ(BinomialCoefficient(UINT_MAX, UINT_MAX), 1u);
  EXPECT_EQ(BinomialCoefficientDouble(UINT_MAX, UINT_MAX / 2), HUGE_VAL);
  // Finite although the product of the upper factors overflows; against lgamma.
  const double expect = std::exp(std::lgamma(1001.0) - 2 * std::lgamma(501.0));
  EXPECT_NEAR(BinomialCoefficientDouble(1000, 500) / expect, 1.0, 1e-11);
  EXPECT_NEAR(BinomialCoefficientDouble(60, 30) / 118264581564861424.0, 1.0, 1e-15);
  EXPECT_EQ(BinomialCoefficientDouble(50, 25), 126410606437752.0);  // below 2^53: exact
}
