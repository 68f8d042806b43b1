// The Arnoldi reduction: a Hermitian operator gives the tridiagonal matrix of the Lanczos chain;
// a non-Hermitian one-particle operator gives a Hessenberg matrix with the eigenvalues of its
// one-particle matrix and the matrix elements <q_j|H|q_k> of the basis it returns; edge cases,
// the notice for a real result matrix, the memory rule and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "../kernels/KernelTestUtil.h"
#include "TestSupport.h"
#include "core/Lapack.h"
#include "kernels/MatrixElements.h"
#include "krylov/ArnoldiTriDiagonalizeKrylov.h"
#include "krylov/LanczosTriDiagonalize.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

using namespace kerneltest;

// Bundles the square result matrix with one basis vector per column and frees both. The vectors
// start zeroed, so the destructor also works after a run that was refused or failed and left them
// empty.
struct Reduction {
  MatrixType M{};
  std::vector<WaveFunctionType> basis;
  Reduction(unsigned n, bool complex) : basis(n) {
    M.Ni = n;
    M.Nj = n;
    M.IsComplex = complex ? 1 : 0;
    EXPECT_EQ(InitMatrix(&M), 0);
    // The entries start at a known zero, so the tests can tell what a run leaves in cells outside
    // the Hessenberg part. The imaginary part is cleared only when the matrix is complex.
    for (unsigned i = 0; i < n; ++i)
      for (unsigned j = 0; j < n; ++j) {
        M.Re[i][j] = 0;
        if (complex) M.Im[i][j] = 0;
      }
  }
  ~Reduction() {
    for (WaveFunctionType& v : basis) WaveFunctionFree(&v);
    FreeMatrix(&M);
  }
  // The kind is read from the matrix at each call and not remembered from the constructor, because
  // a run may turn a real matrix into a complex one.
  cplx h(unsigned j, unsigned k) const { return cplx(M.Re[j][k], M.IsComplex ? M.Im[j][k] : 0.0); }
};

std::vector<cplx> Eigenvalues(std::vector<cplx> a, int n) {  // a column-major
  // The routine overwrites its input matrix, so it works on a copy in the library's complex type.
  std::vector<Complex16> A(a.size()), w(n), work(4 * n);
  for (size_t i = 0; i < a.size(); ++i) A[i] = {a[i].real(), a[i].imag()};
  std::vector<double> rwork(2 * n);
  // Starting info at -1 makes the check below fail if the routine never reports success.
  int lwork = 4 * n, info = -1, one = 1;
  // Only eigenvalues are requested, so the arrays for left and right vectors are null, yet their
  // leading dimensions must still be at least 1. The two trailing ones are the lengths of the
  // character arguments.
  zgeev_("N", "N", &n, A.data(), &n, w.data(), nullptr, &one, nullptr, &one, work.data(), &lwork,
         rwork.data(), &info, 1, 1);
  EXPECT_EQ(info, 0);
  std::vector<cplx> out;
  for (const Complex16& z : w) out.emplace_back(z.re, z.im);
  return out;
}

// Every value of `want` has a partner in `got` within tol, each partner used once.
void ExpectSameSpectrum(std::vector<cplx> got, const std::vector<cplx>& want, double tol) {
  // Equal sizes guarantee that the search below never meets an empty list, since one entry is
  // removed per wanted value.
  ASSERT_EQ(got.size(), want.size());
  for (const cplx& z : want) {
    // Eigenvalues come in no agreed order, so each wanted value takes its nearest partner. Erasing
    // the partner makes multiplicity count: for wanted 1, 1 and found 1, 2 the second 1 is left
    // with 2 and fails.
    auto best = std::min_element(got.begin(), got.end(), [&](const cplx& x, const cplx& y) {
      return std::abs(x - z) < std::abs(y - z);
    });
    EXPECT_LT(std::abs(*best - z), tol) << z;
    got.erase(best);
  }
}

