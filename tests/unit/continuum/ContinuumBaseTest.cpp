// Continuum bases orthogonal to bound functions: the metric and block copy, the operator matrices
// of the joint basis, and the construction checked against an independent solution of the
// generalised eigenproblem of the continuum functions with their bound components projected out
// (LAPACK dsygv), against the closed form of one function, against the eigenvalues of the
// Dirac-oscillator matrix, and its refusal of a singular metric.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../TestSupport.h"
#include "continuum/ContinuumBase.h"
#include "continuum/ContinuumKinetic.h"
#include "continuum/ContinuumMetric.h"
#include "continuum/DiracOperator.h"
#include "continuum/DiracOscillator.h"
#include "continuum/RadialOneParticle.h"
#include "core/Lapack.h"
#include "slater/RadialQuadrature.h"

namespace {

using Vec = std::vector<double>;
using Tables = std::vector<Vec>;

// A raw radial function r^a e^(-b r) sin(k r) (k = 0: without the sine) as large component, with
// a small component s r^(a+1) e^(-b2 r).
struct Shape {
  // Brace initialisers may leave out k, as the four-value entries of kBound do, and then get the
  // shape without the sine. The small component takes no sine in either case.
  double a, b, s, b2, k = 0;
};

// The first point is h, not 0, because Sample divides by r. Grid(700, 0.025) runs from 0.025 to
// 17.5.
Vec Grid(unsigned n, double h) {
  Vec r(n);
  for (unsigned i = 0; i < n; ++i) r[i] = h * (i + 1);
  return r;
}

// The table and the derivative table of a shape; without rel only the large component.
void Sample(const Shape& p, const Vec& r, bool rel, Vec* f, Vec* df) {
  // n counts grid points, not table entries: a relativistic table holds the large component in [0,
  // n) and the small one in [n, 2n).
  const std::size_t n = r.size();
  f->assign(rel ? 2 * n : n, 0.0);
  df->assign(f->size(), 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = r[i];
    const double E = std::pow(x, p.a) * std::exp(-p.b * x);
    // The derivative follows from the product rule: r^a e^(-b r) contributes the factor a/r - b on
    // the whole function, and the sine adds k E cos(k r). Both tables are analytic, so no
    // finite-difference error enters the comparisons.
    const double P = p.k > 0 ? E * std::sin(p.k * x) : E;
    (*f)[i] = P;
    (*df)[i] = (p.a / x - p.b) * P + (p.k > 0 ? p.k * E * std::cos(p.k * x) : 0.0);
    if (rel) {
      const double Q = p.s * std::pow(x, p.a + 1) * std::exp(-p.b2 * x);
      (*f)[n + i] = Q;
      (*df)[n + i] = ((p.a + 1) / x - p.b2) * Q;
    }
  }
}

// Overlap reads one weight for each table entry, so relativistic tables need the form that covers
// 2n entries, and the others the form for n.
Vec Weights(const Vec& r, bool rel) {
  return rel ? CreateWeights(static_cast<unsigned>(r.size()), r) : CreateWeights(r);
}

// The sum runs over the length of x, so y and w must be at least as long. For a relativistic table
// this single sum adds the large and small parts of the inner product.
double Overlap(const Vec& x, const Vec& y, const Vec& w) {
  double s = 0;
  for (std::size_t i = 0; i < x.size(); ++i) s += x[i] * w[i] * y[i];
  return s;
}

// Gram-Schmidt in the grid's own inner product, twice over so that the sets are orthonormal to
// rounding, the derivative tables following the tables.
void Orthonormalise(Tables* f, Tables* df, const Vec& w) {
  // Functions are finished in order: number k is reduced only against those before it, which are
  // already final. The input must be linearly independent, since otherwise the norm being divided
  // by drops to rounding level.
  for (std::size_t k = 0; k < f->size(); ++k) {
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t j = 0; j < k; ++j) {
        // The coefficient is taken from the partly reduced function rather than from the original
        // one, which loses less accuracy. Differentiation is linear, so the same s and later the
        // same norm keep df the exact derivative of f.
        const double s = Overlap((*f)[j], (*f)[k], w);
        for (std::size_t i = 0; i < (*f)[k].size(); ++i) {
          (*f)[k][i] -= s * (*f)[j][i];
          (*df)[k][i] -= s * (*df)[j][i];
        }
      }
      const double norm = std::sqrt(Overlap((*f)[k], (*f)[k], w));
      for (std::size_t i = 0; i < (*f)[k].size(); ++i) {
        (*f)[k][i] /= norm;
        (*df)[k][i] /= norm;
      }
    }
  }
}

// The order of the input is kept, so an index into the functions, such as an entry of pos, also
// picks the matching dual.
Tables Duals(const Tables& t, const Vec& w) {
  Tables d;
  for (const Vec& x : t) d.push_back(Dual(x, w));
  return d;
}

// A bound set (orthonormal among itself) and a continuum set (orthonormal among itself) that
// overlap each other.
struct Basis {
  // f and c hold the bound and continuum tables, df and dc their derivatives, index for index. All
  // of them live on the grid r and share the weights w, whose length depends on rel.
  Vec r, w;
  bool rel = true;
  Tables f, df, c, dc;
};

// Each set is orthonormalised only within itself. The overlaps between bound and continuum
// functions survive on purpose, as removing them is the job of the construction under test.
Basis MakeBasis(bool rel, const std::vector<Shape>& bound, const std::vector<Shape>& continuum) {
  Basis B;
  B.rel = rel;
  B.r = Grid(700, 0.025);
  B.w = Weights(B.r, rel);
  for (const Shape& p : bound) {
    // The empty tables are appended first so that Sample can fill them in place. The pointers from
    // back() are used at once, before another append could move the elements.
    B.f.emplace_back();
    B.df.emplace_back();
    Sample(p, B.r, rel, &B.f.back(), &B.df.back());
  }
  for (const Shape& p : continuum) {
    B.c.emplace_back();
    B.dc.emplace_back();
    Sample(p, B.r, rel, &B.c.back(), &B.dc.back());
  }
  Orthonormalise(&B.f, &B.df, B.w);
  Orthonormalise(&B.c, &B.dc, B.w);
  return B;
}

