// Block-diagonal basis changes over shell lists: blocks in place, zeros around them, refused
// shells closed up, sizes and names giving the same matrix.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "angular/BlockRotationMatrices.h"

namespace {

// Held frees its matrix at scope exit, so a test that ends early at a failed ASSERT still releases
// it. The tests must not free a matrix they have handed over.
struct Held {
  MatrixType M;
  explicit Held(MatrixType m) : M(m) {}
  ~Held() { FreeMatrix(&M); }
};

double Re(const MatrixType& M, unsigned i, unsigned j) {
  return M.Re[i][j];
}
// Im is read for complex matrices alone; a real one counts as having zero imaginary part, so both
// kinds compare through the same code.
double Im(const MatrixType& M, unsigned i, unsigned j) {
  return M.IsComplex ? M.Im[i][j] : 0.0;
}

// M is block diagonal with exactly these blocks, in order.
void ExpectBlocks(const MatrixType& M, const std::vector<MatrixType>& blocks) {
  unsigned size = 0;
  for (const MatrixType& b : blocks) size += b.Ni;
  // A wrong size returns here, before the loops below could index outside M.
  ASSERT_EQ(M.Ni, size);
  ASSERT_EQ(M.Nj, size);
  std::vector<int> owner(size);
  std::vector<unsigned> offset(blocks.size());
  // For blocks of 6 and 10, offset becomes {0, 6} and owner is 0 for rows 0 to 5 and 1 for rows 6
  // to 15. The step adds blocks[k].Ni before k moves on; the other order would add the size of the
  // next block.
  for (unsigned k = 0, at = 0; k < blocks.size(); at += blocks[k].Ni, ++k) {
    offset[k] = at;
    for (unsigned i = 0; i < blocks[k].Ni; ++i) owner[at + i] = static_cast<int>(k);
  }
  for (unsigned i = 0; i < size; ++i)
    for (unsigned j = 0; j < size; ++j) {
      double re = 0, im = 0;
      if (owner[i] == owner[j]) {
        const MatrixType& b = blocks[owner[i]];
        re = Re(b, i - offset[owner[i]], j - offset[owner[i]]);
        im = Im(b, i - offset[owner[i]], j - offset[owner[i]]);
      }
      // The comparison is exact, so the blocks must arrive without rounding and the rest must be
      // true zeros.
      EXPECT_EQ(Re(M, i, j), re) << i << " " << j;
      EXPECT_EQ(Im(M, i, j), im) << i << " " << j;
    }
}

}  // namespace

TEST(BlockRotationMatrices, ShellsBySizeAndByName) {
  for (bool spin : {true, false}) {
    Held p(YToZMatrix(6, spin)), d(YToZMatrix(10, spin));
    Held bySize(LargeRotationMatrix(std::vector<int>{6, 10}, YToZMatrix, spin));
    // Sizes and names count spin states even when spin is false: 6 and 10 then give blocks of 3
    // and 5, 8 rows in all.
    Held byName(LargeRotationMatrix(std::vector<std::string>{"2p", "3d"}, YToZMatrix, spin));
    EXPECT_EQ(bySize.M.Ni, spin ? 16u : 8u);
    EXPECT_TRUE(bySize.M.IsComplex);
    ExpectBlocks(bySize.M, {p.M, d.M});
    ExpectBlocks(byName.M, {p.M, d.M});
  }
  Held s(YToJJzMatrix(2)), f(YToJJzMatrix(14));
  // The larger shell is named first, which shows that blocks follow the list and are not sorted by
  // size.
  Held jjz(LargeRotationMatrix(std::vector<std::string>{"4f", "5s"}, YToJJzMatrix, true));
  EXPECT_FALSE(jjz.M.IsComplex);
  ExpectBlocks(jjz.M, {f.M, s.M});
}

TEST(BlockRotationMatrices, RefusedShellsTakeNoPlace) {
  Held d(YToKMatrix(10, true)), J(YToJJzMatrix(10));
  MatrixType M;
  EXPECT_EQ(CapturedStdout([&] {
              M = LargeRotationMatrix(std::vector<int>{10, 18}, YToKMatrix, true);
            }),
            "YToKMatrix not yet implemented for an atomic shell of multiplicity 18, sorry!\n");
  Held dOnly(M);
  ExpectBlocks(dOnly.M, {d.M});

  // A j shell has 4 states, a name of no kind -1.
  const std::string text = CapturedStdout([&] {
    // The refused names stand before the good one, so the 3d block must move up to row 0.
    M = LargeRotationMatrix(std::vector<std::string>{"2p3/2", "Fe", "3d"}, YToJJzMatrix, true);
  });
  Held jOnly(M);
  ExpectBlocks(jOnly.M, {J.M});
  EXPECT_NE(text.find("YToJJzMatrix only defined for multiplicity 2*(2*l+1), with integer l, not for "
                      "multiplicity 4!\n"),
            std::string::npos);
  EXPECT_NE(text.find("not for multiplicity -1!\n"), std::string::npos);

  struct Case {
    std::vector<int> sizes;
    SingleShellMatrixBuilder builder;
  };
  const Case nothing[] = {{{}, YToZMatrix}, {{18, 22}, YToKMatrix}, {{-2}, YToZMatrix}, {{3}, YToJJzMatrix}};
  for (const Case& c : nothing) {
    Held empty(Quietly([&] { return LargeRotationMatrix(c.sizes, c.builder, true); }));
    // The product is tested, so one zero dimension is enough to count as empty.
    EXPECT_EQ(empty.M.Ni * empty.M.Nj, 0u) << c.sizes.size();
  }
}
