// Rotation matrices between shell lists: reorderings, changes between the non-relativistic and
// the relativistic form, completed lists, and the refusals with their messages.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "angular/BasisChangeMatrices.h"
#include "angular/OrbitalRotationMatrix.h"

namespace {

using Names = std::vector<std::string>;

struct Held {
  MatrixType M;
  explicit Held(MatrixType m) : M(m) {}
  ~Held() { FreeMatrix(&M); }
};

// A dense real matrix built entry by entry for comparison.
struct Expected {
  // Elements lie row by row, (i, j) at a[i * cols + j]: in a 16 x 16 matrix (10, 0) is a[160].
  unsigned rows, cols;
  std::vector<double> a;
  // Everything starts at zero, so a case sets only its non-zero blocks. The rows of an unmatched
  // shell, such as rows 10 and 11 for 4s in the 12 x 10 case, need no entry.
  Expected(unsigned r, unsigned c) : rows(r), cols(c), a(r * c, 0.0) {}
  double& operator()(unsigned i, unsigned j) { return a[i * cols + j]; }
  // The block B (or its transpose) with its element (0, 0) at (r, c).
  Expected& Put(unsigned r, unsigned c, const MatrixType& B, bool transpose = false) {
    // Only the real part is read, and the indices are not checked, so the block must fit. With
    // transpose set, B(i, j) goes to (r + j, c + i) and the block takes B.Nj rows and B.Ni
    // columns.
    for (unsigned i = 0; i < B.Ni; ++i)
      for (unsigned j = 0; j < B.Nj; ++j)
        (transpose ? (*this)(r + j, c + i) : (*this)(r + i, c + j)) = B.Re[i][j];
    // Returning the object lets a case chain its blocks in one expression. Blocks overwrite what
    // they cover and do not add to it.
    return *this;
  }
  Expected& Identity(unsigned r, unsigned c, unsigned n) {
    for (unsigned k = 0; k < n; ++k) (*this)(r + k, c + k) = 1.0;
    return *this;
  }
};

// The size assertions leave this function at once when they fail, which keeps the element loop
// from reading past the end of M.Re. The caller still goes on with its next case.
void ExpectMatrix(const MatrixType& M, const Expected& E, const std::string& what) {
  ASSERT_EQ(M.Ni, E.rows) << what;
  ASSERT_EQ(M.Nj, E.cols) << what;
  EXPECT_FALSE(M.IsComplex) << what;
  for (unsigned i = 0; i < E.rows; ++i)
    for (unsigned j = 0; j < E.cols; ++j)
      EXPECT_NEAR(M.Re[i][j], E.a[i * E.cols + j], 1e-15) << what << " " << i << " " << j;
}

std::string Joined(const Names& names) {
  std::string s;
  for (const std::string& n : names) s += n + " ";
  return s;
}

}  // namespace

