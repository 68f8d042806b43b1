// The block Lanczos chain against the resolvent of the dense operator (G(z) of the start block),
// against the scalar chain and the moments of the start block, its deflations, the Lanczos blocks
// of the Krylov form, its refusals, its thread independence and its memory rule.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include "../kernels/KernelTestUtil.h"
#include "TestSupport.h"
#include "krylov/LanczosBlockTriDiagonalize.h"
#include "krylov/LanczosTriDiagonalize.h"
#include "wavefunction/BlockWaveFunction.h"

namespace {

using namespace kerneltest;
using CMat = std::vector<cplx>;  // square, row by row

// Sets the level count, block size and kind before the initialisation, which needs them to size
// the storage. The caller frees the returned chain with FreeBlockTridiagonalMatrix.
BlockTriDiagonalMatrixType Chain(unsigned N, unsigned b, bool complex) {
  BlockTriDiagonalMatrixType M;
  M.N = N;
  M.BlockSize = b;
  M.QComplex = complex ? 1 : 0;
  EXPECT_EQ(InitBlockTridiagonalMatrix(&M), 0);
  return M;
}

// A block wave function of the states on the union of their determinants; complex members where
// complexMember says so (the others must be real).
std::vector<WaveFunctionType> MakeBlock(unsigned n, const std::vector<State>& states,
                                        const std::vector<bool>& complexMember, unsigned bits = 8) {
  // One complex member makes the whole block complex while it is filled; the members meant to be
  // real are converted at the end. All members share the basis set up for member 0, which the
  // block routines require of a start block.
  const unsigned b = static_cast<unsigned>(states.size());
  bool anyComplex = false;
  for (bool c : complexMember) anyComplex = anyComplex || c;
  std::vector<WaveFunctionType> block(b);
  block[0] = MakeState(n, {}, anyComplex, bits);
  for (unsigned k = 1; k < b; ++k) EXPECT_EQ(WaveFunctionInitCopyBasis(&block[k], block[0]), 0);
  // The set removes determinants that occur in several states and hands them over in ascending
  // order, so each is added to the block once.
  std::set<Mask> masks;
  for (const State& s : states)
    for (const auto& entry : s) masks.insert(entry.first);
  std::vector<double> re(b), im(b);
  for (Mask m : masks) {
    for (unsigned k = 0; k < b; ++k) {
      // A determinant that a state lacks gets the coefficient 0 there. For the states {1, 2} and
      // {2, 4} the block holds 1, 2 and 4, and the second member is 0 on determinant 1.
      const auto it = states[k].find(m);
      const cplx c = it == states[k].end() ? cplx(0) : it->second;
      re[k] = c.real();
      im[k] = c.imag();
    }
    const auto det = MaskToDet(m, n);
    EXPECT_EQ(anyComplex
                  ? ComplexBlockWaveFunctionAddElement(block.data(), det.data(), re.data(), im.data(), b)
                  : RealBlockWaveFunctionAddElement(block.data(), det.data(), re.data(), b),
              0);
  }
  // This has to follow the filling, because the complex add routine passes imaginary parts for all
  // members, including those that become real here.
  for (unsigned k = 0; k < b; ++k) {
    if (anyComplex && !complexMember[k]) MakeRealWaveFunctionFromComplex(block[k], &block[k]);
  }
  return block;
}

// Random coefficients on every allowed occupation, none of them 0.
State DenseState(unsigned n, bool complex, unsigned seed, const std::function<bool(Mask)>& allowed) {
  // The fixed seed makes the state reproducible, so the tests can build the same block twice.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.2, 1.0);
  State s;
  for (Mask m = 0; m < (Mask(1) << n); ++m) {
    if (!allowed(m)) continue;
    // The real part has a modulus between 0.2 and 1 and a random sign, which keeps every
    // coefficient away from zero. The imaginary part, if asked for, lies between -0.4 and 0.4.
    s[m] = cplx(rng() % 2 ? u(rng) : -u(rng), complex ? u(rng) - 0.6 : 0.0);
  }
  return s;
}

// Copies block k of the A array, or of the B array if `a` is false, as a full BlockSize x
// BlockSize matrix. Real chains get zero imaginary parts, so the helpers below need just one
// complex version.
CMat ChainBlock(const BlockTriDiagonalMatrixType& M, bool a, size_t k) {
  const size_t b = M.BlockSize;
  const double* p = a ? BlockTriDiagonalABlock(M, k) : BlockTriDiagonalBBlock(M, k);
  CMat out(b * b);
  for (size_t i = 0; i < b * b; ++i) out[i] = M.QComplex ? cplx(p[2 * i], p[2 * i + 1]) : cplx(p[i], 0);
  return out;
}

// Product of two n x n matrices stored row by row; the output starts at zero because the vector
// constructor value-initialises its elements.
CMat Mul(const CMat& x, const CMat& y, size_t n) {
  CMat out(n * n);
  for (size_t i = 0; i < n; ++i)
    for (size_t k = 0; k < n; ++k)
      for (size_t j = 0; j < n; ++j) out[i * n + j] += x[i * n + k] * y[k * n + j];
  return out;
}

CMat Adjoint(const CMat& x, size_t n) {
  CMat out(n * n);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) out[j * n + i] = std::conj(x[i * n + j]);
  return out;
}

