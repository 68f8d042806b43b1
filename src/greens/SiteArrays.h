// What the chain and the star share: element-wise edits of their site arrays (a: N+1 values,
// b: N values, a[0] and b[0] the constant part and weight) and the set-up of their dense
// matrices for inversion.
#pragma once

#include <cstdint>

#include "core/Matrix.h"

// The identity record: a[0] = 0, a[1..N] = 1, b[0] = 1, b[1..N-1] = 0.
void IdentitySites(double* a, double* b, uint32_t N);
// a[0..N] and b[0..N-1] from the source arrays.
void CopySites(double* a, double* b, const double* sa, const double* sb, uint32_t N);
// Every a[0..N] and b[0..N-1] with |x| < eps becomes 0.
void ChopSites(double* a, double* b, uint32_t N, double eps);
// Matrix sum over the N sites: a[1..N] += x Ba, b[1..N-1] += x Bb, then a[0] = 0, b[0] = 1.
// 1 after a message naming who when the operand has fewer than N sites.
int AddSites(double* a, double* b, uint32_t N, const double* Ba, const double* Bb, uint32_t BN, double x,
             const char* who);
// a[1..N] and b[1..N-1] times x, then a[0] = 0, b[0] = 1.
void ScaleSites(double* a, double* b, uint32_t N, double x);
// MI becomes a zeroed real n x n matrix to be filled and inverted. 1 after a message when n is 0
// ("<who> called with a record of length 0") or the storage cannot be had (initFailed).
int InitMatrixForInverse(MatrixType* MI, uint32_t n, const char* who, const char* initFailed);
