// The B-spline form of GetSlaterIntegrals for relativistic functions: cell-integral tables once,
// then every tuple a <= b, a <= c, b <= d over the threads, records appended under the unnamed
// critical section.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "core/Failure.h"
#include "core/ParallelWork.h"
#include "core/ThreadBlock.h"
#include "core/Timing.h"
#include "radial/BSplineSlaterIntegrals.h"
#include "slater/SlaterIntegralEvaluation.h"
#include "slater/SlaterTuple.h"

namespace {

// 0 when the large and small functions and the kappas can be read together.
int CheckRelativisticInput(const std::vector<BSpline::TBSpline*>& large,
                           const std::vector<BSpline::TBSpline*>& small, const std::vector<int>& kappas) {
  const char* caller = "GetSlaterIntegrals";
  if (large.empty()) return FailureIn(1, caller, "no functions");
  if (kappas.empty()) return FailureIn(1, caller, "no kappas");
  if (small.size() < large.size())
    return FailureIn(1, caller, "%zu small components for %zu large ones", small.size(), large.size());
  if (kappas.size() < large.size())
    return FailureIn(1, caller, "%zu kappas for %zu functions", kappas.size(), large.size());
  // Null pointers are ruled out before the first function is dereferenced below.
  for (std::size_t i = 0; i < large.size(); ++i)
    if (large[i] == nullptr || small[i] == nullptr)
      return FailureIn(1, caller, "function %zu is missing", i + 1);
  const BSpline::TBSpline& first = *large[0];
  const std::size_t P = std::size_t{first.degree} + 1;
  // A spline of degree p needs p + 1 functions, hence 2(p + 1) knots. Testing this first also
  // keeps the unsigned subtraction below from wrapping. Degree 3 needs 8 knots, and 10 knots give
  // 10 - 4 = 6 coefficients.
  if (first.knots.size() < 2 * P)
    return FailureIn(1, caller, "%zu knots, degree %u needs at least %zu", first.knots.size(), first.degree,
                     2 * P);
  const std::size_t functions = first.knots.size() - P;
  // The cell tables are built from the knots and degree of the first large function alone, so they
  // are valid for the others only if all of these agree, small components included.
  for (std::size_t i = 0; i < large.size(); ++i)
    for (const BSpline::TBSpline* f : {large[i], small[i]})
      if (f->degree != first.degree || f->knots != first.knots || f->y.size() != functions)
        return FailureIn(
            1, caller, "function %zu does not share the knots, degree and %zu coefficients of the first one",
            i + 1, functions);
  return 0;
}

// The cell integrals of one order k: L and U from the off-diagonal routine, W from the diagonal
// one. They are filled before the threads start and only read afterwards.
struct CellTables {
  std::vector<double> L, U, W;
};

}  // namespace

