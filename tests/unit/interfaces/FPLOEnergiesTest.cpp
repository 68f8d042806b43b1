// State energies read by name from FPLO output.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>

#include "TestSupport.h"
#include "interfaces/FPLOEnergies.h"

namespace {

// The second part takes at most three characters, so "3d5/2xy" loses its "xy". A name of exactly
// two characters gives an empty second part, while a shorter one throws, the same limits that
// std::string::substr has for a start at 2.
TEST(SplitFPLOStateName, CutsAfterTheSecondCharacterAndKeepsThreeMore) {
  EXPECT_EQ(SplitFPLOStateName("3d5/2"), std::make_pair(std::string("3d"), std::string("5/2")));
  EXPECT_EQ(SplitFPLOStateName("3d5/2xy"), std::make_pair(std::string("3d"), std::string("5/2")));
  EXPECT_EQ(SplitFPLOStateName("4s"), std::make_pair(std::string("4s"), std::string()));
  EXPECT_THROW(SplitFPLOStateName("x"), std::out_of_range);
  EXPECT_THROW(SplitFPLOStateName(""), std::out_of_range);
}

// Each test gets its own temporary file. Write replaces the whole content and closes the file
// before Parse opens it, and Parse overwrites *printed on each call, so a check of the output
// refers to the latest call.
class FPLOEnergies : public testing::Test {
 protected:
  TempFile file_{"fplo_energies.txt"};
  void Write(const std::string& text) { std::ofstream(file_.Path()) << text; }
  double Parse(const std::string& first, const std::string& second, std::string* printed) {
    double value = 0;
    *printed = CapturedStdout([&] { value = ParseFPLOEnergies(file_.Path(), first, second); });
    return value;
  }
};

TEST_F(FPLOEnergies, FindsTheFirstPairAfterTheMarkerWhereverItStands) {
  // The pair 3d 5/2 after the marker is split by a line break, and its value is the leading number
  // of "-4.25e1xyz", -42.5; the later -9 is not reached. A value token without a leading number,
  // "none", gives 0 and not NaN.
  Write("3d 5/2 -1.0 ENERGIESx\nENERGIES 3d 3d\n 3d 3/2 -2.5 3d\n5/2 -4.25e1xyz 3d 5/2 -9 4f 7/2 none");
  std::string printed;
  EXPECT_EQ(Parse("3d", "5/2", &printed), -42.5) << "tokens before the marker and line breaks do not count";
  EXPECT_EQ(printed, "");
  EXPECT_EQ(Parse("3d", "3/2", &printed), -2.5) << "a repeated first part is searched again";
  EXPECT_EQ(Parse("4f", "7/2", &printed), 0.0) << "no leading number";
}

// An empty second part is not a wildcard: "2p" alone does not match the record 2p 1/2.
TEST_F(FPLOEnergies, GivesNaNWithAMessageForWhatItCannotFind) {
  Write("1s 1/2 -5 ENERGIES 2p 1/2");
  std::string printed;
  EXPECT_TRUE(std::isnan(Parse("1s", "1/2", &printed)));
  EXPECT_EQ(printed, "Error while parsing FPLO: could not find 1s1/2\n");
  EXPECT_TRUE(std::isnan(Parse("2p", "1/2", &printed))) << "no value token after the pair";
  EXPECT_TRUE(std::isnan(Parse("2p", "", &printed)));
  EXPECT_EQ(printed, "Error while parsing FPLO: could not find 2p\n");
  Write("1s 1/2 -5");
  EXPECT_TRUE(std::isnan(Parse("1s", "1/2", &printed))) << "no marker";
  const std::string missing = TestTempPath("no_such_energies.txt");
  printed = CapturedStdout([&] { EXPECT_TRUE(std::isnan(ParseFPLOEnergies(missing, "1s", "1/2"))); });
  EXPECT_EQ(printed, "Error: could not open " + missing + "\n");
}

// A file that ends before its marker or inside the record of the state sought is told apart from
// one that lacks the state, with the line where it ends; without the report the result is the
// NaN of a state not found.
TEST_F(FPLOEnergies, TellsAFileCutShortFromAStateItLacks) {
  const struct {
    const char* text;
    const char* first;
    const char* second;
    FPLOEnergiesCut::Kind kind;
    std::size_t line;
  } cases[] = {
      {"header\n3d 5/2 -1.0\n\n", "3d", "5/2", FPLOEnergiesCut::kBeforeMarker, 2},
      {"header\nENERGIES\n 1s 1/2 -5\n 3d 5/2\n\n", "3d", "5/2", FPLOEnergiesCut::kInsideRecord, 4},
      {"header\r\nENERGIES\r\n 1s 1/2 -5\r\n 3d", "3d", "5/2", FPLOEnergiesCut::kInsideRecord, 4},
      {"ENERGIES\n 1s 1/2 -5\n", "3d", "5/2", FPLOEnergiesCut::kWhole, 0},
      {"ENERGIES\n 1s 1/2 -5\n 3d", "3d", "", FPLOEnergiesCut::kWhole, 0},
      {"ENERGIES\n 3d 3/2 -5\n", "3d", "5/2", FPLOEnergiesCut::kWhole, 0},
  };
  for (const auto& c : cases) {
    Write(c.text);
    FPLOEnergiesCut cut;
    std::string printed;
    double value = 0;
    printed = CapturedStdout([&] { value = ParseFPLOEnergies(file_.Path(), c.first, c.second, &cut); });
    EXPECT_TRUE(std::isnan(value)) << c.text;
    EXPECT_EQ(cut.kind, c.kind) << c.text;
    EXPECT_EQ(cut.line, c.line) << c.text;
    // With a report passed in, only a state that a whole file lacks still prints the message.
    EXPECT_EQ(printed.empty(), c.kind != FPLOEnergiesCut::kWhole)
        << "a cut is reported, not printed: " << c.text;
  }
}

}  // namespace
