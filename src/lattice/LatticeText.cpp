// The checked item reader and the stream-or-text printer of the lattice text files.
#include "lattice/LatticeText.h"

#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstring>

#include "core/Failure.h"
#include "core/MatrixFiles.h"
#include "core/TextHelpers.h"

namespace {
constexpr int kRestOfLine = 999;  // characters skipped at most after an item
}  // namespace

// fscanf returns EOF both for a read error and for the end of the file, so the stream's error flag
// decides which message is given.
bool LatticeTextReader::Ended(const std::string& what) const {
  if (std::ferror(stream_)) return FailureIn(false, reader_, "reading %s failed", what.c_str());
  return FailureIn(false, reader_, "the file ends before %s", what.c_str());
}

bool LatticeTextReader::Int(int* value, const std::string& what) {
  // Reading into a wider type lets 3000000000 arrive intact and be refused as out of range instead
  // of wrapping; *value is written only after the check.
  long long v = 0;
  const int got = std::fscanf(stream_, "%lli", &v);
  if (got == EOF) return Ended(what);
  if (got != 1) return FailureIn(false, reader_, "%s is not an integer", what.c_str());
  if (v < INT_MIN || v > INT_MAX) return FailureIn(false, reader_, "%s is out of range", what.c_str());
  *value = static_cast<int>(v);
  return true;
}

bool LatticeTextReader::Count(int* value, const std::string& what) {
  int v = 0;
  if (!Int(&v, what)) return false;
  if (v < 0) return FailureIn(false, reader_, "%s must not be negative, found %d", what.c_str(), v);
  *value = v;
  return true;
}

bool LatticeTextReader::Double(double* value, const std::string& what) {
  const int got = std::fscanf(stream_, "%lf", value);
  if (got == EOF) return Ended(what);
  if (got != 1) return FailureIn(false, reader_, "%s is not a number", what.c_str());
  return true;
}

bool LatticeTextReader::Word(char (&word)[256], const std::string& what) {
  // The width leaves one byte for the terminator. Any character that is not white space matches,
  // so failure here means that the input ended or broke.
  if (std::fscanf(stream_, "%255s", word) != 1) return Ended(what);
  int c;
  while ((c = std::getc(stream_)) != EOF && !std::isspace(c)) {
  }
  // The delimiter goes back because it may be the newline: SkipRestOfLine would otherwise run on
  // and swallow the next line's item.
  if (c != EOF) std::ungetc(c, stream_);
  return true;
}

void LatticeTextReader::SkipRestOfLine() {
  // The newline counts towards the limit, so 998 characters and their newline are fully consumed.
  for (int k = 0; k < kRestOfLine; ++k) {
    const int c = std::getc(stream_);
    if (c == EOF || c == '\n') return;
  }
}

int LatticeFileRefused(const char* reader, const char* path, const char* what) {
  return Failure(1, "Error in %s: %s is not a valid %s file\n", reader, path, what);
}

void LatticeTextSink::Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (text_ == nullptr) {
    // After one failure the short circuit writes nothing more to the stream.
    failed_ = failed_ || stream_ == nullptr || std::vfprintf(stream_, format, args) < 0;
    va_end(args);
    return;
  }
  // Formatting consumes an argument list, so the measuring pass uses a copy and args stays fresh
  // for the real one.
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // An empty piece is no failure, and must return here because the growth test below would take
  // the unchanged length for one.
  if (length <= 0) {
    va_end(args);
    failed_ = failed_ || length < 0;
    return;
  }
  std::string piece(static_cast<size_t>(length), '\0');
  std::vsnprintf(piece.data(), piece.size() + 1, format, args);
  va_end(args);
  // sprintfAdd reports a failed growth by leaving the text as it was.
  const size_t before = *text_ != nullptr ? std::strlen(*text_) : 0;
  // Passing the piece through "%s" keeps percent signs in it from being read as conversions.
  sprintfAdd(text_, "%s", piece.c_str());
  const size_t after = *text_ != nullptr ? std::strlen(*text_) : 0;
  failed_ = failed_ || after == before;
}

void LatticeTextSink::Matrix(const MatrixType& m) {
  Add(text_ != nullptr ? StringPrintAddMatrix(m, text_) : StreamPrintMatrix(m, stream_));
}
