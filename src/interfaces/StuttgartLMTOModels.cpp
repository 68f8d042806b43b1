// The crystal, band-structure path and tight-binding model of an LMTO calculation.
#include "interfaces/StuttgartLMTOModels.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/Failure.h"
#include "core/NumericHelpers.h"

namespace {

// Turns the records of an LMTO control file and hopping file into a crystal, a band path and a
// tight-binding model. The model builder checks the hopping blocks against the control record,
// builds the crystal, then fills one matrix per block and pair of shells. Crystal and blocks are
// both walked by increasing l over lower orbitals, so a shell's place in the atom also gives its
// rows and columns in a block. ctrl.SiteAtom links the two and has to agree with the atom numbers
// the crystal builder hands out.
const char* const kOrbitalNames[9] = {"s",      "p_y",          "p_z",    "p_x",        "d_{xy}",
                                      "d_{yz}", "d_{3z^2-r^2}", "d_{xz}", "d_{x^2-y^2}"};

// index runs over s, p and d together as l * l + i: 0 is s, 1 to 3 are p, 4 to 8 are d, the same
// order as kOrbitalNames.
bool IsLower(const StuttgartCTRL& ctrl, int s, int index) {
  return ctrl.Site[s].IDXDN_M[index] == 1;
}

// The shells of the site (l = 0, 1, 2 with lower orbitals) in increasing l.
std::vector<int> SiteShells(const StuttgartCTRL& ctrl, int s) {
  std::vector<int> ls;
  // An l without lower orbitals gets no entry, so a shell's number is not its l: with lower s and
  // d orbitals only, shell 1 is d.
  for (int l = 0; l <= 2; ++l)
    if (StuttgartSiteLowerOrbitals(ctrl, s, l) > 0) ls.push_back(l);
  return ls;
}

// "%4s %4s %4i / %4s %4s %4i": atom, shell and index of both ends.
std::string MatrixName(const AtomType& atom1, int j, int a1, const AtomType& atom2, int k, int a2) {
  // The 64 extra bytes hold the padding to width 4, the separators and both integers, so long
  // names are not cut.
  std::vector<char> text(std::strlen(atom1.Name) + std::strlen(atom2.Name) + std::strlen(atom1.ShellName[j]) +
                         std::strlen(atom2.ShellName[k]) + 64);
  std::snprintf(text.data(), text.size(), "%4s %4s %4i / %4s %4s %4i", atom1.Name, atom1.ShellName[j], a1,
                atom2.Name, atom2.ShellName[k], a2);
  return std::string(text.data());
}

// The number of labels or value lines a hopping block must hold for this site.
int LowerSPDOrbitals(const StuttgartCTRL& ctrl, int s) {
  int n = 0;
  for (int l = 0; l <= 2; ++l) n += StuttgartSiteLowerOrbitals(ctrl, s, l);
  return n;
}

void CellOf(const StuttgartCTRL& ctrl, double cell[3][3]) {
  // PLAT stores the three vectors one after another, so vector i starts at 3 * i.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) cell[i][j] = ctrl.PLAT[3 * i + j] * ctrl.ALAT;
}

}  // namespace

bool StuttgartCTRLDeclaresCell(const StuttgartCTRL& ctrl) {
  // ALAT alone is enough, so a record with ALAT but a zero PLAT counts as declared.
  bool declared = ctrl.ALAT != 0;
  for (double x : ctrl.PLAT) declared = declared || x != 0;
  return declared;
}

int StuttgartCTRLGeometryCheck(const StuttgartCTRL& ctrl, char* why, size_t size) {
  double cell[3][3], reciprocal[3][3];
  CellOf(ctrl, cell);
  // An LMTO crystal is periodic in all three directions: an infinite vector is no lattice here.
  bool finite = true;
  // The products are tested, not the factors, so finite values that overflow when multiplied are
  // caught as well.
  for (const auto& row : cell)
    for (double x : row) finite = finite && std::isfinite(x);
  if (!finite) {
    std::snprintf(why, size, "the cell (PLAT times ALAT) holds a number that is not finite");
    return 1;
  }
  if (CheckCrystalCell(cell, kUnits2Pi, reciprocal) != kCellSound) {
    std::snprintf(why, size, "the cell (PLAT times ALAT) spans no volume");
    return 1;
  }
  // Sites that will give no atom are checked too; the first bad one ends the check, and why is
  // written only on failure.
  for (int s = 0; s < ctrl.NSite; ++s) {
    const double* pos = ctrl.Site[s].POS;
    if (std::isfinite(pos[0] * ctrl.ALAT) && std::isfinite(pos[1] * ctrl.ALAT) &&
        std::isfinite(pos[2] * ctrl.ALAT))
      continue;
    std::snprintf(why, size, "the position (POS times ALAT) of site %d (%.40s) is not finite", s + 1,
                  ctrl.Site[s].Name);
    return 1;
  }
  return 0;
}

