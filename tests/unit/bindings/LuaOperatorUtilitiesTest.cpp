// What the operator and state utilities print: the index warnings of PartialOperator,
// PartialMeanFieldOperator and DeterminantString, and the line of BraketList.
#include <gtest/gtest.h>

#include <string>

#include "ScriptState.h"
#include "TestSupport.h"
#include "bindings/LuaOperatorUtilities.h"

namespace {

// Runs chunks that must succeed and compares what they print to stdout with the expected warnings.
// An index outside the modes is reported and skipped, and the call goes on.
class OperatorUtilitiesTest : public ScriptState {
 protected:
  std::string Printed(const std::string& chunk) {
    // Declared outside the lambda because CapturedStdout returns the printed text alone; the
    // script error has to leave by this variable.
    std::string error;
    const std::string out = CapturedStdout([&] { error = Run(chunk); });
    EXPECT_EQ(error, "");
    return out;
  }
};

TEST_F(OperatorUtilitiesTest, PrintedLines) {
  struct Case {
    const char* chunk;
    const char* expected;
  };
  // In the first case index 7 is outside the four modes and gives the warning, while index 1 still
  // sets the second character of '0100'.
  const Case cases[] = {
      {"assert(DeterminantString(4, {7, 1}) == '0100')",
       "\nWarning: Index 7 is not within [0,NF-1]=[0,3].\n"},
      {"local psi = NewWavefunction(2, 0, {{'10', 1}}) Tovrin.BraketList(psi, {}, NewOperator('Number', 2, "
       "0, 0))",
       "Done\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Printed(c.chunk), c.expected) << c.chunk;
}

TEST_F(OperatorUtilitiesTest, PartialOperatorWarnsForIndicesOutsideAndGoesOn) {
  const std::string out = Printed(
      "local O = NewOperator('Number', 10, 0, 0) "
      "assert(PartialOperator(O, {{1, 40}}, 'include') ~= nil)");
  // The text between prefix and tail names the chunk and is left unchecked.
  EXPECT_EQ(out.rfind("warning: ", 0), 0u) << out;
  const std::string tail = ":1: Index 40 is not within [0,NF-1]=[0,9].\n\n";
  // Stops here if the output is shorter than the tail, since the unsigned difference below would
  // wrap around.
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

TEST_F(OperatorUtilitiesTest, MeanFieldWarnsForIndicesOutside) {
  const std::string out = Printed(
      "local O = NewOperator('Number', 2, 0, 0) "
      "PartialMeanFieldOperator(O, {{1, 0}, {0, 1}}, {5})");
  EXPECT_NE(out.find("Index 5 is not within [0,NF-1]=[0,1].\n"), std::string::npos) << out;
}

}  // namespace
