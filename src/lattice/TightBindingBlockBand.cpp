// Block band reduction of a finite tight-binding cluster seen from a list of its atoms.
#include "lattice/TightBindingBlockBand.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/Failure.h"
#include "core/Matrix.h"
#include "core/Owned.h"
#include "greens/BlockTriDiagonal.h"
#include "krylov/CompactMatrixBlockBandDiagonalize.h"
#include "lattice/Atom.h"
#include "lattice/TightBindingHamiltonian.h"
#include "lattice/TightBindingLigandField.h"
#include "lattice/TightBindingRotation.h"

namespace {

using Compact = Owned<CompactMatrixType, FreeCompactMatrix>;

// Compares the coordinates as stored, axis by axis, so both atoms must use the same units. The
// negated test makes a NaN coordinate match nothing.
bool SamePlace(const AtomType& a, const AtomType& b) {
  for (int m = 0; m < 3; ++m)
    if (!(std::fabs(a.Position[m] - b.Position[m]) < 0.001)) return false;
  return true;
}

// The model orbital of the listed orbital, or -1.
int FindOrbital(const TightBindingDef& model, const AtomType& atom, int shell, int orbital) {
  const CrystalStructureType& c = model.Crystal;
  for (int i = 0; i < c.NAtoms; ++i) {
    const AtomType& a = c.Atom[i];
    // Name and place must both agree. A mismatch further in, on shell or orbital, only continues
    // the search, so a later atom at the same place can still supply the orbital.
    if (std::strcmp(a.Name, atom.Name) != 0 || !SamePlace(a, atom)) continue;
    for (int s = 0; s < a.NShell; ++s) {
      if (std::strcmp(a.ShellName[s], atom.ShellName[shell]) != 0) continue;
      // FermionIndex gives the model index of the shell's first orbital, and the orbitals of a
      // shell follow one another, so k is simply added.
      for (int k = 0; k < a.shelldegeneracy[s]; ++k)
        if (std::strcmp(a.OrbitalName[s][k], atom.OrbitalName[shell][orbital]) == 0)
          return model.FermionIndex[i][s] + k;
    }
  }
  return -1;
}

void Rename(AtomType& atom, const std::string& name) {
  // Clearing first and copying one byte less than the size keeps the name terminated; longer names
  // are cut.
  std::memset(atom.Name, 0, sizeof atom.Name);
  std::strncpy(atom.Name, name.c_str(), sizeof atom.Name - 1);
}

}  // namespace

int TightBindingStartBlock(const TightBindingDef& model, const std::vector<AtomType>& listed,
                           CompactMatrixType* start, int* missing) {
  // Counted with the same nesting as the filling loop below, so that row stays below K.
  unsigned K = 0;
  for (const AtomType& a : listed)
    for (int s = 0; s < a.NShell; ++s) K += static_cast<unsigned>(a.shelldegeneracy[s]);
  Compact V;
  V->Ni = K;
  V->Nj = static_cast<uint32_t>(model.NFermion);
  if (InitCompactMatrix(V.get()) != 0) return 1;
  double* data = static_cast<double*>(V->Data);
  int row = 0;
  for (const AtomType& a : listed)
    for (int s = 0; s < a.NShell; ++s)
      for (int k = 0; k < a.shelldegeneracy[s]; ++k, ++row) {
        const int column = FindOrbital(model, a, s, k);
        // start is untouched on this path, because V is handed over only once every row has found
        // its column.
        if (column < 0) {
          *missing = row;
          return 2;
        }
        data[static_cast<size_t>(row) * V->Nj + static_cast<size_t>(column)] = 1.0;
      }
  *start = V.release();
  return 0;
}

