// A weak channel of a block pole list on every conversion built on the block Lanczos of the pole
// energies: however small a channel's weights against the others', the chain, star and
// natural-impurity-orbital forms give G(z) = a0 + sum_k W_k / (z - E_k), evaluated straight from
// the poles, element by element divided by the channels' amplitudes, in any unit and at any energy
// zero; a channel that the others span still deflates from the first level. The dense block
// Lanczos of a matrix keeps a start orbital that couples weakly to the rest, in any unit.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "greens/BlockConversions.h"
#include "greens/BlockFormsTestHelpers.h"
#include "greens/BlockPoleLanczos.h"

namespace {

constexpr double kChainThreshold = 2.220446049250313e-13;  // what ChangeType passes
constexpr double kSharpSplit = 1.4916681462400413e-154;    // ChangeType's Fermi split

// A unit of energy (scale), an energy zero in that unit (zero) and the size of the weights
// (weight: 1 for a Green's function of states, scale^2 for a hybridisation).
struct Units {
  double scale, zero, weight;
  double E(double e) const { return scale * (zero + e); }
};

const std::vector<Units> kUnits = {{1, 0, 1},   {1, 100, 1},        {1e-5, 0, 1},
                                   {1e5, 0, 1}, {1e-5, 100, 1e-10}, {1e5, 100, 1e10}};

// The pole energies in the unit (mu lies between the second and the third), and the energies at
// which G is compared.
const double kE[] = {0.3, 1.1, 2.0, 3.2};
constexpr double kMu = 1.5;
const cplx kZ[] = {cplx(0.5, 0.1), cplx(1.3, 0.05), cplx(2.2, 0.2), cplx(3.6, 0.02), cplx(-1.0, 0.5)};

// How the weights of the channels are made: each pole of rank one (W_k = a a^H with a weakly
// occupied channel, as poles of a many-body Green's function are), each of full rank (the weak
// channel's part lies under the rounding of the strong one's eigenvalues), or of rank one with
// channel 3 the sum of the strong channel 1 and the weak channel 2.
enum class Kind { kRankOne, kFullRank, kSum };

struct Channels {
  const char* name;
  Kind kind;
  bool complex;
  std::vector<double> amplitudes;  // of each channel; t is put in for 0
};

double Amplitude(const Channels& c, double t, size_t i) {
  return c.amplitudes[i] == 0 ? t : c.amplitudes[i];
}

BlockListOfPoles Poles(const Channels& c, double t, const Units& u) {
  const size_t b = c.amplitudes.size();
  std::mt19937 gen(11 * static_cast<unsigned>(b) + (c.complex ? 1 : 0));
  std::uniform_real_distribution<double> x(-1, 1);
  std::vector<double> energies;
  std::vector<Block> weights;
  for (double e : kE) {
    energies.push_back(u.E(e));
    Block w;
    if (c.kind == Kind::kFullRank) {
      w = RandomBlock(static_cast<uint32_t>(b), c.complex, true, gen);
      for (size_t i = 0; i < b * b; ++i) w[i] *= Amplitude(c, t, i / b) * Amplitude(c, t, i % b);
    } else {
      std::vector<cplx> a(b);
      for (size_t i = 0; i < b; ++i) a[i] = Amplitude(c, t, i) * cplx(x(gen), c.complex ? x(gen) : 0);
      if (c.kind == Kind::kSum) a[2] = a[0] + a[1];
      w.assign(b * b, 0.0);
      for (size_t i = 0; i < b; ++i)
        for (size_t j = 0; j < b; ++j) w[i * b + j] = a[i] * std::conj(a[j]);
    }
    for (cplx& y : w) y *= u.weight;
    weights.push_back(w);
  }
  // A constant block of the size of G: weight over energy.
  Block a0(b * b);
  for (size_t i = 0; i < b * b; ++i)
    a0[i] =
        (i / b == i % b ? 0.2 : 0.05) * u.weight / u.scale * Amplitude(c, t, i / b) * Amplitude(c, t, i % b);
  BlockListOfPoles P = MakeBlockList(static_cast<uint32_t>(b), c.complex, energies, weights, a0);
  P.mu = u.E(kMu);
  return P;
}

// What a conversion gives: G(z) and the number of states on its first level (-1: not known).
struct Outcome {
  std::function<Block(cplx)> G;
  int firstLevel = -1;
  std::string failure;  // a check of the form that did not hold
};

// The states of the first level of a chain: the non-zero columns of B0.
int FirstLevel(const BlockTriDiagonalMatrixType& M) {
  const Dense B0 = ChainBlock(M, false, 0);
  int states = 0;
  for (size_t c = 0; c < B0.cols; ++c) {
    bool zero = true;
    for (size_t r = 0; r < B0.rows; ++r) zero = zero && B0(r, c) == cplx(0);
    states += zero ? 0 : 1;
  }
  return states;
}

// A form on the heap, freed with the last function that evaluates it.
template <class T>
std::shared_ptr<T> Own(const T& x, int (*release)(T*)) {
  return std::shared_ptr<T>(new T(x), [release](T* p) {
    release(p);
    delete p;
  });
}

Outcome OfChain(const BlockTriDiagonalMatrixType& M) {
  auto owned = Own(M, FreeBlockTridiagonalMatrix);
  return {[owned](cplx z) { return ChainG(*owned, z); }, FirstLevel(M), ""};
}

Outcome OfStar(const BlockAndersonMatrixType& S) {
  auto owned = Own(S, FreeBlockAndersonMatrix);
  return {[owned](cplx z) { return StarG(*owned, z); }, -1, ""};
}

// Tr X^p for p = 1 .. n of a square matrix.
std::vector<cplx> TracesOfPowers(const Dense& X) {
  std::vector<cplx> traces;
  Dense power = X;
  for (size_t p = 1; p <= X.rows; ++p) {
    cplx trace = 0;
    for (size_t i = 0; i < X.rows; ++i) trace += power(i, i);
    traces.push_back(trace);
    power = power * X;
  }
  return traces;
}

// The orthonormal natural orbitals are the channels: their onsite block (the first block of TMT)
// has the eigenvalues of the first moment of the weights against the zeroth, M1 x = l M0 x,
// whatever the orbitals' order and phases. Compared by the traces of the powers of both, M0^-1 M1
// taken as C^-1 F with C and F the moments divided by the channels' sizes on both sides (similar
// to it, and free of the sizes).
std::string CheckNaturalOrbitals(const BlockNaturalImpurityOrbitalMatrixType& F, const BlockListOfPoles& P,
                                 const Units& u) {
  const size_t b = P.BlockSize;
  Dense M0{b, b, Block(b * b)}, M1{b, b, Block(b * b)};
  for (size_t k = 0; k < P.N; ++k) {
    const Block w = PoleWeight(P, k);
    for (size_t i = 0; i < b * b; ++i) {
      M0.v[i] += w[i];
      M1.v[i] += w[i] * PoleEnergy(P, k);
    }
  }
  std::vector<double> size(b);
  for (size_t i = 0; i < b; ++i) size[i] = std::sqrt(M0(i, i).real());
  for (size_t i = 0; i < b; ++i)
    for (size_t j = 0; j < b; ++j) {
      M0(i, j) /= size[i] * size[j];
      M1(i, j) /= size[i] * size[j];
    }
  const Dense X = Dense{b, b, DenseInverse(M0.v, static_cast<int>(b))} * M1;
  const Dense onsite = TopLeft(DenseOf(F.TMT), b);
  const std::vector<cplx> want = TracesOfPowers(X), got = TracesOfPowers(onsite);
  const double energy = u.scale * (std::fabs(u.zero) + 4);
  for (size_t p = 0; p < b; ++p)
    if (std::abs(got[p] - want[p]) > 1e-10 * b * std::pow(energy, p + 1.0))
      return "the natural orbitals' onsite block: tr X^" + std::to_string(p + 1) + " is " +
             std::to_string(got[p].real()) + ", not " + std::to_string(want[p].real());
  return "";
}

Outcome OfForm(const BlockNaturalImpurityOrbitalMatrixType& F, const BlockListOfPoles& P, const Units& u,
               bool orbitals) {
  auto owned = Own(F, FreeBlockNaturalImpurityOrbitalMatrix);
  Outcome o{[owned](cplx z) { return FormG(*owned, z); }, -1, ""};
  if (orbitals && !P.QComplex) o.failure = CheckNaturalOrbitals(F, P, u);
  return o;
}

// R = identity: the projected forms hold G without its constant block.
CompactMatrixType Identity(size_t b, bool complex) {
  Dense I{b, b, Block(b * b)};
  for (size_t i = 0; i < b; ++i) I(i, i) = 1;
  return CompactOf(I, complex);
}

struct Route {
  const char* name;
  std::function<Outcome(const BlockListOfPoles&, const Units&, bool independent)> run;
  bool constant;  // G holds a0
};

std::vector<Route> Routes() {
  return {
      {"block chain (ChangeType Tri)",
       [](const BlockListOfPoles& P, const Units&, bool) {
         BlockTriDiagonalMatrixType M;
         EXPECT_EQ(BlockListOfPolesToBlockTridiagonalMatrix(P, &M, P.N, kChainThreshold), 0);
         return OfChain(M);
       },
       true},
      {"block star (ChangeType And)",
       [](const BlockListOfPoles& P, const Units&, bool) {
         BlockAndersonMatrixType S;
         EXPECT_EQ(BlockListOfPolesToBlockAndersonMatrix(P, &S, P.N + 1), 0);
         return OfStar(S);
       },
       true},
      {"natural impurity orbitals (ChangeType Nat)",
       [](const BlockListOfPoles& P, const Units& u, bool independent) {
         BlockNaturalImpurityOrbitalMatrixType F;
         EXPECT_EQ(BlockListOfPolesToBlockNaturalImpurityOrbitalMatrix(&P, &F, kSharpSplit, P.N + 1, P.N + 1),
                   0);
         return OfForm(F, P, u, independent);
       },
       true},
      {"block star to a chain (ChangeType Tri of a star)",
       [](const BlockListOfPoles& P, const Units&, bool) {
         BlockAndersonMatrixType S;
         BlockTriDiagonalMatrixType M;
         EXPECT_EQ(BlockListOfPolesToBlockAndersonMatrix(P, &S, P.N + 1), 0);
         EXPECT_EQ(BlockAndersonMatrixToBlockTridiagonalMatrix(&S, &M, kChainThreshold), 0);
         FreeBlockAndersonMatrix(&S);
         return OfChain(M);
       },
       true},
      {"natural impurity orbitals to a chain (ChangeType Tri of a Nat form)",
       [](const BlockListOfPoles& P, const Units&, bool) {
         BlockNaturalImpurityOrbitalMatrixType F;
         BlockTriDiagonalMatrixType M;
         EXPECT_EQ(BlockListOfPolesToBlockNaturalImpurityOrbitalMatrix(&P, &F, kSharpSplit, P.N + 1, P.N + 1),
                   0);
         EXPECT_EQ(BlockNaturalImpurityOrbitalMatrixToBlockTridiagonalMatrix(&F, &M, kChainThreshold), 0);
         FreeBlockNaturalImpurityOrbitalMatrix(&F);
         return OfChain(M);
       },
       true},
      {"projected chain",
       [](const BlockListOfPoles& P, const Units&, bool) {
         CompactMatrixType R = Identity(P.BlockSize, P.QComplex);
         BlockTriDiagonalMatrixType M;
         EXPECT_EQ(BlockListOfPolesToBlockTridiagonalMatrixReduceDimension(P, &M, &R, P.N, kChainThreshold),
                   0);
         FreeCompactMatrix(&R);
         return OfChain(M);
       },
       false},
      {"projected star",
       [](const BlockListOfPoles& P, const Units&, bool) {
         CompactMatrixType R = Identity(P.BlockSize, P.QComplex);
         BlockAndersonMatrixType S;
         EXPECT_EQ(BlockListOfPolesToBlockAndersonMatrixReduceDimension(P, &S, &R, P.N), 0);
         FreeCompactMatrix(&R);
         return OfStar(S);
       },
       false},
      {"projected natural impurity orbitals",
       [](const BlockListOfPoles& P, const Units& u, bool independent) {
         CompactMatrixType R = Identity(P.BlockSize, P.QComplex);
         BlockNaturalImpurityOrbitalMatrixType F;
         EXPECT_EQ(BlockListOfPolesToBlockNaturalImpurityOrbitalMatrixReduceDimension(&P, &F, &R, kSharpSplit,
                                                                                      P.N, P.N),
                   0);
         FreeCompactMatrix(&R);
         return OfForm(F, P, u, independent);
       },
       true},
  };
}

const std::vector<Channels> kChannels = {
    {"2x2, real", Kind::kRankOne, false, {1, 0}},
    {"2x2, complex", Kind::kRankOne, true, {1, 0}},
    {"2x2, full-rank weights", Kind::kFullRank, false, {1, 0}},
    {"3x3, complex full-rank weights", Kind::kFullRank, true, {1, 0, 0}},
    {"3x3, the third channel the sum of the first two", Kind::kSum, false, {1, 0, 1}},
    {"3x3, complex, the third channel the sum of the first two", Kind::kSum, true, {1, 0, 1}},
};

// Largest deviation of G_jk / (a_j a_k) from the pole sum, relative to the largest such value.
double Deviation(const Outcome& o, const BlockListOfPoles& P, const Channels& c, double t, const Units& u,
                 bool constant) {
  const size_t b = P.BlockSize;
  std::vector<double> a(b);
  for (size_t i = 0; i < b; ++i) a[i] = Amplitude(c, t, i) * std::sqrt(u.weight);
  double worst = 0;
  for (cplx x : kZ) {
    const cplx z = u.scale * (u.zero + x);
    const Block want = EvaluateBlockList(P, z, constant), got = o.G(z);
    double scale = 0;
    for (size_t k = 0; k < b * b; ++k) scale = std::max(scale, std::abs(want[k]) / (a[k / b] * a[k % b]));
    for (size_t k = 0; k < b * b; ++k)
      worst = std::max(worst, std::abs(got[k] - want[k]) / (a[k / b] * a[k % b]) / scale);
  }
  return worst;
}

TEST(WeakPoleChannel, EveryConversionKeepsItsSpectrumAndStillDeflatesADependentOne) {
  for (const Route& route : Routes())
    for (const Channels& c : kChannels)
      for (double t : {1e-3, 1e-5, 1e-10})  // weights 1e-6, 1e-10 and 1e-20 of the others'
        for (const Units& u : kUnits) {
          SCOPED_TRACE(testing::Message() << route.name << ", " << c.name << ", amplitude " << t << ", unit "
                                          << u.scale << ", zero " << u.zero << ", weights " << u.weight);
          BlockListOfPoles P = Poles(c, t, u);
          Outcome o;
          const bool independent = c.kind != Kind::kSum;
          const std::string out = CapturedStdout([&] { o = route.run(P, u, independent); });
          EXPECT_LE(Deviation(o, P, c, t, u, route.constant), 1e-9) << out;
          EXPECT_EQ(o.failure, "");
          if (o.firstLevel >= 0) {
            EXPECT_EQ(o.firstLevel, independent ? static_cast<int>(P.BlockSize) : 2);
          }
          FreeBlockListOfPoles(&P);
        }
}

}  // namespace

