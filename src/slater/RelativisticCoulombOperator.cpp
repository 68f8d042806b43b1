// The Coulomb operator of relativistic shells given as interpolating functions on one grid.
#include "slater/RelativisticCoulombOperator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "builders/BuilderTerms.h"
#include "builders/CoulombOperators.h"
#include "core/Failure.h"
#include "core/ParallelWork.h"
#include "core/ThreadBlock.h"
#include "operator/Operator.h"
#include "operator/OperatorAlgebra.h"
#include "slater/SlaterTuple.h"

// Row p of powers starts at p * N and holds x_j^p. The integral of order k reads rows k and k + 1,
// and k reaches 2|kappa| - 1, so the rows must run up to 2|kappa|. A largest |kappa| of 2 gives 5
// rows, powers 0 to 4.
void Init_Slater_Kernel(const std::vector<int>& kappas, const std::vector<double>& x,
                        std::vector<double>& powers) {
  int largest = 1;
  for (int kappa : kappas) largest = std::max(largest, std::abs(kappa));
  const std::size_t rows = 2 * static_cast<std::size_t>(largest) + 1, N = x.size();
  powers.assign(rows * N, 0.0);
  for (std::size_t p = 0; p < rows; ++p)
    for (std::size_t j = 0; j < N; ++j) powers[p * N + j] = std::pow(x[j], static_cast<double>(p));
}

namespace {

// The double sum over the interior points of the densities rho13 and rho24; lower(i) is x_i^k and
// upper(i) x_i^(k+1).
template <class Lower, class Upper>
double TrapezoidalDoubleSum(const std::vector<double>& x, const std::vector<double>& rho13,
                            const std::vector<double>& rho24, Lower lower, Upper upper) {
  const std::size_t N = x.size();
  double sum = 0;
  // Without an interior point there is nothing to sum.
  if (N < 3) return sum;
  for (std::size_t i = 1; i + 1 < N; ++i) {
    // The weight is half the distance between the two neighbours. End points are left out, so x_0
    // = 0 is not divided by, and the densities there do not count.
    const double wi = (x[i + 1] - x[i - 1]) / 2;
    // On the diagonal x^k / x^(k+1) is 1 / x for every k, so the power functions are not needed.
    sum += wi * wi * rho13[i] * rho24[i] / x[i];
    for (std::size_t j = i + 1; j + 1 < N; ++j) {
      const double wj = (x[j + 1] - x[j - 1]) / 2;
      // One step covers both orders of the two electrons, since j > i fixes which radius is the
      // smaller. For x = 0, 1, 2, 3, unit densities and k = 0, the diagonal gives 1 + 1/2, the
      // pair (1, 2) gives 2 * 1/2, and the sum is 2.5.
      sum += (rho13[j] * rho24[i] + rho24[j] * rho13[i]) * wi * wj * lower(i) / upper(j);
    }
  }
  return sum;
}

}  // namespace

// Functions 1 and 3 form one density and 2 and 4 the other, each the large product plus the small
// product. powers must come from Init_Slater_Kernel on the same x and include row k + 1; every
// function needs at least as many values as x.
double Slater_Integrate(const std::vector<double>& x, const std::vector<double>& powers, int k,
                        const std::vector<double>& P1, const std::vector<double>& P2,
                        const std::vector<double>& P3, const std::vector<double>& P4,
                        const std::vector<double>& Q1, const std::vector<double>& Q2,
                        const std::vector<double>& Q3, const std::vector<double>& Q4) {
  const std::size_t N = x.size();
  std::vector<double> rho13(N), rho24(N);
  for (std::size_t i = 0; i < N; ++i) {
    rho13[i] = P1[i] * P3[i] + Q1[i] * Q3[i];
    rho24[i] = P2[i] * P4[i] + Q2[i] * Q4[i];
  }
  const std::size_t K = static_cast<std::size_t>(k);
  return TrapezoidalDoubleSum(
      x, rho13, rho24, [&](std::size_t i) { return powers[K * N + i]; },
      [&](std::size_t j) { return powers[(K + 1) * N + j]; });
}

// The form for functions with one component. It needs no power table, but calls pow twice for each
// pair of points, which makes it slower than the tabulated form.
double Slater_Integrate(int k, const std::vector<double>& x, const std::vector<double>& f1,
                        const std::vector<double>& f2, const std::vector<double>& f3,
                        const std::vector<double>& f4) {
  const std::size_t N = x.size();
  std::vector<double> rho13(N), rho24(N);
  for (std::size_t i = 0; i < N; ++i) {
    rho13[i] = f1[i] * f3[i];
    rho24[i] = f2[i] * f4[i];
  }
  return TrapezoidalDoubleSum(
      x, rho13, rho24, [&](std::size_t i) { return std::pow(x[i], k); },
      [&](std::size_t j) { return std::pow(x[j], k + 1); });
}