TEST(ArnoldiTriDiagonalizeKrylov, HermitianOperatorGivesTheLanczosChain) {
  const unsigned modes = 6, n = 5;
  for (Kind kind : {Kind::Real, Kind::Complex, Kind::Mixed}) {
    for (bool complexStart : {false, true}) {
      SCOPED_TRACE(testing::Message() << int(kind) << complexStart);
      OperatorType H = BuildOperator(modes, 0, RandomOperatorTerms(modes, kind, 21));
      const State s = RandomState(modes, complexStart, 8);
      TriDiagonalMatrixType chain{};
      chain.N = n;
      ASSERT_EQ(InitTriDiagonalMatrix(&chain), 0);
      // The result is complex as soon as the operator or the start is, so a real matrix is used
      // only when both are real.
      Reduction r(n, kind != Kind::Real || complexStart);
      {
        QuietStdout quiet;
        // Both reductions get their own start built from the same map s, so the two chains begin
        // from equal vectors.
        ASSERT_EQ(LanczosTriDiagonalize(H, MakeState(modes, s, complexStart), 0, &chain, 1e-3), 0);
        ASSERT_EQ(ArnoldiTriDiagonalizeKrylov(H, MakeState(modes, s, complexStart), 0, &r.M, r.basis.data()),
                  0);
      }
      EXPECT_EQ(r.M.ConstantPart, 0.0);
      // The weight is the norm of the start, which the chain keeps in b[0]. The chain therefore
      // counts from 1 where the matrix counts from 0: a[k + 1] is the diagonal entry k and b[k +
      // 1] links vectors k and k + 1.
      EXPECT_NEAR(r.M.Weight, chain.b[0], 1e-13);
      for (unsigned k = 0; k < n; ++k) {
        EXPECT_NEAR(std::abs(r.h(k, k) - chain.a[k + 1]), 0.0, 1e-10) << k;
        if (k + 1 < n) {
          EXPECT_NEAR(std::abs(r.h(k + 1, k) - chain.b[k + 1]), 0.0, 1e-10) << k;
          // The entry above the diagonal comes from overlaps and the one below from a norm; only
          // for a Hermitian operator do they have to agree.
          EXPECT_NEAR(std::abs(r.h(k, k + 1) - chain.b[k + 1]), 0.0, 1e-10) << k;
        }
        // Entries two or more above the diagonal must vanish; for k = 4 these are rows 0 to 2.
        // Writing j + 1 < k avoids k - 1, which would wrap around for k = 0.
        for (unsigned j = 0; j + 1 < k; ++j) EXPECT_NEAR(std::abs(r.h(j, k)), 0.0, 1e-10) << j << "," << k;
      }
      FreeTriDiagonalMatrix(&chain);
      FreeOperator(&H);
    }
  }
}

