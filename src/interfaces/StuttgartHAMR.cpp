// StuttgartHAMR: the line-based reader of LMTO hopping files.
#include "interfaces/StuttgartHAMR.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/Failure.h"
#include "lattice/TightBindingDef.h"

namespace {

// Reads one line (up to 1022 characters) into line; false at the end of the file.
bool ReadLine(FILE* stream, char* line, int* lineNumber) {
  if (std::fgets(line, 1024, stream) == nullptr) return false;
  ++*lineNumber;
  return true;
}

// Runs of blanks, tabs and line ends count as one separator, so a line holding nothing else gives
// an empty list.
std::vector<std::string> Words(const char* line) {
  std::vector<std::string> words;
  const char* p = line;
  while (*p != '\0') {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    const char* start = p;
    while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') ++p;
    // After trailing blanks or the newline, start already sits on the terminator; the test keeps
    // an empty word from being added.
    if (p > start) words.emplace_back(start, p);
  }
  return words;
}

// A number at the start of the word, as a scanf conversion would take it; an int beyond the
// range of int and a NaN or infinite double are no numbers of this file.
bool ToInt(const std::string& word, int* value) {
  char* end = nullptr;
  const long v = std::strtol(word.c_str(), &end, 10);
  // An unmoved end pointer means no digits were found. Text after the number is ignored, so
  // "12abc" reads as 12.
  if (end == word.c_str() || v < INT_MIN || v > INT_MAX) return false;
  *value = static_cast<int>(v);
  return true;
}

bool ToDouble(const std::string& word, double* value) {
  char* end = nullptr;
  const double v = std::strtod(word.c_str(), &end);
  if (end == word.c_str() || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// A word that reads as a number which is not finite ("nan", "inf", "1e999").
bool IsNonFinite(const std::string& word) {
  char* end = nullptr;
  const double v = std::strtod(word.c_str(), &end);
  return end != word.c_str() && !std::isfinite(v);
}

// Names and labels hold at most 15 characters: longer ones are cut.
void CopyName(char* dst, const std::string& src) {
  std::strncpy(dst, src.c_str(), 15);
  dst[15] = '\0';
}

int LineError(const char* what, const char* line) {
  return Failure(1, "ERROR in reading %s from HAMR file in Line:\n%s", what, line);
}

// Reads the block that follows an "INT" line; 0, or 1 after a message.
int ReadBlock(FILE* stream, char* line, int* lineNumber, StuttgartHAMRBlock* b) {
  if (!ReadLine(stream, line, lineNumber)) return Failure(1, "ERROR 1 in reading HAMR file\n");
  std::vector<std::string> w = Words(line);
  // The size test comes first because it guards the indexing: names are words 1 and 4, site
  // numbers words 2 and 5, counted from 0.
  if (w.size() < 6 || !ToInt(w[2], &b->Site1) || !ToInt(w[5], &b->Site2))
    return LineError("Atom names and index", line);
  CopyName(b->Name1, w[1]);
  CopyName(b->Name2, w[4]);
  if (!ReadLine(stream, line, lineNumber)) return Failure(1, "ERROR 2 in reading HAMR file\n");
  w = Words(line);
  if (w.size() < 8 || !ToDouble(w[1], &b->Distance) || !ToInt(w[5], &b->Translation[0]) ||
      !ToInt(w[6], &b->Translation[1]) || !ToInt(w[7], &b->Translation[2]))
    return LineError("Dist and TransVecs", line);
  // The magnitude is taken as a double because negating INT_MIN would overflow an int.
  for (int t : b->Translation)
    if (std::abs(static_cast<double>(t)) > kMaxHoppingTranslation)
      return LineError("Dist and TransVecs", line);
  if (!ReadLine(stream, line, lineNumber)) return Failure(1, "ERROR 3 in reading HAMR file\n");
  w = Words(line);
  if (w.size() < 5 || !ToDouble(w[2], &b->ConnectingVector[0]) || !ToDouble(w[3], &b->ConnectingVector[1]) ||
      !ToDouble(w[4], &b->ConnectingVector[2]))
    return LineError("ConnectingVector", line);
  // This line is read only to step over it; the next read fetches the labels.
  if (!ReadLine(stream, line, lineNumber)) return Failure(1, "ERROR 4 in reading HAMR file\n");
  if (!ReadLine(stream, line, lineNumber)) return Failure(1, "ERROR 5 in reading HAMR file\n");
  w = Words(line);
  if (w.empty()) return LineError("lables for atom1", line);
  // Labels beyond the sixteenth are dropped to fit the arrays: with 20 labels NLabel is 16, and a
  // value line then needs at least 17 words.
  b->NLabel = w.size() > 16 ? 16 : static_cast<int>(w.size());
  for (int i = 0; i < b->NLabel; ++i) CopyName(b->Label[i], w[static_cast<size_t>(i)]);
  for (int r = 0; r < 16; ++r) {
    // The last block's value lines may end with the file; a block without any is cut short.
    if (!ReadLine(stream, line, lineNumber)) return r > 0 ? 0 : Failure(1, "ERROR 6 in reading HAMR file\n");
    w = Words(line);
    bool complete = w.size() >= static_cast<size_t>(b->NLabel + 1);
    // The numbers wait here until the whole line has converted, so a partly numeric line leaves
    // nothing in Value.
    double values[16];
    for (int c = 0; complete && c < b->NLabel; ++c) {
      if (IsNonFinite(w[static_cast<size_t>(c + 1)])) return LineError("hopping values", line);
      complete = ToDouble(w[static_cast<size_t>(c + 1)], &values[c]);
    }
    if (!complete) {
      b->RowLabel[r][0] = '\0';
      // The line that ends the values has been consumed, so the caller goes on with the one after
      // it.
      break;
    }
    CopyName(b->RowLabel[r], w[0]);
    for (int c = 0; c < b->NLabel; ++c) b->Value[c][r] = values[c];
    b->NRow = r + 1;
  }
  return 0;
}

}  // namespace

// Unlike the two wrappers below, this function does not initialise the record: NBlock and Block
// must already agree on entry.
int StreamReadStuttgartHAMR(StuttgartHAMR* hamr, FILE* stream, int* cutBlock) {
  if (cutBlock != nullptr) *cutBlock = 0;
  // ReadBlock reads into this same buffer, so the text of the "INT" line is gone once it returns.
  static thread_local char line[1024];
  int lineNumber = 0;
  if (!ReadLine(stream, line, &lineNumber))
    return Failure(1, "In function StreamReadStuttgartHAMR initial reading of file failed\n");
  do {
    if (std::strncmp(line, "INT", 3) != 0) {
      if (std::strstr(line, "eV") != nullptr) hamr->eV = 1;
      // In a do-while loop this jumps to the condition, which reads the next line.
      continue;
    }
    const int n = hamr->NBlock < 0 ? 0 : hamr->NBlock;
    // No capacity is stored; it follows from the count. Growth happens at n = 0, 64, 128, so block
    // 65 (n = 64) makes room for 128.
    if (n % 64 == 0) {
      // The result is kept apart from Block so that the old array stays owned by the record when
      // the allocation fails.
      void* grown = std::realloc(static_cast<void*>(hamr->Block),
                                 sizeof(StuttgartHAMRBlock) * static_cast<size_t>(n + 64));
      if (grown == nullptr) return Failure(1, "Out of memory while reading HAMR file\n");
      hamr->Block = static_cast<StuttgartHAMRBlock*>(grown);
    }
    // Memory from realloc is uninitialised, hence the reset that follows. The pointer holds only
    // until the next growth.
    StuttgartHAMRBlock* b = &hamr->Block[n];
    *b = StuttgartHAMRBlock{};
    // Taken before ReadBlock, which advances lineNumber.
    b->Line = lineNumber;
    const int status = ReadBlock(stream, line, &lineNumber, b);
    if (status != 0) {
      if (cutBlock != nullptr && std::feof(stream)) *cutBlock = b->Line;
      return status;
    }
    // Counted only after success, so a failed block stays outside NBlock.
    hamr->NBlock = n + 1;
  } while (ReadLine(stream, line, &lineNumber));
  return 0;
}

int FileReadStuttgartHAMR(StuttgartHAMR* hamr, const char* path, int* cutBlock) {
  if (cutBlock != nullptr) *cutBlock = 0;
  // Set before the file is opened, so FreeStuttgartHAMR can also take the record after a failed
  // open.
  hamr->eV = 0;
  hamr->NBlock = -1;
  hamr->Block = nullptr;
  FILE* stream = std::fopen(path, "r");
  if (stream == nullptr) return Failure(1, "ERROR\nCan't open %s for reading.\n", path);
  const int result = StreamReadStuttgartHAMR(hamr, stream, cutBlock);
  std::fclose(stream);
  return result;
}

int ReadStuttgartHAMR(StuttgartHAMR* hamr) {
  hamr->eV = 0;
  hamr->NBlock = -1;
  hamr->Block = nullptr;
  return StreamReadStuttgartHAMR(hamr, stdin);
}

int FreeStuttgartHAMR(StuttgartHAMR* hamr) {
  // Freeing a null pointer does nothing, so an empty or already released record is accepted.
  std::free(hamr->Block);
  hamr->Block = nullptr;
  hamr->NBlock = -1;
  hamr->eV = 0;
  return 0;
}