TEST(OrbitalRotationMatrix, ReorderingsAndChangesOfForm) {
  // The argument is the number of states of the shell with spin: 6 for p, 10 for d, 14 for f. In
  // each of them the rows of the lower j come first.
  Held p(YToJJzMatrix(6)), d(YToJJzMatrix(10)), f(YToJJzMatrix(14));
  struct Case {
    Names from, to;
    // A function instead of a finished matrix, so that each expectation is built when its case
    // runs. The lambdas hold p, d and f by reference, which works because these are declared
    // before the table and outlive it.
    std::function<Expected()> expected;
  };
  // Rows follow the new list and columns the old one. In the first case 3d fills the new rows 0 to
  // 9 and the old columns 6 to 15, hence Identity(0, 6, 10); 2p fills rows 10 to 15 and columns 0
  // to 5, hence Identity(10, 0, 6).
  const Case cases[] = {
      {{"2p", "3d"}, {"3d", "2p"}, [] { return Expected(16, 16).Identity(0, 6, 10).Identity(10, 0, 6); }},
      {{"2p"}, {"2p1/2", "2p3/2"}, [&] { return Expected(6, 6).Put(0, 0, p.M); }},
      {{"2p1/2", "2p3/2"}, {"2p"}, [&] { return Expected(6, 6).Put(0, 0, p.M, true); }},
      // The rows of j = 3/2 first, as listed.
      {{"2p"},
       {"2p3/2", "2p1/2"},
       [&] {
         Expected E(6, 6);
         // p.M has j = 1/2 in rows 0 and 1 and j = 3/2 in rows 2 to 5. The shift by 2 modulo 6
         // gives new rows 0 to 3 the old rows 2 to 5, and new rows 4 and 5 the old rows 0 and 1.
         for (unsigned i = 0; i < 6; ++i)
           for (unsigned j = 0; j < 6; ++j) E(i, j) = p.M.Re[(i + 2) % 6][j];
         return E;
       }},
      // 4s has no counterpart in the old list: zero rows; and the other way zero columns.
      {{"3d"}, {"3d3/2", "3d5/2", "4s"}, [&] { return Expected(12, 10).Put(0, 0, d.M); }},
      {{"3d3/2", "3d5/2", "4s"}, {"3d"}, [&] { return Expected(10, 12).Put(0, 0, d.M, true); }},
      // The j shells of 2p apart in the old list are grouped first.
      {{"2p1/2", "3d", "2p3/2"},
       {"3d", "2p"},
       [&] {
         Expected E(16, 16);
         // In the old list 2p1/2 holds columns 0 and 1, 3d columns 2 to 11 and 2p3/2 columns 12 to
         // 15.
         E.Identity(0, 2, 10);
         // column[k] is the place in the old list of row k of p.M. The element is read as
         // Re[k][a], the transpose, because this case goes from the relativistic form back to 2p.
         const unsigned column[6] = {0, 1, 12, 13, 14, 15};
         for (unsigned a = 0; a < 6; ++a)
           for (unsigned k = 0; k < 6; ++k) E(10 + a, column[k]) = p.M.Re[k][a];
         return E;
       }},
      {{"4f5/2", "4f7/2", "1s"},
       {"1s", "4f7/2", "4f5/2"},
       [] { return Expected(16, 16).Identity(0, 14, 2).Identity(2, 6, 8).Identity(10, 0, 6); }},
      {{"4f", "2s"},
       {"2s1/2", "4f5/2", "4f7/2"},
       [&] { return Expected(16, 16).Identity(0, 14, 2).Put(2, 0, f.M); }},
  };
  for (const Case& c : cases) {
    const std::string what = Joined(c.from) + "-> " + Joined(c.to);
    Held R(Quietly([&] { return OrbitalRotationMatrix(c.from, c.to); }));
    ExpectMatrix(R.M, c.expected(), what);
  }
}

TEST(OrbitalRotationMatrix, Refusals) {
  struct Case {
    Names from, to;
    // Only the end of the output is compared, since a refusal may come after messages printed by
    // earlier steps.
    const char* ending;  // the last message printed
  };
  const Case cases[] = {
      {{"2p", "3d"},
       {"3d", "4s", "4p"},
       "Error: RotationMatrix failed to make a connection between old and new orbitals.\n"},
      {{"3d", "2p", "3d"},
       {"2p", "3d", "3d"},
       "Error: RotationMatrix called with identical entries in the list of old orbitals.\n"},
      {{"2p", "3d"},
       {"3d", "2p", "2p"},
       "Error: RotationMatrix called with identical entries in the list of new orbitals.\n"},
      // A renaming that puts two new shells on one old shell would be singular.
      {{"3d", "2p"}, {"4p", "3d"}, "Error in RotationMatrix: Permutation of orbitals failed.\n"},
      {{"2p1/2", "2p3/2"}, {"3d3/2", "2s"}, "Error in RotationMatrix: Permutation of orbitals failed.\n"},
      {{}, {}, "Error in RotationMatrix: Grouping of orbitals failed.\n"},
      {{"3d"}, {"Fe"}, "Error: RotationMatrix failed to make a connection between old and new orbitals.\n"},
  };
  for (const Case& c : cases) {
    MatrixType M;
    const std::string text = CapturedStdout([&] { M = OrbitalRotationMatrix(c.from, c.to); });
    EXPECT_TRUE(isNullMatrix(M)) << c.ending;
    EXPECT_EQ(M.Ni, 1u);
    EXPECT_EQ(M.Nj, 0u);
    const size_t n = std::strlen(c.ending);
    // The length is tested first: with a shorter text the unsigned difference text.size() - n
    // would wrap, and compare would throw instead of reporting a failed expectation.
    EXPECT_TRUE(text.size() >= n && text.compare(text.size() - n, n, c.ending) == 0) << text;
  }
  // The permutation itself says which shell has no counterpart.
  const std::string text = CapturedStdout([] { OrbitalRotationMatrix({"3d", "2p"}, {"4p", "3d"}); });
  EXPECT_NE(text.find("\"4p\" is not matched"), std::string::npos) << text;
}

