// ThomasAlgorithm: the tridiagonal solve without pivoting, used by the clamped cubic spline.
#pragma once

#include <vector>

// Solves the tridiagonal system with sub-diagonal a (a_k in row k + 1), diagonal b, super-diagonal
// c (c_k in row k) and right-hand side r; out becomes the solution, one entry per row of b. No
// pivot is tested for zero. Throws std::invalid_argument, leaving out as it was, for fewer than
// 2 rows or when a or c holds fewer than n - 1 entries or r fewer than n.
void ThomasAlgorithm(const std::vector<double>& a, const std::vector<double>& b, const std::vector<double>& c,
                     const std::vector<double>& r, std::vector<double>& out);
