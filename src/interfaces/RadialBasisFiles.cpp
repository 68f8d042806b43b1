// Readers of FPLO and Vory radial basis-function files and the B-spline collocation of their grid.
#include "interfaces/RadialBasisFiles.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "core/Failure.h"
#include "core/Lapack.h"
#include "core/TextHelpers.h"
#include "radial/BSpline.h"

namespace {

// The leading numeric part of the token as a double; 0 when it has none.
double TokenValue(const std::string& token) {
  return std::strtod(token.c_str(), nullptr);
}

// The grid rule: the value extends the grid when the function held as many values as the grid
// has radii before it.
void AppendOnGrid(double radius, double value, std::vector<double>& grid, std::vector<double>& values) {
  if (values.size() == grid.size()) grid.push_back(radius);
  values.push_back(value);
}

// True when nothing but blank space is left in the stream (or it has failed).
bool AtEnd(std::istream& stream) {
  if (stream.fail()) return true;
  stream >> std::ws;
  return stream.eof() || stream.fail();
}

// Only these characters may make up the radius that opens a Vory triple; a lower-case exponent
// letter is not among them.
bool IsVoryNumber(const std::string& token) {
  return token.find_first_not_of("0123456789E+-.") == std::string::npos;
}

bool IsLettersOnly(const std::string& name) {
  return !name.empty() && name.find_first_not_of("spdfgh") == std::string::npos;
}

// A problem of the given kind at the place `values` of the function's table.
RadialFileProblem Problem(RadialFileProblem::Kind kind, std::string name, std::size_t values, int file,
                          double number = 0, double previous = 0) {
  RadialFileProblem problem;
  problem.kind = kind;
  problem.name = std::move(name);
  problem.values = values;
  problem.file = file;
  problem.number = number;
  problem.previous = previous;
  return problem;
}

// A file cut short, of the given kind, with the line where it ends.
RadialFileProblem EndsInside(RadialFileProblem::Kind kind, std::istream& stream, std::string name,
                             std::size_t values, int file = 1) {
  RadialFileProblem problem = Problem(kind, std::move(name), values, file);
  problem.line = LastContentLine(stream);
  return problem;
}

// The kappa of a Vory block from the leading digits of its token: a non-zero integer whose
// modulus fits the signed 16 bits in which kappa lists are kept (2 |kappa| - 1 then fits too).
bool ReadKappa(const std::string& token, long* kappa) {
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(token.c_str(), &end, 10);
  if (end == token.c_str() || errno == ERANGE || value == 0 || value < -kMaxVoryKappa ||
      value > kMaxVoryKappa)
    return false;
  *kappa = value;
  return true;
}

// The line (from 1) of the stream position at, counted from the start of the stream; 0 when the
// stream cannot tell its positions. The stream is left at its end.
std::size_t LineOf(std::istream& stream, std::streampos at) {
  if (at == std::streampos(-1)) return 0;
  stream.clear();
  stream.seekg(0);
  std::size_t line = 1;
  for (std::streamoff k = 0; k < static_cast<std::streamoff>(at); ++k) {
    const int c = stream.get();
    if (c == std::char_traits<char>::eof()) return 0;
    if (c == '\n') ++line;
  }
  stream.seekg(0, std::ios::end);
  return line;
}

}  // namespace

RadialFileProblem CheckRadialTable(const std::string& name, const std::vector<double>& grid, std::size_t from,
                                   const std::vector<double>& values, int file) {
  for (std::size_t i = from; i < grid.size(); ++i) {
    const double before = i > 0 ? grid[i - 1] : 0;
    // Written as a negation so that a NaN radius fails it as well.
    if (!std::isfinite(grid[i]) || (i > 0 && !(grid[i] > before)))
      return Problem(RadialFileProblem::kBadRadius, name, i, file, grid[i], before);
  }
  for (std::size_t i = 0; i < values.size(); ++i)
    if (!std::isfinite(values[i])) return Problem(RadialFileProblem::kBadValue, name, i, file, values[i]);
  return RadialFileProblem();
}

std::string GetOrbitalName(std::istream& stream, int form, bool* cut) {
  if (cut != nullptr) *cut = false;
  std::string token;
  while (stream >> token)
    if (token == "function") break;
  if (!stream) return "empty";
  for (int k = 0; k < 3; ++k) stream >> token;
  std::string name;
  if (!(stream >> name)) {
    if (cut != nullptr) *cut = true;
    return "empty";
  }
  if (form == 3 && stream >> token) name += token;
  if (!name.empty()) name.pop_back();
  return name;
}

