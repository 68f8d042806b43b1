// Spectra as resolvent sums over poles and residues: counting, residues, selection, the three
// resolvents, the point loop on any thread count, and the conversion into a spectrum.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/CompactMatrix.h"
#include "core/CompactMatrixElementwise.h"
#include "core/Owned.h"
#include "spectra/Spectra.h"
#include "spectra/SpectraFromPoles.h"

namespace {

using cplx = std::complex<double>;
using OwnedMatrix = Owned<CompactMatrixType, FreeCompactMatrix>;

// A real or complex matrix of the given rows (imaginary parts im when complex).
void FillMatrix(CompactMatrixType* U, const std::vector<std::vector<double>>& rows, bool complex,
                const std::vector<std::vector<double>>& im = {}) {
  // The dimensions and the IsComplex flag are set before InitCompactMatrix, because the loops
  // below write into the storage it provides. The column count comes from rows[0], so rows must
  // hold at least one row and no later row may be longer than the first.
  U->Ni = static_cast<uint32_t>(rows.size());
  U->Nj = static_cast<uint32_t>(rows[0].size());
  U->IsComplex = complex ? 1 : 0;
  // A failed ASSERT leaves only this helper, not the test that called it, so the caller would go
  // on with an unfilled matrix.
  ASSERT_EQ(InitCompactMatrix(U), 0);
  double* x = static_cast<double*>(U->Data);
  for (size_t i = 0; i < rows.size(); i++)
    for (size_t j = 0; j < rows[i].size(); j++) {
      if (complex) {
        // Complex elements are stored as interleaved real and imaginary doubles, row by row. With
        // Nj = 3, element (1, 2) has index 5, so its parts go to x[10] and x[11]. A real matrix
        // uses one double per element, x[5].
        x[2 * (i * U->Nj + j)] = rows[i][j];
        x[2 * (i * U->Nj + j) + 1] = im.empty() ? 0.0 : im[i][j];
      } else {
        x[i * U->Nj + j] = rows[i][j];
      }
    }
}

// Evenly spaced energies with both ends included and all values zero. The step is (to - from) / (n
// - 1), so Points(-2, 3, 41) steps by 0.125. At least two points are needed, since n = 1 would
// divide by zero.
std::vector<mypoint> Points(double from, double to, int n) {
  std::vector<mypoint> points(n);
  for (int i = 0; i < n; i++) points[i] = mypoint{from + (to - from) * i / (n - 1), Cnum(0, 0)};
  return points;
}

// An orthogonal 3 x 3 matrix (rows are the eigenvectors) from two plane rotations.
std::vector<std::vector<double>> Orthogonal() {
  const double a = 0.7, b = -0.4;
  const std::vector<std::vector<double>> R1 = {
      {std::cos(a), std::sin(a), 0}, {-std::sin(a), std::cos(a), 0}, {0, 0, 1}};
  const std::vector<std::vector<double>> R2 = {
      {1, 0, 0}, {0, std::cos(b), std::sin(b)}, {0, -std::sin(b), std::cos(b)}};
  std::vector<std::vector<double>> Q(3, std::vector<double>(3, 0));
  // The product of two rotations is again orthogonal, so the rows of Q are orthonormal up to
  // rounding and can serve as a full set of eigenvectors. The angles mix all three axes, which
  // leaves the matrices built from Q dense.
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      for (int k = 0; k < 3; k++) Q[i][j] += R1[i][k] * R2[k][j];
  return Q;
}

}  // namespace

TEST(SpectraFromPoles, CountsTheLeadingPolesStrictlyBelowTheCutoff) {
  // A pole equal to the cutoff is not counted: {1, 2, 3} with cutoff 2 gives 1. Counting ends at
  // the first pole that is not below the cutoff, so {1, 5, 2} with cutoff 3 also gives 1, although
  // 2 lies below it.
  struct Case {
    std::vector<double> poles;
    double cutoff;
    unsigned count;
  } cases[] = {{{1, 2, 3}, 2, 1}, {{1, 2, 3}, 10, 3}, {{1, 2, 3}, 1, 0}, {{}, 5, 0}, {{1, 5, 2}, 3, 1}};
  for (const Case& c : cases) EXPECT_EQ(GetNumberOfPolesBelowCutoff(c.poles, c.cutoff), c.count) << c.cutoff;
}

