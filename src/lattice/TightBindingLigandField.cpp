// The extended ligand field of a finite tight-binding cluster.
#include "lattice/TightBindingLigandField.h"

#include "angular/ExtendedLigandField.h"
#include "angular/OrbitalNames.h"
#include "core/CompactMatrixAssembly.h"
#include "core/CompactMatrixProducts.h"
#include "core/Failure.h"
#include "core/Matrix.h"
#include "core/Owned.h"
#include "lattice/Atom.h"
#include "lattice/TightBindingHamiltonian.h"
#include "lattice/TightBindingRotation.h"

namespace {

using Compact = Owned<CompactMatrixType, FreeCompactMatrix>;

// Frees what each atom holds and empties the list, so a second call finds nothing to free.
void FreeAtoms(std::vector<AtomType>& atoms) {
  for (AtomType& a : atoms) FreeAtomType(&a);
  atoms.clear();
}

// The model's Hamiltonian at k = 0 as a compact matrix.
int ClusterHamiltonian(const TightBindingDef& model, CompactMatrixType* H) {
  // With k = 0 the phase is 1 for each block, so the blocks are simply summed at their orbital
  // offsets.
  const double k0[3] = {0.0, 0.0, 0.0};
  Owned<MatrixType, FreeMatrix> Hk;
  CreateHamiltonianFromTightBindingDefConstantPhaseInUnitCell(model, k0, Hk.get());
  return MatrixCopyToCompact(H, *Hk);
}

}  // namespace

// Builds the permutation that brings the atom's orbitals to the front and rotates the model with
// it. The outputs are written only after the rotation succeeds, so a failure leaves them as they
// were; on success the caller owns both.
int sortTbAtomToFirstPosition(const TightBindingDef& model, const AtomType& atom, TightBindingDef* sorted,
                              CompactMatrixType* P) {
  const CrystalStructureType& c = model.Crystal;
  std::vector<int> first, rest;
  for (int i = 0; i < c.NAtoms; ++i) (QAtomsEqual(c.Atom[i], atom) ? first : rest).push_back(i);
  if (first.empty())
    return Failure(1, "Error in sortTbAtomToFirstPosition: the atom %s is not part of the model\n",
                   atom.Name);
  // The model's own record of the atom: its shells are the orbitals that move to the front.
  std::vector<AtomType> atoms;
  // The other atoms keep their relative order: if the third of three atoms matches, the order is
  // 2, 0, 1.
  std::vector<int> order = first;
  order.insert(order.end(), rest.begin(), rest.end());
  std::vector<int> kept{first.front()};
  kept.insert(kept.end(), rest.begin(), rest.end());
  for (int i : kept) {
    // The empty record goes into the list before it is filled, so FreeAtoms also reaches it when
    // the copy fails.
    atoms.push_back(AtomType{});
    if (CopyAtomType(&c.Atom[i], &atoms.back()) != 0) return FreeAtoms(atoms), 1;
  }
  Compact perm;
  perm->Ni = perm->Nj = static_cast<uint32_t>(model.NFermion);
  if (InitCompactMatrix(perm.get()) != 0) return FreeAtoms(atoms), 1;
  // Row r of this row-major matrix holds a single 1, in the column of the old orbital that becomes
  // orbital r. If the matching atom has old orbitals 1 to 3 and another atom has orbital 0, rows 0
  // to 2 have their ones in columns 1 to 3 and row 3 in column 0.
  double* data = static_cast<double*>(perm->Data);
  size_t row = 0;
  for (int i : order)
    for (int s = 0; s < c.Atom[i].NShell; ++s)
      for (int k = 0; k < c.Atom[i].shelldegeneracy[s]; ++k)
        data[row++ * perm->Nj + static_cast<size_t>(model.FermionIndex[i][s] + k)] = 1.0;
  Owned<TightBindingDef, FreeTightBindingDef> result;
  TightBindingReadyForRotate(model, *result, atoms);
  if (RotateTightBinding(&model, perm.get(), result.get()) != 0) return 1;
  *sorted = result.release();
  *P = perm.release();
  return 0;
}

