// Matrix elements in bulk: <psi'_i|O|psi_j> between two lists of states, <psi|A_l^+ O A_i|psi>
// over a list of operators, and the expectation values and spreads of one Hermitian operator
// over a list of states.
#pragma once

#include <vector>

#include "core/CompactMatrix.h"
#include "core/Matrix.h"
#include "operator/Operator.h"
#include "wavefunction/WaveFunction.h"

// M(i, j) = <bra_i|O|ket_j> for the M.Ni bras and M.Nj kets (M's sizes, kind and storage set by
// the caller); O is applied once per ket. A real M receives the real parts only. Returns 0,
// or 1 when an application of O fails (the columns before it are filled) or when M has
// sizes without storage, or a list is missing (M untouched).
int PsiPrimeOperatorPsiMatrix(const OperatorType& O, const WaveFunctionType* bra, const WaveFunctionType* ket,
                              MatrixType* M);
// As above, refusing (1, M untouched) lists shorter than M's sizes.
int PsiPrimeOperatorPsiMatrix(const OperatorType& O, const std::vector<WaveFunctionType>& bra,
                              const std::vector<WaveFunctionType>& ket, MatrixType* M);
int PsiOperatorPsiMatrix(const OperatorType& O, const WaveFunctionType* psi, MatrixType* M);
int PsiOperatorPsiMatrix(const OperatorType& O, const std::vector<WaveFunctionType>& psi, MatrixType* M);
// <bra|O|ket> into (re, im); both 0 when the application fails.
void PsiPrimeOperatorPsi(const OperatorType& O, const WaveFunctionType& bra, const WaveFunctionType& ket,
                         double* re, double* im);

// M(i, l) = <psi|A_l^+ O A_i|psi> for l >= i, the products normal ordered. A real M is filled
// in parallel over rows and mirrored unchanged into (l, i); a complex M is filled on the
// calling thread and receives the complex conjugate at (l, i), which is the element that
// place stands for when O is Hermitian. Returns 0, or 1 after a message when the list is
// shorter than M's sizes, an operator is missing or acts on other modes than O, or M has
// sizes without storage (M untouched).
int PsiOppListOperatorOppListPsi(const WaveFunctionType& psi, std::vector<OperatorType*> A,
                                 const OperatorType& O, CompactMatrixType* M);

// Re<psi_j|O|psi_j> for every state, values below x in magnitude set to 0; warns when O is
// not Hermitian within x. A state that does not fit O gives NaN at its place, after the
// kernel's message.
std::vector<double> expectationValuesSingleOperator(const std::vector<WaveFunctionType>& psi,
                                                    const OperatorType& O, double x);
// sqrt(|E_j^2 - <psi_j|O O|psi_j>|) per state, through the restricted square with O's own
// restrictions when it carries any. E shorter than the list: a message and NaN everywhere.
std::vector<double> sigmaValues(const std::vector<WaveFunctionType>& psi, const OperatorType& O,
                                const std::vector<double>& E);
std::vector<double> sigmaValues(const std::vector<WaveFunctionType>& psi, const OperatorType& O);
