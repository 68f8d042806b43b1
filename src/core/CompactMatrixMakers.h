// Makers of dense matrices from a few parameters: the diagonal matrix of a list and the matrix of
// draws from the shared pseudo-random generator.
#pragma once

#include "core/CompactMatrix.h"
#include "core/Complex.h"

// Fresh n x n matrix (n = d.N) with d on the diagonal and zeros elsewhere, complex exactly when
// d is. R must own nothing on entry; 1 when the storage cannot be had (R then owns nothing).
int CompactDiagonalMatrix(const CompactVectorType& d, CompactMatrixType* R);

// Fresh Ni x Nj matrix of draws from the shared generator, element by element in row order.
// Each element takes one draw r for its real part, min.re + (max.re - min.re) r / 32767; the
// matrix is complex when min or max has a nonzero imaginary part, and then a second draw r',
// taken right after the first, gives the imaginary part min.im + (max.im - min.im) r' / 32767.
// R must own nothing on entry; 1 when the storage cannot be had (R then owns nothing and no
// value has been drawn).
int CompactRandomMatrix(unsigned Ni, unsigned Nj, Complex16 min, Complex16 max, CompactMatrixType* R);
