// The readers of FPLO and Vory basis-function files, the common grid, and the B-spline
// collocation of a grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "interfaces/RadialBasisFiles.h"
#include "radial/TBSpline.h"

namespace {

// An FPLO table of f on the radii, closed by "#" unless open.
std::string Table(const std::string& head, const std::vector<double>& radii, double (*f)(double),
                  bool open = false) {
  std::ostringstream text;
  // Seventeen significant digits carry a double through text and back unchanged, so a test can
  // compare a value read from the table with f(r) itself.
  text.precision(17);
  // The name stands after three numbers, and head must end in a character that the reader drops:
  // "3d," gives the key "3d". Two lines of head, one line for each radius and the closing "#" make
  // n + 3 lines, which the line numbers expected below rely on.
  text << "<start\nfunction 1 1 0 " << head << "\n";
  for (double r : radii) text << r << " " << f(r) << "\n";
  if (!open) text << "#\n";
  return text.str();
}

// Uneven, strictly increasing radii from zero: 0, 0.11, 0.24, 0.39 and so on. CheckRadialTable
// asks for strict growth. A shorter list is the beginning of a longer one, so tables of different
// length agree on the radii they share.
std::vector<double> Radii(int n) {
  std::vector<double> r;
  for (int i = 0; i < n; ++i) r.push_back(0.1 * i + 0.01 * i * i);
  return r;
}

// Differs from Slater at the radii the tests compare, so a table stored under the wrong name shows
// in its values: at r = 0.24 this gives about 0.53 and Slater about 0.19.
double Septic(double r) {
  return 1 - 2 * r + 0.5 * std::pow(r, 3) - 0.1 * std::pow(r, 5) + 0.02 * std::pow(r, 7);
}
double Slater(double r) {
  return r * std::exp(-r);
}

// Three tokens after "function" are passed over before the name. With 1 as the second argument the
// name is one token; with 3 it is two tokens joined, so "Ni3d" and "5/2;" lose the semicolon and
// give "Ni3d5/2".
TEST(GetOrbitalName, ReadsTheOneAndTwoTokenFormsAndDropsTheLastCharacter) {
  std::istringstream one("header words\nfunction 1 2 3 3d, 0.1 0.2");
  EXPECT_EQ(GetOrbitalName(one, 1), "3d");
  // The pairs of the table follow the name directly, so a token too many or too few taken here
  // would swap radii and values in the reading that follows.
  std::string next;
  one >> next;
  EXPECT_EQ(next, "0.1") << "the stream stands just after the name";
  std::istringstream two("function 1 2 3 Ni3d 5/2; 0.1 0.2");
  EXPECT_EQ(GetOrbitalName(two, 3), "Ni3d5/2");
  // A stream without the keyword and one that ends among the three skipped tokens both give the
  // word "empty", not an empty string.
  std::istringstream none("no functions here");
  EXPECT_EQ(GetOrbitalName(none, 1), "empty");
  std::istringstream cut("function 1 2");
  EXPECT_EQ(GetOrbitalName(cut, 1), "empty");
}

// A call reads pairs of radius and value up to "#" and then passes over text up to the next
// "<start", which leaves the stream at the table of the next call. A radius is stored only when
// its position in the table lies past the end of the grid.
TEST(ReadBasisfunction, GrowsTheGridWithTheLongestFunctionOnly) {
  std::istringstream file("1 10 2 20 3 30 # tail <start 0 5 1 6 2 7 3 8 4 9 # <start 9 9 #");
  std::vector<double> grid;
  bool complete = false;
  EXPECT_EQ(ReadBasisfunction(file, grid, &complete), (std::vector<double>{10, 20, 30}));
  EXPECT_TRUE(complete);
  EXPECT_EQ(grid, (std::vector<double>{1, 2, 3}));
  // Its first three radii are not compared; the fourth and fifth extend the grid.
  EXPECT_EQ(ReadBasisfunction(file, grid, &complete), (std::vector<double>{5, 6, 7, 8, 9}));
  // The grid now holds 3 twice, once from each table. ReadBasisfunction accepts that; refusing
  // such a grid is the work of CheckRadialTable.
  EXPECT_EQ(grid, (std::vector<double>{1, 2, 3, 3, 4}));
  EXPECT_EQ(ReadBasisfunction(file, grid, &complete), (std::vector<double>{9}));
  EXPECT_EQ(grid.size(), 5u);
}

TEST(ReadBasisfunction, ReportsAFileEndingInsideATableAndConvertsLeadingNumbers) {
  std::istringstream file("0.5 1e-2x 1.5 abc 2.5");
  std::vector<double> grid;
  // Starts as true so that the check below sees the reader clear it.
  bool complete = true;
  // The leading number of a token counts and the rest is ignored: "1e-2x" becomes 0.01, and "abc",
  // which has no number in front, becomes 0.
  EXPECT_EQ(ReadBasisfunction(file, grid, &complete), (std::vector<double>{0.01, 0.0}));
  EXPECT_FALSE(complete) << "no '#' before the end; the radius without its value is dropped";
  EXPECT_EQ(grid, (std::vector<double>{0.5, 1.5}));
}

TEST(ReadFPLOBasisFile, SkipsEverythingUpToTheNextStartAndReplacesRepeatedNames) {
  const std::vector<double> r = Radii(6);
  // The junk looks like a whole function, with name, pair and "#", but has no "<start" before it.
  // If it were not passed over, "fake" would become a third key.
  std::istringstream file(Table("3d,", r, Septic) + "junk function 9 9 9 fake, 1 2 #\n" +
                          Table("4s,", r, Slater) + Table("3d,", r, Slater) + "<start\n\n");
  std::vector<double> grid;
  RadialFunctionMap functions;
  const RadialFileProblem problem = ReadFPLOBasisFile(file, 1, grid, functions);
  EXPECT_EQ(problem.kind, RadialFileProblem::kFileOk)
      << "a trailing <start with nothing after it ends the file";
  ASSERT_EQ(functions.size(), 2u);
  EXPECT_EQ(functions.count("fake"), 0u);
  EXPECT_DOUBLE_EQ(functions["3d"][3], Slater(r[3])) << "the later function of one name wins";
  EXPECT_EQ(grid.size(), r.size());
}

TEST(ReadFPLOBasisFile, TellsAnEmptyFileAndOneEndingInsideATable) {
  std::vector<double> grid;
  RadialFunctionMap functions;
  std::istringstream empty("   \n");
  EXPECT_EQ(ReadFPLOBasisFile(empty, 1, grid, functions).kind, RadialFileProblem::kNoFunction);
  std::istringstream junk("no table here\n");
  EXPECT_EQ(ReadFPLOBasisFile(junk, 1, grid, functions).kind, RadialFileProblem::kNoFunction);
  // The grid keeps what earlier calls put into it and new radii are appended behind that, so
  // another file has to start from an empty one.
  grid.clear();
  // The open table has three radii while the grid already has eight from the first, so the cut
  // cannot be told from the grid; it shows in the missing "#".
  std::istringstream cut(Table("3d,", Radii(8), Septic) + Table("4s,", Radii(3), Slater, true));
  const RadialFileProblem problem = ReadFPLOBasisFile(cut, 1, grid, functions);
  EXPECT_EQ(problem.kind, RadialFileProblem::kEndsInsideTable);
  EXPECT_EQ(problem.name, "4s");
  EXPECT_EQ(problem.values, 3u);
  EXPECT_EQ(problem.line, 16u) << "two lines of head, eight of the first table, its '#', then 3 + 2";
}

// Where a file cut short ends: in the head of a function (after its "<start", or before its
// name), or between a table's "#" and the "<start" its text leads to. A last "<start" with nothing
// after it ends the file.
TEST(ReadFPLOBasisFile, TellsWhereAFileCutShortEnds) {
  const std::string first = Table("3d,", Radii(4), Septic);  // lines 1 .. 7
  const struct {
    std::string text;
    RadialFileProblem::Kind kind;
    std::size_t line;
    // The last function read whole, not the one being cut: "3d" after the first table, and empty
    // when the file ends before any table is complete. An accepted file leaves it empty too.
    const char* name;
  } cases[] = {
      {first + "<start something else\n", RadialFileProblem::kEndsInsideHead, 8, "3d"},
      {first + "<start\nfunction 1 2\n\n", RadialFileProblem::kEndsInsideHead, 9, "3d"},
      {"<start\nfunction 1 2", RadialFileProblem::kEndsInsideHead, 2, ""},
      {first + " end of table\r\n", RadialFileProblem::kEndsAfterTable, 8, "3d"},
      {first + "<start\n\n", RadialFileProblem::kFileOk, 0, ""},
      {first + " end of table\n<start\n" + Table("4s,", Radii(4), Slater).substr(7),
       RadialFileProblem::kFileOk, 0, ""},
  };
  // In the last case substr(7) removes the seven characters of "<start\n" from the second table,
  // so that its one "<start" is the line written after "end of table". The reader has to pass over
  // that text to find it.
  for (const auto& c : cases) {
    std::istringstream file(c.text);
    std::vector<double> grid;
    RadialFunctionMap functions;
    const RadialFileProblem problem = ReadFPLOBasisFile(file, 1, grid, functions);
    EXPECT_EQ(problem.kind, c.kind) << c.text;
    EXPECT_EQ(problem.line, c.line) << c.text;
    EXPECT_EQ(problem.name, c.name) << c.text;
  }
}

TEST(ReadFPLOBasisFilePair, ReadsTwoFilesInStepUnderTheFirstFilesNames) {
  const std::vector<double> r = Radii(5);
  // Both files hold the same two functions, but in opposite order and under unrelated names. The
  // checks below therefore show that tables are paired by position and that the second file's
  // names are not used as keys.
  std::istringstream a(Table("Ni3d 5/2;", r, Septic) + Table("Ni4s 1/2;", r, Slater));
  std::istringstream b(Table("other name;", r, Slater) + Table("more names;", r, Septic));
  std::vector<double> grid;
  RadialFunctionMap first, second;
  EXPECT_EQ(ReadFPLOBasisFilePair(a, b, grid, first, second).kind, RadialFileProblem::kFileOk);
  ASSERT_EQ(second.count("Ni3d5/2"), 1u);
  EXPECT_DOUBLE_EQ(second["Ni3d5/2"][2], Slater(r[2]));
  EXPECT_DOUBLE_EQ(first["Ni4s1/2"][2], Slater(r[2]));
  std::vector<double> joined = first["Ni3d5/2"];
  VectorJoin(joined, second["Ni3d5/2"]);
  ASSERT_EQ(joined.size(), 10u);
  // The second file's five values follow the first's, so position 7 is 5 + 2, the value at r[2] in
  // the second file.
  EXPECT_DOUBLE_EQ(joined[7], Slater(r[2]));

  // A second file that ends where the first goes on lacks the table of the first's next function;
  // one cut inside a table names the first file's function.
  std::istringstream c(Table("Ni3d 5/2;", r, Septic) + Table("Ni4s 1/2;", r, Slater));
  // One table of five radii takes 2 + 5 + 1 = 8 lines, hence the line reported below. The name is
  // that of the last function found in both files, not of the one that is lacking.
  std::istringstream d(Table("x y;", r, Slater));
  grid.clear();
  RadialFileProblem problem = ReadFPLOBasisFilePair(c, d, grid, first, second);
  EXPECT_EQ(problem.kind, RadialFileProblem::kEndsAfterTable);
  EXPECT_EQ(problem.file, 2);
  EXPECT_EQ(problem.name, "Ni3d5/2");
  EXPECT_EQ(problem.line, 8u);
  std::istringstream e(Table("Ni3d 5/2;", r, Septic) + Table("Ni4s 1/2;", r, Slater));
  std::istringstream f(Table("x y;", r, Slater) + Table("z w;", r, Slater, true));
  grid.clear();
  problem = ReadFPLOBasisFilePair(e, f, grid, first, second);
  EXPECT_EQ(problem.kind, RadialFileProblem::kEndsInsideTable);
  EXPECT_EQ(problem.file, 2);
  // The cut table is the second of its file, so it goes by the second name of the first file and
  // not by its own "z w".
  EXPECT_EQ(problem.name, "Ni4s1/2");
}

// The number after the name is kappa, and the key gets j = |kappa| - 1/2 appended: -2 gives 3/2, 1
// gives 1/2 and -3 gives 5/2. Six more tokens complete the head of a block; triples of radius,
// first and second component follow.
TEST(VoryBasisFile, KeysCarryJAndABlockEndsAtATokenThatIsNotANumber) {
  std::istringstream file(
      "26 55.8 x\n"
      "2p -2 a b c d e f\n1.0E-03 1 -1\n2.0E-03 2 -2\n"
      "d -3 a b c d e f\n1.0E-03 5 -5\n2.0E-03 6 -6\n3.0E-03 7 -7\n"
      "2p -2 a b c d e f\n4.0E-03 8 -8\n"
      "2p 1 a b c d e f\n1.0E-03 3 -3\n2.0e-03 4 -4 a b c d e\n");
  std::vector<double> grid;
  RadialFunctionMap first, second;
  RadialFileProblem problem;
  const std::string printed = CapturedStdout([&] { problem = ReadVoryBasisFile(file, grid, first, second); });
  EXPECT_EQ(problem.kind, RadialFileProblem::kFileOk);
  EXPECT_NE(printed.find("Reading Vory's functions\nZ = 26\nA = 55.8\n"), std::string::npos);
  // The name is reported but its block is still read: the three triples are found under "d5/2"
  // below.
  EXPECT_NE(printed.find("orbital name \"d\" is strange"), std::string::npos);
  EXPECT_EQ(printed.find("\"2p\" is strange"), std::string::npos);
  // A repeated key appends its triples; 2p1/2 stops at the lower-case exponent, whose token then
  // opens a block of its own.
  EXPECT_EQ(first["2p3/2"], (std::vector<double>{1, 2, 8}));
  EXPECT_EQ(second["2p3/2"], (std::vector<double>{-1, -2, -8}));
  EXPECT_EQ(first["2p1/2"], (std::vector<double>{3}));
  EXPECT_EQ(first["d5/2"], (std::vector<double>{5, 6, 7}));
  EXPECT_EQ(first.count("2.0e-037/2"), 1u) << "the token read again as a name, with kappa 4";
  // The third radius comes from the block of "d", the first with three triples. The later 4.0E-03
  // adds nothing, since the grid already has three entries when its block is read.
  EXPECT_EQ(grid, (std::vector<double>{1e-3, 2e-3, 3e-3}));
}

TEST(VoryBasisFile, TellsAFileEndingInsideATriple) {
  std::istringstream file("1 2 3\n3d -3 a b c d e f\n1.0E-03 1 -1\n2.0E-03 2\n");
  std::vector<double> grid;
  RadialFunctionMap first, second;
  const RadialFileProblem problem = Quietly([&] { return ReadVoryBasisFile(file, grid, first, second); });
  EXPECT_EQ(problem.kind, RadialFileProblem::kEndsInsideTable);
  EXPECT_EQ(problem.name, "3d5/2");
  // The second triple lacks its last number and is dropped whole, so one value is counted although
  // two radii were begun.
  EXPECT_EQ(problem.values, 1u);
}

// No spline passes through two values at one radius or through a NaN: a grid that is not finite
// and strictly increasing, or a value that is not finite, is reported with its place.
TEST(CheckRadialTable, FindsTheFirstRadiusOrValueNoSplinePassesThrough) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  const struct {
    std::vector<double> grid;
    // How many radii at the front of the grid are taken as checked. The values are checked from
    // the start whatever it is: with from = 3 on a grid of three no radius is left to look at, yet
    // the -inf at position 2 is found.
    std::size_t from;
    std::vector<double> values;
    RadialFileProblem::Kind kind;
    std::size_t index;
  } cases[] = {
      {{0, 0.5, 1}, 0, {1, 2, 3}, RadialFileProblem::kFileOk, 0},
      {{0, 0.5, 0.5, 1}, 0, {1, 2, 3, 4}, RadialFileProblem::kBadRadius, 2},
      {{0, 1, 0.5}, 0, {1, 2, 3}, RadialFileProblem::kBadRadius, 2},
      {{nan, 1}, 0, {1, 2}, RadialFileProblem::kBadRadius, 0},
      {{0, inf}, 0, {1, 2}, RadialFileProblem::kBadRadius, 1},
      {{0, 1, nan}, 0, {1, 2, 3}, RadialFileProblem::kBadRadius, 2},
      // Radii read before from were checked with an earlier table; the first new one is compared
      // with the last old one.
      {{0, 0, 1}, 2, {1, 2, 3}, RadialFileProblem::kFileOk, 0},
      {{0, 1, 1}, 2, {1, 2, 3}, RadialFileProblem::kBadRadius, 2},
      {{0, 0.5, 1}, 0, {1, nan, 3}, RadialFileProblem::kBadValue, 1},
      {{0, 0.5, 1}, 3, {1, 2, -inf}, RadialFileProblem::kBadValue, 2},
  };
  for (const auto& c : cases) {
    const RadialFileProblem problem = CheckRadialTable("3d", c.grid, c.from, c.values, 2);
    EXPECT_EQ(problem.kind, c.kind) << c.index;
    if (c.kind == RadialFileProblem::kFileOk) continue;
    // For a bad radius or value this field holds its position counted from 0, whereas for a file
    // cut inside a table it holds how many entries were read whole.
    EXPECT_EQ(problem.values, c.index);
    EXPECT_EQ(problem.name, "3d");
    EXPECT_EQ(problem.file, 2);
  }
}

