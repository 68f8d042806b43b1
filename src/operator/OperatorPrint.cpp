// Readable, string and full printouts of operators, written once against a stream; the
// string form prints into a growing memory stream so that long operators cost linear time.
#include "operator/OperatorPrint.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/Failure.h"

namespace {

// The lines and number formats in which the file and the string printouts differ.
struct ReadableWording {
  // PrintReadable passes this text to fprintf as the format itself, with one unsigned count as the
  // argument, so it must hold exactly one %u conversion and its own newline.
  const char* fermionLine;
  const char* bosonLine;
  // Takes two doubles, the real part and then the imaginary part. The newline must be in the text,
  // since PrintReadable adds nothing after a term's value.
  const char* complexValue;
  const char* realValue;
};

// Used for files, streams and standard output. The 15 decimals give 16 significant digits, one
// more than the string wording has.
constexpr ReadableWording kStreamWording{
    "NFermionic modes = %10u (Number of fermions in the one particle basis)\n",
    "NBosonic modes   = %10u (Number of bosons in the one particle basis)\n", "| %22.15E %22.15E\n",
    "| %22.15E\n"};

// Used by StringPrintOperatorReadable alone. The field is one narrower than in the stream wording
// because it has one decimal less, so the columns still line up.
constexpr ReadableWording kStringWording{
    "NFermionic modes = %10u (Number of fermionic modes (site, spin, orbital, ...) in the one particle "
    "basis)\n",
    "NBosonic modes   = %10u (Number of bosonic modes (phonon modes, ...) in the one particle basis)\n",
    "| %21.14E %21.14E\n", "| %21.14E\n"};

// The operators of a term in written order: stored element L-1 (the leftmost) first.
void PrintCodes(std::FILE* out, const uint16_t* codes, unsigned L) {
  // The test compares i before lowering it, so the body sees L-1 down to 0 and the unsigned
  // counter never indexes below the array. For L = 2 it prints codes[1], then codes[0]; for L = 0
  // it prints nothing and codes may be null.
  for (unsigned i = L; i-- > 0;) {
    std::fprintf(out, "%c%3u ", (codes[i] & kLadderCreation) ? 'C' : 'A',
                 static_cast<unsigned>(codes[i] & kLadderModeMask));
  }
}

// Terms lie back to back with L codes each, so term 5 of length 4 starts at code 20. The index is
// widened first because i * L can pass 32 bits in a long table.
const uint16_t* TermCodes(const OperatorFixedLengthType& T, unsigned L, uint32_t i) {
  return T.o + static_cast<size_t>(i) * L;
}

// The table holds readable values for N terms (a table that claims terms must have them).
bool HasValues(const OperatorFixedLengthType& T, unsigned L) {
  // A count above the allocated size would send the print loops past the end of the arrays, so
  // such a table is treated as having no values.
  if (T.N == 0 || T.N > T.NAloc) return false;
  if (L > 0 && T.o == nullptr) return false;
  return T.QComplex ? T.V != nullptr : T.VRe != nullptr;
}

// Everything goes through the wording w only where the two printouts differ; the other lines are
// shared, so a change to them shows in the file and in the string form alike.
void PrintReadable(const OperatorType& O, std::FILE* out, const ReadableWording& w) {
  std::fprintf(out, "\nOperator: %s\n", O.Name);
  std::fprintf(out, "QComplex         = %10u (Real==0 or Complex==1 or Mixed==2)\n", O.QComplex);
  std::fprintf(out, "MaxLength        = %10u (largest number of product of lader operators)\n", O.MaxLength);
  std::fprintf(out, w.fermionLine, O.NFermion);
  std::fprintf(out, w.bosonLine, O.NBoson);
  if (O.l != nullptr) {
    // The bound is inclusive: l holds MaxLength + 1 tables, with the constant at L = 0.
    for (unsigned L = 0; L <= O.MaxLength; ++L) {
      const OperatorFixedLengthType& T = O.l[L];
      if (!HasValues(T, L)) continue;
      std::fprintf(out, "\nOperator of Length %3u\n", L);
      std::fprintf(out, "QComplex      = %10u (Real==0 or Complex==1)\n", T.QComplex);
      std::fprintf(out, "N             = %10u (number of operators of length %3u)\n", T.N, L);
      for (uint32_t i = 0; i < T.N; ++i) {
        PrintCodes(out, TermCodes(T, L, i), L);
        // The kind is read from the table and not from the operator, because an operator can be
        // mixed (QComplex 2) with real and complex tables side by side.
        if (T.QComplex) {
          std::fprintf(out, w.complexValue, T.V[i].re, T.V[i].im);
        } else {
          std::fprintf(out, w.realValue, T.VRe[i]);
        }
      }
    }
  }
  std::fprintf(out, "\n");
}

// Prints pointers and counts before it tests them, so a damaged or half-built table still shows
// its state. Only the parts that read through a pointer are guarded.
void PrintFull(const OperatorType& O, std::FILE* out) {
  std::fprintf(out, "\nprintout of Operator: %s\n", O.Name);
  std::fprintf(out, "\nGenneral settings\n");
  std::fprintf(out, "QComplex      = %10u (Real==0 or Complex==1 or Mixed==2)\n", O.QComplex);
  std::fprintf(out, "MaxLength     = %10u (largest number of product of lader operators)\n", O.MaxLength);
  std::fprintf(out, "NFermion      = %10u (Number of fermions in the one particle basis)\n", O.NFermion);
  std::fprintf(out, "NBoson        = %10u (Number of bosons in the one particle basis)\n", O.NBoson);
  std::fprintf(out,
               "NWord         = %10u (Number of fermions/8+ number of bosons in the one particle basis)\n",
               O.NWord);
  std::fprintf(out, "*l            = %p   (Pointer addres of the Fixed Lenght Operator Type structures)\n",
               static_cast<void*>(O.l));
  if (O.l == nullptr) return;
  for (unsigned L = 0; L <= O.MaxLength; ++L) {
    const OperatorFixedLengthType& T = O.l[L];
    std::fprintf(out, "\nOperator of Length %3u\n", L);
    std::fprintf(out, "&l[%3u]       = %p   (Pointer addres of fixed length variable)\n", L,
                 static_cast<const void*>(&O.l[L]));
    std::fprintf(out, "QComplex      = %10u (Real==0 or Complex==1)\n", T.QComplex);
    std::fprintf(out, "N             = %10u (number of operators of length %3u)\n", T.N, L);
    std::fprintf(out, "NBitsKey      = %10u (Number of bits in the key)\n", T.NBitsKey);
    std::fprintf(out, "NAloc         = %10u (Size of the allocated memory)\n", T.NAloc);
    std::fprintf(out, "*o            = %p   (Pointer addres of the determinant list)\n",
                 static_cast<void*>(T.o));
    std::fprintf(
        out, "*Next         = %p   (Pointer addres of the list of next operators with the same hash value)\n",
        static_cast<void*>(T.Next));
    std::fprintf(out, "*KeyList      = %p   (Pointer addres of the KeyList)\n",
                 static_cast<void*>(T.KeyList));
    std::fprintf(out,
                 "*VRe          = %p   (Pointer addres of the list with Real values for real operators)\n",
                 static_cast<void*>(T.VRe));
    std::fprintf(
        out, "*V            = %p   (Pointer addres of the list of complex values for complex operators)\n",
        static_cast<void*>(T.V));
    // The constant's table is left out here, and a key width of 32 bits or more is refused, which
    // keeps the head index within the unsigned that is printed.
    if (L > 0 && T.NAloc > 0 && T.KeyList != nullptr && T.NBitsKey < 32) {
      std::fprintf(out, "\nNon-zero elements of Hash Table\n");
      // The key width gives the number of heads as a power of two: NBitsKey = 3 means heads 0 to
      // 7. The shift is done in 64 bits so that a width of 31 does not overflow.
      const uint64_t heads = uint64_t{1} << T.NBitsKey;
      for (uint64_t h = 0; h < heads; ++h) {
        if (T.KeyList[h] != 0)
          std::fprintf(out, "i= %10u , key= %10u\n", static_cast<unsigned>(h), T.KeyList[h]);
      }
    }
    // The term lines read Next for every length above 0, so a table without it shows its settings
    // but no terms.
    if (!HasValues(T, L) || (L > 0 && T.Next == nullptr)) continue;
    for (uint32_t k = 0; k < T.N; ++k) {
      // Terms are numbered from 1 in the printout, while k, the array index, starts at 0.
      std::fprintf(out, "%4u | ", k + 1);
      PrintCodes(out, TermCodes(T, L, k), L);
      if (T.QComplex) {
        std::fprintf(out, "| %22.15E %22.15E", T.V[k].re, T.V[k].im);
      } else {
        std::fprintf(out, "| %22.15E", T.VRe[k]);
      }
      // The constant's line ends with the next table's leading newline.
      if (L > 0) std::fprintf(out, " | -> %10u\n", T.Next[k]);
    }
  }
}

// Runs a printout on the stream; 1 when there is no stream or a write failed.
template <class Printer>
int PrintTo(std::FILE* out, const char* caller, Printer print) {
  if (out == nullptr) return Failure(1, "ERROR in %s: no open stream to print to\n", caller);
  print(out);
  // One test at the end is enough, as the error indicator of a stream stays set after a failed
  // write. For the same reason a stream that arrives with the indicator set gives 1.
  if (std::ferror(out)) return Failure(1, "ERROR in %s: writing the printout failed\n", caller);
  return 0;
}

// Opens path with mode "w" or "a", runs the printout and closes the file.
template <class Printer>
int PrintToFile(const char* path, const char* mode, const char* caller, Printer print) {
  // The match is exact, so other modes that fopen knows, such as "wb" or "r", are refused before
  // any file is touched.
  if (mode == nullptr || (std::strcmp(mode, "w") != 0 && std::strcmp(mode, "a") != 0)) {
    return Failure(
        1,
        "ERROR in %s.\nmode must be either \"w\" for overwrite or \"a\" for append\n %s as input is not "
        "excepted\n",
        caller, mode != nullptr ? mode : "(null)");
  }
  std::FILE* file = path != nullptr ? std::fopen(path, mode) : nullptr;
  if (file == nullptr) {
    return Failure(1, "ERROR\nCan't open %s for writing with mode %s.\n", path != nullptr ? path : "(null)",
                   mode);
  }
  int status = PrintTo(file, caller, print);
  // fclose stands first in the condition so that it runs even after a failed printout. It writes
  // out what is still buffered, so a full disk may show up only here; the message is skipped when
  // PrintTo has already given one.
  if (std::fclose(file) != 0 && status == 0) {
    std::printf("ERROR in %s: writing %s failed\n", caller, path);
    std::fflush(stdout);
    status = 1;
  }
  return status;
}

// The copy that is printed ends its name at the last position, whatever the record held.
OperatorType WithTerminatedName(OperatorType O) {
  // O is a copy, so the caller's name stays as it was; the term tables are shared with the caller
  // and only read.
  O.Name[sizeof(O.Name) - 1] = '\0';
  return O;
}

}  // namespace

