// PrintExpectationValues: the table layout byte for byte, and the columns a script gets (energy,
// operators, extra columns, std-dev), the sorting, the zero threshold and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptState.h"
#include "TestSupport.h"
#include "bindings/LuaExpectationTable.h"

namespace {

// Each line gets its own newline, so an empty first line shows up as a leading newline and an
// empty list gives an empty string.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string Blanks(size_t n) {
  return std::string(n, ' ');
}

TEST(ExpectationValueTableLines, LayoutCases) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::vector<std::vector<double>> rows;
    int width, every;
    std::string expected;
  };
  // At width 8 the row number takes 8 characters, and one more blank stands above the sign place
  // of the numbers, which makes 9. Names are then padded to 8, as N with 7 blanks.
  const std::string header = Blanks(9) + "N" + Blanks(7) + "S2" + Blanks(6);
  // In the second case the minus sign fills the place that is blank for positive numbers, so the
  // column stays 8 wide. The third shows that without rows even the header is dropped.
  const std::vector<Case> cases = {
      {"two rows, two names",
       {"N", "S2"},
       {{2, 0.75}, {2, 0}},
       8,
       0,
       "\n" + header + "\n" + " 1" + Blanks(6) + " 2" + Blanks(6) + " 0.75" + Blanks(3) + "\n" + " 2" +
           Blanks(6) + " 2" + Blanks(6) + " 0" + Blanks(6) + "\n"},
      {"a long name is cut to width - 1",
       {"ABCDEFGHIJKL"},
       {{-1.5}},
       8,
       0,
       "\n" + Blanks(9) + "ABCDEFG" + " " + "\n" + " 1" + Blanks(6) + "-1.5" + Blanks(4) + "\n"},
      {"no rows, no lines", {"N"}, {}, 8, 3, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Joined(ExpectationValueTableLines(c.names, c.rows, c.width, c.every)), c.expected) << c.what;
}

TEST(ExpectationValueTableLines, HeaderEveryThreeOfSevenRows) {
  std::vector<std::vector<double>> rows(7, std::vector<double>{1.0});
  const std::vector<std::string> lines = ExpectationValueTableLines({"x"}, rows, 6, 3);
  // A header takes two lines, an empty one and the names, and comes before rows 1, 4 and 7.
  ASSERT_EQ(lines.size(), 7u + 3u * 2u);
  const std::string header = Blanks(7) + "x" + Blanks(5);
  // Two header lines and three rows make a group of five, hence the places 0, 5 and 10. Row 7
  // follows the last header at index 12.
  for (size_t at : {0u, 5u, 10u}) {
    EXPECT_EQ(lines[at], "");
    EXPECT_EQ(lines[at + 1], header);
  }
  EXPECT_EQ(lines[12], " 7" + Blanks(4) + " 1" + Blanks(4));
}

// Defines the operators and states as script globals, which the later chunks of the same test use
// by name.
class PrintExpectationValuesTest : public ScriptState {
 protected:
  void SetUp() override {
    ScriptState::SetUp();
    // The state "1100" fills modes 0 and 1, one from up and one from dn, while "1010" fills two
    // modes from up. H gives energy 2 to an electron in mode 0 and 1 to one in mode 1. The names
    // set on the operators become the column headings.
    ASSERT_EQ(Run(R"(
      up, dn = {0, 2}, {1, 3}
      S2 = NewOperator("Ssqr", 4, up, dn)
      N = NewOperator("Number", 4, {0, 1, 2, 3}, {0, 1, 2, 3}, {1, 1, 1, 1})
      N.Name = "N"
      S2.Name = "S2"
      singlet = NewWavefunction(4, 0, {{"1100", 1}})
      triplet = NewWavefunction(4, 0, {{"1010", 1}})
      H = 2 * NewOperator("Number", 4, 0, 0) + NewOperator("Number", 4, 1, 1)
    )"),
              "");
  }
  // The script runs inside the capture, so its error text is kept in a variable and checked once
  // the output is back.
  std::string Printed(const std::string& chunk) {
    std::string error;
    const std::string out = CapturedStdout([&] { error = Run(chunk); });
    EXPECT_EQ(error, "");
    return out;
  }
};

