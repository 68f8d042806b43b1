// The block chain of a Hamiltonian from the block of states that one transition operator makes
// from a list of states.
#pragma once

#include <vector>

#include "greens/BlockTriDiagonal.h"
#include "operator/Operator.h"
#include "wavefunction/WaveFunction.h"

// M (owning nothing) gets at most NTri levels of the block Lanczos of H from the block
// {T|psi_i>}, i = 0..n-1 (n at least 1), put on one basis, as many as its Krylov space gives (up to
// twice that, the rest zero); it is complex when H or a member is. Returns 0,
// or 1 after a message (an application of T, the joined basis, the chain or the block Lanczos
// failed; M then owns nothing).
int CreateSpectrum(const OperatorType& H, const OperatorType& T, WaveFunctionType* psi, unsigned n,
                   double Epsilon, BlockTriDiagonalMatrixType& M, unsigned NTri);

// The block {T|psi_i>}, i = 0..n-1 (n at least 1), on one basis: each image truncated at eps
// first when eps > 0, the first member grown to the union of all bases and the others made on its
// basis. 0 with *block holding n members (release with BlockWaveFunctionFree), or 1 after a
// message naming caller (then *block is empty).
int OperatorImagesAsBlock(const OperatorType& T, const WaveFunctionType* psi, unsigned n, double eps,
                          const char* caller, std::vector<WaveFunctionType>* block);
