// Hartree-Fock (mean-field) decoupling of a two-particle interaction against a one-particle
// density matrix rho[i][j] = <c+(i) c(j)>: as a new operator or as a dense one-particle matrix,
// optionally with the self-interaction correction of the average pair interaction, and for the
// part of an operator that touches chosen modes.
//
// The operator may hold a constant, one-particle terms c+(i) c(j) and two-particle terms
// c+(a) c+(b) c(x) c(y) on fermion modes (MaxLength <= 4, no terms of length 1 or 3); rho is
// NFermion x NFermion, real or complex. Every term U c+(a) c+(b) c(x) c(y) becomes
//   U rho[b][x] c+(a) c(y) + U rho[a][y] c+(b) c(x) - U rho[b][y] c+(a) c(x) - U rho[a][x] c+(b) c(y)
//   + U (rho[a][x] rho[b][y] - rho[a][y] rho[b][x]),
// so that its expectation value in a Slater determinant with density matrix rho is unchanged.
// Operators are normal ordered with QDetNotOrderedFcFaBcBa before they are decoupled, so terms
// stored in any order are read correctly. Statuses: 0 success, 1 after a message.
#pragma once

#include <cstdint>
#include <vector>

#include "core/CompactMatrix.h"
#include "core/Matrix.h"
#include "operator/Operator.h"

// R (owning nothing on entry) = the mean-field operator: O's constant and one-particle terms,
// the decoupled two-particle terms, and with selfInteraction the average pair coefficient
// times rho[j][j] on every number operator n(j). R keeps O's name and an empty table 4. An
// operator without terms longer than 2 comes back as a copy. On failure R owns nothing.
int MeanFieldOperator(OperatorType O, OperatorType* R, MatrixType rho, bool selfInteraction);
int MeanFieldOperator(OperatorType O, OperatorType* R, CompactMatrixType rho, bool selfInteraction);

// M (owning nothing on entry) = the NFermion x NFermion matrix of the mean-field operator,
// M[i][j] the coefficient of c+(i) c(j), complex when rho or O is, named after O. Constants
// (O's and those of the decoupled terms) are spread over the diagonal divided by the trace of
// rho; they are dropped when the trace is zero. On failure M owns nothing.
int MeanFieldOperatorOneElectronMatrix(OperatorType O, CompactMatrixType* M, CompactMatrixType rho);
// The same plus the average pair coefficient times rho transposed.
int MeanFieldOperatorOneElectronMatrixWithDFTInteraction(OperatorType O, CompactMatrixType* M,
                                                         CompactMatrixType rho);
// R (owning nothing on entry) = the one-particle operator of the matrix forms above; on
// failure R owns nothing.
int MeanFieldOperatorOld(OperatorType O, OperatorType* R, CompactMatrixType rho);
int MeanFieldOperatorWithDFTInteractionOld(OperatorType O, OperatorType* R, CompactMatrixType rho);

// R (owning nothing on entry) = O with the two-particle terms that touch a listed mode
// replaced by their mean field (the average pair coefficient taken over those terms only). On
// failure, a refused decoupling included, R owns nothing.
int partialMeanFieldOperator(OperatorType O, OperatorType* R, MatrixType rho,
                             const std::vector<uint16_t>& modes, bool selfInteraction);

// The average pair coefficient of table 4: over ordered pairs (j, k) of fermion modes the
// coefficient of (j, k, c+k, c+j) minus that of (k, j, c+k, c+j), divided by n(n-1)/2 (not
// for n = 1). For a normal-ordered sum of U(j,k) n(j) n(k) it is the average U. 0 without a
// table 4.
Complex16 OperatorAveragePairInteraction(const OperatorType& O);