// The star matrix of a pole list (a self-energy whose poles are bath states) couples block 0 to
// pole i through a factor S_i of its weight: S_i^H S_i = W_i, each element to rounding of the
// channels it joins, also where a channel's part of a full-rank weight lies far below the
// rounding of the strong one's eigenvalues.
TEST(WeakPoleChannel, TheStarMatrixCouplesThroughFactorsOfTheWeights) {
  for (const Channels& c : kChannels) {
    if (c.kind != Kind::kFullRank) continue;
    for (double t : {1e-3, 1e-5, 1e-10}) {
      SCOPED_TRACE(testing::Message() << c.name << ", amplitude " << t);
      BlockListOfPoles P = Poles(c, t, kUnits[0]);
      CompactMatrixType M;
      ASSERT_EQ(BlockListOfPolesInversedToCompactMatrix(&P, &M), 0);
      const Dense D = DenseOf(M);
      const size_t b = P.BlockSize;
      double worst = 0;
      for (size_t k = 0; k < P.N; ++k) {
        const Block W = PoleWeight(P, k);
        Dense S{b, b, Block(b * b)};
        for (size_t r = 0; r < b; ++r)
          for (size_t j = 0; j < b; ++j) S(r, j) = D((k + 1) * b + r, j);
        const Dense SS = Op(S, 'C') * S;
        for (size_t i = 0; i < b; ++i)
          for (size_t j = 0; j < b; ++j)
            worst = std::max(worst, std::abs(SS(i, j) - W[i * b + j]) /
                                        std::sqrt(W[i * b + i].real() * W[j * b + j].real()));
      }
      EXPECT_LE(worst, 1e-12);
      FreeCompactMatrix(&M);
      FreeBlockListOfPoles(&P);
    }
  }
}

