// Readable, truncated and full printouts, densities, histograms and the script's text.
#include "wavefunction/WaveFunctionPrint.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/Failure.h"
#include "core/Hash.h"
#include "core/Owned.h"
#include "core/TextHelpers.h"
#include "wavefunction/Determinant.h"
#include "wavefunction/WaveFunctionDensity.h"
#include "wavefunction/WaveFunctionFiles.h"

namespace {

// Writes element i's determinant as stored, NWord bytes run together with two hex digits each and
// a leading zero where needed, so bytes 5 and 26 give 051A. Fermion occupations therefore appear
// as packed bits, unlike the script's text, which unpacks them to one digit per mode. Elements are
// numbered from 1, and the caller keeps i within 1..N.
void PrintBytes(const WaveFunctionType& fn, uint32_t i, FILE* stream) {
  const unsigned char* det = WaveFunctionDet(fn, i);
  for (uint32_t b = 0; b < fn.NWord; ++b) std::fprintf(stream, "%2.2X", det[b]);
}

// Kept apart from PrintModes because the full printout puts its block count between the two; the
// truncated listing calls them back to back.
void PrintSettings(const WaveFunctionType& fn, FILE* stream) {
  std::fprintf(stream, "QComplex      = %10i (Real==0 or Complex==1)\n", int(fn.QComplex));
  std::fprintf(stream, "N             = %10i (Number of basis functions used to discribe psi)\n", int(fn.N));
}

void PrintModes(const WaveFunctionType& fn, FILE* stream) {
  std::fprintf(stream, "NFermion      = %10i (Number of fermions in the one particle basis)\n",
               int(fn.NFermion));
  std::fprintf(stream, "NBoson        = %10i (Number of bosons in the one particle basis)\n", int(fn.NBoson));
}

}  // namespace

// The file and standard output variants both end up here, so the listing has the same layout
// wherever it goes. Each row holds the element number, one or two coefficient columns and the
// determinant in hex.
int StreamPrintWaveFunctionReadable(const WaveFunctionType& fn, FILE* stream) {
  // The precision caps the name at 255 characters, as in the other listings.
  std::fprintf(stream, "\nWaveFunction: %.255s\n", fn.Name);
  std::fprintf(stream, "QComplex         = %10i (Real==0 or Complex==1)\n", int(fn.QComplex));
  std::fprintf(stream, "N                = %10i (Number of basis functions used to discribe psi)\n",
               int(fn.N));
  std::fprintf(stream, "NFermionic modes = %10i (Number of fermions in the one particle basis)\n",
               int(fn.NFermion));
  std::fprintf(stream, "NBosonic modes   = %10i (Number of bosons in the one particle basis)\n",
               int(fn.NBoson));
  if (fn.QComplex) {
    std::fprintf(stream, "\n#      pre-factor             +I  pre-factor         Determinant\n");
  } else {
    std::fprintf(stream, "\n#      pre-factor         Determinant\n");
  }
  // Element numbers start at 1 because 0 means "no element" in the key list and in the chain
  // links.
  for (uint32_t i = 1; i <= fn.N; ++i) {
    if (fn.QComplex) {
      // Twelve decimals give 13 significant digits: enough to read and compare, but fewer than a
      // double needs to be recovered exactly.
      std::fprintf(stream, "%4i %20.12E       %20.12E       ", int(i), WaveFunctionRe(fn, i),
                   WaveFunctionIm(fn, i));
    } else {
      std::fprintf(stream, "%4i %20.12E       ", int(i), WaveFunctionRe(fn, i));
    }
    PrintBytes(fn, i, stream);
    std::fputc('\n', stream);
  }
  std::fputc('\n', stream);
  return 0;
}

int FilePrintWaveFunctionReadable(const WaveFunctionType& fn, const char* path, const char* mode) {
  return WaveFunctionWriteFile("FilePrintWaveFunctionReadable", path, mode,
                               [&](FILE* stream) { return StreamPrintWaveFunctionReadable(fn, stream); });
}

int PrintWaveFunctionReadable(const WaveFunctionType& fn) {
  return StreamPrintWaveFunctionReadable(fn, stdout);
}

