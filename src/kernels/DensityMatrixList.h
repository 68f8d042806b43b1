// One-particle density matrices of a list of states: one matrix per state, or the transition
// density matrices of every ordered pair, over all modes or over listed ones.
#pragma once

#include <vector>

#include "core/Matrix.h"
#include "wavefunction/WaveFunction.h"

// Without transitions rho[a](i, j) = <psi_a|c+_i c_j|psi_a>, one matrix per state; with
// transitions rho[a n + b](i, j) = <psi_a|c+_i c_j|psi_b> for the n^2 ordered pairs, the states
// then on one set of modes. i and j run over the listed modes, or over all NFermion + NBoson
// modes (of psi[0] for transitions) when modes is null. rho is resized to the number of
// matrices. 0, or 1 after the kernel's message (see kernels/DensityMatrix.h); rho is then empty.
int DensityMatrixList(const std::vector<WaveFunctionType>& psi, const std::vector<unsigned short>* modes,
                      bool transitions, std::vector<MatrixType>* rho);
