// Spectra records: allocation and copies own their values; the arithmetic combines values
// point by point and keeps moments and tails finite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "TestSupport.h"
#include "spectra/Spectra.h"

namespace {

// A spectrum on [emin, emax] with NE intervals, Re(i) = re0 + i, Im(i) = -(im0 + i).
SpectraType MakeSpectrum(uint32_t NE, double re0, double im0, double emin = -1, double emax = 1) {
  // The values differ from point to point, so a mixed-up index shows. With re0 = im0 = 1, point 2
  // holds 3 - 3i.
  SpectraType s{};
  std::snprintf(s.Name, sizeof(s.Name), "test %u", NE);
  s.NE = NE;
  s.Emin = emin;
  s.Emax = emax;
  // NE = 0 means a single point: the step is 0 instead of a division by zero, and the loop below
  // still fills Re[0] and Im[0].
  s.dE = NE ? (emax - emin) / NE : 0;
  s.EminPole = -0.5;
  s.EmaxPole = 0.5;
  s.Gamma = 0.1;
  s.ResonantEnergy = NAN;
  // Template and output are the same record; moments and tail come back as zero, so tests set them
  // after this helper.
  EXPECT_EQ(SpectrumAllocate(s, &s), 0);
  for (uint32_t i = 0; i <= NE; i++) {
    s.Re[i] = re0 + i;
    s.Im[i] = -(im0 + i);
  }
  return s;
}

}  // namespace

TEST(Spectra, AllocateFromItselfKeepsGridAndGivesZeroedArrays) {
  // The record is both template and output. The grid, the name, Gamma and the resonant energy must
  // survive, while the moment 7 and the tail 3 are set so that their reset to zero can be seen.
  SpectraType s{};
  std::strcpy(s.Name, "Spectrum 0");
  s.NE = 4;
  s.Emin = -2;
  s.Emax = 2;
  s.dE = 1;
  s.Gamma = 0.3;
  s.ZerothMoment = 7;
  s.TailB[0] = 3;
  s.ResonantEnergy = 530;
  ASSERT_EQ(SpectrumAllocate(s, &s), 0);
  EXPECT_STREQ(s.Name, "Spectrum 0");
  EXPECT_EQ(s.NE, 4u);
  EXPECT_EQ(s.Emin, -2);
  EXPECT_EQ(s.Gamma, 0.3);
  EXPECT_EQ(s.ResonantEnergy, 530);
  EXPECT_EQ(s.ZerothMoment, 0);
  EXPECT_EQ(s.TailB[0], 0);
  // NE counts intervals, so the arrays hold NE + 1 = 5 values.
  for (int i = 0; i <= 4; i++) EXPECT_EQ(s.Re[i] + s.Im[i], 0);
  SpectrumFree(&s);
  // Freeing also resets the record: the null pointers are what a second release finds, and NE = 0
  // no longer describes the old grid.
  EXPECT_EQ(s.Re, nullptr);
  EXPECT_EQ(s.NE, 0u);
  EXPECT_TRUE(std::isnan(s.ResonantEnergy));
  SpectrumFree(&s);  // freeing twice is harmless
}

TEST(Spectra, ArrayCopyIsDeep) {
  // Built by hand with new[] and strdup, so it is taken apart by hand at the end with delete[] and
  // free.
  SpectraTypeArray a{2, new SpectraType[2], strdup("group")};
  a.Spectra[0] = MakeSpectrum(3, 1, 1);
  a.Spectra[1] = MakeSpectrum(5, 2, 2);
  a.Spectra[1].TailB[0] = 1.5;
  SpectraTypeArray b{};
  ASSERT_EQ(CopySpectraArray(&a, &b), 0);
  ASSERT_EQ(b.N, 2u);
  EXPECT_STREQ(b.Name, "group");
  // Equal text at another address: each array owns its name and can release it alone.
  EXPECT_NE(b.Name, a.Name);
  EXPECT_EQ(b.Spectra[1].NE, 5u);
  EXPECT_EQ(b.Spectra[1].TailB[0], 1.5);
  EXPECT_STREQ(b.Spectra[1].Name, "test 5");
  for (uint32_t i = 0; i <= 5; i++) EXPECT_EQ(b.Spectra[1].Im[i], a.Spectra[1].Im[i]);
  // A write to the copy must not reach the source, which still holds re0 + 0 = 1.
  b.Spectra[0].Re[0] = 99;
  EXPECT_EQ(a.Spectra[0].Re[0], 1);
  FreeSpectraTypeArray(&b);
  // The second call must find nothing left to release.
  FreeSpectraTypeArray(&b);
  for (int k = 0; k < 2; k++) SpectrumFree(&a.Spectra[k]);
  delete[] a.Spectra;
  std::free(a.Name);
}

