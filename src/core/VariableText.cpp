// Text forms of stored script variables: numbers, strings, names and file stems.
#include "core/VariableText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Turns numbers and strings into script text that reads back unchanged, checks variable names and
// derives file stems from them. Both number writers pass through AppendNonFinite first, which
// appends a quotient for NaN and the infinities, as printf would write words there, and returns
// false when the number is finite and still to be written.
bool AppendNonFinite(std::string* out, double d) {
  if (std::isnan(d)) {
    out->append("(0/0)");
  } else if (std::isinf(d)) {
    out->append(d > 0 ? "(1/0)" : "(-1/0)");
  } else {
    return false;
  }
  return true;
}

}  // namespace

void AppendVariableNumber(std::string* out, double d) {
  if (AppendNonFinite(out, d)) return;
  char text[40];
  // Minus zero is kept out because "%d" would lose its sign; "%.16G" writes it as -0.
  if (d == std::trunc(d) && d > -2147483648.0 && d < 2147483647.0 && !(d == 0 && std::signbit(d))) {
    std::snprintf(text, sizeof text, "%d", static_cast<int>(d));
  } else {
    std::snprintf(text, sizeof text, "%.16G", d);
    // 0.1 survives 16 digits, but 0.1 + 0.2 comes out as 0.3, reads back as another double and is
    // written again as 0.30000000000000004.
    if (std::strtod(text, nullptr) != d) std::snprintf(text, sizeof text, "%.17G", d);
  }
  out->append(text);
}

void AppendVariableFixed(std::string* out, double d) {
  if (AppendNonFinite(out, d)) return;
  char text[40];
  std::snprintf(text, sizeof text, "%22.16E", d);
  out->append(text);
}

void AppendVariableString(std::string* out, const char* bytes, std::size_t length) {
  out->push_back('"');
  for (std::size_t i = 0; i < length; ++i) {
    const char c = bytes[i];
    switch (c) {
      case '\\':
        out->append("\\\\");
        break;
      case '"':
        out->append("\\\"");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\0':
        // All three digits are needed: a shorter escape would swallow a digit that follows the
        // zero byte.
        out->append("\\000");
        break;
      case '\r':
        // Script escapes are decimal, so 013 is byte 13.
        out->append("\\013");
        break;
      default:
        out->push_back(c);
    }
  }
  out->push_back('"');
}

int QStringIsValidLuaVariableName(const char* name) {
  if (name == nullptr || *name == '\0' || (*name >= '0' && *name <= '9')) return 1;
  for (const char* c = name; *c != '\0'; ++c) {
    const bool letter = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z');
    if (!letter && !(*c >= '0' && *c <= '9') && *c != '_') return 1;
  }
  return 0;
}

// The names aB and ab give a^b and ab, which stay apart on file systems that ignore case.
std::string MervixVariableToValidFilename(const char* name) {
  std::string stem;
  for (const char* c = name; *c != '\0' && stem.size() < 200; ++c) {
    if (*c >= 'A' && *c <= 'Z') {
      stem.push_back('^');
      stem.push_back(static_cast<char>(*c - 'A' + 'a'));
    } else {
      stem.push_back(*c);
    }
  }
  return stem;
}
