// Density and correlation matrices: Slater determinants of rotated orbitals (idempotent, trace
// N, equal to the orbital projector), the spin-correlation values of small states, and the
// correlation tensor and transition matrices against reference ladders on bit masks, and the
// density matrices of a list of states.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "KernelTestUtil.h"
#include "TestSupport.h"
#include "kernels/DensityMatrix.h"
#include "kernels/DensityMatrixList.h"

namespace {

using namespace kerneltest;

// Compares density, correlation and transition matrices with values worked out independently on
// maps from occupation masks to amplitudes. A test builds such a map, turns it into a wave
// function, runs the kernel and checks the elements against a closed formula, known numbers or a
// ladder string applied mask by mask. Throughout, element (i, j) is <c+_i c_j>, written as the
// codes {An(j), Cr(i)} because a string acts from its first code to its last. The imaginary part
// is read only from matrices marked complex; real ones count as having none.
cplx Element(const MatrixType& m, unsigned i, unsigned j) {
  return cplx(m.Re[i][j], m.IsComplex ? m.Im[i][j] : 0.0);
}

// <bra|string|ket> by the reference ladder.
cplx Reference(const State& bra, const Codes& codes, const State& ket) {
  cplx s = 0;
  for (const auto& [m, c] : ket) {
    // ReferenceApply changes the mask in place, so it works on a copy; m stays the key of the
    // ket's determinant. A false return means the string annihilates the determinant, which then
    // adds nothing.
    Mask j = m;
    double sign;
    if (!ReferenceApply(codes, &j, &sign)) continue;
    auto it = bra.find(j);
    // An image that the bra does not hold has amplitude 0 there. The bra's amplitude is
    // conjugated, the ket's is not.
    if (it != bra.end()) s += std::conj(it->second) * sign * c;
  }
  return s;
}

// b+_{k} = sum_i U[i][k] c+_i applied for k = particles-1 down to 0 on the vacuum; U has
// orthonormal columns.
State Slater(unsigned n, unsigned particles, const std::vector<std::vector<cplx>>& U) {
  State s = {{0, 1.0}};
  // k is signed: an unsigned counter is never below 0, and the loop would not end.
  for (int k = int(particles) - 1; k >= 0; --k) {
    State next;
    for (const auto& [m, c] : s) {
      for (unsigned i = 0; i < n; ++i) {
        Mask j = m;
        double sign;
        // Creating on an occupied mode fails and is dropped. Different orders of filling reach the
        // same mask and add up with their signs, so with two particles mask 0x3 gets, up to an
        // overall sign, U[0][0] U[1][1] - U[1][0] U[0][1]. A new key starts from 0.
        if (ReferenceApply({Cr(i)}, &j, &sign)) next[j] += U[i][k] * sign * c;
      }
    }
    s = next;
  }
  return s;
}

// Gram-Schmidt on random vectors: each new vector loses its component along every earlier column
// and is then normalised. It needs k <= n, since a further vector would have nothing left but
// rounding noise to normalise. The fixed seed makes the columns repeatable.
std::vector<std::vector<cplx>> RandomOrthonormalColumns(unsigned n, unsigned k, bool complex, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<std::vector<cplx>> cols;
  for (unsigned c = 0; c < k; ++c) {
    std::vector<cplx> v(n);
    // C++ does not fix which of the two draws comes first, so complex columns may differ between
    // compilers; the checks hold for any orthonormal columns.
    for (auto& x : v) x = cplx(u(rng), complex ? u(rng) : 0.0);
    for (const auto& w : cols) {
      // The projection is taken from v as already reduced by the earlier columns, which limits the
      // build-up of rounding errors.
      cplx d = 0;
      for (unsigned i = 0; i < n; ++i) d += std::conj(w[i]) * v[i];
      for (unsigned i = 0; i < n; ++i) v[i] -= d * w[i];
    }
    double norm = 0;
    for (auto& x : v) norm += std::norm(x);
    for (auto& x : v) x /= std::sqrt(norm);
    cols.push_back(v);
  }
  // The columns are stored one by one, but Slater reads U as [mode][column], hence the
  // transposition.
  std::vector<std::vector<cplx>> U(n, std::vector<cplx>(k));
  for (unsigned i = 0; i < n; ++i) {
    for (unsigned c = 0; c < k; ++c) U[i][c] = cols[c][i];
  }
  return U;
}

// For a single determinant of orthonormal orbitals the density matrix is known in closed form. It
// must project on the occupied orbitals, equal its own square and have the particle number, 3, as
// its trace.
TEST(CalculateDensityMatrix, SlaterDeterminantIsTheOrbitalProjector) {
  const unsigned n = 6, particles = 3;
  for (bool complex : {false, true}) {
    const auto U = RandomOrthonormalColumns(n, particles, complex, 17);
    WaveFunctionType fn = MakeState(n, Slater(n, particles, U), complex);
    MatrixType rho;
    ASSERT_EQ(CalculateDensityMatrix(&rho, fn), 0);
    EXPECT_STREQ(rho.Name, "Density Matrix.");
    EXPECT_EQ(rho.IsComplex, complex ? 1 : 0);
    ASSERT_EQ(rho.Ni, n);
    cplx trace = 0;
    for (unsigned i = 0; i < n; ++i) {
      trace += Element(rho, i, i);
      for (unsigned j = 0; j < n; ++j) {
        cplx projector = 0, square = 0;
        // c_j takes a particle out of orbital k with amplitude U[j][k], and c+_i on the bra side
        // gives the conjugate of U[i][k]. Swapping i and j would go unnoticed for real orbitals
        // but not for complex ones.
        for (unsigned k = 0; k < particles; ++k) projector += std::conj(U[i][k]) * U[j][k];
        for (unsigned m = 0; m < n; ++m) square += Element(rho, i, m) * Element(rho, m, j);
        EXPECT_NEAR(std::abs(Element(rho, i, j) - projector), 0.0, 1e-12) << i << "," << j;
        EXPECT_NEAR(std::abs(square - Element(rho, i, j)), 0.0, 1e-12);
      }
    }
    EXPECT_NEAR(std::abs(trace - cplx(particles)), 0.0, 1e-12);

    // <n_j n_k> over the same state: the diagonal is <n_j>, and row j sums to <n_j N> = N <n_j>
    // on a state of N particles.
    MatrixType nn;
    ASSERT_EQ(CalculateDensityCorrelationMatrix(&nn, fn), 0);
    EXPECT_STREQ(nn.Name, "Density Correlation Matrix.");
    for (unsigned j = 0; j < n; ++j) {
      EXPECT_NEAR(nn.Re[j][j], rho.Re[j][j], 1e-12);
      double row = 0;
      for (unsigned k = 0; k < n; ++k) row += nn.Re[j][k];
      EXPECT_NEAR(row, particles * rho.Re[j][j], 1e-12);
    }
    FreeMatrix(&nn);
    FreeMatrix(&rho);
    WaveFunctionFree(&fn);
  }
}

TEST(CalculateDensityMatrix, UnnormalisedAndEmptyModeCases) {
  // 2 |mode 1 and 4 occupied>: diagonal 4 on the occupied modes.
  WaveFunctionType fn = MakeState(6, {{0x12, 2.0}}, false);
  MatrixType rho;
  ASSERT_EQ(CalculateDensityMatrix(&rho, fn), 0);
  // Mask 0x12 = 10010 in binary sets bits 1 and 4, as mode i is bit i here. The amplitude enters
  // squared, 2 * 2 = 4, and is not divided by the norm. These values are exact in floating point,
  // so they are compared without a tolerance.
  for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(rho.Re[i][i], (i == 1 || i == 4) ? 4.0 : 0.0);
  // rho is filled again below, so its first contents are released here.
  FreeMatrix(&rho);
  // Partial over modes {4, 1}: the order of the list is kept.
  const unsigned short modes[2] = {4, 1};
  ASSERT_EQ(CalculatePartialDensityMatrix(&rho, fn, 2, modes), 0);
  EXPECT_EQ(rho.Ni, 2u);
  EXPECT_EQ(rho.Re[0][0], 4.0);
  FreeMatrix(&rho);
  WaveFunctionFree(&fn);
}

// Modes 2a and 2a + 1 are the two spins of orbital a. One electron gives 3/4 with itself, and two
// parallel spins (0x5) give 1/2 * 1/2 = 1/4. For opposite spins, 0x9 and 0x6 each contribute -1/4
// in total from the z parts, and the spin flip between them adds -1/2 for the minus sign, the
// singlet, or +1/2 for the plus sign: -3/4 or 1/4.
TEST(CalculateSpinCorrelationMatrix, SmallStates) {
  const double h = 1.0 / std::sqrt(2.0);
  struct Case {
    State psi;
    unsigned a, b;
    double expected;
  } cases[] = {
      {{{0x1, 1.0}}, 0, 0, 0.75},           {{{0x1, 1.0}}, 0, 1, 0.0},
      {{{0x5, 1.0}}, 0, 0, 0.75},           {{{0x5, 1.0}}, 0, 1, 0.25},
      {{{0x9, h}, {0x6, -h}}, 0, 1, -0.75}, {{{0x9, h}, {0x6, h}}, 0, 1, 0.25},
  };
  for (const Case& c : cases) {
    WaveFunctionType fn = MakeState(4, c.psi, false);
    MatrixType rho;
    ASSERT_EQ(CalculateSpinCorrelationMatrix(&rho, fn), 0);
    EXPECT_STREQ(rho.Name, "Spin Correlation Matrix.");
    ASSERT_EQ(rho.Ni, 2u);
    EXPECT_NEAR(rho.Re[c.a][c.b], c.expected, 1e-14) << c.psi.begin()->first << " " << c.a << c.b;
    FreeMatrix(&rho);
    WaveFunctionFree(&fn);
  }
  // Five fermion modes: two orbitals, mode 4 belongs to none.
  WaveFunctionType odd = MakeState(5, {{0x10, 1.0}}, false);
  MatrixType rho;
  ASSERT_EQ(CalculateSpinCorrelationMatrix(&rho, odd), 0);
  // 5 / 2 rounds down to 2. The only electron sits on mode 4, so all four elements are exactly 0.
  EXPECT_EQ(rho.Ni, 2u);
  for (unsigned a = 0; a < 2; ++a) {
    for (unsigned b = 0; b < 2; ++b) EXPECT_EQ(rho.Re[a][b], 0.0);
  }
  FreeMatrix(&rho);
  WaveFunctionFree(&odd);
}

TEST(CalculatePartialDensityCorrelationTensor, EqualsReferenceAndRefusesModesOutside) {
  const unsigned n = 5;
  const State psiS = RandomState(n, true, 23);
  WaveFunctionType fn = MakeState(n, psiS, true);
  // The list is unsorted and has gaps, so a mix-up of list positions and mode numbers would show.
  const unsigned short modes[3] = {3, 0, 4};
  // Three listed modes in four index places make 3 * 3 * 3 * 3 = 81 elements, which the caller
  // allocates.
  std::vector<Complex16> T(81, Complex16{0, 0});
  ASSERT_EQ(CalculatePartialDensityCorrelationTensor(T.data(), fn, 3, modes), 0);
  for (unsigned p0 = 0; p0 < 3; ++p0) {
    for (unsigned p1 = 0; p1 < 3; ++p1) {
      for (unsigned p2 = 0; p2 < 3; ++p2) {
        for (unsigned p3 = 0; p3 < 3; ++p3) {
          const cplx want =
              Reference(psiS, {An(modes[p0]), An(modes[p1]), Cr(modes[p2]), Cr(modes[p3])}, psiS);
          // The first index runs slowest and belongs to the annihilator that acts first. For (1,
          // 0, 2, 1) the place is ((1 * 3 + 0) * 3 + 2) * 3 + 1 = 34.
          const Complex16 got = T[((p0 * 3 + p1) * 3 + p2) * 3 + p3];
          EXPECT_NEAR(std::abs(cplx(got.re, got.im) - want), 0.0, 1e-12);
        }
      }
    }
  }
  // One mode: c_m c_m annihilates everything.
  Complex16 one{7, 7};
  ASSERT_EQ(CalculatePartialDensityCorrelationTensor(&one, fn, 1, modes), 0);
  // The 7s set beforehand show that the zeros were really written.
  EXPECT_EQ(one.re, 0.0);
  EXPECT_EQ(one.im, 0.0);
  const unsigned short outside[2] = {1, 5};
  const std::string out = CapturedStdout([&] {
    EXPECT_EQ(CalculatePartialDensityCorrelationTensor(T.data(), fn, 2, outside), 1);
    // The count alone must be refused, before the list or the output is touched: modes has 3
    // entries and T has 81, while 6 modes would need 6 and 1296.
    EXPECT_EQ(CalculatePartialDensityCorrelationTensor(T.data(), fn, 6, modes), 1);
  });
  // The 5 after NFermionIncluded is the refused mode number from the list, not the length of the
  // list, which is 2.
  EXPECT_NE(out.find("Error in CalculatePartialDensityCorrelationTensor, NFermionIncluded=5 but psi.NFermion "
                     "(psi.NBoson) is only 5 (0)\n\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("NFermionIncluded=6"), std::string::npos) << out;
  WaveFunctionFree(&fn);
}

// The four results run over ordered pairs: rho[p] has state p / 2 as bra and p % 2 as ket, so
// rho[1] is <s0|...|s1>. One complex partner is enough to make a pair complex.
TEST(CalculateDensityMatrixWithOffDiagonals, PairsAreTransitionMatrices) {
  const unsigned n = 5;
  const State s0 = RandomState(n, false, 31), s1 = RandomState(n, true, 32);
  WaveFunctionType psi[2] = {MakeState(n, s0, false), MakeState(n, s1, true)};
  MatrixType rho[4];
  ASSERT_EQ(CalculateDensityMatrixWithOffDiagonals(rho, 2, psi), 0);
  EXPECT_STREQ(rho[0].Name, "Density Matrix.");
  EXPECT_STREQ(rho[1].Name, "Matrix");
  EXPECT_EQ(rho[0].IsComplex, 0);
  EXPECT_EQ(rho[1].IsComplex, 1);
  const State* states[2] = {&s0, &s1};
  for (unsigned p = 0; p < 4; ++p) {
    for (unsigned i = 0; i < n; ++i) {
      for (unsigned j = 0; j < n; ++j) {
        const cplx want = Reference(*states[p / 2], {An(j), Cr(i)}, *states[p % 2]);
        EXPECT_NEAR(std::abs(Element(rho[p], i, j) - want), 0.0, 1e-12) << p;
      }
    }
  }
  for (unsigned i = 0; i < n; ++i) {
    for (unsigned j = 0; j < n; ++j) {
      // Exchanging bra and ket gives the adjoint: <1|c+_i c_j|0> is the conjugate of <0|c+_j
      // c_i|1>.
      EXPECT_NEAR(std::abs(Element(rho[2], i, j) - std::conj(Element(rho[1], j, i))), 0.0, 1e-13);
    }
  }
  for (auto& m : rho) FreeMatrix(&m);
  // Listed modes outside the state are refused before anything is made.
  const unsigned short bad[2] = {0, 9};
  MatrixType pair[4];
  MatrixType single;
  const std::string out = CapturedStdout([&] {
    EXPECT_EQ(CalculatePartialDensityMatrixWithOffDiagonals(pair, 2, psi, 2, bad), 1);
    EXPECT_EQ(CalculatePartialDensityMatrix(&single, psi[0], 2, bad), 1);
  });
  EXPECT_NE(out.find("Error in CalculatePartialDensityMatrixWithOffDiagonals: mode 9"), std::string::npos)
      << out;
  EXPECT_NE(out.find("Error in CalculateDensityMatrix: mode 9"), std::string::npos) << out;
  // A refused call must leave no half-made matrix behind for the caller to free.
  EXPECT_EQ(pair[0].Re, nullptr);
  WaveFunctionFree(&psi[0]);
  WaveFunctionFree(&psi[1]);
}

TEST(CalculateDensityMatrix, FreedStateIsRefused) {
  WaveFunctionType fn = MakeState(4, {{0x1, 1.0}}, false);
  WaveFunctionFree(&fn);
  MatrixType rho;
  const std::string out = CapturedStdout([&] {
    // The freed record is still passed on, so both functions have to recognise it from its fields
    // and return 1 instead of reading determinants.
    EXPECT_EQ(CalculateDensityMatrix(&rho, fn), 1);
    EXPECT_EQ(CalculateSpinCorrelationMatrix(&rho, fn), 1);
  });
  EXPECT_NE(out.find("Error in CalculateDensityMatrix"), std::string::npos) << out;
  EXPECT_EQ(rho.Re, nullptr);
}

// One matrix per state over each state's own modes or the listed ones, or one per ordered
// pair; every element against the reference ladder.
TEST(DensityMatrixList, PerStateAndPerPairOverAllOrListedModes) {
  const State s0 = RandomState(4, false, 41), s1 = RandomState(4, true, 42), s2 = RandomState(5, false, 43);
  std::vector<WaveFunctionType> psi = {MakeState(4, s0, false), MakeState(4, s1, true),
                                       MakeState(5, s2, false)};
  const State* maps[3] = {&s0, &s1, &s2};
  const std::vector<unsigned short> listed = {3, 0, 2};
  std::vector<MatrixType> rho;
  for (const bool useList : {false, true}) {
    SCOPED_TRACE(useList ? "listed modes" : "all modes");
    // Without a list each state uses its own modes, giving sizes 4, 4 and 5. The listed modes 3, 0
    // and 2 exist in all three states, so each matrix is then 3 by 3 in list order.
    ASSERT_EQ(DensityMatrixList(psi, useList ? &listed : nullptr, false, &rho), 0);
    ASSERT_EQ(rho.size(), 3u);
    for (unsigned a = 0; a < 3; ++a) {
      const unsigned size = useList ? 3 : psi[a].NFermion;
      ASSERT_EQ(rho[a].Ni, size);
      for (unsigned i = 0; i < size; ++i) {
        for (unsigned j = 0; j < size; ++j) {
          const unsigned mi = useList ? listed[i] : i, mj = useList ? listed[j] : j;
          const cplx want = Reference(*maps[a], {An(mj), Cr(mi)}, *maps[a]);
          EXPECT_NEAR(std::abs(Element(rho[a], i, j) - want), 0.0, 1e-12) << a;
        }
      }
    }
  }
  // Transition matrices of the two states on four modes, over the listed modes.
  const std::vector<WaveFunctionType> pair(psi.begin(), psi.begin() + 2);
  // With the pair flag set, two states give 2 * 2 = 4 matrices, bra index first.
  ASSERT_EQ(DensityMatrixList(pair, &listed, true, &rho), 0);
  ASSERT_EQ(rho.size(), 4u);
  for (unsigned p = 0; p < 4; ++p) {
    for (unsigned i = 0; i < 3; ++i) {
      for (unsigned j = 0; j < 3; ++j) {
        const cplx want = Reference(*maps[p / 2], {An(listed[j]), Cr(listed[i])}, *maps[p % 2]);
        EXPECT_NEAR(std::abs(Element(rho[p], i, j) - want), 0.0, 1e-12) << p;
      }
    }
  }
  // No states, no matrices; a listed mode outside a state: nothing is kept.
  EXPECT_EQ(DensityMatrixList({}, nullptr, true, &rho), 0);
  // rho held four matrices before the call, so an empty input must also clear earlier results.
  EXPECT_TRUE(rho.empty());
  // Mode 4 exists in the five-mode state but not in the other two; one state that lacks a listed
  // mode fails the whole call.
  const std::vector<unsigned short> outside = {0, 4};
  const std::string out =
      CapturedStdout([&] { EXPECT_EQ(DensityMatrixList(psi, &outside, false, &rho), 1); });
  EXPECT_NE(out.find("mode 4"), std::string::npos) << out;
  EXPECT_TRUE(rho.empty());
  for (WaveFunctionType& w : psi) WaveFunctionFree(&w);
}

}  // namespace
