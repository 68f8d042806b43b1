// Every Lanczos route on a Krylov space that closes: two electrons on four modes (six
// determinants) from a start state that reaches all of them. Asked for far more levels than the
// space holds, each route ends its chain after six levels with a zero coupling, takes memory for
// those levels only, and its Green's function is the exact resolvent <v|1/(z - H)|v> of a dense
// diagonalisation, z = w + i Gamma/2; also in tiny and huge energy units and at energy zeros far
// from the spectrum, where what counts as a negligible coupling must follow neither. And two
// levels close together stay two levels, with their weights, at every energy zero.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "krylov/ArnoldiTriDiagonalizeKrylov.h"
#include "krylov/CSRBlockChain.h"
#include "krylov/CompactMatrixBlockBandDiagonalize.h"
#include "krylov/LanczosBlockTriDiagonalize.h"
#include "krylov/LanczosTriDiagonalize.h"
#include "krylov/LanczosTriDiagonalizeKrylov.h"
#include "krylov/OperatorBlockBandDiagonalize.h"
#include "wavefunction/WaveFunctionConstruction.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

using namespace kerneltest;

constexpr uint32_t kMost = UINT32_MAX;

// A closed Krylov space: H's terms on the modes, the determinants the start state reaches.
struct Problem {
  unsigned modes;
  std::vector<Mask> dets;
  std::vector<Term> terms;
  State start;
  uint32_t dim() const { return static_cast<uint32_t>(dets.size()); }
};

// Two of four modes occupied: onsite energies 1, 2, -0.5, 0 and hoppings 0.3, 0.7, -0.4 along the
// four modes, times scale, every mode raised by shift (so H by 2 shift).
Problem SixDeterminants(double scale, double shift) {
  Problem p;
  p.modes = 4;
  p.dets = {0x3, 0x5, 0x6, 0x9, 0xa, 0xc};
  const double onsite[4] = {1.0, 2.0, -0.5, 0.0};
  for (unsigned j = 0; j < 4; ++j)
    if (onsite[j] * scale + shift != 0) p.terms.push_back({{An(j), Cr(j)}, onsite[j] * scale + shift, false});
  const double hop[3] = {0.3, 0.7, -0.4};
  for (unsigned j = 0; j < 3; ++j) {
    p.terms.push_back({{An(j + 1), Cr(j)}, hop[j] * scale, false});
    p.terms.push_back({{An(j), Cr(j + 1)}, hop[j] * scale, false});
  }
  const double c[6] = {1.0, 0.3, -0.2, 0.5, 0.1, -0.7};
  for (uint32_t k = 0; k < 6; ++k) p.start[p.dets[k]] = c[k];
  return p;
}

// One electron on two levels at E0 and E0 + delta, started with weights 0.36 and 0.64.
Problem TwoLevels(double E0, double delta) {
  Problem p;
  p.modes = 2;
  p.dets = {0x1, 0x2};
  p.terms = {{{An(0), Cr(0)}, E0, false}, {{An(1), Cr(1)}, E0 + delta, false}};
  p.start = {{0x1, 0.6}, {0x2, 0.8}};
  return p;
}

// H as a dense real matrix over the problem's determinants (column-major).
std::vector<double> DenseOver(const Problem& p) {
  const auto full = DenseMatrix(p.modes, p.terms);
  const uint32_t n = p.dim();
  std::vector<double> h(size_t{n} * n);
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t j = 0; j < n; ++j) h[i + n * j] = full[p.dets[i]][p.dets[j]].real();
  return h;
}

// Eigenvalues of the symmetric n x n matrix h (column-major) and the squares of the components of
// their eigenvectors along v: the poles and weights of <v|1/(z - h)|v>.
void Poles(std::vector<double> h, const std::vector<double>& v, std::vector<double>* e,
           std::vector<double>* weight) {
  const int n = static_cast<int>(v.size()), lwork = 64 * (n + 1);
  e->assign(n, 0);
  weight->clear();
  std::vector<double> work(lwork);
  int info = 0;
  dsyev_("V", "U", &n, h.data(), &n, e->data(), work.data(), &lwork, &info, 1, 1);
  EXPECT_EQ(info, 0);
  for (int k = 0; k < n; ++k) {
    double overlap = 0;
    for (int i = 0; i < n; ++i) overlap += h[i + n * k] * v[i];
    weight->push_back(overlap * overlap);
  }
}

