// Dense-block chains, stars and chain pairs: products and quadratic forms against the dense
// matrix assembled from the blocks, life cycle, parts and the refused sums.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/MatrixAlgebra.h"
#include "greens/BlockChains.h"

namespace {

using cplx = std::complex<double>;

// Fixed values that depend only on seed and position. Diagonal blocks are not Hermitian either:
// for seed 0, element (0, 1) is sin(0.4) and (1, 0) is sin(0.7), so a product that swaps rows and
// columns is noticed. The caller owns the block.
MatrixType Block(unsigned ni, unsigned nj, int complexFlag, unsigned seed) {
  MatrixType m;
  m.Ni = ni;
  m.Nj = nj;
  m.IsComplex = complexFlag;
  EXPECT_EQ(InitMatrix(&m), 0);
  for (unsigned i = 0; i < ni; ++i)
    for (unsigned j = 0; j < nj; ++j) {
      m.Re[i][j] = std::sin(1.3 * seed + 0.7 * i + 0.4 * j);
      if (complexFlag) m.Im[i][j] = std::cos(0.9 * seed + 0.3 * i - 0.5 * j);
    }
  return m;
}

cplx At(const MatrixType& m, unsigned i, unsigned j) {
  // Im is read only for complex blocks, as a real one is not filled there.
  return cplx(m.Re[i][j], m.IsComplex ? m.Im[i][j] : 0.0);
}

// The dense matrix of diagonal blocks at given levels and couplings (upper, lower) with their
// adjoints below the diagonal.
struct Dense {
  std::vector<unsigned> start;
  unsigned n = 0;
  std::vector<cplx> M;
  explicit Dense(const std::vector<unsigned>& sizes) {
    // Each level starts where the previous one ended; the comma runs the push before the sum.
    // Sizes 2, 3, 2 give starts 0, 2, 5 and n = 7.
    for (unsigned s : sizes) start.push_back(n), n += s;
    M.assign(n * n, 0.0);
  }
  void Diagonal(const MatrixType& a, unsigned level) {
    for (unsigned i = 0; i < a.Ni; ++i)
      for (unsigned j = 0; j < a.Nj; ++j) M[(start[level] + i) * n + start[level] + j] = At(a, i, j);
  }
  void Couple(const MatrixType& b, unsigned up, unsigned lo) {
    for (unsigned i = 0; i < b.Ni; ++i)
      for (unsigned j = 0; j < b.Nj; ++j) {
        // Element (1, 2) of a 2 x 3 block between levels 0 and 1 goes to row 1, column 4, and its
        // conjugate to row 4, column 1. Entries are assigned, so each pair of levels may be
        // coupled only once.
        M[(start[up] + i) * n + start[lo] + j] = At(b, i, j);
        M[(start[lo] + j) * n + start[up] + i] = std::conj(At(b, i, j));
      }
  }
};

template <class Product, class Quadratic>
void ExpectMatchesDense(const Dense& D, bool complexData, Product product, Quadratic quadratic) {
  // The outputs start at 7 instead of 0, so a product that adds to y rather than overwriting it
  // fails.
  std::vector<double> xr(D.n), xi(D.n), yr(D.n, 7.0), yi(D.n, 7.0);
  for (unsigned i = 0; i < D.n; ++i) {
    xr[i] = 0.5 + 0.3 * i * (i % 2 ? -1 : 1);
    xi[i] = complexData ? std::cos(1.7 * i) : 0.0;
  }
  // For real data the imaginary output is neither written nor compared, so it just keeps its 7.
  ASSERT_EQ(product(xr.data(), xi.data(), yr.data(), yi.data()), 0);
  cplx q = 0;
  for (unsigned i = 0; i < D.n; ++i) {
    cplx s = 0;
    for (unsigned j = 0; j < D.n; ++j) s += D.M[i * D.n + j] * cplx(xr[j], xi[j]);
    EXPECT_NEAR(yr[i], s.real(), 1e-13) << i;
    if (complexData) {
      EXPECT_NEAR(yi[i], s.imag(), 1e-13) << i;
    }
    // Builds x^dagger M x from the reference product. Because the diagonal blocks are not
    // Hermitian the result can have an imaginary part, and so both parts are compared below.
    q += std::conj(cplx(xr[i], xi[i])) * s;
  }
  double sRe = 0, sIm = 0;
  ASSERT_EQ(quadratic(xr.data(), xi.data(), &sRe, &sIm), 0);
  EXPECT_NEAR(sRe, q.real(), 1e-12);
  EXPECT_NEAR(sIm, q.imag(), 1e-12);
}

// Levels of sizes 2, 3, 2 with their couplings.
BlokTriDiagonalMatrixType Chain(int complexFlag, Dense* D) {
  const std::vector<unsigned> sizes = {2, 3, 2};
  BlokTriDiagonalMatrixType M;
  M.N = 3;
  // Only the frame is set up here, since the levels differ in size. The blocks are made one by one
  // and handed to M, which releases them when it is freed.
  EXPECT_EQ(InitFrameBlokTriDiagonalMatrix(&M), 0);
  // Each block is entered into the reference matrix as soon as it is made, so D and M cannot drift
  // apart. D must have been built with the same sizes 2, 3, 2. Levels count from 0 here, with
  // coupling i joining levels i and i + 1.
  for (unsigned i = 0; i < 3; ++i) M.a[i] = Block(sizes[i], sizes[i], complexFlag, i), D->Diagonal(M.a[i], i);
  for (unsigned i = 0; i < 2; ++i)
    M.b[i] = Block(sizes[i], sizes[i + 1], complexFlag, 10 + i), D->Couple(M.b[i], i, i + 1);
  return M;
}

}  // namespace

