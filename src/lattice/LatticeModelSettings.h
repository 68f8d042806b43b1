// Settings records of five lattice models (a dimerized spin chain, a spin ladder, a Heisenberg
// and a t-J model on a super cell, a Hubbard model from a tight-binding model and a one-cell
// interaction): their text files, read one value per line with a comment allowed after it, and
// their printouts.
//
// The records holding a super cell are large (about 180 KB): allocate them on the heap. Records
// that own memory are released by their Free function; a reader fills a record that owns
// nothing and, when it fails, leaves it owning nothing.
#pragma once

#include <cstdio>

#include "lattice/CrystalStructureSuperCell.h"
#include "lattice/TightBindingDef.h"
#include "operator/Operator.h"

struct DimerizedSpinChainSettings {
  double JA = 0, JB = 0;
  int NDimers = 0;
  int NPsi = 0, NE = 0;
  double Emin = 0, Emax = 0, Gamma = 0, zeroLancEnergy = 0, zeroLancWaveFunction = 0;
  int NTriDiag = 0, NBitsKey = 0;
  char SpecFile[256] = {};
};

struct SpinLaderSettings {
  int NRungs = 0;
  double Jleg = 0, Jrung = 0, Jcyc = 0;
  int NPsi = 0, NE = 0;
  double Emin = 0, Emax = 0, Gamma = 0, zeroLancEnergy = 0, zeroLancWaveFunction = 0;
  int NTriDiag = 0, NBitsKey = 0;
  char SpecFile[256] = {};
};

struct HeisenbergModelSettings {
  double J = 0;
  CrystalStructureSuperCellType SuperCell;
  int NPsi = 0, NE = 0;
  double Emin = 0, Emax = 0, Gamma = 0, zeroLancEnergy = 0, zeroLancWaveFunction = 0;
  int NTriDiag = 0, NBitsKey = 0, LocalFourierBasis = 0;
  char SpecFile[256] = {};
};

struct tJModelSettings {
  double J = 0, t = 0;
  int NElectrons = 0;
  CrystalStructureSuperCellType SuperCell;
  int NPsi = 0, NE = 0;
  double Emin = 0, Emax = 0, Gamma = 0, zeroLancEnergy = 0, zeroLancWaveFunction = 0;
  int NTriDiag = 0, NBitsKey = 0, LocalFourierBasis = 0;
  char SpecFile[256] = {};
};

struct HubbardModelSettings {
  TightBindingDef TB{};  // the unit cell's model
  CrystalStructureSuperCellType SuperCell;
  TightBindingDef TBSuperCell{};  // the model of the whole super cell
  OperatorType U{};               // the interaction of one unit cell
  OperatorType USuperCell{};      // that interaction in every cell
  int*** Filling = nullptr;       // [atom][shell][orbital] of the unit cell
  int Nq[3] = {};
  int NPsi = 0;
  double DeltaEMax = 0;
  int NE = 0;
  double Emin = 0, Emax = 0, Gamma = 0, zeroLancEnergy = 0, zeroLancWaveFunction = 0;
  int NTriDiag = 0, NBitsKey = 0;
  char SpecFile[256] = {};
};

// Release what the records own (the super cell's unit-cell atoms, the models, operators and
// fillings); freeing twice is harmless.
void FreeHeisenbergModelSettings(HeisenbergModelSettings* s);
void FreetJModelSettings(tJModelSettings* s);
void FreeHubbardModelSettings(HubbardModelSettings* s);

// Readers: 0, or 1 after a message naming the item that is missing or not a number (the file
// readers add a line naming the file, or refuse a file that does not open).
int StreamReadDimerizedSpinChainSettings(DimerizedSpinChainSettings* s, FILE* stream);
int FileReadDimerizedSpinChainSettings(DimerizedSpinChainSettings* s, const char* path);
int ReadDimerizedSpinChainSettings(DimerizedSpinChainSettings* s);
// The file gives Jleg before Jrung.
int StreamReadSpinLaderSettings(SpinLaderSettings* s, FILE* stream);
int FileReadSpinLaderSettings(SpinLaderSettings* s, const char* path);
int ReadSpinLaderSettings(SpinLaderSettings* s);
// J, the super-cell file, the numerical settings.
int StreamReadHeisenbergModelSettings(HeisenbergModelSettings* s, FILE* stream);
int FileReadHeisenbergModelSettings(HeisenbergModelSettings* s, const char* path);
int ReadHeisenbergModelSettings(HeisenbergModelSettings* s);
// J, t, the number of electrons, the super-cell file, the numerical settings.
int StreamReadtJModelSettings(tJModelSettings* s, FILE* stream);
int FileReadtJModelSettings(tJModelSettings* s, const char* path);
int ReadtJModelSettings(tJModelSettings* s);
// The super-cell file; the unit cell's model (name, hopping count and blocks, on the super
// cell's crystal) and from it the super cell's model; the one-cell operator in its file form
// and from it the super-cell operator; one line of fillings per unit-cell atom; Nq on one line;
// NPsi, DeltaEMax, NE, Emin, Emax, Gamma, zeroLancEnergy, zeroLancWaveFunction, NTriDiag,
// NBitsKey and SpecFile.
int StreamReadHubbardModelSettings(HubbardModelSettings* s, FILE* stream);
int FileReadHubbardModelSettings(HubbardModelSettings* s, const char* path);
int ReadHubbardModelSettings(HubbardModelSettings* s);

// Printers: the model's title and parameters, then the numerical settings. The file printers
// accept the modes "w" and "a" only. 0, or 1 after a message.
int StreamPrintDimerizedSpinChainSettings(const DimerizedSpinChainSettings& s, FILE* stream);
int FilePrintDimerizedSpinChainSettings(const DimerizedSpinChainSettings& s, const char* path,
                                        const char* mode);
int PrintDimerizedSpinChainSettings(const DimerizedSpinChainSettings& s);
int StreamPrintSpinLaderSettings(const SpinLaderSettings& s, FILE* stream);
int FilePrintSpinLaderSettings(const SpinLaderSettings& s, const char* path, const char* mode);
int PrintSpinLaderSettings(const SpinLaderSettings& s);
int StreamPrintHeisenbergModelSettings(const HeisenbergModelSettings& s, FILE* stream);
int FilePrintHeisenbergModelSettings(const HeisenbergModelSettings& s, const char* path, const char* mode);
int PrintHeisenbergModelSettings(const HeisenbergModelSettings& s);
int StreamPrinttJModelSettings(const tJModelSettings& s, FILE* stream);
int FilePrinttJModelSettings(const tJModelSettings& s, const char* path, const char* mode);
int PrinttJModelSettings(const tJModelSettings& s);
int StreamPrintHubbardModelSettings(const HubbardModelSettings& s, FILE* stream);
int FilePrintHubbardModelSettings(const HubbardModelSettings& s, const char* path, const char* mode);
int PrintHubbardModelSettings(const HubbardModelSettings& s);
