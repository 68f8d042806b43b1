// StuttgartCTRL: the LMTO control-file reader, its category rules and the consistency check.
#include "interfaces/StuttgartCTRL.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/Failure.h"

namespace {

// The order is part of the contract: a name's position plus one is its category number, so "BZ" at
// position 11 is category 12. The enum below must follow the same order, and the length 24 is
// repeated in StuttgartCategoryToIndex and IndexToStuttgartCategory.
const char* const kCategories[24] = {"HEADER", "VERS",   "IO",     "DIM",    "STRUC",   "OPTIONS",
                                     "CLASS",  "SITE",   "SYMGRP", "SCALE",  "STR",     "BZ",
                                     "EWALD",  "DOS",    "SYML",   "START",  "HARTREE", "PLOT",
                                     "CHARGE", "FINDES", "SCELL",  "RHOFIT", "NMTO",    "LOCALCS"};

// Numbering starts at 1 because StuttgartCategoryToIndex returns 0 for a word that is no category.
enum Category {
  kHeader = 1,
  kVers,
  kIO,
  kDim,
  kStruc,
  kOptions,
  kClass,
  kSite,
  kSymgrp,
  kScale,
  kStr,
  kBZ,
  kEwald,
  kDos,
  kSyml,
  kStart,
  kHartree,
  kPlot,
  kCharge,
  kFindes,
  kScell,
  kRhofit,
  kNmto,
  kLocalcs
};

// Takes the int that fgetc returns, so EOF may be passed and counts as not blank. The loops that
// skip or collect characters test EOF separately for that reason.
bool IsBlank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Appends word and one blank while the text (of size bytes) has room.
void AppendWord(char* text, size_t size, const char* word) {
  // The text must already be terminated, which the zeroing in InitializeStuttgartCTRL gives for a
  // fresh record. The test used + 1 < size keeps the last byte for the terminator, so a word that
  // does not fit is cut.
  size_t used = std::strlen(text);
  for (const char* p = word; *p != '\0' && used + 1 < size; ++p) text[used++] = *p;
  if (used + 1 < size) text[used++] = ' ';
  text[used] = '\0';
}

// Makes room for one more entry of a list (64 at first, 64 more at each multiple of 64) and
// returns the new entry, value-initialised; null when memory runs out (count unchanged).
template <class T>
T* GrowList(T*& list, int& count) {
  // A count of -1 stands for a list not begun yet and is treated as 0, so the first entry turns it
  // into 1.
  const int n = count < 0 ? 0 : count;
  // The capacity is not stored but implied by the count: entries 0, 64 and 128 trigger a
  // reallocation, and the count must therefore change only through this function. Growing may move
  // the list, so a pointer to an earlier entry does not outlive the next call. The entries are
  // moved as raw bytes, so T must be trivially copyable.
  if (n % 64 == 0) {
    void* grown = std::realloc(static_cast<void*>(list), sizeof(T) * static_cast<size_t>(n + 64));
    if (grown == nullptr) {
      Failure(1, "Out of memory while reading CTRL file\n");
      return nullptr;
    }
    // Assigned only after the null test: when realloc fails, the old block is still valid and
    // stays owned by the record.
    list = static_cast<T*>(grown);
  }
  // Memory from realloc is uninitialised, so the entry is set here before any token can be tested
  // against it.
  list[n] = T{};
  count = n + 1;
  return &list[n];
}

// The LMX of the last class named name, -1 when none has one.
int LastClassLMX(const StuttgartCTRL* ctrl, const char* name) {
  // With NClass still at -1 the loop starts at -2 and ends at once, giving -1.
  for (int k = ctrl->NClass - 1; k >= 0; --k)
    if (std::strcmp(ctrl->Class[k].Name, name) == 0) return ctrl->Class[k].LMX;
  return -1;
}

// A simple field of a category: its type ('b', 'i', 'd', 's'), count (or byte size for 's')
// and address.
struct Field {
  // Stays 0 when no field matched; callers test this before they use the other members.
  char type = 0;
  // For 's' this is the whole buffer with its terminator, so 256 leaves room for 255 characters.
  unsigned n = 0;
  // Points into the record itself. The type letter alone decides the cast in ReadField, so the
  // letter has to agree with the declared type of the field.
  void* ptr = nullptr;
};

// Compares the token, case included, with the names of one category and returns the first match.
// The category is needed because names recur with different targets: TOL exists in BZ and EWALD,
// PLAT in STRUC and SCELL.
Field SimpleField(StuttgartCTRL* c, int category, const char* t) {
// Each use expands to a comparison that returns from the function. The cast to void* removes the
// field's type, so the compiler does not notice a wrong letter or a count larger than the array.
#define MERVIX_CTRL_FIELD(name, ty, count, field) \
  if (std::strcmp(t, name) == 0) return Field{ty, count, static_cast<void*>(field)};
  switch (category) {
    // OUTPUT is a string here but an integer in RHOFIT, one more reason why the lookup goes by
    // category.
    case kIO:
      MERVIX_CTRL_FIELD("HELP", 'b', 1, &c->IO_HELP)
      MERVIX_CTRL_FIELD("WKP", 'b', 1, &c->IO_WKP)
      MERVIX_CTRL_FIELD("IACTIV", 'b', 1, &c->IO_IACTIV)
      MERVIX_CTRL_FIELD("VERBOS", 'i', 1, &c->IO_VERBOS)
      MERVIX_CTRL_FIELD("ERRTOL", 'i', 1, &c->IO_ERRTOL)
      MERVIX_CTRL_FIELD("OUTPUT", 's', 256, c->IO_OUTPUT)
      MERVIX_CTRL_FIELD("ERR", 's', 256, c->IO_ERR)
      break;
    case kDim:
      MERVIX_CTRL_FIELD("NBAS", 'i', 1, &c->DIM_NBAS)
      MERVIX_CTRL_FIELD("NCLASS", 'i', 1, &c->DIM_NCLASS)
      MERVIX_CTRL_FIELD("NL", 'i', 1, &c->DIM_NL)
      MERVIX_CTRL_FIELD("LDIM", 'i', 1, &c->DIM_LDIM)
      MERVIX_CTRL_FIELD("IDIM", 'i', 1, &c->DIM_IDIM)
      MERVIX_CTRL_FIELD("NSYMOP", 'i', 1, &c->DIM_NSYMOP)
      MERVIX_CTRL_FIELD("NKP", 'i', 1, &c->DIM_NKP)
      break;
    case kStruc:
      MERVIX_CTRL_FIELD("ALAT", 'd', 1, &c->ALAT)
      MERVIX_CTRL_FIELD("PLAT", 'd', 9, c->PLAT)
      MERVIX_CTRL_FIELD("FIXLAT", 'b', 1, &c->FIXLAT)
      break;
    // Q is given 16 bytes and so keeps at most 15 characters. CHARGE is also the name of a
    // category; StreamReadStuttgartCTRL tells the two apart by the "=" that directly follows the
    // token.
    case kOptions:
      MERVIX_CTRL_FIELD("REL", 'b', 1, &c->OPT_REL)
      MERVIX_CTRL_FIELD("CCOR", 'b', 1, &c->OPT_CCOR)
      MERVIX_CTRL_FIELD("NONLOC", 'b', 1, &c->OPT_NONLOC)
      MERVIX_CTRL_FIELD("CORDRD", 'b', 1, &c->OPT_CORDRD)
      MERVIX_CTRL_FIELD("CARTESIAN", 'b', 1, &c->OPT_CARTESIAN)
      MERVIX_CTRL_FIELD("CHARGE", 'b', 1, &c->OPT_CHARGE)
      MERVIX_CTRL_FIELD("FATBAND", 'b', 1, &c->OPT_FATBAND)
      MERVIX_CTRL_FIELD("AFM", 'b', 1, &c->OPT_AFM)
      MERVIX_CTRL_FIELD("FS", 'b', 1, &c->OPT_FS)
      MERVIX_CTRL_FIELD("OVLCOR", 'b', 1, &c->OPT_OVLCOR)
      MERVIX_CTRL_FIELD("WRIBAS", 'b', 1, &c->OPT_WRIBAS)
      MERVIX_CTRL_FIELD("SEWALD", 'b', 1, &c->OPT_SEWALD)
      MERVIX_CTRL_FIELD("LOCALCS", 'b', 1, &c->OPT_LOCALCS)
      MERVIX_CTRL_FIELD("NRXC", 'i', 1, &c->OPT_NRXC)
      MERVIX_CTRL_FIELD("NITATOM", 'i', 1, &c->OPT_NITATOM)
      MERVIX_CTRL_FIELD("NSPIN", 'i', 1, &c->OPT_NSPIN)
      MERVIX_CTRL_FIELD("NRMIX", 'i', 1, &c->OPT_NRMIX)
      MERVIX_CTRL_FIELD("Q", 's', 16, c->OPT_Q)
      break;
    // NGEN and GENGRP are missing here because SymgrpToken handles them itself: the first gives
    // the number of strings the second reads.
    case kSymgrp:
      MERVIX_CTRL_FIELD("USESYM", 'b', 1, &c->USESYM)
      MERVIX_CTRL_FIELD("IORIGIN", 'i', 1, &c->IORIGIN)
      MERVIX_CTRL_FIELD("SPCGRP", 's', 64, c->SPCGRP)
      break;
    case kScale:
      MERVIX_CTRL_FIELD("SCLWSR", 'b', 1, &c->SCLWSR)
      MERVIX_CTRL_FIELD("FACVOL", 'd', 1, &c->FACVOL)
      MERVIX_CTRL_FIELD("OMMAX1", 'd', 3, c->OMMAX1)
      MERVIX_CTRL_FIELD("OMMAX2", 'd', 3, c->OMMAX2)
      MERVIX_CTRL_FIELD("GAMMA", 'd', 1, &c->SCALE_GAMMA)
      break;
    // StrToken asks this table before it looks at ATOM and SIGMA, so a name added here hides a
    // token of that name there.
    case kStr:
      MERVIX_CTRL_FIELD("DOWATS", 'b', 1, &c->DOWATS)
      MERVIX_CTRL_FIELD("DONALP", 'b', 1, &c->DONALP)
      MERVIX_CTRL_FIELD("NOCALC", 'b', 1, &c->NOCALC)
      MERVIX_CTRL_FIELD("IALPHA", 'i', 1, &c->IALPHA)
      MERVIX_CTRL_FIELD("LMAXW", 'i', 1, &c->LMAXW)
      MERVIX_CTRL_FIELD("NDIMIN", 'i', 1, &c->NDIMIN)
      MERVIX_CTRL_FIELD("NTRANS", 'i', 1, &c->NTRANS)
      MERVIX_CTRL_FIELD("LDN", 'i', 1, &c->LDN)
      MERVIX_CTRL_FIELD("MDN", 'i', 1, &c->MDN)
      MERVIX_CTRL_FIELD("JBASDN", 'i', 1, &c->JBASDN)
      MERVIX_CTRL_FIELD("KAPPA2", 'd', 1, &c->STR_KAPPA2)
      MERVIX_CTRL_FIELD("KW**2", 'd', 1, &c->STR_KW2)
      MERVIX_CTRL_FIELD("ADOT", 'd', 1, &c->ADOT)
      MERVIX_CTRL_FIELD("DELTR", 'd', 1, &c->DELTR)
      MERVIX_CTRL_FIELD("RMAXS", 'd', 1, &c->STR_RMAXS)
      MERVIX_CTRL_FIELD("EPS", 'd', 1, &c->EPS)
      break;
    case kBZ:
      MERVIX_CTRL_FIELD("TETRA", 'b', 1, &c->TETRA)
      MERVIX_CTRL_FIELD("METAL", 'b', 1, &c->METAL)
      MERVIX_CTRL_FIELD("NKABC", 'i', 3, c->NKABC)
      MERVIX_CTRL_FIELD("MAXKP", 'i', 1, &c->MAXKP)
      MERVIX_CTRL_FIELD("N", 'i', 1, &c->BZ_N)
      MERVIX_CTRL_FIELD("RANGE", 'i', 1, &c->RANGE)
      MERVIX_CTRL_FIELD("NPTS", 'i', 1, &c->NPTS)
      MERVIX_CTRL_FIELD("W", 'd', 1, &c->BZ_W)
      MERVIX_CTRL_FIELD("TOL", 'd', 1, &c->BZ_TOL)
      break;
    case kEwald:
      MERVIX_CTRL_FIELD("NKDMX", 'i', 1, &c->NKDMX)
      MERVIX_CTRL_FIELD("AS", 'd', 1, &c->EWALD_AS)
      MERVIX_CTRL_FIELD("TOL", 'd', 1, &c->EWALD_TOL)
      break;
    case kDos:
      MERVIX_CTRL_FIELD("NOPTS", 'i', 1, &c->NOPTS)
      MERVIX_CTRL_FIELD("EMIN", 'd', 1, &c->DOS_EMIN)
      MERVIX_CTRL_FIELD("EMAX", 'd', 1, &c->DOS_EMAX)
      break;
    // StartToken looks here first, so these names must stay distinct from its per-atom tokens such
    // as P, Q and c.
    case kStart:
      MERVIX_CTRL_FIELD("BROY", 'b', 1, &c->BROY)
      MERVIX_CTRL_FIELD("FREE", 'b', 1, &c->FREE)
      MERVIX_CTRL_FIELD("BEGMOM", 'b', 1, &c->BEGMOM)
      MERVIX_CTRL_FIELD("CNTROL", 'b', 1, &c->CNTROL)
      MERVIX_CTRL_FIELD("NIT", 'i', 1, &c->NIT)
      MERVIX_CTRL_FIELD("NMIX", 'i', 1, &c->NMIX)
      MERVIX_CTRL_FIELD("WC", 'd', 1, &c->WC)
      MERVIX_CTRL_FIELD("BETA", 'd', 1, &c->BETA)
      MERVIX_CTRL_FIELD("CNVG", 'd', 1, &c->CNVG)
      MERVIX_CTRL_FIELD("CNVGET", 'd', 1, &c->CNVGET)
      MERVIX_CTRL_FIELD("EFERMI", 'd', 1, &c->EFERMI)
      MERVIX_CTRL_FIELD("VMTZ", 'd', 1, &c->VMTZ)
      break;
    case kHartree:
      MERVIX_CTRL_FIELD("BEGATOM", 'b', 1, &c->BEGATOM)
      MERVIX_CTRL_FIELD("LT1", 'i', 1, &c->LT1)
      MERVIX_CTRL_FIELD("LT2", 'i', 1, &c->LT2)
      MERVIX_CTRL_FIELD("LT3", 'i', 1, &c->LT3)
      break;
    case kPlot:
      MERVIX_CTRL_FIELD("NDELR1", 'i', 1, &c->NDELR1)
      MERVIX_CTRL_FIELD("NDELR2", 'i', 1, &c->NDELR2)
      MERVIX_CTRL_FIELD("NDELR3", 'i', 1, &c->NDELR3)
      MERVIX_CTRL_FIELD("FORMAT", 'i', 1, &c->FORMAT)
      MERVIX_CTRL_FIELD("ORIGIN", 'd', 3, c->ORIGIN)
      MERVIX_CTRL_FIELD("R1", 'd', 3, c->R1)
      MERVIX_CTRL_FIELD("R2", 'd', 3, c->R2)
      MERVIX_CTRL_FIELD("R3", 'd', 3, c->R3)
      MERVIX_CTRL_FIELD("RMIN", 'd', 1, &c->RMIN)
      MERVIX_CTRL_FIELD("RMAX", 'd', 1, &c->RMAX)
      MERVIX_CTRL_FIELD("TMIN", 'd', 1, &c->TMIN)
      MERVIX_CTRL_FIELD("TMAX", 'd', 1, &c->TMAX)
      break;
    case kCharge:
      MERVIX_CTRL_FIELD("LMTODAT", 'b', 1, &c->LMTODAT)
      MERVIX_CTRL_FIELD("CHARWIN", 'b', 1, &c->CHARWIN)
      MERVIX_CTRL_FIELD("ELF", 'b', 1, &c->ELF)
      MERVIX_CTRL_FIELD("ADDCOR", 'b', 1, &c->ADDCOR)
      MERVIX_CTRL_FIELD("SPINDENS", 'b', 1, &c->SPINDENS)
      MERVIX_CTRL_FIELD("EMIN", 'd', 1, &c->CHARGE_EMIN)
      MERVIX_CTRL_FIELD("EMAX", 'd', 1, &c->CHARGE_EMAX)
      break;
    case kFindes:
      MERVIX_CTRL_FIELD("MAXPT", 'i', 1, &c->MAXPT)
      MERVIX_CTRL_FIELD("NRXYZ", 'i', 3, c->NRXYZ)
      MERVIX_CTRL_FIELD("RMINES", 'd', 1, &c->RMINES)
      MERVIX_CTRL_FIELD("RMAXES", 'd', 1, &c->RMAXES)
      break;
    // PLAT goes to SCELL_PLAT, which keeps the STRUC lattice in PLAT untouched.
    case kScell:
      MERVIX_CTRL_FIELD("EQUIV", 'b', 1, &c->EQUIV)
      MERVIX_CTRL_FIELD("PLAT", 'd', 9, c->SCELL_PLAT)
      break;
    case kRhofit:
      MERVIX_CTRL_FIELD("FIT", 'b', 1, &c->FIT)
      MERVIX_CTRL_FIELD("OUTPUT", 'i', 1, &c->RHOFIT_OUTPUT)
      MERVIX_CTRL_FIELD("KAPPA2", 'd', 1, &c->RHOFIT_KAPPA2)
      MERVIX_CTRL_FIELD("KW**2", 'd', 1, &c->RHOFIT_KW2)
      MERVIX_CTRL_FIELD("RMAXS", 'd', 1, &c->RHOFIT_RMAXS)
      break;
    // NENU and ENU are left to NmtoToken, since ENU has a length known only at run time. The
    // spelling eV must match exactly.
    case kNmto:
      MERVIX_CTRL_FIELD("PLOTATO", 'i', 1, &c->PLOTATO)
      MERVIX_CTRL_FIELD("ORBITAL", 'i', 1, &c->ORBITAL)
      MERVIX_CTRL_FIELD("RMAXHR", 'd', 1, &c->RMAXHR)
      MERVIX_CTRL_FIELD("eV", 'b', 1, &c->NMTO_eV)
      MERVIX_CTRL_FIELD("ORTHO", 'b', 1, &c->ORTHO)
      break;
    case kLocalcs:
      MERVIX_CTRL_FIELD("Data_as", 's', 32, c->Data_as)
      break;
    // HEADER, VERS, CLASS, SITE and SYML have no simple fields and end here with no match.
    default:
      break;
  }
#undef MERVIX_CTRL_FIELD
  return Field{};
}

// Hands the field to the reader for its type. A reader reports its own failure, and the caller
// then goes on with the next token.
void ReadField(FILE* stream, const Field& f) {
  switch (f.type) {
    case 'b':
      StreamReadStuttgartCTRLbool(stream, f.n, static_cast<bool*>(f.ptr));
      break;
    case 'i':
      StreamReadStuttgartCTRLint(stream, f.n, static_cast<int*>(f.ptr));
      break;
    case 'd':
      StreamReadStuttgartCTRLdouble(stream, f.n, static_cast<double*>(f.ptr));
      break;
    // Takes 's', but also any other letter, so a Field of type 0 with its null address must be
    // filtered out by the caller.
    default:
      StreamReadStuttgartCTRLchar(stream, static_cast<char*>(f.ptr), f.n);
      break;
  }
}

// Reports the token and consumes nothing more. The value after it therefore comes back as a token
// of its own: in DIM, "FOO=3" gives one message for FOO and another for 3.
void Undefined(int category, const char* token) {
  // Large enough for the longest result of IndexToStuttgartCategory, "UNDEFINED", which needs 10
  // bytes.
  char name[16];
  IndexToStuttgartCategory(static_cast<unsigned>(category), name);
  Failure(0, "In Category %s undefined token %s\n", name, token);
}

// A count or angular momentum read from the file that the record cannot hold: refused with a
// line naming the token; the read then ends with 1.
bool RefuseValue(const char* token, int value, int low, int high, bool* failed) {
  // Both limits are allowed values. The result is true when the value was refused, not when it was
  // accepted.
  if (value >= low && value <= high) return false;
  Failure(0, "Error in CTRL file: %s=%i is outside %i .. %i, value ignored\n", token, value, low, high);
  *failed = true;
  return true;
}

// Reads one int for a token whose value must lie in low..high; 1 when it was stored.
bool ReadCheckedInt(FILE* stream, const char* token, int low, int high, int* target, bool* failed) {
  // Read into a local first, so that *target keeps its earlier value when the number is unreadable
  // or out of range.
  int value = 0;
  if (StreamReadStuttgartCTRLint(stream, 1, &value) != 0) return false;
  if (RefuseValue(token, value, low, high, failed)) return false;
  *target = value;
  return true;
}

// ATOM opens a new class and later tokens fill the last one opened. LMX has to come before IDXDN
// and IDMOD because it determines how many numbers they take.
void ClassToken(StuttgartCTRL* c, FILE* s, const char* t, bool* failed) {
  if (std::strcmp(t, "ATOM") == 0) {
    StuttgartCTRLClass* k = GrowList(c->Class, c->NClass);
    if (k == nullptr) {
      *failed = true;
      return;
    }
    StreamReadStuttgartCTRLchar(s, k->Name, sizeof k->Name);
    return;
  }
  // Covers both -1 (no ATOM yet) and 0; indexing with NClass - 1 below needs at least one entry.
  if (c->NClass < 1) {
    Failure(0, "In Category CLASS encoutered token %s before token ATOM\n", t);
    return;
  }
  StuttgartCTRLClass& k = c->Class[c->NClass - 1];
  if (std::strcmp(t, "NEWNAM") == 0) {
    StreamReadStuttgartCTRLbool(s, 1, &k.NEWNAM);
  } else if (std::strcmp(t, "Z") == 0) {
    StreamReadStuttgartCTRLint(s, 1, &k.Z);
  } else if (std::strcmp(t, "R") == 0) {
    StreamReadStuttgartCTRLdouble(s, 1, &k.R);
  } else if (std::strcmp(t, "LMX") == 0) {
    // The range 0 to 3 bounds later reads: LMX + 1 is at most 4 values per class, and (LMX + 1)
    // squared at most 16 per site.
    ReadCheckedInt(s, "LMX", 0, 3, &k.LMX, failed);
  } else if (std::strcmp(t, "CONF") == 0) {
    // CONF takes four numbers whatever LMX is, so it may stand before LMX.
    StreamReadStuttgartCTRLint(s, 4, k.CONF);
  } else if (std::strcmp(t, "IDXDN") == 0 || std::strcmp(t, "IDMOD") == 0) {
    if (k.LMX < 0) {
      Failure(0, "In Category CLASS encoutered token %s for atom %s (%i) before token LMX was found\n", t,
              k.Name, c->NClass);
      return;
    }
    // The third letter separates the two names, 'X' in IDXDN and 'M' in IDMOD. One number is read
    // for each l from 0 to LMX, so LMX=2 reads three.
    StreamReadStuttgartCTRLint(s, static_cast<unsigned>(k.LMX + 1), t[2] == 'X' ? k.IDXDN : k.IDMOD);
  } else {
    Undefined(kClass, t);
  }
}

// Works like ClassToken, with ATOM opening a site. IDXDN_M depends on the LMX of the class with
// the site's name, so CLASS must come before SITE in a file that uses it.
void SiteToken(StuttgartCTRL* c, FILE* s, const char* t, bool* failed) {
  if (std::strcmp(t, "ATOM") == 0) {
    StuttgartCTRLSite* site = GrowList(c->Site, c->NSite);
    if (site == nullptr) {
      *failed = true;
      return;
    }
    StreamReadStuttgartCTRLchar(s, site->Name, sizeof site->Name);
    return;
  }
  if (c->NSite < 1) {
    Failure(0, "In Category SITE encoutered token %s before token ATOM\n", t);
    return;
  }
  StuttgartCTRLSite& site = c->Site[c->NSite - 1];
  if (std::strcmp(t, "POS") == 0) {
    StreamReadStuttgartCTRLdouble(s, 3, site.POS);
  } else if (std::strcmp(t, "X") == 0) {
    StreamReadStuttgartCTRLdouble(s, 3, site.X);
  } else if (std::strcmp(t, "IDXDN_M") == 0) {
    const int lmx = LastClassLMX(c, site.Name);
    if (lmx < 0) {
      Failure(
          0,
          "Found token IDXDN_M in Category SITE for ATOM %s, but have not found the token LMX in the CLASS "
          "of this ATOM\n",
          site.Name);
      return;
    }
    // LMX is stored only within 0 to 3, but the count below grows with its square, so the limit is
    // tested again before the array is written.
    if (lmx > 3) {
      Failure(0, "No clue how I got here LMXnow=%i\n", lmx);
      return;
    }
    // The sum of 2l + 1 for l up to lmx is (lmx + 1) squared: lmx = 2 reads 1 + 3 + 5 = 9 numbers.
    // The values of one l start at index l * l, the layout that OrderAndCheckStuttgartCTRL and
    // StuttgartSiteLowerOrbitals rely on.
    StreamReadStuttgartCTRLint(s, static_cast<unsigned>((lmx + 1) * (lmx + 1)), site.IDXDN_M);
  } else {
    Undefined(kSite, t);
  }
}

void SymgrpToken(StuttgartCTRL* c, FILE* s, const char* t, bool* failed) {
  if (std::strcmp(t, "NGEN") == 0) {
    // The upper limit bounds the index into GENGRP in the loop below.
    ReadCheckedInt(s, "NGEN", 0, 64, &c->NGEN, failed);
  } else if (std::strcmp(t, "GENGRP") == 0) {
    // -1 means that NGEN has not been read. An NGEN of 0 passes and reads no generator.
    if (c->NGEN == -1) {
      Failure(0, "in category SYMGRP tried to read token GENGRP before token NGEN\n");
      return;
    }
    // Generators are words separated by white space; since line ends are skipped too, the list may
    // run over several lines.
    for (int i = 0; i < c->NGEN; ++i) {
      fscanfRemoveEqualSign(s);
      StreamReadStuttgartCTRLchar(s, c->GENGRP[i], sizeof c->GENGRP[i]);
    }
  } else {
    const Field f = SimpleField(c, kSymgrp, t);
    if (f.type == 0)
      Undefined(kSymgrp, t);
    else
      ReadField(s, f);
  }
}

// Simple fields are tried first and do not touch the atom list, so they may stand before, between
// or after the ATOM entries.
void StrToken(StuttgartCTRL* c, FILE* s, const char* t, bool* failed) {
  const Field f = SimpleField(c, kStr, t);
  if (f.type != 0) {
    ReadField(s, f);
  } else if (std::strcmp(t, "ATOM") == 0) {
    StuttgartCTRLStrAtom* a = GrowList(c->StrAtom, c->NStrAtom);
    if (a == nullptr) {
      *failed = true;
      return;
    }
    StreamReadStuttgartCTRLchar(s, a->Name, sizeof a->Name);
  } else if (c->NStrAtom < 1) {
    Failure(0, "In Category STR encoutered token %s before token ATOM\n", t);
  } else if (std::strcmp(t, "SIGMA") == 0) {
    StuttgartCTRLStrAtom& a = c->StrAtom[c->NStrAtom - 1];
    // The number of SIGMA values comes from the CLASS entry of the same name, so CLASS must
    // already have been read.
    const int lmx = LastClassLMX(c, a.Name);
    if (lmx < 0) {
      Failure(
          0,
          "Found token SIGMA in Category STR for ATOM %s, but have not found the token LMX in the CLASS of "
          "this ATOM\n",
          a.Name);
      return;
    }
    // One value per l: a class with LMX=2 takes three.
    StreamReadStuttgartCTRLdouble(s, static_cast<unsigned>(lmx + 1), a.SIGMA);
  } else {
    Undefined(kStr, t);
  }
}

// Lines have no ATOM token; NQ opens a new one, and Q1, Q2, LAB1 and LAB2 go to the line opened
// last.
void SymlToken(StuttgartCTRL* c, FILE* s, const char* t, bool* failed) {
  if (std::strcmp(t, "NQ") == 0) {
    StuttgartCTRLSymmetryLine* line = GrowList(c->SymLine, c->NSymLine);
    if (line == nullptr) {
      *failed = true;
      return;
    }
    StreamReadStuttgartCTRLint(s, 1, &line->NQ);
    return;
  }
  // Tokens before the first NQ are dropped without a message. Their values return as tokens and
  // are dropped the same way.
  if (c->NSymLine < 1) return;
  StuttgartCTRLSymmetryLine& line = c->SymLine[c->NSymLine - 1];
  if (std::strcmp(t, "Q1") == 0)
    StreamReadStuttgartCTRLdouble(s, 3, line.Q1);
  else if (std::strcmp(t, "Q2") == 0)
    StreamReadStuttgartCTRLdouble(s, 3, line.Q2);
  else if (std::strcmp(t, "LAB1") == 0)
    StreamReadStuttgartCTRLchar(s, line.LAB1, sizeof line.LAB1);
  else if (std::strcmp(t, "LAB2") == 0)
    StreamReadStuttgartCTRLchar(s, line.LAB2, sizeof line.LAB2);
  else
    Undefined(kSyml, t);
}

// Simple fields come first, then ATOM, then the arrays of the atom opened last. The length of
// those arrays follows from the LMX of the class with the atom's name, so CLASS must precede them.
void StartToken(StuttgartCTRL* c, FILE* s, const char* t, bool* failed) {
  const Field f = SimpleField(c, kStart, t);
  if (f.type != 0) {
    ReadField(s, f);
    return;
  }
  if (std::strcmp(t, "ATOM") == 0) {
    StuttgartCTRLStartAtom* a = GrowList(c->StartAtom, c->NStartAtom);
    if (a == nullptr) {
      *failed = true;
      return;
    }
    StreamReadStuttgartCTRLchar(s, a->Name, sizeof a->Name);
    return;
  }
  if (c->NStartAtom < 1) {
    Failure(0, "In Category START encoutered token %s before token ATOM\n", t);
    return;
  }
  StuttgartCTRLStartAtom& a = c->StartAtom[c->NStartAtom - 1];
  // The chain below picks only the target and its factor, so that the LMX lookup and the read are
  // written once. Case matters: P and p are different arrays.
  double* target = nullptr;
  // Numbers per l: three for Q, one for the others. With LMX=2, Q reads 9 numbers and P reads 3.
  unsigned factor = 1;
  if (std::strcmp(t, "P") == 0)
    target = a.P;
  else if (std::strcmp(t, "Q") == 0)
    target = a.Q, factor = 3;
  else if (std::strcmp(t, "enu") == 0)
    target = a.enu;
  else if (std::strcmp(t, "c") == 0)
    target = a.c;
  else if (std::strcmp(t, "sqrdel") == 0)
    target = a.sqrdel;
  else if (std::strcmp(t, "p") == 0)
    target = a.p;
  else if (std::strcmp(t, "gamma") == 0)
    target = a.gamma;
  // A name outside the list is passed over without a message, unlike in the categories that call
  // Undefined.
  if (target == nullptr) return;
  const int w = LastClassLMX(c, a.Name);
  if (w < 0) {
    Failure(0, "In Category %s undefined token %s or\n", "START", t);
    Failure(0,
            "Found token %s in Category START for ATOM %s, but have not found the token LMX in the CLASS of "
            "this ATOM\n",
            t, a.Name);
    return;
  }
  StreamReadStuttgartCTRLdouble(s, factor * static_cast<unsigned>(w + 1), target);
}

// Unlike STR and START, this category brings its own limit LMXRHO for each atom, so SIGMA does not
// depend on CLASS but must follow LMXRHO.
void RhofitToken(StuttgartCTRL* c, FILE* s, const char* t, bool* failed) {
  const Field f = SimpleField(c, kRhofit, t);
  if (f.type != 0) {
    ReadField(s, f);
  } else if (std::strcmp(t, "ATOM") == 0) {
    StuttgartCTRLRhofitAtom* a = GrowList(c->RhofitAtom, c->NRhofitAtom);
    if (a == nullptr) {
      *failed = true;
      return;
    }
    // 0 is a valid LMXRHO, so -1 marks the value as not read yet; SIGMA tests for it.
    a->LMXRHO = -1;
    StreamReadStuttgartCTRLchar(s, a->Name, sizeof a->Name);
  } else if (c->NRhofitAtom < 1) {
    Failure(0, "In Category RHOFIT encoutered token %s before token ATOM\n", t);
  } else if (std::strcmp(t, "LMXRHO") == 0) {
    ReadCheckedInt(s, "LMXRHO", 0, 3, &c->RhofitAtom[c->NRhofitAtom - 1].LMXRHO, failed);
  } else if (std::strcmp(t, "SIGMA") == 0) {
    StuttgartCTRLRhofitAtom& a = c->RhofitAtom[c->NRhofitAtom - 1];
    if (a.LMXRHO < 0) {
      Failure(0, "In Category RHOFIT encoutered token SIGMA for atom %s (%i) before token LMXRHO was found\n",
              a.Name, c->NRhofitAtom);
      return;
    }
    // LMXRHO lies in 0 to 3 once stored, so between one and four values are read.
    StreamReadStuttgartCTRLdouble(s, static_cast<unsigned>(a.LMXRHO + 1), a.SIGMA);
  } else {
    Undefined(kRhofit, t);
  }
}

// NENU allocates the list and ENU fills it, so NENU must come first. NENU and ENU are changed
// together: a non-negative NENU means that ENU holds at least that many numbers.
void NmtoToken(StuttgartCTRL* c, FILE* s, const char* t, bool* failed) {
  if (std::strcmp(t, "NENU") == 0) {
    int n = 0;
    // Returning before the free leaves an earlier list and its count intact when the new number is
    // refused. The limit of 1048576 also bounds the allocation.
    if (!ReadCheckedInt(s, "NENU", 0, 1 << 20, &n, failed)) return;
    // A repeated NENU replaces the earlier list; for the first one the pointer is null, which free
    // accepts.
    std::free(c->ENU);
    // At least one element is requested, so a null result means lack of memory even for NENU=0.
    // Zero filling gives a defined value to energies that the file leaves out.
    c->ENU = static_cast<double*>(std::calloc(n > 0 ? static_cast<size_t>(n) : 1, sizeof(double)));
    if (c->ENU == nullptr) {
      Failure(0, "Out of memory while reading CTRL file\n");
      // Back to "not set", so that a later ENU is refused instead of written through the null
      // pointer.
      c->NENU = -1;
      *failed = true;
      return;
    }
    c->NENU = n;
  } else if (std::strcmp(t, "ENU") == 0) {
    if (c->NENU < 0) {
      Failure(0, "Encountered token ENU in NMTO but have not set NENU\n");
      return;
    }
    StreamReadStuttgartCTRLdouble(s, static_cast<unsigned>(c->NENU), c->ENU);
  } else {
    const Field f = SimpleField(c, kNmto, t);
    if (f.type == 0)
      Undefined(kNmto, t);
    else
      ReadField(s, f);
  }
}

// Clears the pointers as well, so it may be called again on the same record. The count
// Number_of_rotated_atoms is left for the caller to adjust.
void FreeLocalcs(StuttgartCTRL* c) {
  std::free(c->LOCALCS_ATOM);
  std::free(c->LOCALCS_L);
  std::free(c->LOCAL_Z);
  std::free(c->LOCAL_X);
  c->LOCALCS_ATOM = nullptr;
  c->LOCALCS_L = nullptr;
  c->LOCAL_Z = nullptr;
  c->LOCAL_X = nullptr;
}

// Number_of_rotated_atoms allocates four parallel arrays; after it, ATOM moves on to the next
// index and L, LOCAL_Z and LOCAL_X fill that index.
void LocalcsToken(StuttgartCTRL* c, FILE* s, const char* t, bool* failed) {
  if (std::strcmp(t, "Number_of_rotated_atoms") == 0) {
    int n = 0;
    if (!ReadCheckedInt(s, "Number_of_rotated_atoms", 0, 1 << 20, &n, failed)) return;
    FreeLocalcs(c);
    const size_t m = n > 0 ? static_cast<size_t>(n) : 1;
    c->LOCALCS_ATOM = static_cast<int*>(std::calloc(m, sizeof(int)));
    c->LOCALCS_L = static_cast<int*>(std::calloc(m, sizeof(int)));
    c->LOCAL_Z = static_cast<double(*)[3]>(std::calloc(m, sizeof(double[3])));
    c->LOCAL_X = static_cast<double(*)[3]>(std::calloc(m, sizeof(double[3])));
    // The four arrays stand or fall together: if one allocation fails, all are released and the
    // count returns to -1.
    if (c->LOCALCS_ATOM == nullptr || c->LOCALCS_L == nullptr || c->LOCAL_Z == nullptr ||
        c->LOCAL_X == nullptr) {
      FreeLocalcs(c);
      Failure(0, "Out of memory while reading CTRL file\n");
      c->Number_of_rotated_atoms = -1;
      *failed = true;
      return;
    }
    c->Number_of_rotated_atoms = n;
    // New arrays are filled from index 0 again, so the count of ATOM tokens restarts with them.
    c->NLocalcsAtomTokens = 0;
    return;
  }
  // Index of the atom that the last ATOM token opened, -1 before the first.
  const int current = c->NLocalcsAtomTokens - 1;
  // False before the first ATOM and after a surplus one. With two rotated atoms, a third ATOM
  // gives current = 2, so its L and axes are not stored.
  const bool inRange = current >= 0 && current < c->Number_of_rotated_atoms;
  if (std::strcmp(t, "ATOM") == 0) {
    // Counted even when the token is neglected below; otherwise the L that follows would overwrite
    // the last valid atom. Before Number_of_rotated_atoms is read the limit is -1, so the very
    // first ATOM is neglected too.
    ++c->NLocalcsAtomTokens;
    if (c->NLocalcsAtomTokens > c->Number_of_rotated_atoms) {
      Failure(0, "Encountered token ATOM in LOCALCS for the %d time\n", c->NLocalcsAtomTokens);
      Failure(0, "But Number_of_rotated_atoms is %d, so token is neglected\n", c->Number_of_rotated_atoms);
      return;
    }
    StreamReadStuttgartCTRLint(s, 1, &c->LOCALCS_ATOM[c->NLocalcsAtomTokens - 1]);
  } else if (std::strcmp(t, "L") == 0) {
    if (inRange) StreamReadStuttgartCTRLint(s, 1, &c->LOCALCS_L[current]);
  } else if (std::strcmp(t, "LOCAL_Z") == 0) {
    if (inRange) StreamReadStuttgartCTRLdouble(s, 3, c->LOCAL_Z[current]);
  } else if (std::strcmp(t, "LOCAL_X") == 0) {
    if (inRange) StreamReadStuttgartCTRLdouble(s, 3, c->LOCAL_X[current]);
  } else {
    const Field f = SimpleField(c, kLocalcs, t);
    if (f.type == 0)
      Undefined(kLocalcs, t);
    else
      ReadField(s, f);
  }
}

// Categories with lists, free text or dependent lengths have their own handler; the others are
// plain tables served by SimpleField. A handler reads the token's values from the stream, which
// leaves it at the next token.
void HandleToken(StuttgartCTRL* c, FILE* s, int category, const char* t, bool* failed) {
  switch (category) {
    case kHeader:
      // Free text: its words arrive one by one and are joined with single blanks, so the original
      // spacing and any "=" are lost.
      AppendWord(c->Header, sizeof c->Header, t);
      return;
    case kVers:
      AppendWord(c->Version, sizeof c->Version, t);
      return;
    case kClass:
      ClassToken(c, s, t, failed);
      return;
    case kSite:
      SiteToken(c, s, t, failed);
      return;
    case kSymgrp:
      SymgrpToken(c, s, t, failed);
      return;
    case kStr:
      StrToken(c, s, t, failed);
      return;
    case kSyml:
      SymlToken(c, s, t, failed);
      return;
    case kStart:
      StartToken(c, s, t, failed);
      return;
    case kRhofit:
      RhofitToken(c, s, t, failed);
      return;
    case kNmto:
      NmtoToken(c, s, t, failed);
      return;
    case kLocalcs:
      LocalcsToken(c, s, t, failed);
      return;
    default: {
      const Field f = SimpleField(c, category, t);
      if (f.type == 0)
        Undefined(category, t);
      else
        ReadField(s, f);
    }
  }
}

}  // namespace

