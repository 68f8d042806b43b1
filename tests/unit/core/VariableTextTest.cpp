// The text forms of stored variables: numbers that read back exactly, escaped strings, names
// and file stems.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/VariableText.h"

namespace {

// Turns numbers, byte strings and names into their stored text and checks the exact form. The
// Append functions add to a string that the caller passes, so this helper starts from an empty one
// to see a single number alone.
std::string Number(double d) {
  std::string out;
  AppendVariableNumber(&out, d);
  return out;
}

TEST(VariableText, NumbersReadBackExactly) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{3, "3"},
               {-2147483647, "-2147483647"},
               {0, "0"},
               {0.1, "0.1"},
               {0.5, "0.5"},
               {2.9999999999999996, "2.9999999999999996"},
               {3000000000.0, "3000000000"},
               {2147483647.0, "2147483647"},
               {1.0 / 3.0, "0.3333333333333333"},
               {0.1 + 0.2, "0.30000000000000004"},
               {std::numeric_limits<double>::infinity(), "(1/0)"},
               {-std::numeric_limits<double>::infinity(), "(-1/0)"},
               {std::nan(""), "(0/0)"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Number(c.value), c.text);
    // Infinities and NaN are written as divisions, which strtod does not evaluate, so they are
    // left out of the round trip.
    if (std::isfinite(c.value)) {
      EXPECT_EQ(std::strtod(Number(c.value).c_str(), nullptr), c.value) << c.text;
    }
  }
  // -0.0 compares equal to 0.0, so the sign bit is what has to be tested.
  EXPECT_TRUE(std::signbit(std::strtod(Number(-0.0).c_str(), nullptr)));
  std::string fixed;
  AppendVariableFixed(&fixed, 0.1);
  EXPECT_EQ(std::strtod(fixed.c_str(), nullptr), 0.1);
}

TEST(VariableText, StringsEscapeEveryByteThatWouldNotReadBack) {
  std::string out;
  const char bytes[] = {'a', '\\', '"', '\n', '\0', '1', '\r', '2'};
  AppendVariableString(&out, bytes, sizeof bytes);
  // Escapes use three decimal digits: a carriage return is 13, written \013. The padding keeps the
  // digits '1' and '2' that follow from being read as part of the escape.
  EXPECT_EQ(out, "\"a\\\\\\\"\\n\\0001\\0132\"");
}

TEST(VariableText, NamesAndStems) {
  for (const char* good : {"x1", "_x", "PsiGS", "a_B_9"})
    EXPECT_EQ(QStringIsValidLuaVariableName(good), 0) << good;
  for (const char* bad : {"1x", "a-b", "", "a b", "\xc3\xa4"})
    EXPECT_EQ(QStringIsValidLuaVariableName(bad), 1) << bad;
  EXPECT_EQ(MervixVariableToValidFilename("PsiGS"), "^psi^g^s");
  EXPECT_EQ(MervixVariableToValidFilename("psi_1"), "psi_1");
  EXPECT_EQ(MervixVariableToValidFilename(""), "");
  // A capital takes two characters, so 150 of them would need 300; the stem stops at 200.
  EXPECT_EQ(MervixVariableToValidFilename(std::string(150, 'A').c_str()).size(), 200u);
  const std::string odd = MervixVariableToValidFilename(("b" + std::string(150, 'A')).c_str());
  // One letter and 99 pairs fill 199 characters; the next pair still starts below 200 and is
  // written whole, which gives 201 rather than a split pair.
  EXPECT_EQ(odd.size(), 201u);
  EXPECT_EQ(odd.substr(199), "^a");
  EXPECT_EQ(MervixVariableToValidFilename(std::string(300, 'x').c_str()), std::string(200, 'x'));
}

}  // namespace
