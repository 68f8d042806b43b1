// The element table: symbols and atomic numbers.
#include <gtest/gtest.h>

#include "core/Elements.h"

// Zero means no match: wrong case, a trailing digit, an empty name and Nh, the element after Cn,
// all give it.
TEST(Elements, ElementSymbolsAreExactAndCaseSensitive) {
  const struct {
    const char* name;
    int z;
  } cases[] = {{"H", 1},   {"Fe", 26}, {"Cn", 112}, {"U", 92}, {"fe", 0},
               {"Fe1", 0}, {"", 0},    {"Nh", 0},   {"Uue", 0}};
  for (const auto& c : cases) EXPECT_EQ(AtomNameToNumber(c.name), c.z) << c.name;
}
