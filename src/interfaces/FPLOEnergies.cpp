// State energies read by name from FPLO output files.
#include "interfaces/FPLOEnergies.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <stdexcept>

#include "core/TextHelpers.h"

std::pair<std::string, std::string> SplitFPLOStateName(const std::string& name) {
  if (name.size() < 2)
    throw std::out_of_range("the state name \"" + name +
                            "\" has fewer than two characters and cannot be split into shell and j");
  return {name.substr(0, 2), name.substr(2, 3)};
}

double ParseFPLOEnergies(const std::string& path, const std::string& first, const std::string& second,
                         FPLOEnergiesCut* cut) {
  const double notFound = std::numeric_limits<double>::quiet_NaN();
  std::ifstream file(path);
  if (!file) {
    std::printf("Error: could not open %s\n", path.c_str());
    std::fflush(stdout);
    return notFound;
  }
  // What the end of the file interrupted, if it came before the energy was read.
  FPLOEnergiesCut::Kind interrupted = FPLOEnergiesCut::kBeforeMarker;
  std::string token;
  while (file >> token)
    if (token == "ENERGIES") {
      interrupted = FPLOEnergiesCut::kWhole;
      break;
    }
  // A token after `first` that is not `second` is examined again as a possible `first`, so a
  // repeated first part (3d 3d 5/2) is still found.
  bool examine = false;
  while (file) {
    if (!examine && !(file >> token)) break;
    examine = false;
    if (token != first) continue;
    // A name of two characters has an empty second part, which no token completes.
    if (!(file >> token)) {
      if (!second.empty()) interrupted = FPLOEnergiesCut::kInsideRecord;
      break;
    }
    if (token != second) {
      examine = true;
      continue;
    }
    std::string value;
    if (!(file >> value)) {
      interrupted = FPLOEnergiesCut::kInsideRecord;
      break;
    }
    return std::strtod(value.c_str(), nullptr);
  }
  if (cut != nullptr && interrupted != FPLOEnergiesCut::kWhole) {
    cut->kind = interrupted;
    cut->line = LastContentLine(file);
    return notFound;
  }
  std::printf("Error while parsing FPLO: could not find %s%s\n", first.c_str(), second.c_str());
  return notFound;
}
