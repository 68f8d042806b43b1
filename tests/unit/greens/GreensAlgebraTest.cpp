// Sums, differences, self-energies, dressed baths and symmetrisation checked as Green's functions
// at complex energies against the forms they stand for.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "greens/GreensAlgebra.h"
#include "greens/GreensConversions.h"
#include "greens/GreensEvaluation.h"
#include "greens/GreensLanczos.h"
#include "greens/GreensTestHelpers.h"

namespace {

// Gamma is a full width, so half of it is the imaginary part. The closed forms must use the same
// convention as the Evaluate functions they are compared with.
cplx At(double omega, double Gamma) {
  return cplx(omega, 0.5 * Gamma);
}

cplx G(const TriDiagonalMatrixType& T, double omega, double Gamma) {
  return ToStd(EvaluateTriDiagonalMatrix(&T, omega, Gamma));
}

using SumFunction = int (*)(TriDiagonalMatrixType, TriDiagonalMatrixType, TriDiagonalMatrixType*);
// Both variants take the same arguments and have to pass the same checks, so the test loops over
// them.
const SumFunction kSums[] = {SumGreensfunctionsTriDiagonalRepresentation,
                             SumGreensfunctionsTriDiagonalRepresentationNonOrtho};

// Impurity at -0.3 with bath 1 (and bath 2 when both) as a chain with a[0] = 0, b[0] = 1.
const std::vector<double> kBath1E = {-1.2, 0.4, 1.1}, kBath1V = {0.5, 0.3, 0.6};
const std::vector<double> kBath2E = {-0.7, 0.9}, kBath2V = {0.4, 0.25};

// The star is laid out with the impurity at a[1] and each bath level one index above its coupling,
// which is why a starts with two entries and b with one. That gives four levels with bath 1 alone
// and six with both. The caller frees the chain.
TriDiagonalMatrixType ImpurityChain(bool withBath2) {
  std::vector<double> a = {0, -0.3}, b = {1};
  for (size_t k = 0; k < kBath1E.size(); ++k) a.push_back(kBath1E[k]), b.push_back(kBath1V[k]);
  if (withBath2)
    for (size_t k = 0; k < kBath2E.size(); ++k) a.push_back(kBath2E[k]), b.push_back(kBath2V[k]);
  AndersonMatrixType S = MakeStar(a, b);
  TriDiagonalMatrixType T;
  // Asking for all S.N levels keeps the whole star, so the chain has the same Green's function and
  // not a truncated one.
  EXPECT_EQ(AndersonMatrixToTriDiagonalMatrix(S, &T, S.N), 0);
  FreeAndersonMatrix(&S);
  return T;
}

// This is what bath 2 adds to the impurity's denominator: the sum of squared couplings over z
// minus the bath level.
cplx Bath2(double omega, double Gamma) {
  cplx s = 0;
  for (size_t k = 0; k < kBath2E.size(); ++k) s += kBath2V[k] * kBath2V[k] / (At(omega, Gamma) - kBath2E[k]);
  return s;
}

}  // namespace

