// Matrix printouts, the MatrixType text reader, compact-matrix binary dumps and SkalarProdukt.
#include "core/MatrixFiles.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "core/Failure.h"
#include "core/Owned.h"
#include "core/TextFileWriting.h"
#include "core/TextHelpers.h"

// The dumps are the bytes of the records in memory; their format is little-endian IEEE.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the binary dumps assume a little-endian host");
static_assert(sizeof(double) == 8, "the binary dumps hold 8-byte doubles");

namespace {

// Size of the name buffer given to each matrix read from a list; the labelled printer shows at
// most 255 characters of a name, one less than this for the terminator.
constexpr size_t kNameBytes = 256;

// ---- printing ----

// A stream and, when the shape promises values, the rows that hold them.
bool Printable(const char* printer, FILE* f, const MatrixType& m) {
  if (f == nullptr) return Failure(false, "ERROR in %s: no stream to write to\n", printer);
  // A matrix with no rows or no columns passes with null pointers, because the print loops then
  // never touch an element.
  if (m.Ni > 0 && m.Nj > 0 && (m.Re == nullptr || (m.IsComplex && m.Im == nullptr)))
    return Failure(false, "ERROR in %s: the matrix holds no values\n", printer);
  return true;
}

bool Printable(const char* printer, FILE* f, const CompactMatrixType& m) {
  if (f == nullptr) return Failure(false, "ERROR in %s: no stream to write to\n", printer);
  if (m.Ni > 0 && m.Nj > 0 && m.Data == nullptr)
    return Failure(false, "ERROR in %s: the matrix holds no values\n", printer);
  return true;
}

int StreamResult(FILE* f) {
  // The error flag of a stream stays set, so one look at the end covers every fprintf before it.
  // An error flagged before the printer was called also gives 1, while output still in the buffer
  // can fail later, at the flush or close.
  return std::ferror(f) ? 1 : 0;
}

// One part of the labelled form: the column header and a line per row.
void WriteLabelledPart(FILE* f, const MatrixType& m, double* const* rows) {
  // The eight spaces make the columns line up: a row label takes 9 characters and a value 15,
  // ending at 24, and the header's 8 plus its 16-character cell end there too. Changing one format
  // means changing the other.
  std::fprintf(f, "        ");
  for (uint32_t j = 0; j < m.Nj; ++j) std::fprintf(f, "  [%12i]", static_cast<int>(j));
  // The line feed comes before each row, so the first row ends the header line and the one after
  // the loop ends the last row.
  for (uint32_t i = 0; i < m.Ni; ++i) {
    std::fprintf(f, "\n[%6i] ", static_cast<int>(i));
    for (uint32_t j = 0; j < m.Nj; ++j) std::fprintf(f, "%15.8E ", rows[i][j]);
  }
  std::fprintf(f, "\n");
}

// ---- text reading ----

constexpr char kReader[] = "StreamReadMatrixType";
// Must stay one above the width in NextWord's "%255s", which leaves room for the terminator.
constexpr size_t kWordBytes = 256;
constexpr int kRestOfLine = 999;  // characters skipped at most after a row

enum class Word { kRead, kEnd, kTooLong };

// The next white-space-delimited word.
Word NextWord(FILE* f, char (&word)[kWordBytes]) {
  // A failed read and the end of the file both come out as kEnd here; ReadEnded tells them apart
  // through ferror.
  if (std::fscanf(f, "%255s", word) != 1) return Word::kEnd;
  // One character is peeked to see whether the word was cut at 255 characters. It must be put
  // back: if the line feed after the last number of a row were lost, SkipRestOfLine would swallow
  // the following row. A word that ends with the file counts as complete.
  const int c = std::getc(f);
  if (c == EOF) return Word::kRead;
  std::ungetc(c, f);
  return std::isspace(c) ? Word::kRead : Word::kTooLong;
}

// Up to kRestOfLine characters, ending after a line feed.
void SkipRestOfLine(FILE* f) {
  // Text beyond the limit stays in the stream and is taken as the next words, so a longer trailing
  // remark makes the following number fail to parse.
  for (int k = 0; k < kRestOfLine; ++k) {
    const int c = std::getc(f);
    if (c == EOF || c == '\n') return;
  }
}

int ReadEnded(FILE* f, const char* what) {
  if (std::ferror(f)) return FailureIn(1, kReader, "reading %s failed", what);
  return FailureIn(1, kReader, "the file ends before %s", what);
}

// An integer of the first line in automatic base, within [low, high].
int ReadHeaderInteger(FILE* f, const char* what, long low, long high, long* value) {
  char word[kWordBytes];
  const Word got = NextWord(f, word);
  if (got == Word::kEnd) return ReadEnded(f, what);
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it, so an old value would reject a good
  // number. Base 0 reads "0x10" as 16 and "010" as 8.
  errno = 0;
  const long v = std::strtol(word, &end, 0);
  // The test on *end demands that the whole word is used: "3.5" stops at the point and is refused
  // instead of being read as 3.
  if (got == Word::kTooLong || end == word || *end != '\0' || errno != 0 || v < low || v > high)
    return FailureIn(1, kReader, "%s must be an integer from %ld to %ld, found \"%.40s\"", what, low, high,
                     word);
  *value = v;
  return 0;
}

int ReadElement(FILE* f, const char* part, uint32_t i, uint32_t j, double* value) {
  char word[kWordBytes];
  const Word got = NextWord(f, word);
  if (got == Word::kEnd) {
    char what[96];
    std::snprintf(what, sizeof what, "the %s part of element [%u][%u]", part, i, j);
    return ReadEnded(f, what);
  }
  char* end = nullptr;
  // strtod also takes "nan" and "inf", and a value too large for a double becomes infinity without
  // an error here. An exponent written with D, as in "1.0D+00", stops at the D and is refused.
  const double v = std::strtod(word, &end);
  if (got == Word::kTooLong || end == word || *end != '\0')
    return FailureIn(1, kReader, "the %s part of element [%u][%u] is not a number: \"%.40s\"", part, i, j,
                     word);
  *value = v;
  return 0;
}

// Bytes left in f when it is a regular file; the largest count otherwise.
uint64_t BytesLeft(FILE* f) {
  // The position from ftell counts what the program has consumed, not what the stream has
  // buffered, so the size minus the position is what later reads can still get. A pipe or terminal
  // has no such size.
  struct stat info;
  const long at = std::ftell(f);
  if (fstat(fileno(f), &info) != 0 || !S_ISREG(info.st_mode) || at < 0) return UINT64_MAX;
  return info.st_size > at ? static_cast<uint64_t>(info.st_size - at) : 0;
}

// ---- binary dumps ----

constexpr char kWriter[] = "WriteDataToFile";
constexpr char kBinaryReader[] = "ReadDataFromFile";
constexpr size_t kHeaderBytes = 12;

uint64_t ElementBytes(int isComplex) {
  return isComplex ? 2 * sizeof(double) : sizeof(double);
}

// Both writers call this before opening the file, because opening with "wb" empties an existing
// file; a matrix that cannot be dumped therefore leaves an older dump intact.
bool Dumpable(const CompactMatrixType* m, const char* which) {
  if (m == nullptr) return Failure(false, "Error in WriteDataToFile: %s is missing\n", which);
  if (m->Ni > 0 && m->Nj > 0 && m->Data == nullptr)
    return Failure(false, "Error in WriteDataToFile: %s holds no data\n", which);
  return true;
}

bool WriteRecord(FILE* f, const CompactMatrixType& m) {
  // Any non-zero flag is written as 1, since ReadRecord accepts only 0 and 1 in this word.
  const int32_t isComplex = m.IsComplex ? 1 : 0;
  unsigned char header[kHeaderBytes];
  std::memcpy(header, &isComplex, 4);
  std::memcpy(header + 4, &m.Ni, 4);
  std::memcpy(header + 8, &m.Nj, 4);
  // A complex 2 x 3 matrix takes 2 * 3 * 16 = 96 data bytes after the 12 of the header, 108 in
  // all. The first factor is widened before multiplying so that the product is not formed in 32
  // bits.
  const size_t bytes = static_cast<size_t>(m.Ni) * m.Nj * ElementBytes(isComplex);
  return std::fwrite(header, 1, kHeaderBytes, f) == kHeaderBytes &&
         (bytes == 0 || std::fwrite(m.Data, 1, bytes, f) == bytes);
}

// Opens path anew, lets write fill it and closes it; 0, or 1 after a message.
template <class Write>
int WriteDump(const char* path, Write write) {
  FILE* f = path != nullptr ? std::fopen(path, "wb") : nullptr;
  if (f == nullptr)
    return Failure(1, "Error in WriteDataToFile: cannot open file%s\n", path ? path : "(null)");
  // The flush brings out write errors, such as a full disk, that fwrite hides while the data sits
  // in the buffer. The close is a separate statement so that it also runs when the writing failed,
  // and its own error counts as well.
  const bool written = write(f) && std::fflush(f) == 0 && !std::ferror(f);
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) return FailureIn(1, kWriter, "writing %s failed", path);
  return 0;
}

