// Eigenproblems on lists of states: the two-state example, random non-orthogonal real and complex
// states against LAPACK's generalised solvers on reference matrices, linearly dependent states, the
// orthonormalisation of an orthonormal list, the one-operator self-energy and the utilities.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../kernels/KernelTestUtil.h"
#include "TestSupport.h"
#include "core/Lapack.h"
#include "spectra/EigenproblemsOnBasis.h"
#include "wavefunction/BlockWaveFunction.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

using namespace kerneltest;

// Reads the real part of element (i, j) from row-major storage. A complex matrix holds two doubles
// per element, so the offset doubles: with Nj = 3, element (1, 2) is at double 5 when real and at
// double 10 when complex. The imaginary part is dropped, so complex results go through AtComplex
// instead.
double At(const CompactMatrixType& m, size_t i, size_t j) {
  return static_cast<const double*>(m.Data)[(m.IsComplex ? 2 : 1) * (i * m.Nj + j)];
}

// Owns the wave functions of a test. Releasing them in the destructor also covers a failed ASSERT,
// which returns from the test before its last lines.
struct States {
  std::vector<WaveFunctionType> list;
  ~States() {
    for (WaveFunctionType& s : list) WaveFunctionFree(&s);
  }
};

// Eigenvalues and S-normalised eigenvectors (columns) of H x = E S x by LAPACK.
void Generalised(std::vector<double> H, std::vector<double> S, int n, std::vector<double>* E,
                 std::vector<double>* X) {
  // H and S are taken by value because dsygv overwrites both: H with the eigenvectors, S with its
  // Cholesky factor. Both are symmetric, so row-major input reads the same in LAPACK's
  // column-major order, but the output does not: component b of eigenvector k is X[k * n + b].
  E->resize(n);
  int itype = 1, lwork = 64 * n, info = 0;
  std::vector<double> work(lwork);
  // itype = 1 selects H x = E S x, with eigenvalues in ascending order and x normalised to x^T S x
  // = 1. The two trailing ones are the Fortran lengths of the strings "V" and "U".
  dsygv_(&itype, "V", "U", &n, H.data(), &n, S.data(), &n, E->data(), work.data(), &lwork, &info, 1, 1);
  // A nonzero info also reports an S that is not positive definite, so callers must pass linearly
  // independent states. The assertion leaves only this helper; the calling test goes on.
  ASSERT_EQ(info, 0);
  *X = H;
}

// One particle in two modes: the matrix [[1, 1], [1, 3]] has trace 4 and determinant 2, hence the
// eigenvalues 2 - sqrt(2) and 2 + sqrt(2).
TEST(EigenproblemsOnBasis, TwoStateExample) {
  States s;
  s.list.push_back(MakeState(2, {{1, 1.0}}, false));
  s.list.push_back(MakeState(2, {{2, 1.0}}, false));
  OperatorType O = BuildOperator(2, 0,
                                 {{{An(0), Cr(0)}, 1.0, false},
                                  {{An(1), Cr(1)}, 3.0, false},
                                  {{An(0), Cr(1)}, 1.0, false},
                                  {{An(1), Cr(0)}, 1.0, false}});
  CompactMatrixType P{};
  std::vector<double> E;
  ASSERT_EQ(CalculateEigensystemOnBasis(s.list, O, P, E), 0);
  EXPECT_NEAR(E[0], 2 - std::sqrt(2.0), 1e-14);
  EXPECT_NEAR(E[1], 2 + std::sqrt(2.0), 1e-14);
  // Row k: the eigenvector of [[1, 1], [1, 3]] up to sign.
  const double c = std::sqrt((1 + 1 / std::sqrt(2.0)) / 2), t = std::sqrt((1 - 1 / std::sqrt(2.0)) / 2);
  // Here c is about 0.9239 and t about 0.3827. The lower state lies mostly on the first basis
  // state, whose diagonal energy is 1, and the upper one mostly on the second. Magnitudes are
  // compared because the overall sign of an eigenvector is free.
  EXPECT_NEAR(std::fabs(At(P, 0, 0)), c, 1e-14);
  EXPECT_NEAR(std::fabs(At(P, 0, 1)), t, 1e-14);
  EXPECT_NEAR(std::fabs(At(P, 1, 0)), t, 1e-14);
  EXPECT_NEAR(std::fabs(At(P, 1, 1)), c, 1e-14);
  // The product of the two entries is unchanged when the whole row flips sign, so it tests the
  // relative sign that the magnitudes above leave open.
  EXPECT_LT(At(P, 0, 0) * At(P, 0, 1), 0);  // the lower state is the antisymmetric one
  FreeCompactMatrix(&P);
  FreeOperator(&O);
}

