// Every Lanczos route on a Krylov space that closes: two electrons on four modes (six
// determinants) from a start state that reaches all of them. Asked for far more levels than the
// space holds, each route ends its chain after six levels with a zero coupling, takes memory for
// those levels only, and its Green's function is the exact resolvent <v|1/(z - H)|v> of a dense
// diagonalisation, z = w + i Gamma/2; also in tiny and huge energy units, where what counts as a
// negligible coupling has to follow the scale of H.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../kernels/KernelTestUtil.h"
#include "TestSupport.h"
#include "core/Lapack.h"
#include "greens/BlockEvaluation.h"
#include "greens/GreensEvaluation.h"
#include "kernels/OperatorMatrix.h"
#include "krylov/CSRBlockChain.h"
#include "krylov/LanczosBlockTriDiagonalize.h"
#include "krylov/LanczosTriDiagonalize.h"
#include "krylov/LanczosTriDiagonalizeKrylov.h"
#include "wavefunction/WaveFunctionConstruction.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

using namespace kerneltest;

constexpr unsigned kModes = 4;
const std::vector<Mask> kDets = {0x3, 0x5, 0x6, 0x9, 0xa, 0xc};  // two of four modes occupied
constexpr uint32_t kDim = 6;
constexpr uint32_t kMost = UINT32_MAX;

// Onsite energies 1, 2, -0.5, 0 and hoppings 0.3, 0.7, -0.4 along the four modes, times scale.
std::vector<Term> Terms(double scale) {
  std::vector<Term> t = {{{An(0), Cr(0)}, 1.0 * scale, false},
                         {{An(1), Cr(1)}, 2.0 * scale, false},
                         {{An(2), Cr(2)}, -0.5 * scale, false}};
  const double hop[3] = {0.3, 0.7, -0.4};
  for (unsigned j = 0; j < 3; ++j) {
    t.push_back({{An(j + 1), Cr(j)}, hop[j] * scale, false});
    t.push_back({{An(j), Cr(j + 1)}, hop[j] * scale, false});
  }
  return t;
}

State Start() {
  const double c[kDim] = {1.0, 0.3, -0.2, 0.5, 0.1, -0.7};
  State s;
  for (uint32_t k = 0; k < kDim; ++k) s[kDets[k]] = c[k];
  return s;
}

// <v|1/(z - H)|v> from the eigenvalues and eigenvectors of the dense matrix on the six
// determinants.
struct ExactResolvent {
  std::vector<double> e, weight;
  explicit ExactResolvent(double scale) {
    const auto full = DenseMatrix(kModes, Terms(scale));
    std::vector<double> h(kDim * kDim);
    for (uint32_t i = 0; i < kDim; ++i)
      for (uint32_t j = 0; j < kDim; ++j) h[i + kDim * j] = full[kDets[i]][kDets[j]].real();
    e.assign(kDim, 0);
    const int n = kDim, lwork = 64;
    std::vector<double> work(lwork);
    int info = 0;
    dsyev_("V", "U", &n, h.data(), &n, e.data(), work.data(), &lwork, &info, 1, 1);
    EXPECT_EQ(info, 0);
    const State v = Start();
    for (uint32_t k = 0; k < kDim; ++k) {
      double overlap = 0;
      for (uint32_t i = 0; i < kDim; ++i) overlap += h[i + kDim * k] * v.at(kDets[i]).real();
      weight.push_back(overlap * overlap);
    }
  }
  cplx operator()(double w, double Gamma) const {
    cplx g = 0;
    for (uint32_t k = 0; k < kDim; ++k) g += weight[k] / (cplx(w, Gamma / 2) - e[k]);
    return g;
  }
};

// What a route leaves: the levels of its chain before the first zero coupling, how many levels
// it took memory for, and its Green's function.
struct Outcome {
  uint32_t levels = 0, held = 0;
  std::function<cplx(double w, double Gamma)> G;
};

// Levels before the first zero coupling block, and the block chain's G as a function.
Outcome FromBlockChain(const std::shared_ptr<BlockTriDiagonalMatrixType>& M) {
  Outcome o;
  o.held = M->N;
  o.levels = M->N;
  for (uint32_t k = 1; k < M->N; ++k) {
    if (BlockTriDiagonalBBlock(*M, k)[0] == 0) {
      o.levels = k;
      break;
    }
  }
  o.G = [M](double w, double Gamma) {
    CompactMatrixType g{};
    EXPECT_EQ(EvaluateBlockTriDiagonalMatrix(M.get(), &g, w, Gamma), 0);
    const double* x = static_cast<const double*>(g.Data);
    const cplx value(x[0], x[1]);
    FreeCompactMatrix(&g);
    return value;
  };
  return o;
}

