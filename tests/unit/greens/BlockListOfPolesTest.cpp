// Block pole lists: layout, copies and kind changes, and the Green's functions of sums, mixtures,
// mirror images, projected Hermitian matrices and basis changes checked at random energies in
// the upper half plane against direct evaluation and dense inversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "greens/BlockGreensTestHelpers.h"
#include "greens/BlockListOfPoles.h"

namespace {

// Default tolerance of ExpectSameFunction. The resolvent test passes 1e-10 instead, because its
// reference goes through a dense inversion that adds rounding of its own.
constexpr double kTol = 1e-12;

// G_got(z) equals want(z) at random z.
template <typename F>
void ExpectSameFunction(const BlockListOfPoles& got, F want, unsigned seed, const std::string& what,
                        double tol = kTol) {
  // Four points off the real axis keep every evaluation away from the poles. Agreement here
  // compares functions and not storage, so lists with a different order or number of poles can
  // still match; tests that care about the layout compare values directly.
  for (cplx z : RandomUpperHalfPlane(4, seed)) ExpectBlockNear(EvaluateBlockList(got, z), want(z), tol, what);
}

// Elementwise x a + y b. The loop runs over a's length, so b must be at least as long. With y = 0
// it serves as a plain scaling: Sum(w, w, f, 0) is f w.
Block Sum(const Block& a, const Block& b, double x = 1, double y = 1) {
  Block r(a.size());
  for (size_t i = 0; i < a.size(); ++i) r[i] = x * a[i] + y * b[i];
  return r;
}

}  // namespace

TEST(BlockListOfPoles, LayoutCopiesAndKindChanges) {
  BlockListOfPoles E;
  // The block size goes in before Init because the array length depends on it; N keeps its default
  // of no poles.
  E.BlockSize = 2;
  ASSERT_EQ(InitBlockListOfPoles(&E), 0);  // no poles: the array is the constant block
  EXPECT_EQ(E.a0, E.values);
  EXPECT_STREQ(E.name, "Block List Of Poles");
  FreeBlockListOfPoles(&E);
  // The second call must find nothing left to release, which works because the first one resets
  // the pointer to null.
  FreeBlockListOfPoles(&E);
  EXPECT_EQ(E.values, nullptr);

  std::mt19937 gen(3);
  BlockListOfPoles P = MakeBlockList(2, false, {1.5, -0.5},
                                     {RandomBlock(2, false, true, gen), RandomBlock(2, false, true, gen)},
                                     {0.1, 0.2, 0.3, 0.4});
  // Each pole is stored as its energy followed by its n x n weight, and the constant block comes
  // last. Two poles of size 2 take 2 * (1 + 4) = 10 numbers, so a0 starts at 10 and the array ends
  // at 14.
  EXPECT_EQ(P.a0, P.values + 10);
  std::snprintf(P.name, sizeof P.name, "%s", "G");
  P.mu = 0.7;
  BlockListOfPoles C;
  ASSERT_EQ(CopyBlockListOfPoles(P, static_cast<void*>(&C)), 0);
  EXPECT_STREQ(C.name, "G");
  EXPECT_EQ(C.mu, 0.7);
  // a0 points into the list's own array, so a copy has to recompute it. Taken over as it stands,
  // it would point into P's array and dangle once P is freed.
  EXPECT_EQ(C.a0, C.values + 10);
  for (int i = 0; i < 14; ++i) EXPECT_EQ(C.values[i], P.values[i]);

  // Complex storage uses two doubles for every number, the real energies included, so the constant
  // block moves from offset 10 to 20.
  ASSERT_EQ(MakeRealBlockListOfPolesComplex(&C), 0);
  EXPECT_EQ(C.QComplex, 1);
  EXPECT_EQ(C.a0, C.values + 20);
  ExpectSameFunction(
      C, [&](cplx z) { return EvaluateBlockList(P, z); }, 1, "complex form");
  // The imaginary parts are all zero at this point, so going back loses nothing and the 14 doubles
  // are compared exactly.
  ASSERT_EQ(MakeComplexBlockListOfPolesReal(&C), 0);
  EXPECT_EQ(C.QComplex, 0);
  for (int i = 0; i < 14; ++i) EXPECT_EQ(C.values[i], P.values[i]);

  // The shift moves energies and mu together: 1.5 becomes 1.75, -0.5 becomes -0.25 and 0.7 becomes
  // 0.95.
  ASSERT_EQ(ShiftBlockListOfPoles(&C, 0.25), 0);
  EXPECT_EQ(PoleEnergy(C, 0), 1.75);
  EXPECT_EQ(PoleEnergy(C, 1), -0.25);
  EXPECT_EQ(C.mu, 0.95);
  // Scaling acts on the weights and the constant block but not on the energies; the pole at -0.25
  // is checked again below for that reason.
  ScaleBlockListOfPoles(static_cast<void*>(&C), 2.0);
  ExpectBlockNear(PoleWeight(C, 1), Sum(PoleWeight(P, 1), PoleWeight(P, 1)), 0, "scaled weight");
  ExpectBlockNear(ConstantBlock(C), {0.2, 0.4, 0.6, 0.8}, 0, "scaled constant");
  EXPECT_EQ(PoleEnergy(C, 1), -0.25);

  // Ordering moves each weight with its energy and leaves the constant block in place.
  ASSERT_EQ(OrderBlockListOfPoles(&C), 0);
  // The energies were 1.75 and -0.25, so sorting upwards swaps the two poles. Weight 1 is then
  // twice P's weight 0.
  EXPECT_EQ(PoleEnergy(C, 0), -0.25);
  ExpectBlockNear(PoleWeight(C, 1), Sum(PoleWeight(P, 0), PoleWeight(P, 0)), 0, "ordered weight");
  ExpectBlockNear(ConstantBlock(C), {0.2, 0.4, 0.6, 0.8}, 0, "ordered constant");
  FreeBlockListOfPoles(&C);
  FreeBlockListOfPoles(&P);
}