// Solves a X = rhs (a: n x n, rhs: n x r) by elimination with partial pivoting.
CMat Solve(CMat a, CMat rhs, size_t n, size_t r) {
  // Both arguments are taken by value and used as work space. Each column is cleared above and
  // below its pivot, so at the end only the diagonal of `a` is left and one division per row
  // finishes the solution.
  for (size_t c = 0; c < n; ++c) {
    size_t p = c;
    for (size_t i = c + 1; i < n; ++i)
      if (std::abs(a[i * n + c]) > std::abs(a[p * n + c])) p = i;
    for (size_t j = 0; j < n; ++j) std::swap(a[c * n + j], a[p * n + j]);
    // The right-hand sides have to follow the row exchange, or the equations would be paired with
    // the wrong values.
    for (size_t j = 0; j < r; ++j) std::swap(rhs[c * r + j], rhs[p * r + j]);
    for (size_t i = 0; i < n; ++i) {
      if (i == c) continue;
      // The factor is fixed before the row is changed, as the first step of the next loop clears
      // a[i * n + c].
      const cplx f = a[i * n + c] / a[c * n + c];
      // Starting at c is enough: the pivot row already has zeros in the columns before it.
      for (size_t j = c; j < n; ++j) a[i * n + j] -= f * a[c * n + j];
      for (size_t j = 0; j < r; ++j) rhs[i * r + j] -= f * rhs[c * r + j];
    }
  }
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < r; ++j) rhs[i * r + j] /= a[i * n + i];
  return rhs;
}

// Solves for the unit matrix as right-hand side, so column j of the result is the solution for
// unit vector j.
CMat Inverse(const CMat& a, size_t n) {
  CMat id(n * n);
  for (size_t i = 0; i < n; ++i) id[i * n + i] = 1;
  return Solve(a, id, n, n);
}

// G(z) = A0 + conj(B0) X1 B0^T, Xk = (z - Ak - Bk X(k+1) Bk^H)^-1, XN = (z - AN)^-1.
CMat ChainGreens(const BlockTriDiagonalMatrixType& M, cplx z) {
  const size_t b = M.BlockSize;
  CMat X;
  // Works from the far end of the chain towards the start block; after the last pass X is X1.
  // Levels emptied by deflation have A = 0 and give X = 1/z, which does not matter because the B
  // that leads to them is zero. z itself must therefore not be 0.
  for (size_t k = M.N; k >= 1; --k) {
    CMat d = ChainBlock(M, true, k);
    for (cplx& x : d) x = -x;
    for (size_t i = 0; i < b; ++i) d[i * b + i] += z;
    // The last level has nothing behind it. Its term is skipped, and X is still empty in that
    // pass.
    if (k < M.N) {
      const CMat Bk = ChainBlock(M, false, k);
      const CMat t = Mul(Mul(Bk, X, b), Adjoint(Bk, b), b);
      for (size_t i = 0; i < b * b; ++i) d[i] -= t[i];
    }
    X = Inverse(d, b);
  }
  const CMat B0 = ChainBlock(M, false, 0);
  // The plain transpose and the plain conjugate are built separately, since the formula has
  // conj(B0) on the left and B0^T on the right. For a complex chain, swapping them would give the
  // transposed overlaps instead of <psi_i|psi_k>.
  CMat B0T(b * b), B0c(b * b);
  for (size_t i = 0; i < b; ++i)
    for (size_t j = 0; j < b; ++j) {
      B0T[j * b + i] = B0[i * b + j];
      B0c[i * b + j] = std::conj(B0[i * b + j]);
    }
  CMat G = Mul(Mul(B0c, X, b), B0T, b);
  // A0 is added at the end, as the part of G that does not depend on z.
  const CMat A0 = ChainBlock(M, true, 0);
  for (size_t i = 0; i < b * b; ++i) G[i] += A0[i];
  return G;
}

// <psi_i|(z - H)^-1|psi_k> with H dense over all 2^n occupations, cut to the allowed ones.
CMat DenseGreens(unsigned n, const std::vector<Term>& terms, const std::vector<State>& states, cplx z,
                 const std::function<bool(Mask)>& allowed) {
  // Solves the linear systems directly on the full occupation space, independent of any Lanczos
  // code, so it can serve as the reference for the chain.
  const auto H = DenseMatrix(n, terms);
  const size_t dim = H.size(), b = states.size();
  CMat a(dim * dim), rhs(dim * b);
  for (size_t i = 0; i < dim; ++i) {
    for (size_t j = 0; j < dim; ++j) {
      const bool in = allowed(Mask(i)) && allowed(Mask(j));
      // An occupation that is not allowed keeps z alone on its diagonal. The matrix stays
      // invertible, and such rows decouple from the rest, so they add nothing for start states
      // inside the restriction.
      a[i * dim + j] = (i == j ? z : cplx(0)) - (in ? H[i][j] : cplx(0));
    }
  }
  // Column k of the right-hand side is start state k; the solution column is then (z - H)^-1
  // |psi_k>.
  for (size_t k = 0; k < b; ++k)
    for (const auto& [m, c] : states[k]) rhs[m * b + k] = c;
  const CMat x = Solve(a, rhs, dim, b);
  CMat G(b * b);
  for (size_t i = 0; i < b; ++i)
    for (const auto& [m, c] : states[i])
      for (size_t k = 0; k < b; ++k) G[i * b + k] += std::conj(c) * x[m * b + k];
  return G;
}

void ExpectGreensEqual(const CMat& got, const CMat& expected, double tol) {
  // The tolerance is relative to the largest expected element, so small elements of G are not held
  // to a stricter standard than rounding allows.
  double scale = 0;
  for (const cplx& x : expected) scale = std::max(scale, std::abs(x));
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(std::abs(got[i] - expected[i]), 0.0, tol * scale) << i;
}

// All stored numbers of the chain in one list: N + 1 blocks of A, from A0 to AN, then N blocks of
// B, from B0 to B(N-1). For N = 3 with real 2 x 2 blocks that makes 16 + 12 = 28 values.
std::vector<double> ChainValues(const BlockTriDiagonalMatrixType& M) {
  const size_t d = BlockTriDiagonalBlockDoubles(M);
  std::vector<double> v(BlockTriDiagonalA(M), BlockTriDiagonalA(M) + d * (M.N + 1));
  v.insert(v.end(), BlockTriDiagonalB(M), BlockTriDiagonalB(M) + d * M.N);
  return v;
}

// Compares two chains number by number, so they must agree in the signs and phases of their basis
// and not just in G(z). The tolerance scales with the largest value in `b`.
void ExpectChainsNear(const BlockTriDiagonalMatrixType& a, const BlockTriDiagonalMatrixType& b, double tol) {
  const std::vector<double> x = ChainValues(a), y = ChainValues(b);
  ASSERT_EQ(x.size(), y.size());
  double scale = 0;
  for (double v : y) scale = std::max(scale, std::fabs(v));
  for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i], y[i], tol * scale) << "value " << i;
}

