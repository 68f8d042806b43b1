// Finite clusters for the tight-binding reduction tests: a model made from a Hermitian matrix
// over given sites, its Hamiltonian at k = 0 and dense helpers to compare it with conj(T) H T^T.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "LatticeTestSupport.h"
#include "core/CompactMatrix.h"
#include "core/Owned.h"
#include "lattice/TightBindingHamiltonian.h"
#include "lattice/TightBindingLigandField.h"
#include "lattice/TightBindingRotation.h"

namespace cluster_test {

using cplx = std::complex<double>;
using Dense = std::vector<std::vector<cplx>>;
using Compact = Owned<CompactMatrixType, FreeCompactMatrix>;
using Model = Owned<TightBindingDef, FreeTightBindingDef>;

inline Dense Zeros(size_t r, size_t c) {
  return Dense(r, std::vector<cplx>(c, 0.0));
}

inline cplx At(const CompactMatrixType& m, size_t i, size_t j) {
  const auto* d = static_cast<const double*>(m.Data);
  return m.IsComplex ? cplx(d[2 * (i * m.Nj + j)], d[2 * (i * m.Nj + j) + 1]) : cplx(d[i * m.Nj + j]);
}

inline Dense FromCompact(const CompactMatrixType& m) {
  Dense d = Zeros(m.Ni, m.Nj);
  for (size_t i = 0; i < m.Ni; ++i)
    for (size_t j = 0; j < m.Nj; ++j) d[i][j] = At(m, i, j);
  return d;
}

// The model's Hamiltonian at k = 0.
inline Dense HamiltonianOf(const TightBindingDef& model) {
  const double k0[3] = {0, 0, 0};
  Owned<MatrixType, FreeMatrix> H;
  CreateHamiltonianFromTightBindingDefConstantPhaseInUnitCell(model, k0, H.get());
  Dense d = Zeros(H->Ni, H->Nj);
  for (size_t i = 0; i < H->Ni; ++i)
    for (size_t j = 0; j < H->Nj; ++j) d[i][j] = cplx(H->Re[i][j], H->IsComplex ? H->Im[i][j] : 0.0);
  return d;
}

// conj(T) H T^T.
inline Dense Transform(const Dense& T, const Dense& H) {
  Dense r = Zeros(T.size(), T.size());
  for (size_t i = 0; i < T.size(); ++i)
    for (size_t j = 0; j < T.size(); ++j)
      for (size_t a = 0; a < H.size(); ++a)
        for (size_t b = 0; b < H.size(); ++b) r[i][j] += std::conj(T[i][a]) * H[a][b] * T[j][b];
  return r;
}

inline double MaxDiff(const Dense& a, const Dense& b) {
  EXPECT_EQ(a.size(), b.size());
  double m = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    for (size_t j = 0; j < a[i].size() && j < b[i].size(); ++j) m = std::max(m, std::abs(a[i][j] - b[i][j]));
  return m;
}

// A finite cluster with the given atoms (each one shell of the given size at its own place) and
// the Hermitian matrix H as its hoppings: one whole-cluster block split over the atoms.
inline TightBindingDef Cluster(const std::vector<std::pair<std::string, int>>& sites, const Dense& H,
                               bool complex) {
  const size_t D = H.size();
  double cell[3][3];
  ClusterCell(cell);
  std::vector<std::string> all;
  for (size_t k = 0; k < D; ++k) all.push_back(std::to_string(k));
  TightBindingDef whole{};
  whole.Crystal = MakeCrystal(cell, 0, {MakeAtom("W", 0, 0, 0, {{"x", all}})});
  SetNFermionIndexTightBindingDef(&whole);
  whole.NHopping = 1;
  whole.H = static_cast<TightBindingDefHopping*>(std::calloc(1, sizeof(TightBindingDefHopping)));
  whole.H[0] = TightBindingDefHopping{};
  whole.H[0].H.Ni = whole.H[0].H.Nj = static_cast<uint32_t>(D);
  whole.H[0].H.IsComplex = complex;
  InitMatrix(&whole.H[0].H);
  for (size_t i = 0; i < D; ++i)
    for (size_t j = 0; j < D; ++j) {
      whole.H[0].H.Re[i][j] = H[i][j].real();
      if (complex) whole.H[0].H.Im[i][j] = H[i][j].imag();
    }
  std::vector<AtomType> atoms;
  for (size_t s = 0; s < sites.size(); ++s) {
    std::vector<std::string> orbitals;
    for (int k = 0; k < sites[s].second; ++k) orbitals.push_back("o" + std::to_string(k));
    atoms.push_back(MakeAtom(sites[s].first.c_str(), 1.0 * s, 0.5 * s, 0, {{"x", orbitals}}));
  }
  TightBindingDef model{};
  TightBindingReadyForRotate(whole, model, atoms);
  Compact I;
  I->Ni = I->Nj = static_cast<uint32_t>(D);
  InitCompactIdentityMatrix(I.get());
  EXPECT_EQ(RotateTightBinding(&whole, I.get(), &model), 0);
  FreeTightBindingDef(&whole);
  return model;
}

// A random Hermitian matrix whose first c orbitals (the shell) couple to ligand orbitals of the
// given on-site energies.
inline Dense ShellAndLigands(unsigned c, const std::vector<double>& ligands, bool complex, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  const size_t D = c + ligands.size();
  Dense H = Zeros(D, D);
  for (size_t i = 0; i < D; ++i)
    for (size_t j = i; j < D; ++j) {
      if (i >= c && j > i) continue;  // ligands coupled to the shell only
      const cplx v(u(gen), complex && i != j ? u(gen) : 0.0);
      H[i][j] = v;
      H[j][i] = std::conj(v);
    }
  for (size_t l = 0; l < ligands.size(); ++l) H[c + l][c + l] = ligands[l];
  return H;
}

// A copy of the model's atom i.
inline AtomType SiteAtom(const TightBindingDef& model, int i) {
  AtomType a{};
  CopyAtomType(&model.Crystal.Atom[i], &a);
  return a;
}

}  // namespace cluster_test