// Filters while printing and leaves the function itself unchanged. The rows carry no element
// numbers, so a row cannot be matched to its index in the plain listing by position.
int StreamPrintWaveFunctionReadableTruncated(const WaveFunctionType& fn, double x, FILE* stream) {
  std::fprintf(stream, "\nprintout of WaveFunction: %.255s\n", fn.Name);
  std::fprintf(stream, "Only determinants with a norm of the prefactor larger than %22.15E will be printed\n",
               x);
  std::fprintf(stream, "\nGenneral settings\n");
  // The N printed here counts all stored elements, not the rows that pass the cutoff below.
  PrintSettings(fn, stream);
  PrintModes(fn, stream);
  if (fn.QComplex) {
    std::fprintf(stream, "\n  pre-factor             +I  pre-factor         Determinant\n");
  } else {
    std::fprintf(stream, "\n  pre-factor         Determinant\n");
  }
  for (uint32_t i = 1; i <= fn.N; ++i) {
    const double re = WaveFunctionRe(fn, i);
    if (fn.QComplex) {
      const double im = WaveFunctionIm(fn, i);
      // Compares squares, which avoids a square root and takes x as non-negative. With re = 0.3,
      // im = 0.4 and x = 0.4 the test is 0.25 > 0.16, so the element is printed although neither
      // part alone exceeds x. The negated form also skips an element whose modulus is not a
      // number.
      if (!(re * re + im * im > x * x)) continue;
      std::fprintf(stream, "%20.12E       %20.12E       ", re, im);
    } else {
      // The comparison is strict, so a coefficient of exactly x is left out, and x = 0 drops just
      // the exact zeros. A NaN fails the comparison and is skipped too.
      if (!(std::fabs(re) > x)) continue;
      std::fprintf(stream, "%20.12E       ", re);
    }
    PrintBytes(fn, i, stream);
    std::fputc('\n', stream);
  }
  std::fputc('\n', stream);
  return 0;
}

int FilePrintWaveFunctionReadableTruncated(const WaveFunctionType& fn, double x, const char* path,
                                           const char* mode) {
  return WaveFunctionWriteFile("FilePrintWaveFunctionReadable", path, mode, [&](FILE* stream) {
    return StreamPrintWaveFunctionReadableTruncated(fn, x, stream);
  });
}

int PrintWaveFunctionReadableTruncated(const WaveFunctionType& fn, double x) {
  return StreamPrintWaveFunctionReadableTruncated(fn, x, stdout);
}

// Shows the storage behind the elements as well as their values. The addresses belong to the
// running process, so two dumps of equal functions can differ in them.
int StreamPrintWaveFunctionFullReadable(const WaveFunctionType& fn, FILE* stream) {
  std::fprintf(stream, "\nFull printout of WaveFunction: %.255s\n", fn.Name);
  std::fprintf(stream, "\nGenneral settings\n");
  PrintSettings(fn, stream);
  std::fprintf(stream, "NBlok         = %10i (Number of bloks needed to store psi)\n", int(fn.NBlok));
  PrintModes(fn, stream);
  std::fprintf(stream, "NWord         = %10i (NFermion/8)+NBoson\n", int(fn.NWord));
  std::fprintf(stream, "NBitsKey      = %10i (Size of the key used for the hash table lookup)\n",
               int(fn.NBitsKey));
  std::fprintf(stream, "\nPointer positions (addresses)\n");
  // The casts are needed because %p expects a void pointer. This group prints the outer arrays,
  // which hold one pointer per block; the loop below prints the blocks themselves.
  std::fprintf(stream, "**ValueRe     = %p\n", static_cast<void*>(fn.ValueRe));
  // The imaginary arrays are touched for complex functions alone, here and for each block.
  if (fn.QComplex) std::fprintf(stream, "**ValueIm     = %p\n", static_cast<void*>(fn.ValueIm));
  std::fprintf(stream, "**Next        = %p\n", static_cast<void*>(fn.Next));
  std::fprintf(stream, "**Determinant = %p\n", static_cast<void*>(fn.Determinant));
  for (uint32_t b = 0; b < fn.NBlok; ++b) {
    std::fprintf(stream, "BlokNr.       = %i\n", int(b));
    std::fprintf(stream, "*ValueRe      = %p\n", static_cast<void*>(fn.ValueRe[b]));
    if (fn.QComplex) std::fprintf(stream, "*ValueIm      = %p\n", static_cast<void*>(fn.ValueIm[b]));
    std::fprintf(stream, "*Next         = %p\n", static_cast<void*>(fn.Next[b]));
    std::fprintf(stream, "*Determinant  = %p\n", static_cast<void*>(fn.Determinant[b]));
  }
  std::fprintf(stream, "\nNon-zero elements of Hash Table\n");
  // Without a key list this section stays empty under its heading.
  if (fn.KeyList != nullptr) {
    // The scan visits the whole table, so its cost follows the table size rather than N. A
    // non-zero entry is the number of the first element in that slot's chain, and 0 marks an empty
    // slot.
    const size_t slots = WaveFunctionKeyListSize(fn);
    for (size_t s = 0; s < slots; ++s)
      if (fn.KeyList[s] != 0) std::fprintf(stream, "i= %10i , key= %10i\n", int(s), int(fn.KeyList[s]));
  }
  if (fn.QComplex) {
    std::fprintf(
        stream,
        "\n  pre-factor             +I  pre-factor            Pointer Addres  Next_Hash Hash_Value   "
        "Determinant\n");
  } else {
    std::fprintf(stream, "\n  pre-factor            Pointer Addres  Next_Hash Hash_Value   Determinant\n");
  }
  for (uint32_t i = 1; i <= fn.N; ++i) {
    // The slot is recomputed from the determinant, not read from storage, so it can be checked
    // against the table above. If element 9 shows slot 7, following KeyList[7] and then the
    // Next_Hash column should arrive at 9.
    const int slot = int(hash(WaveFunctionDet(fn, i), fn.NWord, fn.NBitsKey));
    // 0 here means the element is the last of its chain.
    const int next = int(WaveFunctionNext(fn, i));
    // WaveFunctionRe yields a reference into the block, so this is the address of the stored real
    // coefficient, not of a copy.
    void* address = static_cast<void*>(&WaveFunctionRe(fn, i));
    if (fn.QComplex) {
      std::fprintf(stream, "%20.12E       %20.12E       %p %10i %10i   ", WaveFunctionRe(fn, i),
                   WaveFunctionIm(fn, i), address, next, slot);
    } else {
      std::fprintf(stream, "%20.12E       %p %10i %10i   ", WaveFunctionRe(fn, i), address, next, slot);
    }
    PrintBytes(fn, i, stream);
    std::fputc('\n', stream);
  }
  std::fputc('\n', stream);
  return 0;
}

