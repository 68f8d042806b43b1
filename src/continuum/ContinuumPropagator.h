// Discrete states coupled to bands of continuum states: the self-energy of one decay channel,
// the projection of the discrete resolvent with the self-energies of all channels onto a
// vector, and its imaginary part on a grid of real energies.
#pragma once

#include <vector>

#include "core/CompactMatrix.h"
#include "core/Complex.h"

// Sigma_ab(z) = sum_k V_ka V_kb / (z - E - eps_k) for the real K x c coupling matrix V (rows:
// continuum states, columns: discrete states) and its K continuum energies eps: a fresh complex
// c x c matrix (symmetric, not Hermitian) that the caller releases with FreeCompactMatrix. A
// failed product leaves it owning nothing after the product's message.
CompactMatrixType CalcSigmaContinuum(Complex16 z, double E, const double* eps, const CompactMatrixType* V);

// <psi| (diag(e) + sum_m Sigma_m(z2) - z1)^-1 |psi> for the channels m of Vlist, with the offsets
// E[m] and one list of continuum energies for all channels (eps) or one per channel (epsList).
// The number c of discrete states is the column count of the coupling matrices; with an empty
// channel list there is no self-energy and c is nDiscrete (0 gives the empty sum 0). The
// messages of the matrix operations pass through and the computation goes on with what they
// leave.
Complex16 CalcPropagatorContinuum(Complex16 z1, Complex16 z2, const double* e, const double* E,
                                  const double* eps, const std::vector<CompactMatrixType*>& Vlist,
                                  const Complex16* psi, unsigned nDiscrete = 0);
Complex16 CalcPropagatorContinuum(Complex16 z1, Complex16 z2, const double* e, const double* E,
                                  const std::vector<const double*>& epsList,
                                  const std::vector<CompactMatrixType*>& Vlist, const Complex16* psi,
                                  unsigned nDiscrete = 0);

// Im of the propagator at z1 = w_i + i g1/2 and z2 = w_i + i g2/2 for every w_i of the grid, in
// order: g1 broadens the discrete states, g2 enters the continuum denominators. For positive
// widths every value is non-negative (pi times the spectral function).
std::vector<double> CalcSpectrumContinuum(const std::vector<double>& w, double g1, double g2, const double* e,
                                          const double* E, const double* eps,
                                          const std::vector<CompactMatrixType*>& Vlist, const Complex16* psi,
                                          unsigned nDiscrete = 0);
std::vector<double> CalcSpectrumContinuum(const std::vector<double>& w, double g1, double g2, const double* e,
                                          const double* E, const std::vector<const double*>& epsList,
                                          const std::vector<CompactMatrixType*>& Vlist, const Complex16* psi,
                                          unsigned nDiscrete = 0);
