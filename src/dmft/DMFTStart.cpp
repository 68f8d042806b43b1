// Start wave functions, impurity photoemission operators and the start-of-loop readers of the
// DMFT building blocks.
#include "dmft/DMFTStart.h"

#include <cstdio>
#include <vector>

#include "core/Failure.h"
#include "core/Owned.h"
#include "core/TextHelpers.h"
#include "greens/GreensAlgebra.h"
#include "greens/GreensConversions.h"
#include "greens/GreensFiles.h"
#include "greens/GreensPrintouts.h"
#include "operator/NormalOrder.h"
#include "operator/OperatorFixedLength.h"
#include "wavefunction/WaveFunctionConstruction.h"
#include "wavefunction/WaveFunctionFiles.h"

namespace {

// Longer text is cut to 255 characters and always terminated; name must have room for 256.
void SetName(char* name, const char* text) {
  std::snprintf(name, 256, "%s", text);
}

int StartFunction(WaveFunctionType* fn, const std::vector<uint16_t>& occupied, unsigned NF, unsigned nV,
                  unsigned nC, unsigned NBitsKey) {
  *fn = WaveFunctionType{};
  // The limit comes first because modes are stored as 16-bit codes whose mode part is
  // kLadderModeMask. The largest mode is NF - 1, hence the + 1. An earlier content of fn is
  // overwritten, not freed, so fn must own nothing on entry.
  if (NF > kLadderModeMask + 1u ||
      CreateWaveFunctionFromString(fn, occupied.data(), static_cast<unsigned>(occupied.size()), NF, 0,
                                   NBitsKey) != 0) {
    WaveFunctionFree(fn);
    return Failure(1, "WaveFunctionInit failed in CreateWaveFunctionDMFT\n");
  }
  char name[256];
  // The name is more than a label: DMFTWaveFunctionCounts reads the bath sizes back from it, nC
  // first and nV second. With nV = 2 and nC = 3 it is "DMFT 3 2".
  std::snprintf(name, sizeof name, "DMFT %u %u", nC, nV);
  WavefunctionSetName(fn, name);
  return 0;
}

// One ladder operator on mode 0 or 1 with coefficient 1.
int LadderOperator(OperatorType* op, unsigned NF, uint16_t code, const char* caller) {
  if (op == nullptr) return FailureIn(1, caller, "no operator to fill");
  // Modes 0 and 1 are the ones the four operators act on, so both must exist.
  if (NF < 2 || NF > kLadderModeMask + 1u)
    return FailureIn(1, caller, "%u modes cannot hold the impurity", NF);
  // The holder frees the partly built operator on each early return. On success release hands it
  // to op, which is overwritten and so must own nothing on entry.
  Owned<OperatorType, FreeOperator> o;
  if (InitOperator(o.get()) != 0) return Failure(1, "InitOperator failed in %s\n", caller);
  o->QComplex = 0;
  o->NFermion = NF;
  o->NBoson = 0;
  // Rounds up to whole groups of eight modes: 8 modes give 1, 10 modes give 2.
  o->NWord = (NF + 7) / 8;
  // The term is a string of the single code with coefficient 1.0.
  if (InitOperatorFixedLength(o.get(), 1, 8) != 0 ||
      RealOperatorAddLaderNormalOrder(o.get(), &code, 1, 1.0, QDetNotOrderedFcFaBcBa) != 0)
    return Failure(1, "adding the term failed in %s\n", caller);
  *op = o.release();
  return 0;
}

}  // namespace

// Occupies modes 1 to nV + 1 and a second run of nV modes, 2 nV + 1 in all. With nV = 2 and nC = 1
// there are 8 modes: 1, 2, 3, 5 and 6 are filled, 0, 4 and 7 empty. With nV = 0 the second run is
// empty and only mode 1 is filled.
int CreateWaveFunctionDMFT(WaveFunctionType* fn, unsigned nV, unsigned nC, unsigned NBitsKey) {
  if (fn == nullptr) return FailureIn(1, "CreateWaveFunctionDMFT", "no wave function to fill");
  std::vector<uint16_t> occupied;
  for (unsigned m = 1; m <= nV + 1; ++m) occupied.push_back(static_cast<uint16_t>(m));
  for (unsigned m = nV + nC + 2; m <= 2 * nV + nC + 1; ++m) occupied.push_back(static_cast<uint16_t>(m));
  return StartFunction(fn, occupied, 2 * nV + 2 * nC + 2, nV, nC, NBitsKey);
}

