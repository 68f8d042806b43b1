// Band energies, densities of states, Fermi maps and band pictures of tight-binding models.
#include "lattice/TightBindingBands.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "core/Failure.h"
#include "core/MatrixEigen.h"
#include "core/ToeplitzProduct.h"
#include "lattice/TightBindingCharacters.h"
#include "lattice/TightBindingHamiltonian.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Clamps negative counts so that the row total of TightBindingPathRows and the loops of
// TightBindingBANDS agree; were they to differ, rows would be written past the end of the band
// matrix.
int PathCount(const BandstructurePathType& path, int p) {
  return path.Point[p].NkPoints > 0 ? path.Point[p].NkPoints : 0;
}

// Adds w times the shares of e into values[index * stride].
void AddBinned(double e, double w, double Emin, double dE, int NE, double* values) {
  int index[2];
  double share[2];
  // n is 0 for a NaN energy, which then adds nothing. The highest index handed out is NE, so
  // values must hold NE + 1 entries.
  const int n = TightBindingEnergyShares(e, Emin, dE, NE, index, share);
  for (int i = 0; i < n; ++i) values[index[i]] += w * share[i];
}

// One picture row gains the thickened line of energy e with weight w; column m is the
// truncated (or floored) scaled energy.
void PaintEnergy(double e, double w, double Emin, double Emax, int NE, bool floored, double* row) {
  // The window is cut into NE + 1 columns of equal width. With Emin = 0, Emax = 10, NE = 9 and e =
  // 3.25, x is 3.25, so m = 3 and f = 0.25: column 3 gets w, column 2 gets 0.75 w and column 4
  // gets 0.25 w.
  const double x = (e - Emin) * (NE + 1) / (Emax - Emin);
  // The negated test also turns away NaN, and it bounds x before the cast to int below, which is
  // undefined for values that do not fit.
  if (!(x > -2.0 && x < NE + 2.0)) return;  // nothing of it reaches a column
  // The two roundings differ only for negative x. At x = -0.5 flooring gives m = -1 and f = 0.5,
  // so column 0 receives 0.5 w, while truncation gives m = 0.
  const double md = floored ? std::floor(x) : std::trunc(x);
  const int m = static_cast<int>(md);
  const double f = x - md;
  if (m >= 0 && m <= NE) row[m] += w;
  // m may be NE + 1 here: a line just above the last column still lends it a part, for instance
  // 0.75 w at x = NE + 1.25.
  if (m >= 1 && m - 1 <= NE) row[m - 1] += w * (1 - f);
  if (m >= -1 && m < NE) row[m + 1] += w * f;
}

// The eigenvalues of H(k) in ascending order; 0, or the failing step's code.
int BlochEigenvalues(const TightBindingDef& tb, const double* k, double* E) {
  // Both start out zeroed because the two FreeMatrix calls run on every path, also when the build
  // fails and V has not been filled.
  MatrixType H{}, V{};
  int status = CreateHamiltonianFromTightBindingDef(tb, k, &H);
  if (status == 0) status = Eigensystem(H, &V, E);
  FreeMatrix(&H);
  FreeMatrix(&V);
  return status;
}

}  // namespace

bool TightBindingEnergiesFinite(const double* E, int n, const double* k, const char* who) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(E[i])) {
      // Only the first bad eigenvalue is reported, so a k point yields at most one message.
      // Callers return after a false result without printing another.
      FailureIn(1, who,
                "H(k) at k = (%g, %g, %g) has an eigenvalue that is not a finite number (are the hoppings "
                "finite?)",
                k[0], k[1], k[2]);
      return false;
    }
  return true;
}

void TightBindingGridPoint(const double b[3][3], const double f[3], double* k) {
  for (int x = 0; x < 3; ++x) k[x] = f[0] * b[0][x] + f[1] * b[1][x] + f[2] * b[2][x];
}

