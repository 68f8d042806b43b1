// Super cells, tight-binding super cells, rotations and open clusters: counts and phase sums of
// the cells and k vectors, band folding, invariance of spectra under rotation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/CompactMatrix.h"
#include "core/MatrixEigen.h"
#include "core/NumericHelpers.h"
#include "lattice/ClusterHamiltonian.h"
#include "lattice/CrystalStructureSuperCell.h"
#include "lattice/LatticeTestSupport.h"
#include "lattice/TightBindingHamiltonian.h"
#include "lattice/TightBindingModels.h"
#include "lattice/TightBindingRotation.h"
#include "lattice/TightBindingSuperCell.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Prepares a cubic unit cell of edge 1 with the rows of S, but leaves deriving the cells to the
// caller, so that tests can check that call's status on bad input too. The units bit decides
// whether the reciprocal vectors carry the factor 2 pi. As a parameter S is a pointer, so the copy
// size is taken from the member array.
std::unique_ptr<CrystalStructureSuperCellType> SuperOf(const int S[3][3], int units) {
  auto s = std::make_unique<CrystalStructureSuperCellType>();
  std::memcpy(s->SuperCell, S, sizeof s->SuperCell);
  for (int i = 0; i < 3; i++) s->UnitCell.Cell[i][i] = 1.0;
  s->UnitCell.Units = units;
  ReciprocalLatticeVector(s->UnitCell.Cell, s->UnitCell.ReciprocalCell, units & kUnits2Pi);
  return s;
}

// Returns the eigenvalues of the Bloch matrix at k in ascending order, one per row of the matrix.
// Both matrices are released here, so the caller has just the vector to deal with.
std::vector<double> Spectrum(const TightBindingDef& tb, const double* k) {
  MatrixType H, V;
  CreateHamiltonianFromTightBindingDef(tb, k, &H);
  // Hermitian part: the builders add no conjugate, the models list both directions.
  std::vector<double> E(H.Ni);
  EXPECT_EQ(Eigensystem(H, &V, E.data()), 0);
  FreeMatrix(&H);
  FreeMatrix(&V);
  std::sort(E.begin(), E.end());
  return E;
}

// Works on copies and sorts both, since a folded list is joined from several k vectors and is not
// ordered as a whole. The size check comes first because the loop indexes b by the length of a.
void ExpectSameSpectrum(std::vector<double> a, std::vector<double> b) {
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); i++) EXPECT_NEAR(a[i], b[i], 1e-12);
}

TEST(SuperCell, SquareExampleWithAndWithoutTwoPi) {
  const int S[3][3] = {{2, 0, 0}, {0, 2, 0}, {0, 0, 1}};
  auto s = SuperOf(S, kUnits2Pi);
  ASSERT_EQ(AddAditionalInformationToSuperCell(s.get()), 0);
  ASSERT_EQ(s->NCell, 4);
  // Doubling an axis halves its reciprocal vector, 2 pi / 2 = pi; the third axis is not doubled
  // and keeps 2 pi.
  EXPECT_NEAR(s->SuperReciprocalCell[0][0], kPi, 1e-14);
  EXPECT_NEAR(s->SuperReciprocalCell[2][2], 2 * kPi, 1e-14);
  // In both lists the later index runs faster: (0, 1, 0) precedes (1, 0, 0). Other tests rely on
  // this numbering.
  const double k[4][3] = {{0, 0, 0}, {0, kPi, 0}, {kPi, 0, 0}, {kPi, kPi, 0}};
  const int cells[4][3] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}};
  for (int c = 0; c < 4; c++)
    for (int d = 0; d < 3; d++) {
      EXPECT_NEAR(s->kVector[c][d], k[c][d], 1e-14);
      EXPECT_EQ(s->CellPosition[c][d], cells[c][d]);
    }
  auto plain = SuperOf(S, 0);
  ASSERT_EQ(AddAditionalInformationToSuperCell(plain.get()), 0);
  // Without the 2 pi units the same vectors come out divided by 2 pi, so pi becomes 0.5.
  for (int c = 0; c < 4; c++)
    for (int d = 0; d < 3; d++) EXPECT_NEAR(plain->kVector[c][d], k[c][d] / (2 * kPi), 1e-14);
}

