// Band energies along a path, densities of states on a k grid, Fermi maps on a plane of k
// points, and the pictures of band energies with their axis lines, for tight-binding models.
#pragma once
#include "core/Matrix.h"
#include "lattice/BandstructurePath.h"
#include "lattice/TightBindingDef.h"
#include "spectra/Spectra.h"

// The linear placement of an energy e on the grid Emin + j dE, j = 0..NE: point index[0] gets
// share[0] and index[1] share[1] (the shares add up to 1). Below the grid everything goes to
// point 0, from the last interval on to point NE. Returns the number of points used (0 for a
// NaN energy).
int TightBindingEnergyShares(double e, double Emin, double dE, int NE, int index[2], double share[2]);

// True when the n eigenvalues E of H(k) are all finite. Otherwise prints "Error in <who>: ..."
// with k and returns false: NaN or inf in a model's hoppings must not vanish from a sum over
// energies (the placement on a grid drops a NaN).
bool TightBindingEnergiesFinite(const double* E, int n, const double* k, const char* who);

// The rows of the grid vectors of a density-of-states k grid: the model's reciprocal vectors,
// times 2 pi when they were given without it, so that the grid is a Bloch grid in any units.
void TightBindingBlochGridVectors(const TightBindingDef& tb, double b[3][3]);

// k := f[0] b[0] + f[1] b[1] + f[2] b[2] for the fractions f of the grid vectors b.
void TightBindingGridPoint(const double b[3][3], const double f[3], double* k);

// Calls visit(k) at every point (i1/N1, i2/N2, i3/N3) of the Bloch grid vectors, i1 outermost
// and i3 innermost (Nk = N1, N2, N3, each at least 1); stops at the first visit that returns
// non-zero and returns that status, else 0.
template <class Visit>
int TightBindingForEachGridPoint(const TightBindingDef& tb, const int* Nk, Visit&& visit) {
  double b[3][3];
  TightBindingBlochGridVectors(tb, b);
  for (int i1 = 0; i1 < Nk[0]; ++i1)
    for (int i2 = 0; i2 < Nk[1]; ++i2)
      for (int i3 = 0; i3 < Nk[2]; ++i3) {
        const double f[3] = {static_cast<double>(i1) / Nk[0], static_cast<double>(i2) / Nk[1],
                             static_cast<double>(i3) / Nk[2]};
        double k[3];
        TightBindingGridPoint(b, f, k);
        const int status = visit(static_cast<const double*>(k));
        if (status != 0) return status;
      }
  return 0;
}

// k = k0 + d1 r/(Ni - 1) + d2 c/(Nj - 1); a single row or column lies on the origin of its
// direction.
void TightBindingPlanePoint(const double* k0, const double* d1, const double* d2, int r, int Ni, int c,
                            int Nj, double* k);

// The number of k points of a path (negative counts taken as 0), and k vector j of the way
// from point p to the next one (on point p itself for the last point).
int TightBindingPathRows(const BandstructurePathType& path);
void TightBindingPathPoint(const BandstructurePathType& path, int p, int j, double* k);

// bands (owning nothing) := one row per k point of the path, the NFermion eigenvalues of H(k)
// in ascending order. 0, or 1 after a message when a matrix cannot be had or a solve fails.
int TightBindingBANDS(TightBindingDef tb, BandstructurePathType path, MatrixType* bands);

// The density of states on the grid N1 x N2 x N3 (Nk) starting at the zone origin; the
// spectrum holds its grid and NE+1 points. Im := minus the counts per cell and energy
// (divided by N1 N2 N3 dE), Re := its discrete Hilbert transform. 0, or 1 after a message for
// a grid size below 1, an empty energy grid or a failed solve.
int TightBindingDOS(TightBindingDef tb, const int* Nk, SpectraType* spectrum);

// Adds to the NE+1 maps (equal sizes Ni x Nj, zeroed by the caller) the count of bands near
// each energy point at the k points of the plane k0 + d1 r/(Ni-1) + d2 c/(Nj-1). 0, or 1
// after a message (NE below 1, an empty map, a failed solve).
int TightBindingFermi(TightBindingDef tb, double Emin, double Emax, int NE, const double* k0,
                      const double* d1, const double* d2, MatrixType* maps);

// picture (owning nothing) := rows of bands x (NE+1) columns with a thickened line per band.
// 1 after a message when it cannot be made (NE below 0, Emax not above Emin, no memory).
int TightBindingBANDSToMatrix(double Emin, double Emax, int NE, MatrixType bands, MatrixType* picture);

// Adds 0.5 along the row of each path point (none for a point past the last row) and along
// the column of each energy line; a line outside the columns is reported and skipped.
int TightBindingAddAxesToMatrix(double Emin, double Emax, int NLines, const double* ELines,
                                BandstructurePathType path, MatrixType* picture);
