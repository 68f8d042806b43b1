// 3j symbols and Coulomb angular coefficients against tabulated values, closed forms,
// orthogonality relations and textbook Clebsch-Gordan coefficients.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "core/AngularCoefficients.h"
#include "core/Combinatorics.h"

namespace {

// 3j symbol on doubled arguments, through the integer form when all are even.
double ThreeJ2(int j1, int m1, int j2, int m2, int j3, int m3) {
  return ThreeJSymbolHalf(j1, m1, j2, m2, j3, m3);
}

// Both orthogonality relations of the 3j symbols of (j1 j2 j3), doubled momenta.
void CheckOrthogonality(int j1, int j2) {
  for (int j3 = std::abs(j1 - j2); j3 <= j1 + j2; j3 += 2)
    for (int j3p = std::abs(j1 - j2); j3p <= j1 + j2; j3p += 2)
      for (int m3 = -j3; m3 <= j3; m3 += 2)
        for (int m3p = -j3p; m3p <= j3p; m3p += 2) {
          double sum = 0.0;
          for (int m1 = -j1; m1 <= j1; m1 += 2)
            for (int m2 = -j2; m2 <= j2; m2 += 2)
              sum += (j3 + 1) * ThreeJ2(j1, m1, j2, m2, j3, m3) * ThreeJ2(j1, m1, j2, m2, j3p, m3p);
          EXPECT_NEAR(sum, (j3 == j3p && m3 == m3p) ? 1.0 : 0.0, 1e-13) << j1 << j2 << j3 << m3 << j3p << m3p;
        }
  for (int m1 = -j1; m1 <= j1; m1 += 2)
    for (int m2 = -j2; m2 <= j2; m2 += 2)
      for (int m1p = -j1; m1p <= j1; m1p += 2)
        for (int m2p = -j2; m2p <= j2; m2p += 2) {
          double sum = 0.0;
          for (int j3 = std::abs(j1 - j2); j3 <= j1 + j2; j3 += 2)
            for (int m3 = -j3; m3 <= j3; m3 += 2)
              sum += (j3 + 1) * ThreeJ2(j1, m1, j2, m2, j3, m3) * ThreeJ2(j1, m1p, j2, m2p, j3, m3);
          EXPECT_NEAR(sum, (m1 == m1p && m2 == m2p) ? 1.0 : 0.0, 1e-13);
        }
}

}  // namespace

TEST(ThreeJ, TabulatedValues) {
  struct Case {
    int j1, m1, j2, m2, j3, m3;
    double value;
  };
  const Case integer[] = {
      {1, 0, 1, 0, 0, 0, -1 / std::sqrt(3.0)},
      {2, 0, 2, 0, 2, 0, -std::sqrt(2.0 / 35)},
      {1, 1, 1, 0, 2, -1, -1 / std::sqrt(10.0)},
      {1, 1, 1, 1, 2, -1, 0.0},  // m sum
      {1, 0, 1, 0, 1, 0, 0.0},   // odd J with m = 0
      {1, 0, 1, 0, 3, 0, 0.0},   // triangle
      {1, 2, 1, -2, 0, 0, 0.0},  // |m| > j
      {1, 0, 2, 0, 3, 0, -std::sqrt(3.0 / 35)},
  };
  for (const Case& c : integer) {
    EXPECT_NEAR(ThreeJSymbol(c.j1, c.m1, c.j2, c.m2, c.j3, c.m3), c.value, 1e-15) << c.j1 << c.j2 << c.j3;
    // The half-integer form on doubled integers is the same symbol.
    EXPECT_NEAR(ThreeJSymbolHalf(2 * c.j1, 2 * c.m1, 2 * c.j2, 2 * c.m2, 2 * c.j3, 2 * c.m3), c.value, 1e-15);
  }
  EXPECT_NEAR(ThreeJSymbolHalf(1, 1, 1, -1, 2, 0), 1 / std::sqrt(6.0), 1e-15);
  EXPECT_NEAR(ThreeJSymbolHalf(1, -1, 1, 1, 2, 0), 1 / std::sqrt(6.0), 1e-15);
  EXPECT_NEAR(ThreeJSymbolHalf(1, 1, 1, 1, 2, -2), -1 / std::sqrt(3.0), 1e-15);
}

