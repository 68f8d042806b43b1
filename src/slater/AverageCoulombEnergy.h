// Slater integrals of given densities on one radial grid (plain arrays and a power table), the
// pair densities of a set of relativistic orbitals, integrals with their relativistic angular
// prefactors, and the average Coulomb energy of the pairs of one j shell and of two j shells.
#pragma once

#include <vector>

#include "radial/InterpolatingFunction.h"

// R^k(rho1, rho2) on the grid r[0..N-1] by the trapezoidal double sum over the interior points
// (weights (r_{i+1} - r_{i-1})/2, none at the ends): for each i in order w_i^2 rho1 rho2 / r_i,
// then for each i' > i w_i w_i' (rho1(i') rho2(i) + rho2(i') rho1(i)) r_i^k / r_i'^(k+1), with the
// powers read from rows k and k + 1 of the table pw (element p N + i is r_i^p).
double Slater_Integrate_optimize(int N, const double* r, const double* pw, int k, const double* rho1,
                                 const double* rho2);

// out[(a n + b) N + m] = out[(b n + a) N + m] = P_a P_b + Q_a Q_b at point m, for the n large (P)
// and small (Q) components whose value arrays hold at least N points (n^2 N doubles).
void Init_Slater_Function_Pairs(int N, const std::vector<Interpolation::InterpolatingFunction*>& large,
                                const std::vector<Interpolation::InterpolatingFunction*>& small, double* out);

// For k = kfirst, kfirst + 2, .. up to klast: out[(k - kfirst)/2] = sqrt((2ja+1)(2jc+1)) (ja jc k;
// -1/2 1/2 0) sqrt((2jb+1)(2jd+1)) (jb jd k; -1/2 1/2 0) R^k(rho1, rho2), the j given doubled.
// Returns 0, or klast with nothing stored when klast < kfirst.
int Calculate_slater_integrals_with_reduced_prefactor(int N, const double* r, const double* pw,
                                                      const double* rho1, const double* rho2, int j2a,
                                                      int j2b, int j2c, int j2d, int kfirst, int klast,
                                                      double* out);

// The mean Coulomb energy of the pairs of electrons in one j shell (j2 = 2j):
// R^0 - (2j + 1)/(2j) sum_{k = 2, 4, .. < 2j} (j j k; -1/2 1/2 0)^2 R^k, all of rho with itself.
// The pw table needs the rows up to j2.
double Average_Coulomb_energy_one_shell(int N, const double* r, const double* pw, const double* rho, int j2);

// The mean Coulomb energy of a pair with one electron in each of two j shells:
// R^0(rho1, rho2) - sum_k (ja jb k; -1/2 1/2 0)^2 R^k(rho12, rho12), rho12 the pair density, k from
// |ja - jb| (raised by one when that plus la + lb is odd) in steps of 2 up to ja + jb.
double Average_Coulomb_energy_two_shells(int N, const double* r, const double* pw, const double* rho1,
                                         const double* rho2, const double* rho12, int j2a, int j2b,
                                         int kappa_a, int kappa_b);
