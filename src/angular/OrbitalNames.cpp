// Readers, writers and list conversions of shell and orbital names.
#include "angular/OrbitalNames.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "core/Failure.h"

namespace {

// The shell letters in the order of l.
const char kShellLetters[] = "spdfghijklmno";

// The largest numerator of j that a name can carry: j = l + 1/2 of the last letter, l = 12.
const int kLargestNumerator = 25;

// Called first by readers that go on to use name.back() or hand out a scan position, since back()
// on an empty string is undefined.
void RefuseEmpty(const std::string& name) {
  if (name.empty()) throw std::out_of_range("an empty text is no orbital name");
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

bool IsDigit(char c) {
  // The cast matters because isdigit is undefined for negative char values other than EOF.
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Uses the quiet reader so that testing a name prints no message. A name with zero states, such as
// 0a, counts as not convertible.
bool CanConvert(const std::string& name) {
  return isRelOrbital(name) || QuietMultiplicity(name, true) > 0;
}

}  // namespace

// ---- Readers ----------------------------------------------------------------------------

int artificialOrbitalMultiplicity(const std::string& name) {
  RefuseEmpty(name);
  if (name.back() != 'a') return -1;
  const size_t underscore = name.rfind('_');
  const size_t start = underscore == std::string::npos ? 0 : underscore + 1;
  // strtol reads the digits after the last underscore and stops at the closing a, so Lval1_10a
  // gives 10. Without digits there the result is 0, not -1.
  return static_cast<int>(std::strtol(name.c_str() + start, nullptr, 10));
}

int nonRelAngularMomentumZNumbersWithSpin(const std::string& name) {
  // Returns -1 where other readers throw, because kappa passes on the remainder of a name, which
  // is empty for a bare 3/2.
  if (name.empty()) return -1;
  const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(name.back())));
  // strchr also matches the terminator of the table, so a null character has to be excluded
  // beforehand.
  const char* at = letter == '\0' ? nullptr : std::strchr(kShellLetters, letter);
  if (at == nullptr) return -1;
  // The position in the letter table is l, giving 2(2l+1) states: 3d has l = 2 and so 10.
  return 2 * (2 * static_cast<int>(at - kShellLetters) + 1);
}

// Scans backwards from the end: blanks, the denominator 2, an optional slash, then the numerator.
// For 2d5/2 it returns 6 and sets position to 2, the start of the numerator and so the length of
// the prefix 2d. On failure position is merely where the scan stopped.
int relAngularMomentumZNumbers(const std::string& name, int* position) {
  RefuseEmpty(name);
  int p = static_cast<int>(name.size()) - 1;
  while (p >= 0 && IsBlank(name[p])) --p;
  *position = p;
  if (p < 0 || name[p] != '2') return -1;
  --p;
  while (p >= 0 && (IsBlank(name[p]) || name[p] == '/')) --p;
  *position = p;
  if (p < 0 || !IsDigit(name[p])) return -1;
  // The whole numerator: one digit, or two from 11 on (j = 11/2 belongs to an h shell).
  int numerator = name[p] - '0';
  if (p > 0 && IsDigit(name[p - 1])) {
    --p;
    *position = p;
    numerator += 10 * (name[p] - '0');
    // Two digits must form at least 11, so 03 is refused, and a third digit in front is refused as
    // well.
    if (numerator < 11 || (p > 0 && IsDigit(name[p - 1]))) return -1;
  }
  // j is half-integer, so an even numerator cannot be one. The number of states 2j+1 is the
  // numerator plus one, as in 11/2 giving 12.
  if (numerator % 2 == 0 || numerator > kLargestNumerator) return -1;
  return numerator + 1;
}

int relAngularMomentumZNumbers(const std::string& name) {
  int position = 0;
  return relAngularMomentumZNumbers(name, &position);
}

bool isRelOrbital(const std::string& name) {
  return relAngularMomentumZNumbers(name) > 0;
}

// Meant for names that isRelOrbital accepts, which callers here test first. For any other name the
// scan stops early and the cut is arbitrary: 2p would become 2. The lower bound of 0 covers a scan
// that ran off the front.
std::string cutRelPart(const std::string& name) {
  int position = 0;
  relAngularMomentumZNumbers(name, &position);
  return name.substr(0, static_cast<size_t>(std::max(position, 0)));
}

