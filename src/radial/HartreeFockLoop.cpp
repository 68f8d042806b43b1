// The self-consistent loop of restricted atomic Hartree-Fock on B-splines and its building blocks.
//
// One iteration of SCLoop: (1) each F_l is diagonalised against S (dsygst with the Cholesky factor
// G, dsyev, back-transformation by dtrsm); (2) the eigenvectors become the coefficients; (3) the
// super densities; (4) P_l, Q_l and R_l; (5) F_l = h_l + P_l - Q_l + R_l; (6) the error matrices;
// (7) both pushed on the histories; (8) with DIIS the oldest entries dropped and F extrapolated;
// (9) the total energy; (10) the convergence test on its relative change (with DIIS also on the
// error matrices).
#include "radial/HartreeFockLoop.h"

#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "core/AngularCoefficients.h"
#include "core/Failure.h"
#include "core/Lapack.h"
#include "core/MachineMemory.h"
#include "core/ParallelWork.h"
#include "radial/BSplineSlaterIntegrals.h"
#include "radial/HartreeFockMatrices.h"

namespace HartreeFock {

namespace {

// Element (x, y) of symmetry l of a super density.
inline std::size_t SuperIndex(std::size_t x, std::size_t y, std::size_t N, std::size_t d, std::size_t l) {
  return (x + N * y) * d + l;
}

// D_l = Dc_l + Do_l as a full N x N matrix.
std::vector<double> DensityOf(unsigned l, const std::vector<double>& Dc, const std::vector<double>& Do,
                              unsigned N, unsigned lMax) {
  const std::size_t n = N, d = std::size_t{lMax} + 1;
  std::vector<double> D(n * n);
  for (std::size_t y = 0; y < n; ++y)
    for (std::size_t x = 0; x < n; ++x) {
      const std::size_t at = SuperIndex(x, y, n, d, l);
      D[x + n * y] = Dc[at] + Do[at];
    }
  return D;
}

// C = A B for N x N column-major arrays.
void Multiply(const std::vector<double>& A, const std::vector<double>& B, unsigned N,
              std::vector<double>& C) {
  const int n = static_cast<int>(N);
  const double one = 1.0, zero = 0.0;
  C.assign(std::size_t{N} * N, 0.0);
  if (n == 0) return;
  dgemm_("N", "N", &n, &n, &n, &one, A.data(), &n, B.data(), &n, &zero, C.data(), &n, 1, 1);
}

// The rows [first[t], first[t + 1]) of thread t: contiguous blocks in row order whose work
// (row i costs about N - i elements) is as even as the rows allow.
std::vector<std::size_t> BalancedRowBlocks(std::size_t N, std::size_t threads) {
  std::vector<std::size_t> first(threads + 1, N);
  first[0] = 0;
  const double total = 0.5 * static_cast<double>(N) * static_cast<double>(N + 1);
  double done = 0;
  std::size_t t = 1;
  for (std::size_t i = 0; i < N && t < threads; ++i) {
    done += static_cast<double>(N - i);
    while (t < threads && done >= total * static_cast<double>(t) / static_cast<double>(threads))
      first[t++] = i + 1;
  }
  return first;
}

// Diagonalises every F_l against S = G^T G in one parallel region over l; F_l becomes its
// S-orthonormal eigenvectors and energies[l] its eigenvalues. True when every LAPACK call succeeded.
bool DiagonaliseAll(MatrixList& F, const std::vector<double>& G, unsigned N, MatrixList& energies) {
  const std::size_t d = F.size();
  const int n = static_cast<int>(N);
  const int lwork = std::max({1, 3 * n - 1, n * n});
  std::vector<int> failed(d, 0);
  const int64_t work = static_cast<int64_t>(d) * n * n * n;
#pragma omp parallel if (d > 1 && ParallelWorth(work))
  {
    std::vector<double> scratch(static_cast<std::size_t>(lwork));
#pragma omp for schedule(static)
    for (std::size_t l = 0; l < d; ++l) {
      const int itype = 1;
      const double one = 1.0;
      int info = 0;
      dsygst_(&itype, "U", &n, F[l].data(), &n, G.data(), &n, &info, 1);
      if (info != 0) {
        failed[l] = Failure(1, "dsygst info = %d\n", info);
      }
      dsyev_("V", "U", &n, F[l].data(), &n, energies[l].data(), scratch.data(), &lwork, &info, 1, 1);
      if (info != 0) {
        failed[l] = Failure(1, "dsygv info = %d\n", info);
      }
      dtrsm_("L", "U", "N", "N", &n, &n, &one, G.data(), &n, F[l].data(), &n, 1, 1, 1, 1);
    }
  }
  std::fflush(stdout);
  return std::none_of(failed.begin(), failed.end(), [](int x) { return x != 0; });
}

// The weight (2l'+1) (3j(l 0 l' 0 A 0))^2 of every multipole A and symmetry l' in the exchange
// term of symmetry l; A runs up to l + lMax and below the number of tables.
std::vector<std::vector<double>> ExchangeWeights(unsigned l, unsigned lMax, std::size_t tables) {
  const std::size_t count = std::min<std::size_t>(std::size_t{l} + lMax + 1, tables);
  std::vector<std::vector<double>> weights(count, std::vector<double>(std::size_t{lMax} + 1, 0.0));
  for (unsigned lp = 0; lp <= lMax; ++lp)
    for (unsigned A = (l > lp ? l - lp : lp - l); A <= l + lp && A < count; A += 2) {
      const double tj = ThreeJSymbol(static_cast<int>(l), 0, static_cast<int>(lp), 0, static_cast<int>(A), 0);
      weights[A][lp] = (2.0 * lp + 1) * tj * tj;
    }
  return weights;
}

// sum_l' weight[l'] D_l'[x][y] on B-spline indices bx = x + 1, by = y + 1 of the nB = N + 2
// B-splines ((bx, by) at bx + nB by); the first and the last B-spline get 0.
std::vector<double> PaddedDensity(const std::vector<double>& D, const std::vector<double>& weight, unsigned N,
                                  unsigned lMax) {
  const std::size_t n = N, nB = n + 2, d = std::size_t{lMax} + 1;
  std::vector<double> out(nB * nB, 0.0);
  for (std::size_t y = 0; y < n; ++y)
    for (std::size_t x = 0; x < n; ++x) {
      double sum = 0;
      for (std::size_t lp = 0; lp < d; ++lp) sum += weight[lp] * D[SuperIndex(x, y, n, d, lp)];
      out[(x + 1) + nB * (y + 1)] = sum;
    }
  return out;
}

// The two-electron sums of the loop as contractions over the knot cells. R^k(ab; cd) splits into
// pairs of cells c1 (of a and c) and c2 (of b and d): L_k[c1] U_k[c2] for c1 < c2, U_k[c1] L_k[c2]
// for c1 > c2, and the same-cell table W_k for c1 = c2. Summed against a density over the second
// pair, the moments of each cell are added once and reused for every matrix element, instead of
// assembling every R^k element on its own. B-spline b lives in the cells max(b, p) ... min(b + p,
// cells - 1) (the cells below p have zero length), where it sits in slot b + p - c.
class Contraction {
 public:
  using Density = std::vector<double>;  // nB x nB on B-spline indices, (bx, by) at bx + nB by
  struct Exchange {
    std::size_t A;
    Density D, O;  // the weighted densities of P and of Q
  };
  // Per cell c: lower[c] = sum over c' < c of the L moments of the density, upper[c] = sum over
  // c' > c of its U moments.
  struct CellSums {
    std::vector<double> lower, upper;
  };
  // For one row bi: over the cells q of bi (cells Lo(bi) + q), the sums over the cells above q of
  // U(c2, bx, bi) E[bx][by] and over the cells below q of L(c2, bx, bi) E[bx][by], per by.
  struct RowSums {
    std::vector<double> above, below;  // (K + 1) x nB, (q, by) at q nB + by
  };

