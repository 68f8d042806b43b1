// The synthetic impurity model of the benchmarks: every one-particle term of a 10-mode shell,
// random two-particle terms within it, bath levels and a hybridisation of each bath mode with
// one shell mode; and states grown from one determinant by repeated application.
#pragma once

#include <omp.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <utility>

#include "kernels/OperatorPsi.h"
#include "operator/Operator.h"
#include "wavefunction/WaveFunction.h"

namespace impuritymodel {

constexpr unsigned kShell = 10;
constexpr unsigned kShellElectrons = 5;
constexpr unsigned kTwoParticlePairs = 200;

inline uint16_t Cr(unsigned mode) {
  return static_cast<uint16_t>(0x8000 | mode);
}
inline uint16_t An(unsigned mode) {
  return static_cast<uint16_t>(mode);
}

// A real Hermitian impurity Hamiltonian on kShell + nbath fermion modes.
inline OperatorType ImpurityHamiltonian(unsigned nbath) {
  OperatorType H;
  InitOperator(&H);
  H.NFermion = kShell + nbath;
  H.NWord = (H.NFermion + 7) / 8;
  InitOperatorFixedLength(&H, 2, 10);
  InitOperatorFixedLength(&H, 4, 12);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (unsigned i = 0; i < kShell; ++i) {
    for (unsigned j = i; j < kShell; ++j) {
      const double h = u(rng);
      const uint16_t ij[2] = {An(j), Cr(i)}, ji[2] = {An(i), Cr(j)};
      RealOperatorAddLader(&H, ij, 2, h);
      if (i != j) RealOperatorAddLader(&H, ji, 2, h);
    }
  }
  for (unsigned k = 0; k < kTwoParticlePairs; ++k) {
    unsigned i = rng() % kShell, j = rng() % kShell, a = rng() % kShell, b = rng() % kShell;
    if (i == j) j = (j + 1) % kShell;
    if (a == b) b = (b + 1) % kShell;
    const double v = 0.1 * u(rng);
    const uint16_t t[4] = {An(b), An(a), Cr(j), Cr(i)}, adj[4] = {An(i), An(j), Cr(a), Cr(b)};
    RealOperatorAddLader(&H, t, 4, v);
    RealOperatorAddLader(&H, adj, 4, v);
  }
  for (unsigned b = 0; b < nbath; ++b) {
    const unsigned m = kShell + b, d = b % kShell;
    const uint16_t n[2] = {An(m), Cr(m)}, in[2] = {An(m), Cr(d)}, out[2] = {An(d), Cr(m)};
    const double v = 0.3 + 0.1 * u(rng);
    RealOperatorAddLader(&H, n, 2, u(rng));
    RealOperatorAddLader(&H, in, 2, v);
    RealOperatorAddLader(&H, out, 2, v);
  }
  SetQComplexOperator(&H);
  return H;
}

inline unsigned KeyBits(uint32_t n) {
  unsigned bits = 10;
  while ((1u << bits) < 4 * n && bits < 26) ++bits;
  return bits;
}

// The first `size` determinants reached by repeated application of H from the determinant
// with kShellElectrons shell electrons and the lower half of the bath filled.
inline WaveFunctionType GrowState(const OperatorType& H, unsigned nbath, uint32_t size) {
  WaveFunctionType psi{};
  psi.NFermion = H.NFermion;
  psi.NBitsKey = KeyBits(size);
  WaveFunctionInit(&psi);
  unsigned char det[8] = {};
  for (unsigned k = 0; k < kShellElectrons; ++k) det[k / 8] |= static_cast<unsigned char>(0x80u >> (k % 8));
  for (unsigned k = kShell; k < kShell + nbath / 2; ++k)
    det[k / 8] |= static_cast<unsigned char>(0x80u >> (k % 8));
  RealWaveFunctionAddElement(&psi, det, 1.0);
  uint32_t before = 0;
  while (psi.N < size && psi.N > before) {
    before = psi.N;
    WaveFunctionType next;
    if (OperatorPsiRR(H, psi, &next) != 0) std::abort();
    WaveFunctionFree(&psi);
    psi = next;
  }
  WaveFunctionType cut{};
  cut.NFermion = H.NFermion;
  cut.NBitsKey = KeyBits(size);
  WaveFunctionInit(&cut);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (uint32_t e = 1; e <= psi.N && e <= size; ++e)
    RealWaveFunctionAddElement(&cut, WaveFunctionDet(psi, e), u(rng));
  WaveFunctionFree(&psi);
  return cut;
}

// GrowState on one thread, so that the cut (the first elements) is the same in every run.
inline WaveFunctionType GrowStateOnOneThread(const OperatorType& H, unsigned nbath, uint32_t size) {
  const int saved = omp_get_max_threads();
  omp_set_num_threads(1);
  WaveFunctionType psi = GrowState(H, nbath, size);
  omp_set_num_threads(saved);
  return psi;
}

// The problem of one (bath size, state size), made by make(nbath, size) at its first use and kept
// for the whole run.
template <class Problem, class Make>
Problem& CachedProblem(unsigned nbath, uint32_t size, Make make) {
  static std::map<std::pair<unsigned, uint32_t>, std::unique_ptr<Problem>> cache;
  std::unique_ptr<Problem>& slot = cache[{nbath, size}];
  if (!slot) slot = std::make_unique<Problem>(make(nbath, size));
  return *slot;
}

}  // namespace impuritymodel