std::vector<double> ReadBasisfunction(std::istream& stream, std::vector<double>& grid, bool* complete,
                                      bool* unended) {
  std::vector<double> values;
  std::string radius, value;
  bool closed = false;
  while (stream >> radius) {
    if (radius == "#") {
      closed = true;
      break;
    }
    if (!(stream >> value)) break;
    AppendOnGrid(TokenValue(radius), TokenValue(value), grid, values);
  }
  if (complete != nullptr) *complete = closed;
  bool skipped = false, started = false;
  if (closed) {
    std::string token;
    while (!started && stream >> token) {
      started = token == "<start";
      skipped = true;
    }
  }
  if (unended != nullptr) *unended = skipped && !started;
  return values;
}

std::string InitVoryBasisfunction(std::istream& stream, RadialFunctionMap& first, RadialFunctionMap& second,
                                  RadialFileProblem* problem) {
  std::string name, kappaToken, unused;
  if (!(stream >> name)) return std::string();  // the end of the file: no block
  stream >> std::ws;
  const std::streampos kappaAt = stream.tellg();
  stream >> kappaToken;
  long kappa = 0;
  if (!ReadKappa(kappaToken, &kappa)) {
    if (problem != nullptr) {
      *problem = Problem(RadialFileProblem::kBadKappa, name, 0, 1);
      problem->token = kappaToken;
      problem->line = kappaToken.empty() ? LastContentLine(stream) : LineOf(stream, kappaAt);
    }
    return std::string();
  }
  for (int k = 0; k < 6; ++k) {
    if (stream >> unused) continue;
    if (problem != nullptr) *problem = EndsInside(RadialFileProblem::kEndsInsideHead, stream, name, 0);
    return std::string();
  }
  if (IsLettersOnly(name)) {
    std::printf(
        "Warning: InitVoryBasisfunction: orbital name \"%s\" is strange. This could lead to errors.\n",
        name.c_str());
    std::fflush(stdout);
  }
  const long twiceJ = 2 * std::labs(kappa) - 1;
  std::string key = name + std::to_string(twiceJ) + "/2";
  first.emplace(key, std::vector<double>());
  second.emplace(key, std::vector<double>());
  return key;
}

void ReadVoryBasisfunction(std::istream& stream, std::vector<double>& grid, std::vector<double>& first,
                           std::vector<double>& second, bool* complete) {
  if (complete != nullptr) *complete = true;
  std::streampos after = stream.tellg();
  std::string radius, large, small;
  while (stream >> radius) {
    if (!IsVoryNumber(radius)) {
      stream.clear();
      stream.seekg(after);
      return;
    }
    if (!(stream >> large >> small)) {
      if (complete != nullptr) *complete = false;
      return;
    }
    AppendOnGrid(TokenValue(radius), TokenValue(large), grid, first);
    second.push_back(TokenValue(small));
    after = stream.tellg();
  }
}

void VectorJoin(std::vector<double>& a, const std::vector<double>& b) {
  a.insert(a.end(), b.begin(), b.end());
}

namespace {

// The next function of an FPLO file, read from where the stream stands (the start, or just after
// a "<start"): its name and table in *name and *values, grown on grid and checked; an empty name
// with kFileOk at the end of the file (blank space only, nothing after the last "<start").
// previous names the function read before (empty for the first), for a file that ends in the head
// of the next one; a file whose first function is missing gives kNoFunction.
RadialFileProblem NextFunction(std::istream& stream, int form, const std::string& previous,
                               std::vector<double>& grid, std::string* name, std::vector<double>* values,
                               int file) {
  name->clear();
  values->clear();
  const bool firstFunction = previous.empty();
  if (!firstFunction && AtEnd(stream)) return RadialFileProblem();
  bool cut = false;
  std::string found = GetOrbitalName(stream, form, &cut);
  if (found == "empty") {
    if (firstFunction && !cut) {
      RadialFileProblem problem;
      problem.kind = RadialFileProblem::kNoFunction;
      problem.file = file;
      return problem;
    }
    return EndsInside(RadialFileProblem::kEndsInsideHead, stream, previous, 0, file);
  }
  bool complete = false, unended = false;
  const std::size_t radii = grid.size();
  *values = ReadBasisfunction(stream, grid, &complete, &unended);
  if (!complete) return EndsInside(RadialFileProblem::kEndsInsideTable, stream, found, values->size(), file);
  RadialFileProblem problem = CheckRadialTable(found, grid, radii, *values, file);
  if (problem.kind != RadialFileProblem::kFileOk) return problem;
  if (unended) return EndsInside(RadialFileProblem::kEndsAfterTable, stream, found, values->size(), file);
  *name = std::move(found);
  return problem;
}

}  // namespace

RadialFileProblem ReadFPLOBasisFile(std::istream& stream, int form, std::vector<double>& grid,
                                    RadialFunctionMap& functions) {
  std::string name, previous;
  std::vector<double> values;
  for (;;) {
    RadialFileProblem problem = NextFunction(stream, form, previous, grid, &name, &values, 1);
    if (problem.kind != RadialFileProblem::kFileOk || name.empty()) return problem;
    functions[name] = std::move(values);
    previous = std::move(name);
  }
}