TEST(GreensAlgebra, SumsOfChainsAreTheSumsOfTheirGreensFunctions) {
  TriDiagonalMatrixType A = RandomChain(3, 1), B = RandomChain(4, 2);
  for (SumFunction sum : kSums) {
    TriDiagonalMatrixType R;
    ASSERT_EQ(sum(A, B, &R), 0);
    // The random chains share no pole, so all 3 + 4 levels remain.
    EXPECT_EQ(R.N, 7u);
    ExpectSameG([&](double w, double g) { return EvaluateTriDiagonalMatrix(&R, w, g); },
                [&](double w, double g) {
                  const cplx s = G(A, w, g) + G(B, w, g);
                  return Complex16{s.real(), s.imag()};
                });
    FreeTriDiagonalMatrix(&R);

    // Two one-site chains at e1 and e2 of unit weight.
    TriDiagonalMatrixType E1 = MakeChain({0, -0.4}, {1}), E2 = MakeChain({0, 1.0}, {1});
    // The poles at -0.4 and 1.0 have equal weight. Their mean (-0.4 + 1.0) / 2 = 0.3 is the first
    // level, half their distance, 0.7, is the coupling, and the trace 0.6 leaves 0.3 for the
    // second level. The total weight 2 gives b[0] = sqrt(2).
    ASSERT_EQ(sum(E1, E2, &R), 0);
    ASSERT_EQ(R.N, 2u);
    EXPECT_NEAR(R.a[1], 0.3, 1e-14);
    EXPECT_NEAR(R.a[2], 0.3, 1e-14);
    EXPECT_NEAR(std::fabs(R.b[1]), 0.7, 1e-14);
    EXPECT_NEAR(R.b[0], std::sqrt(2.0), 1e-14);
    FreeTriDiagonalMatrix(&R);
    FreeTriDiagonalMatrix(&E1);
    FreeTriDiagonalMatrix(&E2);
  }
  // A chain plus itself: the same poles with twice the weight, and the run ends after A.N steps.
  TriDiagonalMatrixType R;
  // Six sites enter, but A and its copy have the same three poles, so the recursion has only A.N
  // independent directions. Adding the functions doubles the squared weight and leaves the levels
  // where they are.
  ASSERT_EQ(SumGreensfunctionsTriDiagonalRepresentation(A, A, &R), 0);
  EXPECT_EQ(R.N, A.N);
  EXPECT_NEAR(R.b[0] * R.b[0], 2 * A.b[0] * A.b[0], 1e-13);
  ExpectSameG([&](double w, double g) { return EvaluateTriDiagonalMatrix(&R, w, g); },
              [&](double w, double g) {
                const cplx s = 2.0 * G(A, w, g);
                return Complex16{s.real(), s.imag()};
              });
  FreeTriDiagonalMatrix(&R);
  FreeTriDiagonalMatrix(&A);
  FreeTriDiagonalMatrix(&B);
}

TEST(GreensAlgebra, DifferenceUndoesSum) {
  TriDiagonalMatrixType B = RandomChain(3, 5), C = RandomChain(2, 6), BC, D;
  ASSERT_EQ(SumGreensfunctionsTriDiagonalRepresentation(B, C, &BC), 0);
  // B's poles must cancel inside BC, which leaves rounding residues. The comparison therefore
  // allows 1e-8.
  ASSERT_EQ(DifferenceGreensFunctionTriDiagonalRepresentation(BC, B, &D), 0);
  ExpectSameG([&](double w, double g) { return EvaluateTriDiagonalMatrix(&D, w, g); },
              [&](double w, double g) { return EvaluateTriDiagonalMatrix(&C, w, g); }, 1e-8);
  for (auto* T : {&B, &C, &BC, &D}) FreeTriDiagonalMatrix(T);
}

TEST(GreensAlgebra, SelfEnergyOfASecondBathIsItsHybridisation) {
  TriDiagonalMatrixType G0 = ImpurityChain(false), Gf = ImpurityChain(true), S;
  // The self-energy is 1/G0 - 1/Gf. Both inverses contain z, the impurity level and bath 1, and
  // these drop out, leaving the hybridisation of bath 2. The order matters: the function without
  // bath 2 comes first.
  ASSERT_EQ(SelfEnergyTriDiagonalRepresentation(G0, Gf, &S), 0);
  ExpectSameG([&](double w, double g) { return EvaluateTriDiagonalMatrix(&S, w, g); },
              [&](double w, double g) {
                const cplx s = Bath2(w, g);
                return Complex16{s.real(), s.imag()};
              },
              1e-8);
  ListOfPoles P;
  // The pole form starts from the same two chains and must give the same function, so it is held
  // to the same closed form.
  ASSERT_EQ(SelfEnergyListOfPolesFromTriDiagonalRepresentation(G0, Gf, &P), 0);
  ExpectSameG([&](double w, double g) { return EvaluateListOfPoles(&P, w, g); },
              [&](double w, double g) {
                const cplx s = Bath2(w, g);
                return Complex16{s.real(), s.imag()};
              },
              1e-8);
  FreeListOfPoles(&P);
  FreeTriDiagonalMatrix(&S);
  FreeTriDiagonalMatrix(&G0);
  FreeTriDiagonalMatrix(&Gf);
}