std::vector<double> StartVector(const Problem& p) {
  std::vector<double> v;
  for (Mask m : p.dets) v.push_back(p.start.count(m) != 0 ? p.start.at(m).real() : 0.0);
  return v;
}

// <v|1/(z - H)|v> from a dense diagonalisation.
struct ExactResolvent {
  std::vector<double> e, weight;
  explicit ExactResolvent(const Problem& p) { Poles(DenseOver(p), StartVector(p), &e, &weight); }
  cplx operator()(double w, double Gamma) const {
    cplx g = 0;
    for (size_t k = 0; k < e.size(); ++k) g += weight[k] / (cplx(w, Gamma / 2) - e[k]);
    return g;
  }
};

// What a route leaves: the levels of its chain before the first zero coupling, how many levels
// it took memory for, the chain's numbers on those levels (a[k], b[k] coupling k to k + 1, b0
// the norm of the start), and its Green's function.
struct Outcome {
  uint32_t levels = 0, held = 0;
  std::vector<double> a, b;
  double b0 = 0;
  std::function<cplx(double w, double Gamma)> G;
};

// Levels before the first zero coupling block, the numbers of a chain of block size 1 and its G.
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
  o.b0 = BlockTriDiagonalBBlock(*M, 0)[0];
  for (uint32_t k = 1; k <= o.levels; ++k) {
    o.a.push_back(BlockTriDiagonalABlock(*M, k)[0]);
    if (k < o.levels) o.b.push_back(BlockTriDiagonalBBlock(*M, k)[0]);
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

// A scalar chain of a preset length: ends with a zero coupling and zeros after it, and the
// levels it reaches (the window of the spectra drivers) are those it made.
Outcome FromScalarChain(const std::shared_ptr<TriDiagonalMatrixType>& M) {
  Outcome o;
  o.held = M->N;
  o.levels = TriDiagonalMatrixClosedLength(*M);
  EXPECT_EQ(TriDiagonalMatrixReachableLength(*M), o.levels);
  for (uint32_t k = o.levels + 1; k <= M->N; ++k) EXPECT_EQ(M->a[k], 0.0) << "a[" << k << "]";
  for (uint32_t k = o.levels; k < M->N; ++k) EXPECT_EQ(M->b[k], 0.0) << "b[" << k << "]";
  o.b0 = M->b[0];
  for (uint32_t k = 1; k <= o.levels; ++k) {
    o.a.push_back(M->a[k]);
    if (k < o.levels) o.b.push_back(M->b[k]);
  }
  o.G = [M](double w, double Gamma) {
    const Complex16 g = EvaluateTriDiagonalMatrix(M.get(), w, Gamma);
    return cplx(g.re, g.im);
  };
  return o;
}

// The CSR matrix of H over the problem's determinants and the start state as a vector over them.
struct CSRProblem {
  LinAlg::CSRMatrix<double> M;
  std::vector<double> x;
  CSRProblem(const OperatorType& H, const Problem& p) {
    State basisState;
    for (Mask m : p.dets) basisState[m] = 1.0;
    WaveFunctionType basis = MakeState(p.modes, basisState, false);
    WaveFunctionType v = MakeState(p.modes, p.start, false);
    M.AI.push_back(0);
    EXPECT_EQ(OperatorToSparseMatrix(&H, basis, M), 0);
    WaveFunctionToVector(v, &x, basis);
    WaveFunctionFree(&v);
    WaveFunctionFree(&basis);
  }
};

// The scalar chain of H's CSR matrix over the problem's determinants, at most n levels.
Outcome CSRScalarChain(const OperatorType& H, const Problem& p, unsigned n) {
  CSRProblem c(H, p);
  std::vector<double> a, b;
  std::string error;
  EXPECT_EQ(CSRLanczosChain(c.M, c.x, n, &a, &b, &error), 0) << error;
  auto M = ScalarChain(static_cast<uint32_t>(a.size()));
  M->a[0] = 0;
  for (size_t k = 0; k < a.size(); ++k) {
    M->a[k + 1] = a[k];
    M->b[k] = b[k];
  }
  return FromScalarChain(M);
}

// The block band of H as a dense matrix from the start vector, count levels asked for (0: as
// many as the matrix has rows).
Outcome DenseBlockBand(const Problem& p, uint32_t count) {
  // H over the determinants beside three levels the start does not reach: the run ends
  // where the start's space closes, short of the count asked for.
  const uint32_t n = p.dim(), pad = 3, dim = n + pad;
  const std::vector<double> h = DenseOver(p);
  CompactMatrixType Hd{}, V{};
  Hd.Ni = Hd.Nj = dim;
  V.Ni = 1;
  V.Nj = dim;
  EXPECT_EQ(InitCompactMatrix(&Hd), 0);
  EXPECT_EQ(InitCompactMatrix(&V), 0);
  auto* hd = static_cast<double*>(Hd.Data);
  double largest = 0;
  for (double x : h) largest = std::max(largest, std::fabs(x));
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t j = 0; j < n; ++j) hd[i * dim + j] = h[i + n * j];
  for (uint32_t k = 0; k < pad; ++k) hd[(n + k) * dim + n + k] = (k + 2) * largest;
  const std::vector<double> v = StartVector(p);
  for (uint32_t k = 0; k < n; ++k) static_cast<double*>(V.Data)[k] = v[k];
  auto M = OwnedBlockChain();
  EXPECT_EQ(CompactMatrixBlockBandDiagonalize(&Hd, &V, M.get(), 1e-6, count != 0 ? count : dim, kMost, true,
                                              false, true),
            0);
  FreeCompactMatrix(&Hd);
  FreeCompactMatrix(&V);
  return FromBlockChain(M);
}

