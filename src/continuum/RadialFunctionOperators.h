// One-particle operators of atomic shells from their radial functions: the non-relativistic atomic
// Hamiltonian on a B-spline basis, and the Dirac operator of relativistic shells whose large and
// small components are interpolating functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "operator/Operator.h"
#include "radial/InterpolatingFunction.h"
#include "radial/TBSpline.h"

// Why the shells cannot make the atomic Hamiltonian on NF modes, or "" when they can: the lists
// come in pairs (spin up, spin down) whose first list holds 2l + 1 modes (l = (length - 1) / 2) and
// whose second holds at least as many, every mode below NF; there is one function per shell (more
// are left unused), every function is a B-spline with the knot vector, degree and number of
// coefficients of the first, and that number is knots - degree - 1.
std::string AtomicH0Problem(unsigned NF, const std::vector<Interpolation::InterpolatingFunction*>& functions,
                            const std::vector<std::vector<uint16_t>>& lists);

// h(a, b) = sum_ij A_{i+1} (1/2 L + V_l)_ij B_{j+1}: the matrix element of
// h_l = -1/2 d^2/dr^2 + l(l+1)/(2 r^2) - Z/r between the expansions A and B on the inner B-splines,
// with the banded Laplace and potential matrices of HartreeFock (lower band, column-major).
double AtomicH0Element(const std::vector<double>& laplace, const std::vector<double>& potential, unsigned p,
                       const std::vector<double>& A, const std::vector<double>& B);

// op becomes the one-particle atomic Hamiltonian on NF modes: for every pair of shells a, b of equal
// l (a = b included), h(a, b) a+_{up_a[m]} a_{up_b[m]} and h(a, b) a+_{down_a[m]} a_{down_b[m]} for
// m = 0 ... 2l. Shell s has the lists 2s and 2s + 1 and the function s. The caller's record must own
// nothing. 0 on success; 1 after a message for input that AtomicH0Problem refuses (op then holds
// nothing) or a failed step.
int CreateOperatorAtomicH0(unsigned NF, int Z,
                           const std::vector<Interpolation::InterpolatingFunction*>& functions,
                           const std::vector<std::vector<uint16_t>>& lists, OperatorType* op);

// Why the relativistic shells cannot make the Dirac operator on NF modes, or "" when they can: as
// many small as large functions and at least one of them, no more kappas than index arrays, no
// more index arrays than functions, 2|kappa| modes below NF in the array of each kappa.
std::string DiracFunctionsProblem(unsigned NF,
                                  const std::vector<Interpolation::InterpolatingFunction*>& large,
                                  const std::vector<Interpolation::InterpolatingFunction*>& small,
                                  const std::vector<int>& kappas,
                                  const std::vector<std::vector<uint32_t>>& idx);

// op becomes the Dirac operator of the shells (CreateOperatorDirac): the functions tabulated, with
// their first derivatives, on the abscissae of the first large function; the shells with equal
// kappa (kappas[s] the kappa of index array s) form one group. Functions beyond the index arrays
// are not used. 0 on success; 1 after a message for input that DiracFunctionsProblem refuses or a
// failed step.
int CreateOperatorDirac(unsigned NF, int Z, const std::vector<Interpolation::InterpolatingFunction*>& large,
                        const std::vector<Interpolation::InterpolatingFunction*>& small,
                        const std::vector<int>& kappas, const std::vector<std::vector<uint32_t>>& idx,
                        OperatorType* op);
