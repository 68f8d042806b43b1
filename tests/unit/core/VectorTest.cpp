// Vector routines against independent arithmetic: exact sums, Complex16 products, conjugate symmetry.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/Complex.h"
#include "core/Vector.h"

TEST(Vector, CompensatedDotKeepsTheBitsAPlainSumLoses) {
  // 1 + 1e-16 + 1e-16: each small term alone is below half an ulp of 1, together they are not.
  const double x[] = {1, 1e-16, 1e-16}, ones[] = {1, 1, 1};
  double compensated = -1, plain = -1;
  RealVectorDotVectorMahan(x, ones, 3, &compensated);
  RealVectorDotVector(x, ones, 3, &plain);
  EXPECT_EQ(compensated, 1.0000000000000002);
  EXPECT_EQ(plain, 1.0);

  // A thousand terms of 1e-16 after a 1: the exact sum is 1 + 1e-13.
  std::vector<double> v(1001, 1e-16), w(1001, 1.0);
  v[0] = 1.0;
  RealVectorDotVectorMahan(v.data(), w.data(), 1001, &compensated);
  EXPECT_NEAR(compensated, 1.0 + 1e-13, 2.3e-16);

  RealVectorDotVectorMahan(x, ones, 0, &compensated);
  EXPECT_EQ(compensated, 0.0);
}

TEST(Vector, ComplexDotConjugatesTheFirstOperand) {
  struct Case {
    double xr, xi, yr, yi, re, im;
  } cases[] = {{0, 1, 0, 1, 1, 0},    // <i|i> = 1
               {1, 0, 0, 1, 0, 1},    // <1|i> = i
               {0, 1, 1, 0, 0, -1}};  // <i|1> = -i
  for (const Case& c : cases) {
    double re = 7, im = 7;
    ComplexVectorDotVector(&c.xr, &c.xi, &c.yr, &c.yi, 1, &re, &im);
    EXPECT_EQ(re, c.re);
    EXPECT_EQ(im, c.im);
  }
  // <x|y> against the sum of Complex16 products, and <y|x> = conj(<x|y>).
  const double xr[] = {1.5, -2, 0.25}, xi[] = {0.5, 3, -1}, yr[] = {-1, 4, 2}, yi[] = {2, 0.5, -3};
  Complex16 expect = {0, 0};
  for (int k = 0; k < 3; ++k) expect += Conjugate(Cnum(xr[k], xi[k])) * Cnum(yr[k], yi[k]);
  double re, im, re2, im2;
  ComplexVectorDotVector(xr, xi, yr, yi, 3, &re, &im);
  ComplexVectorDotVector(yr, yi, xr, xi, 3, &re2, &im2);
  EXPECT_DOUBLE_EQ(re, expect.re);
  EXPECT_DOUBLE_EQ(im, expect.im);
  EXPECT_DOUBLE_EQ(re2, re);
  EXPECT_DOUBLE_EQ(im2, -im);
}

TEST(Vector, ComplexScaleAndAddMatchComplexArithmetic) {
  double re[] = {1, -2, 0.5}, im[] = {3, 0.25, -4};
  const double wr[] = {2, 1, -1}, wi[] = {-1, 5, 0.5};
  std::vector<Complex16> expect(3);
  const Complex16 z = {0.5, -1.5}, s = {-2, 0.75};
  for (int k = 0; k < 3; ++k) expect[k] = Cnum(re[k], im[k]) * z + s * Cnum(wr[k], wi[k]);
  ComplexVectorMultiply(re, im, 3, z.re, z.im);
  ComplexVectorAdd(re, im, const_cast<double*>(wr), const_cast<double*>(wi), 3, s.re, s.im);
  for (int k = 0; k < 3; ++k) {
    EXPECT_DOUBLE_EQ(re[k], expect[k].re);
    EXPECT_DOUBLE_EQ(im[k], expect[k].im);
  }
  // Multiplying by i twice is multiplying by -1.
  double a[] = {1.25}, b[] = {-3};
  ComplexVectorMultiply(a, b, 1, 0, 1);
  ComplexVectorMultiply(a, b, 1, 0, 1);
  EXPECT_EQ(a[0], -1.25);
  EXPECT_EQ(b[0], 3);
}