TEST(SpectraFromPoles, ResiduesAreSquaredProjectionsForRealAndComplexMatrices) {
  const std::vector<std::vector<double>> rows = {{1, 2, 0}, {0.5, -1, 3}};
  // The first two matrices hold the same numbers in real and in complex storage and must give
  // identical residues. The third adds imaginary parts, so its residues are squared moduli.
  OwnedMatrix real, complexZero, complexFull;
  FillMatrix(real.get(), rows, false);
  FillMatrix(complexZero.get(), rows, true);
  FillMatrix(complexFull.get(), rows, true, {{0, 1, 0}, {2, 0, 0}});
  const std::vector<double> v = {1, 0.5};  // shorter than a row: only the first columns count
  std::vector<double> a, b, c;
  ASSERT_EQ(CalculateResidues(v, real.get(), 2, a), 0);
  ASSERT_EQ(CalculateResidues(v, complexZero.get(), 2, b), 0);
  ASSERT_EQ(CalculateResidues(v, complexFull.get(), 2, c), 0);
  // Row 0 projects to 1 + 0.5 * 2 = 2, squared 4, and row 1 to 0.5 - 0.5 = 0. The 3 in the last
  // column of row 1 has no partner in v and does not enter. These values are exact in binary, so
  // exact comparison works.
  EXPECT_EQ(a, (std::vector<double>{4, 0}));
  EXPECT_EQ(a, b);
  // row 0: (1 + 0i) + 0.5 (2 + i) = 2 + 0.5i; row 1: (0.5 + 2i) - 0.5 = 2i.
  EXPECT_DOUBLE_EQ(c[0], 4.25);
  EXPECT_DOUBLE_EQ(c[1], 4.0);

  // The 7 is a marker: both refused calls below must leave the output vector as it was. The first
  // asks for 3 residues from a matrix of 2 rows.
  std::vector<double> kept = {7};
  const std::string tooMany =
      CapturedStdout([&] { EXPECT_EQ(CalculateResidues(v, real.get(), 3, kept), 1); });
  EXPECT_EQ(tooMany,
            "error in CalculateResidues: CompactMatrix has wrong dimensions: Ni = 2 Nj = 3\n v.size = 2\t "
            "Nresidues = 3\n");
  // One residue is within the two rows, so here it is the length of the vector, 4 against 3
  // columns, that causes the refusal.
  const std::vector<double> longV = {1, 1, 1, 1};
  Quietly([&] { EXPECT_EQ(CalculateResidues(longV, real.get(), 1, kept), 1); });
  EXPECT_EQ(kept, std::vector<double>{7});
}

TEST(SpectraFromPoles, SelectionKeepsResiduesStrictlyAboveTheThreshold) {
  std::vector<double> poles, residues;
  // Pole 2 has residue exactly 0 and drops out even at threshold 0. Poles and residues are kept in
  // pairs, so pole 3 still goes with 0.25.
  ASSERT_EQ(SelectDominantResiduesAndPoles({1, 2, 3, 4}, {0.5, 0, 0.25, 1}, 0, poles, residues), 0);
  EXPECT_EQ(poles, (std::vector<double>{1, 3, 4}));
  EXPECT_EQ(residues, (std::vector<double>{0.5, 0.25, 1}));
  poles.clear();
  residues.clear();
  ASSERT_EQ(SelectDominantResiduesAndPoles({1, 2, 3, 4}, {0.5, 0, 0.25, 1}, 0.5, poles, residues), 0);
  EXPECT_EQ(poles, std::vector<double>{4});  // a residue equal to the threshold is dropped
  const std::string text = CapturedStdout([&] {
    EXPECT_EQ(SelectDominantResiduesAndPoles({1}, {1, 2}, 0, poles, residues), 1);
  });
  EXPECT_EQ(text, "error in SelectDominantResiduesAndPoles: poles.size() = 1 < 2 = residues.size()\n");
  // The refused call leaves the single pole selected before it in place.
  EXPECT_EQ(poles.size(), 1u);
}

