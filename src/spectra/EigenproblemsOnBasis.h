// Small dense eigenproblems on lists of many-body states: overlap and operator matrices of the
// states, the symmetric orthonormalisation that turns the generalised problem into an ordinary
// Hermitian one, its solution, the energy-independent self-energy data of one state, and a few
// small utilities. Results are 0 for success and 1 after a message.
#pragma once

#include <vector>

#include "core/CompactMatrix.h"
#include "core/Complex.h"
#include "operator/Operator.h"
#include "wavefunction/WaveFunction.h"

// An eigenvalue of S at or below this fraction of its trace counts as zero: the states are
// linearly dependent in that direction.
inline constexpr double kOverlapZeroFraction = 2.220446049250313e-14;

// Sum over the elements of |c_i| (modulus for a complex state); 0 for an empty state.
double CalcOneNorm(const WaveFunctionType& psi);
// Element number (from 1) of det in psi, 0 when psi does not hold it.
unsigned GetDeterminantIndex(const WaveFunctionType& psi, const unsigned char* det);
double Inv(double x);
// B (owning nothing) = diag(d) A, of A's shape and kind.
int CompactMatrixMultiplyDiagonal(const std::vector<double>& d, const CompactMatrixType& A,
                                  CompactMatrixType& B);
// a += x b, a's basis growing to the union; the result of the addition it forwards to.
int WaveFunctionAddAnyMultipliedUnionBasis(WaveFunctionType* a, WaveFunctionType b, double x);
int WaveFunctionAddAnyMultipliedUnionBasis(WaveFunctionType* a, WaveFunctionType b, Complex16 x);

// M (real, set up by the caller with at most |A| rows and columns): M(i, j) = M(j, i) =
// Re <psi|A_j^dagger A_i|psi>, from the images A_i|psi>. 1 for a matrix that does not fit or a
// failed application.
int PsiOppListOppListPsi(WaveFunctionType* psi, std::vector<OperatorType*> A, CompactMatrixType* M);

// S (owning nothing), real n x n: S(i, j) = S(j, i) = Re <psi_i|psi_j> of states on one basis.
int CalculateOverlapMatrix(const std::vector<WaveFunctionType>& psi, CompactMatrixType& S);
// M (owning nothing), n x n: M(i, j) = <psi_j|O psi_i>, the mirror its complex conjugate;
// complex when O or a state is complex. 1 when an application of O fails.
int CalculateHermitianMatrixElements(const std::vector<WaveFunctionType>& psi, const OperatorType& O,
                                     CompactMatrixType& M);
// Shalf = S^(1/2) and Hortho = S^(-1/2) H S^(-1/2) (both owning nothing on entry), S Hermitian
// positive semi-definite. Eigenvalues of S at or below kOverlapZeroFraction times its trace
// count as zero in both powers, so linearly dependent states leave finite results whose
// dependent directions carry nothing. 1 when a decomposition or product fails.
int TransformMatrixToONB(const CompactMatrixType& S, const CompactMatrixType& H, CompactMatrixType& Shalf,
                         CompactMatrixType& Hortho);
// The generalised eigenproblem O x = E S x on the span of the states: E (n values, ascending)
// and P (owning nothing, n x n) whose row k holds the overlaps <phi_k|psi_a> of the k-th
// normalised eigenstate with the states (for real states <psi_a|phi_k>, the same numbers). A dependent
// direction gives an eigenvalue 0 with a row of zero overlaps. 1 when an application, decomposition or
// product fails (P then owns nothing).
int CalculateEigensystemOnBasis(const std::vector<WaveFunctionType>& psi, const OperatorType& O,
                                CompactMatrixType& P, std::vector<double>& E);
// The same on the states V_a|psi>.
int CalculateEnergyIndependentSelfEnergy(const OperatorType& H, const WaveFunctionType& psi,
                                         const std::vector<OperatorType>& V, CompactMatrixType& P,
                                         std::vector<double>& E);

// Forms for a real block (members on one basis, read through the last member's determinants):
// M (owning nothing), real n x n, M(i, j) = <psi_j|O|psi_i> from the real parts of the
// coefficients, in one pass over the basis.
int CalculateBlockMatrixElements(const std::vector<WaveFunctionType>& psi, const OperatorType& O,
                                 CompactMatrixType& M);
// The eigenproblem of CalculateEigensystemOnBasis on a real block.
int CalculateBlockEigensystemOnBasis(const std::vector<WaveFunctionType>& psi, const OperatorType& O,
                                     CompactMatrixType& P, std::vector<double>& E);
// The same on the states V_a|psi> joined on one basis.
int BlockCalculateEnergyIndependentSelfEnergy(const OperatorType& H, const WaveFunctionType& psi,
                                              const std::vector<OperatorType>& V, CompactMatrixType& P,
                                              std::vector<double>& E);
