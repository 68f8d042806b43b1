// A determinant of at most 64 fermion modes and no bosons held as one 64-bit word, so that a
// ladder string acts by bit tests and flips instead of byte indexing: the fast path of the
// operator kernels. Mode k is bit 63 - k, so the modes below k are the bits above it, and
// the word holds the determinant's bytes in order, most significant first.
#pragma once

#include <cstdint>
#include <cstring>

#include "wavefunction/Ladder.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the word form assumes a little-endian host");

// Largest determinant, in bytes, that fits the word form.
constexpr uint32_t kFermionWordBytes = 8;

inline uint64_t FermionWordLoad(const unsigned char* det, uint32_t nword) {
  unsigned char bytes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  std::memcpy(bytes, det, nword);
  uint64_t w;
  std::memcpy(&w, bytes, 8);
  return __builtin_bswap64(w);
}

inline void FermionWordStore(uint64_t w, unsigned char* det, uint32_t nword) {
  w = __builtin_bswap64(w);
  unsigned char bytes[8];
  std::memcpy(bytes, &w, 8);
  std::memcpy(det, bytes, nword);
}

// Applies the codes in array order to *w; returns 0 (and leaves *w alone) when an operator
// annihilates the state, else the fermion sign, as the byte form's OperatorLader does. The
// sign is the parity of all "modes below" sets met on the way, xor-ed into one word first.
inline double FermionWordLader(uint64_t* w, const uint16_t* codes, unsigned length) {
  uint64_t d = *w, below = 0;
  for (unsigned i = 0; i < length; ++i) {
    const uint16_t code = codes[i];
    const uint64_t bit = uint64_t(0x8000000000000000ull) >> (code & 0x7fff);
    // Creation needs the mode empty, annihilation needs it occupied.
    if (((d & bit) != 0) == ((code & 0x8000) != 0)) return 0.0;
    d ^= bit;
    below ^= d & ~((bit << 1) - 1);
  }
  *w = d;
  return __builtin_parityll(below) ? -1.0 : 1.0;
}
