// Orbital characters of Bloch eigenstates and the drivers that weigh bands, densities of states
// and Fermi maps by them.
#include "lattice/TightBindingCharacters.h"

#include <cmath>
#include <vector>

#include "core/Failure.h"
#include "core/MatrixEigen.h"
#include "lattice/TightBindingBands.h"
#include "lattice/TightBindingHamiltonian.h"

namespace {

// The spacing of doubles at 1; Weights treats in-phase sums below it as rounding residue.
constexpr double kEpsilon = 2.220446049250313e-16;

// Tables have one row per eigenstate and one column per character. X is overwritten without being
// freed, so it must own nothing on entry.
int MakeTable(const TightBindingDef& tb, int columns, MatrixType* X) {
  *X = MatrixType{};
  X->Ni = static_cast<uint32_t>(tb.NFermion);
  X->Nj = static_cast<uint32_t>(columns);
  return InitMatrix(X);
}

// Squared modulus of eigenstate i on orbital j: rows of V are states, columns are orbitals. Im is
// read only for a complex matrix, since Eigensystem may deliver a real one.
double Component2(const MatrixType& V, int i, int j) {
  const double re = V.Re[i][j];
  const double im = V.IsComplex ? V.Im[i][j] : 0.0;
  return re * re + im * im;
}

// Low and high onsite weights and the in-phase sum of eigenstate i; with a shift s the Bloch
// phase exp(-i s.r_j) of each orbital's atom is removed first.
struct StateWeights {
  // For a normalised eigenstate low and high add up to 1.
  double low = 0;
  double high = 0;
  // Lies between 0 and 1 for a normalised state, and reaches 1 when all orbitals have equal
  // amplitude and phase.
  double phase = 0;
};

StateWeights Weights(const TightBindingDef& tb, const MatrixType& H, const MatrixType& V, int i,
                     const std::vector<double>* phases) {
  StateWeights w;
  double sumRe = 0, sumIm = 0;
  for (int j = 0; j < tb.NFermion; ++j) {
    const double a2 = Component2(V, i, j);
    // The sign of the real onsite energy decides; an energy of exactly zero counts as high.
    if (H.Re[j][j] < 0)
      w.low += a2;
    else
      w.high += a2;
    const double re = V.Re[i][j];
    const double im = V.IsComplex ? V.Im[i][j] : 0.0;
    if (phases == nullptr) {
      sumRe += re;
      sumIm += im;
    } else {
      // The product (c - i s)(re + i im) written out: real part c re + s im, imaginary part c im -
      // s re.
      const double c = std::cos((*phases)[j]), s = std::sin((*phases)[j]);
      sumRe += c * re + s * im;
      sumIm += c * im - s * re;
    }
  }
  // Two orbitals with amplitudes 1/sqrt(2) each sum to sqrt(2), giving 2 / 2 = 1; with opposite
  // signs they cancel to 0.
  w.phase = (sumRe * sumRe + sumIm * sumIm) / tb.NFermion;
  if (w.phase < kEpsilon) w.phase = 0;
  return w;
}

// s.r_j for every orbital j, r_j the Cartesian position of the atom that carries it.
std::vector<double> OrbitalPhases(const TightBindingDef& tb, const double* s) {
  std::vector<double> phases(tb.NFermion, 0.0);
  if (s == nullptr) return phases;
  const CrystalStructureType& c = tb.Crystal;
  // Counts orbitals by atom, shell and orbital, so the model's orbitals must be numbered in that
  // order for the phases to fit the columns of V.
  int p = 0;
  for (int a = 0; a < c.NAtoms; ++a) {
    const AtomType& atom = c.Atom[a];
    double r[3] = {atom.Position[0], atom.Position[1], atom.Position[2]};
    // Relative positions are turned into Cartesian ones with the cell vectors, the rows of Cell,
    // because the shift is Cartesian.
    if (c.Units & kUnitsRelativePositions) {
      for (int x = 0; x < 3; ++x) {
        r[x] = 0;
        for (int n = 0; n < 3; ++n)
          if (atom.Position[n] != 0) r[x] += atom.Position[n] * c.Cell[n][x];
      }
    }
    const double phi = s[0] * r[0] + s[1] * r[1] + s[2] * r[2];
    // The bound on p keeps the writes inside the vector if the atoms list more orbitals than
    // NFermion; orbitals without an atom keep phase 0.
    for (int sh = 0; sh < atom.NShell; ++sh)
      for (int o = 0; o < atom.shelldegeneracy[sh] && p < tb.NFermion; ++o) phases[p++] = phi;
  }
  return phases;
}

int PhaseTable(const TightBindingDef& tb, const MatrixType& H, const MatrixType& V, MatrixType* X,
               const double* shift, bool rgb) {
  if (MakeTable(tb, 3, X) != 0) return 1;
  std::vector<double> phases;
  // Worked out once, since the phases depend on the shift and the atoms but not on the eigenstate.
  if (shift != nullptr) phases = OrbitalPhases(tb, shift);
  for (int i = 0; i < tb.NFermion; ++i) {
    const StateWeights w = Weights(tb, H, V, i, shift != nullptr ? &phases : nullptr);
    // Only the column order differs. With low = 0.75, high = 0.25 and phase = 0.8 the RGB row is
    // 0.6, 0.8, 0.2 and the other is 0.6, 0.2, 0.8.
    if (rgb) {
      X->Re[i][0] = w.phase * w.low;
      X->Re[i][1] = w.phase;
      X->Re[i][2] = w.phase * w.high;
    } else {
      X->Re[i][0] = w.phase * w.low;
      X->Re[i][1] = w.phase * w.high;
      X->Re[i][2] = w.phase;
    }
  }
  return 0;
}

// Builds and diagonalises H(k); E receives the eigenvalues. 0, or 1 with H and V released.
int Diagonalise(const TightBindingDef& tb, const double* k, MatrixType* H, MatrixType* V, double* E) {
  *H = MatrixType{};
  *V = MatrixType{};
  // On success H and V pass to the caller, who must free both after use.
  int status = CreateHamiltonianFromTightBindingDef(tb, k, H);
  if (status == 0) status = Eigensystem(*H, V, E);
  if (status != 0) {
    FreeMatrix(H);
    FreeMatrix(V);
  }
  return status;
}

// The smoothed binning of the Fermi-character maps: weight w of energy e at entry (r, c) of
// the maps of character ch.
void AddSmoothed(double e, double w, double Emin, double dE, int NE, int NCharacter, int ch, int r, int c,
                 MatrixType* maps) {
  const double x = (e - Emin) / dE;
  // A NaN would fail both range tests below and reach the cast to int.
  if (std::isnan(x)) return;
  const double md = std::floor(x);
  const double t = x - md;
  // The general case touches maps m - 1 to m + 2, so it needs 1 <= m <= NE - 2; this test and the
  // next take everything outside that range. For NE below 3 no energy reaches the general case.
  if (md >= NE - 1) {
    maps[NE * NCharacter + ch].Re[r][c] += 2 * w;
  } else if (md < 1) {
    maps[ch].Re[r][c] += 2 * w;
  } else {
    // The linear shares 1 - t and t of points m and m + 1 are each spread 1/4, 1/2, 1/4 over a
    // point and its two neighbours. At t = 0.5 the four maps get 1/8, 3/8, 3/8 and 1/8 of w, which
    // add up to w.
    const int m = static_cast<int>(md);
    maps[(m - 1) * NCharacter + ch].Re[r][c] += w * (1 - t) / 4;
    maps[m * NCharacter + ch].Re[r][c] += w * (t / 4 + (1 - t) / 2);
    maps[(m + 1) * NCharacter + ch].Re[r][c] += w * (t / 2 + (1 - t) / 4);
    maps[(m + 2) * NCharacter + ch].Re[r][c] += w * t / 4;
  }
}

// The smaller of the columns asked for and those the character function produced, so that neither
// the table nor the caller's outputs are overrun.
int Columns(int NCharacter, const MatrixType& X) {
  return NCharacter < static_cast<int>(X.Nj) ? NCharacter : static_cast<int>(X.Nj);
}

}  // namespace