// Reads the next word, up to white space or "=", into a buffer that must hold 1024 bytes. Returns
// 1, or EOF with an empty word when nothing but blanks remains. *hadEqual tells whether "="
// directly followed the word: "NL=3" gives "NL" with true, "NL =3" gives "NL" with false.
int fscanfCTRL(FILE* stream, char* word, bool* hadEqual) {
  *hadEqual = false;
  int ch = std::fgetc(stream);
  while (ch != EOF && IsBlank(ch)) ch = std::fgetc(stream);
  if (ch == EOF) {
    word[0] = '\0';
    return EOF;
  }
  size_t n = 0;
  while (ch != EOF && !IsBlank(ch)) {
    if (ch == '=') {
      *hadEqual = true;
      break;
    }
    // Characters beyond 1023 are read but dropped, so a long word is cut rather than split in two.
    if (n < 1023) word[n++] = static_cast<char>(ch);
    ch = std::fgetc(stream);
  }
  // The blank that ended the word goes back to the stream, while an "=" stays consumed.
  if (ch != EOF && ch != '=') std::ungetc(ch, stream);
  word[n] = '\0';
  return 1;
}

// Skips blanks, line ends and "=" in any mixture, so a value may stand after "= " or on the next
// line. The first other character is pushed back. The result is 1 when a space or tab was among
// those skipped.
int fscanfRemoveEqualSign(FILE* stream) {
  int blank = 0;
  int ch = std::fgetc(stream);
  while (ch == ' ' || ch == '\t' || ch == '=' || ch == '\n' || ch == '\r') {
    if (ch == ' ' || ch == '\t') blank = 1;
    ch = std::fgetc(stream);
  }
  if (ch != EOF) std::ungetc(ch, stream);
  return blank;
}