// Reads the first n members into separate states. For a Lanczos block n is the reported size of
// that level, which deflation can make smaller than the start block.
std::vector<State> ReadBlock(const WaveFunctionType* block, unsigned n) {
  std::vector<State> out;
  for (unsigned k = 0; k < n; ++k) out.push_back(ReadState(block[k]));
  return out;
}

// The same rule as TwoOrThree below, but as a test on the bit mask. On 5 modes it admits 10 + 10 =
// 20 determinants, the dimension used in CheckEveryBlockKind.
bool TwoOrThreeElectrons(Mask m) {
  const int c = __builtin_popcount(m);
  return c >= 2 && c <= 3;
}
bool Any(Mask) {
  return true;
}

// 2 or 3 electrons among n modes.
DeterminantRestrictionType TwoOrThree(unsigned n) {
  // The caller owns the returned restriction. It consists of one rule, whose occupation count is
  // taken over the modes selected by the mask.
  DeterminantRestrictionType R{};
  EXPECT_EQ(InitDeterminantRestriction(&R, 1, n, 0), 0);
  // Modes are counted from the highest bit of the byte. For n = 5 the shift by 3 gives 0x7f8, and
  // the cast keeps 0xf8, five leading ones. One byte is written, so n may be at most 8.
  R.masks[0][0] = static_cast<unsigned char>(0xff << (8 - n));
  R.minocc[0] = 2;
  R.maxocc[0] = 3;
  return R;
}

// One combination of operator kind, start block kind and restriction that CheckEveryBlockKind runs
// through.
struct Case {
  Kind op;
  int block;  // 0 real, 1 complex, 2 mixed
  bool restricted;
};

// Both forms on real, complex and mixed blocks, with and without the restriction, for one kind of
// operator: G(z) against the dense resolvent, the two chains against each other, the Lanczos
// blocks orthonormal and inside the restriction, the caller's start block as it was.
void CheckEveryBlockKind(Kind op) {
  const unsigned n = 5, b = 3;
  const cplx zs[] = {cplx(-0.7, 0.4), cplx(0.3, 1.1), cplx(1.9, 0.25)};
  std::vector<Case> cases;
  for (int block : {0, 1, 2})
    for (bool restricted : {false, true}) cases.push_back({op, block, restricted});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "operator " << int(c.op) << " block " << c.block << " restricted "
                                    << c.restricted);
    const std::vector<Term> terms = RandomOperatorTerms(n, c.op, 17);
    OperatorType H = BuildOperator(n, 0, terms);
    // Built in every case, restricted or not, so that the free at the end of the loop needs no
    // condition.
    DeterminantRestrictionType R = TwoOrThree(n);
    const auto allowed = c.restricted ? std::function<bool(Mask)>(TwoOrThreeElectrons) : Any;
    // For block kind 2 only member 1 is complex, giving a real, a complex and a real state side by
    // side. Kind 0 makes all three real, kind 1 all three complex.
    const std::vector<bool> complexMember = {c.block == 1, c.block >= 1, c.block == 1};
    std::vector<State> states;
    // The seeds 31, 32 and 33 give different states. They lie inside the restriction, so the start
    // states themselves can be used in the reference resolvent.
    for (unsigned k = 0; k < b; ++k) states.push_back(DenseState(n, complexMember[k], 31 + k, allowed));
    // The chain is longer than the space allows: 20 determinants fill at most 7 levels of 3 where
    // N is 9, and 32 fill 11 where N is 13. It therefore reaches the end of the Krylov space, and
    // its Green's function is exact instead of an approximation.
    const unsigned dim = c.restricted ? 20 : 32, N = dim / b + 3;
    // A complex operator or a complex start member is enough to need a complex chain; the real
    // chain is for the case where both are real.
    const bool complexChain = c.op != Kind::Real || c.block != 0;

    BlockTriDiagonalMatrixType plain = Chain(N, b, complexChain), krylov = Chain(N, b, complexChain);
    std::vector<WaveFunctionType> psi = MakeBlock(n, states, complexMember);
    // A second copy of the start block, because the plain form takes over the block it is given,
    // while the Krylov form leaves it with the caller.
    std::vector<WaveFunctionType> caller = MakeBlock(n, states, complexMember);
    std::vector<WaveFunctionType*> basis(N, nullptr);
    // 99 is a marker that no level can reach, so an entry that was never written can be
    // recognised.
    std::vector<unsigned> sizes(N, 99);
    int plainStatus = -1, krylovStatus = -1;
    {
      QuietStdout quiet;
      if (c.restricted) {
        // The restriction is lent to the operator for this one call.
        H.Restrictions = R;  // the dispatcher restricts the start block itself
        plainStatus = LanczosBlockTriDiagonalize(H, psi.data(), 1e-12, &plain, 0, true);
        // H must let go of the restriction before it is freed, because R is released on its own at
        // the end of the loop. The Krylov call then gets the restriction as an argument and not
        // through the operator.
        H.Restrictions = DeterminantRestrictionType{};
        krylovStatus = LanczosBlockTriDiagonalizeKrylovRestricted(H, caller.data(), R, 1e-12, &krylov,
                                                                  basis.data(), sizes.data());
      } else {
        plainStatus = LanczosBlockTriDiagonalize(H, psi.data(), 1e-12, &plain, 0, true);
        krylovStatus =
            LanczosBlockTriDiagonalizeKrylov(H, caller.data(), 1e-12, &krylov, basis.data(), sizes.data());
      }
    }
    ASSERT_EQ(plainStatus, 0);
    ASSERT_EQ(krylovStatus, 0);
    for (cplx z : zs) {
      const CMat exact = DenseGreens(n, terms, states, z, allowed);
      ExpectGreensEqual(ChainGreens(plain, z), exact, 1e-9);
      ExpectGreensEqual(ChainGreens(krylov, z), exact, 1e-9);
    }
    // Stricter than the comparison of G(z), which would not notice a different choice of basis
    // within a level.
    ExpectChainsNear(krylov, plain, 1e-10);

    // The caller's start block is as it was (its real members made complex when the kinds ask).
    const std::vector<State> after = ReadBlock(caller.data(), b);
    // The tolerance is zero: the Krylov form must hand the start block back with exactly the
    // coefficients it had.
    for (unsigned k = 0; k < b; ++k) ExpectStatesNear(after[k], states[k], 0.0);

    // Orthonormal blocks, each orthogonal to the one before, inside the restriction.
    std::vector<State> previous;
    // The first null entry marks the level where the recursion ran out of directions; the entries
    // behind it were not written.
    for (unsigned f = 0; f < N && basis[f] != nullptr; ++f) {
      const std::vector<State> level = ReadBlock(basis[f], sizes[f]);
      for (unsigned p = 0; p < level.size(); ++p) {
        for (const auto& [m, x] : level[p]) EXPECT_TRUE(allowed(m)) << "determinant " << m << " level " << f;
        // Runs over all pairs including p = q, so it checks the norms and the orthogonality within
        // the level together. Only the level directly before is compared below, not the complete
        // set of earlier ones.
        for (unsigned q = 0; q < level.size(); ++q)
          EXPECT_NEAR(std::abs(Dot(level[p], level[q]) - (p == q ? 1.0 : 0.0)), 0.0, 1e-10);
        for (const State& s : previous) EXPECT_NEAR(std::abs(Dot(s, level[p])), 0.0, 1e-10);
      }
      previous = level;
    }
    // The Lanczos blocks handed out belong to the caller, as does the start block freed next.
    // `psi` is not freed, since the plain form took it.
    FreeLanczosBlockKrylovBasis(basis.data(), sizes.data(), N);
    BlockWaveFunctionFree(caller.data(), b);
    FreeBlockTridiagonalMatrix(&plain);
    FreeBlockTridiagonalMatrix(&krylov);
    FreeDeterminantRestriction(&R);
    FreeOperator(&H);
  }
}