// The first and third function share the power r^1 and differ in decay, which keeps the set
// linearly independent. The continuum shapes below share power and decay and differ in k, and the
// last one has no small component.
const std::vector<Shape> kBound = {{1, 1.0, 0.004, 1.1}, {2, 1.2, -0.003, 1.0}, {1, 0.7, 0.002, 0.8}};
const std::vector<Shape> kContinuum = {{1, 0.15, 0.001, 0.5, 0.8},
                                       {1, 0.15, 0.002, 0.45, 1.3},
                                       {1, 0.15, -0.001, 0.55, 1.9},
                                       {1, 0.15, 0.001, 0.35, 2.6},
                                       {1, 0.15, 0.0, 0.3, 3.4}};

// The joint basis (bound functions at pos, then the continuum) as tables.
Tables Joint(const Basis& B, const std::vector<uint32_t>& pos) {
  // Joint index a below pos.size() means bound function pos[a], and a higher one means continuum
  // function a - pos.size(). The matrices below rely on this order, and on the order of pos
  // itself.
  Tables j;
  for (uint32_t p : pos) j.push_back(B.f[p]);
  for (const Vec& c : B.c) j.push_back(c);
  return j;
}

// The N x N Gram matrix of tables on the grid.
Vec Gram(const Tables& a, const Tables& b, const Vec& w) {
  // Rows follow a and columns follow b, stored row by row, so the entry for a[i] and b[j] sits at
  // i * b.size() + j. The sets may differ in size.
  Vec g;
  for (const Vec& x : a)
    for (const Vec& y : b) g.push_back(Overlap(x, y, w));
  return g;
}

