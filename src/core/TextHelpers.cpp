// Text and list helpers: the growing heap text, trims, token splitting, file tests, orbital-name
// parts and orderings.
#include "core/TextHelpers.h"

#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <tuple>

#include "core/Failure.h"

namespace {

// Spin-orbitals of a one-letter shell (s 2, p 6, d 10, ...); -1 for any other text.
int ShellMultiplicity(const std::string& shell) {
  // The position in this list is the angular momentum l, and a shell holds 2(2l+1) spin-orbitals:
  // d stands at 2, which gives 2 * 5 = 10. The letter j is absent, so k follows i directly.
  static const char kLetters[] = "spdfghiklmno";
  if (shell.size() != 1) return -1;
  const char* at = std::strchr(kLetters, std::tolower(static_cast<unsigned char>(shell[0])));
  // strchr also matches the terminator, so a shell holding a zero character would otherwise count
  // as a thirteenth letter.
  if (at == nullptr || *at == '\0') return -1;
  return 2 * (2 * static_cast<int>(at - kLetters) + 1);
}

// The outputs of deconstructOrbname gathered in one value, from which the two sorters build their
// comparison tuples.
struct OrbitalParts {
  unsigned index;
  std::string label;
  unsigned principal;
  std::string shell;
  int trailing;
};

OrbitalParts Split(const std::string& name) {
  // The numeric fields start uninitialised; deconstructOrbname assigns all five on every path.
  OrbitalParts parts;
  deconstructOrbname(name, parts.index, parts.label, parts.principal, parts.shell, parts.trailing);
  return parts;
}

}  // namespace

std::string VFormatText(const char* format, va_list args) {
  va_list copy;
  // The measuring pass consumes its argument list, so it runs on a copy and args stays intact for
  // the writing pass.
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length), '\0');
  // The extra byte lets vsnprintf write its terminator over the string's own, which is already
  // zero.
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = VFormatText(format, args);
  va_end(args);
  return text;
}

int sprintfAdd(char** text, const char* format, ...) {
  const size_t length = *text != nullptr ? std::strlen(*text) : 0;
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int piece = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (piece < 0) {
    va_end(args);
    return 0;
  }
  // At least 2025 bytes stay free behind the old text: length 2000 gives 4048, length 2024 gives
  // 6072. Only a longer piece needs the second formula: 5000 characters on an empty text need 5001
  // bytes and get 2 * 2024 + 4048 = 8096.
  size_t size = (length / 2024) * 2024 + 4048;
  const size_t needed = length + static_cast<size_t>(piece) + 1;
  if (size < needed) size = (needed / 2024) * 2024 + 4048;
  // The result goes to a separate pointer because a failed realloc leaves the old block allocated,
  // and *text must go on owning it.
  char* grown = static_cast<char*>(std::realloc(*text, size));
  if (grown == nullptr) {
    va_end(args);
    return Failure(1, "ERROR: realloc failed in sprintfAdd\n");
  }
  if (*text == nullptr) grown[0] = '\0';
  *text = grown;
  std::vsnprintf(grown + length, size - length, format, args);
  va_end(args);
  return piece;
}

int strcicmp(const char* a, const char* b) {
  // Two empty texts also give 1, so 0 always means equal and non-empty.
  if (a == nullptr || b == nullptr || *a == '\0' || *b == '\0') return 1;
  for (;; ++a, ++b) {
    const int d = std::tolower(static_cast<unsigned char>(*a)) - std::tolower(static_cast<unsigned char>(*b));
    // A text that ends first differs at its terminator: "ab" against "abc" gives 0 - 'c', which is
    // negative. The loop therefore never runs past either end.
    if (d != 0 || *a == '\0') return d;
  }
}