// Needs an exact match, case included; 0 means that the word is no category.
int StuttgartCategoryToIndex(const char* word) {
  for (int i = 0; i < 24; ++i)
    if (std::strcmp(word, kCategories[i]) == 0) return i + 1;
  return 0;
}

int QStuttgartCategory(const char* word) {
  return StuttgartCategoryToIndex(word);
}

// The buffer name must hold at least 10 bytes, the size of "UNDEFINED" with its terminator. The
// index counts from 1, hence the - 1 below.
int IndexToStuttgartCategory(unsigned index, char* name) {
  if (index < 1 || index > 24) {
    std::strcpy(name, "UNDEFINED");
    return 1;
  }
  std::strcpy(name, kCategories[index - 1]);
  return 0;
}

namespace {
// Set by the value readers when the file ends before the values they were asked for.
thread_local bool tValuesCutShort = false;
}  // namespace

// One character is taken per value, and blanks between values are optional. A character other than
// T or F is reported and consumed, its value stays as it was, and the loop goes on.
int StreamReadStuttgartCTRLbool(FILE* stream, unsigned n, bool* values) {
  for (unsigned i = 0; i < n; ++i) {
    fscanfRemoveEqualSign(stream);
    const int ch = std::fgetc(stream);
    if (ch == EOF) {
      tValuesCutShort = true;
      return Failure(1, "Error while reading boolean from CTRL file\n");
    }
    if (ch == 'T')
      values[i] = true;
    else if (ch == 'F')
      values[i] = false;
    else
      Failure(0, "Error while reading boolean from CTRL file, expected T or F, found %c\n", ch);
  }
  return 0;
}

