// The single-shell basis-change matrices between Y, Z, K and j-jz: U(l) by its closed loop, Q(l)
// from the table of the cubic harmonics, J(l) from the Clebsch-Gordan coefficients, and the
// products of them that the family members need.
#include "angular/BasisChangeMatrices.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "core/Failure.h"
#include "core/MatrixExpansion.h"

namespace {

using Complex = std::complex<double>;

constexpr double kInvSqrt2 = 0.7071067811865476;
constexpr int kMaxCubicL = 6;  // Q(l) is tabulated up to here
constexpr int kMaxYToKL = 3;   // YToKMatrix stops here
constexpr int kMaxJJzL = 3;    // the family's j-jz members stop here

// The entries of U(l) (rows Z, columns Y, both indexed m + l), handed one by one to
// set(row, column, value). Row l + j is Z(l, j) = [Y(l,-j) + (-1)^j Y(l,j)]/sqrt 2 and row l - j
// is Z(l,-j) = i [Y(l,-j) - (-1)^j Y(l,j)]/sqrt 2.
template <class Set>
void ForEachUEntry(int l, Set set) {
  set(l, l, Complex(1.0, 0.0));
  for (int j = 1; j <= l; ++j) {
    const double sign = j % 2 == 0 ? 1.0 : -1.0;
    set(l + j, l - j, Complex(kInvSqrt2, 0.0));
    set(l + j, l + j, Complex(sign * kInvSqrt2, 0.0));
    set(l - j, l - j, Complex(0.0, kInvSqrt2));
    set(l - j, l + j, Complex(0.0, -sign * kInvSqrt2));
  }
}

// The entries of J(l) (rows j-jz, columns the spin orbitals 2(m + l) + s of Y, s = 1 for spin
// up), handed to set(row, column, value).
template <class Set>
void ForEachJEntry(int l, Set set) {
  const double half = l + 0.5;
  // j = l - 1/2: -sqrt((l - jz + 1/2)/(2l+1)) |jz - 1/2, up> + sqrt((l + jz + 1/2)/(2l+1)) |jz + 1/2, down>.
  for (int i = 0; i < 2 * l; ++i) {
    const double c = (i - l + 0.5) / half;
    set(i, 2 * i + 1, -std::sqrt((1.0 - c) / 2.0));
    set(i, 2 * i + 2, std::sqrt((1.0 + c) / 2.0));
  }
  // j = l + 1/2: the stretched states and sqrt((l + jz + 1/2)/(2l+1)) |jz - 1/2, up>
  // + sqrt((l - jz + 1/2)/(2l+1)) |jz + 1/2, down> between them.
  set(2 * l, 0, 1.0);
  set(4 * l + 1, 4 * l + 1, 1.0);
  for (int i = 1; i <= 2 * l; ++i) {
    const double c = (i - l - 0.5) / half;
    set(2 * l + i, 2 * i - 1, std::sqrt((1.0 + c) / 2.0));
    set(2 * l + i, 2 * i, std::sqrt((1.0 - c) / 2.0));
  }
}

// One term of a cubic harmonic: sign(num) sqrt(|num|/den) Z(l, m).
struct CubicTerm {
  int num, den, m;
};
// K(l, k - l) = sum of the terms of row l^2 + k (unused terms have den 0).
struct CubicRow {
  CubicTerm terms[3];
};

// Q(l) for l = 0 .. 6, the rows of each degree one after the other (K(l, -l) .. K(l, l)).
constexpr CubicRow kCubicRows[] = {
    // l = 0
    {{{1, 1, 0}}},
    // l = 1: x, y, z
    {{{1, 1, 1}}},
    {{{1, 1, -1}}},
    {{{1, 1, 0}}},
    // l = 2: x^2 - y^2, 2z^2 - x^2 - y^2, yz, xz, xy
    {{{1, 1, 2}}},
    {{{1, 1, 0}}},
    {{{1, 1, -1}}},
    {{{1, 1, 1}}},
    {{{1, 1, -2}}},
    // l = 3
    {{{1, 1, -2}}},
    {{{-3, 8, 1}, {5, 8, 3}}},
    {{{-3, 8, -1}, {-5, 8, -3}}},
    {{{1, 1, 0}}},
    {{{-5, 8, 1}, {-3, 8, 3}}},
    {{{5, 8, -1}, {-3, 8, -3}}},
    {{{1, 1, 2}}},
    // l = 4
    {{{7, 12, 0}, {5, 12, 4}}},
    {{{1, 1, 2}}},
    {{{-5, 12, 0}, {7, 12, 4}}},
    {{{-7, 8, -1}, {-1, 8, -3}}},
    {{{7, 8, 1}, {-1, 8, 3}}},
    {{{1, 1, -4}}},
    {{{-1, 8, -1}, {7, 8, -3}}},
    {{{-1, 8, 1}, {-7, 8, 3}}},
    {{{1, 1, -2}}},
    // l = 5
    {{{1, 1, -2}}},
    {{{1, 1, -4}}},
    {{{15, 64, 1}, {-35, 128, 3}, {63, 128, 5}}},
    {{{15, 64, -1}, {35, 128, -3}, {63, 128, -5}}},
    {{{1, 1, 0}}},
    {{{21, 64, 1}, {81, 128, 3}, {5, 128, 5}}},
    {{{21, 64, -1}, {-81, 128, -3}, {5, 128, -5}}},
    {{{1, 1, 4}}},
    {{{7, 16, 1}, {-3, 32, 3}, {-15, 32, 5}}},
    {{{-7, 16, -1}, {-3, 32, -3}, {15, 32, -5}}},
    {{{1, 1, 2}}},
    // l = 6
    {{{1, 8, 0}, {-7, 8, 4}}},
    {{{-11, 16, 2}, {5, 16, 6}}},
    {{{5, 16, 2}, {11, 16, 6}}},
    {{{7, 8, 0}, {1, 8, 4}}},
    {{{3, 16, -1}, {-15, 32, -3}, {-11, 32, -5}}},
    {{{-3, 16, 1}, {-15, 32, 3}, {11, 32, 5}}},
    {{{1, 1, -4}}},
    {{{5, 128, -1}, {-81, 256, -3}, {165, 256, -5}}},
    {{{5, 128, 1}, {81, 256, 3}, {165, 256, 5}}},
    {{{1, 1, -2}}},
    {{{99, 128, -1}, {55, 256, -3}, {3, 256, -5}}},
    {{{99, 128, 1}, {-55, 256, 3}, {3, 256, 5}}},
    {{{1, 1, -6}}},
};

// A small dense square complex matrix, row-major.
struct Dense {
  int n;
  std::vector<Complex> a;
  explicit Dense(int size) : n(size), a(static_cast<size_t>(size) * size) {}
  Complex& operator()(int i, int j) { return a[static_cast<size_t>(i) * n + j]; }
  Complex operator()(int i, int j) const { return a[static_cast<size_t>(i) * n + j]; }
};

Dense Identity(int n) {
  Dense I(n);
  for (int i = 0; i < n; ++i) I(i, i) = 1.0;
  return I;
}

Dense UMatrix(int l) {
  Dense U(2 * l + 1);
  ForEachUEntry(l, [&](int i, int j, Complex v) { U(i, j) = v; });
  return U;
}

Dense QMatrix(int l) {
  Dense Q(2 * l + 1);
  for (int k = 0; k <= 2 * l; ++k)
    for (const CubicTerm& t : kCubicRows[l * l + k].terms)
      if (t.den != 0) Q(k, t.m + l) = std::copysign(std::sqrt(std::abs(t.num) / double(t.den)), t.num);
  return Q;
}

// J~(l): the rows of j = l - 1/2 carry the opposite sign from J(l).
Dense JTildeMatrix(int l) {
  Dense J(4 * l + 2);
  ForEachJEntry(l, [&](int i, int j, double v) { J(i, j) = i < 2 * l ? -v : v; });
  return J;
}

Dense Product(const Dense& A, const Dense& B) {
  Dense P(A.n);
  for (int i = 0; i < A.n; ++i)
    for (int k = 0; k < A.n; ++k)
      if (A(i, k) != 0.0)
        for (int j = 0; j < A.n; ++j) P(i, j) += A(i, k) * B(k, j);
  return P;
}

Dense Adjoint(const Dense& A) {
  Dense T(A.n);
  for (int i = 0; i < A.n; ++i)
    for (int j = 0; j < A.n; ++j) T(j, i) = std::conj(A(i, j));
  return T;
}

// A (x) 1 on the spin orbitals 2i + s.
Dense WithSpin(const Dense& A) {
  Dense S(2 * A.n);
  for (int i = 0; i < A.n; ++i)
    for (int j = 0; j < A.n; ++j) S(2 * i, 2 * j) = S(2 * i + 1, 2 * j + 1) = A(i, j);
  return S;
}

// The n x n MatrixType of a Dense, complex or real; the null matrix when it cannot be had.
MatrixType ToMatrixType(const Dense& D, bool complex) {
  MatrixType M = zeroMatrix(D.n, D.n, complex);
  if (isNullMatrix(M)) return nullMatrix();
  for (int i = 0; i < D.n; ++i)
    for (int j = 0; j < D.n; ++j) {
      M.Re[i][j] = D(i, j).real();
      if (complex) M.Im[i][j] = D(i, j).imag();
    }
  return M;
}

// MatrixEnlarge(M, 2) in place of M when addSpin is set.
MatrixType AddSpin(MatrixType M, bool addSpin) {
  if (!addSpin || isNullMatrix(M)) return M;
  MatrixType S = MatrixEnlarge(M, 2);
  FreeMatrix(&M);
  return S;
}

// The l of a shell of n = 4l + 2 spin orbitals; -1 for any other n (negative ones included).
int ShellL(int n) {
  return n >= 2 && (n - 2) % 4 == 0 ? (n - 2) / 4 : -1;
}

// ---- The CompactMatrixType family ----------------------------------------------------------

enum class Basis { Y, Z, K, JJz };

// The states of a basis written on a reference basis: on Y, or on Z when both sides of the
// change are tesseral or cubic (so that Z to K is Q itself, not Q U U^dagger).
Dense BasisOnReference(Basis b, int l, bool onZ) {
  switch (b) {
    case Basis::Y:
      return Identity(2 * l + 1);
    case Basis::Z:
      return onZ ? Identity(2 * l + 1) : UMatrix(l);
    case Basis::K:
      return onZ ? QMatrix(l) : Product(QMatrix(l), UMatrix(l));
    case Basis::JJz:
      break;
  }
  return JTildeMatrix(l);
}

// Shared steps of the family: allocation, range test, entries. The Y <-> Z members fill U by its
// loop for any l; every other member is B_to B_from^dagger of the bases on their reference.
int FamilyMember(const char* name, unsigned l, Basis from, Basis to, CompactMatrixType* M) {
  const bool jjz = from == Basis::JJz || to == Basis::JJz;
  const bool cubic = from == Basis::K || to == Basis::K;
  const uint64_t size = jjz ? 4ull * l + 2 : 2ull * l + 1;
  M->IsComplex = 1;
  M->Ni = M->Nj = 0;
  if (size > INT32_MAX) return Failure(1, "InitCompactMatrix failed in %s\n", name);
  M->Ni = M->Nj = static_cast<uint32_t>(size);
  if (InitCompactMatrix(M) != 0) return Failure(1, "InitCompactMatrix failed in %s\n", name);
  // The two messages differ on purpose: the members between Z or K and j-jz name l=1 whatever l is.
  if (jjz && l > static_cast<unsigned>(kMaxJJzL)) {
    if (from == Basis::Y || to == Basis::Y)
      return Failure(1, "Called Transform basis with l=%u only l=0 to l=3 are implemented.", l);
    return Failure(1, "Called Transform basis with l=1 only l=0 to l=3 are implemented.");
  }
  if (cubic && l > static_cast<unsigned>(kMaxCubicL))
    return Failure(1, "Called Transform basis with l=%u only l=0 to l=6 are implemented.", l);

  auto* data = static_cast<double*>(M->Data);
  auto set = [&](size_t i, size_t j, Complex v) {
    data[2 * (i * size + j)] = v.real();
    data[2 * (i * size + j) + 1] = v.imag();
  };
  const int L = static_cast<int>(l);
  if (!jjz && !cubic) {
    const bool adjoint = from == Basis::Z;
    ForEachUEntry(L, [&](int i, int j, Complex v) { adjoint ? set(j, i, std::conj(v)) : set(i, j, v); });
    return 0;
  }
  const bool onZ = from != Basis::Y && to != Basis::Y && !jjz;
  Dense target = BasisOnReference(to, L, onZ), source = BasisOnReference(from, L, onZ);
  if (jjz && to != Basis::JJz) target = WithSpin(target);
  if (jjz && from != Basis::JJz) source = WithSpin(source);
  const Dense R = Product(target, Adjoint(source));
  for (int i = 0; i < R.n; ++i)
    for (int j = 0; j < R.n; ++j) {
      Complex v = R(i, j);
      // Rounding residues of products that vanish; every true entry is above 0.05.
      if (std::abs(v.real()) < 1e-15) v.real(0.0);
      if (std::abs(v.imag()) < 1e-15) v.imag(0.0);
      set(i, j, v);
    }
  return 0;
}

}  // namespace

