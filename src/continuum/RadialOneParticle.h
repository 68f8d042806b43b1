// One-particle matrix elements of the non-relativistic hydrogen-like Hamiltonian
// h = -(1/2) d^2/dr^2 + l(l+1) / (2 r^2) - Z / r between radial functions given as tables on a grid
// (hartree, bohr).
#pragma once

#include <vector>

// <a|h|b> with the kinetic term in its symmetric form (1/2) int P_a' P_b' dr: A the dual (table times
// weights) of P_a, B the dual of P_a', G the table of P_b, D that of P_b'. The sum is
// ddot(B, D / 2) + ddot(A, U) with U_i = ((l(l+1) / (2 r_i) - Z) / r_i) G_i; a point at r = 0 is left
// out of both sums. Vectors shorter than the grid shorten the sums to their length.
double H0nonRelativistic(std::vector<double> A, const std::vector<double>& B, const std::vector<double>& G,
                         const std::vector<double>& D, std::vector<double> r, unsigned l, int Z);

// M becomes the A.size() x G.size() matrix of H0nonRelativistic(A[i], B[i], G[j], D[j]), its rows split
// statically over the threads; no symmetry is assumed.
void CalculateH0MatrixElements(const std::vector<std::vector<double>>& A,
                               const std::vector<std::vector<double>>& B,
                               const std::vector<std::vector<double>>& G,
                               const std::vector<std::vector<double>>& D, std::vector<double> r, unsigned l,
                               int Z, std::vector<std::vector<double>>& M);
