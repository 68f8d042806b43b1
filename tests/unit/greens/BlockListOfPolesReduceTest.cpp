// Block pole lists with new pole energies: the worked examples of the reduction, the placing on
// a mesh and the subtraction, the sum rules they keep on random lists (summed weight block,
// first moment of the traces), and the grid of G0 dressed by a self-energy against a 2 x 2
// eigenproblem solved by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "greens/BlockGreensTestHelpers.h"
#include "greens/BlockListOfPolesReduce.h"

namespace {

double Trace(const Block& w, uint32_t n) {
  double t = 0;
  for (uint32_t i = 0; i < n; ++i) t += w[i * n + i].real();
  return t;
}

// The summed weight block and the first moment of the traces, sum of t_k E_k.
struct Moments {
  Block weight;
  double first = 0;
};

Moments MomentsOf(const BlockListOfPoles& P, double below = -INFINITY, double above = INFINITY) {
  Moments m{Block(Square(P)), 0};
  for (uint32_t k = 0; k < P.N; ++k) {
    const double E = PoleEnergy(P, k);
    if (!(below <= E && E <= above)) continue;
    const Block w = PoleWeight(P, k);
    for (size_t i = 0; i < w.size(); ++i) m.weight[i] += w[i];
    m.first += Trace(w, P.BlockSize) * E;
  }
  return m;
}

Block Diagonal(double t) {
  return {t / 2, 0.0, 0.0, t / 2};
}

// A real list of block size 2 with weights t_k/2 times the identity.
BlockListOfPoles TraceList(const std::vector<double>& energies, const std::vector<double>& traces) {
  std::vector<Block> w;
  for (double t : traces) w.push_back(Diagonal(t));
  return MakeBlockList(2, false, energies, w, {1.0, 2.0, 3.0, 4.0});
}

void ExpectTraces(const BlockListOfPoles& P, const std::vector<double>& energies,
                  const std::vector<double>& traces, const std::string& what) {
  ASSERT_EQ(P.N, energies.size()) << what;
  for (uint32_t k = 0; k < P.N; ++k) {
    EXPECT_NEAR(PoleEnergy(P, k), energies[k], 1e-15) << what << " pole " << k;
    EXPECT_NEAR(Trace(PoleWeight(P, k), P.BlockSize), traces[k], 1e-15) << what << " pole " << k;
  }
}

}  // namespace

TEST(BlockListOfPolesReduce, NormsAreTracesOfTheBlock) {
  const double w[] = {1, 5, 7, 2.5};
  const Complex16 c[] = {{1, 9}, {5, 5}, {7, 7}, {-3, 9}};
  EXPECT_EQ(ListOfPolesNormFlatWeightReal(w, 2, 9, 9, 9), 3.5);
  EXPECT_EQ(ListOfPolesNormFlatWeightComplex(c, 2, 9, 9, 9), -2);
  EXPECT_EQ(ListOfPolesNormFlatWeightDistanceReal(w, 2, 9, 1, 3), 7);
  EXPECT_EQ(ListOfPolesNormFlatWeightDistanceComplex(c, 2, 9, 1, 3), -4);
  EXPECT_EQ(ListOfPolesNormFlatWeightReal(w, 0, 0, 0, 0), 0);
}

TEST(BlockListOfPolesReduce, ReductionWorkedExamples) {
  // (0, 1, 2) with traces (1, 0.1, 1) to two poles: the middle one goes where Ef allows.
  struct Case {
    double Ef;
    std::vector<double> energies, traces;
  };
  const double f = 0.1 / 1.1;
  const Case cases[] = {
      {10, {0, 2}, {1.05, 1.05}},
      {1.5, {f, 2}, {1.1, 1}},
      {0.5, {0, 2 - f}, {1, 1.1}},
  };
  for (const Case& c : cases) {
    BlockListOfPoles P = TraceList({2, 0, 1}, {1, 1, 0.1});
    ASSERT_EQ(ReduceBlockListOfPoles(&P, 2, c.Ef), 0);
    ExpectTraces(P, c.energies, c.traces, "Ef = " + std::to_string(c.Ef));
    ExpectBlockNear(ConstantBlock(P), {1.0, 2.0, 3.0, 4.0}, 0, "constant block");
    FreeBlockListOfPoles(&P);
  }
  // Two poles to one: the trace-weighted mean energy and the summed weight.
  BlockListOfPoles P = TraceList({1, -2}, {1, 0.5});
  ASSERT_EQ(ReduceBlockListOfPoles(&P, 1, 0), 0);
  ExpectTraces(P, {0}, {1.5}, "one pole");
  FreeBlockListOfPoles(&P);

  // Nothing to do, not even ordering; zero poles refused.
  P = TraceList({3, 1, 2, 0, 4}, {1, 1, 1, 1, 1});
  for (unsigned n : {5u, 9u}) {
    ASSERT_EQ(ReduceBlockListOfPoles(&P, n, 0), 0);
    ExpectTraces(P, {3, 1, 2, 0, 4}, {1, 1, 1, 1, 1}, "untouched");
  }
  const std::string out = CapturedStdout([&] { EXPECT_EQ(ReduceBlockListOfPoles(&P, 0, 0), 1); });
  EXPECT_EQ(out, "Reducing a list of poles to zero poles does not make sence\n");
  FreeBlockListOfPoles(&P);
}

