// The text side of the lattice records: a checked reader of the items of their text files (a
// value or a word at the start, the rest of its line a comment) and a printer that writes
// either to a stream or onto a growing heap text.
#pragma once

#include <cstdio>
#include <string>

#include "core/Failure.h"
#include "core/Matrix.h"

// Reads items for the reader named at construction. Every item read reports its own failure
// ("Error in <reader>: the file ends before <what>" or "<what> is not ...") and returns false,
// so a caller returns 1 at the first false.
class LatticeTextReader {
 public:
  LatticeTextReader(FILE* stream, const char* reader) : stream_(stream), reader_(reader) {}

  FILE* stream() const { return stream_; }
  const char* reader() const { return reader_; }

  // An integer as "%i" reads it (decimal, 0x hexadecimal, 0 octal).
  bool Int(int* value, const std::string& what);
  // An integer that must not be negative.
  bool Count(int* value, const std::string& what);
  bool Double(double* value, const std::string& what);
  // A white-space delimited word, cut to 255 characters (the rest of the word is dropped).
  bool Word(char (&word)[256], const std::string& what);
  // Skips up to 999 characters, up to and including the end of the line.
  void SkipRestOfLine();

 private:
  bool Ended(const std::string& what) const;

  FILE* stream_;
  const char* reader_;
};

// The message that a file reader adds when its stream reader refused the file; returns 1.
int LatticeFileRefused(const char* reader, const char* path, const char* what);

// Opens path for reading, lets read (FILE* -> int, 0 on success) take the record from it and
// closes it. 0, or 1 after "ERROR\nCan't open <path> for reading.\n" or, when read refused the
// file, after LatticeFileRefused's message (what names the kind of file).
template <class Read>
int ReadLatticeFile(const char* reader, const char* path, const char* what, Read read) {
  FILE* f = path != nullptr ? std::fopen(path, "r") : nullptr;
  if (f == nullptr) return Failure(1, "ERROR\nCan't open %s for reading.\n", path ? path : "(null)");
  const int result = read(f);
  std::fclose(f);
  return result == 0 ? 0 : LatticeFileRefused(reader, path, what);
}

// One printout written either to a stream (the Stream and File printers) or appended to a heap
// text (the String printers, through sprintfAdd).
class LatticeTextSink {
 public:
  explicit LatticeTextSink(FILE* stream) : stream_(stream) {}
  explicit LatticeTextSink(char** text) : text_(text) {}

  bool ToText() const { return text_ != nullptr; }
  FILE* stream() const { return stream_; }
  char** text() const { return text_; }

  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The labelled matrix printout (StreamPrintMatrix or StringPrintAddMatrix).
  void Matrix(const MatrixType& m);
  // A result of a nested printer: any non-zero marks the printout as failed.
  void Add(int result) { failed_ = failed_ || result != 0; }
  // 0, or 1 when a piece could not be written.
  int Result() const { return failed_ ? 1 : 0; }

 private:
  FILE* stream_ = nullptr;
  char** text_ = nullptr;
  bool failed_ = false;
};
