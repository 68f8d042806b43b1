// Helpers shared by the wave-function store tests.
#pragma once

#include <cstdint>
#include <vector>

#include "wavefunction/WaveFunction.h"

// A fresh function on 32 fermion modes (4-byte determinants, no spare bits).
inline WaveFunctionType MakeTestFunction(uint32_t complex, uint32_t bits, uint32_t NFermion = 32) {
  WaveFunctionType fn{};
  fn.QComplex = complex;
  fn.NFermion = NFermion;
  fn.NBoson = 0;
  fn.NBitsKey = bits;
  WaveFunctionInit(&fn);
  return fn;
}

// The determinant whose four bytes spell k, most significant first.
inline std::vector<unsigned char> TestDet(uint32_t k) {
  return {static_cast<unsigned char>(k >> 24), static_cast<unsigned char>(k >> 16),
          static_cast<unsigned char>(k >> 8), static_cast<unsigned char>(k)};
}

// A spread of distinct keys, not in hash order.
inline uint32_t TestKey(uint32_t j) {
  return j * 2654435761u + 12345u;
}