// The reading loops stop at the table that brings the bad radius, also in the second of two files
// and in a Vory block.
TEST(CheckRadialTable, EveryReaderStopsAtTheTableThatBreaksTheGrid) {
  std::vector<double> grid;
  RadialFunctionMap functions;
  std::istringstream repeated("<start\nfunction 1 1 0 3d,\n0 0\n0.5 0.3\n0.5 0.3\n1 0.5\n#\n");
  RadialFileProblem problem = ReadFPLOBasisFile(repeated, 1, grid, functions);
  EXPECT_EQ(problem.kind, RadialFileProblem::kBadRadius);
  EXPECT_EQ(problem.name, "3d");
  // The radii are 0, 0.5, 0.5, 1, so position 2 is the first that does not exceed the one before
  // it; number and previous carry that pair.
  EXPECT_EQ(problem.values, 2u);
  EXPECT_EQ(problem.number, 0.5);
  EXPECT_EQ(problem.previous, 0.5);
  // A table enters the map only after it has passed the check.
  EXPECT_TRUE(functions.empty());

  const std::vector<double> r = Radii(4);
  std::istringstream a(Table("Ni3d 5/2;", r, Septic));
  // The first four radii differ from 0, 0.11, 0.24, 0.39 of the first file but are not compared.
  // The fifth is the only one past the grid's end, and 0.2 is below 0.39.
  std::istringstream b(Table("x y;", {0, 0.1, 0.2, 0.3, 0.2}, Slater));
  grid.clear();
  RadialFunctionMap first, second;
  problem = ReadFPLOBasisFilePair(a, b, grid, first, second);
  EXPECT_EQ(problem.kind, RadialFileProblem::kBadRadius);
  EXPECT_EQ(problem.file, 2);
  EXPECT_EQ(problem.values, 4u) << "the second file's fifth radius, below the fourth of the first";

  // A radius beyond the range of doubles, a second component that is not a number.
  const struct {
    const char* text;
    RadialFileProblem::Kind kind;
  } vory[] = {{"1 2 3\n3d -3 a b c d e f\n1.0E-03 1 -1\n1.0E+999 2 -2\n", RadialFileProblem::kBadRadius},
              {"1 2 3\n3d -3 a b c d e f\n1.0E-03 1 -1\n2.0E-03 2 nan\n", RadialFileProblem::kBadValue}};
  for (const auto& c : vory) {
    std::istringstream file(c.text);
    grid.clear();
    first.clear();
    second.clear();
    problem = Quietly([&] { return ReadVoryBasisFile(file, grid, first, second); });
    EXPECT_EQ(problem.kind, c.kind);
    EXPECT_EQ(problem.name, "3d5/2");
    // In both texts the first triple is good and the second one is bad, so the position is 1 for
    // the radius that overflows to infinity as well as for the nan.
    EXPECT_EQ(problem.values, 1u);
  }
}

