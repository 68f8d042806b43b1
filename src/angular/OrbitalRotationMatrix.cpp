// Rotation matrices between lists of non-relativistic and relativistic shells.
#include "angular/OrbitalRotationMatrix.h"

#include <algorithm>

#include "angular/BasisChangeMatrices.h"
#include "angular/OrbitalNames.h"
#include "angular/OrbitalPermutationMatrix.h"
#include "core/Failure.h"
#include "core/MatrixAlgebra.h"
#include "core/MatrixExpansion.h"
#include "core/MatrixProducts.h"
#include "core/MatrixUtilities.h"
#include "core/Owned.h"
#include "core/TextHelpers.h"

namespace {

using OwnedMatrix = Owned<MatrixType, FreeMatrix>;

// Releases the grid and answers with the null matrix.
MatrixType Refuse(std::vector<std::vector<MatrixType>>& grid) {
  FreeMatrixMatrix(grid);
  return nullMatrix();
}

// Appends to list every shell of other that list does not hold (directly or through j shells).
void Complete(std::vector<std::string>& list, const std::vector<std::string>& other) {
  const std::vector<std::string> original = list;
  for (const std::string& name : other)
    if (!isOrbElementOf(name, original)) list.push_back(name);
}

bool IsSquare(const MatrixType& M, int n) {
  return n > 0 && M.Ni == static_cast<uint32_t>(n) && M.Nj == static_cast<uint32_t>(n);
}

// *M := F M; false when the product cannot be formed (after its message).
bool MultiplyLeft(OwnedMatrix& M, const MatrixType& F) {
  OwnedMatrix P;
  if (MatrixMultiply(P.get(), F, *M) != 0) return false;
  M = std::move(P);
  return true;
}

}  // namespace

MatrixType NonRelToRelRotationMatrix(const std::vector<std::string>& nonRel,
                                     const std::vector<std::string>& rel) {
  const size_t n = nonRel.size();
  std::vector<std::vector<MatrixType>> grid =
      nullMatrixMatrix(static_cast<unsigned>(n), static_cast<unsigned>(n));
  size_t extra = 0;  // second j shells of rel consumed so far
  for (size_t i = 0; i < n; ++i) {
    const size_t p = i + extra;
    if (p >= rel.size()) break;
    const std::string& shell = nonRel[i];
    if (isRelOrbital(shell)) {
      Failure(0,
              "Error in NonRelToRelRotationMatrix: Encountered relativistic orbital \"%s\" in list of "
              "non-relativistic orbitals.\n",
              shell.c_str());
      return Refuse(grid);
    }
    if (!QOrbsBelongTogether(shell, rel[p])) {
      Failure(0, "Error in NonRelToRelRotationMatrix: Could not connect \"%s\" with \"%s\".\n", shell.c_str(),
              rel[p].c_str());
      return Refuse(grid);
    }
    if (!isRelOrbital(rel[p])) {
      grid[i][i] = identityMatrix(orbToMultiplicity(shell, true));
    } else if (kappa(rel[p]) == -1) {
      grid[i][i] = YToJJzMatrix(2, true);
    } else {
      if (p + 1 >= rel.size()) {
        Failure(
            0,
            "Error in NonRelToRelRotationMatrix: List of new orbitals is missing the second entry belonging "
            "to \"%s\".\n",
            shell.c_str());
        return Refuse(grid);
      }
      if (!QOrbsBelongTogether(shell, rel[p + 1])) {
        Failure(0, "Error in NonRelToRelRotationMatrix: Could not connect \"%s\" with \"%s\".\n",
                shell.c_str(), rel[p + 1].c_str());
        return Refuse(grid);
      }
      // The block is in j-jz order (j = l - 1/2 first) whatever the order of the pair in rel.
      grid[i][i] = YToJJzMatrix(orbToMultiplicity(shell, true), true);
      ++extra;
    }
  }
  MatrixType M = MatrixFlatten(grid, true);
  FreeMatrixMatrix(grid);
  return M;
}

MatrixType RelToNonRelRotationMatrix(const std::vector<std::string>& rel,
                                     const std::vector<std::string>& nonRel) {
  MatrixType M = NonRelToRelRotationMatrix(nonRel, rel);
  if (isNullMatrix(M)) return M;
  if (MatrixTranspose(&M) != 0) {
    FreeMatrix(&M);
    return nullMatrix();
  }
  return M;
}

MatrixType OrbitalRotationMatrix(std::vector<std::string> oldList, std::vector<std::string> newList) {
  if (hasIdenticalEntries(oldList)) {
    Failure(0, "Error: RotationMatrix called with identical entries in the list of old orbitals.\n");
    return nullMatrix();
  }
  if (hasIdenticalEntries(newList)) {
    Failure(0, "Error: RotationMatrix called with identical entries in the list of new orbitals.\n");
    return nullMatrix();
  }
  const int oldStates = NumberOfFermionicStates(oldList);
  const int newStates = NumberOfFermionicStates(newList);
  const int f = std::max(oldStates, newStates);
  if (oldStates < newStates) Complete(oldList, newList);
  if (newStates < oldStates) Complete(newList, oldList);
  if (NumberOfFermionicStates(oldList) != NumberOfFermionicStates(newList)) {
    Failure(0, "Error: RotationMatrix failed to make a connection between old and new orbitals.\n");
    return nullMatrix();
  }

  // Old order -> grouped j pairs (P1) ... grouped -> new order (P2).
  const std::vector<std::string> groupedOld = groupedRelOrbitals(oldList);
  const std::vector<std::string> groupedNew = groupedRelOrbitals(newList);
  OwnedMatrix P1(orbitalPermutationMatrix(oldList, groupedOld));
  OwnedMatrix P2(orbitalPermutationMatrix(groupedNew, newList));
  if (!IsSquare(*P1, f) || !IsSquare(*P2, f)) {
    Failure(0, "Error in RotationMatrix: Grouping of orbitals failed.\n");
    return nullMatrix();
  }

  // Both lists in the non-relativistic form where the forms differ: R1 from the old form, R2 to
  // the new one.
  std::vector<std::string> nonRelOld = groupedOld, nonRelNew = groupedNew;
  OwnedMatrix R1(identityMatrix(f)), R2(identityMatrix(f));
  if (QChangeFromRelToNonRel(groupedOld, groupedNew)) {
    nonRelOld = relToNonRelOrbs(groupedOld);
    nonRelNew = relToNonRelOrbs(groupedNew);
    R1 = OwnedMatrix(RelToNonRelRotationMatrix(groupedOld, nonRelOld));
    R2 = OwnedMatrix(NonRelToRelRotationMatrix(nonRelNew, groupedNew));
    if (!IsSquare(*R1, f) || !IsSquare(*R2, f)) {
      Failure(
          0,
          "Error in RotationMatrix: Rotation from relativistic to non-relativistic orbitals or vice versa "
          "failed.\n");
      return nullMatrix();
    }
  }

  OwnedMatrix P3(orbitalPermutationMatrix(nonRelOld, nonRelNew));
  if (!IsSquare(*P3, f)) {
    Failure(0, "Error in RotationMatrix: Permutation of orbitals failed.\n");
    return nullMatrix();
  }

  OwnedMatrix M(identityMatrix(f));
  for (const OwnedMatrix* factor : {&P1, &R1, &P3, &R2, &P2})
    if (!MultiplyLeft(M, **factor)) return nullMatrix();
  MatrixChop(M.get(), 2.220446049250313e-15);
  // Shells appended by the completion stand last in their list and are cut off again.
  return Submatrix(*M, newStates, oldStates);
}
