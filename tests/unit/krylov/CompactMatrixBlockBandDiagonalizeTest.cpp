// Block band reduction of dense Hermitian matrices: the basis written back is orthonormal and
// holds the ranks of the levels, the flattened chain is H in that basis and the chain's Green's
// function is the block of the resolvent between the start vectors; the edge cases and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/CompactMatrixEigen.h"
#include "greens/BlockDenseForms.h"
#include "krylov/CompactMatrixBlockBandDiagonalize.h"

namespace {

using cplx = std::complex<double>;
using Dense = std::vector<std::vector<cplx>>;

Dense Zeros(size_t r, size_t c) {
  return Dense(r, std::vector<cplx>(c, 0.0));
}

// Builds the library's row-major matrix from the nested rows; the width comes from the first row,
// so an empty `d` gives a 0 x 0 matrix. With `complex` false just the real parts are stored. The
// caller has to release the result with FreeCompactMatrix.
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
        // Complex entries are stored as pairs of doubles, real part first: in a matrix of 3
        // columns, entry (1, 2) has index 5 and occupies doubles 10 and 11.
        data[2 * (i * m.Nj + j)] = d[i][j].real();
        data[2 * (i * m.Nj + j) + 1] = d[i][j].imag();
      } else {
        data[i * m.Nj + j] = d[i][j].real();
      }
    }
  return m;
}

// Copies the entries out and leaves `m` allocated, so the matrix can be freed right after the
// call.
Dense FromCompact(const CompactMatrixType& m) {
  Dense d = Zeros(m.Ni, m.Nj);
  const auto* data = static_cast<const double*>(m.Data);
  for (size_t i = 0; i < m.Ni; ++i)
    for (size_t j = 0; j < m.Nj; ++j)
      d[i][j] =
          m.IsComplex ? cplx(data[2 * (i * m.Nj + j)], data[2 * (i * m.Nj + j) + 1]) : data[i * m.Nj + j];
  return d;
}

// Block (j, i) of a chain array, row j column i.
cplx BlockAt(const BlockTriDiagonalMatrixType& M, const double* block, size_t j, size_t i) {
  // The stride is the full BlockSize even where a level has lost rows to deflation. With BlockSize
  // 3, entry (1, 2) is element 5, or doubles 10 and 11 in a complex chain.
  const size_t at = j * M.BlockSize + i;
  return M.QComplex ? cplx(block[2 * at], block[2 * at + 1]) : cplx(block[at]);
}

Dense Multiply(const Dense& a, const Dense& b) {
  // The width is taken from the first row of `b`; if `b` has no rows the product has no columns
  // and the loops below do nothing.
  Dense c = Zeros(a.size(), b.empty() ? 0 : b[0].size());
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t k = 0; k < b.size(); ++k)
      for (size_t j = 0; j < c[i].size(); ++j) c[i][j] += a[i][k] * b[k][j];
  return c;
}
Dense Adjoint(const Dense& a) {
  Dense c = Zeros(a.empty() ? 0 : a[0].size(), a.size());
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < a[i].size(); ++j) c[j][i] = std::conj(a[i][j]);
  return c;
}
// Takes its argument by value, so the caller's matrix keeps its phases. Combined with Adjoint the
// two conjugations cancel: Adjoint(Conj(x)) is the plain transpose of x, which is how the tests
// write T^T and B0^T.
Dense Conj(Dense a) {
  for (auto& row : a)
    for (cplx& x : row) x = std::conj(x);
  return a;
}
// (z - A)^-1 by Gauss-Jordan elimination with partial pivoting.
Dense Resolvent(const Dense& A, cplx z) {
  const size_t n = A.size();
  // The left half holds z - A and the right half the unit matrix. Once the left half has been
  // reduced to the unit matrix, the right half is the inverse.
  Dense m = Zeros(n, 2 * n);
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) m[i][j] = (i == j ? z : 0.0) - A[i][j];
    m[i][n + i] = 1;
  }
  for (size_t c = 0; c < n; ++c) {
    // The largest entry on or below the diagonal becomes the pivot, which avoids dividing by a
    // zero or tiny diagonal element.
    size_t p = c;
    for (size_t r = c + 1; r < n; ++r)
      if (std::abs(m[r][c]) > std::abs(m[p][c])) p = r;
    std::swap(m[c], m[p]);
    // A copy is needed, because the division in the next loop turns m[c][c] itself into 1 and the
    // later columns would then be divided by 1.
    const cplx pivot = m[c][c];
    for (cplx& x : m[c]) x /= pivot;
    for (size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      // Also a copy: the update at j = c sets m[r][c] to zero, and the columns after it still need
      // the old factor.
      const cplx f = m[r][c];
      for (size_t j = 0; j < 2 * n; ++j) m[r][j] -= f * m[c][j];
    }
  }
  Dense inv = Zeros(n, n);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) inv[i][j] = m[i][n + j];
  return inv;
}