TEST(SpectraFromPoles, ResolventsSumThePolesAndRefuseMissingData) {
  const Complex16 z = Cnum(0.5, 0.1);
  const cplx zz(0.5, 0.1);
  const cplx want = 2.0 / (zz - 1.0) + 0.5 / (zz + 1.0);
  // There may be more poles than residues: the pole at 7 has no residue and adds nothing to the
  // sum. The reverse, more residues than poles, is refused below.
  const Complex16 plain = Resolvent(z, {1, -1, 7}, {2, 0.5});
  EXPECT_NEAR(plain.re, want.real(), 1e-14);
  EXPECT_NEAR(plain.im, want.imag(), 1e-14);

  const cplx s0(0.2, -0.3), s1(-0.1, -0.05);
  const cplx wantS = 2.0 / (zz - 1.0 - s0) + 0.5 / (zz + 1.0 - s1);
  // Each self-energy is subtracted in the denominator of the pole with the same index, giving r /
  // (z - p - sigma).
  const Complex16 withS = Resolvent(z, {1, -1}, {2, 0.5}, {Cnum(0.2, -0.3), Cnum(-0.1, -0.05)});
  EXPECT_NEAR(withS.re, wantS.real(), 1e-14);
  EXPECT_NEAR(withS.im, wantS.imag(), 1e-14);

  // Point lists: only the imaginary part counts, and the real parts read are cleared.
  std::vector<std::vector<mypoint>> lists = {{{0, Cnum(9, 9)}, {0, Cnum(0.2, -0.3)}},
                                             {{0, Cnum(9, 9)}, {0, Cnum(-0.1, -0.05)}}};
  const cplx wantL = 2.0 / (zz - 1.0 - cplx(0, -0.3)) + 0.5 / (zz + 1.0 - cplx(0, -0.05));
  // The last argument selects the point read from every list, here index 1.
  const Complex16 withL = Resolvent(z, {1, -1}, {2, 0.5}, lists, 1);
  EXPECT_NEAR(withL.re, wantL.real(), 1e-14);
  EXPECT_NEAR(withL.im, wantL.imag(), 1e-14);
  EXPECT_EQ(lists[0][1].Value.re, 0.0);
  EXPECT_EQ(lists[1][1].Value.re, 0.0);
  // Entry 0 was not the selected point, so it keeps its real part. The lists are changed by the
  // call, which matters to a caller who wants to use them again.
  EXPECT_EQ(lists[0][0].Value.re, 9.0);

  // Each entry pairs a call with the exact text it must print. The lambdas hold z and lists by
  // reference, so the table must not outlive them.
  struct Refusal {
    std::function<Complex16()> call;
    const char* text;
  } refusals[] = {
      {[&] {
         return Resolvent(z, {1}, {1, 2});
       },
       "error in Resolvent: poles.size() = 1 < 2 = residues.size()\n"},
      {[&] {
         return Resolvent(z, {1, 2}, {1, 2}, {Cnum(0, 0)});
       },
       "error in Resolvent: poles.size() = 2 < 2 = residues.size() !+ 1 > selfenergy.size()\n"},
      {[&] {
         return Resolvent(z, {1, 2, 3}, {1, 2}, lists, 0);
       },
       "error in Resolvent: poles.size() = 3 < 2 = residues.size() !+ 2 = selfenergy.size()\n"},
      {[&] {
         return Resolvent(z, {1, 2}, {1, 2}, lists, 2);
       },
       "error in Resolvent: self-energy list 0 has no point 2\n"},
  };
  for (const Refusal& r : refusals) {
    // Starting from 1 + 1i shows that the zero comes from the refused call and is not just the
    // initial value.
    Complex16 got = Cnum(1, 1);
    EXPECT_EQ(CapturedStdout([&] { got = r.call(); }), r.text);
    EXPECT_EQ(got.re, 0.0);
    EXPECT_EQ(got.im, 0.0);
  }
}

TEST(SpectraFromPoles, SinglePoleAtItsEnergyIsMinusTwoResidueOverGammaI) {
  OwnedMatrix U;
  FillMatrix(U.get(), {{0.5}}, false);  // residue r = 0.25 for v = (1)
  // The starting values of 5 must be overwritten, not added to. The last point at 2.0 lies above
  // the pole at 1.0, which is what keeps that pole in the sum.
  std::vector<mypoint> points = {{0.3, Cnum(5, 5)}, {1.0, Cnum(5, 5)}, {2.0, Cnum(5, 5)}};
  ASSERT_EQ(PlotSpectrumFromPoles(0, 0.2, 0, {1.0}, {1.0}, U.get(), points), 0);
  EXPECT_NEAR(points[1].Value.re, 0.0, 1e-15);
  // At the pole's own energy the denominator is i Gamma / 2 = 0.1i, so the value is 0.25 / 0.1i =
  // -2.5i.
  EXPECT_NEAR(points[1].Value.im, -10 * 0.25, 1e-14);
  EXPECT_EQ(points[1].Energy, 1.0);

  // A shift moves the line; adding twice doubles every value.
  std::vector<mypoint> shifted = {{1.5, Cnum(0, 0)}, {3.0, Cnum(0, 0)}};
  // With shift 0.5 the pole at 1.0 appears at energy 1.5. This function adds to what the points
  // already hold, so they have to start at zero.
  ASSERT_EQ(CalcSpectrumFromPolesAdd(0, 0.2, 0.5, {1.0}, {1.0}, U.get(), shifted), 0);
  EXPECT_NEAR(shifted[0].Value.im, -2.5, 1e-14);
  const std::vector<mypoint> once = shifted;
  ASSERT_EQ(CalcSpectrumFromPolesAdd(0, 0.2, 0.5, {1.0}, {1.0}, U.get(), shifted), 0);
  for (size_t m = 0; m < shifted.size(); m++) {
    EXPECT_DOUBLE_EQ(shifted[m].Value.re, 2 * once[m].Value.re);
    EXPECT_DOUBLE_EQ(shifted[m].Value.im, 2 * once[m].Value.im);
  }

  // A pole at or above the last point's energy is left out.
  std::vector<mypoint> below = {{0.0, Cnum(5, 5)}, {1.0, Cnum(5, 5)}};
  ASSERT_EQ(PlotSpectrumFromPoles(0, 0.2, 0, {1.0}, {1.0}, U.get(), below), 0);
  // The pole at 1.0 equals the last energy and is dropped. The result is then zero, and the old 5
  // is still replaced.
  EXPECT_EQ(below[1].Value.im, 0.0);
  // An empty point list has no last energy to compare with; it is accepted as a success, not an
  // error.
  std::vector<mypoint> none;
  EXPECT_EQ(PlotSpectrumFromPoles(0, 0.2, 0, {1.0}, {1.0}, U.get(), none), 0);
}