int CrystalStructureFromStuttgartCTRL(const StuttgartCTRL& ctrl, CrystalStructureType* c) {
  *c = CrystalStructureType{};
  c->Units = kUnits2Pi | kUnitsBohr;
  char why[160];
  if (StuttgartCTRLGeometryCheck(ctrl, why, sizeof why) != 0)
    return FailureIn(1, "CrystalStructureFromStuttgartCTRL", "%s", why);
  CellOf(ctrl, c->Cell);
  ReciprocalLatticeVector(c->Cell, c->ReciprocalCell, 1);
  // NSiteAtoms is the room for atoms; the loop below also stops there, so it cannot write past the
  // array.
  const int nAtoms = ctrl.NSiteAtoms;
  if (nAtoms <= 0) return 0;
  c->Atom = static_cast<AtomType*>(std::calloc(static_cast<size_t>(nAtoms), sizeof(AtomType)));
  if (c->Atom == nullptr) return Failure(1, "Error in CrystalStructureFromStuttgartCTRL: no memory\n");
  for (int s = 0; s < ctrl.NSite && c->NAtoms < nAtoms; ++s) {
    const std::vector<int> ls = SiteShells(ctrl, s);
    // A skipped site uses up no atom number: if only sites 0 and 2 have shells, they become atoms
    // 0 and 1.
    if (ls.empty()) continue;
    const StuttgartCTRLClass& cls = ctrl.Class[ctrl.SiteClass[s]];
    std::vector<std::string> shells;
    std::vector<std::vector<std::string>> orbitals;
    for (int l : ls) {
      const int n = cls.CONF[l];
      // The name has room for one digit: CONF 3 with l = 2 gives "3d", and a value outside 1 to 9
      // gives "?d".
      std::string shell = n >= 1 && n <= 9 ? std::string(1, static_cast<char>('0' + n)) : std::string("?");
      shell += "spd"[l];
      shells.push_back(shell);
      std::vector<std::string> names;
      for (int i = 0; i <= 2 * l; ++i)
        if (IsLower(ctrl, s, l * l + i)) names.emplace_back(kOrbitalNames[l * l + i]);
      orbitals.push_back(names);
    }
    AtomType& atom = c->Atom[c->NAtoms];
    atom = AtomType{};
    std::snprintf(atom.Name, sizeof atom.Name, "%s", ctrl.Site[s].Name);
    if (initAtom(atom, shells, orbitals) != 0) {
      FreeCrystalStructureType(c);
      return 1;
    }
    atom.Z = cls.Z;
    for (int j = 0; j < 3; ++j) atom.Position[j] = ctrl.Site[s].POS[j] * ctrl.ALAT;
    // Counted last, so NAtoms covers only finished atoms when a failed initAtom releases the
    // crystal.
    ++c->NAtoms;
  }
  return 0;
}

int BandstructurePathFromStuttgartCTRL(const StuttgartCTRL& ctrl, BandstructurePathType* path) {
  *path = BandstructurePathType{};
  path->Dimension = 3;
  const int lines = ctrl.NSymLine < 0 ? 0 : ctrl.NSymLine;
  if (lines == 0) return 0;
  // n lines give at most n starts, n - 1 extra ends at breaks and one last end, which is 2 * n
  // points.
  path->Point = static_cast<BandstructurePathPointType*>(
      std::calloc(static_cast<size_t>(2 * lines), sizeof(BandstructurePathPointType)));
  if (path->Point == nullptr) return Failure(1, "Error in BandstructurePathFromStuttgartCTRL: no memory\n");
  const double scale = 2.0 * M_PI / ctrl.ALAT;
  auto add = [&](int nk, const char* label, const double* q) {
    BandstructurePathPointType& p = path->Point[path->NPoints++];
    p.NkPoints = nk;
    // Only the first character of the label is kept, while the test for a break below compares
    // whole labels.
    p.Label = label[0];
    for (int j = 0; j < 3; ++j) p.Q[j] = q[j] * scale;
  };
  for (int j = 0; j < lines; ++j) {
    const StuttgartCTRLSymmetryLine& line = ctrl.SymLine[j];
    add(line.NQ, line.LAB1, line.Q1);
    // Lines G-X and X-M give the points G, X, M; lines G-X and R-M give G, X, R, M, with a single
    // k point for the break at X. Labels decide this, not coordinates.
    if (j + 1 < lines && std::strcmp(line.LAB2, ctrl.SymLine[j + 1].LAB1) != 0) add(1, line.LAB2, line.Q2);
  }
  add(1, ctrl.SymLine[lines - 1].LAB2, ctrl.SymLine[lines - 1].Q2);
  return 0;
}

