// Orbital names: the readings of every kind of name (states, j, kappa, non-relativistic part) with
// their warnings, kappa against its definition for every shell letter, the list conversions and
// their round trip, the kappa order, membership, and the writers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "TestSupport.h"
#include "angular/OrbitalNames.h"
#include "core/TextHelpers.h"

namespace {

using Names = std::vector<std::string>;

// The index is l, so kLetters[2] is 'd' and kLetters[12] is 'o'. The letters run on alphabetically
// from f, with j included.
const char kLetters[] = "spdfghijklmno";

// No message: the empty text.
const char kNoKind[] = "Could not interpret orbital";
// kappa has two ways to fail, both giving 0: here the name has no j part at all.
const char kNotRelativistic[] = "could not be interpreted as a relativistic orbital, kappa is set to 0.";
// Here a j part was read, but what stands before it is no shell, as in "2x1/2".
const char kNoShellLetter[] = "could not be interpreted as a non-relativistic orbital, kappa is set to 0.";

// One name with the result expected from each reader. A count of -1 means that the reader does not
// accept the name, and a kappa of 0 that none could be formed.
struct Reading {
  const char* name;
  int withSpin;     // orbToMultiplicity(name, true)
  int withoutSpin;  // orbToMultiplicity(name, false)
  int rel;          // relAngularMomentumZNumbers
  int position;     // where the numerator starts, for a relativistic name
  int kappa;
  const char* message;  // a piece of what the readings print, "" for nothing
};

}  // namespace

TEST(OrbitalNames, EveryKindOfNameReads) {
  // A relativistic name has numerator + 1 states, whatever the spin flag: "6i11/2" gives 12. Its
  // kappa is l when the numerator is 2l - 1, here 11 for l = 6, so 6; the other rows with a shell
  // letter give -(numerator + 1)/2, so that "2p11/2" gives -6 although no p shell has that j.
  // Artificial names such as "4a" also ignore the spin flag. Even numerators and 27 are refused.
  const Reading readings[] = {
      {"3d", 10, 5, -1, 0, 0, kNotRelativistic},
      {"3D", 10, 5, -1, 0, 0, kNotRelativistic},
      {"Fe_3d", 10, 5, -1, 0, 0, kNotRelativistic},
      {"5j", 30, 15, -1, 0, 0, kNotRelativistic},
      {"8o", 50, 25, -1, 0, 0, kNotRelativistic},
      {"1s1/2", 2, 2, 2, 2, -1, ""},
      {"2p1/2", 2, 2, 2, 2, 1, ""},
      {"2p3/2", 4, 4, 4, 2, -2, ""},
      {"2p3/2  ", 4, 4, 4, 2, -2, ""},
      {"2p3 2", 4, 4, 4, 2, -2, ""},
      {"2p32", 4, 4, 4, 2, -2, ""},
      {"2p1 / 2", 2, 2, 2, 2, 1, ""},
      {"2p1\t2", 2, 2, 2, 2, 1, ""},
      {"2p12", 2, 2, 2, 2, 1, ""},
      {"3d5/2", 6, 6, 6, 2, -3, ""},
      {"5g9/2", 10, 10, 10, 2, -5, ""},
      {"2s3/2", 4, 4, 4, 2, -2, ""},  // whether j fits l is not tested
      // Two-digit numerators, from j = 11/2 of an h shell to j = 25/2 of an o shell.
      {"5h11/2", 12, 12, 12, 2, -6, ""},
      {"6i13/2", 14, 14, 14, 2, -7, ""},
      {"1_Fe_6i11/2", 12, 12, 12, 7, 6, ""},
      {"8o25/2", 26, 26, 26, 2, -13, ""},
      {"2p11/2", 12, 12, 12, 2, -6, ""},
      {"2x1/2", 2, 2, 2, 2, 0, kNoShellLetter},
      {"2p 1/2", 2, 2, 2, 3, 0, kNoShellLetter},
      {"4a", 4, 4, -1, 0, 0, kNotRelativistic},
      {"Lig_7a", 7, 7, -1, 0, 0, kNotRelativistic},
      {"L_12a", 12, 12, -1, 0, 0, kNotRelativistic},
      // Only a lower-case "a" marks an artificial name.
      {"4A", -1, -1, -1, 0, 0, kNoKind},
      {"Fe", -1, -1, -1, 0, 0, kNoKind},
      {"3e", -1, -1, -1, 0, 0, kNoKind},
      {"2p2/2", -1, -1, -1, 0, 0, kNoKind},
      {"2", -1, -1, -1, 0, 0, kNoKind},
      {"2p10/2", -1, -1, -1, 0, 0, kNoKind},
      {"2p27/2", -1, -1, -1, 0, 0, kNoKind},
      {"2p111/2", -1, -1, -1, 0, 0, kNoKind},
  };
  for (const Reading& r : readings) {
    SCOPED_TRACE(r.name);
    int withSpin = 0, withoutSpin = 0, rel = 0, position = 0, k = 0;
    // All the readers run inside one capture, so a row's message may come from any of them, and an
    // empty message demands that all of them stay silent.
    const std::string printed = CapturedStdout([&] {
      withSpin = orbToMultiplicity(r.name, true);
      withoutSpin = orbToMultiplicity(r.name, false);
      rel = relAngularMomentumZNumbers(r.name, &position);
      k = kappa(r.name);
    });
    EXPECT_EQ(withSpin, r.withSpin);
    // Leaving out the flag means counting with spin.
    EXPECT_EQ(orbToMultiplicity(r.name), r.withSpin);
    EXPECT_EQ(withoutSpin, r.withoutSpin);
    EXPECT_EQ(rel, r.rel);
    EXPECT_EQ(isRelOrbital(r.name), r.rel > 0);
    EXPECT_EQ(k, r.kappa);
    // The position has a meaning for relativistic names alone. For "1_Fe_6i11/2" it is 7, and
    // cutRelPart must return the seven characters before it, "1_Fe_6i".
    if (r.rel > 0) {
      EXPECT_EQ(position, r.position);
      EXPECT_EQ(cutRelPart(r.name), std::string(r.name).substr(0, r.position));
    }
    if (*r.message == '\0') {
      EXPECT_EQ(printed, "");
    } else {
      EXPECT_NE(printed.find(r.message), std::string::npos) << printed;
    }
  }
}