// Has two modes more than CreateWaveFunctionDMFT: 0 and 1 are filled, 2 and 3 empty, then come two
// runs of nV filled and nC empty modes. With nV = nC = 1 modes 0, 1, 4 and 6 of 8 are filled.
// Equal nV and nC give half filling, and the mode count is the one initializeDMFTReadPsi demands.
int CreateWaveFunctionDMFTSecond(WaveFunctionType* fn, unsigned nV, unsigned nC, unsigned NBitsKey) {
  if (fn == nullptr) return FailureIn(1, "CreateWaveFunctionDMFTSecond", "no wave function to fill");
  std::vector<uint16_t> occupied = {0, 1};
  for (unsigned m = 4; m <= nV + 3; ++m) occupied.push_back(static_cast<uint16_t>(m));
  for (unsigned m = nV + nC + 4; m <= 2 * nV + nC + 3; ++m) occupied.push_back(static_cast<uint16_t>(m));
  return StartFunction(fn, occupied, 2 * nV + 2 * nC + 4, nV, nC, NBitsKey);
}

// A code without the kLadderCreation flag annihilates; this one removes a particle from mode 0.
int CreatePESupOperatorDMFT(OperatorType* op, unsigned NF) {
  return LadderOperator(op, NF, 0, "CreatePESupOperatorDMFT");
}
int CreatePESdnOperatorDMFT(OperatorType* op, unsigned NF) {
  return LadderOperator(op, NF, 1, "CreatePESdnOperatorDMFT");
}
// The flag turns the same mode code into a creation operator.
int CreateIPESupOperatorDMFT(OperatorType* op, unsigned NF) {
  return LadderOperator(op, NF, kLadderCreation | 0, "CreateIPESupOperatorDMFT");
}
int CreateIPESdnOperatorDMFT(OperatorType* op, unsigned NF) {
  return LadderOperator(op, NF, kLadderCreation | 1, "CreateIPESdnOperatorDMFT");
}

// The loop number is padded to three digits, so the stem "run" with the infix "Sigma" and loop 7
// gives "runSigma007"; 1000 simply takes four. name must hold 256 characters.
int DMFTLoopFileName(char* name, const char* stem, const char* infix, int loop, const char* caller) {
  const int n = std::snprintf(name, 256, "%s%s%03i", stem, infix, loop);
  // snprintf returns the length the full text would need, so 256 or more means it was cut. A cut
  // name could lose the loop number and point to another file.
  if (n < 0 || n >= 256)
    return FailureIn(1, caller, "the file name of the stem %s and the loop %i is longer than 255 characters",
                     stem, loop);
  return 0;
}

// Undoes the naming of StartFunction: any first word, then con, then val. A function whose name
// lacks the two numbers is refused, even if its content is intact.
int DMFTWaveFunctionCounts(const WaveFunctionType& psi, int* con, int* val, const char* caller) {
  char word[256];
  if (std::sscanf(psi.Name, "%255s %i %i", word, con, val) != 3 || *con < 0 || *val < 0)
    return FailureIn(1, caller, "the wave function \"%s\" does not name its con and val bath sites",
                     psi.Name);
  return 0;
}