// One test for each operator kind, each with the same six combinations of block kind and
// restriction.
TEST(LanczosBlockTriDiagonalize, RealOperatorGivesTheResolventOfTheStartBlock) {
  CheckEveryBlockKind(Kind::Real);
}
TEST(LanczosBlockTriDiagonalize, ComplexOperatorGivesTheResolventOfTheStartBlock) {
  CheckEveryBlockKind(Kind::Complex);
}
TEST(LanczosBlockTriDiagonalize, MixedOperatorGivesTheResolventOfTheStartBlock) {
  CheckEveryBlockKind(Kind::Mixed);
}

TEST(LanczosBlockTriDiagonalize, BlockSizeOneGivesTheScalarChain) {
  // With 64 determinants and 7 levels the chain is cut before the space is exhausted, so this
  // compares recursion coefficients and not a finished chain.
  const unsigned n = 6, N = 7;
  for (Kind op : {Kind::Real, Kind::Mixed}) {
    const std::vector<Term> terms = RandomOperatorTerms(n, op, 5);
    OperatorType H = BuildOperator(n, 0, terms);
    const State s = RandomState(n, op != Kind::Real, 9);
    TriDiagonalMatrixType scalar;
    scalar.N = N;
    ASSERT_EQ(InitTriDiagonalMatrix(&scalar), 0);
    BlockTriDiagonalMatrixType block = Chain(N, 1, op != Kind::Real);
    // The same state is used twice, once as a block of one member and once as a single function,
    // so that both recursions start from equal vectors.
    std::vector<WaveFunctionType> psi = MakeBlock(n, {s}, {op != Kind::Real});
    {
      QuietStdout quiet;
      // Both thresholds are 0, so that no truncation can separate the two recursions.
      ASSERT_EQ(LanczosTriDiagonalize(H, MakeState(n, s, op != Kind::Real), 0.0, &scalar, 0.1), 0);
      ASSERT_EQ(LanczosBlockTriDiagonalize(H, psi.data(), 0.0, &block, 0, false), 0);
    }
    // B0 of a single function is its norm, which the scalar chain keeps in b[0].
    EXPECT_NEAR(ChainBlock(block, false, 0)[0].real(), scalar.b[0], 1e-12 * scalar.b[0]);
    // Compares A1 to A6 and B1 to B5 for N = 7, the entries that both chains hold.
    for (unsigned f = 1; f < N; ++f) {
      EXPECT_NEAR(std::abs(ChainBlock(block, true, f)[0] - scalar.a[f]), 0.0, 1e-9) << "A" << f;
      if (f + 1 < N) {
        EXPECT_NEAR(std::abs(ChainBlock(block, false, f)[0] - scalar.b[f]), 0.0, 1e-9) << "B" << f;
      }
    }
    // The block chain leaves the onsite block of its last level and the coupling to that level at
    // exactly zero, here A7 and B6. That is why the loop above stops earlier.
    EXPECT_EQ(ChainBlock(block, true, N)[0], cplx(0));
    EXPECT_EQ(ChainBlock(block, false, N - 1)[0], cplx(0));
    FreeTriDiagonalMatrix(&scalar);
    FreeBlockTridiagonalMatrix(&block);
    FreeOperator(&H);
  }
}

