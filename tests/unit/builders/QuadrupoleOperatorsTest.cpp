// Quadrupole and magnetic-dipole operators: Q against the angular integrals of 3 r_a r_b - delta_ab,
// T against -sum_b Q_ab S_b, T^2 against the squares, kinds, and the s shell.
#include <gtest/gtest.h>

#include "BuilderTestUtil.h"
#include "angular/SphereQuadrature.h"
#include "angular/SphericalHarmonics.h"
#include "builders/QuadrupoleOperators.h"
#include "builders/SpinOperators.h"

using namespace builder_test;

namespace {

using Builder = int (*)(uint32_t, uint32_t, const uint16_t*, const uint16_t*, OperatorType*);

// Q_ab in the order xx, yy, zz, xy, xz, yz.
const Builder kQ[6] = {CreateOperatorQxx, CreateOperatorQyy, CreateOperatorQzz,
                       CreateOperatorQxy, CreateOperatorQxz, CreateOperatorQyz};
// Row k names the axes of kQ[k], with 0, 1, 2 for x, y, z, so both tables must keep the same
// order.
const int kQAxes[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};

// Turns a builder into its matrix over the 4l + 2 modes of one shell. It passes l itself as the
// second argument, so a builder that expects the number of orbitals there does not fit. The flag
// and the matrix are taken before FreeOperator, and a failing status is reported without stopping
// the test.
Dense Build(Builder b, unsigned l, unsigned* complexFlag = nullptr) {
  ShellModes m(l);
  OperatorType O;
  EXPECT_EQ(b(4 * l + 2, l, m.up.data(), m.dn.data(), &O), 0);
  if (complexFlag != nullptr) *complexFlag = O.QComplex;
  const Dense M = OneParticle(O, 4 * l + 2);
  FreeOperator(&O);
  return M;
}

// Q_ab as a one-particle matrix, from either index order.
Dense QMatrix(unsigned l, int a, int b) {
  // Q is symmetric, so a swapped pair finds the same builder: (2, 0) matches row 4, {0, 2}, in the
  // second half of the condition and gives Qxz.
  for (int k = 0; k < 6; ++k)
    if ((kQAxes[k][0] == a && kQAxes[k][1] == b) || (kQAxes[k][0] == b && kQAxes[k][1] == a))
      return Build(kQ[k], l);
  return Dense();
}

}  // namespace

TEST(QuadrupoleOperators, ElementsAreTheAngularIntegrals) {
  // The integrand joins two harmonics of degree l to a quadratic in the direction, so its degree
  // reaches 2 * 3 + 2 = 8 at l = 3. The grid has to integrate that to within the 1e-12 tolerance;
  // check it again before adding a larger l.
  const std::vector<SpherePoint> points = SphereQuadrature(13, 25);
  for (unsigned l : {1u, 2u, 3u}) {
    ShellModes m(l);
    const int L = static_cast<int>(l);
    for (int k = 0; k < 6; ++k) {
      SCOPED_TRACE(std::to_string(l) + " Q" + "xyz"[kQAxes[k][0]] + "xyz"[kQAxes[k][1]]);
      unsigned complexFlag = 0;
      const Dense M = Build(kQ[k], l, &complexFlag);
      // A single factor y makes the elements imaginary between spherical harmonics, as in Qxy (k =
      // 3) and Qyz (k = 5). Qyy has two such factors and is real.
      EXPECT_EQ(complexFlag, (k == 3 || k == 5) ? 1u : 0u);
      for (int mp = -L; mp <= L; ++mp) {
        for (int mq = -L; mq <= L; ++mq) {
          C integral = 0.0;
          for (const SpherePoint& p : points) {
            double r[3];
            Direction(p.theta, p.phi, r);
            const double q =
                3.0 * r[kQAxes[k][0]] * r[kQAxes[k][1]] - (kQAxes[k][0] == kQAxes[k][1] ? 1.0 : 0.0);
            const C yp(ReSphericalHarmonicY(L, mp, p.theta, p.phi),
                       ImSphericalHarmonicY(L, mp, p.theta, p.phi));
            const C yq(ReSphericalHarmonicY(L, mq, p.theta, p.phi),
                       ImSphericalHarmonicY(L, mq, p.theta, p.phi));
            integral += p.weight * std::conj(yp) * q * yq;
          }
          EXPECT_LT(std::abs(M(m.up[mp + L], m.up[mq + L]) - integral), 1e-12) << mp << " " << mq;
          // Q acts on the orbital part alone, so the two spin blocks must be equal and the mixed
          // block zero, both without a tolerance.
          EXPECT_EQ(M(m.dn[mp + L], m.dn[mq + L]), M(m.up[mp + L], m.up[mq + L]));
          EXPECT_EQ(M(m.up[mp + L], m.dn[mq + L]), 0.0);
        }
      }
    }
  }
}

