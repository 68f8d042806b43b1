// Single-shell basis changes: Z = U Y and K = Q U Y against the harmonics themselves, unitarity
// and consistency of the whole family, J(l) against Clebsch-Gordan coefficients from 3j symbols,
// the spin-orbit and angular-momentum operators carried into the j-jz basis, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "../builders/BuilderTestUtil.h"
#include "TestSupport.h"
#include "angular/BasisChangeMatrices.h"
#include "angular/CubicHarmonics.h"
#include "angular/SphericalHarmonics.h"
#include "angular/TesseralHarmonics.h"
#include "builders/OrbitalOperators.h"
#include "builders/SpinOperators.h"
#include "builders/TotalAngularMomentum.h"
#include "core/AngularCoefficients.h"
#include "operator/NormalOrder.h"
#include "operator/OperatorRotation.h"

namespace {

using C = std::complex<double>;
using Member = int (*)(unsigned, CompactMatrixType*);

// Im is read only when IsComplex is set, so a real matrix needs no Im rows. This overload and the
// one for CompactMatrixType let the templates below take either storage, even one of each in a
// single call.
C At(const MatrixType& M, unsigned i, unsigned j) {
  return C(M.Re[i][j], M.IsComplex ? M.Im[i][j] : 0.0);
}
C At(const CompactMatrixType& M, unsigned i, unsigned j) {
  const double* d = static_cast<const double*>(M.Data);
  // Data is row-major, and a complex matrix interleaves real and imaginary parts. With Nj = 3,
  // element (1, 2) has k = 5 and is read from d[5] when real, from d[10] and d[11] when complex.
  const size_t k = static_cast<size_t>(i) * M.Nj + j;
  return M.IsComplex ? C(d[2 * k], d[2 * k + 1]) : C(d[k], 0.0);
}

// max |(A B^dagger - 1)_ij| for square matrices of one size.
template <class A, class B>
double UnitarityDefect(const A& a, const B& b) {
  double worst = 0;
  for (unsigned i = 0; i < a.Ni; ++i)
    for (unsigned j = 0; j < a.Ni; ++j) {
      // Starting the diagonal sums at -1 subtracts the unit matrix, so s ends as the deviation
      // itself. Both row indices run to a.Ni, so b needs at least as many rows and columns as a.
      C s = i == j ? -1.0 : 0.0;
      for (unsigned k = 0; k < a.Nj; ++k) s += At(a, i, k) * std::conj(At(b, j, k));
      worst = std::max(worst, std::abs(s));
    }
  return worst;
}

// Largest |a_ij - b_ij|. A difference in shape is reported as a test failure, and the loops then
// stay within the smaller extents so that neither matrix is read past its end.
template <class A, class B>
double Distance(const A& a, const B& b) {
  EXPECT_EQ(a.Ni, b.Ni);
  EXPECT_EQ(a.Nj, b.Nj);
  double worst = 0;
  for (unsigned i = 0; i < std::min(a.Ni, b.Ni); ++i)
    for (unsigned j = 0; j < std::min(a.Nj, b.Nj); ++j)
      worst = std::max(worst, std::abs(At(a, i, j) - At(b, i, j)));
  return worst;
}

// A family member's matrix; the test fails when the member does.
struct Built {
  CompactMatrixType M;
  // A member that refuses its l returns 1 but still fills M with a zero matrix, as
  // FamilyRangesAndMessages checks, so the destructor has a matrix to free after a failed
  // expectation too.
  Built(Member member, unsigned l) { EXPECT_EQ(member(l, &M), 0) << "l = " << l; }
  ~Built() { FreeCompactMatrix(&M); }
};

// Takes over a matrix returned by one of the MatrixType builders and frees it at the end of the
// scope; the caller must not free the matrix it handed in as well.
struct Held {
  MatrixType M;
  explicit Held(MatrixType m) : M(m) {}
  ~Held() { FreeMatrix(&M); }
};

C Y(int l, int m, double theta, double phi) {
  return C(ReSphericalHarmonicY(l, m, theta, phi), ImSphericalHarmonicY(l, m, theta, phi));
}

// sum over m' of T[row][m' + l] Y(l, m') at a direction.
template <class T>
C Combination(const T& M, int l, int row, double theta, double phi) {
  C s = 0;
  // Column m + l belongs to Y(l, m): for l = 2, m = -2 ... 2 reads columns 0 ... 4.
  for (int m = -l; m <= l; ++m) s += At(M, row, m + l) * Y(l, m, theta, phi);
  return s;
}

std::vector<std::pair<double, double>> RandomDirections() {
  // The fixed seed gives the same directions in every run and at every call, so a failure can be
  // repeated.
  std::mt19937 engine(20261217);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<std::pair<double, double>> d;
  // cos(theta) = 1 - 2u is uniform in [-1, 1], which spreads the directions evenly over the sphere
  // instead of crowding them at the poles; u = 0.5 gives theta = pi / 2. The braces fix the
  // evaluation order, so theta takes the first draw and phi the second.
  for (int k = 0; k < 25; ++k) d.push_back({std::acos(1 - 2 * u(engine)), 2 * M_PI * u(engine)});
  return d;
}

// In a matrix named kAToB the columns belong to basis A and the rows to basis B. Successive
// changes are therefore multiplied right to left: Z to K is kYToK times kZToY.
const Member kYToZ = SphericalHarmonicYToZ, kZToY = SphericalHarmonicZToY, kYToK = SphericalHarmonicYToK,
             kKToY = SphericalHarmonicKToY, kZToK = SphericalHarmonicZToK, kKToZ = SphericalHarmonicKToZ,
             kYTojjz = SphericalHarmonicYTojjz, kjjzToY = SphericalHarmonicjjzToY,
             kZTojjz = SphericalHarmonicZTojjz, kjjzToZ = SphericalHarmonicjjzToZ,
             kKTojjz = SphericalHarmonicKTojjz, kjjzToK = SphericalHarmonicjjzToK;

}  // namespace