// N = 1 keeps the overlaps of the start block, N = 2 also its first moment:
// conj(B0) B0^T = <psi_i|psi_k> and conj(B0) A1 B0^T = <psi_i|H|psi_k>.
TEST(LanczosBlockTriDiagonalize, ShortChainsHoldTheOverlapAndTheFirstMoment) {
  // Two states that are neither normalised nor orthogonal to each other, so B0 has to carry real
  // information about the overlaps.
  const unsigned n = 5, b = 2;
  const std::vector<Term> terms = RandomOperatorTerms(n, Kind::Complex, 3);
  OperatorType H = BuildOperator(n, 0, terms);
  const std::vector<State> states = {RandomState(n, true, 1), RandomState(n, true, 2)};
  const auto dense = DenseMatrix(n, terms);
  for (bool krylov : {false, true}) {
    for (unsigned N : {1u, 2u}) {
      SCOPED_TRACE(testing::Message() << "N " << N << " krylov " << krylov);
      BlockTriDiagonalMatrixType M = Chain(N, b, true);
      std::vector<WaveFunctionType> psi = MakeBlock(n, states, {true, true});
      std::vector<WaveFunctionType*> basis(N, nullptr);
      std::vector<unsigned> sizes(N, 99);
      ASSERT_EQ(Quietly([&] {
                  return krylov ? LanczosBlockTriDiagonalizeKrylov(H, psi.data(), 1e-12, &M, basis.data(),
                                                                   sizes.data())
                                : LanczosBlockTriDiagonalize(H, psi.data(), 1e-12, &M, 0, true);
                }),
                0);
      // A1 exists even for N = 1, because the chain stores N + 1 onsite blocks; in that case it is
      // expected to be zero.
      const CMat B0 = ChainBlock(M, false, 0), A1 = ChainBlock(M, true, 1);
      for (unsigned i = 0; i < b; ++i) {
        for (unsigned k = 0; k < b; ++k) {
          cplx overlap = 0, moment = 0;
          for (unsigned p = 0; p < b; ++p) {
            // Row i of B0 holds the components of start function i along the basis of level 1. The
            // overlap of two functions is therefore the product of their rows, with the first one
            // conjugated.
            overlap += std::conj(B0[i * b + p]) * B0[k * b + p];
            for (unsigned q = 0; q < b; ++q)
              moment += std::conj(B0[i * b + p]) * A1[p * b + q] * B0[k * b + q];
          }
          EXPECT_NEAR(std::abs(overlap - Dot(states[i], states[k])), 0.0, 1e-12);
          // The reference applies the dense operator to state k, without using the chain.
          const cplx exact = Dot(states[i], DenseApply(dense, states[k]));
          // With N = 1 the operator is not represented in the chain, so the moment built from A1
          // must vanish instead of matching <psi_i|H|psi_k>.
          EXPECT_NEAR(std::abs(moment - (N == 1 ? cplx(0) : exact)), 0.0, 1e-11);
        }
      }
      // Also covers the blocks that the sums above do not use, which must not contain leftovers
      // such as NaN.
      for (double x : ChainValues(M)) EXPECT_TRUE(std::isfinite(x));
      if (krylov) {
        EXPECT_EQ(sizes[0], b);
        // The second level hands out its Lanczos block as well, although its onsite block is not
        // part of the chain.
        if (N == 2) {
          EXPECT_EQ(sizes[1], b);
        }
        FreeLanczosBlockKrylovBasis(basis.data(), sizes.data(), N);
        BlockWaveFunctionFree(psi.data(), b);
      }
      FreeBlockTridiagonalMatrix(&M);
    }
  }
  FreeOperator(&H);
}

// One electron on three modes: the three determinants span an invariant subspace.
TEST(LanczosBlockTriDiagonalize, InvariantStartBlockDeflatesToNothingAtLevelOne) {
  const unsigned n = 3, b = 3, N = 4;
  std::vector<Term> terms;
  for (unsigned i = 0; i < n; ++i) {
    // Hopping of -0.3 between all pairs of modes and onsite energies 0, 0.5 and 1. The terms
    // conserve the electron number, so one electron stays one electron.
    for (unsigned j = 0; j < n; ++j) terms.push_back({{An(j), Cr(i)}, i == j ? 0.5 * i : -0.3, false});
  }
  OperatorType H = BuildOperator(n, 0, terms);
  // The masks 1, 2 and 4 are the three occupations with one electron. The states are linearly
  // independent, so level 1 keeps all three directions and H applied to them yields no new one.
  const std::vector<State> states = {{{1, 1.0}, {2, 0.5}}, {{2, 1.0}}, {{4, 1.0}, {1, -0.2}}};
  for (bool krylov : {false, true}) {
    SCOPED_TRACE(testing::Message() << "krylov " << krylov);
    BlockTriDiagonalMatrixType M = Chain(N, b, false);
    std::vector<WaveFunctionType> psi = MakeBlock(n, states, {false, false, false});
    std::vector<WaveFunctionType*> basis(N, nullptr);
    std::vector<unsigned> sizes(N, 99);
    int status = -1;
    const std::string out = CapturedStdout([&] {
      status = krylov ? LanczosBlockTriDiagonalizeKrylov(H, psi.data(), 1e-10, &M, basis.data(), sizes.data())
                      : LanczosBlockTriDiagonalize(H, psi.data(), 1e-10, &M, 0, true);
    });
    ASSERT_EQ(status, 0);
    EXPECT_NE(out.find("Reduce dimension from 3 to 0 in block 1\n"), std::string::npos) << out;
    // A single level already contains the whole invariant space, hence the tight tolerance. z is
    // away from 0, as ChainGreens also inverts the empty levels 2 to 4.
    for (cplx z : {cplx(0.1, 0.5), cplx(-1, 0.2)})
      ExpectGreensEqual(ChainGreens(M, z), DenseGreens(n, terms, states, z, Any), 1e-12);
    // Exact zeros are required: the coupling that was found to vanish and all levels after it must
    // not keep rounding noise.
    for (size_t k = 2; k <= N; ++k)
      for (const cplx& x : ChainBlock(M, true, k)) EXPECT_EQ(x, cplx(0));
    for (size_t k = 1; k < N; ++k)
      for (const cplx& x : ChainBlock(M, false, k)) EXPECT_EQ(x, cplx(0));
    if (krylov) {
      // The level at which the recursion ends is still reported, with size 0 and a null block, so
      // a caller can find the end of the basis.
      EXPECT_EQ(sizes[0], 3u);
      EXPECT_EQ(sizes[1], 0u);
      EXPECT_EQ(basis[1], nullptr);
      EXPECT_EQ(sizes[2], 99u);  // not written after the early end
      FreeLanczosBlockKrylovBasis(basis.data(), sizes.data(), N);
      BlockWaveFunctionFree(psi.data(), b);
    }
    FreeBlockTridiagonalMatrix(&M);
  }
  FreeOperator(&H);
}

