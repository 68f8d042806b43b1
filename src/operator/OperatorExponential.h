// exp(z O) of a fermionic one-particle operator O (a constant and terms c+(i) c(j) with a
// Hermitian matrix) as a second-quantised operator: a product over the eigen-orbitals of O of
// the factors 1 + (exp(z e_k) - 1) n_k, times exp(z) of the constants.
#pragma once

#include "core/Complex.h"
#include "operator/NormalOrder.h"
#include "operator/Operator.h"

// R (owning nothing on entry) = exp(z O), every term normal ordered with the predicate. O
// must have no boson modes, no terms longer than 2, none of length 1, and every length-2 term
// must hold one creator and one annihilator whose matrix is Hermitian; otherwise a message and
// 1 with R untouched. A failed step afterwards returns 1 with R released, and so does a result
// with a coefficient past the range of doubles (exp overflows), which is refused with a message.
int HermitianOperatorNormalOrderExponent(OperatorType O, Complex16 z, OperatorType* R,
                                         NormalOrderPredicate order);
// The same product with the plain adders and products: the strings of R are the raw products
// of the factors' strings.
int HermitianOperatorExponent(OperatorType O, Complex16 z, OperatorType* R);