TEST(BlockListOfPolesReduce, ReductionKeepsWeightAndFirstMoment) {
  for (bool complex : {false, true}) {
    for (unsigned target : {1u, 3u, 7u}) {
      BlockListOfPoles P = RandomBlockList(20, 2, complex, 70 + target);
      const Moments before = MomentsOf(P);
      ASSERT_EQ(ReduceBlockListOfPoles(&P, target, 0.2), 0);
      ASSERT_EQ(P.N, target);
      EXPECT_EQ(P.a0, P.values + (target * 5) * (complex ? 2 : 1));
      for (uint32_t k = 1; k < P.N; ++k) EXPECT_LE(PoleEnergy(P, k - 1), PoleEnergy(P, k));
      const Moments after = MomentsOf(P);
      ExpectBlockNear(after.weight, before.weight, 1e-12, "summed weight");
      EXPECT_NEAR(after.first, before.first, 1e-12);
      FreeBlockListOfPoles(&P);
    }
  }
}

TEST(BlockListOfPolesReduce, PlacingOnAMesh) {
  struct Case {
    double E, mu;
    std::vector<double> traces;
  };
  const Case cases[] = {
      {0.25, -5, {0.75, 0.25}}, {0.25, 0.5, {1, 0}}, {0.75, 0.5, {0, 1}}, {1.0, -5, {0, 1}}, {-3, -5, {1, 0}},
  };
  const double mesh[] = {0, 1};
  for (const Case& c : cases) {
    BlockListOfPoles P = TraceList({c.E}, {1});
    P.mu = c.mu;
    ASSERT_EQ(BlockListOfPolesPlaceOnMesh(&P, mesh, 2), 0);
    ExpectTraces(P, {0, 1}, c.traces, "E = " + std::to_string(c.E) + ", mu = " + std::to_string(c.mu));
    EXPECT_EQ(P.mu, c.mu);
    ExpectBlockNear(ConstantBlock(P), {1.0, 2.0, 3.0, 4.0}, 0, "constant block");
    FreeBlockListOfPoles(&P);
  }

  // Random lists: the summed weight stays, and so does the first moment of the poles inside the
  // mesh (those outside move to its ends). A real list moves no weight across mu, a complex one
  // is split linearly all the same.
  std::vector<double> m;
  for (int k = 0; k <= 12; ++k) m.push_back(-2.0 + 0.25 * k + 0.01 * k * k);
  struct Random {
    bool complex;
    double mu;
  };
  for (const Random& r : {Random{false, 100}, Random{true, 0.3}, Random{false, 0.3}}) {
    BlockListOfPoles P = RandomBlockList(30, 2, r.complex, 80);
    P.mu = r.mu;
    const Moments all = MomentsOf(P), inside = MomentsOf(P, m.front(), m.back());
    const double low = Trace(MomentsOf(P, -INFINITY, m.front()).weight, 2);
    const double high = Trace(MomentsOf(P, m.back(), INFINITY).weight, 2);
    const Moments occupied = MomentsOf(P, -INFINITY, r.mu);
    ASSERT_EQ(BlockListOfPolesPlaceOnMesh(&P, m.data(), static_cast<int>(m.size())), 0);
    ASSERT_EQ(P.N, m.size());
    for (uint32_t k = 0; k < P.N; ++k) EXPECT_EQ(PoleEnergy(P, k), m[k]);
    const Moments placed = MomentsOf(P);
    ExpectBlockNear(placed.weight, all.weight, 1e-12, "summed weight");
    if (r.complex || r.mu > m.back()) {
      EXPECT_NEAR(placed.first, inside.first + low * m.front() + high * m.back(), 1e-12);
    } else {
      ExpectBlockNear(MomentsOf(P, -INFINITY, r.mu).weight, occupied.weight, 1e-12, "weight below mu");
    }
    FreeBlockListOfPoles(&P);
  }

  // Refusals leave the list alone.
  BlockListOfPoles P = TraceList({0.5}, {1});
  const double flat[] = {0, 0}, falling[] = {0, 1, 0.5};
  struct Refusal {
    const double* mesh;
    int count;
    const char* text;
  };
  const Refusal refusals[] = {
      {flat, 1, "Error: The mesh should contain at least 2 points.\nSetting N=2.\n"},
      {flat, 2,
       "The mesh are two dense or not in correct order:\nNo. 0 - 0.0000000000E+00 \nNo. 1 - "
       "0.0000000000E+00\n"},
      {falling, 3,
       "The mesh are two dense or not in correct order:\nNo. 1 - 1.0000000000E+00 \nNo. 2 - "
       "5.0000000000E-01\n"},
  };
  for (const Refusal& r : refusals) {
    const std::string out =
        CapturedStdout([&] { EXPECT_EQ(BlockListOfPolesPlaceOnMesh(&P, r.mesh, r.count), 1); });
    EXPECT_EQ(out, r.text);
    ExpectTraces(P, {0.5}, {1}, "refused");
  }
  FreeBlockListOfPoles(&P);
}

