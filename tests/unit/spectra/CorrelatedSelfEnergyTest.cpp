// The self-energy of correlated states: the one-channel closed form, the grid, the full matrix
// against A D A^dagger built from independently computed matrix elements (complex states and
// operators), its diagonal against the diagonal form, the refusals, a failed application and
// the thread counts with fewer and with more operators than threads.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "../kernels/KernelTestUtil.h"
#include "TestSupport.h"
#include "spectra/CorrelatedSelfEnergy.h"

namespace {

using namespace kerneltest;

// Computes self-energies of small fermion systems through two routes, the full matrix per energy
// and the diagonal per state, and compares them with closed forms, with a dense reference and with
// each other. A Fixture holds the input and owns its states and operators; Results runs both
// routes on that input and keeps their return codes, which the tests assert before reading values.
// Refusal tests change one field of an input and expect a message from the check and a failure
// code from the calculation.
struct Fixture {
  CNSEInput in;
  std::vector<std::vector<Term>> terms;  // of each operator
  std::vector<State> I, J;
  // Frees each state and operator held in the input, so whatever a test leaves in these lists must
  // be fit for the free functions when the fixture goes out of scope.
  ~Fixture() {
    for (WaveFunctionType& s : in.I) WaveFunctionFree(&s);
    for (WaveFunctionType& s : in.J) WaveFunctionFree(&s);
    for (OperatorType& o : in.O) FreeOperator(&o);
  }
  // Keeps the terms beside the built operator under the same index, so the dense reference can be
  // made from the same definition.
  void AddOperator(const std::vector<Term>& t, unsigned n) {
    terms.push_back(t);
    in.O.push_back(BuildOperator(n, 0, t));
  }
};

// Reads the data as row-major pairs of real and imaginary doubles: with Nj = 4, element (1, 2)
// starts at double 2 * (1 * 4 + 2) = 12.
cplx At(const CompactMatrixType& m, size_t r, size_t c) {
  const double* d = static_cast<const double*>(m.Data) + 2 * (r * m.Nj + c);
  return {d[0], d[1]};
}

// Only the matrices need an explicit release; the diagonal lives in plain vectors.
struct Results {
  std::vector<CompactMatrixType> SE;
  std::vector<std::vector<Complex16>> diag;
  int full = -1, diagonal = -1;
  explicit Results(const CNSEInput& in) {
    full = Quietly([&] { return CNSEMatrices(in, &SE); });
    diagonal = CalcCNSE(in, &diag);
  }
  ~Results() { CNSEFreeMatrices(&SE); }
};

TEST(CorrelatedSelfEnergy, OneChannelGivesOneLorentzianOnTheGrid) {
  Fixture f;
  const double a = 0.7, c = 0.3, E = -0.2, gamma = 0.4;
  f.in.I.push_back(MakeState(3, {{2, 1.0}}, false));
  f.in.J.push_back(MakeState(3, {{1, 1.0}}, false));
  // Takes the particle from mode 0 to mode 1, which leads from determinant 1 of J to determinant 2
  // of I.
  f.AddOperator({{{An(0), Cr(1)}, a, false}}, 3);  // <I|O|J> = a
  f.in.Emin = -1;
  f.in.Emax = 1;
  f.in.dw = 0.5;
  f.in.gamma = gamma;
  f.in.W = {{1.0}};
  f.in.c = {c};
  f.in.E = {E};
  unsigned NE = 0;
  std::string error;
  ASSERT_EQ(CNSECheck(f.in, &NE, &error), 0) << error;
  // Both ends of the grid count: (1 - (-1)) / 0.5 = 4 steps give 5 points.
  EXPECT_EQ(NE, 5u);
  std::string text;
  std::vector<CompactMatrixType> SE;
  text = CapturedStdout([&] { EXPECT_EQ(CNSEMatrices(f.in, &SE), 0); });
  EXPECT_EQ(text, "Uk calculated, begin with Nums\nNums calculated, begin with SE\n");
  std::vector<std::vector<Complex16>> diag;
  ASSERT_EQ(CalcCNSE(f.in, &diag), 0);
  ASSERT_EQ(SE.size(), 5u);
  ASSERT_EQ(diag.size(), 1u);
  for (unsigned m = 0; m < 5; ++m) {
    const double w = -1 + 0.5 * m;
    // The pole lies at E + c = 0.1 and the broadening enters as half of gamma. At m = 2, w = 0 and
    // the value is 0.49 / (-0.1 + 0.2i).
    const cplx expected = a * a / cplx(w - E - c, gamma / 2);
    EXPECT_NEAR(std::abs(At(SE[m], 0, 0) - expected), 0, 1e-15);
    EXPECT_NEAR(std::abs(cplx(diag[0][m].re, diag[0][m].im) - expected), 0, 1e-15);
  }
  CNSEFreeMatrices(&SE);
}

// Complex states and operators: Sigma(w) = A D(w) A^dagger with A_(p,(k,l)) = conj(N(p,k,l)),
// the amplitudes from dense matrix elements <I_l|O_o|J_j> of the reference.
TEST(CorrelatedSelfEnergy, MatrixIsADAdaggerAndItsDiagonalIsTheDiagonalForm) {
  const unsigned n = 5;
  Fixture f;
  for (unsigned s = 0; s < 3; ++s) {
    f.I.push_back(RandomState(n, true, 40 + s));
    f.in.I.push_back(MakeState(n, f.I.back(), true));
  }
  for (unsigned s = 0; s < 4; ++s) {
    f.J.push_back(RandomState(n, s % 2 == 1, 50 + s));
    f.in.J.push_back(MakeState(n, f.J.back(), s % 2 == 1));
  }
  f.AddOperator(RandomOperatorTerms(n, Kind::Complex, 61, false), n);
  f.AddOperator(RandomOperatorTerms(n, Kind::Mixed, 62, false), n);
  f.AddOperator(RandomOperatorTerms(n, Kind::Real, 63, false), n);
  f.in.Emin = -2;
  f.in.Emax = 2;
  f.in.dw = 0.25;
  f.in.gamma = 0.3;
  // One row per channel, one column per operator, so the three columns follow the order of the
  // AddOperator calls.
  f.in.W = {{1.0, -0.5, 0.25}, {0.3, 0.8, -1.1}};
  f.in.c = {0.1, -0.4};
  f.in.E = {-0.3, 0.2, 0.9};
  // N(p, k, l) from the reference.
  const size_t nI = 3, nJ = 4, K = 2;
  // The final state l runs fastest, then the channel k, then the state j: j = 1, k = 0, l = 2
  // lands at (1 * 2 + 0) * 3 + 2 = 8.
  std::vector<cplx> N(nJ * K * nI);
  for (size_t o = 0; o < f.terms.size(); ++o) {
    const auto M = DenseMatrix(n, f.terms[o]);
    for (size_t j = 0; j < nJ; ++j) {
      const State OJ = DenseApply(M, f.J[j]);
      for (size_t l = 0; l < nI; ++l) {
        const cplx u = Dot(f.I[l], OJ);
        // Sums the operators within the amplitude, before any product is formed, so cross terms
        // between different operators enter the expected matrix.
        for (size_t k = 0; k < K; ++k) N[(j * K + k) * nI + l] += f.in.W[k][o] * u;
      }
    }
  }
  Results r(f.in);
  ASSERT_EQ(r.full, 0);
  ASSERT_EQ(r.diagonal, 0);
  ASSERT_EQ(r.SE.size(), 17u);
  for (unsigned m = 0; m < 17; ++m) {
    const double w = -2 + 0.25 * m;
    for (size_t p = 0; p < nJ; ++p) {
      for (size_t q = 0; q < nJ; ++q) {
        // The conjugate belongs to the row state p; moving it to q would give the transposed
        // numerator, which differs for complex amplitudes. The 0.15 is half of gamma.
        cplx expected = 0;
        for (size_t k = 0; k < K; ++k)
          for (size_t l = 0; l < nI; ++l)
            expected += std::conj(N[(p * K + k) * nI + l]) * N[(q * K + k) * nI + l] /
                        cplx(w - f.in.E[l] - f.in.c[k], 0.15);
        EXPECT_NEAR(std::abs(At(r.SE[m], p, q) - expected), 0, 1e-12 * (1 + std::abs(expected)))
            << m << " " << p << " " << q;
      }
      // The diagonal form is indexed by state and then energy, the matrices by energy first.
      const cplx d(r.diag[p][m].re, r.diag[p][m].im);
      EXPECT_NEAR(std::abs(At(r.SE[m], p, p) - d), 0, 1e-12 * std::abs(d));
      // On the diagonal each numerator is a squared magnitude, and 1 / (x + 0.15i) has a negative
      // imaginary part for real x, so the sum cannot be positive.
      EXPECT_LE(d.imag(), 0.0);
    }
  }
}

TEST(CorrelatedSelfEnergy, RefusesInputThatWouldReadOutOfBounds) {
  struct Case {
    const char* what;
    void (*change)(CNSEInput*);
    const char* message;
  };
  const Case cases[] = {
      {"Emin above Emax", [](CNSEInput* in) { in->Emin = 2; }, "Emin must not exceed Emax"},
      {"dw zero", [](CNSEInput* in) { in->dw = 0; }, "dw must be positive"},
      {"dw negative", [](CNSEInput* in) { in->dw = -0.1; }, "dw must be positive"},
      {"NaN gamma", [](CNSEInput* in) { in->gamma = std::nan(""); }, "must be finite numbers"},
      {"short row", [](CNSEInput* in) { in->W[1].pop_back(); },
       "coefficient row 2 holds 0 numbers for 1 operators"},
      {"channel energies", [](CNSEInput* in) { in->c.pop_back(); },
       "1 channel energies for 2 coefficient rows"},
      {"final energies", [](CNSEInput* in) { in->E.clear(); }, "0 final-state energies for 1 final states"},
  };
  // Each case starts from one operator, two channels and one final state with matching sizes, then
  // spoils a single field.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.in.I.push_back(MakeState(3, {{2, 1.0}}, false));
    f.in.J.push_back(MakeState(3, {{1, 1.0}}, false));
    f.AddOperator({{{An(0), Cr(1)}, 1.0, false}}, 3);
    f.in.Emin = -1;
    f.in.Emax = 1;
    f.in.dw = 0.5;
    f.in.gamma = 0.1;
    f.in.W = {{1.0}, {2.0}};
    f.in.c = {0, 1};
    f.in.E = {0};
    // Applied last, since the assignments above would overwrite the change.
    c.change(&f.in);
    unsigned NE = 0;
    std::string error;
    EXPECT_EQ(CNSECheck(f.in, &NE, &error), 1);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    std::vector<std::vector<Complex16>> diag;
    // The calculation must refuse the input by itself, without relying on the caller to run the
    // check first.
    EXPECT_EQ(CalcCNSE(f.in, &diag), 1);
  }
  // The states differ in mode count, 3 against 4. With no operators and no channels, the
  // coefficient sizes still agree, so the mode message is the one expected.
  Fixture modes;
  modes.in.I.push_back(MakeState(3, {{2, 1.0}}, false));
  modes.in.J.push_back(MakeState(4, {{1, 1.0}}, false));
  modes.in.dw = 1;
  modes.in.E = {0};
  unsigned NE = 0;
  std::string error;
  EXPECT_EQ(CNSECheck(modes.in, &NE, &error), 1);
  EXPECT_NE(error.find("same numbers of fermion and boson modes"), std::string::npos);
}

