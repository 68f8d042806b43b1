// Basis rotations of tight-binding models through striped models.
#include "lattice/TightBindingRotation.h"

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/Failure.h"
#include "core/MatrixAlgebra.h"
#include "core/MatrixProducts.h"

namespace {

// Changes the orbital basis of a tight-binding model by a matrix U. RotateTightBinding drives the
// work: model and target are each flattened into a striped model with one atom, one shell and one
// large block per translation, the model's large blocks are transformed, and the result is cut
// back into blocks between the target's shells. FermionIndex links the two forms, since it gives
// the row or column where a shell begins in the large block, so both models must be numbered
// before the call.
bool SameTranslation(const int* a, const int* b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

}  // namespace

int RemoveCrystalInformationFromTightBinding(const TightBindingDef* model, TightBindingDef* striped) {
  std::memcpy(striped->Name, model->Name, sizeof striped->Name);
  std::memcpy(striped->Crystal.Cell, model->Crystal.Cell, sizeof striped->Crystal.Cell);
  std::memcpy(striped->Crystal.ReciprocalCell, model->Crystal.ReciprocalCell,
              sizeof striped->Crystal.ReciprocalCell);
  striped->Crystal.Units = model->Crystal.Units;
  // The atom count stays 0 until initAtom has succeeded, and is then set before the numbering,
  // which has to see the atom.
  striped->Crystal.NAtoms = 0;
  striped->Crystal.Atom = static_cast<AtomType*>(std::calloc(1, sizeof(AtomType)));
  striped->NHopping = 0;
  striped->H = nullptr;
  striped->FermionIndex = nullptr;
  const int n = model->NFermion;
  if (striped->Crystal.Atom == nullptr)
    return Failure(1, "Error in RemoveCrystalInformationFromTightBinding\nno memory for the atom\n");
  AtomType& all = striped->Crystal.Atom[0];
  std::strcpy(all.Name, "All");
  std::vector<std::string> names;
  names.reserve(n);
  for (int i = 0; i < n; i++) names.push_back(std::to_string(i));
  if (initAtom(all, {"All"}, {names}) != 0) {
    FreeTightBindingDef(striped);
    return 1;
  }
  all.Z = 0;
  striped->Crystal.NAtoms = 1;
  SetNFermionIndexTightBindingDef(striped);

  int capacity = 0;
  for (int h = 0; h < model->NHopping; h++) {
    const TightBindingDefHopping& src = model->H[h];
    int target = -1;
    for (int s = 0; s < striped->NHopping && target < 0; s++)
      if (SameTranslation(striped->H[s].Translation, src.Translation)) target = s;
    if (target < 0) {
      if (!ReserveTightBindingBlocks(&striped->H, striped->NHopping, &capacity)) {
        Failure(1,
                "Error in RemoveCrystalInformationFromTightBinding\nrealloc failed for StripedTB->H\nI will "
                "crash soon\n");
        FreeTightBindingDef(striped);
        return 1;
      }
      TightBindingDefHopping& dst = striped->H[striped->NHopping];
      std::memcpy(dst.Translation, src.Translation, sizeof dst.Translation);
      // The one pseudo-atom is both ends of the block, so the position difference drops out and
      // Vec is the bare lattice translation.
      PositionTranslation(model->Crystal, src.Translation, dst.Vec);
      // Made complex even for real input, since a later complex block with the same translation
      // may be added to it.
      dst.H = zeroMatrix(n, n, true);
      target = striped->NHopping++;
    }
    // Looked up by index only now, because the reservation above may move the block array.
    MatrixType& H = striped->H[target].H;
    // Offsets of the two shells in the large block. If the first shell starts at 0 and the second
    // at 1, a 1 x 3 source block fills row 0, columns 1 to 3.
    const int row = model->FermionIndex[src.Atom1][src.Shell1];
    const int col = model->FermionIndex[src.Atom2][src.Shell2];
    // Blocks that a model lists twice are summed, as the Bloch builders do.
    for (uint32_t i = 0; i < src.H.Ni; i++)
      for (uint32_t j = 0; j < src.H.Nj; j++) {
        if (row + static_cast<int>(i) >= n || col + static_cast<int>(j) >= n) continue;
        H.Re[row + i][col + j] += src.H.Re[i][j];
        if (src.H.IsComplex != 0) H.Im[row + i][col + j] += src.H.Im[i][j];
      }
  }
  for (int s = 0; s < striped->NHopping; s++) MatrixChop(&striped->H[s].H, DBL_MIN);
  return 0;
}

// Each striped block yields one block for every ordered pair of target shells, so a crystal with
// four shells in all gains 16 blocks per translation. The target must already carry its
// FermionIndex, and blocks it holds beforehand are kept. A failed reservation leaves the blocks
// appended so far in place for the caller to release.
int AddCrystalInformationFromTightBinding(const TightBindingDef* striped, TightBindingDef* target) {
  const CrystalStructureType& c = target->Crystal;
  int capacity = target->NHopping;
  for (int s = 0; s < striped->NHopping; s++) {
    const TightBindingDefHopping& src = striped->H[s];
    double R[3];
    PositionTranslation(c, src.Translation, R);
    for (int j = 0; j < c.NAtoms; j++)
      for (int k = 0; k < c.Atom[j].NShell; k++)
        for (int l = 0; l < c.NAtoms; l++)
          for (int m = 0; m < c.Atom[l].NShell; m++) {
            if (!ReserveTightBindingBlocks(&target->H, target->NHopping, &capacity))
              return Failure(
                  1,
                  "Error in AddCrystalInformationFromTightBinding\nrealloc failed for TB->H\nI will "
                  "crash soon\n");
            TightBindingDefHopping& dst = target->H[target->NHopping];
            dst.Atom1 = j;
            dst.Shell1 = k;
            dst.Atom2 = l;
            dst.Shell2 = m;
            std::memcpy(dst.Translation, src.Translation, sizeof dst.Translation);
            // The positions come from the target's atoms, since the striped model no longer has
            // them.
            for (int d = 0; d < 3; d++) dst.Vec[d] = R[d] + c.Atom[l].Position[d] - c.Atom[j].Position[d];
            const int ni = c.Atom[j].shelldegeneracy[k];
            const int nj = c.Atom[l].shelldegeneracy[m];
            dst.H = zeroMatrix(ni, nj, src.H.IsComplex != 0);
            const int row = target->FermionIndex[j][k];
            const int col = target->FermionIndex[l][m];
            for (int i = 0; i < ni; i++)
              for (int jj = 0; jj < nj; jj++) {
                // Elements beyond the edge of the striped block keep the zero from zeroMatrix.
                if (row + i >= static_cast<int>(src.H.Ni) || col + jj >= static_cast<int>(src.H.Nj)) continue;
                dst.H.Re[i][jj] = src.H.Re[row + i][col + jj];
                if (src.H.IsComplex != 0) dst.H.Im[i][jj] = src.H.Im[row + i][col + jj];
              }
            target->NHopping++;
          }
  }
  return 0;
}

int RotateStripedTightBinding(const TightBindingDef* striped, CompactMatrixType* U,
                              TightBindingDef* rotated) {
  const char* head = "Error in RotateStripedTightBinding\n";
  // The checks come before anything in rotated is changed. U has the old orbitals in its columns
  // and the new ones in its rows, so a 3 x 5 U turns 5 x 5 blocks into 3 x 3 ones.
  if (striped->Crystal.NAtoms != 1)
    return Failure(1, "%sOne one atom per unit cell allowed if one rotates the basis", head);
  if (striped->Crystal.Atom[0].NShell != 1)
    return Failure(1, "%sOne one shell for the single atom in the unit cell allowed if one rotates the basis",
                   head);
  if (static_cast<int>(U->Nj) != striped->NFermion)
    return Failure(
        1,
        "%sSize of rotation matrix (number of columns, %i) not equal to the number of Fermions in the "
        "original tight binding Hamiltonian (%i)\n",
        head, static_cast<int>(U->Nj), striped->NFermion);
  if (static_cast<int>(U->Ni) != rotated->NFermion)
    return Failure(
        1,
        "%sSize of rotation matrix (number of rows, %i) not equal to the number of Fermions in the "
        "rotated tight binding Hamiltonian (%i)\n",
        head, static_cast<int>(U->Ni), rotated->NFermion);
  const int count = striped->NHopping;
  // The new blocks are built apart from rotated and put in place only at the end. A count of 0
  // leaves a null array, which is not an error.
  auto* blocks =
      count > 0 ? static_cast<TightBindingDefHopping*>(std::calloc(count, sizeof(TightBindingDefHopping)))
                : nullptr;
  if (count > 0 && blocks == nullptr) return Failure(1, "%sno memory for the rotated blocks\n", head);
  for (int s = 0; s < count; s++) {
    const TightBindingDefHopping& src = striped->H[s];
    TightBindingDefHopping& dst = blocks[s];
    dst.Atom1 = src.Atom1;
    dst.Shell1 = src.Shell1;
    dst.Atom2 = src.Atom2;
    dst.Shell2 = src.Shell2;
    std::memcpy(dst.Translation, src.Translation, sizeof dst.Translation);
    std::memcpy(dst.Vec, src.Vec, sizeof dst.Vec);
    MatrixTransformByCompactMatrix(&dst.H, src.H, U);
    // The cut-off follows the rounding noise of the matrix products, growing with the matrix size
    // and the mean element: Ni = 10 and a mean of 1 give about 2.2e-14.
    double average = 0;
    MatrixAbsAverage(dst.H, &average);
    MatrixChop(&dst.H, DBL_EPSILON * 10.0 * dst.H.Ni * average);
  }
  // The matrices go first, as freeing the array alone would lose them.
  for (int s = 0; s < rotated->NHopping; s++) FreeMatrix(&rotated->H[s].H);
  std::free(rotated->H);
  rotated->H = blocks;
  rotated->NHopping = count;
  SetNFermionIndexTightBindingDef(rotated);
  return 0;
}

int RotateTightBinding(const TightBindingDef* model, CompactMatrixType* U, TightBindingDef* target) {
  TightBindingDef striped, rotated;
  int status = RemoveCrystalInformationFromTightBinding(model, &striped);
  // Flattening the target supplies the orbital count that the rows of U are checked against, and
  // an empty striped model to receive the rotated blocks.
  if (status == 0) status = RemoveCrystalInformationFromTightBinding(target, &rotated);
  if (status == 0) status = RotateStripedTightBinding(&striped, U, &rotated);
  if (status == 0) status = AddCrystalInformationFromTightBinding(&rotated, target);
  FreeTightBindingDef(&striped);
  FreeTightBindingDef(&rotated);
  return status;
}