using Route = std::function<Outcome(const OperatorType& H, const Problem& p, double Gamma)>;

struct RouteCase {
  const char* name;
  Route run;
};

const double kEpsilon = 1e-14;

std::vector<RouteCase> Routes() {
  return {
      {"plain, preset length",
       [](const OperatorType& H, const Problem& p, double Gamma) {
         auto M = ScalarChain(1000000);
         EXPECT_EQ(LanczosTriDiagonalize(H, MakeState(p.modes, p.start, false), kEpsilon, M.get(), Gamma), 0);
         return FromScalarChain(M);
       }},
      {"plain, growing",
       [](const OperatorType& H, const Problem& p, double Gamma) {
         auto M = ScalarChain(32);
         EXPECT_EQ(LanczosTriDiagonalizeGrowing(H, MakeState(p.modes, p.start, false), nullptr, kEpsilon,
                                                M.get(), kMost, Gamma),
                   0);
         return FromScalarChain(M);
       }},
      {"Krylov basis, preset length",
       [](const OperatorType& H, const Problem& p, double) {
         const uint32_t N = 100000;
         auto M = ScalarChain(N);
         std::vector<WaveFunctionType> q(N);
         EXPECT_EQ(
             LanczosTriDiagonalizeKrylov(H, MakeState(p.modes, p.start, false), kEpsilon, M.get(), q.data()),
             0);
         // A record for each level of the chain, empty ones after it.
         const uint32_t levels = TriDiagonalMatrixClosedLength(*M);
         for (uint32_t k = 0; k < N; ++k) {
           EXPECT_EQ(q[k].N == 0, k >= levels) << "record " << k;
           WaveFunctionFree(&q[k]);
         }
         return FromScalarChain(M);
       }},
      {"Krylov basis, growing",
       [](const OperatorType& H, const Problem& p, double) {
         auto M = ScalarChain(32);
         std::vector<WaveFunctionType> q;
         EXPECT_EQ(LanczosTriDiagonalizeKrylovGrowing(H, MakeState(p.modes, p.start, false), nullptr,
                                                      kEpsilon, M.get(), kMost, &q),
                   0);
         EXPECT_EQ(q.size(), M->N);
         // Orthonormal: the vectors span the space.
         for (size_t i = 0; i < q.size(); ++i)
           for (size_t j = 0; j < q.size(); ++j) {
             double re, im;
             WaveFunctionDotProduct(q[i], q[j], &re, &im);
             EXPECT_NEAR(re, i == j ? 1.0 : 0.0, 1e-13) << i << ", " << j;
           }
         for (WaveFunctionType& v : q) WaveFunctionFree(&v);
         return FromScalarChain(M);
       }},
      {"CSR block chain",
       [](const OperatorType& H, const Problem& p, double) {
         CSRProblem c(H, p);
         LinAlg::Matrix<double> X;
         EXPECT_EQ(X.reserve(p.dim(), 1), 0);
         for (uint32_t k = 0; k < p.dim(); ++k) X.data[k] = c.x[k];
         auto M = OwnedBlockChain();
         std::string error;
         EXPECT_EQ(CSRBlockChain(c.M, X, kMost, M.get(), &error), 0) << error;
         return FromBlockChain(M);
       }},
      {"CSR scalar chain",
       [](const OperatorType& H, const Problem& p, double) { return CSRScalarChain(H, p, 10000000); }},
      {"block, three blocks, growing",
       [](const OperatorType& H, const Problem& p, double) {
         auto M = BlockChain(32);
         WaveFunctionType block[1] = {MakeState(p.modes, p.start, false)};
         EXPECT_EQ(LanczosBlockTriDiagonalizeGrowing(H, block, nullptr, kEpsilon, M.get(), kMost, true), 0);
         return FromBlockChain(M);
       }},
      {"block, Krylov blocks, growing",
       [](const OperatorType& H, const Problem& p, double) {
         auto M = BlockChain(32);
         WaveFunctionType block[1] = {MakeState(p.modes, p.start, false)};
         std::vector<WaveFunctionType*> basis;
         std::vector<unsigned> sizes;
         EXPECT_EQ(LanczosBlockTriDiagonalizeKrylovGrowing(H, block, nullptr, kEpsilon, M.get(), kMost,
                                                           &basis, &sizes),
                   0);
         WaveFunctionFree(&block[0]);
         // One state per level of the chain, then the empty one that ended the run.
         const Outcome o = FromBlockChain(M);
         EXPECT_LE(basis.size(), 32u);
         for (size_t f = 0; f < basis.size(); ++f)
           EXPECT_EQ(sizes[f], f < o.levels ? 1u : 0u) << "level " << f;
         FreeLanczosBlockKrylovBasis(basis.data(), sizes.data(), static_cast<unsigned>(basis.size()));
         return o;
       }},
      {"block band of the operator",
       [](const OperatorType& H, const Problem& p, double) {
         auto M = OwnedBlockChain();
         WaveFunctionType start = MakeState(p.modes, p.start, false);
         // The threshold a script's BlockBandDiagonalize passes by default.
         EXPECT_EQ(OperatorBlockBandDiagonalize(H, &start, 1, 1e-6, kMost, M.get()), 0);
         WaveFunctionFree(&start);
         return FromBlockChain(M);
       }},
      {"block band of the dense matrix",
       [](const OperatorType&, const Problem& p, double) { return DenseBlockBand(p, 0); }},
  };
}

