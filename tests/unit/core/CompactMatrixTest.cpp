// CompactMatrixType: defaults, the ownership flag, the Hermiticity border, row removal,
// chopping and the conversions to and from MatrixType.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cmath>
#include <cstring>
#include <string>

#include "TestSupport.h"
#include "core/CompactMatrix.h"
#include "core/CompactMatrixElementwise.h"

namespace {

double* Values(const CompactMatrixType& m) {
  return static_cast<double*>(m.Data);
}

// A square matrix filled from a list of values (pairs when complex).
CompactMatrixType Square(unsigned n, bool complex, std::initializer_list<double> values) {
  CompactMatrixType m;
  m.Ni = m.Nj = n;
  m.IsComplex = complex;
  EXPECT_EQ(InitCompactMatrix(&m), 0);
  std::copy(values.begin(), values.end(), Values(m));
  return m;
}

}  // namespace

TEST(CompactMatrix, InitDefaultsAndZeroedStorage) {
  CompactMatrixType m;
  m.Ni = 2;
  m.Nj = 3;
  m.IsComplex = 1;
  m.Weight = 9;
  m.NotOwned = true;
  ASSERT_EQ(InitCompactMatrix(&m), 0);
  EXPECT_STREQ(m.Name, "Matrix");
  EXPECT_EQ(m.ConstantPart, 0);
  EXPECT_EQ(m.Weight, 1.0);
  EXPECT_EQ(m.mu, 0);
  EXPECT_FALSE(m.NotOwned);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(Values(m)[k], 0.0);
  FreeCompactMatrix(&m);
  FreeCompactMatrix(&m);  // twice: harmless

  CompactMatrixType id = CompactidentityMatrix(2, 3);
  EXPECT_STREQ(id.Name, "I_Matrix");
  const double expect[] = {1, 0, 0, 0, 1, 0};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(Values(id)[k], expect[k]);
  FreeCompactMatrix(&id);

  CompactMatrixType null = CompactnullMatrix();
  EXPECT_TRUE(isNullMatrix(null));
  EXPECT_NE(null.Name, nullptr);  // the compact null matrix owns its name buffer
  FreeCompactMatrix(&null);

  // 2^32 elements would wrap a 32-bit count into a tiny block: refused instead.
  CompactMatrixType big;
  big.Ni = big.Nj = 65536;
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(InitCompactMatrix(&big), 1); }),
            "Malloc failed in InitCompactMatrix for real allocation");
  FreeCompactMatrix(&big);
  CompactMatrixType bigByValue = CompactzeroMatrix(65536, 65536);
  EXPECT_TRUE(isNullMatrix(bigByValue));
  FreeCompactMatrix(&bigByValue);
}

// Complex storage reaches a column of the solvers' column-major view (Nj elements) past the
// elements, also after every operation that allocates the data again: the complex solvers read up
// to a column beyond the end of what they are given, which faulted when the allocation ended at
// an unmapped page.
TEST(CompactMatrix, ComplexStorageKeepsAColumnOfSlack) {
  auto hasSlack = [](const CompactMatrixType& m) {
    return malloc_usable_size(m.Data) >= (size_t(m.Ni) * m.Nj + m.Nj) * 2 * sizeof(double);
  };
  for (unsigned n : {1u, 7u, 252u}) {
    CompactMatrixType m;
    m.Ni = m.Nj = n;
    m.IsComplex = 1;
    ASSERT_EQ(InitCompactMatrix(&m), 0);
    EXPECT_TRUE(hasSlack(m)) << n << " initialised";
    ASSERT_EQ(ResizeCompactMatrix(&m, n + 1, n + 2), 0);
    EXPECT_TRUE(hasSlack(m)) << n << " resized";
    ASSERT_EQ(CompactMatrixRemoveRow(&m, 0), 0);
    EXPECT_TRUE(hasSlack(m)) << n << " row removed";
    ASSERT_EQ(CompactMatrixTranspose(&m), 0);
    EXPECT_TRUE(hasSlack(m)) << n << " transposed";
    FreeCompactMatrix(&m);
    CompactMatrixType r;
    r.Ni = n;
    r.Nj = n + 3;
    r.IsComplex = 0;
    ASSERT_EQ(InitCompactMatrix(&r), 0);
    ASSERT_EQ(MakeCompactRealMatrixComplex(&r), 0);
    EXPECT_TRUE(hasSlack(r)) << n << " made complex";
    FreeCompactMatrix(&r);
  }
}