// Compares each row, as a function of direction, with the harmonic it should give; row r stands
// for m = r - l. The 25 directions outnumber the 13 coefficients a row has at l = 6, so a wrong
// coefficient shows up as a wrong function value.
TEST(BasisChangeMatrices, TesseralAndCubicRowsAreTheHarmonics) {
  for (int l = 0; l <= 6; ++l) {
    Built U(kYToZ, l), QU(kYToK, l), Q(kZToK, l);
    // The builder's size argument counts spin orbitals, but without added spin the matrix covers
    // the orbitals alone: l = 2 passes 10 and gets 5 rows, the same shape as U.
    Held UBig(YToZMatrix(4 * l + 2, false));
    for (auto [theta, phi] : RandomDirections())
      for (int row = 0; row <= 2 * l; ++row) {
        const double z = TesseralHarmonicZ(l, row - l, theta, phi),
                     k = CubicHarmonicK(l, row - l, theta, phi);
        EXPECT_NEAR(std::abs(Combination(U.M, l, row, theta, phi) - z), 0, 1e-12) << l << " " << row;
        EXPECT_NEAR(std::abs(Combination(UBig.M, l, row, theta, phi) - z), 0, 1e-12) << l << " " << row;
        EXPECT_NEAR(std::abs(Combination(QU.M, l, row, theta, phi) - k), 0, 1e-12) << l << " " << row;
        // Q acts on the tesseral harmonics directly, so it is checked here without going through
        // U.
        C viaZ = 0;
        for (int m = -l; m <= l; ++m) viaZ += At(Q.M, row, m + l) * TesseralHarmonicZ(l, m, theta, phi);
        EXPECT_NEAR(std::abs(viaZ - k), 0, 1e-12) << l << " " << row;
      }
    // YToKMatrix refuses shells above l = 3 (l = 4 is the multiplicity 18 in RefusedShellSizes),
    // while the family's kYToK reaches l = 6.
    if (l > 3) continue;
    Held QUBig(YToKMatrix(4 * l + 2, false));
    EXPECT_LT(Distance(QUBig.M, QU.M), 1e-15) << l;
  }
}

