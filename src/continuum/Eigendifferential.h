// Eigendifferentials: normalisable wave packets of the free electron, the radial function
// integrated over a window [k0, k1] of momenta and divided by sqrt(k1 - k0), evaluated at a
// radius, put on radial grids as r psi(r) tables or cubic splines, and the diagonal matrix of their
// mean kinetic energies. Window i of a list from E0 with width dE spans [E0 + i dE, E0 + (i+1) dE],
// with k = sqrt(2E). The k integral uses the six-digit Gauss-Legendre tables.
#pragma once

#include <vector>

#include "radial/CubicSpline.h"

// A free-particle radial function f(r, q, k): WaveFunFreeParticleNonRelativistic (q = l),
// WaveFunFreeParticleG or WaveFunFreeParticleF (q = kappa).
using FreeParticleFunction = double (*)(double r, int q, double k);

// psi(r) of the window with the Gauss-Legendre rule of the given order (1 .. 7; any other order
// prints the rule's message and gives 0). k1 = k0 gives NaN.
double EvaluateEigendifferential(FreeParticleFunction f, double r, int q, double k0, double k1, int order);

// The relativistic table of one window on n grid points: 2n values, r_j psi_G(r_j) for every j
// and then r_j psi_F(r_j), order 4.
std::vector<double> GetEigenDiffOnGrid(std::vector<double> grid, int kappa, double k0, double k1);
// out_j = r_j psi(r_j), order 4. An out of another length than the grid prints "eigendiff not
// properly initialized" and is left unchanged.
void GetEigenDiffOnGrid(const std::vector<double>& grid, int q, double k0, double k1, FreeParticleFunction f,
                        std::vector<double>& out);
// The relativistic tables of windows 0 .. count-1.
std::vector<std::vector<double>> CreateEigenDiffsOnGrid(const std::vector<double>& grid, int kappa, double E0,
                                                        double dE, unsigned count);
// Spline i (of at least count) through (grid, r psi_N) of window i; the relativistic form puts the
// "G" packets into splinesG and the "F" packets into splinesF. The splines' Create throws
// std::invalid_argument for a grid of fewer than 3 points.
void CreateEigenDiffs(const std::vector<double>& grid, int l, double E0, double dE, unsigned count,
                      std::vector<Interpolation::CubicSpline*>& splines);
void CreateEigenDiffs(const std::vector<double>& grid, int kappa, double E0, double dE, unsigned count,
                      std::vector<Interpolation::CubicSpline*>& splinesG,
                      std::vector<Interpolation::CubicSpline*>& splinesF);
// count x count, zero but for the diagonal (k0^2 + k1^2 + k0 k1) / 6 of window i: the mean of
// k^2 / 2 over the window.
std::vector<std::vector<double>> CreateEigenDifferentialEnergies(unsigned count, double E0, double dE);
