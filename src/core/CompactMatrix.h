// CompactMatrixType: a named dense real or complex matrix in one contiguous row-major array
// (complex elements as interleaved real, imaginary pairs) that goes to BLAS and LAPACK as it
// is; its life cycle, real/complex switching, chopping, row removal, the Hermiticity test,
// by-value constructors and the conversions to and from MatrixType. Nothing here renames its
// operand.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/Matrix.h"

struct CompactMatrixType {
  char* Name = nullptr;     // heap buffer of exactly 256 bytes holding a terminated name
  uint32_t Ni = 0;          // rows
  uint32_t Nj = 0;          // columns
  int IsComplex = 0;        // 0 real, 1 complex
  void* Data = nullptr;     // element (i, j) at i*Nj + j: a double, or a (re, im) pair when complex
  double ConstantPart = 0;  // constant part of a Green's function represented by the matrix
  double Weight = 1.0;      // factor applied to spectral weights computed from the matrix
  double mu = 0;            // chemical potential
  bool NotOwned = false;    // Name and Data belong to another owner (a script userdata)
};

// A vector for the compact matrix-vector product: Data holds N doubles, or N interleaved pairs
// when complex. Its producer allocates Data with malloc; its consumer frees it.
struct CompactVectorType {
  uint32_t N = 0;
  uint32_t IsComplex = 0;
  double* Data = nullptr;
};

// Name buffer ("Matrix") and zeroed data for the preset Ni, Nj, IsComplex; ConstantPart 0,
// Weight 1.0, mu 0, NotOwned 0. The record must own nothing beforehand. On a failed data
// allocation the name buffer stays: release the record with FreeCompactMatrix either way.
int InitCompactMatrix(CompactMatrixType* m);
// As InitCompactMatrix with "I_Matrix" and 1.0 at (k, k); the three scalars are not set.
int InitCompactIdentityMatrix(CompactMatrixType* m);
// Releases Name and Data and leaves the record empty, unless NotOwned is set: then nothing
// happens at all. Freeing twice is harmless.
void FreeCompactMatrix(CompactMatrixType* m);
// As FreeCompactMatrix, and deletes the record itself, which must come from
// `new CompactMatrixType`; nothing at all happens when NotOwned is set.
void FreeCompactMatrixIncludingPointer(CompactMatrixType* m);
// Reallocates Data to Ni*Nj elements of the current kind and sets the sizes; the contents are
// not rearranged. On failure the old block and sizes stay valid.
int ResizeCompactMatrix(CompactMatrixType* m, unsigned Ni, unsigned Nj);
// The elements to allocate for the data of an Ni x Nj matrix: a complex one keeps one column of
// the solvers' column-major view (Nj elements) of slack past its elements, since the complex
// solvers read up to a column past the end of what they are given (core/Lapack.h). Every
// allocation and reallocation of compact data takes its size from here.
size_t CompactStorageCount(uint32_t Ni, uint32_t Nj, bool complex);
int SetCompactMatrixToZero(CompactMatrixType* m);
// Deep copy with the three scalars; the copy owns its storage. Note the order: source first.
int CompactMatrixCopy(CompactMatrixType src, CompactMatrixType* dst);
int MakeCompactRealMatrixComplex(CompactMatrixType* m);
int MakeCompactComplexMatrixReal(CompactMatrixType* m);
// Negates every imaginary part of a complex matrix; 0.
int CompactMatrixConjugate(CompactMatrixType* m);
// Zeroes every part with modulus below eps; a complex matrix whose imaginary parts all vanish
// becomes real.
int CompactMatrixChop(CompactMatrixType* m, double eps);
// Removes one row (0-based); 1 with a message when there is no such row.
int CompactMatrixRemoveRow(CompactMatrixType* m, unsigned row);
// 1 when square and Hermitian: every mirrored pair (a, b) has |a - b| <= tol |a + b| + t for the
// real parts and |Im a + Im b| <= tol |Im a - Im b| + t for the imaginary parts (a real
// matrix's diagonal is not tested). t = 2.2250738585072014e-306 + 256 eps s takes differences
// at the level of rounding as none, s being the largest modulus of a finite real or imaginary
// part of m: the answer does not depend on the scale of m nor on the kernel of a product.
int QCompactMatrixHermitian(CompactMatrixType m, double tol);
// Replaces m by its Hermitian part (m + m^dagger)/2: mirrored elements become exact conjugates
// and the diagonal real (a complex m stays complex). 1 for a matrix that is not square.
int CompactMatrixMakeHermitian(CompactMatrixType* m);
// True when every element (both parts of a complex one) is finite; an empty matrix is.
bool CompactMatrixIsFinite(const CompactMatrixType& m);

// By-value constructors. Should the storage not be had (or a size be negative) they give an
// empty matrix (Ni = Nj = 0), which isNullMatrix reports; the result is released with
// FreeCompactMatrix in every case.
CompactMatrixType CompactzeroMatrix(unsigned Ni, unsigned Nj);
// The 1 x 0 matrix; unlike the MatrixType one it owns a name buffer.
CompactMatrixType CompactnullMatrix();
bool isNullMatrix(CompactMatrixType m);
CompactMatrixType CompactidentityMatrix(int Ni, int Nj);
CompactMatrixType CompactidentityMatrix(int n);
// n x n with re + i im on the diagonal; complex exactly when im != 0 (NaN included).
CompactMatrixType ExpandNumberToCompactMatrix(int n, double re, double im);

// Conversions: dst (owning nothing) gets src's sizes, complex flag, name and elements.
// MatrixCopyToCompact leaves dst's scalars at the defaults of InitCompactMatrix;
// CompactMatrixCopyToMatrix sets dst's mu to 0 and leaves its ConstantPart and Weight.
int MatrixCopyToCompact(CompactMatrixType* dst, MatrixType src);
int CompactMatrixCopyToMatrix(MatrixType* dst, CompactMatrixType src);