// Largest absolute difference of two entries. A mismatch in the number or the length of rows
// returns 1e300, so that a comparison with a small bound fails on a wrong shape instead of
// comparing just the common part.
double MaxDiff(const Dense& a, const Dense& b) {
  double worst = a.size() == b.size() ? 0 : 1e300;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i].size() != b[i].size()) return 1e300;
    for (size_t j = 0; j < a[i].size(); ++j) worst = std::max(worst, std::abs(a[i][j] - b[i][j]));
  }
  return worst;
}

// A random Hermitian n x n matrix made of two uncoupled parts, indices below `split` and the
// rest, so that start vectors in the first part have a Krylov space of at most `split`.
Dense RandomHermitian(size_t n, size_t split, bool complex, std::mt19937* rng) {
  std::uniform_real_distribution<double> u(-1, 1);
  Dense h = Zeros(n, n);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i; j < n; ++j) {
      // Pairs with one index on either side of `split` stay zero, which is what uncouples the two
      // parts. With n = 8 and split = 6, entry (5, 6) is skipped while (6, 7) is filled.
      if ((i < split) != (j < split)) continue;
      // The diagonal is drawn real, since a Hermitian matrix has a real diagonal; the lower
      // triangle follows from the conjugate below.
      const cplx x = i == j ? cplx(u(*rng)) : cplx(u(*rng), complex ? u(*rng) : 0.0);
      h[i][j] = x;
      h[j][i] = std::conj(x);
    }
  return h;
}
// Draws `b` row vectors whose entries from `support` onwards are zero. With `support` equal to the
// split of RandomHermitian, H cannot carry them out of the first part.
Dense RandomRows(size_t b, size_t n, size_t support, bool complex, std::mt19937* rng) {
  std::uniform_real_distribution<double> u(-1, 1);
  Dense v = Zeros(b, n);
  for (auto& row : v)
    for (size_t j = 0; j < support; ++j) row[j] = cplx(u(*rng), complex ? u(*rng) : 0.0);
  return v;
}

// What one call of Reduce leaves behind. The chain is owned here and released by the destructor,
// so a test may stop at a failed ASSERT without losing it. The status starts at -1 to tell a call
// that never ran from a success.
struct Result {
  int status = -1;
  std::string out;
  BlockTriDiagonalMatrixType M;
  Dense T;  // the rows written back into V
  // Read from H after the call: true if the reduction left the caller's matrix in real storage,
  // also when V is complex.
  bool HStaysReal = false;
  ~Result() { FreeBlockTridiagonalMatrix(&M); }
};

// Runs the reduction with threshold 1e-10 on library copies of `h` and `v`, so the dense originals
// remain available for the exact comparison. The printed text is kept in `out`, where the tests
// look for the deflation lines.
void Reduce(const Dense& h, bool hComplex, const Dense& v, bool vComplex, unsigned count, unsigned depth,
            bool gramSchmidt, Result* r) {
  CompactMatrixType H = ToCompact(h, hComplex), V = ToCompact(v, vComplex);
  r->out = CapturedStdout([&] {
    r->status = CompactMatrixBlockBandDiagonalize(&H, &V, &r->M, 1e-10, count, depth, gramSchmidt, true);
  });
  // V must be read before it is freed. Its row count may differ from that of the start block,
  // because the reduction writes the whole basis back into it: two start vectors can come back as
  // six rows.
  r->T = FromCompact(V);
  r->HStaysReal = H.IsComplex == 0;
  FreeCompactMatrix(&H);
  FreeCompactMatrix(&V);
}

struct Case {
  bool hComplex, vComplex;
  unsigned b;
};