TEST(BlockListOfPolesReduce, SubtractionWorkedExamples) {
  // Traces (1, 1) minus (0.5, 1.5): pole 1 goes negative and, being the last, empties into pole 0.
  BlockListOfPoles A = TraceList({1, 0}, {1, 1}), B = TraceList({0, 1}, {0.5, 1.5});
  std::string out = CapturedStdout([&] { EXPECT_EQ(SubtractBlockListOfPoles(&A, B), 0); });
  EXPECT_EQ(out, "");
  ExpectTraces(A, {0, 1}, {0, 0}, "emptied");
  ExpectBlockNear(ConstantBlock(A), Block(4), 0, "constant block");
  FreeBlockListOfPoles(&A);
  FreeBlockListOfPoles(&B);

  // Both poles negative: the first pushes into the second, which has nowhere left to go.
  A = TraceList({0, 1}, {1, 1});
  B = TraceList({0, 1}, {2, 2});
  out = CapturedStdout([&] { EXPECT_EQ(SubtractBlockListOfPoles(&A, B), 0); });
  EXPECT_EQ(out, "Warning: There is only one negative pole left after subtraction.\n");
  ExpectTraces(A, {0, 1}, {0, -2}, "stuck");
  FreeBlockListOfPoles(&A);
  FreeBlockListOfPoles(&B);

  // Two poles of A at one energy: B's weight placed there goes to the first of them.
  A = TraceList({1, 0, 0}, {1, 1, 1});
  B = TraceList({0.5}, {1});
  out = CapturedStdout([&] { EXPECT_EQ(SubtractBlockListOfPoles(&A, B), 0); });
  EXPECT_EQ(out, "");
  ExpectTraces(A, {0, 0, 1}, {0.5, 1, 0.5}, "shared energy");
  FreeBlockListOfPoles(&A);

  // Refusals.
  A = TraceList({0}, {1});
  out = CapturedStdout([&] { EXPECT_EQ(SubtractBlockListOfPoles(&A, B), 1); });
  EXPECT_EQ(out, "SubtractBlockListOfPoles called with 1 pole or fewer.\n");
  FreeBlockListOfPoles(&A);
  A = RandomBlockList(3, 3, false, 90);
  out = CapturedStdout([&] { EXPECT_EQ(SubtractBlockListOfPoles(&A, B), 1); });
  EXPECT_EQ(out,
            "Tried to subtract two BlockListOfPoles with different matrix sizes 3 and 2\nError in "
            "SubtractBlockListOfPoles\n");
  FreeBlockListOfPoles(&A);
  FreeBlockListOfPoles(&B);
}

TEST(BlockListOfPolesReduce, SubtractionKeepsTheWeightDifference) {
  struct Case {
    bool aComplex, bComplex;
  };
  for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
    // A list minus itself is zero, the constant block too.
    BlockListOfPoles A = RandomBlockList(6, 2, c.aComplex, 91);
    ASSERT_EQ(SubtractBlockListOfPoles(&A, A), 0);
    EXPECT_EQ(A.QComplex, 0);  // nothing imaginary is left
    for (size_t i = 0; i < 6 * 5 + 4; ++i) {
      if (i % 5 == 0 && i < 30) continue;  // energies
      EXPECT_EQ(A.values[i], 0) << "value " << i;
    }
    FreeBlockListOfPoles(&A);

    A = RandomBlockList(6, 2, c.aComplex, 92);
    BlockListOfPoles B = RandomBlockList(4, 2, c.bComplex, 93);
    Block want = MomentsOf(A).weight, constant = ConstantBlock(A);
    const Block w = MomentsOf(B).weight, b0 = ConstantBlock(B);
    for (size_t i = 0; i < 4; ++i) {
      want[i] -= w[i];
      constant[i] -= b0[i];
    }
    Quietly([&] { EXPECT_EQ(SubtractBlockListOfPoles(&A, B), 0); });
    EXPECT_EQ(A.N, 6u);
    for (uint32_t k = 1; k < A.N; ++k) EXPECT_LE(PoleEnergy(A, k - 1), PoleEnergy(A, k));
    ExpectBlockNear(MomentsOf(A).weight, want, 1e-12, "summed weight");
    ExpectBlockNear(ConstantBlock(A), constant, 1e-12, "constant block");
    FreeBlockListOfPoles(&A);
    FreeBlockListOfPoles(&B);
  }
}