std::string NumberText(double value) {
  if (std::isnan(value)) return "nan";
  char text[40];
  // Seventeen significant digits always reproduce a double, so the last pass needs no fallback.
  // Infinities compare equal on the first pass; NaN never would, hence the test above.
  for (int digits = 15; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

std::string cutLeadingSpaces(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  return first == std::string::npos ? std::string() : text.substr(first);
}

std::string cutTrailingSpaces(const std::string& text) {
  const size_t last = text.find_last_not_of(" \t");
  return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

std::string cutBorderSpaces(const std::string& text) {
  return cutTrailingSpaces(cutLeadingSpaces(text));
}

// The first two underscores delimit index and label, while the shell part starts after the last
// one. For 12_Fe_3d2 they stand at 2 and 5, and parsing resumes at the 3. Pieces between the
// second and the last underscore are ignored.
void deconstructOrbname(const std::string& name, unsigned& index, std::string& label, unsigned& principal,
                        std::string& shell, int& trailing) {
  const size_t first = name.find('_');
  const std::string head = name.substr(0, first);
  index = static_cast<unsigned>(std::strtol(head.c_str(), nullptr, 10));
  const size_t second = first == std::string::npos ? std::string::npos : name.find('_', first + 1);
  // With fewer than two underscores the head serves as both index and label: Fe_3d gives index 0
  // and label Fe.
  label = second == std::string::npos ? head : name.substr(first + 1, second - first - 1);

  const size_t last = name.rfind('_');
  size_t pos = last == std::string::npos ? 0 : last + 1;
  principal = 0;
  if (pos < name.size()) {
    const char c = name[pos];
    // Only one digit is read as the principal. A zero or a non-digit is not consumed and becomes
    // the shell.
    principal = std::isdigit(static_cast<unsigned char>(c)) ? static_cast<unsigned>(c - '0') : 0;
    if (principal != 0) ++pos;
  }
  shell = pos < name.size() ? name.substr(pos, 1) : std::string();
  trailing = pos + 1 < name.size() ? static_cast<int>(std::strtol(name.c_str() + pos + 1, nullptr, 10)) : 0;
}

bool atomicStateSorternlz(const std::string& a, const std::string& b) {
  const OrbitalParts x = Split(a), y = Split(b);
  const int labels = std::strcmp(x.label.c_str(), y.label.c_str());
  // The sign of the label comparison is set against 0, so one strcmp decides less, equal or
  // greater inside the tuple. With equal index and label, 3d comes before 4s here; an unknown
  // shell has multiplicity -1 and precedes s.
  return std::make_tuple(x.index, labels, x.principal, ShellMultiplicity(x.shell), x.trailing) <
         std::make_tuple(y.index, 0, y.principal, ShellMultiplicity(y.shell), y.trailing);
}

bool atomicStateSorterlnz(const std::string& a, const std::string& b) {
  const OrbitalParts x = Split(a), y = Split(b);
  const int labels = std::strcmp(x.label.c_str(), y.label.c_str());
  // The multiplicity is compared before the principal, so 4s (2) comes before 3d (10).
  return std::make_tuple(x.index, labels, ShellMultiplicity(x.shell), x.principal, x.trailing) <
         std::make_tuple(y.index, 0, ShellMultiplicity(y.shell), y.principal, y.trailing);
}

bool isFileAcccessible(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

int file_exists(const char* path) {
  // The null test must come first, since the call builds a std::string from path.
  return path != nullptr && isFileAcccessible(path) ? 1 : 0;
}

const char* EmptyFileReason(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return nullptr;
  struct stat info {};
  const bool directory = fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode);
  // Reading from a directory also yields EOF, so the directory test has to exclude that case
  // first.
  const bool empty = !directory && std::fgetc(file) == EOF;
  std::fclose(file);
  return directory ? "is a directory" : empty ? "is empty" : nullptr;
}

std::size_t LastContentLine(std::istream& stream) {
  // A stream already read to its end carries failure flags that would make the seek fail.
  stream.clear();
  stream.seekg(0);
  std::size_t line = 1, last = 0;
  if (stream) {
    // The buffer iterator delivers each raw character, including the newlines that formatted input
    // would skip. For "a\n\nb\r\n\n" the b sets last to 3, and the later blank characters leave it
    // there.
    for (std::istreambuf_iterator<char> c(stream), end; c != end; ++c) {
      if (*c == '\n')
        ++line;
      else if (!std::isspace(static_cast<unsigned char>(*c)))
        last = line;
    }
  }
  stream.clear();
  stream.seekg(0, std::ios::end);
  return last;
}

std::size_t LastContentLine(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return file ? LastContentLine(file) : 0;
}

int SplitStringToArray(char** out, char* text, const char* delimiters) {
  if (text == nullptr || delimiters == nullptr) return 0;
  int count = 0;
  char* rest = nullptr;
  // strtok_r overwrites delimiters in text with terminators, so the caller's buffer is changed.
  // Each token is duplicated and does not depend on that buffer afterwards.
  for (char* token = strtok_r(text, delimiters, &rest); token != nullptr;
       token = strtok_r(nullptr, delimiters, &rest))
    out[count++] = strdup(token);
  return count;
}

std::vector<std::vector<unsigned short>> dictToList(
    const std::map<std::string, std::vector<unsigned short>>& dict, const std::vector<std::string>& names) {
  std::vector<std::vector<unsigned short>> lists;
  lists.reserve(names.size());
  for (const std::string& name : names) {
    const auto entry = dict.find(name);
    if (entry == dict.end()) {
      std::printf("Warning: No entry \"%s\" was found in dictionary!\n", name.c_str());
      // Skipping shifts the later lists: with the second of three names missing, the third name's
      // list lands at position 1, so positions match names only when all are found.
      continue;
    }
    lists.push_back(entry->second);
  }
  return lists;
}
