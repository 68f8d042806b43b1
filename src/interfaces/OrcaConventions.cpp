// The text and number conventions of ORCA output files.
#include "interfaces/OrcaConventions.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "angular/OrbitalNames.h"

namespace {

// Turns fragments of an output file into numbers, orbital names and conversion factors. The
// functions share no changing state and can be called in any order. A label is read from left to
// right by normalizedOrcaOrbname, which leaves the part after the shell letter to stringToLz.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// isdigit is undefined for a negative char, hence the cast.
bool IsDigit(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

bool isOrcaLineIgnored(const std::string& line) {
  bool blank = true;
  for (char c : line)
    if (!IsBlank(c)) {
      blank = false;
      break;
    }
  if (blank) return true;
  if (line[0] == '*') return true;
  static const char* const kMarkers[] = {
      "# Basis set for element", "NewGTO", "CARTESIAN COORDINATES", "MASS", "OVERLAP MATRIX",
      "MOLECULAR ORBITALS",      "---"};
  for (const char* marker : kMarkers)
    if (line.find(marker) != std::string::npos) return true;
  return false;
}

std::vector<double> stringToDoubleVec(const std::string& text) {
  std::vector<double> values;
  std::istringstream items(text);
  std::string item;
  while (items >> item) {
    char* end = nullptr;
    const double value = std::strtod(item.c_str(), &end);
    // "1.5 2 3a 4" gives 1.5 and 2: strtod stops at the a, so the item is not a whole number and
    // ends the list. Since strtod also reads "nan" and "inf", values that are not finite can be
    // returned.
    if (end == item.c_str() || *end != '\0') break;
    values.push_back(value);
  }
  return values;
}

int stringToLz(const std::string& text) {
  if (text.empty() || text == "z" || text == "z2") return 0;
  if (text == "x" || text == "xz") return 1;
  if (text == "y" || text == "yz") return -1;
  if (text == "xy") return -2;
  if (text == "x2y2") return 2;
  return std::stoi(text);
}

std::string normalizedOrcaOrbname(const std::string& label) {
  size_t pos = 0;
  while (pos < label.size() && IsBlank(label[pos])) ++pos;
  const size_t indexStart = pos;
  while (pos < label.size() && IsDigit(label[pos])) ++pos;
  // Without leading digits the substring is empty and stoi throws.
  const int index = std::stoi(label.substr(indexStart, pos - indexStart));

  const size_t elementEnd = label.find(' ', pos);
  if (elementEnd == std::string::npos) throw std::invalid_argument("ORCA label without a shell: " + label);
  const std::string element = label.substr(pos, elementEnd - pos);

  pos = elementEnd;
  while (pos < label.size() && IsBlank(label[pos])) ++pos;
  const size_t shellStart = pos;
  while (pos < label.size() && IsDigit(label[pos])) ++pos;
  const unsigned long n = std::stoul(label.substr(shellStart, pos - shellStart));
  if (pos >= label.size()) throw std::invalid_argument("ORCA label without a shell letter: " + label);
  const std::string letter(1, label[pos]);

  std::string rest = label.substr(pos + 1);
  // Trailing blanks would make "xz" miss its comparison in stringToLz and end in a throw from
  // stoi.
  const size_t blank = rest.find(' ');
  if (blank != std::string::npos) rest.erase(blank);
  return constructOrbname(index, element, static_cast<unsigned>(n), letter, stringToLz(rest));
}

double OrcaGaussianNormfactor(double exponent, unsigned l) {
  double doubleFactorial = 1;  // (2l+1)!!
  // For l = 2 the factors 3 and 5 give 15; for l = 0 the loop does not run and 1 remains.
  for (unsigned k = 3; k <= 2 * l + 1; k += 2) doubleFactorial *= k;
  return 3.5449077018110318 * std::pow(2 * exponent / M_PI, 0.75) * std::pow(4 * exponent, 0.5 * l) /
         std::sqrt(doubleFactorial);
}

double OrcaPhaseConventionFactor(const std::string& name) {
  // Finds the shell letter from the end: in "0_Fe_4f-3" the last character that is no sign or
  // digit is f, so the tail is "f-3".
  const size_t start = name.find_last_not_of("+-0123456789");
  if (start == std::string::npos) return 1;
  const std::string tail = name.substr(start);
  if (tail == "f-3" || tail == "f3") return -1;
  const double kInverseSqrt3 = 0.5773502691896258;
  if (tail == "g-4" || tail == "g-3" || tail == "g3" || tail == "g4") return -kInverseSqrt3;
  if (tail == "g-2" || tail == "g-1" || tail == "g0" || tail == "g1" || tail == "g2") return kInverseSqrt3;
  return 1;
}