  Contraction(const MatrixList& L, const MatrixList& U, const MatrixList& W, unsigned p, std::size_t cells,
              std::size_t nB)
      : L_(L), U_(U), W_(W), p_(p), P_(std::size_t{p} + 1), cells_(cells), nB_(nB) {}

  CellSums CellMoments(const Density& E) const {
    CellSums s;
    s.lower.assign(cells_, 0.0);
    s.upper.assign(cells_, 0.0);
    std::vector<double> lambda(cells_, 0.0), mu(cells_, 0.0);
    for (std::size_t c = p_; c < cells_; ++c)
      for (std::size_t bx = c - p_; bx <= Last(c); ++bx)
        for (std::size_t by = c - p_; by <= Last(c); ++by) {
          const double e = E[bx + nB_ * by];
          lambda[c] += e * Moment(L_[0], c, bx, by);
          mu[c] += e * Moment(U_[0], c, bx, by);
        }
    for (std::size_t c = 1; c < cells_; ++c) s.lower[c] = s.lower[c - 1] + lambda[c - 1];
    for (std::size_t c = cells_ - 1; c-- > 0;) s.upper[c] = s.upper[c + 1] + mu[c + 1];
    return s;
  }

  // sum_xy E[x][y] R^0(bj x; bi y), for bi <= bj <= bi + p.
  double Direct(const CellSums& s, const Density& E, std::size_t bi, std::size_t bj) const {
    double sum = 0;
    for (std::size_t c = Lo(bj); c <= Hi(bi); ++c) {
      sum += Moment(L_[0], c, bj, bi) * s.upper[c] + Moment(U_[0], c, bj, bi) * s.lower[c];
      for (std::size_t bx = c - p_; bx <= Last(c); ++bx)
        for (std::size_t by = c - p_; by <= Last(c); ++by) {
          const double e = E[bx + nB_ * by];
          if (e != 0) sum += e * (Same(W_[0], c, bx, bj, by, bi) + Same(W_[0], c, bj, bx, bi, by));
        }
    }
    return sum;
  }