// A binary file being read, with the bytes it has left (the largest count when it is not a
// regular file: then the reads alone find its end).
struct BinaryInput {
  FILE* f;
  const char* path;
  uint64_t left;

  bool Read(void* into, uint64_t bytes) {
    // A request beyond the bytes left is refused before anything is consumed, and the cast to
    // size_t comes after that test.
    if (bytes > left || std::fread(into, 1, static_cast<size_t>(bytes), f) != bytes) return false;
    left -= bytes;
    return true;
  }
  // Whether count items of the given size can still be in the file, without a product that wraps.
  bool Holds(uint64_t count, uint64_t each) const { return count <= left / each; }
  // The records of a dump fill its file: bytes after the last one mean that a size word is not
  // the one written, and the records were read from the wrong bytes. 0, or 1 after a message.
  int RequireEnd() const {
    if (std::fgetc(f) == EOF) return 0;
    if (left != UINT64_MAX)
      return FailureIn(1, kBinaryReader,
                       "the file %s holds %llu bytes after the last matrix its sizes describe", path,
                       static_cast<unsigned long long>(left));
    return FailureIn(1, kBinaryReader, "the file %s holds bytes after the last matrix its sizes describe",
                     path);
  }
};

FILE* OpenDump(const char* path) {
  FILE* f = path != nullptr ? std::fopen(path, "rb") : nullptr;
  if (f == nullptr) Failure(0, "error in ReadDataFromFile: could not open file %s", path ? path : "(null)");
  return f;
}

