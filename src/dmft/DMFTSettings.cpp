// Readers and printouts of the DMFT settings records.
#include "dmft/DMFTSettings.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/Failure.h"
#include "core/TextFileWriting.h"

namespace {

// Reads the values of one settings file in order. Each read skips blanks and line ends before
// the value; the rest of a value's line is dropped by SkipLine, whatever its length.
class SettingsScanner {
 public:
  // The stream stays the caller's to close. The reader name is kept as a pointer and goes into
  // every message, so its text must outlive the scanner.
  SettingsScanner(FILE* f, const char* reader) : f_(f), reader_(reader) {}

  // A single word of at most 255 characters.
  bool Word(char* out, const char* item) {
    // Room for the 255 characters that the format admits and the terminator. Every word field of
    // both settings records has the same size.
    char word[256];
    if (std::fscanf(f_, "%255s", word) != 1) return Refuse(item);
    // The format stops after 255 characters even in the middle of a word, so the character behind
    // it decides: a blank, a line end or the end of the file means the word was complete, anything
    // else means it was cut.
    const int next = std::fgetc(f_);
    if (next != EOF && !std::isspace(next))
      return Failure(false, "Error in %s: %s is longer than 255 characters\n", reader_, item);
    // The separator goes back because it may be the line end. Were it swallowed here, SkipLine
    // would run on and drop the whole next line with its value.
    if (next != EOF) std::ungetc(next, f_);
    // Copies the full 256 bytes, so out must be at least that large. It is written only after the
    // length check and keeps its old text on failure.
    std::memcpy(out, word, sizeof word);
    return true;
  }
  // The conversion stops behind the number, so a comment on the same line is left in the stream
  // for SkipLine.
  bool Double(double* out, const char* item) { return std::fscanf(f_, "%lf", out) == 1 || Refuse(item); }
  // "%i" follows the base prefixes (010 is 8), "%d" reads decimal.
  bool Int(int* out, const char* item, bool prefixes) {
    return std::fscanf(f_, prefixes ? "%i" : "%d", out) == 1 || Refuse(item);
  }
  // Consumes the line end too, so the next read starts on a fresh line. A last line without a line
  // end is accepted, since the end of the file also ends the loop.
  void SkipLine() {
    int c;
    while ((c = std::fgetc(f_)) != EOF && c != '\n') {
    }
  }
  // The Line forms are for an item that has its line to itself. A second value on that line would
  // be dropped unread, which is why ReadSpectra uses the plain Int.
  bool WordLine(char* out, const char* item) {
    if (!Word(out, item)) return false;
    SkipLine();
    return true;
  }
  bool DoubleLine(double* out, const char* item) {
    if (!Double(out, item)) return false;
    SkipLine();
    return true;
  }
  bool IntLine(int* out, const char* item, bool prefixes) {
    if (!Int(out, item, prefixes)) return false;
    SkipLine();
    return true;
  }
  const char* reader() const { return reader_; }

 private:
  // Passes back the false given to Failure, so a read can be written as a condition followed by ||
  // Refuse(item).
  bool Refuse(const char* item) { return Failure(false, "Error in %s: could not read %s\n", reader_, item); }
  FILE* f_;
  const char* reader_;
};

// Opens path, runs read on the stream and closes it whether or not read succeeded. A null path is
// reported like a file that cannot be opened. The record is not looked at here; the null check is
// left to read.
template <class Record, class Read>
int FileRead(Record* s, const char* path, Read read) {
  FILE* f = path != nullptr ? std::fopen(path, "r") : nullptr;
  if (f == nullptr) return Failure(1, "ERROR\nCan't open %s for reading.\n", path ? path : "(null)");
  const int result = read(s, f);
  std::fclose(f);
  return result;
}

}  // namespace

// Q must be null or come from malloc or calloc, as it does in the reader and in DMFTSettingsCopy.
// The other fields keep their values, so only the Q list is lost.
void FreeDMFTSettings(DMFTSettings* s) {
  if (s == nullptr) return;
  std::free(s->Q);
  s->Q = nullptr;
  s->NQ = 1;
}

