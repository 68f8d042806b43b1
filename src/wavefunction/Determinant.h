// Determinants: one occupation-number basis state as a fixed-length byte string, and its
// text form. Fermion mode k is bit 0x80 >> (k % 8) of byte k / 8; boson mode b is byte F + b.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Bytes that hold the fermion modes: ceil(NFermion / 8), 0 for no fermions.
inline uint32_t DeterminantFermionBytes(uint32_t NFermion) {
  return NFermion == 0 ? 0 : ((NFermion - 1) >> 3) + 1;
}

// Bytes of a determinant: the fermion bytes and one occupation byte per boson mode.
inline uint32_t DeterminantNWord(uint32_t NFermion, uint32_t NBoson) {
  return DeterminantFermionBytes(NFermion) + NBoson;
}

inline bool DetFermionOccupied(const unsigned char* det, uint32_t k) {
  return (det[k >> 3] & (0x80u >> (k & 7))) != 0;
}

inline void DetOccupyFermion(unsigned char* det, uint32_t k) {
  det[k >> 3] = static_cast<unsigned char>(det[k >> 3] | (0x80u >> (k & 7)));
}

// Clears the bits of the last fermion byte that belong to no mode; 1 (after a printed
// warning) when any was set, else 0.
int CheckDetPhysical(unsigned char* det, uint32_t NFermion, uint32_t NBoson);

// Reads the text form of a determinant into a new buffer of NWord bytes (release with free).
// Any text error (a character other than 0, 1 or a blank among the fermions, an occupation
// that is not two hexadecimal digits, a text too short or too long) gives nullptr; the reason
// goes to *error when error is given, else it is printed. A buffer that cannot be allocated
// also gives nullptr.
unsigned char* StringToDet(uint32_t NFermion, uint32_t NBoson, const char* text, size_t length,
                           std::string* error = nullptr);
unsigned char* StringToDet(uint32_t NFermion, uint32_t NBoson, const char* text,
                           std::string* error = nullptr);

// The text form of det in a new terminated string (release with free); nullptr when it
// cannot be allocated.
char* DetToString(uint32_t NFermion, uint32_t NBoson, const unsigned char* det);