int GetSlaterIntegrals(const std::vector<BSpline::TBSpline*>& large,
                       const std::vector<BSpline::TBSpline*>& small, const std::vector<int>& kappas,
                       unsigned nQ, std::vector<SSlaterIntegral>& list) {
  if (CheckRelativisticInput(large, small, kappas) != 0) return 1;
  const unsigned n = static_cast<unsigned>(large.size());
  const std::vector<double>& t = large[0]->knots;
  const unsigned p = large[0]->degree;
  int largest = 0;
  for (int kappa : kappas) largest = std::max(largest, std::abs(kappa));
  // A kappa has j = |kappa| - 1/2, so two shells couple to at most k = 2|kappa| - 1. A largest
  // |kappa| of 2 gives orders 0 to 3. If all kappas are 0, kTop is -1 and no table is made.
  const int kTop = 2 * largest - 1;

  BeginTiming("Slater Init", &GlobalTime);
  std::vector<double> values;
  HartreeFock::PutBSplinesOnQuadGrid(t, p, nQ, values);
  std::vector<CellTables> tables(kTop >= 0 ? kTop + 1 : 0);
  for (int k = 0; k <= kTop; ++k) {
    HartreeFock::CalcOffDiagSlaterInts(t, values, nQ, tables[k].L, tables[k].U, k, p);
    HartreeFock::CalcDiagSlaterInts(t, values, nQ, tables[k].W, k, p);
  }
  EndTiming("Slater Init", &GlobalTime);

  BeginTiming("Slater Calculate", &GlobalTime);
  // The caller's list may already hold records; this mark separates them from the ones added here,
  // which a failure has to undo.
  const std::size_t before = list.size();
  // The product starts in 64 bits, because n to the fourth power soon exceeds 32.
  const int64_t work = int64_t{n} * n * n * n * static_cast<int64_t>(t.size()) * (p + 1) * (p + 1);
  // Each thread works on a private copy that the reduction adds up at the end. A failure therefore
  // stops the loops of its own thread, while the others finish their blocks.
  int failed = 0;
#pragma omp parallel if (ParallelWorth(work)) reduction(| : failed)
  {
    // The outer index is divided among the threads, so the order of the records in the list
    // depends on their timing. For n = 2 the loops visit 7 of the 16 tuples.
    const ThreadBlock block = StaticThreadBlock(n);
    for (unsigned a = block.begin; a < block.end && failed == 0; ++a)
      for (unsigned b = a; b < n && failed == 0; ++b)
        for (unsigned c = a; c < n && failed == 0; ++c)
          for (unsigned d = b; d < n && failed == 0; ++d) {
            const int kappa[4] = {kappas[a], kappas[b], kappas[c], kappas[d]};
            int kmin = 0, kmax = 0;
            KRange(kappa[0], kappa[1], kappa[2], kappa[3], kmin, kmax);
            if (kmin > kmax) continue;
            SSlaterIntegral record{};
            // Orders advance in steps of 2: kmin = 1 and kmax = 5 give (5 - 1) / 2 + 1 = 3 values,
            // for k = 1, 3, 5.
            record.count = static_cast<uint32_t>((kmax - kmin) / 2 + 1);
            record.values = static_cast<double*>(std::malloc(sizeof(double) * record.count));
            record.k = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * record.count));
            if (record.values == nullptr || record.k == nullptr) {
              FreeSlaterIntegral(&record);
              // The break leaves only the innermost loop; the failed == 0 conditions end the outer
              // three.
              failed = FailureIn(1, "GetSlaterIntegrals", "out of memory");
              break;
            }
            const unsigned index[4] = {a, b, c, d};
            for (int m = 0; m < 4; ++m) {
              record.index[m] = index[m];
              record.kappa[m] = kappa[m];
            }
            const std::vector<double>&La = large[a]->y, &Lb = large[b]->y, &Lc = large[c]->y,
                  &Ld = large[d]->y;
            const std::vector<double>&Sa = small[a]->y, &Sb = small[b]->y, &Sc = small[c]->y,
                  &Sd = small[d]->y;
            for (uint32_t m = 0; m < record.count; ++m) {
              const int k = kmin + 2 * static_cast<int>(m);
              const CellTables& T4 = tables[k];
              auto Q = [&](const std::vector<double>& y1, const std::vector<double>& y2,
                           const std::vector<double>& y3, const std::vector<double>& y4) {
                return HartreeFock::AssembleSlaterInts2(y1, y2, y3, y4, T4.L, T4.U, T4.W, p);
              };
              record.k[m] = static_cast<uint32_t>(k);
              // The four terms are the expanded product of (large a large c + small a small c) and
              // (large b large d + small b small d). Within each term a and c share a component,
              // as do b and d.
              record.values[m] =
                  Q(La, Lb, Lc, Ld) + Q(La, Sb, Lc, Sd) + Q(Sa, Lb, Sc, Ld) + Q(Sa, Sb, Sc, Sd);
            }
#pragma omp critical
            {
              // An exception must not leave the critical section or the parallel region, so it is
              // caught here. The record did not enter the list in that case and is freed on the
              // spot; otherwise its arrays now belong to the list.
              try {
                list.push_back(record);
              } catch (const std::bad_alloc&) {
                FreeSlaterIntegral(&record);
                failed = FailureIn(1, "GetSlaterIntegrals", "out of memory");
              }
            }
          }
  }
  EndTiming("Slater Calculate", &GlobalTime);
  if (failed != 0) {
    // Other threads may have appended complete records before the failure showed, so everything
    // past the mark is freed before the list is cut back.
    for (std::size_t i = before; i < list.size(); ++i) FreeSlaterIntegral(&list[i]);
    list.resize(before);
    return 1;
  }
  return 0;
}
