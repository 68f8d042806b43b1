// Rotations of lists of many-body states by a dense matrix: new state i = sum over j of U(i, j)
// times old state j, truncated at the double epsilon and normalised, for plain lists, vectors
// and lists of blocks. Each returns 0, or 1 after a message with no output states left
// (a dimension that does not fit, a state that cannot be made or grow).
#pragma once

#include <vector>

#include "core/CompactMatrix.h"
#include "core/Matrix.h"
#include "wavefunction/WaveFunction.h"

// n states by an n x n U into a new array of n records (new[]; the caller frees the states and
// then the array with delete[]). Output i is complex when psi_i or U is.
int RotateWaveFunctions(const WaveFunctionType* psi, unsigned n, const MatrixType& U, WaveFunctionType*& out);
// The same into out, resized to n.
int RotateWaveFunctions(const WaveFunctionType* psi, unsigned n, const MatrixType& U,
                        std::vector<WaveFunctionType>& out);
// Into the caller's array of n records; output i is complex when U is, else of psi_i's kind. A
// complex U leaves the sums unnormalised.
int RotateWaveFunctions(const WaveFunctionType* psi, unsigned n, const CompactMatrixType& U,
                        WaveFunctionType* out);
// n blocks (blocks[j] points to the first of sizes[j] states) by U, whose rows and columns must
// reach dim = the sum of the sizes; column offset_j + k pairs with state k of block j. out gets
// one state per row of U, complex when U is, else of the kind of the first state.
int RotateWaveFunctions(WaveFunctionType** blocks, unsigned n, const std::vector<unsigned int>& sizes,
                        const CompactMatrixType& U, std::vector<WaveFunctionType>& out);
// The same for blocks of at most m states: a U smaller than n m (a deflated block chain) only
// warns; a U whose columns do not reach the sum of the actual sizes is refused.
int RotateWaveFunctions(WaveFunctionType** blocks, unsigned n, unsigned m,
                        const std::vector<unsigned int>& sizes, const CompactMatrixType& U,
                        std::vector<WaveFunctionType>& out);
