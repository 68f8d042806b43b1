// The reader of ORCA output files: five section rules applied to every line in turn, then the
// conversion of the record into the system's conventions.
#include "interfaces/OrcaFile.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <ios>
#include <istream>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/TextHelpers.h"
#include "interfaces/OrcaConventions.h"

namespace {

[[noreturn]] void Malformed(const std::string& why) {
  throw std::ios_base::failure(why);
}

// Refuses the first number of the list that is not finite, naming its section and line.
void RequireFinite(const std::vector<double>& numbers, const std::string& section, std::size_t line) {
  for (double v : numbers)
    if (!std::isfinite(v)) throw OrcaNumberException(section, line, v);
}

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool Contains(const std::string& line, const char* text) {
  return line.find(text) != std::string::npos;
}

unsigned ShellAngularMomentum(char letter) {
  switch (letter) {
    case 'p':
      return 1;
    case 'd':
      return 2;
    case 'f':
      return 3;
    case 'g':
      return 4;
    case 'h':
      return 5;
    default:
      return 0;
  }
}

// A fresh zero real n x n matrix in place of the one held (which the reader still owns).
void NewZeroMatrix(CompactMatrixType& matrix, uint32_t n) {
  FreeCompactMatrix(&matrix);
  matrix.Ni = matrix.Nj = n;
  matrix.IsComplex = 0;
  if (InitCompactMatrix(&matrix) != 0) {
    FreeCompactMatrix(&matrix);
    throw std::bad_alloc();
  }
}

double& Element(CompactMatrixType& matrix, size_t i, size_t j) {
  return static_cast<double*>(matrix.Data)[i * matrix.Nj + j];
}

// The size of the file behind the stream, which is at its start, or -1 when it cannot tell (a
// pipe, which is left unread); the stream is left at its start.
std::streamoff StreamBytes(std::istream& stream) {
  stream.seekg(0, std::ios::end);
  const std::streamoff size = stream.tellg();
  stream.clear();
  if (size >= 0) stream.seekg(0);
  return size;
}

class OrcaReader {
 public:
  // Reads the lines of file, whose size bounds the matrices that a count read from it may allocate.
  OrcaReader(OrcaObject& object, std::istream& file)
      : object_(object), file_(file), size_(StreamBytes(file)) {}

  // One line of the file; number counts from 1.
  void Line(const std::string& line, std::size_t number) {
    number_ = number;
    if (line.find_first_not_of(" \t") != std::string::npos) lastLine_ = number;
    BasisDimension(line);
    Coordinates(line);
    BasisSets(line);
    Overlap(line);
    Orbitals(line);
  }

  // Checks that nothing was cut short; the positions of the atom lines.
  const std::vector<std::array<double, 3>>& Finish() const {
    if (overlapOpen_) throw OrcaCutException(kOverlap, lastLine_, true);
    if (orbitalsOpen_) throw OrcaCutException(kOrbitals, lastLine_, true);
    if (!orbitalsRead_) throw OrcaCutException(kOrbitals, lastLine_, false);
    return positions_;
  }

 private:
  void BasisDimension(const std::string& line) {
    if (!Contains(line, "Basis Dimension")) return;
    const std::string text = cutTrailingSpaces(line);
    const long n = std::stol(text.substr(text.rfind(' ') + 1));
    if (n < 0 || n > 0xFFFFFFFFL) Malformed("a basis dimension out of range");
    object_.NBasis = static_cast<uint32_t>(n);
  }

  void Coordinates(const std::string& line) {
    if (Contains(line, "CARTESIAN COORDINATES (A.U.)")) {
      coordinatesOpen_ = true;
      return;
    }
    if (Contains(line, "INTERNAL COORDINATES")) {
      coordinatesOpen_ = false;
      return;
    }
    if (!coordinatesOpen_ || isOrcaLineIgnored(line)) return;
    std::string text = line;
    text.erase(std::remove(text.begin(), text.end(), '*'), text.end());
    size_t pos = 0;
    while (pos < text.size() && !IsLetter(text[pos])) ++pos;
    if (pos == text.size()) throw std::out_of_range("an atom line without a label");
    while (pos < text.size() && IsLetter(text[pos])) ++pos;
    const std::vector<double> numbers = stringToDoubleVec(text.substr(pos));
    if (numbers.size() < 3) Malformed("an atom line without three coordinates");
    RequireFinite(numbers, "coordinates", number_);
    const size_t n = numbers.size();
    positions_.push_back({numbers[n - 3], numbers[n - 2], numbers[n - 1]});
  }

