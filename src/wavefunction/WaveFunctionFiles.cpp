// Writers and checked readers of the text and binary wave-function files.
#include "wavefunction/WaveFunctionFiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Failure.h"
#include "wavefunction/Determinant.h"

namespace {

// Element indices are 32 bits and the blocks must stay addressable: NBlok * 16384 < 2^32.
constexpr uint64_t kMaxElements = (uint64_t(1) << 32) - kWaveFunctionBlockSize - 1;
// The most modes a function may have (the limit of the mode-count change as well).
constexpr uint64_t kMaxModes = 65536;

const char* const kReadText = "StreamReadWaveFunctionPlain";
const char* const kReadBinary = "StreamReadWaveFunctionPlainBinary";

void WriteHeader(const WaveFunctionType& fn, FILE* stream) {
  char name[256];
  std::snprintf(name, sizeof name, "%s", fn.Name);
  for (char* c = name; *c; ++c)
    if (*c == '\n') *c = ' ';
  std::fprintf(stream, "%s\n%i\n%i\n%i\n%i\n", name, int(fn.QComplex), int(fn.N), int(fn.NFermion),
               int(fn.NBoson));
}

int WriteResult(FILE* stream, const char* caller) {
  if (!std::ferror(stream)) return 0;
  return Failure(1, "ERROR in %s: writing the wave function failed\n", caller);
}

// Reads one line of at most `room` characters before its newline into line (newline dropped);
// the last line of a file may lack its newline. 0 on success, 1 when the stream ends first, 2
// when the line is longer.
int ReadLine(FILE* stream, std::vector<char>* line, size_t room) {
  line->assign(room + 2, 0);
  if (std::fgets(line->data(), int(room + 2), stream) == nullptr) return 1;
  const size_t length = std::strlen(line->data());
  if (length > 0 && (*line)[length - 1] == '\n') {
    (*line)[length - 1] = 0;
    return 0;
  }
  if (length > room) return 2;
  return std::feof(stream) ? 0 : 1;
}

// A whole line holding one non-negative decimal number (blanks around it allowed).
bool ParseCount(const char* text, uint64_t max, uint64_t* value) {
  while (*text == ' ' || *text == '\t') ++text;
  if (*text < '0' || *text > '9') return false;
  errno = 0;
  char* end;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || v > max) return false;
  while (*end == ' ' || *end == '\t' || *end == '\r') ++end;
  if (*end != 0) return false;
  *value = v;
  return true;
}