// The new array is allocated and filled before target is touched, so a failed allocation leaves
// target with its old values and its old Q. A source without Q gives a target with a null Q.
int DMFTSettingsCopy(DMFTSettings* target, const DMFTSettings& source) {
  double* Q = nullptr;
  if (source.Q != nullptr && source.NQ > 0) {
    Q = static_cast<double*>(std::malloc(sizeof(double) * static_cast<size_t>(source.NQ)));
    if (Q == nullptr) return Failure(1, "malloc failed in DMFTSettingsCopy\n");
    std::memcpy(Q, source.Q, sizeof(double) * static_cast<size_t>(source.NQ));
  }
  FreeDMFTSettings(target);
  *target = source;
  // The assignment of the record also copied the pointer of source. Without this line both records
  // would own one array and the second free would hit released memory.
  target->Q = Q;
  return 0;
}

// The && chain is the file format: it fixes the order of the lines, which differs from the order
// of the fields in the record, and stops at the first value that cannot be read. A new setting
// must be inserted at the place where its line stands in the file.
int StreamReadDMFTXASSettings(DMFTXASSettings* s, FILE* f) {
  const char* reader = "StreamReadDMFTXASSettings";
  if (s == nullptr || f == nullptr) return FailureIn(1, reader, "no record or no stream");
  SettingsScanner in(f, reader);
  // The values are collected in a copy and stored only after the last one was read, so a file that
  // breaks off halfway does not leave a mixture of old and new settings.
  DMFTXASSettings r = *s;
  const bool ok = in.WordLine(r.BathFilename, "BathFilename") && in.DoubleLine(&r.U, "U") &&
                  in.DoubleLine(&r.Q, "Q") && in.IntLine(&r.NBathMax, "NBathMax", true) &&
                  in.IntLine(&r.NE, "NE", true) && in.DoubleLine(&r.Emin, "Emin") &&
                  in.DoubleLine(&r.Emax, "Emax") && in.DoubleLine(&r.Gamma, "Gamma") &&
                  in.DoubleLine(&r.zeroLancEnergy, "zeroLancEnergy") &&
                  in.DoubleLine(&r.zeroLancWaveFunction, "zeroLancWaveFunction") &&
                  in.IntLine(&r.NTriDiag, "NTriDiag", true) && in.IntLine(&r.NBitsKey, "NBitsKey", true) &&
                  in.WordLine(r.SpecFile, "SpecFile");
  if (!ok) return 1;
  *s = r;
  return 0;
}

int FileReadDMFTXASSettings(DMFTXASSettings* s, const char* path) {
  return FileRead(s, path, StreamReadDMFTXASSettings);
}

// Reads from standard input up to the line of SpecFile; whatever follows stays there for later
// reads.
int ReadDMFTXASSettings(DMFTXASSettings* s) {
  return StreamReadDMFTXASSettings(s, stdin);
}

namespace {

// The Spectra line: Spectra, and for the bits 16..128 NQ and its Q values.
bool ReadSpectra(SettingsScanner* in, DMFTSettings* r, FILE* f) {
  // Read without skipping the rest of the line, because NQ and the Q values may follow on it. Line
  // ends count as blanks between these numbers, so a long list may also run over several lines.
  if (!in->Int(&r->Spectra, "Spectra", false)) return false;
  r->NQ = 1;
  r->Q = nullptr;
  // A line such as "16 3 0.0 0.5 1.0" gives NQ = 3 and three values. With Spectra = 256 none of
  // these bits is set: NQ stays 1, Q stays null and further numbers on the line are dropped as
  // comment.
  if (r->Spectra & (16 | 32 | 64 | 128)) {
    if (!in->Int(&r->NQ, "NQ", false)) return false;
    if (r->NQ < 0) return Failure(false, "Error in %s: NQ = %i is negative\n", in->reader(), r->NQ);
    if (r->NQ > 0) {
      // The array belongs to r from here on. If a value below cannot be read, it is not released
      // here but by StreamReadDMFTSettings, which frees r.Q on every failure.
      r->Q = static_cast<double*>(std::calloc(static_cast<size_t>(r->NQ), sizeof(double)));
      if (r->Q == nullptr)
        return Failure(false, "Error in %s: no memory for %i values of Q\n", in->reader(), r->NQ);
      for (int i = 0; i < r->NQ; ++i)
        if (std::fscanf(f, "%lf", &r->Q[i]) != 1)
          return Failure(false, "Error in %s: could not read Q[%i] of %i\n", in->reader(), i, r->NQ);
    } else {
      // An empty list switches off all of Spectra, including bits that need no Q: 17 with NQ = 0
      // becomes 0. NQ then stays 0 and Q null.
      r->Spectra = 0;
    }
  }
  in->SkipLine();
  return true;
}

}  // namespace

