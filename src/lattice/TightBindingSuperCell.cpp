// Tight-binding models of super cells.
#include "lattice/TightBindingSuperCell.h"

#include <cstdlib>
#include <cstring>

#include "core/Failure.h"
#include "core/NumericHelpers.h"

namespace {

// Cell vectors rows[i] = sum_j S[i][j] unit[j]; the reciprocal ones with the unit's 2 pi flag.
void SetCells(const CrystalStructureType& unit, const int S[3][3], CrystalStructureType* c) {
  // The super cell's vectors must be in place before the reciprocal ones are derived from them. A
  // row S[i] = (1, 1, 0) makes vector i the sum of the first two unit vectors.
  for (int i = 0; i < 3; i++) CellTranslation(unit.Cell, S[i], c->Cell[i]);
  ReciprocalLatticeVector(c->Cell, c->ReciprocalCell, (unit.Units & kUnits2Pi) != 0 ? 1u : 0u);
  c->Units = unit.Units;
}

// Copies of the unit atoms, cell by cell, shifted by the cells' translations.
int RepeatAtoms(const CrystalStructureType& unit, int ncell, const int (*translation)[3],
                CrystalStructureType* c) {
  // Atom a of cell p lands at index p NAtoms + a, and both builders number the ends of their
  // blocks by the same formula. With 2 atoms per cell, atom 1 of cell 3 is number 7.
  const int total = ncell * unit.NAtoms;
  c->NAtoms = 0;
  c->Atom = nullptr;
  if (total == 0) return 0;
  c->Atom = static_cast<AtomType*>(std::calloc(total, sizeof(AtomType)));
  if (c->Atom == nullptr)
    return Failure(1, "Error in CreateTightBindingSuperCell: no memory for the atoms\n");
  for (int p = 0; p < ncell; p++)
    for (int a = 0; a < unit.NAtoms; a++) {
      AtomType& atom = c->Atom[p * unit.NAtoms + a];
      if (CopyAtomType(&unit.Atom[a], &atom) != 0) {
        // Counts only the atoms copied so far, so that the caller's clean-up does not touch the
        // rest.
        c->NAtoms = p * unit.NAtoms + a;
        return 1;
      }
      double R[3];
      CellTranslation(unit.Cell, translation[p], R);
      for (int d = 0; d < 3; d++) atom.Position[d] += R[d];
    }
  c->NAtoms = total;
  return 0;
}

// Vec = R' + r2 - r1 of a super-cell block (absolute positions; in units of the super cell's
// vectors when positions are relative, as the file reader does).
void SetVec(const CrystalStructureType& c, TightBindingDefHopping& h) {
  // Needs the block's atom numbers and super-cell translation already set, and the shifted
  // positions in the super cell, so it runs last for each block.
  const double* r1 = c.Atom[h.Atom1].Position;
  const double* r2 = c.Atom[h.Atom2].Position;
  double R[3];
  PositionTranslation(c, h.Translation, R);
  for (int d = 0; d < 3; d++) h.Vec[d] = R[d] + r2[d] - r1[d];
}

// The blocks' array and the name, shared by both builders.
int StartModel(const TightBindingDef& unit, TightBindingDef* super, int ncell) {
  std::memcpy(super->Name, unit.Name, sizeof super->Name);
  super->Name[255] = '\0';
  super->NHopping = 0;
  super->H = nullptr;
  super->FermionIndex = nullptr;
  super->NFermion = 0;
  // Each unit block gives exactly one block per cell, so the array is sized once. NHopping stays 0
  // here and counts the blocks as they are filled.
  const long count = static_cast<long>(ncell) * unit.NHopping;
  if (count == 0) return 0;
  super->H = static_cast<TightBindingDefHopping*>(std::calloc(count, sizeof(TightBindingDefHopping)));
  if (super->H == nullptr)
    return Failure(1, "Error in CreateTightBindingSuperCell: no memory for the blocks\n");
  return 0;
}

int KeepsNonPeriodicDirections(const CrystalStructureType& unit, const int S[3][3], const char* who) {
  const int i = SuperCellRepeatedNonPeriodicDirection(unit, S);
  if (i < 0) return 0;
  return FailureIn(1, who,
                   "unit-cell vector %d is infinite (no periodicity): the super cell must not repeat it, so "
                   "column %d of the super-cell matrix must be plus or minus the unit vector",
                   i + 1, i + 1);
}

}  // namespace

// Column i holds how often unit vector i enters each super-cell vector. With an infinite third
// vector, diag(2, 2, 1) passes and gives -1, while diag(1, 1, 2) gives 2. Row i is not tested as
// such, so super-cell vector i may still contain finite unit vectors.
int SuperCellRepeatedNonPeriodicDirection(const CrystalStructureType& unit, const int S[3][3]) {
  for (int i = 0; i < 3; i++) {
    if (!CellVectorIsInfinite(unit.Cell[i])) continue;
    for (int r = 0; r < 3; r++)
      if (r == i ? (S[r][i] != 1 && S[r][i] != -1) : S[r][i] != 0) return i;
  }
  return -1;
}

