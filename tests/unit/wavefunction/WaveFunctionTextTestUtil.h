// Helpers of the file and printout tests: small functions on given modes and the bytes that
// a stream function writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "wavefunction/WaveFunction.h"

// An empty, named function on NFermion fermion and NBoson boson modes.
inline WaveFunctionType MakeModesFunction(uint32_t complex, uint32_t NFermion, uint32_t NBoson, uint32_t bits,
                                          const char* name = "psi") {
  WaveFunctionType fn{};
  fn.QComplex = complex;
  fn.NFermion = NFermion;
  fn.NBoson = NBoson;
  fn.NBitsKey = bits;
  EXPECT_EQ(WaveFunctionInit(&fn), 0);
  WavefunctionSetName(&fn, name);
  return fn;
}

// The bytes that write(stream) puts on a stream; write must return 0.
template <typename Write>
std::string WrittenBytes(Write write) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&buffer, &size);
  EXPECT_EQ(write(stream), 0);
  std::fclose(stream);
  std::string out(buffer, size);
  std::free(buffer);
  return out;
}
