// The crystal and the tight-binding model of an FPLO Wannier downfolding.
#include "interfaces/FPLOTightBinding.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "angular/OrbitalNames.h"
#include "core/Failure.h"
#include "core/NumericHelpers.h"

namespace {

// Turns a record of Wannier functions and their hoppings into atoms with shells and orbital names,
// then into hopping matrices between pairs of shells. The model builder runs the crystal builder
// first, and with it the checks of the cell and of the record's tables, so its own loops use site
// numbers and centres without testing them again. The two number atoms separately: the crystal by
// WannierSiteIndex, the model by runs of consecutive functions. The numbers agree when the
// functions of each site, and of each shell key within it, stand together and the sites follow the
// order of that index.
constexpr double kSameTranslation = 0.001;  // fractional vectors closer than this are one translation

using Vector3 = std::array<double, 3>;

// The orbital name of a Wannier function: tesseral (l, m) or relativistic (l + j - 1/2, jz + 1/2).
std::string OrbitalName(const int orbital[3], bool relativistic) {
  // Stays null if the conversion sets no string, and free accepts null, so one path serves success
  // and failure. A failed conversion yields an empty name.
  char* name = nullptr;
  const int failed = relativistic ? LPlusJAndJzToOrbitalName(orbital[1], orbital[2], &name)
                                  : LMToOrbitalName(orbital[1], orbital[2], &name);
  std::string result = failed == 0 && name != nullptr ? name : "";
  std::free(name);
  return result;
}

// A run of consecutive functions on one site with one shell key.
struct ModelShell {
  // Counts changes of site from 0; it is not the site number of the record.
  int atom = 0;
  int number = 0;  // within its atom
  int first = 0;   // first function
  int size = 0;
};

// Written as a negation so that a NaN component agrees with nothing.
bool SameTranslation(const double* a, const Vector3& b) {
  // Components 0.4995 and 0.5 differ by 0.0005 and agree; 0.498 and 0.5 differ by 0.002 and do
  // not.
  for (int c = 0; c < 3; ++c)
    if (!(std::fabs(a[c] - b[static_cast<std::size_t>(c)]) < kSameTranslation)) return false;
  return true;
}

// The members the builders read: a site table with a name and a position for every site, the
// site index, and for the functions their sites (within the table), orbitals, centres and
// hopping blocks. A record that the reader refused may lack some of them.
int CheckRecord(const DresdenFPLO& fplo) {
  constexpr char kCaller[] = "CrystalStructureFromDresdenFPLO";
  if (fplo.NSites > 0) {
    if (fplo.SiteElement == nullptr || fplo.SitePosition == nullptr || fplo.WannierSiteIndex == nullptr)
      return FailureIn(1, kCaller, "the record declares %d sites but holds no site table", fplo.NSites);
    for (int s = 0; s < fplo.NSites; ++s)
      if (fplo.SiteElement[s] == nullptr || fplo.SitePosition[s] == nullptr)
        return FailureIn(1, kCaller, "site %d of the record has no name or position", s + 1);
  }
  // Without functions the builders read none of the tables below, so their absence is no error.
  if (fplo.NWannier <= 0) return 0;
  if (fplo.WannierSite == nullptr || fplo.WannierOrbital == nullptr || fplo.WannierCenter == nullptr ||
      fplo.NHoppings == nullptr || fplo.HoppingVector == nullptr || fplo.HoppingRe == nullptr ||
      fplo.HoppingIm == nullptr)
    return FailureIn(1, kCaller,
                     "the record declares %d Wannier functions but holds no definitions or hoppings",
                     fplo.NWannier);
  // Site numbers count from 1, so with 4 sites 1 to 4 pass and 0 or 5 is refused; later code can
  // then use WannierSite[w] - 1 as an index. A record with functions but no sites fails here too,
  // since no number fits.
  for (int w = 0; w < fplo.NWannier; ++w) {
    if (fplo.WannierSite[w] < 1 || fplo.WannierSite[w] > fplo.NSites)
      return FailureIn(1, kCaller, "Wannier function %d is on site %d, but the record has %d sites", w + 1,
                       fplo.WannierSite[w], fplo.NSites);
    if (fplo.WannierOrbital[w] == nullptr || fplo.WannierCenter[w] == nullptr)
      return FailureIn(1, kCaller, "Wannier function %d has no orbital or centre", w + 1);
  }
  return 0;
}

}  // namespace

