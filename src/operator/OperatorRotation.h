// Changes of the single-particle basis of operators (every ladder operator mapped by a matrix),
// one-particle operators to and from dense matrices, and the selection of terms by the modes
// they touch: partial operators, reduced operators, operators prepared for empty orbitals.
#pragma once

#include <cstdint>
#include <vector>

#include "core/CompactMatrix.h"
#include "core/Matrix.h"
#include "operator/NormalOrder.h"
#include "operator/Operator.h"

// A list of mode sets, each a list of mode numbers (without the creation bit).
using ModeSets = std::vector<std::vector<uint16_t>>;
// Accepts or rejects a term by its L codes (L 0 and no codes: the constant).
using TermPredicate = bool (*)(const uint16_t* codes, unsigned L, const ModeSets& sets);

// O = sum_ij M[i][j] c+(i) c(j) on Ni fermion modes (table 2 with 8 key bits, complex for a
// complex M); elements whose squared modulus is at most 2.2250738585072014e-307 are dropped.
// O must own nothing on entry. A non-square M is refused with O untouched; a failed add
// releases O. 0 or 1.
int CompactMatrixToOneParticleOperator(CompactMatrixType M, OperatorType* O);
// The same operator keeping every element that is not exactly zero; for a failed step the
// returned record is released (no term tables).
OperatorType CompactMatrixToOperator(CompactMatrixType M);
// M (owning nothing on entry) = the NFermion x NFermion matrix of the length-2 terms
// c+(i) c(k) -> M[i][k], complex when table 2 is. Terms of another form (two creators, two
// annihilators, an annihilator left of a creator, a boson mode) are refused with M released.
int OperatorCrAnLength2ToOneElectronCompactMatrix(OperatorType O, CompactMatrixType* M);
// Not provided: ends the process with exit status 9.
[[noreturn]] void OperatorToOneElectronMatrix(OperatorType O, MatrixType* M);

// Basis matrix M: column m is an old mode, row j a new one; c(m) -> sum_j M[j][m] c(j) and
// c+(m) -> sum_j conj(M[j][m]) c+(j).
//
// Maps the code at position p of every term of the list (or table) Lin of length L into the
// plain list Lout (N, NAloc, QComplex, o and the values only; duplicates allowed), which must
// own nothing on entry; Lout is complex when Lin or M is. Products whose estimated size is at
// most 2.2250738585072014e-307 are left out. A code whose mode is not a column of M is refused.
// 0, or 1 with Lout empty.
int MappedOperatorFixedLengthAtLevel(OperatorFixedLengthType* Lout, OperatorFixedLengthType Lin, MatrixType M,
                                     unsigned p, unsigned L);
// A += B with every ladder operator of every term mapped by M, one term at a time; the
// constant is added unmapped; last A is pruned at 2.2250738585072014e-307. A must hold
// tables for B's lengths and at least Ni fermion modes. A term on a boson mode or on a mode
// that is not a column of M is refused before anything is added (A unchanged). 0 or 1 (after
// a failed add A keeps what was added).
int MappedOperatorAdd(OperatorType* A, OperatorType B, MatrixType M);
// The same with every mapped term normal ordered; A first gets B's missing longer tables.
int MappedOperatorAddNormalOrder(OperatorType* A, OperatorType B, MatrixType M, NormalOrderPredicate order);
// A (owning nothing on entry) = B mapped by M: B's name, restrictions and table structure on
// Ni fermion modes. A refused B leaves A untouched; a later failure releases A. 0 or 1.
// True when some term of O holds a ladder code on a boson mode (mode >= NFermion); such a term
// cannot be rotated.
bool OperatorHasBosonTerms(const OperatorType& O);
int RotateOperator(OperatorType* A, OperatorType B, MatrixType M);
int RotateOperatorNormalOrder(OperatorType* A, OperatorType B, MatrixType M, NormalOrderPredicate order);

// Term predicates over mode sets. Included: some code's mode lies in some set. Excluded: none
// does (true for the constant). ConservesSubspaceOccupation: for every set, the term has as
// many creators as annihilators on the set's modes (true for the constant).
bool isCrAnIncluded(const uint16_t* codes, unsigned L, const ModeSets& sets);
bool isCrAnExcluded(const uint16_t* codes, unsigned L, const ModeSets& sets);
bool isCrAnConservesSubspaceOccupation(const uint16_t* codes, unsigned L, const ModeSets& sets);

// B's table L (created or emptied, with A's key bits) receives A's terms of length L that the
// predicate accepts; L 0 moves the constant. With remove, the accepted terms of A get the
// coefficient 0 (they stay until pruned), once every add has succeeded. 0 or 1.
int extractPartialOperatorFixedLength(OperatorType* A, OperatorType* B, const ModeSets& sets,
                                      TermPredicate predicate, unsigned L, bool remove = false);
// B (owning nothing on entry) = the accepted part of A on A's modes, without restrictions.
// With remove, the accepted terms of A (the constant too) get the coefficient 0 once every add
// has succeeded. On failure B is released and A unchanged. 0 or 1.
int extractPartialOperator(OperatorType* A, OperatorType* B, const ModeSets& sets, TermPredicate predicate,
                           bool remove = false);

// True when every listed mode that occurs in the term has as many creators as annihilators in
// it (true for the constant).
bool OppFixedLengthContributes(const uint16_t* codes, unsigned L, const std::vector<uint16_t>& modes);
// B (owning nothing on entry) = the terms of A accepted by OppFixedLengthContributes, normal
// ordered with QDetNotOrderedFcFaBcBa. On failure B is released. 0 or 1.
int ReduceOperator(const OperatorType& A, OperatorType* B, const std::vector<uint16_t>& modes);
// Removes every term of length >= b that holds one of the listed codes (a full code: mode n
// is the annihilator, n + 0x8000 the creator); the constant always stays. The pruning's status.
int PrepareOperatorForEmptyOrbitals(OperatorType* O, const std::vector<uint16_t>& codes, unsigned b);
