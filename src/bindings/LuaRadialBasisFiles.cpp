// Script functions of the radial basis-function files: argument handling around the readers of
// interfaces/RadialBasisFiles.h, and the interpolating functions and matrix built from them.
#include "bindings/LuaRadialBasisFiles.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bindings/LuaInterpolatingFunction.h"
#include "bindings/LuaMatrix.h"
#include "core/CompactMatrix.h"
#include "core/Owned.h"
#include "core/TextHelpers.h"
#include "interfaces/RadialBasisFiles.h"
#include "radial/CubicSpline.h"
#include "radial/TBSpline.h"
#include "script/ContainerConvert.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "script/LuaOptions.h"

namespace {

// These names appear in the error messages and are handed to LuaCall by the entry functions at the
// end.
constexpr char kFPLOFunctions[] = "ReadFPLOBasisFunctions";
constexpr char kFPLOBasis[] = "Tovrin.ReadFPLOBasis";
constexpr char kVoryFunctions[] = "ReadVoryBasisFunctions";

// The names argument: a table of strings.
std::vector<std::string> CheckNames(lua_State* L, int index) {
  LuaCheckType(L, index, LUA_TTABLE);
  std::vector<std::string> names;
  lua_check(L, index, names);
  return names;
}

// A directory opens like a file and reads as nothing: with a function to name, it is refused
// with an empty file (ReadFPLOBasisFunctions has its own message for both).
void OpenOrFail(std::ifstream& file, const std::string& path, const char* function = nullptr) {
  // Without a function name the check for an empty file is skipped. A null reason means that there
  // is nothing to refuse.
  file.open(path);
  if (!file) ThrowScriptError("Error Could not open file: %s\n", path.c_str());
  if (const char* why = function != nullptr ? EmptyFileReason(path) : nullptr)
    ThrowScriptError("Error in %s: the file %s %s", function, path.c_str(), why);
}

// A file that held no function would give an empty grid and no functions at all.
void RequireFunctions(const std::vector<double>& grid, const char* function, const std::string& path) {
  // Stops before the grid size is used to build splines or a matrix.
  if (grid.empty())
    ThrowScriptError("Error in %s: the file %s holds no radial function", function, path.c_str());
}

// The script errors of a radius or value that no spline can pass through, naming the file.
void FailOnBadNumber(const RadialFileProblem& problem, const char* function, const std::string& path) {
  // Returns quietly for the other kinds of problem, so the callers can go on to test for those.
  constexpr char kGrid[] = "must be finite and strictly increasing";
  // values counts what was read before the bad number. At 0 there is no previous radius to quote,
  // so this case must come ahead of the general one.
  if (problem.kind == RadialFileProblem::kBadRadius && problem.values == 0)
    ThrowScriptError(
        "Error in %s: the radii of the file %s %s, but the first radius (in the table of %s) is %g", function,
        path.c_str(), kGrid, problem.name.c_str(), problem.number);
  // The message counts from 1: after 4 good radii the bad one is radius 5.
  if (problem.kind == RadialFileProblem::kBadRadius)
    ThrowScriptError(
        "Error in %s: the radii of the file %s %s, but radius %zu (in the table of %s) is %g after %g",
        function, path.c_str(), kGrid, problem.values + 1, problem.name.c_str(), problem.number,
        problem.previous);
  if (problem.kind == RadialFileProblem::kBadValue)
    ThrowScriptError("Error in %s: the file %s gives %s the value %g at radius %zu; values must be finite",
                     function, path.c_str(), problem.name.c_str(), problem.number, problem.values + 1);
}

// The script errors of a file that the readers found broken; `which` names the file among two.
void FailOnProblem(const RadialFileProblem& problem, const char* function, const char* which,
                   std::size_t radii, const std::string& path) {
  // Returns normally when no kind matches, which is how a file that was read well passes through.
  // The tests throw, so the order matters where two could match.
  FailOnBadNumber(problem, function, path);
  if (problem.kind == RadialFileProblem::kNoFunction)
    ThrowScriptError("Error in %s: empty or wrong file\n", function);
  // A file cut short: the line where it ends, and the function it ends in or after.
  if (problem.kind == RadialFileProblem::kEndsInsideTable)
    ThrowScriptError(
        "Error in %s: the %sfile %s ends on line %zu inside the table of %s after %zu values, on a grid of "
        "%zu radii",
        function, which, path.c_str(), problem.line, problem.name.c_str(), problem.values, radii);
  // An empty name means that no function came before the cut. It has to be tested before the next
  // case, which quotes the name.
  if (problem.kind == RadialFileProblem::kEndsInsideHead && problem.name.empty())
    ThrowScriptError("Error in %s: the %sfile %s ends on line %zu inside the head of its first function",
                     function, which, path.c_str(), problem.line);
  if (problem.kind == RadialFileProblem::kEndsInsideHead)
    ThrowScriptError("Error in %s: the %sfile %s ends on line %zu inside the head of the function after %s",
                     function, which, path.c_str(), problem.line, problem.name.c_str());
  if (problem.kind == RadialFileProblem::kEndsAfterTable)
    ThrowScriptError(
        "Error in %s: the %sfile %s ends on line %zu after the table of %s, before the next function",
        function, which, path.c_str(), problem.line, problem.name.c_str());
}

// A function shorter than the grid would give a spline or row built from values it does not have.
void RequireWholeGrid(const RadialFunctionMap& functions, const std::vector<std::string>& names,
                      std::size_t radii, const char* function) {
  // A null pointer means that no function is too short. Otherwise the pointer names the one to
  // report, and its length is looked up in the map.
  const std::string* shortName = ShortRadialFunction(functions, names, radii);
  if (shortName != nullptr)
    ThrowScriptError("Error in %s: the function %s has %zu values, fewer than the %zu radii of the grid",
                     function, shortName->c_str(), functions.at(*shortName).size(), radii);
}

// Pushes the table of interpolating functions parallel to names: cubic splines through the grid,
// or B-splines when collocation is given; an entry whose name was not read stays nil.
void PushFunctions(lua_State* L, const RadialFunctionMap& functions, const std::vector<std::string>& names,
                   const std::vector<double>& grid, const BSplineCollocation* collocation,
                   const char* notFoundPrefix) {
  // Leaves one new table on the stack as its result.
  lua_createtable(L, static_cast<int>(names.size()), 0);
  std::vector<double> coefficients;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto found = functions.find(names[i]);
    // A missing name is not an error: it is printed and its place skipped. With names a, b, c and
    // b missing, entries 1 and 3 are set, so positions still match the names.
    if (found == functions.end()) {
      std::printf("%s: Couldn't find %s\n", notFoundPrefix, names[i].c_str());
      // Flushed at once, so the message is not held back in the buffer of the standard output.
      std::fflush(stdout);
      continue;
    }
    // The collocation was factorised once by the caller; each function needs just a solve for its
    // own coefficients, and the vector is reused between them. ReadFPLOBasisFunctions is the one
    // caller that passes a collocation, hence the fixed name in the message.
    if (collocation != nullptr) {
      if (SolveCollocation(*collocation, found->second, &coefficients) != 0)
        ThrowScriptError("Error in %s: the B-spline coefficients of %s could not be solved for",
                         kFPLOFunctions, names[i].c_str());
      // The new object is on top of the stack from here on, holding a spline that the next
      // statement fills by assignment.
      BSpline::TBSpline* spline = LuaNewInterpolatingFunction<BSpline::TBSpline>(L);
      *spline = BSpline::TBSpline(grid, collocation->knots, coefficients, collocation->degree);
    } else {
      LuaNewInterpolatingFunction<Interpolation::CubicSpline>(L)->Create(grid, found->second);
    }
    // Stores the object that either branch left on top and pops it; script positions count from 1.
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
}

int ReadFPLOBasisFunctions(lua_State* L) {
  // Counts the names and the paths once a trailing options table has been taken off; two paths
  // make it 3. The table itself stays on the stack, which does not disturb the positions 1 to 3.
  int count = lua_gettop(L);
  const char* method = "CubicSpline";
  uint32_t degree = 7;
  // The options are recognised as the last argument, so (names, path, options) ends with a count
  // of 2 and is read as one file.
  if (count > 0 && LuaTestOptionsList(L, count)) {
    LuaOptionsType options[] = {
        {"Method", "char*", &method}, {"Degree", "uint32_t", &degree}, {nullptr, nullptr, nullptr}};
    LuaCheckOptions(L, count, options);
    --count;
  }
  if (count != 2 && count != 3)
    ThrowScriptError("Error in ReadFPLOBasisFunctions: 2 or 3 arguments expected, got %d", count);
  const std::vector<std::string> names = CheckNames(L, 1);
  const std::string path = LuaCheckLString(L, 2);
  // The exact text "BSpline" selects B-splines; another method text leads to cubic splines.
  const bool bsplines = std::strcmp(method, "BSpline") == 0;

  std::vector<double> grid;
  RadialFunctionMap first;
  {
    // The block closes the file before the splines are built.
    std::ifstream file;
    OpenOrFail(file, path);
    const RadialFileProblem problem = ReadFPLOBasisFile(file, count == 3 ? 3 : 1, grid, first);
    FailOnProblem(problem, kFPLOFunctions, "", grid.size(), path);
  }
  // Comes before the factorisation and the pushes, so values and grid match in length when a
  // spline is built from them.
  RequireWholeGrid(first, names, grid.size(), kFPLOFunctions);
  BSplineCollocation collocation;
  if (bsplines) {
    // Done once for the grid, since it depends on the radii and the degree and not on a function's
    // values. The result 1 means that the grid cannot carry the degree; other non-zero results are
    // reported as a singular matrix.
    const int failed = FactoriseCollocation(grid, degree, &collocation);
    if (failed == 1)
      ThrowScriptError(
          "Error in ReadFPLOBasisFunctions: a grid of %zu radii carries no B-splines of degree %u",
          grid.size(), static_cast<unsigned>(degree));
    if (failed != 0)
      ThrowScriptError(
          "Error in ReadFPLOBasisFunctions: the B-spline collocation matrix of the grid is singular");
  }
  // A null pointer is how PushFunctions is told to build cubic splines.
  const BSplineCollocation* fit = bsplines ? &collocation : nullptr;
  PushFunctions(L, first, names, grid, fit, "LuaReadFPLOBasis");
  if (count == 3) {
    // Position 3 still holds the second path, because the table of the first file was pushed above
    // the arguments.
    const std::string path2 = LuaCheckLString(L, 3);
    // The size is kept because the next read is given the same grid and may lengthen it; the
    // comparison below decides whether the first file's functions must be checked again.
    const std::size_t radii = grid.size();
    RadialFunctionMap second;
    {
      std::ifstream file;
      OpenOrFail(file, path2);
      const RadialFileProblem problem = ReadFPLOBasisFile(file, 3, grid, second);
      FailOnProblem(problem, kFPLOFunctions, "second ", grid.size(), path2);
    }
    // The second file may have grown the grid beyond the functions of the first.
    RequireWholeGrid(second, names, grid.size(), kFPLOFunctions);
    if (grid.size() != radii) RequireWholeGrid(first, names, grid.size(), kFPLOFunctions);
    PushFunctions(L, second, names, grid, fit, "LuaReadFPLOBasis");
  }
  lua_push(L, grid);
  // The results are the table of the first file, that of the second if there is one, and the grid.
  return count == 3 ? 3 : 2;
}

int ReadFPLOBasis(lua_State* L) {
  // Takes both paths first and the names third, unlike ReadFPLOBasisFunctions, which starts with
  // the names.
  const std::string path1 = LuaCheckLString(L, 1);
  const std::string path2 = LuaCheckLString(L, 2);
  const std::vector<std::string> names = CheckNames(L, 3);
  std::vector<double> grid;
  RadialFunctionMap first, second;
  {
    // Both streams are open together, since one reader works on the pair and fills one grid and
    // two maps.
    std::ifstream file1, file2;
    OpenOrFail(file1, path1, kFPLOBasis);
    OpenOrFail(file2, path2, kFPLOBasis);
    const RadialFileProblem problem = ReadFPLOBasisFilePair(file1, file2, grid, first, second);
    // The problem carries the number of the file it arose in, which picks the word and the path
    // for the message.
    FailOnProblem(problem, kFPLOBasis, problem.file == 2 ? "second " : "first ", grid.size(),
                  problem.file == 2 ? path2 : path1);
  }
  // Guards the sizes below: an empty grid would make a matrix without columns.
  RequireFunctions(grid, kFPLOBasis, path1);
  RequireWholeGrid(first, names, grid.size(), kFPLOBasis);
  RequireWholeGrid(second, names, grid.size(), kFPLOBasis);

  // Every row holds the first component on the grid followed by the second.
  Owned<CompactMatrixType, FreeCompactMatrix> matrix;
  matrix->Ni = static_cast<uint32_t>(names.size());
  // One row for a name and two columns for a radius: 100 radii give 200 columns, with the second
  // component starting at column 100, counted from 0.
  matrix->Nj = static_cast<uint32_t>(2 * grid.size());
  // A non-zero result means that there is no storage to write to. Owned releases the matrix on
  // this throw and on the later ones.
  if (InitCompactMatrix(matrix.get()) != 0)
    ThrowScriptError("Error in Tovrin.ReadFPLOBasis: no memory for a matrix of %zu rows", names.size());
  double* data = static_cast<double*>(matrix->Data);
  std::vector<double> row;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto found = first.find(names[i]);
    // The row of a missing name is skipped, not removed: it keeps what InitCompactMatrix put
    // there, and the rows after it keep their numbers.
    if (found == first.end()) {
      std::printf("LuaReadFPLOBasis: Couldn't find %s\n", names[i].c_str());
      continue;
    }
    // Joined in a copy, so the map is left unchanged. Both halves are looked up by the same name,
    // and at() throws if the second map lacks it.
    row = found->second;
    VectorJoin(row, second.at(names[i]));
    // Rows lie one after another: with 200 columns, row 2 starts at element 400.
    std::copy(row.begin(), row.end(), data + i * matrix->Nj);
  }
  lua_push(L, matrix.get());
  lua_push(L, grid);
  return 2;
}