// Works like the XAS reader, on a copy that replaces the record at the end, but has to manage the
// ownership of Q as well. The values before Spectra, the Spectra line and the values behind it are
// read in three steps, each run only if the one before succeeded.
int StreamReadDMFTSettings(DMFTSettings* s, FILE* f) {
  const char* reader = "StreamReadDMFTSettings";
  if (s == nullptr || f == nullptr) return FailureIn(1, reader, "no record or no stream");
  SettingsScanner in(f, reader);
  DMFTSettings r = *s;
  // The copy must not share the array of the record: the failure path frees r.Q, which would
  // otherwise release the Q that the caller still owns.
  r.Q = nullptr;
  // The order is that of the file, not of the record: mu0 comes before mu, and NSpinOrbitalSites
  // follows the chemical potential options.
  bool ok = in.WordLine(r.G0FileName, "G0FileName") && in.WordLine(r.RootFileName, "RootFileName") &&
            in.WordLine(r.SpecRootFileName, "SpecRootFileName") &&
            in.WordLine(r.WaveFunctionRootFileName, "WaveFunctionRootFileName") &&
            in.DoubleLine(&r.Nelectron, "Nelectron") && in.DoubleLine(&r.mu0, "mu0") &&
            in.DoubleLine(&r.mu, "mu") && in.DoubleLine(&r.Teff, "Teff") &&
            in.IntLine(&r.ChemicalPotentialOptions, "ChemicalPotentialOptions", false) &&
            in.IntLine(&r.NSpinOrbitalSites, "NSpinOrbitalSites", false) &&
            in.IntLine(&r.iStart, "iStart", false) && in.IntLine(&r.Ni, "Ni", false) &&
            in.IntLine(&r.DysonPerturbation, "DysonPerturbation", false) &&
            in.IntLine(&r.SymmetrizationOptions, "SymmetrizationOptions", false) &&
            in.IntLine(&r.NGCluster, "NGCluster", false) && in.IntLine(&r.NGBath, "NGBath", false) &&
            in.DoubleLine(&r.Mix, "Mix") && in.DoubleLine(&r.U, "U") && in.IntLine(&r.NBath, "NBath", false);
  ok = ok && ReadSpectra(&in, &r, f);
  ok = ok && in.IntLine(&r.NE, "NE", false) && in.DoubleLine(&r.Emin, "Emin") &&
       in.DoubleLine(&r.Emax, "Emax") && in.DoubleLine(&r.Gamma, "Gamma") &&
       in.DoubleLine(&r.zeroLancEnergy, "zeroLancEnergy") &&
       in.DoubleLine(&r.zeroLancWaveFunction, "zeroLancWaveFunction") &&
       in.IntLine(&r.NTriDiag, "NTriDiag", false) && in.IntLine(&r.NBitsKey, "NBitsKey", false);
  if (!ok) {
    // Q is still null when the failure came before the list, and freeing null does nothing.
    std::free(r.Q);
    return 1;
  }
  // Option 8 overrules the mu just read. Clearing bit 1 keeps later readers from taking the
  // potentials from the files, while bit 2 (fixed mu) survives: options 3 with U = 8 become
  // options 2 and mu = 4. The mu0 of the settings file is kept.
  if (r.SymmetrizationOptions & 8) {
    r.ChemicalPotentialOptions &= 2;
    r.mu = r.U / 2;
  }
  // The old list goes only now that nothing can fail any more. The record must therefore come in
  // with Q null or owned, never uninitialized.
  std::free(s->Q);
  *s = r;
  return 0;
}