MatrixType YToZMatrix(int n, bool addSpin) {
  const int l = ShellL(n);
  if (l < 0) {
    Failure(0, "YToZMatrix only defined for multiplicity (2*l+1), with integer l, not for multiplicity %d!\n",
            n);
    return nullMatrix();
  }
  MatrixType U = zeroMatrix(2 * l + 1, 2 * l + 1, true);
  if (isNullMatrix(U)) return nullMatrix();
  ForEachUEntry(l, [&](int i, int j, Complex v) {
    U.Re[i][j] = v.real();
    U.Im[i][j] = v.imag();
  });
  return AddSpin(U, addSpin);
}

MatrixType YToKMatrix(int n, bool addSpin) {
  const int l = ShellL(n);
  if (l < 0) {
    Failure(0, "YToKMatrix only defined for multiplicity (2*l+1), with integer l, not for multiplicity %d!\n",
            n);
    return nullMatrix();
  }
  if (l > kMaxYToKL) {
    Failure(0, "YToKMatrix not yet implemented for an atomic shell of multiplicity %d, sorry!\n", n);
    return nullMatrix();
  }
  return AddSpin(ToMatrixType(Product(QMatrix(l), UMatrix(l)), true), addSpin);
}

MatrixType YToJJzMatrix(int n, bool addSpin) {
  if (!addSpin)
    Failure(
        0,
        "YToJJzMatrix called with addSpin = false. Since spin is obligatory this request will be ignored.\n");
  const int l = ShellL(n);
  if (l < 0) {
    Failure(
        0, "YToJJzMatrix only defined for multiplicity 2*(2*l+1), with integer l, not for multiplicity %d!\n",
        n);
    return nullMatrix();
  }
  MatrixType J = zeroMatrix(n, n, false);
  if (isNullMatrix(J)) return nullMatrix();
  ForEachJEntry(l, [&](int i, int j, double v) { J.Re[i][j] = v; });
  return J;
}