TEST(BlockListOfPoles, ChopCutsEveryValueAndDropsVanishedImaginaryParts) {
  // The flat entries are energy, weight, energy, weight, constant, numbered 0 to 4. In complex
  // storage entry i occupies values[2 i] and values[2 i + 1].
  BlockListOfPoles P =
      MakeBlockList(1, true, {1e-14, 2.0}, {{cplx(1, 1e-13)}, {cplx(1e-15, 0.5)}}, {cplx(3, -1e-14)});
  ASSERT_EQ(ChopBlockListOfPoles(&P, 1e-12), 0);
  EXPECT_EQ(P.QComplex, 1);  // 0.5 is kept
  EXPECT_EQ(FlatValue(P, 0), cplx(0, 0));
  EXPECT_EQ(FlatValue(P, 3), cplx(0, 0.5));
  // Offset 7 is the imaginary part of entry 3, the 0.5 that kept the list complex. Once it falls
  // below the cut no imaginary part remains, and the chop also changes the storage to real.
  P.values[7] = 1e-13;
  ASSERT_EQ(ChopBlockListOfPoles(&P, 0.6), 0);
  ASSERT_EQ(P.QComplex, 0);
  // The order is E0, W0, E1, W1, constant. The values 1, 2 and 3 lie above the cut of 0.6 and stay
  // as they are, so a0 sits at 2 * (1 + 1) = 4.
  const double want[] = {0, 1, 2, 0, 3};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(P.values[i], want[i]) << i;
  EXPECT_EQ(P.a0, P.values + 4);
  FreeBlockListOfPoles(&P);
}

TEST(BlockListOfPoles, FermiCopiesSplitEveryWeight) {
  BlockListOfPoles P = RandomBlockList(5, 2, true, 8);
  // The list's own mu differs from the mu passed to the copies. V keeping -1 shows that the
  // argument sets the occupations and is not stored in the list.
  P.mu = -1;
  const double mu = 0.3, T = 0.4;
  BlockListOfPoles V, C;
  ASSERT_EQ(CopyBlockListOfPolesVal(P, &V, mu, T), 0);
  ASSERT_EQ(CopyBlockListOfPolesCon(P, &C, mu, T), 0);
  EXPECT_EQ(V.mu, -1);
  for (uint32_t k = 0; k < P.N; ++k) {
    // Fermi occupation of the pole. At an energy of 0.7 the exponent is (0.7 - 0.3) / 0.4 = 1, so
    // f is about 0.269: V gets 0.269 w and C the remaining 0.731 w. At the energy mu both get
    // half.
    const double f = 1 / (std::exp((PoleEnergy(P, k) - mu) / T) + 1);
    EXPECT_EQ(PoleEnergy(V, k), PoleEnergy(P, k));
    Block w = PoleWeight(P, k);
    ExpectBlockNear(PoleWeight(V, k), Sum(w, w, f, 0), 1e-14, "occupied");
    ExpectBlockNear(Sum(PoleWeight(V, k), PoleWeight(C, k)), w, 1e-14, "occupied + empty");
  }
  // The constant block belongs to no pole, so no factor 1 - f is applied to it.
  ExpectBlockNear(ConstantBlock(C), ConstantBlock(P), 0, "constant");
  FreeBlockListOfPoles(&V);
  FreeBlockListOfPoles(&C);
  FreeBlockListOfPoles(&P);
}