TEST(BlockListOfPolesReduce, SelfEnergyOnAFixedGrid) {
  // One G0 pole (e0, w0), a self-energy with constant s0 and one pole (es, ws): the 2 x 2 matrix
  // [[s0 + e0, ws], [ws, es]] has the lower eigenvalue lambda with |u_0|^2 = ws^2 / (ws^2 +
  // (lambda - s0 - e0)^2); the grid holds w0 |u_0|^2 with its first moment at lambda.
  const double e0 = 0.5, w0 = 0.8, s0 = 0.1, es = 2, ws = 0.6;
  const double a = s0 + e0;
  const double lambda = (a + es) / 2 - std::sqrt((es - a) * (es - a) / 4 + ws * ws);
  const double weight = w0 * ws * ws / (ws * ws + (lambda - a) * (lambda - a));
  BlockListOfPoles G0 = MakeBlockList(1, false, {e0}, {{w0}}),
                   Sigma = MakeBlockList(1, false, {es}, {{ws}}, {s0});
  struct Grid {
    double Emin, Emax;
    unsigned nE;
  };
  for (const Grid& g : {Grid{-1, 3, 8}, Grid{-1, 3, 7}, Grid{1, 3, 4}}) {
    BlockListOfPoles G;
    ASSERT_EQ(BlockListOfPolesG0plusSigmaToGFixedEGrid(&G0, &Sigma, &G, g.Emin, g.Emax, g.nE), 0);
    ASSERT_EQ(G.N, g.nE + 3);
    EXPECT_STREQ(G.name, "Block List Of Poles");
    const Moments m = MomentsOf(G);
    EXPECT_NEAR(m.weight[0].real(), weight, 1e-14);
    EXPECT_NEAR(m.first, weight * lambda, 1e-14);
    if (lambda < g.Emin) {
      EXPECT_NEAR(PoleEnergy(G, 0), lambda, 1e-14);  // the end pole moved to it
    }
    FreeBlockListOfPoles(&G);
  }

  // Without coupling, the n lowest eigenpairs are those of s0 + e0: the grid holds W0 whole, and
  // the first moment of the traces is tr(W0 (s0 + e0)).
  std::mt19937 gen(95);
  const Block W0 = RandomBlock(2, false, true, gen), S0 = {0.3, -0.2, -0.2, 0.1};
  BlockListOfPoles H0 = MakeBlockList(2, false, {0.4}, {W0}),
                   Free = MakeBlockList(2, false, {9}, {Block(4)}, S0);
  BlockListOfPoles G;
  ASSERT_EQ(BlockListOfPolesG0plusSigmaToGFixedEGrid(&H0, &Free, &G, -2, 2, 10), 0);
  const Moments m = MomentsOf(G);
  ExpectBlockNear(m.weight, W0, 1e-13, "uncoupled weight");
  double first = 0;
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 2; ++k) first += (W0[i * 2 + k] * (S0[k * 2 + i] + (k == i ? 0.4 : 0.0))).real();
  EXPECT_NEAR(m.first, first, 1e-13);
  FreeBlockListOfPoles(&G);

  // Refusals leave G alone.
  std::string out = CapturedStdout(
      [&] { EXPECT_EQ(BlockListOfPolesG0plusSigmaToGFixedEGrid(&G0, &Free, &G, -1, 1, 4), 1); });
  EXPECT_EQ(out, "Trying to add a self energy of dimensions 2 to a bare Green's function of dimensions 1\n");
  out = CapturedStdout(
      [&] { EXPECT_EQ(BlockListOfPolesG0plusSigmaToGFixedEGrid(&G0, &Sigma, &G, -1, 1, 0), 1); });
  EXPECT_EQ(out,
            "BlockListOfPolesG0plusSigmaToGFixedEGrid needs between 1 and 4294967292 grid steps, not 0\n");
  EXPECT_EQ(G.values, nullptr);
  FreeBlockListOfPoles(&H0);
  FreeBlockListOfPoles(&Free);
  FreeBlockListOfPoles(&G0);
  FreeBlockListOfPoles(&Sigma);
}