TEST(SuperCell, CellsAndKVectorsFormDualGroups) {
  // The list mixes diagonal, tilted, permuted and negative rows. Some determinants are negative,
  // for example -2 for the second case and -6 for the third.
  const int cases[][3][3] = {{{3, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{1, 1, 0}, {1, -1, 0}, {0, 0, 1}},
                             {{-2, 0, 0}, {0, 3, 0}, {0, 0, 1}}, {{2, 1, 0}, {0, 3, 1}, {1, 0, 4}},
                             {{7, 3, 0}, {-2, 5, 1}, {1, 1, 6}}, {{4, 0, 0}, {0, 4, 0}, {0, 0, 4}},
                             {{0, 1, 0}, {1, 0, 0}, {0, 0, -5}}, {{6, 5, 0}, {0, 6, 5}, {5, 0, 6}}};
  for (const auto& S : cases) {
    auto s = SuperOf(S, kUnits2Pi);
    ASSERT_EQ(AddAditionalInformationToSuperCell(s.get()), 0);
    // The cell count is the absolute determinant: rows (1, 1, 0) and (1, -1, 0) give -2 and
    // therefore two cells.
    const long det = std::labs(SuperCellDeterminant(S));
    ASSERT_EQ(s->NCell, det);
    for (int q = 0; q < s->NCell; q++) {
      // Summing exp(i k.R) over the cells gives NCell for k = 0 and cancels for any other k vector
      // of the super cell. A repeated cell, or a k vector that does not fit the super cell, would
      // spoil the cancellation.
      std::complex<double> sum = 0;
      for (int c = 0; c < s->NCell; c++) {
        double phase = 0;
        for (int d = 0; d < 3; d++) phase += s->kVector[q][d] * s->CellPosition[c][d];
        sum += std::polar(1.0, phase);
      }
      // The comparison with zero is exact, so the zero vector has to come out without rounding. A
      // second vector equivalent to zero but not equal to it would sum to det and fail.
      const bool zero = s->kVector[q][0] == 0 && s->kVector[q][1] == 0 && s->kVector[q][2] == 0;
      // The tolerance grows with det because the sum has that many terms, each with its own
      // rounding.
      EXPECT_NEAR(sum.real(), zero ? det : 0.0, 1e-9 * det);
      EXPECT_NEAR(sum.imag(), 0.0, 1e-9 * det);
    }
  }
}

TEST(SuperCell, SingularAndOversizedSuperCells) {
  const int singular[3][3] = {{1, 1, 0}, {2, 2, 0}, {0, 0, 1}};
  auto s = SuperOf(singular, kUnits2Pi);
  // Dependent vectors hold no cell: refused, not a super cell of zero cells.
  const std::string refused =
      CapturedStdout([&] { EXPECT_EQ(AddAditionalInformationToSuperCell(s.get()), 1); });
  EXPECT_NE(refused.find("linearly dependent (determinant 0)"), std::string::npos) << refused;
  // A refused super cell reports zero cells, so loops over NCell do nothing.
  EXPECT_EQ(s->NCell, 0);
  // A well-formed super cell that is refused for its size alone; the message has to name the count
  // of 5001.
  const int big[3][3] = {{5001, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  auto b = SuperOf(big, kUnits2Pi);
  const std::string printed =
      CapturedStdout([&] { EXPECT_EQ(AddAditionalInformationToSuperCell(b.get()), 1); });
  EXPECT_NE(printed.find("5001"), std::string::npos);
  EXPECT_EQ(b->NCell, 0);
}

TEST(SuperCell, ShortestConnectingVectorAndLookup) {
  const int S[3][3] = {{4, 0, 0}, {0, 4, 0}, {0, 0, 4}};
  auto s = SuperOf(S, kUnits2Pi);
  ASSERT_EQ(AddAditionalInformationToSuperCell(s.get()), 0);
  const int origin[3] = {0, 0, 0}, three[3] = {3, 0, 0}, two[3] = {2, 0, 0};
  int out[3];
  // The difference of 3 cells is folded by the period 4 to 3 - 4 = -1, the shorter way round.
  ShortesConnectingVectorPeriodicSuperCell(three, origin, *s, out);
  EXPECT_EQ(out[0], -1);
  ShortesConnectingVectorPeriodicSuperCell(two, origin, *s, out);
  // For two cells out of four, +2 and -2 are equally long, and the positive one is kept.
  EXPECT_EQ(out[0], 2);
  int index = -1;
  EXPECT_EQ(FindCellPosInCrystalStructureSuperCellType(*s, three, &index), 0);
  // Positions are numbered with the last axis fastest, so (3, 0, 0) sits at 3 x 16 = 48 among the
  // 64 cells.
  EXPECT_EQ(index, 48);
  const int outside[3] = {5, 0, 0};
  const std::string printed =
      CapturedStdout([&] { EXPECT_EQ(FindCellPosInCrystalStructureSuperCellType(*s, outside, &index), 1); });
  // On failure the index is set to NCell, one past the last valid position. The lookup does not
  // fold its argument either: 5 is not taken as 1, so callers have to reduce a vector first.
  EXPECT_EQ(index, 64);
  EXPECT_EQ(printed, "vector 5 0 0 not found in super cell positions\n");
}

// The super-cell file: a crystal file, then the rows of S with comments; the derived cells
// follow, and the printout names the whole super cell, the unit cell, the cells and k vectors.
TEST(SuperCell, FileReadsCrystalAndRowsAndPrintsTheCellsAndKVectors) {
  // The first block is an ordinary crystal with edges 2, 2 and 3 and two atoms; the last row of
  // numbers holds S. The words after the numbers are comments that the reader has to skip.
  const std::string text =
      "2 0 0   a\n0 2 0   b\n0 0 3   c\n2   atoms\n"
      "Cu 29 0 0 0\n1\n1\n"
      "O 8 1 0 0\n1\n1\n"
      "2 0 0   super cell A\n0 2 0   B\n0 0 1   C\n";
  TempFile file("supercell.txt");
  ASSERT_TRUE(WriteText(file.Path(), text));
  auto s = std::make_unique<CrystalStructureSuperCellType>();
  ASSERT_EQ(FileReadCrystalStructureSuperCell(s.get(), file.CPath()), 0);
  EXPECT_EQ(s->UnitCell.NAtoms, 2);
  ASSERT_EQ(s->NCell, 4);
  EXPECT_EQ(s->SuperCell[1][1], 2);
  const int cells[4][3] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}};
  for (int c = 0; c < 4; c++)
    for (int d = 0; d < 3; d++) EXPECT_EQ(s->CellPosition[c][d], cells[c][d]);

  const std::string printed =
      WrittenBytes([&](FILE* f) { return StreamPrintCrystalStructureSuperCell(*s, f); });
  // The k vectors are printed per unit cell, not per length: 2 pi / 2 cells = 3.1415927, although
  // the cell edge is 2.
  for (const char* piece :
       {"\nprintout of Super Cell\n", "\nSuper cell created from\n",
        "Number of Unit Cells in super cell:    4\n",
        "Super Cell in Cell units:\na:    2    0    0\nb:    0    2    0\nc:    0    0    1\n",
        "Position of Unit Cells:\n   0 |    0    0    0\n   1 |    0    1    0\n   2 |    1    0    0\n"
        "   3 |    1    1    0\n",
        "Super Cell Reciprocal lattice vectors in reciprocal Cell units:\na:    3.1415927    0.0000000    "
        "0.0000000\n",
        "k-vectors included in super Cell:\n   0 |    0.0000000    0.0000000    0.0000000\n"
        "   1 |    0.0000000    3.1415927    0.0000000\n"})
    EXPECT_NE(printed.find(piece), std::string::npos) << piece;
  // The whole super cell: 4 x 2 atoms, cell 0 first, positions shifted by the cell vectors.
  CrystalStructureType whole{};
  ASSERT_EQ(CreateCrystalStructureFromCrystalStructureSuperCell(*s, &whole), 0);
  // Atom number is 2 x cell + site. Number 5 is therefore site 1 of cell 2, and its x is its own 1
  // plus the cell edge 2, which makes 3.
  ASSERT_EQ(whole.NAtoms, 8);
  EXPECT_STREQ(whole.Atom[1].Name, "O");
  EXPECT_DOUBLE_EQ(whole.Atom[2].Position[1], 2.0);  // Cu of cell (0, 1, 0)
  EXPECT_DOUBLE_EQ(whole.Atom[5].Position[0], 3.0);  // O of cell (1, 0, 0)
  EXPECT_DOUBLE_EQ(whole.Cell[2][2], 3.0);
  FreeCrystalStructureType(&whole);

  TempFile out("supercell_print.txt");
  ASSERT_EQ(FilePrintCrystalStructureSuperCell(*s, out.CPath(), "w"), 0);
  // Printing to a path has to give the same bytes as printing to an open stream.
  EXPECT_EQ(out.Text(), printed);
  // A read mode cannot serve for printing and is turned down with a message.
  const std::string refused =
      CapturedStdout([&] { EXPECT_EQ(FilePrintCrystalStructureSuperCell(*s, out.CPath(), "r"), 1); });
  EXPECT_NE(refused.find(" r as input is not excepted\n"), std::string::npos);
  FreeCrystalStructureType(&s->UnitCell);

  auto missing = std::make_unique<CrystalStructureSuperCellType>();
  const std::string none = CapturedStdout(
      [&] { EXPECT_EQ(FileReadCrystalStructureSuperCell(missing.get(), "/nonexistent/supercell.txt"), 1); });
  EXPECT_EQ(none, "ERROR\nCan't open /nonexistent/supercell.txt for reading.\n");
}

// The eigenvalues of the super-cell model at K are those of the unit model at K + G over the
// reciprocal vectors G of the super cell in the unit zone (the k vectors of the super cell).
TEST(TightBindingSuperCell, BandsFoldForGeneralAndBoxSuperCells) {
  for (int square = 0; square < 2; square++) {
    TightBindingDef unit;
    ASSERT_EQ(square ? CreateOneBandSquareLaticeTightBindingDef(&unit)
                     : CreateOneBandChainLaticeTightBindingDef(&unit),
              0);
    // The chain is doubled along one axis and the square lattice along two, giving two and four
    // cells.
    const int S[3][3] = {{2, 0, 0}, {0, square ? 2 : 1, 0}, {0, 0, 1}};
    auto cell = std::make_unique<CrystalStructureSuperCellType>();
    std::memcpy(cell->SuperCell, S, sizeof S);
    CrystalStructureCopy(unit.Crystal, cell->UnitCell);
    ASSERT_EQ(AddAditionalInformationToSuperCell(cell.get()), 0);
    TightBindingDef general, box;
    ASSERT_EQ(CreateTightBindingSuperCell(unit, &general, *cell), 0);
    // Describes the same box as S, so that the general builder and the box builder can be held
    // against the same folded bands.
    const int n[3] = {2, square ? 2 : 1, 1};
    ASSERT_EQ(CreateTightBindingSquareSuperCell(unit, &box, n), 0);
    EXPECT_STREQ(box.Name, unit.Name);
    // A K vector away from symmetry points keeps levels from coinciding by accident and hiding a
    // wrong fold.
    const double K[3] = {0.37, square ? -0.81 : 0.0, 0.0};
    std::vector<double> folded;
    // Each k vector of the super cell contributes the unit model's levels, so the list ends with
    // as many entries as the super-cell matrix has rows.
    for (int g = 0; g < cell->NCell; g++) {
      double k[3];
      for (int d = 0; d < 3; d++) k[d] = K[d] + cell->kVector[g][d];
      const std::vector<double> e = Spectrum(unit, k);
      folded.insert(folded.end(), e.begin(), e.end());
    }
    ExpectSameSpectrum(Spectrum(general, K), folded);
    ExpectSameSpectrum(Spectrum(box, K), folded);
    if (!square) {
      // The chain's band is 0.5 cos k. The second k vector shifts it by pi and flips the sign,
      // which gives +-0.466 at K = 0.37.
      ExpectSameSpectrum(folded, {0.5 * std::cos(K[0]), -0.5 * std::cos(K[0])});
      // Vec = R' + r2 - r1 in both builders: from cell 0 to its right neighbour.
      for (const TightBindingDef* m : {&general, &box})
        for (int h = 0; h < m->NHopping; h++) {
          const TightBindingDefHopping& b = m->H[h];
          const double* r1 = m->Crystal.Atom[b.Atom1].Position;
          const double* r2 = m->Crystal.Atom[b.Atom2].Position;
          // The factor 2.0 is the length of the doubled cell. Going right from the atom at 1 to
          // the atom at 0 of the next cell gives 2 x 1 + 0 - 1 = 1.
          EXPECT_NEAR(b.Vec[0], 2.0 * b.Translation[0] + r2[0] - r1[0], 1e-14);
        }
    }
    FreeTightBindingDef(&general);
    FreeTightBindingDef(&box);
    FreeTightBindingDef(&unit);
    FreeCrystalStructureType(&cell->UnitCell);
  }
}

// A square model with one hopping listed twice, rotated by the identity and by a random unitary.
TEST(TightBindingRotation, RotationsKeepSpectraWithDuplicatedHoppings) {
  TightBindingDef unit;
  ASSERT_EQ(CreateOneBandSquareLaticeTightBindingDef(&unit), 0);
  const int n[3] = {2, 1, 1};
  TightBindingDef model;
  ASSERT_EQ(CreateTightBindingSquareSuperCell(unit, &model, n), 0);
  // The super-cell model holds its own data, so the unit model can go before the rotations start.
  FreeTightBindingDef(&unit);
  // List every block a second time (a Hermitian model stays Hermitian): every builder sums them.
  const int listed = model.NHopping;
  auto* grown = static_cast<TightBindingDefHopping*>(
      std::realloc(model.H, sizeof(TightBindingDefHopping) * 2 * listed));
  ASSERT_NE(grown, nullptr);
  // realloc may have moved the list, so the model must take the new pointer before its entries are
  // used as the source of the copies.
  model.H = grown;
  for (int h = 0; h < listed; h++) {
    // The memory added by realloc is uninitialised. Each new entry is given a defined empty state
    // before the copy function sees it.
    model.H[listed + h] = TightBindingDefHopping{};
    TightBindingDefHoppingCopy(model.H[h], model.H[listed + h]);
  }
  // The count is raised last, once all the added entries are filled.
  model.NHopping = 2 * listed;

  // A fixed seed makes the random matrix the same on each run.
  std::mt19937 rng(7);
  std::normal_distribution<double> normal;
  const int N = model.NFermion;
  MatrixType A = zeroMatrix(N, N, true);
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) {
      A.Re[i][j] = normal(rng);
      A.Im[i][j] = normal(rng);
    }
  // The eigenvectors of a random Hermitian matrix form a random unitary.
  MatrixType Hh = zeroMatrix(N, N, true), V;
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) {
      // Adds the conjugate transpose of A: the real part becomes symmetric and the imaginary part
      // antisymmetric with a zero diagonal, as the eigensolver needs for orthonormal eigenvectors.
      Hh.Re[i][j] = A.Re[i][j] + A.Re[j][i];
      Hh.Im[i][j] = A.Im[i][j] - A.Im[j][i];
    }
  std::vector<double> E(N);
  ASSERT_EQ(Eigensystem(Hh, &V, E.data()), 0);
  for (int random = 0; random < 2; random++) {
    CompactMatrixType U;
    if (random) {
      // The shape and the complex flag are set before the storage is created, because the
      // allocation depends on them.
      U.Ni = U.Nj = N;
      U.IsComplex = 1;
      ASSERT_EQ(InitCompactMatrix(&U), 0);
      auto* data = static_cast<double*>(U.Data);
      for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) {
          // Complex entries lie row by row as pairs of real and imaginary part, so element (i, j)
          // starts at 2 (i N + j). For N = 2, element (1, 0) is at 4 and 5.
          data[2 * (i * N + j)] = V.Re[i][j];
          // If the eigenvectors come back as a real matrix, Im must not be read and zero is stored
          // instead.
          data[2 * (i * N + j) + 1] = V.IsComplex ? V.Im[i][j] : 0.0;
        }
    } else {
      U.Ni = U.Nj = N;
      ASSERT_EQ(InitCompactIdentityMatrix(&U), 0);
    }
    TightBindingDef target;
    std::vector<AtomType> atoms(model.Crystal.NAtoms);
    // The target gets copies of the atoms, so that releasing it at the end of the pass leaves the
    // model's atoms intact for the next one.
    for (int a = 0; a < model.Crystal.NAtoms; a++) CopyAtomType(&model.Crystal.Atom[a], &atoms[a]);
    TightBindingReadyForRotate(model, target, atoms);
    ASSERT_EQ(RotateTightBinding(&model, &U, &target), 0);
    // The translations are zero and one step either way along two axes. With N = 2 that makes 5 x
    // 4 = 20 blocks, although each hopping was listed twice: duplicates are summed into one block.
    EXPECT_EQ(target.NHopping, 5 * N * N);  // five translations, every atom pair
    const double ks[2][3] = {{0.3, -1.2, 0.0}, {2.1, 0.4, 0.0}};
    for (const auto& k : ks) {
      // Positions stay, so phases k.(R + r1 - r2) are those of the unrotated model with R only
      // when all atoms sit at the same place; compare with the constant-phase Bloch matrices.
      MatrixType H0, H1, V0, V1;
      CreateHamiltonianFromTightBindingDefConstantPhaseInUnitCell(model, k, &H0);
      CreateHamiltonianFromTightBindingDefConstantPhaseInUnitCell(target, k, &H1);
      std::vector<double> e0(N), e1(N);
      ASSERT_EQ(Eigensystem(H0, &V0, e0.data()), 0);
      ASSERT_EQ(Eigensystem(H1, &V1, e1.data()), 0);
      // A unitary change of orbitals cannot alter eigenvalues. The identity pass tests the
      // bookkeeping of blocks and duplicates, the random pass also the matrix products.
      ExpectSameSpectrum(e0, e1);
      FreeMatrix(&H0);
      FreeMatrix(&H1);
      FreeMatrix(&V0);
      FreeMatrix(&V1);
    }
    FreeTightBindingDef(&target);
    FreeCompactMatrix(&U);
  }
  FreeMatrix(&A);
  FreeMatrix(&Hh);
  FreeMatrix(&V);
  FreeTightBindingDef(&model);
}