TEST(CompactMatrix, NotOwnedStorageIsNeverReleased) {
  // The storage of a script-held matrix: a record that only borrows it.
  CompactMatrixType owner = Square(2, false, {1, 2, 3, 4});
  CompactMatrixType* borrowed = new CompactMatrixType(owner);
  borrowed->NotOwned = true;
  FreeCompactMatrix(borrowed);
  FreeCompactMatrixIncludingPointer(borrowed);  // nothing at all: the record survives as well
  EXPECT_EQ(borrowed->Name, owner.Name);
  EXPECT_EQ(borrowed->Data, owner.Data);
  EXPECT_STREQ(owner.Name, "Matrix");
  EXPECT_EQ(Values(owner)[3], 4.0);

  // A copy of a borrowed matrix owns its own storage.
  CompactMatrixType copy;
  ASSERT_EQ(CompactMatrixCopy(*borrowed, &copy), 0);
  EXPECT_FALSE(copy.NotOwned);
  EXPECT_NE(copy.Data, owner.Data);
  FreeCompactMatrix(&copy);
  delete borrowed;

  // An owned heap record goes entirely (checked for leaks by the sanitizer build).
  CompactMatrixType* heap = new CompactMatrixType;
  heap->Ni = heap->Nj = 3;
  ASSERT_EQ(InitCompactMatrix(heap), 0);
  FreeCompactMatrixIncludingPointer(heap);
  FreeCompactMatrix(&owner);
}

TEST(CompactMatrix, CopyCarriesScalarsAndName) {
  CompactMatrixType src = Square(2, true, {1, 2, 3, 4, 5, 6, 7, 8});
  std::strcpy(src.Name, "G(w)");
  src.ConstantPart = 2.0;
  src.Weight = 0.5;
  src.mu = 1.0;
  CompactMatrixType dst;
  ASSERT_EQ(CompactMatrixCopy(src, &dst), 0);
  EXPECT_STREQ(dst.Name, "G(w)");
  EXPECT_EQ(dst.ConstantPart, 2.0);
  EXPECT_EQ(dst.Weight, 0.5);
  EXPECT_EQ(dst.mu, 1.0);
  EXPECT_EQ(std::memcmp(dst.Data, src.Data, 8 * sizeof(double)), 0);
  FreeCompactMatrix(&src);
  FreeCompactMatrix(&dst);
}

TEST(CompactMatrix, HermiticityAtTheToleranceBorder) {
  const double t = 2.2250738585072014e-306;
  const double kEps = 2.220446049250313e-16;
  struct Case {
    const char* what;
    unsigned n;
    bool complex;
    std::initializer_list<double> values;
    double tol;
    int hermitian;
  } cases[] = {
      {"relative 1e-6 mismatch, tol 1e-9", 2, false, {1, 2, 2.000001, 1}, 1e-9, 0},
      {"relative 1e-6 mismatch, tol 1e-6", 2, false, {1, 2, 2.000001, 1}, 1e-6, 1},
      // |a - b| = 2, |a + b| = 4: equality at tol 0.5 passes, 2% less fails.
      {"exactly on the border", 2, false, {0, 3, 1, 0}, 0.5, 1},
      {"below the border", 2, false, {0, 3, 1, 0}, 0.49, 0},
      {"real diagonal is not tested", 1, false, {NAN}, 0, 1},
      {"conjugate pair", 2, true, {1, 0, 1, 2, 1, -2, 3, 0}, 0, 1},
      {"symmetric, not Hermitian", 2, true, {1, 0, 1, 2, 1, 2, 3, 0}, 0, 0},
      // Nothing but an imaginary part: no rounding of anything larger, at any scale.
      {"diagonal imaginary 1e-300", 1, true, {0, 1e-300}, 1e-6, 0},
      {"diagonal imaginary 0.45 t", 1, true, {5, 0.45 * t}, 0, 1},
      // Differences at the rounding level of the largest element are none; above it they
      // count, whatever the scale of the matrix.
      {"diagonal imaginary a few ulps of 5", 1, true, {5, -3 * 5 * kEps}, 0, 1},
      {"diagonal imaginary 1e-12 of 5", 1, true, {5, 5e-12}, 0, 0},
      {"diagonal imaginary a few ulps of 5e-200", 1, true, {5e-200, 3 * 5e-200 * kEps}, 0, 1},
      {"diagonal imaginary 1e-12 of 5e-200", 1, true, {5e-200, 5e-212}, 0, 0},
      {"diagonal imaginary a few ulps of 5e200", 2, true, {5e200, 3e184, 1, 2, 1, -2, 3, 0}, 0, 1},
      {"small pair at rounding of the diagonal", 2, false, {4, 1e-17, 3e-17, -2}, 2e-15, 1},
      {"small pair above rounding of the diagonal", 2, false, {4, 1e-12, 3e-12, -2}, 2e-15, 0},
      {"small complex pair at rounding", 2, true, {4, 0, 1e-17, 2e-17, 1e-17, 1e-17, -2, 0}, 2e-15, 1},
      // An infinite element sets no scale.
      {"pair beside an infinite element", 2, true, {INFINITY, 0, 1, 1e-3, 1, 0, 1, 0}, 2e-15, 0},
      {"empty", 0, false, {}, 0, 1},
  };
  for (const Case& c : cases) {
    CompactMatrixType m = Square(c.n, c.complex, c.values);
    EXPECT_EQ(QCompactMatrixHermitian(m, c.tol), c.hermitian) << c.what;
    FreeCompactMatrix(&m);
  }
  CompactMatrixType rect = CompactzeroMatrix(2, 3);
  EXPECT_EQ(QCompactMatrixHermitian(rect, 1), 0);
  FreeCompactMatrix(&rect);
}

