// The reader of ORCA output files into an OrcaObject, and the steps that bring the record into the
// system's conventions: overlap phases, the sorted basis and the Fermi energy.
#pragma once

#include <cstddef>
#include <ios>
#include <stdexcept>
#include <string>

#include "interfaces/OrcaObject.h"

// Thrown by FileReadOrca for a number of the file that is not finite (nan, inf, or beyond the
// double range): the section it stands in ("coordinates", "basis set of element O", "overlap
// matrix", "molecular orbitals"), its line (from 1) and the value read.
class OrcaNumberException : public std::runtime_error {
 public:
  OrcaNumberException(std::string section, std::size_t line, double value);
  const std::string& Section() const { return section_; }
  std::size_t Line() const { return line_; }
  double Value() const { return value_; }

 private:
  std::string section_;
  std::size_t line_;
  double value_;
};

// Thrown by FileReadOrca for a file that ends before its molecular orbitals are complete: inside
// the overlap matrix or the orbitals (Inside() true), or before the orbitals begin. Line() is the
// line where the file ends (from 1). A std::ios_base::failure, as the reader's other malformed files.
class OrcaCutException : public std::ios_base::failure {
 public:
  OrcaCutException(std::string section, std::size_t line, bool inside);
  const std::string& Section() const { return section_; }
  std::size_t Line() const { return line_; }
  bool Inside() const { return inside_; }

 private:
  std::string section_;
  std::size_t line_;
  bool inside_;
};

// Reads the basis dimension, the atomic coordinates in bohr, the basis sets, the overlap matrix
// and the molecular orbitals, then applies the overlap phases, sorts the basis, makes the atoms
// (positions in the order of the coordinate lines) and puts the middle of the gap at 0 eV. Both
// matrices come back with NotOwned set (see OrcaObject).
//
// Throws FileOpenException when the file does not open, and std::ios_base::failure for a file
// that cannot be read or does not hold a consistent record: no basis dimension, a matrix section
// before it, a row, column or orbital index at or beyond it, a primitive outside a shell, an atom
// line with fewer than three numbers, more atom lines than atoms in the basis, a section cut
// short, repeated basis-function names. A coordinate, a primitive's exponent, coefficient or
// normalised amplitude, an overlap element, an orbital energy (in eV), occupation or coefficient
// that is not finite throws OrcaNumberException; so does a line of a basis set that holds a letter
// but reads as numbers one of which is not finite ("1 nan 0.5": a primitive with its exponent
// spoilt, not a shell). Other failures of the standard library while the lines are taken apart (a
// block header that is no number, say) propagate unchanged. A section cut short throws
// OrcaCutException, also a matrix section whose basis dimension the rest of the file cannot hold
// (two bytes an element), before the matrix is allocated.
OrcaObject FileReadOrca(const std::string& path);

// Multiplies overlap element (i, j) by the phase factors of names i and j. Throws
// std::invalid_argument when the matrix is not square of the number of names.
void ChangeOrcaOverlapMatrixPhases(OrcaObject& object);

// Sorts BasisOrbitalNames by atom index, element, shell size, n and m (atomicStateSorterlnz), and
// the matrices with them: with perm[k] the old position of the name now at k and P[k][perm[k]]
// = 1, the orbital matrix becomes K P^T and the overlap P S P^T, in their own storage (the
// NotOwned flags stay). Throws std::invalid_argument when the matrices do not fit the names.
void SortOrcaBasis(OrcaObject& object);

// Shifts every energy by mu - (E_h + E_l)/2, where h ends the leading run of positive occupations
// and l = h + 1, so that the middle of the gap lies at mu. Without such a gap (no occupations, a
// first one that is not positive, all positive) prints "Warning: Could not set Fermi Energy!" and
// leaves the energies as they are.
void OrcaSetFermiEnergy(OrcaObject& object, double mu);