// Reads one record (header and data) into m's IsComplex, Ni, Nj and a new Data; m is left as it
// was on failure. which names the record in the messages.
int ReadRecord(BinaryInput& in, const char* which, CompactMatrixType* m) {
  // The three words are taken in the order WriteRecord puts them: IsComplex, Ni, Nj. Going through
  // a byte buffer with memcpy keeps the layout free of struct padding and alignment.
  unsigned char header[kHeaderBytes];
  if (!in.Read(header, kHeaderBytes))
    return FailureIn(1, kBinaryReader, "the file %s ends inside the header of %s", in.path, which);
  int32_t isComplex;
  uint32_t Ni, Nj;
  std::memcpy(&isComplex, header, 4);
  std::memcpy(&Ni, header + 4, 4);
  std::memcpy(&Nj, header + 8, 4);
  // Besides catching a foreign file, this stops a list whose records have gone out of step,
  // because data bytes seldom form a 0 or 1 here.
  if (isComplex != 0 && isComplex != 1)
    return FailureIn(1, kBinaryReader, "the header of %s in %s holds IsComplex %d, not 0 or 1", which,
                     in.path, isComplex);
  const uint64_t count = static_cast<uint64_t>(Ni) * Nj;  // below 2^64: no wrap
  const char* kind = isComplex ? "complex" : "real";
  if (count > UINT32_MAX)
    return FailureIn(1, kBinaryReader, "%s in %s is %u x %u, more elements than a matrix can hold", which,
                     in.path, Ni, Nj);
  const uint64_t each = ElementBytes(isComplex);
  // The size is compared with the file before memory is requested, so a garbled header cannot
  // trigger a huge allocation. After the element limit above, count * each stays below 2^36.
  if (!in.Holds(count, each))
    return FailureIn(1, kBinaryReader, "the file %s is too short for the %u x %u %s data of %s", in.path, Ni,
                     Nj, kind, which);
  const size_t bytes = static_cast<size_t>(count * each);
  // The block comes from malloc because it ends up in Data, which is released with free; the owner
  // returns it on the failure path below.
  MallocOwned<unsigned char[]> data = MallocArray<unsigned char>(bytes);
  if (data == nullptr)
    return FailureIn(1, kBinaryReader, "no memory for the %u x %u %s data of %s", Ni, Nj, kind, which);
  if (bytes > 0 && !in.Read(data.get(), bytes))
    return FailureIn(1, kBinaryReader, "the file %s ends inside the %u x %u %s data of %s", in.path, Ni, Nj,
                     kind, which);
  // The fields are set only after the last step that can fail. The old Data pointer is overwritten
  // without being released, so m must not be the sole holder of a block when it comes in.
  m->IsComplex = isComplex;
  m->Ni = Ni;
  m->Nj = Nj;
  m->Data = data.release();
  return 0;
}