TEST(Spectra, ScalarMultiplyScalesWeightWithModulus) {
  SpectraType s = MakeSpectrum(2, 1, 1);
  s.ZerothMoment = -4;
  s.TailB[0] = 2;
  // The factor -1 has modulus 1, so the weight 2 * 2 = 4 and the zeroth moment stay as they are
  // although the values change sign.
  SpectraScalarMultiply(&s, -1, 0);
  EXPECT_EQ(s.Re[2], -3);
  EXPECT_EQ(s.Im[2], 3);
  EXPECT_EQ(s.ZerothMoment, -4);
  EXPECT_EQ(s.TailB[0], 2);
  // By 2i: (Re + i Im) 2i = -2 Im + 2i Re; the weight doubles.
  SpectraScalarMultiply(&s, 0, 2);
  EXPECT_EQ(s.Re[2], -6);
  EXPECT_EQ(s.Im[2], -6);
  // TailB[0] is the root of the weight: the weight goes from 4 to 4 * 2 = 8, so TailB[0] itself
  // grows by sqrt(2).
  EXPECT_DOUBLE_EQ(s.TailB[0] * s.TailB[0], 8);
  SpectraScalarAdd(&s, 1, -1);
  // Re[0] began as 1, Im[0] as -1. The factor -1 gives -1 + i, the factor 2i gives -2 - 2i, and
  // the added real part 1 leaves -1.
  EXPECT_EQ(s.Re[0], 2 * -1 + 1);
  SpectrumFree(&s);
}

TEST(Spectra, AddMultipliedCombinesWeights) {
  struct Case {
    double re, im, wa, wb, weight;
  } cases[] = {
      {1, 0, 4, 9, 13},  // weights add
      {0, 1, 4, 9, 4},   // a purely imaginary factor adds no weight
      {-1, 0, 4, 9, 0},  // more weight removed than held: none left, not NaN
      {-1, 0, 9, 4, 5},
  };
  // The new weight is wa + re * wb, cut off at zero: 4 + 9 = 13, 4 + 0 = 4, 4 - 9 gives 0, and 9 -
  // 4 = 5. TailB[0] holds its root, hence the square roots going in and the square in the check.
  for (const Case& c : cases) {
    SpectraType a = MakeSpectrum(2, 1, 1), b = MakeSpectrum(2, 10, 10);
    a.TailB[0] = std::sqrt(c.wa);
    b.TailB[0] = std::sqrt(c.wb);
    b.EminPole = -2;
    ASSERT_EQ(AddMultipliedSpectra(&a, b, c.re, c.im), 0);
    EXPECT_NEAR(a.TailB[0] * a.TailB[0], c.weight, 1e-12) << c.re << " " << c.im;
    // The pole range grows to cover both spectra: the lower of -0.5 and -2.
    EXPECT_EQ(a.EminPole, -2);
    // Point 1: A = 2 - 2i, B = 11 - 11i.
    EXPECT_DOUBLE_EQ(a.Re[1], 2 + c.re * 11 + c.im * 11);
    // (re + i im)(11 - 11i) has the imaginary part 11 im - 11 re. For the factor i the sum at
    // point 1 is 13 + 9i.
    EXPECT_DOUBLE_EQ(a.Im[1], -2 - c.re * 11 + c.im * 11);
    SpectrumFree(&a);
    SpectrumFree(&b);
  }
}