TEST_F(PrintExpectationValuesTest, SpinOfSingletAndTriplet) {
  const std::string out = Printed("PrintExpectationValues({singlet, triplet}, {N, S2})");
  // S2 has the value S(S + 1), which is 0 for the singlet and 2 for the triplet.
  const std::string expected = "\n" + Blanks(9) + "N" + Blanks(7) + "S2" + Blanks(6) + "\n" + " 1" +
                               Blanks(6) + " 2" + Blanks(6) + " 0" + Blanks(6) + "\n" + " 2" + Blanks(6) +
                               " 2" + Blanks(6) + " 2" + Blanks(6) + "\n";
  EXPECT_EQ(out, expected);
}

TEST_F(PrintExpectationValuesTest, StdDevOfTwoEigenstatesAndSorting) {
  // 0.6|E=2> + 0.8|E=1>: <H> = 1.36, std-dev |a b (E1 - E0)| = 0.48.
  const std::string out = Printed(R"(
    psi = NewWavefunction(4, 0, {{"1000", 0.6}, {"0100", 0.8}})
    low = NewWavefunction(4, 0, {{"0100", 1}})
    PrintExpectationValues({psi, low}, {}, H, {{"printSigma", true}, {"sortByEnergy", true}}))");
  // The state with energy 1 was passed second but comes first after sorting, and the rows are
  // numbered in the sorted order. Being an eigenstate, it has a std-dev of 0.
  const std::string expected = "\n" + Blanks(9) + "E" + Blanks(7) + "std-dev" + " " + "\n" + " 1" +
                               Blanks(6) + " 1" + Blanks(6) + " 0" + Blanks(6) + "\n" + " 2" + Blanks(6) +
                               " 1.36" + Blanks(3) + " 0.48" + Blanks(3) + "\n";
  EXPECT_EQ(out, expected);
}

TEST_F(PrintExpectationValuesTest, ExtraColumnsZeroThresholdAndEmptyList) {
  // The singlet holds two electrons, so tiny has the value 6e-11, which is printed as 0.
  const std::string out = Printed(R"(
    tiny = 3e-11 * N
    tiny.Name = "t"
    PrintExpectationValues({singlet}, {tiny}, {{"b", {7}}, {"a", {-3}}}, {{"colWidth", 6}}))");
  // The extra columns were given as b, a and appear as a, b after the operator. No Hamiltonian is
  // passed, so there is no energy column.
  const std::string expected = "\n" + Blanks(7) + "t" + Blanks(5) + "a" + Blanks(5) + "b" + Blanks(5) + "\n" +
                               " 1" + Blanks(4) + " 0" + Blanks(4) + "-3" + Blanks(4) + " 7" + Blanks(4) +
                               "\n";
  EXPECT_EQ(out, expected);
  // An empty list of states prints nothing at all, not even a header.
  EXPECT_EQ(Printed("PrintExpectationValues({}, {N}, H)"), "");
}

TEST_F(PrintExpectationValuesTest, ExtraColumnsOfTheWrongLengthAreTakenAsOptions) {
  std::string error;
  // There is one state but two values for b, so the table does not qualify as extra columns and b
  // is looked up as an option name.
  CapturedStdout([&] { error = Run(R"(PrintExpectationValues({singlet}, {N}, {{"b", {7, 8}}}))"); });
  EXPECT_NE(error.find("Unrecognized option \"b\""), std::string::npos) << error;
  EXPECT_NE(Run("PrintExpectationValues({singlet})")
                .find("PrintExpectationValues called with 1 arguments. 2, 3, 4 or 5 expected"),
            std::string::npos);
}

}  // namespace
