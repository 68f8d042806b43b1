// The Hermitian eigen-solve of a square window of a dense row-major matrix in place, with the
// fixed LAPACK scratch, the retry by the divide-and-conquer routine and its messages, shared by
// the chain, star and block forms of a dense matrix; and the finiteness test of their results.
#pragma once

#include <cstdint>
#include <functional>

#include "core/Complex.h"
#include "core/Matrix.h"
#include "core/Owned.h"

// Fixed work sizes for matrices of order N, never queried: 2N^2 + 6N + 1 doubles (the real
// routines' work, the complex routines' rwork), 5N + 3 integers, and lcwork complex entries.
struct HermitianScratch {
  int lwork = 0;
  int liwork = 0;
  int lcwork = 0;
  MallocOwned<double[]> work;
  MallocOwned<int[]> iwork;
  MallocOwned<Complex16[]> cwork;
};

// Allocates the scratch for order N with lcwork complex entries (none when lcwork is 0).
// 1 after "malloc failed in <caller>" when it cannot be had or does not fit LAPACK's integers.
int AllocateHermitianScratch(uint64_t N, uint64_t lcwork, const char* caller, HermitianScratch* s);

// The three lines a caller prints when the QR-based routine fails ("<first> with info value %i",
// "While working on matrix %s", retry) and the line when the retry fails too ("<also> with info
// value %i", then "ERORR!!!!!!!!!!").
struct HermitianSolveMessages {
  const char* first;
  const char* retry;
  const char* also;
};

// Eigenpairs of the n x n Hermitian window at a (leading dimension lda): real values for a real
// solve, interleaved (re, im) pairs for a complex one. LAPACK sees the row-major window as its
// transpose, so row k of the window receives the eigenvector of eigenvalue E[k] (ascending),
// conjugated for a complex window. dsyev / zheev run first; on a non-zero info the messages are
// printed, refill() writes the window again and dsyevd / zheevd run once. 0, or 1 after the
// messages when both fail. n = 0 succeeds at once.
int SolveHermitianWindow(bool complex, void* a, int n, int lda, double* E, HermitianScratch* s,
                         const std::function<void()>& refill, const HermitianSolveMessages& messages,
                         const char* matrixName);

// True when every element (both parts of a complex matrix) is finite.
bool MatrixIsFinite(const MatrixType& M);
// True when values[0 .. n-1] are all finite.
bool ValuesAreFinite(const double* values, uint64_t n);