int FilePrintWaveFunctionFullReadable(const WaveFunctionType& fn, const char* path, const char* mode) {
  return WaveFunctionWriteFile("FilePrintWaveFunctionFullReadable", path, mode,
                               [&](FILE* stream) { return StreamPrintWaveFunctionFullReadable(fn, stream); });
}

int PrintWaveFunctionFullReadable(const WaveFunctionType& fn) {
  return StreamPrintWaveFunctionFullReadable(fn, stdout);
}

int StreamPrintWaveFunctionDensity(const WaveFunctionType& fn, FILE* stream) {
  // The extra entry keeps the buffer non-empty even for a function without modes. Widening to
  // size_t first keeps the sum from wrapping at 32 bits.
  std::vector<double> values(size_t(fn.NFermion) + fn.NBoson + 1);
  CalculateDensity(values.data(), fn);
  std::fprintf(stream, "Onsite Density (-only the diagonal of the density matrix-)\n");
  for (uint32_t m = 0; m < fn.NFermion + fn.NBoson; ++m)
    std::fprintf(stream, "%5i %22.15E\n", int(m), values[m]);
  std::fputc('\n', stream);
  return 0;
}

int FilePrintWaveFunctionDensity(const WaveFunctionType& fn, const char* path, const char* mode) {
  return WaveFunctionWriteFile("FilePrintWaveFunctionDensity", path, mode,
                               [&](FILE* stream) { return StreamPrintWaveFunctionDensity(fn, stream); });
}

int PrintWaveFunctionDensity(const WaveFunctionType& fn) {
  return StreamPrintWaveFunctionDensity(fn, stdout);
}

// The counting is done by CalculatePrefactorHistogram; this function labels and prints the bins.
// When the calculation fails it returns 1 before writing anything to the stream.
int StreamPrintWaveFunctionPrefactorHistogram(const WaveFunctionType& fn, double base, unsigned nbins,
                                              FILE* stream) {
  std::vector<double> bins(size_t(nbins) + 1);
  if (CalculatePrefactorHistogram(bins.data(), fn, base, nbins)) return 1;
  std::fprintf(stream, "\nHistogram of prefactors in Wave-function\n");
  // Prints all bins but the last, labelled by falling powers of base. With base 10 and nbins 3 the
  // rows run from 10^0 to 10^-1 and from 10^-1 to 10^-2, and the line after the loop adds 10^-2
  // down to 0.
  for (unsigned j = 0; j + 1 < nbins; ++j)
    std::fprintf(stream, "(%f)^(-%2i) to (%f)^(-%2i) | %22.15E\n", base, int(j), base, int(j + 1), bins[j]);
  // The last bin has no lower power and reaches down to zero, hence its own label. Indexing nbins
  // - 1 relies on nbins being at least 1.
  std::fprintf(stream, "(%f)^(-%2i) to ( %f)       | %22.15E\n", base, int(nbins - 1), 0.0, bins[nbins - 1]);
  std::fputc('\n', stream);
  return 0;
}

int FilePrintWaveFunctionPrefactorHistogram(const WaveFunctionType& fn, double base, unsigned nbins,
                                            const char* path, const char* mode) {
  return WaveFunctionWriteFile("FilePrintWaveFunctionPrefactorHistogram", path, mode, [&](FILE* stream) {
    return StreamPrintWaveFunctionPrefactorHistogram(fn, base, nbins, stream);
  });
}