  void BasisSets(const std::string& line) {
    if (Contains(line, "# Basis set for element :")) {
      basisOpen_ = true;
      shellOpen_ = false;
      previousLetter_ = 0;
      count_ = 0;
      element_.clear();
      size_t pos = line.rfind(':') + 1;
      while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
      while (pos < line.size() && IsLetter(line[pos])) element_ += line[pos++];
      return;
    }
    if (!basisOpen_ || isOrcaLineIgnored(line)) return;
    const auto letter = std::find_if(line.begin(), line.end(), IsLetter);
    if (letter == line.end()) {
      Primitive(line);
      return;
    }
    // A shell line begins with its letter and reads as no numbers; "nan" or "inf" in place of a
    // primitive's number holds letters too, and is refused rather than opened as a shell.
    RequireFinite(stringToDoubleVec(line), BasisSection(), number_);
    if (shellOpen_) {
      const std::string key = element_ + "_" + std::to_string(count_) + letter_;
      object_.RadialFunctions.emplace(key, GaussianRadial(l_, amplitudes_, exponents_));
      shellOpen_ = false;
    }
    if (Contains(line, "end")) {
      basisOpen_ = false;
      return;
    }
    letter_ = static_cast<char>(std::tolower(static_cast<unsigned char>(*letter)));
    count_ = letter_ == previousLetter_ ? count_ + 1 : 1;
    previousLetter_ = letter_;
    l_ = ShellAngularMomentum(letter_);
    amplitudes_.clear();
    exponents_.clear();
    shellOpen_ = true;
  }

  // Index, exponent, coefficient; a repeated exponent adds to its entry.
  void Primitive(const std::string& line) {
    const std::vector<double> numbers = stringToDoubleVec(line);
    if (!shellOpen_) Malformed("a primitive Gaussian outside a shell");
    if (numbers.size() < 3) Malformed("a primitive Gaussian without exponent and coefficient");
    RequireFinite(numbers, BasisSection(), number_);
    const double exponent = numbers[1];
    const double amplitude = numbers[2] * OrcaGaussianNormfactor(exponent, l_);
    RequireFinite({amplitude}, BasisSection(), number_);
    for (size_t i = 0; i < exponents_.size(); ++i)
      if (exponents_[i] == exponent) {
        amplitudes_[i] += amplitude;
        return;
      }
    amplitudes_.push_back(amplitude);
    exponents_.push_back(exponent);
  }

  void Overlap(const std::string& line) {
    CompactMatrixType& S = object_.OverlapMatrix;
    if (Contains(line, "OVERLAP MATRIX")) {
      if (object_.NBasis == 0) Malformed("the overlap matrix comes before the basis dimension");
      NewSectionMatrix(S, kOverlap);
      overlapOpen_ = true;
      columnOffset_ = 0;
      return;
    }
    if (!overlapOpen_) return;
    const size_t firstItem = line.find_first_not_of(" \t");
    if (firstItem == std::string::npos) return;  // a blank line
    if (line.size() >= 10 && line.compare(0, 10, std::string(10, ' ')) == 0) {
      const long offset = std::stol(line);
      if (offset < 0 || offset >= static_cast<long>(S.Nj)) Malformed("an overlap column beyond the basis");
      columnOffset_ = static_cast<size_t>(offset);
      return;
    }
    if (isOrcaLineIgnored(line)) return;
    const std::vector<double> numbers = stringToDoubleVec(line);
    if (numbers.empty() || !(numbers[0] > -1.0 && numbers[0] < S.Ni))
      Malformed("an overlap row beyond the basis");
    const size_t row = static_cast<size_t>(numbers[0]);
    const size_t k = numbers.size() - 1;
    if (columnOffset_ + k > S.Nj) Malformed("an overlap column beyond the basis");
    RequireFinite(numbers, kOverlap, number_);
    for (size_t c = 0; c < k; ++c) Element(S, row, columnOffset_ + c) = numbers[c + 1];
    if (row + 1 == S.Ni && k > 0 && columnOffset_ + k == S.Nj) overlapOpen_ = false;
  }