// H = sum_ij h_ij c+_i c_j acts on one-particle states as the matrix h.
TEST(ArnoldiTriDiagonalizeKrylov, NonHermitianOneParticleOperatorKeepsItsEigenvalues) {
  const unsigned L = 5;
  for (bool complex : {false, true}) {
    std::mt19937 rng(complex ? 3 : 4);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<cplx> h(L * L);  // column-major, h[i + L j] = h_ij
    std::vector<Term> terms;
    for (unsigned i = 0; i < L; ++i)
      for (unsigned j = 0; j < L; ++j) {
        h[i + L * j] = cplx(u(rng), complex ? u(rng) : 0.0);
        terms.push_back({{An(j), Cr(i)}, h[i + L * j], complex});
      }
    OperatorType H = BuildOperator(L, 0, terms);
    State start;
    // The start has a random component on all five one-particle states. With as many vectors as
    // there are states the Krylov space can fill the whole sector, and only then does the small
    // matrix carry the full spectrum of h.
    for (unsigned j = 0; j < L; ++j) start[Mask(1) << j] = cplx(u(rng), complex ? u(rng) : 0.0);
    std::vector<std::vector<double>> byThreads;
    for (int threads : {1, 4}) {
      SCOPED_TRACE(testing::Message() << (complex ? "complex" : "real") << ", threads " << threads);
      Threads team(threads);
      Reduction r(L, complex);
      ASSERT_EQ(Quietly([&] {
                  return ArnoldiTriDiagonalizeKrylov(H, MakeState(L, start, complex), 0, &r.M,
                                                     r.basis.data());
                }),
                0);
      std::vector<cplx> hessenberg(L * L);
      for (unsigned j = 0; j < L; ++j)
        for (unsigned k = 0; k < L; ++k) hessenberg[j + L * k] = r.h(j, k);
      ExpectSameSpectrum(Eigenvalues(hessenberg, L), Eigenvalues(h, L), 1e-10);
      for (unsigned k = 0; k < L; ++k) {
        // The column k of a Hessenberg matrix reaches down to row k + 1, so k = 1 checks rows 0 to
        // 2; the minimum stops the last column at row L - 1, where no further vector exists.
        for (unsigned j = 0; j <= std::min(k + 1, L - 1); ++j) {
          double re = 0, im = 0;
          PsiPrimeOperatorPsi(H, r.basis[j], r.basis[k], &re, &im);
          EXPECT_NEAR(std::abs(r.h(j, k) - cplx(re, im)), 0.0, 1e-12) << j << "," << k;
        }
        // These cells are compared exactly, with no tolerance, because no rounded overlap may end
        // up in them.
        for (unsigned j = k + 2; j < L; ++j) EXPECT_EQ(r.h(j, k), cplx(0.0)) << "below the subdiagonal";
        if (k + 1 < L) {
          // The subdiagonal entry is the norm of the remaining vector, so it must be real even
          // when all other entries are complex.
          EXPECT_EQ(r.h(k + 1, k).imag(), 0.0);
        }
      }
      // The weight and the real and imaginary parts of the 25 entries make a flat list of 51
      // numbers, which lets one loop compare the two thread counts.
      std::vector<double> flat = {r.M.Weight};
      for (unsigned j = 0; j < L; ++j)
        for (unsigned k = 0; k < L; ++k) {
          flat.push_back(r.h(j, k).real());
          flat.push_back(r.h(j, k).imag());
        }
      byThreads.push_back(flat);
    }
    // The tolerance is relative for entries larger than 1 and absolute below, so entries near zero
    // do not demand impossible accuracy.
    for (size_t i = 0; i < byThreads[0].size(); ++i)
      EXPECT_NEAR(byThreads[1][i], byThreads[0][i], 1e-12 * std::fmax(1.0, std::fabs(byThreads[0][i]))) << i;
    FreeOperator(&H);
  }
}

