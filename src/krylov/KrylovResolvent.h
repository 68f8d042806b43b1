// The resolvent of a Hamiltonian within the Krylov space of one starting state: one Lanczos
// run with a stored basis and one eigen-decomposition of its chain serve every energy at which
// 1/(z - H) phi is wanted (the intermediate states of two-step spectra and fluorescence yields).
#pragma once

#include <vector>

#include "core/Complex.h"
#include "core/Matrix.h"
#include "greens/TriDiagonalMatrix.h"
#include "operator/Operator.h"
#include "wavefunction/DeterminantRestriction.h"
#include "wavefunction/WaveFunction.h"

struct KrylovResolvent {
  TriDiagonalMatrixType chain{};        // the levels computed; b[0] is the norm of the starting state
  std::vector<WaveFunctionType> basis;  // the orthonormal Krylov vectors, one per level of chain
  uint32_t levels = 0;                  // levels the starting state reaches (see below)
  std::vector<double> e;                // eigenvalues of those levels, ascending
  MatrixType U{};                       // row k: eigenvector k on q_0 .. q_{levels-1}
  std::vector<double> dRe, dIm;         // scratch of the coefficients on the q_j
  std::vector<Complex16> p;             // scratch of the propagators of the eigenstates
};

// Takes phi over (released on every outcome) and runs the Krylov Lanczos of H from it, with R
// applied to every application of H when R's count is not 0, for at most N levels (at least 1):
// the chain ends where the Krylov space closes, and the chain, the basis and the eigenvectors
// take the levels computed, not N. Only the reachable levels are diagonalised, so that e holds
// the poles that phi sees. 0, or 1 after a message naming caller (the Lanczos run or the
// eigen-decomposition failed); r then owns nothing.
int KrylovResolventBuild(const OperatorType& H, WaveFunctionType phi, const DeterminantRestrictionType& R,
                         double Epsilon, uint32_t N, const char* caller, KrylovResolvent* r);

// *v = 1/(x + i Gamma/2 - H) phi within the Krylov space, with x the energy measured on H's scale
// (incident energy plus reference). v is new, with like's kind and modes; the caller frees it.
// 0, or 1 after a message naming caller when v cannot be made (then v owns nothing).
int KrylovResolventApply(KrylovResolvent* r, double x, double Gamma, const WaveFunctionType& like,
                         WaveFunctionType* v, const char* caller);
// *v = sum over k of p[k] |phi_k><phi_k|phi> for the eigenstates phi_k of the chain (k < levels):
// the same with a propagator of its own for every eigenstate, p[k] = 1/(x - e_k + i Gamma/2) in
// the form above.
int KrylovResolventApplyPropagators(KrylovResolvent* r, const Complex16* p, const WaveFunctionType& like,
                                    WaveFunctionType* v, const char* caller);

// *v = sum over k, k' of P[k][k'] |phi_k><phi_k'|phi>: a propagator that couples the eigenstates,
// P row-major with levels x levels complex entries.
int KrylovResolventApplyMatrix(KrylovResolvent* r, const Complex16* P, const WaveFunctionType& like,
                               WaveFunctionType* v, const char* caller);

// Releases the chain, the basis and the eigenvectors; freeing twice is harmless.
void KrylovResolventFree(KrylovResolvent* r);