TEST(BlockListOfPoles, SumsAreTheSumsOfTheGreensFunctions) {
  struct Case {
    bool aComplex, bComplex;
  };
  // All four pairings of storage kinds are run, since the sum has to be complex as soon as one
  // operand is, and a real target must then be converted before the other list's values go in.
  for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
    BlockListOfPoles A = RandomBlockList(3, 2, c.aComplex, 21), B = RandomBlockList(2, 2, c.bComplex, 22);
    BlockListOfPoles A0;
    // AddBlockListOfPoles writes its result into A, so the reference needs a copy taken
    // beforehand.
    ASSERT_EQ(CopyBlockListOfPoles(A, &A0), 0);
    ASSERT_EQ(AddBlockListOfPoles(&A, B), 0);
    ASSERT_EQ(A.N, 5u);
    EXPECT_EQ(A.QComplex, c.aComplex || c.bComplex ? 1 : 0);
    // Five poles of 1 + 4 numbers come before the constant block: offset 25 in real storage, 50 in
    // complex.
    EXPECT_EQ(A.a0, A.values + 25 * (A.QComplex ? 2 : 1));
    EXPECT_EQ(PoleEnergy(A, 3), PoleEnergy(B, 0));  // B's poles behind A's, in B's order
    ExpectSameFunction(
        A, [&](cplx z) { return Sum(EvaluateBlockList(A0, z), EvaluateBlockList(B, z)); }, 5, "A + B");
    FreeBlockListOfPoles(&A);
    FreeBlockListOfPoles(&A0);
    FreeBlockListOfPoles(&B);
  }
  // A list added to itself doubles.
  BlockListOfPoles A = RandomBlockList(3, 2, true, 23), A0;
  ASSERT_EQ(CopyBlockListOfPoles(A, &A0), 0);
  // Source and target share one array in this call, so the old values must be read before that
  // array is released or overwritten.
  ASSERT_EQ(AddBlockListOfPoles(&A, A), 0);
  ExpectSameFunction(
      A, [&](cplx z) { return Sum(EvaluateBlockList(A0, z), EvaluateBlockList(A0, z)); }, 6, "A + A");
  BlockListOfPoles S = RandomBlockList(1, 3, false, 24);
  // Block sizes 2 and 3 cannot be added. The call returns 1, and A keeps the 6 poles it has from
  // the doubling above.
  const std::string out = CapturedStdout([&] { EXPECT_EQ(AddBlockListOfPoles(&A, S), 1); });
  EXPECT_EQ(out,
            "Tried to add two block list of poles with different matrix sizes 2 and 3\nError in "
            "AddBlockListOfPoles\n");
  EXPECT_EQ(A.N, 6u);
  FreeBlockListOfPoles(&A);
  FreeBlockListOfPoles(&A0);
  FreeBlockListOfPoles(&S);
}

