// The atoms of a crystal's periodic images inside a sphere.
#include "lattice/AtomsInsideSphere.h"

#include <cfloat>
#include <cmath>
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

// [N - h, N + h] with N the integer nearest to q (halves away from zero).
Range Around(double q, double h) {
  const long n = std::lround(q);
  const long w = static_cast<long>(h);
  return {n - w, n + w};
}

// The index range of every cell vector for the sphere around centre.
void IndexRanges(const double cell[3][3], const double* centre, double radius, Range ranges[3]) {
  int finite[3];
  int nFinite = 0;
  for (int i = 0; i < 3; i++)
    if (!(Length(cell[i]) > DBL_MAX)) finite[nFinite++] = i;
  if (nFinite == 3) {
    double bc[3];
    Cross(cell[1], cell[2], bc);
    const double V = Dot(cell[0], bc);
    for (int i = 0; i < 3; i++) {
      double n[3];
      Cross(cell[(i + 1) % 3], cell[(i + 2) % 3], n);
      const double q = Dot(n, centre) / V;
      const double h = std::floor(std::fabs(radius * Length(n) / V)) + 1;
      ranges[i] = Around(q, h);
    }
  } else if (nFinite == 2) {
    const double* u = cell[finite[0]];
    const double* w = cell[finite[1]];
    // The infinite vector lies along its own axis: solve in the two other coordinates.
    const int infinite = 3 - finite[0] - finite[1];
    const int x = infinite == 0 ? 1 : 0;
    const int y = infinite == 2 ? 1 : 2;
    const double det = u[x] * w[y] - u[y] * w[x];
    const double s = (centre[x] * w[y] - centre[y] * w[x]) / det;
    const double t = (u[x] * centre[y] - u[y] * centre[x]) / det;
    double uw[3];
    Cross(u, w, uw);
    const double A = Length(uw);
    ranges[finite[0]] = Around(s, std::floor(radius * Length(w) / A) + 1);
    ranges[finite[1]] = Around(t, std::floor(radius * Length(u) / A) + 1);
  } else if (nFinite == 1) {
    const double* u = cell[finite[0]];
    const double L = Length(u);
    ranges[finite[0]] = Around(Dot(centre, u) / (L * L), std::floor(radius / L) + 1);
  }
}

// sum of n_i v_i, a zero n_i contributing exactly 0 (an infinite vector in its own cell).
void Combine(const double* n, const double v[3][3], double* out) {
  for (int d = 0; d < 3; d++) {
    out[d] = 0;
    for (int i = 0; i < 3; i++)
      if (n[i] != 0) out[d] += n[i] * v[i][d];
  }
}

}  // namespace

int FindAllAtomsInsideSphere(const CrystalStructureType* crystal, double* centre, double radius,
                             CrystalStructureType* cluster) {
  if (!std::isfinite(radius) || !std::isfinite(centre[0]) || !std::isfinite(centre[1]) ||
      !std::isfinite(centre[2]))
    return Failure(1,
                   "Error in FindAllAtomsInsideSphere: the centre and the radius must be finite numbers\n");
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
  const bool relative = (crystal->Units & kUnitsRelativePositions) != 0;
  Range ranges[3];
  IndexRanges(crystal->Cell, centre, radius, ranges);
  for (long i = ranges[0].first; i <= ranges[0].last; i++)
    for (long j = ranges[1].first; j <= ranges[1].last; j++)
      for (long k = ranges[2].first; k <= ranges[2].last; k++) {
        const double n[3] = {static_cast<double>(i), static_cast<double>(j), static_cast<double>(k)};
        double T[3];
        Combine(n, crystal->Cell, T);
        for (int a = 0; a < crystal->NAtoms; a++) {
          const AtomType& atom = crystal->Atom[a];
          double r[3];
          if (relative)
            Combine(atom.Position, crystal->Cell, r);
          else
            std::memcpy(r, atom.Position, sizeof r);
          double p[3], dist[3];
          for (int d = 0; d < 3; d++) {
            p[d] = T[d] + r[d];
            dist[d] = p[d] - centre[d];
          }
          if (!(radius * radius > Dot(dist, dist))) continue;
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