int kappa(const std::string& name) {
  int position = 0;
  const int a = relAngularMomentumZNumbers(name, &position);
  if (a < 0)
    return Failure(
        0,
        "\nWarning: Key \"%s\" could not be interpreted as a relativistic orbital, kappa is set to "
        "0.\n",
        name.c_str());
  const std::string rest = name.substr(0, static_cast<size_t>(position));
  const int c = nonRelAngularMomentumZNumbersWithSpin(rest);
  if (c < 0)
    return Failure(0,
                   "\nWarning: Remainder of key \"%s\" could not be interpreted as a non-relativistic "
                   "orbital, kappa is set to 0.\n",
                   rest.c_str());
  // Here a is 2j+1 and c/2 is 2l+1, so a is larger exactly when j lies above l. For d5/2, 6 > 5
  // gives -3; for d3/2, 4 < 5 gives 2. As a is at least 2, a readable name never yields 0.
  return a > c / 2 ? -(a / 2) : a / 2;
}

std::vector<int> kappas(const std::vector<std::string>& names) {
  std::vector<int> result;
  result.reserve(names.size());
  for (const std::string& name : names) result.push_back(kappa(name));
  return result;
}

// Equal |kappa| means equal j, so this orders by j and puts the negative kappa, the lower l,
// first: s1/2 (-1), p1/2 (1), p3/2 (-2), d3/2 (2).
bool sorterByKappa(std::string a, std::string b) {
  const int ka = kappa(a), kb = kappa(b);
  if (std::abs(ka) != std::abs(kb)) return std::abs(ka) < std::abs(kb);
  return ka < kb;
}

// The last character decides which reader applies, so the three do not compete. withSpin only
// halves the count of a letter shell; artificial and j shells keep their number either way.
int QuietMultiplicity(const std::string& name, bool withSpin) {
  const int artificial = artificialOrbitalMultiplicity(name);
  if (artificial >= 0) return artificial;
  const int shell = nonRelAngularMomentumZNumbersWithSpin(name);
  if (shell >= 0) return withSpin ? shell : shell / 2;
  return relAngularMomentumZNumbers(name);
}

int orbToMultiplicity(const std::string& name, bool withSpin) {
  const int m = QuietMultiplicity(name, withSpin);
  if (m >= 0) return m;
  return Failure(-1,
                 "\nCould not interpret orbital \"%s\" as either relativistic or non-relativistic atomic "
                 "orbital, returning %d\n",
                 name.c_str(), -1);
}

int orbToMultiplicity(const std::string& name) {
  return orbToMultiplicity(name, true);
}

int NumberOfFermionicStates(const std::vector<std::string>& names) {
  int total = 0;
  for (const std::string& name : names) {
    const int m = orbToMultiplicity(name, true);
    // Zero is refused along with -1, so one shell without states makes the whole count fail.
    if (m <= 0)
      return Failure(-1,
                     "Error during calculation of NF: Orbital %s could not be interpreted as an atomic "
                     "orbital.\n",
                     name.c_str());
    total += m;
  }
  return total;
}

int firstUnconvertibleOrbital(const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); ++i)
    if (!CanConvert(names[i])) return static_cast<int>(i);
  return -1;
}

// Compares what is left without the j part, so 2p1/2, 2p3/2 and plain 2p all belong together,
// while 2p and 3p do not.
bool QOrbsBelongTogether(std::string a, std::string b) {
  if (isRelOrbital(a)) a = cutRelPart(a);
  if (isRelOrbital(b)) b = cutRelPart(b);
  return a == b;
}

bool QChangeFromRelToNonRel(const std::vector<std::string>& listA, const std::vector<std::string>& listB) {
  for (const std::string& a : listA)
    for (const std::string& b : listB) {
      // An identical entry ends the search for this a, so only entries of listB standing before it
      // can still report a change.
      if (a == b) break;
      if (QOrbsBelongTogether(a, b) && isRelOrbital(a) != isRelOrbital(b)) return true;
    }
  return false;
}

// Membership also holds across notations: 2p is in a list that has both 2p1/2 and 2p3/2, and 2p3/2
// is in a list that has 2p.
bool isOrbElementOf(const std::string& name, std::vector<std::string> list) {
  if (orbToMultiplicity(name, true) < 0) return false;
  if (std::find(list.begin(), list.end(), name) != list.end()) return true;
  if (!isRelOrbital(name)) {
    const std::vector<std::string> shells = nonRelToRelOrbs({name});
    // Without this test an empty expansion, as for 0a, would pass the loop below without a single
    // comparison and count as found.
    if (shells.empty()) return false;
    for (const std::string& shell : shells)
      if (std::find(list.begin(), list.end(), shell) == list.end()) return false;
    return true;
  }
  // Entry by entry, so that an entry that cannot be converted hides no other.
  for (const std::string& entry : list) {
    const std::vector<std::string> shells = nonRelToRelOrbs({entry});
    if (std::find(shells.begin(), shells.end(), name) != shells.end()) return true;
  }
  return false;
}

