// Builders of the elementary operators on NF fermion modes: single creators and annihilators,
// weighted lists of them, one-particle terms c+_i c_j, number operators and their square, the
// identity and a random Hermitian one-particle operator.
//
// Every builder initialises the caller's record itself (it must hold no tables that still need
// freeing) and leaves it to the caller, who releases it with FreeOperator. Mode numbers are
// not compared with NF here (the script constructors do that); a code outside the operator's
// modes is refused by the term adders. Result 0, or 1 when an initialisation or an add failed
// (after the engine's message); the record is then valid but incomplete.
#pragma once

#include <cstdint>

#include "operator/Operator.h"

// c+_i, named "Creation operator on site %i".
int CreateOperatorCreate(uint32_t NF, uint16_t i, OperatorType* op);
// c_i, named "Annihilation operator on site %i".
int CreateOperatorAnnihilate(uint32_t NF, uint16_t i, OperatorType* op);
// sum_k (re_k + i im_k) c+_{modes_k}, named "Cr"; the table turns complex at the first
// imaginary part of magnitude >= kOperatorImaginaryZero.
int CreateOperatorCreateList(uint32_t NF, const uint16_t* modes, const double* re, const double* im,
                             uint32_t n, OperatorType* op);
// sum_k (re_k + i im_k) c_{modes_k}, named "An".
int CreateOperatorAnnihilateList(uint32_t NF, const uint16_t* modes, const double* re, const double* im,
                                 uint32_t n, OperatorType* op);
// sum_k (re_k + i im_k) c+_{cr_k} c_{an_k}, named "CrAn".
int CreateOperatorCreateAnnihilateList(uint32_t NF, const uint16_t* cr, const uint16_t* an, const double* re,
                                       const double* im, uint32_t n, OperatorType* op);
// c+_i c_j, named "Number operator a^{+}_(%i) a_(%i)".
int CreateOperatorNumber(uint32_t NF, uint16_t i, uint16_t j, OperatorType* op);
// sum_k n_{modes_k}, named "Number operator".
int CreateOperatorNumberShell(uint32_t NF, uint32_t n, const uint16_t* modes, OperatorType* op);
// The constant 1, named "Identity operator".
int CreateOperatorIdentity(uint32_t NF, OperatorType* op);
// The normal-ordered square of CreateOperatorNumberShell, named "Number operator squared".
int CreateOperatorNumberShellSqr(uint32_t NF, uint32_t n, const uint16_t* modes, OperatorType* op);
// A random Hermitian one-particle operator minus NF, named "Operator": for every ordered pair
// (i, j) a weight w = 0.5 - r/32767 drawn from the shared generator is added to c+_i c_j and
// to c+_j c_i (complex: a + ib and a - ib from two draws).
int CreateRandomTwoParticleOperator(uint32_t NF, uint32_t QComplex, OperatorType* op);
