// Evaluation of chains, stars and pole lists against analytic Green's functions and against the
// direct inverse of (z - H).
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "TestSupport.h"
#include "greens/GreensEvaluation.h"
#include "greens/GreensTestHelpers.h"

namespace {

// The tolerance is absolute for small values and relative for large ones; tol = 0 demands exact
// equality.
void ExpectNear(cplx got, cplx want, double tol) {
  EXPECT_NEAR(got.real(), want.real(), tol * (1 + std::abs(want)));
  EXPECT_NEAR(got.imag(), want.imag(), tol * (1 + std::abs(want)));
}

const double kEnergies[][2] = {{0, 2}, {-1.3, 0.1}, {0.999, 0.02}, {2.5, 1}, {-7, 0.5}};

}  // namespace

TEST(GreensEvaluation, ChainOfOneSiteAndItsStar) {
  // 1 / (0 + i) = -i.
  TriDiagonalMatrixType one = MakeChain({0, 0}, {1});
  // The width is halved inside the evaluation, so gamma = 2 gives an imaginary part of exactly 1.
  ExpectNear(ToStd(EvaluateTriDiagonalMatrix(&one, 0, 2)), cplx(0, -1), 1e-15);
  FreeTriDiagonalMatrix(&one);

  // With a single level there are no inner couplings, so chain and star describe the same
  // function: constant 0.3, weight 1.5^2 = 2.25, level at -0.7.
  TriDiagonalMatrixType T = MakeChain({0.3, -0.7}, {1.5});
  AndersonMatrixType S = MakeStar({0.3, -0.7}, {1.5});
  for (const auto& e : kEnergies) {
    const cplx z(e[0], e[1] / 2);
    const cplx want = 0.3 + 2.25 / (z + 0.7);
    ExpectNear(ToStd(EvaluateTriDiagonalMatrix(&T, e[0], e[1])), want, 1e-14);
    ExpectNear(ToStd(EvaluateAndersonMatrix(&S, e[0], e[1])), want, 1e-14);
  }
  FreeTriDiagonalMatrix(&T);
  FreeAndersonMatrix(&S);
}

TEST(GreensEvaluation, TwoLevelFormsEqualPolesAtPlusMinusOne) {
  // 1 / (z - 1/z) = z / (z^2 - 1) = (1/2) / (z - 1) + (1/2) / (z + 1), for the chain, the star
  // with one bath level at 0 and the pole list alike; every untyped twin agrees.
  TriDiagonalMatrixType T = MakeChain({0, 0, 0}, {1, 1});
  AndersonMatrixType S = MakeStar({0, 0, 0}, {1, 1});
  ListOfPoles P = MakePoles({-1, 1}, {0.5, 0.5}, 0);
  for (const auto& e : kEnergies) {
    const cplx z(e[0], e[1] / 2);
    const cplx want = z / (z * z - 1.0);
    const cplx gT = ToStd(EvaluateTriDiagonalMatrix(&T, e[0], e[1]));
    ExpectNear(gT, want, 1e-13);
    ExpectNear(ToStd(EvaluateAndersonMatrix(&S, e[0], e[1])), want, 1e-13);
    ExpectNear(ToStd(EvaluateListOfPoles(&P, e[0], e[1])), want, 1e-13);
    EXPECT_LT(gT.imag(), 0);  // retarded: negative imaginary part for positive weights
    // Going through const void* selects the untyped overloads, which learn the form of the record
    // only from the name of the function called.
    const void* untyped[] = {&T, &S, &P};
    ExpectNear(ToStd(EvaluateTriDiagonalMatrix(untyped[0], e[0], e[1])), want, 1e-13);
    ExpectNear(ToStd(EvaluateAndersonMatrix(untyped[1], e[0], e[1])), want, 1e-13);
    ExpectNear(ToStd(EvaluateListOfPoles(untyped[2], e[0], e[1])), want, 1e-13);
  }
  FreeTriDiagonalMatrix(&T);
  FreeAndersonMatrix(&S);
  FreeListOfPoles(&P);
}