MatrixType YToJJzMatrix(int n) {
  return YToJJzMatrix(n, true);
}

int SphericalHarmonicYToZ(unsigned l, CompactMatrixType* M) {
  return FamilyMember("SphericalHarmonicYToZ", l, Basis::Y, Basis::Z, M);
}
int SphericalHarmonicZToY(unsigned l, CompactMatrixType* M) {
  return FamilyMember("SphericalHarmonicZToY", l, Basis::Z, Basis::Y, M);
}
int SphericalHarmonicYToK(unsigned l, CompactMatrixType* M) {
  return FamilyMember("SphericalHarmonicYToK", l, Basis::Y, Basis::K, M);
}
int SphericalHarmonicKToY(unsigned l, CompactMatrixType* M) {
  return FamilyMember("SphericalHarmonicKToY", l, Basis::K, Basis::Y, M);
}
int SphericalHarmonicZToK(unsigned l, CompactMatrixType* M) {
  return FamilyMember("SphericalHarmonicZToK", l, Basis::Z, Basis::K, M);
}
int SphericalHarmonicKToZ(unsigned l, CompactMatrixType* M) {
  return FamilyMember("SphericalHarmonicKToZ", l, Basis::K, Basis::Z, M);
}
int SphericalHarmonicYTojjz(unsigned l, CompactMatrixType* M) {
  return FamilyMember("SphericalHarmonicYTojjz", l, Basis::Y, Basis::JJz, M);
}
int SphericalHarmonicjjzToY(unsigned l, CompactMatrixType* M) {
  return FamilyMember("SphericalHarmonicjjzToY", l, Basis::JJz, Basis::Y, M);
}
int SphericalHarmonicZTojjz(unsigned l, CompactMatrixType* M) {
  return FamilyMember("SphericalHarmonicZTojjz", l, Basis::Z, Basis::JJz, M);
}
int SphericalHarmonicjjzToZ(unsigned l, CompactMatrixType* M) {
  return FamilyMember("SphericalHarmonicjjzToZ", l, Basis::JJz, Basis::Z, M);
}
int SphericalHarmonicKTojjz(unsigned l, CompactMatrixType* M) {
  return FamilyMember("SphericalHarmonicKTojjz", l, Basis::K, Basis::JJz, M);
}
int SphericalHarmonicjjzToK(unsigned l, CompactMatrixType* M) {
  return FamilyMember("SphericalHarmonicjjzToK", l, Basis::JJz, Basis::K, M);
}
