// StuttgartHAMR: the record of an LMTO hopping file (blocks of hopping values between the lower
// orbitals of two sites and a lattice translation) and its line-based reader.
#pragma once

#include <cstdio>

struct StuttgartHAMRBlock {
  int Site2 = 0;  // 1-based, the columns of the tight-binding block
  int Site1 = 0;  // 1-based, the rows
  int Translation[3] = {};
  int NLabel = 0;  // labels of the first site: numbers on each value line, 1..16
  int NRow = 0;    // value lines read, 0..16
  double Distance = 0;
  double ConnectingVector[3] = {};
  char Label[16][16] = {};
  char RowLabel[16][16] = {};
  char Name1[16] = {};
  char Name2[16] = {};
  double Value[16][16] = {};  // Value[c][r]: the c-th number on value line r
  int Line = 0;               // the line of the file that starts the block (1-based)
};

struct StuttgartHAMR {
  int eV = 0;  // 1 once a line between blocks contains "eV"
  int NBlock = -1;
  StuttgartHAMRBlock* Block = nullptr;  // heap, owned (room for 64, grown by 64)
};

// The readers: the record must own nothing (it starts with eV 0 and NBlock -1). 0 when the file
// was read to its end, 1 after a message on a malformed block or a file that cannot be read;
// the blocks read so far stay in the record. A block's value lines end at the end of the file as
// at a line that is no value line; a file that ends before the first of them ends inside the
// block: *cutBlock, when given, then receives the line that starts it ("INT"), else 0.
int StreamReadStuttgartHAMR(StuttgartHAMR* hamr, FILE* stream, int* cutBlock = nullptr);
int FileReadStuttgartHAMR(StuttgartHAMR* hamr, const char* path, int* cutBlock = nullptr);
int ReadStuttgartHAMR(StuttgartHAMR* hamr);
// Releases the blocks and leaves eV 0 and NBlock -1; always 0.
int FreeStuttgartHAMR(StuttgartHAMR* hamr);