TEST(GreensEvaluation, EmptyFormsGiveTheirConstantPart) {
  // No levels: b[0] = 1 must not contribute, and even gamma = 0 is allowed because nothing is
  // divided. The tolerance of 0 asks for a[0] exactly.
  TriDiagonalMatrixType T = MakeChain({0.25}, {1});
  ExpectNear(ToStd(EvaluateTriDiagonalMatrix(&T, 0.25, 0)), cplx(0.25, 0), 0);
  Quietly([&] { FreeTriDiagonalMatrix(&T); });

  ListOfPoles P;  // no poles, nothing allocated
  P.a0 = -1.5;
  ExpectNear(ToStd(EvaluateListOfPoles(&P, 3, 0.1)), cplx(-1.5, 0), 0);
}

TEST(GreensEvaluation, LongUniformChainIsTheSemicircle) {
  // a = 0, b = 1: G(z) = z/2 - sqrt(z - 2) sqrt(z + 2) / 2, the product of principal roots
  // having the retarded branch everywhere in the upper half plane (Re z < 0 included).
  const uint32_t N = 4000;
  // The closed form belongs to an infinite chain. The far end is damped by about |G|^(2N): at w =
  // 0 and gamma = 0.2, |G| is about 0.951, and 0.951^8000 is far below the tolerance. A much
  // shorter chain or smaller gamma would show the cut.
  std::vector<double> a(N + 1, 0.0), b(N, 1.0);
  TriDiagonalMatrixType T = MakeChain(a, b);
  const double omegas[] = {-3, -2.1, -1.5, -0.2, 0, 0.7, 1.9, 2.5};
  for (double gamma : {0.2, 1.0}) {
    for (double w : omegas) {
      const cplx z(w, gamma / 2);
      // For w = 0 and gamma = 0.2, z = 0.1i and this gives 0.05i - 1.00125i, about -0.951i.
      const cplx want = z / 2.0 - std::sqrt(z - 2.0) * std::sqrt(z + 2.0) / 2.0;
      const cplx got = ToStd(EvaluateTriDiagonalMatrix(&T, w, gamma));
      ExpectNear(got, want, 1e-10);
      EXPECT_LT(got.imag(), 0);
    }
  }
  FreeTriDiagonalMatrix(&T);
}