TEST(CompactMatrix, HermitianPartOfAMatrix) {
  // [[1 + 2i, 3 + 4i], [5 - 6i, 7 + 8i]] has the Hermitian part [[1, 4 + 5i], [4 - 5i, 7]].
  CompactMatrixType c = Square(2, true, {1, 2, 3, 4, 5, -6, 7, 8});
  ASSERT_EQ(CompactMatrixMakeHermitian(&c), 0);
  const double want[] = {1, 0, 4, 5, 4, -5, 7, 0};
  EXPECT_EQ(std::memcmp(Values(c), want, sizeof want), 0);
  EXPECT_EQ(c.IsComplex, 1);
  CompactMatrixType r = Square(2, false, {1, 2, 4, 3});
  ASSERT_EQ(CompactMatrixMakeHermitian(&r), 0);
  const double symmetric[] = {1, 3, 3, 3};
  EXPECT_EQ(std::memcmp(Values(r), symmetric, sizeof symmetric), 0);
  // Mirrored values near the largest double have a finite mean.
  CompactMatrixType big = Square(2, false, {0, 1.7e308, 1.7e308, 0});
  ASSERT_EQ(CompactMatrixMakeHermitian(&big), 0);
  EXPECT_EQ(Values(big)[1], 1.7e308);
  CompactMatrixType rect = CompactzeroMatrix(2, 3);
  EXPECT_EQ(CompactMatrixMakeHermitian(&rect), 1);
  for (auto* m : {&c, &r, &big, &rect}) FreeCompactMatrix(m);
}

TEST(CompactMatrix, ChopSwitchingAndConjugate) {
  CompactMatrixType m = Square(1, true, {1, 1e-14});
  EXPECT_EQ(CompactMatrixChop(&m, 1e-12), 0);
  EXPECT_EQ(m.IsComplex, 0);
  EXPECT_EQ(Values(m)[0], 1.0);
  FreeCompactMatrix(&m);

  CompactMatrixType r = Square(2, false, {1e-13, -2, NAN, -1e-13});
  CompactMatrixChop(&r, 1e-12);
  EXPECT_EQ(Values(r)[0], 0.0);
  EXPECT_EQ(Values(r)[1], -2.0);
  EXPECT_TRUE(std::isnan(Values(r)[2]));
  EXPECT_EQ(Values(r)[3], 0.0);
  FreeCompactMatrix(&r);

  CompactMatrixType s = Square(2, false, {1, 2, 3, 4});
  ASSERT_EQ(MakeCompactRealMatrixComplex(&s), 0);
  const double complexForm[] = {1, 0, 2, 0, 3, 0, 4, 0};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(Values(s)[k], complexForm[k]);
  Values(s)[3] = 5;
  CompactMatrixConjugate(&s);
  EXPECT_EQ(Values(s)[3], -5.0);
  ASSERT_EQ(MakeCompactComplexMatrixReal(&s), 0);
  const double realForm[] = {1, 2, 3, 4};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(Values(s)[k], realForm[k]);
  FreeCompactMatrix(&s);
}