TEST(OrbitalNames, MessagesOfTheReaders) {
  EXPECT_EQ(CapturedStdout([] { kappa("3d"); }),
            "\nWarning: Key \"3d\" could not be interpreted as a relativistic orbital, kappa is set to 0.\n");
  EXPECT_EQ(
      CapturedStdout([] { kappa("2x1/2"); }),
      "\nWarning: Remainder of key \"2x\" could not be interpreted as a non-relativistic orbital, kappa "
      "is set to 0.\n");
  EXPECT_EQ(CapturedStdout([] { orbToMultiplicity("Fe"); }),
            "\nCould not interpret orbital \"Fe\" as either relativistic or non-relativistic atomic orbital, "
            "returning -1\n");
  EXPECT_EQ(CapturedStdout([] {
              // One bad name spoils the sum: the 10 states of "3d" are dropped and the result is
              // -1. The exact text also shows that the scan stops at "0a", since "Fe" would print
              // a message of its own.
              EXPECT_EQ(NumberOfFermionicStates({"3d", "0a", "Fe"}), -1);
            }),
            "Error during calculation of NF: Orbital 0a could not be interpreted as an atomic orbital.\n");
}

TEST(OrbitalNames, KappaFollowsItsDefinitionForEveryShell) {
  // For l and j = l -+ 1/2: kappa = l for j = l - 1/2 and -(l + 1) for j = l + 1/2, so that
  // j = |kappa| - 1/2; the two j shells share the 2(2l + 1) states of the l shell.
  for (int l = 0; l <= 12; ++l) {
    // The leading 5 is kept even for l = 12, as the readers do not check that number against l.
    const std::string shell = std::string("5") + kLetters[l];
    SCOPED_TRACE(shell);
    const Names rel = nonRelToRelOrbs({shell});
    // An s shell has j = 1/2 alone; every other shell splits in two, the larger j first. For l = 2
    // that is "5d5/2" with kappa -3 and 6 states, then "5d3/2" with kappa 2 and 4 states, together
    // the 10 of "5d".
    ASSERT_EQ(rel.size(), l == 0 ? 1u : 2u);
    EXPECT_EQ(rel[0], shell + std::to_string(2 * l + 1) + "/2");
    EXPECT_EQ(kappa(rel[0]), -(l + 1));
    EXPECT_EQ(orbToMultiplicity(rel[0]), 2 * l + 2);
    if (l > 0) {
      EXPECT_EQ(rel[1], shell + std::to_string(2 * l - 1) + "/2");
      EXPECT_EQ(kappa(rel[1]), l);
      EXPECT_EQ(orbToMultiplicity(rel[1]), 2 * l);
    }
    for (const std::string& name : rel) {
      EXPECT_EQ(cutRelPart(name), shell);
      EXPECT_TRUE(QOrbsBelongTogether(name, shell));
    }
    EXPECT_EQ(NumberOfFermionicStates(rel), NumberOfFermionicStates({shell}));
    EXPECT_EQ(NumberOfFermionicStates({shell}), 2 * (2 * l + 1));
    EXPECT_EQ(relToNonRelOrbs(groupedRelOrbitals(rel)), Names{shell});
  }
}