RadialFileProblem ReadFPLOBasisFilePair(std::istream& firstFile, std::istream& secondFile,
                                        std::vector<double>& grid, RadialFunctionMap& first,
                                        RadialFunctionMap& second) {
  std::string name, unused, previous;
  std::vector<double> one, two;
  for (;;) {
    RadialFileProblem problem = NextFunction(firstFile, 3, previous, grid, &name, &one, 1);
    // A first file without any function reads as no functions; the caller refuses that.
    if (problem.kind == RadialFileProblem::kNoFunction) return RadialFileProblem();
    if (problem.kind != RadialFileProblem::kFileOk || name.empty()) return problem;
    problem = NextFunction(secondFile, 3, previous, grid, &unused, &two, 2);
    // A second file that ends where the first goes on lacks this function's table.
    if (problem.kind == RadialFileProblem::kFileOk && unused.empty())
      return EndsInside(RadialFileProblem::kEndsAfterTable, secondFile, previous, 0, 2);
    if (problem.kind != RadialFileProblem::kFileOk) {
      // The second file's names are not used: its tables are those of the first file's functions.
      if (problem.kind != RadialFileProblem::kEndsInsideHead &&
          problem.kind != RadialFileProblem::kNoFunction)
        problem.name = name;
      return problem;
    }
    first[name] = std::move(one);
    second[name] = std::move(two);
    previous = std::move(name);
  }
}

RadialFileProblem ReadVoryBasisFile(std::istream& stream, std::vector<double>& grid, RadialFunctionMap& first,
                                    RadialFunctionMap& second) {
  std::string token;
  stream >> token;
  std::printf("Reading Vory's functions\nZ = %s\n", token.c_str());
  token.clear();
  stream >> token;
  std::printf("A = %s\n", token.c_str());
  std::fflush(stdout);
  stream >> token;
  while (stream) {
    RadialFileProblem head;
    const std::string key = InitVoryBasisfunction(stream, first, second, &head);
    if (head.kind != RadialFileProblem::kFileOk) return head;
    if (key.empty()) break;
    std::vector<double>& large = first[key];
    std::vector<double>& small = second[key];
    bool complete = true;
    const std::size_t radii = grid.size();
    ReadVoryBasisfunction(stream, grid, large, small, &complete);
    if (!complete) return EndsInside(RadialFileProblem::kEndsInsideTable, stream, key, large.size());
    RadialFileProblem problem = CheckRadialTable(key, grid, radii, large);
    if (problem.kind == RadialFileProblem::kFileOk) problem = CheckRadialTable(key, grid, grid.size(), small);
    if (problem.kind != RadialFileProblem::kFileOk) return problem;
  }
  return RadialFileProblem();
}

const std::string* ShortRadialFunction(const RadialFunctionMap& functions,
                                       const std::vector<std::string>& names, std::size_t radii) {
  for (const std::string& name : names) {
    const auto found = functions.find(name);
    if (found != functions.end() && found->second.size() < radii) return &found->first;
  }
  return nullptr;
}

int FactoriseCollocation(const std::vector<double>& grid, unsigned degree, BSplineCollocation* collocation) {
  collocation->degree = degree;
  collocation->knots.clear();
  collocation->factors.clear();
  collocation->pivots.clear();
  const std::size_t N = grid.size();
  BSpline::GenerateGrid(grid, collocation->knots, degree);
  if (N == 0 || N > static_cast<std::size_t>(INT_MAX) || collocation->knots.size() != N + degree + 1) {
    collocation->knots.clear();
    return 1;
  }
  BSpline::GetKnotMatrix(collocation->knots, degree, grid, collocation->factors);
  if (collocation->factors.size() != N * N) return 1;
  collocation->pivots.assign(N, 0);
  const int n = static_cast<int>(N);
  int info = 0;
  dgetrf_(&n, &n, collocation->factors.data(), &n, collocation->pivots.data(), &info);
  if (info != 0) {
    collocation->pivots.clear();
    return Failure(2, "Error LuaReadFPLOBasisFunctions: dgetrf info = %d\n", info);
  }
  return 0;
}

int SolveCollocation(const BSplineCollocation& collocation, const std::vector<double>& values,
                     std::vector<double>* coefficients) {
  const std::size_t N = collocation.pivots.size();
  if (N == 0 || collocation.factors.size() != N * N || values.size() < N) return 1;
  coefficients->assign(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(N));
  const int n = static_cast<int>(N), rhs = 1;
  int info = 0;
  dgetrs_("N", &n, &rhs, collocation.factors.data(), &n, collocation.pivots.data(), coefficients->data(), &n,
          &info, 1);
  if (info != 0) return Failure(1, "Error LuaReadFPLOBasisFunctions: dgetrs info = %d\n", info);
  return 0;
}