int initializeDMFTReadG0(DMFTSettings* s, AndersonMatrixType* G0) {
  if (s == nullptr || G0 == nullptr) return FailureIn(1, "initializeDMFTReadG0", "no settings or no star");
  AndersonMatrixType g{};
  int failed;
  if (s->ChemicalPotentialOptions & 1) {
    // The reader fills a local value, so mu0 of the settings changes only when the file was read.
    double mu0 = s->mu0;
    failed = FileReadAndersonMatrixTypeUndeterminedPlusMu(&g, s->G0FileName, &mu0);
    if (!failed) s->mu0 = mu0;
  } else {
    failed = FileReadAndersonMatrixTypeUndetermined(&g, s->G0FileName);
    g.mu = s->mu0;
  }
  if (failed) return Failure(1, "Fatal Error in main\n Failed to read G0 from file %s\n", s->G0FileName);
  SetName(g.name, "G0");
  // Done before G0 is assigned, so on failure the star is still owned here and has to be freed
  // here.
  if (s->SymmetrizationOptions & 2) {
    std::printf("Symmetrize G0(w-mu0) -= G0(mu0-w)^*\n");
    if (SymmetrizeAndersonMatrix(&g) != 0) {
      FreeAndersonMatrix(&g);
      return Failure(1, "SymmetrizeAndersonMatrix failed in initializeDMFTReadG0\n");
    }
  }
  std::printf("\nRead G0 from file \"%s\"\n", s->G0FileName);
  PrintAndersonMatrixEssentials(g);
  *G0 = g;
  return 0;
}

// Delivers the same bath in two forms: the one that was read and the other converted from it. Both
// are built in locals and handed over together at the end, so a failure leaves the outputs
// untouched.
int initializeDMFTReadGBath(const DMFTSettings& s, AndersonMatrixType* GBath, ListOfPoles* GBathPoles) {
  const char* caller = "initializeDMFTReadGBath";
  if (GBath == nullptr || GBathPoles == nullptr) return FailureIn(1, caller, "no star or no pole list");
  char path[256];
  if (DMFTLoopFileName(path, s.RootFileName, "", s.iStart, caller) != 0) return 1;
  ListOfPoles P{};
  AndersonMatrixType A{};
  // A missing file is a normal start and leads to GBath = G0; a file that exists but cannot be
  // read is an error.
  if (file_exists(path)) {
    if (FileReadListOfPolesUndetermined(&P, path) != 0)
      return Failure(1, "Fatal Error in main\n Failed to read G0 from file %s\n", path);
    SetName(P.name, "GBath");
    if (ListOfPolesToAndersonMatrix(P, &A) != 0) {
      FreeListOfPoles(&P);
      return Failure(1, "Error in ListOfPolesToAndersonMatrix in initializeDMFTReadGBath\n");
    }
  } else {
    std::printf("File for bath Greenfunction %s does not excist\n", path);
    std::printf("Start from the situation where GBath=G0\n");
    // The G0 reader may set mu0, and s is constant. A mu0 taken from the G0 file therefore stays
    // in this copy and does not reach the caller.
    DMFTSettings g0 = s;  // shares Q, which the G0 reader does not touch
    if (initializeDMFTReadG0(&g0, &A) != 0) return 1;
    if (AndersonMatrixToListOfPoles(A, &P) != 0) {
      FreeAndersonMatrix(&A);
      return Failure(1, "Error in AndersonMatrixToListOfPoles in initializeDMFTReadGBath\n");
    }
    SetName(P.name, "GBath");
  }
  // Needed in the second branch, where the star still carries the name "G0" from its reader.
  SetName(A.name, "GBath");
  *GBath = A;
  *GBathPoles = P;
  return 0;
}

int initializeDMFTReadSigma(const DMFTSettings& s, ListOfPoles* Sigma) {
  const char* caller = "initializeDMFTReadSigma";
  if (Sigma == nullptr) return FailureIn(1, caller, "no pole list");
  char path[256];
  // The infix keeps the file apart from that of the bath, which has the same stem and loop number.
  if (DMFTLoopFileName(path, s.RootFileName, "Sigma", s.iStart, caller) != 0) return 1;
  ListOfPoles P{};
  if (file_exists(path)) {
    if (FileReadListOfPolesUndetermined(&P, path) != 0)
      return Failure(1, "Fatal Error in main\n Failed to read G0 from file %s\n", path);
    std::printf("\nRead Sigma from file \"%s\"\n", path);
  } else {
    std::printf("File for the selfenergy %s does not excist\n", path);
    std::printf("Start from the situation where Sigma=0\n");
    // Zero is stored as one pole at energy 0 with weight 0, so the list is not empty. N is set
    // before InitListOfPoles so that a[0] and b[0] exist when they are written.
    P.N = 1;
    if (InitListOfPoles(&P) != 0) return Failure(1, "InitListOfPoles failed in %s\n", caller);
    P.a[0] = 0;
    P.b[0] = 0;
    P.a0 = 0;
    P.mu = 0;
  }
  SetName(P.name, "Sigma");
  PrintListOfPolesEssentials(P);
  *Sigma = P;
  return 0;
}

