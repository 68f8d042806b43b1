// The super matrices of the Hartree-Fock two-electron terms and the older builders.
#include "radial/HartreeFockSuperMatrices.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>

#include "core/AngularCoefficients.h"
#include "core/Failure.h"
#include "core/MachineMemory.h"
#include "radial/BSplineSlaterIntegrals.h"

namespace HartreeFock {

namespace {

// (3j(l 0 l' 0 A 0))^2.
double ThreeJSquared(unsigned l, unsigned lp, unsigned A) {
  // With all three lower entries 0 the symbol vanishes for odd l + l' + A, so callers step A by 2
  // from |l - l'|.
  const double tj = ThreeJSymbol(static_cast<int>(l), 0, static_cast<int>(lp), 0, static_cast<int>(A), 0);
  return tj * tj;
}

// R^k of the basis functions a, b, c, e (B-spline index = basis index + 1), pairs (1, 3), (2, 4).
double R(const MatrixList& L, const MatrixList& U, const MatrixList& W, unsigned p, std::size_t k,
         std::size_t a, std::size_t b, std::size_t c, std::size_t e) {
  // a and c share one radius and b and e the other, so the integral vanishes unless both pairs
  // overlap; the loop bounds below rest on this.
  return AssembleSlaterInts(static_cast<unsigned>(a + 1), static_cast<unsigned>(b + 1),
                            static_cast<unsigned>(c + 1), static_cast<unsigned>(e + 1), L[k], U[k], W[k], p);
}

// The basis functions overlapping x: max(0, x - p) ... min(N - 1, x + p).
std::size_t Low(std::size_t x, unsigned p) {
  // Tested before subtracting because the index is unsigned: x = 1, p = 3 must give 0, not a huge
  // value.
  return x > p ? x - p : 0;
}
std::size_t High(std::size_t x, unsigned p, std::size_t N) {
  // N must be at least 1, since N - 1 would wrap for 0; the builders return early for an empty
  // basis.
  return std::min(N - 1, x + p);
}

// The number of occupied columns of symmetry l that the coefficient matrix holds.
std::size_t Occupied(const ShellList& occupation, const MatrixList& coefficients, std::size_t l,
                     std::size_t N) {
  if (l >= occupation.size() || l >= coefficients.size() || N == 0) return 0;
  // The shorter of the two lists decides, so a column beyond the stored coefficients is never
  // read.
  return std::min(occupation[l].size(), coefficients[l].size() / N);
}

}  // namespace

// Row (i, j, l) of a super matrix, multiplied by a density vector indexed (x, y, l'), gives
// element (i, j) of the two-electron matrix for symmetry l. SP holds direct plus exchange, SQ the
// same parts scaled by alpha and beta. Exchange carries its minus sign here, and the weight 2l' +
// 1 is included, so densities must come without it. L, U and W need at least their k = 0 entry
// when N > 0.
int CreateSuperMatrix(const MatrixList& L, const MatrixList& U, const MatrixList& W, unsigned p, unsigned N,
                      unsigned lMax, double alpha, double beta, std::vector<double>& SP,
                      std::vector<double>& SQ) {
  const std::size_t n = N, d = std::size_t{lMax} + 1;
  // e = N^2 d and e^2 in 64 bits; both matrices must fit in memory together.
  const unsigned long long e = static_cast<unsigned long long>(n) * n * d;
  // The number of doubles each matrix may have when two share the memory. For N = 50 and lMax = 1,
  // e = 5000, so each takes 25 million doubles and the pair 400 MB.
  const unsigned long long limit = MachineMemoryBytes() / (2 * sizeof(double));
  SP.clear();
  SQ.clear();
  // The bound on e comes first so that e * e cannot wrap in 64 bits in the tests after it.
  if (e > 0 && (e > 0xffffffffULL || e * e > limit || e * e > SP.max_size()))
    return Failure(
        kSuperMatrixTooLarge,
        "Error in CreateSuperMatrix: two super matrices of %llu x %llu doubles do not fit in memory\n", e, e);
  try {
    SP.assign(e * e, 0.0);
    SQ.assign(e * e, 0.0);
  } catch (const std::bad_alloc&) {
    // Assigning a new vector gives the storage back, which clear() would not do; SP may already be
    // allocated when SQ fails.
    SP = std::vector<double>();
    SQ = std::vector<double>();
    return Failure(
        kSuperMatrixTooLarge,
        "Error in CreateSuperMatrix: two super matrices of %llu x %llu doubles do not fit in memory\n", e, e);
  }
  if (n == 0) return 0;
  // A never exceeds l + l' <= 2 lMax, so higher multipoles are not computed; ones absent from the
  // lists are left out of the sums.
  const std::size_t E = e, kCount = std::min({L.size(), U.size(), W.size(), 2 * std::size_t{lMax} + 1});
  // Lambda runs fastest: with n = 10 and d = 2, (1, 2, 1) is at (1 * 10 + 2) * 2 + 1 = 25. Density
  // vectors must use the same order.
  auto I = [n, d](std::size_t x, std::size_t y, std::size_t lambda) { return (x * n + y) * d + lambda; };
  std::vector<double> RA(kCount);
  // Exchange block, assigned.
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i; j < n; ++j)
      for (std::size_t x = Low(j, p); x <= High(j, p, n); ++x)
        for (std::size_t y = Low(i, p); y <= High(i, p, n); ++y) {
          // The radial integrals do not depend on l or l', so they are made once here and reused
          // for every pair of symmetries.
          for (std::size_t A = 0; A < kCount; ++A) RA[A] = R(L, U, W, p, A, i, x, y, j);
          for (unsigned l = 0; l < d; ++l)
            for (unsigned lp = 0; lp < d; ++lp) {
              double G = 0;
              // The triangle rule bounds A: l = 1, l' = 2 takes A = 1 and 3.
              for (unsigned A = (l > lp ? l - lp : lp - l); A <= l + lp && A < kCount; A += 2)
                G -= ThreeJSquared(l, lp, A) * RA[A];
              const double weight = 2.0 * lp + 1;
              // Exchanging the two electrons leaves the integral unchanged, which gives the
              // mirrored element (j, i; y, x). For i = j the loops reach both (x, y) and (y, x),
              // so each element is written twice; that is harmless for an assignment but would
              // double a sum. It is also why this block must run before the direct one, which it
              // would otherwise overwrite.
              SP[I(i, j, l) * E + I(x, y, lp)] = SP[I(j, i, l) * E + I(y, x, lp)] = weight * G;
              SQ[I(i, j, l) * E + I(x, y, lp)] = SQ[I(j, i, l) * E + I(y, x, lp)] = beta * weight * G;
            }
        }
  // Direct block, added.
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t k = j; k <= High(j, p, n); ++k)
      for (std::size_t x = 0; x < n; ++x)
        for (std::size_t y = Low(x, p); y <= High(x, p, n); ++y) {
          const double u = R(L, U, W, p, 0, j, x, k, y);
          for (std::size_t l = 0; l < d; ++l)
            for (std::size_t lp = 0; lp < d; ++lp) {
              // Independent of l, as only k = 0 enters; the leading 2 sets it against the single
              // weight of the exchange.
              const double direct = 2 * (2.0 * lp + 1) * u;
              SP[I(j, k, l) * E + I(x, y, lp)] += direct;
              SQ[I(j, k, l) * E + I(x, y, lp)] += alpha * direct;
              // x and y already cover both orders, so only (j, k) is mirrored; without the test
              // the diagonal would be added twice.
              if (j != k) {
                SP[I(k, j, l) * E + I(x, y, lp)] += direct;
                SQ[I(k, j, l) * E + I(x, y, lp)] += alpha * direct;
              }
            }
        }
  return 0;
}