// The first NFermion columns hold the weight on each orbital, the last one the squared modulus of
// the summed amplitudes. Unlike the phase in Weights that sum is not divided by NFermion: two
// equal amplitudes 1/sqrt(2) give 0.5, 0.5, 2.
int EigenFunctionToCharactersStandard(TightBindingDef tb, MatrixType, double*, MatrixType V, MatrixType* X) {
  if (MakeTable(tb, tb.NFermion + 1, X) != 0) return 1;
  for (int i = 0; i < tb.NFermion; ++i) {
    double sumRe = 0, sumIm = 0;
    for (int j = 0; j < tb.NFermion; ++j) {
      X->Re[i][j] = Component2(V, i, j);
      sumRe += V.Re[i][j];
      if (V.IsComplex) sumIm += V.Im[i][j];
    }
    X->Re[i][tb.NFermion] = sumRe * sumRe + sumIm * sumIm;
  }
  return 0;
}

int EigenFunctionToCharactersOnsiteEnergy(TightBindingDef tb, MatrixType H, double*, MatrixType V,
                                          MatrixType* X) {
  if (MakeTable(tb, 3, X) != 0) return 1;
  for (int i = 0; i < tb.NFermion; ++i) {
    // For a normalised state columns 1 and 2 add up to this value. With 4 orbitals and three
    // quarters of the weight on negative onsite energies the row is 0.25, 0.1875, 0.0625.
    X->Re[i][0] = 1.0 / tb.NFermion;
    for (int j = 0; j < tb.NFermion; ++j)
      X->Re[i][H.Re[j][j] < 0 ? 1 : 2] += Component2(V, i, j) / tb.NFermion;
  }
  return 0;
}

