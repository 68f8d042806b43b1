// OrcaObject: what is read from the output of the quantum-chemistry program ORCA (basis, overlap,
// molecular orbitals, atoms and contracted radial functions), and the exception of a file that
// does not open.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "core/CompactMatrix.h"
#include "lattice/Atom.h"
#include "radial/GaussianRadial.h"

// Energies are in eV; basis-function names have the form index_element_n letter m (0_Fe_3d-2),
// the keys of RadialFunctions the form element_count letter (Fe_2s).
//
// The reader makes both matrices with NotOwned set: they are meant to be handed to the script as
// matrix objects, which take their storage over. Destroying the record releases its vectors,
// names, atoms and map, and a matrix only when it owns its storage (NotOwned clear, as for a
// matrix read from a table of rows). A holder that keeps a read record without handing its
// matrices on releases them with OrcaObjectFreeMatrices.
struct OrcaObject {
  uint32_t NBasis = 0;                         // basis functions, also the number of orbitals
  CompactMatrixType OverlapMatrix;             // real NBasis x NBasis: row and column basis functions
  CompactMatrixType MolecularOrbitalMatrix;    // real NBasis x NBasis: row orbital, column basis function
  std::vector<double> EigenEnergies;           // orbital energies in eV, in file order
  std::vector<double> EigenOccupations;        // orbital occupations, in file order
  std::vector<std::string> BasisOrbitalNames;  // one per matrix column
  std::vector<AtomType> Atoms;                 // positions in bohr; the record frees their shells
  std::map<std::string, GaussianRadial> RadialFunctions;

  OrcaObject() = default;
  ~OrcaObject();
  OrcaObject(OrcaObject&& other) noexcept;
  OrcaObject& operator=(OrcaObject&& other) noexcept;
  OrcaObject(const OrcaObject&) = delete;
  OrcaObject& operator=(const OrcaObject&) = delete;
};

// Releases the storage of both matrices whatever their NotOwned flag says and leaves them empty.
// Only for matrices that no script object holds: those of a read record not pushed to a script.
void OrcaObjectFreeMatrices(OrcaObject* object);

// Thrown when a file cannot be opened for reading; holds the path. The description text is the
// one of the standard exception base.
class FileOpenException : public std::exception {
 public:
  explicit FileOpenException(std::string path) : path_(std::move(path)) {}
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};