int CrystalStructureFromDresdenFPLO(const DresdenFPLO& fplo, CrystalStructureType* crystal) {
  crystal->Units = kUnits2Pi | kUnitsBohr;
  std::memcpy(crystal->Cell, fplo.LatticeVectors, sizeof(crystal->Cell));
  // Set before the first return, so that a refused crystal holds no pointer to free.
  crystal->NAtoms = 0;
  crystal->Atom = nullptr;
  if (CheckCrystalCell(crystal->Cell, crystal->Units, crystal->ReciprocalCell) != kCellSound)
    return FailureIn(1, "CrystalStructureFromDresdenFPLO",
                     "the lattice vectors of the record hold NaN or span no volume");
  if (CheckRecord(fplo) != 0) return 1;
  if (fplo.NWannierSites <= 0) return 0;
  // Zeroed memory lets the whole array be released from inside the loop below, when later atoms
  // have not been filled yet.
  crystal->Atom =
      static_cast<AtomType*>(std::calloc(static_cast<std::size_t>(fplo.NWannierSites), sizeof(AtomType)));
  if (crystal->Atom == nullptr)
    return Failure(1, "Error in CrystalStructureFromDresdenFPLO: no memory for the atoms\n");
  crystal->NAtoms = fplo.NWannierSites;
  const bool relativistic = fplo.Relativistic == 1;
  for (int s = 0; s < fplo.NSites; ++s) {
    const int a = fplo.WannierSiteIndex[s];
    // An index outside the atom array marks a site that gets no atom: indices 0, -1, 1 make atoms
    // 0 and 1 from the first and third sites.
    if (a < 0 || a >= crystal->NAtoms) continue;
    AtomType& atom = crystal->Atom[a];
    std::snprintf(atom.Name, sizeof(atom.Name), "%s", fplo.SiteElement[s]);
    // These three grow together: entry k of each belongs to the same shell.
    std::vector<int> keys;
    std::vector<std::string> shells;
    std::vector<std::vector<std::string>> orbitals;
    // The functions are scanned in full for each atom, so those of one site or shell need not be
    // neighbours here. Keys A, B, A give two shells, the first with two orbital names and the
    // second with one.
    for (int w = 0; w < fplo.NWannier; ++w) {
      if (fplo.WannierSite[w] != s + 1) continue;
      const int key = FPLOShellKey(fplo.WannierOrbital[w]);
      std::size_t shell = 0;
      while (shell < keys.size() && keys[shell] != key) ++shell;
      if (shell == keys.size()) {
        keys.push_back(key);
        shells.push_back(FPLOShellLabel(fplo.WannierOrbital[w], relativistic));
        orbitals.emplace_back();
      }
      orbitals[shell].push_back(OrbitalName(fplo.WannierOrbital[w], relativistic));
    }
    if (initAtom(atom, shells, orbitals) != 0) {
      FreeCrystalStructureType(crystal);
      return 1;
    }
    std::memcpy(atom.Position, fplo.SitePosition[s], sizeof(atom.Position));
  }
  return 0;
}

