// The parallel evaluation of radial Slater integral lists: one integral as a symmetric
// matrix-vector product and a dot product, the evaluation of a whole list over the threads, and
// the GetSlaterIntegrals forms for relativistic tables, raw tables, interpolating functions and
// relativistic B-spline expansions.
//
// R^k(ab; cd) pairs a with c (electron 1) and b with d (electron 2); on a grid it is
// (dual_a .* table_c)^T K_k (dual_b .* table_d), the duals carrying the weights (RadialQuadrature.h).
// The grid forms split the list into contiguous blocks over the threads, every record written by
// one thread from the same inputs, so their lists do not depend on the thread count. A list that
// cannot be made (bad input, memory) is refused after a message: the raw forms return null with
// count 0; a successful empty list is a non-null block.
#pragma once

#include <map>
#include <vector>

#include "radial/InterpolatingFunction.h"
#include "radial/SlaterIntegral.h"
#include "radial/TBSpline.h"
#include "slater/SlaterTuple.h"

// (A .* C)^T K (B .* D) for arrays of n values and the symmetric n x n kernel K, whose lower
// triangle alone is read. NaN after "malloc fail in SlaterIntegral. size = %d" when its scratch
// cannot be allocated.
double SlaterIntegral(int n, const double* A, const double* B, const double* C, const double* D,
                      const double* K);

// Fills values[i] = R^k[i] of every record of the list, for tables of n values and the kernels of
// orders 0 ... largest k of the list (kernels[k] n x n). 0, or 1 after the message of SlaterIntegral
// when a thread's scratch could not be allocated (the values are then incomplete).
int CalculateSlaterIntegrals(int n, SSlaterIntegral* list, unsigned count, double* const* kernels,
                             double* const* duals, double* const* tables);
int CalculateSlaterIntegrals(int n, SSlaterIntegral* list, unsigned count, double* const* kernels,
                             const std::vector<std::vector<double>>& tables,
                             const std::vector<std::vector<double>>& duals);
int CalculateSlaterIntegrals(int n, SSlaterIntegral* list, unsigned count,
                             const std::vector<std::vector<double>>& kernels,
                             const std::vector<std::vector<double>>& tables,
                             const std::vector<std::vector<double>>& duals);

// Form 1: relativistic tables of 2N values on the grid, one per kappa (more tables than kappas are
// allowed), the integrals of InitializeIntegrals (continuum tuples when continuum is set). Timed as
// "Slater Integrals" when GlobalTimeOn has bit 0x100.
SSlaterIntegral* GetSlaterIntegrals(const std::vector<std::vector<double>>& tables,
                                    const std::vector<double>& grid, const std::vector<int>& kappas,
                                    unsigned& count, bool continuum);
// Form 1 on the tuples of a map (SlaterTuple.h) whose positions all lie below positions; the tables
// of those positions must hold 2N values.
SSlaterIntegral* GetSlaterIntegrals(const std::vector<std::vector<double>>& tables,
                                    const std::vector<double>& grid, const std::map<myarray, myarray>& tuples,
                                    std::size_t positions, unsigned& count);
// Form 2: the same on nFunctions raw tables of 2N values and a raw grid of N points.
SSlaterIntegral* GetSlaterIntegrals(double* const* tables, unsigned nFunctions, const double* grid,
                                    unsigned N, std::vector<int> kappas, unsigned& count);
// Form 3: raw tables as form 2, the integrals of the caller's tuples (eight ints each: a, kappa_a,
// b, kappa_b, c, kappa_c, d, kappa_d), as many records as tuples, in their order.
SSlaterIntegral* GetSlaterIntegrals(double* const* tables, unsigned nFunctions, const double* grid,
                                    unsigned N, int** tuples, unsigned nTuples);
// Form 4: non-relativistic functions on the 3-point Gauss-Legendre points of every interval of the
// first function's abscissae, with the six-digit tabulated weights, and N x N kernels. Refused
// with a message when a function that a kappa names does not cover those abscissae.
SSlaterIntegral* GetSlaterIntegrals(const std::vector<Interpolation::InterpolatingFunction*>& functions,
                                    const std::vector<int>& kappas, unsigned& count, bool continuum);

// Form 5: relativistic functions expanded in B-splines on the knot vector and degree of the first
// large function; appends to list one record per tuple a <= b, a <= c, b <= d (a over the threads in
// contiguous blocks, d innermost) whose k range is not empty, with R^k the sum of the large-large,
// large-small, small-large and small-small cell contractions. The order of the appended records
// follows the threads' progress. "Slater Init" (tables) and "Slater Calculate" are always timed.
// Refused with a message and 1, list untouched: no large function or no kappa, fewer small
// functions or kappas than large ones, a missing function, or functions that do not share the first
// one's knots, degree and number of coefficients.
int GetSlaterIntegrals(const std::vector<BSpline::TBSpline*>& large,
                       const std::vector<BSpline::TBSpline*>& small, const std::vector<int>& kappas,
                       unsigned nQ, std::vector<SSlaterIntegral>& list);
