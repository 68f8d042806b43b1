// The overlap (metric) matrix of a joint basis of one kappa group's bound radial functions
// followed by continuum functions, the overlaps between two sets of relativistic tables, and the
// copy of a rectangular block of a row-major matrix.
//
// Tables hold n values (non-relativistic) or 2n (relativistic: large component, then small); a
// dual table is a table times the grid weights, so a dot product of a dual with a table is the
// overlap integral. Joint-basis index p < m is bound function pos[p], index m + i continuum
// function i; N = m + nc; matrices are row-major.
#pragma once

#include <cstdint>
#include <vector>

// The N x N metric: identity on the bound block and on the continuum block (each set is taken as
// orthonormal among itself), S[m + i][j] = S[j][m + i] = <cdual[i], bound[pos[j]]> over 2n entries
// when rel is set, else n. Array form: a malloc block the caller frees, or null after
// "malloc fail at g in MetricCB. size = %d\n".
double* MetricCB(double* const* bound, const uint32_t* pos, unsigned m, double* const* cdual, int nc,
                 unsigned n, bool rel);
std::vector<double> MetricCB(std::vector<std::vector<double>> bound, const uint32_t* pos, unsigned m,
                             std::vector<std::vector<double>> cdual, int nc, unsigned n, bool rel);

// result[i nB + j] = overlap of A[i] with B[j], with the relativistic (doubled) weights of r applied
// to B. Every table holds 2 r.size() entries.
std::vector<double> CalcMetric(std::vector<std::vector<double>> A, std::vector<std::vector<double>> B,
                               std::vector<double> r);

// Rows r1 .. r2 and columns c1 .. c2 (ends included) of the row-major M with w columns, row after
// row; empty when r2 < r1 or c2 < c1. Array form: a malloc block the caller frees (at least one
// double), or null after "malloc fail at Msub in SubMatrix. size = %d\n".
double* SubMatrix(const double* M, int w, int r1, int r2, int c1, int c2);
std::vector<double> SubMatrix(std::vector<double> M, int w, int r1, int r2, int c1, int c2);