std::vector<std::string> extendedLigandFieldOrbitalNames(const std::vector<std::string>& shells) {
  std::vector<std::string> orbitals;
  for (const std::string& shell : shells) {
    const int m = QuietMultiplicity(shell, false);
    // A shell of even multiplicity gets plain index suffixes, so a shell "A" of multiplicity 2
    // gives "A0" and "A1". Odd ones, and names for which no positive multiplicity is found, go to
    // orbsAddLz.
    if (m > 0 && m % 2 == 0) {
      for (int k = 0; k < m; ++k) orbitals.push_back(shell + std::to_string(k));
    } else {
      const std::vector<std::string> named = orbsAddLz({shell});
      orbitals.insert(orbitals.end(), named.begin(), named.end());
    }
  }
  return orbitals;
}

// Works in two steps: the chosen atom is moved to the front, then the Hamiltonian of that sorted
// model is reduced and the model rotated into the reduced orbitals. reduced and T are set only at
// the end, so they stay untouched on failure.
int extendedLigandFieldForTightBinding(const TightBindingDef& model, const AtomType& atom, unsigned d,
                                       unsigned e, bool hasSpin, TightBindingDef* reduced,
                                       CompactMatrixType* T) {
  const char* const caller = "extendedLigandFieldForTightBinding";
  if (atom.NShell != 1) return FailureIn(1, caller, "the unchanged atom must have exactly one shell");
  // The size of the atom's single shell; extendedLigandFieldForMatrix gets it as the count c,
  // which is why the atom's orbitals have to lead the matrix.
  const unsigned c = static_cast<unsigned>(atom.shelldegeneracy[0]);
  if (c == 0 || c > static_cast<unsigned>(model.NFermion))
    return FailureIn(1, caller, "the unchanged shell has %u orbitals, the model %d", c, model.NFermion);
  Owned<TightBindingDef, FreeTightBindingDef> working;
  Compact P;
  // An atom already in front needs no sorting: the model is copied and P is the identity, so T
  // below equals Tlf.
  if (model.Crystal.NAtoms > 0 && QAtomsEqual(model.Crystal.Atom[0], atom)) {
    TightBindingCopy(model, *working);
    P->Ni = P->Nj = static_cast<uint32_t>(model.NFermion);
    if (InitCompactIdentityMatrix(P.get()) != 0) return 1;
  } else if (sortTbAtomToFirstPosition(model, atom, working.get(), P.get()) != 0) {
    return 1;
  }
  Compact H, reducedMatrix, Tlf, full;
  std::vector<std::string> names;
  if (ClusterHamiltonian(*working, H.get()) != 0) return 1;
  if (extendedLigandFieldForMatrix(*H, c, d, e, hasSpin, reducedMatrix.get(), Tlf.get(), &names) != 0)
    return 1;
  // P acts first, on the model's own orbitals, and Tlf then acts on the sorted ones. T therefore
  // has one row per reduced orbital and one column per orbital of the model as passed in.
  if (CompactMatrixMultiply('N', 'N', Tlf.get(), P.get(), full.get()) != 0) return 1;
  const std::vector<std::string> orbitals = extendedLigandFieldOrbitalNames(names);
  // The names label the rows of Tlf one to one and become the atoms of the rotated model, so a
  // differing count would misassign orbitals.
  if (orbitals.size() != Tlf->Ni)
    return FailureIn(1, caller, "the %zu orbital names do not match the %u reduced orbitals", orbitals.size(),
                     Tlf->Ni);
  std::vector<AtomType> atoms = OrbsToAtoms(orbitals);
  Owned<TightBindingDef, FreeTightBindingDef> result;
  TightBindingReadyForRotate(*working, *result, atoms);
  // Uses Tlf and not the full product, because working is already sorted; applying P again would
  // permute the orbitals twice.
  if (RotateTightBinding(working.get(), Tlf.get(), result.get()) != 0) return 1;
  *reduced = result.release();
  *T = full.release();
  return 0;
}
