// Ladder operators acting on one determinant in place, returning the matrix-element factor.
//
// Determinant layout: ceil(NFermion/8) bytes with fermion mode k in bit 0x80 >> (k mod 8) of
// byte k/8, then one occupation byte (0..255) per boson mode. Fermion signs count the occupied
// modes below the one acted on, mode 0 first. These run once per (determinant, term) pair in
// every operator kernel, so they live here inline: no allocation, no loop over all modes.
//
// The caller guarantees that every mode lies below NFermion + NBoson of the determinant; the
// operator adders refuse codes outside that range, so terms read from an operator always do.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// (-1)^(number of occupied fermion modes below mode k).
inline double LadderFermionSign(const unsigned char* det, uint32_t k) {
  const uint32_t byte = k >> 3;
  // Bits of byte k/8 that belong to modes 8*(k/8) .. k-1; a shift by 8 leaves nothing.
  uint64_t parity = static_cast<unsigned>(det[byte]) >> (8 - (k & 7));
  uint32_t i = 0;
  // The parity of the whole prefix is the parity of the xor of its bytes; take 8 at a time.
  for (; i + 8 <= byte; i += 8) {
    uint64_t word;
    std::memcpy(&word, det + i, 8);
    parity ^= word;
  }
  for (; i < byte; ++i) parity ^= det[i];
  return __builtin_parityll(parity) ? -1.0 : 1.0;
}

// Creation on mode (without the creation bit). 0 and the determinant unchanged when refused:
// an occupied fermion mode, or a boson mode at 255, the most its byte can hold.
inline double OperatorCr(unsigned char* det, uint16_t mode, uint32_t NFermion) {
  if (mode < NFermion) {
    const unsigned char bit = static_cast<unsigned char>(0x80u >> (mode & 7));
    unsigned char& b = det[mode >> 3];
    if (b & bit) return 0.0;
    b = static_cast<unsigned char>(b | bit);
    return LadderFermionSign(det, mode);
  }
  unsigned char& n = det[((NFermion + 7) >> 3) + (mode - NFermion)];
  if (n == 255) return 0.0;
  ++n;
  return std::sqrt(static_cast<double>(n));
}

// Annihilation on mode. 0 and the determinant unchanged on an empty mode; a boson at
// occupation n gives sqrt(n) and leaves n - 1.
inline double OperatorAn(unsigned char* det, uint16_t mode, uint32_t NFermion) {
  if (mode < NFermion) {
    const unsigned char bit = static_cast<unsigned char>(0x80u >> (mode & 7));
    unsigned char& b = det[mode >> 3];
    if (!(b & bit)) return 0.0;
    b = static_cast<unsigned char>(b & ~bit);
    return LadderFermionSign(det, mode);
  }
  unsigned char& n = det[((NFermion + 7) >> 3) + (mode - NFermion)];
  if (n == 0) return 0.0;
  const double factor = std::sqrt(static_cast<double>(n));
  --n;
  return factor;
}

// Applies the codes in array order (element 0, the rightmost operator, first) and returns the
// product of the factors. On 0 it stops at once and the determinant holds a partial result,
// so callers apply terms to a scratch copy and discard it when the factor is 0.
inline double OperatorLader(unsigned char* det, const uint16_t* codes, unsigned length, uint32_t NFermion) {
  double factor = 1.0;
  for (unsigned i = 0; i < length; ++i) {
    const uint16_t code = codes[i];
    factor *= (code & 0x8000) ? OperatorCr(det, static_cast<uint16_t>(code & 0x7fff), NFermion)
                              : OperatorAn(det, code, NFermion);
    if (factor == 0.0) return 0.0;
  }
  return factor;
}