// The five header lines; fn is then initialised with the file's name and *records holds N.
int ReadHeader(WaveFunctionType* fn, FILE* stream, const char* caller, uint32_t* records) {
  if (stream == nullptr) return FailureIn(1, caller, "no stream to read from");
  std::vector<char> line;
  const int nameStatus = ReadLine(stream, &line, 255);
  if (nameStatus == 1) return FailureIn(1, caller, "the file ends before its header");
  if (nameStatus == 2) return FailureIn(1, caller, "the name line is longer than 255 characters");
  char name[256];
  std::snprintf(name, sizeof name, "%s", line.data());
  // A CR LF line end leaves its CR on the name.
  const size_t nameLength = std::strlen(name);
  if (nameLength > 0 && name[nameLength - 1] == '\r') name[nameLength - 1] = 0;

  static const char* const kFields[4] = {"QComplex", "the number of records", "NFermion", "NBoson"};
  static const uint64_t kMax[4] = {1, kMaxElements, kMaxModes, kMaxModes};
  uint64_t values[4];
  for (int f = 0; f < 4; ++f) {
    const int status = ReadLine(stream, &line, 1022);
    if (status == 1) return FailureIn(1, caller, "the file ends before the header line of %s", kFields[f]);
    if (status == 2 || !ParseCount(line.data(), kMax[f], &values[f]))
      return FailureIn(1, caller, "the header line of %s is not a number from 0 to %llu", kFields[f],
                       static_cast<unsigned long long>(kMax[f]));
  }
  if (values[2] + values[3] > kMaxModes)
    return FailureIn(1, caller, "NFermion (%llu) + NBoson (%llu) is larger than %llu",
                     static_cast<unsigned long long>(values[2]), static_cast<unsigned long long>(values[3]),
                     static_cast<unsigned long long>(kMaxModes));
  fn->QComplex = uint32_t(values[0]);
  fn->NFermion = uint32_t(values[2]);
  fn->NBoson = uint32_t(values[3]);
  if (WaveFunctionInit(fn)) return Failure(1, "WaveFunctionInit failed in StreamReadWaveFunctionPlain\n");
  WavefunctionSetName(fn, name);
  *records = uint32_t(values[1]);
  return 0;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A record's determinant enters only when no bit beyond the last fermion mode is set: the
// writers never produce one, so such a byte means a damaged file.
bool SpareBitsClear(const unsigned char* det, uint32_t NFermion) {
  if (NFermion % 8 == 0) return true;
  const uint32_t F = DeterminantFermionBytes(NFermion);
  return (det[F - 1] & ((1u << (8 * F - NFermion)) - 1)) == 0;
}

// Adds one record; on failure releases fn after the message.
int AddRecord(WaveFunctionType* fn, const unsigned char* det, double re, double im, const char* caller,
              uint32_t r, uint32_t records) {
  if (!SpareBitsClear(det, fn->NFermion)) {
    FailureIn(1, caller, "record %u of %u occupies modes beyond NFermion (%u)", r, records, fn->NFermion);
    WaveFunctionFree(fn);
    return 1;
  }
  const int failed =
      fn->QComplex ? ComplexWaveFunctionAddElement(fn, det, re, im) : RealWaveFunctionAddElement(fn, det, re);
  if (failed) {
    WaveFunctionFree(fn);
    return FailureIn(1, caller, "the store could not take record %u of %u", r, records);
  }
  return 0;
}

// The number at *p (blanks before it allowed); false when there is none.
bool ParseDouble(char** p, double* value) {
  char* end;
  *value = std::strtod(*p, &end);
  if (end == *p) return false;
  *p = end;
  return true;
}

// Parses a text record: the number(s), one blank, 2*NWord hexadecimal digits, the line end.
bool ParseTextRecord(char* text, uint32_t complex, uint32_t NWord, double* re, double* im,
                     unsigned char* det) {
  char* p = text;
  *im = 0;
  if (!ParseDouble(&p, re)) return false;
  if (complex && !ParseDouble(&p, im)) return false;
  if (*p++ != ' ') return false;
  for (uint32_t b = 0; b < NWord; ++b) {
    const int high = HexDigit(p[0]);
    const int low = high < 0 ? -1 : HexDigit(p[1]);
    if (low < 0) return false;
    det[b] = static_cast<unsigned char>(high * 16 + low);
    p += 2;
  }
  return *p == 0 || (p[0] == '\r' && p[1] == 0);
}

// The bytes from the stream's position to the end of its file; false when the stream is no
// regular file or cannot tell its position.
bool BytesLeft(FILE* stream, uint64_t* left) {
  struct stat info;
  const long at = std::ftell(stream);
  if (at < 0 || fstat(fileno(stream), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  *left = info.st_size > at ? static_cast<uint64_t>(info.st_size - at) : 0;
  return true;
}

// Whether the stream is at its end or at the five header lines of a further wave function (the
// writers append with mode "a"); the position is kept. True for a stream that cannot go back.
bool AtEndOrHeader(FILE* stream) {
  const int c = std::fgetc(stream);
  if (c == EOF) return true;
  std::ungetc(c, stream);
  const long at = std::ftell(stream);
  if (at < 0) return true;
  std::vector<char> line;
  bool header = ReadLine(stream, &line, 255) == 0;
  static const uint64_t kMax[4] = {1, kMaxElements, kMaxModes, kMaxModes};
  for (int f = 0; f < 4 && header; ++f) {
    uint64_t value;
    header = ReadLine(stream, &line, 1022) == 0 && ParseCount(line.data(), kMax[f], &value);
  }
  std::clearerr(stream);
  std::fseek(stream, at, SEEK_SET);
  return header;
}

int ReadFile(WaveFunctionType* fn, const char* path, int (*read)(WaveFunctionType*, FILE*)) {
  FILE* stream = path == nullptr ? nullptr : std::fopen(path, "r");
  if (stream == nullptr)
    return Failure(1, "ERROR\nCan't open %s for reading.\n", path == nullptr ? "(null)" : path);
  const int result = read(fn, stream);
  std::fclose(stream);
  return result;
}

}  // namespace

int WaveFunctionOpenForWriting(const char* caller, const char* path, const char* mode, FILE** stream) {
  if (mode == nullptr || (std::strcmp(mode, "w") != 0 && std::strcmp(mode, "a") != 0)) {
    return Failure(
        1,
        "ERROR in %s.\nmode must be either \"w\" for overwrite or \"a\" for append\n %s as input is not "
        "excepted\n",
        caller, mode == nullptr ? "(null)" : mode);
  }
  *stream = path == nullptr ? nullptr : std::fopen(path, mode);
  if (*stream == nullptr) {
    return Failure(1, "ERROR\nCan't open %s for writing with mode %s.\n", path == nullptr ? "(null)" : path,
                   mode);
  }
  return 0;
}

int WaveFunctionCloseWritten(const char* path, FILE* stream, int result) {
  const bool writeFailed = std::ferror(stream) != 0;
  if (std::fclose(stream) != 0 || (writeFailed && result == 0))
    return Failure(1, "ERROR\nWriting %s failed.\n", path);
  return result;
}

int StreamPrintWaveFunctionPlain(const WaveFunctionType& fn, FILE* stream) {
  WriteHeader(fn, stream);
  for (uint32_t i = 1; i <= fn.N; ++i) {
    if (fn.QComplex) {
      std::fprintf(stream, "%23.15E %23.15E ", WaveFunctionRe(fn, i), WaveFunctionIm(fn, i));
    } else {
      std::fprintf(stream, "%23.15E ", WaveFunctionRe(fn, i));
    }
    const unsigned char* det = WaveFunctionDet(fn, i);
    for (uint32_t b = 0; b < fn.NWord; ++b) std::fprintf(stream, "%2.2X", det[b]);
    std::fputc('\n', stream);
  }
  std::fputc('\n', stream);
  return WriteResult(stream, "StreamPrintWaveFunctionPlain");
}

int FilePrintWaveFunctionPlain(const WaveFunctionType& fn, const char* path, const char* mode) {
  return WaveFunctionWriteFile("FilePrintWaveFunctionPlain", path, mode,
                               [&](FILE* stream) { return StreamPrintWaveFunctionPlain(fn, stream); });
}

int PrintWaveFunctionPlain(const WaveFunctionType& fn) {
  return StreamPrintWaveFunctionPlain(fn, stdout);
}

int StreamPrintWaveFunctionPlainBinary(const WaveFunctionType& fn, FILE* stream) {
  WriteHeader(fn, stream);
  for (uint32_t i = 1; i <= fn.N; ++i) {
    std::fwrite(&WaveFunctionRe(fn, i), sizeof(double), 1, stream);
    if (fn.QComplex) std::fwrite(&WaveFunctionIm(fn, i), sizeof(double), 1, stream);
    std::fwrite(WaveFunctionDet(fn, i), 1, fn.NWord, stream);
  }
  return WriteResult(stream, "StreamPrintWaveFunctionPlainBinary");
}

int FilePrintWaveFunctionPlainBinary(const WaveFunctionType& fn, const char* path, const char* mode) {
  return WaveFunctionWriteFile("FilePrintWaveFunctionPlainBinary", path, mode,
                               [&](FILE* stream) { return StreamPrintWaveFunctionPlainBinary(fn, stream); });
}

int PrintWaveFunctionPlainBinary(const WaveFunctionType& fn) {
  return StreamPrintWaveFunctionPlainBinary(fn, stdout);
}

int StreamReadWaveFunctionPlain(WaveFunctionType* fn, FILE* stream) {
  uint32_t records;
  if (ReadHeader(fn, stream, kReadText, &records)) return 1;
  std::vector<unsigned char> det(fn->NWord + 1);
  std::vector<char> line;
  // Two numbers of at most 24 characters each (the writer pads to 23), the blanks, the bytes.
  const size_t room = 2 * size_t(fn->NWord) + 128;
  for (uint32_t r = 1; r <= records; ++r) {
    const int status = ReadLine(stream, &line, room);
    if (status != 0) {
      WaveFunctionFree(fn);
      // Five header lines, then one record per line.
      if (status == 1)
        return FailureIn(1, kReadText, "the file ends on line %u after %u of %u records", r + 4, r - 1,
                         records);
      return FailureIn(1, kReadText, "record %u of %u is longer than a record can be", r, records);
    }
    double re, im;
    if (!ParseTextRecord(line.data(), fn->QComplex, fn->NWord, &re, &im, det.data())) {
      WaveFunctionFree(fn);
      // A last line without its newline that is no record is one cut short.
      if (std::feof(stream))
        return FailureIn(1, kReadText, "the file ends on line %u inside record %u of %u", r + 5, r, records);
      return FailureIn(1, kReadText,
                       "record %u of %u is not %s followed by one blank and %u hexadecimal bytes", r, records,
                       fn->QComplex ? "two numbers" : "a number", fn->NWord);
    }
    if (AddRecord(fn, det.data(), re, im, kReadText, r, records)) return 1;
  }
  return 0;
}

int FileReadWaveFunctionPlain(WaveFunctionType* fn, const char* path) {
  return ReadFile(fn, path, StreamReadWaveFunctionPlain);
}

int ReadWaveFunctionPlain(WaveFunctionType* fn) {
  return StreamReadWaveFunctionPlain(fn, stdin);
}

int StreamReadWaveFunctionPlainBinary(WaveFunctionType* fn, FILE* stream) {
  uint32_t records;
  if (ReadHeader(fn, stream, kReadBinary, &records)) return 1;
  const size_t values = fn->QComplex ? 2 : 1;
  const size_t size = values * sizeof(double) + fn->NWord;
  // The header's counts fix the size of every record: records that do not fit the bytes left,
  // or bytes left over that begin no further wave function, mean a count that is not the one
  // written (a mode count set to 0 reads coefficients from determinant bytes).
  uint64_t left = 0;
  if (BytesLeft(stream, &left) && records > left / size) {
    WaveFunctionFree(fn);
    return FailureIn(1, kReadBinary,
                     "the file holds %llu bytes after its header, too few for %u records of %zu bytes",
                     static_cast<unsigned long long>(left), records, size);
  }
  std::vector<unsigned char> record(size + 1);
  for (uint32_t r = 1; r <= records; ++r) {
    if (std::fread(record.data(), 1, size, stream) != size) {
      WaveFunctionFree(fn);
      return FailureIn(1, kReadBinary, "the file ends inside record %u of %u", r, records);
    }
    double value[2] = {0, 0};
    std::memcpy(value, record.data(), values * sizeof(double));
    if (AddRecord(fn, record.data() + values * sizeof(double), value[0], value[1], kReadBinary, r, records))
      return 1;
  }
  if (!AtEndOrHeader(stream)) {
    WaveFunctionFree(fn);
    return FailureIn(1, kReadBinary,
                     "the bytes after its %u records of %zu bytes begin no further wave function: a count of "
                     "the header is not the one written",
                     records, size);
  }
  return 0;
}

int FileReadWaveFunctionPlainBinary(WaveFunctionType* fn, const char* path) {
  return ReadFile(fn, path, StreamReadWaveFunctionPlainBinary);
}

int ReadWaveFunctionPlainBinary(WaveFunctionType* fn) {
  return StreamReadWaveFunctionPlainBinary(fn, stdin);
}