TEST(ArnoldiTriDiagonalizeKrylov, OneVectorZeroStartAndRealMatrixForAComplexKind) {
  const unsigned modes = 5;
  // The last argument asks for terms without Hermitian partners, so entries above the diagonal can
  // be complex and are not tied to those below.
  OperatorType H = BuildOperator(modes, 0, RandomOperatorTerms(modes, Kind::Complex, 6, false));
  const State s = RandomState(modes, true, 2);
  {  // n = 1: the normalised start and its own matrix element.
    Reduction r(1, true);
    ASSERT_EQ(Quietly([&] {
                return ArnoldiTriDiagonalizeKrylov(H, MakeState(modes, s, true), 0, &r.M, r.basis.data());
              }),
              0);
    double norm2 = 0;
    for (const auto& entry : s) norm2 += std::norm(entry.second);
    EXPECT_NEAR(r.M.Weight, std::sqrt(norm2), 1e-13);
    double norm = 0;
    EXPECT_NEAR(WaveFunctionCalculateNorm(r.basis[0], &norm), 1.0, 1e-14);
    double re = 0, im = 0;
    PsiPrimeOperatorPsi(H, r.basis[0], r.basis[0], &re, &im);
    EXPECT_NEAR(std::abs(r.h(0, 0) - cplx(re, im)), 0.0, 1e-13);
  }
  {  // A zero start: every entry 0, every vector empty.
    Reduction r(4, true);
    ASSERT_EQ(Quietly([&] {
                return ArnoldiTriDiagonalizeKrylov(H, MakeState(modes, {}, true), 0, &r.M, r.basis.data());
              }),
              0);
    // Exact zeros also rule out NaN, which normalising a vector of norm 0 would produce.
    EXPECT_EQ(r.M.Weight, 0.0);
    for (unsigned j = 0; j < 4; ++j)
      for (unsigned k = 0; k < 4; ++k) EXPECT_EQ(r.h(j, k), cplx(0.0));
    for (const WaveFunctionType& v : r.basis) EXPECT_EQ(v.N, 0u);
  }
  {  // A real result matrix given to a complex kind comes back complex, after the notice.
    Reduction r(3, false);
    const std::string out = CapturedStdout([&] {
      // Even at verbosity 0 the start line and the notice appear. The text is compared as a whole,
      // so no progress line may slip in.
      ScopedVerbosity quiet(0);
      EXPECT_EQ(ArnoldiTriDiagonalizeKrylov(H, MakeState(modes, s, false), 0, &r.M, r.basis.data()), 0);
    });
    EXPECT_EQ(
        out,
        "Start of ArnoldiTriDiagonalizeKrylovCC\nArnoldiTriDiagonalizeKrylovCC entered with real matrix for "
        "results/n Although this might be intentional the alghoritms assumes a complex matrix to store "
        "the results\n Matrix turned into complex matrix");
    ASSERT_EQ(r.M.IsComplex, 1);
    // The entry in row 0, column 2 shows that the converted matrix really stores imaginary parts:
    // it must match the direct matrix element, whose imaginary part is checked to be nonzero.
    double re = 0, im = 0;
    PsiPrimeOperatorPsi(H, r.basis[0], r.basis[2], &re, &im);
    EXPECT_NEAR(std::abs(r.h(0, 2) - cplx(re, im)), 0.0, 1e-12);
    EXPECT_NE(im, 0.0);
  }
  {  // The progress lines.
    Reduction r(2, true);
    const std::string out = CapturedStdout([&] {
      ScopedVerbosity lines(0x100);
      // A single determinant of amplitude 2 has norm 2, which the first progress line shows as
      // b[0] next to basis size 1.
      EXPECT_EQ(ArnoldiTriDiagonalizeKrylovCC(H, MakeState(modes, {{1, 2.0}}, true), 0, &r.M, r.basis.data()),
                0);
    });
    char first[200], second[200];
    // The expected beginning stops after the second size label, since the sizes that follow depend
    // on the operator.
    std::snprintf(
        first, sizeof first,
        "Start of ArnoldiTriDiagonalizeKrylovCC\nBasisSetSize: %12i %12i | M.a[  0] M.b[  0]: %12.5E "
        "%12.5E | Err: %12.5E\nBasisSetSize: ",
        1, 1, 0.0, 2.0, 1.0);
    // The second line reports the first diagonal entry and the norm below it, so its numbers are
    // taken from the finished matrix.
    std::snprintf(second, sizeof second, " | M.a[  1] M.b[  1]: %12.5E %12.5E | Err: %12.5E\n", r.M.Re[0][0],
                  r.M.Re[1][0], 1.0);
    EXPECT_EQ(out.rfind(first, 0), 0u) << out;
    // The distance from the match to the end equals the length of the line, so nothing may be
    // printed after it.
    EXPECT_EQ(out.size() - out.find(second), std::string(second).size()) << out;
  }
  FreeOperator(&H);
}

// Counts down to the one application that fails: with 2 the first call works, the second returns
// 1, and at 0 later calls pass through to the real routine again.
int g_failuresLeft = 0;
int FailingApply(const OperatorType& H, const WaveFunctionType& psi, WaveFunctionType* out,
                 const DeterminantRestrictionType* R) {
  if (g_failuresLeft > 0 && --g_failuresLeft == 0) return 1;
  return LanczosKindOf(false, 'R').apply(H, psi, out, R);
}

