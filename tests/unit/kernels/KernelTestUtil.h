// Helpers of the kernel tests: operators given as term lists, a reference ladder on plain
// bit masks with its own sign counting, dense matrices in the full determinant basis and
// conversions between wave functions and maps from occupation masks to coefficients.
#pragma once

#include <gtest/gtest.h>
#include <omp.h>

#include <complex>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "operator/Operator.h"
#include "wavefunction/WaveFunction.h"

namespace kerneltest {

using cplx = std::complex<double>;
using Codes = std::vector<uint16_t>;
// Fermion mode k is bit k of the mask.
using Mask = uint32_t;
using State = std::map<Mask, cplx>;

inline uint16_t Cr(unsigned mode) {
  return static_cast<uint16_t>(0x8000 | mode);
}
inline uint16_t An(unsigned mode) {
  return static_cast<uint16_t>(mode);
}

struct Term {
  Codes codes;  // element 0 acts first
  cplx value;
  bool complexTable;
};

// Applies codes to a fermion mask; false when some operator annihilates the state.
inline bool ReferenceApply(const Codes& codes, Mask* mask, double* sign) {
  *sign = 1.0;
  for (uint16_t code : codes) {
    const unsigned mode = code & 0x7fff;
    const Mask bit = Mask(1) << mode;
    const bool create = (code & 0x8000) != 0;
    if (create == ((*mask & bit) != 0)) return false;
    unsigned below = 0;
    for (unsigned m = 0; m < mode; ++m) below += (*mask >> m) & 1u;
    if (below % 2) *sign = -*sign;
    *mask ^= bit;
  }
  return true;
}

// <j|O|i> over all 2^n fermion occupations, as H[j][i].
inline std::vector<std::vector<cplx>> DenseMatrix(unsigned n, const std::vector<Term>& terms) {
  const size_t dim = size_t(1) << n;
  std::vector<std::vector<cplx>> H(dim, std::vector<cplx>(dim));
  for (Mask i = 0; i < dim; ++i) {
    for (const Term& t : terms) {
      Mask j = i;
      double sign;
      if (ReferenceApply(t.codes, &j, &sign)) H[j][i] += sign * t.value;
    }
  }
  return H;
}

inline State DenseApply(const std::vector<std::vector<cplx>>& H, const State& psi) {
  State out;
  for (Mask j = 0; j < H.size(); ++j) {
    cplx s = 0;
    for (const auto& [i, c] : psi) s += H[j][i] * c;
    out[j] = s;
  }
  return out;
}

// Every determinant some term reaches from a stored determinant of psi, whatever its value.
inline std::set<Mask> Reached(const std::vector<Term>& terms, const State& psi) {
  std::set<Mask> reached;
  for (const auto& [i, c] : psi) {
    for (const Term& t : terms) {
      Mask j = i;
      double sign;
      if (ReferenceApply(t.codes, &j, &sign)) reached.insert(j);
    }
  }
  return reached;
}

// Where the modes of a term list and of a mask sit in the kernel's determinants: mode k of the
// reference is fermion mode k*stride among NFermion. The unused modes in between stay empty,
// so the reference's sign counting holds unchanged; a stride spreads small systems over
// several bytes, and extra unused modes make determinants longer.
struct Layout {
  unsigned stride;
  unsigned NFermion;
};

// An operator over n fermion and nb boson modes holding the terms; tables 1..maxLength exist.
// With a layout, the fermion codes are moved to its modes and n is ignored.
inline OperatorType BuildOperator(unsigned n, unsigned nb, const std::vector<Term>& terms,
                                  unsigned maxLength = 4, Layout layout = {1, 0}) {
  if (layout.NFermion != 0) n = layout.NFermion;
  OperatorType O;
  EXPECT_EQ(InitOperator(&O), 0);
  O.NFermion = n;
  O.NBoson = nb;
  O.NWord = (n + 7) / 8 + nb;
  for (unsigned L = 1; L <= maxLength; ++L) EXPECT_EQ(InitOperatorFixedLength(&O, L, 4), 0);
  for (const Term& t : terms) {
    const unsigned L = static_cast<unsigned>(t.codes.size());
    Codes codes = t.codes;
    for (uint16_t& c : codes) c = static_cast<uint16_t>((c & 0x8000) | (c & 0x7fff) * layout.stride);
    if (t.complexTable) {
      EXPECT_EQ(ComplexOperatorAddLader(&O, codes.data(), L, t.value.real(), t.value.imag()), 0);
    } else {
      EXPECT_EQ(RealOperatorAddLader(&O, codes.data(), L, t.value.real()), 0);
    }
  }
  SetQComplexOperator(&O);
  return O;
}

inline std::vector<unsigned char> MaskToDet(Mask mask, unsigned n, unsigned stride = 1) {
  std::vector<unsigned char> det((n + 7) / 8, 0);
  for (unsigned k = 0; k < 32; ++k) {
    const unsigned p = k * stride;
    if ((mask >> k) & 1u) det[p / 8] |= static_cast<unsigned char>(0x80u >> (p % 8));
  }
  return det;
}

// The occupied modes of a mask of n modes, ascending.
inline std::vector<uint32_t> MaskModes(Mask m, unsigned n) {
  std::vector<uint32_t> modes;
  for (unsigned k = 0; k < n; ++k)
    if (m >> k & 1) modes.push_back(k);
  return modes;
}

inline Mask DetToMask(const unsigned char* det, unsigned n, unsigned stride = 1) {
  Mask mask = 0;
  for (unsigned p = 0; p < n; ++p) {
    if (!(det[p / 8] & (0x80u >> (p % 8)))) continue;
    EXPECT_EQ(p % stride, 0u) << "a mode outside the layout is occupied";
    mask |= Mask(1) << (p / stride);
  }
  return mask;
}

// A fermion wave function holding psi's entries in map order; few key bits, so chains are long.
inline WaveFunctionType MakeState(unsigned n, const State& psi, bool complex, unsigned bits = 3,
                                  Layout layout = {1, 0}) {
  if (layout.NFermion != 0) n = layout.NFermion;
  WaveFunctionType fn{};
  fn.QComplex = complex ? 1 : 0;
  fn.NFermion = n;
  fn.NBoson = 0;
  fn.NBitsKey = bits;
  EXPECT_EQ(WaveFunctionInit(&fn), 0);
  for (const auto& [mask, c] : psi) {
    const auto det = MaskToDet(mask, n, layout.stride);
    if (complex) {
      EXPECT_EQ(ComplexWaveFunctionAddElement(&fn, det.data(), c.real(), c.imag()), 0);
    } else {
      EXPECT_EQ(RealWaveFunctionAddElement(&fn, det.data(), c.real()), 0);
    }
  }
  return fn;
}

// The elements of a fermion wave function; a determinant stored twice fails the test.
inline State ReadState(const WaveFunctionType& fn, unsigned stride = 1) {
  State out;
  for (uint32_t e = 1; e <= fn.N; ++e) {
    const Mask mask = DetToMask(WaveFunctionDet(fn, e), fn.NFermion, stride);
    EXPECT_EQ(out.count(mask), 0u) << "determinant stored twice";
    out[mask] = cplx(WaveFunctionRe(fn, e), fn.QComplex ? WaveFunctionIm(fn, e) : 0.0);
  }
  return out;
}

// <a|b> by looking every element of b up in a.
inline cplx Dot(const State& a, const State& b) {
  cplx s = 0;
  for (const auto& [m, c] : b) {
    auto it = a.find(m);
    if (it != a.end()) s += std::conj(it->second) * c;
  }
  return s;
}

inline std::set<Mask> Basis(const State& s) {
  std::set<Mask> b;
  for (const auto& entry : s) b.insert(entry.first);
  return b;
}

// Coefficient by coefficient within tol, on the union of both supports (absent counts as 0).
inline void ExpectStatesNear(const State& got, const State& expected, double tol) {
  std::set<Mask> all = Basis(got);
  for (const auto& entry : expected) all.insert(entry.first);
  for (Mask m : all) {
    const cplx a = got.count(m) ? got.at(m) : cplx(0);
    const cplx b = expected.count(m) ? expected.at(m) : cplx(0);
    EXPECT_NEAR(std::abs(a - b), 0.0, tol) << "determinant mask " << m;
  }
}

// Sets the team size for one scope and restores the previous one.
class Threads {
 public:
  explicit Threads(int n) : saved_(omp_get_max_threads()) { omp_set_num_threads(n); }
  ~Threads() { omp_set_num_threads(saved_); }

