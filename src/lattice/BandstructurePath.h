// BandstructurePathType: labelled points through k-space with the number of k vectors taken on
// the way from each point to the next, and its printouts.
#pragma once

#include <cstdio>

struct BandstructurePathPointType {
  int NkPoints = 0;  // k vectors from this point (included) to the next (excluded); for the last
                     // point the number of k vectors placed on it
  char Label = ' ';  // one-character label (Gamma written as a letter, G say)
  double Q[3] = {};  // Cartesian reciprocal space
};

struct BandstructurePathType {
  int NPoints = 0;
  BandstructurePathPointType* Point = nullptr;  // NPoints points in path order, owned (malloc)
  int Dimension = 3;                            // k components
};

// Releases the points and leaves NPoints 0; always 0.
int FreeBandstructurePath(BandstructurePathType* path);

// The printout: two header lines, then "%c     %4i     %11.8lf %11.8lf %11.8lf" per point. 0, or
// 1 after a message (a mode other than "w" or "a", a file that does not open, a failed write).
int StreamPrintBandstructurePath(BandstructurePathType path, FILE* stream);
int FilePrintBandstructurePath(BandstructurePathType path, const char* file, const char* mode);
int PrintBandstructurePath(BandstructurePathType path);
