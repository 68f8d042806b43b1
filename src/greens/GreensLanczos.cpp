// Re-orthogonalised and three-vector Lanczos recursions that turn small operators into chains.
#include "greens/GreensLanczos.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "core/Failure.h"
#include "core/Lapack.h"

namespace {

// kEps is the spacing of doubles at 1 and is used relative to b[1]; kTiny is an absolute floor, so
// that a zero norm still fails the Sparse and Double tests when b[1] is zero as well.
constexpr double kEps = 2.220446049250313e-16;
constexpr double kTiny = 2.2250738585072014e-306;

// How a member tests the new norm and what it does when the Krylov space is exhausted.
enum class Rule { Star, Sparse, Double, Eigenstate };

using Apply = std::function<void(const double*, double*)>;
using Quadratic = std::function<double(const double*)>;

double Dot(const double* x, const double* y, uint32_t d) {
  const int n = static_cast<int>(d);
  const int one = 1;
  return ddot_(&n, x, &one, y, &one);
}

void Axpy(double* y, const double* x, double alpha, uint32_t d) {
  for (uint32_t k = 0; k < d; ++k) y[k] += alpha * x[k];
}

void Scale(double* x, double f, uint32_t d) {
  for (uint32_t k = 0; k < d; ++k) x[k] *= f;
}

// Judges the raw norm before it is divided by. At step 1, b and b1 are the same number, so Star
// and Sparse stop there only for a norm at or next to zero; later the limit scales, e.g. b[1] = 2
// gives Star about 4.4e-14. Eigenstate's limit ignores b1. A NaN fails every rule, because each is
// a plain comparison.
bool FirstTest(Rule r, double b, double b1) {
  switch (r) {
    case Rule::Star:
      return b > 100 * kEps * b1;
    case Rule::Sparse:
      return b >= kEps * b1 + kTiny;
    case Rule::Double:
      return b > kTiny;
    case Rule::Eigenstate:
      return b >= 2.220446049250313e-13;
  }
  return false;
}

// E is the length left of a unit vector after the second projection pass: near 1 for a healthy
// step, near 0 when the vector lay in the span of the earlier rows. That is why no limit here is
// scaled by b[1].
bool SecondTest(Rule r, double E) {
  switch (r) {
    case Rule::Star:
      return E > 2.220446049250313e-14;
    case Rule::Sparse:
      return E >= kTiny;
    case Rule::Double:
      return E > kTiny;
    case Rule::Eigenstate:
      return E >= 2.220446049250313e-13;
  }
  return false;
}

// The recursion on an initialised zero n x d matrix L (row 0 already the start vector) and an
// initialised chain M of n sites.
void Recursion(const Apply& x, const Quadratic& quad, uint32_t d, uint32_t n, Rule rule, MatrixType* L,
               TriDiagonalMatrixType* M) {
  double** q = L->Re;
  // With n = 1 there is no step to take, and the only computed level is a[1], from the quadratic
  // form below.
  if (n >= 2) {
    x(q[0], q[1]);
    for (uint32_t i = 1;; ++i) {
      double* qi = q[i];
      // a[i] belongs to row i-1 and b[i] couples rows i-1 and i; a[0] and b[0] are the caller's
      // prefactors. For the matrix (1 2; 2 3) and n = 2: a[1] = 1, the residual (0, 2) gives b[1]
      // = 2, row 1 is (0, 1), and the closing quadratic form gives a[2] = 3.
      M->a[i] = Dot(q[i - 1], qi, d);
      Axpy(qi, q[i - 1], -M->a[i], d);
      M->b[i] = std::sqrt(Dot(qi, qi, d));
      bool broken = false;
      bool first = true;
      if (FirstTest(rule, M->b[i], M->b[1])) {
        Scale(qi, 1.0 / M->b[i], d);
        // Second pass, now on the unit vector: dividing by a small b[i] magnifies leftover
        // components along earlier rows. The length that survives is multiplied into b[i], so b[i]
        // stays the norm of the cleaned residual.
        for (uint32_t k = 0; k < i; ++k) Axpy(qi, q[k], -Dot(q[k], qi, d), d);
        const double E = std::sqrt(Dot(qi, qi, d));
        M->b[i] *= E;
        if (SecondTest(rule, E))
          Scale(qi, 1.0 / E, d);
        else
          broken = true, first = false;
      } else {
        broken = true;
      }
      if (broken) {
        std::memset(qi, 0, sizeof(double) * d);
        // The zero row counts as a site here, with its own level 0. L is cut to the same number of
        // rows, which also steers the test at the end of the function.
        if (rule == Rule::Star) {
          M->b[i] = 0;
          M->a[i + 1] = 0;
          M->N = i + 1;
          L->Ni = i + 1;
          break;
        }
        // The chain ends at row i-1, whose level a[i] is already in place, so nothing else needs
        // to be written. L keeps its n rows, of which row i and later ones are zero.
        if (rule == Rule::Eigenstate || (rule == Rule::Sparse && first)) {
          M->b[i] = 0;
          M->N = i;
          break;
        }
        if (rule == Rule::Double) {
          // A zero vector makes every later level zero: those are written without the work.
          for (uint32_t k = i + 1; k < n; ++k) M->a[k] = M->b[k] = 0;
          break;
        }
        // Sparse after the second test: go on with a zero vector, so that the next step fails
        // the first test.
      }
      // Must come before the next product: row n does not exist in L.
      if (i + 1 >= n) break;
      x(qi, q[i + 1]);
      // First pass. Row k = i-1 carries the b[i] term of the recursion; row i itself is left out
      // because its share becomes a[i+1] at the top of the next step.
      for (uint32_t k = 0; k < i; ++k) Axpy(q[i + 1], q[k], -Dot(q[k], q[i + 1], d), d);
    }
  }
  // Row n-1 is zero after a breakdown, so this level is 0 and lies at or past the end.
  M->a[n] = n - 1 < L->Ni ? quad(q[n - 1]) : 0.0;
}

// Checks the sizes, initialises L (n x d, zero, named) and M (n sites, named "Matrix").
int Prepare(uint32_t d, uint32_t n, const char* sourceName, bool nameL, MatrixType* L,
            TriDiagonalMatrixType* M, const char* who) {
  // Recursion reads row 0 and indexes row n-1, so an n of 0 would wrap around.
  if (n == 0 || d == 0) {
    return Failure(
        1, "%s needs at least one level and an operator of dimension at least 1 (n=%u, dimension=%u)\n", who,
        n, d);
  }
  L->Ni = n;
  L->Nj = d;
  L->IsComplex = 0;
  if (InitMatrix(L) != 0) return Failure(1, "InitMatrix failed in %s\n", who);
  if (nameL) std::snprintf(L->Name, sizeof L->Name, "TriDiagonalizer of %.236s", sourceName);
  M->N = n;
  // L is released here because the callers return at once and do not free it after a failure.
  if (InitTriDiagonalMatrix(M) != 0) {
    FreeMatrix(L);
    return Failure(1, "InitTriDiagonalMatrix failed in %s\n", who);
  }
  return 0;
}

void NameChain(TriDiagonalMatrixType* M, const char* sourceName) {
  std::snprintf(M->name, sizeof M->name, "TriDiagonal form of %.234s", sourceName);
}

}  // namespace