// P(k, a) = <psi_a|phi_k> = (S x_k)_a for the S-normalised eigenvectors x_k of the reference.
void ExpectOverlaps(const CompactMatrixType& P, const std::vector<double>& S, const std::vector<double>& X,
                    int n, int row, int column) {
  // X comes from Generalised, so x_k is contiguous and starts at column * n. S is symmetric, and
  // its row-major indexing needs no care.
  std::vector<double> Sx(n, 0.0);
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b) Sx[a] += S[a * n + b] * X[column * n + b];
  // One sign is taken from component 0 and applied to the whole row, so a wrong relative sign
  // between components still fails. This needs a first overlap clearly different from zero.
  const double sign = At(P, row, 0) * Sx[0] < 0 ? -1.0 : 1.0;
  for (int a = 0; a < n; ++a) EXPECT_NEAR(At(P, row, a), sign * Sx[a], 1e-10) << row << " " << a;
}

TEST(EigenproblemsOnBasis, NonOrthogonalStatesMatchTheGeneralisedSolver) {
  const unsigned n = 5;
  const auto terms = RandomOperatorTerms(n, Kind::Real, 5);
  OperatorType O = BuildOperator(n, 0, terms);
  const auto M = DenseMatrix(n, terms);
  std::vector<State> ref;
  States s;
  // Each state is kept twice, as a dense reference in ref and as a wave function in s.list; the
  // shared index k ties the two together.
  for (unsigned k = 0; k < 4; ++k) {
    ref.push_back(RandomState(n, false, 100 + k));
    s.list.push_back(MakeState(n, ref.back(), false));
  }
  const int m = 4;
  std::vector<double> H(m * m), S(m * m);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) {
      // Taking the real part loses nothing, since both the states and the operator are real.
      H[i * m + j] = Dot(ref[i], DenseApply(M, ref[j])).real();
      S[i * m + j] = Dot(ref[i], ref[j]).real();
    }
  std::vector<double> Eref, X;
  Generalised(H, S, m, &Eref, &X);
  CompactMatrixType P{};
  std::vector<double> E;
  ASSERT_EQ(CalculateEigensystemOnBasis(s.list, O, P, E), 0);
  for (int k = 0; k < m; ++k) {
    EXPECT_NEAR(E[k], Eref[k], 1e-11 * (1 + std::fabs(Eref[k])));
    // Row k is matched with reference column k, which relies on both solvers listing the energies
    // in ascending order and on the energies being distinct.
    ExpectOverlaps(P, S, X, m, k, k);
  }
  FreeCompactMatrix(&P);
  FreeOperator(&O);
}

// Reads an element from either storage form; a real matrix gives a zero imaginary part.
cplx AtComplex(const CompactMatrixType& m, size_t i, size_t j) {
  const double* e = static_cast<const double*>(m.Data) + (m.IsComplex ? 2 : 1) * (i * m.Nj + j);
  return m.IsComplex ? cplx(e[0], e[1]) : cplx(e[0], 0.0);
}

