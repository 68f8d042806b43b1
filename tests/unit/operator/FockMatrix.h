// Test helpers: operators built from code strings, and the matrix of an operator (or of a raw
// ladder string) on a small Fock space, computed with the ladder functions alone. Two
// operators are the same physical operator when these matrices agree.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "operator/Operator.h"
#include "wavefunction/Ladder.h"

namespace fock {

using Codes = std::vector<uint16_t>;
using Matrix = std::map<std::pair<std::string, std::string>, Complex16>;  // (out, in) -> value

inline uint16_t Cr(unsigned mode) {
  return static_cast<uint16_t>(0x8000u | mode);
}
inline uint16_t An(unsigned mode) {
  return static_cast<uint16_t>(mode);
}
// A string written left to right as in the product (c+_1 c_0 is {Cr(1), An(0)}), returned in
// stored order (the rightmost operator first).
inline Codes Written(std::initializer_list<uint16_t> written) {
  return Codes(std::rbegin(written), std::rend(written));
}

// An empty operator over nf fermion and nb boson modes with tables 1..maxLength.
inline OperatorType Make(unsigned nf, unsigned nb, unsigned maxLength) {
  OperatorType O;
  EXPECT_EQ(InitOperator(&O), 0);
  O.NFermion = nf;
  O.NBoson = nb;
  O.NWord = (nf + 7) / 8 + nb;
  for (unsigned L = 1; L <= maxLength; ++L) EXPECT_EQ(InitOperatorFixedLength(&O, L, 8), 0);
  return O;
}

inline int Add(OperatorType* O, const Codes& c, double re, double im = 0.0) {
  return OperatorAddLader(O, c.data(), static_cast<unsigned>(c.size()), re, im);
}

inline Complex16 Value(const OperatorType& O, const Codes& c) {
  return ComplexOperatorPrefactorLader(O, c.data(), static_cast<unsigned>(c.size()));
}

// Every stored term as (stored codes -> value).
inline std::map<Codes, Complex16> Terms(const OperatorType& O) {
  std::map<Codes, Complex16> terms;
  for (unsigned L = 0; L <= O.MaxLength; ++L) {
    const OperatorFixedLengthType& T = O.l[L];
    for (uint32_t i = 0; i < T.N; ++i) {
      Codes c(T.o + static_cast<size_t>(i) * L, T.o + static_cast<size_t>(i + 1) * L);
      terms[c] = T.QComplex ? T.V[i] : Complex16{T.VRe[i], 0.0};
    }
  }
  return terms;
}

// Every determinant of nf fermions and nb bosons with at most maxBosons quanta per boson.
inline std::vector<std::string> Basis(unsigned nf, unsigned nb, unsigned maxBosons) {
  const unsigned fermionBytes = (nf + 7) / 8;
  std::vector<std::string> basis;
  unsigned long bosonStates = 1;
  for (unsigned b = 0; b < nb; ++b) bosonStates *= maxBosons + 1;
  for (unsigned long f = 0; f < (1ul << nf); ++f) {
    for (unsigned long b = 0; b < bosonStates; ++b) {
      std::string det(fermionBytes + nb, '\0');
      for (unsigned k = 0; k < nf; ++k) {
        if (f >> k & 1) det[k / 8] = static_cast<char>(det[k / 8] | (0x80 >> (k % 8)));
      }
      unsigned long rest = b;
      for (unsigned k = 0; k < nb; ++k) {
        det[fermionBytes + k] = static_cast<char>(rest % (maxBosons + 1));
        rest /= maxBosons + 1;
      }
      basis.push_back(det);
    }
  }
  return basis;
}

inline void AddString(Matrix* M, const std::vector<std::string>& basis, const uint16_t* codes, unsigned L,
                      unsigned nf, Complex16 value) {
  for (const std::string& in : basis) {
    std::string out = in;
    const double f = OperatorLader(reinterpret_cast<unsigned char*>(&out[0]), codes, L, nf);
    if (f != 0.0) (*M)[{out, in}] += value * f;
  }
}

inline Matrix OfString(const Codes& c, Complex16 value, unsigned nf, const std::vector<std::string>& basis) {
  Matrix M;
  AddString(&M, basis, c.data(), static_cast<unsigned>(c.size()), nf, value);
  return M;
}

inline Matrix OfOperator(const OperatorType& O, const std::vector<std::string>& basis) {
  Matrix M;
  for (unsigned L = 0; L <= O.MaxLength; ++L) {
    const OperatorFixedLengthType& T = O.l[L];
    for (uint32_t i = 0; i < T.N; ++i) {
      const Complex16 v = T.QComplex ? T.V[i] : Complex16{T.VRe[i], 0.0};
      AddString(&M, basis, T.o + static_cast<size_t>(i) * L, L, O.NFermion, v);
    }
  }
  return M;
}

inline Matrix Adjoint(const Matrix& M) {
  Matrix A;
  for (const auto& [key, v] : M) A[{key.second, key.first}] = Conjugate(v);
  return A;
}

// The matrix product a b; exact as an operator product when the basis is closed under both.
inline Matrix Product(const Matrix& a, const Matrix& b) {
  std::map<std::string, std::vector<std::pair<std::string, Complex16>>> rowsOfB;  // middle -> (in, value)
  for (const auto& [key, v] : b) rowsOfB[key.first].push_back({key.second, v});
  Matrix c;
  for (const auto& [key, va] : a) {
    auto row = rowsOfB.find(key.second);
    if (row == rowsOfB.end()) continue;
    for (const auto& [in, vb] : row->second) c[{key.first, in}] += va * vb;
  }
  return c;
}

// Element by element, entries missing on one side counting as 0.
inline void ExpectSame(const Matrix& a, const Matrix& b, double tolerance = 1e-12) {
  Matrix all = a;
  for (const auto& [key, v] : b) all[key] += Complex16{0.0, 0.0};
  for (const auto& [key, unused] : all) {
    auto ia = a.find(key);
    auto ib = b.find(key);
    const Complex16 va = ia == a.end() ? Complex16{0.0, 0.0} : ia->second;
    const Complex16 vb = ib == b.end() ? Complex16{0.0, 0.0} : ib->second;
    EXPECT_NEAR(va.re, vb.re, tolerance);
    EXPECT_NEAR(va.im, vb.im, tolerance);
  }
}

}  // namespace fock
