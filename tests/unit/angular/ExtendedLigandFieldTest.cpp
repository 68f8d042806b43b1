// The extended ligand field: the reduced matrix is H in the new basis, keeps the shell block and,
// with shells enough to exhaust both chains, the shell block of the resolvent; the sizes, names
// and the joined layout of filled and empty parts; the operator form and the refusals.
#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "angular/ExtendedLigandField.h"
#include "core/CompactMatrixEigen.h"
#include "operator/MeanField.h"
#include "operator/OperatorRotation.h"

namespace {

using cplx = std::complex<double>;
using Dense = std::vector<std::vector<cplx>>;

Dense Zeros(size_t r, size_t c) {
  return Dense(r, std::vector<cplx>(c, 0.0));
}

CompactMatrixType ToCompact(const Dense& d, bool complex) {
  CompactMatrixType m;
  m.Ni = static_cast<uint32_t>(d.size());
  m.Nj = static_cast<uint32_t>(d.empty() ? 0 : d[0].size());
  m.IsComplex = complex;
  EXPECT_EQ(InitCompactMatrix(&m), 0);
  auto* data = static_cast<double*>(m.Data);
  for (size_t i = 0; i < m.Ni; ++i)
    for (size_t j = 0; j < m.Nj; ++j) {
      if (complex) {
        data[2 * (i * m.Nj + j)] = d[i][j].real();
        data[2 * (i * m.Nj + j) + 1] = d[i][j].imag();
      } else {
        data[i * m.Nj + j] = d[i][j].real();
      }
    }
  return m;
}

Dense FromCompact(const CompactMatrixType& m) {
  Dense d = Zeros(m.Ni, m.Nj);
  const auto* data = static_cast<const double*>(m.Data);
  for (size_t i = 0; i < m.Ni; ++i)
    for (size_t j = 0; j < m.Nj; ++j)
      d[i][j] =
          m.IsComplex ? cplx(data[2 * (i * m.Nj + j)], data[2 * (i * m.Nj + j) + 1]) : data[i * m.Nj + j];
  return d;
}

Dense Multiply(const Dense& a, const Dense& b) {
  Dense c = Zeros(a.size(), b.empty() ? 0 : b[0].size());
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t k = 0; k < b.size(); ++k)
      for (size_t j = 0; j < c[i].size(); ++j) c[i][j] += a[i][k] * b[k][j];
  return c;
}
Dense Transpose(const Dense& a) {
  Dense c = Zeros(a.empty() ? 0 : a[0].size(), a.size());
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < a[i].size(); ++j) c[j][i] = a[i][j];
  return c;
}
Dense Conj(Dense a) {
  for (auto& row : a)
    for (cplx& x : row) x = std::conj(x);
  return a;
}
// conj(T) H T^T: H written in the basis of the rows of T.
Dense InBasis(const Dense& T, const Dense& H) {
  return Multiply(Multiply(Conj(T), H), Transpose(T));
}
Dense Corner(const Dense& a, size_t n) {
  Dense c = Zeros(n, n);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) c[i][j] = a[i][j];
  return c;
}
// (z - A)^-1 by Gauss-Jordan elimination with partial pivoting.
Dense Resolvent(const Dense& A, cplx z) {
  const size_t n = A.size();
  Dense m = Zeros(n, 2 * n);
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) m[i][j] = (i == j ? z : 0.0) - A[i][j];
    m[i][n + i] = 1;
  }
  for (size_t c = 0; c < n; ++c) {
    size_t p = c;
    for (size_t r = c + 1; r < n; ++r)
      if (std::abs(m[r][c]) > std::abs(m[p][c])) p = r;
    std::swap(m[c], m[p]);
    const cplx pivot = m[c][c];
    for (cplx& x : m[c]) x /= pivot;
    for (size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      const cplx f = m[r][c];
      for (size_t j = 0; j < 2 * n; ++j) m[r][j] -= f * m[c][j];
    }
  }
  Dense inv = Zeros(n, n);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) inv[i][j] = m[i][n + j];
  return inv;
}
double MaxDiff(const Dense& a, const Dense& b) {
  if (a.size() != b.size()) return 1e300;
  double worst = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return 1e300;
    for (size_t j = 0; j < a[i].size(); ++j) worst = std::max(worst, std::abs(a[i][j] - b[i][j]));
  }
  return worst;
}
Dense Identity(size_t r, size_t c) {
  Dense d = Zeros(r, c);
  for (size_t i = 0; i < std::min(r, c); ++i) d[i][i] = 1;
  return d;
}

