// Spare-bit repair and the text form of determinants.
#include "wavefunction/Determinant.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Converts determinants between packed bytes and text, and clears stray bits in the packed form.
// Reading goes through StringToDet, which refuses mode counts whose byte length would wrap,
// allocates a zeroed buffer and lets ParseDet set bits in it; the message that comes back decides
// whether the buffer is handed out or freed. DetToString goes the other way, with one blank
// between fermions and bosons that the parser skips. The functions share no state, and the caller
// owns the returned buffers.
int CheckDetPhysical(unsigned char* det, uint32_t NFermion, uint32_t /*NBoson*/) {
  if (NFermion == 0) return 0;
  const uint32_t F = DeterminantFermionBytes(NFermion);
  // With NFermion = 10, F is 2 and spare is 6, so spareMask is 0x3F and the allowed bits of the
  // last byte are 0xC0. When NFermion is a multiple of 8 the mask is 0 and the test below passes
  // at once.
  const uint32_t spare = 8 * F - NFermion;
  const unsigned spareMask = (1u << spare) - 1;
  if ((det[F - 1] & spareMask) == 0) return 0;
  std::printf("Warning: Determinant has electrons in states larger than NFermion (det=%02x allowed=%02x)\n",
              det[F - 1], (256u - (1u << spare)) % 256u);
  det[F - 1] = static_cast<unsigned char>(det[F - 1] & ~spareMask);
  return 1;
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// Parses text into det (NWord zeroed bytes); returns the empty string on success, else the
// message(s) of the error, each ending in a newline.
std::string ParseDet(uint32_t NFermion, uint32_t NBoson, const char* text, size_t L, unsigned char* det) {
  const uint32_t F = DeterminantFermionBytes(NFermion);
  const uint64_t needed = uint64_t(NFermion) + 2 * uint64_t(NBoson);
  std::string message;
  // A short text does not end the parse: the steps below go on and append the more exact reason to
  // this message.
  if (L < needed) {
    message = Format("Error in StringToDet, length of string(%lu) different from NFermion(%d)+2*NBoson(%d)\n",
                     static_cast<unsigned long>(L), NFermion, NBoson);
  }
  size_t pos = 0;
  uint64_t blanks = 0;
  // k moves only on a digit, so blanks may stand anywhere between the modes; they are counted for
  // the length test at the end.
  for (uint32_t k = 0; k < NFermion;) {
    if (pos >= L)
      return message + "Error in String to Determinant, less elements in determinant then Fermions\n";
    const char c = text[pos];
    if (c == ' ') {
      ++blanks;
    } else if (c == '1' || c == '0') {
      if (c == '1') det[k >> 3] = static_cast<unsigned char>(det[k >> 3] | (0x80u >> (k & 7)));
      ++k;
    } else {
      // A mistyped mode must never be read as an empty one.
      return message + Format(
                           "Error in StringToDet, expected \"1\", \"0\" or \" \" on position %d of the "
                           "string, got %c\n",
                           static_cast<int>(pos), c);
    }
    ++pos;
  }
  for (uint32_t b = 0; b < NBoson; ++b) {
    // Blanks may precede a pair of digits but not split it: in "0 A" the second character gives -1
    // and the text is refused.
    while (pos < L && text[pos] == ' ') {
      ++pos;
      ++blanks;
    }
    if (pos + 2 > L) break;  // the count test below reports the short text
    const int high = HexDigit(text[pos]), low = HexDigit(text[pos + 1]);
    if (high < 0 || low < 0) {
      return message +
             Format(
                 "Error in StringToDet, expected two hexadecimal digits on position %d of the string, "
                 "got \"%c%c\"\n",
                 static_cast<int>(pos), text[pos], text[pos + 1]);
    }
    det[F + b] = static_cast<unsigned char>(16 * high + low);
    pos += 2;
  }
  // For 4 fermions and 1 boson, "1010 0A" needs 6 characters and has 1 blank, which matches L = 7
  // and gives the bytes A0 0A. Blanks after the last mode are not counted, so they make the text
  // too long.
  if (needed + blanks != L) {
    return message + "Error in String to Determinant, more elements in determinant then Fermions + Bosons\n";
  }
  return message;
}

}  // namespace

unsigned char* StringToDet(uint32_t NFermion, uint32_t NBoson, const char* text, size_t length,
                           std::string* error) {
  if (uint64_t(DeterminantFermionBytes(NFermion)) + NBoson > UINT32_MAX) {
    // The byte count would wrap: no text can describe such a determinant.
    const std::string message = "Error in StringToDet, too many modes for a determinant\n";
    if (error) {
      *error = message;
    } else {
      std::fputs(message.c_str(), stdout);
    }
    return nullptr;
  }
  const uint32_t NWord = DeterminantNWord(NFermion, NBoson);
  // One byte more keeps a determinant without modes a real buffer.
  auto* det = static_cast<unsigned char*>(std::calloc(size_t(NWord) + 1, 1));
  std::string message = det ? ParseDet(NFermion, NBoson, text, length, det)
                            : std::string("could not allocate memory in StringToDet\n");
  // On success *error keeps its old content, so callers must test the pointer and not the string.
  if (message.empty()) return det;
  std::free(det);
  if (error) {
    *error = message;
  } else {
    std::fputs(message.c_str(), stdout);
    std::fflush(stdout);
  }
  return nullptr;
}

unsigned char* StringToDet(uint32_t NFermion, uint32_t NBoson, const char* text, std::string* error) {
  return StringToDet(NFermion, NBoson, text, std::strlen(text), error);
}

char* DetToString(uint32_t NFermion, uint32_t NBoson, const unsigned char* det) {
  const uint32_t F = DeterminantFermionBytes(NFermion);
  // The extra 2 bytes are for the blank before the bosons and the terminator: "1010 0A" takes 7
  // characters in a buffer of 8.
  auto* text = static_cast<char*>(std::malloc(size_t(NFermion) + 2 * size_t(NBoson) + 2));
  if (!text) return nullptr;
  char* out = text;
  for (uint32_t k = 0; k < NFermion; ++k) *out++ = DetFermionOccupied(det, k) ? '1' : '0';
  if (NBoson > 0) {
    static const char kHex[] = "0123456789ABCDEF";
    *out++ = ' ';
    for (uint32_t b = 0; b < NBoson; ++b) {
      *out++ = kHex[det[F + b] >> 4];
      *out++ = kHex[det[F + b] & 0xF];
    }
  }
  *out = '\0';
  return text;
}