TEST(Spectra, SubtractionLeavesNoNaN) {
  // Equal spectra cancel completely, so a first moment weighted by the zeroth moments would be
  // 0/0; it has to come out as 0.
  SpectraType a = MakeSpectrum(3, 1, 1), b = MakeSpectrum(3, 1, 1);
  a.ZerothMoment = b.ZerothMoment = -2;
  a.FirstMoment = b.FirstMoment = 0.3;
  a.TailB[0] = b.TailB[0] = std::sqrt(2);
  ASSERT_EQ(SubtractSpectra(&a, b), 0);
  for (uint32_t i = 0; i <= 3; i++) EXPECT_EQ(a.Re[i] * a.Re[i] + a.Im[i] * a.Im[i], 0);
  EXPECT_EQ(a.ZerothMoment, 0);
  EXPECT_EQ(a.FirstMoment, 0);
  // When the whole weight cancels, a keeps its former b0 rather than dropping to 0.
  EXPECT_EQ(a.TailB[0], std::sqrt(2));
  // A larger spectrum taken away: the tail keeps a finite b0.
  b.TailB[0] = 5;
  // The weights would give 2 - 25, which has no real root.
  ASSERT_EQ(SubtractSpectra(&a, b), 0);
  EXPECT_TRUE(std::isfinite(a.TailB[0]));
  a.TailB[0] = 3;
  b.TailB[0] = -2;  // compared as weights: 9 - 4
  SubtractSpectra(&a, b);
  EXPECT_DOUBLE_EQ(a.TailB[0], std::sqrt(5));
  SpectrumFree(&a);
  SpectrumFree(&b);
}

TEST(Spectra, AverageChangesBothAndWeighsFirstMoments) {
  // Both arguments are outputs, so some checks read a and others b. Re is the mean of 1 + i and 3
  // + i, Im the mean of -(1 + i) and -(5 + i).
  SpectraType a = MakeSpectrum(2, 1, 1), b = MakeSpectrum(2, 3, 5);
  a.ZerothMoment = -1;
  b.ZerothMoment = -3;
  a.FirstMoment = 1;
  b.FirstMoment = 2;
  b.EmaxPole = 4;
  ASSERT_EQ(AvverageSpectra(&a, &b), 0);
  for (uint32_t i = 0; i <= 2; i++) {
    EXPECT_EQ(a.Re[i], 2.0 + i);
    EXPECT_EQ(b.Im[i], -(3.0 + i));
  }
  EXPECT_EQ(b.ZerothMoment, -2);
  // Each first moment counts with its zeroth moment: (-1 * 1 - 3 * 2) / -4 = 1.75, where the plain
  // mean would be 1.5.
  EXPECT_DOUBLE_EQ(a.FirstMoment, (1 * 1 + 3 * 2) / 4.0);
  // The widest range of the two: EmaxPole comes from b, and EminPole is the same in both.
  EXPECT_EQ(a.EmaxPole, 4);
  EXPECT_EQ(b.EminPole, -0.5);
  // Opposite weights: no total to divide by, the plain mean stands in.
  a.ZerothMoment = 1;
  b.ZerothMoment = -1;
  a.FirstMoment = 1;
  b.FirstMoment = 3;
  AvverageSpectra(&a, &b);
  EXPECT_EQ(a.FirstMoment, 2);
  EXPECT_EQ(b.FirstMoment, 2);
  SpectrumFree(&a);
  SpectrumFree(&b);
}

TEST(Spectra, MixKeepsAAtOneAndStaysFinite) {
  // The mixture is x a + (1 - x) b, written into a. At x = 1 the values of a stay, but the pole
  // range is still widened to that of b.
  SpectraType a = MakeSpectrum(2, 1, 1), b = MakeSpectrum(2, 3, 5);
  b.EminPole = -3;
  b.ZerothMoment = -1;
  b.FirstMoment = 2;
  ASSERT_EQ(MixSpectra(&a, b, 1.0), 0);
  EXPECT_EQ(a.Re[2], 3);
  EXPECT_EQ(a.EminPole, -3);
  // a holds no weight and x = 1: the mixed weight is zero, the first moment stays finite.
  EXPECT_EQ(a.ZerothMoment, 0);
  EXPECT_EQ(a.FirstMoment, 0);
  ASSERT_EQ(MixSpectra(&a, b, 0.25), 0);
  // Point 1 holds 2 in a and 4 in b, which gives 3.5. As a has no weight, b alone sets the first
  // moment: (-0.75 * 2) / -0.75 = 2.
  EXPECT_DOUBLE_EQ(a.Re[1], 0.25 * 2 + 0.75 * 4);
  EXPECT_DOUBLE_EQ(a.ZerothMoment, -0.75);
  EXPECT_DOUBLE_EQ(a.FirstMoment, 2);
  SpectrumFree(&a);
  SpectrumFree(&b);
}