// A shell of c orbitals and ligand orbitals whose own levels are `levels` (diagonal), coupled to
// the shell by random hoppings; the shell block random Hermitian.
Dense ShellAndLigands(size_t c, const std::vector<double>& levels, bool complex, std::mt19937* rng) {
  std::uniform_real_distribution<double> u(-1, 1);
  const size_t D = c + levels.size();
  Dense h = Zeros(D, D);
  auto put = [&](size_t i, size_t j, cplx x) {
    h[i][j] = x;
    h[j][i] = std::conj(x);
  };
  for (size_t i = 0; i < c; ++i)
    for (size_t j = i; j < c; ++j) put(i, j, i == j ? cplx(u(*rng)) : cplx(u(*rng), complex ? u(*rng) : 0));
  for (size_t k = 0; k < levels.size(); ++k) {
    h[c + k][c + k] = levels[k];
    for (size_t i = 0; i < c; ++i) put(i, c + k, cplx(u(*rng), complex ? u(*rng) : 0));
  }
  return h;
}

struct Reduced {
  int status = -1;
  Dense R, T;
  std::vector<std::string> names;
};

Reduced Reduce(const Dense& h, bool complex, unsigned c, unsigned d, unsigned e, bool hasSpin = true) {
  Reduced r;
  CompactMatrixType H = ToCompact(h, complex), R, T;
  Quietly([&] { r.status = extendedLigandFieldForMatrix(H, c, d, e, hasSpin, &R, &T, &r.names); });
  if (r.status == 0) {
    r.R = FromCompact(R);
    r.T = FromCompact(T);
  }
  FreeCompactMatrix(&H);
  FreeCompactMatrix(&R);
  FreeCompactMatrix(&T);
  return r;
}

std::vector<double> Levels(size_t filled, size_t empty, std::mt19937* rng) {
  std::uniform_real_distribution<double> u(0.1, 3);
  std::vector<double> l;
  for (size_t k = 0; k < filled; ++k) l.push_back(-u(*rng));
  for (size_t k = 0; k < empty; ++k) l.push_back(u(*rng));
  return l;
}

TEST(ExtendedLigandField, ReducedMatrixIsHInTheNewBasisAndKeepsTheShellResolvent) {
  std::mt19937 rng(5);
  for (bool complex : {false, true}) {
    SCOPED_TRACE(complex ? "complex" : "real");
    const Dense h = ShellAndLigands(10, Levels(14, 16, &rng), complex, &rng);
    // One shell of each part: the reduced matrix is H in the new basis, the shell block H's.
    Reduced r = Reduce(h, complex, 10, 1, 1);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.R.size(), 30u);
    ASSERT_EQ(r.T.size(), 30u);
    EXPECT_EQ(r.names, (std::vector<std::string>{"unchanged_d", "Lval1_d", "Lcon1_d"}));
    EXPECT_LT(MaxDiff(InBasis(r.T, h), r.R), 1e-12);
    EXPECT_LT(MaxDiff(Multiply(Conj(r.T), Transpose(r.T)), Identity(30, 30)), 1e-12);
    EXPECT_LT(MaxDiff(Corner(r.R, 10), Corner(h, 10)), 1e-13);
    // Filled and empty ligands are not coupled.
    for (size_t i = 10; i < 20; ++i)
      for (size_t j = 20; j < 30; ++j) EXPECT_EQ(r.R[i][j], cplx(0.0)) << i << " " << j;
    // Shells enough to exhaust both chains (14 filled: 10 + 4, 16 empty: 10 + 6).
    Reduced all = Reduce(h, complex, 10, 5, 5);
    ASSERT_EQ(all.status, 0);
    EXPECT_EQ(all.names,
              (std::vector<std::string>{"unchanged_d", "Lval1_d", "Lval2_4a", "Lcon1_d", "Lcon2_p"}));
    ASSERT_EQ(all.R.size(), 40u);
    EXPECT_LT(MaxDiff(InBasis(all.T, h), all.R), 1e-12);
    for (cplx z : {cplx(0.4, 0.3), cplx(-2.2, 0.1), cplx(1.5, -0.7)})
      EXPECT_LT(MaxDiff(Corner(Resolvent(all.R, z), 10), Corner(Resolvent(h, z), 10)), 1e-10);
  }
}

