// Readable printouts of the Green's-function forms (chains, stars, pole lists, their double,
// dense-block and block forms) to a stream, standard output or a file, and the text form of a
// dense matrix. They are written for people and never read back.
#pragma once

#include <cstdio>

#include "core/Matrix.h"
#include "greens/AndersonMatrix.h"
#include "greens/BlockAnderson.h"
#include "greens/BlockChains.h"
#include "greens/BlockListOfPoles.h"
#include "greens/BlockTriDiagonal.h"
#include "greens/DoubleChain.h"
#include "greens/ListOfPoles.h"
#include "greens/TriDiagonalMatrix.h"

// Stream forms write to f, Print forms to standard output, File forms open path with mode "w"
// (overwrite) or "a" (append) only and close it again. 0, or 1 after a message: no stream, a
// record without its arrays, a refused mode, a file that does not open, a failed write. Blocks
// of the block forms are printed through views that borrow the record's storage.

int StreamPrintTriDiagonalMatrix(TriDiagonalMatrixType M, FILE* f);
int PrintTriDiagonalMatrix(TriDiagonalMatrixType M);
// N diagonal blocks a[0..N-1] and N-1 couplings b[0..N-2].
int StreamPrintBlokTriDiagonalMatrix(BlokTriDiagonalMatrixType M, FILE* f);
int PrintBlokTriDiagonalMatrix(BlokTriDiagonalMatrixType M);
int StreamPrintBlockTriDiagonalMatrix(BlockTriDiagonalMatrixType M, FILE* f);
int PrintBlockTriDiagonalMatrix(BlockTriDiagonalMatrixType M);
int StreamPrintDoubleTriDiagonalMatrix(DoubleTriDiagonalMatrixType M, FILE* f);
int PrintDoubleTriDiagonalMatrix(DoubleTriDiagonalMatrixType M);
// Also the transformation to the bonding and antibonding orbitals and each of the seven
// transformed values beside the value recomputed from the two chains.
int StreamPrintBADoubleTriDiagonalMatrix(BADoubleTriDiagonalMatrixType M, FILE* f);
int PrintBADoubleTriDiagonalMatrix(BADoubleTriDiagonalMatrixType M);
int StreamPrintSecondDoubleTriDiagonalMatrix(SecondDoubleTriDiagonalMatrixType M, FILE* f);
int PrintSecondDoubleTriDiagonalMatrix(SecondDoubleTriDiagonalMatrixType M);
int StreamPrintBlokDoubleTriDiagonalMatrix(BlokDoubleTriDiagonalMatrixType M, FILE* f);
int PrintBlokDoubleTriDiagonalMatrix(BlokDoubleTriDiagonalMatrixType M);
int StreamPrintAndersonMatrix(AndersonMatrixType M, FILE* f);
int PrintAndersonMatrix(AndersonMatrixType M);
int FilePrintAndersonMatrix(AndersonMatrixType M, const char* path, const char* mode);
int StreamPrintBlokAndersonMatrix(BlokAndersonMatrixType M, FILE* f);
int PrintBlokAndersonMatrix(BlokAndersonMatrixType M);
int StreamPrintBlockAndersonMatrix(BlockAndersonMatrixType M, FILE* f);
int PrintBlockAndersonMatrix(BlockAndersonMatrixType M);
// The constant part, impurity level, weight and total hybridisation of a star.
int StreamPrintAndersonMatrixEssentials(AndersonMatrixType M, FILE* f);
int PrintAndersonMatrixEssentials(AndersonMatrixType M);
int FilePrintAndersonMatrixEssentials(AndersonMatrixType M, const char* path, const char* mode);
int StreamPrintListOfPoles(ListOfPoles P, FILE* f);
int PrintListOfPoles(ListOfPoles P);
int FilePrintListOfPoles(ListOfPoles P, const char* path, const char* mode);
// Moments 0..3 of all poles and of those strictly below mu, and at most the first two and the
// last two poles.
int StreamPrintListOfPolesEssentials(ListOfPoles P, FILE* f);
int PrintListOfPolesEssentials(ListOfPoles P);
int FilePrintListOfPolesEssentials(ListOfPoles P, const char* path, const char* mode);
int StreamPrintBlockListOfPoles(BlockListOfPoles P, FILE* f);
int PrintBlockListOfPoles(BlockListOfPoles P);
int FilePrintBlockListOfPoles(BlockListOfPoles P, const char* path, const char* mode);
int StreamPrintBlockNaturalImpurityOrbitalMatrix(BlockNaturalImpurityOrbitalMatrixType F, FILE* f);
int PrintBlockNaturalImpurityOrbitalMatrix(BlockNaturalImpurityOrbitalMatrixType F);
int FilePrintBlockNaturalImpurityOrbitalMatrix(BlockNaturalImpurityOrbitalMatrixType F, const char* path,
                                               const char* mode);

// *text := a new heap text of at least 4048 bytes holding the labelled printout of m (that of
// StringPrintAddMatrix); the caller frees it. 0, or 1 after a message (*text then null when the
// buffer could not be had, else the text built so far).
int StringPrintMatrix(MatrixType m, char** text);