TEST(BlockChains, ChainProductsAndFormsMatchTheAssembledMatrix) {
  for (int complexFlag : {0, 1}) {
    Dense D({2, 3, 2});
    BlokTriDiagonalMatrixType M = Chain(complexFlag, &D);
    // The real routines take real blocks only, so they run in this pass alone. The complex
    // routines below run in both passes and must also cope with real blocks.
    if (complexFlag == 0) {
      ExpectMatchesDense(
          D, false,
          [&](const double* xr, const double*, double* yr, double*) {
            return RealBlokTriDiagonalMatrixVector(M, xr, yr);
          },
          [&](const double* xr, const double*, double* s, double* sIm) {
            *sIm = 0;
            return RealVectorBlokTriDiagonalMatrixVector(M, xr, s);
          });
    }
    ExpectMatchesDense(
        D, true,
        [&](const double* xr, const double* xi, double* yr, double* yi) {
          return ComplexBlokTriDiagonalMatrixVector(M, xr, xi, yr, yi);
        },
        [&](const double* xr, const double* xi, double* sr, double* si) {
          return ComplexVectorBlokTriDiagonalMatrixVector(M, xr, xi, sr, si);
        });
    FreeBlokTriDiagonalMatrix(&M);
  }
}

TEST(BlockChains, StarAndPairProductsMatchTheAssembledMatrix) {
  for (int complexFlag : {0, 1}) {
    const std::vector<unsigned> sizes = {2, 3, 2};
    Dense D(sizes);
    BlokAndersonMatrixType S;
    S.N = 3;
    ASSERT_EQ(InitFrameBlokAndersonMatrix(&S), 0);
    for (unsigned i = 0; i < 3; ++i)
      S.a[i] = Block(sizes[i], sizes[i], complexFlag, i), D.Diagonal(S.a[i], i);
    // Every coupling starts at the impurity, so each has 2 rows, and the columns follow the bath
    // level: 2 x 3 and then 2 x 2.
    for (unsigned i = 0; i < 2; ++i)
      S.b[i] = Block(2, sizes[i + 1], complexFlag, 20 + i), D.Couple(S.b[i], 0, i + 1);
    ExpectMatchesDense(
        D, true,
        [&](const double* xr, const double* xi, double* yr, double* yi) {
          return ComplexBlokAndersonMatrixVector(S, xr, xi, yr, yi);
        },
        [&](const double* xr, const double* xi, double* sr, double* si) {
          return ComplexVectorBlokAndersonMatrixVector(S, xr, xi, sr, si);
        });
    if (complexFlag == 0)
      ExpectMatchesDense(
          D, false,
          [&](const double* xr, const double*, double* yr, double*) {
            return RealBlokAndersonMatrixVector(S, xr, yr);
          },
          [&](const double* xr, const double*, double* s, double* sIm) {
            *sIm = 0;
            return RealVectorBlokAndersonMatrixVector(S, xr, s);
          });
    FreeBlokAndersonMatrix(&S);

    // The pair: the central level (val.a[0]), val levels 1..2, con levels 1..2.
    BlokDoubleTriDiagonalMatrixType P;
    P.val.N = 3;
    P.con.N = 3;
    ASSERT_EQ(InitFrameBlokDoubleTriDiagonalMatrix(&P), 0);
    // Both lists begin with 2 because the two chains share the central level, and con.b[0] needs
    // as many rows as that level has orbitals.
    const std::vector<unsigned> vs = {2, 3, 2}, cs = {2, 2, 3};
    Dense E({2, 3, 2, 2, 3});
    for (unsigned i = 0; i < 3; ++i) {
      P.val.a[i] = Block(vs[i], vs[i], complexFlag, 30 + i);
      // con.a[0] is filled as well but never entered in E. The products agree with E only if they
      // take the central block from val.a[0] alone.
      P.con.a[i] = Block(cs[i], cs[i], complexFlag, 40 + i);
    }
    for (unsigned i = 0; i < 2; ++i) {
      P.val.b[i] = Block(vs[i], vs[i + 1], complexFlag, 50 + i);
      P.con.b[i] = Block(cs[i], cs[i + 1], complexFlag, 60 + i);
    }
    E.Diagonal(P.val.a[0], 0);
    E.Diagonal(P.val.a[1], 1);
    E.Diagonal(P.val.a[2], 2);
    E.Diagonal(P.con.a[1], 3);
    E.Diagonal(P.con.a[2], 4);
    E.Couple(P.val.b[0], 0, 1);
    E.Couple(P.val.b[1], 1, 2);
    // The con chain hangs on the central level 0 and not on the end of the val chain. In the
    // combined numbering its levels 1 and 2 are 3 and 4, starting at rows 7 and 9 of 12.
    E.Couple(P.con.b[0], 0, 3);
    E.Couple(P.con.b[1], 3, 4);
    ExpectMatchesDense(
        E, true,
        [&](const double* xr, const double* xi, double* yr, double* yi) {
          return ComplexBlokDoubleTriDiagonalMatrixVector(P, xr, xi, yr, yi);
        },
        [&](const double* xr, const double* xi, double* sr, double* si) {
          return ComplexVectorBlokDoubleTriDiagonalMatrixVector(P, xr, xi, sr, si);
        });
    if (complexFlag == 0)
      ExpectMatchesDense(
          E, false,
          [&](const double* xr, const double*, double* yr, double*) {
            return RealBlokDoubleTriDiagonalMatrixVector(P, xr, yr);
          },
          [&](const double* xr, const double*, double* s, double* sIm) {
            *sIm = 0;
            return RealVectorBlokDoubleTriDiagonalMatrixVector(P, xr, s);
          });
    P.Ef = 0.5;
    P.Epsilon = 0.1;
    FreeBlokDoubleTriDiagonalMatrix(&P);
    // Releasing the pair also resets its label and its scalar fields, so the record can be used
    // again without old values.
    EXPECT_STREQ(P.name, "free");
    EXPECT_EQ(P.Ef, 0);
    EXPECT_EQ(P.Epsilon, 0);
  }
}

