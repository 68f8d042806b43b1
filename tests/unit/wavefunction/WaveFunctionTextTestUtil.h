// Helper of the file and printout tests: small functions on given modes.
#pragma once

#include <gtest/gtest.h>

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