TEST(GreensAlgebra, DressedBathMatchesItsContinuedFractionOnAnyThreadCount) {
  AndersonMatrixType A = RandomStar(5, 3, 0.2, 0.9);
  TriDiagonalMatrixType Sigma = RandomChain(2, 4);
  AndersonMatrixType R;
  ASSERT_EQ(GBathAndTriAndRepresentation(A, 0.0, Sigma, &R), 0);
  // Each of the four bath levels joins with the two levels of Sigma into three poles, and the
  // impurity adds one: 4 * 3 + 1 = 13.
  EXPECT_EQ(R.N, 4u * 3u + 1u);
  // Sigma is subtracted in the denominator of each bath level but not in that of the impurity.
  // G(Sigma, ...) includes Sigma.a[0], so the constant part shifts the bath levels too.
  auto expected = [&](double w, double g) {
    const cplx z = At(w, g), sig = G(Sigma, w, g);
    cplx h = 0;
    for (uint32_t k = 1; k < A.N; ++k) h += A.b[k] * A.b[k] / (z - A.a[k + 1] - sig);
    const cplx v = A.a[0] + A.b[0] * A.b[0] / (z - A.a[1] - h);
    return Complex16{v.real(), v.imag()};
  };
  ExpectSameG([&](double w, double g) { return EvaluateAndersonMatrix(&R, w, g); }, expected, 1e-9);
  AndersonMatrixType Old;
  // The older serial form supplies the reference for the couplings of the parallel results, while
  // the energies are compared with R.
  ASSERT_EQ(OldGBathAndTriAndRepresentation(A, Sigma, &Old), 0);
  // The thread count belongs to the OpenMP runtime and not to this test, so it is kept here and
  // put back after the loop for the tests that follow.
  const int saved = omp_get_max_threads();
  for (int threads = 1; threads <= 4; ++threads) {
    omp_set_num_threads(threads);
    AndersonMatrixType P;
    ASSERT_EQ(GBathAndTriAndRepresentationParallel(A, Sigma, &P), 0);
    ASSERT_EQ(P.N, R.N);
    // Entries are compared one by one, so the result must keep the same order of poles for each
    // thread count. The tolerance grows with the size of the entry.
    for (uint32_t k = 0; k <= R.N; ++k) EXPECT_NEAR(P.a[k], R.a[k], 1e-12 * (1 + std::fabs(R.a[k])));
    for (uint32_t k = 0; k < R.N; ++k) EXPECT_NEAR(P.b[k], Old.b[k], 1e-12 * (1 + std::fabs(R.b[k])));
    FreeAndersonMatrix(&P);
  }
  omp_set_num_threads(saved);
  FreeAndersonMatrix(&Old);
  FreeAndersonMatrix(&R);
  FreeAndersonMatrix(&A);
  FreeTriDiagonalMatrix(&Sigma);
}

