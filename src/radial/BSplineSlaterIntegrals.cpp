// Cell tables, kernels and assemblies of radial Slater integrals on B-splines, and the list
// builder GetSlaterIntegrals.
#include "radial/BSplineSlaterIntegrals.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>

#include "core/Failure.h"
#include "core/ParallelWork.h"
#include "core/Timing.h"
#include "radial/BSpline.h"
#include "radial/GaussLegendre.h"

namespace HartreeFock {

namespace {

// The shape of the tables of a knot vector: P = p + 1 slots per cell, m - 1 cells, nB B-splines.
struct CellLayout {
  // Example used below: 12 knots with p = 3 give P = 4, 11 cells and 8 B-splines. All three are
  // unsigned, so differences of them must not go below zero.
  std::size_t P, cells, functions;
  // Both differences are guarded: too few knots give 0 cells or 0 B-splines instead of a wrapped
  // unsigned value.
  CellLayout(const std::vector<double>& t, unsigned p)
      : P(std::size_t{p} + 1),
        cells(t.size() < 2 ? 0 : t.size() - 1),
        functions(t.size() > std::size_t{p} + 1 ? t.size() - p - 1 : 0) {}
  // The cells that are filled: p ... m-2.
  std::size_t First() const { return P - 1; }
  // When the knots are too few for a single B-spline, End() is at most First(), so a loop over the
  // filled cells has nothing to do.
  std::size_t End() const { return cells; }
  // The B-splines of cell c (c >= p): c - p ... min(nB - 1, c), their count.
  std::size_t Lowest(std::size_t c) const { return c + 1 - P; }
  // Near the upper end fewer than P B-splines reach a cell. With 12 knots and p = 3, cell 7 has 4
  // slots, cell 8 has 3 and cell 10 has 1. The subtraction functions - 1 needs at least one
  // B-spline, which holds whenever a cell c >= p exists.
  std::size_t Slots(std::size_t c) const { return std::min(c, functions - 1) - Lowest(c) + 1; }
};

// Runs body(c, scratch) for the cells first ... end-1 in one parallel region: thread tau of T
// takes a contiguous block of n / T cells, the first n mod T threads one more, in cell order.
// scratch is a fresh Scratch per thread.
template <class Scratch, class Body>
void ForCellBlocks(std::size_t first, std::size_t end, int64_t workPerCell, Body body) {
  // first can exceed end for a short knot vector, so the count is compared before it is
  // subtracted.
  const std::size_t n = end > first ? end - first : 0;
  if (n == 0) return;
  // With the if clause false the region still runs, with a team of one thread, and the split below
  // hands that thread all cells.
  const bool parallel = ParallelWorth(static_cast<int64_t>(n) * workPerCell);
#pragma omp parallel if (parallel)
  {
    const std::size_t T = static_cast<std::size_t>(omp_get_num_threads());
    const std::size_t tau = static_cast<std::size_t>(omp_get_thread_num());
    // For n = 10 cells and T = 4, base is 2 and extra is 2: the threads take 3, 3, 2 and 2 cells
    // at offsets 0, 3, 6 and 8. The blocks neither overlap nor leave gaps, so bodies that write
    // only the entries of their own cell need no locking.
    const std::size_t base = n / T, extra = n % T;
    const std::size_t begin = first + tau * base + std::min(tau, extra);
    const std::size_t count = base + (tau < extra ? 1 : 0);
    // Declared inside the region, so it is private to the thread; its vectors keep their capacity
    // from cell to cell, which saves allocations.
    Scratch scratch;
    for (std::size_t c = begin; c < begin + count; ++c) body(c, scratch);
  }
}

// The n-point Gauss-Legendre rule, made once per kernel call and mapped onto each interval the
// way Quad::GaussianQuadratureWeights maps it, without solving for the nodes again.
class ReferenceRule {
 public:
  // The nodes are stored for [-1, 1]; On only shifts and scales them, so it is cheap enough to
  // call for each outer point.
  explicit ReferenceRule(unsigned n) { Quad::GaussianQuadratureWeights(n, xi_, omega_, -1.0, 1.0); }
  // Resizes x and w itself, so callers may pass scratch vectors of whatever length. It only reads
  // the stored rule, which lets the threads share one object.
  void On(double a, double b, std::vector<double>& x, std::vector<double>& w) const {
    x.resize(xi_.size());
    w.resize(xi_.size());
    for (std::size_t i = 0; i < xi_.size(); ++i) {
      // The node -1 maps to a and +1 to b. On [2, 4] the node 0 becomes 3, and the weights are
      // multiplied by half the length, here 1.
      x[i] = ((xi_[i] + 1) * b + (1 - xi_[i]) * a) / 2;
      w[i] = omega_[i] * (b - a) / 2;
    }
  }

