// The tridiagonal solve against a direct LAPACK solve, and its refused inputs.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Lapack.h"
#include "radial/ThomasAlgorithm.h"

// Builds random tridiagonal systems, solves each both with ThomasAlgorithm and as a full matrix
// with LAPACK's dgesv, and requires the answers to agree within 1e-13. Two small systems with a
// known answer follow, and a second test matches refused inputs against their exact messages. The
// arguments are the sub-diagonal, the diagonal, the super-diagonal, the right-hand side and the
// output vector, in that order.
TEST(ThomasAlgorithm, AgreesWithADirectSolve) {
  std::mt19937 random(2024);
  std::uniform_real_distribution<double> entry(-1, 1);
  for (int n : {2, 3, 4, 7, 16, 40}) {
    for (int trial = 0; trial < 5; ++trial) {
      SCOPED_TRACE("n = " + std::to_string(n) + ", trial " + std::to_string(trial));
      std::vector<double> a(n - 1), b(n), c(n - 1), r(n);
      for (double& v : a) v = entry(random);
      for (double& v : c) v = entry(random);
      for (double& v : r) v = entry(random);
      // Diagonally dominant, of either sign: no pivoting needed.
      for (double& v : b) v = (entry(random) < 0 ? -1 : 1) * (2.5 + entry(random));
      // dgesv overwrites both the matrix and the right-hand side, so it gets a dense copy and a
      // copy of r. Row i, column j sits at i + j * n: for n = 3, a[0] lands on index 1 and c[0] on
      // index 3.
      std::vector<double> dense(n * n, 0.0), solution = r;  // column-major
      for (int i = 0; i < n; ++i) {
        dense[i + i * n] = b[i];
        if (i > 0) dense[i + (i - 1) * n] = a[i - 1];
        if (i + 1 < n) dense[i + (i + 1) * n] = c[i];
      }
      std::vector<int> pivots(n);
      int one = 1, info = -1;
      dgesv_(&n, &one, dense.data(), &n, pivots.data(), solution.data(), &n, &info);
      ASSERT_EQ(info, 0);
      // One stale element shows that the solver sets the size of the output itself.
      std::vector<double> out = {99};
      ThomasAlgorithm(a, b, c, r, out);
      ASSERT_EQ(out.size(), static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) EXPECT_NEAR(out[i], solution[i], 1e-13);
    }
  }
  // [[2, 1], [1, 2]] x = (3, 3) has x = (1, 1); longer a, c and r are read only as far as needed.
  std::vector<double> out;
  ThomasAlgorithm({1}, {2, 2}, {1}, {3, 3}, out);
  EXPECT_EQ(out, (std::vector<double>{1, 1}));
  ThomasAlgorithm({1, 7}, {2, 2}, {1, 7}, {3, 3, 7}, out);
  EXPECT_EQ(out, (std::vector<double>{1, 1}));
}

TEST(ThomasAlgorithm, RefusesTooFewRowsAndShortVectors) {
  struct Case {
    const char* what;
    std::vector<double> a, b, c, r;
    const char* message;
  };
  // The row count follows the diagonal: in the last case r has 2 entries, yet the message speaks
  // of 3 rows.
  const Case cases[] = {
      {"one row", {}, {2}, {}, {1}, "tridiagonal system: needs at least 2 rows, got 1"},
      {"no rows", {}, {}, {}, {}, "tridiagonal system: needs at least 2 rows, got 0"},
      {"short sub-diagonal",
       {1},
       {2, 2, 2},
       {1, 1},
       {1, 1, 1},
       "tridiagonal system of 3 rows: the sub-diagonal needs 2 entries, got 1"},
      {"short super-diagonal",
       {1, 1},
       {2, 2, 2},
       {},
       {1, 1, 1},
       "tridiagonal system of 3 rows: the super-diagonal needs 2 entries, got 0"},
      {"short right-hand side",
       {1, 1},
       {2, 2, 2},
       {1, 1},
       {1, 1},
       "tridiagonal system of 3 rows: the right-hand side needs 3 entries, got 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> out = {5, 6};
    try {
      ThomasAlgorithm(c.a, c.b, c.c, c.r, out);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // A refused call leaves the previous output in place.
    EXPECT_EQ(out, (std::vector<double>{5, 6}));
  }
}