// A record read from a list, released (as an owner of its storage) unless handed on.
struct RecordDelete {
  // The flag is cleared first so that the release treats the record as the owner of its name and
  // data, whatever the flag held before.
  void operator()(CompactMatrixType* m) const {
    m->NotOwned = false;
    FreeCompactMatrixIncludingPointer(m);
  }
};
using ReadRecordPtr = std::unique_ptr<CompactMatrixType, RecordDelete>;

}  // namespace

// ---- printers ----

int StreamPrintMatrix(MatrixType m, FILE* f) {
  if (!Printable("StreamPrintMatrix", f, m)) return 1;
  std::fprintf(f, "%.255s =\n", m.Name);
  std::fprintf(f, "Real Part of Matrix with dimensions [Ni=%i][Nj=%i] ([Rows][Collums])\n",
               static_cast<int>(m.Ni), static_cast<int>(m.Nj));
  WriteLabelledPart(f, m, m.Re);
  if (m.IsComplex) {
    std::fprintf(f, "Imaginary Part\n");
    WriteLabelledPart(f, m, m.Im);
  }
  std::fprintf(f, "\n");
  return StreamResult(f);
}

int FilePrintMatrix(MatrixType m, const char* path, const char* mode) {
  return WriteTextFile("FilePrintMatrix", path, mode, [&](FILE* f) { return StreamPrintMatrix(m, f); });
}

int PrintMatrix(MatrixType m) {
  return StreamPrintMatrix(m, stdout);
}

int StringPrintAddMatrix(MatrixType m, char** text) {
  // The stream printer writes into a memory stream, so both forms agree to the character.
  char* built = nullptr;
  size_t size = 0;
  // built and size are only brought up to date by a flush or close of the memory stream, so both
  // are used after fclose and not before.
  FILE* f = open_memstream(&built, &size);
  if (f == nullptr) return Failure(1, "ERROR in StringPrintAddMatrix: no memory for the text\n");
  const int printed = StreamPrintMatrix(m, f);
  const bool closed = std::fclose(f) == 0;
  int result = 0;
  if (printed != 0 || !closed || built == nullptr) {
    result = Failure(1, "ERROR in StringPrintAddMatrix: the text could not be built\n");
  } else {
    // sprintfAdd leaves the text as it was when it cannot grow it.
    if (sprintfAdd(text, "%s", built) != static_cast<int>(size))
      result = Failure(1, "ERROR in StringPrintAddMatrix: the text could not be appended\n");
  }
  // The buffer made by open_memstream belongs to the caller and comes from malloc; this line is
  // reached on success and failure alike.
  std::free(built);
  return result;
}

