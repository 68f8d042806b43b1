// Block band (block tridiagonal) form of a many-body operator seen from a block of starting
// states that may live on different bases: the states are brought onto the union of their
// bases and handed to the block Lanczos recursion.
#pragma once

#include "greens/BlockTriDiagonal.h"
#include "operator/Operator.h"
#include "wavefunction/WaveFunction.h"

// M (owning nothing on entry) becomes the chain of at most levels levels and block size count,
// complex when H or a starting state is, of G_ij(z) = <psi_i|(z - H)^-1|psi_j>; threshold drops
// the directions that become linearly dependent. The chain is lengthened as the recursion goes,
// so a run whose Krylov space closes before levels ends there with memory for what it made
// (M->N then at most the larger of 32 and twice the levels made, the further levels zero). The
// states are only read. H with restrictions runs the restricted recursion.
// 0 success; 1 after a message when storage for the start block cannot be had; 2 after a
// message when the recursion fails; 3 refused without a message (no states, no levels, or a
// state on other fermion or boson modes than H). After a failure M owns nothing.
int OperatorBlockBandDiagonalize(const OperatorType& H, const WaveFunctionType* psi, unsigned count,
                                 double threshold, unsigned levels, BlockTriDiagonalMatrixType* M);