namespace {

constexpr const char* kCaller = "Create_Relativistic_Coulomb_Operator";

int CheckShells(const std::vector<Interpolation::InterpolatingFunction*>& large,
                const std::vector<Interpolation::InterpolatingFunction*>& small,
                const std::vector<std::vector<uint16_t>>& indices, const std::vector<int>& kappas,
                unsigned NF) {
  const std::size_t n = large.size();
  if (n == 0) return FailureIn(1, kCaller, "no shells");
  // The other lists may be longer than large, and their surplus entries are ignored. Shorter ones
  // are refused here because the loops below index them by shell.
  if (small.size() < n || indices.size() < n || kappas.size() < n)
    return FailureIn(1, kCaller, "%zu large functions, %zu small ones, %zu index lists and %zu kappas", n,
                     small.size(), indices.size(), kappas.size());
  for (std::size_t s = 0; s < n; ++s)
    if (large[s] == nullptr || small[s] == nullptr)
      return FailureIn(1, kCaller, "function %zu is missing", s + 1);
  // The grid of the first large function serves all shells. Only the number of values is compared
  // with it, so the caller has to supply every function on these same points.
  const std::size_t N = large[0]->x.size();
  for (std::size_t s = 0; s < n; ++s) {
    if (large[s]->y.size() < N || small[s]->y.size() < N)
      return FailureIn(1, kCaller, "the values of shell %zu are fewer than the %zu grid points", s + 1, N);
    // A shell has 2|kappa| modes, one per magnetic quantum number: kappa = -2 needs a list of at
    // least 4.
    if (indices[s].size() < 2 * static_cast<std::size_t>(std::abs(kappas[s])))
      return FailureIn(1, kCaller, "index list %zu holds %zu modes, kappa %d needs %d", s + 1,
                       indices[s].size(), kappas[s], 2 * std::abs(kappas[s]));
    // The whole list is tested, including modes beyond the 2|kappa| needed.
    for (uint16_t mode : indices[s])
      if (mode >= NF) return FailureIn(1, kCaller, "index list %zu names mode %u of %u", s + 1, mode, NF);
  }
  return 0;
}

// Thread t of T takes the contiguous block of n / T outer indices, one more for t < n mod T.
template <class Body>
void ForOuterBlocks(unsigned n, int64_t work, Body body) {
#pragma omp parallel if (ParallelWorth(work))
  {
    const ThreadBlock block = StaticThreadBlock(n);
    // The body runs in several threads at once for different a and must guard whatever it shares.
    // The parallel region ends only when all blocks are done.
    for (unsigned a = block.begin; a < block.end; ++a) body(a);
  }
}

}  // namespace

int Create_Relativistic_Coulomb_Operator(const std::vector<Interpolation::InterpolatingFunction*>& large,
                                         const std::vector<Interpolation::InterpolatingFunction*>& small,
                                         const std::vector<std::vector<uint16_t>>& indices,
                                         const std::vector<int>& kappas, unsigned NF, OperatorType* op) {
  if (BuilderInitOperator(op, "Coulomb Operator", NF, 4, false) != 0) return 1;
  if (CheckShells(large, small, indices, kappas, NF) != 0) return 1;
  const unsigned n = static_cast<unsigned>(large.size());
  const std::vector<double>& x = large[0]->x;
  std::vector<double> powers;
  // Only the kappas of the n shells enter, so surplus ones do not enlarge the power table.
  Init_Slater_Kernel(std::vector<int>(kappas.begin(), kappas.begin() + n), x, powers);
  const int64_t work = int64_t{n} * n * n * static_cast<int64_t>(x.size() * x.size());

  // Written inside the critical section only; an incomplete operator is reported, not returned.
  int failed = 0;
  // Handles one tuple from integral to operator term. It runs concurrently: values and term are
  // local to the call, the functions and powers are only read, and op and failed are touched in
  // the critical section.
  auto treat = [&](unsigned a, unsigned b, unsigned c, unsigned d) {
    int kmin = 0, kmax = 0;
    KRange(kappas[a], kappas[b], kappas[c], kappas[d], kmin, kmax);
    // No order k contributes, and the size computed below relies on kmax >= kmin.
    if (kmax < kmin) return;
    // Entry m belongs to k = kmin + 2m, so a range from 0 to 4 takes three values.
    std::vector<double> values((kmax - kmin) / 2 + 1);
    for (int k = kmin; k <= kmax; k += 2)
      values[(k - kmin) / 2] =
          Slater_Integrate(x, powers, k, large[a]->y, large[b]->y, large[c]->y, large[d]->y, small[a]->y,
                           small[b]->y, small[c]->y, small[d]->y);
    OperatorType term;
    // The term is built outside the critical section, so that threads wait for each other only
    // during the addition to op.
    int termFailed = CreateOperatorAtomicURelativisticOneIntegral(
        NF, kappas[a], kappas[b], kappas[c], kappas[d], indices[a].data(), indices[b].data(),
        indices[c].data(), indices[d].data(), values.data(), a, b, c, d, &term);
#pragma omp critical
    {
      if (termFailed == 0) termFailed = OperatorAdd(op, term, 1.0, 0.0);
      // A failure does not stop the remaining tuples; it is remembered here and reported once both
      // passes are over.
      if (termFailed != 0) failed = 1;
    }
    FreeOperator(&term);
  };
  // With b = a, exchanging the two electrons turns (a, a, c, d) into (a, a, d, c), the same
  // integral, so c <= d is enough. Two shells give 4 tuples here.
  ForOuterBlocks(n, work, [&](unsigned a) {
    for (unsigned c = a; c < n; ++c)
      for (unsigned d = c; d < n; ++d) treat(a, a, c, d);
  });
  // With b > a, c and d run independently from a and from b. Two shells add (0, 1, 0, 1) and (0,
  // 1, 1, 1). The tuple (0, 1, 1, 0) is left out because exchanging its second and fourth function
  // gives (0, 0, 1, 1) of the first pass, with the same integral.
  ForOuterBlocks(n, work, [&](unsigned a) {
    for (unsigned b = a + 1; b < n; ++b)
      for (unsigned c = a; c < n; ++c)
        for (unsigned d = b; d < n; ++d) treat(a, b, c, d);
  });
  return failed == 0 ? 0 : FailureIn(1, kCaller, "a term could not be added to the operator");
}