TEST(ShortRadialFunction, NamesTheFirstRequestedFunctionShorterThanTheGrid) {
  const RadialFunctionMap functions{{"a", {1, 2, 3}}, {"b", {1, 2}}, {"c", {1}}};
  EXPECT_EQ(ShortRadialFunction(functions, {"a", "x"}, 3), nullptr);
  // Both "c" and "b" are too short; the order of the request decides, not the order in the map. A
  // requested name that the map lacks, such as "x" above, is passed over.
  const std::string* name = ShortRadialFunction(functions, {"a", "c", "b"}, 3);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(*name, "c");
}

// A polynomial of degree 7 lies in the span of the degree-7 B-splines: the collocation fit
// reproduces it everywhere, not only at the radii.
TEST(BSplineCollocation, ReproducesAPolynomialOfTheDegreeBetweenThePoints) {
  const std::vector<double> grid = Radii(18);
  BSplineCollocation collocation;
  // The factorised matrix depends on the grid and the degree, not on the values, so it can serve
  // several functions on one grid. Its knots must go into the spline together with the
  // coefficients solved from it.
  ASSERT_EQ(FactoriseCollocation(grid, 7, &collocation), 0);
  std::vector<double> values, coefficients;
  for (double r : grid) values.push_back(Septic(r));
  ASSERT_EQ(SolveCollocation(collocation, values, &coefficients), 0);
  const BSpline::TBSpline spline(grid, collocation.knots, coefficients, 7);
  for (std::size_t i = 0; i + 1 < grid.size(); ++i)
    for (double t : {0.0, 0.25, 0.5, 0.9}) {
      const double r = grid[i] + t * (grid[i + 1] - grid[i]);
      // The bound is absolute while the function is below 1 in size and relative above, because
      // the polynomial grows to several hundred at the last radius, 4.59.
      EXPECT_NEAR(spline(r), Septic(r), 1e-10 * std::max(1.0, std::fabs(Septic(r)))) << "at " << r;
    }
  // The loop stops at 0.9 of the last interval, so the right end of the grid, where the last
  // B-spline interval closes, needs a check of its own.
  EXPECT_NEAR(spline(grid.back()), Septic(grid.back()), 1e-10 * std::fabs(Septic(grid.back())));
}

