// The super-matrix form of the Hartree-Fock two-electron terms and the older builders that take
// the occupied orbitals directly, used by the diagnostic script function TestHF.
//
// Symbols as in radial/HartreeFockLoop.h: N basis functions, d = lMax + 1 symmetries, super
// densities with (x, y) of symmetry l at (x + N y) d + l, coefficient matrices by columns. The
// super index of (x, y, lambda) is I = (x N + y) d + lambda, e = N N d of them; SP and SQ are
// e x e row-major:
//   SP[I(i,j,l)][I(x,y,l')] = 2(2l'+1) R^0(i x; j y) - (2l'+1) sum_A 3j^2 R^A(i x; y j),
//   SQ[I(i,j,l)][I(x,y,l')] = alpha 2(2l'+1) R^0(i x; j y) - beta (2l'+1) sum_A 3j^2 R^A(i x; y j),
// 3j = (l 0 l' 0 A 0), A = |l - l'| ... l + l' in steps of 2, R^k the element assembly of the
// B-splines of the basis functions. SP D restricted to the rows of symmetry l is the P_l of the
// loop, SQ Do its Q_l. Everything runs on the calling thread.
#pragma once

#include <vector>

#include "radial/HartreeFockLoop.h"

namespace HartreeFock {

// Result of CreateSuperMatrix besides 0: SP and SQ do not fit in memory (nothing is allocated).
constexpr int kSuperMatrixTooLarge = 1;

// SP and SQ from the tables of k = 0 ... 2 lMax. Their size is computed in 64 bits; when the two
// would not fit in the machine's memory, a message, kSuperMatrixTooLarge, and both left empty.
int CreateSuperMatrix(const MatrixList& L, const MatrixList& U, const MatrixList& W, unsigned p, unsigned N,
                      unsigned lMax, double alpha, double beta, std::vector<double>& SP,
                      std::vector<double>& SQ);

// Q_l[i][j] = sum over the columns of SQ[I(i,j,l)][col] Do[col] (any super density in place of Do).
void CreateQSuperMatrix(unsigned l, const std::vector<double>& SQ, const std::vector<double>& Do, unsigned N,
                        unsigned lMax, std::vector<double>& Q);

// F_l = h_l + SP (Dc + Do) - SQ Do + R_l for one symmetry (R_l from Q_l = SQ Do).
void CreateHartreeFockOperator(unsigned l, const std::vector<double>& SP, const std::vector<double>& SQ,
                               const std::vector<double>& S, const std::vector<double>& h,
                               const std::vector<double>& Dc, const std::vector<double>& Do, unsigned N,
                               unsigned lMax, std::vector<double>& F);
// The same for every symmetry.
void CreateHartreeFockOperator(const std::vector<double>& SP, const std::vector<double>& SQ,
                               const std::vector<double>& S, const MatrixList& h,
                               const std::vector<double>& Dc, const std::vector<double>& Do, unsigned N,
                               unsigned lMax, MatrixList& F);
// The direct part only: F_l = SP D for every symmetry.
void CreateHartreeFockOperator(const std::vector<double>& SP, const std::vector<double>& D, unsigned N,
                               unsigned lMax, MatrixList& F);

// The Hartree matrix of the occupied orbitals (the first occupation[l'].size() columns of each
// coefficients[l']), inside the band |i - j| <= p:
//   J[i][j] = sum_xy R^0(i x; j y) sum_l' (2l'+1) sum_n Phi_l'[x][n] Phi_l'[y][n].
// X becomes N N zeros; l is not used.
void CreateHartreeMatrix(unsigned l, const std::vector<double>& L0, const std::vector<double>& U0,
                         const std::vector<double>& W0, unsigned p, const MatrixList& coefficients,
                         unsigned N, const ShellList& occupation, std::vector<double>& J,
                         std::vector<double>& X);
// The exchange matrix of symmetry l, without sign or spin factor:
//   K_l[i][j] = sum_l' (2l'+1) sum_n sum_xy Phi_l'[x][n] Phi_l'[y][n] sum_A 3j^2 R^A(i x; y j).
// X becomes N N zeros.
void CreateFockMatrix(unsigned l, const MatrixList& L, const MatrixList& U, const MatrixList& W, unsigned p,
                      const MatrixList& coefficients, unsigned N, const ShellList& occupation,
                      std::vector<double>& K, std::vector<double>& X);

// sum_l (2l+1) sum over the occupied columns phi of Phi_l of phi^T M_l phi; N is the length of
// the first vector of sizes.
double TestGSEnergy(const ShellList& occupation, const MatrixList& sizes, const MatrixList& coefficients,
                    const MatrixList& M, unsigned unused);

// The trace of A B: sum_ij A[j N + i] B[i N + j].
double MatrixSkalarProduct(const std::vector<double>& A, const std::vector<double>& B, unsigned N);

}  // namespace HartreeFock
