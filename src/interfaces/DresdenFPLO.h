// DresdenFPLO: the record of an FPLO Wannier-downfolding output (structure, Wannier definitions,
// hoppings between every pair of functions), its stream and file readers and its release.
#pragma once

#include <cstdio>
#include <string>

// A plain record: the readers fill it, FreeDresdenFPLO releases its members. A value-initialised
// record owns nothing. Lengths keep the file's unit and hoppings its energy unit.
struct DresdenFPLO {
  char Compound[16] = {};                      // at most 15 characters
  double LatticeConstants[3] = {};             // a, b, c; infinite until read
  double AxisAngles[3] = {};                   // as printed; 0 until read
  double LatticeVectors[3][3] = {};            // rows; infinite diagonal until read
  double ReciprocalLatticeVectors[3][3] = {};  // rows as printed (no 2 pi); 0 until read
  char Molecule = 0;                           // 1 for a molecule
  int NSites = 0;
  char** SiteElement = nullptr;     // NSites names of at most 15 characters
  double** SitePosition = nullptr;  // NSites coordinate triples as printed
  int NWannier = 0;
  char** WannierName = nullptr;      // NWannier names of at most 15 characters
  int NWannierSites = 0;             // distinct sites that carry Wannier functions
  int* WannierSiteIndex = nullptr;   // NSites: number among the sites with functions, or -1
  int* WannierSite = nullptr;        // NWannier sites, 1-based as in the file
  int Relativistic = 0;              // -1 before the first orbital, then 1 for j labels, else 0
  int** WannierOrbital = nullptr;    // NWannier triples: n; l (or l + j - 1/2); m (or jz + 1/2)
  double** WannierCenter = nullptr;  // NWannier fractional centres, 5 decimals
  int ComplexHopping = 0;            // 1 when some hopping has an imaginary part
  // Pair block k = i NWannier + j (row function i, column function j): NHoppings[k] hoppings,
  // each with a three-vector (fractional; as printed for a molecule) and its value.
  int* NHoppings = nullptr;
  double** HoppingVector = nullptr;  // per block 3 NHoppings[k] doubles
  double** HoppingRe = nullptr;
  double** HoppingIm = nullptr;
};

// Reads a wan output from an open stream into a record that owns nothing. 0, or 1 after a
// message on standard output; what was read stays in the record (release it).
int StreamReadDresdenFPLO(DresdenFPLO* fplo, FILE* stream);
// The same from a file; 1 after "ERROR\nCan't open <path> for reading.\n" when it does not open.
int FileReadDresdenFPLO(DresdenFPLO* fplo, const char* path);
// Releases every member and leaves the counts 0 (not the record itself); always 0.
int FreeDresdenFPLO(DresdenFPLO* fplo);

// The three numbers of an orbital label such as 3d-2 or 4f7/2-5/2 (see WannierOrbital); the
// relativistic reading when relativistic is set. False when a number of the label does not fit an
// int, or, for the shells s to f, lies outside its shell: |m| > l, 2j other than 2l +- 1, or a jz
// that is not one of -j .. j (an odd numerator of at most 2j).
bool DecodeFPLOOrbitalLabel(const char* label, bool relativistic, int out[3]);

// The shell key 10 n + shell code of a WannierOrbital triple.
int FPLOShellKey(const int orbital[3]);
// Its shell label: n and the orbital letter ("3d"), or relativistic n, the first two characters of
// the (l, j) shell name and "/2" ("4f7/2").
std::string FPLOShellLabel(const int orbital[3], bool relativistic);
