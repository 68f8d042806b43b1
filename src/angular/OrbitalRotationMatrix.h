// Rotation matrices between two lists of shells: reorderings of shells and changes between the
// non-relativistic form of a shell (spin orbitals of Y) and its relativistic form (the j-jz
// states of its two j shells).
//
// Rows belong to the states of the target list, columns to those of the source list: target
// state i = sum over j of M[i][j] source state j, the convention of Rotate. Failures print their
// reason on standard output and give the null matrix (1 row, 0 columns).
#pragma once

#include <string>
#include <vector>

#include "core/Matrix.h"

// Block diagonal, one block per shell of the non-relativistic list A: YToJJzMatrix of the shell
// when the matching entry of B is relativistic (an s1/2 shell alone, any other l with its second
// j shell as the next entry of B, in either order), the identity when it is not. Entries of A
// beyond the end of B leave empty blocks, which are dropped with a warning; entries of B beyond
// those used are ignored.
MatrixType NonRelToRelRotationMatrix(const std::vector<std::string>& nonRel,
                                     const std::vector<std::string>& rel);
// The transpose of NonRelToRelRotationMatrix(nonRel, rel).
MatrixType RelToNonRelRotationMatrix(const std::vector<std::string>& rel,
                                     const std::vector<std::string>& nonRel);

// The matrix from the states of oldList to those of newList (rows: newList). The smaller list is
// first completed with the shells of the other that it lacks, so that a shell of newList without
// a counterpart in oldList gets zero rows (and one of oldList without a counterpart in newList
// zero columns); then both lists are grouped into j pairs, brought to the non-relativistic form
// where the two forms differ, permuted, and brought back. Lists with identical entries, lists
// that completion cannot bring to the same number of states, and lists of the same size that
// hold different shells are refused.
MatrixType OrbitalRotationMatrix(std::vector<std::string> oldList, std::vector<std::string> newList);