  void PrepareRow(std::size_t A, const Density& E, std::size_t bi, RowSums& r) const {
    const std::size_t lo = Lo(bi), K = Hi(bi) + 1 - lo;
    r.above.assign((K + 1) * nB_, 0.0);
    r.below.assign((K + 1) * nB_, 0.0);
    for (std::size_t q = K; q-- > 0;) {
      const std::size_t c = lo + q;
      double* above = r.above.data() + q * nB_;
      const double* next = above + nB_;
      for (std::size_t by = 0; by < nB_; ++by) above[by] = next[by];
      for (std::size_t bx = c - p_; bx <= Last(c); ++bx) {
        const double u = Moment(U_[A], c, bx, bi);
        const double* column = E.data() + bx;
        for (std::size_t by = 0; by < nB_; ++by) above[by] += u * column[nB_ * by];
      }
    }
    // above[q] now holds the cells q ... K-1; below[q] the cells 0 ... q-1.
    for (std::size_t q = 0; q < K; ++q) {
      const std::size_t c = lo + q;
      const double* previous = r.below.data() + q * nB_;
      double* below = r.below.data() + (q + 1) * nB_;
      for (std::size_t by = 0; by < nB_; ++by) below[by] = previous[by];
      for (std::size_t bx = c - p_; bx <= Last(c); ++bx) {
        const double v = Moment(L_[A], c, bx, bi);
        const double* column = E.data() + bx;
        for (std::size_t by = 0; by < nB_; ++by) below[by] += v * column[nB_ * by];
      }
    }
  }

  // sum_xy E[x][y] R^A(bj x; y bi) from the sums of row bi.
  double ExchangeElement(std::size_t A, const Density& E, const RowSums& r, std::size_t bi,
                         std::size_t bj) const {
    const std::size_t lo = Lo(bi), hi = Hi(bi), K = hi + 1 - lo;
    double sum = 0;
    for (std::size_t c1 = Lo(bj); c1 <= Hi(bj); ++c1) {
      // The cells of bi above c1 and below c1.
      const std::size_t qAbove = c1 < lo ? 0 : std::min(c1 + 1 - lo, K);
      const std::size_t qBelow = c1 < lo ? 0 : std::min(c1 - lo, K);
      const double* above = r.above.data() + qAbove * nB_;
      const double* below = r.below.data() + qBelow * nB_;
      for (std::size_t by = c1 - p_; by <= Last(c1); ++by)
        sum += Moment(L_[A], c1, bj, by) * above[by] + Moment(U_[A], c1, bj, by) * below[by];
      if (c1 < lo || c1 > hi) continue;
      for (std::size_t bx = c1 - p_; bx <= Last(c1); ++bx)
        for (std::size_t by = c1 - p_; by <= Last(c1); ++by) {
          const double e = E[bx + nB_ * by];
          if (e != 0) sum += e * (Same(W_[A], c1, bx, bj, bi, by) + Same(W_[A], c1, bj, bx, by, bi));
        }
    }
    return sum;
  }

 private:
  std::size_t Lo(std::size_t b) const { return std::max<std::size_t>(b, p_); }
  std::size_t Hi(std::size_t b) const { return std::min(b + p_, cells_ - 1); }
  std::size_t Last(std::size_t c) const { return std::min(c, nB_ - 1); }
  double Moment(const std::vector<double>& T, std::size_t c, std::size_t a, std::size_t b) const {
    return T[(c * P_ + a + p_ - c) * P_ + b + p_ - c];
  }
  double Same(const std::vector<double>& T, std::size_t c, std::size_t a, std::size_t b, std::size_t e,
              std::size_t f) const {
    const std::size_t s1 = a + p_ - c, s2 = b + p_ - c, s3 = e + p_ - c, s4 = f + p_ - c;
    return T[(((c * P_ + s1) * P_ + s2) * P_ + s3) * P_ + s4];
  }

