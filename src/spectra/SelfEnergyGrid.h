// Self-energies summed from block response functions, and the spectrum of a few orbitals dressed
// with a self-energy, Im<v|(Sigma + diag(eps) - w - i eta)^-1|v>, at one real energy.
#pragma once

#include <vector>

#include "core/CompactMatrix.h"
#include "greens/ResponseFunction.h"

// The block size of a block record that holds a form, else -1.
long BlockResponsefunctionSize(const ResponsefunctionType* R);

// Sum over j, k < v.size() of v_j v_k Im M(j,k) (0 for a real M and for an empty v). NaN after a
// message when M has fewer rows or columns than v has entries.
double ImExpectationValue(const CompactMatrixType& M, const std::vector<double>& v);
double ImExpectationValue(const CompactMatrixType* M, const std::vector<double>& v);

// A new heap complex matrix S = sum over k of R_k(omega; Gamma), evaluated at omega + i Gamma/2;
// the caller releases it with FreeCompactMatrixIncludingPointer. Null after a message when the
// list is empty, a record is not a block form, the block sizes differ or an evaluation fails.
CompactMatrixType* EvaluateSelfEnergy(double omega, double Gamma,
                                      const std::vector<ResponsefunctionType*>& R);
// The same with R_k evaluated at omega - shifts[k]; null also when the counts differ.
CompactMatrixType* EvaluateSelfEnergy(double omega, double Gamma, const std::vector<ResponsefunctionType*>& R,
                                      const std::vector<double>& shifts);

// Im<v|(sum over k of R_k(omega; Gamma) + diag(eps) - omega - i eta)^-1|v>: eta itself is the
// broadening on the diagonal. NaN when the self-energy cannot be made, its size is not that of
// eps, v is longer than eps, or the shifted matrix is singular.
double EvaluateResponseFunction(double omega, double eta, double Gamma, const std::vector<double>& eps,
                                const std::vector<ResponsefunctionType*>& R, const std::vector<double>& v);
// Im<v|(Sigma + diag(eps) - omega - i Gamma/2)^-1|v>: half of Gamma on the diagonal. Sigma (real or
// complex) is not changed. NaN when Sigma is not square of the length of eps, v is longer than eps,
// or the shifted matrix is singular.
double EvaluateResponseFunction(double omega, double Gamma, const std::vector<double>& eps,
                                const CompactMatrixType& Sigma, std::vector<double> v);