TEST(BlockListOfPoles, MixturesAreConvexCombinations) {
  // A is real and B complex, so the mixture also has to change the storage kind of its target.
  BlockListOfPoles A = RandomBlockList(3, 2, false, 31), B = RandomBlockList(2, 2, true, 32);
  std::snprintf(B.name, sizeof B.name, "%s", "B");
  B.mu = 0.4;
  BlockListOfPoles M;
  ASSERT_EQ(CopyBlockListOfPoles(A, &M), 0);
  // alpha weighs the list being changed and 1 - alpha the other one, so M becomes a quarter of A
  // plus three quarters of B. The constant blocks are mixed in the same way.
  ASSERT_EQ(MixBlockListOfPoles(&M, B, 0.25), 0);
  ASSERT_EQ(M.N, 5u);
  ExpectSameFunction(
      M, [&](cplx z) { return Sum(EvaluateBlockList(A, z), EvaluateBlockList(B, z), 0.25, 0.75); }, 7,
      "0.25 A + 0.75 B");
  ExpectBlockNear(PoleWeight(M, 0), Sum(PoleWeight(A, 0), PoleWeight(A, 0), 0.25, 0), 1e-15,
                  "A's first weight");
  FreeBlockListOfPoles(&M);

  ASSERT_EQ(CopyBlockListOfPoles(A, &M), 0);
  ASSERT_EQ(MixBlockListOfPoles(&M, B, 1.0), 0);  // A untouched
  // Three poles of 5 numbers and a constant block of 4 make 19 doubles. M is still real here,
  // although B is complex.
  for (int i = 0; i < 19; ++i) EXPECT_EQ(M.values[i], A.values[i]);
  // At alpha = 0 the name, mu and storage kind come from B as well, and none of A's three poles is
  // left behind with zero weight.
  ASSERT_EQ(MixBlockListOfPoles(&M, B, 0.0), 0);  // an exact copy of B
  EXPECT_STREQ(M.name, "B");
  EXPECT_EQ(M.mu, 0.4);
  ASSERT_EQ(M.QComplex, 1);
  for (int i = 0; i < 22; ++i) EXPECT_EQ(M.values[i], B.values[i]);

  // Refusals and a failed sum leave the list as it was.
  BlockListOfPoles S = RandomBlockList(1, 1, false, 33);
  // The text is searched for inside the output rather than compared with all of it, because a
  // failed sum also prints the lines of AddBlockListOfPoles.
  struct Refusal {
    double alpha;
    const BlockListOfPoles* other;
    const char* text;
  };
  const Refusal refusals[] = {
      {-0.1, &B, "Can not mix two BlockListOfPole structures with alpha < 0\n"},
      {1.5, &B, "Can not mix two BlockListOfPole structures with alpha > 1\n"},
      {0.5, &S, "AddBlockListOfPoles failed in MixBlockListOfPoles\n"},
  };
  for (const Refusal& r : refusals) {
    // An unchanged pointer shows that the array was not replaced. The values are compared too,
    // since scaling by alpha before the sum fails would leave the pointer alone and still damage
    // the list.
    const double* before = M.values;
    const std::string out = CapturedStdout([&] { EXPECT_EQ(MixBlockListOfPoles(&M, *r.other, r.alpha), 1); });
    EXPECT_NE(out.find(r.text), std::string::npos) << out;
    EXPECT_EQ(M.values, before);
    EXPECT_EQ(M.N, 2u);
    for (int i = 0; i < 22; ++i) EXPECT_EQ(M.values[i], B.values[i]);
  }
  // A list mixed with itself is itself.
  ASSERT_EQ(MixBlockListOfPoles(&M, M, 0.3), 0);
  ExpectSameFunction(
      M, [&](cplx z) { return EvaluateBlockList(B, z); }, 8, "mixed with itself");
  FreeBlockListOfPoles(&M);
  FreeBlockListOfPoles(&S);
  FreeBlockListOfPoles(&A);
  FreeBlockListOfPoles(&B);
}

TEST(BlockListOfPoles, SymmetrizationAveragesTheMirrorImage) {
  BlockListOfPoles P = RandomBlockList(4, 2, false, 41), S;
  ASSERT_EQ(CopyBlockListOfPoles(P, &S), 0);
  ASSERT_EQ(SymmetrizeBlockListOfPoles(&S), 0);
  ASSERT_EQ(S.N, 8u);
  ExpectSameFunction(
      S,
      [&](cplx z) {
        const Block c = ConstantBlock(P);
        // For a pole W / (z - E), the value at -z is -W / (z + E), a pole at -E with weight -W.
        // The false argument leaves out the constant block, which is added once and in full.
        const Block g = Sum(EvaluateBlockList(P, z, false), EvaluateBlockList(P, -z, false), 0.5, 0.5);
        return Sum(c, g);
      },
      9, "a0 + (G_p(z) + G_p(-z)) / 2");
  FreeBlockListOfPoles(&S);
  FreeBlockListOfPoles(&P);

  // One pole (E = 1, W = w) and constant c: poles (-1, -w/2) and (1, w/2), constant c. In a
  // complex list the mirrored weight is -conj(W)/2.
  P = MakeBlockList(1, true, {1.0}, {{cplx(0.5, 0.25)}}, {cplx(2, 1)});
  ASSERT_EQ(SymmetrizeBlockListOfPoles(&P), 0);
  ASSERT_EQ(P.N, 2u);
  // The mirrored pole comes first, so the result is in order of energy and not in order of
  // creation.
  EXPECT_EQ(PoleEnergy(P, 0), -1.0);
  // W = 0.5 + 0.25i gives -conj(W) / 2 = -0.25 + 0.125i for the mirrored pole and W / 2 = 0.25 +
  // 0.125i for the original. Both keep the same imaginary part.
  EXPECT_EQ(PoleWeight(P, 0)[0], cplx(-0.25, 0.125));
  EXPECT_EQ(PoleEnergy(P, 1), 1.0);
  EXPECT_EQ(PoleWeight(P, 1)[0], cplx(0.25, 0.125));
  EXPECT_EQ(ConstantBlock(P)[0], cplx(2, 1));
  FreeBlockListOfPoles(&P);
}

