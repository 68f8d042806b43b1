// The Dirac-oscillator basis: Laguerre functions times Gaussians for the large and the small
// component, their energies, normalisation and prefactors, the matrix of the free Dirac operator
// between them, and the Gamma-function helpers these closed forms need. Atomic units, c = 137.
//
// Basis function n of (kappa, l), x = sqrt(omega) r: large component C1 x^(l+1) e^(-x^2/2)
// L_n^(l+1/2)(x^2); small component C2 x^l e^(-x^2/2) L_n^(l-1/2)(x^2) for kappa > 0, or
// C2 x^(l+2) e^(-x^2/2) L_(n-1)^(l+3/2)(x^2) for kappa <= 0; l = kappa for kappa > 0 and
// -kappa - 1 otherwise. Out-of-range arguments give infinities or NaN, never an error.
#pragma once

#include <vector>

// Lanczos approximation (g = 7, nine coefficients), reflection below 1/2.
double Gamma(double x);
// The first three terms of the large-z expansion of Gamma(z + a) / Gamma(z + b).
double Phi(double z, double a, double b);
// (a over b) for real arguments; by Phi when both exceed 100.
double Binomial(double a, double b);

// Oscillator energy above the rest energy: 137 W_n - 137^2, W_n = sqrt(137^2 + 2 omega (2n + l + kappa + 1)).
double EnergyDO(int n, int kappa, int l, double omega);
// The norm of the unnormalised pair, and the prefactors of the normalised large and small components.
double NormDO(int n, int kappa, int l, double omega);
double C1DO(int n, int kappa, int l, double omega);
double C2DO(int n, int kappa, int l, double omega);
// <n| free Dirac operator minus the rest energy |m>; tridiagonal and symmetric in (n, m). The
// Gamma-function ratios take their large-n expansion when the first argument n exceeds 100.
double EKinDO(int n, int m, int kappa, int l, double omega);
// The N x N matrix EKinDO(i + 1, j + 1, kappa, l(kappa), omega); std::bad_alloc for N < 0.
std::vector<std::vector<double>> CreateTmatrixHDO(int N, int kappa, double omega);
