// Radial Slater integrals of functions expanded on one B-spline knot vector: the per-cell tables
// (B-spline values, moments L_k and U_k, same-cell integrals W_k), their parallel kernels, the
// assemblies of R^k from the tables, and the list builder GetSlaterIntegrals.
//
// Knot vector t_0 ... t_{m-1}, degree p, P = p + 1, nB = m - p - 1 B-splines, cells c = [t_c,
// t_{c+1}] for c = 0 ... m-2. Tables hold all m - 1 cells but are filled for c = p ... m-2 only
// (the others, of zero length on a clamped knot vector, stay 0), as are cells of zero length. In
// cell c the B-spline B_j (c - p <= j <= c) sits in slot s = j - (c - p).
//   value table  nQ P (m-1)   ((c P + s) nQ + q): the B-spline of slot s at point q of cell c
//   L_k          P P (m-1)    (c P + s) P + u: int over cell c of B_s B_u r^k
//   U_k          P P (m-1)    (c P + s) P + u: int over cell c of B_s B_u r^-(k+1)
//   W_k          P^4 (m-1)    c P^4 + s1 P^3 + s2 P^2 + s3 P + s4: int over r2 in cell c of
//                B_s1 B_s3 r2^-(k+1) times the int from t_c to r2 of B_s2 B_s4 r1^k
// In W_k the slots 1 and 3 are on the outer (larger) radius and 2 and 4 on the inner one.
//
// R^k(ab; cd) = int int P_a(r1) P_b(r2) r<^k / r>^(k+1) P_c(r1) P_d(r2): the functions 1 and 3
// share r1, 2 and 4 share r2; F^k(a, b) is Assemble(ya, yb, ya, yb), G^k(a, b) Assemble(ya, yb, yb, ya).
//
// The kernels each open one parallel region over the cells c = p ... m-2, split into contiguous
// blocks in cell order (the first n mod T threads one cell more); every cell is written by one
// thread. The assemblies only read their arguments and may run inside the callers' parallel
// regions; inconsistent table sizes or coefficient vectors print a line and give NaN.
#pragma once

#include <cstdint>
#include <vector>

#include "radial/SlaterIntegral.h"
#include "radial/TBSpline.h"

namespace HartreeFock {

// values becomes the B-spline value table at nQ Gauss-Legendre points per cell.
void PutBSplinesOnQuadGrid(const std::vector<double>& t, unsigned p, unsigned nQ,
                           std::vector<double>& values);

// L and U become L_k and U_k, by p + 4 points per cell and B-splines evaluated directly.
void CalcOffDiagSlaterInts(const std::vector<double>& t, std::vector<double>& L, std::vector<double>& U,
                           int k, unsigned p);
// The same from the value table of nQ points per cell (a table of another size prints a line and
// leaves L and U zero).
void CalcOffDiagSlaterInts(const std::vector<double>& t, const std::vector<double>& values, unsigned nQ,
                           std::vector<double>& L, std::vector<double>& U, int k, unsigned p);
// W becomes W_k, by p + 4 points in both dimensions and B-splines evaluated directly.
void CalcDiagSlaterInts(const std::vector<double>& t, std::vector<double>& W, int k, unsigned p);
// The same with nQ points in both dimensions, the outer values from the value table.
void CalcDiagSlaterInts(const std::vector<double>& t, const std::vector<double>& values, unsigned nQ,
                        std::vector<double>& W, int k, unsigned p);

// R^k(B_i1 B_i2; B_i3 B_i4) from the tables of k.
double AssembleSlaterInts(unsigned i1, unsigned i2, unsigned i3, unsigned i4, const std::vector<double>& L,
                          const std::vector<double>& U, const std::vector<double>& W, unsigned p);
// R^k(P1 P2; P3 P4) of the coefficient vectors (all of one length) as the sum of the element
// forms, O(n^2 p^2) of them: a slow reference.
double AssembleSlaterInts(const std::vector<double>& y1, const std::vector<double>& y2,
                          const std::vector<double>& y3, const std::vector<double>& y4,
                          const std::vector<double>& L, const std::vector<double>& U,
                          const std::vector<double>& W, unsigned p);
// The same R^k by contractions per cell: the same-cell part from W_k, the cross-cell part from
// the moments of each pair of functions and running sums over the outer cells. The coefficient
// vectors need nB entries each.
double AssembleSlaterInts2(const std::vector<double>& y1, const std::vector<double>& y2,
                           const std::vector<double>& y3, const std::vector<double>& y4,
                           const std::vector<double>& L, const std::vector<double>& U,
                           const std::vector<double>& W, unsigned p);

}  // namespace HartreeFock

// Appends to list every non-empty R^k of the functions, visiting a = 0 ... M-1, b = a ... M-1,
// c = a ... M-1, d = b ... M-1 (d innermost). The k of (a, b, c, d) run from
// max(||k_a| - |k_c||, ||k_b| - |k_d||), raised by one where needed to the parity of l_a + l_c, up
// to min(|k_a| + |k_c|, |k_b| + |k_d|) - 1 in steps of 2 (k_x the kappas). The tables are built
// once with nQ points per cell for k = 0 ... 2 max|kappa| - 1. The sections "Slater Init" (tables)
// and "Slater Calculate" (records) are always timed in GlobalTime.
//
// Refused with a message and 1, list untouched: no function, a missing function, fewer kappas
// than functions, a function whose knot vector or degree differs from the first one's, a first
// function with fewer than 2 (p + 1) knots, coefficient vectors of another length than nB.
int GetSlaterIntegrals(const std::vector<BSpline::TBSpline*>& splines, const std::vector<int>& kappas,
                       unsigned nQ, std::vector<SSlaterIntegral>& list);
