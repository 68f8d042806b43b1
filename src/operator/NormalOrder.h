// Normal ordering of ladder strings: the ordering predicates and the adders that sort a string
// into the predicate's canonical order with its fermion sign and all contraction terms.
//
// A predicate gets two codes x, y and NFermion, where x stands immediately to the LEFT of y in
// the written product (x at stored position j, y at j-1), and answers with an action:
//   0 in order; 1 swap; 2 swap, sign flips, same mode: contraction with +sign (fermion rule);
//   3 swap, sign flips; 4 swap, same mode: contraction with +sign (b b+ = b+ b + 1);
//   5 swap, same mode: contraction with -sign (b+ b = b b+ - 1); 6 the term vanishes (c c = 0).
// Every predicate puts the bosons to the right of the fermions (low stored positions) and
// sorts each species by its code, so that within one type the written modes descend.
#pragma once

#include <cstdint>

#include "operator/Operator.h"

using NormalOrderPredicate = unsigned int (*)(unsigned short, unsigned short, unsigned int);

// Written order: fermion creators, fermion annihilators, boson creators, boson annihilators.
// The default of the builders, products, sums and script bindings.
unsigned int QDetNotOrderedFcFaBcBa(unsigned short x, unsigned short y, unsigned int NFermion);
// Fermion creators, fermion annihilators, boson annihilators, boson creators. The order of the
// Hermiticity and equality tests.
unsigned int QDetNotOrderedFcFaBaBc(unsigned short x, unsigned short y, unsigned int NFermion);
// Fermion annihilators, fermion creators, boson annihilators, boson creators.
unsigned int QDetNotOrderedFaFcBaBc(unsigned short x, unsigned short y, unsigned int NFermion);
// Fermion annihilators, fermion creators, boson creators, boson annihilators.
unsigned int QDetNotOrderedFaFcBcBa(unsigned short x, unsigned short y, unsigned int NFermion);

// Adds x times the string (L codes, element 0 acting first), normal ordered, to table L and
// its contraction terms to the tables L-2, L-4, ... Every table 0..L must exist; the codes are
// not modified. 0 on success, 1 after a message; terms added before a failure stay.
int RealOperatorAddLaderNormalOrder(OperatorType* O, const uint16_t* codes, unsigned L, double x,
                                    NormalOrderPredicate order);
// The same for a complex coefficient (a real table L that holds terms is promoted).
int ComplexOperatorAddLaderNormalOrder(OperatorType* O, const uint16_t* codes, unsigned L, double re,
                                       double im, NormalOrderPredicate order);
// The real routine while table L is real and |im| < kOperatorImaginaryZero, else promotes
// table L and uses the complex routine.
int OperatorAddLaderNormalOrder(OperatorType* O, const uint16_t* codes, unsigned L, double re, double im,
                                NormalOrderPredicate order);

// Adds every term of A, normal ordered, to B, which must already hold a table for every length
// of A (InitOperatorCopySettings prepares it) and must not share A's tables.
int NormalOrderOperator(OperatorType A, OperatorType* B, NormalOrderPredicate order);
