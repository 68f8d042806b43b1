// CrystalStructureSuperCellType: derived data, file, lookups, crystal of the super cell, printouts.
#include "lattice/CrystalStructureSuperCell.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/Failure.h"
#include "core/NumericHelpers.h"
#include "lattice/LatticeText.h"

namespace {

// adj[k][m]: the adjugate of S (S^-1 = adj / det), so det times the fractions are integers.
long Det(const int S[3][3]) {
  // Expansion along the first row. The casts make each product a long one before it is formed; as
  // int products, entries of 50000 would already overflow.
  return static_cast<long>(S[0][0]) *
             (static_cast<long>(S[1][1]) * S[2][2] - static_cast<long>(S[1][2]) * S[2][1]) -
         static_cast<long>(S[0][1]) *
             (static_cast<long>(S[1][0]) * S[2][2] - static_cast<long>(S[1][2]) * S[2][0]) +
         static_cast<long>(S[0][2]) *
             (static_cast<long>(S[1][0]) * S[2][1] - static_cast<long>(S[1][1]) * S[2][0]);
}

// Fills adj with the transposed cofactors: the rows left out follow j and the columns left out
// follow i. For S = diag(2, 3, 4), adj[0][0] = 3 * 4 = 12 and the determinant is 24, so the
// inverse has 12 / 24 = 1/2 there.
void Adjugate(const int S[3][3], long adj[3][3]) {
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      // Taking the two remaining indices cyclically, not in ascending order, builds the
      // alternating cofactor sign into the difference, so no factor of -1 appears.
      const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
      adj[i][j] = static_cast<long>(S[r0][c0]) * S[r1][c1] - static_cast<long>(S[r0][c1]) * S[r1][c0];
    }
}

// With sign the sign of det: |det| f_m = sign * sum_k adj[k][m] n_k for a cell n, and
// |det| k_c = sign * sum_m i_m adj[c][m] for the k vector sum_m i_m K_m.
bool InRange(long scaled, long n) {
  // Half open on purpose: a point on a lower face (fraction 0) belongs to the cell, its image on
  // the opposite face (fraction 1, scaled n) does not. Each class of equivalent points is
  // therefore counted once.
  return scaled >= 0 && scaled < n;
}

int Abs(int x) {
  return x < 0 ? -x : x;
}

}  // namespace

long SuperCellDeterminant(const int S[3][3]) {
  return Det(S);
}

long FloorDiv(long a, long b) {
  long q = a / b;
  // C++ division truncates toward zero, so a negative inexact quotient is one too high. For a =
  // -7, b = 2 it gives -3 with remainder -1, and the correction makes it -4; -8 / 2 leaves no
  // remainder and stays -4.
  if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
  return q;
}

