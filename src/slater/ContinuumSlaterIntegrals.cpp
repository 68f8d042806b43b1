// Slater integrals between bound shells and one continuum shell, per continuum function.
#include "slater/ContinuumSlaterIntegrals.h"

#include <functional>
#include <string>

#include "core/Failure.h"
#include "slater/RadialQuadrature.h"
#include "slater/SlaterIntegralEvaluation.h"
#include "slater/SlaterIntegralLists.h"
#include "slater/SlaterTuple.h"

namespace {

// Refusals raised here go out under this one name, whichever overload was called. The relativistic
// and non-relativistic entry points differ in how they check their functions and put them on the
// grid; both then go through Evaluate.
constexpr const char* kCaller = "CreateContinuumSlaterIntegrals";

using Functions = std::vector<Interpolation::InterpolatingFunction*>;
using Tables = std::vector<std::vector<double>>;
// Receives the evaluated list of continuum function e.
using Sink = std::function<void(std::size_t e, const SSlaterIntegral* list, unsigned count)>;

// An empty list has nothing missing and passes, so callers that need at least one function test
// for that separately.
bool AnyMissing(const Functions& functions) {
  for (const Interpolation::InterpolatingFunction* f : functions)
    if (f == nullptr) return true;
  return false;
}

// The values of each function at the grid points.
Tables OnGrid(const Functions& functions, const std::vector<double>& grid) {
  // Each pointer is dereferenced without a test, so AnyMissing must have passed the list first.
  Tables tables(functions.size());
  for (std::size_t i = 0; i < functions.size(); ++i) tables[i] = (*functions[i])(grid);
  return tables;
}

// The continuum list of the bound kappas and kappaC, evaluated once per continuum table in the slot
// after the bound tables. Tables hold n values per function (2N relativistic, N otherwise).
int Evaluate(Tables bound, const Tables& cont, const std::vector<double>& grid, std::vector<int>& kappas,
             int kappaC, bool relativistic, const Sink& sink) {
  // Taken before the tables grow: nB is both the number of bound functions and the index of the
  // continuum slot filled in the loop below.
  const std::size_t nB = bound.size();
  // Tables and kappas are matched by index. With unequal counts the appended kappaC would not land
  // at position nB, where the continuum table goes.
  if (kappas.size() != nB)
    return FailureIn(1, kCaller, "%zu bound kappas for %zu bound functions", kappas.size(), nB);
  const unsigned N = static_cast<unsigned>(grid.size());
  if (N < 2) return FailureIn(1, kCaller, "a grid of %u points; the quadrature needs at least 2", N);
  Tables duals, contDuals;
  // Duals are made once for the bound and once for the continuum tables, while bound still holds
  // real tables only; the loop then just swaps one entry per continuum function.
  if (CreateDualFunctions(bound, grid, duals, relativistic) != 0) return 1;
  if (CreateDualFunctions(cont, grid, contDuals, relativistic) != 0) return 1;
  // kappas is the caller's vector. It is restored directly after the list is made and before the
  // null test, so a failed call also hands it back unchanged.
  kappas.push_back(kappaC);
  unsigned count = 0, kmax = 0;
  // The list depends on the kappas and not on the radial tables, so a single list serves every
  // continuum function.
  SSlaterIntegral* list = InitializeIntegrals(kappas, count, kmax, true);
  kappas.pop_back();
  if (list == nullptr) return 1;
  // Length of one table: a grid of 300 points gives n = 600 with large and small components, 300
  // without.
  const int n = static_cast<int>(relativistic ? 2 * N : N);
  // Relativistic kernels are raw 2N x 2N blocks, the others N x N vectors.
  Tables kernels;
  double** raw = nullptr;
  int status = 0;
  // Without integrals no kernel is built and status stays 0; the loop still calls the sink for
  // each continuum function, with a count of 0.
  if (count > 0) {
    if (relativistic) {
      raw = CreateAllKernels(kmax, N, grid.data());
      status = raw == nullptr ? 1 : 0;
    } else {
      status = CreateAllKernels(kmax, grid, kernels);
    }
  }
  // Placeholder for the continuum function. It may only be added after CreateDualFunctions has
  // run, which would otherwise meet an empty table.
  bound.emplace_back();
  duals.emplace_back();
  // The first failure ends the loop, so the sink sees evaluated lists only. Because the next pass
  // works on the same list, a sink has to copy out what it wants to keep.
  for (std::size_t e = 0; status == 0 && e < cont.size(); ++e) {
    bound[nB] = cont[e];
    duals[nB] = contDuals[e];
    if (count > 0)
      status = raw != nullptr ? CalculateSlaterIntegrals(n, list, count, raw, bound, duals)
                              : CalculateSlaterIntegrals(n, list, count, kernels, bound, duals);
    if (status == 0) sink(e, list, count);
  }
  // The kernels run over k = 0 .. kmax, hence kmax + 1 arrays: five for kmax = 4. Failures after
  // the list was made also come through here, so nothing between may return early.
  FreeRawArrays(raw, kmax + 1);
  FreeSlaterIntegrals(list, count);
  return status;
}

// Checks the four lists, joins large and small components into tables of 2N values and passes them
// to Evaluate. The tests come first because the grid is read from largeBound[0].
int Relativistic(const Functions& largeBound, const Functions& smallBound, const Functions& largeCont,
                 const Functions& smallCont, std::vector<int>& kappas, int kappaC, const Sink& sink) {
  if (largeBound.empty()) return FailureIn(1, kCaller, "no bound functions");
  // Components are paired by index, so each large one needs a partner; surplus small components
  // are accepted.
  if (smallBound.size() < largeBound.size() || smallCont.size() < largeCont.size())
    return FailureIn(1, kCaller, "fewer small components than large ones");
  if (AnyMissing(largeBound) || AnyMissing(smallBound) || AnyMissing(largeCont) || AnyMissing(smallCont))
    return FailureIn(1, kCaller, "a function is missing");
  const std::vector<double> grid = largeBound[0]->GetX();
  Tables bound = PutRelativisticSplineOnGrid(largeBound, smallBound, grid, 0);
  const Tables cont = PutRelativisticSplineOnGrid(largeCont, smallCont, grid, 0);
  // A table count that differs from the function count is how a failed transfer to the grid shows
  // up here.
  if (bound.size() != largeBound.size() || cont.size() != largeCont.size())
    return FailureIn(1, kCaller, "the radial functions could not be put on the grid");
  return Evaluate(std::move(bound), cont, grid, kappas, kappaC, true, sink);
}

// The relativistic integrals into one element of out per continuum function (list or flat form).
template <class Element>
int RelativisticInto(const Functions& largeBound, const Functions& smallBound, const Functions& largeCont,
                     const Functions& smallCont, std::vector<int>& kappas, int kappaC,
                     std::vector<Element>& out) {
  // Creates the elements that the sink addresses as out[e] and drops whatever the caller had in
  // out.
  out.assign(largeCont.size(), {});
  const int status = Relativistic(largeBound, smallBound, largeCont, smallCont, kappas, kappaC,
                                  [&out](std::size_t e, const SSlaterIntegral* list, unsigned count) {
                                    // The type of Element picks the overload: nested lists per
                                    // tuple, or one flat run of values.
                                    SlaterIntegralsToList(list, count, out[e]);
                                  });
  // A failure at a later continuum function would leave the earlier elements filled; clearing
  // keeps partial results from the caller.
  if (status != 0) out.clear();
  return status;
}

}  // namespace

