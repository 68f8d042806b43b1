// Assembly of single-shell basis-change matrices into one block-diagonal matrix.
#include "angular/BlockRotationMatrices.h"

#include "angular/OrbitalNames.h"
#include "core/MatrixExpansion.h"
#include "core/MatrixProducts.h"
#include "core/MatrixUtilities.h"

MatrixType LargeRotationMatrix(const std::vector<int>& sizes, SingleShellMatrixBuilder builder,
                               bool addSpin) {
  const unsigned n = static_cast<unsigned>(sizes.size());
  std::vector<std::vector<MatrixType>> grid = nullMatrixMatrix(n, n);
  for (unsigned i = 0; i < n; ++i) grid[i][i] = builder(sizes[i], addSpin);
  // A refused shell left its placeholder: its block row and column are dropped without a word.
  MatrixType M = MatrixFlatten(grid);
  FreeMatrixMatrix(grid);
  return M;
}

MatrixType LargeRotationMatrix(const std::vector<std::string>& names, SingleShellMatrixBuilder builder,
                               bool addSpin) {
  std::vector<int> sizes;
  sizes.reserve(names.size());
  for (const std::string& name : names) sizes.push_back(orbToMultiplicity(name, true));
  return LargeRotationMatrix(sizes, builder, addSpin);
}