// Runs all pairings of real and complex H and V. The requested 8 levels are more than the
// 6-dimensional Krylov space can fill, so the chain has to end by deflation, for example after
// three levels when b = 2.
TEST(CompactMatrixBlockBandDiagonalize, ChainIsTheMatrixInTheBasisAndGivesTheResolventBlock) {
  const size_t n = 8, split = 6;
  std::mt19937 rng(17);
  for (const Case& c :
       {Case{false, false, 1}, Case{false, false, 2}, Case{false, false, 3}, Case{true, true, 1},
        Case{true, true, 2}, Case{true, false, 3}, Case{false, true, 2}}) {
    // The smallest accepted depth and the largest 32-bit value. The Gram-Schmidt flag is switched
    // on together with depth 2 and off for the other, so the two passes also cover both settings
    // of that flag.
    for (unsigned depth : {2u, 4294967295u}) {
      SCOPED_TRACE(testing::Message() << "H complex " << c.hComplex << " V complex " << c.vComplex << " b "
                                      << c.b << " depth " << depth);
      const Dense h = RandomHermitian(n, split, c.hComplex, &rng);
      const Dense v = RandomRows(c.b, n, split, c.vComplex, &rng);
      Result r;
      Reduce(h, c.hComplex, v, c.vComplex, n, depth, depth == 2, &r);
      ASSERT_EQ(r.status, 0) << r.out;
      const BlockTriDiagonalMatrixType& M = r.M;
      EXPECT_EQ(M.QComplex != 0, c.hComplex || c.vComplex);
      EXPECT_EQ(r.HStaysReal, !c.hComplex);
      // The Krylov space is the first part: split orthonormal rows, as many as the levels hold.
      unsigned held = 0;
      // The sum starts at level 1, as index 0 belongs to the start block. Levels beyond the
      // deflation must report size 0 for the total to come out as 6.
      for (uint32_t f = 1; f <= M.N; ++f) held += M.BlockSizes[f];
      ASSERT_EQ(r.T.size(), split);
      EXPECT_EQ(held, split);
      Dense eye = Zeros(split, split);
      for (size_t i = 0; i < split; ++i) eye[i][i] = 1;
      // Entry (i, j) of conj(T) T^T is the overlap of row i with row j, so the unit matrix means
      // orthonormal rows.
      EXPECT_LT(MaxDiff(Multiply(Conj(r.T), Adjoint(Conj(r.T))), eye), 1e-12);
      // The flattened chain is conj(T) H T^T.
      CompactMatrixType flat;
      // The flattening has to leave out the directions lost to deflation: F must be 6 x 6 to match
      // the product below, whatever the product of BlockSize and the number of levels is.
      ASSERT_EQ(BlockTriDiagonalMatrixToCompactMatrixWithDeflation(&M, &flat), 0);
      const Dense Tt = Adjoint(Conj(r.T));  // T^T
      const Dense F = FromCompact(flat);
      EXPECT_LT(MaxDiff(F, Multiply(Multiply(Conj(r.T), h), Tt)), 1e-12);
      // G(z) = A0 + conj(B0) [(z - F)^-1]_11 B0^T = conj(V) (z - H)^-1 V^T.
      const size_t r1 = M.BlockSizes[1];
      // Just the first r1 columns of B0 are taken, since these are the directions that level 1
      // holds and X11 has that size.
      Dense B0 = Zeros(c.b, r1);
      for (size_t j = 0; j < c.b; ++j)
        for (size_t i = 0; i < r1; ++i) B0[j][i] = BlockAt(M, BlockTriDiagonalBBlock(M, 0), j, i);
      // Both points lie off the real axis. A Hermitian matrix has real eigenvalues, so z - F and z
      // - H can be inverted there for every random draw.
      for (cplx z : {cplx(0.3, 0.2), cplx(-1.1, 0.05)}) {
        const Dense X = Resolvent(F, z);
        // The flattened chain lists level 1 first, so the leading r1 x r1 corner of the inverse is
        // the block that couples to the start vectors.
        Dense X11 = Zeros(r1, r1);
        for (size_t i = 0; i < r1; ++i)
          for (size_t j = 0; j < r1; ++j) X11[i][j] = X[i][j];
        const Dense G = Multiply(Multiply(Conj(B0), X11), Adjoint(Conj(B0)));
        const Dense exact = Multiply(Multiply(Conj(v), Resolvent(h, z)), Adjoint(Conj(v)));
        EXPECT_LT(MaxDiff(G, exact), 1e-10) << "z " << z;
      }
      FreeCompactMatrix(&flat);
    }
  }
}

