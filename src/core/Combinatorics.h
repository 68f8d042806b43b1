// Factorials and binomial coefficients as plain floating-point and unsigned products.
#pragma once

// Largest n whose factorial is finite in double precision; Factorial(n) is +inf above it.
constexpr int kFactorialMax = 170;

// n! multiplied from n downwards: exact up to 22!, rounded above, +inf for n > 170 (returned at
// once, so any int is cheap). For n < 0 prints "Error Factorial called with a negative number"
// and returns 0.
double Factorial(int n);

// n!! = n (n-2) (n-4) ... down to 1 or 2, 0!! = 1; +inf once the product overflows (n > 300),
// found after at most ~150 factors. For n < 0 prints "Error Factorial2 called with a negative
// number" and returns 0.
double Factorial2(int n);

// n over k, 0 when n < k. Exact whenever the result fits 32 bits; a result that does not fit is
// saturated to 4294967295 (0xffffffff). At most 33 steps for any arguments.
unsigned BinomialCoefficient(unsigned n, unsigned k);

// n over k in floating point, 0 when n < k: exact while the value stays below 2^53, rounded above,
// +inf once the coefficient reaches the top of the double range. Bounded work for any arguments.
double BinomialCoefficientDouble(unsigned n, unsigned k);
