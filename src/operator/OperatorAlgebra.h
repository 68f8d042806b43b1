// Linear algebra of operators on their term tables: scaling, sums, transposes, conjugates,
// the Hermiticity and equality tests, renumbering of modes, and the average onsite energy of a
// set of modes. Operators passed by value are only read; results go through pointers, and a
// result must not share term tables with an operand. Statuses: 0 success, 1 failure after a
// message on standard output; partial results stay in the target.
#pragma once

#include <cstdint>

#include "core/Complex.h"
#include "operator/NormalOrder.h"
#include "operator/Operator.h"

// Every coefficient times re + i im, in place; real tables become complex only when im is
// not zero (|im| >= kOperatorImaginaryZero).
int OperatorScale(OperatorType* O, double re, double im);

// A += (re + i im) B with the terms of B added as stored. A gets B's missing longer tables;
// B's modes must lie within A's (other terms are refused). A table stays real while A's and
// B's tables are real and |im| <= kOperatorImaginaryZero.
int OperatorAdd(OperatorType* A, OperatorType B, double re, double im);
int OperatorAdd(OperatorType* A, OperatorType B);
// The same with every term of B normal ordered on the way.
int OperatorAddNormalOrder(OperatorType* A, OperatorType B, double re, double im, NormalOrderPredicate order);

// result = transpose of A (strings reversed, creators and annihilators exchanged), made from
// A's settings with InitOperatorCopySettings. The conjugate forms also conjugate every
// coefficient; the NormalOrder forms add through the normal-ordering adders.
// OperatorConjugateTransposeNormalOrder releases the result on failure.
int OperatorTranspose(OperatorType A, OperatorType* result);
int OperatorTransposeNormalOrder(OperatorType A, OperatorType* result, NormalOrderPredicate order);
int OperatorConjugateTranspose(OperatorType A, OperatorType* result);
int OperatorConjugateTransposeNormalOrder(OperatorType A, OperatorType* result, NormalOrderPredicate order);
// Conjugates every coefficient of the complex tables in place; the kind stays. Always 0.
int OperatorComplexConjugate(OperatorType* O);

// 1 when A equals its Hermitian conjugate to machine precision (every coefficient of
// A^+ - A, both normal ordered, below 2.2250738585072014e-306 plus 256 eps times the largest
// modulus of a coefficient of A's terms of length 1 or more, so that rounding is no departure
// and a constant shift changes nothing), 2 when within the absolute tolerance, 0 when not
// Hermitian (also when a coefficient of A is not finite), 3 on failure.
uint32_t QOperatorHermitian(OperatorType A, double tolerance);
// The same with the tolerance relative to the scale of A's rounding above (its largest
// coefficient of a term of length 1 or more): a departure of a given relative size draws the
// same answer in every unit of A and whatever constant is added to it. The refusals of
// operators that are not Hermitian judge with it.
uint32_t QOperatorHermitianRelative(OperatorType A, double tolerance);
bool isOperatorAlmostHermitian(OperatorType A, double tolerance);
// 1 when every coefficient of A - B, both normal ordered, is within the absolute tolerance
// (constant included), 0 when not, 3 on failure. Normal ordering uses A's mode counts.
uint32_t QOperatorEqual(const OperatorType* A, const OperatorType* B, double tolerance);

// Sets the numbers of fermion and boson modes. Terms on removed fermion modes or removed
// boson modes are dropped; the remaining boson codes move with the end of the fermion modes.
// Refused (1, operator unchanged) when NFnew + NBnew exceeds 32768. Restrictions stay.
int OperatorChangeNFandNB(OperatorType* O, uint32_t NFnew, uint32_t NBnew);

// The average over the listed modes of the coefficient of the number operator n_m in the
// length-2 table (a term written c(m) c+(m) counts with the sign of its commutation rule:
// minus for a fermion, plus for a boson). A mode listed twice counts twice; 0 for an empty list.
Complex16 OperatorTraceAverage(OperatorType A, const uint16_t* modes, uint32_t n);
double RealOperatorTraceAverage(OperatorType A, const uint16_t* modes, uint32_t n);
Complex16 ComplexOperatorTraceAverage(OperatorType A, const uint16_t* modes, uint32_t n);
// Adds x (z) times the number operator of each listed mode through the hashed adders; table 2
// must exist (failed adds print their message). Always 0.
int RealOperatorAddDiagonalOffset(OperatorType* O, const uint16_t* modes, uint32_t n, double x);
int ComplexOperatorAddDiagonalOffset(OperatorType* O, const uint16_t* modes, uint32_t n, Complex16 z);