TEST(GreensEvaluation, PolesOfHermitianMatrixMatchDirectInverse) {
  // G_r(z) = a0 + Weight * t_r^dagger (z - H)^-1 t_r, for a complex Hermitian and a real
  // symmetric H, with complex and real rows t_r.
  const int n = 6;
  // The same checks run for real storage (0) and complex storage (1); the flag also multiplies the
  // imaginary parts away in the real pass.
  for (int complexH = 0; complexH < 2; ++complexH) {
    std::vector<cplx> H(n * n), T(2 * n);
    for (int i = 0; i < n; ++i) {
      H[i * n + i] = 0.5 * i - 1.2;
      // Only the upper triangle is generated; the conjugate goes to the mirrored place, which
      // keeps H exactly Hermitian.
      for (int j = i + 1; j < n; ++j) {
        const cplx h(std::sin(1.0 + i + 2 * j), complexH ? std::cos(3.0 * i - j) : 0.0);
        H[i * n + j] = h;
        H[j * n + i] = std::conj(h);
      }
    }
    for (int c = 0; c < n; ++c) {
      // Row 0 is a general vector. Row 1 is the unit vector on site 2, so its function is simply
      // the diagonal element (2, 2) of the inverse.
      T[c] = cplx(std::cos(0.7 * c), 0.3 * c * complexH);
      T[n + c] = cplx(c == 2 ? 1.0 : 0.0, 0);
    }
    CompactMatrixType cH, cT;
    // Shape and element kind are set before the allocation, because Data is then filled with that
    // many elements of that kind.
    cH.Ni = cH.Nj = n;
    cH.IsComplex = complexH;
    cT.Ni = 2;
    cT.Nj = n;
    cT.IsComplex = complexH;
    ASSERT_EQ(InitCompactMatrix(&cH), 0);
    ASSERT_EQ(InitCompactMatrix(&cT), 0);
    for (int k = 0; k < n * n; ++k) {
      // Data is untyped, so the cast must follow IsComplex; writing cplx into real storage would
      // run past its end.
      if (complexH)
        static_cast<cplx*>(cH.Data)[k] = H[k];
      else
        static_cast<double*>(cH.Data)[k] = H[k].real();
    }
    for (int k = 0; k < 2 * n; ++k) {
      if (complexH)
        static_cast<cplx*>(cT.Data)[k] = T[k];
      else
        static_cast<double*>(cT.Data)[k] = T[k].real();
    }
    cH.ConstantPart = 0.2;
    cH.Weight = 0.7;
    // mu is only carried along to the lists: the reference value below contains no mu, so it must
    // not shift the pole energies.
    cH.mu = 0.1;
    ListOfPoles lists[2];
    CompactMatrixType V;
    // One list comes out for each row of cT, all built from the same n eigenstates.
    ASSERT_EQ(HermitianCompactMatrixToListOfPolesWithEigenstates(&cH, lists, &cT, &V), 0);
    EXPECT_EQ(V.Ni, static_cast<uint32_t>(n));
    for (int r = 0; r < 2; ++r) {
      EXPECT_EQ(lists[r].N, static_cast<uint32_t>(n));
      EXPECT_EQ(lists[r].mu, 0.1);
      for (int j = 1; j < n; ++j) EXPECT_LE(lists[r].a[j - 1], lists[r].a[j]);
      // The eigenstates are complete, so the weights of a row add up to Weight times its squared
      // length. For the unit vector of row 1 that is 0.7.
      double norm = 0, total = 0;
      for (int c = 0; c < n; ++c) norm += std::norm(T[r * n + c]);
      for (int j = 0; j < n; ++j) total += lists[r].b[j];
      EXPECT_NEAR(total, 0.7 * norm, 1e-13);  // zeroth moment
      for (const auto& e : kEnergies) {
        const cplx z(e[0], e[1] / 2);
        std::vector<cplx> zH(n * n);
        // In row-major storage the diagonal sits at multiples of n + 1, here 0, 7, 14 up to 35; z
        // is added only there.
        for (int k = 0; k < n * n; ++k) zH[k] = (k % (n + 1) == 0 ? z : 0.0) - H[k];
        const std::vector<cplx> inv = DenseInverse(zH, n);
        cplx q = 0;
        for (int i = 0; i < n; ++i)
          for (int j = 0; j < n; ++j) q += std::conj(T[r * n + i]) * inv[i * n + j] * T[r * n + j];
        ExpectNear(ToStd(EvaluateListOfPoles(&lists[r], e[0], e[1])), 0.2 + 0.7 * q, 1e-12);
      }
      FreeListOfPoles(&lists[r]);
    }
    FreeCompactMatrix(&V);
    FreeCompactMatrix(&cH);
    FreeCompactMatrix(&cT);
  }
}

TEST(GreensEvaluation, PoleSumAgreesAcrossThreadCounts) {
  // Not divisible by 3, 4 or 7, so the poles cannot be split into equal shares and a lost or
  // doubled remainder would show.
  const uint32_t n = 100003;
  std::vector<double> e(n), w(n);
  for (uint32_t j = 0; j < n; ++j) {
    e[j] = std::sin(0.37 * j) * 5;
    // The weights lie between 0 and 2/n, never negative, which is what makes the sign check on the
    // imaginary part valid.
    w[j] = 1.0 / n * (1 + std::cos(0.11 * j));
  }
  ListOfPoles P = MakePoles(e, w, 0.4);
  // The thread count outlives this test, so it is saved here and put back before the comparisons.
  const int saved = omp_get_max_threads();
  std::vector<cplx> results;
  for (int threads : {1, 3, 4, 7}) {
    omp_set_num_threads(threads);
    results.push_back(ToStd(EvaluateListOfPoles(&P, 0.3, 0.05)));
  }
  omp_set_num_threads(saved);
  // Different splits add in a different order and round differently, so the sums are compared with
  // the one-thread result within a tolerance, not bit for bit.
  for (const cplx& g : results) {
    EXPECT_NEAR(g.real(), results[0].real(), 1e-12 * std::abs(results[0]));
    EXPECT_NEAR(g.imag(), results[0].imag(), 1e-12 * std::abs(results[0]));
  }
  EXPECT_LT(results[0].imag(), 0);
  FreeListOfPoles(&P);
}
