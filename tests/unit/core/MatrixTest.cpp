// MatrixType storage: shapes, ownership, real/complex switching and the by-value constructors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "TestSupport.h"
#include "core/Matrix.h"

TEST(Matrix, EmptyAndIdentityShapes) {
  MatrixType m;
  m.Nj = 5;
  m.mu = 3;
  EXPECT_EQ(InitMatrix(&m), 0);  // 0 x 5: succeeds without storage
  EXPECT_STREQ(m.Name, "Matrix");
  EXPECT_EQ(m.mu, 0);
  EXPECT_EQ(m.Re, nullptr);
  FreeMatrix(&m);
  EXPECT_EQ(m.Nj, 5u);  // an empty matrix is left unchanged

  MatrixType id;
  id.Ni = 2;
  id.Nj = 3;
  ASSERT_EQ(InitIdentityMatrix(&id), 0);
  EXPECT_STREQ(id.Name, "I_Matrix");
  // Ones stand where the row and column index agree, also in a rectangular matrix, so the third
  // column stays zero.
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(id.Re[i][j], i == j ? 1.0 : 0.0);
  FreeMatrix(&id);

  MatrixType none;
  // Unlike InitMatrix, which accepts an empty shape, the identity refuses it.
  EXPECT_EQ(InitIdentityMatrix(&none), 1);  // 0 x 0
}

TEST(Matrix, RowsPointIntoOneBlockAndOversizeIsRefused) {
  double** rows = MatrixMalloc(3, 4);
  ASSERT_NE(rows, nullptr);
  // Rows lie one after another with a stride of the column count. Code that runs through all
  // elements from Re[0], as the Snapshot fixture does, depends on this.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rows[i], rows[0] + 4 * i);
  FreeMatrixRows(rows);
  EXPECT_EQ(MatrixCalloc(0, 4), nullptr);

  // 2^31 elements do not fit the signed element count: a clean failure, never a wrapped size.
  StdoutCapture capture;
  // 65536 * 32768 = 2^31 is one more than the largest 32-bit signed integer.
  EXPECT_EQ(MatrixCalloc(65536, 32768), nullptr);
  EXPECT_EQ(MatrixMalloc(-2, 3), nullptr);
  MatrixType big;
  big.Ni = 65536;
  big.Nj = 32768;
  EXPECT_EQ(InitMatrix(&big), 1);
  const std::string out = capture.Text();
  EXPECT_NE(out.find("MatrixCalloc Failed for pointers of matrix of size 65536 by 32768"), std::string::npos);
  EXPECT_NE(out.find("MatrixMalloc Failed for pointers of matrix of size -2 by 3"), std::string::npos);
  EXPECT_NE(out.find("MatrixCalloc failed in InitMatrix"), std::string::npos);
  FreeMatrix(&big);  // nothing is held after a failed Init: harmless
}

TEST(Matrix, FreeAndComplexSwitching) {
  MatrixType m;
  m.Ni = m.Nj = 2;
  m.IsComplex = 1;
  ASSERT_EQ(InitMatrix(&m), 0);
  double** im = m.Im;
  EXPECT_EQ(MakeRealMatrixComplex(&m), 0);  // already complex: nothing allocated
  EXPECT_EQ(m.Im, im);
  FreeMatrix(&m);
  // Releasing clears the sizes but keeps IsComplex, so the calls below meet a record that claims
  // to be complex and has no storage.
  EXPECT_EQ(m.Ni, 0u);
  EXPECT_EQ(m.Nj, 0u);
  EXPECT_EQ(m.IsComplex, 1);
  FreeMatrix(&m);             // twice: harmless
  MakeComplexMatrixReal(&m);  // on a freed complex record: no second release
  EXPECT_EQ(m.IsComplex, 0);

  MatrixType empty;
  // Without elements there is nothing to extend: the call fails and the flag must stay real.
  EXPECT_EQ(MakeRealMatrixComplex(&empty), 1);
  EXPECT_EQ(empty.IsComplex, 0);

  MatrixType r = zeroMatrix(2, 3);
  r.Re[1][2] = 5;
  // The new imaginary part starts at zero and the real part survives the switch in both
  // directions.
  ASSERT_EQ(MakeRealMatrixComplex(&r), 0);
  EXPECT_EQ(r.Im[1][2], 0.0);
  EXPECT_EQ(r.Re[1][2], 5.0);
  EXPECT_EQ(MakeComplexMatrixReal(&r), 0);
  EXPECT_EQ(r.IsComplex, 0);
  EXPECT_EQ(r.Re[1][2], 5.0);
  FreeMatrix(&r);
}

