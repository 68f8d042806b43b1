// Dyson Lanczos: the Green's function of a correlated impurity coupled through many-body
// coupling operators to baths known only by their chains. A Lanczos run with Krylov basis gives
// the bare impurity chain; for every bath, H is diagonalised in the span of the coupled states
// V_b|q_j>, and the impurity chain, the couplings and the energies are handed to the
// one-particle lattice tridiagonalisation of the Dyson baths.
#pragma once

#include "core/CompactMatrix.h"
#include "greens/BlockTriDiagonal.h"
#include "greens/TriDiagonalMatrix.h"
#include "operator/Operator.h"
#include "wavefunction/DeterminantRestriction.h"
#include "wavefunction/WaveFunction.h"

// Common contract of the scalar drivers: psi is taken over (released on every way out); N is the
// number of Lanczos steps; V and bath hold NBath coupling operators and bath chains; result
// must own nothing or hold an initialised chain (released first), its N preset to the steps of
// the final tridiagonalisation. 0, or 1 after a message (result then owns nothing). Complex
// couplings (H, psi or a V_b complex) cannot be tridiagonalised and give 1.

// Explicit orthonormal coupled states per bath (ExtendKrylovBasis), ordinary eigenproblem.
int LanczosTriDiagonalizeDyson(OperatorType H, WaveFunctionType psi, double Epsilon, unsigned N,
                               const OperatorType* V, const TriDiagonalMatrixType* bath, unsigned NBath,
                               TriDiagonalMatrixType* result);
// Coupled states never formed: overlaps <q_i|V_b^+ V_b|q_j> and <q_i|V_b^+ H V_b|q_j> from
// normal-ordered products, generalized eigenproblem. Prints its timer table after every success.
int LanczosTriDiagonalizeDysonLowMem(OperatorType H, WaveFunctionType psi, double Epsilon, unsigned N,
                                     const OperatorType* V, const TriDiagonalMatrixType* bath, unsigned NBath,
                                     TriDiagonalMatrixType* result);
// As LowMem, plus for every pair of baths k < l the states V_k V_l|q_j> coupled to the first-order
// eigenstates of both baths.
int LanczosTriDiagonalizeDysonSecondOrderALowMem(OperatorType H, WaveFunctionType psi, double Epsilon,
                                                 unsigned N, const OperatorType* V,
                                                 const TriDiagonalMatrixType* bath, unsigned NBath,
                                                 TriDiagonalMatrixType* result);
// Powers of H in the coupled space: not available (prints so, releases psi and returns 1).
int LanczosTriDiagonalizeDysonFullLowMem(OperatorType H, unsigned K, WaveFunctionType psi, double Epsilon,
                                         unsigned N, const OperatorType* V, const TriDiagonalMatrixType* bath,
                                         unsigned NBath, TriDiagonalMatrixType* result);

// Block form without hand-off: a block Lanczos with Krylov basis of H from the block psi
// (restricted by R when R.count is not 0) into chain, basis and sizes, the basis gathered into
// one array of nq states (basis[0] owns it, basis[l] points into it at level l, sizes[l] states
// each). For every bath b: the generalized eigenproblem of V_b^+ (H + HB_b) V_b against
// V_b^+ V_b over the basis (HB may be null); row b of E (NBath x nq, real) receives its
// eigenvalues and (*couplings)[b] (a new array of NBath) the couplings U S. extra is not read;
// the start block stays the caller's. The caller owns chain, basis (release with
// FreeDysonBlockBasis), E and the couplings (FreeCompactMatrix each, then free the array).
int LanczosBlockTriDiagonalizeDysonHABandHBRestricted(OperatorType H, WaveFunctionType* psi,
                                                      DeterminantRestrictionType R, double Epsilon,
                                                      const OperatorType* V, const OperatorType* HB,
                                                      unsigned NBath, BlockTriDiagonalMatrixType* chain,
                                                      WaveFunctionType** basis, unsigned* sizes,
                                                      CompactMatrixType* extra, CompactMatrixType** couplings,
                                                      CompactMatrixType* E);
// Releases the gathered basis of the block form (levels chain.N entries of basis and sizes).
void FreeDysonBlockBasis(WaveFunctionType** basis, unsigned* sizes, unsigned levels);