  const MatrixList &L_, &U_, &W_;
  std::size_t p_, P_, cells_, nB_;
};

}  // namespace

std::vector<double> FullFromBanded(const std::vector<double>& banded, unsigned N, unsigned p) {
  const std::size_t n = N;
  std::vector<double> full(n * n, 0.0);
  for (std::size_t c = 0; c < n; ++c)
    for (std::size_t r = c; r < n && r <= c + p; ++r) {
      const double value = banded[c * n + (r - c)];
      full[r * n + c] = value;
      full[c * n + r] = value;
    }
  return full;
}

int CreateSuperDensity(const MatrixList& coefficients, const ShellList& closed, const ShellList& open,
                       unsigned lMax, unsigned N, std::vector<double>& Dc, std::vector<double>& Do,
                       double f) {
  const std::size_t n = N, d = std::size_t{lMax} + 1;
  Dc.assign(n * n * d, 0.0);
  Do.assign(n * n * d, 0.0);
  auto add = [&](const ShellList& shells, std::vector<double>& D, double weight) {
    for (const std::vector<unsigned>& shell : shells) {
      if (shell.size() < 2 || shell[0] >= d || shell[0] >= coefficients.size() ||
          (std::size_t{shell[1]} + 1) * n > coefficients[shell[0]].size())
        return FailureIn(1, "CreateSuperDensity", "a shell outside the symmetries or orbitals of the basis");
      const std::size_t l = shell[0];
      const double* c = coefficients[l].data() + std::size_t{shell[1]} * n;
      for (std::size_t y = 0; y < n; ++y)
        for (std::size_t x = 0; x < n; ++x) D[SuperIndex(x, y, n, d, l)] += weight * c[x] * c[y];
    }
    return 0;
  };
  if (add(closed, Dc, 1.0) != 0 || add(open, Do, f) != 0) return 1;
  return 0;
}

void CreatePQSuperMatrix(unsigned l, const MatrixList& L, const MatrixList& U, const MatrixList& W,
                         unsigned p, double alpha, double beta, const std::vector<double>& Dc,
                         const std::vector<double>& Do, unsigned N, unsigned lMax, std::vector<double>& P,
                         std::vector<double>& Q) {
  const std::size_t n = N, d = std::size_t{lMax} + 1;
  P.assign(n * n, 0.0);
  Q.assign(n * n, 0.0);
  const std::size_t P1 = std::size_t{p} + 1, tables = std::min({L.size(), U.size(), W.size()});
  if (n == 0 || tables == 0) return;
  const std::size_t cells = L[0].size() / (P1 * P1), nB = n + 2;
  // The tables must be those of the knots of the basis: nB = cells - p B-splines.
  for (std::size_t k = 0; k < tables; ++k)
    if (L[k].size() != cells * P1 * P1 || U[k].size() != L[k].size() ||
        W[k].size() != cells * P1 * P1 * P1 * P1)
      return;
  if (cells < P1 || cells - p != nB) return;
  std::vector<double> D(Dc.size());
  for (std::size_t k = 0; k < D.size(); ++k) D[k] = Dc[k] + Do[k];
  const bool open = std::any_of(Do.begin(), Do.end(), [](double x) { return x != 0; });

  // Direct term: sum_l' (2l'+1) D_l', the same for every l; exchange term: one density per
  // multipole A with the angular weights folded in. All on B-spline indices (0 at both ends).
  std::vector<double> direct(d);
  for (std::size_t lp = 0; lp < d; ++lp) direct[lp] = 2.0 * lp + 1;
  const Contraction::Density Dd = PaddedDensity(D, direct, N, lMax);
  const Contraction::Density Od =
      open ? PaddedDensity(Do, direct, N, lMax) : Contraction::Density(nB * nB, 0.0);
  const std::vector<std::vector<double>> weights = ExchangeWeights(l, lMax, tables);
  std::vector<Contraction::Exchange> exchange;
  for (std::size_t A = 0; A < weights.size(); ++A) {
    if (std::all_of(weights[A].begin(), weights[A].end(), [](double w) { return w == 0; })) continue;
    exchange.push_back({A, PaddedDensity(D, weights[A], N, lMax),
                        open ? PaddedDensity(Do, weights[A], N, lMax) : Contraction::Density()});
  }
  const Contraction c(L, U, W, p, cells, nB);
  const Contraction::CellSums directD = c.CellMoments(Dd), directO = c.CellMoments(Od);

  const int64_t work = static_cast<int64_t>(n) * static_cast<int64_t>(n) * static_cast<int64_t>(P1) *
                       static_cast<int64_t>(P1) * static_cast<int64_t>(exchange.size() + 1);
#pragma omp parallel if (ParallelWorth(work))
  {
    const std::size_t T = static_cast<std::size_t>(omp_get_num_threads());
    const std::size_t tau = static_cast<std::size_t>(omp_get_thread_num());
    const std::vector<std::size_t> first = BalancedRowBlocks(n, T);
    Contraction::RowSums rowD, rowO;
    for (std::size_t i = first[tau]; i < first[tau + 1]; ++i) {
      const std::size_t bi = i + 1;
      // Direct part, inside the band.
      for (std::size_t j = i; j < n && j <= i + p; ++j) {
        const std::size_t bj = j + 1;
        P[i * n + j] += 2 * c.Direct(directD, Dd, bi, bj);
        if (open) Q[i * n + j] += 2 * alpha * c.Direct(directO, Od, bi, bj);
      }
      // Exchange part: every j, from the sums of row i.
      for (const Contraction::Exchange& e : exchange) {
        c.PrepareRow(e.A, e.D, bi, rowD);
        if (open) c.PrepareRow(e.A, e.O, bi, rowO);
        for (std::size_t j = i; j < n; ++j) {
          const std::size_t bj = j + 1;
          P[i * n + j] -= c.ExchangeElement(e.A, e.D, rowD, bi, bj);
          if (open) Q[i * n + j] -= beta * c.ExchangeElement(e.A, e.O, rowO, bi, bj);
        }
      }
      for (std::size_t j = i + 1; j < n; ++j) {
        P[j * n + i] = P[i * n + j];
        Q[j * n + i] = Q[i * n + j];
      }
    }
  }
}

void CreateRSuperMatrix(unsigned l, const std::vector<double>& Q, const std::vector<double>& S,
                        const std::vector<double>& Dc, const std::vector<double>& Do, unsigned N,
                        unsigned lMax, std::vector<double>& R) {
  const std::size_t n = N;
  // All three factors are symmetric, so S D Q = (Q D S)^T.
  std::vector<double> QD, QDS;
  Multiply(Q, DensityOf(l, Dc, Do, N, lMax), N, QD);
  Multiply(QD, S, N, QDS);
  R.assign(n * n, 0.0);
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < n; ++i) R[i + n * j] = QDS[i + n * j] + QDS[j + n * i];
}