TEST(GreensAlgebra, OldBathFormsFromGreensFunctionAndSelfEnergy) {
  // With G the impurity function of baths 1 and 2 and Sigma the hybridisation of bath 2, the
  // bath of G and Sigma is the impurity function of bath 1 alone.
  TriDiagonalMatrixType G0 = ImpurityChain(false), Gf = ImpurityChain(true), Sigma, R;
  ASSERT_EQ(SelfEnergyTriDiagonalRepresentation(G0, Gf, &Sigma), 0);
  // Adding Sigma to 1/Gf takes the hybridisation of bath 2 out of the denominator again, which
  // gives 1/G0. This reverses the self-energy step above.
  ASSERT_EQ(VeryOldGBathNewTriDiagonalRepresentation(Gf, Sigma, &R), 0);
  ExpectSameG([&](double w, double g) { return EvaluateTriDiagonalMatrix(&R, w, g); },
              [&](double w, double g) { return EvaluateTriDiagonalMatrix(&G0, w, g); }, 1e-8);
  FreeTriDiagonalMatrix(&R);

  // X = 1/(z - Q) and Y with 1/(z - Y) = Q + C give R = 1/(z - C).
  TriDiagonalMatrixType Q = MakeChain({0, -0.5, 0.8}, {0.6, 0.4}), C = MakeChain({0, 0.3, 1.2}, {0.8, 0.5}),
                        S;
  ASSERT_EQ(SumGreensfunctionsTriDiagonalRepresentation(Q, C, &S), 0);
  // The squared weights 0.36 and 0.64 add up to 1. The construction of Y needs this, because 1 /
  // (z - Y) always has weight 1 and could not equal S otherwise.
  ASSERT_NEAR(S.b[0], 1, 1e-15);
  // Moving Q down one index turns its constant into the first level and its b[0] into the first
  // coupling. The chain then reads 1 / (z - Q).
  TriDiagonalMatrixType X = MakeChain({0, Q.a[0], Q.a[1], Q.a[2]}, {1, Q.b[0], Q.b[1]});
  std::vector<double> ya, yb;
  // Y is S with its outermost level taken off: S.a[1] becomes the constant of Y and S.b[1] its
  // b[0]. MakeChain takes one more level than couplings, hence the two different loop bounds.
  for (uint32_t k = 1; k <= S.N; ++k) ya.push_back(S.a[k]);
  for (uint32_t k = 1; k < S.N; ++k) yb.push_back(S.b[k]);
  TriDiagonalMatrixType Y = MakeChain(ya, yb);
  ASSERT_EQ(OldGBathNewTriDiagonalRepresentation(X, Y, &R), 0);
  ExpectSameG([&](double w, double g) { return EvaluateTriDiagonalMatrix(&R, w, g); },
              [&](double w, double g) {
                const cplx v = 1.0 / (At(w, g) - G(C, w, g));
                return Complex16{v.real(), v.imag()};
              },
              1e-8);
  // Null pointers with a zero count have to be answered with a failure code.
  EXPECT_EQ(TridDiagonalMatrixDysonToMuchSimplified(X, nullptr, &Y, nullptr, 0, &R), 1);
  for (auto* T : {&G0, &Gf, &Sigma, &R, &Q, &C, &S, &X, &Y}) FreeTriDiagonalMatrix(T);
}

