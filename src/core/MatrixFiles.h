// Text printouts of MatrixType (labelled and plain) and CompactMatrixType (minimal), the text
// reader of MatrixType, binary dumps of one compact matrix and of a list of them, and the dot
// product of two vectors of doubles.
#pragma once

#include <cstdio>
#include <vector>

#include "core/CompactMatrix.h"
#include "core/Matrix.h"

// Printers. Stream forms write to f, File forms open path with mode "w" (overwrite) or "a"
// (append) and close it again, Print forms write to standard output. 0, or 1 after a message:
// no stream, a record whose shape promises values it does not hold, a mode other than "w" or
// "a", a file that does not open, a failed write.

// Labelled form: the name (at most 255 characters), the dimensions, a header of column
// indices, then one line per row ("[%6i] " and "%15.8E " per element); the imaginary part as a
// second such block.
int StreamPrintMatrix(MatrixType m, FILE* f);
int FilePrintMatrix(MatrixType m, const char* path, const char* mode);
int PrintMatrix(MatrixType m);
// Appends the labelled form, character for character, to the growing heap text *text (see
// sprintfAdd). 0, or 1 after a message with *text as it was.
int StringPrintAddMatrix(MatrixType m, char** text);

// Plain form: one line per row, "%20.13E " per real element, "%19.12E %19.12E " per complex
// one; an empty line after the last row.
int StreamPrintPlainMatrix(MatrixType m, FILE* f);
int FilePrintPlainMatrix(MatrixType m, const char* path, const char* mode);
int PrintPlainMatrix(MatrixType m);

// Minimal form: one line per row, "%17.10E " per real element, "( %17.10E +%17.10E I) " per
// complex one (the sign '-' for a negative imaginary part, followed by its magnitude); an empty
// line after the last row.
int StreamPrintCompactMatrixMinimal(CompactMatrixType m, FILE* f);
int FilePrintCompactMatrixMinimal(CompactMatrixType m, const char* path, const char* mode);
int PrintCompactMatrixMinimal(CompactMatrixType m);

// Reads the text form: a first line with the integers Ni, Nj and IsComplex (decimal, 0x
// hexadecimal or 0 octal), then Ni rows of Nj real parts and, when IsComplex is not 0, Ni rows
// of imaginary parts; numbers in any form strtod accepts, separated by any white space; the rest
// of the first line and of the line of each row's last number is skipped (at most 999
// characters). On success m gets fresh storage from InitMatrix (name "Matrix", mu 0; its old
// storage is not released) and 0 is returned. A header that is not three such integers, a
// negative size, more numbers than the rest of a regular file can hold, a word that is not a
// number, an early end of the file or a failed InitMatrix give 1 after a message, with m as it
// was.
int StreamReadMatrixType(MatrixType* m, FILE* f);
// The same from the file at path (1 with a message when it does not open), or standard input.
int FileReadMatrixType(MatrixType* m, const char* path);
int ReadMatrixType(MatrixType* m);

// Binary dump of one compact matrix (little-endian, no padding): IsComplex as a signed 32-bit
// 0 or 1, Ni and Nj as unsigned 32-bit numbers, then Data as stored (Ni Nj doubles, or pairs
// when complex). A list file is an unsigned 64-bit count followed by that many such records.
// Name and the three scalars are not stored. The writers create the file anew: 0, or 1 after a
// message (no matrix or no data, a file that does not open, a failed write).
int WriteDataToFile(CompactMatrixType* m, const char* path);
int WriteDataToFile(const std::vector<CompactMatrixType*>& list, const char* path);
// Reads a one-matrix dump into m: IsComplex, Ni, Nj and a newly allocated Data (m's old Data
// is not released); the other fields stay. 0, or 1 after a message with m as it was: a file
// that does not open, a header that is not a dump's, a file too short for what its header
// says or longer (bytes after the record: a size word that is not the one written), more
// elements than a compact matrix can hold, no memory.
int ReadDataFromFile(CompactMatrixType* m, const char* path);
// Reads a list file into the empty list (a non-empty one is refused): one record from new per
// matrix, with a 256-byte name buffer holding "Matrix", the scalars at their defaults and
// NotOwned set, so that the script conversion wraps the storage without copying it. The caller
// owns the records; to release one that was not handed on, clear NotOwned and call
// FreeCompactMatrixIncludingPointer. 0, or 1 after a message with the list empty (the records
// read so far released) for the failures of the one-matrix form, a count the file cannot
// hold, and bytes after the last record.
int ReadDataFromFile(std::vector<CompactMatrixType*>& list, const char* path);

// Sum of a[i] b[i] in index order (0 for two empty vectors); a quiet NaN after a message when
// the lengths differ.
double SkalarProdukt(const std::vector<double>& a, const std::vector<double>& b);