 private:
  std::vector<double> xi_, omega_;
};

// Per-thread scratch of the kernels: rules and B-spline values of one cell.
struct CellScratch {
  // x, w hold the rule over the whole cell and y, v the rule over its part below an outer point.
  // outer and inner are B-spline values at x and y, stored slot by slot; innerMoment is a P by P
  // table of inner integrals.
  std::vector<double> x, w, y, v, outer, inner, innerMoment;
};

// Returned by the assemblies after a failure message, so that a refused call shows up in sums
// built from it instead of passing for a zero integral.
double NotANumber() {
  return std::numeric_limits<double>::quiet_NaN();
}

// The moments L_k and U_k of cell c from the values B(s, q) of its B-splines at the points x, w.
template <class Value>
void FillMoments(const CellLayout& lay, std::size_t c, const std::vector<double>& x,
                 const std::vector<double>& w, int k, Value B, std::vector<double>& L,
                 std::vector<double>& U) {
  // Only the o slots in use are written; the entries of the remaining slots keep the zeros the
  // caller assigned, and the assemblies rely on that.
  const std::size_t P = lay.P, o = lay.Slots(c), n = x.size();
  std::vector<double> lowerWeight(n), upperWeight(n);
  for (std::size_t q = 0; q < n; ++q) {
    // The powers of r go into the weights once per point, which keeps std::pow out of the loops
    // over slot pairs. Gauss-Legendre nodes lie strictly inside the interval, so the negative
    // power stays finite even in a cell that starts at r = 0.
    lowerWeight[q] = w[q] * std::pow(x[q], k);
    upperWeight[q] = w[q] * std::pow(x[q], -(k + 1));
  }
  for (std::size_t s = 0; s < o; ++s)
    for (std::size_t u = s; u < o; ++u) {
      // The product B_s B_u is symmetric, so only u >= s is integrated and the result is stored at
      // both positions. Readers may then use either slot order.
      double lower = 0, upper = 0;
      for (std::size_t q = 0; q < n; ++q) {
        const double product = B(s, q) * B(u, q);
        lower += lowerWeight[q] * product;
        upper += upperWeight[q] * product;
      }
      L[(c * P + s) * P + u] = L[(c * P + u) * P + s] = lower;
      U[(c * P + s) * P + u] = U[(c * P + u) * P + s] = upper;
    }
}

// The direct value of B-spline slot s of cell c at x.
double SlotValue(const CellLayout& lay, std::size_t c, std::size_t s, unsigned p,
                 const std::vector<double>& t, double x) {
  // Turns the slot back into the global B-spline number: slot 2 of cell 5 with p = 3 is B-spline 2
  // + 2 = 4.
  return BSpline::Evaluate(static_cast<unsigned>(lay.Lowest(c) + s), p, t, x);
}

// inner becomes the values of the o B-splines of cell c at the points y (entry s n + r).
void InnerValues(const CellLayout& lay, std::size_t c, unsigned p, const std::vector<double>& t,
                 const std::vector<double>& y, std::vector<double>& inner) {
  // The points y must lie in cell c, since only the B-splines that live there are evaluated.
  const std::size_t n = y.size(), o = lay.Slots(c);
  inner.assign(o * n, 0.0);
  for (std::size_t s = 0; s < o; ++s)
    for (std::size_t r = 0; r < n; ++r) inner[s * n + r] = SlotValue(lay, c, s, p, t, y[r]);
}

// Offset of a same-cell entry, with s4 running fastest. For P = 4, c = 2 and slots 1, 0, 3, 2 it
// is 512 + 64 + 0 + 12 + 2 = 590.
std::size_t W4(std::size_t P, std::size_t c, std::size_t s1, std::size_t s2, std::size_t s3, std::size_t s4) {
  return (((c * P + s1) * P + s2) * P + s3) * P + s4;
}

// Whether the moment and same-cell tables fit together: P^2 per cell in L and U, P^4 in W.
bool TablesFit(const std::vector<double>& L, const std::vector<double>& U, const std::vector<double>& W,
               std::size_t P, std::size_t& cells) {
  // The division rounds down and the product below undoes it, so a length that is no multiple of
  // P^2 is rejected: 20 entries with P = 4 give 1 cell, and 16 differs from 20. Three empty tables
  // do fit, with 0 cells, and callers handle that case themselves.
  cells = L.size() / (P * P);
  return L.size() == cells * P * P && U.size() == L.size() && W.size() == cells * P * P * P * P;
}

}  // namespace

void PutBSplinesOnQuadGrid(const std::vector<double>& t, unsigned p, unsigned nQ,
                           std::vector<double>& values) {
  const CellLayout lay(t, p);
  // Zeroing the whole table first covers the cells below p, the cells of zero length and the
  // unused slots, none of which are visited later.
  values.assign(std::size_t{nQ} * lay.P * lay.cells, 0.0);
  const ReferenceRule rule(nQ);
  ForCellBlocks<CellScratch>(
      lay.First(), lay.End(), int64_t{nQ} * lay.P * lay.P, [&](std::size_t c, CellScratch& s) {
        // Repeated knots make a cell of zero length, which contributes nothing to an integral; its
        // entries stay 0.
        if (t[c] == t[c + 1]) return;
        rule.On(t[c], t[c + 1], s.x, s.w);
        for (std::size_t slot = 0; slot < lay.Slots(c); ++slot)
          for (std::size_t q = 0; q < nQ; ++q)
            values[(c * lay.P + slot) * nQ + q] = SlotValue(lay, c, slot, p, t, s.x[q]);
      });
}

void CalcOffDiagSlaterInts(const std::vector<double>& t, std::vector<double>& L, std::vector<double>& U,
                           int k, unsigned p) {
  const CellLayout lay(t, p);
  // An n-point Gauss rule is exact up to degree 2n - 1 = 2p + 7. The integrand of L_k has degree
  // 2p + k, so it is integrated exactly up to rounding for k from 0 to 7; the negative power in
  // U_k is only approximated.
  const unsigned n = p + 4;
  L.assign(lay.P * lay.P * lay.cells, 0.0);
  U.assign(L.size(), 0.0);
  const ReferenceRule rule(n);
  ForCellBlocks<CellScratch>(
      lay.First(), lay.End(), int64_t{n} * lay.P * lay.P, [&](std::size_t c, CellScratch& s) {
        if (t[c] == t[c + 1]) return;
        rule.On(t[c], t[c + 1], s.x, s.w);
        // The values are computed once per cell and then read for each slot pair through the
        // accessor B.
        InnerValues(lay, c, p, t, s.x, s.outer);
        auto B = [&](std::size_t slot, std::size_t q) { return s.outer[slot * n + q]; };
        FillMoments(lay, c, s.x, s.w, k, B, L, U);
      });
}

void CalcOffDiagSlaterInts(const std::vector<double>& t, const std::vector<double>& values, unsigned nQ,
                           std::vector<double>& L, std::vector<double>& U, int k, unsigned p) {
  const CellLayout lay(t, p);
  // The tables get their final size before the check, so a refused call leaves zero tables that
  // still fit together with W.
  L.assign(lay.P * lay.P * lay.cells, 0.0);
  U.assign(L.size(), 0.0);
  if (values.size() != std::size_t{nQ} * lay.P * lay.cells) {
    Failure(1, "error in CalcOffDiagSlaterInts: a value table of %zu entries, the knots need %zu\n",
            values.size(), std::size_t{nQ} * lay.P * lay.cells);
    return;
  }
  // This must be the rule the value table was made with: the table stores B-spline values but no
  // points, and the weights and powers of r are taken at the points rebuilt here.
  const ReferenceRule rule(nQ);
  ForCellBlocks<CellScratch>(
      lay.First(), lay.End(), int64_t{nQ} * lay.P * lay.P, [&](std::size_t c, CellScratch& s) {
        if (t[c] == t[c + 1]) return;
        rule.On(t[c], t[c + 1], s.x, s.w);
        // Reads the shared table directly, in the layout PutBSplinesOnQuadGrid writes; FillMoments
        // is the same for both overloads.
        auto B = [&](std::size_t slot, std::size_t q) { return values[(c * lay.P + slot) * nQ + q]; };
        FillMoments(lay, c, s.x, s.w, k, B, L, U);
      });
}

void CalcDiagSlaterInts(const std::vector<double>& t, std::vector<double>& W, int k, unsigned p) {
  const CellLayout lay(t, p);
  const std::size_t P = lay.P;
  const unsigned n = p + 4;
  // P^4 entries per cell: with p = 3 that is 256, with p = 8 already 6561, so this table dominates
  // the memory of one multipole order.
  W.assign(P * P * P * P * lay.cells, 0.0);
  const ReferenceRule rule(n);
  ForCellBlocks<CellScratch>(lay.First(), lay.End(), int64_t{n} * n * static_cast<int64_t>(P * P * P * P),
                             [&](std::size_t c, CellScratch& s) {
                               if (t[c] == t[c + 1]) return;
                               const std::size_t o = lay.Slots(c);
                               rule.On(t[c], t[c + 1], s.x, s.w);
                               InnerValues(lay, c, p, t, s.x, s.outer);
                               // The inner rule on [t_c, x_q] and the B-splines there, for every outer point
                               // q: the same rule and values at each use, made once.
                               std::vector<std::vector<double>> y(n), v(n), inner(n);
                               // Outer weights with r2^-(k+1) folded in, one for each outer point.
                               std::vector<double> outerWeight(n);
                               for (unsigned q = 0; q < n; ++q) {
                                 // The inner rule ends exactly at the outer radius. The factor
                                 // r<^k / r>^(k+1) has a kink at r1 = r2, and a rule across the
                                 // whole cell would integrate over it and lose accuracy; on this
                                 // triangle the integrand is smooth.
                                 rule.On(t[c], s.x[q], y[q], v[q]);
                                 InnerValues(lay, c, p, t, y[q], inner[q]);
                                 for (unsigned r = 0; r < n; ++r) v[q][r] *= std::pow(y[q][r], k);
                                 outerWeight[q] = s.w[q] * std::pow(s.x[q], -(k + 1));
                               }
                               // Swapping the two slots on the outer radius, or the two on the
                               // inner one, leaves the integral unchanged, so only a1 <= a3 and a2
                               // <= a4 are computed. Exchanging the outer pair with the inner pair
                               // does change it, so that is not used here.
                               for (std::size_t a1 = 0; a1 < o; ++a1)
                                 for (std::size_t a3 = a1; a3 < o; ++a3)
                                   for (std::size_t a2 = 0; a2 < o; ++a2)
                                     for (std::size_t a4 = a2; a4 < o; ++a4) {
                                       double sum = 0;
                                       for (unsigned q = 0; q < n; ++q) {
                                         double innerSum = 0;
                                         for (unsigned r = 0; r < n; ++r)
                                           innerSum += v[q][r] * inner[q][a2 * n + r] * inner[q][a4 * n + r];
                                         sum += outerWeight[q] * s.outer[a1 * n + q] * s.outer[a3 * n + q] *
                                                innerSum;
                                       }
                                       // The four positions may coincide, for instance when a1 =
                                       // a3. That is harmless because the finished sum is
                                       // assigned, not added.
                                       W[W4(P, c, a1, a2, a3, a4)] = W[W4(P, c, a3, a2, a1, a4)] =
                                           W[W4(P, c, a1, a4, a3, a2)] = W[W4(P, c, a3, a4, a1, a2)] = sum;
                                     }
                             });
}

void CalcDiagSlaterInts(const std::vector<double>& t, const std::vector<double>& values, unsigned nQ,
                        std::vector<double>& W, int k, unsigned p) {
  const CellLayout lay(t, p);
  const std::size_t P = lay.P;
  // Sized and zeroed before the check, as a refused call returns here; the zeros are also the
  // starting values for the += further down.
  W.assign(P * P * P * P * lay.cells, 0.0);
  if (values.size() != std::size_t{nQ} * P * lay.cells) {
    Failure(1, "error in CalcDiagSlaterInts: a value table of %zu entries, the knots need %zu\n",
            values.size(), std::size_t{nQ} * P * lay.cells);
    return;
  }
  const ReferenceRule rule(nQ);
  ForCellBlocks<CellScratch>(lay.First(), lay.End(), int64_t{nQ} * nQ * static_cast<int64_t>(P * P * P * P),
                             [&](std::size_t c, CellScratch& s) {
                               if (t[c] == t[c + 1]) return;
                               const std::size_t o = lay.Slots(c);
                               rule.On(t[c], t[c + 1], s.x, s.w);
                               auto outer = [&](std::size_t slot, unsigned q) {
                                 return values[(c * P + slot) * nQ + q];
                               };
                               // Only entries with a2 <= a4 are filled and read. They are
                               // overwritten for each outer point, so nothing carries over from
                               // one q to the next.
                               s.innerMoment.assign(P * P, 0.0);
                               for (unsigned q = 0; q < nQ; ++q) {
                                 // The inner points depend on x_q and are not points of the value
                                 // table, so the B-splines are evaluated directly here; the table
                                 // serves only the outer radius.
                                 rule.On(t[c], s.x[q], s.y, s.v);
                                 InnerValues(lay, c, p, t, s.y, s.inner);
                                 for (unsigned r = 0; r < nQ; ++r) s.v[r] *= std::pow(s.y[r], k);
                                 // I(a2, a4) = sum_r v_r y_r^k B_a2(y_r) B_a4(y_r), a2 <= a4.
                                 for (std::size_t a2 = 0; a2 < o; ++a2)
                                   for (std::size_t a4 = a2; a4 < o; ++a4) {
                                     double sum = 0;
                                     for (unsigned r = 0; r < nQ; ++r)
                                       sum += s.v[r] * s.inner[a2 * nQ + r] * s.inner[a4 * nQ + r];
                                     s.innerMoment[a2 * P + a4] = sum;
                                   }
                                 const double outerWeight = s.w[q] * std::pow(s.x[q], -(k + 1));
                                 // With the inner integrals of this outer point finished, each
                                 // slot quadruple costs one multiplication instead of a sum over
                                 // r. That is why q is the outermost loop and W is accumulated.
                                 for (std::size_t a1 = 0; a1 < o; ++a1)
                                   for (std::size_t a3 = a1; a3 < o; ++a3) {
                                     const double O = outerWeight * outer(a1, q) * outer(a3, q);
                                     for (std::size_t a2 = 0; a2 < o; ++a2)
                                       for (std::size_t a4 = a2; a4 < o; ++a4) {
                                         const double product = O * s.innerMoment[a2 * P + a4];
                                         W[W4(P, c, a1, a2, a3, a4)] += product;
                                         // The guards keep coinciding positions from being added
                                         // twice: for a1 = a3 the swapped index is the same entry.
                                         // The last mirror image needs both pairs to differ,
                                         // otherwise it equals one already written.
                                         if (a1 != a3) W[W4(P, c, a3, a2, a1, a4)] += product;
                                         if (a2 != a4) W[W4(P, c, a1, a4, a3, a2)] += product;
                                         if (a1 != a3 && a2 != a4) W[W4(P, c, a3, a4, a1, a2)] += product;
                                       }
                                   }
                               }
                             });
}

double AssembleSlaterInts(unsigned i1, unsigned i2, unsigned i3, unsigned i4, const std::vector<double>& L,
                          const std::vector<double>& U, const std::vector<double>& W, unsigned p) {
  const std::size_t P = std::size_t{p} + 1;
  std::size_t cells = 0;
  if (!TablesFit(L, U, W, P, cells)) {
    Failure(1, "error in AssembleSlaterInts: tables of %zu, %zu and %zu entries do not fit degree %u\n",
            L.size(), U.size(), W.size(), p);
    return NotANumber();
  }
  // Besides giving the empty integral, this keeps cells - 1 below from wrapping.
  if (cells == 0) return 0;
  // The cells where both B-splines of a pair live, and the slot of B_i in cell c.
  auto first = [](unsigned a, unsigned b) { return std::size_t{std::max(a, b)}; };
  // B_i lives on the cells i to i + p. With p = 3 the pair 2 and 4 shares cells 4 and 5. For 1 and
  // 6 the first cell is 6 and the last 4, so the loop is empty and the integral is 0.
  auto last = [&](unsigned a, unsigned b) { return std::min(std::size_t{std::min(a, b)} + p, cells - 1); };
  // Valid only for cells i to i + p, which the loop bounds ensure: B-spline 4 in cell 5 with p = 3
  // is slot 2.
  auto slot = [p](unsigned i, std::size_t c) { return std::size_t{i} + p - c; };
  auto at = [P](std::size_t c, std::size_t s, std::size_t u) { return (c * P + s) * P + u; };
  double sum = 0;
  for (std::size_t c1 = first(i1, i3); c1 <= last(i1, i3); ++c1)
    for (std::size_t c2 = first(i2, i4); c2 <= last(i2, i4); ++c2) {
      // When c1 lies below c2, r1 is the smaller radius throughout both cells, so the kernel
      // factors into r1^k and r2^-(k+1) and the double integral is a product of two moments. The
      // next branch is the mirrored case.
      if (c1 < c2) {
        sum += L[at(c1, slot(i1, c1), slot(i3, c1))] * U[at(c2, slot(i2, c2), slot(i4, c2))];
      } else if (c1 > c2) {
        sum += U[at(c1, slot(i1, c1), slot(i3, c1))] * L[at(c2, slot(i2, c2), slot(i4, c2))];
      } else {
        // Within one cell either radius can be the larger, so the moments do not factor. The
        // square splits into two triangles, each read from W with the pair on the larger radius in
        // slots 1 and 3.
        const std::size_t c = c1, s1 = slot(i1, c), s2 = slot(i2, c), s3 = slot(i3, c), s4 = slot(i4, c);
        // First the pair (2, 4) on the outer radius, then the pair (1, 3).
        sum += W[W4(P, c, s2, s1, s4, s3)] + W[W4(P, c, s1, s2, s3, s4)];
      }
    }
  return sum;
}

double AssembleSlaterInts(const std::vector<double>& y1, const std::vector<double>& y2,
                          const std::vector<double>& y3, const std::vector<double>& y4,
                          const std::vector<double>& L, const std::vector<double>& U,
                          const std::vector<double>& W, unsigned p) {
  const std::size_t n = y1.size();
  if (y2.size() != n || y3.size() != n || y4.size() != n) {
    Failure(1, "error in AssembleSlaterInts: coefficient vectors of %zu, %zu, %zu and %zu entries\n", n,
            y2.size(), y3.size(), y4.size());
    return NotANumber();
  }
  // Indices further apart than p + 1 have no common cell; the ranges are one wider than needed.
  const std::size_t reach = std::size_t{p} + 1;
  // Tested before subtracting because the index is unsigned; near the start the range begins at 0.
  auto low = [reach](std::size_t i) { return i > reach ? i - reach : 0; };
  // The bound is exclusive. With p = 3 the partners of i = 10 run from 6 to 14, cut off at n.
  auto high = [reach, n](std::size_t i) { return std::min(n, i + reach + 1); };
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t k = low(i); k < high(i); ++k)
        for (std::size_t l = low(j); l < high(j); ++l) {
          const double c = y1[i] * y2[j] * y3[k] * y4[l];
          // A vanishing product needs no element, which saves the double loop over cells. For the
          // others the table sizes are checked in the element form, and its NaN carries over into
          // the sum.
          if (c == 0) continue;
          const double element =
              AssembleSlaterInts(static_cast<unsigned>(i), static_cast<unsigned>(j), static_cast<unsigned>(k),
                                 static_cast<unsigned>(l), L, U, W, p);
          sum += c * element;
        }
  return sum;
}

