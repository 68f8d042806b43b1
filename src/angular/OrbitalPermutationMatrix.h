// The permutation matrix that reorders the one-particle states of a list of shells.
#pragma once

#include <string>
#include <vector>

#include "core/Matrix.h"

// The rotation matrix (new states in the rows, written on the old ones) from the states of the
// shells in oldList to those of the same shells in newList: block row i, as wide as the states of
// newList[i] (orbToMultiplicity with spin, halved without), holds the identity in the block
// column of the same shell in oldList, so P x reorders a vector given in the old order. A name
// that occurs k times is matched occurrence by occurrence; a name that oldList lacks takes the
// first old shell when that shell is left over and has as many states (a renaming, {2p, 3d} to
// {3d, 4p}). Lists of different lengths, empty lists, a newList that maps two shells on one old
// shell or a shell on one of another size, or a name of no kind print their message (empty lists
// none) and give the null matrix.
MatrixType orbitalPermutationMatrix(const std::vector<std::string>& oldList,
                                    const std::vector<std::string>& newList, bool withSpin = true);