// Run to the end with the last level's blocks, the chain is the whole matrix: its eigenvalues are
// H's. Without them the chain stops one level short, as the builders that cut it expect.
TEST(CompactMatrixBlockBandDiagonalize, WholeChainHoldsTheEigenvaluesOfTheMatrix) {
  const size_t n = 12;
  std::mt19937 rng(29);
  for (bool complex : {false, true})
    for (unsigned b : {1u, 2u}) {
      SCOPED_TRACE(testing::Message() << "complex " << complex << " b " << b);
      const Dense h = RandomHermitian(n, n, complex, &rng);
      const Dense v = RandomRows(b, n, n, complex, &rng);
      // 12 is divisible by both block sizes, so 12 levels of 1 or 6 levels of 2 fill the space
      // exactly, without a partly filled last level.
      const unsigned count = static_cast<unsigned>(n) / b;
      CompactMatrixType H = ToCompact(h, complex);
      std::vector<double> exact(n);
      CompactMatrixType vectors;
      // The eigenvalues are later compared position by position, so the solver must return both
      // spectra in the same order. The eigenvectors are not needed and are freed at once, which
      // lets `vectors` be reused for the chain.
      ASSERT_EQ(CompactMatrixEigensystem(&H, &vectors, exact.data()), 0);
      FreeCompactMatrix(&vectors);
      for (bool lastLevel : {true, false}) {
        // V is rebuilt in each pass because the reduction overwrites it with the basis. H is
        // shared by both passes.
        CompactMatrixType V = ToCompact(v, complex);
        BlockTriDiagonalMatrixType M;
        int status = -1;
        const std::string out = CapturedStdout([&] {
          status = CompactMatrixBlockBandDiagonalize(&H, &V, &M, 1e-10, count, 4294967295u, true, false,
                                                     lastLevel);
        });
        ASSERT_EQ(status, 0) << out;
        ASSERT_EQ(M.N, count);
        CompactMatrixType flat;
        ASSERT_EQ(BlockTriDiagonalMatrixToCompactMatrixWithDeflation(&M, &flat), 0);
        // Without the last level's blocks the flattened matrix still has all 12 rows; the missing
        // entries are zeros, so the two spectra have equal length.
        ASSERT_EQ(flat.Ni, n);
        std::vector<double> chain(n);
        ASSERT_EQ(CompactMatrixEigensystem(&flat, &vectors, chain.data()), 0);
        FreeCompactMatrix(&vectors);
        double worst = 0;
        for (size_t k = 0; k < n; ++k) worst = std::max(worst, std::fabs(chain[k] - exact[k]));
        if (lastLevel) {
          EXPECT_LT(worst, 1e-12);
        } else {
          EXPECT_GT(worst, 1e-6);  // the last level's onsite block and coupling are missing
          // Compared exactly: the block is expected to stay at zero, and a merely small value
          // would mean that something had been written to it.
          for (size_t j = 0; j < b; ++j)
            for (size_t i = 0; i < b; ++i) EXPECT_EQ(BlockAt(M, BlockTriDiagonalABlock(M, count), j, i), 0.0);
        }
        FreeCompactMatrix(&flat);
        FreeBlockTridiagonalMatrix(&M);
        FreeCompactMatrix(&V);
      }
      FreeCompactMatrix(&H);
    }
}

