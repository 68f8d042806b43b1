// Readers of radial basis-function files: FPLO tables (one radial component per file) and Vory
// blocks (two components per function), the common radial grid they share, and the B-spline
// collocation that turns sampled functions into interpolating B-splines.
//
// Both files are read as tokens separated by white space. A number is converted from the
// leading numeric part of its token; a token without one gives 0.
//
// The grid of one call is shared by every function read in that call: a radius is appended
// whenever the function being read holds exactly as many values as the grid has radii before
// its new value is added. The first function therefore defines the grid, and a longer one
// extends it; the radii of other functions are not compared with it.
#pragma once

#include <cstddef>
#include <istream>
#include <map>
#include <string>
#include <vector>

// Functions by name, each a list of values on the common grid.
using RadialFunctionMap = std::map<std::string, std::vector<double>>;

// The name of the next FPLO function: the token after the three that follow "function", with
// the next token appended when form is 3, and the last character removed. "empty" when the
// stream ends before a "function" token or before the name; *cut, when given, tells the second
// (the file ends inside the head of a function).
std::string GetOrbitalName(std::istream& stream, int form, bool* cut = nullptr);

// The values of one FPLO table (radius, value pairs up to the token "#" where a radius would
// stand), growing grid by the grid rule; then skips every token up to and including the next
// "<start" (or to the end). *complete, when given, tells whether the table ended at its "#"
// rather than at the end of the stream; a pair cut short by the end is not kept. *unended, when
// given, tells whether text followed the "#" that no "<start" ended: the file ends between the
// table and the function that text leads to.
std::vector<double> ReadBasisfunction(std::istream& stream, std::vector<double>& grid,
                                      bool* complete = nullptr, bool* unended = nullptr);

// The largest |kappa| a Vory block may give: kappa lists are kept as signed 16-bit values.
constexpr long kMaxVoryKappa = 32767;

struct RadialFileProblem;

// The head of one Vory block: the name, kappa (from its leading digits) and six unused tokens.
// Returns the key, the name followed by 2|kappa| - 1 and "/2", and makes sure both maps hold an
// entry (empty when new) under it. A name made of the letters s, p, d, f, g and h only is
// used after a warning. A kappa token without leading digits, or whose integer is 0 or beyond
// +-kMaxVoryKappa, ends the head there: the result is empty, the maps are left alone, and
// *problem, when given, tells kBadKappa with the name, the token and its line (an empty token
// when the stream ends after the name). A stream that ends among the six unused tokens gives
// kEndsInsideHead the same way. At the end of the stream (no name) the result is empty as well,
// with no problem.
std::string InitVoryBasisfunction(std::istream& stream, RadialFunctionMap& first, RadialFunctionMap& second,
                                  RadialFileProblem* problem = nullptr);

// Appends the triples of one Vory block: the radius to grid by the grid rule (the first
// component's count decides), the second and third numbers to first and second. A triple starts
// only with a token made of the characters "0123456789E+-."; at the first other token the
// stream returns to the position after the last complete triple, so that the token is read again
// as the next name. At the end of the stream it is left at its end; *complete, when given, is
// false when the end came inside a triple (that triple is not kept).
void ReadVoryBasisfunction(std::istream& stream, std::vector<double>& grid, std::vector<double>& first,
                           std::vector<double>& second, bool* complete = nullptr);

// Appends the elements of b to a.
void VectorJoin(std::vector<double>& a, const std::vector<double>& b);