TEST(BlockChains, TransposeThenConjugateIsTheAdjoint) {
  Dense D({2, 3, 2});
  BlokTriDiagonalMatrixType M = Chain(1, &D), C;
  // C must be a deep copy, as M is then changed in place while C takes the direct route to the
  // adjoint.
  ASSERT_EQ(BlokTriDiagonalMatrixCopy(&C, M), 0);
  ASSERT_EQ(BlokTriDiagonalMatrixTranspose(&M), 0);
  ASSERT_EQ(BlokTriDiagonalMatrixComplexConjugate(&M), 0);
  ASSERT_EQ(BlokTriDiagonalMatrixConjugateTranspose(&C), 0);
  for (unsigned i = 0; i < 3; ++i) {
    ASSERT_EQ(M.a[i].Ni, C.a[i].Ni);
    // Transposing moves numbers and conjugating flips a sign. Neither rounds, so the two routes
    // are compared exactly.
    for (unsigned r = 0; r < M.a[i].Ni; ++r)
      for (unsigned c = 0; c < M.a[i].Nj; ++c) EXPECT_EQ(At(M.a[i], r, c), At(C.a[i], r, c));
  }
  for (unsigned i = 0; i < 2; ++i)
    for (unsigned r = 0; r < M.b[i].Ni; ++r)
      for (unsigned c = 0; c < M.b[i].Nj; ++c) EXPECT_EQ(At(M.b[i], r, c), At(C.b[i], r, c));
  // The adjoint twice gives the chain back.
  ASSERT_EQ(BlokTriDiagonalMatrixConjugateTranspose(&C), 0);
  Dense E({2, 3, 2});
  for (unsigned i = 0; i < 3; ++i) E.Diagonal(C.a[i], i);
  for (unsigned i = 0; i < 2; ++i) E.Couple(C.b[i], i, i + 1);
  // Reassembling the blocks and comparing with the reference from before the operations checks
  // positions and values at once, again without a tolerance.
  EXPECT_EQ(E.M, D.M);
  FreeBlokTriDiagonalMatrix(&M);
  FreeBlokTriDiagonalMatrix(&C);
}

