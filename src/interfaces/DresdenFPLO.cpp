// Reader of the FPLO Wannier-downfolding output into the DresdenFPLO record, and its release.
#include "interfaces/DresdenFPLO.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "angular/OrbitalNames.h"
#include "core/Failure.h"
#include "core/NumericHelpers.h"
#include "lattice/CrystalStructure.h"

namespace {

constexpr int kLineLength = 1024;  // lines of up to 1022 characters, line break and terminator
constexpr int kFirstRoom = 1024;   // hoppings a block has room for at first
constexpr double kTinyImaginary = 2.2250738585072014e-305;
constexpr char kWordDelimiters[] = " :\r\n";  // tabs are no delimiters in this format; CR ends a CR LF line
constexpr char kBlankDelimiters[] = " \r\n";
constexpr char kSorry[] =
    "The Mervix team is terribly sorry that you will have to do the downfolding anew.\n";

std::vector<std::string> Tokens(const char* line, const char* delimiters) {
  std::vector<std::string> tokens;
  const char* p = line;
  while (*p != '\0') {
    p += std::strspn(p, delimiters);
    const std::size_t n = std::strcspn(p, delimiters);
    if (n == 0) break;
    tokens.emplace_back(p, n);
    p += n;
  }
  return tokens;
}

bool Contains(const char* line, const char* text) {
  return std::strstr(line, text) != nullptr;
}

bool StartsWith(const char* line, const char* text) {
  return std::strncmp(line, text, std::strlen(text)) == 0;
}

double Number(const std::vector<std::string>& tokens, std::size_t index) {
  return index < tokens.size() ? std::strtod(tokens[index].c_str(), nullptr) : 0.0;
}

// The last three tokens of the line as numbers; missing ones are 0.
void LastThree(const char* line, double out[3]) {
  const std::vector<std::string> tokens = Tokens(line, kWordDelimiters);
  const std::size_t n = tokens.size();
  for (std::size_t c = 0; c < 3; ++c) out[c] = n + c >= 3 ? Number(tokens, n + c - 3) : 0.0;
}

bool Finite(const double v[3]) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Whether the token is the decimal integer n and nothing else.
bool IsWholeNumber(const std::string& token, std::size_t n) {
  char* end = nullptr;
  const long value = std::strtol(token.c_str(), &end, 10);
  return end != token.c_str() && *end == '\0' && value >= 0 && static_cast<std::size_t>(value) == n;
}

// Copies at most 15 characters of text into a 16-byte buffer.
void CopyName(char* buffer, const std::string& text) {
  std::snprintf(buffer, 16, "%.15s", text.c_str());
}

void SetUnread(DresdenFPLO* f) {
  const double inf = std::numeric_limits<double>::infinity();
  for (int i = 0; i < 3; ++i) {
    f->LatticeConstants[i] = inf;
    for (int j = 0; j < 3; ++j) {
      f->LatticeVectors[i][j] = i == j ? inf : 0.0;
      f->ReciprocalLatticeVectors[i][j] = 0.0;
    }
  }
}

// The loops run only over arrays that exist, so a count that was read but never allocated
// (a refused or failed read) costs nothing.
void FreeSites(DresdenFPLO* f) {
  for (int s = 0; s < f->NSites && f->SiteElement != nullptr; ++s) std::free(f->SiteElement[s]);
  for (int s = 0; s < f->NSites && f->SitePosition != nullptr; ++s) std::free(f->SitePosition[s]);
  std::free(f->SiteElement);
  std::free(f->SitePosition);
  f->SiteElement = nullptr;
  f->SitePosition = nullptr;
}

std::size_t BlockCount(int nWannier) {
  return nWannier > 0 ? static_cast<std::size_t>(nWannier) * static_cast<std::size_t>(nWannier) : 0;
}

void FreeWannier(DresdenFPLO* f) {
  for (int w = 0; w < f->NWannier && f->WannierName != nullptr; ++w) std::free(f->WannierName[w]);
  for (int w = 0; w < f->NWannier && f->WannierOrbital != nullptr; ++w) std::free(f->WannierOrbital[w]);
  for (int w = 0; w < f->NWannier && f->WannierCenter != nullptr; ++w) std::free(f->WannierCenter[w]);
  const std::size_t blocks = BlockCount(f->NWannier);
  for (std::size_t k = 0; k < blocks && f->HoppingVector != nullptr; ++k) std::free(f->HoppingVector[k]);
  for (std::size_t k = 0; k < blocks && f->HoppingRe != nullptr; ++k) std::free(f->HoppingRe[k]);
  for (std::size_t k = 0; k < blocks && f->HoppingIm != nullptr; ++k) std::free(f->HoppingIm[k]);
  std::free(f->WannierName);
  std::free(f->WannierOrbital);
  std::free(f->WannierCenter);
  std::free(f->WannierSite);
  std::free(f->NHoppings);
  std::free(f->HoppingVector);
  std::free(f->HoppingRe);
  std::free(f->HoppingIm);
  f->WannierName = nullptr;
  f->WannierOrbital = nullptr;
  f->WannierCenter = nullptr;
  f->WannierSite = nullptr;
  f->NHoppings = nullptr;
  f->HoppingVector = nullptr;
  f->HoppingRe = nullptr;
  f->HoppingIm = nullptr;
  f->NWannier = 0;
  f->NWannierSites = 0;
}

template <class T>
T* Zeroed(std::size_t n) {
  return static_cast<T*>(std::calloc(n == 0 ? 1 : n, sizeof(T)));
}

int OutOfMemory(const char* what) {
  return Failure(1, "\nError in ReadDresdenFPLO: Could not allocate memory for %s\n", what);
}

// The integer at the start of text, as atoi reads it (0 without digits), when it fits an int;
// false for one beyond, which atoi would wrap.
bool LeadingInt(const char* text, int* value) {
  errno = 0;
  const long long v = std::strtoll(text, nullptr, 10);
  if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  *value = static_cast<int>(v);
  return true;
}

// A count read from the file: the integer of the token, clamped to the range of int.
int Count(const std::string& token) {
  const long value = std::strtol(token.c_str(), nullptr, 10);
  return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

// The size of the file behind the stream, or -1 when it is no regular file (a pipe).
long long StreamSize(FILE* stream) {
  struct stat info {};
  const int fd = fileno(stream);
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<long long>(info.st_size);
}

class Reader {
 public:
  Reader(DresdenFPLO* fplo, FILE* stream) : f_(fplo), in_(stream), size_(StreamSize(stream)) {}
  int Read();

 private:
  // Reads the next line (or the next 1022 characters of a longer one) into line_.
  bool Next() {
    if (std::fgets(line_, kLineLength, in_) == nullptr) return false;
    if (atLineStart_) ++lineNumber_;
    atLineStart_ = std::strchr(line_, '\n') != nullptr;
    if (line_[std::strspn(line_, " \t\r\n")] != '\0') lastLine_ = lineNumber_;
    return true;
  }
  // Whether the rest of the file has room for the given number of bytes (always when its
  // size is unknown), so that a count is checked before anything is allocated from it.
  bool Holds(double bytes) const {
    if (size_ < 0) return true;
    const long here = std::ftell(in_);
    return here < 0 || bytes <= static_cast<double>(size_ - here);
  }
  // The last three numbers of the line into out; the first line whose numbers are not all
  // finite is kept for CheckLattice.
  void LatticeLine(double out[3]) {
    LastThree(line_, out);
    if (badLattice_.empty() && !Finite(out)) badLattice_.assign(line_, std::strcspn(line_, "\r\n"));
  }
  int CheckLattice();
  int BadLatticeLine() const {
    return Failure(1,
                   "Error when reading the lattice:\n  The line \"%s\" holds a number that is not finite.\n",
                   badLattice_.c_str());
  }
  int CheckSites();
  int ReadSites();
  int ReadDefinitions();
  int CheckSite(int j, int site);
  int CheckDefinitions();
  int ReadHoppings();
  int AddHopping(std::size_t block);

  DresdenFPLO* f_;
  FILE* in_;
  long long size_;
  char line_[kLineLength] = {};
  int lineNumber_ = 0;       // of the line in line_, from 1
  bool atLineStart_ = true;  // whether the next read starts a line
  int lastLine_ = 0;         // the last line read that is not blank: where a file cut short ends
  int room_ = kFirstRoom;
  int capacity_ = 0;        // of the open block
  std::string badLattice_;  // the first lattice line holding a number that is not finite
};

// A molecule has no lattice, whatever the file prints; a crystal needs finite lattice lines
// and lattice vectors that span a volume, or its reciprocal cell is NaN.
int Reader::CheckLattice() {
  if (f_->Molecule) return 0;
  if (!badLattice_.empty()) return BadLatticeLine();
  double reciprocal[3][3];
  if (CheckCrystalCell(f_->LatticeVectors, kUnits2Pi, reciprocal) != kCellSound)
    return Failure(1,
                   "Error when reading the lattice:\n  The lattice vectors span no volume: they are not "
                   "independent.\n");
  return 0;
}

int Reader::ReadSites() {
  FreeSites(f_);
  if (f_->NSites <= 0) return 0;
  const auto n = static_cast<std::size_t>(f_->NSites);
  f_->SiteElement = Zeroed<char*>(n);
  f_->SitePosition = Zeroed<double*>(n);
  if (f_->SiteElement == nullptr || f_->SitePosition == nullptr) return OutOfMemory("the sites");
  for (std::size_t s = 0; s < n; ++s) {
    f_->SiteElement[s] = Zeroed<char>(16);
    f_->SitePosition[s] = Zeroed<double>(3);
    if (f_->SiteElement[s] == nullptr || f_->SitePosition[s] == nullptr) return OutOfMemory("the sites");
  }
  for (std::size_t s = 0; s < n; ++s) {
    // A line that does not begin with the site's number is the text after a table that ends
    // early, not a site.
    const std::vector<std::string> tokens =
        Next() ? Tokens(line_, kBlankDelimiters) : std::vector<std::string>();
    if (tokens.empty() && std::feof(in_))
      return Failure(
          1,
          "Error when reading the sites:\n  The site table ends after %zu of %d sites: the file ends "
          "on line %d.\n",
          s, f_->NSites, lastLine_);
    if (tokens.empty() || !IsWholeNumber(tokens[0], s + 1))
      return Failure(1, "Error when reading the sites:\n  The site table ends after %zu of %d sites.\n", s,
                     f_->NSites);
    if (tokens.size() > 1) CopyName(f_->SiteElement[s], tokens[1]);
    for (std::size_t c = 0; c < 3; ++c) f_->SitePosition[s][c] = Number(tokens, 4 + c);
    if (!Finite(f_->SitePosition[s]))
      return Failure(1, "Error when reading the sites:\n  Site %zu has a position that is not finite.\n",
                     s + 1);
  }
  return 0;
}

// A model needs its sites, and the builders read a name and a position for every one.
int Reader::CheckSites() {
  if (f_->NSites <= 0)
    return Failure(1,
                   "Error when reading the sites:\n  The file declares no sites (\"Number of sites :\").\n");
  if (f_->SiteElement == nullptr)
    return Failure(1,
                   "Error when reading the sites:\n  The file declares %d sites but has no site table "
                   "(\"No.  Element WPS CPA-Block\").\n",
                   f_->NSites);
  return 0;
}

// The site of definition j against those of the definitions before it.
int Reader::CheckSite(int j, int site) {
  const int* sites = f_->WannierSite;
  for (int a = 0; a + 1 < j; ++a)
    if (sites[a] == site && sites[a + 1] != site)
      return Failure(
          1,
          "Error: In its current structure Mervix expects all Wannier functions belonging to the same "
          "site to be clustered together.\nCurrently, a definition on site %d is followed by a definition "
          "on site %d, but a bit later another definition on site %d follows.\n%s",
          site, sites[a + 1], site, kSorry);
  if (j > 0 && site < sites[j - 1])
    return Failure(
        1,
        "Error: In its current structure Mervix expects the sites of all Wannier functions to be in "
        "ascending order.\nCurrently, a definition on site %d is followed by a definition on site %d.\n%s",
        sites[j - 1], site, kSorry);
  // A site outside the table would be counted as carrying functions but never become an atom.
  if (site < 1 || site > f_->NSites)
    return Failure(1,
                   "Error when reading Wannier definitions:\n  Wannier definition %d is on site %d, but the "
                   "structure has %d sites.\n",
                   j + 1, site, f_->NSites);
  bool seen = false;
  for (int a = 0; a < j; ++a) seen = seen || sites[a] == site;
  if (!seen) ++f_->NWannierSites;
  return 0;
}

int Reader::ReadDefinitions() {
  FreeWannier(f_);
  const double(*reciprocal)[3] = f_->ReciprocalLatticeVectors;
  const std::vector<std::string> count = Tokens(line_, kWordDelimiters);
  const int expected = count.empty() ? 0 : Count(count.back());
  f_->Relativistic = -1;
  // Every definition takes a "name" and an "orbital" line, every pair of functions a "spin"
  // line; a count the rest of the file cannot hold would allocate for nothing.
  const double n = expected > 0 ? expected : 0;
  if (!Holds(11 * n + 4 * n * n))
    return Failure(1,
                   "Error when reading Wannier definitions:\n  The file declares %d Wannier definitions, "
                   "more than the rest of it can hold.\n",
                   expected);
  f_->NWannier = expected;
  if (expected > 0) {
    const auto n = static_cast<std::size_t>(expected);
    f_->WannierName = Zeroed<char*>(n);
    f_->WannierOrbital = Zeroed<int*>(n);
    f_->WannierCenter = Zeroed<double*>(n);
    f_->WannierSite = Zeroed<int>(n);
    if (f_->WannierName == nullptr || f_->WannierOrbital == nullptr || f_->WannierCenter == nullptr ||
        f_->WannierSite == nullptr)
      return OutOfMemory("the Wannier definitions");
  }
  int found = 0;
  bool atStart = false;
  while (!atStart && Next()) {
    atStart = Contains(line_, "START calculating WF");
    if (atStart) break;
    if (!Contains(line_, "name")) continue;
    const int j = found++;
    const bool kept = j < expected;  // surplus definitions are only counted
    if (kept) {
      f_->WannierName[j] = Zeroed<char>(16);
      f_->WannierOrbital[j] = Zeroed<int>(3);
      f_->WannierCenter[j] = Zeroed<double>(3);
      if (f_->WannierName[j] == nullptr || f_->WannierOrbital[j] == nullptr ||
          f_->WannierCenter[j] == nullptr)
        return OutOfMemory("the Wannier definitions");
      const std::vector<std::string> tokens = Tokens(line_, kWordDelimiters);
      std::string name;
      for (std::size_t t = 1; t < tokens.size(); ++t) name += (t > 1 ? " " : "") + tokens[t];
      CopyName(f_->WannierName[j], name);
    }
    while (Next()) {
      // A definition without its orbital line ends with the section rather than swallow it.
      if (Contains(line_, "START calculating WF")) {
        atStart = true;
        break;
      }
      if (kept && Contains(line_, "center")) {
        double v[3];
        LastThree(line_, v);
        TransVecNorm(v, reciprocal, f_->WannierCenter[j]);
        // The centres fix the cell translations of the hoppings. A finite centre turns NaN
        // through reciprocal vectors that are not finite: the lattice line is the fault then.
        if (Finite(v) && !Finite(f_->WannierCenter[j]) && !badLattice_.empty()) return BadLatticeLine();
        if (!Finite(f_->WannierCenter[j]))
          return Failure(1,
                         "Error when reading Wannier definitions:\n  The centre of Wannier definition %d is "
                         "not finite.\n",
                         j + 1);
      }
      if (kept && Contains(line_, "site")) {
        const std::vector<std::string> tokens = Tokens(line_, kWordDelimiters);
        int site = 0;
        if (tokens.size() > 1 && !LeadingInt(tokens[1].c_str(), &site))
          return Failure(
              1,
              "Error when reading Wannier definitions:\n  Wannier definition %d is on site %s, but "
              "the structure has %d sites.\n",
              j + 1, tokens[1].c_str(), f_->NSites);
        if (CheckSite(j, site) != 0) return 1;
        f_->WannierSite[j] = site;
      }
      if (Contains(line_, "orbital")) {
        const std::vector<std::string> tokens = Tokens(line_, kWordDelimiters);
        const std::string label = tokens.size() > 1 ? tokens[1] : std::string();
        if (f_->Relativistic == -1) f_->Relativistic = label.find("/2") != std::string::npos ? 1 : 0;
        if (kept && !DecodeFPLOOrbitalLabel(label.c_str(), f_->Relativistic == 1, f_->WannierOrbital[j]))
          return Failure(
              1,
              "Error when reading Wannier definitions:\n  Wannier definition %d has the orbital %s, "
              "whose numbers lie outside its shell.\n",
              j + 1, label.c_str());
        break;
      }
    }
  }
  if (!atStart && std::feof(in_))
    return Failure(
        1,
        "Error when reading Wannier definitions:\n  The file ends on line %d inside the definitions, "
        "before the line \"START calculating WF\".\n",
        lastLine_);
  if (found != expected)
    return Failure(
        1,
        "Error when reading Wannier definitions:\n  The number of Wannier definitions found is %d. It "
        "should be %d.\n",
        found, expected);
  return CheckDefinitions();
}

// Every definition has a site, and a site's functions of one shell follow each other, so that
// the shells of the model match those of its crystal.
int Reader::CheckDefinitions() {
  for (int j = 0; j < f_->NWannier; ++j) {
    if (f_->WannierSite[j] == 0)
      return Failure(
          1, "Error when reading Wannier definitions:\n  Wannier definition %d has no site line.\n", j + 1);
    const int key = FPLOShellKey(f_->WannierOrbital[j]);
    if (j == 0 || f_->WannierSite[j - 1] != f_->WannierSite[j] ||
        FPLOShellKey(f_->WannierOrbital[j - 1]) == key)
      continue;
    for (int a = j - 1; a >= 0 && f_->WannierSite[a] == f_->WannierSite[j]; --a)
      if (FPLOShellKey(f_->WannierOrbital[a]) == key)
        return Failure(
            1,
            "Error when reading Wannier definitions:\n  Wannier definition %d returns to the shell %s "
            "of site %d after another shell; the functions of one shell must follow each other.\n",
            j + 1, FPLOShellLabel(f_->WannierOrbital[j], f_->Relativistic == 1).c_str(), f_->WannierSite[j]);
  }
  return 0;
}

int Reader::AddHopping(std::size_t block) {
  const int count = f_->NHoppings[block];
  if (count == capacity_) {
    const int grown = 2 * capacity_;
    auto* vectors = static_cast<double*>(
        std::realloc(f_->HoppingVector[block], 3 * sizeof(double) * static_cast<std::size_t>(grown)));
    if (vectors != nullptr) f_->HoppingVector[block] = vectors;
    auto* re = static_cast<double*>(
        std::realloc(f_->HoppingRe[block], sizeof(double) * static_cast<std::size_t>(grown)));
    if (re != nullptr) f_->HoppingRe[block] = re;
    auto* im = static_cast<double*>(
        std::realloc(f_->HoppingIm[block], sizeof(double) * static_cast<std::size_t>(grown)));
    if (im != nullptr) f_->HoppingIm[block] = im;
    if (vectors == nullptr || re == nullptr || im == nullptr)
      return Failure(
          1, "\nError in ReadDresdenFPLO: Could not allocate memory for hopping to and from site %zu\n",
          block + 1);
    capacity_ = grown;
    if (grown > room_) room_ = grown;
  }
  const std::vector<std::string> tokens = Tokens(line_, kBlankDelimiters);
  double v[3] = {Number(tokens, 1), Number(tokens, 2), Number(tokens, 3)};
  double* vector = f_->HoppingVector[block] + 3 * count;
  if (f_->Molecule)
    std::memcpy(vector, v, sizeof(v));
  else
    TransVecNorm(v, f_->ReciprocalLatticeVectors, vector);
  f_->HoppingRe[block][count] = Number(tokens, 5);
  const double im = tokens.empty() ? 0.0 : Number(tokens, tokens.size() - 1);
  if (Finite(v) && !Finite(vector) && !badLattice_.empty()) return BadLatticeLine();
  if (!Finite(v) || !Finite(vector) || !std::isfinite(f_->HoppingRe[block][count]) || !std::isfinite(im))
    return Failure(1,
                   "\nError in ReadDresdenFPLO: Hopping %d of block %zu holds a number that is not finite.\n",
                   count + 1, block + 1);
  f_->HoppingIm[block][count] = im;
  if (std::fabs(im) > kTinyImaginary) f_->ComplexHopping = 1;
  f_->NHoppings[block] = count + 1;
  return 0;
}

int Reader::ReadHoppings() {
  f_->ComplexHopping = 0;
  const std::size_t blocks = BlockCount(f_->NWannier);
  if (blocks > 0) {
    f_->NHoppings = Zeroed<int>(blocks);
    f_->HoppingVector = Zeroed<double*>(blocks);
    f_->HoppingRe = Zeroed<double*>(blocks);
    f_->HoppingIm = Zeroed<double*>(blocks);
    if (f_->NHoppings == nullptr || f_->HoppingVector == nullptr || f_->HoppingRe == nullptr ||
        f_->HoppingIm == nullptr)
      return Failure(
          1, "\nError in ReadDresdenFPLO: Could not allocate memory for hopping to and from site 1\n");
  }
  constexpr char kLengthError[] =
      "\nError: The length of hoppings is not compatible with the number of Wannier orbitals.\n";
  std::size_t opened = 0;  // blocks opened so far; the current one is opened - 1
  bool ended = false;
  while (Next()) {
    ended = Contains(line_, "END   calculating WF");
    if (ended) break;
    if (StartsWith(line_, "spin")) {
      if (opened == blocks) return Failure(1, kLengthError);
      const std::size_t k = opened++;
      const auto room = static_cast<std::size_t>(room_);
      f_->HoppingVector[k] = static_cast<double*>(std::malloc(3 * sizeof(double) * room));
      f_->HoppingRe[k] = static_cast<double*>(std::malloc(sizeof(double) * room));
      f_->HoppingIm[k] = static_cast<double*>(std::malloc(sizeof(double) * room));
      if (f_->HoppingVector[k] == nullptr || f_->HoppingRe[k] == nullptr || f_->HoppingIm[k] == nullptr)
        return Failure(
            1, "\nError in ReadDresdenFPLO: Could not allocate memory for hopping to and from site %zu\n",
            k + 1);
      capacity_ = room_;
    } else if (StartsWith(line_, "T=")) {
      // A hopping needs the block its "spin" line opens.
      if (opened == 0)
        return Failure(
            1, "\nError in ReadDresdenFPLO: A hopping line \"T=\" comes before the first \"spin\" line.\n");
      if (AddHopping(opened - 1) != 0) return 1;
    }
  }
  // Without its closing line the section gives no sign of how many hoppings its last block lost.
  if (!ended)
    return Failure(
        1,
        "\nError in ReadDresdenFPLO: The file ends on line %d inside the hoppings, with %zu of %zu blocks "
        "begun, before the line \"END   calculating WF\".\n",
        lastLine_, opened, blocks);
  if (opened < blocks) return Failure(1, kLengthError);
  return 0;
}

int Reader::Read() {
  f_->Molecule = 0;
  SetUnread(f_);
  while (Next()) {
    if (Contains(line_, "Structure type: Molecule")) {
      f_->Molecule = 1;
    } else if (Contains(line_, "Compound:")) {
      const std::vector<std::string> tokens = Tokens(line_, kWordDelimiters);
      CopyName(f_->Compound, tokens.size() > 1 ? tokens[1] : std::string());
    } else if (Contains(line_, "lattice constants")) {
      LatticeLine(f_->LatticeConstants);
    } else if (Contains(line_, "axis angles")) {
      LatticeLine(f_->AxisAngles);
    } else if (Contains(line_, "reciprocial lattice vectors")) {
      for (int r = 0; r < 3 && Next(); ++r) LatticeLine(f_->ReciprocalLatticeVectors[r]);
    } else if (Contains(line_, "lattice vectors")) {
      for (int r = 0; r < 3 && Next(); ++r) LatticeLine(f_->LatticeVectors[r]);
    } else if (Contains(line_, "Number of sites :")) {
      FreeSites(f_);
      const std::vector<std::string> tokens = Tokens(line_, kWordDelimiters);
      f_->NSites = tokens.size() > 3 ? Count(tokens[3]) : 0;
      if (f_->NSites < 0) f_->NSites = 0;
      // Every site takes a line of the site table.
      if (!Holds(2.0 * f_->NSites))
        return Failure(
            1,
            "Error when reading the sites:\n  The file declares %d sites, more than the rest of it "
            "can hold.\n",
            f_->NSites);
    } else if (Contains(line_, "No.  Element WPS CPA-Block")) {
      if (ReadSites() != 0) return 1;
    } else if (Contains(line_, "Number of Wannier definitions:")) {
      if (ReadDefinitions() != 0 || ReadHoppings() != 0) return 1;
    }
  }
  // A directory opens like a file and reads as nothing.
  if (std::ferror(in_)) return Failure(1, "Error in ReadDresdenFPLO: the file could not be read.\n");
  if (CheckSites() != 0 || CheckLattice() != 0) return 1;
  std::free(f_->WannierSiteIndex);
  f_->WannierSiteIndex = nullptr;
  if (f_->NSites > 0) {
    f_->WannierSiteIndex = Zeroed<int>(static_cast<std::size_t>(f_->NSites));
    if (f_->WannierSiteIndex == nullptr) return OutOfMemory("the site index");
    int next = 0;
    for (int s = 0; s < f_->NSites; ++s) {
      bool carries = false;
      for (int w = 0; w < f_->NWannier && !carries; ++w) carries = f_->WannierSite[w] == s + 1;
      f_->WannierSiteIndex[s] = carries ? next++ : -1;
    }
  }
  if (f_->Molecule) SetUnread(f_);
  return 0;
}

}  // namespace

bool DecodeFPLOOrbitalLabel(const char* label, bool relativistic, int out[3]) {
  const std::size_t length = std::strlen(label);
  out[0] = length > 0 && label[0] >= '0' && label[0] <= '9' ? label[0] - '0' : 0;
  int l = -1;
  if (length > 1) {
    const char letters[] = "spdf";
    const char* at = std::strchr(letters, label[1]);
    if (at != nullptr && label[1] != '\0') l = static_cast<int>(at - letters);
  }
  if (relativistic) {
    int twoJ = 0, numerator = 0;
    if ((length > 2 && !LeadingInt(label + 2, &twoJ)) || (length > 5 && !LeadingInt(label + 5, &numerator)))
      return false;
    // Formed in 64 bits: the numbers of a label of an unknown shell are only bounded by int.
    out[1] = static_cast<int>(l + (static_cast<long long>(twoJ) - 1) / 2);
    out[2] = static_cast<int>((static_cast<long long>(numerator) + 1) / 2);
    // j = l +- 1/2 and jz = -j .. j in half-integer steps, for the shells s to f.
    if (l >= 0 && !((twoJ == 2 * l + 1 || (l > 0 && twoJ == 2 * l - 1)) && numerator % 2 != 0 &&
                    numerator >= -twoJ && numerator <= twoJ))
      return false;
  } else {
    out[1] = l;
    out[2] = 0;
    if (length > 2 && !LeadingInt(label + 2, &out[2])) return false;
    if (l >= 0 && (out[2] < -l || out[2] > l)) return false;
  }
  return true;
}

int FPLOShellKey(const int orbital[3]) {
  return 10 * orbital[0] + orbital[1];
}

std::string FPLOShellLabel(const int orbital[3], bool relativistic) {
  std::string label = std::to_string(orbital[0]);
  if (relativistic) return label + LPlusJToShellName(orbital[1]).substr(0, 2) + "/2";
  return label + LToShellName(orbital[1]);
}

int StreamReadDresdenFPLO(DresdenFPLO* fplo, FILE* stream) {
  Reader reader(fplo, stream);
  return reader.Read();
}

int FileReadDresdenFPLO(DresdenFPLO* fplo, const char* path) {
  FILE* stream = std::fopen(path, "r");
  if (stream == nullptr) return Failure(1, "ERROR\nCan't open %s for reading.\n", path);
  const int result = StreamReadDresdenFPLO(fplo, stream);
  std::fclose(stream);
  return result;
}

int FreeDresdenFPLO(DresdenFPLO* fplo) {
  FreeWannier(fplo);
  FreeSites(fplo);
  std::free(fplo->WannierSiteIndex);
  fplo->WannierSiteIndex = nullptr;
  fplo->NSites = 0;
  return 0;
}