// Every member is unitary, each pair is mutually inverse, and a change through Y is the direct one.
TEST(BasisChangeMatrices, FamilyIsUnitaryAndConsistent) {
  for (unsigned l = 0; l <= 6; ++l) {
    // The j-jz members stop at l = 3, so from l = 4 on only the three pairs among Y, Z and K are
    // left.
    const std::vector<std::pair<Member, Member>> pairs =
        l <= 3 ? std::vector<std::pair<Member, Member>>{{kYToZ, kZToY},     {kYToK, kKToY},
                                                        {kZToK, kKToZ},     {kYTojjz, kjjzToY},
                                                        {kZTojjz, kjjzToZ}, {kKTojjz, kjjzToK}}
               : std::vector<std::pair<Member, Member>>{{kYToZ, kZToY}, {kYToK, kKToY}, {kZToK, kKToZ}};
    for (auto [there, back] : pairs) {
      Built A(there, l), B(back, l);
      // Only the matrix there is tested for unitarity. The matrix back is then shown to be its
      // adjoint, which makes it both unitary and the inverse.
      EXPECT_LT(UnitarityDefect(A.M, A.M), 1e-14) << l;
      // The way back is the adjoint.
      double worst = 0;
      for (unsigned i = 0; i < A.M.Ni; ++i)
        for (unsigned j = 0; j < A.M.Nj; ++j)
          worst = std::max(worst, std::abs(At(B.M, j, i) - std::conj(At(A.M, i, j))));
      EXPECT_LT(worst, 1e-15) << l;
    }
  }
  // Z -> K = (Y -> K)(Z -> Y), Z -> jjz = (Y -> jjz)(Z -> Y) with spin, K -> jjz likewise.
  for (unsigned l = 0; l <= 3; ++l) {
    Built ZToK(kZToK, l), YToK(kYToK, l), ZToY(kZToY, l), KToY(kKToY, l), YTojjz(kYTojjz, l),
        ZTojjz(kZTojjz, l), KTojjz(kKTojjz, l);
    const unsigned n = 2 * l + 1;
    for (unsigned i = 0; i < n; ++i)
      for (unsigned j = 0; j < n; ++j) {
        C s = 0;
        for (unsigned k = 0; k < n; ++k) s += At(YToK.M, i, k) * At(ZToY.M, k, j);
        EXPECT_NEAR(std::abs(s - At(ZToK.M, i, j)), 0, 1e-15);
      }
    for (unsigned i = 0; i < 2 * n; ++i)
      for (unsigned j = 0; j < 2 * n; ++j) {
        C z = 0, k = 0;
        // The Z to Y and K to Y matrices have no spin, while the j-jz ones have a column for each
        // spin orbital. Column j is orbital j / 2 with spin j % 2, and the sum must keep that
        // spin: for l = 1 and j = 3, c takes 1, 3, 5, which are orbitals 0, 1, 2 with spin up.
        for (unsigned c = j % 2; c < 2 * n; c += 2) {
          z += At(YTojjz.M, i, c) * At(ZToY.M, c / 2, j / 2);
          k += At(YTojjz.M, i, c) * At(KToY.M, c / 2, j / 2);
        }
        EXPECT_NEAR(std::abs(z - At(ZTojjz.M, i, j)), 0, 1e-15);
        EXPECT_NEAR(std::abs(k - At(KTojjz.M, i, j)), 0, 1e-15);
      }
  }
}