 private:
  int saved_;
};

// One byte; spread over five bytes (the 64-bit word form); spread with 64 more unused modes
// (the byte form of longer determinants).
inline std::vector<Layout> TestLayouts(unsigned n) {
  return {{1, n}, {5, 5 * n}, {5, 5 * n + 64}};
}

enum class Kind { Real, Complex, Mixed };

// A random Hermitian operator on n fermion modes: a constant, one-particle hoppings,
// single creations and annihilations, and two-particle terms, each with its adjoint partner.
// Real: every table real. Complex: every table complex. Mixed: the one-particle table real,
// the others complex. With hermitian false the adjoint partners get independent values.
inline std::vector<Term> RandomOperatorTerms(unsigned n, Kind kind, unsigned seed, bool hermitian = true) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  auto complexAt = [&](unsigned L) { return kind == Kind::Complex || (kind == Kind::Mixed && L != 2); };
  auto value = [&](unsigned L) { return complexAt(L) ? cplx(u(rng), u(rng)) : cplx(u(rng), 0.0); };
  auto partner = [&](cplx v, unsigned L) { return hermitian ? std::conj(v) : value(L); };
  std::vector<Term> terms;
  terms.push_back({{}, cplx(u(rng), 0.0), complexAt(0)});
  for (unsigned i = 0; i < n; ++i) {
    for (unsigned j = i; j < n; ++j) {
      cplx h = value(2);
      if (i == j && hermitian) h = h.real();
      terms.push_back({{An(j), Cr(i)}, h, complexAt(2)});
      if (i != j) terms.push_back({{An(i), Cr(j)}, partner(h, 2), complexAt(2)});
    }
  }
  for (unsigned k = 0; k < 3; ++k) {
    const unsigned i = rng() % n;
    const cplx v = value(1);
    terms.push_back({{Cr(i)}, v, complexAt(1)});
    terms.push_back({{An(i)}, partner(v, 1), complexAt(1)});
  }
  for (unsigned k = 0; k < 3 * n; ++k) {
    const unsigned i = rng() % n, j = rng() % n, a = rng() % n, b = rng() % n;
    const cplx v = value(4);
    // c+_i c+_j c_a c_b and its adjoint c+_b c+_a c_j c_i
    terms.push_back({{An(b), An(a), Cr(j), Cr(i)}, v, complexAt(4)});
    terms.push_back({{An(i), An(j), Cr(a), Cr(b)}, partner(v, 4), complexAt(4)});
  }
  return terms;
}

// A random state on about half of the 2^n occupations, with some coefficients exactly 0.
inline State RandomState(unsigned n, bool complex, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  State psi;
  for (Mask m = 0; m < (Mask(1) << n); ++m) {
    if (rng() % 2) continue;
    psi[m] = rng() % 10 == 0 ? cplx(0) : cplx(u(rng), complex ? u(rng) : 0.0);
  }
  return psi;
}

}  // namespace kerneltest
