// State energies from FPLO output: the value that follows a state's name after the token
// "ENERGIES".
#pragma once

#include <cstddef>
#include <string>
#include <utility>

// The two tokens a state name is sought as: its first two characters, then the next ones up to
// three (characters after the fifth are ignored), so 3d5/2 is sought as 3d followed by 5/2.
// Throws std::out_of_range for a name of fewer than two characters.
std::pair<std::string, std::string> SplitFPLOStateName(const std::string& name);

// Where a file of energies ends before the energy of a state could be read whole: before its token
// "ENERGIES", or inside the record of the state (after its first part, or after its name but
// before the energy).
struct FPLOEnergiesCut {
  enum Kind { kWhole, kBeforeMarker, kInsideRecord };
  Kind kind = kWhole;
  std::size_t line = 0;  // the line where the file ends (from 1)
};

// The energy of the state whose name was split into first and second: the token after the first
// pair of tokens equal to them that follows the token "ENERGIES", converted from its leading
// numeric part (0 without one), in the unit of the file. A quiet NaN after "Error: could not
// open %s" when the file does not open, or after "Error while parsing FPLO: could not find %s%s"
// when there is no such pair. With cut given, a file cut short as FPLOEnergiesCut tells is
// reported there instead (a quiet NaN, nothing printed); it is left kWhole otherwise.
double ParseFPLOEnergies(const std::string& path, const std::string& first, const std::string& second,
                         FPLOEnergiesCut* cut = nullptr);
