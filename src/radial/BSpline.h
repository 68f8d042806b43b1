// B-spline bases: the knot rules, single B-splines and their derivatives, de Boor evaluation of
// expansions, collocation matrices, overlaps in band storage and fits onto the interior B-splines.
//
// A knot vector t_0 ... t_{m-1} (nondecreasing) of degree n carries M = m - n - 1 B-splines
// B_0 ... B_{M-1}; B_i is nonzero on [t_i, t_{i+n+1}] only. The knot rules here make clamped
// vectors (n + 1 equal knots at each end), whose span [t_n, t_{m-n-1}] is where the B-splines sum
// to 1. Dense matrices are stored by columns and band matrices in LAPACK's lower band storage.
//
// Evaluation (Evaluate, EvalDerivative, deBoor, Derivative, Overlap) only reads its arguments,
// never throws and reads no knot or coefficient beyond its vector, so it runs inside parallel
// regions; a B-spline index beyond the knots gives 0.
#pragma once

#include <cstddef>
#include <vector>

#include "radial/InterpolatingFunction.h"

namespace BSpline {

// The clamped knot vector of degree n (n >= 1) for interpolation through the ascending points
// p_0 ... p_{N-1}: n + 1 copies of p_0, the N - n - 1 averages (p_{i+1} + ... + p_{i+n}) / n,
// n + 1 copies of p_{N-1}; N + n + 1 knots in all. For n = 0 or N < n + 1 a message is printed and
// knots is left as it was.
void GenerateGrid(const std::vector<double>& points, std::vector<double>& knots, unsigned degree);

// Appends to grid the radial knot vector of the atomic solver, divided by scale: n + 1 zeros;
// m + 1 points in steps of e = 2^-m; points growing by the factor 1 + e while the next step x e
// stays below hMax; steps of hMax up to the first point not below R; n more copies of the last
// point. Throws std::invalid_argument, leaving grid as it was, for m < 0, an hMax that is not a
// positive finite number, a non-finite R, a scale that is not a positive finite number, and for
// parameters that would make more than kMaxFisherGridPoints points.
void GenerateFisherGrid(int m, double hMax, double R, double scale, unsigned degree,
                        std::vector<double>& grid);
constexpr std::size_t kMaxFisherGridPoints = 10000000;
// The number of points GenerateFisherGrid would append, without storing any; throws as it does.
std::size_t FisherGridSize(int m, double hMax, double R, double scale, unsigned degree);

// matrix becomes the N x N collocation matrix of the points: B_j(p_i) at i + j N. When the knot
// count is not N + n + 1, "Error GetKnotMatrix" is printed and matrix is left as it was.
void GetKnotMatrix(const std::vector<double>& knots, unsigned degree, const std::vector<double>& points,
                   std::vector<double>& matrix);

// B_{i,n}(x) by the Cox-de Boor recursion, dropping the terms whose knot difference is 0. The
// degree-0 pieces are the half-open intervals [t_i, t_{i+1}), except that x equal to the last knot
// belongs to every interval ending there, so a clamped basis sums to 1 at its right end too.
double Evaluate(unsigned i, unsigned degree, const std::vector<double>& knots, double x);
// The derivative of the given order of B_{i,n} at x (order 0: the value; above n: 0).
double EvalDerivative(unsigned i, unsigned degree, const std::vector<double>& knots, double x,
                      unsigned order);

// The expansion sum_i c_i B_i(x) by de Boor's algorithm on the knot interval [t_mu, t_{mu+1}]. mu
// below the degree prints "Error deBoor: idx < n" and gives NaN; an interval whose B-splines lie
// beyond the knots or the coefficients prints a message and gives NaN as well.
double deBoor(unsigned interval, double x, const std::vector<double>& knots, unsigned degree,
              const std::vector<double>& coefficients);
// The derivative of the given order of the expansion at x, summed over every coefficient (the
// interval is not used); B-splines beyond the knots count as 0.
double Derivative(unsigned interval, double x, const std::vector<double>& knots, unsigned degree,
                  const std::vector<double>& coefficients, unsigned order);

// The integral of B_i B_j over the span, by n + 1 Gauss-Legendre points per knot interval (exact
// for the degree-2n products); 0 without any quadrature when the supports do not meet.
double Overlap(unsigned i, unsigned j, unsigned degree, const std::vector<double>& knots);
// band becomes the overlap matrix of the interior B-splines B_1 ... B_{M-2} in LAPACK lower band
// storage (KD = n, LDAB = n + 1): column c stands for B_{c+1}, entry c (n + 1) + d holds the
// overlap of B_{c+1} and B_{c+1+d}; entries beyond the last function are 0.
void OverlapMatrix(unsigned degree, std::vector<double> knots, std::vector<double>& band);

// The coefficients of each function on the interior B-splines: row a of the right-hand side is
// the integral of F_q B_{a+1} over the support of B_{a+1}, so that a function that is an expansion
// in the interior B-splines gets its own coefficients back. Prints the right-hand sides as a trace
// line "c = {...}", then solves band X = W with LAPACK dpbsv; band must be the band of
// OverlapMatrix and receives its Cholesky factor. coefficients becomes the M - 2 by F matrix
// (entry a + q (M - 2)). A band of the wrong size or a null function prints a message and leaves
// coefficients empty.
void Components(const std::vector<Interpolation::InterpolatingFunction*>& functions, unsigned degree,
                const std::vector<double>& knots, std::vector<double>& band,
                std::vector<double>& coefficients);

// Allocates, zero-filled, the per-cell tables of the m - 2n - 1 knot cells: two packed lower
// triangles of (n + 1) x (n + 1) matrices and one (n + 1)^4 table per cell. Computes no value.
void CalculateCellIntegrals(const std::vector<double>& knots, unsigned degree, unsigned unused,
                            std::vector<double>& first, std::vector<double>& second,
                            std::vector<double>& third);

}  // namespace BSpline
