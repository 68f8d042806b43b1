// Block application against member-by-member application: the parallel kernels give each
// member what the single kernel gives it, on the same reached basis; the serial forms hold
// that basis plus the input's; without growth the basis is the input's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "KernelTestUtil.h"
#include "TestSupport.h"
#include "kernels/BlockOperatorPsi.h"
#include "kernels/GrowingApplication.h"
#include "kernels/OperatorPsi.h"
#include "wavefunction/BlockWaveFunction.h"
#include "wavefunction/DeterminantRestriction.h"

namespace {

using namespace kerneltest;

// A block over the union basis of the states; member k holds states[k] (0 where absent).
std::vector<WaveFunctionType> MakeBlock(unsigned n, const std::vector<State>& states, bool complex) {
  State basis;
  for (const State& s : states) {
    for (const auto& entry : s) basis[entry.first] = 0.0;
  }
  std::vector<WaveFunctionType> block(states.size());
  block[0] = MakeState(n, basis, complex);
  for (size_t k = 1; k < states.size(); ++k) EXPECT_EQ(WaveFunctionInitCopyBasis(&block[k], block[0]), 0);
  for (size_t k = 0; k < states.size(); ++k) {
    for (const auto& [mask, c] : states[k]) {
      const auto det = MaskToDet(mask, n);
      const uint32_t e = WaveFunctionIndexDet(block[0], det.data());
      WaveFunctionRe(block[k], e) = c.real();
      if (complex) WaveFunctionIm(block[k], e) = c.imag();
    }
  }
  return block;
}

struct BlockCase {
  Kind kind;
  bool complexState;
};

class BlockApplication : public testing::TestWithParam<BlockCase> {};

INSTANTIATE_TEST_SUITE_P(Kinds, BlockApplication,
                         testing::Values(BlockCase{Kind::Real, false}, BlockCase{Kind::Real, true},
                                         BlockCase{Kind::Complex, false}, BlockCase{Kind::Complex, true},
                                         BlockCase{Kind::Mixed, false}, BlockCase{Kind::Mixed, true}));

TEST_P(BlockApplication, ParallelAndSerialFormsEqualMemberByMemberApplication) {
  const BlockCase c = GetParam();
  const unsigned n = 7, members = 3;
  const auto terms = RandomOperatorTerms(n, c.kind, 17, false);
  const auto H = DenseMatrix(n, terms);
  std::vector<State> states;
  for (unsigned k = 0; k < members; ++k) states.push_back(RandomState(n, c.complexState, 40 + k));
  std::vector<WaveFunctionType> in = MakeBlock(n, states, c.complexState);
  const State basis = ReadState(in[0]);
  const std::set<Mask> reached = Reached(terms, basis);
  std::set<Mask> serialBasis = reached;
  for (const auto& entry : basis) serialBasis.insert(entry.first);
  OperatorType O = BuildOperator(n, 0, terms);

  for (int threads : {1, 4, 8}) {
    Threads scope(threads);
    std::vector<WaveFunctionType> out(members), serial(members);
    ASSERT_EQ(BlockOperatorPsi(O, in.data(), out.data(), members), 0);
    ASSERT_EQ(BlockOperatorPsiSerial(O, in.data(), serial.data(), members), 0);
    for (unsigned k = 0; k < members; ++k) {
      SCOPED_TRACE(testing::Message() << threads << " threads, member " << k);
      // The member with the block's other zeros must still match its own dense product.
      State member = ReadState(in[k]);
      const State expected = DenseApply(H, member);
      const State got = ReadState(out[k]);
      EXPECT_EQ(Basis(got), reached);
      ExpectStatesNear(got, expected, 1e-12);
      const State gotSerial = ReadState(serial[k]);
      EXPECT_EQ(Basis(gotSerial), serialBasis);
      ExpectStatesNear(gotSerial, expected, 1e-12);
    }
    BlockWaveFunctionFree(out.data(), members);
    BlockWaveFunctionFree(serial.data(), members);
  }
  BlockWaveFunctionFree(in.data(), members);
  FreeOperator(&O);
}

// The serial form with restrictions on inputs that obey them: the basis is the input's own plus
// the images that the restriction allows (at most two electrons on modes 0..3), and every value
// is the dense product's, kept where allowed; on one and on several threads, complex operator.
TEST(BlockApplication, RestrictedSerialFormKeepsTheAllowedImages) {
  const unsigned n = 7, members = 2;
  const auto terms = RandomOperatorTerms(n, Kind::Complex, 23, false);
  const auto H = DenseMatrix(n, terms);
  auto allowed = [](Mask m) { return __builtin_popcount(m & 0xF) <= 2; };
  // Inputs that obey the restriction, as the states of a restricted search do.
  std::vector<State> states;
  for (unsigned seed : {5u, 6u}) {
    State state;
    for (const auto& entry : RandomState(n, true, seed))
      if (allowed(entry.first)) state[entry.first] = entry.second;
    states.push_back(state);
  }
  std::vector<WaveFunctionType> in = MakeBlock(n, states, true);
  OperatorType O = BuildOperator(n, 0, terms);
  DeterminantRestrictionType R{};
  ASSERT_EQ(InitDeterminantRestriction(&R, 1, n, 0), 0);
  R.masks[0][0] = MaskToDet(0xF, n)[0];
  R.minocc[0] = 0;
  R.maxocc[0] = 2;
  std::set<Mask> basis = Basis(ReadState(in[0]));
  for (Mask m : Reached(terms, ReadState(in[0])))
    if (allowed(m)) basis.insert(m);
  for (int threads : {1, 4}) {
    Threads scope(threads);
    std::vector<WaveFunctionType> out(members);
    ASSERT_EQ(BlockOperatorPsiSerialRestricted(O, in.data(), out.data(), members, R), 0);
    for (unsigned k = 0; k < members; ++k) {
      SCOPED_TRACE(testing::Message() << threads << " threads, member " << k);
      const State full = DenseApply(H, ReadState(in[k]));
      State expected;
      for (const auto& entry : full)
        if (allowed(entry.first)) expected[entry.first] = entry.second;
      const State got = ReadState(out[k]);
      EXPECT_EQ(Basis(got), basis);
      ExpectStatesNear(got, expected, 1e-12);
    }
    BlockWaveFunctionFree(out.data(), members);
  }
  FreeDeterminantRestriction(&R);
  BlockWaveFunctionFree(in.data(), members);
  FreeOperator(&O);
}

TEST(BlockApplication, WithoutGrowthTheInputBasisIsKept) {
  const unsigned n = 6, members = 2;
  const auto terms = RandomOperatorTerms(n, Kind::Real, 5);
  const auto H = DenseMatrix(n, terms);
  std::vector<WaveFunctionType> in =
      MakeBlock(n, {RandomState(n, false, 1), RandomState(n, false, 2)}, false);
  OperatorType O = BuildOperator(n, 0, terms);
  std::vector<WaveFunctionType> out(members);
  ASSERT_EQ(BlockOperatorPsiRR(O, in.data(), out.data(), members, false), 0);
  for (unsigned k = 0; k < members; ++k) {
    const State member = ReadState(in[k]);
    const State full = DenseApply(H, member);
    State expected;
    for (const auto& entry : member) expected[entry.first] = full.at(entry.first);
    EXPECT_EQ(out[k].Determinant, in[0].Determinant);
    ExpectStatesNear(ReadState(out[k]), expected, 1e-12);
  }
  for (unsigned k = 0; k < members; ++k) WaveFunctionFreeValues(&out[k]);
  BlockWaveFunctionFree(in.data(), members);
  FreeOperator(&O);
}

TEST(BlockApplication, EmptyBlocksAndBadArguments) {
  const auto terms = RandomOperatorTerms(5, Kind::Real, 3);
  OperatorType O = BuildOperator(5, 0, terms);
  OperatorType Owide = BuildOperator(9, 0, terms);
  std::vector<WaveFunctionType> in =
      MakeBlock(5, {RandomState(5, false, 1), RandomState(5, false, 2)}, false);
  WaveFunctionType untouched{};
  untouched.N = 77;
  EXPECT_EQ(BlockOperatorPsi(O, in.data(), &untouched, 0), 0);
  EXPECT_EQ(BlockOperatorPsiSerial(O, in.data(), &untouched, 0), 0);
  EXPECT_EQ(untouched.N, 77u);

  StdoutCapture capture;
  std::vector<WaveFunctionType> out(2);
  EXPECT_EQ(BlockOperatorPsi(Owide, in.data(), out.data(), 2), 1);
  EXPECT_EQ(BlockOperatorPsi(O, in.data(), in.data(), 2), 1);
  EXPECT_EQ(BlockOperatorPsiSerial(Owide, in.data(), out.data(), 2), 1);
  EXPECT_NE(BlockOperatorPsiSerialConserveBasisPreAllocated(Owide, in.data(), out.data(), 2), 0);
  // The growing application refuses to write over its own input, which stays as it was.
  const uint32_t held = in[0].N;
  EXPECT_EQ(OperatorPsiOnOwnBasis(O, in[0], nullptr, &in[0]), 1);
  EXPECT_EQ(in[0].N, held);
  EXPECT_NE(in[0].ValueRe, nullptr);
  WaveFunctionType wide{};
  EXPECT_EQ(OperatorPsiOnOwnBasis(Owide, in[0], nullptr, &wide), 1);
  EXPECT_EQ(wide.N, 0u);
  const std::string text = capture.Text();
  EXPECT_NE(text.find("Error in BlockOperatorPsiRR"), std::string::npos);
  EXPECT_NE(text.find("Error in OperatorPsiOnOwnBasis: the result record is the wave function itself"),
            std::string::npos);
  BlockWaveFunctionFree(in.data(), 2);
  FreeOperator(&O);
  FreeOperator(&Owide);
}

// The raw determinants of a grown block in element order, and member k's value at each.
struct RawBlock {
  std::vector<std::vector<unsigned char>> dets;
  std::vector<std::vector<cplx>> values;  // [member][element - 1]
};

RawBlock ReadRaw(const std::vector<WaveFunctionType>& block) {
  RawBlock raw;
  const WaveFunctionType& b0 = block[0];
  for (uint32_t e = 1; e <= b0.N; ++e) {
    const unsigned char* det = WaveFunctionDet(b0, e);
    raw.dets.emplace_back(det, det + b0.NWord);
  }
  for (const WaveFunctionType& m : block) {
    EXPECT_EQ(m.N, b0.N);
    EXPECT_EQ(m.Determinant, b0.Determinant);
    std::vector<cplx> v;
    for (uint32_t e = 1; e <= m.N; ++e)
      v.emplace_back(WaveFunctionRe(m, e), m.QComplex ? WaveFunctionIm(m, e) : 0.0);
    raw.values.push_back(v);
  }
  return raw;
}

// A block of `members` members on the determinants of NFermion fermion and NBoson boson modes
// (one byte each) that draw() gives, with random values; duplicates of a determinant add up.
template <class Draw>
std::vector<WaveFunctionType> RandomBlock(unsigned NFermion, unsigned NBoson, unsigned members, bool complex,
                                          unsigned count, unsigned seed, Draw draw) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<WaveFunctionType> block(members);
  block[0].QComplex = complex ? 1 : 0;
  block[0].NFermion = NFermion;
  block[0].NBoson = NBoson;
  block[0].NBitsKey = 10;
  EXPECT_EQ(WaveFunctionInit(&block[0]), 0);
  for (unsigned k = 1; k < members; ++k) EXPECT_EQ(WaveFunctionInitCopyBasis(&block[k], block[0]), 0);
  std::vector<double> re(members), im(members);
  for (unsigned s = 0; s < count; ++s) {
    const std::vector<unsigned char> det = draw(rng);
    for (unsigned k = 0; k < members; ++k) {
      re[k] = u(rng);
      im[k] = u(rng);
    }
    EXPECT_EQ(BlockWaveFunctionAddElement(block.data(), det.data(), re.data(), complex ? im.data() : nullptr,
                                          members),
              0);
  }
  return block;
}

