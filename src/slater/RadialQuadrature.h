// The pieces of the radial quadrature of Slater integrals on one grid r_0 < ... < r_{N-1}: tables of
// radial functions, midpoint-cell weights, dual functions (tables times weights) and the Coulomb
// kernels r<^k / r>^(k+1).
//
// A relativistic table holds 2N values: the large component at r_0 ... r_{N-1}, then the small
// component at the same points. Its weights and kernels are doubled: the N weights twice, and the
// 2N x 2N kernel [[B, B], [B, B]], so that one integral couples the sums of the large- and the
// small-component densities. Raw arrays come from malloc and belong to the caller; a raw form that
// fails prints its message and returns null, having released what it had made.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "radial/InterpolatingFunction.h"

// Empty when each of the first `used` functions (null ones skipped) has knots from at or below lo
// to at or above hi; otherwise the text of the first that has not, "<which> function i ...": off
// its knots a function is extrapolated or not a number, and integrals over [lo, hi] are garbage.
std::string FunctionsOffGrid(const std::vector<Interpolation::InterpolatingFunction*>& functions,
                             std::size_t used, double lo, double hi, const char* which);

// One relativistic table per large function: entry i the large function j at r_i (derivative of
// the given order; 0 is the value), entry N + i the small function j there. Empty, after a message,
// when a function is missing, the small list is shorter than the large one or a function does not
// cover the grid (FunctionsOffGrid).
std::vector<std::vector<double>> PutRelativisticSplineOnGrid(
    const std::vector<Interpolation::InterpolatingFunction*>& large,
    const std::vector<Interpolation::InterpolatingFunction*>& small, const std::vector<double>& grid,
    unsigned order);

// Midpoint-cell weights: every point is the centre of its cell and the first cell starts at 0
// (b_0 = 0, w_i = 2 (r_i - b_i), b_{i+1} = b_i + w_i); the last point gets 0 and the stretch from
// the last boundary to r_{N-1} goes to w_{N-2}, so the weights sum to r_{N-1}. On grids whose
// spacing varies strongly a cell can come out empty or negative. A grid of fewer than two points
// is refused with a message: null or an empty vector.
double* CreateWeights(unsigned N, const double* grid);                           // 2N, doubled
std::vector<double> CreateWeights(unsigned N, const std::vector<double>& grid);  // 2N, doubled
std::vector<double> CreateWeights(const std::vector<double>& grid);              // N

// f .* w over the length of f; on unequal lengths a message, and 0 past the end of w.
std::vector<double> Dual(const std::vector<double>& f, const std::vector<double>& w);
// out[i] = a[i] b[i] for i < n; vecMul is the same.
void Dual(int n, const double* a, const double* b, double* out);
void vecMul(int n, const double* a, const double* b, double* out);
// The element-wise product over the length of a; on unequal lengths a message, and 0 past the end
// of b.
std::vector<double> operator*(const std::vector<double>& a, const std::vector<double>& b);

// duals becomes one dual per table, with doubled weights (2N) when doubled is set, single ones (N)
// otherwise. 1, duals emptied, after a message for a grid of fewer than two points.
int CreateDualFunctions(const std::vector<std::vector<double>>& tables, const std::vector<double>& grid,
                        std::vector<std::vector<double>>& duals, bool doubled);
// The duals of n raw tables of 2N values with the doubled weights of the grid.
double** CreateDualFunctions(unsigned n, unsigned N, double* const* tables, const double* grid);
// Frees n raw arrays and the array of pointers; null is harmless.
void FreeRawArrays(double** arrays, unsigned n);

// The 2N x 2N kernel of order k written into out: rows and columns 0 and N are 0, and for
// 1 <= i <= j < N the value r_i^k / r_j^(k+1) goes to the eight places of (i, j) in the four blocks.
void CreateKernel(unsigned N, const double* grid, double* out, unsigned k);
// The kernels of orders 0 ... kmax, each 2N x 2N.
double** CreateAllKernels(unsigned kmax, unsigned N, const double* grid);
// out becomes the N x N kernel of order k (row and column 0 zero).
void CreateNonRelKernel(const std::vector<double>& grid, unsigned k, std::vector<double>& out);
// out becomes the N x N kernels of orders 0 ... kmax; 1, out emptied, after a message for a grid of
// fewer than two points.
int CreateAllKernels(unsigned kmax, const std::vector<double>& grid, std::vector<std::vector<double>>& out);

// A copy of a rows x columns raw matrix as row vectors.
std::vector<std::vector<double>> ConvertMatrix(double* const* matrix, unsigned rows, unsigned columns);
