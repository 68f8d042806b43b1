// Spectra made point by point: products and quotients undo each other, powers compose,
// the Complex forms are checked against the complex arithmetic, and every result is a fresh
// spectrum on its template's grid with a zero integral.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "spectra/SpectraPointwise.h"

namespace {

// A Lorentzian 1/(E - e0 + i) with a constant added, so that no value is zero, on [emin, emax].
SpectraType Lorentzian(const char* name, double e0, double constant, uint32_t NE = 40, double emin = -2,
                       double emax = 2) {
  // The fields are set before SpectrumAllocate because the record serves as its own template
  // there.
  SpectraType s{};
  std::snprintf(s.Name, sizeof(s.Name), "%s", name);
  s.NE = NE;
  s.Emin = emin;
  s.Emax = emax;
  s.dE = (emax - emin) / NE;
  s.EminPole = s.EmaxPole = e0;
  // Twice the imaginary offset of 1 in the denominator, the convention 1/(E + i Gamma/2 - e0).
  s.Gamma = 2;
  s.ResonantEnergy = NAN;
  EXPECT_EQ(SpectrumAllocate(s, &s), 0);
  for (uint32_t k = 0; k <= NE; k++) {
    const double x = emin + k * s.dE - e0;
    s.Re[k] = x / (x * x + 1) + constant;
    // With x = E - e0, 1/(x + i) is (x - i)/(x * x + 1). The imaginary part stays below zero even
    // when the constant is 0, so the quotients have a divisor.
    s.Im[k] = -1 / (x * x + 1);
  }
  // Set after the allocation, which clears the tail. The nonzero weight lets ExpectFreshFrom tell
  // a fresh result from a copied one.
  s.TailB[0] = 1;
  return s;
}

Complex16 At(const SpectraType& s, uint32_t k) {
  return Complex16{s.Re[k], s.Im[k]};
}

// The bound is absolute for small values and relative for large ones: with |want| = 3 and tol
// 1e-15 each part may be off by 4e-15.
void ExpectNear(Complex16 got, Complex16 want, double tol, uint32_t k) {
  EXPECT_NEAR(got.re, want.re, tol * (1 + Cabs(want))) << "point " << k;
  EXPECT_NEAR(got.im, want.im, tol * (1 + Cabs(want))) << "point " << k;
}

// A fresh result: the template's name and grid, no weight.
void ExpectFreshFrom(const SpectraType& out, const SpectraType& templ) {
  // The pole range is left out here, since a product merges the ranges of both factors and so may
  // differ from its template.
  EXPECT_STREQ(out.Name, templ.Name);
  EXPECT_EQ(out.NE, templ.NE);
  EXPECT_EQ(out.Emin, templ.Emin);
  EXPECT_EQ(out.Emax, templ.Emax);
  EXPECT_EQ(out.dE, templ.dE);
  EXPECT_EQ(out.Gamma, templ.Gamma);
  EXPECT_EQ(out.TailB[0], 0);
  EXPECT_EQ(out.ZerothMoment, 0);
}

}  // namespace

TEST(SpectraPointwise, SameGridNeedsEqualCountAndExactEnds) {
  SpectraType a = Lorentzian("a", 0, 0);
  struct Case {
    uint32_t NE;
    double emin, emax;
    bool same;
  } cases[] = {
      {40, -2, 2, true},
      {41, -2, 2, false},
      {40, -2.5, 2, false},
      {40, -2, std::nextafter(2.0, 3.0), false},  // no tolerance, unlike the sums
  };
  for (const Case& c : cases) {
    SpectraType b = Lorentzian("b", 0, 0, c.NE, c.emin, c.emax);
    EXPECT_EQ(SpectraSameGrid(a, b), c.same) << c.NE << " " << c.emin << " " << c.emax;
    SpectrumFree(&b);
  }
  SpectrumFree(&a);
}

TEST(SpectraPointwise, ProductAndQuotientUndoEachOther) {
  // Different names on one grid: the name check against b below shows that the second factor is
  // the template.
  SpectraType a = Lorentzian("left", -0.5, 0.3), b = Lorentzian("right", 1, -0.2);
  // The ranges are now -3 to -0.5 for a and 1 to 4 for b, so the product has to take its lower end
  // from a and its upper end from b.
  a.EminPole = -3;
  b.EmaxPole = 4;
  SpectraType product{}, back{};
  ASSERT_EQ(SpectrumProduct(a, b, &product), 0);
  ExpectFreshFrom(product, b);
  EXPECT_EQ(product.EminPole, -3);  // the pole ranges of both
  EXPECT_EQ(product.EmaxPole, 4);
  for (uint32_t k = 0; k <= a.NE; k++) ExpectNear(At(product, k), At(a, k) * At(b, k), 1e-15, k);
  ASSERT_EQ(SpectrumQuotient(product, b, &back), 0);
  // The tolerance is wider than for the product because the rounding of two operations adds up.
  for (uint32_t k = 0; k <= a.NE; k++) ExpectNear(At(back, k), At(a, k), 1e-14, k);
  for (SpectraType* s : {&a, &b, &product, &back}) SpectrumFree(s);
}