TEST(CorrelatedSelfEnergy, FailedApplicationIsAFailure) {
  Fixture f;
  f.in.I.push_back(MakeState(3, {{2, 1.0}}, false));
  f.in.J.push_back(MakeState(3, {{1, 1.0}}, false));
  OperatorType bare{};  // no tables: the application refuses it
  bare.NFermion = 3;
  // Bypasses AddOperator, because there are no terms to build from.
  f.in.O.push_back(bare);
  f.in.dw = 1;
  f.in.W = {{1.0}};
  f.in.c = {0};
  f.in.E = {0};
  std::vector<CompactMatrixType> SE;
  std::vector<std::vector<Complex16>> diag;
  EXPECT_EQ(Quietly([&] { return CNSEMatrices(f.in, &SE); }), 1);
  // A failed run must leave the output empty as well as return 1.
  EXPECT_TRUE(SE.empty());
  EXPECT_EQ(Quietly([&] { return CalcCNSE(f.in, &diag); }), 1);
  EXPECT_TRUE(diag.empty());
  // Takes the hand-made operator out before the fixture's destructor would pass it to
  // FreeOperator.
  f.in.O.clear();
}

TEST(CorrelatedSelfEnergy, ThreadCountsAgreeWithFewerAndMoreOperatorsThanThreads) {
  const unsigned n = 5;
  // With the 4 threads used below, 2 operators leave some threads without one of their own and 6
  // give more operators than threads.
  for (unsigned nO : {2u, 6u}) {
    SCOPED_TRACE(nO);
    Fixture f;
    for (unsigned s = 0; s < 3; ++s) f.in.I.push_back(MakeState(n, RandomState(n, true, 70 + s), true));
    for (unsigned s = 0; s < 5; ++s) f.in.J.push_back(MakeState(n, RandomState(n, false, 80 + s), false));
    // Sizes both channel rows first, because the loop below writes them by operator index.
    f.in.W.assign(2, std::vector<double>(nO));
    for (unsigned o = 0; o < nO; ++o) {
      f.AddOperator(RandomOperatorTerms(n, Kind::Complex, 90 + o, false), n);
      f.in.W[0][o] = 0.5 + o;
      f.in.W[1][o] = 1.0 / (1 + o);
    }
    f.in.Emin = -1;
    f.in.Emax = 1;
    f.in.dw = 0.1;
    f.in.gamma = 0.2;
    f.in.c = {0, 0.5};
    f.in.E = {0.1, 0.2, 0.3};
    // The thread setting is made before Results, whose constructor does both calculations. A
    // failed assertion here leaves only the lambda, so the size comparison after the runs still
    // executes.
    auto run = [&](int threads, std::vector<cplx>* values) {
      Threads team(threads);
      Results r(f.in);
      ASSERT_EQ(r.full, 0);
      ASSERT_EQ(r.diagonal, 0);
      for (const CompactMatrixType& m : r.SE)
        for (size_t k = 0; k < size_t(m.Ni) * m.Nj; ++k) values->push_back(At(m, k / m.Nj, k % m.Nj));
      for (const auto& row : r.diag)
        for (Complex16 z : row) values->push_back({z.re, z.im});
    };
    std::vector<cplx> one, four;
    run(1, &one);
    run(4, &four);
    // Sizes must agree before the loop, which indexes both lists by the length of the first.
    ASSERT_EQ(one.size(), four.size());
    for (size_t k = 0; k < one.size(); ++k)
      EXPECT_NEAR(std::abs(one[k] - four[k]), 0, 1e-12 * (1 + std::abs(one[k]))) << k;
  }
}

}  // namespace