void CreateHartreeFockOperator(const MatrixList& h, const MatrixList& P, const MatrixList& Q,
                               const MatrixList& R, unsigned N, unsigned lMax, MatrixList& F) {
  const std::size_t n = N, d = std::size_t{lMax} + 1;
  F.assign(d, std::vector<double>(n * n, 0.0));
  for (std::size_t l = 0; l < d; ++l)
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = i; j < n; ++j) {
        const std::size_t at = i * n + j;
        F[l][at] = F[l][j * n + i] = h[l][at] + P[l][at] - Q[l][at] + R[l][at];
      }
}

void CreateDIISErrorMatrix(const MatrixList& F, std::vector<double> Dc, std::vector<double> Do,
                           std::vector<double> S, unsigned N, unsigned lMax, MatrixList& E) {
  const std::size_t n = N, d = std::size_t{lMax} + 1;
  E.assign(d, std::vector<double>(n * n, 0.0));
  std::vector<double> SD, SDF;
  for (std::size_t l = 0; l < d; ++l) {
    // As column-major arrays of symmetric factors, C = S D F; read by rows it is F D S.
    Multiply(S, DensityOf(static_cast<unsigned>(l), Dc, Do, N, lMax), N, SD);
    Multiply(SD, F[l], N, SDF);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) E[l][i * n + j] = SDF[i * n + j] - SDF[j * n + i];
  }
}

void CreateDIISFockMatrix(const MatrixHistory& fockHistory, const MatrixHistory& errorHistory, unsigned N,
                          unsigned lMax, MatrixList& F) {
  const std::size_t n = N, d = std::size_t{lMax} + 1;
  const std::size_t m = std::min(fockHistory.size(), errorHistory.size());
  if (m == 0) {
    Failure(1, "Error in CreateDIISFockMatrix : empty history, the Fock matrices are kept\n");
    return;
  }
  F.assign(d, std::vector<double>(n * n, 0.0));
  // Entries newest first.
  std::vector<const MatrixList*> focks, errors;
  for (auto it = fockHistory.rbegin(); focks.size() < m; ++it) focks.push_back(&*it);
  for (auto it = errorHistory.rbegin(); errors.size() < m; ++it) errors.push_back(&*it);
  const std::size_t size = m + 1;
  std::vector<double> B(size * size), A(size * size), rhs(size), work(size * size);
  std::vector<int> pivots(size);
  for (std::size_t l = 0; l < d; ++l) {
    B.assign(size * size, 0.0);
    for (std::size_t i = 1; i < size; ++i) {
      B[i] = B[i * size] = 1.0;
      for (std::size_t k = i; k < size; ++k) {
        const std::vector<double>& Ei = (*errors[i - 1])[l];
        const std::vector<double>& Ek = (*errors[k - 1])[l];
        double trace = 0;
        for (std::size_t x = 0; x < n; ++x)
          for (std::size_t y = 0; y < n; ++y) trace += Ei[x * n + y] * Ek[y * n + x];
        B[i + k * size] = B[k + i * size] = trace;
      }
    }
    int info = 0, kept = static_cast<int>(size);
    const int lda = static_cast<int>(size), nrhs = 1, lwork = static_cast<int>(size * size);
    for (; kept >= 1; --kept) {
      // The leading kept x kept block, from a fresh copy (dsysv overwrites what it factorises).
      for (std::size_t c = 0; c < size; ++c)
        for (std::size_t r = 0; r < size; ++r) A[r + c * size] = B[r + c * size];
      std::fill(rhs.begin(), rhs.end(), 0.0);
      rhs[0] = 1.0;
      dsysv_("U", &kept, &nrhs, A.data(), &lda, pivots.data(), rhs.data(), &lda, work.data(), &lwork, &info,
             1);
      if (info == 0) break;
    }
    if (info != 0) {
      Failure(1, "Error in CreateDIISFockMatrix : dsysv info = %d\n", info);
      F = *focks[0];
      continue;
    }
    std::vector<double>& out = F[l];
    std::fill(out.begin(), out.end(), 0.0);
    for (std::size_t i = 1; i < static_cast<std::size_t>(kept); ++i) {
      const std::vector<double>& Fi = (*focks[i - 1])[l];
      for (std::size_t k = 0; k < n * n; ++k) out[k] += rhs[i] * Fi[k];
    }
  }
}