double AssembleSlaterInts2(const std::vector<double>& y1, const std::vector<double>& y2,
                           const std::vector<double>& y3, const std::vector<double>& y4,
                           const std::vector<double>& L, const std::vector<double>& U,
                           const std::vector<double>& W, unsigned p) {
  const std::size_t P = std::size_t{p} + 1;
  std::size_t cells = 0;
  if (!TablesFit(L, U, W, P, cells)) {
    Failure(1, "error in AssembleSlaterInts2: tables of %zu, %zu and %zu entries do not fit degree %u\n",
            L.size(), U.size(), W.size(), p);
    return NotANumber();
  }
  // No more than p cells means not a single B-spline, and the subtraction on the next line would
  // wrap for fewer.
  if (cells <= p) return 0;
  const std::size_t functions = cells - p;
  // Shorter vectors would be read past their end below. Longer ones are accepted, and their extra
  // entries are ignored.
  for (const std::vector<double>* y : {&y1, &y2, &y3, &y4})
    if (y->size() < functions) {
      Failure(1, "error in AssembleSlaterInts2: %zu coefficients, the tables carry %zu B-splines\n",
              y->size(), functions);
      return NotANumber();
    }
  // Per cell: the products of the coefficients of the pairs (1, 3) and (2, 4) over the slots
  // (0 beyond the last B-spline), contracted with W, L and U.
  std::vector<double> p13(P * P), p24(P * P);
  double sameCell = 0, cross = 0;
  // Running sums of mu13 and mu24 over the cells above the current one.
  double mu13Above = 0, mu24Above = 0;
  // Runs from the outermost cell inward, so the sums over larger radii are ready when a cell needs
  // them. This replaces the double loop over cell pairs by one pass.
  for (std::size_t c = cells; c-- > 0;) {
    // h is the first B-spline of the cell and o the number of slots in use. Below cell p the
    // difference would wrap, so h is held at 0; the table entries there are 0 and add nothing. In
    // the last cell h is functions - 1 and o is 1.
    const std::size_t h = c > p ? c - p : 0, o = std::min(P, functions - h);
    // The contraction below covers all P^2 entries, so values left from the previous cell would
    // leak into slots from o on.
    std::fill(p13.begin(), p13.end(), 0.0);
    std::fill(p24.begin(), p24.end(), 0.0);
    for (std::size_t s = 0; s < o; ++s)
      for (std::size_t u = 0; u < o; ++u) {
        p13[s * P + u] = y1[h + s] * y3[h + u];
        p24[s * P + u] = y2[h + s] * y4[h + u];
      }
    // lambda is the moment with r^k, for the pair at the smaller radius; mu is the one with
    // r^-(k+1), for the pair at the larger radius.
    double lambda13 = 0, lambda24 = 0, mu13 = 0, mu24 = 0;
    for (std::size_t su = 0; su < P * P; ++su) {
      lambda13 += p13[su] * L[c * P * P + su];
      lambda24 += p24[su] * L[c * P * P + su];
      mu13 += p13[su] * U[c * P * P + su];
      mu24 += p24[su] * U[c * P * P + su];
    }
    // The order matters: the running sums must still exclude cell c here. Adding mu13 and mu24
    // first would count the same-cell part as a product of moments, on top of its value from W.
    cross += lambda24 * mu13Above + lambda13 * mu24Above;
    mu13Above += mu13;
    mu24Above += mu24;
    // W(s1, s2, s3, s4) y1 y2 y3 y4 + W(s2, s1, s4, s3) y1 y2 y3 y4, summed as one pass over W:
    // the entry W(a, b, c, d) meets p13(a, c) p24(b, d) and p24(a, c) p13(b, d).
    const double* w = W.data() + c * P * P * P * P;
    double cell = 0;
    for (std::size_t a = 0; a < o; ++a)
      for (std::size_t b = 0; b < o; ++b)
        for (std::size_t cc = 0; cc < o; ++cc) {
          const double x13 = p13[a * P + cc], x24 = p24[a * P + cc];
          // Fixes the first three slots so that the innermost loop walks adjacent entries of W.
          const double* row = w + ((a * P + b) * P + cc) * P;
          // The first term has functions 1 and 3 on the larger radius, the second has 2 and 4
          // there; together they cover both triangles of the cell.
          for (std::size_t d = 0; d < o; ++d) cell += row[d] * (x13 * p24[b * P + d] + x24 * p13[b * P + d]);
        }
    sameCell += cell;
  }
  return sameCell + cross;
}

}  // namespace HartreeFock