int AndersonMatrixToTriDiagonalMatrixPlusT(AndersonMatrixType A, MatrixType* L, TriDiagonalMatrixType* M,
                                           unsigned n) {
  if (A.a == nullptr || A.b == nullptr)
    return Failure(1, "AndersonMatrixToTriDiagonalMatrix called with a star that holds no levels\n");
  if (Prepare(A.N, n, A.name, true, L, M, "AndersonMatrixToTriDiagonalMatrix") != 0) return 1;
  NameChain(M, A.name);
  M->a[0] = A.a[0];
  M->b[0] = A.b[0];
  M->mu = A.mu;
  L->Re[0][0] = 1.0;
  Recursion([&A](const double* x, double* y) { RealAndersonMatrixVector(A, x, y); },
            [&A](const double* x) {
              double s = 0;
              RealVectorAndersonMatrixVector(A, x, &s);
              return s;
            },
            A.N, n, Rule::Star, L, M);
  return 0;
}

int AndersonMatrixToTriDiagonalMatrix(AndersonMatrixType A, TriDiagonalMatrixType* M, unsigned n) {
  MatrixType L;
  if (AndersonMatrixToTriDiagonalMatrixPlusT(A, &L, M, n) != 0)
    return Failure(1, "AndersonMatrixToTriDiagonalMatrixPlusT failed in AndersonMatrixToTriDiagonalMatrix\n");
  FreeMatrix(&L);
  return 0;
}

