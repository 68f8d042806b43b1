// The one-electron matrices of the radial Hartree-Fock problem on B-splines (overlap, Laplace,
// potential), the banded generalised eigen-solver and a power-law knot generator.
//
// Basis: the B-splines of a knot vector t_0 ... t_{m-1} of degree p without the first and the
// last one, so that every expanded function vanishes at both ends: N = m - p - 3 functions, basis
// index r standing for B_{r+1}. Banded matrices hold the lower band of a symmetric N x N matrix
// in LAPACK's lower band storage with KD = p and leading dimension N: element (r, c), c <= r <=
// c + p, at c N + (r - c); the vector always has N N entries, the rows beyond the band are 0.
//
// The radial operator is h_l = -1/2 d^2/dr^2 + l(l+1)/(2 r^2) - Z/r; callers form 0.5 L + V_l
// element by element (the potential matrix carries the 1/2 of the centrifugal term). Nothing here
// starts a parallel region or keeps state.
#pragma once

#include <vector>

namespace HartreeFock {

// Results of SolveCatOwnerEquation besides 0.
constexpr int kSolveSizeMismatch = 1;  // arrays of the wrong size; nothing was solved
constexpr int kSolveLapackFailed = 2;  // a LAPACK step reported a non-zero info

// The integral of B_i B_j over r: p + 1 Gauss-Legendre points on every knot interval of both
// supports (exact for the degree-2p product); intervals of zero length contribute nothing.
double OverlapMatrix(unsigned i, unsigned j, unsigned p, const std::vector<double>& t);
// The integral of B_i' B_j', from the derivative rule B_i' = p (B_{i,p-1}/D_i - B_{i+1,p-1}/D_{i+1})
// with D_i = t_{i+p} - t_i; the terms with a vanishing D are left out.
double LaplaceMatrix(unsigned i, unsigned j, unsigned p, const std::vector<double>& t);
// The integral of B_i B_j (l(l+1)/(2 r^2) - Z/r), p + 3 points per interval.
double PotentialMatrix(unsigned i, unsigned j, unsigned p, const std::vector<double>& t, double Z, int l);

// S, L and V become the banded matrices of the elements above over the basis.
void CreateOverlapMatrix(const std::vector<double>& t, unsigned p, std::vector<double>& S);
void CreateLaplacian(const std::vector<double>& t, unsigned p, std::vector<double>& L);
void CreatePotentialMatrix(const std::vector<double>& t, unsigned p, std::vector<double>& V, double Z, int l);

// Solves H c = e S c for banded H and S (dim = N, kd = band width; both overwritten) by a split
// Cholesky factorisation of S (dpbstf), the reduction K = X^T H X (dsbgst), the tridiagonal form
// of K (dsbtrd) and its eigen-decomposition (dsteqr). eigenvalues: the dim generalised eigenvalues
// ascending; eigenvectors: column n at n dim holds the orthonormal eigenvector n of the reduced
// matrix K (X is not applied: these are not the coefficient vectors of the original problem).
//
// Arrays whose sizes do not fit dim (or a band wider than dim - 1) are refused after a message,
// without solving: kSolveSizeMismatch. A step whose info is non-zero prints "info @ <step> = %d"
// and the remaining steps still run, but the result is kSolveLapackFailed: a positive info of
// dpbstf means S is not positive definite, and the eigenvalues are then meaningless.
int SolveCatOwnerEquation(std::vector<double>& H, std::vector<double>& S, unsigned dim, unsigned kd,
                          std::vector<double>& eigenvalues, std::vector<double>& eigenvectors);

// t becomes a clamped power-law knot vector of count entries: p + 1 zeros, then
// t_i = R ((i - p) / (count - 2p - 1))^power for i = p+1 ... count-p-1 (reaching R), then p copies
// of R; for power > 1 the inner knots crowd towards 0. Fewer than 2p + 2 entries (no interval)
// prints a message and leaves t empty.
void CreateGrid(unsigned count, int p, double R, int power, std::vector<double>& t);

}  // namespace HartreeFock
