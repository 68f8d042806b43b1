// Periodic and open cluster models and Hamiltonians.
#include "lattice/ClusterHamiltonian.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Failure.h"
#include "core/MatrixAlgebra.h"
#include "lattice/TightBindingHamiltonian.h"
#include "lattice/TightBindingSuperCell.h"
#include "operator/NormalOrder.h"
#include "operator/OperatorRotation.h"

namespace {

// Builds cluster models from a unit-cell tight-binding model in two ways. The periodic way makes
// the super cell, turns it into an operator at k and then adds an optional extra operator once per
// cell. The open way first ties each cluster atom, shell and orbital to its counterpart in the
// unit cell, then copies every model block whose connecting vector joins two cluster atoms. The
// tolerance here serves both the atom lookup and the comparison of connecting vectors, component
// by component.
constexpr double kVecTolerance = 0.001;

// The attribute lets the compiler check the arguments against the format; text beyond 2047
// characters is cut.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char buffer[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

}  // namespace

int CreatePeriodicClusterHamiltonian(const TightBindingDef& unit, const CrystalStructureSuperCellType& cell,
                                     const double* k, bool spin, const OperatorType* extra, OperatorType* op,
                                     TightBindingDef* super) {
  if (CreateTightBindingSuperCell(unit, super, cell) != 0) return 1;
  const int status = spin ? CreateHamiltonianOperatorFromTightBindingDefPlusSpin(*super, k, op)
                          : CreateHamiltonianOperatorFromTightBindingDef(*super, k, op);
  // super is already built at this point, so it has to be released before the failure is passed
  // on.
  if (status != 0) {
    FreeTightBindingDef(super);
    return 1;
  }
  if (extra != nullptr) {
    const int J = static_cast<int>(extra->NFermion);
    const int N = static_cast<int>(op->NFermion);
    for (int c = 0; c < cell.NCell; c++) {
      MatrixType M = zeroMatrix(N, J);
      // M sends mode m of extra to mode c * J + m of op: with J = 10, mode 3 lands on row 23 for
      // cell c = 2. The second bound keeps the row inside the matrix.
      for (int m = 0; m < J && c * J + m < N; m++) M.Re[c * J + m][m] = 1.0;
      const int added = MappedOperatorAddNormalOrder(op, *extra, M, QDetNotOrderedFcFaBaBc);
      // Released before the result is tested, so that the failure path does not leak it.
      FreeMatrix(&M);
      if (added != 0) {
        FreeOperator(op);
        FreeTightBindingDef(super);
        return Failure(1, "Error in CreateClusterHamiltonian: the additional operator could not be added\n");
      }
    }
  }
  SetQComplexOperator(op);
  return 0;
}