TEST(ExtendedLigandField, SizesAndNames) {
  std::mt19937 rng(11);
  // All ligand levels below zero, one of them exactly zero: only a filled part.
  std::vector<double> levels = Levels(29, 0, &rng);
  levels.push_back(0.0);
  const Dense h = ShellAndLigands(10, levels, false, &rng);
  Reduced r = Reduce(h, false, 10, 1, 0);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.R.size(), 20u);
  ASSERT_EQ(r.T.size(), 20u);
  EXPECT_EQ(r.T[0].size(), 40u);
  EXPECT_EQ(r.names, (std::vector<std::string>{"unchanged_d", "Lval1_d"}));
  Reduced noEmpty = Reduce(h, false, 10, 1, 2);
  ASSERT_EQ(noEmpty.status, 0);
  EXPECT_EQ(noEmpty.names, r.names);
  EXPECT_LT(MaxDiff(noEmpty.R, r.R), 1e-13);

  // c equal to the size: the matrix itself and the identity.
  Reduced whole = Reduce(h, false, 40, 1, 1, false);
  ASSERT_EQ(whole.status, 0);
  EXPECT_LT(MaxDiff(whole.R, h), 0.0 + 1e-300);
  EXPECT_LT(MaxDiff(whole.T, Identity(40, 40)), 1e-300);
  EXPECT_EQ(whole.names, (std::vector<std::string>{"unchanged_40a"}));

  // Shell names with and without spin.
  const Dense small = ShellAndLigands(5, Levels(3, 2, &rng), false, &rng);
  EXPECT_EQ(Reduce(small, false, 5, 1, 0, false).names[0], "unchanged_d");
  EXPECT_EQ(Reduce(small, false, 5, 1, 0, true).names[0], "unchanged_5a");

  // A filled chain that runs out after one and a half shells.
  const Dense half = ShellAndLigands(10, Levels(15, 0, &rng), true, &rng);
  Reduced h25 = Reduce(half, true, 10, 3, 0);
  ASSERT_EQ(h25.status, 0);
  EXPECT_EQ(h25.R.size(), 25u);
  EXPECT_EQ(h25.names, (std::vector<std::string>{"unchanged_d", "Lval1_d", "Lval2_5a"}));
  EXPECT_LT(MaxDiff(InBasis(h25.T, half), h25.R), 1e-12);
}