// The dense block Lanczos from the first two unit vectors: a start orbital that couples weakly to
// the rest keeps its part of G (which moves by t^2 with the coupling t) in any unit and at any
// energy zero; one that H leaves alone is reported as a singular coupling, and the chain still
// gives the top-left block of the resolvent.
TEST(WeakPoleChannel, DenseBlockLanczosKeepsAWeaklyCoupledStartOrbital) {
  for (bool complex : {false, true})
    for (double t : {1e-3, 1e-4, 0.0})
      for (const Units& u : kUnits) {
        SCOPED_TRACE(testing::Message() << (complex ? "complex" : "real") << ", coupling " << t << ", unit "
                                        << u.scale << ", zero " << u.zero);
        // Orbital 1 alone: orbital 0 reaches two more, three levels hold them.
        const size_t n = t == 0 ? 4 : 6;
        std::mt19937 gen(complex ? 8 : 7);
        Dense H = RandomHermitian(n, complex, gen);
        for (size_t j = 2; j < n; ++j) {
          H(1, j) *= t;
          H(j, 1) *= t;
        }
        for (size_t i = 0; i < n; ++i)
          for (size_t j = 0; j < n; ++j) H(i, j) = u.scale * H(i, j) + (i == j ? u.E(0) : 0.0);
        CompactMatrixType Hc = CompactOf(H, complex);
        BlockTriDiagonalMatrixType M;
        const std::string out = CapturedStdout([&] {
          EXPECT_EQ(CompactMatrixBlockBandTridiagonalizeHermitianNoReorthogonalization(&Hc, &M, 1e-12, 3, 2),
                    0);
        });
        double worst = 0, scale = 0;
        for (cplx x : kZ) {
          const cplx z = u.scale * (u.zero + x);
          const Block want = TopLeft(Resolvent(H, z), 2).v, got = ChainG(M, z);
          for (size_t k = 0; k < 4; ++k) {
            worst = std::max(worst, std::abs(got[k] - want[k]));
            scale = std::max(scale, std::abs(want[k]));
          }
        }
        EXPECT_LE(worst / scale, 1e-10) << out;
        EXPECT_EQ(out.find("1 Singular values found at block level 1,") != std::string::npos, t == 0) << out;
        FreeBlockTridiagonalMatrix(&M);
        FreeCompactMatrix(&Hc);
      }
}