TEST(OrbitalNames, NumberOfStatesOfLists) {
  EXPECT_EQ(NumberOfFermionicStates({}), 0);
  // The sum is 10 + 4 + 4 + 2, with relativistic, artificial and plain names mixed.
  EXPECT_EQ(NumberOfFermionicStates({"3d", "2p3/2", "4a", "1s"}), 20);
  EXPECT_EQ(kappas({"1s1/2", "2p3/2", "5h11/2"}), (std::vector<int>{-1, -2, -6}));
  EXPECT_TRUE(kappas({}).empty());
}

TEST(OrbitalNames, ListConversions) {
  // A name that is already relativistic passes through unchanged, and its partner "3d3/2" is not
  // added.
  EXPECT_EQ(nonRelToRelOrbs({"1s", "2p", "3d5/2"}), (Names{"1s1/2", "2p3/2", "2p1/2", "3d5/2"}));
  EXPECT_EQ(nonRelToRelOrbs({"4f", "5h"}), (Names{"4f7/2", "4f5/2", "5h11/2", "5h9/2"}));
  EXPECT_EQ(nonRelToRelOrbs({"L_2a"}), Names{"L_2a1/2"});
  EXPECT_TRUE(nonRelToRelOrbs({}).empty());

  // Groups stand in the order in which their shell first appears, and within a group the smaller j
  // comes first.
  EXPECT_EQ(groupedRelOrbitals({"2p3/2", "3d5/2", "2p1/2", "3d3/2"}),
            (Names{"2p1/2", "2p3/2", "3d3/2", "3d5/2"}));
  EXPECT_EQ(groupedRelOrbitals({"2p3/2", "1s1/2", "2p1/2", "3d"}), (Names{"2p1/2", "2p3/2", "1s1/2", "3d"}));
  EXPECT_EQ(relToNonRelOrbs({"2p1/2", "2p3/2", "1s1/2", "3d"}), (Names{"2p", "1s", "3d"}));
  EXPECT_EQ(relToNonRelOrbs({"1s1/2"}), Names{"1s"});
  EXPECT_EQ(CapturedStdout([] { EXPECT_TRUE(relToNonRelOrbs({"2p3/2"}).empty()); }),
            "Error: Need a pair of relativistic orbitals to convert them to a non-relativistic one, unless "
            "l=0.\n");
  // Both 2p parts are present but not next to each other, and the whole result is empty. Lists in
  // free order therefore go through groupedRelOrbitals first.
  Quietly([] { EXPECT_TRUE(relToNonRelOrbs({"2p3/2", "3d3/2", "2p1/2"}).empty()); });

  // Non-relativistic, relativistic, mixed up, grouped and back.
  const Names shells = {"1s", "2p", "3d", "4f", "5g", "6h", "7i", "8o"};
  Names rel = nonRelToRelOrbs(shells);
  std::reverse(rel.begin(), rel.end());
  // The 15 names are reversed and then rotated by 5, which puts "6h11/2" first and "6h9/2" last,
  // so that grouping has to bring a separated pair together.
  std::rotate(rel.begin(), rel.begin() + 5, rel.end());
  Names back = relToNonRelOrbs(groupedRelOrbitals(rel));
  // Grouping follows the scrambled order, so both lists are sorted before they are compared.
  std::sort(back.begin(), back.end());
  Names sorted = shells;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(back, sorted);
}