TEST(BasisChangeMatrices, MatrixTypeBuildersAreUnitaryWithAndWithoutSpin) {
  for (int l = 0; l <= 6; ++l) {
    const int n = 4 * l + 2;
    for (bool spin : {false, true}) {
      Held U(YToZMatrix(n, spin));
      // n counts spin orbitals: l = 2 gives n = 10, hence 10 rows with spin and 5 without.
      ASSERT_EQ(U.M.Ni, static_cast<unsigned>(spin ? n : n / 2));
      EXPECT_LT(UnitarityDefect(U.M, U.M), 1e-14);
      if (l > 3) continue;
      Held K(YToKMatrix(n, spin));
      ASSERT_EQ(K.M.Ni, U.M.Ni);
      EXPECT_LT(UnitarityDefect(K.M, K.M), 1e-14);
      if (!spin) continue;
      // U (x) 1: the spin states of one orbital never mix.
      for (unsigned i = 0; i < U.M.Ni; ++i)
        for (unsigned j = 0; j < U.M.Nj; ++j)
          if (i % 2 != j % 2) {
            EXPECT_EQ(At(U.M, i, j), C(0.0)) << i << " " << j;
          }
    }
    // This builder is exercised up to l = 6, beyond the l = 3 at which the family's j-jz members
    // stop. It always includes spin, so it is built once, outside the loop over spin.
    Held J(YToJJzMatrix(n));
    EXPECT_FALSE(J.M.IsComplex);
    EXPECT_LT(UnitarityDefect(J.M, J.M), 1e-14);
  }
}

// <l m, 1/2 ms | j jz> = (-1)^(l - 1/2 + jz) sqrt(2j + 1) (l 1/2 j; m ms -jz), doubled arguments.
TEST(BasisChangeMatrices, JJzEntriesAreClebschGordanCoefficients) {
  for (int l = 0; l <= 3; ++l) {
    Held J(YToJJzMatrix(4 * l + 2));
    Built Jt(kYTojjz, l);
    int row = 0;
    // Rows run through j = l - 1/2 first and then j = l + 1/2, each with jz rising. For l = 0 the
    // first j would be -1/2 and is skipped.
    for (int j2 : {2 * l - 1, 2 * l + 1}) {
      if (j2 < 0) continue;
      for (int jz2 = -j2; jz2 <= j2; jz2 += 2, ++row)
        for (int m = -l; m <= l; ++m)
          for (int s : {0, 1}) {
            // 2l - 1 + jz2 is even because jz2 is odd, so the division is exact. The phase is -1
            // in the row jz = -(l + 1/2), and -1 % 2 is -1 in C++, so the parity test below has to
            // compare with 0 and not with 1.
            const int ms2 = 2 * s - 1, phase = (2 * l - 1 + jz2) / 2;
            const double cg = (phase % 2 == 0 ? 1.0 : -1.0) * std::sqrt(j2 + 1.0) *
                              ThreeJSymbolHalf(2 * l, 2 * m, 1, ms2, j2, -jz2);
            // Each orbital has its down column before its up column: for l = 1, m = 0 with spin up
            // is column 3.
            const unsigned col = 2 * (m + l) + s;
            EXPECT_NEAR(J.M.Re[row][col], cg, 1e-14) << l << " " << row << " " << col;
            // The family's J~ negates the j = l - 1/2 rows.
            EXPECT_NEAR(At(Jt.M, row, col).real(), j2 < 2 * l ? -cg : cg, 1e-14);
          }
    }
    // The two multiplets have 2l and 2l + 2 rows, together the whole shell; a wrong row count
    // would have compared wrong rows above.
    EXPECT_EQ(row, 4 * l + 2);
  }
}

