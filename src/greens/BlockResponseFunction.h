// The block side of the response-function record: releasing a block form by the ownership its
// letter gives, and converting one block form into another.
#pragma once

#include "greens/ResponseFunction.h"

// Releases the grid and the block form of a block record whatever the case of its letter (for
// records the engine made with a borrowing letter and owns all the same); the record itself
// stays. 1 after "Error in FreeBlockMatrix unrecognized type %c" for another letter (a record
// that holds neither form nor grid has nothing to free and gives 0 whatever its letter).
int FreeBlockMatrix(ResponsefunctionType* M);
// Upper case: as FreeBlockMatrix; lower case: nothing is released. 0, or 1 after
// "Error in FreeBlockMatrixFromLua unrecognized type %c" for another letter.
int FreeBlockMatrixFromLua(ResponsefunctionType* M);

// A new block record (Type = to as passed, so its case decides ownership) holding M's Green's
// function in the block form of letter to and a copy of M's grid. a is the temperature of the
// split into val and con for the target 'n', b the norm threshold of conversions into a chain.
// When no form can be made (M not a block record or without a form, an unknown letter, a
// conversion that is not provided, one that fails) the message is printed and the record comes
// back without form or grid, as the scalar conversion signals it. Null only when the record
// itself cannot be allocated. M is not changed.
ResponsefunctionType* ConvertBlockMatrix(const ResponsefunctionType* M, char to, double a, double b);