TEST(ThreeJ, ClosedFormsForAllSmallMomenta) {
  for (int j = 0; j <= 12; j++) {  // doubled: integer and half-integer j
    for (int m = -j; m <= j; m += 2) {
      // (j j 0; m -m 0) = (-1)^(j-m) / sqrt(2j+1)
      const double sign = ((j - m) / 2) % 2 == 0 ? 1.0 : -1.0;
      EXPECT_NEAR(ThreeJSymbolHalf(j, m, j, -m, 0, 0), sign / std::sqrt(j + 1.0), 1e-14) << j << m;
    }
    for (int j2 = 0; j2 <= 12; j2++) {
      // J = j1 + j2: (j1 j2 J; m1 m2 -M) = (-1)^(j1-j2+M) sqrt((2j1)! (2j2)! (J+M)! (J-M)! /
      // ((2J+1)! (j1+m1)! (j1-m1)! (j2+m2)! (j2-m2)!)), M = m1 + m2.
      const int J = j + j2;
      for (int m1 = -j; m1 <= j; m1 += 2)
        for (int m2 = -j2; m2 <= j2; m2 += 2) {
          const int M = m1 + m2;
          const double sign = ((j - j2 + M) / 2) % 2 == 0 ? 1.0 : -1.0;
          const double num = Factorial(j) * Factorial(j2) * Factorial((J + M) / 2) * Factorial((J - M) / 2);
          const double den = Factorial(J + 1) * Factorial((j + m1) / 2) * Factorial((j - m1) / 2) *
                             Factorial((j2 + m2) / 2) * Factorial((j2 - m2) / 2);
          EXPECT_NEAR(ThreeJSymbolHalf(j, m1, j2, m2, J, -M), sign * std::sqrt(num / den), 1e-14) << j << j2;
        }
    }
  }
}

TEST(ThreeJ, OrthogonalityAndSymmetries) {
  CheckOrthogonality(4, 6);  // j1 = 2, j2 = 3
  CheckOrthogonality(3, 5);  // j1 = 3/2, j2 = 5/2
  CheckOrthogonality(1, 4);  // j1 = 1/2, j2 = 2
  // Swapping two columns or flipping all m multiplies by (-1)^(j1+j2+j3).
  for (int j1 = 0; j1 <= 3; j1++)
    for (int j2 = 0; j2 <= 3; j2++)
      for (int j3 = std::abs(j1 - j2); j3 <= j1 + j2; j3++)
        for (int m1 = -j1; m1 <= j1; m1++)
          for (int m2 = -j2; m2 <= j2; m2++) {
            const int m3 = -m1 - m2;
            const double v = ThreeJSymbol(j1, m1, j2, m2, j3, m3);
            const double phase = (j1 + j2 + j3) % 2 == 0 ? 1.0 : -1.0;
            EXPECT_NEAR(ThreeJSymbol(j2, m2, j1, m1, j3, m3), phase * v, 1e-15);
            EXPECT_NEAR(ThreeJSymbol(j1, -m1, j2, -m2, j3, -m3), phase * v, 1e-15);
            EXPECT_NEAR(ThreeJSymbol(j2, m2, j3, m3, j1, m1), v, 1e-15);  // cyclic
          }
}