double CalcGSEnergy(const std::vector<double>& Dc, const std::vector<double>& Do, const MatrixList& h,
                    const MatrixList& F, const MatrixList& Q, unsigned N, unsigned lMax, double f,
                    const MatrixList& /*R*/) {
  const std::size_t n = N, d = std::size_t{lMax} + 1;
  double E = 0;
  for (std::size_t l = 0; l < d; ++l) {
    double sum = 0;
    for (std::size_t y = 0; y < n; ++y)
      for (std::size_t x = 0; x < n; ++x) {
        const std::size_t at = x * n + y, s = SuperIndex(x, y, n, d, l);
        sum += (h[l][at] + F[l][at]) * (Dc[s] + Do[s]) - (Dc[s] + f * Do[s]) * Q[l][at];
      }
    E += (2.0 * l + 1) * sum;
  }
  return E;
}

namespace {

// F_l += shift (S - S C C^T S) for every l, C the columns of the occupied orbitals of symmetry l:
// zero on the occupied orbitals, shift times the overlap on their complement.
void AddLevelShift(double shift, const ShellList& closed, const ShellList& open,
                   const MatrixList& coefficients, const std::vector<double>& S, unsigned N, MatrixList& F) {
  const std::size_t n = N;
  for (std::size_t l = 0; l < F.size(); ++l) {
    std::vector<std::vector<double>> SC;  // S c of every occupied column c
    for (const ShellList* shells : {&closed, &open})
      for (const std::vector<unsigned>& shell : *shells) {
        if (shell[0] != l) continue;
        const double* c = coefficients[l].data() + std::size_t{shell[1]} * n;
        std::vector<double> Sc(n, 0.0);
        for (std::size_t x = 0; x < n; ++x)
          for (std::size_t y = 0; y < n; ++y) Sc[x] += S[x * n + y] * c[y];
        SC.push_back(std::move(Sc));
      }
    for (std::size_t x = 0; x < n; ++x)
      for (std::size_t y = 0; y < n; ++y) {
        double projected = 0;
        for (const std::vector<double>& Sc : SC) projected += Sc[x] * Sc[y];
        F[l][x * n + y] += shift * (S[x * n + y] - projected);
      }
  }
}

double MaxChange(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return HUGE_VAL;
  double m = 0;
  for (std::size_t k = 0; k < a.size(); ++k) m = std::max(m, std::fabs(a[k] - b[k]));
  return m;
}

// The largest element of G^-T E_l G^-1 over l, S = G^T G: the commutator F D S - S D F in an
// S-orthonormal basis, in hartree whatever the scaling of the B-splines.
double LargestOrthonormalError(const MatrixList& E, const std::vector<double>& G, unsigned N) {
  const int n = static_cast<int>(N);
  const double one = 1.0;
  double m = 0;
  std::vector<double> X;
  for (const std::vector<double>& El : E) {
    X = El;
    dtrsm_("L", "U", "T", "N", &n, &n, &one, G.data(), &n, X.data(), &n, 1, 1, 1, 1);
    dtrsm_("R", "U", "N", "N", &n, &n, &one, G.data(), &n, X.data(), &n, 1, 1, 1, 1);
    for (double x : X) m = std::max(m, std::fabs(x));
  }
  return m;
}

}  // namespace