TEST(QuadrupoleOperators, DipoleOperatorIsMinusQuadrupoleTimesSpin) {
  const C i(0.0, 1.0);
  const Builder T[3] = {CreateOperatorTx, CreateOperatorTy, CreateOperatorTz};
  const Builder S[3] = {CreateOperatorSx, CreateOperatorSy, CreateOperatorSz};
  for (unsigned l : {1u, 2u, 3u}) {
    SCOPED_TRACE(l);
    const unsigned n = 4 * l + 2;
    Dense s[3], t[3];
    for (int b = 0; b < 3; ++b) {
      ShellModes m(l);
      OperatorType O;
      // The spin builders take the number of orbitals, 2l + 1, where the Q and T builders take l.
      // For a p shell that is 3 against 1, and the shared pointer type lets a mix-up compile.
      S[b](n, 2 * l + 1, m.up.data(), m.dn.data(), &O);
      s[b] = OneParticle(O, n);
      FreeOperator(&O);
    }
    for (int a = 0; a < 3; ++a) {
      Dense expected(n);
      for (int b = 0; b < 3; ++b) expected = Lin(expected, 1.0, Mul(QMatrix(l, a, b), s[b]), -1.0);
      unsigned complexFlag = 0;
      t[a] = Build(T[a], l, &complexFlag);
      EXPECT_LT(MaxDiff(t[a], expected), 1e-12) << "T"
                                                << "xyz"[a];
      // Ty is imaginary because Qxy Sx, Qyy Sy and Qyz Sz each hold one imaginary factor. In Tx
      // the product Qxy Sy holds two and is real.
      EXPECT_EQ(complexFlag, a == 1 ? 1u : 0u);
    }
    unsigned plusFlag = 1, minFlag = 1;
    EXPECT_LT(MaxDiff(Build(CreateOperatorTplus, l, &plusFlag), Lin(t[0], 1.0, t[1], i)), 1e-12);
    EXPECT_LT(MaxDiff(Build(CreateOperatorTmin, l, &minFlag), Lin(t[0], 1.0, t[1], -i)), 1e-12);
    EXPECT_EQ(plusFlag + minFlag, 0u);
    // Qxx + Qyy + Qzz = 0 on the shell.
    EXPECT_LT(
        MaxDiff(Lin(Lin(QMatrix(l, 0, 0), 1.0, QMatrix(l, 1, 1), 1.0), 1.0, QMatrix(l, 2, 2), 1.0), Dense(n)),
        1e-12);
  }
}

TEST(QuadrupoleOperators, SquareOfTheDipoleOperator) {
  const unsigned l = 1, n = 6;
  ShellModes m(l);
  OperatorType T2;
  ASSERT_EQ(CreateOperatorTsqr(n, l, m.up.data(), m.dn.data(), &T2), 0);
  EXPECT_STREQ(T2.Name, "T^2");
  // T^2 is marked complex although its matrix is real: Tx and Tz are real, and the square of the
  // imaginary Ty is real too.
  EXPECT_EQ(T2.QComplex, 1u);
  // One electron sees the squares t_i t_i alone; from two electrons on, the cross products t_i t_j
  // of different electrons enter as well.
  for (unsigned N : {1u, 2u, 3u}) {
    Dense sum(ManyBody(T2, n, N).n);
    for (Builder b : {CreateOperatorTx, CreateOperatorTy, CreateOperatorTz}) {
      OperatorType T;
      b(n, l, m.up.data(), m.dn.data(), &T);
      const Dense t = ManyBody(T, n, N);
      sum = Lin(sum, 1.0, Mul(t, t), 1.0);
      FreeOperator(&T);
    }
    EXPECT_LT(MaxDiff(ManyBody(T2, n, N), sum), 1e-12) << N << " electrons";
  }
  FreeOperator(&T2);
}

TEST(QuadrupoleOperators, SShellIsEmptyAndNoZeroTermIsStored) {
  const Builder all[] = {CreateOperatorTx,   CreateOperatorTy,   CreateOperatorTz,  CreateOperatorTplus,
                         CreateOperatorTmin, CreateOperatorTsqr, CreateOperatorQxx, CreateOperatorQyy,
                         CreateOperatorQzz,  CreateOperatorQxy,  CreateOperatorQxz, CreateOperatorQyz};
  for (unsigned l : {0u, 3u}) {
    ShellModes m(l);
    for (Builder b : all) {
      OperatorType O;
      b(4 * l + 2, l, m.up.data(), m.dn.data(), &O);
      for (unsigned L = 1; L <= O.MaxLength; ++L) {
        // The angular average of 3 r_a r_b - delta_ab is zero, so an s shell leaves nothing to
        // store. At l = 3 this loop checks nothing and the test below does the work.
        if (l == 0) {
          EXPECT_EQ(O.l[L].N, 0u) << O.Name;
        }
      }
      // The products of T^2 are kept unpruned; the one-particle operators add no zero.
      if (b != CreateOperatorTsqr) {
        for (uint32_t t = 0; t < O.l[2].N; ++t) EXPECT_NE(Value(O.l[2], t), 0.0) << O.Name;
      }
      FreeOperator(&O);
    }
  }
}

TEST(QuadrupoleOperators, OtherBasesAreRefused) {
  ShellModes m(1);
  const Builder refused[] = {CreateOperatorTxZ,      CreateOperatorTyK,    CreateOperatorTzP,
                             CreateOperatorTsqrjjz,  CreateOperatorQxxZ,   CreateOperatorQyyK,
                             CreateOperatorQzzP,     CreateOperatorQxyjjz, CreateOperatorQxzjjz,
                             CreateOperatorTplusjjz, CreateOperatorTminZ,  CreateOperatorQyzK};
  // Six modes and l = 1 are the shape the implemented builders accept, so the refusal has to come
  // from the basis and not from the arguments.
  for (Builder b : refused) {
    ExpectNotImplemented([&](OperatorType* O) { return b(6, 1, m.up.data(), m.dn.data(), O); });
  }
}