int StreamPrintPlainMatrix(MatrixType m, FILE* f) {
  if (!Printable("StreamPrintPlainMatrix", f, m)) return 1;
  for (uint32_t i = 0; i < m.Ni; ++i) {
    for (uint32_t j = 0; j < m.Nj; ++j) {
      // Real and imaginary parts alternate within a row and no sizes are written, whereas
      // StreamReadMatrixType expects a header and the whole real part first, so it cannot read
      // this form back. The 13 or 14 significant digits also do not restore every double exactly.
      if (m.IsComplex) {
        std::fprintf(f, "%19.12E %19.12E ", m.Re[i][j], m.Im[i][j]);
      } else {
        std::fprintf(f, "%20.13E ", m.Re[i][j]);
      }
    }
    std::fprintf(f, "\n");
  }
  std::fprintf(f, "\n");
  return StreamResult(f);
}

int FilePrintPlainMatrix(MatrixType m, const char* path, const char* mode) {
  return WriteTextFile("FilePrintPlainMatrix", path, mode,
                       [&](FILE* f) { return StreamPrintPlainMatrix(m, f); });
}

int PrintPlainMatrix(MatrixType m) {
  return StreamPrintPlainMatrix(m, stdout);
}

int StreamPrintCompactMatrixMinimal(CompactMatrixType m, FILE* f) {
  if (!Printable("StreamPrintCompactMatrixMinimal", f, m)) return 1;
  const double* d = static_cast<const double*>(m.Data);
  for (uint32_t i = 0; i < m.Ni; ++i) {
    for (uint32_t j = 0; j < m.Nj; ++j) {
      // Elements lie row by row, and the index is widened before the product. With Nj = 3, element
      // [1][2] has k = 5: a real matrix reads d[5], a complex one the pair d[10] and d[11].
      const size_t k = static_cast<size_t>(i) * m.Nj + j;
      if (m.IsComplex) {
        const double im = d[2 * k + 1];
        // The sign is printed apart from the magnitude so that a space can stand between them. A
        // negative zero gets '+', and a NaN gets '-' because its comparison is false.
        std::fprintf(f, "( %17.10E %c%17.10E I) ", d[2 * k], im >= 0 ? '+' : '-', std::fabs(im));
      } else {
        std::fprintf(f, "%17.10E ", d[k]);
      }
    }
    std::fprintf(f, "\n");
  }
  std::fprintf(f, "\n");
  return StreamResult(f);
}

int FilePrintCompactMatrixMinimal(CompactMatrixType m, const char* path, const char* mode) {
  return WriteTextFile("FilePrintCompactMatrixMinimal", path, mode,
                       [&](FILE* f) { return StreamPrintCompactMatrixMinimal(m, f); });
}

int PrintCompactMatrixMinimal(CompactMatrixType m) {
  return StreamPrintCompactMatrixMinimal(m, stdout);
}

// ---- text reader ----