  void Orbitals(const std::string& line) {
    CompactMatrixType& K = object_.MolecularOrbitalMatrix;
    if (Contains(line, "MOLECULAR ORBITALS")) {
      if (object_.NBasis == 0) Malformed("the molecular orbitals come before the basis dimension");
      NewSectionMatrix(K, kOrbitals);
      // Energies and occupations belong to the orbitals of this section.
      object_.EigenEnergies.clear();
      object_.EigenOccupations.clear();
      orbitalsOpen_ = true;
      expect_ = Expect::kHeader;
      return;
    }
    if (!orbitalsOpen_ || isOrcaLineIgnored(line)) return;
    switch (expect_) {
      case Expect::kHeader: {
        const long offset = std::stol(line);
        if (offset < 0 || offset >= static_cast<long>(K.Ni)) Malformed("an orbital block beyond the basis");
        blockOffset_ = static_cast<size_t>(offset);
        expect_ = Expect::kEnergies;
        return;
      }
      case Expect::kEnergies:
        for (double e : stringToDoubleVec(line)) {
          const double eV = e * kOrcaHartreeToEV;
          RequireFinite({eV}, kOrbitals, number_);
          object_.EigenEnergies.push_back(eV);
        }
        expect_ = Expect::kOccupations;
        return;
      case Expect::kOccupations: {
        const std::vector<double> occupations = stringToDoubleVec(line);
        RequireFinite(occupations, kOrbitals, number_);
        object_.EigenOccupations.insert(object_.EigenOccupations.end(), occupations.begin(),
                                        occupations.end());
        expect_ = Expect::kRows;
        row_ = 0;
        return;
      }
      case Expect::kRows:
        Coefficients(line, K);
        return;
    }
  }

  // One basis function's coefficients in the orbitals of the block; the label ends at the first
  // blank at or after column 12.
  void Coefficients(const std::string& line, CompactMatrixType& K) {
    std::vector<std::string>& names = object_.BasisOrbitalNames;
    const size_t labelEnd = line.find(' ', 12);
    if (names.size() < K.Nj) names.push_back(normalizedOrcaOrbname(line.substr(0, labelEnd)));
    if (row_ >= names.size()) Malformed("an orbital coefficient without a basis-function name");
    const std::vector<double> values =
        labelEnd == std::string::npos ? std::vector<double>() : stringToDoubleVec(line.substr(labelEnd));
    if (blockOffset_ + values.size() > K.Ni) Malformed("an orbital beyond the basis");
    RequireFinite(values, kOrbitals, number_);
    const double phase = OrcaPhaseConventionFactor(names[row_]);
    for (size_t k = 0; k < values.size(); ++k) Element(K, blockOffset_ + k, row_) = values[k] * phase;
    if (++row_ < K.Nj) return;
    if (object_.EigenEnergies.size() >= K.Ni) {
      orbitalsOpen_ = false;
      orbitalsRead_ = true;
    } else {
      expect_ = Expect::kHeader;
    }
  }

  std::string BasisSection() const { return "basis set of element " + element_; }

  // A fresh zero matrix of the basis dimension for the section whose header was just read, once
  // the rest of the file can hold it: each of its elements takes a digit and a blank at least, so
  // a dimension beyond that is a file cut short (or miscounted) inside the section, refused before
  // anything is allocated from the count.
  void NewSectionMatrix(CompactMatrixType& matrix, const char* section) {
    const double n = object_.NBasis;
    const std::streamoff here = file_.eof() ? size_ : static_cast<std::streamoff>(file_.tellg());
    if (size_ >= 0 && here >= 0 && 2 * n * n > static_cast<double>(size_ - here))
      throw OrcaCutException(section, LastContentLine(file_), true);
    NewZeroMatrix(matrix, object_.NBasis);
  }

  enum class Expect { kHeader, kEnergies, kOccupations, kRows };
  static constexpr char kOverlap[] = "overlap matrix";
  static constexpr char kOrbitals[] = "molecular orbitals";

  OrcaObject& object_;
  std::istream& file_;
  std::streamoff size_;     // of the file, -1 when unknown
  std::size_t number_ = 0;  // of the line being read
  bool coordinatesOpen_ = false;
  std::vector<std::array<double, 3>> positions_;
  bool basisOpen_ = false, shellOpen_ = false;
  std::string element_;
  char letter_ = 0, previousLetter_ = 0;
  unsigned count_ = 0, l_ = 0;
  std::vector<double> amplitudes_, exponents_;
  bool overlapOpen_ = false;
  size_t columnOffset_ = 0;
  bool orbitalsOpen_ = false;
  bool orbitalsRead_ = false;  // a section of molecular orbitals was read whole
  std::size_t lastLine_ = 0;   // the last line that is not blank
  Expect expect_ = Expect::kHeader;
  size_t blockOffset_ = 0, row_ = 0;
};

void CheckConsistent(const OrcaObject& object) {
  const uint32_t n = object.NBasis;
  if (n == 0) Malformed("no basis dimension");
  const CompactMatrixType& S = object.OverlapMatrix;
  const CompactMatrixType& K = object.MolecularOrbitalMatrix;
  if (S.Ni != n || S.Nj != n) Malformed("no overlap matrix of the basis dimension");
  if (K.Ni != n || K.Nj != n) Malformed("no molecular orbitals of the basis dimension");
  if (object.BasisOrbitalNames.size() != n) Malformed("not one name per basis function");
  if (object.EigenEnergies.size() != n) Malformed("not one energy per orbital");
  const std::set<std::string> distinct(object.BasisOrbitalNames.begin(), object.BasisOrbitalNames.end());
  if (distinct.size() != n) Malformed("repeated basis-function names");
}

void CheckSquareOf(const CompactMatrixType& matrix, size_t n, const char* function) {
  if (matrix.Ni != n || matrix.Nj != n || matrix.IsComplex != 0)
    throw std::invalid_argument(std::string(function) + ": the matrices do not fit the basis-function names");
}

}  // namespace

