// SparseMatrixType: a named list of (row, column, value) entries with a hash table of chains
// over the positions, so values can be accumulated position by position in any order; its
// life cycle, element add with growth, look-up, traces, conversions to and from the dense
// matrices, and printouts (plain and Mathematica SparseArray form).
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/CompactMatrix.h"
#include "core/Complex.h"
#include "core/Matrix.h"

struct SparseMatrixType {
  char Name[256] = {};          // terminated name
  uint32_t Ni = 0;              // rows
  uint32_t Nj = 0;              // columns
  uint32_t N = 0;               // stored entries, at positions 0..N-1
  uint32_t NAloc = 0;           // capacity of the entry arrays
  int IsComplex = 0;            // 0 real, 1 complex
  double* ValueRe = nullptr;    // NAloc real parts
  double* ValueIm = nullptr;    // NAloc imaginary parts, only while IsComplex is 1
  uint32_t* Row = nullptr;      // NAloc row indices (0-based)
  uint32_t* Col = nullptr;      // NAloc column indices (0-based)
  uint32_t* Next = nullptr;     // chain links: position of the next entry of the slot + 1, 0 at the end
  uint32_t* KeyList = nullptr;  // 2^(NBitsKey mod 32) chain heads: first position + 1, 0 when empty
  int NBitsKey = 0;             // hash-table size exponent, set by the caller before Init
  double ConstantPart = 0;      // carried along when the matrix stands for a Green's function
  double Weight = 1.0;
  double mu = 0;
};

// The caller sets Ni, Nj, IsComplex and NBitsKey. Name "Matrix", no entries, room for one, an
// empty hash table; the three scalars are not touched. 1 (nothing left allocated) when an
// allocation fails.
int InitSparseMatrix(SparseMatrixType* S);
// As InitSparseMatrix with the min(Ni, Nj) diagonal entries 1 and Name "I_Matrix".
int InitSparseIdentityMatrix(SparseMatrixType* S);
// Releases the arrays and sets Ni, Nj, N, NAloc, IsComplex and NBitsKey to 0; Name and the
// scalars stay. Freeing twice is harmless.
void FreeSparseMatrix(SparseMatrixType* S);
// dest (owning nothing) gets src's sizes, entries, chains and heads in arrays of exactly N
// entries; dest's Name and scalars are left as they were. 1 when an allocation fails.
int SparseMatrixCopy(SparseMatrixType* dest, SparseMatrixType src);
// Adds zero imaginary parts to a real matrix; 1 when that allocation fails.
int MakeRealSparseMatrixComplex(SparseMatrixType* S);
// Shrinks the entry arrays to the entries in use (at least one).
void MinimalAlocSpareseMatrix(SparseMatrixType* S);

// Add x to entry (i, j), appending it when it is not stored yet. Indices are not tested
// against Ni and Nj. 1, with the matrix unchanged, when the arrays cannot grow.
int RealSparseMatrixAddElement(SparseMatrixType* S, unsigned i, unsigned j, double x);
// The same with a complex value; a real matrix is made complex first.
int ComplexSparseMatrixAddElement(SparseMatrixType* S, unsigned i, unsigned j, double re, double im);
// Keeps a real matrix real when im is exactly 0, otherwise adds as complex.
int SparseMatrixAddElement(SparseMatrixType* S, unsigned i, unsigned j, double re, double im);

// Entry (i, j), or (0, 0) when it is not stored; im is 0 for a real matrix.
void SparseMatrixExtractElement(SparseMatrixType S, unsigned i, unsigned j, double* re, double* im);
// Position of entry (i, j) plus 1, or 0 when it is not stored (a stored zero is found).
uint32_t SparseMatrixFindElement(const SparseMatrixType& S, unsigned i, unsigned j);
double RealSparseMatrixTrace(const SparseMatrixType* S);
Complex16 ComplexSparseMatrixTrace(const SparseMatrixType* S);

// Elements with a part above 2.220446049250313e-15 in modulus, in row-major order; sizes,
// complex flag and the three scalars from M; NBitsKey floor(floor(ln(Ni Nj)) / ln 2), at least 1.
SparseMatrixType CompactMatrixToSparseMatrix(const CompactMatrixType& M);
// Sizes, complex flag and scalars from S; every stored entry at its place. Entries outside
// Ni x Nj cannot be placed: they are left out with a message.
CompactMatrixType SparseMatrixToCompactMatrix(const SparseMatrixType& S);
// S (NBitsKey set by the caller) gets M's elements with |value| > tol. 1 when S cannot be
// initialised or grown (S is then released).
int MatrixToSparseMatrix(MatrixType M, SparseMatrixType* S, double tol);

// Printouts: entries in storage order. The File forms take mode "w" or "a" only.
int StreamPrintSparseMatrix(SparseMatrixType S, FILE* f);
int FilePrintSparseMatrix(SparseMatrixType S, const char* path, const char* mode);
int PrintSparseMatrix(SparseMatrixType S);
int StreamPrintSparseMatrixMathematica(SparseMatrixType S, FILE* f);
int FilePrintSparseMatrixMathematica(SparseMatrixType S, const char* path, const char* mode);
int PrintSparseMatrixMathematica(SparseMatrixType S);