// Works in two passes. A name or position that cannot be matched fails in the first, before the
// cluster has gained any block; a failure in the second leaves the blocks added so far in the
// cluster, counted by NHopping and still to be released by the caller.
int AddOpenClusterBlocks(const TightBindingDef& model, TightBindingDef* cluster, std::string* error) {
  const CrystalStructureType& unit = model.Crystal;
  const CrystalStructureType& atoms = cluster->Crystal;
  // For each cluster atom its unit atom, and per shell the unit shell and the selection matrix.
  std::vector<int> unitAtom(atoms.NAtoms);
  std::vector<std::vector<int>> unitShell(atoms.NAtoms);
  std::vector<std::vector<MatrixType>> select(atoms.NAtoms);
  // The vectors do not free the storage of their matrices, so each return below calls this first.
  auto release = [&] {
    for (auto& list : select)
      for (MatrixType& m : list) FreeMatrix(&m);
  };
  for (int a = 0; a < atoms.NAtoms; a++) {
    const AtomType& atom = atoms.Atom[a];
    // The atom may sit in another cell than its unit atom: the same name and a position equal up
    // to a lattice translation are enough.
    const int u = FindAtomPosModulusUnitCell(&atom, &unit, kVecTolerance);
    if (u == kAtomNotFound) {
      *error = Format("Atom %s at position (%f,%f,%f) not found in tight binding definition!\n", atom.Name,
                      atom.Position[0], atom.Position[1], atom.Position[2]);
      release();
      return 1;
    }
    unitAtom[a] = u;
    const AtomType& known = unit.Atom[u];
    for (int s = 0; s < atom.NShell; s++) {
      int us = 0;
      while (us < known.NShell && std::strcmp(known.ShellName[us], atom.ShellName[s]) != 0) us++;
      if (us == known.NShell) {
        *error = Format("Shell %s of atom %s not found in tight binding definition!\n", atom.ShellName[s],
                        atom.Name);
        release();
        return 1;
      }
      unitShell[a].push_back(us);
      // Rows are the cluster shell's orbitals, columns the unit shell's, with a single 1 in each
      // row. A cluster shell {0, 2} of a unit shell {-2, -1, 0, 1, 2} gives a 2 x 5 matrix with
      // ones at [0][2] and [1][4].
      select[a].push_back(zeroMatrix(atom.shelldegeneracy[s], known.shelldegeneracy[us]));
      MatrixType& P = select[a].back();
      for (int i = 0; i < atom.shelldegeneracy[s]; i++) {
        // A name the unit shell holds several times (a model read from its file leaves every
        // name empty) pairs its occurrences in order; selecting all of them would sum orbitals.
        const char* name = atom.OrbitalName[s][i];
        int earlier = 0;
        for (int k = 0; k < i; k++) earlier += std::strcmp(atom.OrbitalName[s][k], name) == 0 ? 1 : 0;
        std::vector<int> equal;
        for (int j = 0; j < known.shelldegeneracy[us]; j++)
          if (std::strcmp(name, known.OrbitalName[us][j]) == 0) equal.push_back(j);
        const bool found = !equal.empty();
        // With three empty names on both sides, orbital 2 has two earlier namesakes and equal =
        // {0, 1, 2}, so it takes column 2. The remainder keeps the index in range when the cluster
        // repeats a name more often than the unit shell; found rules out a remainder by zero.
        if (found) P.Re[i][equal[static_cast<size_t>(earlier) % equal.size()]] = 1.0;
        if (!found) {
          *error = Format("Orbital %s of shell %s of atom %s not found in tight binding definition!\n",
                          atom.OrbitalName[s][i], atom.ShellName[s], atom.Name);
          release();
          return 1;
        }
      }
    }
  }
  // H is taken to have room for exactly NHopping blocks on entry, so the first added block already
  // asks for more.
  int capacity = cluster->NHopping;
  for (int a = 0; a < atoms.NAtoms; a++)
    for (int s = 0; s < atoms.Atom[a].NShell; s++)
      for (int b = 0; b < atoms.NAtoms; b++)
        for (int t = 0; t < atoms.Atom[b].NShell; t++) {
          double vec[3];
          // The plain difference from a to b, with no lattice translation taken off: a block
          // leading into a neighbouring cell is used only if the cluster holds the atom there. For
          // a equal to b it is zero, which matches the on-site blocks.
          for (int d = 0; d < 3; d++) vec[d] = atoms.Atom[b].Position[d] - atoms.Atom[a].Position[d];
          for (int h = 0; h < model.NHopping; h++) {
            const TightBindingDefHopping& src = model.H[h];
            if (src.Atom1 != unitAtom[a] || src.Atom2 != unitAtom[b] || src.Shell1 != unitShell[a][s] ||
                src.Shell2 != unitShell[b][t])
              continue;
            bool match = true;
            for (int d = 0; d < 3 && match; d++) match = std::fabs(src.Vec[d] - vec[d]) < kVecTolerance;
            if (!match) continue;
            if (!ReserveTightBindingBlocks(&cluster->H, cluster->NHopping, &capacity)) {
              *error = "Error in CreateClusterHamiltonian: no memory for the cluster blocks\n";
              release();
              return 1;
            }
            // Taken only after the reservation, which may have moved the array.
            TightBindingDefHopping& dst = cluster->H[cluster->NHopping];
            dst.Atom1 = a;
            dst.Shell1 = s;
            dst.Atom2 = b;
            dst.Shell2 = t;
            std::memcpy(dst.Vec, vec, sizeof vec);
            if (MatrixTransformLeftRight(&dst.H, src.H, select[a][s], select[b][t]) != 0) {
              *error = "Error in CreateClusterHamiltonian: a cluster block could not be projected\n";
              release();
              return 1;
            }
            // Counted only once its matrix is complete, so a failed projection leaves the
            // unfinished entry outside the count.
            cluster->NHopping++;
          }
        }
  release();
  return 0;
}
