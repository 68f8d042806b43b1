// The permutation matrix between two orders of a shell list: its blocks, P P^T = 1, P x as the
// reordered vector (also for repeated shells), and its refusals.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "angular/OrbitalNames.h"
#include "angular/OrbitalPermutationMatrix.h"
#include "core/MatrixProducts.h"

namespace {

using Names = std::vector<std::string>;

// P is the identity in rows r0 .. r0 + n - 1 and columns c0 .. c0 + n - 1 of the given blocks, and
// zero everywhere else.
struct Block {
  unsigned r0, c0, n;
};
void ExpectBlocks(const MatrixType& P, unsigned size, std::initializer_list<Block> blocks) {
  ASSERT_EQ(P.Ni, size);
  ASSERT_EQ(P.Nj, size);
  EXPECT_EQ(P.IsComplex, 0);
  for (unsigned i = 0; i < size; ++i)
    for (unsigned j = 0; j < size; ++j) {
      double expect = 0;
      for (const Block& b : blocks)
        if (i >= b.r0 && i < b.r0 + b.n && j - b.c0 == i - b.r0 && j >= b.c0) expect = 1;
      EXPECT_EQ(P.Re[i][j], expect) << i << " " << j;
    }
}

// The vector whose entries name their shell (by its position in the list) and state:
// 100 (position + 1) + state.
std::vector<double> Labels(const Names& shells, const std::vector<int>& positions, bool withSpin) {
  std::vector<double> x;
  for (size_t s = 0; s < shells.size(); ++s) {
    const int n = orbToMultiplicity(shells[s], true) / (withSpin ? 1 : 2);
    for (int k = 0; k < n; ++k) x.push_back(100.0 * (positions[s] + 1) + k);
  }
  return x;
}

}  // namespace

TEST(OrbitalPermutationMatrix, ExchangesTwoShells) {
  MatrixType P = orbitalPermutationMatrix({"2p", "3d"}, {"3d", "2p"});
  ExpectBlocks(P, 16, {{0, 6, 10}, {10, 0, 6}});
  FreeMatrix(&P);
  P = orbitalPermutationMatrix({"2p", "3d"}, {"3d", "2p"}, false);
  ExpectBlocks(P, 8, {{0, 3, 5}, {5, 0, 3}});
  FreeMatrix(&P);
  P = orbitalPermutationMatrix({"2p", "3d"}, {"2p", "3d"});
  ExpectBlocks(P, 16, {{0, 0, 16}});
  FreeMatrix(&P);
}

TEST(OrbitalPermutationMatrix, IsOrthogonalAndReordersVectors) {
  struct Case {
    Names oldList, newList;
    // For each shell of the new list the position of its states in the old list.
    std::vector<int> from;
  };
  const Case cases[] = {
      {{"1s", "2p", "3d", "4f", "2p1/2", "6a"}, {"4f", "6a", "1s", "2p1/2", "3d", "2p"}, {3, 5, 0, 4, 2, 1}},
      // The k-th 3d of the new list is the k-th 3d of the old one.
      {{"3d", "2p", "3d", "4s"}, {"4s", "3d", "3d", "2p"}, {3, 0, 2, 1}},
      {{"5h11/2", "5h"}, {"5h", "5h11/2"}, {1, 0}},
      // A shell that the old list lacks renames the first old shell, one to one.
      {{"2p", "3d"}, {"3d", "4p"}, {1, 0}},
  };
  for (const Case& c : cases)
    for (bool withSpin : {true, false}) {
      SCOPED_TRACE(c.newList[0] + (withSpin ? " with spin" : " without spin"));
      MatrixType P = orbitalPermutationMatrix(c.oldList, c.newList, withSpin);
      std::vector<int> oldPositions(c.oldList.size());
      for (size_t s = 0; s < oldPositions.size(); ++s) oldPositions[s] = static_cast<int>(s);
      std::vector<double> x = Labels(c.oldList, oldPositions, withSpin);
      ASSERT_EQ(P.Ni, x.size());
      ASSERT_EQ(P.Nj, x.size());
      // P P^T = 1.
      for (unsigned i = 0; i < P.Ni; ++i)
        for (unsigned k = 0; k < P.Ni; ++k) {
          double sum = 0;
          for (unsigned j = 0; j < P.Nj; ++j) sum += P.Re[i][j] * P.Re[k][j];
          EXPECT_EQ(sum, i == k ? 1.0 : 0.0);
        }
      // P x lists the states in the new order.
      std::vector<double> y(x.size());
      ASSERT_EQ(RealMatrixVector(P, x.data(), y.data()), 0);
      EXPECT_EQ(y, Labels(c.newList, c.from, withSpin));
      FreeMatrix(&P);
    }
}

TEST(OrbitalPermutationMatrix, RefusesWhatIsNoRearrangement) {
  struct Refusal {
    Names oldList, newList;
    const char* message;
  };
  const Refusal refusals[] = {
      // 4f cannot rename 2p, which has fewer states.
      {{"2p", "3d"},
       {"3d", "4f"},
       "Error in orbitalPermutationMatrix: The new list of orbitals is no rearrangement of the old one, "
       "\"4f\" is not matched.\n"},
      // The second 3d would land on 3d again: singular.
      {{"3d", "2p"},
       {"3d", "3d"},
       "Error in orbitalPermutationMatrix: The new list of orbitals is no rearrangement of the old one, "
       "\"3d\" is not matched.\n"},
      {{"2p", "3d"}, {"3d"}, "Error: PermutationVector called with two vectors of different size.\n"},
      {{}, {}, ""},
      {{"3d", "Fe"},
       {"Fe", "3d"},
       "\nCould not interpret orbital \"Fe\" as either relativistic or non-relativistic atomic orbital, "
       "returning -1\n"},
  };
  for (const Refusal& r : refusals) {
    MatrixType P;
    EXPECT_EQ(CapturedStdout([&] { P = orbitalPermutationMatrix(r.oldList, r.newList); }), r.message);
    EXPECT_EQ(P.Ni, 1u);
    EXPECT_EQ(P.Nj, 0u);
  }
}