namespace {

// l_a + l_c + 1 for the kappas of a and c (l = |k| - 1 for k < 0, l = k for k > 0): |k_a| + |k_c|
// plus the truncated half of sgn k_a + sgn k_c.
int ParitySigma(int ka, int kc) {
  // Examples: kappas -1 and -1 give 2 - 1 = 1, matching l = 0 and 0; -1 and 1 give 2 + 0 = 2,
  // matching 0 and 1; 2 and 1 give 3 + 1 = 4, matching 2 and 1.
  auto sign = [](int k) { return (k > 0) - (k < 0); };
  return std::abs(ka) + std::abs(kc) + (sign(ka) + sign(kc)) / 2;
}

// 0 when the functions and kappas can be read as GetSlaterIntegrals needs them.
int CheckSlaterInput(const std::vector<BSpline::TBSpline*>& splines, const std::vector<int>& kappas) {
  const char* caller = "GetSlaterIntegrals";
  if (splines.empty()) return FailureIn(1, caller, "no functions");
  if (kappas.size() < splines.size())
    return FailureIn(1, caller, "%zu kappas for %zu functions", kappas.size(), splines.size());
  // All pointers are tested before the first one is dereferenced below.
  for (std::size_t i = 0; i < splines.size(); ++i)
    if (splines[i] == nullptr) return FailureIn(1, caller, "function %zu is missing", i + 1);
  const BSpline::TBSpline& first = *splines[0];
  const std::size_t P = std::size_t{first.degree} + 1;
  // At least 2P knots leave at least P B-splines, and the subtraction that follows cannot wrap.
  if (first.knots.size() < 2 * P)
    return FailureIn(1, caller, "%zu knots, degree %u needs at least %zu", first.knots.size(), first.degree,
                     2 * P);
  const std::size_t functions = first.knots.size() - P;
  for (std::size_t i = 0; i < splines.size(); ++i) {
    const BSpline::TBSpline& f = *splines[i];
    // The knots are compared exactly, since one set of tables, built from the first function's
    // knots, serves all functions.
    if (f.degree != first.degree || f.knots != first.knots)
      return FailureIn(1, caller, "function %zu does not share the knot vector and degree of function 1",
                       i + 1);
    // The first function is also covered by this loop: its knots trivially match, but its
    // coefficient count still needs the check.
    if (f.y.size() != functions)
      return FailureIn(1, caller, "function %zu has %zu coefficients, the knots carry %zu B-splines", i + 1,
                       f.y.size(), functions);
  }
  return 0;
}

// The tables of one multipole order.
struct MultipoleTables {
  std::vector<double> L, U, W;
};

}  // namespace

