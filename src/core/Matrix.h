// MatrixType: a named dense real or complex matrix kept as row pointers into one contiguous
// row-major block per part (real, imaginary), with its storage life cycle and by-value
// constructors.
#pragma once

#include <cstdint>

struct MatrixType {
  char Name[256] = {};      // terminated, at most 255 characters
  uint32_t Ni = 0;          // rows
  uint32_t Nj = 0;          // columns
  int IsComplex = 0;        // 0 real, 1 complex
  double** Re = nullptr;    // Ni row pointers into one block of Ni*Nj doubles; null when empty
  double** Im = nullptr;    // the same for the imaginary parts, only while IsComplex is 1
  double ConstantPart = 0;  // energy-independent part when the matrix stands for a Green's function
  double Weight = 1.0;      // weight factor attached in the same way
  double mu = 0;            // chemical potential
};

// Row pointers over one block of Ni*Nj doubles (uninitialised / zeroed). Null, without a
// message, when a size is 0; null with a message when an allocation fails or the element
// count does not fit a signed 32-bit integer. Release with FreeMatrixRows.
double** MatrixMalloc(int Ni, int Nj);
double** MatrixCalloc(int Ni, int Nj);
// Releases what MatrixMalloc or MatrixCalloc returned (null is harmless).
void FreeMatrixRows(double** rows);

// Storage for the preset Ni, Nj, IsComplex; Name "Matrix", mu 0. 0 success, 1 failure (then
// nothing is left allocated). The record must own nothing beforehand.
int InitMatrix(MatrixType* m);
// As InitMatrix with ones on the diagonal and Name "I_Matrix"; returns 1 for an empty shape.
int InitIdentityMatrix(MatrixType* m);
// Releases the storage and sets Ni and Nj to 0; IsComplex and Name stay. Freeing twice is harmless.
void FreeMatrix(MatrixType* m);
// Adds a zeroed imaginary block: 0 when already complex, 1 when it cannot (an empty matrix included).
int MakeRealMatrixComplex(MatrixType* m);
// Drops the imaginary block; always 0.
int MakeComplexMatrixReal(MatrixType* m);
// Deep copy of src's shape, name and elements into dst, which must own nothing; dst's mu is 0
// and its ConstantPart and Weight are left as they were.
int MatrixCopy(MatrixType* dst, MatrixType src);

// By-value constructors. When the storage cannot be had (or a size is negative) they give an
// empty matrix (Ni = Nj = 0), which isNullMatrix reports.
MatrixType zeroMatrix(unsigned Ni, unsigned Nj, bool complex);
MatrixType zeroMatrix(unsigned Ni, unsigned Nj);
// The 1 x 0 matrix that by-value routines return to signal failure; owns nothing.
MatrixType nullMatrix();
bool isNullMatrix(MatrixType m);
MatrixType identityMatrix(int Ni, int Nj);
MatrixType identityMatrix(int n);
// n x n with re + i im on the diagonal; complex exactly when im != 0 (NaN included).
MatrixType ExpandNumberToMatrix(int n, double re, double im);
