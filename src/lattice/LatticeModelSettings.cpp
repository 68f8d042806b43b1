// Settings files and printouts of five lattice models.
#include "lattice/LatticeModelSettings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Failure.h"
#include "core/TextFileWriting.h"
#include "lattice/LatticeText.h"
#include "lattice/SuperCellOperators.h"
#include "lattice/TightBindingSuperCell.h"
#include "operator/OperatorFiles.h"
#include "operator/OperatorPrint.h"

namespace {

// One value at the start of a line, the rest of the line a comment.
bool IntLine(LatticeTextReader& r, int* v, const char* what) {
  // The short form of a settings line: "12 number of states" stores 12 in *v and the words after
  // it are dropped. When the number can't be read the line is not skipped and false goes up
  // through the && chains of the callers, which ends the reading at the first bad line.
  if (!r.Int(v, what)) return false;
  r.SkipRestOfLine();
  return true;
}
bool CountLine(LatticeTextReader& r, int* v, const char* what) {
  if (!r.Count(v, what)) return false;
  r.SkipRestOfLine();
  return true;
}
bool DoubleLine(LatticeTextReader& r, double* v, const char* what) {
  if (!r.Double(v, what)) return false;
  r.SkipRestOfLine();
  return true;
}
// The parameter is a reference to an array of exactly 256 characters, so a field of another size
// does not compile here. SpecFile and the tight-binding Name both rely on this; changing their
// length means changing this signature too.
bool WordLine(LatticeTextReader& r, char (&word)[256], const char* what) {
  if (!r.Word(word, what)) return false;
  r.SkipRestOfLine();
  return true;
}

// The numerical settings shared by the records, in their file order; the Heisenberg and t-J
// records add LocalFourierBasis before SpecFile.
template <class Record>
bool ReadNumerical(LatticeTextReader& r, Record* s, int* localFourierBasis) {
  // The && chain is the file format: operands are evaluated left to right, so moving one moves its
  // line in the input file. The first failure stops the chain and leaves the later fields as they
  // were. With a null localFourierBasis the inner || is true at once, no line is consumed, and
  // SpecFile follows NBitsKey directly.
  return CountLine(r, &s->NPsi, "NPsi") && CountLine(r, &s->NE, "NE") && DoubleLine(r, &s->Emin, "Emin") &&
         DoubleLine(r, &s->Emax, "Emax") && DoubleLine(r, &s->Gamma, "Gamma") &&
         DoubleLine(r, &s->zeroLancEnergy, "zeroLancEnergy") &&
         DoubleLine(r, &s->zeroLancWaveFunction, "zeroLancWaveFunction") &&
         CountLine(r, &s->NTriDiag, "NTriDiag") && CountLine(r, &s->NBitsKey, "NBitsKey") &&
         (localFourierBasis == nullptr || IntLine(r, localFourierBasis, "LocalFourierBasis")) &&
         WordLine(r, s->SpecFile, "SpecFile");
}

// The energy grid, broadening, Lanczos thresholds, chain length and key bits, as printed by
// every record after its NPsi line.
template <class Record>
void PrintGrid(FILE* f, const Record& s) {
  // Reals are printed with 17 digits after the point in exponent form, 18 significant digits in
  // all, which is enough to get the same double back from the text.
  std::fprintf(f, "NE                   : %i\n", s.NE);
  std::fprintf(f, "Emin                 : %24.17E\n", s.Emin);
  std::fprintf(f, "Emax                 : %24.17E\n", s.Emax);
  std::fprintf(f, "Gamma                : %24.17E\n", s.Gamma);
  std::fprintf(f, "zeroLancEnergy       : %24.17E\n", s.zeroLancEnergy);
  std::fprintf(f, "zeroLancWaveFunction : %24.17E\n", s.zeroLancWaveFunction);
  std::fprintf(f, "NTriDiag             : %i\n", s.NTriDiag);
  std::fprintf(f, "NBitsKey             : %i\n", s.NBitsKey);
}

// Serves the four records whose numerical block has the order of ReadNumerical. The Hubbard
// printer calls PrintGrid itself, because it has a DeltaEMax line between NPsi and NE. The pointer
// is null for records without LocalFourierBasis, and then that line is left out.
template <class Record>
void PrintNumerical(FILE* f, const Record& s, const int* localFourierBasis) {
  std::fprintf(f, "Additional information for numerical settings\n");
  std::fprintf(f, "NPsi                 : %i\n", s.NPsi);
  PrintGrid(f, s);
  if (localFourierBasis != nullptr) std::fprintf(f, "LocalFourierBasis    : %i\n", *localFourierBasis);
  std::fprintf(f, "SpecFile             : %s\n", s.SpecFile);
}

// The error flag of a stream stays set until it is cleared, so one test after the last fprintf
// covers all the earlier ones, whose return values are ignored.
int Written(FILE* f) {
  return std::ferror(f) ? 1 : 0;
}

// The argument is evaluated first, so the text has already been printed when the flush runs; the
// status is that of the printing, handed through unchanged.
int ToStdout(int status) {
  std::fflush(stdout);
  return status;
}

// Releases the three levels from the inside out. The loop bounds come from TB.Crystal, so this has
// to run while that structure is still intact. It also accepts a half-built table: a null row is
// skipped and free takes null shells. Resetting Filling to null makes a second call harmless.
void FreeFilling(HubbardModelSettings* s) {
  if (s->Filling == nullptr) return;
  const CrystalStructureType& c = s->TB.Crystal;
  for (int a = 0; a < c.NAtoms; a++) {
    if (s->Filling[a] == nullptr) continue;
    for (int j = 0; j < c.Atom[a].NShell; j++) std::free(s->Filling[a][j]);
    std::free(s->Filling[a]);
  }
  std::free(s->Filling);
  s->Filling = nullptr;
}

// One line per unit-cell atom: shell by shell, one integer per orbital.
bool ReadFilling(LatticeTextReader& r, HubbardModelSettings* s) {
  const CrystalStructureType& c = s->TB.Crystal;
  // At least one element is requested, since calloc of zero bytes may return null and an empty
  // cell would then be reported as lack of memory. The zeroed pointers matter too: they let
  // FreeFilling clean up when reading stops partway. This function frees nothing itself and leaves
  // that to its caller.
  s->Filling = static_cast<int***>(std::calloc(c.NAtoms > 0 ? c.NAtoms : 1, sizeof(int**)));
  if (s->Filling == nullptr) return FailureIn(false, r.reader(), "no memory for the fillings");
  for (int a = 0; a < c.NAtoms; a++) {
    s->Filling[a] =
        static_cast<int**>(std::calloc(c.Atom[a].NShell > 0 ? c.Atom[a].NShell : 1, sizeof(int*)));
    if (s->Filling[a] == nullptr) return FailureIn(false, r.reader(), "no memory for the fillings");
    for (int j = 0; j < c.Atom[a].NShell; j++) {
      const int n = c.Atom[a].shelldegeneracy[j];
      s->Filling[a][j] = static_cast<int*>(std::calloc(n > 0 ? n : 1, sizeof(int)));
      if (s->Filling[a][j] == nullptr) return FailureIn(false, r.reader(), "no memory for the fillings");
      // For an atom with shells of 1 and 3 orbitals, the line "2 1 1 0 text" gives Filling[a][0] =
      // {2} and Filling[a][1] = {1, 1, 0}. Atom, shell and orbital are counted from 0 in the error
      // message.
      for (int k = 0; k < n; k++)
        if (!r.Int(&s->Filling[a][j][k], "the filling of atom " + std::to_string(a) + " shell " +
                                             std::to_string(j) + " orbital " + std::to_string(k)))
          return false;
    }
    // Skipped once per atom, not once per shell, so the numbers of all shells of an atom come
    // before any remark on the line.
    r.SkipRestOfLine();
  }
  return true;
}

}  // namespace