// Stops at the first number it cannot read; those stored before it are kept. Text that is no
// number stays in the stream and is met again as the next token.
int StreamReadStuttgartCTRLint(FILE* stream, unsigned n, int* values) {
  for (unsigned i = 0; i < n; ++i) {
    fscanfRemoveEqualSign(stream);
    const int read = std::fscanf(stream, "%d", &values[i]);
    // fscanf gives EOF when the input ends before a number and 0 when other text stands there.
    // Only the first counts as values cut short.
    if (read == EOF) tValuesCutShort = true;
    if (read != 1) return Failure(1, "Error while reading integer from CTRL file\n");
  }
  return 0;
}

int StreamReadStuttgartCTRLdouble(FILE* stream, unsigned n, double* values) {
  for (unsigned i = 0; i < n; ++i) {
    fscanfRemoveEqualSign(stream);
    const int read = std::fscanf(stream, "%lf", &values[i]);
    if (read == EOF) tValuesCutShort = true;
    if (read != 1) return Failure(1, "Error while reading double from CTRL file\n");
  }
  return 0;
}

// Reads one word into a buffer of size bytes, terminator included. The word ends at white space
// only, so an "=" inside it is kept. On failure the text is left unchanged.
int StreamReadStuttgartCTRLchar(FILE* stream, char* text, unsigned size) {
  fscanfRemoveEqualSign(stream);
  int ch = std::fgetc(stream);
  if (ch == EOF || IsBlank(ch)) {
    if (ch != EOF) std::ungetc(ch, stream);
    if (ch == EOF) tValuesCutShort = true;
    return Failure(1, "Error while reading char string from CTRL file\n");
  }
  unsigned n = 0;
  while (ch != EOF && !IsBlank(ch)) {
    // The rest of an overlong word is still consumed; left in the stream, it would be taken for a
    // token.
    if (n + 1 < size) text[n++] = static_cast<char>(ch);
    ch = std::fgetc(stream);
  }
  if (ch != EOF) std::ungetc(ch, stream);
  text[n] = '\0';
  return 0;
}

