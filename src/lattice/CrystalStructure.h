// CrystalStructureType: a unit cell, its reciprocal cell, atoms and unit flags; the crystal text
// file, its printouts, copies and release, and the search of an atom modulo the cell.
#pragma once

#include <cstdio>

#include "lattice/Atom.h"

// Bits of CrystalStructureType::Units.
constexpr int kUnits2Pi = 1;         // reciprocal vectors with 2 pi (g.r = 2 pi), else g.r = 1
constexpr int kUnitsLengthMask = 6;  // bits 1-2 as a number: the length unit
constexpr int kUnitsAngstrom = 0;
constexpr int kUnitsBohr = 2;
constexpr int kUnitsNanometre = 4;
constexpr int kUnitsRelativePositions = 8;  // atom positions in units of the cell vectors

// The largest int: FindAtomPosModulusUnitCell's answer when no atom matches.
constexpr int kAtomNotFound = 2147483647;

struct CrystalStructureType {
  double Cell[3][3] = {};            // rows a, b, c; a row of infinite components is not periodic
  double ReciprocalCell[3][3] = {};  // rows g_j with a_i . g_j = delta_ij (times 2 pi with kUnits2Pi)
  int NAtoms = 0;
  AtomType* Atom = nullptr;  // NAtoms atoms, owned by the record
  int Units = 0;             // bit set, see above
};

// The crystal text file: three lines starting with the cell vectors a, b, c; a line starting
// with the number of atoms; that many atom text records. The rest of each of these lines is a
// comment. Units become kUnits2Pi (Angstrom, absolute positions) and the reciprocal cell is
// computed with 2 pi. The crystal must own nothing. 0, or 1 after a message (an item missing or
// not a number, a negative atom count, an atom that cannot be read, no memory) with the crystal
// owning nothing.
int StreamReadCrystalStructure(CrystalStructureType* c, FILE* stream);
// The same from a file (1 after a message naming the file when it does not open or is not a
// valid crystal file) or standard input.
int FileReadCrystalStructure(CrystalStructureType* c, const char* path);
int ReadCrystalStructure(CrystalStructureType* c);

// The printout: the units line, the cell and reciprocal vectors, the atoms with their shells
// and orbitals. 0, or 1 after a message (a mode other than "w" or "a", a file that does not
// open, a failed write, no memory for the text).
int StreamPrintCrystalStructure(CrystalStructureType c, FILE* stream);
int FilePrintCrystalStructure(CrystalStructureType c, const char* path, const char* mode);
int PrintCrystalStructure(CrystalStructureType c);
// *text := a new heap text (4048 bytes to start, grown by sprintfAdd) holding the printout.
int StringPrintCrystalStructure(CrystalStructureType c, char** text);
// Appends the printout to the heap text *text.
int StringPrintAddCrystalStructure(CrystalStructureType c, char** text);

// Deep copies into a destination treated as empty. The first has no result (a failed copy
// leaves dst without atoms); the second returns 0, or 1 after a message with dst owning nothing.
void CrystalStructureCopy(const CrystalStructureType& src, CrystalStructureType& dst);
int CopyCrystalStructure(CrystalStructureType src, CrystalStructureType* dst);
// Frees every atom and the atom array, leaves NAtoms 0; always 0.
int FreeCrystalStructureType(CrystalStructureType* c);

// R = T0 a + T1 b + T2 c for the cell vectors a, b, c of cell; a zero count never multiplies a
// cell vector, so the infinite vectors of a finite system leave R finite where T is 0.
void CellTranslation(const double cell[3][3], const int T[3], double R[3]);
// The same translation in the units of c's atom positions: T itself with relative positions.
void PositionTranslation(const CrystalStructureType& c, const int T[3], double R[3]);

// The test of a cell before it describes a lattice. kCellSound: reciprocal := its reciprocal
// vectors (2 pi when flags has kUnits2Pi). kCellNotANumber: a component is NaN. kCellNoVolume:
// the cell vectors are dependent, so that the reciprocal vectors would be infinite or NaN; with
// infinite (non-periodic) vectors, the periodic ones span nothing across them. reciprocal is
// left untouched unless the cell is sound. Infinite components are no fault: they mark
// directions without periodicity, and a cell of three of them is a finite cluster.
enum CellCheck { kCellSound = 0, kCellNotANumber = 1, kCellNoVolume = 2 };
CellCheck CheckCrystalCell(const double cell[3][3], int flags, double reciprocal[3][3]);

// |x - n| <= tolerance for the integer n nearest to x (halves rounded away from zero).
bool QInteger(double x, double tolerance);
// The index of the first atom of c with the atom's name at the atom's position modulo the
// cell, within the tolerance on each fractional coordinate; kAtomNotFound when there is none.
// With absolute positions an atom at the same place (each coordinate closer than the
// tolerance) matches first, and a cell whose reciprocal cell has a determinant of at most the
// tolerance (a finite cluster) matches nothing else.
int FindAtomPosModulusUnitCell(const AtomType* atom, const CrystalStructureType* c, double tolerance);
