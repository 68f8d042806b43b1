// Operator matrices in a determinant basis against matrices built by the reference ladder on
// bit masks, and the CSR product against the fixed-basis application.
#include <gtest/gtest.h>

#include <string>

#include "KernelTestUtil.h"
#include "TestSupport.h"
#include "kernels/OperatorMatrix.h"
#include "kernels/OperatorPsiConserveBasis.h"

namespace {

using namespace kerneltest;

// Builds operator matrices in the basis of a stored state, dense and in CSR form, and compares
// them with reference matrices indexed by occupation mask. Matrix indices follow the element order
// of the wave function, so this list translates them: element e, counted from 1, is row or column
// e - 1. The dense form has the produced determinant as row, while the CSR form has the acting
// determinant as row, so the two are transposes of each other. The CSR form is also checked
// through its product with a vector.
std::vector<Mask> BasisOrder(const WaveFunctionType& fn) {
  std::vector<Mask> masks;
  for (uint32_t e = 1; e <= fn.N; ++e) masks.push_back(DetToMask(WaveFunctionDet(fn, e), fn.NFermion));
  return masks;
}

// Storage is row by row with Nj entries each, complex ones as real, imaginary pairs. With Nj = 2,
// element (1, 0) is d[2] when real, or d[4] and d[5] when complex.
cplx At(const CompactMatrixType& M, unsigned r, unsigned c) {
  const double* d = static_cast<const double*>(M.Data);
  return M.IsComplex ? cplx(d[2 * (r * M.Nj + c)], d[2 * (r * M.Nj + c) + 1]) : cplx(d[r * M.Nj + c], 0.0);
}

TEST(OperatorToDeterminantMatrix, EqualsReferenceAndIsHermitianForHermitianOperators) {
  const unsigned n = 6;
  for (Kind kind : {Kind::Real, Kind::Complex, Kind::Mixed}) {
    for (bool hermitian : {true, false}) {
      const auto terms = RandomOperatorTerms(n, kind, 50 + int(kind), hermitian);
      const auto H = DenseMatrix(n, terms);
      OperatorType O = BuildOperator(n, 0, terms);
      OperatorSetName(&O, "Probe");
      // The state is complex only for Kind::Complex, so Mixed pairs a complex operator with a real
      // state.
      const State psiS = RandomState(n, kind == Kind::Complex, 60);
      WaveFunctionType psi = MakeState(n, psiS, kind == Kind::Complex);
      const auto basis = BasisOrder(psi);
      CompactMatrixType M, P;
      ASSERT_EQ(OperatorToDeterminantMatrix(O, psi, &M), 0);
      ASSERT_EQ(OperatorToDeterminantMatrixWithPrefactorsInPsi(O, psi, &P), 0);
      EXPECT_STREQ(M.Name, "Probe");
      EXPECT_EQ(M.IsComplex, kind == Kind::Real ? 0 : 1);
      // Stops the test before the loops index basis with a row it does not have.
      ASSERT_EQ(M.Ni, basis.size());
      cplx sum = 0, inside = 0;
      for (unsigned r = 0; r < M.Ni; ++r) {
        for (unsigned c = 0; c < M.Nj; ++c) {
          EXPECT_NEAR(std::abs(At(M, r, c) - H[basis[r]][basis[c]]), 0.0, 1e-14);
          if (hermitian) {
            EXPECT_NEAR(std::abs(At(M, r, c) - std::conj(At(M, c, r))), 0.0, 1e-14);
          }
          // Some coefficients are exactly 0; their determinants keep a row and column, which are
          // simply zero in the weighted matrix.
          const cplx weighted = std::conj(psiS.at(basis[r])) * H[basis[r]][basis[c]] * psiS.at(basis[c]);
          EXPECT_NEAR(std::abs(At(P, r, c) - weighted), 0.0, 1e-14);
          // Added up over all rows and columns, the weighted elements give <psi|O|psi>.
          sum += At(P, r, c);
          inside += weighted;
        }
      }
      EXPECT_NEAR(std::abs(sum - inside), 0.0, 1e-12);
      FreeCompactMatrix(&M);
      FreeCompactMatrix(&P);
      FreeOperator(&O);
      WaveFunctionFree(&psi);
    }
  }
}

TEST(OperatorToDeterminantMatrix, SmallCasesAndTwoBases) {
  // 2 n_0 + 1 on {|mode 0>, |mode 1>}: diag(3, 1); c+_1 c_0: 1 at (1, 0).
  WaveFunctionType psi = MakeState(3, {}, false);
  // Mode 0 goes in first and becomes index 0, which the fixed positions checked below rely on.
  for (Mask m : {Mask(0x1), Mask(0x2)})
    ASSERT_EQ(RealWaveFunctionAddElement(&psi, MaskToDet(m, 3).data(), 1.0), 0);
  OperatorType number = BuildOperator(3, 0, {{{}, 1.0, false}, {{An(0), Cr(0)}, 2.0, false}});
  OperatorType hop = BuildOperator(3, 0, {{{An(0), Cr(1)}, 1.0, false}});
  // Mode 2 is not in the basis of psi, so this hop leads out of it.
  OperatorType away = BuildOperator(3, 0, {{{An(0), Cr(2)}, 1.0, false}});
  CompactMatrixType M;
  ASSERT_EQ(OperatorToDeterminantMatrix(number, psi, &M), 0);
  EXPECT_EQ(At(M, 0, 0), cplx(3.0));
  EXPECT_EQ(At(M, 1, 1), cplx(1.0));
  EXPECT_EQ(At(M, 0, 1), cplx(0.0));
  FreeCompactMatrix(&M);
  ASSERT_EQ(OperatorToDeterminantMatrix(hop, psi, &M), 0);
  EXPECT_EQ(At(M, 1, 0), cplx(1.0));
  EXPECT_EQ(At(M, 0, 1), cplx(0.0));
  FreeCompactMatrix(&M);

  LinAlg::CSRMatrix<double> A;
  ASSERT_EQ(OperatorToSparseMatrix(&hop, psi, A), 0);
  // Row 0 owns entries 0 up to 1 and row 1 owns none. The hop from index 0 to 1 sits at row 0,
  // column 1, whereas the dense matrix has it at (1, 0).
  EXPECT_EQ(A.AI, (std::vector<uint32_t>{0, 1, 1}));
  EXPECT_EQ(A.AJ, (std::vector<uint32_t>{1}));
  EXPECT_EQ(A.A, (std::vector<double>{1.0}));
  EXPECT_EQ(A.NCols, 2u);
  // A second call appends N more rows after the last offset.
  ASSERT_EQ(OperatorToSparseMatrix(&number, psi, A), 0);
  // The diagonal of number fills rows 2 and 3. Offsets continue from 1, but column indices start
  // again at 0.
  EXPECT_EQ(A.AI, (std::vector<uint32_t>{0, 1, 1, 2, 3}));
  EXPECT_EQ(A.AJ, (std::vector<uint32_t>{1, 0, 1}));
  EXPECT_TRUE(A.Check());
  LinAlg::CSRMatrix<double> none;
  ASSERT_EQ(OperatorToSparseMatrix(&away, psi, none), 0);
  // Two empty rows still need three offsets. NCols stays 0 although the basis has two
  // determinants, so it is not simply the basis size.
  EXPECT_EQ(none.AI, (std::vector<uint32_t>{0, 0, 0}));
  EXPECT_EQ(none.NCols, 0u);

  WaveFunctionType three = MakeState(3, {{0x1, 1.0}, {0x2, 1.0}, {0x4, 1.0}}, false);
  // The first state gives the rows and the second the columns, so the hop to mode 2 now has a row
  // to land in.
  ASSERT_EQ(OperatorToDeterminantMatrix2(away, three, psi, &M), 0);
  EXPECT_EQ(M.Ni, 3u);
  EXPECT_EQ(M.Nj, 2u);
  const auto rows = BasisOrder(three);
  for (unsigned r = 0; r < 3; ++r) EXPECT_EQ(At(M, r, 0), cplx(rows[r] == 0x4 ? 1.0 : 0.0));
  FreeCompactMatrix(&M);

  // Refusals: a complex operator for the CSR form, a state of other modes, a freed state.
  OperatorType complexHop = BuildOperator(3, 0, {{{An(0), Cr(1)}, cplx(0, 1), true}});
  WaveFunctionType wide = MakeState(5, {{0x1, 1.0}}, false);
  const std::string out = CapturedStdout([&] {
    EXPECT_EQ(OperatorToSparseMatrix(&complexHop, psi, none), 1);
    EXPECT_EQ(OperatorToDeterminantMatrix2(hop, wide, psi, &M), 1);
  });
  EXPECT_NE(out.find("error in OperatorToDeterminatMatrix: Sparse Matrix is real but Operator is complex"),
            std::string::npos);
  EXPECT_NE(out.find("Error in OperatorToDeterminantMatrix2"), std::string::npos) << out;
  // M was freed above, so a null pointer shows that the refused call left no storage behind.
  // Likewise none keeps its three offsets.
  EXPECT_EQ(M.Data, nullptr);
  EXPECT_EQ(none.AI.size(), 3u);
  for (OperatorType* o : {&number, &hop, &away, &complexHop}) FreeOperator(o);
  for (WaveFunctionType* f : {&psi, &three, &wide}) WaveFunctionFree(f);
}

TEST(OperatorToSparseMatrix, ProductEqualsFixedBasisApplicationForAnyThreadCount) {
  const unsigned n = 7;
  for (bool symmetric : {true, false}) {
    const auto terms = RandomOperatorTerms(n, Kind::Real, 70, symmetric);
    // For n = 7 the layouts have 7, 35 and 99 modes, that is 1, 5 and 13 bytes per determinant.
    for (const Layout layout : TestLayouts(n)) {
      OperatorType O = BuildOperator(n, 0, terms, 4, layout);
      const State psiS = RandomState(n, false, 71);
      WaveFunctionType psi = MakeState(n, psiS, false, 3, layout);
      WaveFunctionType Opsi{};
      ASSERT_EQ(WaveFunctionInitCopyBasis(&Opsi, psi), 0);
      ASSERT_EQ(OperatorPsiConserveBasisPreAllocated(O, psi, &Opsi), 0);
      std::vector<double> x(psi.N), y;
      for (uint32_t e = 1; e <= psi.N; ++e) x[e - 1] = WaveFunctionRe(psi, e);
      LinAlg::CSRMatrix<double> A[2];
      for (int t = 0; t < 2; ++t) {
        Threads threads(t == 0 ? 1 : 3);
        ASSERT_EQ(OperatorToSparseMatrix(&O, psi, A[t]), 0);
      }
      // Exact equality, order of entries included: the thread count must not change the matrix at
      // all.
      EXPECT_EQ(A[0].AI, A[1].AI);
      EXPECT_EQ(A[0].AJ, A[1].AJ);
      EXPECT_EQ(A[0].A, A[1].A);
      // Rows are the acting determinant, so A^T x is O x; for a symmetric O so is A x.
      if (symmetric) {
        A[0].Evaluate(x, y);
      } else {
        A[0].AdjointEvaluate(x, y);
      }
      // Pads with zeros if the product comes back shorter than the basis, as NCols can be below
      // psi.N.
      y.resize(psi.N, 0.0);
      for (uint32_t e = 1; e <= psi.N; ++e) EXPECT_NEAR(y[e - 1], WaveFunctionRe(Opsi, e), 1e-12);
      WaveFunctionFreeValues(&Opsi);
      WaveFunctionFree(&psi);
      FreeOperator(&O);
    }
  }
}

}  // namespace
