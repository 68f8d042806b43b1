/*
 * Checks how molecular orbitals are rotated into shells that resemble those of a free atom. One
 * part rotates degenerate orbitals in place. The other takes the orbitals in an energy window,
 * projects chosen atomic orbitals onto them, and returns the window's Hamiltonian in the new basis
 * along with the transformation T. Since such bases are fixed only up to a rotation, the tests
 * compare the projectors onto their spans, and they rebuild the expected overlaps from the records
 * with plain loops.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "TestSupport.h"
#include "core/CompactMatrixEigen.h"
#include "core/Owned.h"
#include "interfaces/OrcaShells.h"
#include "interfaces/OrcaTestSupport.h"

namespace {

using Rows = std::vector<std::vector<double>>;
using OwnedMatrix = Owned<CompactMatrixType, FreeCompactMatrix>;

// Copies the chosen rows, so a snapshot taken before an in-place change keeps the old values.
Rows RowsOf(const CompactMatrixType& m, const std::vector<size_t>& rows) {
  Rows out;
  for (size_t r : rows) {
    out.emplace_back();
    for (size_t j = 0; j < m.Nj; ++j) out.back().push_back(At(m, r, j));
  }
  return out;
}

double Dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0;
  for (size_t k = 0; k < a.size(); ++k) s += a[k] * b[k];
  return s;
}

// The orthogonal projector onto the span of the rows, through classical Gram-Schmidt.
Rows Projector(Rows rows) {
  Rows basis;
  for (std::vector<double>& v : rows) {
    for (const std::vector<double>& q : basis) {
      // The coefficient comes from v as already reduced by the earlier basis vectors.
      const double c = Dot(q, v);
      for (size_t k = 0; k < v.size(); ++k) v[k] -= c * q[k];
    }
    const double norm = std::sqrt(Dot(v, v));
    // A row that depends on earlier ones is dropped, since normalising it would only magnify
    // rounding noise. The projector then has a lower rank.
    if (norm < 1e-10) continue;
    for (double& x : v) x /= norm;
    basis.push_back(v);
  }
  const size_t n = rows.empty() ? 0 : rows[0].size();
  Rows P(n, std::vector<double>(n, 0));
  for (const std::vector<double>& q : basis)
    for (size_t i = 0; i < n; ++i)
      for (size_t j = 0; j < n; ++j) P[i][j] += q[i] * q[j];
  return P;
}

// Two sets of rows with the same span give the same projector, whatever their signs, order or
// mixing, so it compares spaces and not single vectors.
void ExpectSameProjector(const Rows& a, const Rows& b, double tol) {
  const Rows P = Projector(a), Q = Projector(b);
  ASSERT_EQ(P.size(), Q.size());
  for (size_t i = 0; i < P.size(); ++i)
    for (size_t j = 0; j < P.size(); ++j) EXPECT_NEAR(P[i][j], Q[i][j], tol) << i << " " << j;
}

TEST(OrcaShells, DegenerateOrbitalsKeepTheirSpanAndVanishAtEachOthersFunction) {
  ReadOrcaFile read(OrcaFixture("molecule_degenerate.out"));
  OrcaObject& orca = read.orca;
  const CompactMatrixType& K = orca.MolecularOrbitalMatrix;
  // K refers to the matrix that the next call changes in place, hence the copy.
  const Rows before = RowsOf(K, {0, 1, 2, 3, 4, 5});
  OrcaDiagonalizeDegenerateStates(orca);
  const Rows after = RowsOf(K, {0, 1, 2, 3, 4, 5});

  ExpectSameProjector({before[2], before[3]}, {after[2], after[3]}, 1e-14);
  // Orbital 2 picked p_y (0.8), orbital 3 then p_x (-0.8): each vanishes at the other's.
  const size_t py = NameIndex(orca, "0_O_1p-1"), px = NameIndex(orca, "0_O_1p1");
  EXPECT_EQ(after[2][px], 0.0);
  EXPECT_EQ(after[3][py], 0.0);
  EXPECT_GT(after[2][py], 0.0);

  // Lone orbitals take the sign of their largest coefficient: orbital 1 (-0.8 on 2s) turns over.
  for (size_t j = 0; j < 6; ++j) {
    // Turning over changes signs alone, so the comparison can be exact.
    EXPECT_EQ(after[1][j], -before[1][j]) << j;
    for (size_t o : {0, 4, 5}) EXPECT_EQ(after[o][j], before[o][j]) << o << " " << j;
  }
}

TEST(OrcaShells, SingularDegenerateGroupThrows) {
  ReadOrcaFile read(OrcaFixture("molecule_degenerate.out"));
  double* K = static_cast<double*>(read.orca.MolecularOrbitalMatrix.Data);
  // Orbitals are rows of six coefficients. With two equal rows, nothing is left for orbital 3 once
  // orbital 2 has taken its function.
  for (size_t j = 0; j < 6; ++j) K[3 * 6 + j] = K[2 * 6 + j];  // orbital 3 := orbital 2
  QuietStdout quiet;
  EXPECT_ANY_THROW(OrcaDiagonalizeDegenerateStates(read.orca));
}

struct ShellsFixture : testing::Test {
  ShellsFixture() : molecule(OrcaFixture("molecule.out")), atom(OrcaFixture("atom.out")) {}
  ReadOrcaFile molecule, atom;
};

// M[b][a]: overlap of the atom's orbital b with window orbital a, from the records by plain loops.
Rows AtomInWindow(const OrcaObject& A, const OrcaObject& B, const std::vector<size_t>& atomic,
                  const std::vector<size_t>& window) {
  // The atom's function p is looked up as function p of the molecule, so the atom's basis must
  // come first there and in the same order. That holds here: O has the first five of six
  // functions.
  Rows M;
  for (size_t b : atomic) {
    M.emplace_back();
    for (size_t a : window) {
      double s = 0;
      for (size_t p = 0; p < B.NBasis; ++p)
        for (size_t q = 0; q < A.NBasis; ++q)
          s += At(B.MolecularOrbitalMatrix, b, p) * At(A.OverlapMatrix, q, p) *
               At(A.MolecularOrbitalMatrix, a, q);
      M.back().push_back(s);
    }
  }
  return M;
}

TEST_F(ShellsFixture, WindowBasisIsOrthonormalAndLedByTheAtomicOrbitals) {
  const OrcaObject& A = molecule.orca;
  // Energies after the shift: -553.7, -31.3, -15.0, -9.5, 9.5, 20.4 eV; the window holds 1 to 4.
  OwnedMatrix T;
  // T has one row per new basis function and one column per window orbital. The returned H belongs
  // to the caller, and both are released by their owners.
  OwnedMatrix H(CorthogonalShells(A, atom.orca, -40, 15, {0, 1, 2}, T.get()));
  ASSERT_EQ(T->Ni, 4u);
  ASSERT_EQ(T->Nj, 4u);
  for (size_t i = 0; i < 4; ++i)
    for (size_t j = 0; j < 4; ++j) {
      double s = 0;
      for (size_t k = 0; k < 4; ++k) s += At(*T, i, k) * At(*T, j, k);
      EXPECT_NEAR(s, i == j ? 1 : 0, 1e-12) << i << " " << j;
      EXPECT_EQ(At(*H, i, j), At(*H, j, i));
    }
  std::vector<double> eigen(4);
  OwnedMatrix V;
  ASSERT_EQ(CompactMatrixEigensystem(H.get(), V.get(), eigen.data()), 0);
  // T is orthogonal, so H must keep the energies of the window orbitals, which start at index 1.
  for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(eigen[k], A.EigenEnergies[1 + k], 1e-11) << k;

  const Rows M = AtomInWindow(A, atom.orca, {0, 1, 2}, {1, 2, 3, 4});
  // The first three rows of T span the atomic orbitals as seen within the window; the fourth
  // completes the basis.
  ExpectSameProjector(RowsOf(*T, {0, 1, 2}), M, 1e-12);
}

TEST_F(ShellsFixture, OrderOfTheChosenOrbitalsIsKept) {
  OwnedMatrix T;
  OwnedMatrix H(CorthogonalShells(molecule.orca, atom.orca, -40, 15, {2, 0}, T.get()));
  const Rows M = AtomInWindow(molecule.orca, atom.orca, {2, 0}, {1, 2, 3, 4});
  ExpectSameProjector(RowsOf(*T, {0, 1}), M, 1e-12);
  // The symmetric orthonormalisation keeps each row closest to its own orbital.
  const Rows lead = RowsOf(*T, {0, 1});
  for (size_t r = 0; r < 2; ++r) {
    // Rows of T have unit length, so dividing by the norm of M's row gives a cosine. The sign does
    // not matter for closeness.
    const double own = Dot(lead[r], M[r]) / std::sqrt(Dot(M[r], M[r]));
    const double other = Dot(lead[r], M[1 - r]) / std::sqrt(Dot(M[1 - r], M[1 - r]));
    EXPECT_GT(std::fabs(own), std::fabs(other)) << r;
  }
}

TEST_F(ShellsFixture, EmptyWindowsThrowAfterTheirMessageAndBadIndicesSayWhich) {
  OwnedMatrix T;
  std::string printed = CapturedStdout([&] {
    EXPECT_THROW(CorthogonalShells(molecule.orca, atom.orca, -1000, -600, {0}, T.get()), std::runtime_error);
  });
  // Searching backwards from position 0 can match at the start alone, which makes this a prefix
  // test and leaves the remaining digits of the energy open.
  EXPECT_EQ(
      printed.rfind(
          "Error in CorthogonalShells: Upper energy bound -600 eV is below groundstate energy -553.", 0),
      0u)
      << printed;
  printed = CapturedStdout([&] {
    // No orbital lies between -9.5 and 9.5 eV: the first above -9 has index 4 and the last below 9
    // has index 3, so the bounds cross.
    EXPECT_THROW(CorthogonalShells(molecule.orca, atom.orca, -9, 9, {0}, T.get()), std::runtime_error);
  });
  EXPECT_EQ(
      printed,
      "Error in CorthogonalShells: Lower index 4 is above upper index 3. Your energy window is probably too "
      "small. Did you use Hartree instead of eV?\n");
  // An index beyond the atom's orbitals is said in the exception, before any selection.
  printed = CapturedStdout([&] {
    try {
      // Index 7 counts from zero and is reported as orbital 8, of which the atom has five.
      CorthogonalShells(molecule.orca, atom.orca, -40, 15, {7}, T.get());
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(),
                   "Error in CorthogonalShells: the atomic MolecularOrbitalMatrix (5 x 5) has no orbital 8");
    }
  });
  EXPECT_EQ(printed, "");
  // None of the three refused calls has put data into T.
  EXPECT_EQ(T->Data, nullptr);
}

}  // namespace