// An empty block chain that frees itself.
std::shared_ptr<BlockTriDiagonalMatrixType> OwnedBlockChain() {
  return std::shared_ptr<BlockTriDiagonalMatrixType>(new BlockTriDiagonalMatrixType{},
                                                     [](BlockTriDiagonalMatrixType* m) {
                                                       FreeBlockTridiagonalMatrix(m);
                                                       delete m;
                                                     });
}

// A real block chain of block size 1 and N levels.
std::shared_ptr<BlockTriDiagonalMatrixType> BlockChain(uint32_t N) {
  auto M = OwnedBlockChain();
  M->N = N;
  M->BlockSize = 1;
  M->QComplex = 0;
  EXPECT_EQ(InitBlockTridiagonalMatrix(M.get()), 0);
  return M;
}

std::shared_ptr<TriDiagonalMatrixType> ScalarChain(uint32_t N) {
  auto M = std::shared_ptr<TriDiagonalMatrixType>(new TriDiagonalMatrixType{}, [](TriDiagonalMatrixType* m) {
    FreeHeldTriDiagonalMatrix(m);
    delete m;
  });
  M->N = N;
  EXPECT_EQ(InitTriDiagonalMatrix(M.get()), 0);
  return M;
}

// A scalar chain of a preset length: ends with b[6] = 0 and zeros after it.
Outcome FromScalarChain(const std::shared_ptr<TriDiagonalMatrixType>& M) {
  Outcome o;
  o.held = M->N;
  o.levels = TriDiagonalMatrixClosedLength(*M);
  for (uint32_t k = o.levels + 1; k <= M->N; ++k) EXPECT_EQ(M->a[k], 0.0) << "a[" << k << "]";
  for (uint32_t k = o.levels; k < M->N; ++k) EXPECT_EQ(M->b[k], 0.0) << "b[" << k << "]";
  o.G = [M](double w, double Gamma) {
    const Complex16 g = EvaluateTriDiagonalMatrix(M.get(), w, Gamma);
    return cplx(g.re, g.im);
  };
  return o;
}

// The CSR matrix of H over the six determinants and the start state as a vector over them.
struct CSRProblem {
  LinAlg::CSRMatrix<double> M;
  std::vector<double> x;
  explicit CSRProblem(const OperatorType& H) {
    State basisState;
    for (Mask m : kDets) basisState[m] = 1.0;
    WaveFunctionType basis = MakeState(kModes, basisState, false);
    WaveFunctionType v = MakeState(kModes, Start(), false);
    M.AI.push_back(0);
    EXPECT_EQ(OperatorToSparseMatrix(&H, basis, M), 0);
    WaveFunctionToVector(v, &x, basis);
    WaveFunctionFree(&v);
    WaveFunctionFree(&basis);
  }
};

using Route = std::function<Outcome(const OperatorType& H, double Gamma)>;

struct RouteCase {
  const char* name;
  Route run;
  bool anyUnits;  // false: a threshold the route is given in absolute numbers limits the units
};

const double kEpsilon = 1e-14;