// Complex states and operator: row k of P is <phi_k|psi_a> = conj((S x_k)_a) up to one phase per
// row, for the S-normalised eigenvectors x_k of LAPACK's Hermitian solver on the usual matrices
// H(i, j) = <psi_i|O|psi_j> and S(i, j) = <psi_i|psi_j>.
TEST(EigenproblemsOnBasis, ComplexStatesGiveTheOverlapsOfTheGeneralisedHermitianSolver) {
  const unsigned n = 5;
  for (unsigned seed : {0u, 10u, 20u}) {
    SCOPED_TRACE(seed);
    const auto terms = RandomOperatorTerms(n, Kind::Complex, 40 + seed);
    OperatorType O = BuildOperator(n, 0, terms);
    const auto M = DenseMatrix(n, terms);
    std::vector<State> ref;
    States s;
    const int m = 4;
    for (int k = 0; k < m; ++k) {
      // The seeds step by 10 while k stays below 4, so the three rounds use the separate state
      // seeds 600 to 603, 610 to 613 and 620 to 623.
      ref.push_back(RandomState(n, true, 600 + seed + k));
      s.list.push_back(MakeState(n, ref.back(), true));
    }
    // Column-major for LAPACK.
    std::vector<Complex16> H(m * m), S(m * m), work(64 * m);
    // A separate copy of the overlaps, needed after the solver call because zhegv replaces S by
    // its Cholesky factor.
    std::vector<cplx> Sc(m * m);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j) {
        const cplx h = Dot(ref[i], DenseApply(M, ref[j])), o = Dot(ref[i], ref[j]);
        // Index order matters here, unlike in the real case: a Hermitian matrix stored transposed
        // is its complex conjugate and would give conjugated eigenvectors.
        H[i + j * m] = {h.real(), h.imag()};
        S[i + j * m] = {o.real(), o.imag()};
        Sc[i + j * m] = o;
      }
    // zhegv needs at least 3m - 2 reals of workspace, 10 for m = 4; 3m gives 12.
    std::vector<double> Eref(m), rwork(3 * m);
    int itype = 1, lwork = 64 * m, info = 0;
    zhegv_(&itype, "V", "U", &m, H.data(), &m, S.data(), &m, Eref.data(), work.data(), &lwork, rwork.data(),
           &info, 1, 1);
    ASSERT_EQ(info, 0);
    CompactMatrixType P{};
    std::vector<double> E;
    ASSERT_EQ(CalculateEigensystemOnBasis(s.list, O, P, E), 0);
    ASSERT_EQ(P.IsComplex, 1);
    for (int k = 0; k < m; ++k) {
      EXPECT_NEAR(E[k], Eref[k], 1e-11 * (1 + std::fabs(Eref[k])));
      std::vector<cplx> overlap(m, 0.0);  // <psi_a|phi_k> = (S x_k)_a
      for (int a = 0; a < m; ++a)
        for (int b = 0; b < m; ++b) overlap[a] += Sc[a + b * m] * cplx(H[b + k * m].re, H[b + k * m].im);
      // The free phase of the row is read off at the largest overlap, where the division is least
      // sensitive to rounding and cannot hit a component close to zero.
      int largest = 0;
      for (int a = 1; a < m; ++a)
        if (std::abs(overlap[a]) > std::abs(overlap[largest])) largest = a;
      const cplx phase = AtComplex(P, k, largest) / std::conj(overlap[largest]);
      EXPECT_NEAR(std::abs(phase), 1.0, 1e-10);
      for (int a = 0; a < m; ++a) {
        // The moduli do not depend on the phase; the next check applies the single phase to the
        // whole row and so also tests the relative phases and the conjugation.
        EXPECT_NEAR(std::abs(AtComplex(P, k, a)), std::abs(overlap[a]), 1e-10) << k << " " << a;
        EXPECT_NEAR(std::abs(AtComplex(P, k, a) - phase * std::conj(overlap[a])), 0.0, 1e-10)
            << k << " " << a;
      }
    }
    FreeCompactMatrix(&P);
    FreeOperator(&O);
  }
}