int ReadVoryBasisFunctions(lua_State* L) {
  // The count serves to find a trailing options table; the names and the path are taken from
  // positions 1 and 2.
  const int count = lua_gettop(L);
  // The options are accepted and change nothing yet: every function becomes a cubic spline.
  const char* method = "CubicSpline";
  uint32_t degree = 7;
  bool reduceGrid = false;
  // The table still goes through LuaCheckOptions, although its values are not used further down.
  if (count > 0 && LuaTestOptionsList(L, count)) {
    LuaOptionsType options[] = {{"Method", "char*", &method},
                                {"Degree", "uint32_t", &degree},
                                {"ReduceGrid", "bool", &reduceGrid},
                                {nullptr, nullptr, nullptr}};
    LuaCheckOptions(L, count, options);
  }
  const std::vector<std::string> names = CheckNames(L, 1);
  const std::string path = LuaCheckLString(L, 2);
  std::vector<double> grid;
  // One file fills both maps, for the two tables of functions returned.
  RadialFunctionMap first, second;
  {
    std::ifstream file;
    OpenOrFail(file, path, kVoryFunctions);
    const RadialFileProblem problem = ReadVoryBasisFile(file, grid, first, second);
    // Bad radii and values share their messages with the other readers; the problems of heads,
    // kappas and cut lines are worded here, as this format has its own.
    FailOnBadNumber(problem, kVoryFunctions, path);
    // An empty token means that the file ended where the kappa should stand. This must be tested
    // before the general case of a bad kappa, which quotes the token.
    if (problem.kind == RadialFileProblem::kBadKappa && problem.token.empty())
      ThrowScriptError("Error in %s: the file %s ends on line %zu after the name %s, before its kappa",
                       kVoryFunctions, path.c_str(), problem.line, problem.name.c_str());
    if (problem.kind == RadialFileProblem::kEndsInsideHead)
      ThrowScriptError("Error in %s: the file %s ends on line %zu inside the head of the block %s",
                       kVoryFunctions, path.c_str(), problem.line, problem.name.c_str());
    if (problem.kind == RadialFileProblem::kBadKappa)
      ThrowScriptError(
          "Error in %s: the file %s gives %s the kappa \"%s\" on line %zu; kappa must be a non-zero integer "
          "from -%ld to %ld",
          kVoryFunctions, path.c_str(), problem.name.c_str(), problem.token.c_str(), problem.line,
          kMaxVoryKappa, kMaxVoryKappa);
    if (problem.kind == RadialFileProblem::kEndsInsideTable)
      ThrowScriptError(
          "Error in %s: the file %s ends on line %zu inside a line of %s after %zu values, on a grid of %zu "
          "radii",
          kVoryFunctions, path.c_str(), problem.line, problem.name.c_str(), problem.values, grid.size());
  }
  // Nothing has been pushed up to here, so a refused file leaves no half-built results.
  RequireFunctions(grid, kVoryFunctions, path);
  RequireWholeGrid(first, names, grid.size(), kVoryFunctions);
  RequireWholeGrid(second, names, grid.size(), kVoryFunctions);
  // The null pointer asks for cubic splines. The tables are pushed in the order of the results:
  // first, second, grid.
  PushFunctions(L, first, names, grid, nullptr, "LuaReadVoryBasis");
  PushFunctions(L, second, names, grid, nullptr, "LuaReadVoryBasis");
  lua_push(L, grid);
  return 3;
}

