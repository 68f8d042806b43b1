// The printout of the two-particle correlation tensor.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "TestSupport.h"
#include "kernels/CorrelationTensorPrint.h"
#include "wavefunction/WaveFunctionTextTestUtil.h"

namespace {

// |11> on two fermion modes: <c+_0 c+_1 c_1 c_0> = 1, its exchanged partners -1, the rest 0.
TEST(CorrelationTensorPrint, PartialCorrelationTensor) {
  WaveFunctionType fn = MakeModesFunction(0, 2, 0, 3);
  // Mode 0 is the highest bit of the byte: 0xC0 = 1100 0000 occupies modes 0 and 1.
  const unsigned char both = 0xC0;
  RealWaveFunctionAddElement(&fn, &both, 1.0);
  const unsigned short modes[2] = {0, 1};
  const std::string text =
      WrittenBytes([&](FILE* s) { return StreamPrintWaveFunctionPartialCorrelationTensor(fn, s, 2, modes); });
  // rfind with position 0 matches only at the very start of the text.
  EXPECT_EQ(text.rfind("Correlation function for 2 Fermions\n< C  0 C  0 A  0 A  0 > = ", 0), 0u) << text;
  EXPECT_NE(text.find("< C  0 C  1 A  1 A  0 > =  1.000000000000000E+00 + I  0.000000000000000E+00\n"),
            std::string::npos);
  // Exchanging the two creators, or the two annihilators, flips the sign once; exchanging both
  // pairs flips it twice and gives +1 again.
  EXPECT_NE(text.find("< C  1 C  0 A  1 A  0 > = -1.000000000000000E+00"), std::string::npos);
  EXPECT_NE(text.find("< C  0 C  1 A  0 A  1 > = -1.000000000000000E+00"), std::string::npos);
  EXPECT_NE(text.find("< C  1 C  0 A  0 A  1 > =  1.000000000000000E+00"), std::string::npos);
  // The second line has a = 1: a runs fastest.
  EXPECT_EQ(text.find("\n< C  1 C  0 A  0 A  0 >"), text.find('\n', text.find('\n') + 1));
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
  const unsigned short outside[2] = {0, 2};
  const std::string messages = CapturedStdout([&] {
    // The state has modes 0 and 1 only, so mode 2 must be refused.
    EXPECT_EQ(PrintWaveFunctionPartialCorrelationTensor(fn, 2, outside), 1);
    // The mode list is the one that printed correctly above, so this failure has to come from the
    // path or the "x", not from the tensor.
    EXPECT_EQ(FilePrintWaveFunctionPartialCorrelationTensor(fn, "/tmp/never-written", "x", 2, modes), 1);
  });
  // The first call reports under the stream function's name because it hands its work on to it.
  EXPECT_NE(messages.find("CalculatePartialDensityCorrelationTensor failed in "
                          "StreamPrintWaveFunctionPartialCorrelationTensor\n"),
            std::string::npos)
      << messages;
  EXPECT_NE(messages.find("ERROR in FilePrintWaveFunctionPartialCorrelationTensor.\n"), std::string::npos);
  WaveFunctionFree(&fn);
}

}  // namespace