// A shell of two orbitals of which only the sum couples to the ligands: every ligand shell
// holds one state. The matrix, T and the names agree on those sizes.
TEST(ExtendedLigandField, DeflatedChainIsLaidOutAtItsKeptSizes) {
  std::mt19937 rng(3);
  const size_t c = 2;
  const std::vector<double> levels = Levels(5, 0, &rng);
  Dense h = Zeros(c + 5, c + 5);
  h[0][0] = 0.3;
  h[1][1] = -0.2;
  h[0][1] = h[1][0] = 0.1;
  std::uniform_real_distribution<double> u(0.2, 1);
  for (size_t k = 0; k < 5; ++k) {
    h[c + k][c + k] = levels[k];
    h[0][c + k] = h[c + k][0] = h[1][c + k] = h[c + k][1] = u(rng);
  }
  Reduced r = Reduce(h, false, c, 3, 0);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.names, (std::vector<std::string>{"unchanged_s", "Lval1_1a", "Lval2_1a", "Lval3_1a"}));
  ASSERT_EQ(r.R.size(), 5u);
  ASSERT_EQ(r.T.size(), 5u);
  EXPECT_LT(MaxDiff(InBasis(r.T, h), r.R), 1e-12);
}

// More shells asked for than the matrix has levels: the last level that the chain makes is kept
// with its onsite block and its coupling.
TEST(ExtendedLigandField, ChainLongerThanTheMatrixKeepsEveryLevel) {
  std::mt19937 rng(13);
  for (bool complex : {false, true}) {
    const Dense h = ShellAndLigands(1, Levels(3, 0, &rng), complex, &rng);
    Reduced r = Reduce(h, complex, 1, 5, 0, false);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.R.size(), 4u);
    EXPECT_EQ(r.names, (std::vector<std::string>{"unchanged_s", "Lval1_s", "Lval2_s", "Lval3_s"}));
    EXPECT_LT(MaxDiff(InBasis(r.T, h), r.R), 1e-12);
  }
}

TEST(ExtendedLigandField, SubspaceRotationMatrixPlacesTheBlock) {
  const Dense u = {{cplx(0, 1), 2.0, 0.0}, {3.0, 0.0, cplx(1, -1)}};
  CompactMatrixType U = ToCompact(u, true);
  CompactMatrixType S = SubspaceRotationMatrix(2, U, 1);
  const Dense s = FromCompact(S);
  Dense want = Zeros(5, 6);
  want[0][0] = want[1][1] = want[4][5] = 1;
  for (size_t i = 0; i < 2; ++i)
    for (size_t j = 0; j < 3; ++j) want[2 + i][2 + j] = u[i][j];
  EXPECT_LT(MaxDiff(s, want), 1e-300);
  FreeCompactMatrix(&S);
  FreeCompactMatrix(&U);
}

TEST(ExtendedLigandField, OperatorFormReducesTheOneParticlePart) {
  std::mt19937 rng(8);
  const Dense h = ShellAndLigands(4, Levels(4, 4, &rng), true, &rng);
  CompactMatrixType H = ToCompact(h, true);
  OperatorType O{};
  ASSERT_EQ(CompactMatrixToOneParticleOperator(H, &O), 0);
  OperatorType R{};
  CompactMatrixType T;
  std::vector<std::string> names;
  ASSERT_EQ(extendedLigandFieldForOperator(O, 4, 1, 1, true, &R, &T, &names), 0);
  EXPECT_EQ(R.NFermion, 12u);
  CompactMatrixType zero = CompactzeroMatrix(R.NFermion, R.NFermion), M;
  ASSERT_EQ(MeanFieldOperatorOneElectronMatrix(R, &M, zero), 0);
  EXPECT_LT(MaxDiff(FromCompact(M), InBasis(FromCompact(T), h)), 1e-12);
  EXPECT_EQ(names, (std::vector<std::string>{"unchanged_4a", "Lval1_4a", "Lcon1_4a"}));
  for (CompactMatrixType* m : {&H, &T, &zero, &M}) FreeCompactMatrix(m);
  FreeOperator(&O);
  FreeOperator(&R);
}

TEST(ExtendedLigandField, Refusals) {
  const Dense h = Identity(3, 3);
  EXPECT_NE(Reduce(h, false, 0, 1, 0).status, 0);
  EXPECT_NE(Reduce(h, false, 4, 1, 0).status, 0);
  EXPECT_NE(Reduce(Identity(2, 3), false, 1, 1, 0).status, 0);
}

}  // namespace
