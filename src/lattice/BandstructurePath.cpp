// BandstructurePathType: release and printouts.
#include "lattice/BandstructurePath.h"

#include <cstdlib>

#include "core/TextFileWriting.h"
#include "lattice/LatticeText.h"

// Releases a path's point array and prints a path as text, with the file and standard-output
// printers both handing over to the stream printer. The path is passed by value but its points are
// not copied, so they stay the caller's and printing releases nothing.
int FreeBandstructurePath(BandstructurePathType* path) {
  std::free(path->Point);
  // Clearing the pointer makes a second release harmless, since free does nothing for null.
  path->Point = nullptr;
  path->NPoints = 0;
  return 0;
}

int StreamPrintBandstructurePath(BandstructurePathType path, FILE* stream) {
  LatticeTextSink out(stream);
  out.Printf("Band-structure path through k-space\n");
  out.Printf("Label N-kpoints Qx          Qy          Qz\n");
  for (int p = 0; p < path.NPoints; ++p) {
    const BandstructurePathPointType& point = path.Point[p];
    out.Printf("%c     %4i     %11.8lf %11.8lf %11.8lf\n", point.Label, point.NkPoints, point.Q[0],
               point.Q[1], point.Q[2]);
  }
  return out.Result();
}

int FilePrintBandstructurePath(BandstructurePathType path, const char* file, const char* mode) {
  return WriteTextFile("FilePrintBandstructurePath", file, mode,
                       [&](FILE* f) { return StreamPrintBandstructurePath(path, f); });
}

int PrintBandstructurePath(BandstructurePathType path) {
  return StreamPrintBandstructurePath(path, stdout);
}
