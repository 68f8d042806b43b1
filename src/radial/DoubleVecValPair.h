// doubleVecValPair: one sample of a scalar field in space, a coordinate vector and its value.
#pragma once

#include <vector>

struct doubleVecValPair {
  std::vector<double> position;  // the coordinates (three for a point in space)
  double value = 0.0;
};

// The developers' dump (core/DebugPrint.h): debug of the sample's coordinates, then the frame
// with its value as message.
void debug(const doubleVecValPair& p);