// The entry that Lua calls. The function it wraps reports errors by throwing, so it has to run
// inside LuaCall, which also gets the name.
int LuaReadFPLOBasisFunctions(lua_State* L) {
  return LuaCall(L, kFPLOFunctions, [L] { return ReadFPLOBasisFunctions(L); });
}

int LuaReadFPLOBasis(lua_State* L) {
  return LuaCall(L, kFPLOBasis, [L] { return ReadFPLOBasis(L); });
}

int LuaReadVoryBasisFunctions(lua_State* L) {
  return LuaCall(L, kVoryFunctions, [L] { return ReadVoryBasisFunctions(L); });
}

}  // namespace

// Ended by a pair of null pointers, like the table below.
const luaL_Reg RadialBasisFiles_functions[] = {{"ReadFPLOBasisFunctions", LuaReadFPLOBasisFunctions},
                                               {"ReadVoryBasisFunctions", LuaReadVoryBasisFunctions},
                                               {nullptr, nullptr}};
// RB is a second name for ReadFPLOBasisFunctions, so a change to that function reaches both.
const luaL_Reg RadialBasisFilesTovrin_functions[] = {
    {"RB", LuaReadFPLOBasisFunctions}, {"ReadFPLOBasis", LuaReadFPLOBasis}, {nullptr, nullptr}};