TEST(GreensAlgebra, SymmetrisedChainsAndStarsAreMirrorSymmetric) {
  TriDiagonalMatrixType T = RandomChain(3, 11), M;
  std::snprintf(T.name, sizeof T.name, "%s", "G");
  ASSERT_EQ(TriDiagonalMatrixCopy(&M, T), 0);
  // Changing the sign of each level moves each pole from e to -e. The couplings can stay because
  // only their squares count, and a[0] is left as it is because the constant is not mirrored.
  for (uint32_t k = 1; k <= M.N; ++k) M.a[k] = -M.a[k];
  const double a0 = T.a[0], b0 = T.b[0];
  // The mean of a function and its mirror image keeps both the constant and the total weight,
  // which is why S must return a0 and b0 unchanged.
  auto expected = [&](double w, double g) {
    const cplx v = 0.5 * (G(T, w, g) + G(M, w, g));
    return Complex16{v.real(), v.imag()};
  };
  TriDiagonalMatrixType S;
  ASSERT_EQ(TriDiagonalMatrixCopy(&S, T), 0);
  std::snprintf(S.name, sizeof S.name, "%s", "G");
  ASSERT_EQ(SymmetrizeTridiagonalMatrix(&S), 0);
  EXPECT_STREQ(S.name, "G");
  EXPECT_EQ(S.a[0], a0);
  EXPECT_EQ(S.b[0], b0);
  ExpectSameG([&](double w, double g) { return EvaluateTriDiagonalMatrix(&S, w, g); }, expected, 1e-10);
  for (auto* X : {&T, &M, &S}) FreeTriDiagonalMatrix(X);

  // The pole at 0.7 turns into poles at 0.7 and -0.7 with half the weight each. Their mean is 0
  // and half their distance is 0.7, so a one-level chain becomes a two-level chain with zero
  // levels and coupling 0.7.
  TriDiagonalMatrixType one = MakeChain({0.1, 0.7}, {1.3});
  ASSERT_EQ(SymmetrizeTridiagonalMatrix(&one), 0);
  ASSERT_EQ(one.N, 2u);
  EXPECT_NEAR(one.a[1], 0, 1e-15);
  EXPECT_NEAR(one.a[2], 0, 1e-15);
  EXPECT_NEAR(std::fabs(one.b[1]), 0.7, 1e-15);
  EXPECT_EQ(one.a[0], 0.1);
  EXPECT_EQ(one.b[0], 1.3);
  FreeTriDiagonalMatrix(&one);

  AndersonMatrixType A = MakeStar({0.2, -0.1, -1.0, 0.5}, {1.0, 0.6, -0.4});
  // The bath levels are mirrored about mu: -1.0 goes to 2 * 0.25 + 1.0 = 1.5 and 0.5 goes to 0.
  // The impurity level -0.1 stays where it is.
  A.mu = 0.25;
  ASSERT_EQ(SymmetrizeAndersonMatrix(&A), 0);
  ASSERT_EQ(A.N, 5u);
  // Each bath level is now present twice, so its coupling is divided by sqrt(2) to keep the summed
  // squares. The signs of the couplings survive.
  const double r = 1 / std::sqrt(2.0);
  const std::vector<double> a = {0.2, -0.1, -1.0, 0.5, 1.5, 0.0},
                            b = {1.0, 0.6 * r, -0.4 * r, 0.6 * r, -0.4 * r};
  for (uint32_t k = 0; k <= 5; ++k) EXPECT_NEAR(A.a[k], a[k], 1e-15) << k;
  for (uint32_t k = 0; k < 5; ++k) EXPECT_NEAR(A.b[k], b[k], 1e-15) << k;
  FreeAndersonMatrix(&A);

  BADoubleTriDiagonalMatrixType D;
  D.bvB0 = 3;
  D.bcB0 = -4;
  D.bvA0 = 0;
  D.bcA0 = 1;
  // Both members of a pair take the root mean square of the two magnitudes and keep their own
  // sign: 3 and -4 give plus and minus sqrt((9 + 16) / 2) = sqrt(12.5). A zero counts as positive,
  // so 0 and 1 both become sqrt(0.5). The call returns 0 although it prints the message.
  const std::string printed = CapturedStdout([&] { EXPECT_EQ(SymmetrizeBADoubleTriDiagonalMatrix(&D), 0); });
  EXPECT_EQ(printed, "SymmetrizeBADoubleTriDiagonalMatrix not jet fully implemented\n");
  EXPECT_NEAR(D.bvB0, std::sqrt(12.5), 1e-15);
  EXPECT_NEAR(D.bcB0, -std::sqrt(12.5), 1e-15);
  EXPECT_NEAR(D.bvA0, std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(D.bcA0, std::sqrt(0.5), 1e-15);
}

TEST(GreensAlgebra, LoneNegativePoleOfADifferenceIsDropped) {
  TriDiagonalMatrixType A = MakeChain({0.2, 0.5}, {1}), B = MakeChain({0.1, 0.5}, {std::sqrt(2.0)}), R;
  // The names are set because the printed message quotes them.
  std::snprintf(A.name, sizeof A.name, "%s", "A");
  std::snprintf(B.name, sizeof B.name, "%s", "B");
  const std::string printed =
      CapturedStdout([&] { EXPECT_EQ(DifferenceGreensFunctionTriDiagonalRepresentation(A, B, &R), 0); });
  // The misspelt word is part of the printed text and has to match it exactly.
  EXPECT_NE(printed.find("SubtractListOfPoles returned a singel pole with weight "), std::string::npos)
      << printed;
  EXPECT_NE(printed.find("For \"A\" - \"B\"\nSet weight to zero\n"), std::string::npos) << printed;
  // Weight 1 minus weight 2 at the same energy leaves one pole of weight -1, which no real
  // coupling can represent. The pole is dropped by setting b[0] to 0, the constants still subtract
  // to 0.1, and the call counts as a success.
  EXPECT_NEAR(R.a[0], 0.1, 1e-15);
  EXPECT_EQ(R.b[0], 0);
  for (auto* T : {&A, &B, &R}) FreeTriDiagonalMatrix(T);
}
