// Lanczos runs on the matrix of an operator in a fixed determinant basis (CSR form): the block
// chain from the transition-operator images of start states, the scalar chain with full
// re-orthogonalisation, and the start vectors over the basis.
#pragma once

#include <string>
#include <vector>

#include "core/CSRMatrix.h"
#include "greens/BlockTriDiagonal.h"
#include "operator/Operator.h"
#include "wavefunction/WaveFunction.h"

// The tolerance of the block runs: a direction of a block is dependent when its singular value is
// at most this fraction of the size of the vectors it came from (BlockLanczos raises it to some
// rounding units).
constexpr double kCSRBlockChainTolerance = 2.220446049250313e-14;

// 0 when M can act on vectors over basis (it has as many rows and columns as basis has
// determinants); else 1 with the reason in *error.
int CSRMatrixFitsBasis(const LinAlg::CSRMatrix<double>& M, const WaveFunctionType& basis, std::string* error);

// Column i of the start block: T applied to starts[i], as real coefficients over basis.
// Refused (1, *error): T, a start or basis on other modes than the rest, a failed application,
// an image with an imaginary part.
int CSRStartBlock(const OperatorType& T, const std::vector<const WaveFunctionType*>& starts,
                  const WaveFunctionType& basis, LinAlg::Matrix<double>* X, std::string* error);

// Block Lanczos of M from X for n block steps (at most as many as X has rows, the most a Krylov
// space of the basis can take); *chain (empty on entry) becomes the block chain with N = the
// steps done, which end at the complete deflation of a closed Krylov space, block size X.cols, A0 zero,
// A[k+1] = alpha[k], B[k] = beta[k] and B0 transposed. Refused (1, *error): n of 0, a run that BlockLanczos
// reports as failed (a zero start block), memory.
int CSRBlockChain(LinAlg::CSRMatrix<double>& M, const LinAlg::Matrix<double>& X, unsigned n,
                  BlockTriDiagonalMatrixType* chain, std::string* error);

// Lanczos chain of M from x with full re-orthogonalisation (a second pass against every vector
// after each step), at most n levels and at most as many
// as x has entries: a[j] the onsite energies, b[0] the norm of x, b[j] the couplings; stops when a
// coupling is not above b[1] 2.2e-16 + the smallest normal double, or is negligible against the
// chain (ChainScale). Refused (1, *error): n of 0 or a zero start.
int CSRLanczosChain(LinAlg::CSRMatrix<double>& M, const std::vector<double>& x, unsigned n,
                    std::vector<double>* a, std::vector<double>* b, std::string* error);