// Three states spanning two dimensions: the overlap matrix is singular, which the plain
// generalised solver cannot take, so the reference uses only a and b.
TEST(EigenproblemsOnBasis, DependentStatesGiveFiniteResultsAndAZeroDirection) {
  const unsigned n = 4;
  const auto terms = RandomOperatorTerms(n, Kind::Real, 7);
  OperatorType O = BuildOperator(n, 0, terms);
  const auto M = DenseMatrix(n, terms);
  State a = RandomState(n, false, 200), b = RandomState(n, false, 201), sum = a;
  // Builds a + b; indexing the map creates determinants that occur in b but not in a, starting
  // from zero.
  for (const auto& [mask, v] : b) sum[mask] += v;
  States s;
  for (const State* x : {&a, &sum, &b}) s.list.push_back(MakeState(n, *x, false));
  // The independent part {a, b} by the reference solver.
  const std::vector<State> ref = {a, b};
  std::vector<double> H(4), S(4), Eref, X;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      H[i * 2 + j] = Dot(ref[i], DenseApply(M, ref[j])).real();
      S[i * 2 + j] = Dot(ref[i], ref[j]).real();
    }
  Generalised(H, S, 2, &Eref, &X);
  CompactMatrixType P{};
  std::vector<double> E;
  ASSERT_EQ(CalculateEigensystemOnBasis(s.list, O, P, E), 0);
  // The position of the null solution is not fixed in advance: its energy 0 sorts among the
  // others, so with energies -1 and 2 it would be row 1. It is recognised by its vanishing
  // overlaps with the three states.
  int zeroRow = -1;
  std::vector<double> others;
  for (int k = 0; k < 3; ++k) {
    double norm = 0;
    for (int c = 0; c < 3; ++c) {
      EXPECT_TRUE(std::isfinite(At(P, k, c)));
      norm += At(P, k, c) * At(P, k, c);
    }
    if (norm < 1e-20) {
      zeroRow = k;
      EXPECT_NEAR(E[k], 0.0, 1e-12);
    } else {
      // Collected in row order, so the remaining energies stay ascending and can be compared with
      // Eref one by one.
      others.push_back(E[k]);
    }
  }
  ASSERT_GE(zeroRow, 0);
  ASSERT_EQ(others.size(), 2u);
  EXPECT_NEAR(others[0], Eref[0], 1e-10 * (1 + std::fabs(Eref[0])));
  EXPECT_NEAR(others[1], Eref[1], 1e-10 * (1 + std::fabs(Eref[1])));
  FreeCompactMatrix(&P);
  FreeOperator(&O);
}

TEST(EigenproblemsOnBasis, OrthonormalStatesNeedNoTransformation) {
  States s;
  // Single determinants with one particle in mode 0, 1 or 2, hence orthonormal.
  for (Mask m : {1u, 2u, 4u}) s.list.push_back(MakeState(3, {{m, 1.0}}, false));
  CompactMatrixType S{};
  ASSERT_EQ(CalculateOverlapMatrix({s.list[0], s.list[0]}, S), 0);  // one basis: the same state twice
  EXPECT_EQ(At(S, 0, 1), 1.0);
  FreeCompactMatrix(&S);
  // An identity overlap makes the transformation the identity too, so H must come back unchanged.
  // H(i, j) = 1/(1 + i + j) is symmetric with nonzero off-diagonal elements, so a wrong
  // transformation would show.
  CompactMatrixType I = CompactidentityMatrix(3), H = CompactzeroMatrix(3, 3), Shalf{}, Hortho{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) static_cast<double*>(H.Data)[i * 3 + j] = 1.0 / (1 + i + j);
  ASSERT_EQ(TransformMatrixToONB(I, H, Shalf, Hortho), 0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(At(Shalf, i, j), i == j ? 1.0 : 0.0, 1e-15);
      EXPECT_NEAR(At(Hortho, i, j), At(H, i, j), 1e-15);
    }
  for (CompactMatrixType* m : {&I, &H, &Shalf, &Hortho}) FreeCompactMatrix(m);
}

// With a single operator the basis is the one state u = V psi. The energy is <u|H|u>/<u|u>, and
// the overlap of u with its own normalised form is |u|, up to sign.
TEST(EigenproblemsOnBasis, OneOperatorSelfEnergyIsTheExpectationValueAndTheNorm) {
  const unsigned n = 4;
  OperatorType H = BuildOperator(n, 0, RandomOperatorTerms(n, Kind::Real, 9));
  OperatorType V = BuildOperator(n, 0, RandomOperatorTerms(n, Kind::Real, 10, false));
  WaveFunctionType psi = MakeState(n, RandomState(n, false, 300), false);
  CompactMatrixType P{};
  std::vector<double> E;
  ASSERT_EQ(CalculateEnergyIndependentSelfEnergy(H, psi, {V}, P, E), 0);
  // Repeating the seeds 9 and 10 regenerates exactly the terms from which H and V were built.
  const auto Hm = DenseMatrix(n, RandomOperatorTerms(n, Kind::Real, 9));
  const auto Vm = DenseMatrix(n, RandomOperatorTerms(n, Kind::Real, 10, false));
  const State u = DenseApply(Vm, ReadState(psi));
  const double uu = Dot(u, u).real();
  EXPECT_NEAR(E[0], Dot(u, DenseApply(Hm, u)).real() / uu, 1e-12);
  EXPECT_NEAR(std::fabs(At(P, 0, 0)), std::sqrt(uu), 1e-12);
  FreeCompactMatrix(&P);
  FreeOperator(&H);
  FreeOperator(&V);
  WaveFunctionFree(&psi);
}

