// AtomType: a labelled site with its shells and named orbitals (its atomic number from the
// element table of core/Elements.h); the builders from shell and orbital names, the atom text
// record, copies and release.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/Elements.h"

// The record belongs to its container; the arrays and strings it points to are its own and
// FreeAtomType releases them. A value-initialised record owns nothing.
struct AtomType {
  char Name[256] = {};             // element symbol or any label, at most 255 characters
  int Z = 0;                       // atomic number of Name, 0 when Name is no element symbol
  double Position[3] = {};         // Cartesian or fractional, as the holding crystal's Units say
  int NShell = 0;                  // >= 0
  char** ShellName = nullptr;      // NShell shell labels
  int* shelldegeneracy = nullptr;  // NShell orbital counts, each >= 0
  char*** OrbitalName = nullptr;   // OrbitalName[i]: shelldegeneracy[i] orbital labels (an
                                   // array also when the shell has no orbitals)
};

// Fills an atom whose Name the caller has set and which owns nothing: Z from the name, Position
// (0, 0, 0), one shell per entry of shells. With orbital lists (one per shell) they are copied
// as given; without, each shell gets orbToMultiplicity(shell, withSpin) names made up from m
// as "%f" text (m = k - (d-1)/2, or with spin floor(k/2) - (floor(d/2)-1)/2 followed by "_Dn"
// for even and "_Up" for odd k), none when the shell is not an orbital name. Every string sits
// in a 256-byte buffer (longer names are cut to 255 characters). No shells allocate nothing.
// 0, or 1 after a message when memory runs out (the atom then owns nothing).
int initAtom(AtomType& atom, const std::vector<std::string>& shells,
             const std::vector<std::vector<std::string>>& orbitals, bool withSpin);
int initAtom(AtomType& atom, const std::vector<std::string>& shells,
             const std::vector<std::vector<std::string>>& orbitals);

// The atom text record: name, atomic number (taken as written) and three coordinates; the
// number of shells; that many degeneracies (white space apart, the count usually on a line of
// its own). The rest of the line after the coordinates and after the last degeneracy (after the
// count when there are no shells) is skipped: a comment. Shell and orbital names are not in
// the record: each gets an empty 256-byte buffer. The atom must own nothing. 0, or 1 after a
// message (an item missing or not a number, a negative count or degeneracy, a shell of more
// than 65535 orbitals, no memory) with the atom owning nothing.
int StreamReadAtom(AtomType* atom, FILE* stream);
// The same from a file (1 after a message naming the file when it does not open or does not
// hold a valid record) or standard input.
int FileReadAtom(AtomType* atom, const char* path);
int ReadAtom(AtomType* atom);

// Deep copy into dst, which is treated as empty (what it held is not released); each string in
// a block of exactly its length. 0, or 1 after a message when memory runs out (dst then owns
// nothing).
int CopyAtomType(const AtomType* src, AtomType* dst);
// Releases the shells, leaves NShell 0 and keeps Name, Z and Position; always 0.
int FreeAtomType(AtomType* atom);
// 1 when both have the same name and exactly equal coordinates (never for a NaN), else 0.
int QAtomsEqual(AtomType a, AtomType b);

// Splits full orbital names ("1_Fe_3d-2", see deconstructOrbname) into atoms: a new atom for
// each run of consecutive names with one atom index and one element, within it a new shell
// for each run of one shell ("3d"; empty without a shell letter), the orbital named by its
// decimal lz. Each atom is built by initAtom with the explicit lists (withSpin has no effect);
// the caller frees the records. An empty list gives no atoms.
std::vector<AtomType> OrbsToAtoms(const std::vector<std::string>& names, bool withSpin);
std::vector<AtomType> OrbsToAtoms(const std::vector<std::string>& names);