int AndersonMatrixToTriDiagonalMatrixNonOrthogonal(AndersonMatrixType A, TriDiagonalMatrixType* M,
                                                   unsigned n) {
  const char* who = "AndersonMatrixToTriDiagonalMatrixNonOrthogonal";
  if (A.a == nullptr || A.b == nullptr || A.N == 0 || n == 0)
    return Failure(1, "%s needs a star with levels and n >= 1 (n=%u)\n", who, n);
  const uint32_t d = A.N;
  std::vector<double> store;
  try {
    // Taken before the chain is initialised, so a failed allocation leaves M as it came.
    store.assign(3 * static_cast<size_t>(d), 0.0);
  } catch (...) {
    return Failure(1, "malloc 1 failed in %s\n", who);
  }
  M->N = n;
  if (InitTriDiagonalMatrix(M) != 0) return Failure(1, "InitTriDiagonalMatrix failed in %s\n", who);
  M->a[0] = A.a[0];
  M->b[0] = A.b[0];
  // Vector q(i) lives in slot i mod 3.
  auto slot = [&](uint32_t i) { return store.data() + static_cast<size_t>(i % 3) * d; };
  slot(0)[0] = 1.0;
  for (uint32_t i = 1; i < n; ++i) {
    // At i = 4 the new vector goes to slot 1, q(3) sits in slot 0 and q(2) in slot 2; q(1) is
    // overwritten, being no longer needed.
    double* w = slot(i);
    RealAndersonMatrixVector(A, slot(i - 1), w);
    // Starts at i = 2: step 1 has no vector before the start vector, and b[0] is a prefactor, not
    // a coupling.
    if (i >= 2) Axpy(w, slot(i - 2), -M->b[i - 1], d);
    M->a[i] = Dot(slot(i - 1), w, d);
    Axpy(w, slot(i - 1), -M->a[i], d);
    M->b[i] = std::sqrt(Dot(w, w, d));
    if (M->b[i] > 100 * kEps * M->b[1]) {
      Scale(w, 1.0 / M->b[i], d);
    } else {
      std::memset(w, 0, sizeof(double) * d);
      M->b[i] = 0;
      M->a[i + 1] = 0;
      M->N = i;
      break;
    }
  }
  // Uses the possibly lowered M->N. After a breakdown at step i the last vector q(i-1) is still
  // intact, since only slot i was zeroed.
  double s = 0;
  RealVectorAndersonMatrixVector(A, slot(M->N - 1), &s);
  M->a[M->N] = s;
  return 0;
}