TEST(OrbitalNames, SortedByKappa) {
  // The order is by |kappa|, the negative one first on a tie: "2p3/2" with -2 comes before "3d3/2"
  // with 2. Plain shells are split into their j parts, while the given j parts are kept as they
  // are.
  const Names sorted = orbsSortedByKappa({"6h", "4f", "3d5/2", "5g", "2p", "1s", "3d3/2"});
  EXPECT_EQ(sorted, (Names{"1s1/2", "2p1/2", "2p3/2", "3d3/2", "3d5/2", "4f5/2", "4f7/2", "5g7/2", "5g9/2",
                           "6h9/2", "6h11/2"}));
  EXPECT_EQ(orbsSortedByKappa({"3d", "2p"}), (Names{"2p1/2", "2p3/2", "3d3/2", "3d5/2"}));
  EXPECT_EQ(orbsSortedByKappa({"2p3/2", "1s1/2"}), (Names{"1s1/2", "2p3/2"}));
  EXPECT_TRUE(sorterByKappa("1s1/2", "2p1/2"));  // equal |kappa|: the negative one first
  EXPECT_FALSE(sorterByKappa("2p1/2", "1s1/2"));
  // Names with equal kappa compare false both ways, as a strict ordering for std::sort requires;
  // the number before the letter does not count.
  EXPECT_FALSE(sorterByKappa("2p1/2", "3p1/2"));
  EXPECT_FALSE(sorterByKappa("3p1/2", "2p1/2"));
}

TEST(OrbitalNames, NamesOfNoKindConvertToNothing) {
  std::string printed = CapturedStdout([] {
    // One name of no kind empties the whole result, so a caller cannot take a partly converted
    // list for a full one.
    EXPECT_TRUE(nonRelToRelOrbs({"3d", "Fe"}).empty());
    EXPECT_TRUE(orbsSortedByKappa({"2p3/2", "Fe"}).empty());
  });
  EXPECT_NE(printed.find("Could not interpret orbital \"Fe\""), std::string::npos);
  EXPECT_TRUE(Quietly([] { return nonRelToRelOrbs({"0a"}); }).empty());
  // The result is the zero-based position of the first bad name: "Fe" at 3 is reported, not "0a"
  // at 4. With no bad name it is -1.
  EXPECT_EQ(firstUnconvertibleOrbital({"3d", "2p1/2", "4a", "Fe", "0a"}), 3);
  EXPECT_EQ(firstUnconvertibleOrbital({"3d", "0a"}), 1);
  EXPECT_EQ(firstUnconvertibleOrbital({"3d", "2p1/2", "4a"}), -1);

  printed = CapturedStdout([] {
    // A name of no kind belongs to no list, not even to one that holds the same text.
    EXPECT_FALSE(isOrbElementOf("Fe", {"Fe", "3d"}));
    EXPECT_FALSE(isOrbElementOf("Fe", {}));
  });
  EXPECT_NE(printed.find("Could not interpret orbital \"Fe\""), std::string::npos);
  // An entry of no kind hides no other entry.
  EXPECT_TRUE(Quietly([] { return isOrbElementOf("2p3/2", {"Fe", "2p"}); }));
}

TEST(OrbitalNames, AnEmptyNameThrows) {
  EXPECT_THROW(orbToMultiplicity(""), std::out_of_range);
  EXPECT_THROW(artificialOrbitalMultiplicity(""), std::out_of_range);
  EXPECT_THROW(relAngularMomentumZNumbers(""), std::out_of_range);
  EXPECT_THROW(kappa(""), std::out_of_range);
  // A valid name ahead of the empty one does not prevent the exception.
  EXPECT_THROW(nonRelToRelOrbs({"3d", ""}), std::out_of_range);
  EXPECT_THROW(hasNonRelOrb({"2p1/2", ""}), std::out_of_range);
  // This reader is the exception: it reports an empty name by returning -1.
  EXPECT_EQ(nonRelAngularMomentumZNumbersWithSpin(""), -1);
}