TEST(LanczosBlockTriDiagonalize, EqualStartFunctionsAndAnEmptyBlockDeflate) {
  // N exceeds 32 because after the deflation each level adds a single direction; a block size of 2
  // does not shorten the chain here.
  const unsigned n = 5, N = 35;  // one direction through 32 determinants
  const std::vector<Term> terms = RandomOperatorTerms(n, Kind::Real, 8);
  OperatorType H = BuildOperator(n, 0, terms);
  const State s = RandomState(n, false, 4);
  for (bool krylov : {false, true}) {
    SCOPED_TRACE(testing::Message() << "krylov " << krylov);
    // Two equal functions: one direction, the last column of B0 zero, both rows equal.
    BlockTriDiagonalMatrixType M = Chain(N, 2, false);
    std::vector<WaveFunctionType> psi = MakeBlock(n, {s, s}, {false, false});
    std::vector<WaveFunctionType*> basis(N, nullptr);
    std::vector<unsigned> sizes(N, 99);
    const std::string out = CapturedStdout([&] {
      EXPECT_EQ(krylov
                    ? LanczosBlockTriDiagonalizeKrylov(H, psi.data(), 1e-10, &M, basis.data(), sizes.data())
                    : LanczosBlockTriDiagonalize(H, psi.data(), 1e-10, &M, 0, true),
                0);
    });
    EXPECT_NE(out.find("Reduce dimension from 2 to 1 in block 0\n"), std::string::npos) << out;
    const CMat B0 = ChainBlock(M, false, 0);
    // B0 is stored row by row, so elements 1 and 3 are its second column. That column belongs to
    // the lost direction and must be exactly zero.
    EXPECT_EQ(B0[1], cplx(0));
    EXPECT_EQ(B0[3], cplx(0));
    // The one remaining direction is s divided by its norm, so the coefficient of both functions
    // is that norm up to a phase.
    EXPECT_NEAR(std::abs(B0[0]), std::sqrt(std::real(Dot(s, s))), 1e-12);
    EXPECT_EQ(B0[0], B0[2]);
    const cplx z(0.4, 0.3);
    // All four elements of G are equal for equal start functions, and the chain has to reproduce
    // them from one direction.
    ExpectGreensEqual(ChainGreens(M, z), DenseGreens(n, terms, {s, s}, z, Any), 1e-9);
    if (krylov) {
      EXPECT_EQ(sizes[0], 1u);
      FreeLanczosBlockKrylovBasis(basis.data(), sizes.data(), N);
      BlockWaveFunctionFree(psi.data(), 2);
    }

    // A block of zero states: nothing but zeros, no block handed out.
    psi = MakeBlock(n, {State{}, State{}}, {false, false});
    std::fill(sizes.begin(), sizes.end(), 99u);
    ASSERT_EQ(Quietly([&] {
                return krylov ? LanczosBlockTriDiagonalizeKrylov(H, psi.data(), 1e-10, &M, basis.data(),
                                                                 sizes.data())
                              : LanczosBlockTriDiagonalize(H, psi.data(), 1e-10, &M, 0, true);
              }),
              0);
    // M still held the values of the previous run, so zeros everywhere show that the call clears
    // the chain and does not merely return early.
    for (double x : ChainValues(M)) EXPECT_EQ(x, 0.0);
    if (krylov) {
      // The recursion ends at the very first level: that level is reported as empty, and the next
      // entry keeps its marker.
      EXPECT_EQ(sizes[0], 0u);
      EXPECT_EQ(basis[0], nullptr);
      EXPECT_EQ(sizes[1], 99u);
      BlockWaveFunctionFree(psi.data(), 2);
    }
    FreeBlockTridiagonalMatrix(&M);
  }
  FreeOperator(&H);
}

TEST(LanczosBlockTriDiagonalize, MixedBlockKeepsItsImaginaryPartsAndGivesTheComplexChain) {
  const unsigned n = 5, b = 2, N = 6;
  // The operator is real, so the imaginary parts in the chain can come from nowhere but the
  // complex member of the start block.
  OperatorType H = BuildOperator(n, 0, RandomOperatorTerms(n, Kind::Real, 12));
  const std::vector<State> states = {RandomState(n, false, 6), RandomState(n, true, 7)};
  BlockTriDiagonalMatrixType mixed = Chain(N, b, true), complex = Chain(N, b, true);
  std::vector<WaveFunctionType> psi = MakeBlock(n, states, {false, true});
  // The same two states with both members in complex storage. This is the reference, as no
  // conversion of a real member is involved.
  std::vector<WaveFunctionType> all = MakeBlock(n, states, {true, true});
  std::string out;
  {
    StdoutCapture capture;
    ASSERT_EQ(LanczosBlockTriDiagonalize(H, psi.data(), 1e-12, &mixed, 0, true), 0);
    ASSERT_EQ(LanczosBlockTriDiagonalize(H, all.data(), 1e-12, &complex, 0, true), 0);
    out = capture.Text();
  }
  // The printed name shows which variant the dispatcher chose for a real operator with a mixed
  // block: the one for complex states.
  EXPECT_NE(out.find("Start of LanczosBlockTriDiagonalizeRC\n"), std::string::npos);
  ExpectChainsNear(mixed, complex, 1e-12);
  const CMat B0 = ChainBlock(mixed, false, 0);
  // Agreement of the two chains would not show it if both had lost the imaginary parts, so their
  // size in B0 is checked as well.
  double imaginary = 0;
  for (const cplx& x : B0) imaginary += std::fabs(x.imag());
  EXPECT_GT(imaginary, 0.1);  // the complex member's phases survived
  FreeBlockTridiagonalMatrix(&mixed);
  FreeBlockTridiagonalMatrix(&complex);
  FreeOperator(&H);
}

