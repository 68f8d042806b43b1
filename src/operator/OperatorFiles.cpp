// The operator text file reader, with every item checked before it reaches the term tables.
#include "operator/OperatorFiles.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/Failure.h"
#include "core/ModeLimits.h"

namespace {

// Numbers never need more characters than this; a longer token is refused, not cut.
constexpr size_t kMaxNumberToken = 128;
constexpr size_t kMaxNameLength = sizeof(OperatorType::Name) - 1;
// The limit as the signed entries here compare it.
constexpr long long kMaxModes = kMaxOperatorModes;

// Reads whitespace-separated tokens of bounded width and knows the line it stands on.
struct OperatorFileScanner {
  std::FILE* in;
  const char* source;
  unsigned line;
};

void Fail(const OperatorFileScanner& s, const char* format, ...) __attribute__((format(printf, 2, 3)));

void Fail(const OperatorFileScanner& s, const char* format, ...) {
  // The file and line stand where the reporter names the caller.
  char where[320];
  std::snprintf(where, sizeof where, "StreamReadOperatorType: %s, line %u", s.source, s.line);
  va_list args;
  va_start(args, format);
  VFailureIn(1, where, format, args);
  va_end(args);
}

enum class Token { kRead, kEnd, kTooLong };

// The next token into text (capacity `size`, so at most size-1 characters). The character
// that ends the token stays in the stream, so a following SkipLine stops at that line's end.
Token NextToken(OperatorFileScanner* s, char* text, size_t size) {
  int c = std::fgetc(s->in);
  while (c != EOF && std::isspace(c)) {
    if (c == '\n') ++s->line;
    c = std::fgetc(s->in);
  }
  if (c == EOF) return Token::kEnd;
  size_t n = 0;
  while (c != EOF && !std::isspace(c)) {
    if (n + 1 >= size) return Token::kTooLong;
    text[n++] = static_cast<char>(c);
    c = std::fgetc(s->in);
  }
  text[n] = '\0';
  if (c != EOF) std::ungetc(c, s->in);
  return Token::kRead;
}

void SkipLine(OperatorFileScanner* s) {
  int c;
  while ((c = std::fgetc(s->in)) != EOF && c != '\n') {
  }
  if (c == '\n') ++s->line;
}

// Reads a number token; 1 after a message naming `what` when it is missing or too long.
int NumberToken(OperatorFileScanner* s, char* text, const char* what) {
  switch (NextToken(s, text, kMaxNumberToken)) {
    case Token::kRead:
      return 0;
    case Token::kEnd:
      Fail(*s, "the file ends where %s was expected", what);
      return 1;
    case Token::kTooLong:
      Fail(*s, "%s is not a number (more than %zu characters)", what, kMaxNumberToken - 1);
      return 1;
  }
  return 1;
}

// An integer in decimal, 0x-hexadecimal or 0-octal notation within [low, high].
int ReadInteger(OperatorFileScanner* s, const char* what, long long low, long long high, long long* value) {
  char text[kMaxNumberToken];
  if (NumberToken(s, text, what) != 0) return 1;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 0);
  if (end == text || *end != '\0') {
    Fail(*s, "%s \"%s\" is not an integer", what, text);
    return 1;
  }
  if (errno == ERANGE || v < low || v > high) {
    Fail(*s, "%s %s is outside %lld..%lld", what, text, low, high);
    return 1;
  }
  *value = v;
  return 0;
}

int ReadReal(OperatorFileScanner* s, const char* what, double* value) {
  char text[kMaxNumberToken];
  if (NumberToken(s, text, what) != 0) return 1;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(v)) {
    Fail(*s, "%s \"%s\" is not a finite real number", what, text);
    return 1;
  }
  *value = v;
  return 0;
}