TEST(OrbitalNames, MembershipAndMixedForms) {
  EXPECT_TRUE(isOrbElementOf("3d", {"2p", "3d"}));
  // A shell belongs to a list that holds both of its j parts; one part alone, as in the next
  // check, is not enough. The other way round, a j part belongs to any list that holds its shell.
  EXPECT_TRUE(isOrbElementOf("2p", {"2p3/2", "2p1/2"}));
  EXPECT_FALSE(isOrbElementOf("2p", {"2p1/2"}));
  EXPECT_TRUE(isOrbElementOf("2p3/2", {"3d", "2p"}));
  EXPECT_FALSE(isOrbElementOf("2p3/2", {"3p"}));
  EXPECT_TRUE(isOrbElementOf("5h11/2", {"5h"}));
  EXPECT_FALSE(isOrbElementOf("3d", {}));

  EXPECT_TRUE(QOrbsBelongTogether("2p1/2", "2p3/2"));
  EXPECT_TRUE(QOrbsBelongTogether("2p", "2p3/2"));
  // Case matters when names are compared, although the multiplicity reader accepts "3D" as well as
  // "3d".
  EXPECT_FALSE(QOrbsBelongTogether("2p", "2P"));
  EXPECT_FALSE(QOrbsBelongTogether("2p1/2", "3p1/2"));

  EXPECT_TRUE(QChangeFromRelToNonRel({"2p"}, {"2p1/2"}));
  EXPECT_FALSE(QChangeFromRelToNonRel({"2p"}, {"2p", "2p1/2"}));  // the equal name ends the scan
  EXPECT_FALSE(QChangeFromRelToNonRel({"2p1/2"}, {"2p3/2"}));
  // The relativistic name may stand in either list: here it is in the first, in the check on "2p"
  // above in the second.
  EXPECT_TRUE(QChangeFromRelToNonRel({"3d", "2p1/2"}, {"2p"}));

  EXPECT_FALSE(hasNonRelOrb({}));
  EXPECT_FALSE(hasNonRelOrb({"2p1/2", "5h11/2", "8o25/2"}));
  EXPECT_TRUE(hasNonRelOrb({"2p1/2", "3d"}));
  // A name of no kind counts as non-relativistic, because the test is just that no j part can be
  // read.
  EXPECT_TRUE(hasNonRelOrb({"Fe"}));
}

