// The many-body operator: a constant plus sums of ladder-operator products over NFermion
// fermion and NBoson boson modes, one hashed term table per product length.
#pragma once

#include <cstdint>

#include "operator/OperatorFixedLength.h"
#include "wavefunction/DeterminantRestriction.h"

struct OperatorType {
  char Name[256];
  uint32_t QComplex;                        // 0 real, 1 complex, 2 mixed (each table must be asked)
  uint32_t NFermion;                        // fermion modes 0..NFermion-1
  uint32_t NBoson;                          // boson modes NFermion..NFermion+NBoson-1
  uint32_t NWord;                           // bytes of one determinant: ceil(NFermion/8) + NBoson
  uint32_t MaxLength;                       // largest term length with a table
  OperatorFixedLengthType* l;               // MaxLength+1 tables indexed by term length; l[0] the constant
  DeterminantRestrictionType Restrictions;  // count 0: unrestricted
};

// An empty operator named "Operator" with only the constant table; the caller then sets
// NFermion, NBoson and NWord.
int InitOperator(OperatorType* O);
int InitNamedOperator(OperatorType* O, const char* name);
int OperatorSetName(OperatorType* O, const char* name);
// Kind over the tables that hold terms: 0 none complex, 1 all complex, 2 otherwise.
int SetQComplexOperator(OperatorType* O);

// An empty product operator for n factors passed as `const OperatorType*` after n: the first
// factor's kind and modes, no restrictions, tables 1..(sum of the factors' MaxLength) with
// 8 key bits.
void InitOperatorForMult(OperatorType* result, int n, ...);
// An empty operator with the source's name, modes, restrictions and table structure.
int InitOperatorCopySettings(OperatorType* result, OperatorType source);
// Deep copy; the result shares nothing with the source. On failure the result is released.
int OperatorCopy(OperatorType* result, OperatorType source);
// Releases every member and leaves the record named "Free Operator" with no tables; freeing
// it again is harmless, any other use needs InitOperator first.
int FreeOperator(OperatorType* O);

// Removes the terms of length >= 1 with |value| <= x and the constant when |value| < x,
// compacting the tables in place; complex tables whose imaginary parts are all <= x become real.
int OperatorRemoveSmallValues(OperatorType* O, double x);
int OperatorChop(OperatorType* O, double x);
// Lowers MaxLength past empty top tables.
int OperatorSetMaxLength(OperatorType* O);
// The number of terms in all tables, the constant included (0 without tables).
int64_t OperatorTermCount(const OperatorType& O);