TEST(Spectra, MismatchedGridsAreRefusedOrWarned) {
  // b differs in the number of points, which is refused. c has the count of a but another upper
  // end and Gamma, which gives a warning while the sum is still formed.
  SpectraType a = MakeSpectrum(2, 1, 1), b = MakeSpectrum(3, 1, 1), c = MakeSpectrum(2, 0, 0, -1, 2);
  c.Gamma = 0.5;
  // The inner check tests the return value, the outer one the printed text.
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(AvverageSpectra(&a, &b), 1); }),
            "Average Spectra failed A.N=2 B.N=3\n");
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(MixSpectra(&a, b, 0.5), 1); }),
            "Mix Spectra failed A.N=2 B.N=3\n");
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(SubtractSpectra(&a, b), 1); }),
            "Mix Spectra failed A.N=2 B.N=3\n");
  // None of the three refused calls may have touched the values of a.
  EXPECT_EQ(a.Re[0], 1);
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(AddMultipliedSpectra(&a, c, 1, 0), 0); }),
            "Warning in Mix Spectra A.Emax=1.000000 B.Emax=2.000000\n"
            "Warning in Mix Spectra A.Gamma=0.100000 B.Gamma=0.500000\n");
  EXPECT_EQ(a.Re[0], 1);  // c's values are zero at point 0
  // Both have NE = 0, and freeing leaves NE at 0, so the comparison of counts lets this pair
  // through. Only a check for the values themselves can refuse it.
  SpectraType freed = MakeSpectrum(0, 1, 1), empty = MakeSpectrum(0, 1, 1);
  SpectrumFree(&empty);
  // A released spectrum: refused, no crash.
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(AddMultipliedSpectra(&freed, empty, 1, 0), 1); }),
            "Mix Spectra failed: a spectrum holds no values\n");
  SpectrumFree(&a);
  SpectrumFree(&b);
  SpectrumFree(&c);
  SpectrumFree(&freed);
}

TEST(Spectra, SafeAddToleratesRoundingOnly) {
  // The lower ends 0 and 1e-17 differ by far less than the rounding of a grid that reaches to 10,
  // so they count as equal and the sum 1 + 1 is formed.
  SpectraType a = MakeSpectrum(2, 1, 1, 0, 10), b = MakeSpectrum(2, 1, 1, 1e-17, 10);
  EXPECT_EQ(SafeAddMultipliedSpectra(&a, b, 1, 0), 0);
  EXPECT_EQ(a.Re[0], 2);
  // A shift of 1e-6 is a different grid: the call reports both ends and leaves a at 2.
  b.Emin = 1e-6;
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(SafeAddMultipliedSpectra(&a, b, 1, 0), 1); }),
            "Still to do: SafeAddMultipliedSpectra\n"
            "A.N=2 B.N=2\n"
            "A.Emin= 0.000000000000000E+00 B.Emin= 1.000000000000000E-06\n"
            "A.Emax= 1.000000000000000E+01 B.Emax= 1.000000000000000E+01\n");
  EXPECT_EQ(a.Re[0], 2);
  SpectrumFree(&a);
  SpectrumFree(&b);
}

TEST(Spectra, SinglePointAndZeroAndError) {
  // Single-point spectra have the step 0, and the sum must work without it: 2 + 2 * 1 = 4 and -3 -
  // 2 * 1 = -5.
  SpectraType a = MakeSpectrum(0, 2, 3), b = MakeSpectrum(0, 1, 1);
  AddMultipliedSpectra(&a, b, 2, 0);
  EXPECT_EQ(a.Re[0], 4);
  EXPECT_EQ(a.Im[0], -5);
  // The step is 1, and the real parts run from 0 to 4. They do not enter the error: their squares
  // would add 30 to the 55 below.
  SpectraType c = MakeSpectrum(4, 0, 1, 0, 4), d = MakeSpectrum(4, 0, 1, 0, 4);
  SetSpectraToZero(&d);
  // |Im| = 1..5 against zero: sqrt(dE (1 + 4 + 9 + 16 + 25)).
  EXPECT_DOUBLE_EQ(CalcualteError(c, d), std::sqrt(55.0));
  // An error is a root and so not negative, which leaves -1 free to signal grids that do not
  // match.
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(CalcualteError(c, a), -1.0); }),
            "CalcualteError failed A.N=4 B.N=0\n");
  // The contents change places while the records stay where they are, and the first argument is
  // returned. Each record then owns the other's arrays, so freeing all four still releases every
  // array once.
  SpectraType* first = SwapSpectra(&a, &c);
  EXPECT_EQ(first, &a);
  EXPECT_EQ(a.NE, 4u);
  EXPECT_EQ(c.Re[0], 4);
  for (SpectraType* s : {&a, &b, &c, &d}) SpectrumFree(s);
}