int AddAditionalInformationToSuperCell(CrystalStructureSuperCellType* s) {
  const long det = Det(s->SuperCell);
  const long n = det < 0 ? -det : det;
  // This test stands before the first write, because CellPosition and kVector are fixed arrays of
  // kMaxSuperCellCells rows that the loops below fill up to index n - 1.
  if (n > kMaxSuperCellCells)
    return Failure(
        1,
        "Error in AddAditionalInformationToSuperCell: the super cell holds %ld unit cells, at most %d "
        "are possible\n",
        n, kMaxSuperCellCells);
  if (n == 0) {
    // Dependent vectors hold no cell and have no reciprocal vectors: nothing could be built on it.
    s->NCell = 0;
    for (auto& row : s->SuperReciprocalCell)
      for (double& x : row) x = 0;
    return FailureIn(1, "AddAditionalInformationToSuperCell",
                     "the super-cell vectors are linearly dependent (determinant 0)");
  }
  // A left-handed set of super-cell vectors has a negative determinant. Multiplying the adjugate
  // sums by the sign lets both searches below test against the positive range [0, n) in either
  // case.
  const long sign = det < 0 ? -1 : 1;
  s->NCell = static_cast<int>(n);
  double rows[3][3];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) rows[i][j] = s->SuperCell[i][j];
  const bool twoPi = (s->UnitCell.Units & kUnits2Pi) != 0;
  ReciprocalLatticeVector(rows, s->SuperReciprocalCell, twoPi ? 1u : 0u);
  long adj[3][3];
  Adjugate(s->SuperCell, adj);

  // Collects the integer combinations i K0 + j K1 + l K2 whose components lie in [0, 1) of the
  // unit reciprocal cell. i and j are scanned, l is solved for. For SuperCell = diag(2, 1, 1), n
  // is 2 and the combinations (0, 0, 0) and (1, 0, 0) remain.
  int nk = 0;
  for (long i = -n; i < n && nk <= n; i++)
    for (long j = -n; j < n && nk <= n; j++) {
      // The admissible l for each component form an interval; intersect them.
      long lo = -n, hi = n - 1;
      for (int c = 0; c < 3 && lo <= hi; c++) {
        const long base = sign * (i * adj[c][0] + j * adj[c][1]);
        const long step = sign * adj[c][2];
        // Here l does not change component c. Either the component is in range for each l and the
        // interval stays as it is, or it is out of range and the interval is emptied, which also
        // ends the loop over c.
        if (step == 0) {
          if (!InRange(base, n)) hi = lo - 1;
          continue;
        }
        // 0 <= base + l step < n
        long a, b;  // l in [a, b]
        if (step > 0) {
          // Example: base = -3, step = 2, n = 5 gives a = -FloorDiv(-3, 2) = 2 and b = FloorDiv(7,
          // 2) = 3. The values at l = 2 and 3 are 1 and 3; l = 1 would give -1 and l = 4 would
          // give 5.
          a = -FloorDiv(base, step);  // ceil(-base / step)
          b = FloorDiv(n - 1 - base, step);
        } else {
          // A negative step swaps the roles of the two bounds. With base = 3, step = -2, n = 5, a
          // = -FloorDiv(1, 2) = 0 and b = FloorDiv(3, 2) = 1, for the values 3 and 1.
          a = -FloorDiv(n - 1 - base, -step);
          b = FloorDiv(base, -step);
        }
        if (a > lo) lo = a;
        if (b < hi) hi = b;
      }
      for (long l = lo; l <= hi; l++) {
        // One vector too many is counted but not stored. That makes nk = n + 1, which stops the
        // outer loops and fails the comparison with n below, while kVector is never written past
        // row n - 1.
        if (nk >= n) {
          nk++;
          break;
        }
        for (int c = 0; c < 3; c++)
          s->kVector[nk][c] = static_cast<double>(i) * s->SuperReciprocalCell[0][c] +
                              static_cast<double>(j) * s->SuperReciprocalCell[1][c] +
                              static_cast<double>(l) * s->SuperReciprocalCell[2][c];
        nk++;
      }
    }
  if (nk != n) {
    Failure(1, "NCell=%i NkVector=%i thats not the same and that is a problem !!!\n\n\n", s->NCell, nk);
    StreamPrintCrystalStructureSuperCell(*s, stdout);
    return 1;
  }

  // M[c] adds the absolute entries of column c. A cell inside is a combination of the rows with
  // fractions in [0, 1), so its component c lies strictly between -M[c] and M[c]. diag(2, 1, 1)
  // gives a scan of i from -2 to 1, of which 0 and 1 pass.
  const int M[3] = {Abs(s->SuperCell[0][0]) + Abs(s->SuperCell[1][0]) + Abs(s->SuperCell[2][0]),
                    Abs(s->SuperCell[0][1]) + Abs(s->SuperCell[1][1]) + Abs(s->SuperCell[2][1]),
                    Abs(s->SuperCell[0][2]) + Abs(s->SuperCell[1][2]) + Abs(s->SuperCell[2][2])};
  int nc = 0;
  for (int i = -M[0]; i < M[0]; i++)
    for (int j = -M[1]; j < M[1]; j++)
      for (int l = -M[2]; l < M[2]; l++) {
        bool inside = true;
        // The adjugate is read here with its indices the other way round than in the k search:
        // fractions of a cell run over its second index, components of a k vector over its first.
        for (int m = 0; m < 3 && inside; m++)
          inside = InRange(sign * (adj[0][m] * i + adj[1][m] * j + adj[2][m] * l), n);
        if (!inside) continue;
        // Storing stops at n but counting goes on, so that the message below can give the full
        // number found.
        if (nc < n) {
          s->CellPosition[nc][0] = i;
          s->CellPosition[nc][1] = j;
          s->CellPosition[nc][2] = l;
        }
        nc++;
      }
  if (nc != n) {
    Failure(1, "NCell=%i icell=%i thats not the same and that is a problem !!!\n\n\n", s->NCell, nc);
    // NCell is brought down to the number of stored positions, so that the printout that follows
    // lists only rows filled by this search.
    s->NCell = nc < n ? nc : static_cast<int>(n);
    StreamPrintCrystalStructureSuperCell(*s, stdout);
    return 1;
  }
  return 0;
}

int StreamReadCrystalStructureSuperCell(CrystalStructureSuperCellType* s, FILE* stream) {
  if (StreamReadCrystalStructure(&s->UnitCell, stream) != 0) return 1;
  // The unit cell is owned by s from here on. A bad super-cell row releases it again before the
  // error return; once the three rows are read it stays in s, whatever the derived data give.
  for (auto& row : s->SuperCell) {
    if (std::fscanf(stream, "%d %d %d", &row[0], &row[1], &row[2]) != 3) {
      FreeCrystalStructureType(&s->UnitCell);
      return Failure(
          1,
          "ERROR in StreamReadCrystalStructureSuperCell: three integers expected for a super-cell vector\n");
    }
    // Skips the comment at the end of the line. The test for EOF lets the last line end without a
    // newline.
    int ch;
    while ((ch = std::fgetc(stream)) != EOF && ch != '\n') {
    }
  }
  return AddAditionalInformationToSuperCell(s);
}

