// Super-cell operators and site Fourier transforms: a one-cell operator copied into every cell
// (fermions of all cells first, then the bosons), spectra of a two-cell chain transformed into
// T0 + T1 and T0 - T1, and the total number operator transformed into NCell times itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "TestSupport.h"
#include "core/NumericHelpers.h"
#include "core/Owned.h"
#include "lattice/SuperCellOperators.h"
#include "lattice/TightBindingHamiltonian.h"
#include "lattice/TightBindingModels.h"
#include "lattice/TightBindingSuperCell.h"
#include "operator/FockMatrix.h"
#include "operator/OperatorFixedLength.h"

namespace {

using namespace fock;
using OwnedOperator = Owned<OperatorType, FreeOperator>;

// Builds a row of unit cells along the first axis, cubic with edge 1 and no atoms, so that k_m = 2
// pi m / cells. The cell and its units have to be set before the reciprocal vectors, and those
// before the call that derives the cell count, positions and k vectors. EXPECT is used because
// ASSERT cannot be used in a function that returns a value.
std::unique_ptr<CrystalStructureSuperCellType> Chain(int cells) {
  auto s = std::make_unique<CrystalStructureSuperCellType>();
  const int S[3][3] = {{cells, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  std::memcpy(s->SuperCell, S, sizeof S);
  for (int i = 0; i < 3; i++) s->UnitCell.Cell[i][i] = 1.0;
  s->UnitCell.Units = kUnits2Pi;
  ReciprocalLatticeVector(s->UnitCell.Cell, s->UnitCell.ReciprocalCell, kUnits2Pi);
  EXPECT_EQ(AddAditionalInformationToSuperCell(s.get()), 0);
  return s;
}

TEST(SuperCellOperators, OneCellOperatorInEveryCell) {
  OwnedOperator u(Make(2, 0, 4));
  const Codes n0n1 = Written({Cr(0), Cr(1), An(1), An(0)});
  ASSERT_EQ(Add(u.get(), n0n1, 0.5), 0);
  // A constant term is added on purpose: it belongs to no mode, and the check below wants it
  // absent from the super cell.
  ASSERT_EQ(Add(u.get(), {}, 3.0), 0);
  auto s = Chain(2);
  OwnedOperator out;
  ASSERT_EQ(CreateUSuperCell(*u, out.get(), *s), 0);
  EXPECT_EQ(out->NFermion, 4u);
  EXPECT_EQ(out->NWord, 1u);
  OwnedOperator want(Make(4, 0, 4));
  // Mode m of cell c becomes 2 c + m, so modes 0 and 1 reappear as 2 and 3. Both products pass
  // through normal ordering, which gives the expected operator the same sign convention as the
  // result.
  for (const Codes& c : {n0n1, Written({Cr(2), Cr(3), An(3), An(2)})})
    ASSERT_EQ(OperatorAddLaderNormalOrder(want.get(), c.data(), 4, 0.5, 0, QDetNotOrderedFcFaBcBa), 0);
  const auto got = Terms(*out);
  EXPECT_EQ(got.count(Codes{}), 0u) << "the constant is not copied";
  const auto expected = Terms(*want);
  ASSERT_EQ(got.size(), expected.size());
  for (const auto& term : expected) {
    ASSERT_EQ(got.count(term.first), 1u);
    // Coefficients are compared exactly, since copying a term into another cell involves no
    // arithmetic that could round.
    EXPECT_EQ(got.at(term.first).re, term.second.re);
  }
}

TEST(SuperCellOperators, BosonsFollowAllFermions) {
  OwnedOperator u(Make(2, 1, 2));
  // With two fermions, codes 0 and 1 are fermions and code 2 is the boson.
  ASSERT_EQ(Add(u.get(), {Cr(2)}, 1.0, 0.25), 0);  // b+ with a complex coefficient
  ASSERT_EQ(Add(u.get(), Written({Cr(1), An(0)}), -1.0), 0);
  auto s = Chain(3);
  OwnedOperator out;
  ASSERT_EQ(CreateUSuperCell(*u, out.get(), *s), 0);
  EXPECT_EQ(out->NFermion, 6u);
  EXPECT_EQ(out->NBoson, 3u);
  // The six fermions share one word and each of the three bosons takes a word of its own.
  EXPECT_EQ(out->NWord, 1u + 3u);
  const auto got = Terms(*out);
  for (unsigned cell = 0; cell < 3; cell++) {
    // Bosons start after the fermions of all cells, at 3 x 2 = 6, so cell 2 has its boson at 8
    // while its fermions are 4 and 5.
    const Codes boson = {Cr(6 + cell)};
    ASSERT_EQ(got.count(boson), 1u) << cell;
    EXPECT_EQ(got.at(boson).im, 0.25);
    EXPECT_EQ(got.count(Written({Cr(2 * cell + 1), An(2 * cell)})), 1u) << cell;
  }
}

// Five points from -1 to 1. Re and Im are linear in scale, so spectra add like their scales:
// Spectrum(1) plus Spectrum(2) equals Spectrum(3). The different shapes of Re and Im reveal a
// mix-up of the two. The caller frees the result.
SpectraType Spectrum(double scale) {
  SpectraType templ{};
  templ.NE = 4;
  templ.Emin = -1;
  templ.Emax = 1;
  templ.dE = 0.5;
  SpectraType s{};
  EXPECT_EQ(SpectrumAllocate(templ, &s), 0);
  for (unsigned i = 0; i <= s.NE; i++) {
    s.Re[i] = scale * (i + 1);
    s.Im[i] = -scale * (i * i + 1);
  }
  return s;
}

TEST(SuperCellOperators, SpectraOfATwoCellChain) {
  auto s = Chain(2);
  // At k = pi the neighbouring cell enters with the factor -1, which turns the second transform
  // into a difference.
  ASSERT_NEAR(s->kVector[1][0], M_PI, 1e-14);
  SpectraType spectra[2] = {Spectrum(1.0), Spectrum(3.0)};
  SpectraType T0 = Spectrum(1.0), T1 = Spectrum(2.0);  // T1 = S1 - S0
  // The transform overwrites its input, hence the separate T0 and T1. At i = 1 the imaginary parts
  // are T0 = -2 and T1 = -4, so the results must be -6 and +2.
  ASSERT_EQ(SpectraSiteFourierTransform(*s, spectra), 0);
  for (unsigned i = 0; i <= T0.NE; i++) {
    EXPECT_NEAR(spectra[0].Im[i], T0.Im[i] + T1.Im[i], 1e-12);
    EXPECT_NEAR(spectra[1].Im[i], T0.Im[i] - T1.Im[i], 1e-12);
    EXPECT_NEAR(spectra[1].Re[i], T0.Re[i] - T1.Re[i], 1e-12);
  }
  // One cell: unchanged.
  auto one = Chain(1);
  SpectraType single[1] = {Spectrum(2.0)};
  ASSERT_EQ(SpectraSiteFourierTransform(*one, single), 0);
  for (unsigned i = 0; i <= T0.NE; i++) EXPECT_NEAR(single[0].Im[i], T1.Im[i], 1e-14);
  // Spectra on different grids are refused, nothing changed.
  SpectraType mixed[2] = {Spectrum(1.0), Spectrum(1.0)};
  SpectraType longer{};
  // The template borrows the pointers of mixed[1] for its grid data and owns nothing, so it is not
  // in the list freed below.
  SpectraType templ = mixed[1];
  templ.NE = 6;
  ASSERT_EQ(SpectrumAllocate(templ, &longer), 0);
  // After the swap mixed[1] has the grid with NE = 6 and longer holds the former spectrum; both
  // still need freeing.
  std::swap(mixed[1], longer);
  const std::string printed = CapturedStdout([&] { EXPECT_EQ(SpectraSiteFourierTransform(*s, mixed), 1); });
  EXPECT_NE(printed.find("grid"), std::string::npos);
  // -2 is the input value at i = 1 for scale 1, so the grids were compared before anything was
  // written.
  EXPECT_EQ(mixed[0].Im[1], -2.0);
  for (SpectraType* x : {&spectra[0], &spectra[1], &T0, &T1, &single[0], &mixed[0], &mixed[1], &longer})
    SpectrumFree(x);
}

TEST(SuperCellOperators, TotalNumberOperatorScalesWithTheCellCount) {
  for (int cells : {2, 3, 4}) {
    auto s = Chain(cells);
    OwnedOperator n(Make(static_cast<unsigned>(cells), 0, 2));
    for (int m = 0; m < cells; m++) ASSERT_EQ(Add(n.get(), Written({Cr(m), An(m)}), 1.0), 0);
    OwnedOperator out;
    ASSERT_EQ(OperatorSiteFourierTransform(*s, *n, out.get(), QDetNotOrderedFcFaBcBa), 0);
    const auto terms = Terms(*out);
    for (int a = 0; a < cells; a++)
      for (int b = 0; b < cells; b++) {
        const Codes c = Written({Cr(a), An(b)});
        // A term that is absent counts as zero, so the test accepts both a dropped term and one
        // left with a rounding residue.
        const Complex16 v = terms.count(c) ? terms.at(c) : Complex16{0, 0};
        // The phases are not divided by sqrt(N): summing exp(i (k_b - k_a) m) over the cells gives
        // N when a = b and 0 otherwise. For three cells the diagonal is 3.
        EXPECT_NEAR(v.re, a == b ? cells : 0.0, 1e-12) << cells << " " << a << " " << b;
        EXPECT_NEAR(v.im, 0.0, 1e-12);
      }
  }
}

// The nearest-neighbour hopping t of the square lattice on a super cell, as an operator on one
// mode per cell, goes over into N eps(k_m) on Bloch mode m with eps(k) = 2t (cos k0 + cos k1),
// and nothing off the diagonal: on diagonal super cells and on the tilted one of 5 cells, whose
// phase matrix R_n . k_m is not symmetric.
TEST(SuperCellOperators, SiteFourierTransformDiagonalisesTheHoppingOfTiltedSuperCells) {
  // The determinant is 2 x 2 + 1 x 1 = 5, which gives the five cells; the box has 3 x 2 = 6.
  const int tilted[3][3] = {{2, 1, 0}, {-1, 2, 0}, {0, 0, 1}};
  const int box[3][3] = {{3, 0, 0}, {0, 2, 0}, {0, 0, 1}};
  for (const auto* S : {tilted, box}) {
    TightBindingDef unit, super;
    ASSERT_EQ(CreateOneBandSquareLaticeTightBindingDef(&unit), 0);
    // Takes t from the second hopping the model builder lists, so the test depends on that order.
    const double t = unit.H[1].H.Re[0][0];
    auto s = std::make_unique<CrystalStructureSuperCellType>();
    // S is a pointer to rows here, so the size has to come from the destination array.
    std::memcpy(s->SuperCell, S, sizeof s->SuperCell);
    CrystalStructureCopy(unit.Crystal, s->UnitCell);
    ASSERT_EQ(AddAditionalInformationToSuperCell(s.get()), 0);
    const int N = s->NCell;
    ASSERT_EQ(N, S == tilted ? 5 : 6);
    ASSERT_EQ(CreateTightBindingSuperCell(unit, &super, *s), 0);
    // At k = 0 the operator carries no Bloch phase of its own, and the whole k dependence comes
    // from the site transform.
    const double k0[3] = {0, 0, 0};
    OwnedOperator H, out;
    ASSERT_EQ(CreateHamiltonianOperatorFromTightBindingDef(super, k0, H.get()), 0);
    ASSERT_EQ(OperatorSiteFourierTransform(*s, *H, out.get(), QDetNotOrderedFcFaBcBa), 0);
    const auto terms = Terms(*out);
    for (int a = 0; a < N; a++)
      for (int b = 0; b < N; b++) {
        const Codes c = Written({Cr(a), An(b)});
        const Complex16 v = terms.count(c) ? terms.at(c) : Complex16{0, 0};
        const double* k = s->kVector[a];
        // At k = 0 both cosines are 1, so the expected diagonal is 4 t N: 20 t for the tilted cell
        // and 24 t for the box.
        const double want = a == b ? N * 2 * t * (std::cos(k[0]) + std::cos(k[1])) : 0.0;
        EXPECT_NEAR(v.re, want, 1e-12) << N << " cells, " << a << " " << b;
        EXPECT_NEAR(v.im, 0.0, 1e-12) << N << " cells, " << a << " " << b;
      }
    // The unit cell is a copy with its own atoms, which the unique_ptr does not release, so it is
    // freed apart from the two models.
    FreeCrystalStructureType(&s->UnitCell);
    FreeTightBindingDef(&super);
    FreeTightBindingDef(&unit);
  }
}

TEST(SuperCellOperators, SiteFourierTransformRefusesModesThatDoNotSplitOverTheCells) {
  auto s = Chain(4);
  // Six modes over four cells leave a remainder of two, so no whole number of modes belongs to a
  // cell.
  OwnedOperator six(Make(6, 0, 2)), out;
  std::string printed = CapturedStdout(
      [&] { EXPECT_EQ(OperatorSiteFourierTransform(*s, *six, out.get(), QDetNotOrderedFcFaBcBa), 1); });
  EXPECT_EQ(
      printed,
      "Number of Fermions not a multiple of the number of sites\nError in OperatorSiteFourierTransform\n");
  // Four fermions do split over two cells, so the fermion check passes and the single boson is
  // what triggers the refusal.
  OwnedOperator bosons(Make(4, 1, 2)), out2;
  auto two = Chain(2);
  printed = CapturedStdout(
      [&] { EXPECT_EQ(OperatorSiteFourierTransform(*two, *bosons, out2.get(), QDetNotOrderedFcFaBcBa), 1); });
  EXPECT_EQ(
      printed,
      "Number of Bosons not a multiple of the number of sites\nError in OperatorSiteFourierTransform\n");
}

}  // namespace