// Contracts the rows of one l <= lMax with a density vector. Nothing in it is particular to SQ:
// the operator builders pass SP as well.
void CreateQSuperMatrix(unsigned l, const std::vector<double>& SQ, const std::vector<double>& Do, unsigned N,
                        unsigned lMax, std::vector<double>& Q) {
  const std::size_t n = N, d = std::size_t{lMax} + 1, e = n * n * d;
  Q.assign(n * n, 0.0);
  // Sizes that do not fit leave Q zero without a message, as with the empty matrices left by a
  // refused CreateSuperMatrix, so its result has to be checked beforehand.
  if (SQ.size() != e * e || Do.size() != e) return;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i; j < n; ++j) {
      const double* row = SQ.data() + ((i * n + j) * d + l) * e;
      double sum = 0;
      for (std::size_t col = 0; col < e; ++col) sum += row[col] * Do[col];
      Q[i * n + j] = Q[j * n + i] = sum;
    }
}

// Builds F = P - Q + R + h for one l, where P contracts SP with the total density Dc + Do and Q
// contracts SQ with Do alone. Do needs at least as many entries as Dc, and h holds n * n entries.
// Only the upper triangle of the terms is read, then copied to the lower.
void CreateHartreeFockOperator(unsigned l, const std::vector<double>& SP, const std::vector<double>& SQ,
                               const std::vector<double>& S, const std::vector<double>& h,
                               const std::vector<double>& Dc, const std::vector<double>& Do, unsigned N,
                               unsigned lMax, std::vector<double>& F) {
  const std::size_t n = N;
  std::vector<double> D(Dc.size()), P, Q, Rl;
  for (std::size_t k = 0; k < D.size(); ++k) D[k] = Dc[k] + Do[k];
  CreateQSuperMatrix(l, SQ, Do, N, lMax, Q);
  // Takes Q as input, so the contraction above has to come first.
  CreateRSuperMatrix(l, Q, S, Dc, Do, N, lMax, Rl);
  CreateQSuperMatrix(l, SP, D, N, lMax, P);
  F.assign(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i; j < n; ++j) {
      const std::size_t at = i * n + j;
      F[at] = F[j * n + i] = P[at] - Q[at] + Rl[at] + h[at];
    }
}