TEST(TightBindingRotation, ChecksTheRotationMatrixShape) {
  TightBindingDef model;
  ASSERT_EQ(CreateOneBandChainLaticeTightBindingDef(&model), 0);
  TightBindingDef striped, rotated;
  ASSERT_EQ(RemoveCrystalInformationFromTightBinding(&model, &striped), 0);
  // The output starts as a complete model rather than an empty one, so that a change made before
  // the refusal would show.
  ASSERT_EQ(RemoveCrystalInformationFromTightBinding(&model, &rotated), 0);
  CompactMatrixType U;
  U.Ni = 1;
  // The matrix has two columns while the chain has one fermion; columns are what must match the
  // original model.
  U.Nj = 2;
  ASSERT_EQ(InitCompactMatrix(&U), 0);
  const std::string printed =
      CapturedStdout([&] { EXPECT_EQ(RotateStripedTightBinding(&striped, &U, &rotated), 1); });
  EXPECT_EQ(
      printed,
      "Error in RotateStripedTightBinding\nSize of rotation matrix (number of columns, 2) not equal to the "
      "number of Fermions in the original tight binding Hamiltonian (1)\n");
  // The chain's three hoppings are still there, so the shape is checked before the output is
  // cleared or rebuilt.
  EXPECT_EQ(rotated.NHopping, 3);  // untouched
  FreeCompactMatrix(&U);
  FreeTightBindingDef(&striped);
  FreeTightBindingDef(&rotated);
  FreeTightBindingDef(&model);
}

}  // namespace
