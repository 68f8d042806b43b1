// The settings records of the dynamical-mean-field building blocks: the self-consistent loop
// (DMFTSettings) and an X-ray absorption calculation on a converged model (DMFTXASSettings),
// their readers of plain text files (one value per line, a comment may follow) and printouts.
#pragma once
#include <cstdio>

struct DMFTXASSettings {
  double U = 0;
  double Q = 0;
  char BathFilename[256] = {};
  int NBathMax = 0;
  int NE = 0;
  double Emin = 0, Emax = 0;
  double Gamma = 0;
  double zeroLancEnergy = 0;
  double zeroLancWaveFunction = 0;
  int NTriDiag = 0;
  int NBitsKey = 0;
  char SpecFile[256] = {};
};

struct DMFTSettings {
  char G0FileName[256] = {};
  char RootFileName[256] = {};
  char SpecRootFileName[256] = {};
  char WaveFunctionRootFileName[256] = {};
  int NSpinOrbitalSites = 0;
  double Nelectron = 0;
  double mu = 0;
  double mu0 = 0;
  double Teff = 0;
  int ChemicalPotentialOptions = 0;  // 1: mu, mu0 from the files; 2: fixed mu
  int iStart = 0;
  int Ni = 0;
  int DysonPerturbation = 0;
  int SymmetrizationOptions = 0;  // 1: +(U+1)S^2; 2: particle-hole symmetric; 4: two sites; 8: mu = U/2
  int NGCluster = 0;
  int NGBath = 0;
  double Mix = 0;
  double U = 0;
  int NBath = 0;
  int Spectra = 0;
  int NQ = 1;
  double* Q = nullptr;  // NQ values when the file lists them (Spectra bits 16..128), owned
  int NE = 0;
  double Emin = 0, Emax = 0, Gamma = 0;
  double zeroLancEnergy = 0, zeroLancWaveFunction = 0;
  int NTriDiag = 0;
  int NBitsKey = 0;
};

// Releases Q; NQ becomes 1. Freeing twice is harmless.
void FreeDMFTSettings(DMFTSettings* s);
// Deep copy (target's earlier Q released). 0, or 1 when Q cannot be copied.
int DMFTSettingsCopy(DMFTSettings* target, const DMFTSettings& source);

// Readers: 0 on success. Every value is checked: a missing or garbled value, a word of more
// than 255 characters or a negative count of Q values prints a message naming the reader and
// the item and returns 1 with the record unchanged. On success an earlier Q of the record is
// released. Integers follow "%i" in the XAS file (base prefixes) and "%d" in the DMFT file.
int StreamReadDMFTXASSettings(DMFTXASSettings* s, FILE* f);
int FileReadDMFTXASSettings(DMFTXASSettings* s, const char* path);
int ReadDMFTXASSettings(DMFTXASSettings* s);
int StreamReadDMFTSettings(DMFTSettings* s, FILE* f);
int FileReadDMFTSettings(DMFTSettings* s, const char* path);
int ReadDMFTSettings(DMFTSettings* s);

// Printouts (logs, not read back). File forms take the mode "w" or "a".
int StreamPrintDMFTXASSettings(DMFTXASSettings s, FILE* f);
int FilePrintDMFTXASSettings(DMFTXASSettings s, const char* path, const char* mode);
int PrintDMFTXASSettings(DMFTXASSettings s);
int StreamPrintDMFTSettings(DMFTSettings s, FILE* f);
int FilePrintDMFTSettings(DMFTSettings s, const char* path, const char* mode);
int PrintDMFTSettings(DMFTSettings s);
