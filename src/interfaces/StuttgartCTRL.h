// StuttgartCTRL: the record of an LMTO control file (categories of TOKEN=value words), its word
// and value readers, the category rules, the consistency check and the derived site tables.
#pragma once

#include <cstdio>
#include <string>

// One class (an atom kind) of the CLASS category.
struct StuttgartCTRLClass {
  bool NEWNAM = false;
  char Name[16] = {};
  int Z = 0;
  double R = 0;
  int LMX = -1;
  int IDXDN[4] = {};
  int CONF[4] = {};
  int IDMOD[4] = {};
};

// One site of the SITE category. IDXDN_M holds the downfolding index per orbital in the
// real-harmonic order l*l + i (s; p y z x; d xy yz 3z2-r2 xz x2-y2; seven f).
struct StuttgartCTRLSite {
  char Name[16] = {};
  double POS[3] = {};
  double X[3] = {};
  int IDXDN_M[16] = {};
};

struct StuttgartCTRLStrAtom {
  double SIGMA[4] = {};
  char Name[16] = {};
};

struct StuttgartCTRLStartAtom {
  char Name[16] = {};
  double P[4] = {};
  double Q[12] = {};
  double enu[4] = {};
  double c[4] = {};
  double sqrdel[4] = {};
  double p[4] = {};
  double gamma[4] = {};
};

struct StuttgartCTRLRhofitAtom {
  char Name[16] = {};
  double SIGMA[4] = {};
  int LMXRHO = -1;
};

struct StuttgartCTRLSymmetryLine {
  int NQ = 0;
  double Q1[3] = {};
  double Q2[3] = {};
  char LAB1[32] = {};
  char LAB2[32] = {};
};

// The record. Counts of -1 mean that the category or token has not occurred. The lists are
// heap arrays owned by the record (room for 64 entries, grown by 64).
struct StuttgartCTRL {
  // HEADER, VERS
  char Header[1024];
  char Version[64];
  // IO
  bool IO_HELP, IO_WKP, IO_IACTIV;
  int IO_VERBOS, IO_ERRTOL;
  char IO_OUTPUT[256], IO_ERR[256];
  // DIM
  int DIM_NBAS, DIM_NCLASS, DIM_NL, DIM_LDIM, DIM_IDIM, DIM_NSYMOP, DIM_NKP;
  // STRUC
  double ALAT;
  double PLAT[9];
  bool FIXLAT;
  // OPTIONS
  bool OPT_REL, OPT_CCOR, OPT_NONLOC, OPT_CORDRD, OPT_CARTESIAN, OPT_CHARGE, OPT_FATBAND, OPT_AFM, OPT_FS,
      OPT_OVLCOR, OPT_WRIBAS, OPT_SEWALD, OPT_LOCALCS;
  int OPT_NRXC, OPT_NITATOM, OPT_NSPIN, OPT_NRMIX;
  char OPT_Q[16];
  // CLASS
  int NClass;
  StuttgartCTRLClass* Class;
  // SITE
  int NSite;
  int NSiteAtoms;
  int* SiteAtom;   // per site: its atom in the crystal, -1 for none
  int* SiteClass;  // per site: the first class of its name, -1 for none
  StuttgartCTRLSite* Site;
  // SYMGRP
  bool USESYM;
  int NGEN, IORIGIN;
  char SPCGRP[64];
  char GENGRP[64][32];
  // SCALE
  bool SCLWSR;
  double FACVOL, OMMAX1[3], OMMAX2[3], SCALE_GAMMA;
  // STR
  bool DOWATS, DONALP, NOCALC;
  int NStrAtom;
  int IALPHA, LMAXW, NDIMIN, NTRANS, LDN, MDN, JBASDN;
  double STR_KAPPA2, STR_KW2, ADOT, DELTR, STR_RMAXS, EPS;
  StuttgartCTRLStrAtom* StrAtom;
  // BZ
  bool TETRA, METAL;
  int NKABC[3], MAXKP, BZ_N, RANGE, NPTS;
  double BZ_W, BZ_TOL;
  // EWALD
  int NKDMX;
  double EWALD_AS, EWALD_TOL;
  // DOS
  int NOPTS;
  double DOS_EMIN, DOS_EMAX;
  // SYML
  int NSymLine;
  StuttgartCTRLSymmetryLine* SymLine;
  // START
  bool BROY, FREE, BEGMOM, CNTROL;
  int NStartAtom;
  int NIT, NMIX;
  double WC, BETA, CNVG, CNVGET, EFERMI, VMTZ;
  StuttgartCTRLStartAtom* StartAtom;
  // HARTREE
  bool BEGATOM;
  int LT1, LT2, LT3;
  // PLOT
  int NDELR1, NDELR2, NDELR3, FORMAT;
  double ORIGIN[3], R1[3], R2[3], R3[3];
  double RMIN, RMAX, TMIN, TMAX;
  // CHARGE
  bool LMTODAT, CHARWIN, ELF, ADDCOR, SPINDENS;
  double CHARGE_EMIN, CHARGE_EMAX;
  // FINDES
  int MAXPT, NRXYZ[3];
  double RMINES, RMAXES;
  // SCELL
  bool EQUIV;
  double SCELL_PLAT[9];
  // RHOFIT
  bool FIT;
  int NRhofitAtom;
  int RHOFIT_OUTPUT;
  double RHOFIT_KAPPA2, RHOFIT_KW2, RHOFIT_RMAXS;
  StuttgartCTRLRhofitAtom* RhofitAtom;
  // NMTO
  int NENU, PLOTATO, ORBITAL;
  double RMAXHR;
  double* ENU;  // NENU values (heap)
  bool NMTO_eV, ORTHO;
  // LOCALCS
  char Data_as[32];
  int Number_of_rotated_atoms;
  int* LOCALCS_ATOM;
  int* LOCALCS_L;
  double (*LOCAL_Z)[3];
  double (*LOCAL_X)[3];
  int NLocalcsAtomTokens;  // ATOM tokens met in LOCALCS
};