TEST(ThreeJ, AnyIntegerInputIsDefinedAndQuick) {
  EXPECT_EQ(ThreeJSymbol(-1, 0, 1, 0, 1, 0), 0.0);  // negative j fails |m| <= j
  EXPECT_EQ(ThreeJSymbol(INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN), 0.0);
  EXPECT_EQ(ThreeJSymbol(INT_MAX, INT_MAX, INT_MAX, INT_MIN, INT_MAX, 1), 0.0);
  EXPECT_EQ(ThreeJSymbolHalf(INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN), 0.0);
  // Allowed but beyond the double factorials: NaN, never a wrong finite number.
  EXPECT_TRUE(std::isnan(ThreeJSymbol(INT_MAX, 0, INT_MAX, 0, 0, 0)));
  EXPECT_TRUE(std::isnan(ThreeJSymbol(100, 0, 100, 0, 100, 0)));
  EXPECT_TRUE(std::isnan(ThreeJSymbolHalf(INT_MAX - 1, 0, INT_MAX - 1, 0, 0, 0)));
  // Where Racah's products overflow before j1 + j2 + j3 reaches 170 the result is NaN too.
  EXPECT_TRUE(std::isnan(ThreeJSymbol(40, 40, 40, -40, 0, 0)));
  EXPECT_NEAR(ThreeJSymbol(20, 20, 20, -20, 0, 0), 1 / std::sqrt(41.0), 1e-14);
}

TEST(SlaterCoefficient, CondonShortleyTables) {
  struct Case {
    int k, l, m, lp, mp;
    double value;
  };
  const double s5 = std::sqrt(5.0), s6 = std::sqrt(6.0);
  const Case table[] = {
      // p shell, c^2 in units of 1/5
      {2, 1, 1, 1, 1, -1.0 / 5},
      {2, 1, 1, 1, 0, std::sqrt(3.0) / 5},
      {2, 1, 1, 1, -1, -s6 / 5},
      {2, 1, 0, 1, 0, 2.0 / 5},
      // d shell, c^2 in units of 1/7
      {2, 2, 2, 2, 2, -2.0 / 7},
      {2, 2, 2, 2, 1, s6 / 7},
      {2, 2, 2, 2, 0, -2.0 / 7},
      {2, 2, 2, 2, -1, 0.0},
      {2, 2, 2, 2, -2, 0.0},
      {2, 2, 1, 2, 1, 1.0 / 7},
      {2, 2, 1, 2, 0, 1.0 / 7},
      {2, 2, 1, 2, -1, -s6 / 7},
      {2, 2, 0, 2, 0, 2.0 / 7},
      // d shell, c^4 in units of 1/21
      {4, 2, 2, 2, 2, 1.0 / 21},
      {4, 2, 2, 2, 1, -s5 / 21},
      {4, 2, 2, 2, 0, std::sqrt(15.0) / 21},
      {4, 2, 2, 2, -1, -std::sqrt(35.0) / 21},
      {4, 2, 2, 2, -2, std::sqrt(70.0) / 21},
      {4, 2, 1, 2, 1, -4.0 / 21},
      {4, 2, 1, 2, 0, std::sqrt(30.0) / 21},
      {4, 2, 1, 2, -1, -std::sqrt(40.0) / 21},
      {4, 2, 0, 2, 0, 6.0 / 21},
      {0, 1, 1, 1, 0, 0.0},  // k < |m1 - m2|
  };
  for (const Case& c : table) {
    EXPECT_NEAR(SlaterCoefficientC(c.k, c.l, c.m, c.lp, c.mp), c.value, 1e-15) << c.k << c.m << c.mp;
    // Flipping both projections leaves c^k unchanged.
    EXPECT_NEAR(SlaterCoefficientC(c.k, c.l, -c.m, c.lp, -c.mp), c.value, 1e-15) << c.k << c.m << c.mp;
  }
}

