// Second-order self-energy of correlated states: states J_j that decay through operators O_o
// into final states I_l plus a particle in channel k (coefficients W_k[o], energy c_k) give
// Sigma_pq(w) = sum over k, l of conj(N(p,k,l)) N(q,k,l) / (w - E_l - c_k + i gamma/2), with the
// amplitudes N(j,k,l) = sum over o of W_k[o] <I_l|O_o|J_j>, on the grid w_m = Emin + m dw.
#pragma once

#include <complex>
#include <string>
#include <vector>

#include "core/CompactMatrix.h"
#include "core/Complex.h"
#include "core/Matrix.h"
#include "operator/Operator.h"
#include "wavefunction/WaveFunction.h"

struct CNSEInput {
  std::vector<WaveFunctionType> I;  // final states
  std::vector<WaveFunctionType> J;  // decaying states
  std::vector<OperatorType> O;      // operators
  double Emin = 0, Emax = 0, dw = 0, gamma = 0;
  std::vector<std::vector<double>> W;  // K coefficient rows of at least nO numbers
  std::vector<double> c;               // at least K channel energies
  std::vector<double> E;               // at least nI final-state energies
};

// 0 when the input can be used, with *NE = floor((Emax - Emin)/dw) + 1; otherwise 1 and the
// reason in *error: a grid value that is not finite, Emin > Emax, dw <= 0, a range whose width
// overflows or whose points dw apart would not be distinct doubles, a coefficient row
// shorter than the operator list, fewer channel energies than rows, fewer final-state energies
// than final states, states and operators of different numbers of modes.
int CNSECheck(const CNSEInput& in, unsigned* NE, std::string* error);

// Uk[o](l, j) = <I_l|O_o|J_j>, complex when any state or operator is. The operators run in
// parallel when there are at least as many as threads, else one after another with every
// thread inside each application. 0, or 1 when an application failed (Uk then owns nothing).
int CNSEUkMatrices(const CNSEInput& in, std::vector<MatrixType>* Uk);
void CNSEFreeUkMatrices(std::vector<MatrixType>* Uk);

// The NE complex nJ x nJ self-energy matrices (checked input). 0, or 1 when an operator
// application or an allocation failed (then *SE is empty). Prints the progress lines of
// Tovrin.CNSE.
int CNSEMatrices(const CNSEInput& in, std::vector<CompactMatrixType>* SE);
void CNSEFreeMatrices(std::vector<CompactMatrixType>* SE);
// The self-energy step alone, from the amplitudes N(j, k, l) at (j K + k) nI + l of nJ decaying
// states, K = W.size() channels and nI final states, on the grid of NE energies of in (c, E,
// Emin, dw and gamma are read). 1 when N, E or c is too short or an allocation failed.
int CNSEMatricesFromAmplitudes(const CNSEInput& in, size_t nJ, size_t nI, unsigned NE,
                               const std::vector<std::complex<double>>& N,
                               std::vector<CompactMatrixType>* SE);

// The diagonal only: (*diag)[j][m] = Sigma_jj(w_m), replacing what *diag held. 0, or 1 when an
// operator application failed (then *diag is empty).
int CalcCNSE(const CNSEInput& in, std::vector<std::vector<Complex16>>* diag);
// The same on exactly points energies Emin + m dw, m < points (0: the count of the grid rule), for
// a caller that knows how many points its grid has: floor((Emax - Emin)/dw) + 1 may come out one
// short in rounding.
int CalcCNSE(const CNSEInput& in, unsigned points, std::vector<std::vector<Complex16>>* diag);
