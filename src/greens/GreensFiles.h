// Text files of the scalar Green's-function forms: writers of tagged files (a tag line "tri",
// "and" or "lp" with the chemical potential, then the body of the chain, star or pole list),
// readers of the bare body, and self-describing readers that read a tagged file of any form
// and convert it into the form asked for.
#pragma once

#include <cstdio>

#include "greens/AndersonMatrix.h"
#include "greens/ListOfPoles.h"
#include "greens/TriDiagonalMatrix.h"

// Writers: 0, or 1 after a message (null stream, record without arrays, a mode other than
// "w" or "a", a file that does not open, a failed write).
int StreamPrintPlainTriDiagonalMatrix(TriDiagonalMatrixType T, FILE* f);
int FilePrintPlainTriDiagonalMatrix(TriDiagonalMatrixType T, const char* path, const char* mode);
int PrintPlainTriDiagonalMatrix(TriDiagonalMatrixType T);
int StreamPrintPlainAndersonMatrix(AndersonMatrixType S, FILE* f);
int FilePrintPlainAndersonMatrix(AndersonMatrixType S, const char* path, const char* mode);
int PrintPlainAndersonMatrix(AndersonMatrixType S);
int StreamPrintPlainListOfPoles(ListOfPoles P, FILE* f);
int FilePrintPlainListOfPoles(ListOfPoles P, const char* path, const char* mode);
int PrintPlainListOfPoles(ListOfPoles P);

// Body readers: the record (whose earlier arrays are not released) is sized from the count in
// the file and filled; mu is 0. 0 on success; 1 after a message when the file is short, holds
// text where a number belongs, a count that is negative or too large, or when the
// initialiser refuses the count (a star or pole list of length 0). On failure the record owns
// nothing.
int StreamReadPlainTriDiagonalMatrixType(TriDiagonalMatrixType* T, FILE* f);
int FileReadPlainTriDiagonalMatrixType(TriDiagonalMatrixType* T, const char* path);
int ReadPlainTriDiagonalMatrix(TriDiagonalMatrixType* T);
int StreamReadPlainAndersonMatrixType(AndersonMatrixType* S, FILE* f);
int FileReadPlainAndersonMatrixType(AndersonMatrixType* S, const char* path);
int ReadPlainAndersonMatrixType(AndersonMatrixType* S);
int ReadPlainAndersonMatrix(AndersonMatrixType* S);
int StreamReadPlainListOfPoles(ListOfPoles* P, FILE* f);
int FileReadPlainListOfPoles(ListOfPoles* P, const char* path);
int ReadListOfPoles(ListOfPoles* P);

// Self-describing readers of tagged files. The tag is recognised by its beginning ("tri" a
// chain, "and" a star, "lp" a pole list, case-sensitive); the rest of the tag line is skipped.
// The pole-list readers store the tag line's mu in the list; the star reader without mu
// leaves the star's mu as the read or conversion set it; the one with mu stores it in the star
// and in *mu. 0, or 1 after a message; on failure the record owns nothing.
int StreamReadListOfPolesUndetermined(ListOfPoles* P, FILE* f);
int FileReadListOfPolesUndetermined(ListOfPoles* P, const char* path);
int ReadListOfPolesUndetermined(ListOfPoles* P);
int StreamReadAndersonMatrixTypeUndetermined(AndersonMatrixType* S, FILE* f);
int FileReadAndersonMatrixTypeUndetermined(AndersonMatrixType* S, const char* path);
int StreamReadAndersonMatrixTypeUndeterminedPlusMu(AndersonMatrixType* S, FILE* f, double* mu);
int FileReadAndersonMatrixTypeUndeterminedPlusMu(AndersonMatrixType* S, const char* path, double* mu);