// Only the unit cell of the super cell is released; the numbers and SpecFile keep their values.
// The reader calls this itself when it fails after starting on the super cell, so the caller's
// turn comes after a read that returned 0.
void FreeHeisenbergModelSettings(HeisenbergModelSettings* s) {
  FreeCrystalStructureType(&s->SuperCell.UnitCell);
}

void FreetJModelSettings(tJModelSettings* s) {
  FreeCrystalStructureType(&s->SuperCell.UnitCell);
}

// The fillings go first because FreeFilling takes its atom and shell counts from TB.Crystal, which
// is released with TB further down. TB.Crystal and SuperCell.UnitCell are released separately, the
// former being a copy made by the reader.
void FreeHubbardModelSettings(HubbardModelSettings* s) {
  FreeFilling(s);
  FreeOperator(&s->U);
  FreeOperator(&s->USuperCell);
  FreeTightBindingDef(&s->TBSuperCell);
  FreeTightBindingDef(&s->TB);
  FreeCrystalStructureType(&s->SuperCell.UnitCell);
}

// ---- Dimerized spin chain ----------------------------------------------------------------

int StreamReadDimerizedSpinChainSettings(DimerizedSpinChainSettings* s, FILE* stream) {
  // File order: JA, JB, number of dimers, then the common numerical lines without
  // LocalFourierBasis.
  LatticeTextReader r(stream, "StreamReadDimerizedSpinChainSettings");
  const bool ok = DoubleLine(r, &s->JA, "JA") && DoubleLine(r, &s->JB, "JB") &&
                  CountLine(r, &s->NDimers, "the number of dimers") && ReadNumerical(r, s, nullptr);
  return ok ? 0 : 1;
}

