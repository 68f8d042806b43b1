// Finite tight-binding models of block chains and stars, and the one-band lattice models.
#include "lattice/TightBindingModels.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "core/Failure.h"
#include "core/NumericHelpers.h"

namespace {

// Builds tight-binding models in memory, either from the flat block arrays of a chain or star or
// from a short recipe for a one-band lattice. Both routes set name and cell, reserve atoms and
// blocks through AllocateModel, give each atom its shell, write the matrices and number the
// orbitals last, because the numbering needs the finished atoms. Chain and star share one template
// and differ in the site where each coupling starts, passed in as a callable. A failure after the
// reservation releases the model, so it must own nothing on entry.
std::string PaddedNumber(int width, long long value) {
  char text[64];
  std::snprintf(text, sizeof text, "%0*lld", width, value);
  return text;
}

// A new crystal atom array of n atoms owning nothing yet, and the hopping array of m blocks.
int AllocateModel(TightBindingDef* model, int atoms, int hoppings, const char* who) {
  // The counts start at zero and are raised only once the elements behind them are constructed, so
  // FreeTightBindingDef does not walk over raw memory when a later step fails.
  model->Crystal.NAtoms = 0;
  model->Crystal.Atom = nullptr;
  model->NHopping = 0;
  model->H = nullptr;
  if (atoms > 0) {
    model->Crystal.Atom = static_cast<AtomType*>(std::malloc(sizeof(AtomType) * static_cast<size_t>(atoms)));
    if (model->Crystal.Atom == nullptr) return Failure(1, "malloc failed for the atoms in %s\n", who);
    for (int i = 0; i < atoms; ++i) new (&model->Crystal.Atom[i]) AtomType();
    model->Crystal.NAtoms = atoms;
  }
  if (hoppings > 0) {
    model->H = static_cast<TightBindingDefHopping*>(
        std::malloc(sizeof(TightBindingDefHopping) * static_cast<size_t>(hoppings)));
    if (model->H == nullptr) {
      FreeTightBindingDef(model);
      return Failure(1, "malloc failed for TightBindingDefHopping in %s\n", who);
    }
    for (int n = 0; n < hoppings; ++n) new (&model->H[n]) TightBindingDefHopping();
    model->NHopping = hoppings;
  }
  return 0;
}

// The block at data (row by row, interleaved pairs when complex) as a new B x B matrix.
int BlockToMatrix(const double* data, uint32_t B, bool complex, MatrixType* m) {
  *m = MatrixType{};
  m->Ni = B;
  m->Nj = B;
  m->IsComplex = complex ? 1 : 0;
  if (B == 0) return 0;
  if (InitMatrix(m) != 0) return 1;
  // Element e of the flat array sits in row e / B and column e % B. For B = 2 and complex data, e
  // = 3 is row 1, column 1, read from data[6] and data[7].
  for (uint32_t e = 0; e < B * B; ++e) {
    if (complex) {
      m->Re[e / B][e % B] = data[2 * e];
      m->Im[e / B][e % B] = data[2 * e + 1];
    } else {
      m->Re[e / B][e % B] = data[e];
    }
  }
  return 0;
}

// The common part of the chain and star conversions; couplingFrom(k) is the lower site of
// coupling k.
template <class CouplingFrom>
int BlocksToModel(const char* name, uint32_t N, uint32_t B, bool complex, const double* A, const double* Bs,
                  CouplingFrom couplingFrom, TightBindingDef* model) {
  const char* who = "BlockMatrixToTightBinding";
  std::snprintf(model->Name, sizeof model->Name, "%s", name);
  const double inf = std::numeric_limits<double>::infinity();
  CrystalStructureType& crystal = model->Crystal;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      crystal.Cell[i][j] = i == j ? inf : 0.0;
      crystal.ReciprocalCell[i][j] = 0.0;
    }
  crystal.Units = 0;
  model->FermionIndex = nullptr;
  model->NFermion = 0;
  const int atoms = static_cast<int>(N);
  // N on-site blocks plus N - 1 couplings make 2 N - 1; an empty system is handled apart because
  // the formula would give -1.
  if (AllocateModel(model, atoms, N == 0 ? 0 : 2 * atoms - 1, who) != 0) return 1;
  const int atomWidth = TightBindingNameWidth(N);
  const int orbitalWidth = TightBindingNameWidth(B);
  std::vector<std::string> orbitals;
  for (uint32_t o = 0; o < B; ++o) orbitals.push_back(PaddedNumber(orbitalWidth, o));
  for (int i = 0; i < atoms; ++i) {
    AtomType& atom = crystal.Atom[i];
    std::snprintf(atom.Name, sizeof atom.Name, "%s", PaddedNumber(atomWidth, i).c_str());
    if (initAtom(atom, {"x"}, {orbitals}) != 0) {
      FreeTightBindingDef(model);
      return Failure(1, "initAtom failed in %s\n", who);
    }
    atom.Z = 0;
  }
  const size_t blockDoubles = static_cast<size_t>(B) * B * (complex ? 2 : 1);
  for (int n = 0; n < model->NHopping; ++n) {
    TightBindingDefHopping& h = model->H[n];
    const double* data = nullptr;
    // The first N blocks are on-site, the rest couplings. With three sites, n = 0..2 read A1..A3,
    // n = 3 gives k = 1 and n = 4 gives k = 2. Slot 0 of both arrays is skipped, as the blocks
    // count from 1.
    if (n < atoms) {
      h.Atom1 = h.Atom2 = n;
      data = A + static_cast<size_t>(n + 1) * blockDoubles;
    } else {
      const int k = n - atoms + 1;
      h.Atom1 = couplingFrom(k);
      h.Atom2 = k;
      data = Bs + static_cast<size_t>(k) * blockDoubles;
    }
    if (BlockToMatrix(data, B, complex, &h.H) != 0) {
      FreeTightBindingDef(model);
      return Failure(1, "InitMatrix failed in %s\n", who);
    }
  }
  if (SetNFermionIndexTightBindingDef(model) != 0) {
    FreeTightBindingDef(model);
    return 1;
  }
  return 0;
}

