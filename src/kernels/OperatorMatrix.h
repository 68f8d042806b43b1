// An operator written out as a matrix over the determinants a wave function holds (basis index
// = element number - 1): dense for small bases, compressed sparse rows for large real ones.
// Contributions that lead outside the row basis are dropped.
//
// Every function checks that the operator and the states describe the same modes and that
// the states hold storage; a refusal prints a line naming the function and returns 1 with
// the result untouched (a dense result then owns nothing).
#pragma once

#include "core/CSRMatrix.h"
#include "core/CompactMatrix.h"
#include "operator/Operator.h"
#include "wavefunction/WaveFunction.h"

// M(r, c) = <D_r|O|D_c>, N by N, complex when O is complex or mixed, named after O. M is
// passed uninitialised. 0, or 1 when M cannot be initialised or the arguments are refused.
int OperatorToDeterminantMatrix(const OperatorType& O, const WaveFunctionType& psi, CompactMatrixType* M);
// Rows over psiRow's determinants, columns over psiCol's.
int OperatorToDeterminantMatrix2(const OperatorType& O, const WaveFunctionType& psiRow,
                                 const WaveFunctionType& psiCol, CompactMatrixType* M);
// M(r, c) = conj(psi_r) <D_r|O|D_c> psi_c, complex when O or psi is; the sum of all entries
// is the part of <psi|O|psi> that stays inside psi's basis.
int OperatorToDeterminantMatrixWithPrefactorsInPsi(const OperatorType& O, const WaveFunctionType& psi,
                                                   CompactMatrixType* M);
// Appends N rows to A: row r holds <D_c|O|D_r> at column c (the transpose of the dense form),
// columns ascending, repeated contributions summed. NCols grows to one past the largest column
// stored. 1 for an operator that is not real, or an A whose arrays are not a CSR matrix.
int OperatorToSparseMatrix(const OperatorType* O, const WaveFunctionType& psi, LinAlg::CSRMatrix<double>& A);