int StreamReadMatrixType(MatrixType* m, FILE* f) {
  if (m == nullptr || f == nullptr) return FailureIn(1, kReader, "no matrix or no stream given");
  long Ni, Nj, isComplex;
  // The calls are chained with || so that they read Ni, Nj and IsComplex in this order and stop at
  // the first bad one. The limit INT_MAX keeps twice Ni * Nj within 64 bits.
  if (ReadHeaderInteger(f, "Ni", 0, INT_MAX, &Ni) || ReadHeaderInteger(f, "Nj", 0, INT_MAX, &Nj) ||
      ReadHeaderInteger(f, "IsComplex", INT_MIN, INT_MAX, &isComplex))
    return 1;
  SkipRestOfLine(f);
  // Every number takes a character and a separator: a garbled size is refused before any
  // storage is taken for it.
  const uint64_t numbers = static_cast<uint64_t>(Ni) * static_cast<uint64_t>(Nj) * (isComplex ? 2 : 1);
  const uint64_t left = BytesLeft(f);
  // n numbers need at least 2n - 1 characters. Four numbers need 7: with 7 bytes left, 3 > 3 is
  // false and reading goes on; with 5 left, 3 > 2 refuses it. The division rounds down, so 6 bytes
  // still pass and the end is then found while reading. The test for zero keeps numbers - 1 from
  // wrapping.
  if (numbers > 0 && numbers - 1 > left / 2)
    return FailureIn(1, kReader, "a %ld x %ld %s matrix does not fit in the %llu bytes left in the file", Ni,
                     Nj, isComplex ? "complex" : "real", static_cast<unsigned long long>(left));
  // The work is done on a copy that starts with the caller's other fields; the caller's record is
  // assigned only after the last element has been read.
  MatrixType read = *m;
  read.Ni = static_cast<uint32_t>(Ni);
  read.Nj = static_cast<uint32_t>(Nj);
  read.IsComplex = isComplex ? 1 : 0;
  if (InitMatrix(&read) != 0) return Failure(1, "InitMatrix failed in StreamReadMatrixType");
  // From here each early return releases the new storage through the guard; release() at the end
  // hands it to the caller instead.
  Owned<MatrixType, FreeMatrix> guard(read);
  if (Ni > 0 && Nj > 0) {
    // A real matrix takes one pass and a complex one two: all rows of the real part come first in
    // the file, then all rows of the imaginary part.
    for (int part = 0; part <= read.IsComplex; ++part) {
      double** rows = part == 0 ? guard->Re : guard->Im;
      const char* name = part == 0 ? "real" : "imaginary";
      for (uint32_t i = 0; i < guard->Ni; ++i) {
        for (uint32_t j = 0; j < guard->Nj; ++j)
          if (ReadElement(f, name, i, j, &rows[i][j])) return 1;
        // What follows the Nj-th number on its line is dropped, so each row has to start on a new
        // line. A row may be spread over several lines, because NextWord passes over line feeds.
        SkipRestOfLine(f);
      }
    }
  }
  *m = guard.release();
  return 0;
}

int FileReadMatrixType(MatrixType* m, const char* path) {
  FILE* f = path != nullptr ? std::fopen(path, "r") : nullptr;
  if (f == nullptr) return Failure(1, "ERROR\nCan't open %s for reading.\n", path ? path : "(null)");
  const int result = StreamReadMatrixType(m, f);
  std::fclose(f);
  return result;
}

int ReadMatrixType(MatrixType* m) {
  return StreamReadMatrixType(m, stdin);
}

// ---- binary dumps ----

int WriteDataToFile(CompactMatrixType* m, const char* path) {
  if (!Dumpable(m, "the matrix")) return 1;
  return WriteDump(path, [&](FILE* f) { return WriteRecord(f, *m); });
}

int WriteDataToFile(const std::vector<CompactMatrixType*>& list, const char* path) {
  // The whole list is checked before the file is opened, so the lambda below can dereference each
  // pointer without a further test.
  for (size_t k = 0; k < list.size(); ++k) {
    char which[64];
    std::snprintf(which, sizeof which, "matrix %zu of the list", k);
    if (!Dumpable(list[k], which)) return 1;
  }
  return WriteDump(path, [&](FILE* f) {
    // The list form starts with an 8-byte count that the single form lacks, so the two kinds of
    // file cannot be exchanged. Two real 1 x 1 matrices give 8 + 2 * (12 + 8) = 48 bytes.
    const uint64_t count = list.size();
    if (std::fwrite(&count, sizeof count, 1, f) != 1) return false;
    for (const CompactMatrixType* m : list)
      if (!WriteRecord(f, *m)) return false;
    return true;
  });
}

