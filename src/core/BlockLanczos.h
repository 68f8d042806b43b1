// Block Lanczos tridiagonalisation of a linear map from a block of start vectors, and the Löwdin
// (SVD) orthonormalisation with deflation that it applies to every new block.
#pragma once

#include <vector>

#include "core/CSRMatrix.h"
#include "core/LinAlgMatrix.h"

// A column's weight in the dropped directions and its index, as LoewdinSVDOrthonormalize sorts them.
struct SortPair {
  double weight;
  int index;
};
// qsort comparators on SortPair. CompSortPair: weight, largest first (NaN counts as largest),
// equal weights by index, largest first. CompSortPairIdx: index as unsigned, largest first.
// Equal keys compare equal, as qsort requires.
int CompSortPair(const void* a, const void* b);
int CompSortPairIdx(const void* a, const void* b);

// Replaces the columns of the column-major m x k block V by an orthonormal set spanning its
// directions with singular value above tol. With all k kept, V becomes U W^T from the SVD
// V = U s W^T, the orthonormal block closest to V. Otherwise the k - n columns that weigh most in
// the dropped directions are removed (after "LoewdinSVDOrthonormalize : Reduce Dimension from %u
// to %u\n") and the rest is orthonormalised again. On return n is the number of columns and
// V.cols = n; when no direction is left n = 0 and V keeps its k columns with undefined contents.
// 1 after a message (n = 0, contents undefined) when V is row-major or holds a value that is not
// finite, scratch cannot be had or the SVD fails.
int LoewdinSVDOrthonormalize(LinAlg::Matrix<double>& V, double tol, unsigned& n);
// The same with each column judged against a size of its own, so that how long one column is
// decides nothing about another: the columns are first divided by their sizes (sizes[j], or the
// column's own norm when sizes is null; a column of size 0 becomes 0), and a singular value at
// most tol of the columns so divided is dropped. A pass after a reduction divides by own norms.
int LoewdinSVDOrthonormalizeScaled(LinAlg::Matrix<double>& V, const double* sizes, double tol, unsigned& n);

// Block Lanczos of H from the columns of X (column-major), for nIter steps: Q[0] is X
// orthonormalised, beta[0] = Q[0]^T X, and step j gives alpha[j] = Q[j]^T H Q[j], for j >= 1
// beta[j] = Q[j-1]^T H Q[j], and the next block Q[j+1], the rest of H Q[j] made orthogonal to
// every earlier block (twice) and orthonormalised. The start block drops the directions whose
// singular value is at most tol among the columns of X each divided by its norm (so a weak start
// vector stays), a new block those at most tol among its columns each divided by the part of
// H Q[j] outside block j that it came from, and those of rounding size against alpha and beta
// so far (tol is never taken below some rounding units). The
// block tridiagonal matrix has alpha[j] on its diagonal and beta[j] (j >= 1) above it, beta[j]^T
// below it. alpha and beta get nIter entries and Q nIter + 1; what they held is dropped. A block
// that deflates completely ends the recursion: nIter becomes the steps made and "Complete
// deflation after %u iterations\n" is printed. So does a block Q[j] made of rounding, whose
// coupling beta[j] is rounding against the scale its own step shows: nIter is then j. So a Krylov space of
// dimension d ends the run after at most d steps. Result 0, or 1 after a message when nIter is 0, X has no
// direction (it is zero), or storage cannot be had or orthonormalised: nIter then counts the steps whose
// alpha and beta are complete. What H's products throw passes through.
int BlockLanczos(LinAlg::LinearMap<double>& H, const LinAlg::Matrix<double>& X, unsigned& nIter, double tol,
                 std::vector<LinAlg::Matrix<double>>& alpha, std::vector<LinAlg::Matrix<double>>& beta,
                 std::vector<LinAlg::Matrix<double>>& Q);