// The operators of a shell in the spin orbitals of Y (down 2k, up 2k + 1), carried to the j-jz
// states by YToJJzMatrix, are the j-jz builders' operators.
TEST(BasisChangeMatrices, RotatedAngularMomentaAreTheJJzOperators) {
  using Builder = int (*)(uint32_t, uint32_t, const uint16_t*, const uint16_t*, OperatorType*);
  // The positions matter: entry 0 also has its eigenvalues checked, entries 1 to 3 are given the
  // orbital count instead of l, and the loop below runs over exactly these 12 pairs.
  const Builder pairs[][2] = {
      {CreateOperatorldots, CreateOperatorldotsjjz}, {CreateOperatorSx, CreateOperatorSxjjz},
      {CreateOperatorSy, CreateOperatorSyjjz},       {CreateOperatorSz, CreateOperatorSzjjz},
      {CreateOperatorLx, CreateOperatorLxjjz},       {CreateOperatorLy, CreateOperatorLyjjz},
      {CreateOperatorLz, CreateOperatorLzjjz},       {CreateOperatorLplus, CreateOperatorLplusjjz},
      {CreateOperatorJx, CreateOperatorJxjjz},       {CreateOperatorJy, CreateOperatorJyjjz},
      {CreateOperatorJz, CreateOperatorJzjjz},       {CreateOperatorJmin, CreateOperatorJminjjz}};
  for (unsigned l = 0; l <= 3; ++l) {
    const unsigned n = 4 * l + 2;
    std::vector<uint16_t> up, dn, jmin, jplus;
    for (unsigned k = 0; k <= 2 * l; ++k) {
      dn.push_back(static_cast<uint16_t>(2 * k));
      up.push_back(static_cast<uint16_t>(2 * k + 1));
    }
    // Numbers the j-jz states in the row order of YToJJzMatrix, so that both operators speak of
    // the same states. For l = 1, jmin is {0, 1} and jplus is {2, 3, 4, 5}; for l = 0, jmin stays
    // empty.
    for (unsigned k = 0; k < n; ++k) (k < 2 * l ? jmin : jplus).push_back(static_cast<uint16_t>(k));
    Held J(YToJJzMatrix(static_cast<int>(n)));
    for (int p = 0; p < 12; ++p) {
      // The spin builders take the orbital count, the others l.
      const bool spin = p >= 1 && p <= 3;
      OperatorType onY{}, rotated{}, onJ{};
      ASSERT_EQ(pairs[p][0](n, spin ? 2 * l + 1 : l, up.data(), dn.data(), &onY), 0);
      ASSERT_EQ(pairs[p][1](n, l, jmin.data(), jplus.data(), &onJ), 0);
      ASSERT_EQ(RotateOperatorNormalOrder(&rotated, onY, J.M, QDetNotOrderedFcFaBcBa), 0);
      // Both operators are compared as dense one-particle matrices, so the order in which their
      // terms are stored does not matter.
      const builder_test::Dense a = builder_test::OneParticle(rotated, n),
                                b = builder_test::OneParticle(onJ, n);
      for (unsigned i = 0; i < n; ++i)
        for (unsigned k = 0; k < n; ++k) EXPECT_NEAR(std::abs(a(i, k) - b(i, k)), 0, 1e-12) << l << " " << p;
      if (p == 0)
        for (unsigned i = 0; i < n; ++i)
          for (unsigned k = 0; k < n; ++k) {
            // The value of l.s is (j(j + 1) - l(l + 1) - 3/4) / 2. For l = 1 this is -1 on the two
            // j = 1/2 states and 1/2 on the four j = 3/2 states, which sum to zero.
            const double level = i < 2 * l ? -(l + 1.0) / 2 : l / 2.0;
            EXPECT_NEAR(std::abs(a(i, k) - (i == k ? level : 0.0)), 0, 1e-12) << l << " " << i << " " << k;
          }
      FreeOperator(&onY);
      FreeOperator(&rotated);
      FreeOperator(&onJ);
    }
  }
}