int TightBindingEnergyShares(double e, double Emin, double dE, int NE, int index[2], double share[2]) {
  const double x = (e - Emin) / dE;
  // Must come before the comparisons: both are false for NaN, which would then reach the cast to
  // int.
  if (std::isnan(x)) return 0;
  const double m = std::floor(x);
  // Compared as a double, so huge or infinite energies are caught before the cast. Energies at or
  // above grid point NE end here, which keeps index[1] = m + 1 at NE or below.
  if (m >= NE) {
    index[0] = NE;
    share[0] = 1;
    return 1;
  }
  if (m < 0) {
    index[0] = 0;
    share[0] = 1;
    return 1;
  }
  // With Emin = -1, dE = 0.5 and e = 0.125, x is 2.25: point 2 (energy 0) gets 0.75 and point 3
  // (energy 0.5) gets 0.25.
  const double t = x - m;
  index[0] = static_cast<int>(m);
  index[1] = index[0] + 1;
  share[0] = 1 - t;
  share[1] = t;
  return 2;
}

void TightBindingBlochGridVectors(const TightBindingDef& tb, double b[3][3]) {
  const double factor = (tb.Crystal.Units & kUnits2Pi) ? 1.0 : 2 * kPi;
  for (int i = 0; i < 3; ++i)
    for (int x = 0; x < 3; ++x) b[i][x] = factor * tb.Crystal.ReciprocalCell[i][x];
}

void TightBindingPlanePoint(const double* k0, const double* d1, const double* d2, int r, int Ni, int c,
                            int Nj, double* k) {
  // Dividing by Ni - 1 puts both ends of d1 on the grid: Ni = 5 gives 0, 0.25, 0.5, 0.75 and 1.
  // The test avoids 0/0 for a single row.
  const double fr = Ni > 1 ? static_cast<double>(r) / (Ni - 1) : 0.0;
  const double fc = Nj > 1 ? static_cast<double>(c) / (Nj - 1) : 0.0;
  for (int x = 0; x < 3; ++x) k[x] = k0[x] + d1[x] * fr + d2[x] * fc;
}

int TightBindingPathRows(const BandstructurePathType& path) {
  int rows = 0;
  for (int p = 0; p < path.NPoints; ++p) rows += PathCount(path, p);
  return rows;
}

void TightBindingPathPoint(const BandstructurePathType& path, int p, int j, double* k) {
  const double* Q = path.Point[p].Q;
  // The last point has no successor to interpolate towards, so each of its rows repeats Q whatever
  // j is.
  if (p == path.NPoints - 1) {
    for (int x = 0; x < 3; ++x) k[x] = Q[x];
    return;
  }
  const double* next = path.Point[p + 1].Q;
  const int n = PathCount(path, p);
  // Needs n > 0, which holds for callers that take j from 0 to the count less one. With n = 4 and
  // j = 1 this is 0.75 Q + 0.25 next. The next point itself is not reached, so it is not doubled
  // where the following segment starts.
  for (int x = 0; x < 3; ++x) k[x] = (Q[x] * (n - j) + next[x] * j) / n;
}

int TightBindingBANDS(TightBindingDef tb, BandstructurePathType path, MatrixType* bands) {
  *bands = MatrixType{};
  bands->Ni = static_cast<uint32_t>(TightBindingPathRows(path));
  bands->Nj = static_cast<uint32_t>(tb.NFermion);
  if (InitMatrix(bands) != 0) return Failure(1, "TightBindingBANDS: no memory for the band matrix\n");
  // At least one element, so that E.data() points at real storage even for a model without
  // orbitals.
  std::vector<double> E(tb.NFermion > 0 ? tb.NFermion : 1);
  int row = 0;
  for (int p = 0; p < path.NPoints; ++p) {
    // row runs on across the segments and ends at the total that sized the matrix.
    for (int j = 0; j < PathCount(path, p); ++j, ++row) {
      double k[3];
      TightBindingPathPoint(path, p, j, k);
      if (BlochEigenvalues(tb, k, E.data()) != 0)
        return Failure(1, "TightBindingBANDS: the Bloch matrix could not be diagonalised\n");
      for (int b = 0; b < tb.NFermion; ++b) bands->Re[row][b] = E[b];
    }
  }
  return 0;
}

