// Isosurfaces of a density sampled on a cubic grid: the isovalue that encloses a fraction of the
// summed density, the surface points where the samples cross a value, and the surface file.
#pragma once

#include <cstddef>
#include <vector>

#include "radial/DoubleVecValPair.h"

// The smallest positive multiple t of step at which the samples strictly above t sum to at most
// fraction times the sum of all samples; 0 when that sum is at most the target already. The
// caller keeps the search finite: fraction >= 0, step > 0 and large enough to move t up to the
// largest sample.
double findIsosurfaceVal(const std::vector<doubleVecValPair>& samples, double fraction, double step);
double findIsosurfaceVal(const std::vector<doubleVecValPair>& samples, double fraction);

// Whether findIsosurfaceVal ends for these arguments: 0 it does; 1 the fraction is negative or
// not a number; 2 the step is not positive (or not a number); 3 the step is too small to move t
// up to the largest sample value (t + step == t on the way); 4 the target fraction times the sum
// is negative or not a number while the sum lies above it, so no t reaches it.
int IsosurfaceSearchRefusal(const std::vector<doubleVecValPair>& samples, double fraction, double step);

// The grid edge N of a sample list laid out as the density grid: floor((count + 1)^(1/3)).
unsigned IsosurfaceGridSize(size_t count);

// The points where the samples cross v strictly, walking the corners (ix, iy, iz) < N - 1 with x
// outermost and examining from each the edges to the next x, y and z neighbour in that order; a
// crossing gives the point of the linear interpolation along the edge.
std::vector<std::vector<double>> isosurface(const std::vector<doubleVecValPair>& samples, double v);

// The element-wise mean of a and b over the length of a.
std::vector<double> vecAverage(const std::vector<double>& a, const std::vector<double>& b);
// The point where the straight line from a (value va) to b (value vb) takes v; the mean when
// va = vb.
std::vector<double> vecAverage(const std::vector<double>& a, const std::vector<double>& b, double va,
                               double vb, double v);

// Writes the points (and, when spins is not empty, each point's spin vector) as a text file with
// a header line, one tab after every number. 0, or 1 when the file cannot be created (nothing is
// written then).
int saveIsosurface(const std::vector<std::vector<double>>& points,
                   const std::vector<std::vector<double>>& spins, const char* path);