// The stream reader does the parsing and its status comes back through the lambda, so reading from
// a file, from stdin or from an open stream follows one and the same format. The other models are
// built the same way.
int FileReadDimerizedSpinChainSettings(DimerizedSpinChainSettings* s, const char* path) {
  return ReadLatticeFile("FileReadDimerizedSpinChainSettings", path, "dimerized spin chain settings",
                         [s](FILE* f) { return StreamReadDimerizedSpinChainSettings(s, f); });
}

int ReadDimerizedSpinChainSettings(DimerizedSpinChainSettings* s) {
  return StreamReadDimerizedSpinChainSettings(s, stdin);
}

int StreamPrintDimerizedSpinChainSettings(const DimerizedSpinChainSettings& s, FILE* stream) {
  std::fprintf(stream, "\nSettings of Heisenberg Model\n");
  std::fprintf(stream, "Nearest Neighbor exchange constant JA:%22.15F\n", s.JA);
  std::fprintf(stream, "Nearest Neighbor exchange constant JB:%22.15F\n", s.JB);
  std::fprintf(stream, "Number of dimers in the chain        :    %i\n", s.NDimers);
  PrintNumerical(stream, s, nullptr);
  return Written(stream);
}

// The lambda holds a reference to the record, not a copy, which is enough because it is used only
// during this call. mode is handed on as given, so the caller decides how the file is opened.
int FilePrintDimerizedSpinChainSettings(const DimerizedSpinChainSettings& s, const char* path,
                                        const char* mode) {
  return WriteTextFile("FilePrintDimerizedSpinChainSettings", path, mode,
                       [&s](FILE* f) { return StreamPrintDimerizedSpinChainSettings(s, f); });
}

int PrintDimerizedSpinChainSettings(const DimerizedSpinChainSettings& s) {
  return ToStdout(StreamPrintDimerizedSpinChainSettings(s, stdout));
}

// ---- Spin ladder -------------------------------------------------------------------------

int StreamReadSpinLaderSettings(SpinLaderSettings* s, FILE* stream) {
  LatticeTextReader r(stream, "StreamReadSpinLaderSettings");
  // The file gives the rungs first, then Jleg before Jrung. The printout uses another order
  // (Jrung, Jleg, Jcyc, rungs) and puts labels before the values, so it can't serve as an input
  // file.
  const bool ok = CountLine(r, &s->NRungs, "the number of rungs") && DoubleLine(r, &s->Jleg, "Jleg") &&
                  DoubleLine(r, &s->Jrung, "Jrung") && DoubleLine(r, &s->Jcyc, "Jcyc") &&
                  ReadNumerical(r, s, nullptr);
  return ok ? 0 : 1;
}

int FileReadSpinLaderSettings(SpinLaderSettings* s, const char* path) {
  return ReadLatticeFile("FileReadSpinLaderSettings", path, "spin ladder settings",
                         [s](FILE* f) { return StreamReadSpinLaderSettings(s, f); });
}

int ReadSpinLaderSettings(SpinLaderSettings* s) {
  return StreamReadSpinLaderSettings(s, stdin);
}

