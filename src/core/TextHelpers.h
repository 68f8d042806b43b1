// Small text and list helpers shared by printers, the option reader and the readers of
// orbital-name lists: a growing heap text, trims, token splitting, orbital-name parts and their
// orderings, file tests, look-ups and permutations on name lists, two vector operations and
// values as text, numbers for messages.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <istream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Appends the formatted piece to the heap text *text (a terminated text, possibly empty;
// null counts as empty). The block grows to (length / 2024) * 2024 + 4048 bytes or, for
// a longer piece, as far as the piece needs. Returns the number of characters appended;
// when the block cannot grow it prints "ERROR: realloc failed in sprintfAdd", returns 1
// and leaves the text as it was.
int sprintfAdd(char** text, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The text printf would print for format and args (args is used up); empty on a format error.
std::string VFormatText(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
// The text printf would print for format and the arguments that follow.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A number for messages, written so that it reads back as the same double: the shortest of
// "%.15g", "%.16g" and "%.17g" that does (169.99999999999997, never 170); NaN as "nan" without the
// sign that 0/0 leaves, the infinities as "inf" and "-inf".
std::string NumberText(double value);

// Case-insensitive comparison: 0 when equal up to case, else the difference of the first
// differing pair in lower case; 1 when either text is empty.
int strcicmp(const char* a, const char* b);

std::string cutLeadingSpaces(const std::string& text);   // blanks and tabs
std::string cutTrailingSpaces(const std::string& text);  // blanks and tabs
std::string cutBorderSpaces(const std::string& text);

// Splits an orbital name such as 12_Fe_3d2 into index 12, label Fe, principal 3,
// shell d and trailing 2.
void deconstructOrbname(const std::string& name, unsigned& index, std::string& label, unsigned& principal,
                        std::string& shell, int& trailing);
// Strict orderings of orbital names: index, label, principal, shell multiplicity, trailing
// (nlz); or with the multiplicity before the principal (lnz).
bool atomicStateSorternlz(const std::string& a, const std::string& b);
bool atomicStateSorterlnz(const std::string& a, const std::string& b);

bool isFileAcccessible(const std::string& path);  // can be opened for reading
// 1 when the file opens for reading (it is closed again at once), else 0.
int file_exists(const char* path);
// Why a file that opens would still read as nothing: "is a directory" (which opens like a file)
// or "is empty"; null otherwise, also when it does not open (the readers report that themselves).
const char* EmptyFileReason(const std::string& path);
// The line (from 1) that holds the last character of the stream that is not blank space: the line
// where a file ends, whatever trailing blank lines, carriage returns of CRLF line ends or a
// missing final newline follow. Counted from the stream's start; 0 when the stream holds blank
// space only or cannot seek. The stream is left cleared at its end.
std::size_t LastContentLine(std::istream& stream);
// The same for the file at path; 0 when it does not open.
std::size_t LastContentLine(const std::string& path);

// Splits text in place as strtok does (runs of delimiters separate, empty tokens are skipped)
// and stores a malloc'd copy of each token in out[0], out[1], ...; returns the count. The
// caller provides the room and frees the copies.
int SplitStringToArray(char** out, char* text, const char* delimiters);

// For each name in order the map's value; a missing name is reported and skipped.
std::vector<std::vector<unsigned short>> dictToList(
    const std::map<std::string, std::vector<unsigned short>>& dict, const std::vector<std::string>& names);

template <class T>
bool isElementOf(const T& value, const std::vector<T>& list) {
  for (const T& entry : list)
    if (entry == value) return true;
  return false;
}

// For each entry of b, the position in a of its first equal entry (0 when absent); an
// empty list and an error line when the lengths differ.
template <class T>
std::vector<int> permutationVector(const std::vector<T>& a, const std::vector<T>& b) {
  std::vector<int> positions;
  if (a.size() != b.size()) {
    std::printf("Error: PermutationVector called with two vectors of different size.\n");
    return positions;
  }
  positions.reserve(b.size());
  for (const T& entry : b) {
    int found = 0;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i] == entry) {
        found = static_cast<int>(i);
        break;
      }
    positions.push_back(found);
  }
  return positions;
}

template <class T>
bool hasIdenticalEntries(const std::vector<T>& list) {
  for (size_t i = 0; i < list.size(); ++i)
    for (size_t j = i + 1; j < list.size(); ++j)
      if (list[i] == list[j]) return true;
  return false;
}

// y = x * a + y; y unchanged (and an error printed) when the lengths differ.
template <class T>
void VectorAdd(const std::vector<T>& x, std::vector<T>& y, T a) {
  if (x.size() != y.size()) {
    std::printf("Error: VectorAdd of vectors of unequal lengths %lu and %lu\n",
                static_cast<unsigned long>(x.size()), static_cast<unsigned long>(y.size()));
    return;
  }
  for (size_t i = 0; i < y.size(); ++i) y[i] = x[i] * a + y[i];
}

template <class T>
void VectorMul(std::vector<T>& v, T a) {
  for (T& entry : v) entry = entry * a;
}

// The value as a default output string stream writes it (six significant digits for
// doubles); a null text gives the empty text.
template <class T>
std::string to_string(const T& value) {
  std::ostringstream stream;
  stream << value;
  return stream.str();
}
template <>
inline std::string to_string<char*>(char* const& value) {
  return value == nullptr ? std::string() : std::string(value);
}
template <>
inline std::string to_string<const char*>(const char* const& value) {
  return value == nullptr ? std::string() : std::string(value);
}