TEST(SlaterCoefficient, SumRuleAndSymmetry) {
  // c^0(lm, l'm') = delta; sum over m' of c^k(lm, l'm')^2 = (2l'+1) (l k l'; 0 0 0)^2 for every m;
  // c^k(lm, l'm') = (-1)^(m-m') c^k(l'm', lm).
  for (int l = 0; l <= 3; l++)
    for (int lp = 0; lp <= 3; lp++)
      for (int k = 0; k <= l + lp; k++) {
        const double a = ThreeJSymbol(l, 0, k, 0, lp, 0);
        for (int m = -l; m <= l; m++) {
          double sum = 0.0;
          for (int mp = -lp; mp <= lp; mp++) {
            const double c = SlaterCoefficientC(k, l, m, lp, mp);
            sum += c * c;
            const double phase = std::abs(m - mp) % 2 == 0 ? 1.0 : -1.0;
            EXPECT_NEAR(SlaterCoefficientC(k, lp, mp, l, m), phase * c, 1e-15);
            if (k == 0 && l == lp) {
              EXPECT_NEAR(c, m == mp ? 1.0 : 0.0, 1e-15);
            }
          }
          EXPECT_NEAR(sum, (2 * lp + 1) * a * a, 1e-14) << l << lp << k << m;
        }
      }
  EXPECT_EQ(SlaterCoefficientC(INT_MAX, INT_MAX, INT_MIN, INT_MAX, INT_MAX), 0.0);
  EXPECT_EQ(SlaterCoefficientC(2, 1, INT_MIN, 1, 0), 0.0);
  EXPECT_TRUE(std::isnan(SlaterCoefficientC(2, 90, 0, 90, 0)));
}

TEST(SlaterCoefficient, JCoupledAgainstClebschGordan) {
  // Textbook coefficients <l m_l, 1/2 s | j mj> for j = l +- 1/2 (doubled j, mj, s).
  auto cg = [](int l, int j2, int mj2, int s2) {
    const double up = (2.0 * l + 1 + mj2) / 2 / (2 * l + 1), down = (2.0 * l + 1 - mj2) / 2 / (2 * l + 1);
    if (j2 == 2 * l + 1) return std::sqrt(s2 > 0 ? up : down);
    return s2 > 0 ? -std::sqrt(down) : std::sqrt(up);
  };
  for (int l1 = 0; l1 <= 2; l1++)
    for (int l2 = 0; l2 <= 2; l2++)
      for (int j1 = std::abs(2 * l1 - 1); j1 <= 2 * l1 + 1; j1 += 2)
        for (int j2 = std::abs(2 * l2 - 1); j2 <= 2 * l2 + 1; j2 += 2)
          for (int k = 0; k <= l1 + l2; k++)
            for (int mj1 = -j1; mj1 <= j1; mj1 += 2)
              for (int mj2 = -j2; mj2 <= j2; mj2 += 2) {
                double want = 0.0;
                for (int s = -1; s <= 1; s += 2) {
                  const int m1 = (mj1 - s) / 2, m2 = (mj2 - s) / 2;
                  if (std::abs(m1) > l1 || std::abs(m2) > l2) continue;
                  want += cg(l1, j1, mj1, s) * cg(l2, j2, mj2, s) * SlaterCoefficientC(k, l1, m1, l2, m2);
                }
                EXPECT_NEAR(SlaterCoefficientCjcoupling(k, l1, j1, mj1, l2, j2, mj2), want, 1e-14)
                    << k << " " << l1 << j1 << mj1 << " " << l2 << j2 << mj2;
                if (k == 0 && l1 == l2 && j1 == j2) {
                  EXPECT_NEAR(SlaterCoefficientCjcoupling(0, l1, j1, mj1, l2, j2, mj2),
                              mj1 == mj2 ? 1.0 : 0.0, 1e-14);
                }
              }
  EXPECT_NEAR(SlaterCoefficientCjcoupling(2, 1, 3, 3, 1, 3, 3), -0.2, 1e-15);
  EXPECT_TRUE(std::isnan(SlaterCoefficientCjcoupling(2, INT_MAX, INT_MAX, INT_MAX, 1, 3, 3)));
}
