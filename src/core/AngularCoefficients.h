// Wigner 3j symbols and the angular coefficients c^k of the Coulomb interaction.
#pragma once

// Wigner 3j symbol (j1 j2 j3; m1 m2 m3) by Racah's formula in double-precision factorials.
// 0 when m1 + m2 + m3 != 0, when the triangle rule fails or when |mi| > ji (so also for any
// negative j). NaN when the symbol is allowed but cannot be evaluated in double precision:
// j1 + j2 + j3 + 1 > 170 (the factorials overflow) or a factorial product overflows (possible
// from j1 + j2 + j3 of about 70 on). Any int arguments are safe; the work is bounded.
double ThreeJSymbol(int j1, int m1, int j2, int m2, int j3, int m3);

// The same symbol with all six arguments doubled (2j, 2m), so half-integers are odd numbers.
// Each 2j and its 2m must have the same parity and 2j1 + 2j2 + 2j3 must be even; otherwise the
// value has no meaning (it is still finite or NaN, never undefined behaviour).
double ThreeJSymbolHalf(int j1x2, int m1x2, int j2x2, int m2x2, int j3x2, int m3x2);

// c^k(l1 m1, l2 m2) = (-1)^m1 sqrt((2l1+1)(2l2+1)) (l1 k l2; 0 0 0) (l1 k l2; -m1, m1-m2, m2);
// 0 when k < |m1 - m2|, |m| > l or a selection rule fails; NaN where ThreeJSymbol is NaN.
double SlaterCoefficientC(int k, int l1, int m1, int l2, int m2);

// c^k between the j-coupled orbitals (l1 j1 mj1) and (l2 j2 mj2), j and mj doubled:
// sum over the common spin projection of the two Clebsch-Gordan coefficients times c^k of the
// orbital projections. j must be l +- 1/2 and |mj| <= j for a meaningful value; NaN where a
// 3j symbol is NaN or an argument exceeds INT_MAX / 4 in size.
double SlaterCoefficientCjcoupling(int k, int l1, int j1x2, int mj1x2, int l2, int j2x2, int mj2x2);