int SparseMatrixToTriDiagonalMatrix(SparseMatrixType S, MatrixType* L, TriDiagonalMatrixType* M, unsigned n) {
  const char* who = "SparseMatrixToTriDiagonalMatrix";
  if (S.IsComplex)
    return Failure(1, "SparseMatrixToTriDiagonalMatrix not implemented for complex sparse matricess");
  if (S.Ni != S.Nj) return Failure(1, "%s needs a square matrix (%u x %u)\n", who, S.Ni, S.Nj);
  // Row and Col index the work vectors directly in the product below, so each entry is checked
  // before anything is allocated.
  for (uint32_t k = 0; k < S.N; ++k)
    if (S.Row[k] >= S.Ni || S.Col[k] >= S.Nj) {
      return Failure(1, "%s: entry (%u, %u) lies outside the %u x %u matrix\n", who, S.Row[k], S.Col[k], S.Ni,
                     S.Nj);
    }
  if (Prepare(S.Nj, n, S.Name, true, L, M, who) != 0) return 1;
  NameChain(M, S.Name);
  M->a[0] = S.ConstantPart;
  M->b[0] = S.Weight;
  M->mu = 0;
  L->Re[0][0] = 1.0;
  const uint32_t d = S.Nj;
  Recursion(
      [&S, d](const double* x, double* y) {
        // The entries are accumulated with +=, so y has to be cleared first; entries that repeat a
        // position add up, here and in the quadratic form.
        std::memset(y, 0, sizeof(double) * d);
        for (uint32_t k = 0; k < S.N; ++k) y[S.Row[k]] += S.ValueRe[k] * x[S.Col[k]];
      },
      [&S](const double* x) {
        double s = 0;
        for (uint32_t k = 0; k < S.N; ++k) s += x[S.Row[k]] * S.ValueRe[k] * x[S.Col[k]];
        return s;
      },
      d, n, Rule::Sparse, L, M);
  return 0;
}

int SparseMatrixToTriDiagonalMatrixNonOrthogonal(SparseMatrixType, TriDiagonalMatrixType*, unsigned) {
  return Failure(1, "SparseMatrixToTriDiagonalMatrixNonOrthogonal is not available\n");
}

int DoubleTriDiagonalMatrixToTriDiagonalMatrix(DoubleTriDiagonalMatrixType D, TriDiagonalMatrixType* M,
                                               unsigned n) {
  const char* who = "DoubleTriDiagonalMatrixToTriDiagonalMatrix";
  if (D.val.a == nullptr || D.con.a == nullptr)
    return Failure(1, "%s called with a double chain that holds no chains\n", who);
  // Summed in 64 bits, so that two long chains cannot wrap to a small dimension before the check.
  const uint64_t d64 = static_cast<uint64_t>(D.val.N) + D.con.N + 1;
  if (d64 > UINT32_MAX) return Failure(1, "%s: double chain too long\n", who);
  MatrixType L;
  if (Prepare(static_cast<uint32_t>(d64), n, D.name, false, &L, M, who) != 0) return 1;
  NameChain(M, D.name);
  M->a[0] = D.a0;
  M->b[0] = D.b0;
  L.Re[0][0] = 1.0;
  Recursion([&D](const double* x, double* y) { RealDoubleTriDiagonalMatrixVector(D, x, y); },
            [&D](const double* x) {
              double s = 0;
              RealVectorDoubleTriDiagonalMatrixVector(D, x, &s);
              return s;
            },
            static_cast<uint32_t>(d64), n, Rule::Double, &L, M);
  FreeMatrix(&L);
  return 0;
}

// For v = (0.6, 0.8) and e = (1, 2): a[1] = 0.36 + 1.28 = 1.64, the residual (-0.384, 0.288) gives
// b[1] = 0.48, row 1 is (-0.8, 0.6) and a[2] = 1.36. Equal eigenvalues close the space early: if
// all of them are the same, the first residual vanishes and M.N becomes 1.
int EigenstateToTridiagonalMatrix(const double* v, const double* e, unsigned count,
                                  TriDiagonalMatrixType* M) {
  MatrixType L;
  if (Prepare(count, count, "", false, &L, M, "EigenstateToTridiagonalMatrix") != 0) return 1;
  std::memcpy(L.Re[0], v, sizeof(double) * count);
  Recursion(
      [e, count](const double* x, double* y) {
        for (uint32_t k = 0; k < count; ++k) y[k] = e[k] * x[k];
      },
      [e, count](const double* x) {
        double s = 0;
        for (uint32_t k = 0; k < count; ++k) s += x[k] * x[k] * e[k];
        return s;
      },
      count, count, Rule::Eigenstate, &L, M);
  FreeMatrix(&L);
  return 0;
}
