// TightBindingDef: a crystal plus hopping blocks between shells of atom pairs in neighbouring
// cells; the orbital numbering, the tight-binding text file, printouts, copies and release.
#pragma once

#include <cstdio>
#include <vector>

#include "core/Matrix.h"
#include "lattice/CrystalStructure.h"

// The largest translation of a hopping, in cells: far inside the int range, so that sums with
// the cells of a super cell cannot overflow.
constexpr double kMaxHoppingTranslation = 1e9;

// One hopping block: rows the orbitals of shell Shell1 of atom Atom1, columns those of shell
// Shell2 of atom Atom2 in the cell Translation (R = T0 a + T1 b + T2 c).
struct TightBindingDefHopping {
  int Atom1 = 0;
  int Shell1 = 0;
  int Atom2 = 0;
  int Shell2 = 0;
  int Translation[3] = {};
  double Vec[3] = {};  // from the first atom to the translated second one, R + r2 - r1
  MatrixType H;
};

struct TightBindingDef {
  char Name[256] = {};
  CrystalStructureType Crystal;
  int NHopping = 0;
  TightBindingDefHopping* H = nullptr;  // NHopping blocks (malloc)
  int NFermion = 0;                     // spatial orbitals of one cell
  // FermionIndex[i][j]: number of the first orbital of shell j of atom i. One block made by
  // SetNFermionIndexTightBindingDef (null without atoms); never build or free it elsewhere.
  int** FermionIndex = nullptr;
};

// Numbers the orbitals atom by atom, shell by shell, orbital by orbital from 0: replaces the
// index table (which must be null or made here) and sets NFermion; always 0.
int SetNFermionIndexTightBindingDef(TightBindingDef* tb);
// Releases the blocks, the hopping array, the index table and the crystal; leaves NHopping,
// NFermion and NAtoms 0; always 0.
int FreeTightBindingDef(TightBindingDef* tb);

// Makes room in the block array *blocks, holding count blocks in room for *capacity, for at
// least one more: the room doubles (to 4 at first) and the new blocks are zero-filled. False,
// with nothing changed, when there is no memory.
bool ReserveTightBindingBlocks(TightBindingDefHopping** blocks, int count, int* capacity);

// Deep copies into destinations treated as empty; the model copy renumbers its orbitals.
void TightBindingDefHoppingCopy(const TightBindingDefHopping& src, TightBindingDefHopping& dst);
void TightBindingCopy(const TightBindingDef& src, TightBindingDef& dst);
// The target of a basis rotation: src's name, cells and units, the given atoms as they are
// (their arrays become dst's), no hoppings, the orbitals numbered.
void TightBindingReadyForRotate(const TightBindingDef& src, TightBindingDef& dst,
                                const std::vector<AtomType>& atoms);

// The tight-binding text file: the name (one word), the crystal text file, the number of
// hopping blocks and the blocks, each four indices Atom1 Shell1 Atom2 Shell2 (from 0), three
// translation integers and the block as a text matrix (StreamReadMatrixType). Every item is
// followed by a comment up to the end of its line. Vec := R + r2 - r1 (T + r2 - r1 when the
// crystal holds relative positions); then the orbitals are numbered. The model must own
// nothing. 0, or 1 after a message (an item missing or not a number, a negative count, an atom
// or shell index that the crystal does not have, a block that cannot be read, no memory) with
// the model owning nothing.
int StreamReadTightBindingDef(TightBindingDef* tb, FILE* stream);
// The same for a model whose crystal the caller has set: the file holds the hopping count and
// the blocks only. On failure the model is left as it was.
int StreamReadTightBindingDefNoCrystalStructure(TightBindingDef* tb, FILE* stream);
// One block (indices, translation, matrix) without checks against a crystal; Vec is not set.
// 0, or 1 after a message with the block owning nothing.
int StreamReadTightBindingDefHopping(TightBindingDefHopping* hopping, FILE* stream);
// The whole file (1 after a message naming the file when it does not open or is not valid).
int FileReadTightBindingDef(TightBindingDef* tb, const char* path);

// The printout: the name, the crystal printout, the orbital count, the hopping blocks with
// their atoms, shells, translation and Vec and the labelled matrix. 0, or 1 after a message
// (a mode other than "w" or "a", a file that does not open, a failed write, no memory).
int StreamPrintTightBindingDef(TightBindingDef tb, FILE* stream);
int FilePrintTightBindingDef(TightBindingDef tb, const char* path, const char* mode);
void PrintTightBindingDef(TightBindingDef tb);
// *out := a new heap text with the printout (Vec written with %15.8E).
int StringPrintTightBindingDef(TightBindingDef tb, char** out);