// The growing block application on several threads against its one-thread run, which adds every
// image one by one in the order of the elements and terms: the same new determinants in the same
// order, values within a relative 1e-12, and on 3 and 8 threads bit for bit the same values (the
// chunks that sum repeated images do not depend on the threads). A state of thousands of
// determinants makes many chunks and, on three threads, more than one round of them.
TEST(BlockApplication, GrowthOnSeveralThreadsKeepsTheOneThreadOrderAndSums) {
  struct Case {
    const char* name;
    Kind kind;
    bool complexState;
    unsigned NBoson;
  };
  const Case cases[] = {
      {"real on real", Kind::Real, false, 0},      {"real on complex", Kind::Real, true, 0},
      {"mixed on real", Kind::Mixed, false, 0},    {"complex on complex", Kind::Complex, true, 0},
      {"real with a boson", Kind::Real, false, 1}, {"complex with a boson", Kind::Complex, true, 1}};
  const unsigned members = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fermions: 14 modes and nearly half of their occupations. With a boson: 6 fermion modes,
    // a boson of occupation 0..5, and terms that trade a fermion for a boson quantum.
    const unsigned nf = c.NBoson == 0 ? 14 : 6;
    std::vector<Term> terms = RandomOperatorTerms(nf, c.kind, 71, false);
    if (c.NBoson != 0) {
      const bool complexTable = c.kind == Kind::Complex;
      for (unsigned i = 0; i < nf; ++i) {
        terms.push_back({{An(i), Cr(nf)}, cplx(0.3 + 0.1 * i, complexTable ? 0.2 : 0.0), complexTable});
        terms.push_back({{An(nf), Cr(i)}, cplx(0.5 - 0.1 * i, complexTable ? -0.4 : 0.0), complexTable});
      }
      terms.push_back({{An(nf), Cr(nf)}, cplx(0.7, 0.0), complexTable});
    }
    OperatorType O = BuildOperator(nf, c.NBoson, terms);
    std::vector<WaveFunctionType> in =
        c.NBoson == 0 ? RandomBlock(nf, 0, members, c.complexState, 9000, 3,
                                    [&](std::mt19937& rng) { return MaskToDet(rng() % (Mask(1) << nf), nf); })
                      : RandomBlock(nf, 1, members, c.complexState, 300, 4, [&](std::mt19937& rng) {
                          std::vector<unsigned char> det = MaskToDet(rng() % (Mask(1) << nf), nf);
                          det.push_back(static_cast<unsigned char>(rng() % 6));
                          return det;
                        });
    RawBlock one, three;
    for (int threads : {1, 3, 8}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      Threads scope(threads);
      std::vector<WaveFunctionType> out(members);
      ASSERT_EQ(BlockOperatorPsi(O, in.data(), out.data(), members), 0);
      const RawBlock got = ReadRaw(out);
      BlockWaveFunctionFree(out.data(), members);
      if (threads == 1) {
        one = got;
        EXPECT_GT(one.dets.size(), 0u);
        continue;
      }
      ASSERT_EQ(got.dets, one.dets);
      for (unsigned k = 0; k < members; ++k) {
        double scale = 0.0;
        for (const cplx& v : one.values[k]) scale = std::max(scale, std::abs(v));
        for (size_t e = 0; e < got.dets.size(); ++e)
          ASSERT_LE(std::abs(got.values[k][e] - one.values[k][e]), 1e-12 * scale)
              << "member " << k << ", " << e;
      }
      if (threads == 3) {
        three = got;
      } else {
        EXPECT_EQ(got.values, three.values);
      }
    }
    BlockWaveFunctionFree(in.data(), members);
    FreeOperator(&O);
  }
}

}  // namespace