int initializeDMFTReadPsi(const DMFTSettings& s, WaveFunctionType* psi) {
  const char* caller = "initializeDMFTReadPsi";
  if (psi == nullptr) return FailureIn(1, caller, "no wave function");
  // The casts to unsigned below would turn a negative number into a huge bath.
  if (s.NBath < 0) return FailureIn(1, caller, "NBath = %i is negative", s.NBath);
  char path[256];
  if (DMFTLoopFileName(path, s.WaveFunctionRootFileName, "", s.iStart, caller) != 0) return 1;
  if (!file_exists(path)) {
    std::printf("\nWave-function file: '%s' does not excist\n Started from new function\n", path);
    // NBath serves for both bath sizes: 4 gives 20 modes, of which 10 are filled.
    return CreateWaveFunctionDMFTSecond(psi, static_cast<unsigned>(s.NBath), static_cast<unsigned>(s.NBath),
                                        static_cast<unsigned>(s.NBitsKey));
  }
  WaveFunctionType fn{};
  fn.NBitsKey = static_cast<uint32_t>(s.NBitsKey);
  if (FileReadWaveFunctionPlainBinary(&fn, path) != 0)
    return Failure(1, "Fatal Error in main\n Failed to read Psi from file %s !\n", path);
  std::printf("\nRead the starting wave function from the file %s\n", path);
  int con = 0, val = 0;
  if (DMFTWaveFunctionCounts(fn, &con, &val, caller) != 0) {
    WaveFunctionFree(&fn);
    return 1;
  }
  std::printf(
      "Wave-function \"%s\" found has %i conduction bath sites, %i valence bath sites and %i Fermions in "
      "basis\n",
      fn.Name, con, val, static_cast<int>(fn.NFermion));
  // The sizes in the name must match the basis: 3 and 2 bath sites need 14 modes. A function from
  // CreateWaveFunctionDMFT has 12 for these sizes and is turned down.
  if (2 * (static_cast<long>(val) + con) + 4 != static_cast<long>(fn.NFermion)) {
    WaveFunctionFree(&fn);
    return Failure(1,
                   "The total number of Fermions is incompatible witht the bath sizes\n"
                   "This wave-function can not be used to start from\n");
  }
  *psi = fn;
  return 0;
}

// The settings come first because they name the other files. Each later failure releases what was
// read before it, except the settings: s keeps its new values and its Q, which the caller still
// has to free.
int initializeDMFT(const char* path, DMFTSettings* s, AndersonMatrixType* G0, ListOfPoles* Sigma,
                   WaveFunctionType* psi) {
  if (s == nullptr || G0 == nullptr || Sigma == nullptr || psi == nullptr)
    return FailureIn(1, "initializeDMFT", "no record to fill");
  if (FileReadDMFTSettings(s, path) != 0)
    return Failure(1, "Fatal Error in initializeDMFT\n Failed to read DMFT Settings from file %s\n",
                   path ? path : "(null)");
  if (initializeDMFTReadG0(s, G0) != 0)
    return Failure(1, "Fatal Error in initializeDMFTReadG0\n Failed to read G0 from file %s\n",
                   s->G0FileName);
  if (initializeDMFTReadSigma(*s, Sigma) != 0) {
    FreeAndersonMatrix(G0);
    return Failure(1, "Fatal Error in initializeDMFTReadSigma\n Failed to read Sigma from file %s\n",
                   s->RootFileName);
  }
  if (initializeDMFTReadPsi(*s, psi) != 0) {
    FreeAndersonMatrix(G0);
    FreeListOfPoles(Sigma);
    return Failure(1, "Fatal Error in initializeDMFTReadPsi\n Failed to read PsiStart from file %s\n",
                   s->WaveFunctionRootFileName);
  }
  // Printed last, so that the mu0 shown is the one from the G0 file when option 1 asks for it.
  PrintDMFTSettings(*s);
  return 0;
}