TEST(LanczosBlockTriDiagonalize, RefusesBadArgumentsWithTwoAndLeavesEverythingAsItWas) {
  const unsigned n = 4, b = 2;
  OperatorType H = BuildOperator(n, 0, RandomOperatorTerms(n, Kind::Real, 2));
  const std::vector<State> states = {{{3, 1.0}}, {{5, 1.0}}};
  BlockTriDiagonalMatrixType M = Chain(3, b, false), complexChain = Chain(3, b, true),
                             empty = Chain(0, b, false);
  // The sizes are set but the initialisation is left out, so the chain looks plausible and has no
  // storage. For the same reason it is not freed at the end.
  BlockTriDiagonalMatrixType uninitialised;
  uninitialised.N = 3;
  uninitialised.BlockSize = b;
  // A marker to detect writes. With real 2 x 2 blocks element 4 is the first entry of A1, which a
  // successful run would overwrite.
  BlockTriDiagonalA(M)[4] = 7;
  std::vector<WaveFunctionType> psi = MakeBlock(n, states, {false, false});
  // The same occupations on five modes, which does not fit the operator on four.
  std::vector<WaveFunctionType> wide = MakeBlock(n + 1, states, {false, false});
  // Member 1 on a basis of its own.
  std::vector<WaveFunctionType> apart = {MakeState(n, states[0], false), MakeState(n, states[1], false)};
  // Start as null, so a block handed out by a refused call would show up in the check at the end.
  WaveFunctionType* basis[3] = {};
  unsigned sizes[3] = {};
  // A label for the failure output, the call to make, and the text its error line must contain,
  // including the name of the function that was called.
  struct Refusal {
    const char* what;
    std::function<int()> call;
    const char* message;
  };
  // The calls go through the dispatchers as well as the variants for fixed kinds, because each
  // entry point has to report under its own name.
  const std::vector<Refusal> refusals = {
      {"modes", [&] { return LanczosBlockTriDiagonalize(H, wide.data(), 1e-10, &M, 0, true); },
       "Error in LanczosBlockTriDiagonalize:"},
      {"basis", [&] { return LanczosBlockTriDiagonalize(H, apart.data(), 1e-10, &M, 0, true); },
       "Error in LanczosBlockTriDiagonalize: member 1 of the start block is not on the basis of member 0"},
      {"N", [&] { return LanczosBlockTriDiagonalize(H, psi.data(), 1e-10, &empty, 0, true); },
       "Error in LanczosBlockTriDiagonalize: the chain needs at least one level"},
      {"init",
       [&] { return LanczosBlockTriDiagonalizeKrylov(H, psi.data(), 1e-10, &uninitialised, basis, sizes); },
       "Error in LanczosBlockTriDiagonalizeKrylov: the chain is not initialised"},
      {"kind", [&] { return LanczosBlockTriDiagonalize(H, psi.data(), 1e-10, &complexChain, 0, true); },
       "Error in LanczosBlockTriDiagonalize: the chain must be real"},
      {"negative", [&] { return LanczosBlockTriDiagonalizeRestrictedRR(H, psi.data(), {}, -1, &M, 0); },
       "Error in LanczosBlockTriDiagonalizeRestrictedRR: Epsilon must be a non-negative number"},
      {"nan", [&] { return LanczosBlockTriDiagonalizeKrylovCR(H, psi.data(), NAN, &M, basis, sizes); },
       "Error in LanczosBlockTriDiagonalizeKrylovCR: Epsilon must be"},
      {"state kind", [&] { return LanczosBlockTriDiagonalizeRC(H, psi.data(), 1e-10, &complexChain, 0); },
       "Error in LanczosBlockTriDiagonalizeRC:"},
      {"arrays",
       [&] { return LanczosBlockTriDiagonalizeKrylovRR(H, psi.data(), 1e-10, &M, nullptr, nullptr); },
       "Error in LanczosBlockTriDiagonalizeKrylovRR: there are no arrays for the Lanczos blocks"},
  };
  for (const Refusal& r : refusals) {
    int status = -1;
    // The status comes from inside the captured call, while the text is returned for the search
    // below.
    const std::string out = CapturedStdout([&] { status = r.call(); });
    EXPECT_EQ(status, 2) << r.what;
    EXPECT_NE(out.find(r.message), std::string::npos) << r.what << ": " << out;
  }
  EXPECT_EQ(BlockTriDiagonalA(M)[4], 7.0);
  EXPECT_EQ(basis[0], nullptr);
  // The refused blocks are still the caller's, unchanged.
  for (unsigned k = 0; k < b; ++k) ExpectStatesNear(ReadState(psi[k]), states[k], 0.0);
  // The refused call of the complex variant must not have converted the real block on its way to
  // the refusal.
  EXPECT_EQ(psi[0].QComplex, 0u);
  // A refused call does not take over its start block, unlike a successful plain run, so all
  // blocks are released here.
  BlockWaveFunctionFree(psi.data(), b);
  BlockWaveFunctionFree(wide.data(), b);
  WaveFunctionFree(&apart[0]);
  WaveFunctionFree(&apart[1]);
  FreeBlockTridiagonalMatrix(&M);
  FreeBlockTridiagonalMatrix(&complexChain);
  FreeBlockTridiagonalMatrix(&empty);
  FreeOperator(&H);
}