// Rows agree up to the sign of each eigenvector.
void ExpectSameSolutions(const CompactMatrixType& P1, const std::vector<double>& E1,
                         const CompactMatrixType& P2, const std::vector<double>& E2) {
  ASSERT_EQ(E1.size(), E2.size());
  for (size_t k = 0; k < E1.size(); ++k) {
    EXPECT_NEAR(E1[k], E2[k], 1e-11 * (1 + std::fabs(E1[k])));
    // The sign comes from the scalar product of the two whole rows, so a single component near
    // zero cannot decide it. The number of energies serves as both row and column count, which
    // requires square matrices.
    double dot = 0;
    for (size_t a = 0; a < E1.size(); ++a) dot += At(P1, k, a) * At(P2, k, a);
    const double sign = dot < 0 ? -1.0 : 1.0;
    for (size_t a = 0; a < E1.size(); ++a)
      EXPECT_NEAR(At(P1, k, a), sign * At(P2, k, a), 1e-10) << k << " " << a;
  }
}

TEST(EigenproblemsOnBasis, BlockAndPlainFormsAgreeOnARealBlock) {
  const unsigned n = 5;
  OperatorType O = BuildOperator(n, 0, RandomOperatorTerms(n, Kind::Real, 15));
  std::vector<WaveFunctionType> block;
  for (unsigned k = 0; k < 3; ++k) block.push_back(MakeState(n, RandomState(n, false, 400 + k), false));
  // Brings the three states to one common basis before they are used as a block; from here on they
  // are released together by BlockWaveFunctionFree.
  ASSERT_EQ(WaveFunctionArrayToSameBasis(block.data(), 3), 0);
  CompactMatrixType P1{}, P2{};
  std::vector<double> E1, E2;
  ASSERT_EQ(CalculateEigensystemOnBasis(block, O, P1, E1), 0);
  const std::string text =
      CapturedStdout([&] { EXPECT_EQ(CalculateBlockEigensystemOnBasis(block, O, P2, E2), 0); });
  // The progress lines are compared exactly, so a change of their wording or order fails this
  // test.
  EXPECT_EQ(text, "BlockElements calculated\nOlap calculated\n");
  ExpectSameSolutions(P1, E1, P2, E2);
  FreeCompactMatrix(&P1);
  FreeCompactMatrix(&P2);
  // The self-energy data: one operator gives <u|H|u>/<u|u> and |u|; two agree with the plain form.
  OperatorType H = BuildOperator(n, 0, RandomOperatorTerms(n, Kind::Real, 16));
  std::vector<OperatorType> V = {BuildOperator(n, 0, RandomOperatorTerms(n, Kind::Real, 17, false)),
                                 BuildOperator(n, 0, RandomOperatorTerms(n, Kind::Real, 18, false))};
  CompactMatrixType P{};
  std::vector<double> E;
  ASSERT_EQ(Quietly([&] { return BlockCalculateEnergyIndependentSelfEnergy(H, block[0], {V[0]}, P, E); }), 0);
  ASSERT_EQ(E.size(), 1u);
  // The seeds 16 and 17 repeat those of H and V[0], giving dense references for the same
  // operators.
  const auto Hm = DenseMatrix(n, RandomOperatorTerms(n, Kind::Real, 16));
  const auto Vm = DenseMatrix(n, RandomOperatorTerms(n, Kind::Real, 17, false));
  const State u = DenseApply(Vm, ReadState(block[0]));
  const double uu = Dot(u, u).real();
  EXPECT_NEAR(E[0], Dot(u, DenseApply(Hm, u)).real() / uu, 1e-12 * (1 + std::fabs(E[0])));
  EXPECT_NEAR(std::fabs(At(P, 0, 0)), std::sqrt(uu), 1e-12 * std::sqrt(uu));
  FreeCompactMatrix(&P);
  // P1 and P2 are used a second time here, which is why their first contents are freed above.
  ASSERT_EQ(Quietly([&] { return BlockCalculateEnergyIndependentSelfEnergy(H, block[0], V, P1, E1); }), 0);
  ASSERT_EQ(CalculateEnergyIndependentSelfEnergy(H, block[0], V, P2, E2), 0);
  ExpectSameSolutions(P1, E1, P2, E2);
  FreeCompactMatrix(&P1);
  FreeCompactMatrix(&P2);
  BlockWaveFunctionFree(block.data(), 3);
  for (OperatorType* op : {&O, &H, &V[0], &V[1]}) FreeOperator(op);
}

