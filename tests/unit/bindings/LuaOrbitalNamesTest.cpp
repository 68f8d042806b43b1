// NonRelToRelOrbitals, RelToNonRelOrbitals and Dasok.SortByKappa from a script: results, the
// engine's message for an unpaired j shell, and every refusal with its message.
#include <gtest/gtest.h>

#include "ScriptState.h"
#include "TestSupport.h"

namespace {

// Tests the conversion between orbital names with and without a j value, and the sorting of such
// names, through Lua chunks. SetUp defines a Lua helper, same, which compares two lists and raises
// an error on a difference, so an empty error text from Run means that the lists agree. Refused
// calls are checked against their messages instead.
class OrbitalNameFunctions : public ScriptState {
 protected:
  void SetUp() override {
    ScriptState::SetUp();
    // The lengths are compared besides the joined texts because {} and {""} join to the same text.
    // Level 2 makes the error point to the line that called same.
    Run(R"(
      function same(got, want, what)
        local a, b = table.concat(got, ","), table.concat(want, ",")
        if #got ~= #want or a ~= b then error(what .. ": got {" .. a .. "}", 2) end
      end)");
  }
};

}  // namespace

TEST_F(OrbitalNameFunctions, ConvertAndSortLists) {
  // Splitting puts the larger j first, 2p3/2 before 2p1/2. Joining keeps the place of the first
  // partner, so 2p comes before 1s. Sorting {"3d", "2p"} gives the kappas 1, -2, 2, -3, which rise
  // in magnitude and not by signed value.
  EXPECT_EQ(Run(R"(
    same(NonRelToRelOrbitals({"1s", "2p", "3d5/2"}), {"1s1/2", "2p3/2", "2p1/2", "3d5/2"}, "list")
    same(NonRelToRelOrbitals("5h"), {"5h11/2", "5h9/2"}, "one name")
    same(NonRelToRelOrbitals({}), {}, "empty list")
    same(RelToNonRelOrbitals({"2p3/2", "1s1/2", "2p1/2", "3d"}), {"2p", "1s", "3d"}, "pairs apart")
    same(RelToNonRelOrbitals(NonRelToRelOrbitals({"6i", "2s", "4f"})), {"6i", "2s", "4f"}, "round trip")
    same(Dasok.SortByKappa({"3d", "2p"}), {"2p1/2", "2p3/2", "3d3/2", "3d5/2"}, "kappa order")
    same(Dasok.SortByKappa({"5h11/2", "4f7/2", "1s1/2"}), {"1s1/2", "4f7/2", "5h11/2"}, "relativistic")
  )"),
            "");
  std::string error;
  // A 2p3/2 without its 2p1/2 is left out of the result with a printed message. The script itself
  // goes on, so error stays empty.
  EXPECT_EQ(CapturedStdout([&] { error = Run(R"(same(RelToNonRelOrbitals({"2p3/2"}), {}, "unpaired"))"); }),
            "Error: Need a pair of relativistic orbitals to convert them to a non-relativistic one, unless "
            "l=0.\n");
  EXPECT_EQ(error, "");
}

TEST_F(OrbitalNameFunctions, Refusals) {
  QuietStdout quiet;
  // In the lists the bad entry comes after a good one, so one valid name does not save the call.
  ExpectRefusals({
      {"NonRelToRelOrbitals()",
       "NonRelToRelOrbitals called with 0 arguments. Only list of orbitals expected.\n"},
      {"RelToNonRelOrbitals({}, {})",
       "RelToNonRelOrbitals called with 2 arguments. Only list of orbitals expected.\n"},
      {"Dasok.SortByKappa()", "SortByKappa called with 0 arguments. Only list of orbitals expected.\n"},
      {"NonRelToRelOrbitals({'3d', 'Fe'})",
       "NonRelToRelOrbitals: Orbital \"Fe\" could not be converted to relativistic orbitals.\n"},
      {"Dasok.SortByKappa({'2p3/2', '0a'})",
       "SortByKappa: Orbital \"0a\" could not be converted to relativistic orbitals.\n"},
      {"NonRelToRelOrbitals({'3d', ''})", "NonRelToRelOrbitals: an empty text is no orbital name"},
      {"RelToNonRelOrbitals({''})", "RelToNonRelOrbitals: an empty text is no orbital name"},
      {"Dasok.SortByKappa('')", "SortByKappa: an empty text is no orbital name"},
      {"NonRelToRelOrbitals(true)", "(string expected, got boolean)"},
      {"Dasok.SortByKappa({'3d', {}})", "(element 2: string expected, got table)"},
  });
}