int StreamPrintSpinLaderSettings(const SpinLaderSettings& s, FILE* stream) {
  std::fprintf(stream, "\nSettings of Spin Lader Model\n");
  std::fprintf(stream, "Nearest Neighbor exchange constant Jrung:%22.15F\n", s.Jrung);
  std::fprintf(stream, "Nearest Neighbor exchange constant Jleg: %22.15F\n", s.Jleg);
  std::fprintf(stream, "Nearest Neighbor exchange constant Jcyc: %22.15F\n", s.Jcyc);
  std::fprintf(stream, "Number of rungs                        : %i\n", s.NRungs);
  PrintNumerical(stream, s, nullptr);
  return Written(stream);
}

int FilePrintSpinLaderSettings(const SpinLaderSettings& s, const char* path, const char* mode) {
  return WriteTextFile("FilePrintSpinLaderSettings", path, mode,
                       [&s](FILE* f) { return StreamPrintSpinLaderSettings(s, f); });
}

int PrintSpinLaderSettings(const SpinLaderSettings& s) {
  return ToStdout(StreamPrintSpinLaderSettings(s, stdout));
}

// ---- Heisenberg model --------------------------------------------------------------------

int StreamReadHeisenbergModelSettings(HeisenbergModelSettings* s, FILE* stream) {
  LatticeTextReader r(stream, "StreamReadHeisenbergModelSettings");
  // A failure here returns without freeing, since the super cell has not been touched yet; from
  // the next step on, each failure releases it first.
  if (!DoubleLine(r, &s->J, "J")) return 1;
  // The super cell is read straight from the stream between two uses of r. This works only as long
  // as r leaves the text it has not consumed in the stream, and the same holds for the t-J and
  // Hubbard readers.
  if (StreamReadCrystalStructureSuperCell(&s->SuperCell, stream) != 0) {
    FreeHeisenbergModelSettings(s);
    return FailureIn(1, r.reader(), "the super cell could not be read");
  }
  if (!ReadNumerical(r, s, &s->LocalFourierBasis)) {
    FreeHeisenbergModelSettings(s);
    return 1;
  }
  return 0;
}

int FileReadHeisenbergModelSettings(HeisenbergModelSettings* s, const char* path) {
  return ReadLatticeFile("FileReadHeisenbergModelSettings", path, "Heisenberg model settings",
                         [s](FILE* f) { return StreamReadHeisenbergModelSettings(s, f); });
}

int ReadHeisenbergModelSettings(HeisenbergModelSettings* s) {
  return StreamReadHeisenbergModelSettings(s, stdin);
}

int StreamPrintHeisenbergModelSettings(const HeisenbergModelSettings& s, FILE* stream) {
  std::fprintf(stream, "\nSettings of Heisenberg Model\n");
  std::fprintf(stream, "Nearest Neighbor exchange constant J:%22.15F\n", s.J);
  // A failure in the crystal structure does not stop the printout. Its status is kept and takes
  // precedence over the stream check at the end.
  int status = StreamPrintCrystalStructureSuperCell(s.SuperCell, stream);
  PrintNumerical(stream, s, &s.LocalFourierBasis);
  return status != 0 ? status : Written(stream);
}

int FilePrintHeisenbergModelSettings(const HeisenbergModelSettings& s, const char* path, const char* mode) {
  return WriteTextFile("FilePrintHeisenbergModelSettings", path, mode,
                       [&s](FILE* f) { return StreamPrintHeisenbergModelSettings(s, f); });
}

int PrintHeisenbergModelSettings(const HeisenbergModelSettings& s) {
  return ToStdout(StreamPrintHeisenbergModelSettings(s, stdout));
}

// ---- t-J model ---------------------------------------------------------------------------

int StreamReadtJModelSettings(tJModelSettings* s, FILE* stream) {
  LatticeTextReader r(stream, "StreamReadtJModelSettings");
  // File order: J, t, number of electrons, super cell, numerical lines with LocalFourierBasis.
  // Nothing is owned before the super cell, so these failures need no release.
  if (!DoubleLine(r, &s->J, "J") || !DoubleLine(r, &s->t, "t") ||
      !CountLine(r, &s->NElectrons, "the number of electrons"))
    return 1;
  if (StreamReadCrystalStructureSuperCell(&s->SuperCell, stream) != 0) {
    FreetJModelSettings(s);
    return FailureIn(1, r.reader(), "the super cell could not be read");
  }
  if (!ReadNumerical(r, s, &s->LocalFourierBasis)) {
    FreetJModelSettings(s);
    return 1;
  }
  return 0;
}