int ReadHeader(OperatorFileScanner* s, OperatorType* O, long long* terms) {
  char name[kMaxNameLength + 1];
  switch (NextToken(s, name, sizeof(name))) {
    case Token::kRead:
      break;
    case Token::kEnd:
      Fail(*s, "the file is empty; the operator's name was expected");
      return 1;
    case Token::kTooLong:
      Fail(*s, "the operator's name is longer than %zu characters", kMaxNameLength);
      return 1;
  }
  OperatorSetName(O, name);
  SkipLine(s);
  long long nf = 0, nb = 0;
  if (ReadInteger(s, "the number of fermionic modes", 0, kMaxModes, &nf) != 0 ||
      ReadInteger(s, "the number of bosonic modes", 0, kMaxModes, &nb) != 0 ||
      ReadInteger(s, "the number of terms", INT64_MIN, INT64_MAX, terms) != 0)
    return 1;
  if (nf + nb > kMaxModes) {
    Fail(*s, "%lld fermionic and %lld bosonic modes are more than the %lld modes an operator can address", nf,
         nb, kMaxModes);
    return 1;
  }
  SkipLine(s);
  O->NFermion = static_cast<uint32_t>(nf);
  O->NBoson = static_cast<uint32_t>(nb);
  O->NWord = (O->NFermion + 7) / 8 + O->NBoson;
  return 0;
}

// Reads term `index` (counted from 1) and adds it to O.
int ReadTerm(OperatorFileScanner* s, OperatorType* O, long long index) {
  char what[96];
  std::snprintf(what, sizeof(what), "the length of term %lld", index);
  long long length = 0;
  if (ReadInteger(s, what, 0, kOperatorFileMaxTermLength, &length) != 0) return 1;
  const unsigned L = static_cast<unsigned>(length);
  const long long modes = static_cast<long long>(O->NFermion) + O->NBoson;
  uint16_t codes[kOperatorFileMaxTermLength];
  // The file writes the leftmost operator first; it acts last, so it is stored last.
  for (unsigned i = 0; i < L; ++i) {
    std::snprintf(what, sizeof(what), "entry %u of term %lld", i + 1, index);
    long long entry = 0;
    if (ReadInteger(s, what, -kMaxModes, kMaxModes, &entry) != 0) return 1;
    if (entry == 0 || entry > modes || entry < -modes) {
      Fail(*s,
           "%s is %lld, but entries must be 1..%lld (creation) or -1..-%lld (annihilation) for %u "
           "fermionic and %u bosonic modes",
           what, entry, modes, modes, O->NFermion, O->NBoson);
      return 1;
    }
    codes[L - 1 - i] =
        entry > 0 ? static_cast<uint16_t>(kLadderCreation | (entry - 1)) : static_cast<uint16_t>(-entry - 1);
  }
  double re = 0.0, im = 0.0;
  std::snprintf(what, sizeof(what), "the real part of term %lld", index);
  if (ReadReal(s, what, &re) != 0) return 1;
  std::snprintf(what, sizeof(what), "the imaginary part of term %lld", index);
  if (ReadReal(s, what, &im) != 0) return 1;
  SkipLine(s);
  if (L > O->MaxLength && InitOperatorFixedLength(O, L, 8) != 0) {
    Fail(*s, "could not create the table of length %u for term %lld", L, index);
    return 1;
  }
  if (OperatorAddLader(O, codes, L, re, im) != 0) {
    Fail(*s, "could not add term %lld", index);
    return 1;
  }
  return 0;
}

}  // namespace

int StreamReadOperatorType(OperatorType* O, std::FILE* stream, const char* source) {
  if (O == nullptr) return FailureIn(1, "StreamReadOperatorType", "no operator record given");
  if (InitOperator(O) != 0) return Failure(1, "InitOperator failed in StreamReadOperatorFixedLengthType");
  OperatorFileScanner s{stream, source != nullptr ? source : "operator file", 1};
  if (stream == nullptr) {
    Fail(s, "no open stream to read from");
    FreeOperator(O);
    return 1;
  }
  long long terms = 0;
  int status = ReadHeader(&s, O, &terms);
  for (long long t = 1; status == 0 && t <= terms; ++t) status = ReadTerm(&s, O, t);
  if (status != 0) FreeOperator(O);
  return status;
}