TEST(CompactMatrix, RemoveRowAndResize) {
  CompactMatrixType m;
  m.Ni = 3;
  m.Nj = 2;
  m.IsComplex = 1;
  ASSERT_EQ(InitCompactMatrix(&m), 0);
  for (int k = 0; k < 12; ++k) Values(m)[k] = k;
  ASSERT_EQ(CompactMatrixRemoveRow(&m, 0), 0);
  EXPECT_EQ(m.Ni, 2u);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(Values(m)[k], k + 4);
  EXPECT_EQ(
      CapturedStdout([&] { EXPECT_EQ(CompactMatrixRemoveRow(&m, 2), 1); }),
      "Error in CompactMatrixRemoveRow, tried to remove row 2, but there are only 2 rows (counting starts "
      "at zero)\n");
  ASSERT_EQ(CompactMatrixRemoveRow(&m, 1), 0);
  ASSERT_EQ(CompactMatrixRemoveRow(&m, 0), 0);  // down to no rows at all
  EXPECT_TRUE(isNullMatrix(m));

  ASSERT_EQ(ResizeCompactMatrix(&m, 2, 2), 0);
  SetCompactMatrixToZero(&m);
  Values(m)[7] = 3;
  ASSERT_EQ(ResizeCompactMatrix(&m, 3, 3), 0);
  EXPECT_EQ(Values(m)[7], 3.0);  // contents kept, not rearranged
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(ResizeCompactMatrix(&m, 65536, 65536), 1); }),
            "Realloc failed in ResizeCompactMatrix for complex allocation");
  EXPECT_EQ(m.Ni, 3u);
  EXPECT_EQ(Values(m)[7], 3.0);
  FreeCompactMatrix(&m);
}

TEST(CompactMatrix, ExpandNumber) {
  CompactMatrixType real = ExpandNumberToCompactMatrix(2, 1.0, 0.0);
  EXPECT_EQ(real.IsComplex, 0);
  const double r[] = {1, 0, 0, 1};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(Values(real)[k], r[k]);
  CompactMatrixType cplx = ExpandNumberToCompactMatrix(2, 1.0, 2.0);
  EXPECT_EQ(cplx.IsComplex, 1);
  const double c[] = {1, 2, 0, 0, 0, 0, 1, 2};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(Values(cplx)[k], c[k]);
  CompactMatrixType negative = ExpandNumberToCompactMatrix(-3, 1.0, 0.0);
  EXPECT_TRUE(isNullMatrix(negative));
  for (CompactMatrixType* m : {&real, &cplx, &negative}) FreeCompactMatrix(m);
}

TEST(CompactMatrix, ConversionsBothWays) {
  // Interleaving: real block [[1, 2]] and imaginary block [[3, 4]] give 1, 3, 2, 4.
  MatrixType row = zeroMatrix(1, 2, true);
  std::strcpy(row.Name, "row");
  row.Re[0][0] = 1;
  row.Re[0][1] = 2;
  row.Im[0][0] = 3;
  row.Im[0][1] = 4;
  row.ConstantPart = 8;
  CompactMatrixType c;
  ASSERT_EQ(MatrixCopyToCompact(&c, row), 0);
  const double expect[] = {1, 3, 2, 4};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(Values(c)[k], expect[k]);
  EXPECT_STREQ(c.Name, "row");
  EXPECT_EQ(c.ConstantPart, 0);  // the defaults, not the source's scalars
  EXPECT_EQ(c.Weight, 1.0);
  FreeCompactMatrix(&c);
  FreeMatrix(&row);

  // Round trips of real and complex rectangular matrices keep every element, the name and the kind.
  for (int complex = 0; complex < 2; ++complex) {
    MatrixType m = zeroMatrix(3, 4, complex);
    std::strcpy(m.Name, complex ? "complex" : "real");
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 4; ++j) {
        m.Re[i][j] = 10 * i + j + 0.5;
        if (complex) m.Im[i][j] = -(i + 1) * (j - 1.5);
      }
    CompactMatrixType mid;
    ASSERT_EQ(MatrixCopyToCompact(&mid, m), 0);
    EXPECT_EQ(mid.IsComplex, complex);
    MatrixType back;
    ASSERT_EQ(CompactMatrixCopyToMatrix(&back, mid), 0);
    EXPECT_STREQ(back.Name, m.Name);
    EXPECT_EQ(back.mu, 0);
    ASSERT_EQ(back.Ni, 3u);
    ASSERT_EQ(back.Nj, 4u);
    EXPECT_EQ(back.IsComplex, complex);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(back.Re[i][j], m.Re[i][j]);
        if (complex) {
          EXPECT_EQ(back.Im[i][j], m.Im[i][j]);
        }
        const double* e = Values(mid) + (complex ? 2 : 1) * (4 * i + j);  // row-major place
        EXPECT_EQ(e[0], m.Re[i][j]);
      }
    FreeMatrix(&m);
    FreeMatrix(&back);
    FreeCompactMatrix(&mid);
  }

  // Empty matrices convert to empty matrices.
  CompactMatrixType empty = CompactzeroMatrix(0, 3);
  MatrixType emptyDense;
  ASSERT_EQ(CompactMatrixCopyToMatrix(&emptyDense, empty), 0);
  EXPECT_TRUE(isNullMatrix(emptyDense));
  FreeCompactMatrix(&empty);
}
