// Evaluation of the scalar Green's-function forms (chain, star, pole list, bonding/antibonding
// double chain) at one complex
// energy z = omega + i Gamma/2, Gamma being the full width at half maximum of the broadening.
#pragma once

#include "core/Complex.h"
#include "greens/AndersonMatrix.h"
#include "greens/DoubleChain.h"
#include "greens/ListOfPoles.h"
#include "greens/TriDiagonalMatrix.h"

// a[0] + b[0]^2 / (z - a[1] - b[1]^2 / (z - a[2] - ...)); a chain without sites gives a[0].
Complex16 EvaluateTriDiagonalMatrix(const TriDiagonalMatrixType* T, double omega, double Gamma);
// a[0] + b[0]^2 / (z - a[1] - sum over k of b[k]^2 / (z - a[k+1])).
Complex16 EvaluateAndersonMatrix(const AndersonMatrixType* A, double omega, double Gamma);
// a0 + sum over j of b[j] / (z - a[j]), summed by a team of threads for long lists.
Complex16 EvaluateListOfPoles(const ListOfPoles* P, double omega, double Gamma);
// a0 + b0^2 (Gval + Gcon), each chain with its own a[0] and b[0].
Complex16 EvaluateBADoubleTriDiagonalMatrix(const BADoubleTriDiagonalMatrixType* M, double omega,
                                            double Gamma);

// The same behind one shared signature, for tables of evaluators.
Complex16 EvaluateTriDiagonalMatrix(void const* T, double omega, double Gamma);
Complex16 EvaluateAndersonMatrix(void const* A, double omega, double Gamma);
Complex16 EvaluateListOfPoles(void const* P, double omega, double Gamma);
Complex16 EvaluateBADoubleTriDiagonalMatrix(void const* M, double omega, double Gamma);