int FileReadtJModelSettings(tJModelSettings* s, const char* path) {
  return ReadLatticeFile("FileReadtJModelSettings", path, "t-J model settings",
                         [s](FILE* f) { return StreamReadtJModelSettings(s, f); });
}

int ReadtJModelSettings(tJModelSettings* s) {
  return StreamReadtJModelSettings(s, stdin);
}

int StreamPrinttJModelSettings(const tJModelSettings& s, FILE* stream) {
  std::fprintf(stream, "\nSettings of tJ Model\n");
  std::fprintf(stream, "Nearest Neighbor exchange constant J:%22.15F\n", s.J);
  std::fprintf(stream, "Nearest Neighbor hopping constant  t:%22.15F\n", s.t);
  std::fprintf(stream, "Number of electrons                 : %i\n", s.NElectrons);
  int status = StreamPrintCrystalStructureSuperCell(s.SuperCell, stream);
  PrintNumerical(stream, s, &s.LocalFourierBasis);
  return status != 0 ? status : Written(stream);
}

int FilePrinttJModelSettings(const tJModelSettings& s, const char* path, const char* mode) {
  return WriteTextFile("FilePrinttJModelSettings", path, mode,
                       [&s](FILE* f) { return StreamPrinttJModelSettings(s, f); });
}

int PrinttJModelSettings(const tJModelSettings& s) {
  return ToStdout(StreamPrinttJModelSettings(s, stdout));
}

// ---- Hubbard model -----------------------------------------------------------------------

int StreamReadHubbardModelSettings(HubbardModelSettings* s, FILE* stream) {
  LatticeTextReader r(stream, "StreamReadHubbardModelSettings");
  // Releases everything read so far and returns 1. A null reason adds no message of its own; it is
  // used after ReadFilling and the line readers. The reason goes through "%s" so that a percent
  // sign in it is not taken as a format.
  auto fail = [s](const char* why) {
    FreeHubbardModelSettings(s);
    return why != nullptr ? FailureIn(1, "StreamReadHubbardModelSettings", "%s", why) : 1;
  };
  if (StreamReadCrystalStructureSuperCell(&s->SuperCell, stream) != 0)
    return fail("the super cell could not be read");
  // The tight-binding section of the file has no crystal structure of its own, so TB gets that of
  // the unit cell before its definition is read.
  if (CopyCrystalStructure(s->SuperCell.UnitCell, &s->TB.Crystal) != 0)
    return fail("the unit cell could not be copied");
  if (!WordLine(r, s->TB.Name, "the name of the tight-binding model")) return fail(nullptr);
  if (StreamReadTightBindingDefNoCrystalStructure(&s->TB, stream) != 0)
    return fail("the tight-binding model could not be read");
  // Has to come before TB is expanded to the super cell and before TB.NFermion is compared with
  // the interaction.
  SetNFermionIndexTightBindingDef(&s->TB);
  if (CreateTightBindingSuperCell(s->TB, &s->TBSuperCell, s->SuperCell) != 0)
    return fail("the tight-binding model of the super cell could not be made");
  if (StreamReadOperatorType(&s->U, stream, "the Hubbard model settings") != 0)
    return fail("the interaction operator could not be read");
  // The interaction acts on the orbitals of one cell: its fermion modes are the model's orbitals.
  if (static_cast<long>(s->U.NFermion) != s->TB.NFermion) {
    char why[160];
    std::snprintf(
        why, sizeof why,
        "the interaction has %u fermion modes, the tight-binding model of the unit cell %d orbitals",
        s->U.NFermion, s->TB.NFermion);
    return fail(why);
  }
  if (CreateUSuperCell(s->U, &s->USuperCell, s->SuperCell) != 0)
    return fail("the interaction of the super cell could not be made");
  if (!ReadFilling(r, s)) return fail(nullptr);
  // The three Nq values share one line, so only the last one skips the rest: "4 4 1 text" gives Nq
  // = {4, 4, 1}. ReadNumerical does not fit this record because DeltaEMax stands between NPsi and
  // NE; a change to the common lines must therefore be repeated here.
  const bool ok = r.Int(&s->Nq[0], "Nq") && r.Int(&s->Nq[1], "Nq") && IntLine(r, &s->Nq[2], "Nq") &&
                  CountLine(r, &s->NPsi, "NPsi") && DoubleLine(r, &s->DeltaEMax, "DeltaEMax") &&
                  CountLine(r, &s->NE, "NE") && DoubleLine(r, &s->Emin, "Emin") &&
                  DoubleLine(r, &s->Emax, "Emax") && DoubleLine(r, &s->Gamma, "Gamma") &&
                  DoubleLine(r, &s->zeroLancEnergy, "zeroLancEnergy") &&
                  DoubleLine(r, &s->zeroLancWaveFunction, "zeroLancWaveFunction") &&
                  CountLine(r, &s->NTriDiag, "NTriDiag") && CountLine(r, &s->NBitsKey, "NBitsKey") &&
                  WordLine(r, s->SpecFile, "SpecFile");
  return ok ? 0 : fail(nullptr);
}