int FileReadDMFTSettings(DMFTSettings* s, const char* path) {
  return FileRead(s, path, StreamReadDMFTSettings);
}

int ReadDMFTSettings(DMFTSettings* s) {
  return StreamReadDMFTSettings(s, stdin);
}

// The 17 digits behind the point in the E format are enough to tell any two different doubles
// apart.
int StreamPrintDMFTXASSettings(DMFTXASSettings s, FILE* f) {
  std::fprintf(f, "\nSettings of XAS on DMFT model\n");
  std::fprintf(f, "BathFilename         : %s\n", s.BathFilename);
  std::fprintf(f, "U                    : %24.17E\n", s.U);
  std::fprintf(f, "Q                    : %24.17E\n", s.Q);
  std::fprintf(f, "NBathMax             : %i\n", s.NBathMax);
  std::fprintf(f, "NE                   : %i\n", s.NE);
  std::fprintf(f, "Emin                 : %24.17E\n", s.Emin);
  std::fprintf(f, "Emax                 : %24.17E\n", s.Emax);
  std::fprintf(f, "Gamma                : %24.17E\n", s.Gamma);
  std::fprintf(f, "zeroLancEnergy       : %24.17E\n", s.zeroLancEnergy);
  std::fprintf(f, "zeroLancWaveFunction : %24.17E\n", s.zeroLancWaveFunction);
  std::fprintf(f, "NTriDiag             : %i\n", s.NTriDiag);
  std::fprintf(f, "NBitsKey             : %i\n", s.NBitsKey);
  std::fprintf(f, "SpecFile             : %s\n", s.SpecFile);
  return 0;
}

int FilePrintDMFTXASSettings(DMFTXASSettings s, const char* path, const char* mode) {
  return WriteTextFile("FilePrintDMFTXASSettings", path, mode,
                       [&](FILE* f) { return StreamPrintDMFTXASSettings(s, f); });
}

int PrintDMFTXASSettings(DMFTXASSettings s) {
  StreamPrintDMFTXASSettings(s, stdout);
  // Standard output may be buffered in blocks when it is redirected; the flush hands the settings
  // on at once.
  std::fflush(stdout);
  return 0;
}

