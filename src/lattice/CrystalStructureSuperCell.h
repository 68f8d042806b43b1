// CrystalStructureSuperCellType: a super cell of whole unit cells with the cells and k vectors
// inside it; its file, the cell lookup, the shortest periodic connecting vector, the crystal of
// the whole super cell and the printouts.
#pragma once

#include <cstdio>

#include "lattice/CrystalStructure.h"

constexpr int kMaxSuperCellCells = 5000;

// About 180 KB: allocate it on the heap (never on the stack of a worker thread).
struct CrystalStructureSuperCellType {
  int SuperCell[3][3] = {};  // rows A, B, C in units of the unit-cell vectors
  CrystalStructureType UnitCell;
  int NCell = 0;  // |det SuperCell|
  int CellPosition[kMaxSuperCellCells][3] = {};
  double SuperReciprocalCell[3][3] = {};  // reciprocal of the rows of SuperCell (2 pi with kUnits2Pi)
  double kVector[kMaxSuperCellCells][3] = {};
};

// The determinant of the integer matrix S (rows the super-cell vectors).
long SuperCellDeterminant(const int S[3][3]);
// floor(a / b) in integers (b not 0): the cell of a super-cell period b that holds index a.
long FloorDiv(long a, long b);

// Fills NCell, SuperReciprocalCell, kVector and CellPosition from SuperCell and UnitCell.
// Membership is decided exactly: the fractions of a cell and of a k vector are multiples of
// 1/|det|, so |det| times them is tested as an integer against [0, |det|). 0, or 1 after a
// message when |det| exceeds kMaxSuperCellCells (nothing written), when det is 0 (NCell 0, no
// reciprocal vectors) or when a count does not match.
int AddAditionalInformationToSuperCell(CrystalStructureSuperCellType* s);

// The crystal file of the unit cell, then three lines starting with the rows of SuperCell.
// 0, or 1 after a message.
int StreamReadCrystalStructureSuperCell(CrystalStructureSuperCellType* s, FILE* stream);
int FileReadCrystalStructureSuperCell(CrystalStructureSuperCellType* s, const char* path);
int ReadCrystalStructureSuperCell(CrystalStructureSuperCellType* s);

// *index := the index of the cell with translation position: 0, or NCell and 1 after a message.
int FindCellPosInCrystalStructureSuperCellType(const CrystalStructureSuperCellType& s, const int* position,
                                               int* index);
// out := the shortest (integer length) image of r1 - r2 under the super-cell translations; ties
// keep the earlier candidate, r1 - r2 first. Always 0.
int ShortesConnectingVectorPeriodicSuperCell(const int* r1, const int* r2,
                                             const CrystalStructureSuperCellType& s, int* out);
// The crystal of the whole super cell into an empty record (atoms of cell 0 first). Always 0.
int CreateCrystalStructureFromCrystalStructureSuperCell(const CrystalStructureSuperCellType& s,
                                                        CrystalStructureType* c);

int StreamPrintCrystalStructureSuperCell(const CrystalStructureSuperCellType& s, FILE* stream);
int FilePrintCrystalStructureSuperCell(const CrystalStructureSuperCellType& s, const char* path,
                                       const char* mode);
int PrintCrystalStructureSuperCell(const CrystalStructureSuperCellType& s);