TEST(BlockListOfPoles, ProjectedHermitianMatrixGivesTheResolvent) {
  const size_t m = 6, n = 3;
  for (bool complex : {false, true}) {
    std::mt19937 gen(complex ? 51 : 52);
    const Dense h = RandomHermitian(m, complex, gen);
    const Dense v = RandomDense(n, m, complex, gen);
    CompactMatrixType H = CompactOf(h, complex), V = CompactOf(v, complex), U;
    H.mu = -0.3;
    BlockListOfPoles P;
    ASSERT_EQ(HermitianCompactMatrixToBlockListOfPolesWithEigenstates(&H, &P, &V, &U), 0);
    // There is one pole for each eigenvalue of H, while the block size is the number of rows of V.
    ASSERT_EQ(P.N, m);
    ASSERT_EQ(P.BlockSize, n);
    EXPECT_EQ(P.QComplex, complex ? 1 : 0);
    EXPECT_EQ(P.mu, -0.3);
    EXPECT_EQ(U.Ni, m);
    for (uint32_t k = 1; k < P.N; ++k) EXPECT_LE(PoleEnergy(P, k - 1), PoleEnergy(P, k));
    // conj(V) (z - H)^-1 V^T by dense inversion.
    ExpectSameFunction(
        P,
        [&](cplx z) {
          // Row-major z - H, which is inverted as a whole so that the reference does not depend on
          // any diagonalization.
          std::vector<cplx> a(m * m);
          for (size_t i = 0; i < m; ++i)
            for (size_t j = 0; j < m; ++j) a[i * m + j] = (i == j ? z : 0.0) - h(i, j);
          const Dense r{m, m, DenseInverse(a, static_cast<int>(m))};
          return (Op(v, '*') * r * Op(v, 'T')).v;
        },
        10 + complex, complex ? "complex resolvent" : "real resolvent", 1e-10);
    // Sum rule: the weights add up to conj(V) V^T.
    Block total(n * n);
    for (uint32_t k = 0; k < P.N; ++k) total = Sum(total, PoleWeight(P, k));
    // This follows from the completeness of the eigenvectors and holds for any H, so a lost pole
    // or a badly normalized eigenvector shows up here without any z.
    ExpectBlockNear(total, (Op(v, '*') * Op(v, 'T')).v, 1e-12, "summed weight");
    ExpectBlockNear(ConstantBlock(P), Block(n * n), 0, "constant");
    FreeBlockListOfPoles(&P);
    FreeCompactMatrix(&U);
    FreeCompactMatrix(&H);
    FreeCompactMatrix(&V);
  }

  // diag(1, 2) seen through the identity: poles at 1 and 2 with weights diag(1, 0), diag(0, 1).
  CompactMatrixType H = CompactOf(Dense{2, 2, {1.0, 0.0, 0.0, 2.0}}, false),
                    I = CompactOf(Dense{2, 2, {1.0, 0.0, 0.0, 1.0}}, false);
  BlockListOfPoles P;
  ASSERT_EQ(HermitianCompactMatrixToBlockListOfPoles(&H, &P, &I), 0);
  EXPECT_NEAR(PoleEnergy(P, 0), 1, 1e-15);
  EXPECT_NEAR(PoleEnergy(P, 1), 2, 1e-15);
  // A weight is a product of an eigenvector with its own conjugate, so the sign the eigensolver
  // happens to choose drops out and the entries can be compared directly.
  ExpectBlockNear(PoleWeight(P, 0), {1.0, 0.0, 0.0, 0.0}, 1e-15, "first weight");
  ExpectBlockNear(PoleWeight(P, 1), {0.0, 0.0, 0.0, 1.0}, 1e-15, "second weight");
  FreeBlockListOfPoles(&P);

  // A V whose columns do not match H, or an H that is not square, is refused: 1, nothing made.
  CompactMatrixType W = CompactOf(Dense{1, 3, {1.0, 0.0, 0.0}}, false),
                    R = CompactOf(Dense{2, 3, Block(6)}, false);
  // The first pair has a V with 3 columns against a 2 x 2 H. The second has a 2 x 3 H, with a V
  // that is fine by itself.
  for (const auto& [h, v] : {std::pair{&H, &W}, std::pair{&R, &I}}) {
    BlockListOfPoles Q;
    const std::string out =
        CapturedStdout([&] { EXPECT_EQ(HermitianCompactMatrixToBlockListOfPoles(h, &Q, v), 1); });
    EXPECT_NE(out.find("HermitianCompactMatrixToBlockListOfPoles needs a square matrix H"),
              std::string::npos);
    // No array was made, so Q needs no free.
    EXPECT_EQ(Q.values, nullptr);
  }
  FreeCompactMatrix(&W);
  FreeCompactMatrix(&R);
  FreeCompactMatrix(&H);
  FreeCompactMatrix(&I);
}