std::vector<AtomType> BlockBandLigandAtoms(const std::vector<AtomType>& listed,
                                           const std::vector<unsigned>& sizes) {
  std::vector<AtomType> atoms;
  const size_t N = sizes.size();
  for (size_t j = 0; j < N; ++j) {
    // For one listed atom with 5 orbitals, sizes 5, 5, 3 give that atom, a copy named Ligand_1,
    // and Ligand_2 with a shell X3 of orbitals X0, X1, X2. Atoms are appended block by block, so
    // their orbitals follow the order of the block vectors.
    if (sizes[j] == sizes[0]) {
      for (const AtomType& a : listed) {
        atoms.push_back(AtomType{});
        AtomType& copy = atoms.back();
        std::memcpy(copy.Name, a.Name, sizeof copy.Name);
        CopyAtomType(&a, &copy);
        // The first block is the listed atoms themselves and keeps their names.
        if (j == 0) continue;
        const std::string own(a.Name);
        if (listed.size() == 1)
          Rename(copy, N == 2 ? "Ligand" : "Ligand_" + std::to_string(j));
        else
          Rename(copy, (N == 2 ? "Ligand_" : "Ligand_" + std::to_string(j) + "_") + own);
      }
      continue;
    }
    AtomType ligand{};
    Rename(ligand, "Ligand_" + std::to_string(j));
    std::vector<std::string> orbitals;
    for (unsigned k = 0; k < sizes[j]; ++k) orbitals.push_back("X" + std::to_string(k));
    initAtom(ligand, {"X" + std::to_string(sizes[j])}, {orbitals});
    ligand.Z = 0;
    atoms.push_back(ligand);
  }
  return atoms;
}

int BlockBandDiagonalizeTightBinding(const TightBindingDef& model, const std::vector<AtomType>& listed,
                                     double threshold, unsigned nTri, unsigned depth, bool gramSchmidt,
                                     TightBindingDef* result, CompactMatrixType* T, int* missing) {
  Compact V;
  const int found = TightBindingStartBlock(model, listed, V.get(), missing);
  if (found != 0) return found;
  if (V->Ni == 0)
    return Failure(1, "Error in BlockBandDiagonalize of TightBinding object: no orbitals listed\n");
  // A finite cluster needs no other k point: at k = 0 all Bloch phases are 1.
  const double k0[3] = {0.0, 0.0, 0.0};
  Owned<MatrixType, FreeMatrix> Hk;
  CreateHamiltonianFromTightBindingDefConstantPhaseInUnitCell(model, k0, Hk.get());
  Compact H;
  if (MatrixCopyToCompact(H.get(), *Hk) != 0) return 1;
  Owned<BlockTriDiagonalMatrixType, FreeBlockTridiagonalMatrix> chain;
  // There cannot be more non-empty blocks than orbitals, so a larger request is cut down.
  const unsigned count = std::min(nTri, static_cast<unsigned>(H->Ni));
  // V goes in as the starting block and is afterwards used as the full set of block vectors.
  if (CompactMatrixBlockBandDiagonalize(H.get(), V.get(), chain.get(), threshold, count, depth, gramSchmidt,
                                        true) != 0)
    return 3;
  // Done before the rotation so that the new model and the returned T rest on the same matrix.
  CompactMatrixChop(V.get(), 1e-14);
  // The kept size of every level, up to the first level that kept nothing.
  std::vector<unsigned> sizes;
  // Levels are numbered from 1 here, while sizes starts at 0.
  for (uint32_t f = 1; f <= chain->N && chain->BlockSizes != nullptr && chain->BlockSizes[f] > 0; ++f)
    sizes.push_back(chain->BlockSizes[f]);
  std::vector<AtomType> atoms = BlockBandLigandAtoms(listed, sizes);
  Owned<TightBindingDef, FreeTightBindingDef> made;
  TightBindingReadyForRotate(model, *made, atoms);
  // result and T are assigned only after this last step that can fail; until then the Owned
  // wrappers release everything on an early return.
  if (RotateTightBinding(&model, V.get(), made.get()) != 0) return 1;
  *result = made.release();
  *T = V.release();
  return 0;
}
