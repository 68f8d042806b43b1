// Helpers shared by the wave-function store tests.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <map>
#include <vector>

#include "wavefunction/WaveFunction.h"
#include "wavefunction/WaveFunctionNorms.h"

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

// Determinant key -> coefficient, the contents of a function as a set, free of element order.
using TestCoefficients = std::map<uint32_t, std::complex<double>>;

inline uint32_t TestKeyOf(const WaveFunctionType& fn, uint32_t i) {
  const unsigned char* d = WaveFunctionDet(fn, i);
  return uint32_t(d[0]) << 24 | uint32_t(d[1]) << 16 | uint32_t(d[2]) << 8 | d[3];
}

inline TestCoefficients TestContents(const WaveFunctionType& fn) {
  TestCoefficients out;
  for (uint32_t i = 1; i <= fn.N; ++i) {
    out[TestKeyOf(fn, i)] = {WaveFunctionRe(fn, i), fn.QComplex ? WaveFunctionIm(fn, i) : 0.0};
  }
  return out;
}

// A function holding the given coefficients, added in the map's order.
inline WaveFunctionType TestFunction(uint32_t complex, const TestCoefficients& c, uint32_t bits = 10) {
  WaveFunctionType fn = MakeTestFunction(complex, bits);
  for (const auto& [key, value] : c) {
    const auto det = TestDet(key);
    if (complex) {
      ComplexWaveFunctionAddElement(&fn, det.data(), value.real(), value.imag());
    } else {
      RealWaveFunctionAddElement(&fn, det.data(), value.real());
    }
  }
  return fn;
}

// n coefficients on the keys first, first + step, ... with smooth values (imaginary parts
// only for complex).
inline TestCoefficients TestSpread(uint32_t n, uint32_t first, uint32_t step, bool complex,
                                   double phase = 0) {
  TestCoefficients c;
  for (uint32_t j = 0; j < n; ++j) {
    c[first + j * step] = {std::sin(0.37 * j + phase) + 0.1, complex ? std::cos(0.23 * j + phase) : 0.0};
  }
  return c;
}

// <a|b> as a complex number.
inline std::complex<double> TestDot(const WaveFunctionType& a, const WaveFunctionType& b) {
  double re, im;
  WaveFunctionDotProduct(a, b, &re, &im);
  return {re, im};
}