int FileReadCrystalStructureSuperCell(CrystalStructureSuperCellType* s, const char* path) {
  return ReadLatticeFile("FileReadCrystalStructureSuperCell", path, "super-cell",
                         [s](FILE* f) { return StreamReadCrystalStructureSuperCell(s, f); });
}

int ReadCrystalStructureSuperCell(CrystalStructureSuperCellType* s) {
  return StreamReadCrystalStructureSuperCell(s, stdin);
}

// Compares the integers as they are, without folding by the super cell: for diag(2, 1, 1) the
// position (2, 0, 0) is not found although it is an image of (0, 0, 0). Callers have to reduce a
// position first.
int FindCellPosInCrystalStructureSuperCellType(const CrystalStructureSuperCellType& s, const int* position,
                                               int* index) {
  for (int c = 0; c < s.NCell; c++)
    if (s.CellPosition[c][0] == position[0] && s.CellPosition[c][1] == position[1] &&
        s.CellPosition[c][2] == position[2]) {
      *index = c;
      return 0;
    }
  *index = s.NCell;
  return Failure(1, "vector %i %i %i not found in super cell positions\n", position[0], position[1],
                 position[2]);
}

int ShortesConnectingVectorPeriodicSuperCell(const int* r1, const int* r2,
                                             const CrystalStructureSuperCellType& s, int* out) {
  // Works in the integer coordinates of the unit cells, so the length minimised is not a Cartesian
  // one unless the cell vectors are orthonormal. The super-cell vectors must be independent, since
  // the divisions below need nonzero norms.
  double S[3][3];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) S[i][j] = s.SuperCell[i][j];
  auto norm = [](const double* a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); };
  double c01[3], c12[3], c02[3];
  Cross(S[0], S[1], c01);
  Cross(S[1], S[2], c12);
  Cross(S[0], S[2], c02);
  const double V = std::fabs(c01[0] * S[2][0] + c01[1] * S[2][1] + c01[2] * S[2][2]);
  const int m[3] = {static_cast<int>(std::floor(V / (norm(S[0]) * norm(c12)))),
                    static_cast<int>(std::floor(V / (norm(S[1]) * norm(c02)))),
                    static_cast<int>(std::floor(V / (norm(S[2]) * norm(c01))))};
  // The unshifted difference is the first candidate, and the strict comparison below lets only a
  // shorter one replace it. In a cubic box of 4, a difference (3, 0, 0) of length 9 gives way to
  // (-1, 0, 0), whereas (2, 0, 0) is kept against (-2, 0, 0).
  long best[3] = {r1[0] - r2[0], r1[1] - r2[1], r1[2] - r2[2]};
  long bestLength = best[0] * best[0] + best[1] * best[1] + best[2] * best[2];
  for (int i = -m[0] - 1; i <= m[0] + 1; i++)
    for (int j = -m[1] - 1; j <= m[1] + 1; j++)
      for (int k = -m[2] - 1; k <= m[2] + 1; k++) {
        long v[3];
        for (int d = 0; d < 3; d++)
          v[d] = static_cast<long>(r1[d]) - r2[d] + static_cast<long>(i) * s.SuperCell[0][d] +
                 static_cast<long>(j) * s.SuperCell[1][d] + static_cast<long>(k) * s.SuperCell[2][d];
        const long length = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        if (length < bestLength) {
          bestLength = length;
          for (int d = 0; d < 3; d++) best[d] = v[d];
        }
      }
  for (int d = 0; d < 3; d++) out[d] = static_cast<int>(best[d]);
  return 0;
}

namespace {

// Shortens the text in place to at most 31 characters; a null pointer, for a name that is not set,
// is passed over.
void CutTo31(char* text) {
  if (text != nullptr && std::strlen(text) > 31) text[31] = '\0';
}

}  // namespace

