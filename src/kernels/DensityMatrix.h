// One-particle density matrices, density-density and spin-spin correlation matrices, the
// two-particle correlation tensor and transition density matrices of many-body states. Every
// element is the plain expectation value of a small operator (nothing is normalised), taken
// with one scratch operator whose ladder codes are rewritten between elements.
//
// All functions return 0, or 1 after a message naming the function: a state without storage
// or whose determinants do not fit its modes, a listed mode at or beyond NFermion + NBoson, a
// missing mode list or result array, or memory that ran out. Result matrices are passed
// uninitialised; on failure they own nothing.
#pragma once

#include "core/Complex.h"
#include "core/Matrix.h"
#include "wavefunction/WaveFunction.h"

// rho(i, j) = <psi|c+_i c_j|psi> over all NFermion + NBoson modes, named "Density Matrix.";
// complex exactly when psi is.
int CalculateDensityMatrix(MatrixType* rho, WaveFunctionType psi);
// The same over the n listed modes: rho(i, j) = <psi|c+_modes[i] c_modes[j]|psi>.
int CalculatePartialDensityMatrix(MatrixType* rho, WaveFunctionType psi, unsigned n,
                                  const unsigned short* modes);
// rho(j, k) = <psi|n_j n_k|psi>, named "Density Correlation Matrix.".
int CalculateDensityCorrelationMatrix(MatrixType* rho, WaveFunctionType psi);
// rho(a, b) = <psi|S_a . S_b|psi> over the NFermion/2 orbitals (modes 2a and 2a+1 the spin
// states of orbital a), named "Spin Correlation Matrix.".
int CalculateSpinCorrelationMatrix(MatrixType* rho, WaveFunctionType psi);
// T[((p0 n + p1) n + p2) n + p3] = <psi|c+_m3 c+_m2 c_m1 c_m0|psi>, m_i = modes[p_i], without
// normal ordering; T holds n^4 caller-allocated entries. For a real state only the real
// parts are written.
int CalculatePartialDensityCorrelationTensor(Complex16* T, WaveFunctionType psi, unsigned NFermionIncluded,
                                             const unsigned short* modes);
// rho[a npsi + b](i, j) = <psi[a]|c+_modes[i] c_modes[j]|psi[b]> for every ordered pair of the
// npsi states; rho holds npsi^2 uninitialised records. rho[0] is named "Density Matrix.",
// the others "Matrix".
int CalculatePartialDensityMatrixWithOffDiagonals(MatrixType* rho, unsigned npsi, const WaveFunctionType* psi,
                                                  unsigned n, const unsigned short* modes);
// The same over all modes of psi[0].
int CalculateDensityMatrixWithOffDiagonals(MatrixType* rho, unsigned npsi, const WaveFunctionType* psi);