// Reads the next word (at most 1023 characters, the rest of a longer one dropped) into word
// (1024 bytes) and splits it at its first "=", leaving the stream after it: 1, or EOF.
int fscanfCTRL(FILE* stream, char* word, bool* hadEqual);
// Skips blanks, "=" and new lines; 1 when a blank was skipped, else 0.
int fscanfRemoveEqualSign(FILE* stream);
// The category number 1..24, 0 for no category.
int StuttgartCategoryToIndex(const char* word);
int QStuttgartCategory(const char* word);
// Copies the name of category index (1..24) into name (at least 10 bytes): 0, or "UNDEFINED"
// and 1.
int IndexToStuttgartCategory(unsigned index, char* name);

// Typed value readers; each returns 0, or 1 after its error line.
int StreamReadStuttgartCTRLbool(FILE* stream, unsigned n, bool* values);
int StreamReadStuttgartCTRLint(FILE* stream, unsigned n, int* values);
int StreamReadStuttgartCTRLdouble(FILE* stream, unsigned n, double* values);
// One word into text, a buffer of size bytes (longer words are cut).
int StreamReadStuttgartCTRLchar(FILE* stream, char* text, unsigned size);

// Puts the record into its initial state without freeing anything; always 0.
int InitializeStuttgartCTRL(StuttgartCTRL* ctrl);
// Releases the heap lists and puts the record into its initial state; always 0.
int FreeStuttgartCTRL(StuttgartCTRL* ctrl);
// The readers: the record must own nothing (it is initialised here). 0 for a complete and
// consistent file, 1 otherwise (an unknown first word, a file that does not open, a value
// beyond the record's limits, an inconsistency). *cutToken, when given, receives the token whose
// values the file ends inside (the record then lacks them), else the empty text.
int StreamReadStuttgartCTRL(StuttgartCTRL* ctrl, FILE* stream, std::string* cutToken = nullptr);
int FileReadStuttgartCTRL(StuttgartCTRL* ctrl, const char* path, std::string* cutToken = nullptr);
int ReadStuttgartCTRL(StuttgartCTRL* ctrl);
// The consistency check and the derived site tables (default downfolding, SiteClass,
// SiteAtom, NSiteAtoms); 0 or 1.
int OrderAndCheckStuttgartCTRL(StuttgartCTRL* ctrl);
// Replaces every character from by to; always 0.
int StringReplace(char* text, char from, char to);
// The number of lower (IDXDN_M = 1) orbitals of angular momentum l of site s (0-based).
int StuttgartSiteLowerOrbitals(const StuttgartCTRL& ctrl, int s, int l);