TEST(LanczosBlockTriDiagonalize, ChainDoesNotDependOnThreadCount) {
  const unsigned n = 8, b = 3, N = 8;
  // The mixed operator and the mixed block take the path where real and complex parts meet, and 8
  // modes give up to 256 determinants to share between the threads.
  OperatorType H = BuildOperator(n, 0, RandomOperatorTerms(n, Kind::Mixed, 21));
  const std::vector<State> states = {RandomState(n, true, 1), RandomState(n, true, 2),
                                     RandomState(n, false, 3)};
  std::vector<BlockTriDiagonalMatrixType> chains;
  for (int threads : {1, 4}) {
    // Sets the thread count for this pass; the chain is stored outside the loop so that both
    // results are available for the comparison.
    Threads scope(threads);
    chains.push_back(Chain(N, b, true));
    std::vector<WaveFunctionType> psi = MakeBlock(n, states, {true, true, false});
    ASSERT_EQ(
        Quietly([&] { return LanczosBlockTriDiagonalize(H, psi.data(), 1e-12, &chains.back(), 0, true); }),
        0);
  }
  // Relative to the largest value: rounding noise of entries that vanish is not compared alone.
  ExpectChainsNear(chains[1], chains[0], 1e-12);
  for (auto& M : chains) FreeBlockTridiagonalMatrix(&M);
  FreeOperator(&H);
}

// Number of the application that is to fail, counted from 1; 0 switches the failure off.
int g_failuresLeft = 0;
int FailingApply(const OperatorType& H, const WaveFunctionType* block, WaveFunctionType* results, unsigned n,
                 const DeterminantRestrictionType* R, bool freshBasis) {
  // Fails exactly once. Started at 2, the first call lowers the counter to 1 and goes on, the
  // second reaches 0 and fails, and from then on the counter stays 0, so the retry succeeds.
  if (g_failuresLeft > 0 && --g_failuresLeft == 0) return 1;
  // All other calls go to the real routine of the same kind, so apart from the failure the
  // recursion does its normal work.
  return LanczosBlockKindOf(false, 'R', 'R').apply(H, block, results, n, R, freshBasis);
}

// An open ring of 17 sites with 8 electrons: 24310 determinants, two storage chunks.
TEST(LanczosBlockTriDiagonalize, MemoryFailureDoublesTheThresholdAndRetries) {
  const unsigned L = 17;
  std::vector<Term> terms;
  // Nearest-neighbour hopping in both directions, plus an onsite energy that rises along the chain
  // and makes the sites differ.
  for (unsigned j = 0; j + 1 < L; ++j) {
    terms.push_back({{An(j), Cr(j + 1)}, -1.0, false});
    terms.push_back({{An(j + 1), Cr(j)}, -1.0, false});
    terms.push_back({{An(j), Cr(j)}, 0.1 * j, false});
  }
  OperatorType H = BuildOperator(L, 0, terms, 2);
  State s0, s1;
  // Goes through all 131072 occupations of 17 sites and keeps those with 8 electrons. The
  // coefficients follow from the mask, so the states need no random generator: 1 to 7 for s0 and
  // -2 to 2 for s1.
  for (Mask m = 0; m < (Mask(1) << L); ++m) {
    if (__builtin_popcount(m) != 8) continue;
    s0[m] = 1.0 + (m % 7);
    s1[m] = (m % 5) - 2.0;
  }
  LanczosBlockKind kind = LanczosBlockKindOf(false, 'R', 'R');
  // Only the application is replaced; the other entries of the kind stay those of the real
  // variant. The test then calls the recursion directly, because the dispatcher would look up its
  // own kind.
  kind.apply = FailingApply;
  std::vector<std::vector<double>> chains;
  // The first pass runs without a failure and gives the reference chain; the second fails once at
  // the second application.
  for (int failing : {0, 2}) {
    BlockTriDiagonalMatrixType M = Chain(3, 2, false);
    std::vector<WaveFunctionType> psi = MakeBlock(L, {s0, s1}, {false, false}, 15);
    g_failuresLeft = failing;  // the application to V_2
    int status = -1;
    const std::string out = CapturedStdout([&] {
      ScopedVerbosity quiet(0);  // the memory lines are printed whatever the mask
      status = LanczosBlockRecursion(kind, H, psi.data(), nullptr, 1e-10, &M, true, nullptr, nullptr);
    });
    EXPECT_EQ(status, 0);
    // The message must appear in the failing pass and be absent from the other, so the search
    // result is compared with the pass and not simply required.
    EXPECT_EQ(out.find("Allocation of new memory failed in LanczosBlockTriDiagonalizeRR for the function "
                       "BlockOperatorPsiRR\nreduce accuracy of the wave-function by a factor of two from  "
                       "1.000000000000000E-10 to  2.000000000000000E-10\n\n") != std::string::npos,
              failing != 0)
        << out;
    chains.push_back(ChainValues(M));
    FreeBlockTridiagonalMatrix(&M);
  }
  // The second run continued with the threshold 2e-10 instead of 1e-10, so the chains agree
  // closely but not to rounding. The absolute part covers entries that are zero.
  for (size_t i = 0; i < chains[0].size(); ++i)
    EXPECT_NEAR(chains[1][i], chains[0][i], 1e-8 * std::fabs(chains[0][i]) + 1e-12) << i;
  FreeOperator(&H);
}

// Runs in the child process of the death test. On four modes the blocks are small, so truncating
// them cannot free a storage chunk, and a failure at the first application leaves the recursion no
// way to go on.
void FailOnSmallBlocks() {
  OperatorType H = BuildOperator(4, 0, RandomOperatorTerms(4, Kind::Real, 2));
  LanczosBlockKind kind = LanczosBlockKindOf(false, 'R', 'R');
  kind.apply = FailingApply;
  g_failuresLeft = 1;
  BlockTriDiagonalMatrixType M = Chain(3, 2, false);
  std::vector<WaveFunctionType> psi = MakeBlock(4, {{{3, 1.0}}, {{5, 1.0}}}, {false, false});
  LanczosBlockRecursion(kind, H, psi.data(), nullptr, 1e-10, &M, true, nullptr, nullptr);
  // Reached only if the recursion returns. Exit code 0 then differs from the expected 1 and the
  // test fails.
  std::exit(0);
}

TEST(LanczosBlockTriDiagonalizeDeathTest, MemoryFailureOnSingleChunkBlocksEndsTheProcess) {
  // In this style the child runs the test program afresh instead of continuing from a bare fork,
  // which matters when worker threads from earlier tests may exist.
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(FailOnSmallBlocks(), testing::ExitedWithCode(1), "");
}

}  // namespace