int SCLoop(const ShellList& closed, const ShellList& open, unsigned iterations, double precision, bool diis,
           unsigned N, const MatrixList& h, std::vector<double>& G, const std::vector<double>& S,
           const MatrixList& L, const MatrixList& U, const MatrixList& W, unsigned p, double alpha,
           double beta, MatrixList& energies, MatrixList& coefficients, double f, MatrixList& F,
           MatrixHistory& fockHistory, MatrixHistory& errorHistory, double* energy, double levelShift,
           unsigned stallWindow) {
  if (iterations == 0) return 0;
  const std::size_t d = coefficients.size();
  if (d == 0) return kLoopRefused;
  const unsigned lMax = static_cast<unsigned>(d - 1);
  bool lapackFailed = false;
  int status = kLoopNotConverged;
  double previous = 0;
  MatrixList P(d), Q(d), R(d), E;
  std::vector<double> Dc, Do, previousDc, previousDo;
  const bool shifted = levelShift > 0;
  double low = HUGE_VAL;  // the DIIS error at its last halving
  unsigned sinceLow = 0;
  for (unsigned iteration = 1;; ++iteration) {
    if (shifted && iteration > 1) AddLevelShift(levelShift, closed, open, coefficients, S, N, F);
    if (!DiagonaliseAll(F, G, N, energies)) lapackFailed = true;
    const int64_t copyWork = static_cast<int64_t>(d) * N * N;
#pragma omp parallel for schedule(static) if (d > 1 && ParallelWorth(copyWork))
    for (std::size_t l = 0; l < d; ++l) coefficients[l] = F[l];
    if (CreateSuperDensity(coefficients, closed, open, lMax, N, Dc, Do, f) != 0) return kLoopRefused;
    for (unsigned l = 0; l <= lMax; ++l) {
      CreatePQSuperMatrix(l, L, U, W, p, alpha, beta, Dc, Do, N, lMax, P[l], Q[l]);
      CreateRSuperMatrix(l, Q[l], S, Dc, Do, N, lMax, R[l]);
    }
    CreateHartreeFockOperator(h, P, Q, R, N, lMax, F);
    CreateDIISErrorMatrix(F, Dc, Do, S, N, lMax, E);
    fockHistory.push_back(F);
    errorHistory.push_back(E);
    if (diis) {
      fockHistory.pop_front();
      errorHistory.pop_front();
      CreateDIISFockMatrix(fockHistory, errorHistory, N, lMax, F);
    }
    const double total = CalcGSEnergy(Dc, Do, h, F, Q, N, lMax, f, R);
    if (energy != nullptr) *energy = total;
    std::printf("GS Energy = %f\n", total);
    // The rescue pass converges only once the densities have settled as well.
    const double change = shifted ? std::max(MaxChange(Dc, previousDc), MaxChange(Do, previousDo)) : 0.0;
    if (shifted) {
      previousDc = Dc;
      previousDo = Do;
    }
    // DIIS can repeat its extrapolation for a few iterations far from self-consistency, which
    // holds the energy still; it converges only once the orbitals commute with their operator.
    const double error = diis ? LargestOrthonormalError(E, G, N) : 0.0;
    if (precision > std::fabs(1 - previous / total) && change < kRescueDensityChange &&
        error < kDIISCommutator) {
      std::printf("Hartree-Fock Converged to precision of %.1E with ground-state energy = %f\n", precision,
                  total);
      status = 0;
    }
    std::fflush(stdout);
    if (status == 0 || iteration >= iterations) break;
    if (diis && stallWindow > 0) {
      if (error < 0.5 * low) {
        low = error;
        sinceLow = 0;
      } else if (++sinceLow >= stallWindow) {
        status |= kLoopStalled;
        break;
      }
    }
    previous = total;
  }
  return status | (lapackFailed ? kLoopLapackFailed : 0);
}

double SCSchemeBytes(std::size_t knotCount, unsigned p, unsigned lMax, unsigned N_DIIS) {
  const double m = static_cast<double>(knotCount), P = p + 1.0, cells = knotCount > 0 ? m - 1 : 0;
  const double N = knotCount > std::size_t{p} + 3 ? m - p - 3 : 0, NN = N * N;
  const double d = lMax + 1.0, k = 2.0 * lMax + 1, history = N_DIIS + 1.0;
  // The B-spline values on the quadrature points and the L, U and W tables of every k.
  const double tables = (p + 4.0) * P * cells + k * cells * (2 * P * P + P * P * P * P);
  // Per symmetry: the result lists, h, F, P, Q, R, E, both super densities with their previous
  // values and copies, the extrapolated F, both histories, and the script's orbitals (knots,
  // breakpoints and coefficients of each of N functions).
  const double perSymmetry = (16 + 2 * history) * NN + N * (2 * m + N + 1);
  // S, G and the products and LAPACK workspaces, one of them per thread.
  const double shared = (8.0 + std::max(omp_get_max_threads(), 1)) * NN;
  // The bordered DIIS system, its copy and the solver's workspace.
  const double diis = 3 * (history + 1) * (history + 1);
  return sizeof(double) * (m + tables + d * perSymmetry + shared + diis);
}

unsigned DIISStallWindow(unsigned N_DIIS) {
  // 4 N_DIIS would wrap from 2^30 on; a history that long never fits in memory anyway.
  return N_DIIS <= 5 ? 20 : N_DIIS < (1u << 30) ? 4 * N_DIIS : UINT_MAX;
}

