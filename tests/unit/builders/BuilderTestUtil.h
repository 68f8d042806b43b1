// Test helpers for the operator builders: dense matrices of an operator on the one-electron space
// and on the N-electron determinant space (signs counted here, independently of the kernels),
// matrix algebra and Hermitian spectra.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "TestSupport.h"
#include "builders/BuilderTerms.h"
#include "core/Lapack.h"
#include "operator/Operator.h"

namespace builder_test {

using C = std::complex<double>;

struct Dense {
  unsigned n = 0;
  std::vector<C> a;
  explicit Dense(unsigned size = 0) : n(size), a(size * size) {}
  C& operator()(unsigned i, unsigned j) { return a[i * n + j]; }
  C operator()(unsigned i, unsigned j) const { return a[i * n + j]; }
};

inline C Value(const OperatorFixedLengthType& T, uint32_t i) {
  return T.QComplex ? C(T.V[i].re, T.V[i].im) : C(T.VRe[i], 0.0);
}

// M(p, q) = coefficient of a+(p) a(q); every length-2 term must have that form.
inline Dense OneParticle(const OperatorType& O, unsigned n) {
  Dense M(n);
  if (O.MaxLength < 2) return M;
  const OperatorFixedLengthType& T = O.l[2];
  for (uint32_t i = 0; i < T.N; ++i) {
    const uint16_t q = T.o[2 * i], p = T.o[2 * i + 1];
    EXPECT_TRUE((p & 0x8000) && !(q & 0x8000)) << "length-2 term not of the form a+ a";
    M(p & 0x7fff, q) += Value(T, i);
  }
  return M;
}

// The determinants of N electrons in n modes, as bit masks.
inline std::vector<uint64_t> Determinants(unsigned n, unsigned N) {
  std::vector<uint64_t> d;
  for (uint64_t s = 0; s < (uint64_t{1} << n); ++s)
    if (static_cast<unsigned>(__builtin_popcountll(s)) == N) d.push_back(s);
  return d;
}

// <e|O|i> over the determinants of N electrons in n modes (terms that change N drop out); a ladder on mode k
// carries the sign
// (-1)^(occupied modes below k).
inline Dense ManyBody(const OperatorType& O, unsigned n, unsigned N) {
  const std::vector<uint64_t> dets = Determinants(n, N);
  Dense M(static_cast<unsigned>(dets.size()));
  for (unsigned L = 0; L <= O.MaxLength; ++L) {
    const OperatorFixedLengthType& T = O.l[L];
    for (uint32_t t = 0; t < T.N; ++t) {
      const C v = Value(T, t);
      for (unsigned i = 0; i < dets.size(); ++i) {
        uint64_t s = dets[i];
        double sign = 1.0;
        bool zero = false;
        for (unsigned k = 0; k < L && !zero; ++k) {
          const uint16_t code = T.o[static_cast<size_t>(t) * L + k];
          const unsigned mode = code & 0x7fff;
          const uint64_t bit = uint64_t{1} << mode;
          const bool create = code & 0x8000;
          if (create == ((s & bit) != 0)) {
            zero = true;
            break;
          }
          if (__builtin_popcountll(s & (bit - 1)) % 2) sign = -sign;
          s ^= bit;
        }
        if (zero) continue;
        // A string that changes the electron count leaves the space: it has no element here.
        const auto e = std::lower_bound(dets.begin(), dets.end(), s);
        if (e == dets.end() || *e != s) continue;
        M(static_cast<unsigned>(e - dets.begin()), i) += sign * v;
      }
    }
  }
  return M;
}

inline Dense Mul(const Dense& A, const Dense& B) {
  Dense R(A.n);
  for (unsigned i = 0; i < A.n; ++i)
    for (unsigned k = 0; k < A.n; ++k)
      if (A(i, k) != 0.0)
        for (unsigned j = 0; j < A.n; ++j) R(i, j) += A(i, k) * B(k, j);
  return R;
}
inline Dense Lin(const Dense& A, C a, const Dense& B, C b) {
  Dense R(A.n);
  for (size_t i = 0; i < R.a.size(); ++i) R.a[i] = a * A.a[i] + b * B.a[i];
  return R;
}
inline Dense Commutator(const Dense& A, const Dense& B) {
  return Lin(Mul(A, B), 1.0, Mul(B, A), -1.0);
}
inline Dense Identity(unsigned n, C v = 1.0) {
  Dense R(n);
  for (unsigned i = 0; i < n; ++i) R(i, i) = v;
  return R;
}
inline double MaxDiff(const Dense& A, const Dense& B) {
  double d = 0.0;
  for (size_t i = 0; i < A.a.size(); ++i) d = std::max(d, std::abs(A.a[i] - B.a[i]));
  return d;
}
// A^dagger.
inline Dense Adjoint(const Dense& A) {
  Dense R(A.n);
  for (unsigned i = 0; i < A.n; ++i)
    for (unsigned j = 0; j < A.n; ++j) R(i, j) = std::conj(A(j, i));
  return R;
}

// Ascending eigenvalues of a Hermitian matrix.
inline std::vector<double> Spectrum(const Dense& A) {
  int n = static_cast<int>(A.n);
  std::vector<Complex16> a(A.a.size());
  for (size_t i = 0; i < a.size(); ++i) a[i] = Complex16{A.a[i].real(), A.a[i].imag()};
  std::vector<double> w(A.n), rwork(3 * A.n + 1);
  int lwork = 4 * n + 4, info = 0;
  std::vector<Complex16> work(lwork);
  zheev_("N", "U", &n, a.data(), &n, w.data(), work.data(), &lwork, rwork.data(), &info, 1, 1);
  EXPECT_EQ(info, 0);
  return w;
}

// Counts of the eigenvalues near each expected level; every eigenvalue must be near one.
inline std::vector<unsigned> LevelCounts(const std::vector<double>& w, const std::vector<double>& levels,
                                         double tol = 1e-10) {
  std::vector<unsigned> count(levels.size());
  for (double x : w) {
    bool found = false;
    for (size_t k = 0; k < levels.size(); ++k) {
      if (std::fabs(x - levels[k]) < tol) {
        ++count[k];
        found = true;
      }
    }
    EXPECT_TRUE(found) << "eigenvalue " << x << " is no expected level";
  }
  return count;
}

// Modes 0..2l (spin up) and 2l+1..4l+1 (spin down) of one shell; j-jz: 2l modes of j-, then j+.
struct ShellModes {
  std::vector<uint16_t> up, dn, jmin, jplus;
  explicit ShellModes(unsigned l) {
    for (unsigned k = 0; k <= 2 * l; ++k) {
      up.push_back(static_cast<uint16_t>(k));
      dn.push_back(static_cast<uint16_t>(2 * l + 1 + k));
    }
    for (unsigned k = 0; k < 2 * l; ++k) jmin.push_back(static_cast<uint16_t>(k));
    for (unsigned k = 0; k < 2 * l + 2; ++k) jplus.push_back(static_cast<uint16_t>(2 * l + k));
  }
};

// Rows: the j-jz states of ShellModes (j- first, ascending mj) written on the spherical modes of
// ShellModes, from the Clebsch-Gordan coefficients of l x s with Condon-Shortley phases.
inline Dense JjzStates(unsigned l) {
  const unsigned n = 4 * l + 2;
  Dense U(n);
  const double f = 2.0 * l + 1.0, L = l;
  auto up = [&](double ml) { return static_cast<unsigned>(ml + L); };
  auto dn = [&](double ml) { return static_cast<unsigned>(2 * l + 1 + ml + L); };
  unsigned row = 0;
  for (unsigned k = 0; k < 2 * l; ++k, ++row) {
    const double m = k - (L - 0.5);
    U(row, up(m - 0.5)) = -std::sqrt((L - m + 0.5) / f);
    U(row, dn(m + 0.5)) = std::sqrt((L + m + 0.5) / f);
  }
  for (unsigned k = 0; k < 2 * l + 2; ++k, ++row) {
    const double m = k - (L + 0.5);
    if (m - 0.5 >= -L) U(row, up(m - 0.5)) = std::sqrt((L + m + 0.5) / f);
    if (m + 0.5 <= L) U(row, dn(m + 0.5)) = std::sqrt((L - m + 0.5) / f);
  }
  return U;
}

// The one-particle matrix of an operator given on the spherical modes, on the j-jz states.
inline Dense ToJjz(const Dense& Y, const Dense& U) {
  Dense Ustar = U;
  for (auto& x : Ustar.a) x = std::conj(x);
  Dense Ut(U.n);
  for (unsigned i = 0; i < U.n; ++i)
    for (unsigned j = 0; j < U.n; ++j) Ut(i, j) = U(j, i);
  return Mul(Mul(Ustar, Y), Ut);
}

// A record filled with a recognisable name, to see that a refusing builder left it alone.
inline OperatorType Sentinel() {
  OperatorType O;
  InitNamedOperator(&O, "untouched");
  return O;
}

// A builder of an unsupported basis prints the notice, refuses and leaves the record alone.
template <typename Builder>
void ExpectNotImplemented(Builder build) {
  OperatorType O = Sentinel();
  int result = 0;
  EXPECT_EQ(CapturedStdout([&] { result = build(&O); }), "not yet implemented\n");
  EXPECT_EQ(result, kBuilderNotImplemented);
  EXPECT_STREQ(O.Name, "untouched");
  FreeOperator(&O);
}

}  // namespace builder_test