// Compares s and p shells with entries written out by hand, which pins down signs and row order
// that a unitarity check alone would let pass.
TEST(BasisChangeMatrices, ShellEntries) {
  const double s = std::sqrt(0.5);
  Held one(YToZMatrix(2, false)), two(YToZMatrix(2, true)), p(YToZMatrix(6, false));
  ASSERT_EQ(one.M.Ni, 1u);
  EXPECT_EQ(At(one.M, 0, 0), C(1.0));
  ASSERT_EQ(two.M.Ni, 2u);
  EXPECT_LT(UnitarityDefect(two.M, two.M), 1e-15);
  EXPECT_EQ(At(two.M, 0, 1), C(0.0));
  // Z(1,-1) ~ y, Z(1,0) = z, Z(1,1) ~ x.
  const C rows[3][3] = {{C(0, s), 0, C(0, s)}, {0, 1, 0}, {s, 0, -s}};
  for (unsigned i = 0; i < 3; ++i)
    for (unsigned j = 0; j < 3; ++j) EXPECT_NEAR(std::abs(At(p.M, i, j) - rows[i][j]), 0, 1e-15);

  Held J(YToJJzMatrix(6));
  // The columns are m = -1, 0, 1, each down then up. A state with jz = -1/2 mixes only m = -1 up
  // (column 1) and m = 0 down (column 2), with squares 2/3 and 1/3; jz = -3/2 is purely m = -1
  // down.
  const double r[3][6] = {{0, -std::sqrt(2.0 / 3), std::sqrt(1.0 / 3), 0, 0, 0},
                          {1, 0, 0, 0, 0, 0},
                          {0, std::sqrt(1.0 / 3), std::sqrt(2.0 / 3), 0, 0, 0}};
  // Rows 0 and 1 are j = 1/2, rows 2 to 5 are j = 3/2, so these are (1/2, -1/2), (3/2, -3/2) and
  // (3/2, -1/2).
  const unsigned at[3] = {0, 2, 3};
  for (unsigned k = 0; k < 3; ++k)
    for (unsigned j = 0; j < 6; ++j) EXPECT_NEAR(J.M.Re[at[k]][j], r[k][j], 1e-15) << at[k] << " " << j;
  // The family's matrix has the opposite sign in the j = 1/2 rows, so row 0 is the negative of
  // r[0]. It is also stored as complex, unlike the builder's real one.
  Built Jt(kYTojjz, 1);
  EXPECT_NEAR(At(Jt.M, 0, 1).real(), std::sqrt(2.0 / 3), 1e-15);
  EXPECT_NEAR(At(Jt.M, 0, 2).real(), -std::sqrt(1.0 / 3), 1e-15);
  EXPECT_TRUE(Jt.M.IsComplex);
}