// Eigenvalues of the generalised problem (A, B), both n x n symmetric.
Vec GeneralisedEigenvalues(Vec A, Vec B, int n) {
  // A and B are taken by value because dsygv overwrites both. B must be positive definite; if it
  // is not, info comes back nonzero and the check below fails.
  Vec w(n);
  int lwork = 64 * n, info = 0;
  const int itype = 1;
  Vec work(lwork);
  // With itype 1 the problem is A x = e B x, and the eigenvalues arrive in ascending order.
  // Fortran reads the row-major data transposed, which changes nothing for symmetric matrices.
  dsygv_(&itype, "N", "U", &n, A.data(), &n, B.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
  EXPECT_EQ(info, 0);
  return w;
}

// The ordinary problem, with A again a copy that LAPACK may destroy. The values come out
// ascending, so callers can compare them with the construction's energies index by index.
Vec SymmetricEigenvalues(Vec A, int n) {
  Vec w(n);
  int lwork = 64 * n, info = 0;
  Vec work(lwork);
  dsyev_("N", "U", &n, A.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
  EXPECT_EQ(info, 0);
  return w;
}

// C = A^T M A with A N x k and M N x N, all row-major.
Vec Sandwich(const Vec& A, const Vec& M, int N, int k) {
  // The result is k x k. With A = Projector it restricts a joint-basis matrix to the projected
  // functions, and with A = Coordinates it gives the matrix elements between the states
  // themselves.
  Vec C(static_cast<std::size_t>(k) * k, 0.0);
  for (int a = 0; a < k; ++a)
    for (int b = 0; b < k; ++b) {
      double s = 0;
      for (int p = 0; p < N; ++p)
        for (int q = 0; q < N; ++q) s += A[p * k + a] * M[p * N + q] * A[q * k + b];
      C[a * k + b] = s;
    }
  return C;
}

// The projector of the continuum functions onto the complement of the bound group, in joint
// coordinates: column i is continuum function i minus its bound components.
Vec Projector(const Vec& S, unsigned m, int nc) {
  // Subtracting the plain overlaps is a true projection only because the bound functions are
  // orthonormal. With m = 3 and nc = 5, column 0 has 1 in row 3 and -S[p * 8 + 3] in rows p = 0,
  // 1, 2.
  const int N = static_cast<int>(m) + nc;
  Vec P(static_cast<std::size_t>(N) * nc, 0.0);
  for (int i = 0; i < nc; ++i) {
    P[(m + i) * nc + i] = 1.0;
    for (unsigned p = 0; p < m; ++p) P[p * nc + i] = -S[p * N + m + i];
  }
  return P;
}

// Coordinates in the joint basis of the given tables: the Gram matrix solved against their overlaps.
Vec Coordinates(const Tables& joint, const Tables& states, const Vec& w) {
  // If a state is sum_a W[a] joint[a], its overlaps with the joint functions are G W, so solving G
  // W = O recovers W. The joint tables must be linearly independent, or dgesv reports a singular
  // matrix.
  const int N = static_cast<int>(joint.size()), k = static_cast<int>(states.size());
  Vec G = Gram(joint, joint, w);
  Vec O(static_cast<std::size_t>(N) * k);  // column-major N x k
  for (int a = 0; a < N; ++a)
    for (int j = 0; j < k; ++j) O[a + j * N] = Overlap(joint[a], states[j], w);
  std::vector<int> ipiv(N);
  int info = 0;
  // dgesv replaces G by its factors and O by the solution. G is symmetric and can be passed as
  // stored, while O had to be laid out by columns.
  dgesv_(&N, &k, G.data(), &N, ipiv.data(), O.data(), &N, &info);
  EXPECT_EQ(info, 0);
  // Back to row-major order, the layout Sandwich and the eigenvector check index with.
  Vec W(static_cast<std::size_t>(N) * k);  // row-major N x k
  for (int a = 0; a < N; ++a)
    for (int j = 0; j < k; ++j) W[a * k + j] = O[a + j * N];
  return W;
}

// The diagonal is 0.1, 0.4, 0.9, 1.6, 2.5 for nc = 5 and the off-diagonal entries are at most
// 0.01, as in K[0][1] = 0.02 / 2. The eigenvalues are therefore well separated, and the formula is
// symmetric in i and j.
Tables SymmetricBlock(int nc) {
  Tables K(nc, Vec(nc, 0.0));
  for (int i = 0; i < nc; ++i)
    for (int j = 0; j < nc; ++j) K[i][j] = i == j ? 0.1 * (i + 1) * (i + 1) : 0.02 / (1 + i + j);
  return K;
}

// The joint-basis operator of the given-block kind, element by element from the radial Dirac
// operator at Z = 0 and the block K.
Vec DiracJointMatrix(const Basis& B, const std::vector<uint32_t>& pos, int kappa, const Tables& K) {
  // K is used as given for the continuum block, so derivatives of the continuum functions are not
  // needed, and djoint holds entries for the bound functions alone.
  const Tables joint = Joint(B, pos);
  Tables djoint;
  for (uint32_t p : pos) djoint.push_back(B.df[p]);
  const unsigned m = static_cast<unsigned>(pos.size());
  const int N = static_cast<int>(joint.size());
  const int n = static_cast<int>(B.r.size());
  Vec T(static_cast<std::size_t>(N) * N, 0.0);
  for (int a = 0; a < N; ++a)
    for (int b = 0; b < N; ++b) {
      if (a >= static_cast<int>(m) && b >= static_cast<int>(m)) {
        T[a * N + b] = K[a - m][b - m];
      } else {
        // The ket is a bound function; the bra the other one.
        const int ket = a < static_cast<int>(m) && b < static_cast<int>(m) ? std::max(a, b) : std::min(a, b);
        const int bra = ket == a ? b : a;
        const Vec dual = Dual(joint[bra], B.w);
        T[a * N + b] = DiracH(joint[ket].data(), dual.data(), djoint[ket].data(), B.r.data(), n, kappa, 0);
      }
    }
  return T;
}

// Checks the new states against the independent projected problem: energies, orthonormality,
// orthogonality to the bound functions, and the operator diagonal among them.
void ExpectSolvesProjectedProblem(const Basis& B, const std::vector<uint32_t>& pos, const Tables& states,
                                  const double* energies, const Vec& T, double tolerance) {
  // The caller's T must be in the joint order of the same pos, since S, P and W are all built from
  // Joint(B, pos).
  const unsigned m = static_cast<unsigned>(pos.size());
  const int nc = static_cast<int>(B.c.size());
  const int N = static_cast<int>(m) + nc;
  const Tables joint = Joint(B, pos);
  const Vec S = Gram(joint, joint, B.w);
  const Vec P = Projector(S, m, nc);
  // Restricting both operator and metric to the projected functions leaves an nc x nc generalised
  // problem. The projected functions are no longer orthonormal, so the metric has to be carried
  // along.
  const Vec reference = GeneralisedEigenvalues(Sandwich(P, T, N, nc), Sandwich(P, S, N, nc), nc);
  for (int j = 0; j < nc; ++j) {
    // The tolerance is absolute for energies up to 1 in size and relative above that. Comparing by
    // index works because both lists must ascend, which the next check demands of the energies
    // under test.
    EXPECT_NEAR(energies[j], reference[j], tolerance * std::max(1.0, std::fabs(reference[j]))) << j;
    if (j > 0) {
      EXPECT_LE(energies[j - 1], energies[j]);
    }
  }
  for (int i = 0; i < nc; ++i) {
    for (int j = 0; j < nc; ++j) EXPECT_NEAR(Overlap(states[i], states[j], B.w), i == j ? 1.0 : 0.0, 1e-12);
    // Only the functions named in pos are tested. States may still overlap a bound function that
    // was left out of the group.
    for (uint32_t p : pos) EXPECT_NEAR(Overlap(states[i], B.f[p], B.w), 0.0, 1e-12);
  }
  // Orthonormal states in the right space could still be mixed among themselves. Expressing them
  // in the joint basis and requiring W^T T W to be diagonal, with the energies on the diagonal,
  // rules that out.
  const Vec W = Coordinates(joint, states, B.w);
  const Vec D = Sandwich(W, T, N, nc);
  for (int i = 0; i < nc; ++i)
    for (int j = 0; j < nc; ++j)
      EXPECT_NEAR(D[i * nc + j], i == j ? energies[i] : 0.0,
                  tolerance * std::max(1.0, std::fabs(energies[i])));
}

// Each row and the row array are separate malloc blocks owned by the caller, who hands them to
// FreeRawArrays with the row count. An empty set still allocates one pointer, because malloc(0)
// may return null.
double** RawCopy(const Tables& t) {
  auto** rows = static_cast<double**>(std::malloc(sizeof(double*) * std::max<std::size_t>(t.size(), 1)));
  for (std::size_t i = 0; i < t.size(); ++i) {
    rows[i] = static_cast<double*>(std::malloc(sizeof(double) * t[i].size()));
    std::copy(t[i].begin(), t[i].end(), rows[i]);
  }
  return rows;
}

// ---- Metric and block copy -------------------------------------------------------------

TEST(ContinuumMetric, JointMetricHoldsTheCrossOverlapsAndBothFormsAgree) {
  const Basis B = MakeBasis(true, kBound, kContinuum);
  // The group is out of order and skips function 1, so code that ignored pos or sorted it would
  // put the overlaps in the wrong rows.
  const std::vector<uint32_t> pos = {2, 0};
  const unsigned m = 2, n = static_cast<unsigned>(B.r.size());
  const int nc = static_cast<int>(B.c.size()), N = m + nc;
  const Tables cdual = Duals(B.c, B.w);
  const Vec S = MetricCB(B.f, pos.data(), m, cdual, nc, n, true);
  const Vec G = Gram(Joint(B, pos), Joint(B, pos), B.w);
  ASSERT_EQ(S.size(), static_cast<std::size_t>(N * N));
  // Gram integrates every entry, the diagonal blocks included, so it agrees only to rounding. The
  // vector and array forms of MetricCB are held to exact equality further down.
  for (std::size_t k = 0; k < S.size(); ++k) EXPECT_NEAR(S[k], G[k], 1e-13) << k;
  // The continuum block of the joint basis and the bound block are identities by construction.
  double** f = RawCopy(B.f);
  double** cd = RawCopy(cdual);
  double* raw = MetricCB(f, pos.data(), m, cd, nc, n, true);
  ASSERT_NE(raw, nullptr);
  for (std::size_t k = 0; k < S.size(); ++k) EXPECT_EQ(raw[k], S[k]);
  std::free(raw);
  FreeRawArrays(f, static_cast<unsigned>(B.f.size()));
  FreeRawArrays(cd, static_cast<unsigned>(nc));
}

TEST(ContinuumMetric, EdgeCasesOfTheJointMetric) {
  const Basis B = MakeBasis(true, kBound, kContinuum);
  const unsigned n = static_cast<unsigned>(B.r.size());
  const Tables cdual = Duals(B.c, B.w);
  // m = 0 and nc = 0 give identities.
  const Vec none = MetricCB(B.f, nullptr, 0, cdual, 3, n, true);
  // No bound index is read with m = 0, so a null list is acceptable. cdual holds five functions
  // but nc = 3, and the matrix is 3 x 3.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(none[i * 3 + j], i == j ? 1.0 : 0.0);
  const std::vector<uint32_t> pos = {0, 1};
  const Vec bound = MetricCB(B.f, pos.data(), 2, cdual, 0, n, true);
  EXPECT_EQ(bound, Vec({1, 0, 0, 1}));
  // A continuum function orthogonal to the group gives zeros off the diagonal.
  Tables c = {B.f[2]};
  const Vec apart = MetricCB(B.f, pos.data(), 2, Duals(c, B.w), 1, n, true);
  // In this 3 x 3 metric, entries 2 and 5 are the continuum column, 6 and 7 its row, and 8 the
  // corner. B.f[2] is orthogonal to B.f[0] and B.f[1] because MakeBasis orthonormalised them
  // together.
  for (int k : {2, 5, 6, 7}) EXPECT_NEAR(apart[k], 0.0, 1e-13);
  EXPECT_EQ(apart[8], 1.0);
  // The small component counts only with rel set.
  Tables big = {B.f[0]}, onlyLarge = {B.f[0]};
  // Clearing [n, 2n) removes the small component and leaves the large one untouched.
  for (unsigned i = n; i < 2 * n; ++i) onlyLarge[0][i] = 0.0;
  const uint32_t first = 0;
  // The same function serves as bound and as continuum function, so entry 1 of the 2 x 2 metric is
  // its overlap with itself: 1 with both components, and less when the small one is ignored.
  const Vec withSmall = MetricCB(big, &first, 1, Duals(big, B.w), 1, n, true);
  const Vec largeOnly = MetricCB(big, &first, 1, Duals(big, B.w), 1, n, false);
  const Vec zeroSmall = MetricCB(onlyLarge, &first, 1, Duals(onlyLarge, B.w), 1, n, true);
  EXPECT_NEAR(withSmall[1], 1.0, 1e-13);
  EXPECT_LT(largeOnly[1], withSmall[1]);
  EXPECT_NEAR(zeroSmall[1], largeOnly[1], 1e-15);
}

TEST(ContinuumMetric, SubMatrixCopiesBlocks) {
  const Vec M = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};  // 3 x 4
  // Row and column bounds are both inclusive, and want lists the block row by row.
  struct Case {
    int r1, r2, c1, c2;
    Vec want;
  };
  // Rows 1 to 2 and columns 1 to 3 start at element 1 * 4 + 1 = 5 and give 5, 6, 7, then 9, 10,
  // 11. Equal bounds give a single element, and an end before its start gives an empty block.
  const std::vector<Case> cases = {
      {1, 2, 1, 3, {5, 6, 7, 9, 10, 11}}, {0, 0, 2, 2, {2}}, {2, 1, 0, 3, {}}, {0, 2, 3, 2, {}}};
  for (const Case& c : cases) {
    EXPECT_EQ(SubMatrix(M, 4, c.r1, c.r2, c.c1, c.c2), c.want);
    double* raw = SubMatrix(M.data(), 4, c.r1, c.r2, c.c1, c.c2);
    // The array form has to return a pointer that can be freed even for an empty block, so null is
    // left to mean failure.
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(Vec(raw, raw + c.want.size()), c.want);
    std::free(raw);
  }
}

TEST(ContinuumMetric, CalcMetricIsTheOverlapOfTwoSets) {
  const Basis B = MakeBasis(true, kBound, kContinuum);
  // CalcMetric is given the grid and not the weights, so these checks also show that it integrates
  // with the same rule as B.w.
  const Vec self = CalcMetric(B.c, B.c, B.r);
  const std::size_t nc = B.c.size();
  ASSERT_EQ(self.size(), nc * nc);
  for (std::size_t i = 0; i < nc; ++i)
    for (std::size_t j = 0; j < nc; ++j) EXPECT_NEAR(self[i * nc + j], i == j ? 1.0 : 0.0, 1e-13);
  // Rows follow the first set, columns the second.
  const Vec cross = CalcMetric({B.f[1]}, B.c, B.r);
  ASSERT_EQ(cross.size(), nc);
  for (std::size_t j = 0; j < nc; ++j) EXPECT_NEAR(cross[j], Overlap(B.f[1], B.c[j], B.w), 1e-14);
}

// ---- Operator matrices -----------------------------------------------------------------

TEST(ContinuumKinetic, DiracMatricesAreSymmetricWithTheirBlocksInPlace) {
  const Basis B = MakeBasis(true, kBound, kContinuum);
  // A permuted group makes the bound block depend on the order of pos, not just on which functions
  // it names.
  const std::vector<uint32_t> pos = {0, 2, 1};
  const unsigned m = 3, n = static_cast<unsigned>(B.r.size());
  const int nc = static_cast<int>(B.c.size()), N = m + nc;
  const double omega = 0.7;
  for (int kappa : {-1, 1, -2}) {
    const Tables bdual = Duals(B.f, B.w), cdual = Duals(B.c, B.w);
    // T takes its continuum block from the Dirac oscillator with omega, and given takes it from K.
    // The bound and mixed blocks do not depend on that choice, which is why they are compared for
    // exact equality below.
    const Vec T = KineticEnergyCB(B.f, B.df, bdual, cdual, nc, pos.data(), m, B.r, n, kappa, omega);
    const Tables K = SymmetricBlock(nc);
    const Vec given = CreateEKinCB(B.f, B.df, bdual, cdual, pos.data(), m, B.r, kappa, K);
    const Vec independent = DiracJointMatrix(B, pos, kappa, K);
    const Tables HDO = CreateTmatrixHDO(nc, kappa, omega);
    for (int a = 0; a < N; ++a)
      for (int b = 0; b < N; ++b) {
        EXPECT_EQ(T[a * N + b], T[b * N + a]);
        EXPECT_NEAR(given[a * N + b], independent[a * N + b],
                    1e-12 * std::max(1.0, std::fabs(independent[a * N + b])));
        if (a >= static_cast<int>(m) && b >= static_cast<int>(m)) {
          EXPECT_NEAR(T[a * N + b], HDO[a - m][b - m], 1e-12 * std::max(1.0, std::fabs(HDO[a - m][b - m])));
          // The oscillator block is tridiagonal in the continuum index, and the entries outside
          // the three diagonals must be exactly zero, not merely small.
          if (std::abs(a - b) > 1) {
            EXPECT_EQ(T[a * N + b], 0.0);
          }
        } else {
          EXPECT_EQ(T[a * N + b], given[a * N + b]);
        }
      }
    // The array forms give the same numbers.
    double** f = RawCopy(B.f);
    double** df = RawCopy(B.df);
    double** bd = RawCopy(bdual);
    double** cd = RawCopy(cdual);
    double* raw = KineticEnergyCB(f, df, bd, cd, nc, pos.data(), m, B.r.data(), n, kappa, omega);
    ASSERT_NE(raw, nullptr);
    for (int k = 0; k < N * N; ++k) EXPECT_EQ(raw[k], T[k]);
    // Rows of E are continuum functions and columns are group members, so E[i][j] belongs at row m
    // + i, column j of T. With m = 3 and N = 8, E[1][2] is T[4 * 8 + 2] = T[34].
    double** E = CalculateContinuumBoundDiracElements(f, df, cd, nc, pos.data(), m, B.r.data(), n, kappa, 0);
    const Tables Ev =
        CalculateContinuumBoundDiracElements(B.f, B.df, cdual, nc, pos.data(), m, B.r, n, kappa, 0);
    ASSERT_NE(E, nullptr);
    for (int i = 0; i < nc; ++i)
      for (unsigned j = 0; j < m; ++j) {
        EXPECT_EQ(E[i][j], Ev[i][j]);
        EXPECT_EQ(T[(m + i) * N + j], Ev[i][j]);
      }
    std::free(raw);
    FreeRawArrays(E, static_cast<unsigned>(nc));
    // The bound arrays have one row for each function in B.f, whatever the group size m, and the
    // continuum array has nc rows. Each must be freed with its own count.
    for (double** t : {f, df, bd}) FreeRawArrays(t, static_cast<unsigned>(B.f.size()));
    FreeRawArrays(cd, static_cast<unsigned>(nc));
  }
  // The orbital quantum number is -kappa - 1 for negative kappa and kappa for positive, so 1 and
  // -2 both give 1. For kappa = 0, which is no Dirac quantum number, the result is -1.
  EXPECT_EQ(ContinuumL(-1), 0);
  EXPECT_EQ(ContinuumL(1), 1);
  EXPECT_EQ(ContinuumL(-2), 1);
  EXPECT_EQ(ContinuumL(0), -1);
}

TEST(ContinuumKinetic, EmptyGroupLeavesTheContinuumBlockAlone) {
  const Basis B = MakeBasis(true, kBound, kContinuum);
  const unsigned n = static_cast<unsigned>(B.r.size());
  const Tables K = SymmetricBlock(3);
  // The continuum set is cut to three functions to match the 3 x 3 block K.
  const Tables cdual = Duals(Tables(B.c.begin(), B.c.begin() + 3), B.w);
  const Vec T = CreateEKinCB(B.f, B.df, Duals(B.f, B.w), cdual, nullptr, 0, B.r, -1, K);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(T[i * 3 + j], K[i][j]);
  // With neither bound nor continuum functions the matrix has no entries, and an empty vector is
  // the expected result, not an error.
  const Vec O = KineticEnergyCB(B.f, B.df, Duals(B.f, B.w), cdual, 0, nullptr, 0, B.r, n, -1, 1.0);
  EXPECT_TRUE(O.empty());
}

TEST(ContinuumKinetic, NonRelativisticMatrixUsesTheRadialOperator) {
  const Basis B = MakeBasis(false, kBound, kContinuum);
  const Tables bdual = Duals(B.f, B.w), bddual = Duals(B.df, B.w), cdual = Duals(B.c, B.w),
               cddual = Duals(B.dc, B.w);
  const int nc = static_cast<int>(B.c.size()), m = static_cast<int>(B.f.size()), N = m + nc;
  const Tables K = SymmetricBlock(nc);
  Vec T;
  // The matrix is delivered twice, as return value and through T, and the two must be identical.
  // The arguments 1 and 3 reappear as the last two arguments of H0nonRelativistic below.
  const Vec copy = CreateEKinCBNonRelativistic(cdual, cddual, B.f, B.df, bdual, bddual, B.r, 1, K, T, 3);
  EXPECT_EQ(copy, T);
  ASSERT_EQ(T.size(), static_cast<std::size_t>(N * N));
  for (int a = 0; a < N; ++a)
    for (int b = 0; b < N; ++b) {
      EXPECT_EQ(T[a * N + b], T[b * N + a]);
      // Ordering the pair gives one reference value for (a, b) and (b, a). In a mixed pair ket is
      // then the bound function, because bound indices come first.
      const int bra = std::max(a, b), ket = std::min(a, b);
      double want = 0;
      if (a >= m && b >= m) {
        want = K[a - m][b - m];
      } else if (bra < m) {
        // For two bound functions the dual comes from the smaller index: the pair (0, 2) uses
        // bdual[0] with B.f[2]. In the mixed block below, the dual belongs to the continuum
        // function.
        want = H0nonRelativistic(bdual[ket], bddual[ket], B.f[bra], B.df[bra], B.r, 1, 3);
      } else {
        want = H0nonRelativistic(cdual[bra - m], cddual[bra - m], B.f[ket], B.df[ket], B.r, 1, 3);
      }
      EXPECT_NEAR(T[a * N + b], want, 1e-13 * std::max(1.0, std::fabs(want)));
    }
}

// ---- Construction ----------------------------------------------------------------------

TEST(ContinuumBase, GivenBlockAgreesWithTheProjectedEigenproblem) {
  const Basis B = MakeBasis(true, kBound, kContinuum);
  const std::vector<uint32_t> pos = {1, 0, 2};
  for (int kappa : {-1, 2}) {
    const Tables K = SymmetricBlock(static_cast<int>(B.c.size()));
    Tables cont = B.c;
    // The status starts at a failure value, so kOk afterwards proves that the call wrote it.
    ContinuumBaseStatus status = ContinuumBaseStatus::kNoMemory;
    const Tables f = B.f, df = B.df;
    // The group stores a non-const index pointer, hence the const_cast. cont is both input and
    // output: it enters with the given functions and returns with the new states. The energies
    // come back as a block the test releases with free.
    double* e = CreateBaseForContinuum(
        B.f, B.df, B.r, SKappaGroup{const_cast<uint32_t*>(pos.data()), 3, kappa}, cont, K, &status);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(status, ContinuumBaseStatus::kOk);
    ASSERT_EQ(cont.size(), B.c.size());
    for (const Vec& t : cont) EXPECT_EQ(t.size(), 2 * B.r.size());
    // The bound functions and their derivatives are inputs only and must come back bit for bit
    // unchanged.
    EXPECT_EQ(f, B.f);
    EXPECT_EQ(df, B.df);
    ExpectSolvesProjectedProblem(B, pos, cont, e, DiracJointMatrix(B, pos, kappa, K), 1e-11);
    std::free(e);
  }
}

TEST(ContinuumBase, NonRelativisticAgreesWithTheProjectedEigenproblem) {
  const Basis B = MakeBasis(false, kBound, kContinuum);
  const std::vector<uint32_t> pos = {0, 1, 2};
  const int nc = static_cast<int>(B.c.size()), m = 3, N = m + nc;
  const Tables K = SymmetricBlock(nc);
  for (int Z : {0, 2}) {
    Tables cont = B.c, dcont = B.dc;
    double* e = CreateBaseForContinuum(B.f, B.df, B.r, SKappaGroup{const_cast<uint32_t*>(pos.data()), 3, -2},
                                       cont, dcont, K, Z);
    ASSERT_NE(e, nullptr);
    // The operator of the joint basis from the radial matrix elements, l = 1 for kappa = -2.
    const Tables joint = Joint(B, pos);
    // B.df can stand in for the bound part unpermuted only because pos is 0, 1, 2. Another group
    // would need its derivatives picked in the order Joint uses.
    Tables djoint = B.df;
    for (const Vec& d : B.dc) djoint.push_back(d);
    Vec T(static_cast<std::size_t>(N) * N);
    for (int a = 0; a < N; ++a)
      for (int b = 0; b < N; ++b) {
        // Bound functions come first, so the smaller index is the bound ket in a mixed pair. Both
        // orders of a pair use the same integral, which makes T symmetric.
        const int ket = std::min(a, b), bra = std::max(a, b);
        T[a * N + b] = a >= m && b >= m ? K[a - m][b - m]
                                        : H0nonRelativistic(Dual(joint[bra], B.w), Dual(djoint[bra], B.w),
                                                            joint[ket], djoint[ket], B.r, 1, Z);
      }
    ExpectSolvesProjectedProblem(B, pos, cont, e, T, 1e-11);
    std::free(e);
  }
}

TEST(ContinuumBase, EmptyGroupDiagonalisesTheContinuumBlock) {
  const Basis B = MakeBasis(true, kBound, kContinuum);
  const int nc = static_cast<int>(B.c.size());
  const Tables K = SymmetricBlock(nc);
  Tables cont = B.c;
  double* e = CreateBaseForContinuum(B.f, B.df, B.r, SKappaGroup{nullptr, 0, -1}, cont, K);
  ASSERT_NE(e, nullptr);
  Vec Kflat;
  for (const Vec& row : K) Kflat.insert(Kflat.end(), row.begin(), row.end());
  // With no bound functions the joint metric is the identity, so the generalised problem reduces
  // to the ordinary eigenproblem of K.
  const Vec want = SymmetricEigenvalues(Kflat, nc);
  for (int j = 0; j < nc; ++j) EXPECT_NEAR(e[j], want[j], 1e-13);
  // Each new state is an eigenvector of K combined with the given functions.
  const Vec W = Coordinates(B.c, cont, B.w);
  for (int j = 0; j < nc; ++j)
    for (int i = 0; i < nc; ++i) {
      double Kv = 0;
      // This forms row i of K W for state j. Requiring K v = e v ties every state to its own
      // energy, which comparing eigenvalues alone would not do.
      for (int k = 0; k < nc; ++k) Kv += K[i][k] * W[k * nc + j];
      EXPECT_NEAR(Kv, e[j] * W[i * nc + j], 1e-12);
    }
  std::free(e);
}

TEST(ContinuumBase, ContinuumAlreadyOrthogonalToTheGroupKeepsTheReduction) {
  // Continuum functions made orthogonal to the bound functions as well: X = 1 and T' = T, so the
  // energies are those of the continuum block alone.
  Basis B = MakeBasis(true, kBound, kContinuum);
  // The bound functions go first, so Gram-Schmidt leaves them unchanged up to rounding and strips
  // their components from the continuum functions that follow.
  Tables all = B.f, dall = B.df;
  all.insert(all.end(), B.c.begin(), B.c.end());
  dall.insert(dall.end(), B.dc.begin(), B.dc.end());
  Orthonormalise(&all, &dall, B.w);
  // The offset 3 skips the bound functions. B.dc keeps the old derivatives, but nothing below
  // reads it.
  B.c.assign(all.begin() + 3, all.end());
  const int nc = static_cast<int>(B.c.size());
  const Tables K = SymmetricBlock(nc);
  const std::vector<uint32_t> pos = {0, 1, 2};
  Tables cont = B.c;
  double* e =
      CreateBaseForContinuum(B.f, B.df, B.r, SKappaGroup{const_cast<uint32_t*>(pos.data()), 3, -1}, cont, K);
  ASSERT_NE(e, nullptr);
  Vec Kflat;
  for (const Vec& row : K) Kflat.insert(Kflat.end(), row.begin(), row.end());
  const Vec want = SymmetricEigenvalues(Kflat, nc);
  for (int j = 0; j < nc; ++j) EXPECT_NEAR(e[j], want[j], 1e-12);
  std::free(e);
}

TEST(ContinuumBase, OneContinuumFunctionGivesTheClosedForm) {
  // A single shape is only normalised by MakeBasis, so its overlaps with the bound functions are
  // the full s_p of the closed form.
  const Basis B = MakeBasis(true, kBound, {kContinuum[1]});
  const std::vector<uint32_t> pos = {0, 1, 2};
  const Tables K = {{0.25}};
  Tables cont = B.c;
  double* e =
      CreateBaseForContinuum(B.f, B.df, B.r, SKappaGroup{const_cast<uint32_t*>(pos.data()), 3, -1}, cont, K);
  ASSERT_NE(e, nullptr);
  // phi = (c - sum_p s_p b_p) / sqrt(1 - sum_p s_p^2), up to the sign LAPACK chooses.
  Vec phi = B.c[0];
  // The function has norm 1 and the bound functions are orthonormal, so each removed component
  // lowers the squared norm by exactly s^2.
  double norm2 = 1;
  for (uint32_t p : pos) {
    const double s = Overlap(B.c[0], B.f[p], B.w);
    norm2 -= s * s;
    for (std::size_t i = 0; i < phi.size(); ++i) phi[i] -= s * B.f[p][i];
  }
  // An eigenvector is fixed only up to its sign. The product at grid index 100, r = 2.525, decides
  // it once for the whole table.
  const double sign = cont[0][100] * phi[100] > 0 ? 1.0 : -1.0;
  for (std::size_t i = 0; i < phi.size(); ++i)
    EXPECT_NEAR(sign * cont[0][i], phi[i] / std::sqrt(norm2), 1e-12 * (1 + std::fabs(phi[i])));
  // The energy is the projected Rayleigh quotient.
  const Vec T = DiracJointMatrix(B, pos, -1, K);
  const Vec S = Gram(Joint(B, pos), Joint(B, pos), B.w);
  const Vec P = Projector(S, 3, 1);
  // With one continuum function and three bound ones, both sandwiches are 1 x 1, and their
  // quotient is the energy.
  EXPECT_NEAR(e[0], Sandwich(P, T, 4, 1)[0] / Sandwich(P, S, 4, 1)[0], 1e-10);
  std::free(e);
}

TEST(ContinuumBase, DiracOscillatorWithoutBoundFunctionsGivesTheOscillatorEigenvalues) {
  const Basis B = MakeBasis(true, kBound, kContinuum);
  const unsigned n = static_cast<unsigned>(B.r.size());
  const int nc = static_cast<int>(B.c.size());
  const double omega = 0.8;
  for (int kappa : {-1, 1}) {
    // The reference uses the same kappa and omega as the construction. Without bound functions the
    // energies must be the eigenvalues of this matrix alone.
    const Tables HDO = CreateTmatrixHDO(nc, kappa, omega);
    Vec flat;
    for (const Vec& row : HDO) flat.insert(flat.end(), row.begin(), row.end());
    const Vec want = SymmetricEigenvalues(flat, nc);
    Tables cont = B.c;
    double* e = CreateBaseForContinuum(B.f, B.df, B.r, n, SKappaGroup{nullptr, 0, kappa},
                                       static_cast<unsigned>(nc), cont, omega);
    ASSERT_NE(e, nullptr);
    for (int j = 0; j < nc; ++j) EXPECT_NEAR(e[j], want[j], 1e-10 * std::max(1.0, std::fabs(want[j])));
    // The array form: same energies and states, with its printout.
    double** f = RawCopy(B.f);
    double** df = RawCopy(B.df);
    double** craw = RawCopy(B.c);
    double* eraw = nullptr;
    const std::string out = CapturedStdout([&] {
      eraw = CreateBaseForContinuum(static_cast<int>(B.f.size()), f, df, B.r.data(), n,
                                    SKappaGroup{nullptr, 0, kappa}, nc, craw, omega);
    });
    ASSERT_NE(eraw, nullptr);
    // rfind with position 0 succeeds only if the output starts with this text. The captured output
    // is appended to the message so that a mismatch can be read.
    EXPECT_EQ(out.rfind("This code shouldn't run...\n{", 0), 0u) << out;
    EXPECT_NE(out.find("}\nyou should not see this message...\n"), std::string::npos);
    // Unlike the closed-form test, no sign is adjusted: both forms must agree in the states as
    // well as in the energies.
    for (int j = 0; j < nc; ++j) {
      EXPECT_NEAR(eraw[j], e[j], 1e-12 * std::max(1.0, std::fabs(e[j])));
      for (std::size_t i = 0; i < 2 * n; ++i) EXPECT_NEAR(craw[j][i], cont[j][i], 1e-12);
    }
    std::free(e);
    std::free(eraw);
    for (double** t : {f, df}) FreeRawArrays(t, static_cast<unsigned>(B.f.size()));
    FreeRawArrays(craw, static_cast<unsigned>(nc));
  }
}

TEST(ContinuumBase, DiracOscillatorWithBoundFunctionsAgreesWithTheProjectedProblem) {
  const Basis B = MakeBasis(true, kBound, kContinuum);
  // Function 0 is left out and the other two are reversed, so the construction has to follow pos
  // and not the full bound set.
  const std::vector<uint32_t> pos = {2, 1};
  const unsigned n = static_cast<unsigned>(B.r.size());
  const int nc = static_cast<int>(B.c.size());
  const double omega = 0.6;
  // This matrix takes the place of the given block in the independent operator, so the oscillator
  // form is checked by the same projected problem as the other forms.
  const Tables K = CreateTmatrixHDO(nc, -1, omega);
  Tables cont = B.c;
  double* e = CreateBaseForContinuum(B.f, B.df, B.r, n, SKappaGroup{const_cast<uint32_t*>(pos.data()), 2, -1},
                                     static_cast<unsigned>(nc), cont, omega);
  ASSERT_NE(e, nullptr);
  ExpectSolvesProjectedProblem(B, pos, cont, e, DiracJointMatrix(B, pos, -1, K), 1e-11);
  std::free(e);
}

TEST(ContinuumBase, SingularMetricIsReportedAndLeavesTheContinuumAlone) {
  const Basis B = MakeBasis(true, kBound, kContinuum);
  const std::vector<uint32_t> pos = {0, 1, 2};
  const SKappaGroup group{const_cast<uint32_t*>(pos.data()), 3, -1};
  const unsigned n = static_cast<unsigned>(B.r.size());
  Tables input = B.c;
  // Two joint functions now coincide, so the joint metric has two equal rows and an eigenvalue of
  // zero, which means it is not positive definite.
  input[2] = B.f[1];  // a continuum function equal to a bound one
  const Tables K = SymmetricBlock(static_cast<int>(input.size()));
  Tables cont = input;
  // Here the status starts at kOk, so the error value seen later must have been set by the call.
  ContinuumBaseStatus status = ContinuumBaseStatus::kOk;
  double* e = nullptr;
  const std::string out =
      CapturedStdout([&] { e = CreateBaseForContinuum(B.f, B.df, B.r, group, cont, K, &status); });
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(status, ContinuumBaseStatus::kNotPositiveDefinite);
  // The comparison is exact: a refused construction may not leave partly transformed functions
  // behind.
  EXPECT_EQ(cont, input);
  EXPECT_NE(out.find("the metric is not positive definite"), std::string::npos) << out;
  EXPECT_NE(std::string(ContinuumBaseStatusText(status)).find("not positive definite"), std::string::npos);

  // The Dirac-oscillator forms too; the array form leaves its pointers and tables as they were.
  status = ContinuumBaseStatus::kOk;
  Quietly([&] {
    e = CreateBaseForContinuum(B.f, B.df, B.r, n, group, static_cast<unsigned>(cont.size()), cont, 0.5,
                               &status);
  });
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(status, ContinuumBaseStatus::kNotPositiveDefinite);
  EXPECT_EQ(cont, input);
  double** f = RawCopy(B.f);
  double** df = RawCopy(B.df);
  double** craw = RawCopy(input);
  // The row pointers are remembered apart from the contents, so that replacing a row by an equal
  // copy would also be noticed.
  const std::vector<double*> before(craw, craw + input.size());
  status = ContinuumBaseStatus::kOk;
  Quietly([&] {
    e = CreateBaseForContinuum(3, f, df, B.r.data(), n, group, static_cast<int>(input.size()), craw, 0.5,
                               &status);
  });
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(status, ContinuumBaseStatus::kNotPositiveDefinite);
  for (std::size_t j = 0; j < input.size(); ++j) {
    EXPECT_EQ(craw[j], before[j]);
    EXPECT_EQ(Vec(craw[j], craw[j] + 2 * n), input[j]);
  }
  for (double** t : {f, df}) FreeRawArrays(t, 3);
  FreeRawArrays(craw, static_cast<unsigned>(input.size()));
}

#if !defined(__SANITIZE_ADDRESS__)

// Under a limit of 32 MB beyond what the process maps, every block of 3000^2 doubles (72 MB) fails:
// the array forms say so, return nothing and leave the continuum set as it was.
[[noreturn]] void AllocationFailureChild() {
  // 3000 functions make the square matrices large, while four grid points keep each table at eight
  // doubles. The tables are allocated before the limit is set, so the failures occur in the
  // functions under test.
  const int nc = 3000;
  const unsigned n = 4;
  const Vec r = {0.5, 1.0, 1.5, 2.0};
  std::vector<double*> cont(nc);
  for (double*& t : cont) t = static_cast<double*>(std::calloc(2 * n, sizeof(double)));
  for (int j = 0; j < nc; ++j) cont[j][j % n] = 1.0;
  const std::vector<double*> before = cont;
  AddressSpaceLimit limit(32u << 20);
  // Each exit code marks a stage: 10 the limit could not be set, 11 a call returned a pointer, 12
  // a wrong status, return value or changed pointer, 13 wrong messages.
  if (!limit.ok()) _exit(10);
  // Text still buffered from before would otherwise end up in the captured output and spoil the
  // exact comparison.
  std::fflush(stdout);
  StdoutCapture capture;
  ContinuumBaseStatus status = ContinuumBaseStatus::kOk;
  double* e = CreateBaseForContinuum(0, nullptr, nullptr, r.data(), n, SKappaGroup{nullptr, 0, -1}, nc,
                                     cont.data(), 0.5, &status);
  double* S = MetricCB(nullptr, nullptr, 0, cont.data(), nc, n, true);
  // r has only four values, far fewer than the requested block. The call relies on the allocation
  // failing before any source element is read.
  double* block = SubMatrix(r.data(), nc, 0, nc - 1, 0, nc - 1);
  // One function on 5000000 points needs 10000000 doubles, or 80 MB, which is also beyond the
  // limit. The return value 1 reports the failure.
  const int wfs = CalcContinuumWFs(nullptr, nullptr, 0, cont.data(), 1, 5000000, nullptr, nullptr);
  const std::string message = capture.Text();
  // The limit is lifted before the checks, so that building the expected string and printing a
  // mismatch can allocate again.
  limit.Lift();
  if (e != nullptr || S != nullptr || block != nullptr) _exit(11);
  if (status != ContinuumBaseStatus::kNoMemory || wfs != 1 || cont != before) _exit(12);
  // The sizes count doubles, not bytes: 9000000 is 3000 * 3000. The messages must appear in the
  // order of the calls above, with the first one between the two lines printed by the oscillator
  // form.
  const std::string expected =
      "This code shouldn't run...\nmalloc fail at T in KineticEnergyCB. size = 9000000\n"
      "you should not see this message...\nmalloc fail at g in MetricCB. size = 9000000\n"
      "malloc fail at Msub in SubMatrix. size = 9000000\n"
      "malloc fail at retfuns[0] in CalcContinuumWFs. size = 10000000\n";
  if (message != expected) {
    std::fprintf(stderr, "%s", message.c_str());
    _exit(13);
  }
  _exit(0);
}

#endif

TEST(ContinuumBase, AllocationFailuresEndTheConstruction) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot be combined with the sanitizer's shadow memory";
#else
  // The death test runs the function in a child process, so the memory limit cannot affect the
  // other tests. The empty pattern accepts whatever the child writes to stderr.
  EXPECT_EXIT(AllocationFailureChild(), testing::ExitedWithCode(0), "");
#endif
}

TEST(ContinuumBase, NoContinuumFunctionsGiveNoStates) {
  const Basis B = MakeBasis(true, kBound, kContinuum);
  const std::vector<uint32_t> pos = {0};
  Tables cont;
  ContinuumBaseStatus status = ContinuumBaseStatus::kNoMemory;
  // Having no continuum functions counts as success: the pointer is non-null although there are no
  // energies to read, and it still has to be freed.
  double* e = CreateBaseForContinuum(B.f, B.df, B.r, SKappaGroup{const_cast<uint32_t*>(pos.data()), 1, -1},
                                     cont, Tables(), &status);
  EXPECT_NE(e, nullptr);
  EXPECT_EQ(status, ContinuumBaseStatus::kOk);
  EXPECT_TRUE(cont.empty());
  std::free(e);
}

}  // namespace