OrcaCutException::OrcaCutException(std::string section, std::size_t line, bool inside)
    : std::ios_base::failure("the file ends on line " + std::to_string(line) +
                             (inside ? " inside" : " before") + " its " + section),
      section_(std::move(section)),
      line_(line),
      inside_(inside) {}

OrcaNumberException::OrcaNumberException(std::string section, std::size_t line, double value)
    : std::runtime_error("line " + std::to_string(line) + " (" + section +
                         ") holds a number that is not finite"),
      section_(std::move(section)),
      line_(line),
      value_(value) {}

OrcaObject FileReadOrca(const std::string& path) {
  std::ifstream file(path);
  if (!file.is_open()) throw FileOpenException(path);
  OrcaObject object;  // owns its matrices until the record is complete
  OrcaReader reader(object, file);
  std::string line;
  for (std::size_t number = 1; std::getline(file, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    reader.Line(line, number);
  }
  if (file.bad()) Malformed("the file could not be read");
  file.close();
  const std::vector<std::array<double, 3>>& positions = reader.Finish();
  CheckConsistent(object);

  ChangeOrcaOverlapMatrixPhases(object);
  SortOrcaBasis(object);
  object.Atoms = OrbsToAtoms(object.BasisOrbitalNames, false);
  if (positions.size() > object.Atoms.size()) Malformed("more atom lines than atoms in the basis");
  for (size_t k = 0; k < positions.size(); ++k)
    for (int x = 0; x < 3; ++x) object.Atoms[k].Position[x] = positions[k][x];
  OrcaSetFermiEnergy(object, 0.0);
  object.OverlapMatrix.NotOwned = true;
  object.MolecularOrbitalMatrix.NotOwned = true;
  return object;
}

void ChangeOrcaOverlapMatrixPhases(OrcaObject& object) {
  const std::vector<std::string>& names = object.BasisOrbitalNames;
  const size_t n = names.size();
  CheckSquareOf(object.OverlapMatrix, n, "ChangeOrcaOverlapMatrixPhases");
  std::vector<double> phase(n);
  for (size_t i = 0; i < n; ++i) phase[i] = OrcaPhaseConventionFactor(names[i]);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) Element(object.OverlapMatrix, i, j) *= phase[i] * phase[j];
}

void SortOrcaBasis(OrcaObject& object) {
  std::vector<std::string>& names = object.BasisOrbitalNames;
  const size_t n = names.size();
  CheckSquareOf(object.OverlapMatrix, n, "SortOrcaBasis");
  CheckSquareOf(object.MolecularOrbitalMatrix, n, "SortOrcaBasis");
  const std::vector<std::string> fileOrder = names;
  std::stable_sort(names.begin(), names.end(), atomicStateSorterlnz);
  const std::vector<int> perm = permutationVector(fileOrder, names);

  // K P^T takes column perm[b] of K into column b, P S P^T element (perm[a], perm[b]) of S into
  // (a, b): permutation matrices only move elements, so they are moved directly.
  const std::vector<double> K(static_cast<double*>(object.MolecularOrbitalMatrix.Data),
                              static_cast<double*>(object.MolecularOrbitalMatrix.Data) + n * n);
  const std::vector<double> S(static_cast<double*>(object.OverlapMatrix.Data),
                              static_cast<double*>(object.OverlapMatrix.Data) + n * n);
  for (size_t a = 0; a < n; ++a)
    for (size_t b = 0; b < n; ++b) {
      Element(object.MolecularOrbitalMatrix, a, b) = K[a * n + perm[b]];
      Element(object.OverlapMatrix, a, b) = S[perm[a] * n + perm[b]];
    }
}

void OrcaSetFermiEnergy(OrcaObject& object, double mu) {
  const std::vector<double>& occupations = object.EigenOccupations;
  std::vector<double>& energies = object.EigenEnergies;
  size_t lowest = 0;  // first orbital after the leading run of occupied ones
  while (lowest < occupations.size() && occupations[lowest] > 0) ++lowest;
  if (lowest == 0 || lowest == occupations.size() || lowest >= energies.size()) {
    std::printf("Warning: Could not set Fermi Energy!\n");
    std::fflush(stdout);
    return;
  }
  const double shift = mu - (energies[lowest - 1] + energies[lowest]) / 2;
  for (double& e : energies) e += shift;
}
