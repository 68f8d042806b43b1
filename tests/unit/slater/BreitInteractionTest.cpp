// The Breit interaction: the driver against a slow sum over every ordered quadruple of shells with
// the radial integrals written out here, Hermiticity, invariance under rotations (commutation with
// Jz and J^2), independence of the order of the shells (kappas -2 and 2 included), of the basis
// within one kappa and of the thread count, the s1/2 values of K = 0 and K = 1, and the four-shell
// operator's refusals and empty ranges.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "../builders/BuilderTestUtil.h"
#include "TestSupport.h"
#include "builders/TotalAngularMomentum.h"
#include "core/ParallelWork.h"
#include "operator/Operator.h"
#include "operator/OperatorAlgebra.h"
#include "radial/CubicSpline.h"
#include "radial/GaussLegendre.h"
#include "slater/BreitInteraction.h"

namespace {

using builder_test::Dense;
using Functions = std::vector<Interpolation::InterpolatingFunction*>;

// One radial function on the knots: large r^(l+1) e^(-z r), small a small multiple with another
// power, and its kappa and modes.
struct Shell {
  int kappa;
  double z;
  std::vector<uint16_t> modes;
};

std::vector<double> Knots() {
  std::vector<double> x;
  for (int i = 0; i <= 40; ++i) x.push_back(20.0 * (i / 40.0) * (i / 40.0));
  return x;
}

int LargeL(int kappa) {
  return kappa > 0 ? kappa : -kappa - 1;
}

// The radial functions of a list of shells as cubic splines, owned here.
struct RadialSet {
  std::vector<std::unique_ptr<Interpolation::CubicSpline>> owned;
  Functions P, Q;
  std::vector<std::vector<uint16_t>> idx;
  std::vector<int> kappas;

  void Add(const std::vector<double>& large, const std::vector<double>& small, int kappa,
           const std::vector<uint16_t>& modes) {
    const std::vector<double> x = Knots();
    owned.push_back(std::make_unique<Interpolation::CubicSpline>(x, large));
    P.push_back(owned.back().get());
    owned.push_back(std::make_unique<Interpolation::CubicSpline>(x, small));
    Q.push_back(owned.back().get());
    idx.push_back(modes);
    kappas.push_back(kappa);
  }
  void Add(const Shell& s) {
    std::vector<double> large, small;
    const int l = LargeL(s.kappa);
    for (double r : Knots()) {
      large.push_back(std::pow(r, l + 1) * std::exp(-s.z * r));
      small.push_back(0.05 * s.kappa * std::pow(r, l + 1.5) * std::exp(-1.1 * s.z * r));
    }
    Add(large, small, s.kappa, s.modes);
  }
};

std::vector<uint16_t> Modes(unsigned first, unsigned count) {
  std::vector<uint16_t> m;
  for (unsigned i = 0; i < count; ++i) m.push_back(static_cast<uint16_t>(first + i));
  return m;
}

// Every ordered quadruple's radial integrals, written out from the kernels w_i w_k r<^(p-1) / r>^p
// on the Gauss points (the first point left out).
struct Reference {
  std::vector<double> r, w;
  std::vector<std::vector<double>> P, Q;