bool hasNonRelOrb(std::vector<std::string> names) {
  for (const std::string& name : names)
    if (relAngularMomentumZNumbers(name) <= 0) return true;
  return false;
}

// ---- Writers ----------------------------------------------------------------------------

char LToShellName(int l) {
  // Letters stop at f here, although the table and the readers go further; l from 4 on gives x.
  return l >= 0 && l <= 3 ? kShellLetters[l] : 'x';
}

// The label sits at l(l+1) + m, so l = 2, m = -1 gives 5, d_{yz}. m is not checked against l, so
// the caller must keep |m| <= l. The buffer comes from malloc and belongs to the caller.
int LMToOrbitalName(int l, int m, char** out) {
  static const char* const kLabels[] = {"s",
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
  *out = static_cast<char*>(std::malloc(16));
  if (*out == nullptr) return 1;
  // A negative l(l+1) + m wraps to a large unsigned value and so falls beyond the table.
  const unsigned long long index =
      static_cast<unsigned long long>(static_cast<long long>(l) * (static_cast<long long>(l) + 1) + m);
  // The longest label has 14 characters, so it fits the 16 bytes with its terminator.
  std::snprintf(*out, 16, "%s", index < 16 ? kLabels[index] : "??");
  return 0;
}

// The index equals l + j - 1/2, which numbers the shells without gaps: d3/2 is 2 + 1 = 3.
std::string LPlusJToShellName(int index) {
  static const char* const kShells[] = {"s1/2", "p1/2", "p3/2", "d3/2", "d5/2",
                                        "f5/2", "f7/2", "g7/2", "g9/2"};
  return index >= 0 && index <= 8 ? kShells[index] : "??";
}

int LPlusJAndJzToOrbitalName(int index, int jzIndex, char** out) {
  *out = static_cast<char*>(std::malloc(16));
  if (*out == nullptr) return 1;
  // jz is jzIndex - 1/2, so 2 writes +3/2 and 0 writes -1/2. Only the plus sign is added by hand,
  // as %d already writes the minus.
  std::snprintf(*out, 16, "%s%s%d/2", LPlusJToShellName(index).c_str(), jzIndex > 0 ? "+" : "",
                2 * jzIndex - 1);
  return 0;
}

std::string multiplicityToNonRelOrb(int m, bool withSpin) {
  if (m < 0) return "Error";
  // 2l+1 states per letter without spin, twice as many with it; s to h only.
  const int orbitals = withSpin ? (m % 2 == 0 ? m / 2 : 0) : m;
  // An odd number of orbitals 2l+1 up to 11 has a letter: 10 states with spin are 5 orbitals, a d.
  // Others, such as 12, become 12a, which artificialOrbitalMultiplicity reads back.
  if (orbitals % 2 == 1 && orbitals <= 11) return std::string(1, kShellLetters[(orbitals - 1) / 2]);
  return std::to_string(m) + "a";
}

std::string multiplicityToNonRelOrb(int m) {
  return multiplicityToNonRelOrb(m, true);
}

std::string constructOrbname(int index, const std::string& atom, unsigned n, const std::string& shell, int lz,
                             bool withLz) {
  // A negative index leaves out the leading number, which is how the overloads without an index
  // call this.
  std::string name = index >= 0 ? std::to_string(index) + "_" : std::string();
  name += atom + "_" + std::to_string(n) + shell;
  if (withLz) name += std::to_string(lz);
  return name;
}

std::string constructOrbname(int index, const std::string& atom, unsigned n, const std::string& shell,
                             int lz) {
  return constructOrbname(index, atom, n, shell, lz, true);
}

std::string constructOrbname(int index, const std::string& atom, unsigned n, const std::string& shell) {
  return constructOrbname(index, atom, n, shell, 0, false);
}

std::string constructOrbname(const std::string& atom, unsigned n, const std::string& shell, int lz) {
  return constructOrbname(-1, atom, n, shell, lz, true);
}

std::string constructOrbname(const std::string& atom, unsigned n, const std::string& shell) {
  return constructOrbname(-1, atom, n, shell, 0, false);
}

std::vector<std::string> orbsAddLz(const std::vector<std::string>& names) {
  std::vector<std::string> result;
  for (const std::string& name : names) {
    // For 2p the count 3 gives half = 1 and the names 2p-1, 2p0, 2p1. An unreadable name gives
    // half = -1, so the loop adds nothing for it.
    const int half = (orbToMultiplicity(name, false) - 1) / 2;
    for (int lz = -half; lz <= half; ++lz) result.push_back(name + std::to_string(lz));
  }
  return result;
}

std::string blankFill(int width, unsigned long long length) {
  // At least one blank comes back even when the text fills or exceeds the width, so neighbouring
  // columns stay apart.
  if (width > 0 && length < static_cast<unsigned long long>(width))
    return std::string(static_cast<size_t>(static_cast<unsigned long long>(width) - length), ' ');
  return " ";
}

std::string blankFill(int width) {
  return blankFill(width, 0);
}

bool EqualFloat(double a, double b, double tolerance) {
  // The comparison is strict, so a tolerance of 0 makes even identical values unequal, and a NaN
  // equals nothing.
  return std::abs(a - b) < tolerance;
}

// ---- List conversions -------------------------------------------------------------------

std::vector<std::string> nonRelToRelOrbs(const std::vector<std::string>& names) {
  std::vector<std::string> result;
  for (const std::string& name : names) {
    if (isRelOrbital(name)) {
      result.push_back(name);
      continue;
    }
    const int m = orbToMultiplicity(name, true);
    if (m <= 0) return {};  // no state, so no j shell to write
    // An s shell has only j = 1/2; the general rule below would also write a numerator of -1.
    if (m == 2) {
      result.push_back(name + "1/2");
      continue;
    }
    // m/2 is 2l+1, the numerator of j = l+1/2, and two less is that of j = l-1/2: 3d has m = 10
    // and gives 3d5/2, then 3d3/2.
    result.push_back(name + std::to_string(m / 2) + "/2");
    result.push_back(name + std::to_string(m / 2 - 2) + "/2");
  }
  return result;
}

std::vector<std::string> relToNonRelOrbs(const std::vector<std::string>& names) {
  std::vector<std::string> result;
  size_t i = 0;
  while (i < names.size()) {
    const std::string& name = names[i];
    if (!isRelOrbital(name)) {
      result.push_back(name);
      ++i;
    } else if (kappa(name) == -1) {
      // kappa -1 is the s1/2 shell, which has no partner and converts alone.
      result.push_back(cutRelPart(name));
      ++i;
    } else if (i + 1 < names.size() && QOrbsBelongTogether(name, names[i + 1])) {
      // The partner must be the next entry, in either order, and both are consumed.
      // groupedRelOrbitals brings separated partners together.
      result.push_back(cutRelPart(name));
      i += 2;
    } else {
      Failure(0,
              "Error: Need a pair of relativistic orbitals to convert them to a non-relativistic one, unless "
              "l=0.\n");
      // A shell without its partner discards the entries already converted too, so an empty result
      // for a non-empty list means failure.
      return {};
    }
  }
  return result;
}

// Keeps the order of first appearance and pulls each later partner up to its shell: 2p3/2, 3s1/2,
// 2p1/2 becomes 2p1/2, 2p3/2, 3s1/2.
std::vector<std::string> groupedRelOrbitals(const std::vector<std::string>& names) {
  std::vector<std::string> result;
  std::vector<bool> placed(names.size(), false);
  for (size_t i = 0; i < names.size(); ++i) {
    if (placed[i]) continue;
    result.push_back(names[i]);
    if (!isRelOrbital(names[i]) || kappa(names[i]) == -1) continue;
    for (size_t k = i + 1; k < names.size(); ++k) {
      if (placed[k] || !QOrbsBelongTogether(names[i], names[k])) continue;
      result.push_back(names[k]);
      // Marks the partner so that the outer loop does not write it a second time.
      placed[k] = true;
      // The pair stands as j = l-1/2 before j = l+1/2.
      if (orbToMultiplicity(names[k]) < orbToMultiplicity(names[i]))
        std::swap(result[result.size() - 1], result[result.size() - 2]);
      break;
    }
  }
  return result;
}

std::vector<std::string> orbsSortedByKappa(std::vector<std::string> names) {
  // One name that cannot be expanded empties the whole list here, and the result is then empty.
  if (hasNonRelOrb(names)) names = nonRelToRelOrbs(names);
  // std::sort is not stable, so shells of equal kappa, such as 2p1/2 and 3p1/2, may come out in
  // either order.
  std::sort(names.begin(), names.end(), sorterByKappa);
  return names;
}
