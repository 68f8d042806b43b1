// The reader of Wannier-function coefficient files and their matrix of coefficients.
#include "interfaces/WannierCoefficients.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>

#include "core/TextHelpers.h"

namespace {

// The integer at the start of text (0 without one).
int LeadingInteger(const std::string& text) {
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// The text between `open` (searched from `from`) and the next `close`; empty when either is
// missing. *end receives the position of `close`, or npos.
std::string Between(const std::string& line, const std::string& open, char close, std::size_t from,
                    std::size_t* end) {
  *end = std::string::npos;
  const std::size_t start = line.find(open, from);
  if (start == std::string::npos) return std::string();
  const std::size_t first = start + open.size();
  const std::size_t stop = line.find(close, first);
  if (stop == std::string::npos) return std::string();
  *end = stop;
  return line.substr(first, stop - first);
}

// The state carried from line to line while a file is read.
struct ReaderState {
  int function = 1;
  std::string siteName;
  int siteIndex = 0;
  std::string orbital;
  bool vectorOne = false;
  bool warned = false;
  WannierCoefficients current;
  std::set<std::string> known;  // the keys already in names
};

// "WF(n) ... site Name(i) ...": the function number, then the site after the ")" of the number.
void ReadFunctionHeader(const std::string& line, ReaderState& state,
                        std::vector<WannierCoefficients>& functions) {
  std::size_t close = std::string::npos;
  const int number = LeadingInteger(Between(line, "WF(", ')', 0, &close));
  if (number != state.function) {
    functions.push_back(std::move(state.current));
    state.current.clear();
  }
  state.function = number;
  const std::size_t after = close == std::string::npos ? line.size() : close + 1;
  std::size_t open = std::string::npos;
  state.siteName = cutBorderSpaces(Between(line, "site ", '(', after, &open));
  std::size_t unused = std::string::npos;
  state.siteIndex = open == std::string::npos ? 0 : LeadingInteger(Between(line, "(", ')', open, &unused));
}

void ReadVectorHeader(const std::string& line, ReaderState& state) {
  state.vectorOne = LeadingInteger(line) == 1;
  if (state.vectorOne || state.warned) return;
  state.warned = true;
  std::printf(
      "Warning in getWF_coefficients_Filecontent: It seems like you are reading a coefficient file for a "
      "crystal. Any overlap with atoms other than the first will NOT be read in.\n");
  std::fflush(stdout);
}

void ReadCoefficient(const std::string& line, ReaderState& state, std::vector<std::string>& names) {
  const std::size_t colon = line.find(':');
  const int m = LeadingInteger(line.substr(0, colon));
  const double coefficient = std::strtod(line.c_str() + colon + 1, nullptr);
  const std::string key =
      std::to_string(state.siteIndex) + "_" + state.siteName + "_" + state.orbital + std::to_string(m);
  if (state.known.insert(key).second) names.push_back(key);
  state.current.emplace(key, coefficient);
}

// What a line of the file is, in the order the reader tells them apart: a function header
// ("WF("), a vector header ("vec="), an orbital line (2 to 10 characters), a coefficient line
// (with a ":"), or none of these (a trailer, say).
enum class LineKind { kNone, kFunction, kVector, kOrbital, kCoefficient };
LineKind KindOf(const std::string& line) {
  if (line.find("WF(") != std::string::npos) return LineKind::kFunction;
  if (line.find("vec=") != std::string::npos) return LineKind::kVector;
  if (line.size() >= 2 && line.size() <= 10) return LineKind::kOrbital;
  if (line.find(':') != std::string::npos) return LineKind::kCoefficient;
  return LineKind::kNone;
}

// Whether the line holds a coefficient whole: a ":" followed by a number.
bool HoldsCoefficient(const std::string& line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  const char* after = line.c_str() + colon + 1;
  char* end = nullptr;
  std::strtod(after, &end);
  return end != after;
}

}  // namespace

std::vector<WannierCoefficients> getWF_coefficients_Filecontent(const std::string& path,
                                                                std::vector<std::string>& names,
                                                                std::size_t* cutLine) {
  if (cutLine != nullptr) *cutLine = 0;
  std::vector<WannierCoefficients> functions;
  std::ifstream file(path);
  if (!file) {
    std::printf("Error in getWF_coefficients_Filecontent: Could not open file with path %s.\n", path.c_str());
    std::fflush(stdout);
    return functions;
  }
  ReaderState state;
  state.known.insert(names.begin(), names.end());
  std::string raw;
  std::size_t number = 0, lastLine = 0;
  bool endsRecord = true;  // whether the last line of a kind can end the file
  while (std::getline(file, raw)) {
    ++number;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    const std::string line = cutBorderSpaces(raw);
    const LineKind kind = KindOf(line);
    // A header, an orbital line and a coefficient without its number each lead to a coefficient;
    // lines of no kind do not change what the file ended in.
    if (kind != LineKind::kNone) {
      lastLine = number;
      endsRecord = kind != LineKind::kFunction && kind != LineKind::kVector && HoldsCoefficient(line);
    }
    if (kind == LineKind::kFunction)
      ReadFunctionHeader(line, state, functions);
    else if (kind == LineKind::kVector)
      ReadVectorHeader(line, state);
    else if (kind == LineKind::kOrbital && state.vectorOne)
      state.orbital = line;
    else if (kind == LineKind::kCoefficient && state.vectorOne)
      ReadCoefficient(line, state, names);
  }
  functions.push_back(std::move(state.current));
  std::stable_sort(names.begin(), names.end(), atomicStateSorternlz);
  if (cutLine != nullptr && lastLine > 0 && !endsRecord) *cutLine = lastLine;
  return functions;
}

int AtomicToWannierMatrix(const std::string& path, std::vector<std::string>& names, CompactMatrixType* matrix,
                          std::size_t* cutLine) {
  const std::vector<WannierCoefficients> functions = getWF_coefficients_Filecontent(path, names, cutLine);
  matrix->Ni = static_cast<uint32_t>(functions.size());
  matrix->Nj = static_cast<uint32_t>(names.size());
  matrix->IsComplex = 0;
  if (InitCompactMatrix(matrix) != 0) {
    FreeCompactMatrix(matrix);
    return 1;
  }
  double* data = static_cast<double*>(matrix->Data);
  for (std::size_t i = 0; i < functions.size(); ++i)
    for (std::size_t j = 0; j < names.size(); ++j) {
      const auto found = functions[i].find(names[j]);
      if (found != functions[i].end()) data[i * names.size() + j] = found->second;
    }
  return 0;
}
