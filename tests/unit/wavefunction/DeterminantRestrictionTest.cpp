// Occupation restrictions: the tests of one determinant, the mode-by-mode tests against a
// brute-force reference, removal from wave functions and enumeration of allowed states.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "wavefunction/Determinant.h"
#include "wavefunction/DeterminantRestriction.h"
#include "wavefunction/RestrictionTestUtil.h"
#include "wavefunction/WaveFunction.h"

namespace {

using restrictiontest::Bound;
using restrictiontest::Restriction;

// Turns occupation text into bytes: one 0 or 1 per fermion mode, then two hex digits per boson
// mode. StringToDet returns a malloc'ed buffer, which is copied into the vector and freed here so
// that callers own nothing.
std::vector<unsigned char> Det(uint32_t NFermion, uint32_t NBoson, const std::string& text) {
  unsigned char* det = StringToDet(NFermion, NBoson, text.c_str());
  EXPECT_NE(det, nullptr) << text;
  std::vector<unsigned char> bytes(det, det + DeterminantNWord(NFermion, NBoson));
  std::free(det);
  return bytes;
}

bool Allowed(const Restriction& restriction, uint32_t NFermion, uint32_t NBoson, const std::string& text) {
  const auto det = Det(NFermion, NBoson, text);
  // The determinant must be given with the same mode counts as the restriction, because the byte
  // count is derived from them and the masks are compared byte by byte.
  return QDetNotRestricted(det.data(), NFermion, NBoson, DeterminantNWord(NFermion, NBoson), restriction.r) ==
         1;
}

TEST(DeterminantRestriction, MasksRoundTripThroughTheirText) {
  // Each bound is a mask with its minimum and maximum occupation. Ten fermion modes take two bytes
  // and each boson mode adds one, so a mask here has four bytes.
  const Restriction restriction(10, 2, {{"1111100000 FF00", 1, 3}, {"0000011111 0003", 0, 2}});
  for (uint32_t i = 0; i < 2; ++i) {
    char* text = DetToString(10, 2, restriction.r.masks[i]);
    EXPECT_EQ(text, std::string(i == 0 ? "1111100000 FF00" : "0000011111 0003"));
    std::free(text);
  }
  // A mistyped mask is refused rather than read as a mask of nothing.
  std::string error;
  // The letter o is the sixth character, position 5 when counted from zero. The call returns null,
  // so there is nothing to free.
  EXPECT_EQ(StringToDet(10, 0, "11111o0000", &error), nullptr);
  EXPECT_NE(error.find("position 5"), std::string::npos);
}

TEST(DeterminantRestriction, DeterminantTests) {
  struct Case {
    uint32_t NFermion, NBoson;
    std::vector<Bound> bounds;
    std::string det;
    bool allowed;
  };
  const std::string ten(10, '1'), nine = std::string(9, '1') + "0";
  // A determinant is allowed when every bound holds. 1011 has one electron in 1100 and two in 0011
  // and passes; 1101 has two and one and fails both. The 70-mode rows need nine bytes, and the
  // last one counts modes 65 and 66 beyond the first 64, giving 2.
  const Case cases[] = {
      {10, 0, {}, ten, true},
      {10, 0, {{ten, 9, 9}}, nine, true},
      {10, 0, {{ten, 9, 9}}, ten, false},
      {10, 1, {{ten + " 00", 9, 9}}, nine + " 07", true},  // a boson byte 00 is not counted
      {4, 1, {{"0000 FF", 0, 2}}, "0000 03", false},
      {4, 1, {{"0000 FF", 0, 2}}, "0000 02", true},
      {4, 1, {{"0000 02", 2, 2}}, "0000 03", true},  // the masked bits of the occupation: 2
      {4, 1, {{"0000 02", 2, 2}}, "0000 01", false},
      {4, 0, {{"1100", 1, 1}, {"0011", 2, 2}}, "1011", true},
      {4, 0, {{"1100", 1, 1}, {"0011", 2, 2}}, "1101", false},
      {70, 0, {{std::string(70, '1'), 35, 35}}, std::string(35, '1') + std::string(35, '0'), true},
      {70, 0, {{std::string(70, '1'), 35, 35}}, std::string(36, '1') + std::string(34, '0'), false},
      {70, 0, {{std::string(64, '0') + "111111", 2, 2}}, std::string(65, '0') + "11000", true},
  };
  for (const Case& c : cases) {
    const Restriction restriction(c.NFermion, c.NBoson, c.bounds);
    EXPECT_EQ(Allowed(restriction, c.NFermion, c.NBoson, c.det), c.allowed) << c.det;
  }
  // Masks of another layout than the determinant allow nothing (and are never overrun).
  const Restriction restriction(8, 0, {{"11111111", 0, 8}});
  // An empty determinant would meet the bound 0..8, so the expected 0 can come from the differing
  // layouts alone.
  const auto det = Det(16, 1, std::string(16, '0') + " 00");
  EXPECT_EQ(QDetNotRestricted(det.data(), 16, 1, 3, restriction.r), 0);
}

TEST(DeterminantRestriction, ModeByModeTests) {
  const Restriction atLeastFour(8, 0, {{"11111111", 4, 8}});
  // Three modes are occupied and mode 7 is the last one, so the minimum of 4 can be reached only
  // by filling it. With four already occupied nothing is forced.
  EXPECT_EQ(QMustOccupy(7, 8, Det(8, 0, "11100000").data(), atLeastFour.r), 1);
  EXPECT_EQ(QMustOccupy(7, 8, Det(8, 0, "11110000").data(), atLeastFour.r), 0);
  const Restriction atMostTwo(8, 0, {{"11110000", 0, 2}});
  // Mode 3 belongs to the mask, and modes 0 and 2 already use up the maximum of 2. With one
  // electron there is still room.
  EXPECT_EQ(QCanNotOccupy(3, 8, Det(8, 0, "10100000").data(), atMostTwo.r), 1);
  EXPECT_EQ(QCanNotOccupy(3, 8, Det(8, 0, "10000000").data(), atMostTwo.r), 0);
  EXPECT_EQ(QCanNotOccupy(5, 8, Det(8, 0, "11110000").data(), atMostTwo.r), 0);  // mode 5 not in the mask
  // Without bounds neither test constrains a mode, so both return 0.
  const Restriction none(8, 0, {});
  EXPECT_EQ(QMustOccupy(0, 8, Det(8, 0, "00000000").data(), none.r), 0);
  EXPECT_EQ(QCanNotOccupy(0, 8, Det(8, 0, "00000000").data(), none.r), 0);
}

// Building determinants mode by mode, obeying both tests, gives exactly the allowed ones.
TEST(DeterminantRestriction, ModeByModeTestsAgreeWithTheFullTest) {
  // The fixed seed gives the same 40 restrictions in every run, so a failing trial number can be
  // reproduced.
  std::mt19937 random(11);
  const uint32_t NFermion = 10;
  for (int trial = 0; trial < 40; ++trial) {
    std::vector<Bound> bounds;
    for (int i = 0; i < 2; ++i) {
      std::string mask(NFermion, '0');
      uint32_t size = 0;
      for (auto& c : mask) {
        if (random() % 2) {
          c = '1';
          ++size;
        }
      }
      const uint32_t min = size ? random() % (size + 1) : 0;  // reachable minima only
      // The maximum lies 0 to 2 above the minimum and may exceed the group's size, in which case
      // the upper bound never takes effect.
      bounds.push_back({mask, min, min + static_cast<uint32_t>(random() % 3)});
    }
    const Restriction restriction(NFermion, 0, bounds);
    for (uint32_t pattern = 0; pattern < (1u << NFermion); ++pattern) {
      // Aligns the ten pattern bits to the left, with mode 0 as the top bit of the first byte: the
      // upper eight go to byte 0 and the lower two to the top of byte 1. Pattern 0x3FF becomes FF
      // C0.
      unsigned char det[2] = {static_cast<unsigned char>(pattern >> 2),
                              static_cast<unsigned char>(pattern << 6)};
      bool consistent = true;
      for (uint32_t k = 0; k < NFermion && consistent; ++k) {
        // The tests are asked about mode k before it is decided, so they may see only modes 0 to k
        // - 1. Modes from k on are cleared in the copy; leaving them in would count electrons that
        // are not placed yet.
        unsigned char prefix[2] = {det[0], det[1]};
        for (uint32_t m = k; m < NFermion; ++m)
          prefix[m >> 3] &= static_cast<unsigned char>(~(0x80u >> (m & 7)));
        const bool occupied = DetFermionOccupied(det, k);
        // The pattern is rejected as soon as it leaves a required mode empty or fills a forbidden
        // one. The claim checked below goes both ways: no allowed pattern is rejected and no
        // forbidden one gets through.
        if (QMustOccupy(k, NFermion, prefix, restriction.r) && !occupied) consistent = false;
        if (QCanNotOccupy(k, NFermion, prefix, restriction.r) && occupied) consistent = false;
      }
      // The comparison runs over all 1024 patterns of each trial.
      ASSERT_EQ(consistent, QDetNotRestricted(det, NFermion, 0, 2, restriction.r) == 1)
          << trial << " " << pattern;
    }
  }
}

// A function holding all 2^NFermion determinants, made by enumerating without bounds. The caller
// frees it.
WaveFunctionType AllDeterminants(uint32_t complex, uint32_t NFermion, uint32_t bits) {
  WaveFunctionType fn{};
  fn.QComplex = complex;
  fn.NFermion = NFermion;
  fn.NBitsKey = bits;
  EXPECT_EQ(WaveFunctionInit(&fn), 0);
  const Restriction none(NFermion, 0, {});
  EXPECT_EQ(ExtendBasisCompletenessSmallSystems(none.r, &fn), 0);
  for (uint32_t i = 1; i <= fn.N; ++i) {
    // Each coefficient is the element's own position, with its negative as imaginary part. After a
    // removal the value still tells where the element stood before.
    WaveFunctionRe(fn, i) = i;
    if (complex) WaveFunctionIm(fn, i) = -double(i);
  }
  return fn;
}

class RestrictKinds : public testing::TestWithParam<uint32_t> {};
INSTANTIATE_TEST_SUITE_P(RealAndComplex, RestrictKinds, testing::Values(0u, 1u));

TEST_P(RestrictKinds, RemovalKeepsTheAllowedInTheirOrder) {
  const uint32_t complex = GetParam();
  const uint32_t NFermion = 16;
  WaveFunctionType fn = AllDeterminants(complex, NFermion, 12);
  ASSERT_EQ(fn.N, 1u << NFermion);
  ASSERT_EQ(fn.NBlok, 5u);
  // Half filling of the first eight modes and at most one electron in the last eight.
  const Restriction restriction(NFermion, 0, {{"1111111100000000", 4, 4}, {"0000000011111111", 0, 1}});
  // The expected survivors are collected before the removal. The bytes are copied because
  // WaveFunctionDet points into the function's storage, which the removal rewrites.
  std::vector<std::pair<std::vector<unsigned char>, double>> kept;
  for (uint32_t i = 1; i <= fn.N; ++i) {
    const unsigned char* det = WaveFunctionDet(fn, i);
    if (QDetNotRestricted(det, NFermion, 0, 2, restriction.r)) kept.push_back({{det, det + 2}, double(i)});
  }
  WaveFunctionRestrict(&fn, restriction.r);
  ASSERT_EQ(kept.size(), 70u * 9u);  // C(8,4) times (1 + 8)
  ASSERT_EQ(fn.N, kept.size());
  EXPECT_EQ(fn.NBlok, 1u);
  for (uint32_t i = 1; i <= fn.N; ++i) {
    // Position, lookup and coefficient are checked together: the list must be compacted without
    // reordering, the key list must give the new positions, and the values must have moved along
    // with their determinants.
    ASSERT_EQ(std::memcmp(WaveFunctionDet(fn, i), kept[i - 1].first.data(), 2), 0);
    ASSERT_EQ(WaveFunctionIndexDet(fn, kept[i - 1].first.data()), i);
    ASSERT_EQ(WaveFunctionRe(fn, i), kept[i - 1].second);
    if (complex) {
      ASSERT_EQ(WaveFunctionIm(fn, i), -kept[i - 1].second);
    }
  }
  // All eight modes of the first group are filled where exactly four are allowed, so this
  // determinant was removed. Lookup reports a missing determinant as 0, which is why elements are
  // numbered from 1.
  const auto forbidden = Det(NFermion, 0, "1111111100000000");
  EXPECT_EQ(WaveFunctionIndexDet(fn, forbidden.data()), 0u);
  // The store grows again from the shrunk arrays.
  ASSERT_EQ(WaveFunctionAddElement(&fn, forbidden.data(), 1.0, 0.0), 0);
  EXPECT_EQ(WaveFunctionIndexDet(fn, forbidden.data()), fn.N);
  WaveFunctionFree(&fn);
}

TEST(DeterminantRestriction, RemovalEdgeCases) {
  WaveFunctionType fn = AllDeterminants(0, 15, 10);
  const uint32_t n = fn.N;
  const Restriction none(15, 0, {});
  WaveFunctionRestrict(&fn, none.r);
  ASSERT_EQ(fn.N, n);
  for (uint32_t i = 1; i <= n; ++i) ASSERT_EQ(WaveFunctionRe(fn, i), double(i));
  // Fifteen modes can never hold 16 electrons, so every determinant is removed.
  const Restriction impossible(15, 0, {{std::string(15, '1'), 16, 20}});
  WaveFunctionRestrict(&fn, impossible.r);
  EXPECT_EQ(fn.N, 0u);
  // One storage block is kept even when nothing is left, and each slot of the key list has to be
  // 0, the mark of an empty slot.
  EXPECT_EQ(fn.NBlok, 1u);
  for (size_t slot = 0; slot < WaveFunctionKeyListSize(fn); ++slot) ASSERT_EQ(fn.KeyList[slot], 0u);
  WaveFunctionFree(&fn);
}

// The enumeration walks only the allowed determinants, yet lists exactly those that testing every
// bit pattern finds (the empty one first, then the others by descending pattern), also with
// overlapping groups, a group that cannot be met and bounds outside the group's size.
TEST(DeterminantRestriction, EnumerationMatchesTheTestOfEveryPattern) {
  const uint32_t NFermion = 12;
  struct Case {
    const char* what;
    std::vector<Bound> bounds;
  };
  // For bounds that cannot be met the expected list is empty and the enumeration still has to
  // return 0, as success.
  const Case cases[] = {
      {"no restriction", {}},
      {"half filling", {{"111111111111", 6, 6}}},
      {"two disjoint groups", {{"111111000000", 2, 3}, {"000000111111", 0, 1}}},
      {"overlapping groups", {{"111111110000", 3, 5}, {"000011111111", 4, 4}, {"101010101010", 0, 2}}},
      {"one mode fixed", {{"000000000001", 1, 1}, {"111111111111", 1, 3}}},
      {"empty determinant only", {{"111111111111", 0, 0}}},
      {"bounds beyond the group", {{"110000000000", 1, 9}}},
      {"cannot be met", {{"111000000000", 4, 5}}},
      {"minimum above maximum", {{"111111111111", 5, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Restriction restriction(NFermion, 0, c.bounds);
    std::vector<uint32_t> expected;
    // The pattern is a left-aligned 32-bit word whose top byte is the first determinant byte, the
    // same form in which the result is read back below. Just the first two of the four bytes hold
    // modes.
    auto allowed = [&](uint32_t pattern) {
      unsigned char det[4];
      for (int b = 0; b < 4; ++b) det[b] = static_cast<unsigned char>(pattern >> (24 - 8 * b));
      return QDetNotRestricted(det, NFermion, 0, 2, restriction.r) != 0;
    };
    if (allowed(0)) expected.push_back(0);
    // Counting down gives the descending order. The loop ends before 0, which was handled first
    // and would otherwise be listed twice.
    for (uint32_t top = (1u << NFermion) - 1; top >= 1; --top)
      if (allowed(top << (32 - NFermion))) expected.push_back(top << (32 - NFermion));
    WaveFunctionType fn{};
    fn.NFermion = NFermion;
    fn.NBitsKey = 10;
    ASSERT_EQ(WaveFunctionInit(&fn), 0);
    ASSERT_EQ(ExtendBasisCompletenessSmallSystems(restriction.r, &fn), 0);
    ASSERT_EQ(fn.N, expected.size());
    for (uint32_t i = 1; i <= fn.N; ++i) {
      const unsigned char* det = WaveFunctionDet(fn, i);
      const uint32_t pattern = (uint32_t(det[0]) << 24) | (uint32_t(det[1]) << 16);
      // The comparison is by position, so the order is part of the contract and not only the set
      // of determinants.
      ASSERT_EQ(pattern, expected[i - 1]) << "element " << i;
    }
    WaveFunctionFree(&fn);
  }
}

TEST(DeterminantRestriction, EnumerationOrderAndCoefficients) {
  WaveFunctionType fn{};
  fn.NFermion = 2;
  fn.NBitsKey = 4;
  ASSERT_EQ(WaveFunctionInit(&fn), 0);
  const Restriction none(2, 0, {});
  ASSERT_EQ(ExtendBasisCompletenessSmallSystems(none.r, &fn), 0);
  ASSERT_EQ(fn.N, 4u);
  // The empty determinant, then modes 0 and 1 together (C0), mode 0 alone (80) and mode 1 alone
  // (40). Each is new and gets coefficient 1.
  const unsigned char order[] = {0x00, 0xC0, 0x80, 0x40};
  for (uint32_t i = 1; i <= 4; ++i) {
    EXPECT_EQ(*WaveFunctionDet(fn, i), order[i - 1]);
    EXPECT_EQ(WaveFunctionRe(fn, i), 1.0);
  }
  WaveFunctionFree(&fn);

  // A complex function gains 1 + 1i per call; the count of allowed states is a binomial.
  fn = WaveFunctionType{};
  fn.QComplex = 1;
  fn.NFermion = 10;
  fn.NBoson = 1;
  fn.NBitsKey = 8;
  ASSERT_EQ(WaveFunctionInit(&fn), 0);
  // The mask includes the boson byte, but the enumeration leaves the boson empty, so all three
  // particles are fermions: C(10, 3) = 120 determinants.
  const Restriction three(10, 1, {{std::string(10, '1') + " FF", 3, 3}});
  ASSERT_EQ(ExtendBasisCompletenessSmallSystems(three.r, &fn), 0);
  // The second call finds every determinant already present. It adds 1 + 1i to each, giving 2 +
  // 2i, and N stays at 120.
  ASSERT_EQ(ExtendBasisCompletenessSmallSystems(three.r, &fn), 0);
  EXPECT_EQ(fn.N, 120u);
  for (uint32_t i = 1; i <= fn.N; ++i) {
    ASSERT_EQ(WaveFunctionRe(fn, i), 2.0);
    ASSERT_EQ(WaveFunctionIm(fn, i), 2.0);
    // Ten fermion modes fill bytes 0 and 1, so byte 2 is the boson occupation.
    ASSERT_EQ(WaveFunctionDet(fn, i)[2], 0);  // boson empty
  }
  WaveFunctionFree(&fn);

  fn = WaveFunctionType{};
  fn.NFermion = 31;
  fn.NBitsKey = 4;
  ASSERT_EQ(WaveFunctionInit(&fn), 0);
  const Restriction wide(31, 0, {});
  // One mode above the limit of 30. The call must refuse before adding anything, so the message,
  // the return value 1 and N = 0 are all checked.
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(ExtendBasisCompletenessSmallSystems(wide.r, &fn), 1); }),
            "Error in ExtendBasisCompletenessSmallSystems max number of Fermions is 30\n");
  EXPECT_EQ(fn.N, 0u);
  WaveFunctionFree(&fn);
}

}  // namespace
