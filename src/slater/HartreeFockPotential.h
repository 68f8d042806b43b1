// An orbital-averaged local Hartree-Fock potential of relativistic orbitals on one radial grid:
// the exact integral of a piecewise linear function times a power of r, the truncated total
// density, and the potential built from the inner and outer multipole parts of each density.
#pragma once

// The integral from x1 to x2 of (s x + t) x^a for the straight line through (x1, y1) and
// (x2, y2); needs x1, x2 > 0 (x1 = 0 is fine for a >= 0) and x1 != x2.
double Coulomb_integral(double a, double x1, double x2, double y1, double y2);

// rho (N doubles) := sum_o occ_o (P_o^2 + Q_o^2) (the components of orbital o at o N + m), each
// orbital added from point 1 on: while its density stays below 10 threshold, then, from the first
// point where it reaches that, while it stays above threshold. cut[o] is the first point not added
// (N when the walk reached the end); imax the first orbital with the largest cut.
void Calc_total_Density(const double* P, const double* Q, const double* occ, int n, double* rho, int N,
                        int* cut, double threshold, int& imax);

// V (N doubles) := the potential that an electron sees from the others, averaged over the
// orbitals with the weights occ_o rho_o / rho: the Hartree parts of the other orbitals, the
// self-exchange within each j shell and the exchange between shells, each density treated as
// piecewise linear on the grid and limited to its range from Calc_total_Density. V(r_0) is 0.
// Where the total density is 0 the ratio rho_o / rho is taken as 0.
void Calc_HF_Potential(const double* r, int N, const double* P, const double* Q, const double* occ,
                       const int* kappa, int n, double* V, double threshold);