int CreateTightBindingSuperCell(const TightBindingDef& unit, TightBindingDef* super,
                                const CrystalStructureSuperCellType& cell) {
  if (KeepsNonPeriodicDirections(unit.Crystal, cell.SuperCell, "CreateTightBindingSuperCell") != 0) return 1;
  SetCells(unit.Crystal, cell.SuperCell, &super->Crystal);
  if (RepeatAtoms(unit.Crystal, cell.NCell, cell.CellPosition, &super->Crystal) != 0 ||
      StartModel(unit, super, cell.NCell) != 0) {
    FreeTightBindingDef(super);
    return 1;
  }
  const bool twoPi = (unit.Crystal.Units & kUnits2Pi) != 0;
  // The divisors sit a little below and above one period, which is 2 pi or 1 according to the
  // units flag, so that rounding does not push a value at a whole number of periods to the wrong
  // side.
  const double upper = twoPi ? 6.2831853040379935 : 0.999999999;
  const double lower = twoPi ? 6.283185310321179 : 1.000000001;
  const int nAtoms = unit.Crystal.NAtoms;
  for (int c = 0; c < cell.NCell; c++)
    for (int h = 0; h < unit.NHopping; h++) {
      const TightBindingDefHopping& src = unit.H[h];
      int m[3], T[3], rest[3];
      for (int d = 0; d < 3; d++) m[d] = cell.CellPosition[c][d] + src.Translation[d];
      for (int i = 0; i < 3; i++) {
        const double x = cell.SuperReciprocalCell[i][0] * m[0] + cell.SuperReciprocalCell[i][1] * m[1] +
                         cell.SuperReciprocalCell[i][2] * m[2];
        // Rounds down by hand, since the cast truncates towards zero. Half a period below zero
        // gives 0 - 1 = -1, and exactly one period below also gives -1, because its quotient stays
        // just above -1. Values down to -1e-9 count as zero.
        T[i] = x >= -1e-9 ? static_cast<int>(x / upper) : static_cast<int>(x / lower) - 1;
      }
      // The cell inside the super cell that holds the second atom. With S = diag(2, 1, 1), cell
      // (1, 0, 0) and translation (1, 0, 0), m is (2, 0, 0), T is (1, 0, 0) and the remainder is
      // (0, 0, 0).
      for (int d = 0; d < 3; d++)
        rest[d] =
            m[d] - (T[0] * cell.SuperCell[0][d] + T[1] * cell.SuperCell[1][d] + T[2] * cell.SuperCell[2][d]);
      int c2 = 0;
      if (FindCellPosInCrystalStructureSuperCellType(cell, rest, &c2) != 0) {
        FreeTightBindingDef(super);
        return 1;
      }
      TightBindingDefHopping& dst = super->H[super->NHopping];
      TightBindingDefHoppingCopy(src, dst);
      super->NHopping++;
      dst.Atom1 = c * nAtoms + src.Atom1;
      dst.Atom2 = c2 * nAtoms + src.Atom2;
      std::memcpy(dst.Translation, T, sizeof T);
      SetVec(super->Crystal, dst);
    }
  SetNFermionIndexTightBindingDef(super);
  return 0;
}

int CreateTightBindingSquareSuperCell(const TightBindingDef& unit, TightBindingDef* super, const int* n) {
  // Checked first, because a zero count would become a divisor in FloorDiv below.
  if (n[0] < 1 || n[1] < 1 || n[2] < 1)
    return Failure(1, "Error in CreateTightBindingSquareSuperCell: the counts %i %i %i must be positive\n",
                   n[0], n[1], n[2]);
  const int S[3][3] = {{n[0], 0, 0}, {0, n[1], 0}, {0, 0, n[2]}};
  if (KeepsNonPeriodicDirections(unit.Crystal, S, "CreateTightBindingSquareSuperCell") != 0) return 1;
  const int ncell = n[0] * n[1] * n[2];
  auto* cells = static_cast<int(*)[3]>(std::malloc(sizeof(int[3]) * ncell));
  if (cells == nullptr)
    return Failure(1, "Error in CreateTightBindingSquareSuperCell: no memory for the cells\n");
  for (int i = 0; i < n[0]; i++)
    for (int j = 0; j < n[1]; j++)
      for (int k = 0; k < n[2]; k++) {
        // The third index runs fastest: for counts 2, 3, 4, cell (1, 2, 3) is (1 x 3 + 2) x 4 + 3
        // = 23, the last of 24. The Atom2 formula below repeats this numbering, so no search is
        // needed.
        int* p = cells[(i * n[1] + j) * n[2] + k];
        p[0] = i;
        p[1] = j;
        p[2] = k;
      }
  SetCells(unit.Crystal, S, &super->Crystal);
  const int status =
      RepeatAtoms(unit.Crystal, ncell, cells, &super->Crystal) != 0 || StartModel(unit, super, ncell);
  if (status != 0) {
    std::free(cells);
    FreeTightBindingDef(super);
    return 1;
  }
  const int nAtoms = unit.Crystal.NAtoms;
  for (int c = 0; c < ncell; c++)
    for (int h = 0; h < unit.NHopping; h++) {
      const TightBindingDefHopping& src = unit.H[h];
      int T[3], rest[3];
      for (int d = 0; d < 3; d++) {
        const long p = static_cast<long>(cells[c][d]) + src.Translation[d];
        // Rounding down keeps the remainder within 0 .. n - 1 for hops to negative cells: p = -1
        // with n = 3 gives T = -1 and remainder 2, where plain division would give 0 and -1.
        T[d] = static_cast<int>(FloorDiv(p, n[d]));
        rest[d] = static_cast<int>(p - static_cast<long>(n[d]) * T[d]);
      }
      TightBindingDefHopping& dst = super->H[super->NHopping];
      TightBindingDefHoppingCopy(src, dst);
      super->NHopping++;
      dst.Atom1 = c * nAtoms + src.Atom1;
      dst.Atom2 = ((rest[0] * n[1] + rest[1]) * n[2] + rest[2]) * nAtoms + src.Atom2;
      std::memcpy(dst.Translation, T, sizeof T);
      SetVec(super->Crystal, dst);
    }
  std::free(cells);
  SetNFermionIndexTightBindingDef(super);
  return 0;
}