int EigenFunctionToCharactersOnsiteEnergyPhase(TightBindingDef tb, MatrixType H, double*, MatrixType V,
                                               MatrixType* X) {
  // The null shift makes Weights add the amplitudes as they are, without any rotation.
  return PhaseTable(tb, H, V, X, nullptr, false);
}

int EigenFunctionToCharactersOnsiteEnergyPhaseRGB(TightBindingDef tb, MatrixType H, double*, MatrixType V,
                                                  MatrixType* X) {
  return PhaseTable(tb, H, V, X, nullptr, true);
}

// Reads the third argument as a Cartesian k shift, which FermiCharacterTiles supplies per tile;
// the sibling functions ignore that argument.
int EigenFunctionToCharactersOnsiteEnergyPhaseRGBkshifted(TightBindingDef tb, MatrixType H, double* k,
                                                          MatrixType V, MatrixType* X) {
  static const double zero[3] = {0, 0, 0};
  // A null shift becomes the zero vector: all phases are then 0, and the table equals that of the
  // unshifted RGB function.
  return PhaseTable(tb, H, V, X, k != nullptr ? k : zero, true);
}

// Must agree with the column count its partner passes to MakeTable, as must the other functions of
// this kind below. Here the count depends on the model: one column per orbital and one for the
// sum.
int EigenFunctionToCharactersStandardSetNCharacter(TightBindingDef tb, int* n) {
  *n = tb.NFermion + 1;
  return 0;
}
int EigenFunctionToCharactersOnsiteEnergySetNCharacter(TightBindingDef, int* n) {
  *n = 3;
  return 0;
}
int EigenFunctionToCharactersOnsiteEnergyPhaseSetNCharacter(TightBindingDef, int* n) {
  *n = 3;
  return 0;
}
int EigenFunctionToCharactersOnsiteEnergyPhaseRGBSetNCharacter(TightBindingDef, int* n) {
  *n = 3;
  return 0;
}
int EigenFunctionToCharactersOnsiteEnergyPhaseRGBkshiftedSetNCharacter(TightBindingDef, int* n) {
  *n = 3;
  return 0;
}

