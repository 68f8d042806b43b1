// The tensor product of two states (joined determinants, product coefficients, refusals) and
// the rotation of a list by coefficient rows (refusals and the all-kinds path).
#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <vector>

#include "TestSupport.h"
#include "WaveFunctionTestUtil.h"
#include "wavefunction/WaveFunctionLists.h"

namespace {

TEST(WaveFunctionTensorProduct, JoinsDeterminantsAndMultipliesCoefficients) {
  WaveFunctionType a = TestFunction(0, {{0x80000001u, 2.0}, {0x00000003u, -1.0}}, 6);
  WaveFunctionType b = TestFunction(1, {{0x40000000u, {0.5, 3.0}}}, 9);
  WaveFunctionType p{};
  ASSERT_EQ(WaveFunctionTensorProduct(a, b, &p), 0);
  EXPECT_EQ(p.NFermion, 64u);
  EXPECT_EQ(p.QComplex, 1u);
  EXPECT_EQ(p.NBitsKey, 9u);
  ASSERT_EQ(p.N, 2u);
  for (uint32_t i = 1; i <= p.N; ++i) {
    const unsigned char* det = WaveFunctionDet(p, i);
    const auto left = TestDet(i == 1 ? 0x00000003u : 0x80000001u), right = TestDet(0x40000000u);
    EXPECT_EQ(std::memcmp(det, left.data(), 4), 0);
    EXPECT_EQ(std::memcmp(det + 4, right.data(), 4), 0);
    const double x = i == 1 ? -1.0 : 2.0;  // storage follows the keys' order
    EXPECT_EQ(WaveFunctionRe(p, i), x * 0.5);
    EXPECT_EQ(WaveFunctionIm(p, i), x * 3.0);
  }
  WaveFunctionFree(&p);

  WaveFunctionType wide = MakeTestFunction(0, 4, 32760);
  EXPECT_EQ(Quietly([&] { return WaveFunctionTensorProduct(a, wide, &p); }), 1);
  EXPECT_EQ(p.ValueRe, nullptr);
  WaveFunctionType boson = MakeTestFunction(0, 4, 2);
  boson.NBoson = 1;
  EXPECT_EQ(Quietly([&] { return WaveFunctionTensorProduct(boson, a, &p); }), 1);
  for (WaveFunctionType* f : {&a, &b, &wide, &boson}) WaveFunctionFree(f);
}

TEST(RotatePsiList, RefusesListsThatDoNotFit) {
  WaveFunctionType a = TestFunction(0, {{1u, 1.0}});
  WaveFunctionType other = MakeTestFunction(0, 4, 16);
  std::vector<WaveFunctionType> out;
  EXPECT_EQ(Quietly([&] { return rotatePsiList<double>({a, other}, {{1.0, 1.0}}, &out); }), 1);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(Quietly([&] { return rotatePsiList<double>({}, {{1.0}}, &out); }), 1);
  // A mixed list is combined as complex (a result with real coefficients may end real); the real
  // member is left real.
  WaveFunctionType c = TestFunction(1, {{2u, {0.0, 1.0}}});
  ASSERT_EQ(rotatePsiList<Complex16>({a, c}, {{Complex16{1, 0}, Complex16{0, 1}}}, &out), 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(a.QComplex, 0u);
  const TestCoefficients got = TestContents(out[0]);
  const double h = 1 / std::sqrt(2.0);
  EXPECT_NEAR(std::abs(got.at(1u) - std::complex<double>(h, 0)), 0, 1e-15);
  EXPECT_NEAR(std::abs(got.at(2u) - std::complex<double>(-h, 0)), 0, 1e-15);
  for (WaveFunctionType& f : out) WaveFunctionFree(&f);
  for (WaveFunctionType* f : {&a, &other, &c}) WaveFunctionFree(f);
}

}  // namespace
