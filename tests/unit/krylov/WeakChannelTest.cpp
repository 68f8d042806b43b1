// A weak channel on every block route: one electron on three coupled modes, started from c0+|0>
// and t c2+|0>. However small t, the block Green's function divided by the amplitudes is the
// one-electron resolvent between modes 0 and 2, from a dense diagonalisation, in any unit and at
// any energy zero; and a third channel c0+ + t c2+, which the other two span, still deflates
// from the first level.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../kernels/DenseEigen.h"
#include "../kernels/KernelTestUtil.h"
#include "TestSupport.h"
#include "greens/BlockEvaluation.h"
#include "kernels/OperatorMatrix.h"
#include "krylov/CSRBlockChain.h"
#include "krylov/CompactMatrixBlockBandDiagonalize.h"
#include "krylov/LanczosBlockTriDiagonalize.h"
#include "krylov/LanczosTriDiagonalizeDyson.h"
#include "krylov/OperatorBlockBandDiagonalize.h"
#include "spectra/CreateSpectrum.h"
#include "spectra/ResonantComputedSelfEnergy.h"
#include "wavefunction/BlockWaveFunction.h"
#include "wavefunction/WaveFunctionConstruction.h"

namespace {

using namespace kerneltest;
using CMat = std::vector<cplx>;  // square, row by row

// Every State mask, dense matrix and sector in the test is sized by this. With one electron there
// are three states in all, the number the chains are checked against.
constexpr unsigned kModes = 3;
constexpr double kEpsilon = 1.49e-10;  // CreateSpectra's default

// The one-electron matrix: modes 0 - 1 - 2 in a row.
const double kH[kModes][kModes] = {{1.0, 0.4, 0.0}, {0.4, 2.0, 0.3}, {0.0, 0.3, 3.5}};

// The model in a unit of energy (scale) and raised by an energy zero (shift).
struct Units {
  // Scale multiplies the whole matrix, shift is added on the diagonal alone, so each eigenvalue e
  // becomes scale * e + shift and the eigenvectors stay the same.
  double scale, shift;
  // With scale 1 and shift 100, h(0, 0) is 101 and h(0, 1) stays 0.4; with scale 1e5 and shift 0
  // they are 1e5 and 4e4.
  double h(unsigned i, unsigned j) const { return scale * kH[i][j] + (i == j ? shift : 0.0); }
};

// One hopping term per nonzero matrix element: three on the diagonal and four off it, since kH is
// symmetric and each coupled pair appears in both directions. The shift leaves h(0, 2) at zero, so
// modes 0 and 2 meet only through mode 1.
std::vector<Term> ModelTerms(const Units& u) {
  std::vector<Term> terms;
  for (unsigned i = 0; i < kModes; ++i)
    for (unsigned j = 0; j < kModes; ++j)
      if (u.h(i, j) != 0) terms.push_back({{An(j), Cr(i)}, u.h(i, j), false});
  return terms;
}

// The channels as one-electron states: mode k is the mask 1 << k.
using Channels = std::vector<State>;

// <s_j|(z - H)^-1|s_k> of the channels from the eigenstates of H in the one-electron sector.
CMat ExactG(const Channels& s, cplx z, const Units& u) {
  // The spectral sum over eigenstates n, <s_j|n><n|s_k> / (z - e_n), gives the reference without
  // any Krylov step. The amplitudes stay in it as factors: for channels c0+|0> and t c2+|0> the
  // element G_01 is t times the resolvent between modes 0 and 2, and G_11 carries t squared.
  const Eigen sector = SectorEigen(kModes, 1, ModelTerms(u));
  const size_t b = s.size();
  CMat G(b * b, 0.0);
  for (size_t n = 0; n < sector.values.size(); ++n) {
    const State eigenstate = EigenState(sector, static_cast<unsigned>(n));
    for (size_t j = 0; j < b; ++j)
      for (size_t k = 0; k < b; ++k)
        G[j * b + k] += Dot(s[j], eigenstate) * Dot(eigenstate, s[k]) / (z - sector.values[n]);
  }
  return G;
}

// The channels as one block wave function on the union of their determinants (a member is
// complex where its channel is).
std::vector<WaveFunctionType> StartBlock(const Channels& s) {
  // The channels are first made as separate states, then brought to a common basis as images of
  // the identity operator, which leaves their amplitudes alone. The separate states are freed
  // here; the block goes to the caller.
  std::vector<WaveFunctionType> states, block;
  for (const State& state : s) {
    // Decided for each channel on its own, so a real strong channel beside a complex weak one
    // gives a block of mixed real and complex members.
    bool complex = false;
    for (const auto& entry : state) complex = complex || entry.second.imag() != 0;
    states.push_back(MakeState(kModes, state, complex, 8));
  }
  // A term with an empty operator list and coefficient 1 is the identity.
  OperatorType one = BuildOperator(kModes, 0, {{{}, 1.0, false}});
  EXPECT_EQ(
      OperatorImagesAsBlock(one, states.data(), static_cast<unsigned>(states.size()), 0, "test", &block), 0);
  FreeOperator(&one);
  for (WaveFunctionType& w : states) WaveFunctionFree(&w);
  return block;
}

// What a route gives: G(z) of the channels, the states of the first level and of all levels
// (-1: not known).
struct Outcome {
  // A function of z, so that one run of a route serves all energies. It must hold whatever data it
  // reads, because the route's local variables are gone when it is called.
  std::function<CMat(cplx)> G;
  // A route that yields no block chain leaves both at -1, and the test then skips the level
  // checks.
  int firstLevel = -1, states = -1;
};

// Shared ownership lets the G function of an Outcome keep the chain alive after the route returns.
// The deleter frees the blocks before the object that points to them.
std::shared_ptr<BlockTriDiagonalMatrixType> OwnedChain() {
  return std::shared_ptr<BlockTriDiagonalMatrixType>(new BlockTriDiagonalMatrixType{},
                                                     [](BlockTriDiagonalMatrixType* m) {
                                                       FreeBlockTridiagonalMatrix(m);
                                                       delete m;
                                                     });
}

// The level count, block size and complex flag must be set before InitBlockTridiagonalMatrix,
// which gets its dimensions from the struct alone. For the growing routes N is only the starting
// length.
std::shared_ptr<BlockTriDiagonalMatrixType> NewChain(uint32_t N, unsigned b, bool complex) {
  auto M = OwnedChain();
  M->N = N;
  M->BlockSize = b;
  M->QComplex = complex ? 1 : 0;
  EXPECT_EQ(InitBlockTridiagonalMatrix(M.get()), 0);
  return M;
}

// G of a block chain and its levels: state j of level f + 1 shows as column j of B_f, which is
// zero for a dropped direction.
Outcome FromChain(const std::shared_ptr<BlockTriDiagonalMatrixType>& M) {
  Outcome o;
  // A complex entry takes two neighbouring doubles, real part first, so entry (i, j) of a block
  // starts at width * (i * b + j).
  const size_t b = M->BlockSize, width = M->QComplex ? 2 : 1;
  o.states = 0;
  // B_0 leads from the channels to the first level. For the strong and weak pair it has two
  // nonzero columns and B_1 has one, which makes three states; zero blocks after the end of the
  // chain add nothing.
  for (uint32_t f = 0; f < M->N; ++f) {
    const double* B = BlockTriDiagonalBBlock(*M, f);
    int level = 0;
    for (size_t j = 0; j < b; ++j) {
      // The comparison with exact zero is deliberate: a column holding entries of order 1e-10 is a
      // kept weak direction and has to count, while a tolerance here would hide it.
      bool zero = true;
      for (size_t i = 0; i < b; ++i)
        for (size_t c = 0; c < width; ++c) zero = zero && B[width * (i * b + j) + c] == 0;
      if (!zero) ++level;
    }
    if (f == 0) o.firstLevel = level;
    o.states += level;
  }
  // M is captured by value, which holds a share of the chain for as long as the function exists.
  o.G = [M, b](cplx z) {
    CompactMatrixType g{};
    // The evaluation takes the energy and the full width, z = omega + i Gamma / 2, hence the
    // factor 2: z = 0.5 + 0.1i is passed as 0.5 and 0.2.
    EXPECT_EQ(EvaluateBlockTriDiagonalMatrix(M.get(), &g, z.real(), 2 * z.imag()), 0);
    const double* x = static_cast<const double*>(g.Data);
    CMat G(b * b);
    // The result may be stored real or complex, so its own flag decides how the doubles are read,
    // whatever the chain's flag is.
    for (size_t k = 0; k < b * b; ++k) G[k] = g.IsComplex ? cplx(x[2 * k], x[2 * k + 1]) : cplx(x[k]);
    FreeCompactMatrix(&g);
    return G;
  };
  return o;
}

// One complex amplitude in any channel is enough to make the whole chain complex, since all its
// blocks share one flag.
bool IsComplex(const Channels& s) {
  for (const State& state : s)
    for (const auto& entry : state)
      if (entry.second.imag() != 0) return true;
  return false;
}

// Given as the level limit where a route should stop by itself, when the space has no new
// direction left.
constexpr uint32_t kMost = UINT32_MAX;

using Run = std::function<Outcome(const OperatorType& H, const Units& u, const Channels& s)>;

// One way to a block Green's function. Run gets the model both as an operator and as Units, for
// the dense route needs the matrix elements themselves; amplitudes lists the values of t to try.
struct RouteCase {
  const char* name;
  Run run;
  std::vector<double> amplitudes;
  bool complexStates = true;  // takes complex channels
};

// The smaller value lies below kEpsilon and below the 1e-6 passed to the band routes, so a route
// that compared the bare amplitude with its threshold would lose the weak channel.
const std::vector<double> kWeak = {1e-6, 1e-10};

// Each entry prepares the channels in the form its routine takes, runs it and frees its inputs
// where they are its own to free; all but the last read the outcome from the chain by FromChain.
std::vector<RouteCase> Routes() {
  return {
      {"three blocks (CreateSpectra Tensor, CreateSpectrum)",
       [](const OperatorType& H, const Units&, const Channels& s) {
         // The chain starts with room for 4 levels and may lengthen up to 64; the sector is
         // exhausted after two.
         auto M = NewChain(4, static_cast<unsigned>(s.size()), IsComplex(s));
         std::vector<WaveFunctionType> block = StartBlock(s);
         EXPECT_EQ(LanczosBlockTriDiagonalizeGrowing(H, block.data(), nullptr, kEpsilon, M.get(), 64, true),
                   0);
         return FromChain(M);
       },
       kWeak},
      {"three blocks, restricted",
       [](const OperatorType& H, const Units&, const Channels& s) {
         auto M = NewChain(4, static_cast<unsigned>(s.size()), IsComplex(s));
         std::vector<WaveFunctionType> block = StartBlock(s);
         DeterminantRestrictionType R{};
         EXPECT_EQ(InitDeterminantRestriction(&R, 1, kModes, 0), 0);
         // 0xff << 5 is 0x1fe0 and the cast keeps 0xe0: the three high bits of the byte, one for
         // each mode. With minocc and maxocc both 1 the restriction admits the whole one-electron
         // sector, so the result must equal the unrestricted one.
         R.masks[0][0] = static_cast<unsigned char>(0xff << (8 - kModes));
         R.minocc[0] = 1;
         R.maxocc[0] = 1;
         EXPECT_EQ(LanczosBlockTriDiagonalizeGrowing(H, block.data(), &R, kEpsilon, M.get(), 64, true), 0);
         FreeDeterminantRestriction(&R);
         return FromChain(M);
       },
       kWeak},
      {"Krylov blocks (Dyson)",
       [](const OperatorType& H, const Units&, const Channels& s) {
         const unsigned b = static_cast<unsigned>(s.size());
         // This routine has a fixed length. Five levels are more than the two that three states
         // can fill, and the arrays for basis and sizes must have the same length M->N.
         auto M = NewChain(5, b, IsComplex(s));
         std::vector<WaveFunctionType> block = StartBlock(s);
         std::vector<WaveFunctionType*> basis(M->N, nullptr);
         std::vector<unsigned> sizes(M->N, 0);
         EXPECT_EQ(
             LanczosBlockTriDiagonalizeKrylov(H, block.data(), kEpsilon, M.get(), basis.data(), sizes.data()),
             0);
         FreeLanczosBlockKrylovBasis(basis.data(), sizes.data(), M->N);
         BlockWaveFunctionFree(block.data(), b);
         return FromChain(M);
       },
       kWeak},
      {"Krylov blocks, growing (Tensor with KrylovBasis)",
       [](const OperatorType& H, const Units&, const Channels& s) {
         const unsigned b = static_cast<unsigned>(s.size());
         auto M = NewChain(2, b, IsComplex(s));
         std::vector<WaveFunctionType> block = StartBlock(s);
         // The growing routine sets the length of both vectors itself, so the release below counts
         // by basis.size().
         std::vector<WaveFunctionType*> basis;
         std::vector<unsigned> sizes;
         EXPECT_EQ(LanczosBlockTriDiagonalizeKrylovGrowing(H, block.data(), nullptr, kEpsilon, M.get(), 64,
                                                           &basis, &sizes),
                   0);
         FreeLanczosBlockKrylovBasis(basis.data(), sizes.data(), static_cast<unsigned>(basis.size()));
         BlockWaveFunctionFree(block.data(), b);
         return FromChain(M);
       },
       kWeak},
      {"Dyson block chain",
       [](const OperatorType& H, const Units&, const Channels& s) {
         const unsigned b = static_cast<unsigned>(s.size());
         auto M = NewChain(5, b, IsComplex(s));
         std::vector<WaveFunctionType> block = StartBlock(s);
         // The routine also needs an operator to couple with the chain. One is passed, so one
         // coupling matrix comes back; only the chain is compared.
         OperatorType V = BuildOperator(kModes, 0, {{{An(0)}, 0.5, false}});
         std::vector<WaveFunctionType*> basis(M->N, nullptr);
         std::vector<unsigned> sizes(M->N, 0);
         CompactMatrixType* couplings = nullptr;
         CompactMatrixType E{};
         EXPECT_EQ(LanczosBlockTriDiagonalizeDysonHABandHBRestricted(
                       H, block.data(), DeterminantRestrictionType{}, kEpsilon, &V, nullptr, 1, M.get(),
                       basis.data(), sizes.data(), nullptr, &couplings, &E),
                   0);
         // The array and the matrix inside it are separate allocations, so the matrix goes first.
         // The null check matters because a failed EXPECT_EQ does not leave the function.
         if (couplings != nullptr) FreeCompactMatrix(&couplings[0]);
         std::free(couplings);
         FreeCompactMatrix(&E);
         FreeDysonBlockBasis(basis.data(), sizes.data(), M->N);
         BlockWaveFunctionFree(block.data(), b);
         FreeOperator(&V);
         return FromChain(M);
       },
       kWeak},
      {"block band of the operator (BlockBandDiagonalize)",
       [](const OperatorType& H, const Units&, const Channels& s) {
         std::vector<WaveFunctionType> states;
         // The states are passed on their own bases, without StartBlock, and all get the same
         // complex flag.
         for (const State& state : s) states.push_back(MakeState(kModes, state, IsComplex(s), 8));
         auto M = OwnedChain();
         // The threshold a script's BlockBandDiagonalize passes by default.
         EXPECT_EQ(OperatorBlockBandDiagonalize(H, states.data(), static_cast<unsigned>(states.size()), 1e-6,
                                                64, M.get()),
                   0);
         for (WaveFunctionType& w : states) WaveFunctionFree(&w);
         return FromChain(M);
       },
       kWeak},
      {"block band of the dense matrix (BlockBandDiagonalize)",
       [](const OperatorType&, const Units& u, const Channels& s) {
         CompactMatrixType Hd{}, V{};
         Hd.Ni = Hd.Nj = kModes;
         // V holds one channel per row and one mode per column, the layout in which the matrix
         // reduction takes its starting vectors.
         V.Ni = static_cast<uint32_t>(s.size());
         V.Nj = kModes;
         EXPECT_EQ(InitCompactMatrix(&Hd), 0);
         EXPECT_EQ(InitCompactMatrix(&V), 0);
         for (unsigned i = 0; i < kModes; ++i)
           for (unsigned j = 0; j < kModes; ++j) static_cast<double*>(Hd.Data)[i * kModes + j] = u.h(i, j);
         // A one-electron mask has a single bit set, so its trailing zeros give the mode: mask 4
         // is mode 2. Only the real part is stored, which is why this route takes no complex
         // channels.
         for (size_t k = 0; k < s.size(); ++k)
           for (const auto& [m, c] : s[k])
             static_cast<double*>(V.Data)[k * kModes + __builtin_ctz(m)] = c.real();
         auto M = OwnedChain();
         EXPECT_EQ(
             CompactMatrixBlockBandDiagonalize(&Hd, &V, M.get(), 1e-6, kModes, kMost, true, false, true), 0);
         FreeCompactMatrix(&Hd);
         FreeCompactMatrix(&V);
         return FromChain(M);
       },
       kWeak, false},
      {"CSR block chain",
       [](const OperatorType& H, const Units&, const Channels& s) {
         // A state with weight on all three determinants serves as the basis that fixes the row
         // order of both the sparse matrix and the start vectors; its amplitudes of 1 carry no
         // meaning. This route is also run at t = 1e-15.
         State all;
         for (unsigned k = 0; k < kModes; ++k) all[Mask(1) << k] = 1.0;
         WaveFunctionType basis = MakeState(kModes, all, false);
         LinAlg::CSRMatrix<double> C;
         C.AI.push_back(0);
         EXPECT_EQ(OperatorToSparseMatrix(&H, basis, C), 0);
         LinAlg::Matrix<double> X;
         EXPECT_EQ(X.reserve(kModes, static_cast<unsigned>(s.size())), 0);
         for (size_t k = 0; k < s.size(); ++k) {
           WaveFunctionType v = MakeState(kModes, s[k], false);
           std::vector<double> column;
           WaveFunctionToVector(v, &column, basis);
           WaveFunctionFree(&v);
           // X is stored column by column, one channel per column, so row r of channel k sits at r
           // + k * kModes.
           for (unsigned r = 0; r < kModes; ++r) X.data[r + k * kModes] = column[r];
         }
         WaveFunctionFree(&basis);
         auto M = OwnedChain();
         std::string error;
         EXPECT_EQ(CSRBlockChain(C, X, kMost, M.get(), &error), 0) << error;
         return FromChain(M);
       },
       {1e-6, 1e-10, 1e-15},
       false},
      {"resonant decay products",
       [](const OperatorType& H, const Units& u, const Channels& s) {
         // The decaying states are the channels themselves: the summed operator is the identity.
         std::vector<WaveFunctionType> phi;
         for (const State& state : s) phi.push_back(MakeState(kModes, state, IsComplex(s), 8));
         OperatorType one = BuildOperator(kModes, 0, {{{}, 1.0, false}});
         // One level is the span of the channels, modes 0 and 2, where H is diag(1, 3.5).
         ResonantDecayProducts first;
         EXPECT_EQ(ResonantGroupDecayProducts(H, phi, one, 1, kEpsilon, &first), 0);
         EXPECT_EQ(first.ev.size(), 2u);
         if (first.ev.size() == 2) {
           // The tolerance follows the size of the energies: 1e-12 in the plain unit, about 1e-10
           // when they are raised by 100.
           EXPECT_NEAR(first.ev[0], u.h(0, 0), 1e-12 * (u.scale + std::fabs(u.shift)));
           EXPECT_NEAR(first.ev[1], u.h(2, 2), 1e-12 * (u.scale + std::fabs(u.shift)));
         }
         // More levels reach the whole one-electron sector.
         auto products = std::make_shared<ResonantDecayProducts>();
         // Modes 0 and 2 give the first level and mode 1 the second, so a limit of 8 is ample and
         // exactly three states must come back.
         EXPECT_EQ(ResonantGroupDecayProducts(H, phi, one, 8, kEpsilon, products.get()), 0);
         EXPECT_EQ(products->states.size(), kModes);
         for (WaveFunctionType& w : phi) WaveFunctionFree(&w);
         FreeOperator(&one);
         Outcome o;
         std::vector<State> states;
         // The states are converted once here, so that each call of G only forms overlaps.
         for (const WaveFunctionType& w : products->states) states.push_back(ReadState(w));
         // The same spectral sum as in ExactG, with the route's own states and energies. The
         // captured pointer keeps the energies alive.
         o.G = [products, states, s](cplx z) {
           const size_t b = s.size();
           CMat G(b * b, 0.0);
           for (size_t n = 0; n < states.size(); ++n)
             for (size_t j = 0; j < b; ++j)
               for (size_t k = 0; k < b; ++k)
                 G[j * b + k] += Dot(s[j], states[n]) * Dot(states[n], s[k]) / (z - products->ev[n]);
           return G;
         };
         return o;
       },
       kWeak},
  };
}

// Points in the upper half plane across and below the spectrum, given for scale 1 and shift 0.
const cplx kZ[] = {cplx(0.5, 0.1), cplx(1.3, 0.05), cplx(2.2, 0.1), cplx(3.6, 0.02), cplx(-1.0, 0.5)};

// Largest deviation of G_jk / (amplitude_j amplitude_k) from the exact value, relative to the
// largest exact value, at the points kZ in the model's units.
double Deviation(const Outcome& o, const Channels& s, const std::vector<double>& amplitude, const Units& u) {
  double worst = 0;
  for (cplx z0 : kZ) {
    // The imaginary part is scaled too, so each point keeps its place relative to the poles: 0.5 +
    // 0.1i becomes 5e4 + 1e4i at scale 1e5, and 100.5 + 0.1i when raised by 100.
    const cplx z = u.shift + u.scale * z0;
    const CMat want = ExactG(s, z, u), got = o.G(z);
    const size_t b = s.size();
    double scale = 0;
    // Element k is row k / b and column k % b. Dividing by both amplitudes puts weak and strong
    // elements on one footing: at t = 1e-10 the weak diagonal element is divided by 1e-20, so an
    // error there cannot hide behind the strong channel.
    for (size_t k = 0; k < b * b; ++k)
      scale = std::max(scale, std::abs(want[k]) / (amplitude[k / b] * amplitude[k % b]));
    for (size_t k = 0; k < b * b; ++k)
      worst = std::max(worst, std::abs(got[k] - want[k]) / (amplitude[k / b] * amplitude[k % b]) / scale);
  }
  return worst;
}

TEST(WeakChannel, EveryBlockRouteKeepsItsSpectrumAndStillDeflatesADependentOne) {
  Threads one(1);
  // The plain model, a large and a small unit, and a raised energy zero: a threshold tied to
  // absolute energies would pass the first and fail in one of the others.
  for (const Units& u : {Units{1, 0}, Units{1e5, 0}, Units{1e-5, 0}, Units{1, 100}}) {
    OperatorType H = BuildOperator(kModes, 0, ModelTerms(u));
    for (const RouteCase& route : Routes()) {
      for (double t : route.amplitudes) {
        const State strong = {{Mask(1) << 0, 1.0}}, weak = {{Mask(1) << 2, t}};
        const State weakComplex = {{Mask(1) << 2, cplx(0, t)}};
        // The sum has amplitude of order 1, so its entry in the amplitudes below is 1. Its part
        // along the weak channel is only t, yet it must not produce a third direction.
        const State both = {{Mask(1) << 0, 1.0}, {Mask(1) << 2, t}};
        struct Set {
          const char* name;
          Channels channels;
          std::vector<double> amplitudes;
          bool complex;
        };
        const std::vector<Set> sets = {
            {"strong and weak", {strong, weak}, {1, t}, false},
            {"strong and weak, the weak one complex", {strong, weakComplex}, {1, t}, true},
            {"and their sum", {strong, weak, both}, {1, t, 1}, false},
        };
        for (const Set& set : sets) {
          if (set.complex && !route.complexStates) continue;
          SCOPED_TRACE(testing::Message() << route.name << ", t = " << t << ", " << set.name
                                          << ", energies times " << u.scale << " raised by " << u.shift);
          Outcome o;
          // What the route prints is kept and shown only with a failed check.
          const std::string out = CapturedStdout([&] { o = route.run(H, u, set.channels); });
          EXPECT_LE(Deviation(o, set.channels, set.amplitudes, u), 1e-10) << out;
          // The sum lies in the span of the other two, however weak t; and the levels hold the
          // three states of the sector, since at level 2 both channels lead to mode 1 alone.
          if (o.firstLevel >= 0) {
            // With three channels this means one column of B_0 is exactly zero; with two, that the
            // weak channel was kept.
            EXPECT_EQ(o.firstLevel, 2) << out;
            EXPECT_EQ(o.states, static_cast<int>(kModes)) << out;
          }
        }
      }
    }
    FreeOperator(&H);
  }
}

}  // namespace