int CreateContinuumSlaterIntegrals(const Functions& largeBound, const Functions& smallBound,
                                   const Functions& largeCont, const Functions& smallCont,
                                   std::vector<int>& kappas, int kappaC,
                                   std::vector<std::vector<std::vector<double>>>& out) {
  return RelativisticInto(largeBound, smallBound, largeCont, smallCont, kappas, kappaC, out);
}

int CreateContinuumSlaterIntegrals(const Functions& largeBound, const Functions& smallBound,
                                   const Functions& largeCont, const Functions& smallCont,
                                   std::vector<int>& kappas, int kappaC,
                                   std::vector<std::vector<double>>& out) {
  return RelativisticInto(largeBound, smallBound, largeCont, smallCont, kappas, kappaC, out);
}

int CreateContinuumSlaterIntegrals(const Functions& bound, const Functions& cont, std::vector<int>& kappas,
                                   int kappaC, std::vector<std::vector<std::vector<double>>>& out) {
  // Done before the tests so that each early refusal leaves out empty as well.
  out.clear();
  if (bound.empty()) return FailureIn(1, kCaller, "no bound functions");
  if (AnyMissing(bound) || AnyMissing(cont)) return FailureIn(1, kCaller, "a function is missing");
  const std::vector<double> grid = bound[0]->GetX();
  // front() and back() need a non-empty grid. An empty one skips the range tests and is refused in
  // Evaluate, which wants at least 2 points.
  if (!grid.empty()) {
    std::string problem = FunctionsOffGrid(bound, bound.size(), grid.front(), grid.back(), "bound");
    // The continuum functions are tested only when the bound ones cover the grid, so the message
    // names the first problem found.
    if (problem.empty())
      problem = FunctionsOffGrid(cont, cont.size(), grid.front(), grid.back(), "continuum");
    if (!problem.empty()) return FailureIn(1, kCaller, "%s", problem.c_str());
  }
  out.assign(cont.size(), {});
  const int status = Evaluate(OnGrid(bound, grid), OnGrid(cont, grid), grid, kappas, kappaC, false,
                              [&out](std::size_t e, const SSlaterIntegral* list, unsigned count) {
                                SlaterIntegralsToList(list, count, out[e]);
                              });
  if (status != 0) out.clear();
  return status;
}
