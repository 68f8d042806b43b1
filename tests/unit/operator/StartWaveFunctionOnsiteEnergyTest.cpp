// The single-determinant start state chosen by the onsite energies (and hopping) of an operator.
#include <gtest/gtest.h>

#include <complex>
#include <cstdlib>
#include <map>
#include <string>

#include "TestSupport.h"
#include "operator/FockMatrix.h"
#include "operator/StartWaveFunctionOnsiteEnergy.h"
#include "wavefunction/Determinant.h"

namespace {

using Content = std::map<std::string, std::complex<double>>;  // determinant text -> coefficient

Content ContentOf(const WaveFunctionType& fn) {
  Content c;
  for (uint32_t i = 1; i <= fn.N; ++i) {
    char* text = DetToString(fn.NFermion, fn.NBoson, WaveFunctionDet(fn, i));
    c[text] = {WaveFunctionRe(fn, i), fn.QComplex ? WaveFunctionIm(fn, i) : 0.0};
    std::free(text);
  }
  return c;
}

TEST(StartWaveFunctionOnsiteEnergy, PicksTheModesOfLowestScore) {
  // Onsite energies 0.5, -1, 2, -0.3: the score of a determinant is E^3, so two fermions go to
  // the two lowest modes, 1 first, then 3.
  OperatorType O = fock::Make(4, 1, 2);
  const double eps[4] = {0.5, -1, 2, -0.3};
  for (unsigned j = 0; j < 4; ++j) fock::Add(&O, fock::Written({fock::Cr(j), fock::An(j)}), eps[j]);
  fock::Add(&O, fock::Written({fock::Cr(4), fock::An(4)}), 0.1);
  WaveFunctionType fn{};
  ASSERT_EQ(CreateStartWaveFunctionOnsiteEnergy(O, &fn, 2, 0, 6), 0);
  EXPECT_EQ(ContentOf(fn), (Content{{"0101 00", 1.0}}));
  EXPECT_EQ(fn.NBitsKey, 6u);
  WaveFunctionFree(&fn);
  // All modes and three bosons (a positive boson energy: E^3 grows, but it is the only mode).
  ASSERT_EQ(CreateStartWaveFunctionOnsiteEnergy(O, &fn, 4, 3, 6), 0);
  EXPECT_EQ(ContentOf(fn), (Content{{"1111 03", 1.0}}));
  WaveFunctionFree(&fn);
  const std::string messages = CapturedStdout([&] {
    EXPECT_EQ(CreateStartWaveFunctionOnsiteEnergy(O, &fn, 5, 0, 6), 1);
    WaveFunctionFree(&fn);
    EXPECT_EQ(CreateStartWaveFunctionOnsiteEnergy(O, &fn, 0, 257, 6), 1);
    WaveFunctionFree(&fn);
    EXPECT_EQ(CreateStartWaveFunctionOnsiteEnergy(O, &fn, 0, 256, 6), 1);  // a boson mode holds 255
    WaveFunctionFree(&fn);
  });
  EXPECT_NE(
      messages.find("Can't create a starting wave-function with 5 Fermions, when there are only 4 basis "
                    "fermions\n"),
      std::string::npos);
  EXPECT_NE(messages.find("with 257 Bosons, when there are only 1 basis bosons\n"), std::string::npos);
  EXPECT_NE(messages.find("Error in CreateStartWaveFunctionOnsiteEnergy Bosonic part\n"), std::string::npos);
  FreeOperator(&O);

  // <O^2> counts the hopping: modes 0 and 1 both at -1, but 1 hops to 2 (t = 2), so its score
  // is -1 * (1 + 4) = -5 against -1 for mode 0.
  OperatorType H = fock::Make(3, 0, 2);
  fock::Add(&H, fock::Written({fock::Cr(0), fock::An(0)}), -1);
  fock::Add(&H, fock::Written({fock::Cr(1), fock::An(1)}), -1);
  fock::Add(&H, fock::Written({fock::Cr(2), fock::An(2)}), 5);
  fock::Add(&H, fock::Written({fock::Cr(1), fock::An(2)}), 2);
  fock::Add(&H, fock::Written({fock::Cr(2), fock::An(1)}), 2);
  ASSERT_EQ(CreateStartWaveFunctionOnsiteEnergy(H, &fn, 1, 0, 4), 0);
  EXPECT_EQ(ContentOf(fn), (Content{{"010", 1.0}}));
  WaveFunctionFree(&fn);
  FreeOperator(&H);
}

}  // namespace