TEST(Matrix, CopyIsDeepAndCarriesNoScalars) {
  MatrixType src = zeroMatrix(2, 2, true);
  std::strcpy(src.Name, "H0");
  src.ConstantPart = 3;
  src.Weight = 2;
  src.mu = 5;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      // The real parts 1, 3, 2, 4 all differ and the imaginary part is antisymmetric, so a
      // transposed copy would be noticed.
      src.Re[i][j] = 1 + i + 2 * j;
      src.Im[i][j] = -(i - j);
    }
  MatrixType dst;
  // Values unlike those of src tell three outcomes apart: ConstantPart and Weight of the target
  // stay, mu is reset to 0, and only the name comes from the source.
  dst.ConstantPart = 7;
  dst.Weight = 0.5;
  ASSERT_EQ(MatrixCopy(&dst, src), 0);
  EXPECT_STREQ(dst.Name, "H0");
  EXPECT_EQ(dst.mu, 0);
  EXPECT_EQ(dst.ConstantPart, 7);
  EXPECT_EQ(dst.Weight, 0.5);
  EXPECT_NE(dst.Re[0], src.Re[0]);
  // Changing the source after the copy shows up in dst if any storage is shared.
  src.Re[1][1] = 100;
  src.Im[0][1] = 100;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      EXPECT_EQ(dst.Re[i][j], 1 + i + 2 * j);
      EXPECT_EQ(dst.Im[i][j], -(i - j));
    }
  FreeMatrix(&src);
  FreeMatrix(&dst);
}

TEST(Matrix, ByValueConstructors) {
  struct Case {
    int n;
    double re, im;
    uint32_t size;
    int complex;
  } cases[] = {{3, 2.0, 0.0, 3, 0},
               {3, 2.0, 1.0, 3, 1},
               {0, 2.0, 0.0, 0, 0},
               {2, 1.0, NAN, 2, 1},
               {-4, 1.0, 0.0, 0, 0}};
  // A nonzero im makes the matrix complex, and NaN counts as nonzero. A negative order gives 0 x
  // 0.
  for (const Case& c : cases) {
    MatrixType m = ExpandNumberToMatrix(c.n, c.re, c.im);
    EXPECT_STREQ(m.Name, "Matrix");
    EXPECT_EQ(m.Ni, c.size);
    EXPECT_EQ(m.Nj, c.size);
    EXPECT_EQ(m.IsComplex, c.complex);
    for (uint32_t i = 0; i < m.Ni; ++i)
      for (uint32_t j = 0; j < m.Nj; ++j) {
        EXPECT_EQ(m.Re[i][j], i == j ? c.re : 0.0);
        if (c.complex) {
          // Zero exactly off the diagonal. The form also works for NaN, since NaN == 0.0 is false.
          EXPECT_EQ(m.Im[i][j] == 0.0, i != j);
          if (i == j) {
            EXPECT_EQ(std::isnan(m.Im[i][j]), std::isnan(c.im));
          }
        }
      }
    FreeMatrix(&m);
  }

  EXPECT_TRUE(isNullMatrix(nullMatrix()));
  EXPECT_EQ(nullMatrix().Ni, 1u);
  MatrixType one = identityMatrix(1);
  EXPECT_FALSE(isNullMatrix(one));
  EXPECT_EQ(one.Re[0][0], 1.0);
  FreeMatrix(&one);
  // A negative size gives the null matrix here, whereas ExpandNumberToMatrix gives an empty one.
  MatrixType bad = identityMatrix(-1, 3);
  EXPECT_TRUE(isNullMatrix(bad));
  FreeMatrix(&bad);
}
