// Block-diagonal basis-change matrices over a list of shells, each block the single-shell matrix
// of one shell.
#pragma once

#include <string>
#include <vector>

#include "angular/BasisChangeMatrices.h"
#include "core/Matrix.h"

// The block-diagonal matrix whose block i is builder(sizes[i], addSpin), placed after the blocks
// before it. A shell that the builder refuses (after its message) takes no rows and no columns,
// so the other shells close up; an empty list, or one whose every shell is refused, gives a
// 0 x 0 matrix.
MatrixType LargeRotationMatrix(const std::vector<int>& sizes, SingleShellMatrixBuilder builder, bool addSpin);
// The same over shell names, each shell of orbToMultiplicity(name, true) states.
MatrixType LargeRotationMatrix(const std::vector<std::string>& names, SingleShellMatrixBuilder builder,
                               bool addSpin);