int FileReadHubbardModelSettings(HubbardModelSettings* s, const char* path) {
  return ReadLatticeFile("FileReadHubbardModelSettings", path, "Hubbard model settings",
                         [s](FILE* f) { return StreamReadHubbardModelSettings(s, f); });
}

int ReadHubbardModelSettings(HubbardModelSettings* s) {
  return StreamReadHubbardModelSettings(s, stdin);
}

int StreamPrintHubbardModelSettings(const HubbardModelSettings& s, FILE* stream) {
  int status = 0;
  // Keeps the first non-zero status: results 0, 2, 1 leave 2. Later sections are still printed
  // after a failure.
  auto add = [&status](int r) { status = status != 0 ? status : r; };
  std::fprintf(stream, "\nSettings of Hubbard Model\n");
  std::fprintf(stream, "Crystal structure and super cell settings\n");
  add(StreamPrintCrystalStructureSuperCell(s.SuperCell, stream));
  std::fprintf(stream, "Tigth Binding definitions within unit cell\n");
  add(StreamPrintTightBindingDef(s.TB, stream));
  std::fprintf(stream, "Tigth Binding definitions within super cell\n");
  add(StreamPrintTightBindingDef(s.TBSuperCell, stream));
  std::fprintf(stream, "Additional Hamiltonian within unit cell\n");
  add(StreamPrintOperatorReadable(s.U, stream));
  std::fprintf(stream, "\nAdditional Hamiltonian within Super cell\n");
  add(StreamPrintOperatorReadable(s.USuperCell, stream));
  std::fprintf(stream, "\n Filling before diagonalization \n");
  const CrystalStructureType& c = s.TB.Crystal;
  // A record without fillings prints just the heading. A non-null table is taken to be complete,
  // which the reader ensures by resetting it to null when it fails.
  for (int a = 0; a < c.NAtoms && s.Filling != nullptr; a++) {
    std::fprintf(stream, "atom %2i ", a);
    for (int j = 0; j < c.Atom[a].NShell; j++) {
      std::fprintf(stream, "shell %2i |", j);
      // Each shell ends its own line and a blank line follows each atom, unlike the input, where
      // an atom has a single line. For shells {2} and {1, 1, 0} atom 0 prints "atom  0 shell  0 |
      // 2 " and then "shell  1 | 1  1  0 ".
      for (int k = 0; k < c.Atom[a].shelldegeneracy[j]; k++) std::fprintf(stream, "%2i ", s.Filling[a][j][k]);
      std::fprintf(stream, "\n");
    }
    std::fprintf(stream, "\n");
  }
  std::fprintf(stream, "Additional information for numerical settings\n");
  std::fprintf(stream, "Nq                   : %i %i %i\n", s.Nq[0], s.Nq[1], s.Nq[2]);
  std::fprintf(stream, "NPsi (max)           : %i\n", s.NPsi);
  std::fprintf(stream, "DeltaEMax            : %lf\n", s.DeltaEMax);
  PrintGrid(stream, s);
  std::fprintf(stream, "SpecFile             : %s\n", s.SpecFile);
  return status != 0 ? status : Written(stream);
}

int FilePrintHubbardModelSettings(const HubbardModelSettings& s, const char* path, const char* mode) {
  return WriteTextFile("FilePrintHubbardModelSettings", path, mode,
                       [&s](FILE* f) { return StreamPrintHubbardModelSettings(s, f); });
}

int PrintHubbardModelSettings(const HubbardModelSettings& s) {
  return ToStdout(StreamPrintHubbardModelSettings(s, stdout));
}