struct Units {
  double scale, shift;  // energies times scale, every mode raised by shift times scale
};

TEST(ClosedKrylovSpace, EveryRouteEndsItsChainAndGivesTheExactResolvent) {
  Threads one(1);  // six determinants: what is tested here does not depend on the thread count
  const std::vector<Units> units = {{1.0, 0},     {1e-20, 0},   {1e20, 0},   {1.0, 100}, {1.0, 1e4},
                                    {1e-20, 100}, {1e-20, 1e4}, {1e20, 100}, {1e20, 1e4}};
  for (const Units& u : units) {
    const Problem p = SixDeterminants(u.scale, u.shift * u.scale);
    OperatorType H = BuildOperator(p.modes, 0, p.terms);
    const ExactResolvent exact(p);
    const double Gamma = 0.1 * u.scale;
    // The chain carries the rounding of the energy zero: its levels are as good as 2 shift eps,
    // which G magnifies by 1/Gamma near a pole.
    const double tol = 1e-12 + 1e-14 * u.shift / 0.1;
    for (const RouteCase& route : Routes()) {
      SCOPED_TRACE(testing::Message() << route.name << ", energies times " << u.scale << ", energy zero "
                                      << u.shift << " of them");
      Outcome o;
      const std::string out = CapturedStdout([&] { o = route.run(H, p, Gamma); });
      EXPECT_EQ(o.levels, p.dim()) << out;
      // Memory for the levels the space gives, not for the length asked for.
      if (std::string(route.name).find("preset") == std::string::npos) {
        EXPECT_LE(o.held, 32u);
      }
      for (double w = -3; w <= 4; w += 0.5) {
        const double at = (w + 2 * u.shift) * u.scale;
        const cplx want = exact(at, Gamma);
        const cplx got = o.G(at, Gamma);
        EXPECT_LE(std::abs(got - want), tol * std::abs(want)) << "w " << w << ": " << got << " vs " << want;
      }
    }
    FreeOperator(&H);
  }
}