int CreateCrystalStructureFromCrystalStructureSuperCell(const CrystalStructureSuperCellType& s,
                                                        CrystalStructureType* c) {
  const CrystalStructureType& u = s.UnitCell;
  c->Units = u.Units;
  // Row i of SuperCell serves as the translation counts. CellTranslation leaves out zero counts,
  // which keeps infinite vectors of non-periodic directions from turning the other rows into NaN.
  for (int i = 0; i < 3; i++) CellTranslation(u.Cell, s.SuperCell[i], c->Cell[i]);
  ReciprocalLatticeVector(c->Cell, c->ReciprocalCell, (u.Units & kUnits2Pi) != 0 ? 1u : 0u);
  const int total = u.NAtoms * s.NCell;
  c->NAtoms = 0;
  // An empty product of atoms and cells and a failed allocation end alike: a null array, NAtoms 0
  // and result 0. Callers that need atoms must look at NAtoms, not at the result.
  c->Atom = total > 0 ? static_cast<AtomType*>(std::calloc(total, sizeof(AtomType))) : nullptr;
  if (c->Atom == nullptr) return 0;
  for (int p = 0; p < s.NCell; p++)
    for (int j = 0; j < u.NAtoms; j++) {
      // Atoms are grouped by cell, in the order of CellPosition: with 2 atoms per unit cell, atom
      // 1 of cell 3 has index 3 * 2 + 1 = 7.
      AtomType& atom = c->Atom[p * u.NAtoms + j];
      if (CopyAtomType(&u.Atom[j], &atom) != 0) continue;
      c->NAtoms = p * u.NAtoms + j + 1;
      CutTo31(atom.Name);
      for (int sh = 0; sh < atom.NShell; sh++) {
        CutTo31(atom.ShellName[sh]);
        for (int o = 0; o < atom.shelldegeneracy[sh]; o++) CutTo31(atom.OrbitalName[sh][o]);
      }
      double R[3];
      CellTranslation(u.Cell, s.CellPosition[p], R);
      for (int d = 0; d < 3; d++) atom.Position[d] += R[d];
    }
  c->NAtoms = total;
  return 0;
}

int StreamPrintCrystalStructureSuperCell(const CrystalStructureSuperCellType& s, FILE* stream) {
  std::fprintf(stream, "\nprintout of Super Cell\n");
  CrystalStructureType whole;
  // The crystal of the whole super cell exists only for this printout. It owns copies of the
  // atoms, so releasing it below leaves s.UnitCell intact.
  CreateCrystalStructureFromCrystalStructureSuperCell(s, &whole);
  StreamPrintCrystalStructure(whole, stream);
  FreeCrystalStructureType(&whole);
  std::fprintf(stream, "\nSuper cell created from\n");
  StreamPrintCrystalStructure(s.UnitCell, stream);
  std::fprintf(stream, "Number of Unit Cells in super cell: %4i\n", s.NCell);
  std::fprintf(stream, "Super Cell in Cell units:\n");
  const char* labels[3] = {"a", "b", "c"};
  for (int i = 0; i < 3; i++)
    std::fprintf(stream, "%s: %4i %4i %4i\n", labels[i], s.SuperCell[i][0], s.SuperCell[i][1],
                 s.SuperCell[i][2]);
  std::fprintf(stream, "Position of Unit Cells:\n");
  for (int c = 0; c < s.NCell; c++)
    std::fprintf(stream, "%4i | %4i %4i %4i\n", c, s.CellPosition[c][0], s.CellPosition[c][1],
                 s.CellPosition[c][2]);
  std::fprintf(stream, "Super Cell Reciprocal lattice vectors in reciprocal Cell units:\n");
  for (int i = 0; i < 3; i++)
    std::fprintf(stream, "%s: %12.7F %12.7F %12.7F\n", labels[i], s.SuperReciprocalCell[i][0],
                 s.SuperReciprocalCell[i][1], s.SuperReciprocalCell[i][2]);
  std::fprintf(stream, "k-vectors included in super Cell:\n");
  for (int c = 0; c < s.NCell; c++)
    std::fprintf(stream, "%4i | %12.7F %12.7F %12.7F\n", c, s.kVector[c][0], s.kVector[c][1],
                 s.kVector[c][2]);
  return 0;
}

int FilePrintCrystalStructureSuperCell(const CrystalStructureSuperCellType& s, const char* path,
                                       const char* mode) {
  // Checked before fopen, so that a wrong mode neither creates nor truncates a file.
  if (std::strcmp(mode, "w") != 0 && std::strcmp(mode, "a") != 0)
    return Failure(
        1,
        "ERROR in FilePrintCrystalStructureSuperCell.\nmode must be either \"w\" for overwrite or \"a\" "
        "for append\n %s as input is not excepted\n",
        mode);
  FILE* f = std::fopen(path, mode);
  if (f == nullptr) return Failure(1, "ERROR\nCan't open %s for writing with mode %s.\n", path, mode);
  const int status = StreamPrintCrystalStructureSuperCell(s, f);
  std::fclose(f);
  return status;
}

int PrintCrystalStructureSuperCell(const CrystalStructureSuperCellType& s) {
  const int status = StreamPrintCrystalStructureSuperCell(s, stdout);
  std::fflush(stdout);
  return status;
}
