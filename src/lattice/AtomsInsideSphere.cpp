// The atoms of a crystal's periodic images inside a sphere.
#include "lattice/AtomsInsideSphere.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/Failure.h"
#include "core/NumericHelpers.h"

namespace {

constexpr int kGrowth = 64;

double Dot(const double* u, const double* v) {
  return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
}
double Length(const double* u) {
  return std::sqrt(Dot(u, u));
}

struct Range {
  long first = 0, last = 0;
};

// The most cells one search visits: a radius far beyond the cell (or a cell of almost no volume)
// would otherwise loop for ages or overflow the index ranges.
constexpr double kMaxCells = 1e8;

// [N - h, N + h] with N the integer nearest to q (halves away from zero); false (with a reason)
// when the range is not finite or reaches beyond the cap.
bool Around(double q, double h, Range* range, char* why, size_t size) {
  if (!std::isfinite(q) || !std::isfinite(h) || std::fabs(q) + h > kMaxCells) {
    std::snprintf(why, size, "the sphere reaches beyond %.0e cells of the lattice", kMaxCells);
    return false;
  }
  const long n = std::lround(q);
  const long w = static_cast<long>(h);
  *range = {n - w, n + w};
  return true;
}

bool Refuse(char* why, size_t size, const char* reason) {
  std::snprintf(why, size, "%s", reason);
  return false;
}

// The most atoms one search returns: each costs a copy here and a table in the script, and a
// million of them already take about a gigabyte.
constexpr double kMaxAtoms = 1e6;

// The index range of every cell vector for the sphere around centre, and the number of cells
// the sphere holds by its measure (volume, area or length over that of the cell; 1 without a
// periodic vector); false with a reason for a cell that holds NaN or spans nothing, a negative
// radius, or a search beyond the cap.
bool IndexRanges(const double cell[3][3], const double* centre, double radius, Range ranges[3],
                 double* cellsInside, char* why, size_t size) {
  *cellsInside = 1;
  for (int i = 0; i < 3; i++)
    for (int d = 0; d < 3; d++)
      if (std::isnan(cell[i][d])) return Refuse(why, size, "the cell vectors must not hold NaN");
  if (radius < 0) return Refuse(why, size, "the radius must not be negative");
  int finite[3];
  int nFinite = 0;
  for (int i = 0; i < 3; i++)
    if (!(Length(cell[i]) > DBL_MAX)) finite[nFinite++] = i;
  if (nFinite == 3) {
    double bc[3];
    Cross(cell[1], cell[2], bc);
    const double V = Dot(cell[0], bc);
    if (!(std::fabs(V) > 0) || !std::isfinite(V)) return Refuse(why, size, "the cell vectors span no volume");
    for (int i = 0; i < 3; i++) {
      double n[3];
      Cross(cell[(i + 1) % 3], cell[(i + 2) % 3], n);
      const double q = Dot(n, centre) / V;
      const double h = std::floor(std::fabs(radius * Length(n) / V)) + 1;
      if (!Around(q, h, &ranges[i], why, size)) return false;
    }
    *cellsInside = 4 * M_PI / 3 * radius * radius * radius / std::fabs(V);
  } else if (nFinite == 2) {
    const double* u = cell[finite[0]];
    const double* w = cell[finite[1]];
    // The infinite vector lies along its own axis: solve in the two other coordinates.
    const int infinite = 3 - finite[0] - finite[1];
    const int x = infinite == 0 ? 1 : 0;
    const int y = infinite == 2 ? 1 : 2;
    const double det = u[x] * w[y] - u[y] * w[x];
    double uw[3];
    Cross(u, w, uw);
    const double A = Length(uw);
    if (!(std::fabs(det) > 0) || !(A > 0))
      return Refuse(why, size, "the two periodic cell vectors span no area across the non-periodic one");
    const double s = (centre[x] * w[y] - centre[y] * w[x]) / det;
    const double t = (u[x] * centre[y] - u[y] * centre[x]) / det;
    if (!Around(s, std::floor(radius * Length(w) / A) + 1, &ranges[finite[0]], why, size) ||
        !Around(t, std::floor(radius * Length(u) / A) + 1, &ranges[finite[1]], why, size))
      return false;
    *cellsInside = M_PI * radius * radius / A;
  } else if (nFinite == 1) {
    const double* u = cell[finite[0]];
    const double L = Length(u);
    if (!(L > 0)) return Refuse(why, size, "the periodic cell vector has length zero");
    if (!Around(Dot(centre, u) / (L * L), std::floor(radius / L) + 1, &ranges[finite[0]], why, size))
      return false;
    *cellsInside = 2 * radius / L;
  }
  double cells = 1;
  for (int i = 0; i < 3; i++) cells *= static_cast<double>(ranges[i].last - ranges[i].first + 1);
  if (cells > kMaxCells) {
    std::snprintf(why, size, "the sphere covers %.3g cells, more than the %.0e searched at most", cells,
                  kMaxCells);
    return false;
  }
  return true;
}

// sum of n_i v_i, a zero n_i contributing exactly 0 (an infinite vector in its own cell).
void Combine(const double* n, const double v[3][3], double* out) {
  for (int d = 0; d < 3; d++) {
    out[d] = 0;
    for (int i = 0; i < 3; i++)
      if (n[i] != 0) out[d] += n[i] * v[i][d];
  }
}

// The absolute position of an atom of the crystal in the cell at the origin.
void AbsolutePosition(const CrystalStructureType& crystal, const AtomType& atom, double r[3]) {
  if ((crystal.Units & kUnitsRelativePositions) != 0)
    Combine(atom.Position, crystal.Cell, r);
  else
    std::memcpy(r, atom.Position, 3 * sizeof(double));
}

// 1 with the reason of a sphere beyond the cap.
int TooManyAtoms(char* why, size_t size) {
  std::snprintf(why, size, "the sphere holds more than %.0e atoms, the most one search returns", kMaxAtoms);
  return 1;
}

}  // namespace