TEST(BasisChangeMatrices, RefusedShellSizes) {
  struct Case {
    SingleShellMatrixBuilder builder;
    int n;
    const char* message;
  };
  // Half the multiplicity must be a positive odd number 2l + 1: 8 gives 4 and 4 gives 2, both
  // even. 18 gives 9, a proper l = 4 shell, and is refused by YToKMatrix for its size alone, with
  // a message of its own.
  const Case cases[] = {
      {YToZMatrix, 8,
       "YToZMatrix only defined for multiplicity (2*l+1), with integer l, not for multiplicity 8!\n"},
      {YToZMatrix, 0,
       "YToZMatrix only defined for multiplicity (2*l+1), with integer l, not for multiplicity 0!\n"},
      {YToZMatrix, -2,
       "YToZMatrix only defined for multiplicity (2*l+1), with integer l, not for multiplicity -2!\n"},
      {YToKMatrix, 8,
       "YToKMatrix only defined for multiplicity (2*l+1), with integer l, not for multiplicity 8!\n"},
      {YToKMatrix, -6,
       "YToKMatrix only defined for multiplicity (2*l+1), with integer l, not for multiplicity -6!\n"},
      {YToKMatrix, 18, "YToKMatrix not yet implemented for an atomic shell of multiplicity 18, sorry!\n"},
      {YToJJzMatrix, 4,
       "YToJJzMatrix only defined for multiplicity 2*(2*l+1), with integer l, not for multiplicity 4!\n"},
      {YToJJzMatrix, -10,
       "YToJJzMatrix only defined for multiplicity 2*(2*l+1), with integer l, not for multiplicity -10!\n"},
  };
  for (const Case& c : cases)
    for (bool spin : {false, true}) {
      MatrixType M;
      const std::string text = CapturedStdout([&] { M = c.builder(c.n, spin); });
      // A refusal is told by the null matrix, whose shape is one row and no columns.
      EXPECT_TRUE(isNullMatrix(M)) << c.message;
      EXPECT_EQ(M.Ni, 1u);
      EXPECT_EQ(M.Nj, 0u);
      // The j-jz builder prints its notice about the ignored addSpin before it looks at the size,
      // so the notice precedes the refusal in the expected text.
      const std::string addSpin = c.builder == static_cast<SingleShellMatrixBuilder>(YToJJzMatrix) && !spin
                                      ? "YToJJzMatrix called with addSpin = false. Since spin is obligatory "
                                        "this request will be ignored.\n"
                                      : "";
      EXPECT_EQ(text, addSpin + c.message);
    }

  MatrixType M;
  EXPECT_EQ(
      CapturedStdout([&] { M = YToJJzMatrix(10, false); }),
      "YToJJzMatrix called with addSpin = false. Since spin is obligatory this request will be ignored.\n");
  // Held takes over M, which frees it with the other matrix. Ignoring addSpin means both calls
  // give identical matrices, hence the exact 0.0.
  Held withoutSpin(M), withSpin(YToJJzMatrix(10, true));
  EXPECT_EQ(Distance(withoutSpin.M, withSpin.M), 0.0);
}

TEST(BasisChangeMatrices, FamilyRangesAndMessages) {
  struct Case {
    Member member;
    // size is the extent of the matrix handed back on refusal: 2l + 1 among Y, Z and K (l = 7
    // gives 15), 4l + 2 for j-jz members (l = 4 gives 18).
    unsigned l, size;
    const char* message;
  };
  const Case cases[] = {
      {kYToK, 7, 15, "Called Transform basis with l=7 only l=0 to l=6 are implemented."},
      {kKToZ, 9, 19, "Called Transform basis with l=9 only l=0 to l=6 are implemented."},
      {kYTojjz, 4, 18, "Called Transform basis with l=4 only l=0 to l=3 are implemented."},
      {kjjzToY, 5, 22, "Called Transform basis with l=5 only l=0 to l=3 are implemented."},
      {kZTojjz, 4, 18, "Called Transform basis with l=1 only l=0 to l=3 are implemented."},
      {kjjzToK, 6, 26, "Called Transform basis with l=1 only l=0 to l=3 are implemented."},
  };
  for (const Case& c : cases) {
    CompactMatrixType M;
    // The return value is checked inside the capture; a failure message printed there is still
    // shown, because the capture prints its text again on closing.
    EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(c.member(c.l, &M), 1); }), c.message);
    ASSERT_EQ(M.Ni, c.size);
    ASSERT_EQ(M.Nj, c.size);
    EXPECT_TRUE(M.IsComplex);
    // A refused member still hands back a full-size complex matrix of zeros, which the caller has
    // to free just as after a success.
    CompactMatrixType zero = CompactzeroMatrix(c.size, c.size);
    EXPECT_EQ(Distance(M, zero), 0.0);
    FreeCompactMatrix(&zero);
    FreeCompactMatrix(&M);
  }
  // Y <-> Z has no range: l = 12 is the tesseral harmonics' last degree.
  Built U(kYToZ, 12);
  // 2 * 12 + 1 = 25 rows.
  EXPECT_EQ(U.M.Ni, 25u);
  EXPECT_LT(UnitarityDefect(U.M, U.M), 1e-14);
}