int TightBindingDefFromStuttgartCTRLHAMR(const StuttgartCTRL& ctrl, const StuttgartHAMR& hamr,
                                         TightBindingDef* tb, int* badBlock) {
  *tb = TightBindingDef{};
  *badBlock = -1;
  const int nBlock = hamr.NBlock < 0 ? 0 : hamr.NBlock;
  // Every block is checked first, so that a refused file leaves nothing half made.
  int nHopping = 0;
  for (int b = 0; b < nBlock; ++b) {
    const StuttgartHAMRBlock& block = hamr.Block[b];
    const bool inRange = block.Site1 >= 1 && block.Site1 <= ctrl.NSite && block.Site2 >= 1 &&
                         block.Site2 <= ctrl.NSite && ctrl.SiteAtom != nullptr;
    // A site without an atom has no shells in the model, so its blocks are passed over, not
    // refused. The filling loop must skip the same blocks, or the count would not match the array.
    if (inRange && (ctrl.SiteAtom[block.Site1 - 1] < 0 || ctrl.SiteAtom[block.Site2 - 1] < 0)) continue;
    // inRange is tested first because the site numbers, which start at 1, are used as indices
    // after it. Site1 is held against NLabel, the first index of Value, and Site2 against NRow,
    // the second. Larger blocks pass, and their surplus is not read.
    if (!inRange || LowerSPDOrbitals(ctrl, block.Site1 - 1) > block.NLabel ||
        LowerSPDOrbitals(ctrl, block.Site2 - 1) > block.NRow) {
      *badBlock = b;
      return FailureIn(1, "TightBindingDefFromStuttgartCTRLHAMR",
                       "the HAMR block of line %i (sites %i and %i) does not fit the sites of the CTRL file",
                       block.Line, block.Site1, block.Site2);
    }
    // A site with s, p and d shells and one with s and p shells add 3 * 2 = 6 hoppings.
    nHopping +=
        static_cast<int>(SiteShells(ctrl, block.Site1 - 1).size() * SiteShells(ctrl, block.Site2 - 1).size());
  }
  std::strncpy(tb->Name, ctrl.Header, 31);
  // strncpy writes no terminator when the header has 31 characters or more.
  tb->Name[31] = '\0';
  if (CrystalStructureFromStuttgartCTRL(ctrl, &tb->Crystal) != 0) return 1;
  SetNFermionIndexTightBindingDef(tb);
  if (nHopping == 0) return 0;
  tb->H = static_cast<TightBindingDefHopping*>(
      std::calloc(static_cast<size_t>(nHopping), sizeof(TightBindingDefHopping)));
  if (tb->H == nullptr) {
    FreeTightBindingDef(tb);
    return FailureIn(1, "TightBindingDefFromStuttgartCTRLHAMR", "no memory for %i hoppings", nHopping);
  }
  for (int b = 0; b < nBlock; ++b) {
    const StuttgartHAMRBlock& block = hamr.Block[b];
    const int a1 = ctrl.SiteAtom[block.Site1 - 1];
    const int a2 = ctrl.SiteAtom[block.Site2 - 1];
    if (a1 < 0 || a2 < 0) continue;
    const AtomType& atom1 = tb->Crystal.Atom[a1];
    const AtomType& atom2 = tb->Crystal.Atom[a2];
    // o1 and o2 are where the current shells start within the block: for shells of 1, 3 and 5
    // orbitals o1 is 0, 1 and 4.
    int o1 = 0;
    for (int j = 0; j < atom1.NShell; ++j) {
      int o2 = 0;
      for (int k = 0; k < atom2.NShell; ++k) {
        TightBindingDefHopping& h = tb->H[tb->NHopping];
        h = TightBindingDefHopping{};
        h.Atom1 = a1;
        h.Shell1 = j;
        h.Atom2 = a2;
        h.Shell2 = k;
        for (int x = 0; x < 3; ++x) {
          h.Translation[x] = block.Translation[x];
          h.Vec[x] = block.ConnectingVector[x];
        }
        h.H.Ni = static_cast<uint32_t>(atom1.shelldegeneracy[j]);
        h.H.Nj = static_cast<uint32_t>(atom2.shelldegeneracy[k]);
        if (InitMatrix(&h.H) != 0) {
          FreeTightBindingDef(tb);
          return 1;
        }
        const std::string name = MatrixName(atom1, j, a1, atom2, k, a2);
        std::strncpy(h.H.Name, name.c_str(), sizeof h.H.Name - 1);
        h.H.Name[sizeof h.H.Name - 1] = '\0';
        for (uint32_t m = 0; m < h.H.Ni; ++m)
          for (uint32_t e = 0; e < h.H.Nj; ++e)
            h.H.Re[m][e] = block.Value[o1 + static_cast<int>(m)][o2 + static_cast<int>(e)];
        // Counted only once its matrix is filled, so a release after a failed InitMatrix finds
        // finished hoppings in the count.
        ++tb->NHopping;
        o2 += atom2.shelldegeneracy[k];
      }
      o1 += atom1.shelldegeneracy[j];
    }
  }
  return 0;
}
