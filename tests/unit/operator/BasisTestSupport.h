// Test helpers for basis changes, mean fields and exponentials: random Hermitian and unitary
// matrices, Slater determinants as Fock-space vectors, expectation values computed with the
// ladder functions alone, and the spectrum of an operator on the determinants of one particle
// number.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/CompactMatrix.h"
#include "core/CompactMatrixEigen.h"
#include "core/Matrix.h"
#include "operator/FockMatrix.h"
#include "operator/Operator.h"
#include "wavefunction/Ladder.h"

namespace basis {

using State = std::map<std::string, Complex16>;  // determinant -> coefficient

inline Complex16 At(const CompactMatrixType& m, unsigned i, unsigned j) {
  const double* d = static_cast<const double*>(m.Data);
  const size_t k = static_cast<size_t>(i) * m.Nj + j;
  return m.IsComplex ? Complex16{d[2 * k], d[2 * k + 1]} : Complex16{d[k], 0.0};
}

inline void Set(CompactMatrixType* m, unsigned i, unsigned j, Complex16 v) {
  double* d = static_cast<double*>(m->Data);
  const size_t k = static_cast<size_t>(i) * m->Nj + j;
  if (m->IsComplex) {
    d[2 * k] = v.re;
    d[2 * k + 1] = v.im;
  } else {
    d[k] = v.re;
  }
}

inline Complex16 At(const MatrixType& m, unsigned i, unsigned j) {
  return Complex16{m.Re[i][j], m.IsComplex ? m.Im[i][j] : 0.0};
}

// A zero n x m matrix of either kind.
inline CompactMatrixType Compact(unsigned n, unsigned m, bool complex) {
  CompactMatrixType c{};
  c.Ni = n;
  c.Nj = m;
  c.IsComplex = complex ? 1 : 0;
  EXPECT_EQ(InitCompactMatrix(&c), 0);
  return c;
}

// n x n Hermitian with parts uniform in [-1, 1] (real symmetric unless complex).
inline CompactMatrixType RandomHermitian(unsigned n, bool complex, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  CompactMatrixType h = Compact(n, n, complex);
  for (unsigned i = 0; i < n; ++i) {
    Set(&h, i, i, Complex16{u(rng), 0.0});
    for (unsigned j = 0; j < i; ++j) {
      const Complex16 v{u(rng), complex ? u(rng) : 0.0};
      Set(&h, i, j, v);
      Set(&h, j, i, Conjugate(v));
    }
  }
  return h;
}

// The eigenvector rows of a random Hermitian matrix: a random unitary (orthogonal when real).
inline MatrixType RandomUnitary(unsigned n, bool complex, unsigned seed) {
  CompactMatrixType h = RandomHermitian(n, complex, seed);
  CompactMatrixType V{};
  std::vector<double> e(n);
  EXPECT_EQ(CompactMatrixEigensystem(&h, &V, e.data()), 0);
  MatrixType U{};
  EXPECT_EQ(CompactMatrixCopyToMatrix(&U, V), 0);
  FreeCompactMatrix(&h);
  FreeCompactMatrix(&V);
  return U;
}

inline MatrixType ConjugateTransposeOf(const MatrixType& U) {
  MatrixType T = zeroMatrix(U.Nj, U.Ni, U.IsComplex != 0);
  for (unsigned i = 0; i < U.Ni; ++i) {
    for (unsigned j = 0; j < U.Nj; ++j) {
      T.Re[j][i] = U.Re[i][j];
      if (U.IsComplex) T.Im[j][i] = -U.Im[i][j];
    }
  }
  return T;
}

// prod over the listed rows k of (sum_i U[k][i] c+_i) applied to the vacuum of nf modes.
inline State SlaterDeterminant(const MatrixType& U, const std::vector<unsigned>& rows, unsigned nf) {
  State psi{{std::string((nf + 7) / 8, '\0'), Complex16{1.0, 0.0}}};
  for (unsigned k : rows) {
    State next;
    for (const auto& [det, c] : psi) {
      for (unsigned i = 0; i < nf; ++i) {
        std::string out = det;
        const double f = OperatorCr(reinterpret_cast<unsigned char*>(&out[0]), static_cast<uint16_t>(i), nf);
        if (f != 0.0) next[out] += c * At(U, k, i) * f;
      }
    }
    psi = next;
  }
  return psi;
}

// rho[i][j] = <c+_i c_j> of that determinant: sum over the listed rows of conj(U[k][i]) U[k][j].
inline MatrixType SlaterDensityMatrix(const MatrixType& U, const std::vector<unsigned>& rows) {
  MatrixType rho = zeroMatrix(U.Nj, U.Nj, U.IsComplex != 0);
  for (unsigned k : rows) {
    for (unsigned i = 0; i < U.Nj; ++i) {
      for (unsigned j = 0; j < U.Nj; ++j) {
        const Complex16 v = Conjugate(At(U, k, i)) * At(U, k, j);
        rho.Re[i][j] += v.re;
        if (rho.IsComplex) rho.Im[i][j] += v.im;
      }
    }
  }
  return rho;
}

// <psi|O|psi>, term by term with the ladder functions.
inline Complex16 Expectation(const OperatorType& O, const State& psi) {
  Complex16 sum{0.0, 0.0};
  for (unsigned L = 0; L <= O.MaxLength; ++L) {
    const OperatorFixedLengthType& T = O.l[L];
    for (uint32_t t = 0; t < T.N; ++t) {
      const Complex16 v = T.QComplex ? T.V[t] : Complex16{T.VRe[t], 0.0};
      for (const auto& [det, c] : psi) {
        std::string out = det;
        const double f = OperatorLader(reinterpret_cast<unsigned char*>(&out[0]),
                                       T.o + static_cast<size_t>(t) * L, L, O.NFermion);
        if (f == 0.0) continue;
        auto found = psi.find(out);
        if (found != psi.end()) sum += Conjugate(found->second) * v * c * f;
      }
    }
  }
  return sum;
}

// The fermion determinants of nf modes with the given number of particles (nf <= 16).
inline std::vector<std::string> Sector(unsigned nf, unsigned particles) {
  std::vector<std::string> sector;
  for (const std::string& det : fock::Basis(nf, 0, 0)) {
    unsigned n = 0;
    for (unsigned char byte : det) n += __builtin_popcount(byte);
    if (n == particles) sector.push_back(det);
  }
  return sector;
}

// The ascending eigenvalues of a particle-conserving Hermitian O on one sector.
inline std::vector<double> SectorSpectrum(const OperatorType& O, unsigned particles) {
  const std::vector<std::string> sector = Sector(O.NFermion, particles);
  std::map<std::string, unsigned> index;
  for (unsigned i = 0; i < sector.size(); ++i) index[sector[i]] = i;
  const unsigned n = static_cast<unsigned>(sector.size());
  CompactMatrixType H = Compact(n, n, true);
  for (const auto& [key, v] : fock::OfOperator(O, sector))
    Set(&H, index.at(key.first), index.at(key.second), v);
  CompactMatrixType V{};
  std::vector<double> e(n);
  EXPECT_EQ(CompactMatrixEigensystem(&H, &V, e.data()), 0);
  FreeCompactMatrix(&H);
  FreeCompactMatrix(&V);
  return e;
}

}  // namespace basis
