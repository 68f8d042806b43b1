// Developers' console dumps on standard output: the framed debug messages of numbers and
// vectors, and the raw printf dumps of arrays and matrices. The dumps of records of higher
// folders sit beside those records (debug of a spatial sample in radial/DoubleVecValPair.h,
// PrintDeterminant in wavefunction/WaveFunctionPrint.h).
#pragma once

#include <string>
#include <vector>

#include "core/Complex.h"

// The frame: two line ends, "DEBUG: " and the message, two line ends; then a flush.
void debug();
void debug(const std::string& message);
void debug(const char* message);
// The empty frame, then the values with the output stream's default formatting.
void debug(Complex16 z);                      // re " + " im
void debug(const std::vector<Complex16>& v);  // per line "elem=" i ", vec[i]=" re " + " im
void debug(const std::vector<double>& v);     // per line "elem=" i ", vec[i]=" value

// n x n stored row by row: "{", then per row a line end, "{", each "%f, ", two backspaces and
// "},"; at the end a backspace, "}" and a line end.
void PrintMartix(const double* a, int n);
// n x m stored column by column (element (i, j) at a[i + j n]), printed row by row as above.
void PrintMartix(const double* a, int n, int m);
// n x n stored row by row: each "%f + I %f\t", a line end after each row.
void PrintMartix(const Complex16* a, int n);
// n x n by row pointers: each "%f\t", a line end after each row.
void PrintMartix2(double* const* rows, int n);
void PrintArray(const double* v, int n);     // "%.15e" per line
void PrintArray(const std::vector<int>& v);  // "%d" per line
void PrintArray(const Complex16* v, int n);  // "%.15e + I %.15e" per line
