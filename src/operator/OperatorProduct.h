// Products of operators added into a result the caller prepared (usually with
// InitOperatorForMult): R += op(A) op(B) ..., each factor unchanged (flag 'N') or as its
// Hermitian conjugate (flag 'D'). The plain forms add the concatenated strings as they come,
// the NormalOrder forms through the normal-ordering adders with the given predicate.
//
// Factors are passed by value (their tables are read, not copied); the result must not share
// tables with a factor. Terms of the product are appended grouped by the length of the right
// factor's term, then the left factor's, then by the right and left terms in stored order.
// All return 0, or 1 after one message line; terms added before a failure stay in R.
#pragma once

#include "operator/NormalOrder.h"
#include "operator/Operator.h"

// R.MaxLength >= A.MaxLength + B.MaxLength.
int OperatorMultiply2(OperatorType* R, OperatorType A, OperatorType B, char Aset, char Bset);
int OperatorMultiply(OperatorType* R, OperatorType A, OperatorType B);
// R.MaxLength == A.MaxLength + B.MaxLength exactly.
int OperatorMultiply2NormalOrder(OperatorType* R, OperatorType A, OperatorType B, char Aset, char Bset,
                                 NormalOrderPredicate order);
int OperatorMultiplyNormalOrder(OperatorType* R, OperatorType A, OperatorType B, NormalOrderPredicate order);
// R += A B normal ordered, then all of R (older terms too) times re + i im.
int OperatorMultiplyScaledNormalOrder(OperatorType* R, OperatorType A, OperatorType B, double re, double im,
                                      NormalOrderPredicate order);

// A becomes A B (plain or normal ordered); A keeps its name, loses its restrictions, and is
// replaced also when the product fails (the status says so).
int OperatorMultiplyInline(OperatorType* A, OperatorType B);
int OperatorMultiplyNormalOrderInline(OperatorType* A, OperatorType B, NormalOrderPredicate order);

// R += op(A) B op(C), R.MaxLength == the sum of the three. Flags (N,N,N), (D,N,N) and (N,N,D)
// only; the other combinations are refused.
int OperatorMultiply3(OperatorType* R, OperatorType A, OperatorType B, OperatorType C, char Aset, char Bset,
                      char Cset);
int OperatorMultiply3NormalOrder(OperatorType* R, OperatorType A, OperatorType B, OperatorType C, char Aset,
                                 char Bset, char Cset, NormalOrderPredicate order);

// R += (op(A) op(B)) (op(C) op(D)) through two intermediate products.
int OperatorMultiply4(OperatorType* R, OperatorType A, OperatorType B, OperatorType C, OperatorType D,
                      char Aset, char Bset, char Cset, char Dset);
int OperatorMultiply4NormalOrder(OperatorType* R, OperatorType A, OperatorType B, OperatorType C,
                                 OperatorType D, char Aset, char Bset, char Cset, char Dset,
                                 NormalOrderPredicate order);
// R += (op(A) op(B)) op(C) (op(D) op(E)); C cannot be conjugated.
int OperatorMultiply5(OperatorType* R, OperatorType A, OperatorType B, OperatorType C, OperatorType D,
                      OperatorType E, char Aset, char Bset, char Cset, char Dset, char Eset);
int OperatorMultiply5NormalOrder(OperatorType* R, OperatorType A, OperatorType B, OperatorType C,
                                 OperatorType D, OperatorType E, char Aset, char Bset, char Cset, char Dset,
                                 char Eset, NormalOrderPredicate order);