TEST(SpectraFromPoles, PoleSumOfAnEigenDecompositionIsTheResolventOfTheMatrix) {
  const std::vector<double> poles = {-1.0, 0.25, 2.0};
  // The residue of pole j is the square of row j times v, so the pole sum equals v^T (z - H)^-1 v.
  // The loop below computes that form directly from the matrix, without using residues.
  const std::vector<std::vector<double>> Q = Orthogonal();  // row j: eigenvector j
  const std::vector<double> v = {0.3, -0.8, 0.5};
  const double Gamma = 0.3;
  OwnedMatrix U;
  FillMatrix(U.get(), Q, false);
  std::vector<mypoint> points = Points(-2, 3, 41);
  ASSERT_EQ(PlotSpectrumFromPoles(-1, Gamma, 0, poles, v, U.get(), points), 0);
  for (const mypoint& p : points) {
    // (z - H)^-1 with H = Q^T diag(poles) Q, by LAPACK.
    OwnedMatrix X;
    X->Ni = X->Nj = 3;
    X->IsComplex = 1;
    ASSERT_EQ(InitCompactMatrix(X.get()), 0);
    double* x = static_cast<double*>(X->Data);
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) {
        double h = 0;
        for (int k = 0; k < 3; k++) h += Q[k][i] * poles[k] * Q[k][j];
        // X is filled with z - H, where z = E + i Gamma / 2. The imaginary part sits only on the
        // diagonal because H is real. Gamma is a full width, hence the half.
        x[2 * (i * 3 + j)] = (i == j ? p.Energy : 0) - h;
        x[2 * (i * 3 + j) + 1] = i == j ? Gamma / 2 : 0;
      }
    // The inverse replaces the contents of X, so x points to elements of (z - H)^-1 from here on.
    ASSERT_EQ(CompactMatrixInverse(X.get()), 0.0);
    cplx want = 0;
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) want += v[i] * cplx(x[2 * (i * 3 + j)], x[2 * (i * 3 + j) + 1]) * v[j];
    EXPECT_NEAR(p.Value.re, want.real(), 1e-12) << p.Energy;
    EXPECT_NEAR(p.Value.im, want.imag(), 1e-12) << p.Energy;
  }
}

TEST(SpectraFromPoles, SelfEnergyPerPoleWidensTheLines) {
  // A self-energy -i g on every pole adds 2g to the full width.
  OwnedMatrix U;
  FillMatrix(U.get(), Orthogonal(), false);
  const std::vector<double> poles = {-1.0, 0.25, 2.0}, v = {0.3, -0.8, 0.5};
  std::vector<mypoint> plain = Points(-2, 3, 11), dressed = plain;
  ASSERT_EQ(PlotSpectrumFromPoles(0, 0.5, 0, poles, v, U.get(), plain), 0);
  // The outer index is the energy point and the inner one the pole: 11 lists of 3. With g = 0.1
  // the half width is 0.3 / 2 + 0.1 = 0.25, the same as for the plain spectrum of width 0.5.
  const std::vector<std::vector<Complex16>> sigma(11, std::vector<Complex16>(3, Cnum(0, -0.1)));
  ASSERT_EQ(PlotSpectrumFromPoles(0, 0.3, 0, poles, v, U.get(), dressed, sigma), 0);
  for (size_t m = 0; m < plain.size(); m++) {
    EXPECT_NEAR(dressed[m].Value.re, plain[m].Value.re, 1e-13);
    EXPECT_NEAR(dressed[m].Value.im, plain[m].Value.im, 1e-13);
  }
  // Too few lists, or a list shorter than the kept poles, is refused with the values untouched.
  std::vector<mypoint> untouched = Points(-2, 3, 11);
  const std::vector<std::vector<Complex16>> fewLists(10, std::vector<Complex16>(3));
  const std::vector<std::vector<Complex16>> shortList(11, std::vector<Complex16>(2));
  Quietly([&] {
    EXPECT_EQ(PlotSpectrumFromPoles(0, 0.3, 0, poles, v, U.get(), untouched, fewLists), 1);
    EXPECT_EQ(PlotSpectrumFromPoles(0, 0.3, 0, poles, v, U.get(), untouched, shortList), 1);
  });
  for (const mypoint& p : untouched) EXPECT_EQ(p.Value.im, 0.0);
}