TEST(ClosedKrylovSpace, LevelsCloseTogetherStayTwoLevelsAtEveryEnergyZero) {
  Threads one(1);
  const double delta = 1e-8;
  for (double E0 : {0.0, 100.0, 1e4, -1e4}) {
    const Problem p = TwoLevels(E0, delta);
    OperatorType H = BuildOperator(p.modes, 0, p.terms);
    for (const RouteCase& route : Routes()) {
      SCOPED_TRACE(testing::Message() << route.name << ", energy zero " << E0);
      Outcome o;
      const std::string out = CapturedStdout([&] { o = route.run(H, p, 0.1 * delta); });
      EXPECT_EQ(o.levels, 2u) << out;
      if (o.levels != 2) continue;
      // The poles and weights of the chain, measured from E0.
      std::vector<double> h = {o.a[0] - E0, o.b[0], o.b[0], o.a[1] - E0}, e, weight;
      Poles(h, {1.0, 0.0}, &e, &weight);
      EXPECT_NEAR(o.b0 * o.b0, 1.0, 1e-12);
      EXPECT_NEAR(e[0], 0.0, 0.01 * delta);
      EXPECT_NEAR(e[1], delta, 0.01 * delta);
      EXPECT_NEAR(weight[0], 0.36, 0.01);
      EXPECT_NEAR(weight[1], 0.64, 0.01);
    }
    FreeOperator(&H);
  }
}

// One electron on two coupled modes, H = 0.1 n0 + 0.9 n1 + 0.3 (hopping) times scale plus shift (n0 + n1),
// started on (3, -1): an exact eigenvector at the energy shift, from which H reaches the other
// state only through rounding (0.1 * 3 is not 0.3 in doubles). At shift 0 the first level's
// energy and coupling are both rounding, so the chain shows no scale to judge them against. A
// third mode apart (2 scale + shift), which nothing reaches, gives the routes over a fixed basis
// a third dimension, so that they judge the level made of rounding within their recursion too.
Problem EigenvectorAt(double scale, double shift) {
  Problem p;
  p.modes = 3;
  p.dets = {0x1, 0x2, 0x4};
  p.terms = {{{An(0), Cr(0)}, 0.1 * scale + shift, false},
             {{An(1), Cr(1)}, 0.9 * scale + shift, false},
             {{An(1), Cr(0)}, 0.3 * scale, false},
             {{An(0), Cr(1)}, 0.3 * scale, false},
             {{An(2), Cr(2)}, 2.0 * scale + shift, false}};
  p.start = {{0x1, 3.0}, {0x2, -1.0}};
  return p;
}