// Overwrites the list pointers without freeing them, so a record that already holds lists must go
// through FreeStuttgartCTRL instead.
int InitializeStuttgartCTRL(StuttgartCTRL* ctrl) {
  std::memset(static_cast<void*>(ctrl), 0, sizeof *ctrl);
  // -1 tells "no such entry in the file" from a count of 0; OrderAndCheckStuttgartCTRL skips its
  // comparison for a list that is still at -1.
  ctrl->NClass = ctrl->NSite = ctrl->NStrAtom = ctrl->NStartAtom = ctrl->NRhofitAtom = ctrl->NSymLine = -1;
  ctrl->NGEN = ctrl->NENU = ctrl->Number_of_rotated_atoms = -1;
  return 0;
}

// Frees whatever the pointers hold, so the record must have been initialised before. It ends in
// the initialised state, ready for another read, and a second call finds only null pointers.
int FreeStuttgartCTRL(StuttgartCTRL* ctrl) {
  std::free(ctrl->Class);
  std::free(ctrl->Site);
  std::free(ctrl->SiteAtom);
  std::free(ctrl->SiteClass);
  std::free(ctrl->StrAtom);
  std::free(ctrl->SymLine);
  std::free(ctrl->StartAtom);
  std::free(ctrl->RhofitAtom);
  std::free(ctrl->ENU);
  FreeLocalcs(ctrl);
  return InitializeStuttgartCTRL(ctrl);
}

