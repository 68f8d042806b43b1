// Start states, copies, mode insertion and removal, splitting and the dense-vector transfer.
#include <gtest/gtest.h>

#include <complex>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "WaveFunctionTestUtil.h"
#include "WaveFunctionTextTestUtil.h"
#include "wavefunction/Determinant.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionConstruction.h"

namespace {

using Content = std::map<std::string, std::complex<double>>;  // determinant text -> coefficient

// Elements are added in the sorted order of the map's texts, not in the order the braces list
// them. Tests that depend on positions must add their elements themselves. For a real function the
// imaginary part of a given value is not used.
WaveFunctionType Make(uint32_t complex, uint32_t NFermion, uint32_t NBoson, const Content& c = {},
                      const char* name = "psi") {
  WaveFunctionType fn = MakeModesFunction(complex, NFermion, NBoson, 5, name);
  for (const auto& [text, value] : c) {
    unsigned char* det = StringToDet(NFermion, NBoson, text.c_str());
    EXPECT_NE(det, nullptr) << text;
    if (complex) {
      ComplexWaveFunctionAddElement(&fn, det, value.real(), value.imag());
    } else {
      RealWaveFunctionAddElement(&fn, det, value.real());
    }
    // The determinant is only a temporary: it is released right after the add, so the function
    // must not depend on this buffer.
    std::free(det);
  }
  return fn;
}

std::string Text(const WaveFunctionType& fn, uint32_t i) {
  // DetToString hands over an allocated string, which is copied before it is freed.
  char* text = DetToString(fn.NFermion, fn.NBoson, WaveFunctionDet(fn, i));
  std::string out(text);
  std::free(text);
  return out;
}

// Keying by determinant text makes comparisons independent of element order. The imaginary part is
// read only for a complex function and counts as 0 otherwise.
Content ContentOf(const WaveFunctionType& fn) {
  Content c;
  for (uint32_t i = 1; i <= fn.N; ++i)
    c[Text(fn, i)] = {WaveFunctionRe(fn, i), fn.QComplex ? WaveFunctionIm(fn, i) : 0.0};
  return c;
}

TEST(WaveFunctionConstruction, FromString) {
  WaveFunctionType fn{};
  // c+_2 c+_0 on the empty state carries no sign, c+_0 c+_2 does; the coefficient is 1 either way.
  const uint16_t modes[4] = {2, 0, 3, 3};
  // With 3 fermion modes and 1 boson mode, modes 0 to 2 are fermions and mode 3 is the boson.
  // Fermions 2 and 0 give 101, and the boson listed twice gives 02 quanta.
  ASSERT_EQ(CreateWaveFunctionFromString(&fn, modes, 4, 3, 1, 4), 0);
  EXPECT_EQ(ContentOf(fn), (Content{{"101 02", 1.0}}));
  EXPECT_EQ(fn.QComplex, 0u);
  WaveFunctionFree(&fn);

  const uint16_t twice[2] = {1, 1}, outside[1] = {4};
  const std::string messages = CapturedStdout([&] {
    // A fermion mode cannot be filled twice, so the string is refused and no element is stored. fn
    // is still freed, here and after the next refusal, before it is used again.
    EXPECT_EQ(CreateWaveFunctionFromString(&fn, twice, 2, 3, 1, 4), 1);
    EXPECT_EQ(fn.N, 0u);
    WaveFunctionFree(&fn);
    // The four modes are numbered 0 to 3, so 4 is the first number outside.
    EXPECT_EQ(CreateWaveFunctionFromString(&fn, outside, 1, 3, 1, 4), 1);
    WaveFunctionFree(&fn);
  });
  EXPECT_NE(messages.find("Error in CreateWaveFunctionFromString Fermionic part\n"), std::string::npos);
  EXPECT_NE(messages.find("mode 4 is not one of the 4 modes"), std::string::npos);
}

TEST(WaveFunctionConstruction, CopyAndEquality) {
  for (const uint32_t complex : {0u, 1u}) {
    WaveFunctionType a = Make(complex, 3, 0, {}, "original");
    // The elements are added by hand because Make would sort them, and the order is what this test
    // looks at.
    const char* order[3] = {"110", "001", "011"};
    for (int j = 0; j < 3; ++j) {
      unsigned char* det = StringToDet(3, 0, order[j]);
      WaveFunctionAddElement(&a, det, 0.5 + j, complex ? -0.25 * j : 0.0);
      std::free(det);
    }
    WaveFunctionType b{};
    ASSERT_EQ(WaveFunctionCopy(a, &b), 0);
    EXPECT_STREQ(b.Name, "original");
    EXPECT_EQ(b.QComplex, a.QComplex);
    EXPECT_EQ(b.NBitsKey, a.NBitsKey);
    ASSERT_EQ(b.N, 3u);
    for (uint32_t i = 1; i <= 3; ++i) {  // the copy holds the elements in reverse order
      EXPECT_EQ(Text(b, i), Text(a, 4 - i));
      EXPECT_EQ(WaveFunctionRe(b, i), WaveFunctionRe(a, 4 - i));
    }
    // The copy has a basis of its own, so the two are not on the same basis although they are
    // equal as functions. Equality matches determinants, not positions.
    EXPECT_FALSE(QWaveFunctionSameBasis(a, b));
    EXPECT_EQ(QWaveFunctionEqual(a, b, 0), 1);
    WaveFunctionRe(b, 1) += 1e-3;
    EXPECT_EQ(QWaveFunctionEqual(a, b, 0), 0);
    // The coefficients differ by 1e-3, far more than 2e-6, yet the functions count as equal. The
    // tolerance is compared with the squared difference, here 1e-6.
    EXPECT_EQ(QWaveFunctionEqual(a, b, 2e-6), 1);
    WaveFunctionType other = Make(complex, 4, 0);
    // Functions with different mode counts are unequal however large the tolerance.
    EXPECT_EQ(QWaveFunctionEqual(a, other, 1e300), 0);
    WaveFunctionFree(&other);
    WaveFunctionFree(&b);
    WaveFunctionFree(&a);
  }
}

TEST(WaveFunctionConstruction, AddAndRemoveFermionModes) {
  WaveFunctionType src = Make(1, 3, 1, {{"101 07", {0.5, 1}}});
  struct Case {
    uint32_t k;
    int occupied;
    const char* want;
  };
  // The new mode lands at position k and later modes move up by one. From 101, an occupied mode at
  // 0 or at 1 gives 1101, an empty one at 3 is appended as 1010, and an empty one at 2 gives 1001.
  // The boson part and the coefficient stay as they are.
  for (const Case& c :
       {Case{0, 1, "1101 07"}, Case{3, 0, "1010 07"}, Case{1, 1, "1101 07"}, Case{2, 0, "1001 07"}}) {
    WaveFunctionType dest{};
    ASSERT_EQ(WaveFunctionAddFermion(src, &dest, c.k, c.occupied), 0);
    EXPECT_EQ(dest.NFermion, 4u);
    EXPECT_EQ(ContentOf(dest), (Content{{c.want, {0.5, 1}}})) << c.k;
    WaveFunctionFree(&dest);
  }
  // Eight modes grow into a second byte.
  WaveFunctionType eight = Make(0, 8, 0, {{"10000001", 2.0}});
  WaveFunctionType nine{};
  // Inserting at 1 pushes the occupied last mode from position 7 to 8, across the byte boundary.
  // Removing mode 1 again must bring it back.
  ASSERT_EQ(WaveFunctionAddFermion(eight, &nine, 1, 1), 0);
  EXPECT_EQ(ContentOf(nine), (Content{{"110000001", 2.0}}));
  WaveFunctionType back{};
  ASSERT_EQ(WaveFunctionRemoveFermion(nine, &back, 1), 0);
  EXPECT_EQ(ContentOf(back), ContentOf(eight));
  WaveFunctionFree(&back);
  WaveFunctionFree(&nine);
  WaveFunctionFree(&eight);

  WaveFunctionType pair = Make(0, 3, 0, {{"110", 0.5}, {"100", 0.25}});
  WaveFunctionType merged{};
  // Without mode 1, both 110 and 100 become 10. Determinants that coincide are merged and their
  // coefficients summed: 0.5 + 0.25 = 0.75.
  ASSERT_EQ(WaveFunctionRemoveFermion(pair, &merged, 1), 0);
  EXPECT_EQ(ContentOf(merged), (Content{{"10", 0.75}}));
  WaveFunctionFree(&merged);

  WaveFunctionType none{};
  WaveFunctionType empty = Make(0, 0, 1);
  Quietly([&] {
    // With 3 modes, a new one may go to positions 0 to 3, while only modes 0 to 2 can be removed.
    // A function without fermion modes has nothing to remove.
    EXPECT_EQ(WaveFunctionAddFermion(pair, &none, 4, 0), 1);
    EXPECT_EQ(WaveFunctionRemoveFermion(pair, &none, 3), 1);
    EXPECT_EQ(WaveFunctionRemoveFermion(empty, &none, 0), 1);
  });
  // A refused call allocates nothing in the destination, which is why none is not freed below.
  EXPECT_EQ(none.KeyList, nullptr);
  WaveFunctionFree(&empty);
  WaveFunctionFree(&pair);
  WaveFunctionFree(&src);
}

TEST(WaveFunctionConstruction, ChangeModeCounts) {
  struct Case {
    uint32_t nf, nb;
    Content want;
  };
  // 10 fermions and a boson: 1100001101 with 5 quanta, and 0000001100 with 0 quanta.
  const std::vector<Case> cases = {
      {6, 1, {{"110000 05", 1.0}, {"000000 00", -2.0}}},
      {12, 0, {{"110000110100", 1.0}, {"000000110000", -2.0}}},
      {10, 2, {{"1100001101 0500", 1.0}, {"0000001100 0000", -2.0}}},
      {8, 1, {{"11000011 05", 1.0}, {"00000011 00", -2.0}}},
      {0, 1, {{" 05", 1.0}, {" 00", -2.0}}},
  };
  // Fermion modes are cut or added at the high end: 1100001101 becomes 110000 with 6 modes and
  // 110000110100 with 12. Boson modes that are kept hold their quanta, added ones start at 00.
  // With no fermion modes the text begins with the separating blank.
  for (const Case& c : cases) {
    // The mode counts are changed in place, so each case starts from a new function. Its name has
    // to survive the change.
    WaveFunctionType fn = Make(0, 10, 1, {{"1100001101 05", 1.0}, {"0000001100 00", -2.0}}, "kept");
    ASSERT_EQ(WaveFunctionChangeNFandNB(&fn, c.nf, c.nb), 0);
    EXPECT_EQ(fn.NFermion, c.nf);
    EXPECT_EQ(fn.NBoson, c.nb);
    EXPECT_STREQ(fn.Name, "kept");
    EXPECT_EQ(ContentOf(fn), c.want) << c.nf << " " << c.nb;
    WaveFunctionFree(&fn);
  }
  // Determinants that coincide are summed; equal counts change nothing; a bosonless function
  // gains empty boson modes.
  WaveFunctionType fn = Make(1, 4, 0, {{"1001", {1, 1}}, {"1000", {2, -1}}});
  // This is a copy of the struct only. It records the address of the key list, so the check below
  // shows that equal counts leave the storage in place and rebuild nothing.
  const WaveFunctionType before = fn;
  ASSERT_EQ(WaveFunctionChangeNFandNB(&fn, 4, 0), 0);
  EXPECT_EQ(fn.KeyList, before.KeyList);
  // Dropping the fourth mode turns 1001 and 1000 into 100, and the coefficients add up to (1 + 2)
  // + (1 - 1)i = 3.
  ASSERT_EQ(WaveFunctionChangeNFandNB(&fn, 3, 1), 0);
  EXPECT_EQ(ContentOf(fn), (Content{{"100 00", {3, 0}}}));
  // 60000 + 6000 = 66000 modes exceed the limit of 65536. The function keeps its counts when the
  // change is refused.
  const std::string printed =
      CapturedStdout([&] { EXPECT_EQ(WaveFunctionChangeNFandNB(&fn, 60000, 6000), 1); });
  EXPECT_NE(printed.find("larger than 65536"), std::string::npos);
  EXPECT_EQ(fn.NFermion, 3u);
  WaveFunctionFree(&fn);
}

TEST(WaveFunctionConstruction, SeparateBasesAgain) {
  WaveFunctionType list[3] = {Make(0, 4, 0, {{"1100", 1.0}}), Make(1, 4, 0, {{"0011", {0, 2}}}),
                              Make(0, 4, 0, {{"1100", 3.0}, {"1010", 4.0}})};
  // The contents are recorded first, because putting the list on one basis adds determinants to
  // its members.
  const Content want[3] = {ContentOf(list[0]), ContentOf(list[1]), ContentOf(list[2])};
  ASSERT_EQ(WaveFunctionArrayToSameBasis(list, 3), 0);
  ASSERT_TRUE(QWaveFunctionSameBasis(list[0], list[2]));
  ASSERT_EQ(WaveFunctionArraySeperateBasis(list, 3), 0);
  for (int m = 1; m < 3; ++m) {
    EXPECT_FALSE(QWaveFunctionSameBasis(list[0], list[m]));
    Content got = ContentOf(list[m]);
    // Members may still carry determinants of the common basis with coefficient zero, so these are
    // dropped before comparing. erase returns the next iterator, as the erased one is no longer
    // valid.
    for (auto it = got.begin(); it != got.end();) it = it->second == 0.0 ? got.erase(it) : std::next(it);
    EXPECT_EQ(got, want[m]) << m;
  }
  // Separate members are left alone.
  ASSERT_EQ(WaveFunctionArraySeperateBasis(list, 3), 0);
  // After the separation each member has its own basis, so each gets a full free. Members on a
  // common basis would have to release only their values.
  for (WaveFunctionType& fn : list) WaveFunctionFree(&fn);
}

TEST(WaveFunctionConstruction, ExpandByOccupations) {
  for (const uint32_t complex : {0u, 1u}) {
    const Content all = {{"1000000001 03", {1.0, complex ? 1.0 : 0.0}},
                         {"0100000000 00", {2, 0}},
                         {"1000000000 01", {3.0, complex ? -2.0 : 0.0}},
                         {"0000000011 00", {4, 0}}};
    WaveFunctionType src = Make(complex, 10, 1, all, "src");
    WaveFunctionType one[1];
    // With no modes to split by there is one part holding everything. Its name is the source name
    // and a blank, with no occupation digits after it.
    ASSERT_EQ(WaveFunctionExpand(src, nullptr, 0, one), 0);
    EXPECT_STREQ(one[0].Name, "src ");
    EXPECT_EQ(ContentOf(one[0]), all);
    EXPECT_EQ(one[0].QComplex, complex);
    WaveFunctionFree(&one[0]);

    // Modes 9 (second byte) and 0.
    const uint16_t modes[2] = {9, 0};
    // Two modes give 2 * 2 = 4 parts, one for each combination of empty and occupied.
    WaveFunctionType parts[4];
    // Bit 0 of the part number is the occupation of modes[0], which is mode 9, and bit 1 that of
    // mode 0. Part 1, named "src 10", therefore holds the determinant with mode 9 filled and mode
    // 0 empty, 0000000011. The digits in the name follow the order of the list.
    ASSERT_EQ(WaveFunctionExpand(src, modes, 2, parts), 0);
    const char* names[4] = {"src 00", "src 10", "src 01", "src 11"};
    const Content want[4] = {{{"0100000000 00", all.at("0100000000 00")}},
                             {{"0000000011 00", all.at("0000000011 00")}},
                             {{"1000000000 01", all.at("1000000000 01")}},
                             {{"1000000001 03", all.at("1000000001 03")}}};
    for (int p = 0; p < 4; ++p) {
      EXPECT_STREQ(parts[p].Name, names[p]);
      EXPECT_EQ(ContentOf(parts[p]), want[p]) << p;
      WaveFunctionFree(&parts[p]);
    }
    // The fermion modes are 0 to 9, so 10 is the boson mode. Splitting by a boson is refused.
    const uint16_t boson[1] = {10};
    Quietly([&] { EXPECT_EQ(WaveFunctionExpand(src, boson, 1, parts), 1); });

    WaveFunctionType dets[4];
    // There is one function for each determinant of src, in the same order. Each has coefficient 1
    // and is real even when src is complex, so the original coefficients are not carried over.
    ASSERT_EQ(WaveFunctionExpandToDeterminantBasis(src, dets), 0);
    for (uint32_t i = 1; i <= 4; ++i) {
      EXPECT_EQ(std::string(dets[i - 1].Name), "src " + Text(src, i));
      EXPECT_EQ(dets[i - 1].QComplex, 0u);
      EXPECT_EQ(ContentOf(dets[i - 1]), (Content{{Text(src, i), 1.0}}));
      WaveFunctionFree(&dets[i - 1]);
    }
    WaveFunctionFree(&src);
  }
}

TEST(WaveFunctionConstruction, ToVector) {
  const TestCoefficients c = TestSpread(20000, 5, 7, true);
  WaveFunctionType psi = TestFunction(1, c, 8);
  // The vector starts with the wrong size and with leftover values, so the transfer has to resize
  // and overwrite it.
  std::vector<double> v = {9, 9};
  // psi serves as its own basis, so entry i - 1 of the vector is the real part of element i. The
  // imaginary parts do not appear.
  WaveFunctionToVector(psi, &v, psi);
  ASSERT_EQ(v.size(), psi.N);
  for (uint32_t i = 1; i <= psi.N; ++i) ASSERT_EQ(v[i - 1], WaveFunctionRe(psi, i));

  // A basis holding every other determinant plus one psi lacks.
  WaveFunctionType basis = MakeTestFunction(0, 6);
  const auto extra = TestDet(1);
  // The determinant psi lacks is added first and becomes element 1, so its zero is expected in
  // v[0]. The coefficients of basis play no part; it only sets which determinants are read and in
  // which order.
  RealWaveFunctionAddElement(&basis, extra.data(), 0);
  for (uint32_t i = 1; i <= psi.N; i += 2) RealWaveFunctionAddElement(&basis, WaveFunctionDet(psi, i), 0);
  WaveFunctionToVector(psi, &v, basis);
  ASSERT_EQ(v.size(), basis.N);
  EXPECT_EQ(v[0], 0.0);
  // From element 2 on, positions in basis and psi differ, so the expected value is found by
  // looking up the determinant in psi.
  for (uint32_t e = 2; e <= basis.N; ++e)
    ASSERT_EQ(v[e - 1], WaveFunctionRe(psi, WaveFunctionIndexDet(psi, WaveFunctionDet(basis, e))));

  WaveFunctionType empty = MakeTestFunction(0, 2);
  // An empty basis must clear the entries left from the call before.
  WaveFunctionToVector(psi, &v, empty);
  EXPECT_TRUE(v.empty());
  WaveFunctionFree(&empty);
  WaveFunctionFree(&basis);
  WaveFunctionFree(&psi);
}

TEST(WaveFunctionConstruction, RandomState) {
  WaveFunctionType fn{};
  ASSERT_EQ(CreateRealRandomWaveFunction(&fn, 12, 4), 0);
  EXPECT_STREQ(fn.Name, "WaveFunction");
  EXPECT_EQ(fn.NBitsKey, 16u);
  EXPECT_GE(fn.N, 1u);
  EXPECT_LE(fn.N, 50u);
  double norm = 0;
  for (uint32_t i = 1; i <= fn.N; ++i) {
    norm += WaveFunctionRe(fn, i) * WaveFunctionRe(fn, i);
    const std::string text = Text(fn, i);
    // The state is drawn at random, so only properties common to all draws are checked. Each
    // determinant has exactly 4 of the 12 modes filled, and the squares of the coefficients sum to
    // 1.
    EXPECT_EQ(std::count(text.begin(), text.end(), '1'), 4) << text;
  }
  EXPECT_NEAR(norm, 1, 1e-12);
  WaveFunctionFree(&fn);
  // Four electrons do not fit into three modes with at most one in each, so the request is
  // refused.
  const std::string printed = CapturedStdout([&] { EXPECT_EQ(CreateRealRandomWaveFunction(&fn, 3, 4), 1); });
  EXPECT_NE(printed.find("You tried to make a funciton with 4 electrons in 3 places"), std::string::npos);
}

}  // namespace