// Recipe for one lattice: the cell vectors by row, the number of hoppings taken from the start of
// the neighbour table (at most its six rows), and their common amplitude.
struct OneBand {
  const char* name;
  double cell[3][3];
  int neighbours;
  double t;
};

int OneBandModel(const OneBand& spec, TightBindingDef* model) {
  const char* who = "CreateOneBandLaticeTightBindingDef";
  std::snprintf(model->Name, sizeof model->Name, "%s", spec.name);
  CrystalStructureType& crystal = model->Crystal;
  std::memcpy(crystal.Cell, spec.cell, sizeof crystal.Cell);
  crystal.Units = kUnits2Pi;
  ReciprocalLatticeVector(crystal.Cell, crystal.ReciprocalCell, kUnits2Pi);
  model->FermionIndex = nullptr;
  model->NFermion = 0;
  if (AllocateModel(model, 1, 1 + spec.neighbours, who) != 0) return 1;
  AtomType& atom = crystal.Atom[0];
  std::snprintf(atom.Name, sizeof atom.Name, "s");
  if (initAtom(atom, {"s"}, {{"s"}}) != 0) {
    FreeTightBindingDef(model);
    return Failure(1, "initAtom failed in %s\n", who);
  }
  atom.Z = 0;
  // Ordered in opposite pairs along the first, second and third vector, so 2, 4 or 6 neighbours
  // give a chain, a square or a cube. An odd number would split a pair and make the Hamiltonian
  // non-Hermitian.
  static const int kNeighbours[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
  for (int n = 0; n < model->NHopping; ++n) {
    TightBindingDefHopping& h = model->H[n];
    h.H = MatrixType{};
    h.H.Ni = h.H.Nj = 1;
    if (InitMatrix(&h.H) != 0) {
      FreeTightBindingDef(model);
      return Failure(1, "InitMatrix failed in %s\n", who);
    }
    // Block 0 is the on-site term and keeps the matrix as InitMatrix left it, so the hoppings
    // start at n = 1 with neighbour row n - 1.
    if (n == 0) continue;
    h.H.Re[0][0] = spec.t;
    for (int x = 0; x < 3; ++x) {
      h.Translation[x] = kNeighbours[n - 1][x];
      double R = 0;
      for (int m = 0; m < 3; ++m)
        if (h.Translation[m] != 0) R += h.Translation[m] * crystal.Cell[m][x];
      h.Vec[x] = R;
    }
  }
  if (SetNFermionIndexTightBindingDef(model) != 0) {
    FreeTightBindingDef(model);
    return 1;
  }
  return 0;
}

}  // namespace

// Expects the number of names, not the largest index: 10 atoms have indices up to 9 but are still
// named 00 to 09.
int TightBindingNameWidth(long long n) {
  if (n < 10) return 1;
  if (n < 100) return 2;
  if (n < 1000) return 3;
  if (n < 10000) return 4;
  if (n < 100000) return 5;
  if (n < 1000000) return 6;
  return 10;
}

int BlockMatrixToTightBinding(const BlockTriDiagonalMatrixType* M, TightBindingDef* model) {
  return BlocksToModel(
      M->name, M->N, M->BlockSize, M->QComplex != 0, BlockTriDiagonalA(*M), BlockTriDiagonalB(*M),
      [](int k) { return k - 1; }, model);
}

int BlockMatrixToTightBinding(const BlockAndersonMatrixType* S, TightBindingDef* model) {
  return BlocksToModel(
      S->name, S->N, S->BlockSize, S->QComplex != 0, S->A, S->B, [](int) { return 0; }, model);
}

int CreateOneBandCubicLaticeTightBindingDef(TightBindingDef* model) {
  // The amplitude is -1 / (2 x neighbours), so at k = 0 the six hoppings add up to -0.5, the lower
  // band edge.
  return OneBandModel({"Cubic Nearest Neighbour tb", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 6, -1.0 / 12}, model);
}

int CreateOneBandSquareLaticeTightBindingDef(TightBindingDef* model) {
  // Four hoppings of -1/8 reach the same edge; no hopping follows the third vector, so its length
  // 4 does not affect the band.
  return OneBandModel({"Square Nearest Neighbour tb", {{1, 0, 0}, {0, 1, 0}, {0, 0, 4}}, 4, -1.0 / 8}, model);
}

int CreateOneBandChainLaticeTightBindingDef(TightBindingDef* model) {
  return OneBandModel({"chain Nearest Neighbour tb", {{1, 0, 0}, {0, 4, 0}, {0, 0, 4}}, 2, -1.0 / 4}, model);
}