// Keeps a current category, switches it at each category word and passes the other words to
// HandleToken, which reads their values. The record is initialised first, so lists from an earlier
// read must be freed by the caller. An empty stream returns 0 with the initialised record;
// otherwise the first word must be a category.
int StreamReadStuttgartCTRL(StuttgartCTRL* ctrl, FILE* stream, std::string* cutToken) {
  InitializeStuttgartCTRL(ctrl);
  if (cutToken != nullptr) cutToken->clear();
  // The size matches the 1023 characters and terminator that fscanfCTRL may write.
  static thread_local char word[1024];
  bool hadEqual = false;
  if (fscanfCTRL(stream, word, &hadEqual) == EOF) return 0;
  int category = StuttgartCategoryToIndex(word);
  if (category == 0) return Failure(1, "Expected a Category instead of %s\n", word);
  // Collects refused values and failed allocations. Reading continues after them, so later tokens
  // are still stored and reported.
  bool failed = false;
  while (fscanfCTRL(stream, word, &hadEqual) != EOF) {
    // A word followed directly by "=" is a token even if it names a category: in OPTIONS,
    // "CHARGE=T" sets a field, while a bare CHARGE starts the category.
    const int next = hadEqual ? 0 : StuttgartCategoryToIndex(word);
    if (next != 0) {
      category = next;
      continue;
    }
    // Cleared for each token, so that after the call the flag speaks of this token's values alone.
    tValuesCutShort = false;
    HandleToken(ctrl, stream, category, word, &failed);
    if (tValuesCutShort && cutToken != nullptr) *cutToken = word;
  }
  // Runs even after a failure, so that the site arrays are built from what was read; the failure
  // still decides the result.
  const int check = OrderAndCheckStuttgartCTRL(ctrl);
  return failed ? 1 : check;
}