TEST(BSplineCollocation, RefusesGridsWithoutBSplinesAndSingularMatrices) {
  BSplineCollocation collocation;
  std::string printed =
      CapturedStdout([&] { EXPECT_EQ(FactoriseCollocation(Radii(5), 0, &collocation), 1); });
  EXPECT_NE(printed.find("Interpolation with n = 0"), std::string::npos);
  // Degree 5 needs at least six points for a single polynomial, and the grid has five.
  Quietly([&] { EXPECT_EQ(FactoriseCollocation(Radii(5), 5, &collocation), 1); });
  std::vector<double> coefficients;
  EXPECT_EQ(SolveCollocation(collocation, {1, 2, 3, 4, 5}, &coefficients), 1) << "nothing factorised";

  // Two equal radii give two equal rows of the collocation matrix, which makes it singular. The LU
  // factorisation finds this, and the status is 2 instead of the 1 for a grid and degree without
  // B-splines.
  std::vector<double> repeated = Radii(8);
  repeated[5] = repeated[4];
  printed = CapturedStdout([&] { EXPECT_EQ(FactoriseCollocation(repeated, 3, &collocation), 2); });
  EXPECT_NE(printed.find("Error LuaReadFPLOBasisFunctions: dgetrf info = "), std::string::npos);
  // The eight values match the eight radii in number, so the refusal comes from the failed
  // factorisation and not from the length.
  EXPECT_EQ(SolveCollocation(collocation, repeated, &coefficients), 1);

  ASSERT_EQ(FactoriseCollocation(Radii(8), 3, &collocation), 0);
  EXPECT_EQ(SolveCollocation(collocation, {1, 2, 3}, &coefficients), 1) << "fewer values than radii";
}

}  // namespace