int TightBindingDOS(TightBindingDef tb, const int* Nk, SpectraType* s) {
  if (Nk[0] < 1 || Nk[1] < 1 || Nk[2] < 1)
    return Failure(1, "TightBindingDOS: every k grid size must be at least 1\n");
  // Written as a negation so that a NaN step is refused as well.
  if (s->NE < 1 || !(s->dE > 0) || s->Re == nullptr || s->Im == nullptr)
    return Failure(1, "TightBindingDOS: the spectrum needs an energy grid of positive step\n");
  const int NE = static_cast<int>(s->NE);
  // Cleared first because the binning below only adds.
  for (int j = 0; j <= NE; ++j) s->Re[j] = s->Im[j] = 0;
  std::vector<double> E(tb.NFermion > 0 ? tb.NFermion : 1);
  // Status 1 means a failed solve, still to be reported; status 2 means non-finite energies, for
  // which the message has already been printed.
  const int status = TightBindingForEachGridPoint(tb, Nk, [&](const double* k) {
    if (BlochEigenvalues(tb, k, E.data()) != 0) return 1;
    if (!TightBindingEnergiesFinite(E.data(), tb.NFermion, k, "TightBindingDOS")) return 2;
    // Each eigenvalue adds -1 in total, also when it lies outside the grid, since it then goes to
    // an end point. After the division, dE times the sum of Im is therefore -NFermion, up to
    // rounding.
    for (int n = 0; n < tb.NFermion; ++n) AddBinned(E[n], -1.0, s->Emin, s->dE, NE, s->Im);
    return 0;
  });
  if (status == 2) return 1;
  if (status != 0) return Failure(1, "TightBindingDOS: the Bloch matrix could not be diagonalised\n");
  // The cast comes first so that the product is formed in double and cannot overflow an int.
  const double norm = static_cast<double>(Nk[0]) * Nk[1] * Nk[2] * s->dE;
  for (int j = 0; j <= NE; ++j) s->Im[j] /= norm;
  // Re[j] = (1/pi) sum over l != j of Im[l] / (l - j): minus the discrete Hilbert transform.
  DiscreteHilbertTransform(static_cast<size_t>(NE) + 1, s->Im, nullptr, s->Re, nullptr);
  for (int j = 0; j <= NE; ++j) s->Re[j] = -s->Re[j];
  return 0;
}

int TightBindingFermi(TightBindingDef tb, double Emin, double Emax, int NE, const double* k0,
                      const double* d1, const double* d2, MatrixType* maps) {
  if (NE < 1 || !(Emax > Emin)) return Failure(1, "TightBindingFermi: the energy grid is empty\n");
  const int Ni = static_cast<int>(maps[0].Ni), Nj = static_cast<int>(maps[0].Nj);
  if (Ni < 1 || Nj < 1) return Failure(1, "TightBindingFermi: the maps are empty\n");
  // NE intervals have NE + 1 end points, hence the NE + 1 maps; energies at Emax or above land in
  // maps[NE].
  const double dE = (Emax - Emin) / NE;
  std::vector<double> E(tb.NFermion > 0 ? tb.NFermion : 1);
  for (int r = 0; r < Ni; ++r)
    for (int c = 0; c < Nj; ++c) {
      double k[3];
      TightBindingPlanePoint(k0, d1, d2, r, Ni, c, Nj, k);
      if (BlochEigenvalues(tb, k, E.data()) != 0)
        return Failure(1, "TightBindingFermi: the Bloch matrix could not be diagonalised\n");
      if (!TightBindingEnergiesFinite(E.data(), tb.NFermion, k, "TightBindingFermi")) return 1;
      for (int n = 0; n < tb.NFermion; ++n) {
        int index[2];
        double share[2];
        const int used = TightBindingEnergyShares(E[n], Emin, dE, NE, index, share);
        // On a later failure the shares added so far stay in the maps.
        for (int u = 0; u < used; ++u) maps[index[u]].Re[r][c] += share[u];
      }
    }
  return 0;
}