  Reference(const RadialSet& set, unsigned n) {
    Quad::GaussianQuadratureWeights(n, set.P[0]->GetX(), r, w);
    for (std::size_t i = 0; i < set.P.size(); ++i) {
      P.push_back((*set.P[i])(r));
      Q.push_back((*set.Q[i])(r));
    }
  }
  double R(int p, const std::vector<double>& X, const std::vector<double>& Y) const {
    double sum = 0;
    for (std::size_t i = 1; i < r.size(); ++i)
      for (std::size_t k = 1; k < r.size(); ++k)
        sum += w[i] * w[k] * std::pow(std::min(r[i], r[k]), p - 1) / std::pow(std::max(r[i], r[k]), p) *
               X[i] * Y[k];
    return sum;
  }
  // Electron 1 from b to a, electron 2 from d to c.
  void Integrals(int a, int b, int c, int d, const std::vector<int>& kap, std::vector<double>& R1,
                 std::vector<double>& R2) const {
    R1.clear();
    R2.clear();
    const int ka = kap[a], kb = kap[b], kc = kap[c], kd = kap[d];
    const int ja = 2 * std::abs(ka) - 1, jb = 2 * std::abs(kb) - 1, jc = 2 * std::abs(kc) - 1,
              jd = 2 * std::abs(kd) - 1;
    const int Kmin = std::max(std::abs(ja - jb), std::abs(jc - jd)) / 2,
              Kmax = std::min(ja + jb, jc + jd) / 2;
    const int lab = LargeL(ka) + LargeL(kb);
    const std::size_t N = r.size();
    std::vector<double> Oab(N), Sab(N), Ocd(N), Scd(N);
    for (std::size_t i = 0; i < N; ++i) {
      Oab[i] = P[a][i] * Q[b][i] - Q[a][i] * P[b][i];
      Sab[i] = Q[a][i] * P[b][i] + Q[b][i] * P[a][i];
      Ocd[i] = P[c][i] * Q[d][i] - Q[c][i] * P[d][i];
      Scd[i] = Q[c][i] * P[d][i] + Q[d][i] * P[c][i];
    }
    for (int K = Kmin; K <= Kmax; ++K) {
      if ((lab + K) % 2 == 0) {
        const double m = K;
        std::vector<double> X1(N), X2(N), X3(N), X4(N);
        for (std::size_t i = 0; i < N; ++i) {
          X1[i] = -Oab[i] + (kb - ka) / (m + 1) * Sab[i];
          X2[i] = Oab[i] + (K > 0 ? (kb - ka) / m : 0.0) * Sab[i];
          X3[i] = -Ocd[i] + (kd - kc) / (m + 1) * Scd[i];
          X4[i] = Ocd[i] + (K > 0 ? (kd - kc) / m : 0.0) * Scd[i];
        }
        if (K == 0) {
          R1.push_back(-4.0 / 3.0 * R(2, X1, X3));
          continue;
        }
        const double cm = m * (m + 1) / (2 * (2 * m + 1));
        const double v =
            ((m + 1) / (2 * m - 1) - (m + 1) * (m + 1) / ((2 * m + 1) * (2 * m + 3))) * R(K + 2, X1, X3) +
            (m / (2 * m - 1) - m * m / ((2 * m - 1) * (2 * m + 1))) * R(K, X2, X4) -
            cm * (R(K, X1, X4) - R(K + 2, X1, X4) + R(K, X2, X3) - R(K + 2, X2, X3));
        R1.push_back(K % 2 == 0 ? v : -v);
      } else {
        const double v = K == 0 ? 0.0 : (ka + kb) * (kc + kd) / (K * (K + 1.0)) * R(K + 1, Sab, Scd);
        R2.push_back(K % 2 == 0 ? -v : v);
      }
    }
  }
};

// The sum over every ordered quadruple (shells 1, 2, 3, 4 = p, q, r, s) of the four-shell operator
// with its own integrals, as a dense two-electron matrix over NF modes.
Dense SlowReference(const RadialSet& set, unsigned NF) {
  const Reference ref(set, 4);
  const int n = static_cast<int>(set.P.size());
  OperatorType sum;
  BuilderInitOperator(&sum, "sum", NF, 4, false);
  std::vector<double> R1, R2;
  for (int p = 0; p < n; ++p)
    for (int q = 0; q < n; ++q)
      for (int r = 0; r < n; ++r)
        for (int s = 0; s < n; ++s) {
          ref.Integrals(p, r, q, s, set.kappas, R1, R2);
          OperatorType term;
          EXPECT_EQ(CreateOperatorBreitFourShells(NF, set.kappas[p], set.kappas[q], set.kappas[r],
                                                  set.kappas[s], set.idx[p].data(), set.idx[q].data(),
                                                  set.idx[r].data(), set.idx[s].data(), R1, R2, &term),
                    0);
          OperatorAdd(&sum, term, 1.0, 0.0);
          FreeOperator(&term);
        }
  const Dense M = builder_test::ManyBody(sum, NF, 2);
  FreeOperator(&sum);
  return M;
}

Dense Driver(const RadialSet& set, unsigned NF) {
  OperatorType op;
  EXPECT_EQ(Quietly([&] { return CalcBreitInteraction(set.P, set.Q, 4, set.idx, NF, set.kappas, &op); }), 0);
  EXPECT_STREQ(op.Name, "Coulomb Operator");
  const Dense M = builder_test::ManyBody(op, NF, 2);
  FreeOperator(&op);
  return M;
}

double Largest(const Dense& A) {
  double m = 0;
  for (const auto& v : A.a) m = std::max(m, std::abs(v));
  return m;
}

// 1s, 2s (kappa -1), 2p1/2 (1) and 2p3/2 (-2) on ten modes.
RadialSet FourShells() {
  RadialSet set;
  set.Add({-1, 1.0, Modes(0, 2)});
  set.Add({-1, 0.5, Modes(2, 2)});
  set.Add({1, 0.6, Modes(4, 2)});
  set.Add({-2, 0.7, Modes(6, 4)});
  return set;
}

class BreitInteraction : public ::testing::Test {
 protected:
  void SetUp() override { SetParallelMinWork(0); }
  void TearDown() override { SetParallelMinWork(kParallelMinWorkDefault); }
};

TEST_F(BreitInteraction, DriverIsTheSumOverOrderedQuadruples) {
  struct Case {
    const char* what;
    std::vector<Shell> shells;
    unsigned NF;
  };
  const std::vector<Case> cases = {
      {"one s1/2 shell", {{-1, 1.0, Modes(0, 2)}}, 2},
      {"two s1/2 functions", {{-1, 1.0, Modes(0, 2)}, {-1, 0.5, Modes(2, 2)}}, 4},
      {"p3/2 then d3/2", {{-2, 0.7, Modes(0, 4)}, {2, 0.5, Modes(4, 4)}}, 8},
      {"d3/2 then p3/2", {{2, 0.5, Modes(0, 4)}, {-2, 0.7, Modes(4, 4)}}, 8},
  };
  for (const Case& c : cases) {
    RadialSet set;
    for (const Shell& s : c.shells) set.Add(s);
    const Dense ref = SlowReference(set, c.NF), got = Driver(set, c.NF);
    EXPECT_GT(Largest(ref), 1e-8) << c.what;
    EXPECT_LE(builder_test::MaxDiff(got, ref), 1e-11 * Largest(ref)) << c.what;
  }
  const RadialSet set = FourShells();
  const Dense ref = SlowReference(set, 10), got = Driver(set, 10);
  EXPECT_LE(builder_test::MaxDiff(got, ref), 1e-11 * Largest(ref));
}

TEST_F(BreitInteraction, HermitianAndRotationallyInvariant) {
  const RadialSet set = FourShells();
  const unsigned NF = 10;
  const Dense B = Driver(set, NF);
  EXPECT_LE(builder_test::MaxDiff(B, builder_test::Adjoint(B)), 1e-13 * Largest(B));
  // Total Jz, J+ and J- of the two s shells (l = 0) and the p shell (l = 1: p1/2 and p3/2).
  using Builder = int (*)(uint32_t, uint32_t, const uint16_t*, const uint16_t*, OperatorType*);
  auto total = [&](Builder build) {
    Dense sum(static_cast<unsigned>(builder_test::Determinants(NF, 2).size()));
    const std::vector<std::pair<unsigned, std::pair<const uint16_t*, const uint16_t*>>> shells = {
        {0, {nullptr, set.idx[0].data()}},
        {0, {nullptr, set.idx[1].data()}},
        {1, {set.idx[2].data(), set.idx[3].data()}}};
    for (const auto& shell : shells) {
      OperatorType op;
      EXPECT_EQ(Quietly([&] { return build(NF, shell.first, shell.second.first, shell.second.second, &op); }),
                0);
      sum = builder_test::Lin(sum, 1.0, builder_test::ManyBody(op, NF, 2), 1.0);
      FreeOperator(&op);
    }
    return sum;
  };
  const Dense Jz = total(CreateOperatorJzjjz), Jp = total(CreateOperatorJplusjjz),
              Jm = total(CreateOperatorJminjjz);
  const Dense J2 = builder_test::Lin(
      builder_test::Lin(builder_test::Mul(Jm, Jp), 1.0, builder_test::Mul(Jz, Jz), 1.0), 1.0, Jz, 1.0);
  const double scale = Largest(B) * Largest(J2);
  EXPECT_LE(Largest(builder_test::Commutator(B, Jz)), 1e-12 * scale);
  EXPECT_LE(Largest(builder_test::Commutator(B, Jp)), 1e-12 * scale);
  EXPECT_LE(Largest(builder_test::Commutator(B, J2)), 1e-12 * scale);
}

TEST_F(BreitInteraction, IndependentOfTheOrderOfTheShells) {
  const RadialSet set = FourShells();
  const Dense B = Driver(set, 10);
  for (const std::vector<int>& order : {std::vector<int>{3, 2, 1, 0}, {2, 0, 3, 1}, {1, 3, 0, 2}}) {
    RadialSet permuted;
    const std::vector<Shell> shells = {
        {-1, 1.0, Modes(0, 2)}, {-1, 0.5, Modes(2, 2)}, {1, 0.6, Modes(4, 2)}, {-2, 0.7, Modes(6, 4)}};
    for (int i : order) permuted.Add(shells[i]);
    EXPECT_LE(builder_test::MaxDiff(Driver(permuted, 10), B), 1e-12 * Largest(B));
  }
  // Kappas -2 and 2 in both orders: every quadruple needs kernels up to power 5.
  RadialSet pd, dp;
  pd.Add({-2, 0.7, Modes(0, 4)});
  pd.Add({2, 0.5, Modes(4, 4)});
  dp.Add({2, 0.5, Modes(4, 4)});
  dp.Add({-2, 0.7, Modes(0, 4)});
  const Dense A = Driver(pd, 8);
  EXPECT_LE(builder_test::MaxDiff(Driver(dp, 8), A), 1e-12 * Largest(A));
  EXPECT_EQ(Breit::KernelPowers({-2, 2}), 5);
  EXPECT_EQ(Breit::KernelPowers({2, -2}), 5);
}

// Two s1/2 functions f1, f2 mixed into (c f1 + s f2, -s f1 + c f2) on the same modes give the
// operator transformed by that one-particle rotation.
TEST_F(BreitInteraction, RotationWithinOneKappaTransformsTheOperator) {
  const unsigned NF = 6;
  const double angle = 0.37, c = std::cos(angle), s = std::sin(angle);
  RadialSet plain;
  plain.Add({-1, 1.0, Modes(0, 2)});
  plain.Add({-1, 0.5, Modes(2, 2)});
  plain.Add({1, 0.6, Modes(4, 2)});
  const std::vector<double> x = Knots();
  auto values = [&](const Interpolation::InterpolatingFunction* f) { return (*f)(x); };
  RadialSet rotated;
  const std::vector<double> P1 = values(plain.P[0]), P2 = values(plain.P[1]), Q1 = values(plain.Q[0]),
                            Q2 = values(plain.Q[1]);
  auto mix = [](const std::vector<double>& a, double ca, const std::vector<double>& b, double cb) {
    std::vector<double> out(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) out[i] = ca * a[i] + cb * b[i];
    return out;
  };
  rotated.Add(mix(P1, c, P2, s), mix(Q1, c, Q2, s), -1, Modes(0, 2));
  rotated.Add(mix(P1, -s, P2, c), mix(Q1, -s, Q2, c), -1, Modes(2, 2));
  rotated.Add(values(plain.P[2]), values(plain.Q[2]), 1, Modes(4, 2));
  // One-particle rotation u: the creator of mode x becomes sum over p of u(p, x) a+_p, u(p, x) the
  // coefficient of function i(x) in the rotated function i(p).
  std::vector<std::vector<double>> u(NF, std::vector<double>(NF, 0.0));
  for (unsigned m = 0; m < 2; ++m) {
    u[m][m] = c;
    u[2 + m][m] = -s;
    u[m][2 + m] = s;
    u[2 + m][2 + m] = c;
    u[4 + m][4 + m] = 1;
  }
  // Its two-electron form on the determinants {x < y} = a+_x a+_y |0>.
  const std::vector<uint64_t> dets = builder_test::Determinants(NF, 2);
  auto pairOf = [](uint64_t d) {
    const unsigned x = static_cast<unsigned>(__builtin_ctzll(d));
    return std::make_pair(x, static_cast<unsigned>(63 - __builtin_clzll(d)));
  };
  auto position = [&](uint64_t d) {
    return static_cast<unsigned>(std::lower_bound(dets.begin(), dets.end(), d) - dets.begin());
  };
  Dense W(static_cast<unsigned>(dets.size()));
  for (unsigned j = 0; j < dets.size(); ++j) {
    const auto [x0, y0] = pairOf(dets[j]);
    for (unsigned p = 0; p < NF; ++p)
      for (unsigned q = 0; q < NF; ++q) {
        if (p == q || u[p][x0] == 0 || u[q][y0] == 0) continue;
        const double sign = p < q ? 1.0 : -1.0;
        W(position((uint64_t{1} << p) | (uint64_t{1} << q)), j) += sign * u[p][x0] * u[q][y0];
      }
  }
  const Dense B = Driver(plain, NF), Br = Driver(rotated, NF);
  const Dense expected = builder_test::Mul(builder_test::Mul(W, B), builder_test::Adjoint(W));
  EXPECT_GT(Largest(B), 1e-8);
  EXPECT_LE(builder_test::MaxDiff(Br, expected), 1e-10 * Largest(B));
}

TEST_F(BreitInteraction, SameForOneTwoAndFourThreads) {
  const RadialSet set = FourShells();
  std::vector<Dense> results;
  const int saved = omp_get_max_threads();
  for (int threads : {1, 2, 4}) {
    omp_set_num_threads(threads);
    results.push_back(Driver(set, 10));
  }
  omp_set_num_threads(saved);
  for (std::size_t i = 1; i < results.size(); ++i)
    EXPECT_LE(builder_test::MaxDiff(results[i], results[0]), 1e-12 * Largest(results[0]));
}

// s1/2 quadruple: K = 0 gives -(4/3) R^2[X1, X3] with X = -O, K = 1 gives 2 R^2[S_ab, S_cd].
TEST_F(BreitInteraction, SHalfQuadrupleValues) {
  RadialSet set;
  set.Add({-1, 1.0, Modes(0, 2)});
  set.Add({-1, 0.5, Modes(2, 2)});
  const Reference ref(set, 4);
  std::vector<Breit::Radial> radial(2);
  for (int i = 0; i < 2; ++i) radial[i] = {ref.P[i], ref.Q[i]};
  std::vector<std::vector<double>> kernels(Breit::KernelPowers(set.kappas) + 1);
  for (std::size_t p = 1; p < kernels.size(); ++p)
    Breit::CreateKernel(ref.r, ref.w, static_cast<int>(p), kernels[p]);
  std::vector<double> R1, R2;
  Breit::RadialIntegrals(radial[0], radial[1], radial[0], radial[1], -1, -1, -1, -1, kernels, R1, R2);
  const std::size_t N = ref.r.size();
  std::vector<double> O(N), S(N);
  for (std::size_t i = 0; i < N; ++i) {
    O[i] = -(ref.P[0][i] * ref.Q[1][i] - ref.Q[0][i] * ref.P[1][i]);
    S[i] = ref.Q[0][i] * ref.P[1][i] + ref.Q[1][i] * ref.P[0][i];
  }
  ASSERT_EQ(R1.size(), 1u);
  ASSERT_EQ(R2.size(), 1u);
  const double k0 = -4.0 / 3.0 * ref.R(2, O, O), k1 = 2 * ref.R(2, S, S);
  EXPECT_NEAR(R1[0], k0, 1e-12 * std::fabs(k0));
  EXPECT_NEAR(R2[0], k1, 1e-12 * std::fabs(k1));
  EXPECT_NE(k0, 0.0);
  // Both kernels leave the first Gauss point out.
  std::vector<double> e0(N, 0.0);
  e0[0] = 1;
  EXPECT_EQ(Breit::GeneralizedSlaterIntegral(kernels[2], e0, S), 0.0);
  EXPECT_EQ(Breit::GeneralizedSlaterIntegral(kernels[2], {}, {}), 0.0);
}

TEST_F(BreitInteraction, FourShellOperatorRangesAndRefusals) {
  const std::vector<uint16_t> s0 = Modes(0, 2), s1 = Modes(2, 2), d = Modes(4, 6);
  OperatorType op;
  // s1/2 with d5/2 on electron 1 needs K >= 2, s1/2 with s1/2 on electron 2 allows K <= 1.
  ASSERT_EQ(CreateOperatorBreitFourShells(10, -1, -1, -3, -1, s0.data(), s1.data(), d.data(), s1.data(), {},
                                          {}, &op),
            0);
  EXPECT_STREQ(op.Name, "Breit Operator");
  EXPECT_EQ(OperatorTermCount(op), 0);
  FreeOperator(&op);
  // A single s1/2 shell needs one R1 (K = 0) and one R2 (K = 1).
  std::string out = CapturedStdout([&] {
    EXPECT_EQ(CreateOperatorBreitFourShells(2, -1, -1, -1, -1, s0.data(), s0.data(), s0.data(), s0.data(), {},
                                            {1.0}, &op),
              1);
  });
  EXPECT_NE(out.find("CreateOperatorBreitFourShells"), std::string::npos);
  FreeOperator(&op);
  RadialSet none;
  EXPECT_EQ(Quietly([&] { return CalcBreitInteraction(none.P, none.Q, 4, none.idx, 2, none.kappas, &op); }),
            1);
  RadialSet bad;
  bad.Add({-2, 1.0, Modes(0, 2)});
  EXPECT_EQ(Quietly([&] { return CalcBreitInteraction(bad.P, bad.Q, 4, bad.idx, 4, bad.kappas, &op); }), 1);
}

}  // namespace
