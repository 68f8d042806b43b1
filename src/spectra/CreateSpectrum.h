// The block chain of a Hamiltonian from the block of states that one transition operator makes
// from a list of states.
#pragma once

#include "greens/BlockTriDiagonal.h"
#include "operator/Operator.h"
#include "wavefunction/WaveFunction.h"

// M (owning nothing) gets NTri levels of the block Lanczos of H from the block {T|psi_i>},
// i = 0..n-1 (n at least 1), put on one basis; it is complex when H or a member is. Returns 0,
// or 1 after a message (an application of T, the joined basis, the chain or the block Lanczos
// failed; M then owns nothing).
int CreateSpectrum(const OperatorType& H, const OperatorType& T, WaveFunctionType* psi, unsigned n,
                   double Epsilon, BlockTriDiagonalMatrixType& M, unsigned NTri);
