/*
 * Checks real tesseral and cubic harmonics against Cartesian polynomials, the complex spherical
 * harmonics, integrals over the sphere and the symmetry operations of the cube. The pointwise
 * tests turn angles into a direction and compare values there, while the integral tests sum over a
 * quadrature grid with its weights. Orthonormality within a degree is what lets the block test
 * read the overlaps of a turned function as a representation matrix. The last test covers poles,
 * angles outside the usual range and indices that give zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "angular/CubicHarmonics.h"
#include "angular/SphereQuadrature.h"
#include "angular/SphericalHarmonics.h"
#include "angular/TesseralHarmonics.h"

namespace {

const double kPi = 3.14159265358979323846;
using Cartesian = std::function<double(double, double, double)>;

struct NamedForm {
  int k;
  int m;
  Cartesian form;
};

// f(theta, phi) / form(x, y, z) must be one positive constant wherever the form is not small.
void ExpectPositiveMultiple(const std::function<double(int, int, double, double)>& f, const NamedForm& c) {
  // Zero means that no reference ratio is set yet. The first usable point sets it and later points
  // must agree with it.
  double ratio = 0.0;
  for (int i = 0; i < 60; ++i) {
    // Both angles advance together, so the points follow one spiral: theta from 0.05 to about
    // 3.10, phi from -3.1 to about 3.22, a little over a full turn.
    const double theta = 0.05 + 0.0517 * i, phi = -3.1 + 0.1071 * i;
    double r[3];
    Direction(theta, phi, r);
    const double g = c.form(r[0], r[1], r[2]);
    // Near a node of the form the quotient would magnify rounding errors beyond the tolerance.
    if (std::fabs(g) < 1e-2) continue;
    const double q = f(c.k, c.m, theta, phi) / g;
    if (ratio == 0.0) ratio = q;
    EXPECT_NEAR(q, ratio, 1e-13 * std::fabs(ratio)) << c.k << " " << c.m;
  }
  // This also fails when no point was usable, since ratio is then still zero.
  EXPECT_GT(ratio, 0.0) << c.k << " " << c.m;
}

// Evaluates f at the direction g(r) for a map g of Cartesian directions.
double AtImage(const std::function<double(double, double)>& f, void (*g)(const double*, double*),
               double theta, double phi) {
  double r[3], s[3];
  Direction(theta, phi, r);
  g(r, s);
  // Rounding can push s[2] slightly past 1 in magnitude, where acos gives NaN, hence the clamp.
  return f(std::acos(std::max(-1.0, std::min(1.0, s[2]))), std::atan2(s[1], s[0]));
}

// Sends (1, 0, 0) to (0, 1, 0). The arrays r and s must be separate, because s[0] is written
// before r[0] is read.
void QuarterTurnZ(const double* r, double* s) {
  s[0] = -r[1], s[1] = r[0], s[2] = r[2];
}
void ThirdTurn(const double* r, double* s) {
  s[0] = r[1], s[1] = r[2], s[2] = r[0];
}
void Inversion(const double* r, double* s) {
  s[0] = -r[0], s[1] = -r[1], s[2] = -r[2];
}

}  // namespace

TEST(TesseralHarmonics, AreTheRealFormsOfTheSphericalOnes) {
  const double s2 = std::sqrt(2.0);
  for (int k = 0; k <= 12; ++k) {
    for (int i = 0; i < 10; ++i) {
      // t starts at -0.2 and f reaches 4.93, so the relations are also checked for negative theta
      // and for phi beyond pi.
      const double t = 0.31 * i - 0.2, f = 0.77 * i - 2.0;
      EXPECT_NEAR(TesseralHarmonicZ(k, 0, t, f), ReSphericalHarmonicY(k, 0, t, f), 1e-15);
      for (int m = 1; m <= k; ++m) {
        // The root of two restores the unit norm after taking one part of a complex function. The
        // sign alternates, -1.414 for m = 1 and +1.414 for m = 2, and the same factor serves m and
        // -m.
        const double s = m % 2 ? -s2 : s2;
        EXPECT_NEAR(TesseralHarmonicZ(k, m, t, f), s * ReSphericalHarmonicY(k, m, t, f), 1e-15);
        EXPECT_NEAR(TesseralHarmonicZ(k, -m, t, f), s * ImSphericalHarmonicY(k, m, t, f), 1e-15);
      }
    }
  }
}

TEST(TesseralHarmonics, HavePositiveFactorsOnTheirCartesianForms) {
  auto Z = [](int k, int m, double t, double f) { return TesseralHarmonicZ(k, m, t, f); };
  const NamedForm forms[] = {
      {1, -1, [](double, double y, double) { return y; }},
      {1, 0, [](double, double, double z) { return z; }},
      {1, 1, [](double x, double, double) { return x; }},
      {2, -2, [](double x, double y, double) { return x * y; }},
      {2, -1, [](double, double y, double z) { return y * z; }},
      {2, 0, [](double x, double y, double z) { return 2 * z * z - x * x - y * y; }},
      {2, 1, [](double x, double, double z) { return x * z; }},
      {2, 2, [](double x, double y, double) { return x * x - y * y; }},
      {3, -3, [](double x, double y, double) { return 3 * x * x * y - y * y * y; }},
      {3, -2, [](double x, double y, double z) { return x * y * z; }},
      {3, 3, [](double x, double y, double) { return x * x * x - 3 * x * y * y; }},
  };
  for (const auto& c : forms) ExpectPositiveMultiple(Z, c);
  // On the x axis the form x equals 1, so this pins the absolute size, about 0.4886, which the
  // ratio test leaves open.
  EXPECT_NEAR(Z(1, 1, kPi / 2, 0.0), std::sqrt(3 / (4 * kPi)), 1e-16);
  EXPECT_NEAR(Z(1, -1, kPi / 2, kPi / 2), std::sqrt(3 / (4 * kPi)), 1e-16);
}

TEST(CubicHarmonics, HavePositiveFactorsOnTheirCartesianForms) {
  auto K = [](int k, int m, double t, double f) { return CubicHarmonicK(k, m, t, f); };
  // The order of m differs from the tesseral one: degree 1 runs x, y, z instead of y, z, x. Degree
  // 2 has its two E functions at m = -2 and -1, followed by yz, xz and xy.
  const NamedForm forms[] = {
      {0, 0, [](double, double, double) { return 1.0; }},
      {1, -1, [](double x, double, double) { return x; }},
      {1, 0, [](double, double y, double) { return y; }},
      {1, 1, [](double, double, double z) { return z; }},
      {2, -2, [](double x, double y, double) { return x * x - y * y; }},
      {2, -1, [](double x, double y, double z) { return 2 * z * z - x * x - y * y; }},
      {2, 0, [](double, double y, double z) { return y * z; }},
      {2, 1, [](double x, double, double z) { return x * z; }},
      {2, 2, [](double x, double y, double) { return x * y; }},
      {3, -3, [](double x, double y, double z) { return x * y * z; }},
      {3, -2, [](double x, double y, double z) { return x * (2 * x * x - 3 * y * y - 3 * z * z); }},
      {3, -1, [](double x, double y, double z) { return y * (2 * y * y - 3 * x * x - 3 * z * z); }},
      {3, 0, [](double x, double y, double z) { return z * (2 * z * z - 3 * x * x - 3 * y * y); }},
      {3, 1, [](double x, double y, double z) { return x * (y * y - z * z); }},
      {3, 2, [](double x, double y, double z) { return y * (z * z - x * x); }},
      {3, 3, [](double x, double y, double z) { return z * (x * x - y * y); }},
      {4, -4,
       [](double x, double y, double z) {
         return x * x * x * x + y * y * y * y + z * z * z * z -
                3 * (x * x * y * y + y * y * z * z + z * z * x * x);
       }},
      {4, -3, [](double x, double y, double z) { return (x * x - y * y) * (6 * z * z - x * x - y * y); }},
      {4, -2,
       [](double x, double y, double z) {
         // The form is 1 on the x and y axes and -2 on the z axis, so a positive factor makes K(4,
         // -2) negative along z.
         return x * x * x * x + y * y * y * y - 2 * z * z * z * z - 12 * x * x * y * y + 6 * x * x * z * z +
                6 * y * y * z * z;
       }},
      {4, -1, [](double, double y, double z) { return y * z * (y * y - z * z); }},
      {4, 0, [](double x, double, double z) { return x * z * (z * z - x * x); }},
      {4, 1, [](double x, double y, double) { return x * y * (x * x - y * y); }},
      {4, 2, [](double x, double y, double z) { return y * z * (6 * x * x - y * y - z * z); }},
      {4, 3, [](double x, double y, double z) { return x * z * (6 * y * y - x * x - z * z); }},
      {4, 4, [](double x, double y, double z) { return x * y * (6 * z * z - x * x - y * y); }},
  };
  for (const auto& c : forms) ExpectPositiveMultiple(K, c);
}

TEST(TesseralCubicHarmonics, AreOrthonormalWithinEachDegree) {
  // Products of two functions of degree 12 reach degree 24, and the grid has to integrate these to
  // within 1e-14. Its weights must add up to 4 pi, since for k = 0 the integrand is the constant 1
  // / (4 pi).
  const auto grid = SphereQuadrature(13, 26);
  for (int family = 0; family < 2; ++family) {
    const int kmax = family == 0 ? 12 : 6;
    for (int k = 0; k <= kmax; ++k) {
      std::vector<std::vector<double>> v(2 * k + 1);
      for (int m = -k; m <= k; ++m)
        for (const auto& p : grid)
          v[m + k].push_back(family == 0 ? TesseralHarmonicZ(k, m, p.theta, p.phi)
                                         : CubicHarmonicK(k, m, p.theta, p.phi));
      for (int a = 0; a <= 2 * k; ++a) {
        for (int b = 0; b <= a; ++b) {
          double s = 0.0;
          for (size_t q = 0; q < grid.size(); ++q) s += grid[q].weight * v[a][q] * v[b][q];
          EXPECT_NEAR(s, a == b ? 1.0 : 0.0, 1e-14) << family << " " << k << " " << a << " " << b;
        }
      }
    }
  }
}

// Each block of one type must be an invariant subspace of the cubic group whose characters
// under the quarter turn about z, the third turn about (111) and the inversion are those of
// its representation; the last function of a T block (the z one) is itself even or odd under
// the quarter turn about z.
TEST(CubicHarmonics, BlocksCarryTheIrreducibleRepresentationsOfTheCubicGroup) {
  struct Block {
    int size;
    int c4;  // character under the quarter turn
    int c3;  // character under the third turn
  };
  // T1 and T2 share their size and c3, so the quarter turn is what tells them apart.
  const Block A1{1, 1, 1}, A2{1, -1, 1}, E{2, 0, -1}, T1{3, 1, 0}, T2{3, -1, 0};
  // Entry k lists the blocks in the order of m from -k upwards. Their sizes must add up to 2k + 1,
  // for k = 3 as 1 + 3 + 3 = 7.
  const std::vector<std::vector<Block>> blocks = {
      {A1}, {T1}, {E, T2}, {A2, T1, T2}, {A1, E, T1, T2}, {E, T1, T1, T2}, {A1, A2, E, T1, T2, T2}};
  const auto grid = SphereQuadrature(13, 26);
  // The choice of the expected trace below relies on this order.
  void (*ops[3])(const double*, double*) = {QuarterTurnZ, ThirdTurn, Inversion};
  for (int k = 0; k <= 6; ++k) {
    const int n = 2 * k + 1;
    for (int o = 0; o < 3; ++o) {
      // D(i,j) = integral of K_i(g r) K_j(r)
      std::vector<double> D(n * n, 0.0);
      for (const auto& p : grid) {
        for (int i = 0; i < n; ++i) {
          // Because the K_j are orthonormal, row i of D holds the coefficients of the turned K_i
          // within its degree.
          const double gi = AtImage([&](double t, double f) { return CubicHarmonicK(k, i - k, t, f); },
                                    ops[o], p.theta, p.phi);
          for (int j = 0; j < n; ++j)
            D[i * n + j] += p.weight * gi * CubicHarmonicK(k, j - k, p.theta, p.phi);
        }
      }
      int start = 0;
      for (const Block& b : blocks[k]) {
        double trace = 0.0;
        for (int i = start; i < start + b.size; ++i) {
          trace += D[i * n + i];
          // A nonzero entry outside the block would mean that the turned function leaks into
          // another block.
          for (int j = 0; j < n; ++j)
            if (j < start || j >= start + b.size) {
              EXPECT_NEAR(D[i * n + j], 0.0, 1e-13) << k << " " << i << " " << j;
            }
        }
        // Inversion multiplies a function of degree k by (-1)^k, so a T block has trace -3 at k =
        // 3 and +3 at k = 4.
        const double expected = o == 0 ? b.c4 : o == 1 ? b.c3 : (k % 2 ? -b.size : b.size);
        EXPECT_NEAR(trace, expected, 1e-13) << "degree " << k << " block at " << start << " op " << o;
        if (o == 0 && b.size == 3) {
          // For k = 2 the T2 block starts at 2, so z is 4, the xy function. The quarter turn makes
          // it (-y)x = -xy, hence the -1.
          const int z = start + 2;
          EXPECT_NEAR(D[z * n + z], b.c4, 1e-13) << k << " " << z;
        }
        start += b.size;
      }
      ASSERT_EQ(start, n);
    }
  }
}

TEST(TesseralCubicHarmonics, PolesSymmetriesAndOutsideTheTable) {
  for (int k = 0; k <= 12; ++k) {
    EXPECT_NEAR(TesseralHarmonicZ(k, 0, 0.0, 1.0), std::sqrt((2 * k + 1) / (4 * kPi)), 1e-14);
    for (int m = -k; m <= k; ++m) {
      if (m != 0) {
        EXPECT_NEAR(TesseralHarmonicZ(k, m, 0.0, 1.0), 0.0, 1e-16);
      }
      // In C++ m % 2 is -1 for a negative odd m, which still counts as true, so both signs of m
      // get the right factor.
      const double t = 1.3, f = 0.4, s = m % 2 ? -1.0 : 1.0;
      EXPECT_NEAR(TesseralHarmonicZ(k, m, -t, f), s * TesseralHarmonicZ(k, m, t, f), 1e-14);
      // The angles (-t, f + pi) name the same direction as (t, f), so the values must agree
      // without a sign.
      EXPECT_NEAR(TesseralHarmonicZ(k, m, -t, f + kPi), TesseralHarmonicZ(k, m, t, f), 1e-14);
      if (k <= 6) {
        EXPECT_NEAR(CubicHarmonicK(k, m, -t, f + kPi), CubicHarmonicK(k, m, t, f), 1e-14);
      }
    }
  }
  // Outside the table the result is exactly zero. The tesseral degrees end at 12 and the cubic
  // ones at 6, and the magnitude of m may not exceed k.
  EXPECT_EQ(TesseralHarmonicZ(13, 0, 0.3, 0.2), 0.0);
  EXPECT_EQ(TesseralHarmonicZ(-1, 0, 0.3, 0.2), 0.0);
  EXPECT_EQ(TesseralHarmonicZ(0, 1, 0.3, 0.2), 0.0);
  EXPECT_EQ(TesseralHarmonicZ(2, 5, 0.3, 0.2), 0.0);
  EXPECT_EQ(TesseralHarmonicZ(11, -12, 0.3, 0.2), 0.0);
  EXPECT_EQ(CubicHarmonicK(7, 0, 0.3, 0.2), 0.0);
  EXPECT_EQ(CubicHarmonicK(12, 3, 0.3, 0.2), 0.0);
  EXPECT_EQ(CubicHarmonicK(3, 4, 0.3, 0.2), 0.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The value is 1 / sqrt(4 pi). NaN spreads through arithmetic, so equality shows that the angles
  // do not enter at degree 0.
  EXPECT_EQ(TesseralHarmonicZ(0, 0, nan, nan), 0.28209479177387814);
  EXPECT_EQ(CubicHarmonicK(0, 0, nan, nan), 0.28209479177387814);
  // Neither this function nor K(2, -1), with the form 2zz - xx - yy, depends on phi, so a NaN phi
  // must not reach the result.
  EXPECT_TRUE(std::isfinite(TesseralHarmonicZ(2, 0, 0.3, nan)));
  EXPECT_TRUE(std::isfinite(CubicHarmonicK(2, -1, 0.3, nan)));
}