TEST(OrbitalRotationMatrix, NonRelativisticToRelativisticBlocks) {
  Held p(YToJJzMatrix(6));
  Held full(NonRelToRelRotationMatrix({"2s", "2p"}, {"2s1/2", "2p1/2", "2p3/2"}));
  ExpectMatrix(full.M, Expected(8, 8).Identity(0, 0, 2).Put(2, 2, p.M), "2s 2p");
  // The order of the pair does not change the block.
  Held swapped(NonRelToRelRotationMatrix({"2p", "3d"}, {"2p3/2", "2p1/2", "3d"}));
  // Here p.M stays unchanged although 2p3/2 is listed before 2p1/2, whereas OrbitalRotationMatrix
  // above moves the rows to the listed order.
  ExpectMatrix(swapped.M, Expected(16, 16).Put(0, 0, p.M).Identity(6, 6, 10), "2p 3d");
  Held back(RelToNonRelRotationMatrix({"2p1/2", "2p3/2"}, {"2p"}));
  ExpectMatrix(back.M, Expected(6, 6).Put(0, 0, p.M, true), "transpose");
  // Compares the last two characters of the name, so the name must have at least two.
  EXPECT_STREQ(back.M.Name + std::strlen(back.M.Name) - 2, "^T");

  MatrixType M;
  // 2p has no partner in the new list. Its row and column are reported and dropped, which leaves
  // the 2 x 2 identity of 2s, whereas OrbitalRotationMatrix keeps zero rows or columns for such a
  // shell. The whole output is compared, so the order of the two warnings counts too.
  EXPECT_EQ(CapturedStdout([&] {
              M = NonRelToRelRotationMatrix({"2s", "2p"}, {"2s1/2"});
            }),
            "\nWarning: Row 2 of matrix is empty and will be ignored.\n"
            "\nWarning: Column 2 of matrix is empty and will be ignored.\n");
  // Held takes charge of this result before M is assigned again in the loop below.
  Held sOnly(M);
  ExpectMatrix(sOnly.M, Expected(2, 2).Identity(0, 0, 2), "2s alone");

  struct Case {
    Names nonRel, rel;
    const char* message;
  };
  // The refusals in turn: the second j shell is absent, the input is already relativistic, the
  // first partner is another shell, and the second partner is another shell (3p3/2 for 2p).
  const Case cases[] = {
      {{"2s", "2p"},
       {"2s1/2", "2p1/2"},
       "Error in NonRelToRelRotationMatrix: List of new orbitals is missing the second entry belonging to "
       "\"2p\".\n"},
      {{"2p3/2"},
       {"2p3/2"},
       "Error in NonRelToRelRotationMatrix: Encountered relativistic orbital \"2p3/2\" in list of "
       "non-relativistic "
       "orbitals.\n"},
      {{"2p"}, {"3d"}, "Error in NonRelToRelRotationMatrix: Could not connect \"2p\" with \"3d\".\n"},
      {{"2p"},
       {"2p1/2", "3p3/2"},
       "Error in NonRelToRelRotationMatrix: Could not connect \"2p\" with \"3p3/2\".\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CapturedStdout([&] { M = NonRelToRelRotationMatrix(c.nonRel, c.rel); }), c.message);
    EXPECT_TRUE(isNullMatrix(M));
    EXPECT_EQ(M.Nj, 0u);
  }
}