int SCScheme(const std::vector<double>& knots, unsigned p, int Z, int /*electrons*/, const ShellList& closed,
             const ShellList& open, unsigned NSCmax, unsigned N_DIIS, double Precision, MatrixList& energies,
             MatrixList& coefficients, double a, double b, double f, double* energy) {
  const char* caller = "SCScheme";
  if (knots.size() < std::size_t{p} + 4)
    return FailureIn(kLoopRefused, caller, "no basis function on the knots");
  const std::size_t n = knots.size() - p - 3, d = coefficients.size();
  if (n > kMaxBasisFunctions) return FailureIn(kLoopRefused, caller, "%zu basis functions are too many", n);
  const unsigned N = static_cast<unsigned>(n);
  if (d == 0 || energies.size() != d)
    return FailureIn(kLoopRefused, caller, "result lists of %zu and %zu symmetries", energies.size(), d);
  if (d - 1 > kMaxHartreeFockL)
    return FailureIn(kLoopRefused, caller, "lMax = %zu is above %u", d - 1, kMaxHartreeFockL);
  const std::string problem =
      MemoryProblem("the run", SCSchemeBytes(knots.size(), p, static_cast<unsigned>(d - 1), N_DIIS));
  if (!problem.empty()) return FailureIn(kLoopRefused, caller, "%s", problem.c_str());
  for (std::size_t l = 0; l < d; ++l)
    if (energies[l].size() != n || coefficients[l].size() != n * n)
      return FailureIn(kLoopRefused, caller, "result lists not sized for %zu basis functions", n);
  for (const ShellList* shells : {&closed, &open})
    for (const std::vector<unsigned>& shell : *shells)
      if (shell.size() < 2 || shell[0] >= d || shell[1] >= n)
        return FailureIn(kLoopRefused, caller, "a shell outside the symmetries 0 ... %zu or the %zu orbitals",
                         d - 1, n);
  if (N_DIIS == 0) return FailureIn(kLoopRefused, caller, "N_DIIS must be at least 1");
  const unsigned lMax = static_cast<unsigned>(d - 1);

  // Two-electron tables for k = 0 ... 2 lMax.
  const unsigned nQ = p + 4;
  std::vector<double> values;
  PutBSplinesOnQuadGrid(knots, p, nQ, values);
  const std::size_t kCount = 2 * std::size_t{lMax} + 1;
  MatrixList L(kCount), U(kCount), W(kCount);
  for (std::size_t k = 0; k < kCount; ++k) {
    CalcOffDiagSlaterInts(knots, values, nQ, L[k], U[k], static_cast<int>(k), p);
    CalcDiagSlaterInts(knots, values, nQ, W[k], static_cast<int>(k), p);
  }
  values.clear();
  values.shrink_to_fit();

  bool lapackFailed = false;
  std::vector<double> banded;
  CreateOverlapMatrix(knots, p, banded);
  const std::vector<double> S = FullFromBanded(banded, N, p);
  std::vector<double> G = S;
  {
    const int dim = static_cast<int>(N);
    int info = 0;
    dpotrf_("U", &dim, G.data(), &dim, &info, 1);
    if (info != 0) {
      lapackFailed = Failure(1, "dpotrf info = %d\n", info) != 0;
    }
  }
  std::vector<double> laplace, potential;
  CreateLaplacian(knots, p, laplace);
  MatrixList h(d);
  for (std::size_t l = 0; l < d; ++l) {
    CreatePotentialMatrix(knots, p, potential, static_cast<double>(Z), static_cast<int>(l));
    for (std::size_t k = 0; k < potential.size(); ++k) potential[k] += 0.5 * laplace[k];
    h[l] = FullFromBanded(potential, N, p);
  }
  MatrixList F = h;
  MatrixHistory fockHistory, errorHistory;
  const double alpha = (1 - a) / (1 - f), beta = (1 - b) / (1 - f);

  const int first = SCLoop(closed, open, N_DIIS, 0.0, false, N, h, G, S, L, U, W, p, alpha, beta, energies,
                           coefficients, f, F, fockHistory, errorHistory, energy);
  if (first & kLoopRefused) return first;
  const unsigned window = DIISStallWindow(N_DIIS);
  int second = SCLoop(closed, open, NSCmax, Precision, true, N, h, G, S, L, U, W, p, alpha, beta, energies,
                      coefficients, f, F, fockHistory, errorHistory, energy, 0.0, window);
  if (NSCmax == 0) second |= kLoopNotConverged;
  // The rescue: only when the specified passes did not converge, so that every run that converges
  // there keeps its result exactly.
  if ((second & kLoopNotConverged) && !(second & (kLoopLapackFailed | kLoopRefused)) && !lapackFailed &&
      NSCmax > 0) {
    if (second & kLoopStalled)
      std::printf("Hartree-Fock is not converging: the DIIS error has not halved in %u iterations, ", window);
    else
      std::printf("Hartree-Fock did not converge, ");
    std::printf("restarting with the virtual orbitals raised by %.2f hartree and without DIIS\n",
                kRescueLevelShift);
    std::fflush(stdout);
    F = h;
    fockHistory.clear();
    errorHistory.clear();
    second = SCLoop(closed, open, NSCmax, Precision, false, N, h, G, S, L, U, W, p, alpha, beta, energies,
                    coefficients, f, F, fockHistory, errorHistory, energy, kRescueLevelShift);
  }
  if (lapackFailed || (first & kLoopLapackFailed)) second |= kLoopLapackFailed;
  return second;
}

}  // namespace HartreeFock