int TightBindingBANDSCharacter(TightBindingDef tb, BandstructurePathType path, MatrixType* bands,
                               int NCharacter, MatrixType* characters,
                               TightBindingCharacterFunction character) {
  const uint32_t rows = static_cast<uint32_t>(TightBindingPathRows(path));
  *bands = MatrixType{};
  bands->Ni = rows;
  bands->Nj = static_cast<uint32_t>(tb.NFermion);
  if (InitMatrix(bands) != 0) return Failure(1, "TightBindingBANDSCharacter: no memory for the bands\n");
  // One matrix per character, shaped like bands, so that entry (row, b) means the same state in
  // both.
  for (int c = 0; c < NCharacter; ++c) {
    characters[c] = MatrixType{};
    characters[c].Ni = rows;
    characters[c].Nj = static_cast<uint32_t>(tb.NFermion);
    if (InitMatrix(&characters[c]) != 0)
      return Failure(1, "TightBindingBANDSCharacter: no memory for the characters\n");
  }
  std::vector<double> E(tb.NFermion > 0 ? tb.NFermion : 1);
  int row = 0;
  for (int p = 0; p < path.NPoints; ++p) {
    // The same clamping as in TightBindingPathRows, which sized the matrices; row therefore cannot
    // run past them.
    const int n = path.Point[p].NkPoints > 0 ? path.Point[p].NkPoints : 0;
    for (int j = 0; j < n; ++j, ++row) {
      double k[3];
      TightBindingPathPoint(path, p, j, k);
      MatrixType H, V, X{};
      if (Diagonalise(tb, k, &H, &V, E.data()) != 0)
        return Failure(1, "TightBindingBANDSCharacter: the Bloch matrix could not be diagonalised\n");
      // The energies are not handed on: the third argument is a shift, and null means none.
      character(tb, H, nullptr, V, &X);
      for (int b = 0; b < tb.NFermion; ++b) {
        bands->Re[row][b] = E[b];
        // Turns the table round: state b is a row of X but a column of characters[c]. Matrices
        // beyond the columns of X are not written.
        for (int c = 0; c < Columns(NCharacter, X); ++c) characters[c].Re[row][b] = X.Re[b][c];
      }
      // The character function allocates a new table at every k point, so X is freed here along
      // with H and V.
      FreeMatrix(&X);
      FreeMatrix(&H);
      FreeMatrix(&V);
    }
  }
  return 0;
}

int TightBindingDOSCharacter(TightBindingDef tb, const int* Nk, SpectraType* spectra, int NCharacter,
                             TightBindingCharacterFunction character) {
  if (Nk[0] < 1 || Nk[1] < 1 || Nk[2] < 1)
    return Failure(1, "TightBindingDOSCharacter: every k grid size must be at least 1\n");
  // Every spectrum is checked because each brings its own energy grid.
  for (int c = 0; c < NCharacter; ++c)
    if (spectra[c].NE < 1 || !(spectra[c].dE > 0) || spectra[c].Re == nullptr)
      return Failure(1, "TightBindingDOSCharacter: every spectrum needs an energy grid of positive step\n");
  double b[3][3];
  TightBindingBlochGridVectors(tb, b);
  std::vector<double> E(tb.NFermion > 0 ? tb.NFermion : 1);
  // Written out here because TightBindingForEachGridPoint starts at the zone origin. With 4 cells
  // along a direction the fractions are 0.125, 0.375, 0.625 and 0.875.
  for (int i1 = 0; i1 < Nk[0]; ++i1)
    for (int i2 = 0; i2 < Nk[1]; ++i2)
      for (int i3 = 0; i3 < Nk[2]; ++i3) {
        // Centred cells of the whole zone: no mirror symmetry of the bands is assumed.
        const double f[3] = {(i1 + 0.5) / Nk[0], (i2 + 0.5) / Nk[1], (i3 + 0.5) / Nk[2]};
        double k[3];
        TightBindingGridPoint(b, f, k);
        MatrixType H, V, X{};
        if (Diagonalise(tb, k, &H, &V, E.data()) != 0)
          return Failure(1, "TightBindingDOSCharacter: the Bloch matrix could not be diagonalised\n");
        // Checked before binning, which would silently drop a NaN and put an infinite energy in an
        // end point.
        if (!TightBindingEnergiesFinite(E.data(), tb.NFermion, k, "TightBindingDOSCharacter")) {
          FreeMatrix(&H);
          FreeMatrix(&V);
          return 1;
        }
        character(tb, H, nullptr, V, &X);
        for (int c = 0; c < Columns(NCharacter, X); ++c) {
          SpectraType& s = spectra[c];
          for (int n = 0; n < tb.NFermion; ++n) {
            int index[2];
            double share[2];
            // Recomputed for each character, since Emin, dE and NE may differ between spectra.
            const int used =
                TightBindingEnergyShares(E[n], s.Emin, s.dE, static_cast<int>(s.NE), index, share);
            for (int u = 0; u < used; ++u) s.Re[index[u]] += X.Re[n][c] * share[u];
          }
        }
        FreeMatrix(&X);
        FreeMatrix(&H);
        FreeMatrix(&V);
      }
  // Only the number of k points, without dE: entries are weights per cell and grid point, whereas
  // TightBindingDOS gives them per unit of energy.
  const double count = static_cast<double>(Nk[0]) * Nk[1] * Nk[2];
  // The division covers all that Re holds. The sums above were added to its earlier content, so
  // the caller must start from zeroed spectra.
  for (int c = 0; c < NCharacter; ++c)
    for (uint32_t j = 0; j <= spectra[c].NE; ++j) spectra[c].Re[j] /= count;
  return 0;
}

