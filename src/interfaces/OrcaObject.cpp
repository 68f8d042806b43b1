// The life cycle of OrcaObject: release of atoms and owned matrices, moves.
#include "interfaces/OrcaObject.h"

#include <utility>

namespace {

// Clearing the vector alone would leak the shells, so each atom is released first; the emptied
// vector makes a repeated call harmless.
void FreeAtoms(std::vector<AtomType>& atoms) {
  for (AtomType& atom : atoms) FreeAtomType(&atom);
  atoms.clear();
}

}  // namespace

OrcaObject::~OrcaObject() {
  FreeAtoms(Atoms);
  FreeCompactMatrix(&OverlapMatrix);
  FreeCompactMatrix(&MolecularOrbitalMatrix);
}

// Swapping in default matrices leaves the source no pointer to the moved storage, so its
// destructor cannot free it again; NotOwned travels with each matrix.
OrcaObject::OrcaObject(OrcaObject&& other) noexcept
    : NBasis(other.NBasis),
      OverlapMatrix(std::exchange(other.OverlapMatrix, CompactMatrixType())),
      MolecularOrbitalMatrix(std::exchange(other.MolecularOrbitalMatrix, CompactMatrixType())),
      EigenEnergies(std::move(other.EigenEnergies)),
      EigenOccupations(std::move(other.EigenOccupations)),
      BasisOrbitalNames(std::move(other.BasisOrbitalNames)),
      Atoms(std::move(other.Atoms)),
      RadialFunctions(std::move(other.RadialFunctions)) {
  other.NBasis = 0;
  other.Atoms.clear();
}

OrcaObject& OrcaObject::operator=(OrcaObject&& other) noexcept {
  // Without this test a self-move would free the atoms and matrices it is about to take.
  if (this == &other) return *this;
  FreeAtoms(Atoms);
  FreeCompactMatrix(&OverlapMatrix);
  FreeCompactMatrix(&MolecularOrbitalMatrix);
  NBasis = std::exchange(other.NBasis, 0);
  OverlapMatrix = std::exchange(other.OverlapMatrix, CompactMatrixType());
  MolecularOrbitalMatrix = std::exchange(other.MolecularOrbitalMatrix, CompactMatrixType());
  EigenEnergies = std::move(other.EigenEnergies);
  EigenOccupations = std::move(other.EigenOccupations);
  BasisOrbitalNames = std::move(other.BasisOrbitalNames);
  Atoms = std::move(other.Atoms);
  // Move assignment need not leave a vector empty, and an atom remaining here would have its
  // shells freed by both records.
  other.Atoms.clear();
  RadialFunctions = std::move(other.RadialFunctions);
  return *this;
}

void OrcaObjectFreeMatrices(OrcaObject* object) {
  for (CompactMatrixType* m : {&object->OverlapMatrix, &object->MolecularOrbitalMatrix}) {
    // FreeCompactMatrix spares storage marked NotOwned, so the flag has to be cleared first.
    m->NotOwned = false;
    FreeCompactMatrix(m);
  }
}