TEST(ArnoldiTriDiagonalizeKrylov, MemoryFailureWithSingleBlocksAndRefusals) {
  const unsigned modes = 4;
  OperatorType H = BuildOperator(modes, 0, RandomOperatorTerms(modes, Kind::Real, 1));
  {
    // The recursion is called directly with a changed copy of the real kind, because the public
    // entry offers no way to replace the operator application.
    LanczosKind kind = ArnoldiKindOf('R', 'R');
    kind.apply = FailingApply;
    Reduction r(3, false);
    g_failuresLeft = 2;
    int status = -1;
    const std::string out = CapturedStdout([&] {
      ScopedVerbosity quiet(0);
      status = ArnoldiRecursion(kind, H, MakeState(modes, {{1, 1.0}, {6, 0.5}}, false), 1e-10, &r.M,
                                r.basis.data());
    });
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("Allocation of new memory failed in ArnoldiTriDiagonalizeKrylovRR for the function "
                       "OperatorPsi\nreduce accuracy of the wave-function by a factor of two from  "
                       "1.000000000000000E-10 to  2.000000000000000E-10\n\n"),
              std::string::npos)
        << out;
    // The failure strikes after one application has already succeeded, so vectors and entries from
    // that first step must be released and reset, the weight included.
    for (const WaveFunctionType& v : r.basis) EXPECT_EQ(v.ValueRe, nullptr);
    EXPECT_EQ(r.M.Weight, 0.0);
    for (unsigned j = 0; j < 3; ++j)
      for (unsigned k = 0; k < 3; ++k) EXPECT_EQ(r.M.Re[j][k], 0.0);
  }
  {
    Reduction square(3, false);
    // This is a shallow copy that shares the storage of square.M and differs only in its column
    // count; square alone frees it.
    MatrixType wide = square.M;
    wide.Nj = 2;
    const std::string out = CapturedStdout([&] {
      // Invalid arguments give status 2, which sets them apart from the 1 of a failed application
      // above.
      EXPECT_EQ(
          ArnoldiTriDiagonalizeKrylov(H, MakeState(modes, {{1, 1.0}}, false), 0, &wide, square.basis.data()),
          2);
      EXPECT_EQ(ArnoldiTriDiagonalizeKrylov(H, MakeState(modes, {{1, 1.0}}, false), -1, &square.M,
                                            square.basis.data()),
                2);
      EXPECT_EQ(ArnoldiTriDiagonalizeKrylov(H, MakeState(modes, {{1, 1.0}}, false), 0, &square.M, nullptr),
                2);
      EXPECT_EQ(ArnoldiTriDiagonalizeKrylov(H, MakeState(modes + 1, {{1, 1.0}}, false), 0, &square.M,
                                            square.basis.data()),
                2);
      // The operator is real, so the all-complex form has to refuse it even though the start is
      // complex.
      EXPECT_EQ(ArnoldiTriDiagonalizeKrylovCC(H, MakeState(modes, {{1, 1.0}}, true), 0, &square.M,
                                              square.basis.data()),
                2);
    });
    EXPECT_NE(out.find("Error in ArnoldiTriDiagonalizeKrylov: the result matrix must be square"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Error in ArnoldiTriDiagonalizeKrylov: Epsilon must be a non-negative number\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Error in ArnoldiTriDiagonalizeKrylov: there is no array for the basis\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Error in ArnoldiTriDiagonalizeKrylovCC: "), std::string::npos) << out;
    // The refusals must come before the recursion announces itself, so no start line may appear
    // and no basis vector may hold memory.
    EXPECT_EQ(out.find("Start of"), std::string::npos) << out;
    for (const WaveFunctionType& v : square.basis) EXPECT_EQ(v.ValueRe, nullptr);
  }
  FreeOperator(&H);
}

}  // namespace