// Needs one h[l] for every l up to lMax; the super matrices and densities are shared by all of
// them.
void CreateHartreeFockOperator(const std::vector<double>& SP, const std::vector<double>& SQ,
                               const std::vector<double>& S, const MatrixList& h,
                               const std::vector<double>& Dc, const std::vector<double>& Do, unsigned N,
                               unsigned lMax, MatrixList& F) {
  F.assign(std::size_t{lMax} + 1, std::vector<double>());
  for (unsigned l = 0; l <= lMax; ++l) CreateHartreeFockOperator(l, SP, SQ, S, h[l], Dc, Do, N, lMax, F[l]);
}

// Gives only the two-electron part for a single density; h is not added.
void CreateHartreeFockOperator(const std::vector<double>& SP, const std::vector<double>& D, unsigned N,
                               unsigned lMax, MatrixList& F) {
  F.assign(std::size_t{lMax} + 1, std::vector<double>());
  for (unsigned l = 0; l <= lMax; ++l) CreateQSuperMatrix(l, SP, D, N, lMax, F[l]);
}

// The direct term is the same for every l, so l is ignored, and X is only sized and zeroed. J
// lacks the factor 2 that CreateSuperMatrix puts in its direct block.
void CreateHartreeMatrix(unsigned /*l*/, const std::vector<double>& L0, const std::vector<double>& U0,
                         const std::vector<double>& W0, unsigned p, const MatrixList& coefficients,
                         unsigned N, const ShellList& occupation, std::vector<double>& J,
                         std::vector<double>& X) {
  const std::size_t n = N;
  J.assign(n * n, 0.0);
  X.assign(n * n, 0.0);
  if (n == 0) return;
  // The density sum_l' (2l'+1) sum_n Phi_l'[x][n] Phi_l'[y][n], column-major.
  std::vector<double> D(n * n, 0.0);
  for (std::size_t lp = 0; lp < coefficients.size(); ++lp)
    for (std::size_t c = 0; c < Occupied(occupation, coefficients, lp, n); ++c) {
      const double* phi = coefficients[lp].data() + c * n;
      for (std::size_t y = 0; y < n; ++y)
        for (std::size_t x = 0; x < n; ++x) D[x + n * y] += (2.0 * lp + 1) * phi[x] * phi[y];
    }
  // J is zero beyond p off-diagonals because B_i and B_j no longer overlap there.
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i; j <= High(i, p, n); ++j) {
      double sum = 0;
      for (std::size_t x = 0; x < n; ++x)
        for (std::size_t y = Low(x, p); y <= High(x, p, n); ++y)
          sum +=
              AssembleSlaterInts(static_cast<unsigned>(i + 1), static_cast<unsigned>(x + 1),
                                 static_cast<unsigned>(j + 1), static_cast<unsigned>(y + 1), L0, U0, W0, p) *
              D[x + n * y];
      J[i * n + j] = J[j * n + i] = sum;
    }
}