namespace {

// The common body of the Fermi-character drivers: the k points of tile (0, 0) and, for each,
// the character tables of every tile.
int FermiCharacterTiles(const TightBindingDef& tb, double Emin, double Emax, int NE, const double* k0,
                        const double* d1, const double* d2, int nd1, int nd2, bool tiled, MatrixType* maps,
                        int NCharacter, TightBindingCharacterFunction character, const char* caller) {
  if (NE < 1 || !(Emax > Emin)) return FailureIn(1, caller, "the energy grid is empty\n");
  if (nd1 < 1 || nd2 < 1) return FailureIn(1, caller, "the tile counts must be at least 1\n");
  const int Ni = static_cast<int>(maps[0].Ni), Nj = static_cast<int>(maps[0].Nj);
  // Integer division: 10 rows in 3 tiles give tiles of 3 rows, covering rows 0 to 8 and leaving
  // row 9 as it was.
  const int ni = tiled ? Ni / nd1 : Ni, nj = tiled ? Nj / nd2 : Nj;
  if (ni < 1 || nj < 1) return 0;
  const double dE = (Emax - Emin) / NE;
  std::vector<double> E(tb.NFermion > 0 ? tb.NFermion : 1);
  for (int i = 0; i < ni; ++i)
    for (int j = 0; j < nj; ++j) {
      double k[3];
      // Tiled points stop short of the end of d1 and d2, as i = ni would be the first row of the
      // next tile. Without tiles the plane includes both ends.
      if (tiled) {
        for (int x = 0; x < 3; ++x)
          k[x] = k0[x] + d1[x] * static_cast<double>(i) / ni + d2[x] * static_cast<double>(j) / nj;
      } else {
        TightBindingPlanePoint(k0, d1, d2, i, Ni, j, Nj, k);
      }
      MatrixType H, V;
      // One solve serves all tiles of this point. That presumes d1 and d2 are periods of the
      // bands, so that only the characters change from tile to tile.
      if (Diagonalise(tb, k, &H, &V, E.data()) != 0)
        return FailureIn(1, caller, "the Bloch matrix could not be diagonalised\n");
      for (int a = 0; a < (tiled ? nd1 : 1); ++a)
        for (int b = 0; b < (tiled ? nd2 : 1); ++b) {
          double s[3];
          // The offset of tile (a, b) from tile (0, 0), passed to the character function as its
          // shift.
          for (int x = 0; x < 3; ++x) s[x] = a * d1[x] + b * d2[x];
          MatrixType X{};
          character(tb, H, tiled ? s : nullptr, V, &X);
          // Point (i, j) of tile (a, b) goes to row i + a ni and column j + b nj: with ni = 3, i =
          // 1 in tile a = 2 is row 7. Contributions are added, so the maps must be zeroed
          // beforehand.
          for (int c = 0; c < Columns(NCharacter, X); ++c)
            for (int n = 0; n < tb.NFermion; ++n)
              AddSmoothed(E[n], X.Re[n][c], Emin, dE, NE, NCharacter, c, i + a * ni, j + b * nj, maps);
          FreeMatrix(&X);
        }
      FreeMatrix(&H);
      FreeMatrix(&V);
    }
  return 0;
}

}  // namespace

int TightBindingFermiCharacter(TightBindingDef tb, double Emin, double Emax, int NE, const double* k0,
                               const double* d1, const double* d2, MatrixType* maps, int NCharacter,
                               TightBindingCharacterFunction character) {
  // With tiled false the counts of 1 serve only to pass the check, and the character function gets
  // a null shift.
  return FermiCharacterTiles(tb, Emin, Emax, NE, k0, d1, d2, 1, 1, false, maps, NCharacter, character,
                             "TightBindingFermiCharacter");
}