int ReadDataFromFile(CompactMatrixType* m, const char* path) {
  if (m == nullptr) return FailureIn(1, kBinaryReader, "no matrix given");
  FILE* f = OpenDump(path);
  if (f == nullptr) return 1;
  BinaryInput in{f, path, BytesLeft(f)};
  CompactMatrixType read = *m;
  int result = ReadRecord(in, "the matrix", &read);
  // Data is freed only when the record was read and the end check then failed. After a failed
  // ReadRecord, read.Data is still the pointer copied from the caller's matrix, which must not be
  // freed here.
  if (result == 0 && in.RequireEnd() != 0) {
    std::free(read.Data);
    result = 1;
  }
  std::fclose(f);
  if (result == 0) *m = read;
  return result;
}

int ReadDataFromFile(std::vector<CompactMatrixType*>& list, const char* path) {
  FILE* f = OpenDump(path);
  if (f == nullptr) return 1;
  // The file is already open at this point, so it has to be closed before the refusal; a file that
  // cannot be opened is reported ahead of a list that is not empty.
  if (!list.empty()) {
    std::fclose(f);
    return Failure(1, "Error: ReadDataFromFile: vector were data are stored is not empty");
  }
  BinaryInput in{f, path, BytesLeft(f)};
  std::vector<ReadRecordPtr> read;
  // The steps run in a lambda called on the spot, so each of their returns leads to the single
  // fclose below.
  const int result = [&] {
    uint64_t count;
    if (!in.Read(&count, sizeof count))
      return FailureIn(1, kBinaryReader, "the file %s ends before the count of matrices", path);
    // Each record takes at least its 12-byte header, so 100 bytes can hold no more than 8 records.
    // A garbled count is refused here, ahead of any allocation based on it.
    if (!in.Holds(count, kHeaderBytes))
      return FailureIn(1, kBinaryReader, "the file %s cannot hold the %llu matrices it counts", path,
                       static_cast<unsigned long long>(count));
    if (in.left != UINT64_MAX) read.reserve(static_cast<size_t>(count));
    for (uint64_t k = 0; k < count; ++k) {
      char which[64];
      std::snprintf(which, sizeof which, "matrix %llu of %llu", static_cast<unsigned long long>(k + 1),
                    static_cast<unsigned long long>(count));
      ReadRecordPtr record(new (std::nothrow) CompactMatrixType);
      if (record == nullptr) return FailureIn(1, kBinaryReader, "no memory for %s", which);
      CompactMatrixType* r = record.get();
      // The record joins the vector before it is filled, so a later failure releases it together
      // with the earlier ones. r stays valid when the vector grows, because only the owning
      // pointers move and not the records.
      read.push_back(std::move(record));
      r->Name = static_cast<char*>(std::calloc(kNameBytes, 1));
      if (r->Name == nullptr) return FailureIn(1, kBinaryReader, "no memory for the name of %s", which);
      std::strcpy(r->Name, "Matrix");
      if (ReadRecord(in, which, r)) return 1;
    }
    return in.RequireEnd();
  }();
  std::fclose(f);
  if (result != 0) return result;  // the records read so far go with read
  // Flagged only now: until here the records release their storage like any owner.
  list.reserve(read.size());
  for (ReadRecordPtr& r : read) {
    r->NotOwned = true;
    list.push_back(r.release());
  }
  return 0;
}

// ---- dot product ----

double SkalarProdukt(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) {
    Failure(0, "Error: SkalarProdukt of vectors of unequal lengths %lu and %lu\n",
            static_cast<unsigned long>(a.size()), static_cast<unsigned long>(b.size()));
    // NaN spreads through later arithmetic, so a length mismatch is not mistaken for a product of
    // 0, which is what two empty vectors give.
    return std::numeric_limits<double>::quiet_NaN();
  }
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
  return sum;
}