int GetSlaterIntegrals(const std::vector<BSpline::TBSpline*>& splines, const std::vector<int>& kappas,
                       unsigned nQ, std::vector<SSlaterIntegral>& list) {
  // Runs before timing starts and before list is touched, so a refused call has nothing to undo.
  if (CheckSlaterInput(splines, kappas) != 0) return 1;
  const std::size_t M = splines.size();
  const std::vector<double>& t = splines[0]->knots;
  const unsigned p = splines[0]->degree;
  // Tables up to k = 2 |kappa*| - 1, kappa* the kappa of largest magnitude.
  int largest = 0;
  for (std::size_t i = 0; i < M; ++i) largest = std::max(largest, std::abs(kappas[i]));
  // For a largest |kappa| of 2 this is 3, hence four tables. kTop below is at most 2 * largest - 1
  // as well, so the index into tables stays in range.
  const int kmax = 2 * largest - 1;

  BeginTiming("Slater Init", &GlobalTime);
  std::vector<double> values;
  HartreeFock::PutBSplinesOnQuadGrid(t, p, nQ, values);
  // Each table set is kept for the whole calculation, as different quadruples need different
  // ranges of k.
  std::vector<MultipoleTables> tables(kmax + 1 > 0 ? kmax + 1 : 0);
  for (int k = 0; k <= kmax; ++k) {
    HartreeFock::CalcOffDiagSlaterInts(t, values, nQ, tables[k].L, tables[k].U, k, p);
    HartreeFock::CalcDiagSlaterInts(t, values, nQ, tables[k].W, k, p);
  }
  EndTiming("Slater Init", &GlobalTime);

  BeginTiming("Slater Calculate", &GlobalTime);
  int status = 0;
  // Marks where the new records begin; after a failure everything from here on is removed again.
  const std::size_t before = list.size();
  // R^k is unchanged when a and c, b and d, or the two pairs are exchanged, so the starting
  // indices skip most repeats. For a = b some remain: (0, 0, 1, 2) and (0, 0, 2, 1) are both
  // visited.
  for (std::size_t a = 0; a < M && status == 0; ++a)
    for (std::size_t b = a; b < M && status == 0; ++b)
      for (std::size_t c = a; c < M && status == 0; ++c)
        for (std::size_t d = b; d < M && status == 0; ++d) {
          const int ka = kappas[a], kb = kappas[b], kc = kappas[c], kd = kappas[d];
          const int Ka = std::abs(ka), Kb = std::abs(kb), Kc = std::abs(kc), Kd = std::abs(kd);
          const int kmin = std::max(std::abs(Ka - Kc), std::abs(Kb - Kd));
          const int kTop = std::min(Ka + Kc, Kb + Kd) - 1;
          // ParitySigma is one more than l_a + l_c, so an odd sum means kmin already has the right
          // parity. With all |kappa| = 1, ka = -1 and kc = 1, kmin is 0 and sigma 2, so the first
          // k is 1.
          const int kFirst = (kmin + ParitySigma(ka, kc)) % 2 != 0 ? kmin : kmin + 1;
          // Skipping empty ranges also guarantees a count of at least 1 and keeps the unsigned
          // conversion below from seeing a negative number.
          if (kFirst > kTop) continue;
          SSlaterIntegral record{};
          // Integer division handles a top value of the other parity: from 1 to 4 gives 3 / 2 + 1
          // = 2 values, k = 1 and 3.
          record.count = static_cast<uint32_t>((kTop - kFirst) / 2 + 1);
          record.values = static_cast<double*>(std::malloc(record.count * sizeof(double)));
          record.k = static_cast<uint32_t*>(std::malloc(record.count * sizeof(uint32_t)));
          if (record.values == nullptr || record.k == nullptr) {
            // One of the two allocations may have succeeded. The record is not in list yet, so the
            // cleanup at the end would not reach it.
            FreeSlaterIntegral(&record);
            // The break leaves only the innermost loop; the nonzero status ends the other three
            // through their conditions, so the timing section is still closed.
            status = FailureIn(1, "GetSlaterIntegrals", "out of memory");
            break;
          }
          for (uint32_t n = 0; n < record.count; ++n) {
            const int k = kFirst + 2 * static_cast<int>(n);
            record.k[n] = static_cast<uint32_t>(k);
            // The coefficients go in as a, b, c, d, so a and c share one radius and b and d the
            // other, as in the selection of k above.
            record.values[n] =
                HartreeFock::AssembleSlaterInts2(splines[a]->y, splines[b]->y, splines[c]->y, splines[d]->y,
                                                 tables[k].L, tables[k].U, tables[k].W, p);
          }
          const std::size_t index[4] = {a, b, c, d};
          const int kappa[4] = {ka, kb, kc, kd};
          for (int i = 0; i < 4; ++i) {
            record.index[i] = static_cast<uint32_t>(index[i]);
            record.kappa[i] = kappa[i];
          }
          // From here the two arrays are released through the list entry, as the cleanup below
          // does; the local record is not freed.
          list.push_back(record);
        }
  EndTiming("Slater Calculate", &GlobalTime);
  if (status != 0) {
    // The arrays are released before the entries are dropped. Records that were in list before the
    // call are kept.
    for (std::size_t i = before; i < list.size(); ++i) FreeSlaterIntegral(&list[i]);
    list.resize(before);
  }
  return status;
}