TEST(BlockListOfPoles, BasisChangesTransformTheWeights) {
  struct Case {
    bool listComplex, tComplex, nc;
  };
  const Case cases[] = {{false, false, false}, {false, false, true}, {true, false, true}, {true, true, false},
                        {true, true, true},    {false, true, false}, {false, true, true}};
  for (const Case& c : cases) {
    const std::string what = std::string(c.listComplex ? "complex" : "real") + " list, " +
                             (c.tComplex ? "complex" : "real") + " T, " + (c.nc ? "NC" : "cT");
    std::mt19937 gen(61);
    BlockListOfPoles P = RandomBlockList(4, 3, c.listComplex, 62);
    // A nonzero mu makes the later check meaningful: the transformed list starts with mu = 0 and
    // does not inherit this one.
    P.mu = 0.5;
    const Dense t = RandomDense(2, 3, c.tComplex, gen);
    CompactMatrixType T = CompactOf(t, c.tComplex);
    // conj(T) (G - a0) T^T, or T (G - a0) T^dagger.
    auto want = [&](cplx z) {
      // The constant block is left out because the transforms do not carry it over; the new list
      // has a zero constant.
      const Dense g = DenseBlock(EvaluateBlockList(P, z, false), 3);
      // The two conventions differ by a conjugation of T, so they coincide for a real T and only
      // the complex cases can tell them apart.
      return (c.nc ? t * g * Op(t, 'C') : Op(t, '*') * g * Op(t, 'T')).v;
    };
    BlockListOfPoles R;
    ASSERT_EQ((c.nc ? BlockListOfPolesReduceDimNC : BlockListOfPolesTransformcT)(&P, &R, &T), 0) << what;
    EXPECT_EQ(R.BlockSize, 2u);
    EXPECT_EQ(R.QComplex, c.listComplex || c.tComplex ? 1 : 0) << what;
    EXPECT_EQ(R.mu, 0);
    ExpectBlockNear(ConstantBlock(R), Block(4), 0, what + " constant");
    ExpectSameFunction(R, want, 63, what);
    FreeBlockListOfPoles(&R);

    // In place: the whole new list replaces the old one.
    std::snprintf(P.name, sizeof P.name, "%s", "old");
    BlockListOfPoles Q;
    ASSERT_EQ(CopyBlockListOfPoles(P, &Q), 0);
    ASSERT_EQ((c.nc ? BlockListOfPolesTransformInlineNC : BlockListOfPolesTransformInlinecT)(&Q, &T), 0);
    EXPECT_STREQ(Q.name, "Block List Of Poles");
    EXPECT_EQ(Q.BlockSize, 2u);
    ExpectSameFunction(Q, want, 64, what + " in place");
    FreeBlockListOfPoles(&Q);
    FreeCompactMatrix(&T);
    FreeBlockListOfPoles(&P);
  }

  // A T that does not fit the block size is refused and leaves the list alone.
  BlockListOfPoles P = RandomBlockList(2, 2, false, 65);
  // T needs as many columns as the list has rows per block: 3 against 2 is refused.
  CompactMatrixType T = CompactOf(Dense{1, 3, {1.0, 2.0, 3.0}}, false);
  const double* before = P.values;
  const std::string out = CapturedStdout([&] { EXPECT_EQ(BlockListOfPolesTransformInlineNC(&P, &T), 1); });
  EXPECT_EQ(out, "BlockListOfPolesReduceDim failed as T.Nj (3) != A.BlockSize (2)\n");
  // The in-place form must not release the old list until the new one exists, otherwise a refusal
  // would leave the caller with a freed array.
  EXPECT_EQ(P.values, before);
  EXPECT_EQ(P.BlockSize, 2u);
  FreeCompactMatrix(&T);
  FreeBlockListOfPoles(&P);
}