TEST(OrbitalNames, Writers) {
  EXPECT_EQ(std::string() + LToShellName(0) + LToShellName(1) + LToShellName(2) + LToShellName(3), "spdf");
  // The letters of this writer end at f, whereas multiplicityToNonRelOrb below goes on to h.
  EXPECT_EQ(LToShellName(4), 'x');
  EXPECT_EQ(LToShellName(-1), 'x');

  const char* const tesseral[] = {"s",
                                  "p_y",
                                  "p_z",
                                  "p_x",
                                  "d_{xy}",
                                  "d_{yz}",
                                  "d_{3z^2-r^2}",
                                  "d_{xz}",
                                  "d_{x^2-y^2}",
                                  "f_{y^3-3x^2y}",
                                  "f_{xyz}",
                                  "f_{5z^2y-yr^2}",
                                  "f_{5z^3-3zr^2}",
                                  "f_{5z^2x-xr^2}",
                                  "f_{x^2z-y^2z}",
                                  "f_{x^3-3xy^2}"};
  auto label = [](int l, int m) {
    char* out = nullptr;
    EXPECT_EQ(LMToOrbitalName(l, m, &out), 0);
    const std::string text = out;
    std::free(out);
    return text;
  };
  // k runs through the table in step with l and m: 1 + 3 + 5 + 7 = 16 entries, m rising from -l to
  // l within each shell.
  for (int l = 0, k = 0; l <= 3; ++l)
    for (int m = -l; m <= l; ++m) EXPECT_EQ(label(l, m), tesseral[k++]) << l << " " << m;
  EXPECT_EQ(label(4, 0), "??");
  EXPECT_EQ(label(0, -1), "??");

  EXPECT_EQ(LPlusJToShellName(0), "s1/2");
  EXPECT_EQ(LPlusJToShellName(5), "f5/2");
  EXPECT_EQ(LPlusJToShellName(8), "g9/2");
  EXPECT_EQ(LPlusJToShellName(9), "??");
  EXPECT_EQ(LPlusJToShellName(-1), "??");
  auto jz = [](int index, int jzIndex) {
    char* out = nullptr;
    EXPECT_EQ(LPlusJAndJzToOrbitalName(index, jzIndex, &out), 0);
    const std::string text = out;
    std::free(out);
    return text;
  };
  EXPECT_EQ(jz(8, 5), "g9/2+9/2");
  EXPECT_EQ(jz(9, 1), "??+1/2");
  EXPECT_EQ(jz(2, 2), "p3/2+3/2");
  EXPECT_EQ(jz(2, -1), "p3/2-3/2");
  EXPECT_EQ(jz(4, -2), "d5/2-5/2");
  EXPECT_EQ(jz(0, 0), "s1/2-1/2");

  EXPECT_EQ(multiplicityToNonRelOrb(10), "d");
  EXPECT_EQ(multiplicityToNonRelOrb(22), "h");
  // 26 is the size of an i shell, but the letters end at h, so the number is written as an
  // artificial name.
  EXPECT_EQ(multiplicityToNonRelOrb(26), "26a");
  EXPECT_EQ(multiplicityToNonRelOrb(5, false), "d");
  EXPECT_EQ(multiplicityToNonRelOrb(5), "5a");
  EXPECT_EQ(multiplicityToNonRelOrb(4), "4a");
  // The writer accepts zero, but NumberOfFermionicStates refuses the resulting "0a"; a negative
  // count gives "Error".
  EXPECT_EQ(multiplicityToNonRelOrb(0), "0a");
  EXPECT_EQ(multiplicityToNonRelOrb(-3), "Error");
  // The loop ends at l = 5, the last shell written with a letter, and checks that the reader
  // recovers the count with and without spin.
  for (int l = 0; l <= 5; ++l) {
    EXPECT_EQ(orbToMultiplicity(multiplicityToNonRelOrb(2 * (2 * l + 1))), 2 * (2 * l + 1));
    EXPECT_EQ(orbToMultiplicity(multiplicityToNonRelOrb(2 * l + 1, false), false), 2 * l + 1);
  }

  EXPECT_EQ(constructOrbname(1, "Fe", 3, "d", -2, true), "1_Fe_3d-2");
  // An index of -1 leaves out the prefix, whereas 0 is written like any other index, as in
  // "0_Fe_4s".
  EXPECT_EQ(constructOrbname(-1, "O", 2, "p", 0, false), "O_2p");
  EXPECT_EQ(constructOrbname(12, "Fe", 3, "d", 2), "12_Fe_3d2");
  EXPECT_EQ(constructOrbname(0, "Fe", 4, "s"), "0_Fe_4s");
  EXPECT_EQ(constructOrbname("Ni", 3, "d", -1), "Ni_3d-1");
  EXPECT_EQ(constructOrbname("Ni", 2, "p3/2"), "Ni_2p3/2");
  // The reader takes the parts back.
  unsigned index = 0, n = 0;
  std::string atom, shell;
  int lz = 0;
  // The parts come back through references, so each variable starts at a value that differs from
  // the expected one.
  deconstructOrbname(constructOrbname(7, "Co", 3, "d", -2), index, atom, n, shell, lz);
  EXPECT_EQ(index, 7u);
  EXPECT_EQ(atom, "Co");
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(shell, "d");
  EXPECT_EQ(lz, -2);

  EXPECT_EQ(orbsAddLz({"3d", "2s"}), (Names{"3d-2", "3d-1", "3d0", "3d1", "3d2", "2s0"}));
  // "4a" gives three names for its four states, so the length of the result is not the number of
  // states.
  EXPECT_EQ(orbsAddLz({"4a"}), (Names{"4a-1", "4a0", "4a1"}));
  EXPECT_TRUE(orbsAddLz({}).empty());

  EXPECT_EQ(blankFill(12, 5), std::string(7, ' '));
  // The padding is the first number minus the second, but at least one blank, so that columns
  // never run together.
  EXPECT_EQ(blankFill(5, 5), " ");
  EXPECT_EQ(blankFill(3, 7), " ");
  EXPECT_EQ(blankFill(4), "    ");
  EXPECT_EQ(blankFill(0), " ");

  EXPECT_TRUE(EqualFloat(1.0, 1.0 + 1e-12, 1e-10));
  EXPECT_FALSE(EqualFloat(1.0, 1.1, 0.1 - 1e-12));
  // The difference must be strictly below the tolerance, so with a tolerance of 0 even identical
  // numbers compare as unequal.
  EXPECT_FALSE(EqualFloat(1.0, 1.0, 0.0));
}
