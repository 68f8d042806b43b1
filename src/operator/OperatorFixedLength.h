// The hashed table of all terms of one length of an operator, and the functions that add,
// find and copy its terms.
//
// A term of length L is L ladder codes (bit 15 set: creation, low 15 bits: the mode), stored
// in the order they act on a state: element 0 is the rightmost operator of the written product.
// Term i occupies o[i*L .. i*L+L-1] and its coefficient is VRe[i] (real table) or V[i]
// (complex table); terms 0..N-1 are stored without holes, so a kernel walks a table as three
// flat arrays. Chains of equal hash heads run through Next; both KeyList and Next hold
// index+1, 0 meaning "none". A table never rehashes and grows by NFermion + NBoson terms.
#pragma once

#include <cstdint>

#include "core/Complex.h"

struct OperatorType;

struct OperatorFixedLengthType {
  uint32_t N;         // terms stored, 0..N-1
  uint32_t NBitsKey;  // the key list has 2^NBitsKey heads
  uint32_t NAloc;     // capacity in terms of o, Next and the value array
  uint32_t QComplex;  // 0: values in VRe, 1: values in V
  uint16_t* o;        // NAloc*L ladder codes
  uint32_t* Next;     // chain links (index+1 of the next term on the chain)
  uint32_t* KeyList;  // chain heads (index+1 of the first term)
  double* VRe;        // coefficients of a real table
  Complex16* V;       // coefficients of a complex table
};

// An imaginary part below this magnitude counts as zero (ten times the smallest normal double).
constexpr double kOperatorImaginaryZero = 2.2250738585072014e-307;
// Ladder code bit of a creation operator, and the mask of the mode.
constexpr uint16_t kLadderCreation = 0x8000;
constexpr uint16_t kLadderModeMask = 0x7fff;

// Creates the table of length L with 2^bits heads (and empty one-head tables for the missing
// lengths below it), or empties an existing table of that length. L 0 does nothing.
int InitOperatorFixedLength(OperatorType* O, unsigned L, unsigned bits);

// Releases a table's codes, links, values and key list.
void FreeOperatorFixedLength(OperatorFixedLengthType* T);
// Removes the terms of table L >= 1 with |value| <= x (complex: re^2 + im^2 <= x^2), compacting
// it in place and shrinking its arrays to the survivors; a complex table in which no imaginary
// part exceeded x becomes real. The caller recomputes the operator's kind.
void OperatorFixedLengthRemoveSmallValues(OperatorFixedLengthType* T, unsigned L, double x);

// Rebuilds the hash chains of table L >= 1 after its codes were changed in place; the terms
// keep their indices and must still be distinct.
void OperatorFixedLengthRelink(OperatorFixedLengthType* T, unsigned L);

// Deep copy of one table into a table whose key list already exists with the same NBitsKey.
int OperatorFixedLengthCopy(OperatorFixedLengthType* destination, OperatorFixedLengthType source, unsigned L);

// Promotes the real table of length L to complex. 0, 1 (allocation) or 2 (L above MaxLength).
int MakeRealOperatorFixedLengthComplex(OperatorType* O, unsigned L);

// Add a coefficient to the term with the given codes (length 0: the constant), appending the
// term when absent. Every code must address one of the operator's NFermion + NBoson modes and
// the table of length L must exist; otherwise the term is refused with a message and 1.
// A real add into a complex table adds (x, 0); a complex add into a real table that holds
// terms promotes it first.
int RealOperatorAddLader(OperatorType* O, const uint16_t* codes, unsigned L, double x);
int ComplexOperatorAddLader(OperatorType* O, const uint16_t* codes, unsigned L, double re, double im);
// Picks the real adder while the table is real and |im| < kOperatorImaginaryZero, else
// promotes the table and adds the complex value.
int OperatorAddLader(OperatorType* O, const uint16_t* codes, unsigned L, double re, double im);

// 0 when the operator has tables, L <= MaxLength and every code addresses one of its modes;
// otherwise a message naming the caller and 1. Refuses what would let a kernel step outside a
// determinant or outside the table array.
int OperatorCheckTerm(const OperatorType* O, const uint16_t* codes, unsigned L, const char* caller);

// The coefficient of a term, 0 when absent (also for a length without table). Length 0 reads
// the constant. The real form gives the real part of a complex coefficient.
double RealOperatorPrefactorLader(const OperatorType& O, const uint16_t* codes, unsigned L);
Complex16 ComplexOperatorPrefactorLader(const OperatorType& O, const uint16_t* codes, unsigned L);