// The routes of the table and those that end their chains elsewhere: at a preset length of two
// levels, without re-orthogonalisation, and by the Arnoldi reduction.
std::vector<RouteCase> EveryRoute() {
  std::vector<RouteCase> routes = Routes();
  routes.push_back(
      {"plain, two levels", [](const OperatorType& H, const Problem& p, double Gamma) {
         auto M = ScalarChain(2);
         EXPECT_EQ(LanczosTriDiagonalize(H, MakeState(p.modes, p.start, false), kEpsilon, M.get(), Gamma), 0);
         return FromScalarChain(M);
       }});
  routes.push_back({"Krylov basis, two levels", [](const OperatorType& H, const Problem& p, double) {
                      auto M = ScalarChain(2);
                      std::vector<WaveFunctionType> q(2);
                      EXPECT_EQ(LanczosTriDiagonalizeKrylov(H, MakeState(p.modes, p.start, false), kEpsilon,
                                                            M.get(), q.data()),
                                0);
                      EXPECT_EQ(q[1].N, 0u);
                      for (WaveFunctionType& v : q) WaveFunctionFree(&v);
                      return FromScalarChain(M);
                    }});
  for (uint32_t N : {2u, 8u}) {
    routes.push_back({N == 2 ? "Krylov basis without re-orthogonalisation, two levels"
                             : "Krylov basis without re-orthogonalisation",
                      [N](const OperatorType& H, const Problem& p, double Gamma) {
                        auto M = ScalarChain(N);
                        std::vector<WaveFunctionType> q(N);
                        EXPECT_EQ(LanczosTriDiagonalizeKrylovRRNonOrtho(H, MakeState(p.modes, p.start, false),
                                                                        kEpsilon, M.get(), q.data(), Gamma),
                                  0);
                        EXPECT_EQ(q[1].N, 0u);
                        for (WaveFunctionType& v : q) WaveFunctionFree(&v);
                        return FromScalarChain(M);
                      }});
  }
  routes.push_back({"CSR scalar chain, two levels",
                    [](const OperatorType& H, const Problem& p, double) { return CSRScalarChain(H, p, 2); }});
  routes.push_back({"block band of the dense matrix, two levels",
                    [](const OperatorType&, const Problem& p, double) { return DenseBlockBand(p, 2); }});
  // Two columns end on the last one; three judge the second column within the reduction.
  for (unsigned n : {2u, 3u}) {
    routes.push_back(
        {n == 2 ? "Arnoldi" : "Arnoldi, three columns", [n](const OperatorType& H, const Problem& p, double) {
           // The Hessenberg matrix of a Hermitian H is the chain.
           MatrixType h{};
           h.Ni = h.Nj = n;
           EXPECT_EQ(InitMatrix(&h), 0);
           for (unsigned i = 0; i < n; ++i)
             for (unsigned j = 0; j < n; ++j) h.Re[i][j] = 0;
           std::vector<WaveFunctionType> q(n);
           EXPECT_EQ(
               ArnoldiTriDiagonalizeKrylov(H, MakeState(p.modes, p.start, false), kEpsilon, &h, q.data()), 0);
           EXPECT_EQ(q[1].N, 0u);
           for (WaveFunctionType& v : q) WaveFunctionFree(&v);
           auto M = ScalarChain(n);
           M->b[0] = h.Weight;
           for (unsigned k = 1; k <= n; ++k) {
             M->a[k] = h.Re[k - 1][k - 1];
             if (k < n) M->b[k] = h.Re[k][k - 1];
           }
           FreeMatrix(&h);
           return FromScalarChain(M);
         }});
  }
  return routes;
}

TEST(ClosedKrylovSpace, AnEigenvectorEndsTheChainAfterOneLevelAtEveryEnergyZero) {
  Threads one(1);
  for (const Units& u : std::vector<Units>{{1.0, 0}, {1e-20, 0}, {1e20, 0}, {1.0, 100}, {1.0, -1e4}}) {
    const Problem p = EigenvectorAt(u.scale, u.shift * u.scale);
    OperatorType H = BuildOperator(p.modes, 0, p.terms);
    // One pole of weight |(3, -1)|^2 = 10 at the eigenvalue, which the chain holds to the rounding
    // of the energy zero, magnified by 1/Gamma near the pole.
    const double E = u.shift * u.scale, Gamma = 0.1 * u.scale;
    const double tol = 1e-12 + 1e-14 * std::fabs(u.shift) / 0.1;
    for (const RouteCase& route : EveryRoute()) {
      SCOPED_TRACE(testing::Message() << route.name << ", energies times " << u.scale << ", energy zero "
                                      << u.shift << " of them");
      Outcome o;
      const std::string out = CapturedStdout([&] { o = route.run(H, p, Gamma); });
      EXPECT_EQ(o.levels, 1u) << out;
      EXPECT_NEAR(o.b0 * o.b0, 10.0, 1e-12);
      for (double w : {-1.0, 0.0, 0.5, 2.0}) {
        const double at = E + w * u.scale;
        const cplx want = 10.0 / (cplx(at, Gamma / 2) - E);
        EXPECT_LE(std::abs(o.G(at, Gamma) - want), tol * std::abs(want)) << "w " << w;
      }
    }
    FreeOperator(&H);
  }
}

}  // namespace