TEST(SpectraPointwise, ComplexFormsFollowTheComplexArithmetic) {
  const SpectraType s = Lorentzian("s", 0.25, 0.5);
  const Complex16 z{0.7, -1.3};
  SpectraType plus{}, minus{}, over{};
  ASSERT_EQ(SpectrumComplexPlus(z, s, &plus), 0);
  ASSERT_EQ(SpectrumComplexMinus(z, s, &minus), 0);
  ASSERT_EQ(SpectrumComplexOver(z, s, &over), 0);
  for (const SpectraType* r : {&plus, &minus, &over}) ExpectFreshFrom(*r, s);
  for (uint32_t k = 0; k <= s.NE; k++) {
    const Complex16 p = At(s, k);
    EXPECT_EQ(plus.Re[k], p.re + z.re);
    EXPECT_EQ(plus.Im[k], p.im + z.im);
    EXPECT_EQ(minus.Re[k], z.re - p.re);  // z - p, not p - z
    EXPECT_EQ(minus.Im[k], z.im - p.im);
    // Multiplying back by p checks the quotient without a second complex division in the test.
    ExpectNear(At(over, k) * p, z, 1e-15, k);
  }
  // x - p in place keeps everything but the values.
  SpectraType inPlace{};
  // inPlace needs arrays of its own: s must keep its values as the reference for the comparison
  // below.
  ASSERT_EQ(SpectrumAllocate(s, &inPlace), 0);
  CopySpectra(s, &inPlace);
  SpectrumNumberMinus(2.5, &inPlace);
  EXPECT_EQ(inPlace.TailB[0], 1);
  for (uint32_t k = 0; k <= s.NE; k++) {
    EXPECT_EQ(inPlace.Re[k], 2.5 - s.Re[k]);
    EXPECT_EQ(inPlace.Im[k], -s.Im[k]);
  }
  // s is const, so a shallow copy is handed to SpectrumFree. Both records point to the same
  // arrays, so s must not be read or freed after this.
  SpectraType copy = s;
  for (SpectraType* r : {&copy, &plus, &minus, &over, &inPlace}) SpectrumFree(r);
}

TEST(SpectraPointwise, DividingByAZeroPointGivesNonFiniteValues) {
  // Three points at -2, 0 and 2. The middle one is overwritten with zero; the call still reports
  // success, and the division by zero shows only in that point's value.
  SpectraType s = Lorentzian("s", 0, 0, 2);
  s.Re[1] = s.Im[1] = 0;
  SpectraType over{};
  ASSERT_EQ(SpectrumComplexOver(Complex16{1, 0}, s, &over), 0);
  EXPECT_FALSE(std::isfinite(over.Re[1]));
  EXPECT_TRUE(std::isfinite(over.Re[0]));
  SpectrumFree(&s);
  SpectrumFree(&over);
}

TEST(SpectraPointwise, PowersTakeThePrincipalBranchAndCompose) {
  // The constant -0.4 gives real parts of both signs, while the imaginary parts stay negative. The
  // angles therefore lie between -pi and 0, on both sides of -pi/2.
  const SpectraType s = Lorentzian("s", 0.1, -0.4);
  SpectraType root{}, squared{}, cube{}, viaComplex{};
  ASSERT_EQ(SpectrumPowerReal(s, 0.5, &root), 0);
  ExpectFreshFrom(root, s);
  // Squaring the root must return p itself, and the cube must come out the same through the real
  // and the complex exponent.
  ASSERT_EQ(SpectrumPowerReal(root, 2, &squared), 0);
  ASSERT_EQ(SpectrumPowerReal(s, 3, &cube), 0);
  ASSERT_EQ(SpectrumPowerComplex(s, Complex16{3, 0}, &viaComplex), 0);
  for (uint32_t k = 0; k <= s.NE; k++) {
    const Complex16 p = At(s, k);
    EXPECT_GE(root.Re[k], 0) << k;  // half the angle: the right half plane
    // The modulus of the root is the root of the modulus, checked apart from the angle.
    EXPECT_NEAR(std::hypot(root.Re[k], root.Im[k]), std::sqrt(Cabs(p)), 1e-15);
    ExpectNear(At(squared, k), p, 1e-14, k);
    ExpectNear(At(cube, k), p * p * p, 1e-14, k);
    ExpectNear(At(viaComplex, k), p * p * p, 1e-14, k);
  }
  SpectraType copy = s;
  for (SpectraType* r : {&copy, &root, &squared, &cube, &viaComplex}) SpectrumFree(r);
}