// The record comes by value, but its Q still points to the caller's array. It may be read here and
// must not be freed.
int StreamPrintDMFTSettings(DMFTSettings s, FILE* f) {
  const char* pad = "                         ";
  std::fprintf(f, "\nSettings of self-consistent DMFT calculation\n");
  std::fprintf(f, "G0FileName               : %s\n", s.G0FileName);
  std::fprintf(f, "RootFileName             : %s\n", s.RootFileName);
  std::fprintf(f, "SpecRootFileName         : %s\n", s.SpecRootFileName);
  std::fprintf(f, "WaveFunctionRootFileName : %s\n", s.WaveFunctionRootFileName);
  std::fprintf(f, "number of electrons      : %22.15E\n", s.Nelectron);
  std::fprintf(f, "Chemical potential of G0 : %22.15E\n", s.mu0);
  std::fprintf(f, "Chemical potential of G  : %22.15E\n", s.mu);
  std::fprintf(f, "Effective temperature    : %22.15E\n", s.Teff);
  std::fprintf(f, "%sconverged results do not depent on Teff, convergence speed and stability do\n", pad);
  std::fprintf(f, "Options for Chemical pot : %i\n", s.ChemicalPotentialOptions);
  // The option bits are tested one by one, so a value of 3 prints both explanations and 0 prints
  // none.
  if (s.ChemicalPotentialOptions & 1)
    std::fprintf(f, "%s( 1) mu and mu0 are read from G0 and Sigma, values in imput ignored;\n", pad);
  if (s.ChemicalPotentialOptions & 2)
    std::fprintf(f, "%s( 2) Calculations done at fixed mu, Nelectron ignored;\n", pad);
  std::fprintf(f, "# of spin-orbitals-sites : %i\n", s.NSpinOrbitalSites);
  std::fprintf(f, "iStart                   : %i\n", s.iStart);
  std::fprintf(f, "Ni                       : %i\n", s.Ni);
  std::fprintf(f, "Dyson perturbation       : %i\n", s.DysonPerturbation);
  std::fprintf(f, "Symmetrizaton options    : %i\n", s.SymmetrizationOptions);
  if (s.SymmetrizationOptions & 1) std::fprintf(f, "%s( 1) HAnd_grd += (U+1)S^2;\n", pad);
  if (s.SymmetrizationOptions & 2) std::fprintf(f, "%s( 2) G(w) +=-G(-w)^*; G(w)/=2;\n", pad);
  if (s.SymmetrizationOptions & 4) std::fprintf(f, "%s( 4) psi_cluster lives on 2 sites per orbital\n", pad);
  if (s.SymmetrizationOptions & 8) std::fprintf(f, "%s( 8) mu = U/2\n", pad);
  std::fprintf(f, "NGCluster                : %i\n", s.NGCluster);
  std::fprintf(f, "NGBath                   : %i\n", s.NGBath);
  std::fprintf(f, "Mix                      : %24.17E\n", s.Mix);
  std::fprintf(f, "U                        : %24.17E\n", s.U);
  std::fprintf(f, "NBath                    : %i\n", s.NBath);
  std::fprintf(f, "Spectra                  : %i\n", s.Spectra);
  const char* spad = "                        ";
  // Bit 1 tells when spectra are calculated and prints a line either way. The higher bits choose
  // which spectra and print only when set.
  if (s.Spectra & 1)
    std::fprintf(f, "%s(   1) Calculate spectra each loop;\n", spad);
  else
    std::fprintf(f, "%s(   0) Calculate spectra in the end;\n", spad);
  static const char* const kSpectra[] = {"Sz",        "N",         "N-1",      "N_up N_dn",
                                         "XAS",       "core PES",  "XAS - d0", "XAS - d1",
                                         "cPES - d0", "cPES - d1", "cPES - d2"};
  // Bit number n stands for the value 2^n and the name at n - 1: bit 4 is 16 and prints "N_up
  // N_dn", bit 11 is 2048 and prints "cPES - d2". The loop limit has to follow the length of the
  // table.
  for (int bit = 1; bit <= 11; ++bit)
    if (s.Spectra & (1 << bit)) std::fprintf(f, "%s(%4i) %s;\n", spad, 1 << bit, kSpectra[bit - 1]);
  // The mask covers the values 32 to 2048, more than the bits for which the reader takes a list.
  // After reading Spectra = 256, NQ is printed as 1 and no Q values follow.
  if (s.Spectra & 0xFE0) {
    std::fprintf(f, "  NQ                     : %i\n", s.NQ);
    // Q is listed only as far as the file gave it (the bits 16..128 ask for the values).
    if (s.Q != nullptr)
      for (int i = 0; i < s.NQ; ++i) std::fprintf(f, "  Q[%3i]                 : %24.17E\n", i, s.Q[i]);
  }
  std::fprintf(f, "NE                       : %i\n", s.NE);
  std::fprintf(f, "Emin                     : %24.17E\n", s.Emin);
  std::fprintf(f, "Emax                     : %24.17E\n", s.Emax);
  std::fprintf(f, "Gamma                    : %24.17E\n", s.Gamma);
  std::fprintf(f, "zeroLancEnergy           : %24.17E\n", s.zeroLancEnergy);
  std::fprintf(f, "zeroLancWaveFunction     : %24.17E\n", s.zeroLancWaveFunction);
  std::fprintf(f, "NTriDiag                 : %i\n", s.NTriDiag);
  std::fprintf(f, "NBitsKey                 : %i\n", s.NBitsKey);
  return 0;
}

int FilePrintDMFTSettings(DMFTSettings s, const char* path, const char* mode) {
  return WriteTextFile("FilePrintDMFTSettings", path, mode,
                       [&](FILE* f) { return StreamPrintDMFTSettings(s, f); });
}

int PrintDMFTSettings(DMFTSettings s) {
  StreamPrintDMFTSettings(s, stdout);
  std::fflush(stdout);
  return 0;
}