int TightBindingDefFromDresdenFPLO(const DresdenFPLO& fplo, TightBindingDef* model) {
  std::snprintf(model->Name, sizeof(model->Name), "%.15s", fplo.Compound);
  // Cleared before the first step that can fail, so a model refused there holds no stray pointers.
  model->NHopping = 0;
  model->H = nullptr;
  model->FermionIndex = nullptr;
  // Nothing is released on this path, as the crystal builder has already let go of its atoms.
  if (CrystalStructureFromDresdenFPLO(fplo, &model->Crystal) != 0) return 1;
  SetNFermionIndexTightBindingDef(model);

  // Model shells and, for every function, its shell and its position in it.
  const int nw = fplo.NWannier > 0 ? fplo.NWannier : 0;
  std::vector<ModelShell> shells;
  std::vector<int> atomFirst;  // the first function of every atom, whose centre is the atom's
  std::vector<int> shellOf(static_cast<std::size_t>(nw));
  std::vector<int> positionOf(static_cast<std::size_t>(nw));
  // A change of site starts a new atom and a change of key alone starts a new shell on the same
  // atom. Sites 1, 1, 1, 3 with keys A, A, B, A give shell 0 of atom 0 with two functions, shell 1
  // of atom 0 with one, and shell 0 of atom 1 with one.
  for (int w = 0; w < nw; ++w) {
    const bool newSite = w == 0 || fplo.WannierSite[w] != fplo.WannierSite[w - 1];
    if (newSite || FPLOShellKey(fplo.WannierOrbital[w]) != FPLOShellKey(fplo.WannierOrbital[w - 1])) {
      ModelShell shell;
      shell.first = w;
      if (!shells.empty()) {
        shell.atom = shells.back().atom + (newSite ? 1 : 0);
        shell.number = newSite ? 0 : shells.back().number + 1;
      }
      shells.push_back(shell);
      if (shell.number == 0) atomFirst.push_back(w);
    }
    // Taken after push_back, which may move the shells and would leave an earlier reference
    // dangling.
    ModelShell& shell = shells.back();
    shellOf[static_cast<std::size_t>(w)] = static_cast<int>(shells.size()) - 1;
    // The size before the increment is the position, so a run of three gets 0, 1, 2 and ends with
    // size 3.
    positionOf[static_cast<std::size_t>(w)] = shell.size++;
  }

  // The distinct translations of every shell pair, in the order they first occur.
  const std::size_t ns = shells.size();
  // The list of shell pair (s1, s2) sits at s1 * ns + s2. Two different shells have a list for
  // each direction.
  std::vector<std::vector<Vector3>> translations(ns * ns);
  for (int i = 0; i < nw; ++i)
    for (int j = 0; j < nw; ++j) {
      // Function pairs are stored row by row: with 5 functions, pair (2, 3) is entry 13. The
      // product is formed in size_t, as in int it could overflow.
      const std::size_t k =
          static_cast<std::size_t>(i) * static_cast<std::size_t>(nw) + static_cast<std::size_t>(j);
      auto& list = translations[static_cast<std::size_t>(shellOf[static_cast<std::size_t>(i)]) * ns +
                                static_cast<std::size_t>(shellOf[static_cast<std::size_t>(j)])];
      for (int h = 0; h < fplo.NHoppings[k]; ++h) {
        const double* t = fplo.HoppingVector[k] + 3 * h;
        bool known = false;
        for (const Vector3& listed : list) known = known || SameTranslation(t, listed);
        if (!known) list.push_back({t[0], t[1], t[2]});
      }
    }
  std::size_t total = 0;
  for (const auto& list : translations) total += list.size();
  // A model without hoppings is a success, with H null and NHopping 0.
  if (total == 0) return 0;
  model->H = static_cast<TightBindingDefHopping*>(std::calloc(total, sizeof(TightBindingDefHopping)));
  if (model->H == nullptr) {
    FreeTightBindingDef(model);
    return Failure(1, "Error in TightBindingDefFromDresdenFPLO: no memory for the hopping blocks\n");
  }

  const CrystalStructureType& crystal = model->Crystal;
  for (std::size_t s1 = 0; s1 < ns; ++s1)
    for (std::size_t s2 = 0; s2 < ns; ++s2)
      for (const Vector3& t : translations[s1 * ns + s2]) {
        const ModelShell& from = shells[s1];
        const ModelShell& to = shells[s2];
        TightBindingDefHopping& hopping = model->H[model->NHopping];
        hopping = TightBindingDefHopping{};
        hopping.Atom1 = from.atom;
        hopping.Shell1 = from.number;
        hopping.Atom2 = to.atom;
        hopping.Shell2 = to.number;
        const double* c1 = fplo.WannierCenter[atomFirst[static_cast<std::size_t>(from.atom)]];
        const double* c2 = fplo.WannierCenter[atomFirst[static_cast<std::size_t>(to.atom)]];
        for (int c = 0; c < 3; ++c) {
          const auto uc = static_cast<std::size_t>(c);
          // A molecule's vector is copied as it stands, without the cell matrix, and its
          // translation is zero.
          if (fplo.Molecule) {
            hopping.Vec[c] = t[uc];
            hopping.Translation[c] = 0;
            continue;
          }
          // A zero component adds nothing, also along an infinite (non-periodic) cell vector.
          double v = 0;
          // The rows of Cell are the cell vectors, so t = (1, 0, 2) gives the first row plus twice
          // the third.
          for (int r = 0; r < 3; ++r)
            if (t[static_cast<std::size_t>(r)] != 0) v += t[static_cast<std::size_t>(r)] * crystal.Cell[r][c];
          hopping.Vec[c] = v;
          // Within the bound the cast is defined; NaN fails the test too.
          const double cells = t[uc] - (c2[c] - c1[c]);
          if (!(std::fabs(cells) <= kMaxHoppingTranslation)) {
            // This block is not in NHopping yet and has no matrix, so only the finished ones
            // before it matter to the release.
            FreeTightBindingDef(model);
            return FailureIn(1, "TightBindingDefFromDresdenFPLO",
                             "a hopping of atom %d to atom %d has the translation %g along cell vector %d, "
                             "not a finite number of at most %g cells",
                             from.atom + 1, to.atom + 1, cells, c + 1, kMaxHoppingTranslation);
          }
          hopping.Translation[c] = static_cast<int>(cells);
        }
        MatrixType& h = hopping.H;
        // The shape and the kind of the matrix have to be set before InitMatrix is called on it.
        h.Ni = static_cast<uint32_t>(from.size);
        h.Nj = static_cast<uint32_t>(to.size);
        h.IsComplex = fplo.ComplexHopping ? 1 : 0;
        // Counted before InitMatrix, so that a failure there releases this block together with the
        // earlier ones.
        ++model->NHopping;
        if (InitMatrix(&h) != 0) {
          FreeTightBindingDef(model);
          return 1;
        }
        // Back to an index from 0. The atom number would not do, as it passes over sites without
        // functions.
        const int site1 = fplo.WannierSite[from.first] - 1;
        const int site2 = fplo.WannierSite[to.first] - 1;
        std::snprintf(h.Name, sizeof(h.Name), "%4s %4s %4i / %4s %4s %4i", fplo.SiteElement[site1],
                      FPLOShellLabel(fplo.WannierOrbital[from.first], fplo.Relativistic == 1).c_str(),
                      from.atom, fplo.SiteElement[site2],
                      FPLOShellLabel(fplo.WannierOrbital[to.first], fplo.Relativistic == 1).c_str(), to.atom);
        // Picks from the list of each function pair the hopping at t. A pair that has none there
        // keeps the element InitMatrix left.
        for (int i = from.first; i < from.first + from.size; ++i)
          for (int j = to.first; j < to.first + to.size; ++j) {
            const std::size_t k =
                static_cast<std::size_t>(i) * static_cast<std::size_t>(nw) + static_cast<std::size_t>(j);
            const auto row = static_cast<std::size_t>(positionOf[static_cast<std::size_t>(i)]);
            const auto column = static_cast<std::size_t>(positionOf[static_cast<std::size_t>(j)]);
            for (int n = 0; n < fplo.NHoppings[k]; ++n) {
              if (!SameTranslation(fplo.HoppingVector[k] + 3 * n, t)) continue;
              h.Re[row][column] = fplo.HoppingRe[k][n];
              if (h.IsComplex) h.Im[row][column] = fplo.HoppingIm[k][n];
            }
          }
      }
  return 0;
}