int StreamPrintOperatorReadable(OperatorType O, std::FILE* stream) {
  O = WithTerminatedName(O);
  return PrintTo(stream, "StreamPrintOperatorReadable",
                 [&](std::FILE* out) { PrintReadable(O, out, kStreamWording); });
}

int FilePrintOperatorReadable(OperatorType O, const char* path, const char* mode) {
  O = WithTerminatedName(O);
  return PrintToFile(path, mode, "FilePrintOperatorReadable",
                     [&](std::FILE* out) { PrintReadable(O, out, kStreamWording); });
}

int PrintOperatorReadable(OperatorType O) {
  return StreamPrintOperatorReadable(O, stdout);
}

int StreamPrintOperatorFullReadable(OperatorType O, std::FILE* stream) {
  O = WithTerminatedName(O);
  return PrintTo(stream, "StreamPrintOperatorFullReadable", [&](std::FILE* out) { PrintFull(O, out); });
}

int FilePrintOperatorFullReadable(OperatorType O, const char* path, const char* mode) {
  O = WithTerminatedName(O);
  return PrintToFile(path, mode, "FilePrintOperatorFullReadable", [&](std::FILE* out) { PrintFull(O, out); });
}

int PrintOperatorFullReadable(OperatorType O) {
  return StreamPrintOperatorFullReadable(O, stdout);
}

int StringPrintOperatorReadable(OperatorType O, char** text) {
  if (text == nullptr) return Failure(1, "ERROR in StringPrintOperatorReadable: no string pointer given\n");
  *text = nullptr;
  O = WithTerminatedName(O);
  char* buffer = nullptr;
  size_t size = 0;
  // The stream owns the growing buffer while it is open; buffer and size are only dependable after
  // a flush or a close.
  std::FILE* out = open_memstream(&buffer, &size);
  if (out == nullptr) return Failure(1, "ERROR: malloc failed in StringPrintOperatorReadable\n");
  PrintReadable(O, out, kStringWording);
  // Has to be asked before fclose, after which the stream may no longer be used.
  const bool failed = std::ferror(out) != 0;
  // The close comes first so that it happens on every path and sets buffer. On failure the partial
  // text is freed here and *text keeps the null it was given above.
  if (std::fclose(out) != 0 || failed || buffer == nullptr) {
    std::free(buffer);
    return Failure(1, "ERROR: realloc failed in StringPrintOperatorReadable\n");
  }
  *text = buffer;
  return 0;
}