int TightBindingBANDSToMatrix(double Emin, double Emax, int NE, MatrixType bands, MatrixType* picture) {
  *picture = MatrixType{};
  if (NE < 0 || !(Emax > Emin)) return Failure(1, "TightBindingBANDSToMatrix: the energy window is empty\n");
  picture->Ni = bands.Ni;
  picture->Nj = static_cast<uint32_t>(NE) + 1;
  if (InitMatrix(picture) != 0) return 1;
  const int NK = static_cast<int>(bands.Ni);
  const int NB = static_cast<int>(bands.Nj);
  for (int i = 0; i < NK; ++i)
    for (int b = 0; b < NB; ++b) PaintEnergy(bands.Re[i][b], 1.0, Emin, Emax, NE, false, picture->Re[i]);
  if (NK > 1) {
    // Each row also takes the bands of its neighbours at half weight, which joins the line between
    // rows when a band is steep. A flat band with f = 0.5 puts 2 in its column and 1 on either
    // side in an inner row.
    for (int i = 0; i + 1 < NK; ++i)
      for (int b = 0; b < NB; ++b)
        PaintEnergy(bands.Re[i + 1][b], 0.5, Emin, Emax, NE, false, picture->Re[i]);
    for (int i = 1; i < NK; ++i)
      for (int b = 0; b < NB; ++b)
        PaintEnergy(bands.Re[i - 1][b], 0.5, Emin, Emax, NE, false, picture->Re[i]);
  }
  return 0;
}

int TightBindingBANDSCharacterToMatrix(double Emin, double Emax, int NE, MatrixType bands,
                                       MatrixType character, MatrixType* picture) {
  *picture = MatrixType{};
  if (NE < 0 || !(Emax > Emin))
    return Failure(1, "TightBindingBANDSCharacterToMatrix: the energy window is empty\n");
  // Checked up front because the loops index both matrices with the same row and band.
  if (character.Ni != bands.Ni || character.Nj != bands.Nj)
    return Failure(1, "TightBindingBANDSCharacterToMatrix: the characters do not match the bands\n");
  picture->Ni = bands.Ni;
  picture->Nj = static_cast<uint32_t>(NE) + 1;
  if (InitMatrix(picture) != 0) return 1;
  const int NK = static_cast<int>(bands.Ni);
  const int NB = static_cast<int>(bands.Nj);
  for (int i = 0; i < NK; ++i)
    for (int b = 0; b < NB; ++b)
      PaintEnergy(bands.Re[i][b], character.Re[i][b], Emin, Emax, NE, true, picture->Re[i]);
  if (NK > 1) {
    // The neighbour's energy comes with the neighbour's own character, not with that of row i.
    for (int i = 0; i + 1 < NK; ++i)
      for (int b = 0; b < NB; ++b)
        PaintEnergy(bands.Re[i + 1][b], 0.5 * character.Re[i + 1][b], Emin, Emax, NE, true, picture->Re[i]);
    for (int i = 1; i < NK; ++i)
      for (int b = 0; b < NB; ++b)
        PaintEnergy(bands.Re[i - 1][b], 0.5 * character.Re[i - 1][b], Emin, Emax, NE, true, picture->Re[i]);
  }
  return 0;
}

int TightBindingAddAxesToMatrix(double Emin, double Emax, int NLines, const double* ELines,
                                BandstructurePathType path, MatrixType* picture) {
  const int Ncol = static_cast<int>(picture->Nj);
  int s = 0;
  for (int p = 0; p < path.NPoints; ++p) {
    // s is the row where point p starts. Counts 10, 10, 0 give starts 0, 10 and 20 but only 20
    // rows, so the last point draws nothing; with a final count of 1 it marks row 20.
    if (s < static_cast<int>(picture->Ni))
      for (int c = 0; c < Ncol; ++c) picture->Re[s][c] += 0.5;
    s += PathCount(path, p);
  }
  for (int l = 0; l < NLines; ++l) {
    // Emax maps to the last column: with 101 columns and a window from -5 to 5, a line at 0 lands
    // in column 50. Truncation also moves a line less than one column below Emin to column 0.
    const double jd = std::trunc((Ncol - 1) * (ELines[l] - Emin) / (Emax - Emin));
    if (jd >= 0 && jd < Ncol) {
      const int j = static_cast<int>(jd);
      for (uint32_t r = 0; r < picture->Ni; ++r) picture->Re[r][j] += 0.5;
    } else {
      // Clamped for the message alone, as converting an out-of-range double to int is undefined.
      // The line is skipped and the function still returns 0.
      const int j = std::isnan(jd)       ? 0
                    : jd < -2147483647.0 ? -2147483647
                    : jd > 2147483647.0  ? 2147483647
                                         : static_cast<int>(jd);
      std::printf("Value outside range j=%i jE=%i Elines[jE]=%22.15E\n", j, l, ELines[l]);
      std::fflush(stdout);
    }
  }
  return 0;
}