std::vector<RouteCase> Routes() {
  return {
      {"plain, preset length",
       [](const OperatorType& H, double Gamma) {
         auto M = ScalarChain(1000000);
         EXPECT_EQ(LanczosTriDiagonalize(H, MakeState(kModes, Start(), false), kEpsilon, M.get(), Gamma), 0);
         return FromScalarChain(M);
       },
       true},
      {"plain, growing",
       [](const OperatorType& H, double Gamma) {
         auto M = ScalarChain(32);
         EXPECT_EQ(LanczosTriDiagonalizeGrowing(H, MakeState(kModes, Start(), false), nullptr, kEpsilon,
                                                M.get(), kMost, Gamma),
                   0);
         return FromScalarChain(M);
       },
       true},
      {"Krylov basis, preset length",
       [](const OperatorType& H, double) {
         const uint32_t N = 100000;
         auto M = ScalarChain(N);
         std::vector<WaveFunctionType> q(N);
         EXPECT_EQ(
             LanczosTriDiagonalizeKrylov(H, MakeState(kModes, Start(), false), kEpsilon, M.get(), q.data()),
             0);
         for (uint32_t k = 0; k < N; ++k) {
           EXPECT_EQ(q[k].N == 0, k >= kDim) << "record " << k;
           WaveFunctionFree(&q[k]);
         }
         return FromScalarChain(M);
       },
       true},
      {"Krylov basis, growing",
       [](const OperatorType& H, double) {
         auto M = ScalarChain(32);
         std::vector<WaveFunctionType> q;
         EXPECT_EQ(LanczosTriDiagonalizeKrylovGrowing(H, MakeState(kModes, Start(), false), nullptr, kEpsilon,
                                                      M.get(), kMost, &q),
                   0);
         EXPECT_EQ(q.size(), M->N);
         // Orthonormal: the six vectors span the space.
         for (size_t i = 0; i < q.size(); ++i)
           for (size_t j = 0; j < q.size(); ++j) {
             double re, im;
             WaveFunctionDotProduct(q[i], q[j], &re, &im);
             EXPECT_NEAR(re, i == j ? 1.0 : 0.0, 1e-13) << i << ", " << j;
           }
         for (WaveFunctionType& v : q) WaveFunctionFree(&v);
         return FromScalarChain(M);
       },
       true},
      {"CSR block chain",
       [](const OperatorType& H, double) {
         CSRProblem p(H);
         LinAlg::Matrix<double> X;
         EXPECT_EQ(X.reserve(kDim, 1), 0);
         for (uint32_t k = 0; k < kDim; ++k) X.data[k] = p.x[k];
         auto M = OwnedBlockChain();
         std::string error;
         EXPECT_EQ(CSRBlockChain(p.M, X, kMost, M.get(), &error), 0) << error;
         return FromBlockChain(M);
       },
       false},
      {"CSR scalar chain",
       [](const OperatorType& H, double) {
         CSRProblem p(H);
         std::vector<double> a, b;
         std::string error;
         EXPECT_EQ(CSRLanczosChain(p.M, p.x, 10000000, &a, &b, &error), 0) << error;
         auto M = ScalarChain(static_cast<uint32_t>(a.size()));
         M->a[0] = 0;
         for (size_t k = 0; k < a.size(); ++k) {
           M->a[k + 1] = a[k];
           M->b[k] = b[k];
         }
         return FromScalarChain(M);
       },
       true},
      {"block, three blocks, growing",
       [](const OperatorType& H, double) {
         auto M = BlockChain(32);
         WaveFunctionType block[1] = {MakeState(kModes, Start(), false)};
         EXPECT_EQ(LanczosBlockTriDiagonalizeGrowing(H, block, nullptr, kEpsilon, M.get(), kMost, true), 0);
         return FromBlockChain(M);
       },
       false},
      {"block, Krylov blocks, growing",
       [](const OperatorType& H, double) {
         auto M = BlockChain(32);
         WaveFunctionType block[1] = {MakeState(kModes, Start(), false)};
         std::vector<WaveFunctionType*> basis;
         std::vector<unsigned> sizes;
         EXPECT_EQ(LanczosBlockTriDiagonalizeKrylovGrowing(H, block, nullptr, kEpsilon, M.get(), kMost,
                                                           &basis, &sizes),
                   0);
         WaveFunctionFree(&block[0]);
         // Six blocks of one state, then the empty one that ended the run.
         EXPECT_LE(basis.size(), 32u);
         for (size_t f = 0; f < basis.size(); ++f) EXPECT_EQ(sizes[f], f < kDim ? 1u : 0u) << "level " << f;
         FreeLanczosBlockKrylovBasis(basis.data(), sizes.data(), static_cast<unsigned>(basis.size()));
         return FromBlockChain(M);
       },
       false},
  };
}

TEST(ClosedKrylovSpace, EveryRouteEndsItsChainAndGivesTheExactResolvent) {
  Threads one(1);  // six determinants: what is tested here does not depend on the thread count
  for (double scale : {1.0, 1e-20, 1e20}) {
    OperatorType H = BuildOperator(kModes, 0, Terms(scale));
    const ExactResolvent exact(scale);
    const double Gamma = 0.1 * scale;
    for (const RouteCase& route : Routes()) {
      if (scale < 1 && !route.anyUnits) continue;
      SCOPED_TRACE(testing::Message() << route.name << ", energies times " << scale);
      Outcome o;
      const std::string out = CapturedStdout([&] { o = route.run(H, Gamma); });
      EXPECT_EQ(o.levels, kDim) << out;
      // Memory for the levels the space gives, not for the length asked for.
      if (std::string(route.name).find("preset") == std::string::npos) {
        EXPECT_LE(o.held, 32u);
      }
      for (double w = -3; w <= 4; w += 0.5) {
        const cplx want = exact(w * scale, Gamma);
        const cplx got = o.G(w * scale, Gamma);
        EXPECT_LE(std::abs(got - want), 1e-12 * std::abs(want)) << "w " << w << ": " << got << " vs " << want;
      }
    }
    FreeOperator(&H);
  }
}

}  // namespace