int AtomsInsideSphereCheck(const CrystalStructureType* crystal, const double* centre, double radius,
                           char* why, size_t size) {
  if (!std::isfinite(radius) || !std::isfinite(centre[0]) || !std::isfinite(centre[1]) ||
      !std::isfinite(centre[2])) {
    std::snprintf(why, size, "the centre and the radius must be finite numbers");
    return 1;
  }
  Range ranges[3];
  double cellsInside = 0;
  if (!IndexRanges(crystal->Cell, centre, radius, ranges, &cellsInside, why, size)) return 1;
  const int nAtoms = crystal->NAtoms > 0 ? crystal->NAtoms : 0;
  // An atom at a place that is not finite would never lie inside and be dropped unseen.
  for (int a = 0; a < nAtoms; a++) {
    double r[3];
    AbsolutePosition(*crystal, crystal->Atom[a], r);
    if (!std::isfinite(r[0]) || !std::isfinite(r[1]) || !std::isfinite(r[2])) {
      std::snprintf(why, size, "atom %d (%.40s) has a position that is not finite", a + 1,
                    crystal->Atom[a].Name);
      return 1;
    }
  }
  // The lattice points inside a sphere are its measure over the cell's, up to a surface term;
  // the search itself stops at the cap should the estimate fall short.
  if (cellsInside * nAtoms > kMaxAtoms) return TooManyAtoms(why, size);
  return 0;
}

int FindAllAtomsInsideSphere(const CrystalStructureType* crystal, double* centre, double radius,
                             CrystalStructureType* cluster) {
  char why[160];
  if (AtomsInsideSphereCheck(crystal, centre, radius, why, sizeof why) != 0)
    return FailureIn(1, "FindAllAtomsInsideSphere", "%s", why);
  const double inf = std::numeric_limits<double>::infinity();
  for (int i = 0; i < 3; i++)
    for (int d = 0; d < 3; d++) {
      cluster->Cell[i][d] = i == d ? inf : 0.0;
      cluster->ReciprocalCell[i][d] = 0.0;
    }
  cluster->Units = crystal->Units;
  cluster->NAtoms = 0;
  cluster->Atom = static_cast<AtomType*>(std::calloc(kGrowth, sizeof(AtomType)));
  if (cluster->Atom == nullptr)
    return Failure(1, "Error in FindAllAtomsInsideSphere: no memory for the atoms\n");
  int capacity = kGrowth;
  Range ranges[3];
  double cellsInside = 0;
  IndexRanges(crystal->Cell, centre, radius, ranges, &cellsInside, why, sizeof why);
  if (crystal->NAtoms <= 0) return 0;
  for (long i = ranges[0].first; i <= ranges[0].last; i++)
    for (long j = ranges[1].first; j <= ranges[1].last; j++)
      for (long k = ranges[2].first; k <= ranges[2].last; k++) {
        const double n[3] = {static_cast<double>(i), static_cast<double>(j), static_cast<double>(k)};
        double T[3];
        Combine(n, crystal->Cell, T);
        for (int a = 0; a < crystal->NAtoms; a++) {
          const AtomType& atom = crystal->Atom[a];
          double r[3];
          AbsolutePosition(*crystal, atom, r);
          double p[3], dist[3];
          for (int d = 0; d < 3; d++) {
            p[d] = T[d] + r[d];
            dist[d] = p[d] - centre[d];
          }
          if (!(radius * radius > Dot(dist, dist))) continue;
          if (cluster->NAtoms >= kMaxAtoms) {
            FreeCrystalStructureType(cluster);
            TooManyAtoms(why, sizeof why);
            return FailureIn(1, "FindAllAtomsInsideSphere", "%s", why);
          }
          if (cluster->NAtoms == capacity) {
            auto* grown = static_cast<AtomType*>(
                std::realloc(static_cast<void*>(cluster->Atom), sizeof(AtomType) * (capacity + kGrowth)));
            if (grown == nullptr) {
              FreeCrystalStructureType(cluster);
              return Failure(1, "Error in FindAllAtomsInsideSphere: no memory for the atoms\n");
            }
            std::memset(static_cast<void*>(grown + capacity), 0, sizeof(AtomType) * kGrowth);
            cluster->Atom = grown;
            capacity += kGrowth;
          }
          AtomType& copy = cluster->Atom[cluster->NAtoms];
          if (CopyAtomType(&atom, &copy) != 0) {
            FreeCrystalStructureType(cluster);
            return 1;
          }
          std::memcpy(copy.Position, p, sizeof p);
          cluster->NAtoms++;
        }
      }
  return 0;
}
