// Tabulated spin-orbit constants: values of the table, the two irregular entries, and the
// messages for atoms and occupations the table lacks.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "slater/SpinOrbitConstants.h"

namespace {

// Looks up d-shell and p-shell constants by atom name and occupation, and compares both the
// returned number and the text printed meanwhile. A missing entry gives 0 plus a message, so the
// number alone can't tell it from a tabulated 0. The first test therefore counts messages per pair
// of lookups, and the second pins their exact wording.
TEST(SpinOrbitConstants, TableValues) {
  struct Case {
    const char* atom;
    unsigned n;
    double d, p;  // a negative value: not tabulated
  };
  const Case cases[] = {
      {"Ni", 8, 0.083, 11.506}, {"Ni", 9, 0.074, 11.507}, {"Ni", 10, -1, 11.509}, {"Fe", 8, 0.021, 8.202},
      {"Co", 9, 0.027, 9.75},   {"Co", 8, 0.059, 9.748},  {"K", 1, 0, 1.88},      {"Ca", 3, -1, 2.405},
      {"Cu", 10, -1, 13.498},   {"Zn", 9, 0.136, 15.737}, {"V", 1, 0.031, -1},    {"Sc", 4, -1, 3.034},
  };
  for (const Case& c : cases) {
    // Starts at -2, neither a tabulated value nor the 0 of a refusal, so a lookup that did not
    // assign would show.
    double d = -2, p = -2;
    const std::string printed = CapturedStdout([&] {
      d = lsdCouplingConstant(c.atom, c.n);
      p = lspCouplingConstant(c.atom, c.n);
    });
    EXPECT_EQ(d, c.d < 0 ? 0.0 : c.d) << c.atom << " " << c.n;
    EXPECT_EQ(p, c.p < 0 ? 0.0 : c.p) << c.atom << " " << c.n;
    // Ni with 10 has d = -1 and p = 11.509, so one message is expected; K with 1 has d = 0, which
    // is tabulated and expects none.
    const int messages = (c.d < 0 ? 1 : 0) + (c.p < 0 ? 1 : 0);
    size_t found = 0;
    for (size_t at = printed.find("not supported"); at != std::string::npos;
         at = printed.find("not supported", at + 1))
      ++found;
    EXPECT_EQ(found, static_cast<size_t>(messages)) << c.atom << " " << c.n << ": " << printed;
  }
}

TEST(SpinOrbitConstants, MessagesForMissingAtomsAndOccupations) {
  EXPECT_EQ(
      CapturedStdout([] { EXPECT_EQ(lsdCouplingConstant("K", 2), 0.0); }),
      "Error in CouplingConstant: Occupation of 2 electrons in d-shell of K not supported, returning 0.\n");
  EXPECT_EQ(
      CapturedStdout([] { EXPECT_EQ(lsdCouplingConstant("Ni", 0), 0.0); }),
      "Error in CouplingConstant: Occupation of 0 electrons in d-shell of Ni not supported, returning 0.\n");
  EXPECT_EQ(
      CapturedStdout([] { EXPECT_EQ(lspCouplingConstant("Ni", 0), 0.0); }),
      "Error in CouplingConstant: Occupation of 0 electrons in d-shell of Ni not supported, returning 0.\n");
  // Names must match exactly, including case: "ni" and "Fe1" are refused.
  for (const char* atom : {"Ga", "ni", "Ar", "", "Fe1"})
    EXPECT_EQ(
        CapturedStdout([&] { EXPECT_EQ(lsdCouplingConstant(atom, 8), 0.0); }),
        std::string("Error in CouplingConstant: Atom with name ") + atom + " not included, returning 0.\n");
  EXPECT_EQ(CapturedStdout([] { EXPECT_EQ(lsdCouplingConstant("K", 1), 0.0); }), "");
}

}  // namespace