TEST(CompactMatrixBlockBandDiagonalize, EdgeCases) {
  const size_t n = 6;
  std::mt19937 rng(3);
  // With split 4 the indices 4 and 5 form an uncoupled second part, which the invariant case below
  // uses as its start space.
  const Dense h = RandomHermitian(n, 4, true, &rng);
  {  // One block: B0 only; V holds the orthonormalised start vectors.
    const Dense v = RandomRows(2, n, n, true, &rng);
    Result r;
    Reduce(h, true, v, true, 1, 2, false, &r);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.M.N, 1u);
    EXPECT_EQ(r.M.BlockSizes[1], 2u);
    ASSERT_EQ(r.T.size(), 2u);
    // V = B0 Q_1 for start vectors within the span of Q_1.
    Dense B0 = Zeros(2, 2);
    for (size_t j = 0; j < 2; ++j)
      for (size_t i = 0; i < 2; ++i) B0[j][i] = BlockAt(r.M, BlockTriDiagonalBBlock(r.M, 0), j, i);
    // A single level of two rows is enough to rebuild both start vectors, so B0 must hold their
    // complete norms and overlaps.
    EXPECT_LT(MaxDiff(Multiply(B0, r.T), v), 1e-12);
    for (size_t j = 0; j < 2; ++j)
      for (size_t i = 0; i < 2; ++i) EXPECT_EQ(BlockAt(r.M, BlockTriDiagonalABlock(r.M, 1), j, i), 0.0);
  }
  {  // Start vectors spanning the invariant second part: the next block loses every row.
    // The two vectors point along e_4 and e_5 and thus fill the second part. H maps that part onto
    // itself, so after removing Q_1 nothing is left for level 2. The second vector has norm
    // sqrt(0.5) and a phase, so it still has to be normalised.
    Dense v = Zeros(2, n);
    v[0][4] = 1;
    v[1][5] = cplx(0.5, 0.5);
    Result r;
    Reduce(h, true, v, true, 4, 4294967295u, false, &r);
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Reduce dimension from 2 to 0 in block 1\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.T.size(), 2u);
    EXPECT_EQ(r.M.BlockSizes[1], 2u);
    EXPECT_EQ(r.M.BlockSizes[2], 0u);
    // Moduli are compared because a basis vector may differ from e_4 or e_5 by a phase. Such
    // phases change the off-diagonal elements of A_1 but not their absolute values.
    for (size_t j = 0; j < 2; ++j)
      for (size_t i = 0; i < 2; ++i)
        EXPECT_NEAR(std::abs(BlockAt(r.M, BlockTriDiagonalABlock(r.M, 1), j, i)), std::abs(h[4 + j][4 + i]),
                    1e-12);
  }
  {  // Two equal start vectors: one row less, the last column of B0 zero.
    Dense v = RandomRows(3, n, n, false, &rng);
    // Three start vectors now span two directions. Level 1 therefore has size 2, while B0 keeps
    // its 3 x 3 storage with an unused last column.
    v[2] = v[1];
    Result r;
    Reduce(h, true, v, false, 2, 2, false, &r);
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Reduce dimension from 3 to 2 in block 0\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.M.BlockSizes[1], 2u);
    for (size_t j = 0; j < 3; ++j) EXPECT_EQ(BlockAt(r.M, BlockTriDiagonalBBlock(r.M, 0), j, 2), 0.0);
  }
}

// Every refusal returns 2 and comes before the chain is allocated or V is touched, which the
// checks after the calls confirm. That is also why M needs no free here.
TEST(CompactMatrixBlockBandDiagonalize, RefusesBadArguments) {
  std::mt19937 rng(5);
  CompactMatrixType H = ToCompact(RandomHermitian(4, 4, false, &rng), false);
  CompactMatrixType V = ToCompact(RandomRows(2, 4, 4, false, &rng), false);
  CompactMatrixType narrow = ToCompact(RandomRows(2, 3, 3, false, &rng), false);
  BlockTriDiagonalMatrixType M;
  const std::string out = CapturedStdout([&] {
    // In turn: no level at all, 5 levels for a 4 x 4 matrix, a depth below 2, a negative
    // threshold, start vectors of 3 columns for 4 rows of H, and the complex routine called on
    // real matrices.
    EXPECT_EQ(CompactMatrixBlockBandDiagonalize(&H, &V, &M, 1e-10, 0, 2, false, true), 2);
    EXPECT_EQ(CompactMatrixBlockBandDiagonalize(&H, &V, &M, 1e-10, 5, 2, false, true), 2);
    EXPECT_EQ(CompactMatrixBlockBandDiagonalize(&H, &V, &M, 1e-10, 2, 1, false, true), 2);
    EXPECT_EQ(CompactMatrixBlockBandDiagonalize(&H, &V, &M, -1, 2, 2, false, true), 2);
    EXPECT_EQ(CompactMatrixBlockBandDiagonalize(&H, &narrow, &M, 1e-10, 2, 2, false, true), 2);
    EXPECT_EQ(CompactMatrixBlockBandDiagonalizeComplex(&H, &V, &M, 1e-10, 2, 2, false, true), 2);
  });
  EXPECT_NE(out.find("Error in CompactMatrixBlockBandDiagonalize: "), std::string::npos);
  EXPECT_NE(out.find("Error in CompactMatrixBlockBandDiagonalizeComplex: "), std::string::npos);
  EXPECT_EQ(M.A, nullptr);
  EXPECT_EQ(V.Ni, 2u);
  FreeCompactMatrix(&H);
  FreeCompactMatrix(&V);
  FreeCompactMatrix(&narrow);
}

}  // namespace