// The exchange matrix straight from the orbitals, without a super matrix. K is returned with a
// positive sign, unlike the exchange block above, and X is only zeroed. It is a full matrix: x
// follows j and y follows i, so i and j need not overlap.
void CreateFockMatrix(unsigned l, const MatrixList& L, const MatrixList& U, const MatrixList& W, unsigned p,
                      const MatrixList& coefficients, unsigned N, const ShellList& occupation,
                      std::vector<double>& K, std::vector<double>& X) {
  const std::size_t n = N, kCount = std::min({L.size(), U.size(), W.size()});
  K.assign(n * n, 0.0);
  X.assign(n * n, 0.0);
  if (n == 0) return;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i; j < n; ++j) {
      double sum = 0;
      for (std::size_t lp = 0; lp < coefficients.size(); ++lp) {
        const std::size_t occupied = Occupied(occupation, coefficients, lp, n);
        if (occupied == 0) continue;
        const unsigned lq = static_cast<unsigned>(lp);
        for (std::size_t x = Low(j, p); x <= High(j, p, n); ++x)
          for (std::size_t y = Low(i, p); y <= High(i, p, n); ++y) {
            double angular = 0;
            for (unsigned A = (l > lq ? l - lq : lq - l); A <= l + lq && A < kCount; A += 2)
              angular += ThreeJSquared(l, lq, A) * R(L, U, W, p, A, i, x, y, j);
            double density = 0;
            for (std::size_t c = 0; c < occupied; ++c)
              density += coefficients[lp][c * n + x] * coefficients[lp][c * n + y];
            sum += (2.0 * lp + 1) * density * angular;
          }
      }
      K[i * n + j] = K[j * n + i] = sum;
    }
}

double TestGSEnergy(const ShellList& occupation, const MatrixList& sizes, const MatrixList& coefficients,
                    const MatrixList& M, unsigned /*unused*/) {
  // Only the length of sizes[0] is used, as the basis dimension; an empty list gives n = 0, no
  // occupied columns and energy 0.
  const std::size_t n = sizes.empty() ? 0 : sizes[0].size();
  double E = 0;
  for (std::size_t l = 0; l < coefficients.size() && l < M.size(); ++l)
    for (std::size_t c = 0; c < Occupied(occupation, coefficients, l, n); ++c) {
      const double* phi = coefficients[l].data() + c * n;
      double value = 0;
      for (std::size_t x = 0; x < n; ++x)
        for (std::size_t y = 0; y < n; ++y) value += phi[x] * M[l][x * n + y] * phi[y];
      // Each occupied column counts 2l + 1 times, with no factor for spin.
      E += (2.0 * l + 1) * value;
    }
  return E;
}

// The trace of the product A B, equal to the elementwise sum when either matrix is symmetric. For
// A = {1, 2, 3, 4} and B = {5, 6, 7, 8} with N = 2 it is 5 + 18 + 14 + 32 = 69.
double MatrixSkalarProduct(const std::vector<double>& A, const std::vector<double>& B, unsigned N) {
  const std::size_t n = N;
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) sum += A[j * n + i] * B[i * n + j];
  return sum;
}

}  // namespace HartreeFock