TEST(EigenproblemsOnBasis, OperatorListMatrixIsTheGramMatrixOfTheImages) {
  const unsigned n = 4;
  std::vector<std::vector<Term>> terms;
  std::vector<OperatorType> ops;
  for (unsigned k = 0; k < 3; ++k) {
    // The terms are kept beside the operators so that the dense images can be built from the same
    // coefficients.
    terms.push_back(RandomOperatorTerms(n, Kind::Real, 500 + k, false));
    ops.push_back(BuildOperator(n, 0, terms.back()));
  }
  const State ref = RandomState(n, false, 510);
  WaveFunctionType psi = MakeState(n, ref, false);
  // The caller supplies the result matrix, sized to the number of operators; the 4 x 4 matrix
  // below is refused with status 1 for three operators.
  CompactMatrixType M = CompactzeroMatrix(3, 3);
  ASSERT_EQ(PsiOppListOppListPsi(&psi, {&ops[0], &ops[1], &ops[2]}, &M), 0);
  for (unsigned i = 0; i < 3; ++i)
    for (unsigned j = 0; j < 3; ++j) {
      const double expected =
          Dot(DenseApply(DenseMatrix(n, terms[j]), ref), DenseApply(DenseMatrix(n, terms[i]), ref)).real();
      EXPECT_NEAR(At(M, i, j), expected, 1e-12 * (1 + std::fabs(expected)));
    }
  CompactMatrixType big = CompactzeroMatrix(4, 4);
  EXPECT_EQ(Quietly([&] { return PsiOppListOppListPsi(&psi, {&ops[0], &ops[1], &ops[2]}, &big); }), 1);
  FreeCompactMatrix(&M);
  FreeCompactMatrix(&big);
  WaveFunctionFree(&psi);
  for (OperatorType& o : ops) FreeOperator(&o);
}

TEST(EigenproblemsOnBasis, OneNormAndDeterminantIndex) {
  WaveFunctionType real = MakeState(3, {{1, 0.6}, {2, -0.8}}, false);
  WaveFunctionType complex = MakeState(3, {{1, cplx(0.6, 0.8)}, {4, cplx(0, -2)}}, true);
  WaveFunctionType empty = MakeState(3, {}, false);
  EXPECT_DOUBLE_EQ(CalcOneNorm(real), 1.4);
  // The norm adds moduli: |0.6 + 0.8i| = 1 and |-2i| = 2 give 3. Adding real and imaginary parts
  // separately would give 3.4.
  EXPECT_DOUBLE_EQ(CalcOneNorm(complex), 3.0);
  EXPECT_EQ(CalcOneNorm(empty), 0.0);
  // Positions count from 1, so that 0 can mean absent: mask 2 is the second determinant of the
  // state, mask 1 the first, and mask 4 does not occur in it.
  EXPECT_EQ(GetDeterminantIndex(real, MaskToDet(2, 3).data()), 2u);
  EXPECT_EQ(GetDeterminantIndex(real, MaskToDet(1, 3).data()), 1u);
  EXPECT_EQ(GetDeterminantIndex(real, MaskToDet(4, 3).data()), 0u);
  EXPECT_EQ(Inv(4.0), 0.25);
  for (WaveFunctionType* w : {&real, &complex, &empty}) WaveFunctionFree(w);
}

}  // namespace