TEST(SpectraFromPoles, ThreadCountDoesNotChangeTheSpectrum) {
  OwnedMatrix U;
  FillMatrix(U.get(), Orthogonal(), true);
  const std::vector<double> poles = {-1.0, 0.25, 2.0}, v = {0.3, -0.8, 0.5};
  // Each run builds its own zeroed points. Reusing them would add the second spectrum to the
  // first, since the function accumulates.
  auto run = [&](int threads) {
    omp_set_num_threads(threads);
    std::vector<mypoint> points = Points(-3, 3, 1001);
    EXPECT_EQ(CalcSpectrumFromPolesAdd(0, 0.1, 0.2, poles, v, U.get(), points), 0);
    return points;
  };
  // The thread setting outlives this test, so the previous value is read before the runs and put
  // back after them.
  const int threads = omp_get_max_threads();
  const std::vector<mypoint> one = run(1), four = run(4);
  omp_set_num_threads(threads);
  for (size_t m = 0; m < one.size(); m++) {
    // The tolerance is relative, so weak tails are held to the same accuracy as the peaks. The
    // 1e-300 keeps it above zero where the value itself is zero.
    EXPECT_NEAR(one[m].Value.re, four[m].Value.re, 1e-12 * std::fabs(one[m].Value.re) + 1e-300);
    EXPECT_NEAR(one[m].Value.im, four[m].Value.im, 1e-12 * std::fabs(one[m].Value.im) + 1e-300);
  }
}

TEST(SpectraFromPoles, ConvertSpectrumCopiesValuesAndClearsTheMoments) {
  SpectraType templ{};
  // NE counts intervals, so NE = 2 means three stored values, at -1, 0 and 1. The fourth point in
  // the list below is surplus and is ignored.
  templ.NE = 2;
  templ.Emin = -1;
  templ.Emax = 1;
  templ.dE = 1;
  SpectraType s{};
  ASSERT_EQ(SpectrumAllocate(templ, &s), 0);
  const std::vector<mypoint> points = {
      {-1, Cnum(1, -1)}, {0, Cnum(2, -2)}, {1, Cnum(3, -3)}, {2, Cnum(4, 4)}};
  ASSERT_EQ(ConvertSpectrum(&s, points), 0);
  EXPECT_EQ(s.Re[2], 3.0);
  EXPECT_EQ(s.Im[0], -1.0);
  EXPECT_EQ(s.Emin, -1.0);
  EXPECT_EQ(s.Emax, 1.0);
  EXPECT_EQ(s.dE, 1.0);
  // The moments and tails are set to NaN, which marks them as not computed. NaN is unequal to
  // itself, so the test has to use isnan.
  EXPECT_TRUE(std::isnan(s.ZerothMoment));
  EXPECT_TRUE(std::isnan(s.FirstMoment));
  for (int k = 0; k < 5; k++) EXPECT_TRUE(std::isnan(s.TailA[k]) && std::isnan(s.TailB[k]));
  const std::vector<mypoint> shortList(points.begin(), points.begin() + 2);
  // Two points are too few for three values. The 42 shows that the refusal comes before anything
  // is written.
  s.Re[0] = 42;
  Quietly([&] { EXPECT_EQ(ConvertSpectrum(&s, shortList), 1); });
  EXPECT_EQ(s.Re[0], 42.0);
  SpectrumFree(&s);
}

TEST(SpectraFromPoles, PrintMySpectrumWritesOneLinePerPoint) {
  const std::string text = CapturedStdout([] { PrintMySpectrum({{0.5, Cnum(1, -2)}}); });
  EXPECT_EQ(text, "Spectrum : \n5.000000000000E-01\t1.000000000000E+00\t-2.000000000000E+00\n");
}