// What a reading loop over a whole file found amiss; kind is kFileOk when nothing.
// A file cut short: kEndsInsideTable inside a table (an FPLO table before its "#", a Vory triple),
// kEndsInsideHead inside the head of a function (FPLO: after a "<start" or inside "function ..."
// before the name; Vory: among the tokens after the name), kEndsAfterTable after the "#" of an
// FPLO table, inside the text that leads to the next "<start". These carry the line where the
// file ends.
// kBadRadius: a radius the file adds to the grid is not finite or not above the one before it,
// so that no spline passes through the values there. kBadValue: a value is not finite.
// kBadKappa: a Vory block whose kappa is not a non-zero integer of at most kMaxVoryKappa.
struct RadialFileProblem {
  enum Kind {
    kFileOk,
    kNoFunction,
    kEndsInsideTable,
    kEndsInsideHead,
    kEndsAfterTable,
    kBadRadius,
    kBadValue,
    kBadKappa
  };
  Kind kind = kFileOk;
  // The function whose table the file ends in or after, or that holds the fault; for an FPLO file
  // that ends inside the head of a function, the function before it (empty for the first).
  std::string name;
  std::size_t values = 0;  // the values read of that function; the 0-based index of the fault
  int file = 1;            // of two files read in step, the one at fault (1 or 2)
  double number = 0;       // the radius or value at fault
  double previous = 0;     // the radius before a bad one (index > 0)
  std::string token;       // the kappa token at fault, as written
  std::size_t line = 0;    // its line, or where the file ends (from 1); 0 when the stream cannot tell
};

// The first problem of a table just read: a radius grid[i], i >= from, that is not finite or
// not above grid[i - 1], else a value that is not finite; kFileOk when there is none.
RadialFileProblem CheckRadialTable(const std::string& name, const std::vector<double>& grid, std::size_t from,
                                   const std::vector<double>& values, int file = 1);

// Reads every function of an FPLO file into functions (a later function of one name replaces
// the earlier), growing grid. Reading stops at the end of the stream, blank space included, after
// a table's "#" or a "<start". A stream without a function gives kNoFunction (an empty file too);
// a file cut short gives kEndsInsideTable (with what was read of the table), kEndsInsideHead or
// kEndsAfterTable; a table that CheckRadialTable refuses ends the reading with its problem.
RadialFileProblem ReadFPLOBasisFile(std::istream& stream, int form, std::vector<double>& grid,
                                    RadialFunctionMap& functions);

// Reads two FPLO files in step, function by function, with the two-token names: the tables of
// one function go into first and second under the name found in the first file (the second
// file's name is not used). Reading ends with the first file, or with the first problem: a file
// cut short (either, as in ReadFPLOBasisFile) or a table that CheckRadialTable refuses.
RadialFileProblem ReadFPLOBasisFilePair(std::istream& firstFile, std::istream& secondFile,
                                        std::vector<double>& grid, RadialFunctionMap& first,
                                        RadialFunctionMap& second);

// Prints the Z and A lines of a Vory file's head and reads all its blocks into first and
// second (triples of a repeated key are appended), growing grid; a block whose triples
// CheckRadialTable refuses (either component) ends the reading with its problem.
RadialFileProblem ReadVoryBasisFile(std::istream& stream, std::vector<double>& grid, RadialFunctionMap& first,
                                    RadialFunctionMap& second);

// The first of the names that the map holds with fewer values than the grid has radii, or null.
const std::string* ShortRadialFunction(const RadialFunctionMap& functions,
                                       const std::vector<std::string>& names, std::size_t radii);

// The interpolating B-splines of one grid: the knot vector of GenerateGrid and the collocation
// matrix B_j(r_i), factorised once by LU so that each function costs one solve.
struct BSplineCollocation {
  unsigned degree = 0;
  std::vector<double> knots;
  std::vector<double> factors;  // the LU factors, N x N by columns
  std::vector<int> pivots;
};

// Builds the knots and factorises the collocation matrix of the grid. Returns 0; 1 when the
// grid does not carry B-splines of this degree (degree 0, fewer than degree + 1 radii: the
// knot rule's message is printed); 2 after "Error LuaReadFPLOBasisFunctions: dgetrf info = %d"
// when the matrix is singular.
int FactoriseCollocation(const std::vector<double>& grid, unsigned degree, BSplineCollocation* collocation);

// The B-spline coefficients c with M c = y, y the first N values. Returns 0, or 1 after
// "Error LuaReadFPLOBasisFunctions: dgetrs info = %d" when the solve fails (and 1 silently for
// fewer values than radii or an unfactorised collocation).
int SolveCollocation(const BSplineCollocation& collocation, const std::vector<double>& values,
                     std::vector<double>* coefficients);
