// Block algebra: combinations checked against member-by-member single-function additions,
// overlaps against member-by-member dot products, Gram-Schmidt by orthonormality.
#include <gtest/gtest.h>
#include <omp.h>

#include <complex>
#include <vector>

#include "TestSupport.h"
#include "WaveFunctionTestUtil.h"
#include "wavefunction/BlockWaveFunction.h"
#include "wavefunction/BlockWaveFunctionAlgebra.h"
#include "wavefunction/WaveFunctionArithmetic.h"

namespace {

using C = std::complex<double>;

// A block of n members on `count` keys from `first` on; member k's coefficient is a smooth
// function of the key and k.
std::vector<WaveFunctionType> TestBlock(uint32_t kind, unsigned n, uint32_t count, uint32_t first,
                                        double phase = 0) {
  std::vector<WaveFunctionType> block(n);
  block[0] = MakeTestFunction(kind, 10);
  // The other members borrow member 0's basis, so one determinant sits at the same index in each
  // of them and a single block add can serve all n.
  for (unsigned k = 1; k < n; ++k) WaveFunctionInitCopyBasis(&block[k], block[0]);
  std::vector<double> re(n), im(n);
  for (uint32_t j = 0; j < count; ++j) {
    for (unsigned k = 0; k < n; ++k) {
      // The values depend on j, the offset from `first`, and not on the key itself: key 20 has j =
      // 19 in a block starting at 1 but j = 0 in one starting at 20. Blocks that overlap therefore
      // still hold different numbers on their common keys, and `phase` shifts them further apart.
      re[k] = std::sin(0.3 * j + k + phase) + 0.2 * k;
      im[k] = kind ? std::cos(0.7 * j - k + phase) : 0.0;
    }
    // A real block gets a null imaginary array, so no promotion to complex can be set off by the
    // add.
    BlockWaveFunctionAddElement(block.data(), TestDet(first + j).data(), re.data(),
                                kind ? im.data() : nullptr, n);
  }
  return block;
}

// Builds an Ni by Nj matrix from values listed row by row. A real matrix keeps just the real
// parts, so the same list serves both kinds: C(0.5, 1) is stored as 0.5. The caller has to release
// the result with FreeCompactMatrix.
CompactMatrixType Matrix(bool complex, unsigned Ni, unsigned Nj, const std::vector<C>& values) {
  CompactMatrixType M;
  M.Ni = Ni;
  M.Nj = Nj;
  M.IsComplex = complex;
  // The dimensions and the kind must be in place first, because the struct is all that
  // InitCompactMatrix is given to size the storage.
  InitCompactMatrix(&M);
  auto* d = static_cast<double*>(M.Data);
  for (size_t i = 0; i < values.size(); ++i) {
    // Complex entries are interleaved as real, imaginary; real ones take one double each. At()
    // reads the same layout back.
    if (complex) {
      d[2 * i] = values[i].real();
      d[2 * i + 1] = values[i].imag();
    } else {
      d[i] = values[i].real();
    }
  }
  return M;
}

// Reads entry (k, l) with Nj as the row stride. In a complex 2 by 3 matrix, (1, 2) is entry 1 * 3
// + 2 = 5, held in doubles 10 and 11.
C At(const CompactMatrixType& M, unsigned k, unsigned l) {
  const auto* d = static_cast<const double*>(M.Data);
  const size_t i = size_t(k) * M.Nj + l;
  return M.IsComplex ? C(d[2 * i], d[2 * i + 1]) : C(d[i]);
}

// Equal sizes together with a successful b.at() for each key of `a` prove that the key sets agree,
// not just the values. A tolerance of 0 asks for exact equality.
void ExpectSame(const TestCoefficients& a, const TestCoefficients& b, double tol) {
  ASSERT_EQ(a.size(), b.size());
  for (const auto& [key, value] : a) EXPECT_NEAR(std::abs(b.at(key) - value), 0, tol) << key;
}

// A_k +-= sum_l conj^c(M_kl) B_l, the block form against the single-function union adds.
TEST(BlockWaveFunctionAlgebra, CombinationsMatchMemberByMemberAdds) {
  for (const uint32_t kind : {0u, 1u}) {
    for (const double sign : {1.0, -1.0}) {
      // A covers keys 1..30 and B keys 20..59, so 11 keys are shared. Both paths of a union add
      // are used: adding to a present determinant and appending a new one.
      auto A = TestBlock(kind, 2, 30, 1), B = TestBlock(kind, 3, 40, 20, 0.4);
      const CompactMatrixType M =
          Matrix(kind, 2, 3, {C(0.5, 1), C(-2, 0.25), C(1.5, 0), C(0, -1), C(3, 2), C(-0.5, 0.5)});
      std::vector<WaveFunctionType> reference(2);
      for (unsigned k = 0; k < 2; ++k) {
        // The reference is rebuilt from A's contents before the block call, since that call
        // changes A in place. It has a basis of its own, so growing one reference leaves A and the
        // other reference alone.
        reference[k] = TestFunction(kind, TestContents(A[k]));
        for (unsigned l = 0; l < 3; ++l) {
          // The complex routines conjugate M and the real ones have nothing to conjugate. Entry
          // (0, 0) is 0.5 + 1i, so member 0 gains (0.5 - 1i) B_0, or minus that in the subtracting
          // form.
          const C m = kind ? std::conj(At(M, k, l)) : At(M, k, l);
          WaveFunctionAddComplexMultipliedUnionBasis(&reference[k], B[l], sign * m.real(), sign * m.imag());
        }
      }
      const int rc =
          kind
              ? (sign > 0 ? ComplexBlockWaveFunctionAddMultipliedUnionBasis(A.data(), 2, B.data(), 3, M)
                          : ComplexBlockWaveFunctionSubtractMultipliedUnionBasis(A.data(), 2, B.data(), 3, M))
              : (sign > 0 ? RealBlockWaveFunctionAddMultipliedUnionBasis(A.data(), 2, B.data(), 3, M)
                          : RealBlockWaveFunctionSubtractMultipliedUnionBasis(A.data(), 2, B.data(), 3, M));
      ASSERT_EQ(rc, 0);
      // The union counts shared keys once: 30 + 40 - 11 = 59. Member 1 is looked at because the
      // growth must reach every member, and the next check asks that both still point at one
      // basis.
      EXPECT_EQ(A[1].N, 59u);
      EXPECT_EQ(A[1].Next, A[0].Next);
      for (unsigned k = 0; k < 2; ++k) ExpectSame(TestContents(reference[k]), TestContents(A[k]), 1e-14);
      CompactMatrixType copy = M;
      // M is const, so a copy of the struct is what gets handed to the freeing function.
      FreeCompactMatrix(&copy);
      for (auto& f : reference) WaveFunctionFree(&f);
      BlockWaveFunctionFree(A.data(), 2);
      BlockWaveFunctionFree(B.data(), 3);
    }
  }
}

// The block union looks up on the team and appends on one thread: across team sizes the
// members match the member-by-member reference and the grown basis is the union as a set.
TEST(BlockWaveFunctionAlgebra, CombinationAgreesAcrossThreadCounts) {
  const int saved = omp_get_max_threads();
  for (const uint32_t kind : {0u, 1u}) {
    const CompactMatrixType M = Matrix(kind, 2, 2, {C(0.5, 1), C(-2, 0.25), C(1.5, 0), C(0, -1)});
    // The expected contents are computed once per kind and kept as plain maps, so they outlive the
    // functions they came from and serve all three team sizes.
    std::vector<TestCoefficients> want;
    {
      // Keys 1..3000 and 2000..3999 share 1001 determinants, which leaves 2999 to be appended:
      // enough work to be divided among the threads.
      auto A = TestBlock(kind, 2, 3000, 1), B = TestBlock(kind, 2, 2000, 2000, 0.4);
      for (unsigned k = 0; k < 2; ++k) {
        WaveFunctionType reference = TestFunction(kind, TestContents(A[k]));
        for (unsigned l = 0; l < 2; ++l) {
          const C m = kind ? std::conj(At(M, k, l)) : At(M, k, l);
          // Both signs are flipped because the block routine under test subtracts.
          WaveFunctionAddComplexMultipliedUnionBasis(&reference, B[l], -m.real(), -m.imag());
        }
        want.push_back(TestContents(reference));
        WaveFunctionFree(&reference);
      }
      BlockWaveFunctionFree(A.data(), 2);
      BlockWaveFunctionFree(B.data(), 2);
    }
    for (const int threads : {1, 3, 8}) {
      omp_set_num_threads(threads);
      // Fresh blocks for each team size, since the subtraction overwrites A and grows its basis.
      auto A = TestBlock(kind, 2, 3000, 1), B = TestBlock(kind, 2, 2000, 2000, 0.4);
      const int rc = kind ? ComplexBlockWaveFunctionSubtractMultipliedUnionBasis(A.data(), 2, B.data(), 2, M)
                          : RealBlockWaveFunctionSubtractMultipliedUnionBasis(A.data(), 2, B.data(), 2, M);
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(A[1].N, 3999u);  // keys 1..3999
      for (unsigned k = 0; k < 2; ++k) {
        const TestCoefficients got = TestContents(A[k]);
        ASSERT_EQ(got.size(), want[k].size());
        for (const auto& [key, value] : want[k]) {
          // The tolerance is relative to each coefficient. The 1e-300 keeps it above zero when the
          // expected value is exactly 0, where practically no deviation is then accepted.
          EXPECT_NEAR(std::abs(got.at(key) - value), 0, 1e-12 * (std::abs(value) + 1e-300)) << key;
        }
      }
      BlockWaveFunctionFree(A.data(), 2);
      BlockWaveFunctionFree(B.data(), 2);
    }
    CompactMatrixType copy = M;
    FreeCompactMatrix(&copy);
  }
  // The thread count is process-wide state for the tests that follow, so the value found at the
  // start is put back.
  omp_set_num_threads(saved);
}

TEST(BlockWaveFunctionAlgebra, UnionAddAppendsInReverseAndIdentitySubtractionCancels) {
  // A starts without determinants and B holds keys 101, 102 and 103, so everything in A afterwards
  // was appended by the union add and its order can be read off directly.
  auto A = TestBlock(0, 2, 0, 1), B = TestBlock(0, 2, 3, 101);
  ASSERT_EQ(RealBlockWaveFunctionAddUnionBasis(A.data(), B.data(), 2), 0);
  ASSERT_EQ(A[0].N, 3u);
  for (uint32_t i = 1; i <= 3; ++i) EXPECT_EQ(TestKeyOf(A[1], i), 104 - i);  // d3, d2, d1
  // Adding to a new element starts from zero, so the copies must be bit for bit equal and the
  // tolerance can be 0.
  ExpectSame(TestContents(B[1]), TestContents(A[1]), 0);
  const CompactMatrixType one = Matrix(false, 2, 2, {1, 0, 0, 1});
  ASSERT_EQ(RealBlockWaveFunctionSubtractMultipliedUnionBasis(A.data(), 2, B.data(), 2, one), 0);
  // The subtraction leaves coefficients of exactly 0 but does not remove their determinants.
  // Dropping small elements is a separate step, and N stays 3.
  EXPECT_EQ(A[0].N, 3u);
  for (unsigned k = 0; k < 2; ++k) {
    for (uint32_t i = 1; i <= 3; ++i) EXPECT_EQ(WaveFunctionRe(A[k], i), 0.0);
  }
  // The adding form with nB = 0 still brings B's determinants.
  auto E = TestBlock(0, 1, 0, 1);
  // The 2 by 2 matrix is larger than the 1 by 0 part this call uses, and that is accepted; a
  // matrix that is too small is refused.
  ASSERT_EQ(RealBlockWaveFunctionAddMultipliedUnionBasis(E.data(), 1, B.data(), 0, one), 0);
  EXPECT_EQ(E[0].N, 3u);
  CompactMatrixType m = one;
  FreeCompactMatrix(&m);
  for (auto* b : {&A, &B, &E}) BlockWaveFunctionFree(b->data(), unsigned(b->size()));
}

// With the matrix entry i, the result must be -i times B. At key 1, B holds sin(0) + i cos(0) = i,
// so A gets -i * i = 1; without the conjugation it would be -1.
TEST(BlockWaveFunctionAlgebra, ComplexCoefficientIsConjugated) {
  auto A = TestBlock(1, 1, 0, 1), B = TestBlock(1, 1, 4, 1);
  const CompactMatrixType i = Matrix(true, 1, 1, {C(0, 1)});
  ASSERT_EQ(ComplexBlockWaveFunctionAddMultipliedUnionBasis(A.data(), 1, B.data(), 1, i), 0);
  const TestCoefficients a = TestContents(A[0]), b = TestContents(B[0]);
  for (const auto& [key, value] : b) EXPECT_NEAR(std::abs(a.at(key) - C(0, -1) * value), 0, 1e-15);
  CompactMatrixType m = i;
  FreeCompactMatrix(&m);
  BlockWaveFunctionFree(A.data(), 1);
  BlockWaveFunctionFree(B.data(), 1);
}

TEST(BlockWaveFunctionAlgebra, MisfitOperandsAreRefused) {
  auto R = TestBlock(0, 2, 3, 1), Z = TestBlock(1, 2, 3, 1);
  const CompactMatrixType small = Matrix(false, 1, 1, {1});
  StdoutCapture capture;
  // Two members on each side need at least a 2 by 2 matrix, and this one is 1 by 1. Refusal shows
  // as return value 1 plus a message on stdout, which is why the output is captured.
  EXPECT_EQ(RealBlockWaveFunctionAddMultipliedUnionBasis(R.data(), 2, R.data(), 2, small), 1);
  // The complex routine is given a real second block; the kinds of both blocks have to fit the
  // routine.
  EXPECT_EQ(ComplexBlockWaveFunctionAddUnionBasis(Z.data(), R.data(), 2), 1);
  CompactMatrixType overlap = Matrix(false, 2, 2, {});
  EXPECT_EQ(BlockWaveFunctionDotProduct(R.data(), 2, Z.data(), 2, &overlap), 1);
  // Three members on the left need three rows, but the overlap matrix has two.
  EXPECT_EQ(BlockWaveFunctionDotProduct(R.data(), 3, R.data(), 2, &overlap), 1);
  const std::string printed = capture.Text();
  EXPECT_NE(printed.find("Dot product of real times complex Block function not implemented"),
            std::string::npos);
  EXPECT_NE(printed.find("Error in RealBlockWaveFunctionAddMultipliedUnionBasis"), std::string::npos);
  CompactMatrixType m = small;
  FreeCompactMatrix(&m);
  FreeCompactMatrix(&overlap);
  BlockWaveFunctionFree(R.data(), 2);
  BlockWaveFunctionFree(Z.data(), 2);
}

// Overlaps against member-by-member dot products, whichever block is walked, with the rest of
// M zeroed, for every combination of block and matrix kinds, and across thread counts.
TEST(BlockWaveFunctionAlgebra, OverlapMatchesMemberDotProducts) {
  const int saved = omp_get_max_threads();
  for (const uint32_t kind : {0u, 1u}) {
    for (const bool complexM : {false, true}) {
      // B always covers keys 3..6. With 5 keys A is the longer block and shares 3..5, with 3 it is
      // the shorter one and shares key 3 alone, and with 20000 it contains all of B and is large
      // enough to be split among threads.
      for (const uint32_t countA : {5u, 3u, 20000u}) {
        auto A = TestBlock(kind, 2, countA, 1), B = TestBlock(kind, 3, 4, 3, 0.7);
        std::vector<C> first;
        for (const int threads : {1, 3, 8}) {
          omp_set_num_threads(threads);
          // The matrix is bigger than the 2 by 3 overlap and prefilled with 9s, so an entry the
          // routine fails to write or clear shows up.
          CompactMatrixType M = Matrix(complexM, 4, 4, std::vector<C>(16, C(9, 9)));
          ASSERT_EQ(Quietly([&] { return BlockWaveFunctionDotProduct(A.data(), 2, B.data(), 3, &M); }), 0);
          std::vector<C> values;
          for (unsigned k = 0; k < 4; ++k) {
            for (unsigned l = 0; l < 4; ++l) {
              C expected = k < 2 && l < 3 ? TestDot(A[k], B[l]) : C(0);
              // A real matrix can hold just the real part of a complex overlap, so the reference
              // is cut down in the same way.
              if (!complexM) expected = expected.real();
              EXPECT_NEAR(std::abs(At(M, k, l) - expected), 0, 1e-12) << k << l;
              values.push_back(At(M, k, l));
            }
          }
          // The one-thread run comes first and becomes the yardstick for the runs with 3 and 8
          // threads.
          if (first.empty()) first = values;
          for (size_t i = 0; i < values.size(); ++i) {
            EXPECT_NEAR(std::abs(values[i] - first[i]), 0, 1e-12 * (std::abs(first[i]) + 1e-300));
          }
          FreeCompactMatrix(&M);
        }
        BlockWaveFunctionFree(A.data(), 2);
        BlockWaveFunctionFree(B.data(), 3);
      }
    }
  }
  omp_set_num_threads(saved);
  // No common determinant: all zero.
  auto A = TestBlock(1, 2, 5, 1), B = TestBlock(1, 2, 5, 100);
  CompactMatrixType M = Matrix(true, 2, 2, std::vector<C>(4, C(1, 1)));
  ASSERT_EQ(ComplexBlockWaveFunctionDotProduct(A.data(), 2, B.data(), 2, &M), 0);
  // k / 2 and k % 2 walk the four entries as (0,0), (0,1), (1,0), (1,1). They started as 1 + 1i,
  // so zeros mean they were overwritten.
  for (unsigned k = 0; k < 4; ++k) EXPECT_EQ(At(M, k / 2, k % 2), C(0));
  FreeCompactMatrix(&M);
  BlockWaveFunctionFree(A.data(), 2);
  BlockWaveFunctionFree(B.data(), 2);
}

TEST(BlockWaveFunctionAlgebra, SerialOverlapOfOneBlock) {
  for (const uint32_t kind : {0u, 1u}) {
    auto A = TestBlock(kind, 3, 50, 1);
    // No dimensions are set here: the serial routine sets up the matrix itself, picks its kind
    // from the block, and leaves it to the caller to free.
    CompactMatrixType M;
    ASSERT_EQ(BlockWaveFunctionCalculatOverlapMatrixSerial(A.data(), 3, &M), 0);
    EXPECT_EQ(M.IsComplex, int(kind));
    for (unsigned k = 0; k < 3; ++k) {
      for (unsigned l = 0; l < 3; ++l) EXPECT_NEAR(std::abs(At(M, k, l) - TestDot(A[k], A[l])), 0, 1e-12);
    }
    FreeCompactMatrix(&M);
    BlockWaveFunctionFree(A.data(), 3);
  }
}

// Member 1 of the first block depends on member 0: it becomes zero, and everything else is
// orthonormal, within and across the blocks.
TEST(BlockWaveFunctionAlgebra, GramSchmidtOfBlocksAndLists) {
  for (const uint32_t kind : {0u, 1u}) {
    auto A = TestBlock(kind, 3, 8, 1);
    for (uint32_t i = 1; i <= A[0].N; ++i) {
      // Member 1 becomes exactly twice member 0, so nothing is left of it once its projection on
      // member 0 is removed. Elements are numbered from 1.
      WaveFunctionRe(A[1], i) = 2 * WaveFunctionRe(A[0], i);
      if (kind) WaveFunctionIm(A[1], i) = 2 * WaveFunctionIm(A[0], i);
    }
    std::vector<WaveFunctionType> B(3), D(3);
    for (auto* blk : {&B, &D}) {
      for (unsigned k = 0; k < 3; ++k) {
        // B and D use A's basis, as the SameBasis routines need: coefficients are then compared
        // index by index without looking up determinants.
        WaveFunctionInitCopyBasis(&(*blk)[k], A[0]);
        for (uint32_t i = 1; i <= A[0].N; ++i) {
          WaveFunctionRe((*blk)[k], i) = std::cos(1.3 * i * (k + 1) + (blk == &D));
          if (kind) WaveFunctionIm((*blk)[k], i) = std::sin(0.4 * i + k);
        }
      }
    }
    const TestCoefficients dBefore = TestContents(D[0]);
    ASSERT_EQ(BlockWaveFunctionOrthonormalizeSameBasis(A.data(), 3), 0);
    double norm;
    EXPECT_EQ(WaveFunctionCalculateNorm(A[1], &norm), 0.0);
    WaveFunctionType* blocks[3] = {A.data(), B.data(), D.data()};
    // The arguments are three members per block and two blocks, so the last block is B. A has to
    // be orthonormal already, which the previous call saw to.
    ASSERT_EQ(ListOfBlockWaveFunctionsOrthonormalizeLastBlockSameBasis(blocks, 3, 2), 0);
    EXPECT_EQ(TestContents(D[0]), dBefore);  // not in the list's first two blocks
    ASSERT_EQ(ListOfBlockWaveFunctionsOrthonormalizeSameBasis(blocks, 3, 3), 0);
    // Eight determinants leave room for eight orthonormal members in total. The check takes seven:
    // A[1] is zero and cannot have norm 1, and D[2] is not examined.
    std::vector<const WaveFunctionType*> all = {&A[0], &A[2], &B[0], &B[1], &B[2], &D[0], &D[1]};
    for (size_t i = 0; i < all.size(); ++i) {
      for (size_t j = i; j < all.size(); ++j) {
        EXPECT_NEAR(std::abs(TestDot(*all[i], *all[j]) - C(i == j ? 1 : 0)), 0, 1e-12) << i << j;
      }
    }
    EXPECT_EQ(WaveFunctionCalculateNorm(A[1], &norm), 0.0);
    for (auto* blk : {&B, &D}) {
      // B and D own just their coefficients. The basis belongs to A and is released with it, so
      // freeing it here as well would free it twice.
      for (auto& f : *blk) WaveFunctionFreeValues(&f);
    }
    BlockWaveFunctionFree(A.data(), 3);
  }
}

}  // namespace
