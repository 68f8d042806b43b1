// ResponsefunctionType: the one record in which a Green's function travels between the script and
// the engine, its conversion into another form, its copy and frees, and its evaluation.
#pragma once

#include <cstdint>

#include "core/Complex.h"
#include "greens/AndersonMatrix.h"
#include "greens/DoubleChain.h"
#include "greens/ListOfPoles.h"
#include "greens/TriDiagonalMatrix.h"

// Type names the form behind Representation: 'T' chain (TriDiagonalMatrixType), 'A' star
// (AndersonMatrixType), 'L' pole list (ListOfPoles), 'N' bonding/antibonding double chain
// (BADoubleTriDiagonalMatrixType); a block record (IsBlock) holds the block form of the letter.
// Upper case: the record owns its form and grid, which the frees release; lower case: both are
// borrowed and never freed through this record. Forms and records are made with new, the grid
// with new[]. A null Representation holds no form: that is how a failed conversion comes back.
struct ResponsefunctionType {
  char Type = 0;
  bool IsBlock = false;
  void* Representation = nullptr;
  double* SuggestedGrid = nullptr;  // energy grid the user attached, or null
  uint32_t NSuggestedGrid = 0;
};

// False for a null record, a record without a form, and a failed conversion.
bool QResponsefunctionHasForm(const ResponsefunctionType* R);

// The scalar form of the named kind (letter of either case), or null when R holds another kind,
// a block form or none.
TriDiagonalMatrixType* ResponsefunctionTriDiagonalMatrix(const ResponsefunctionType* R);
AndersonMatrixType* ResponsefunctionAndersonMatrix(const ResponsefunctionType* R);
ListOfPoles* ResponsefunctionListOfPoles(const ResponsefunctionType* R);
BADoubleTriDiagonalMatrixType* ResponsefunctionBADoubleTriDiagonalMatrix(const ResponsefunctionType* R);

// A new record (Type = to as passed, so its case decides ownership) holding M's Green's function
// in the form of letter to, and a copy of M's grid. w is the half-width of the window at the
// chemical potential for the targets 'N'/'n' (kept as Epsilon); eps is for block records. When no
// form can be made (an unknown letter, M without a form, a form that has no conversion to the
// target, an operation that fails) the message is printed and the record comes back without
// form or grid. Block records go to ConvertBlockMatrix (eps is its chain threshold). Null only
// when the record itself cannot be allocated. M is not changed.
ResponsefunctionType* ConvertResponsefunction(const ResponsefunctionType* M, char to, double w, double eps);
// ConvertResponsefunction(M, M->Type, 0, 0).
ResponsefunctionType* ResponsefunctionCopy(const ResponsefunctionType* M);
// For an upper-case letter releases the grid and the form (the record itself stays); a lower-case
// letter releases nothing. A record without a form has nothing of it to free. Block records go
// to FreeBlockMatrixFromLua. 1 after a message for an unknown letter, left as it is.
int FreeResponsefunction(ResponsefunctionType* M);
// FreeResponsefunction, then the record itself when its letter is upper case or it holds no form,
// unless the first step failed. Returns what FreeResponsefunction returned.
int FreeResponsefunctionIncludingOriginalPointer(ResponsefunctionType* M);

// G(omega + i Gamma/2) of the record's scalar form. NaN + NaN i after a message for a record
// without a form and for a block record; 0 after a message for an unknown letter.
Complex16 EvaluateResponsefunctionType(const ResponsefunctionType* R, double omega, double Gamma);
