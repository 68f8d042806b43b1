// Text tables of spectra and of resonant spectra for files, streams and strings.
#include "spectra/SpectraFiles.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "core/Failure.h"
#include "core/TextFileWriting.h"

namespace {

// Where a table goes: an open stream, or a heap text that grows as it is written.
struct TextSink {
  // A non-null stream takes the output directly and leaves the text fields unused; with a null
  // stream the text grows instead.
  FILE* stream = nullptr;
  char* text = nullptr;
  // Characters written so far, without the terminating zero; capacity counts that zero, so length
  // + 1 <= capacity holds once there is text.
  size_t length = 0;
  size_t capacity = 0;
  // Sticky: after one failure Put returns at once, so the table writers need not check each call.
  bool failed = false;

  void Put(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// For a text the arguments are formatted twice, first into nothing to learn the length, then into
// the buffer once it is large enough.
void TextSink::Put(const char* format, ...) {
  if (failed) return;
  va_list args;
  va_start(args, format);
  if (stream != nullptr) {
    if (std::vfprintf(stream, format, args) < 0) failed = true;
    va_end(args);
    return;
  }
  // The measuring pass uses up the argument list it is given, so it works on a copy and args stays
  // fresh for the real write.
  va_list copy;
  va_copy(copy, args);
  const int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (needed < 0) {
    failed = true;
    va_end(args);
    return;
  }
  if (length + size_t(needed) + 1 > capacity) {
    // Doubling keeps the number of reallocations small. With length 4000, capacity 4048 and 100
    // more characters, 4101 bytes are needed and the buffer grows to 8096.
    size_t grown = capacity ? capacity : 4048;
    while (length + size_t(needed) + 1 > grown) grown *= 2;
    char* bigger = static_cast<char*>(std::realloc(text, grown));
    // A failed realloc leaves the old block alive and still held in text, so the owner of the sink
    // has to free it.
    if (bigger == nullptr) {
      std::printf("ERROR: realloc failed in StringPrintSpectra\n");
      failed = true;
      va_end(args);
      return;
    }
    text = bigger;
    capacity = grown;
  }
  std::vsnprintf(text + length, capacity - length, format, args);
  length += size_t(needed);
  va_end(args);
}

// Gives 0 for an absent array or an index past the spectrum's last point, which lets spectra of
// different lengths share one table.
double ReAt(const SpectraType& s, unsigned i) {
  return s.Re != nullptr && i <= s.NE ? s.Re[i] : 0.0;
}
double ImAt(const SpectraType& s, unsigned i) {
  return s.Im != nullptr && i <= s.NE ? s.Im[i] : 0.0;
}

// Rows are matched by index, not by energy: the energy column comes from S[0], so the other
// spectra line up with it only when they have the same Emin and dE.
void WriteSpectraTable(TextSink& out, const SpectraType* S, unsigned n) {
  out.Put("#Spectra: %u\n", n);
  out.Put("Emin______Emax     ");
  for (unsigned j = 0; j < n; j++) out.Put(" %22.15E %22.15E", S[j].Emin, S[j].Emax);
  out.Put("\nEminPole__EmaxPole ");
  for (unsigned j = 0; j < n; j++) out.Put(" %22.15E %22.15E", S[j].EminPole, S[j].EmaxPole);
  out.Put("\ndE________Gamma    ");
  for (unsigned j = 0; j < n; j++) out.Put(" %22.15E %22.15E", S[j].dE, S[j].Gamma);
  out.Put("\nEnergy             ");
  // Every header cell is 46 characters wide, like the two value columns below it.
  for (unsigned j = 0; j < n; j++) {
    if (j < 10)
      out.Put("  Re[%1u]                  Im[%1u]                ", j, j);
    else if (j < 100)
      out.Put("  Re[%2u]                 Im[%2u]               ", j, j);
    else if (j < 1000)
      out.Put("  Re[%3u]                Im[%3u]              ", j, j);
    else if (j < 10000)
      out.Put("  Re[%4u]               Im[%4u]             ", j, j);
  }
  out.Put("\n");
  // Without spectra the table ends after its headings; the row loop below reads S[0].
  if (n == 0) return;
  unsigned rows = 0;
  for (unsigned j = 0; j < n; j++)
    if (S[j].NE > rows) rows = S[j].NE;
  // A grid of NE steps has NE + 1 points, so the last index is included; the longest spectrum sets
  // the row count and shorter ones are filled with zeros.
  for (unsigned i = 0; i <= rows && !out.failed; i++) {
    out.Put("%19.12E", S[0].Emin + i * S[0].dE);
    for (unsigned j = 0; j < n; j++) out.Put(" %22.15E %22.15E", ReAt(S[j], i), ImAt(S[j], i));
    out.Put("\n");
  }
}

// Each block b contributes nE real columns followed by nE imaginary ones. For nB = 1 and nE = 2 a
// row holds the energy, Re 0, Re 1, Im 0, Im 1.
void WriteRIXSSpectraTable(TextSink& out, unsigned nE, SpectraType** S, const double* Ein, unsigned nB) {
  out.Put("Energy           ");
  for (unsigned b = 0; b < nB; b++)
    for (int twice = 0; twice < 2; twice++)  // one heading over the real, one over the imaginary parts
      for (unsigned e = 0; e < nE; e++) out.Put("%f          ", Ein[e]);
  out.Put("\n");
  if (nB == 0 || nE == 0) return;
  unsigned rows = 0;
  for (unsigned b = 0; b < nB; b++)
    for (unsigned e = 0; e < nE; e++)
      if (S[b][e].NE > rows) rows = S[b][e].NE;
  // Supplies the energy column for the whole table; it exists only because both counts were found
  // nonzero above.
  const SpectraType& grid = S[0][0];
  for (unsigned i = 0; i <= rows && !out.failed; i++) {
    out.Put("%19.12E", grid.Emin + i * grid.dE);
    for (unsigned b = 0; b < nB; b++) {
      for (unsigned e = 0; e < nE; e++) out.Put(" %22.15E ", ReAt(S[b][e], i));
      for (unsigned e = 0; e < nE; e++) out.Put(" %22.15E ", ImAt(S[b][e], i));
    }
    out.Put("\n");
  }
}

// Here the first spectrum of the block sets both the energies and the number of rows: longer
// spectra are cut at its last point, shorter ones are filled with zeros.
void WriteRIXSSpectrumTable(TextSink& out, unsigned nE, SpectraType** S, const double* Ein, int part,
                            unsigned row) {
  out.Put("Energy           ");
  for (unsigned e = 0; e < nE; e++) out.Put("%f          ", Ein[e]);
  out.Put("\n");
  if (nE == 0) return;
  const SpectraType* block = S[row];
  for (unsigned i = 0; i <= block[0].NE && !out.failed; i++) {
    out.Put("%19.12E", block[0].Emin + i * block[0].dE);
    for (unsigned e = 0; e < nE; e++)
      out.Put(" %22.15E ", part == 1 ? ReAt(block[e], i) : -ImAt(block[e], i));
    out.Put("\n");
  }
}

// Meant for sinks with a stream only, since ferror needs one. It also reports an error already
// flagged on the stream before this table.
int StreamResult(const TextSink& out) {
  return out.failed || std::ferror(out.stream) ? 1 : 0;
}

// A null pointer is accepted together with a count of 0, which still gives a table of headings.
bool TableInputsPresent(const char* writer, const void* spectra, unsigned count) {
  if (spectra != nullptr || count == 0) return true;
  return Failure(false, "ERROR in %s: no spectra given\n", writer);
}

}  // namespace

int StreamPrintSpectra(SpectraType* S, unsigned n, FILE* f) {
  if (!TableInputsPresent("StreamPrintSpectra", S, n) || f == nullptr) return 1;
  TextSink out;
  out.stream = f;
  WriteSpectraTable(out, S, n);
  return StreamResult(out);
}

int FilePrintSpectra(SpectraType* S, unsigned n, const char* path, const char* mode) {
  // Checked before the path is handed over, so missing spectra are reported without starting on
  // the file.
  if (!TableInputsPresent("FilePrintSpectra", S, n)) return 1;
  return WriteTextFile("FilePrintSpectra", path, mode, [&](FILE* f) { return StreamPrintSpectra(S, n, f); });
}

int PrintSpectra(SpectraType* S, unsigned n) {
  return StreamPrintSpectra(S, n, stdout);
}

// The result is set to null first, so after a failure the caller holds no pointer to release.
int StringPrintSpectra(SpectraType* S, unsigned n, char** out) {
  *out = nullptr;
  if (!TableInputsPresent("StringPrintSpectra", S, n)) return 1;
  TextSink sink;
  sink.text = static_cast<char*>(std::malloc(4048));
  if (sink.text == nullptr) return Failure(1, "ERROR: malloc failed in StringPrintSpectra\n");
  // Keeps the buffer a valid empty string before the first Put.
  sink.text[0] = '\0';
  sink.capacity = 4048;
  WriteSpectraTable(sink, S, n);
  // A partly written table is discarded rather than returned.
  if (sink.failed) {
    std::free(sink.text);
    return 1;
  }
  *out = sink.text;
  return 0;
}

int StreamPrintRIXSSpectra(unsigned nE, SpectraType** S, double* Ein, unsigned nB, FILE* f) {
  if (f == nullptr || (nE > 0 && Ein == nullptr)) return 1;
  // S is needed only when there are incident energies; with nE = 0 the writer stops after the
  // heading and does not read S.
  if (nE > 0 && !TableInputsPresent("StreamPrintRIXSSpectra", S, nB)) return 1;
  TextSink out;
  out.stream = f;
  WriteRIXSSpectraTable(out, nE, S, Ein, nB);
  return StreamResult(out);
}

int FilePrintRIXSSpectra(unsigned nE, SpectraType** S, double* Ein, unsigned nB, const char* path,
                         const char* mode) {
  return WriteTextFile("FilePrintRIXSSpectra", path, mode,
                       [&](FILE* f) { return StreamPrintRIXSSpectra(nE, S, Ein, nB, f); });
}

int PrintRIXSSpectra(unsigned nE, SpectraType** S, double* Ein, unsigned nB) {
  return StreamPrintRIXSSpectra(nE, S, Ein, nB, stdout);
}

int StreamPrintRIXSSpectrum(unsigned nE, SpectraType** S, double* Ein, int part, unsigned row, FILE* f) {
  // The number of blocks is not passed in, so the caller must make sure that row is a valid index
  // into S.
  if (f == nullptr || (nE > 0 && (Ein == nullptr || S == nullptr || S[row] == nullptr))) return 1;
  TextSink out;
  out.stream = f;
  WriteRIXSSpectrumTable(out, nE, S, Ein, part, row);
  return StreamResult(out);
}

int FilePrintRIXSSpectrum(unsigned nE, SpectraType** S, double* Ein, int part, unsigned row, const char* path,
                          const char* mode) {
  return WriteTextFile("FilePrintRIXSSpectra", path, mode,
                       [&](FILE* f) { return StreamPrintRIXSSpectrum(nE, S, Ein, part, row, f); });
}

int PrintRIXSSpectrum(unsigned nE, SpectraType** S, double* Ein, int part, unsigned row) {
  return StreamPrintRIXSSpectrum(nE, S, Ein, part, row, stdout);
}