int PrintWaveFunctionPrefactorHistogram(const WaveFunctionType& fn, double base, unsigned nbins) {
  return StreamPrintWaveFunctionPrefactorHistogram(fn, base, nbins, stdout);
}

namespace {

// The script's text, built in one piece so that its length stays linear in N.
std::string ReadableText(const WaveFunctionType& fn) {
  // Counts the decimal digits of N so that all element numbers share one column width. N = 1234 is
  // divided to 123, 12 and 1, raising width from 1 to 4; N below 10, including 0, leaves it at 1.
  int width = 1;
  for (uint32_t n = fn.N; n >= 10; n /= 10) ++width;
  // The fermion bits fill the first F bytes of a determinant, and the boson bytes follow from
  // offset F.
  const uint32_t F = DeterminantFermionBytes(fn.NFermion);
  std::string text;
  // One buffer serves every formatted piece. The heading is the longest, and with its name capped
  // at 255 characters it fits; the determinants, whose length depends on the modes, are appended
  // to the string instead.
  char piece[1024];
  std::snprintf(piece, sizeof piece,
                "\nWaveFunction: %.255s\n"
                "QComplex         = %10i (Real==0 or Complex==1)\n"
                "N                = %10i (Number of basis functions used to discribe psi)\n"
                "NFermionic modes = %10i (Number of fermions in the one particle basis)\n"
                "NBosonic modes   = %10i (Number of bosons in the one particle basis)\n\n",
                fn.Name, int(fn.QComplex), int(fn.N), int(fn.NFermion), int(fn.NBoson));
  text += piece;
  // One # per digit of the index column keeps the heading aligned with the rows.
  text.append(size_t(width), '#');
  text += fn.QComplex ? "   pre-factor           pre-factor          Determinant\n"
                      : "   pre-factor          Determinant\n";
  for (uint32_t i = 1; i <= fn.N; ++i) {
    if (fn.QComplex) {
      // The * takes the column width from the argument list, so with width 4 element 7 is padded
      // with three spaces.
      std::snprintf(piece, sizeof piece, "%*u %20.12E %20.12E  ", width, i, WaveFunctionRe(fn, i),
                    WaveFunctionIm(fn, i));
    } else {
      std::snprintf(piece, sizeof piece, "%*u %20.12E  ", width, i, WaveFunctionRe(fn, i));
    }
    text += piece;
    const unsigned char* det = WaveFunctionDet(fn, i);
    // One character per fermionic mode, mode 0 leftmost, so unused bits of the last fermion byte
    // never show.
    for (uint32_t k = 0; k < fn.NFermion; ++k) text += DetFermionOccupied(det, k) ? '1' : '0';
    for (uint32_t b = 0; b < fn.NBoson; ++b) {
      // Each bosonic mode has a byte of its own, printed in hex after a space: an occupation of 12
      // appears as 0C.
      std::snprintf(piece, sizeof piece, " %2.2X", det[F + b]);
      text += piece;
    }
    text += '\n';
  }
  text += '\n';
  return text;
}

}  // namespace

int StringPrintWaveFunctionReadable(const WaveFunctionType& fn, char** text) {
  *text = nullptr;
  char* out = nullptr;
  // Building the string can throw, and the exception must not leave this function. The handler is
  // empty because out is then still null, which the check below turns into the error return.
  try {
    // The text goes through "%s" so that a percent sign in the function's name is not taken for a
    // format.
    sprintfAdd(&out, "%s", ReadableText(fn).c_str());
  } catch (const std::bad_alloc&) {
  }
  if (out == nullptr) return Failure(1, "ERROR: malloc failed in StringPrintOperatorReadable\n");
  *text = out;
  return 0;
}

int PrintDeterminant(const WaveFunctionType& psi, unsigned k) {
  // Checked before any element access, since both the determinant and the coefficient are read at
  // k. An empty function has N = 0, so every k from 1 up is refused.
  if (k > psi.N || psi.Determinant == nullptr)
    return FailureIn(1, "PrintDeterminant", "no element %u in a wave function of %u elements", k, psi.N);
  std::printf("NWord = %u\n", psi.NWord);
  const unsigned char* det = WaveFunctionDet(psi, k);
  // The digits are not padded, unlike in PrintBytes: a byte of 5 prints as 5, not 05, so the digit
  // count can be below twice NWord.
  for (unsigned b = 0; b < psi.NWord; ++b) std::printf("%X", det[b]);
  std::printf("\t%.4e\n", WaveFunctionRe(psi, k));
  return 0;
}