int FileReadStuttgartCTRL(StuttgartCTRL* ctrl, const char* path, std::string* cutToken) {
  // Done before the file is opened, so that the record can be passed to FreeStuttgartCTRL even
  // when opening fails.
  InitializeStuttgartCTRL(ctrl);
  if (cutToken != nullptr) cutToken->clear();
  FILE* stream = std::fopen(path, "r");
  if (stream == nullptr) return Failure(1, "ERROR\nCan't open %s for reading.\n", path);
  const int result = StreamReadStuttgartCTRL(ctrl, stream, cutToken);
  std::fclose(stream);
  return result;
}

int ReadStuttgartCTRL(StuttgartCTRL* ctrl) {
  return StreamReadStuttgartCTRL(ctrl, stdin);
}

// Compares the list lengths, links each site to its class, fills in orbital settings missing at
// the sites and then numbers the atoms. Each step uses the one before. A site without a class is
// reported but does not change the result.
int OrderAndCheckStuttgartCTRL(StuttgartCTRL* ctrl) {
  const int nClass = ctrl->NClass < 0 ? 0 : ctrl->NClass;
  const int nSite = ctrl->NSite < 0 ? 0 : ctrl->NSite;
  if (nSite < nClass) return Failure(1, "Erorr in CTRL file, number of sites smaller then number of classes");
  // Compared with the raw NClass, so a START with atoms but no CLASS at all (NClass = -1) is
  // refused as well.
  if (ctrl->NStartAtom != -1 && ctrl->NStartAtom != ctrl->NClass)
    return Failure(
        1, "Erorr in CTRL file, number of ATOMS in START (%i) different from number of ATOMS in CLASS (%i)\n",
        ctrl->NStartAtom, ctrl->NClass);
  if (ctrl->NStrAtom != -1 && ctrl->NStrAtom != ctrl->NClass)
    return Failure(
        1, "Erorr in CTRL file, number of ATOMS in STR (%i) different from number of ATOMS in CLASS (%i)\n",
        ctrl->NStrAtom, ctrl->NClass);
  if (ctrl->NRhofitAtom != -1 && ctrl->NRhofitAtom != ctrl->NClass)
    return Failure(
        1,
        "Erorr in CTRL file, number of ATOMS in RHOFIT (%i) different from number of ATOMS in CLASS (%i)\n",
        ctrl->NRhofitAtom, ctrl->NClass);
  // Arrays from an earlier call are released first, so the check can be repeated on one record.
  std::free(ctrl->SiteAtom);
  std::free(ctrl->SiteClass);
  ctrl->SiteAtom = nullptr;
  ctrl->SiteClass = nullptr;
  ctrl->NSiteAtoms = 0;
  if (nSite == 0) return 0;
  ctrl->SiteAtom = static_cast<int*>(std::malloc(sizeof(int) * static_cast<size_t>(nSite)));
  ctrl->SiteClass = static_cast<int*>(std::malloc(sizeof(int) * static_cast<size_t>(nSite)));
  // If just one allocation succeeded, its block stays in the record and is released by
  // FreeStuttgartCTRL.
  if (ctrl->SiteAtom == nullptr || ctrl->SiteClass == nullptr)
    return Failure(1, "Out of memory while checking CTRL file\n");
  for (int s = 0; s < nSite; ++s) {
    StuttgartCTRLSite& site = ctrl->Site[s];
    // -1 marks a site without a class; the steps below and StuttgartSiteLowerOrbitals pass over
    // it.
    ctrl->SiteClass[s] = -1;
    for (int k = 0; k < nClass; ++k)
      if (std::strcmp(ctrl->Class[k].Name, site.Name) == 0) {
        ctrl->SiteClass[s] = k;
        break;
      }
    if (ctrl->SiteClass[s] < 0) Failure(0, "ERROR in CTRL file ATOM %s has no CLASS\n", site.Name);
  }
  for (int s = 0; s < nSite; ++s) {
    const int k = ctrl->SiteClass[s];
    if (k < 0) continue;
    const StuttgartCTRLClass& cls = ctrl->Class[k];
    // A 0 means not given at the site and takes the class value for that l; other values are kept.
    // With LMX=2, class IDXDN 1 1 2 and a site of zeros, the site becomes 1, then 1 1 1, then 2 2
    // 2 2 2. This must precede the numbering, which counts the entries equal to 1.
    for (int l = 0; l <= cls.LMX && l <= 3; ++l)
      for (int i = 0; i <= 2 * l; ++i)
        if (ctrl->Site[s].IDXDN_M[l * l + i] == 0) ctrl->Site[s].IDXDN_M[l * l + i] = cls.IDXDN[l];
  }
  // Only s, p and d orbitals make atoms, so a site whose lower orbitals are all f orbitals is
  // left out of the numbering (it would otherwise shift every later site's atom).
  for (int s = 0; s < nSite; ++s) {
    bool lower = false;
    for (int l = 0; l <= 2; ++l) lower = lower || StuttgartSiteLowerOrbitals(*ctrl, s, l) > 0;
    // NSiteAtoms serves as the next free index and ends as the number of atoms. Three sites of
    // which the second has no lower orbitals get 0, -1 and 1, and NSiteAtoms is 2.
    ctrl->SiteAtom[s] = lower ? ctrl->NSiteAtoms++ : -1;
  }
  return 0;
}

// Replaces in place, so the text must be writable and terminated.
int StringReplace(char* text, char from, char to) {
  for (char* p = text; *p != '\0'; ++p)
    if (*p == from) *p = to;
  return 0;
}

// Counts the orbitals of one l at site s whose IDXDN_M is 1. For l = 2 these are the entries 4 to
// 8.
int StuttgartSiteLowerOrbitals(const StuttgartCTRL& ctrl, int s, int l) {
  // SiteClass is null until OrderAndCheckStuttgartCTRL has built it, and an index outside the
  // lists is answered with 0 rather than read.
  if (s < 0 || s >= ctrl.NSite || ctrl.SiteClass == nullptr || l < 0 || l > 3) return 0;
  const int k = ctrl.SiteClass[s];
  if (k < 0 || ctrl.Class[k].LMX < l) return 0;
  int n = 0;
  for (int i = 0; i <= 2 * l; ++i) n += ctrl.Site[s].IDXDN_M[l * l + i] == 1 ? 1 : 0;
  return n;
}
