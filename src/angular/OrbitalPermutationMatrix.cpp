// The permutation matrix between two orderings of a list of shells.
#include "angular/OrbitalPermutationMatrix.h"

#include "angular/OrbitalNames.h"
#include "core/Failure.h"
#include "core/MatrixExpansion.h"
#include "core/MatrixUtilities.h"
#include "core/TextHelpers.h"

namespace {

// For each name of newList the position of the same occurrence of it in oldList (the k-th "3d"
// of newList goes to the k-th "3d" of oldList). A name that oldList lacks takes the first old
// shell, a one-to-one renaming, when no other new shell took it and it has as many states; -1
// where neither applies (two new shells on one old shell would make the matrix singular).
std::vector<int> OccurrencePositions(const std::vector<std::string>& oldList,
                                     const std::vector<std::string>& newList) {
  std::vector<int> positions(newList.size(), -1);
  std::vector<bool> taken(oldList.size(), false);
  for (size_t i = 0; i < newList.size(); ++i)
    for (size_t k = 0; k < oldList.size(); ++k)
      if (!taken[k] && oldList[k] == newList[i]) {
        taken[k] = true;
        positions[i] = static_cast<int>(k);
        break;
      }
  for (size_t i = 0; i < newList.size(); ++i) {
    if (positions[i] >= 0 || taken[0]) continue;
    if (orbToMultiplicity(newList[i], true) != orbToMultiplicity(oldList[0], true)) continue;
    taken[0] = true;
    positions[i] = 0;
  }
  return positions;
}

}  // namespace

MatrixType orbitalPermutationMatrix(const std::vector<std::string>& oldList,
                                    const std::vector<std::string>& newList, bool withSpin) {
  // permutationVector prints the message for lists of different lengths.
  if (permutationVector(oldList, newList).empty()) return nullMatrix();
  const std::vector<int> positions = OccurrencePositions(oldList, newList);
  for (size_t i = 0; i < newList.size(); ++i)
    if (positions[i] < 0) {
      Failure(0,
              "Error in orbitalPermutationMatrix: The new list of orbitals is no rearrangement of the old "
              "one, \"%s\" is not matched.\n",
              newList[i].c_str());
      return nullMatrix();
    }

  std::vector<std::vector<MatrixType>> grid =
      nullMatrixMatrix(static_cast<unsigned>(newList.size()), static_cast<unsigned>(oldList.size()));
  for (size_t i = 0; i < newList.size(); ++i) {
    const int states = orbToMultiplicity(newList[i], true);
    const int size = withSpin ? states : states / 2;
    if (states >= 0) grid[i][positions[i]] = identityMatrix(size);
    // A name of no kind, or an identity block that could not be had.
    if (states < 0 || (size > 0 && isNullMatrix(grid[i][positions[i]]))) {
      FreeMatrixMatrix(grid);
      return nullMatrix();
    }
  }
  MatrixType P = MatrixFlatten(grid);
  FreeMatrixMatrix(grid);
  return P;
}