TEST(BlockChains, InitPartsAndRefusedSums) {
  BlokTriDiagonalMatrixType I;
  // N is still 0, and a chain without levels is refused with code 2.
  EXPECT_EQ(InitBlokTriDiagonalMatrix(&I, 2, 0), 2);
  I.N = 3;
  ASSERT_EQ(InitIdentityBlokTriDiagonalMatrix(&I, 2, 0), 0);
  EXPECT_STREQ(I.name, "I_Matrix");
  for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(I.a[i].Re[1][1], 1);
  for (unsigned i = 0; i < 2; ++i) EXPECT_EQ(I.b[i].Re[0][1], 0);

  // One level: y = a[0] x.
  BlokTriDiagonalMatrixType One;
  // With a single level there are no couplings, so the product must work without touching b.
  One.N = 1;
  ASSERT_EQ(InitIdentityBlokTriDiagonalMatrix(&One, 2, 0), 0);
  const double x[] = {0.3, -0.7};
  double y[2];
  ASSERT_EQ(RealBlokTriDiagonalMatrixVector(One, x, y), 0);
  EXPECT_EQ(y[0], 0.3);
  EXPECT_EQ(y[1], -0.7);

  // A sum with a shorter chain or other block sizes is refused and leaves M unchanged.
  BlokTriDiagonalMatrixType Big;
  Big.N = 3;
  ASSERT_EQ(InitBlokTriDiagonalMatrix(&Big, 3, 0), 0);
  // One has too few levels, and Big has enough levels but 3 x 3 blocks instead of 2 x 2. Each must
  // be refused on its own ground, before anything is added.
  for (auto* B : {&One, &Big}) {
    const std::string printed = CapturedStdout([&] { EXPECT_EQ(BlokTriDiagonalMatrixAdd(&I, *B, 2.0), 1); });
    EXPECT_NE(printed.find("Error in BlokTriDiagonalMatrixAdd"), std::string::npos);
  }
  EXPECT_EQ(I.a[0].Re[0][0], 1);
  BlokTriDiagonalMatrixType J;
  ASSERT_EQ(BlokTriDiagonalMatrixCopy(&J, I), 0);
  ASSERT_EQ(BlokTriDiagonalMatrixAdd(&I, J, 2.0), 0);
  EXPECT_EQ(I.a[2].Re[0][0], 3);

  // Real products refuse complex blocks and name the block.
  BlokTriDiagonalMatrixType Cx;
  Cx.N = 2;
  ASSERT_EQ(InitBlokTriDiagonalMatrix(&Cx, 2, 1), 0);
  double y4[4], x4[4] = {1, 2, 3, 4};
  const std::string nag = CapturedStdout([&] { EXPECT_EQ(RealBlokTriDiagonalMatrixVector(Cx, x4, y4), 1); });
  EXPECT_NE(nag.find("Function RealMatrixVector nags in RealBlokTriDiagonalMatrixVector\nCalled with matrix "
                     "name Matrix\n"
                     "for blok M.a[0]\n"),
            std::string::npos);

  BlokTriDiagonalMatrixType P;
  // The bounds are level numbers from 0 and both are included. Big has levels 0 to 2, so (2, 1) is
  // reversed, (1, 3) runs past the end, and (1, 2) gives a chain of two levels.
  EXPECT_EQ(BlokTriDiagonalMatrixPart(&P, Big, 2, 1), 1);
  EXPECT_EQ(BlokTriDiagonalMatrixPart(&P, Big, 1, 3), 1);
  ASSERT_EQ(BlokTriDiagonalMatrixPart(&P, Big, 1, 2), 0);
  EXPECT_EQ(P.N, 2u);
  for (auto* M : {&I, &One, &Big, &J, &Cx, &P}) FreeBlokTriDiagonalMatrix(M);

  // Star parts keep the impurity and the chosen bath blocks.
  BlokAndersonMatrixType S, SP;
  S.N = 3;
  ASSERT_EQ(InitBlokAndersonMatrix(&S, 2, 0), 0);
  S.a[2].Re[0][0] = 5;
  S.b[1].Re[0][1] = 6;
  // The impurity is kept without being asked for, so a start of 0 is refused. The end may be at
  // most N - 1 - 1 = 1 for this star of 3 blocks.
  EXPECT_EQ(BlokAndersonMatrixPart(&SP, S, 0, 1), 1);
  EXPECT_EQ(BlokAndersonMatrixPart(&SP, S, 1, 2), 1);
  // Index 1 selects the second bath block, a[2] with its coupling b[1]. In the part they move to
  // a[1] and b[0], behind the impurity, which makes N = 2.
  ASSERT_EQ(BlokAndersonMatrixPart(&SP, S, 1, 1), 0);
  ASSERT_EQ(SP.N, 2u);
  EXPECT_EQ(SP.a[1].Re[0][0], 5);
  EXPECT_EQ(SP.b[0].Re[0][1], 6);
  FreeBlokAndersonMatrix(&S);
  FreeBlokAndersonMatrix(&SP);
}