int TightBindingFermiCharacterUnfolding(TightBindingDef tb, double Emin, double Emax, int NE,
                                        const double* k0, const double* d1, const double* d2, int nd1,
                                        int nd2, MatrixType* maps, int NCharacter,
                                        TightBindingCharacterFunction character) {
  return FermiCharacterTiles(tb, Emin, Emax, NE, k0, d1, d2, nd1, nd2, true, maps, NCharacter, character,
                             "TightBindingFermiCharacterUnfolding");
}

// The outer product of v with itself. v must have at least as many entries as the larger dimension
// of M, which the caller has allocated.
void RealEigenFunctionToCharacter(const double* v, MatrixType* M) {
  for (uint32_t a = 0; a < M->Ni; ++a)
    for (uint32_t b = 0; b < M->Nj; ++b) M->Re[a][b] = v[a] * v[b];
}

void ComplexEigenFunctionToCharacter(const Complex16* v, MatrixType* M) {
  for (uint32_t a = 0; a < M->Ni; ++a)
    for (uint32_t b = 0; b < M->Nj; ++b) {
      // Entry (a, b) is conj(v[a]) v[b], so for square M the result is Hermitian with |v[a]|^2 on
      // the diagonal. For v = (1, i) entry (0, 1) is i and entry (1, 0) is -i.
      M->Re[a][b] = v[a].re * v[b].re + v[a].im * v[b].im;
      M->Im[a][b] = v[a].re * v[b].im - v[a].im * v[b].re;
    }
}

void RealEigenFunctionToCompactCharacter(const double* v, CompactMatrixType* M) {
  auto* data = static_cast<double*>(M->Data);
  // Compact storage is one block, row after row, hence the index a Nj + b.
  for (uint32_t a = 0; a < M->Ni; ++a)
    for (uint32_t b = 0; b < M->Nj; ++b) data[a * M->Nj + b] = v[a] * v[b];
}

void ComplexEigenFunctionToCompactCharacter(const Complex16* v, CompactMatrixType* M) {
  auto* data = static_cast<double*>(M->Data);
  for (uint32_t a = 0; a < M->Ni; ++a)
    for (uint32_t b = 0; b < M->Nj; ++b) {
      // Real and imaginary parts alternate, so each entry takes two doubles: with Nj = 3, entry
      // (1, 0) sits at positions 6 and 7.
      data[2 * (a * M->Nj + b)] = v[a].re * v[b].re + v[a].im * v[b].im;
      data[2 * (a * M->Nj + b) + 1] = v[a].re * v[b].im - v[a].im * v[b].re;
    }
}

void EigenFunctionToCharacter(const void* v, MatrixType* M) {
  // The flag of M also decides how v is read, so the caller must pass complex numbers exactly when
  // M is complex.
  if (M->IsComplex)
    ComplexEigenFunctionToCharacter(static_cast<const Complex16*>(v), M);
  else
    RealEigenFunctionToCharacter(static_cast<const double*>(v), M);
}

// The same rule as for the dense form: IsComplex of M fixes both the element type of v and the
// storage layout.
void EigenFunctionToCompactCharacter(const void* v, CompactMatrixType* M) {
  if (M->IsComplex)
    ComplexEigenFunctionToCompactCharacter(static_cast<const Complex16*>(v), M);
  else
    RealEigenFunctionToCompactCharacter(static_cast<const double*>(v), M);
}

// The two unnamed arguments are ignored here and in the two variants below; the result is the full
// outer product, as without sites.
void RealEigenFunctionToCharacterMultiSite(const double* v, MatrixType* M, unsigned, const int*) {
  RealEigenFunctionToCharacter(v, M);
}
void ComplexEigenFunctionToCharacterMultiSite(const Complex16* v, MatrixType* M, unsigned, const int*) {
  ComplexEigenFunctionToCharacter(v, M);
}
void EigenFunctionToCharacterMultiSite(const void* v, MatrixType* M, unsigned, const int*) {
  EigenFunctionToCharacter(v, M);
}
