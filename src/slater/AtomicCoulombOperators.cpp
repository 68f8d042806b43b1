// Atomic Coulomb operators as sums over radial Slater integral lists.
#include "slater/AtomicCoulombOperators.h"

#include "builders/BuilderTerms.h"
#include "builders/CoulombOperators.h"
#include "core/Timing.h"
#include "operator/Operator.h"
#include "operator/OperatorAlgebra.h"
#include "slater/ArrayCoulombBuilders.h"
#include "slater/SlaterIntegralEvaluation.h"
#include "slater/SlaterIntegralLists.h"
#include "slater/SlaterTuple.h"

// Turns lists of radial Slater integrals into one Coulomb operator. The public builders evaluate
// their integrals from tables, splines, interpolating functions or raw arrays, and each supplies a
// callback that makes the operator of one record. This function is where they meet: it builds the
// first chosen record straight into op and adds the others one by one. The first failure ends the
// sum and frees op. The integral records belong to the builders, which release them after the sum
// whether it succeeded or not.
int SumIntegralOperators(unsigned NF, const SSlaterIntegral* list, const std::vector<unsigned>& positions,
                         OperatorType* op, const IntegralOperatorBuilder& build) {
  // With nothing to sum no callback runs, so op has to be initialised here to be a usable operator
  // without terms.
  if (positions.empty()) {
    if (BuilderInitOperator(op, "Coulomb Operator", NF, 4, false) == 0) return 0;
    FreeOperator(op);
    return 1;
  }
  // op itself is the accumulator, so build must initialise its target. Three positions thus take
  // three builds and two additions.
  int failed = build(list[positions[0]], op);
  for (std::size_t i = 1; i < positions.size() && failed == 0; ++i) {
    OperatorType term;
    failed = build(list[positions[i]], &term);
    if (failed == 0) failed = OperatorAdd(op, term, 1.0, 0.0);
    // Runs after a failed build too, so a builder that fails must leave its target in a state
    // FreeOperator accepts.
    FreeOperator(&term);
  }
  if (failed != 0) FreeOperator(op);
  return failed;
}

// Sums the whole list by passing the positions 0 to count - 1. With count 0 the list is not read,
// so its pointer may then be null.
int SumIntegralOperators(unsigned NF, const SSlaterIntegral* list, unsigned count, OperatorType* op,
                         const IntegralOperatorBuilder& build) {
  std::vector<unsigned> positions(count);
  for (unsigned i = 0; i < count; ++i) positions[i] = i;
  return SumIntegralOperators(NF, list, positions, op, build);
}

namespace {

// The builder of one relativistic record with every distinct order of its class.
IntegralOperatorBuilder Relativistic(unsigned NF, uint16_t* const* lists) {
  // The lambda copies the pointer lists, not the arrays behind it, so these must outlive the
  // returned builder.
  return [NF, lists](const SSlaterIntegral& s, OperatorType* target) {
    return CreateOperatorCoulombRelativisticOneIntegral(
        NF, s.kappa[0], s.kappa[1], s.kappa[2], s.kappa[3], lists[s.index[0]], lists[s.index[1]],
        lists[s.index[2]], lists[s.index[3]], s.values, s.index[0], s.index[1], s.index[2], s.index[3],
        target);
  };
}

// A raw list summed with build and released; 1 for a list that could not be made or summed.
int SumAndFree(unsigned NF, SSlaterIntegral* list, unsigned count, OperatorType* op,
               const IntegralOperatorBuilder& build) {
  // Leaves op untouched. From here on the function owns list, and callers must not free it again.
  if (list == nullptr) return 1;
  const int failed = SumIntegralOperators(NF, list, count, op, build);
  FreeSlaterIntegrals(list, count);
  return failed;
}

// One shared label, so that BeginTiming and EndTiming get the same text in both relativistic
// overloads.
constexpr const char* kAtomicUTimer = "Create Atomic U Relativistic";

}  // namespace

int CreateOperatorAtomicURelativistic(unsigned NF, const std::vector<std::vector<double>>& tables,
                                      const std::vector<double>& grid, const std::vector<int>& kappas,
                                      uint16_t* const* indices, OperatorType* op, bool continuum) {
  // Read once, so that the start and the end of the timing follow the same decision.
  const bool timed = (GlobalTimeOn & 0x100) != 0;
  if (timed) BeginTiming(kAtomicUTimer, &GlobalTime);
  unsigned count = 0;
  // The call fills in count, which is needed both for the sum and for releasing the list.
  SSlaterIntegral* list = GetSlaterIntegrals(tables, grid, kappas, count, continuum);
  const int status = SumAndFree(NF, list, count, op, Relativistic(NF, indices));
  if (timed) EndTiming(kAtomicUTimer, &GlobalTime);
  return status;
}

// The spline form keeps its records in a vector instead of a raw array, so it cannot go through
// SumAndFree and releases them one by one.
int CreateOperatorAtomicURelativistic(unsigned NF, const std::vector<BSpline::TBSpline*>& large,
                                      const std::vector<BSpline::TBSpline*>& small,
                                      const std::vector<int>& kappas, uint16_t* const* indices, unsigned nQ,
                                      OperatorType* op) {
  const bool timed = (GlobalTimeOn & 0x100) != 0;
  if (timed) BeginTiming(kAtomicUTimer, &GlobalTime);
  std::vector<SSlaterIntegral> list;
  int status = GetSlaterIntegrals(large, small, kappas, nQ, list);
  if (status == 0)
    status =
        SumIntegralOperators(NF, list.data(), static_cast<unsigned>(list.size()), op,
                             [NF, indices](const SSlaterIntegral& s, OperatorType* target) {
                               // Uses the one-integral builder made for splines, with the same
                               // split of roles: s.index selects the mode lists and also gives the
                               // positions.
                               return CreateOperatorAtomicURelativisticOneIntegralBspline(
                                   NF, s.kappa[0], s.kappa[1], s.kappa[2], s.kappa[3], indices[s.index[0]],
                                   indices[s.index[1]], indices[s.index[2]], indices[s.index[3]], s.values,
                                   s.index[0], s.index[1], s.index[2], s.index[3], target);
                             });
  // Outside the status test, so records already in the list are released even when the evaluation
  // or the sum failed.
  for (SSlaterIntegral& s : list) FreeSlaterIntegral(&s);
  if (timed) EndTiming(kAtomicUTimer, &GlobalTime);
  return status;
}

// The nonrelativistic builder takes l from kappa by complement: -1 gives 0 and -3 gives 2. A
// positive kappa would give a negative l, so the functions have to come with negative kappas.
int CreateOperatorAtomicUNonRel(unsigned NF,
                                const std::vector<Interpolation::InterpolatingFunction*>& functions,
                                const std::vector<int>& kappas, uint16_t* const* indices, OperatorType* op,
                                bool continuum) {
  unsigned count = 0;
  SSlaterIntegral* list = GetSlaterIntegrals(functions, kappas, count, continuum);
  return SumAndFree(NF, list, count, op, [NF, indices](const SSlaterIntegral& s, OperatorType* target) {
    // Each function has two mode lists, at 2i and 2i + 1: function 3 uses indices[6] and
    // indices[7]. The array therefore needs twice as many entries as there are functions.
    const unsigned a = s.index[0], b = s.index[1], c = s.index[2], d = s.index[3];
    // l = -kappa - 1, the bitwise complement of kappa.
    return CreateOperatorAtomicUNonRelOneIntegral(
        NF, ~s.kappa[0], ~s.kappa[1], ~s.kappa[2], ~s.kappa[3], indices[2 * a], indices[2 * a + 1],
        indices[2 * b], indices[2 * b + 1], indices[2 * c], indices[2 * c + 1], indices[2 * d],
        indices[2 * d + 1], s.values, a, b, c, d, target);
  });
}

// Differs from the overload with tuples in taking one list of kappas; which integrals exist is
// then settled by GetSlaterIntegrals, which reports their number in count.
int CreateOperatorFastCoulombRelativistic(unsigned NF, double* const* f, unsigned nf, const double* r,
                                          unsigned n, const std::vector<int>& kappas, uint16_t* const* lists,
                                          OperatorType* op) {
  unsigned count = 0;
  SSlaterIntegral* list = GetSlaterIntegrals(f, nf, r, n, kappas, count);
  return SumAndFree(NF, list, count, op, Relativistic(NF, lists));
}

// Evaluates all nt tuples, then sums just those whose positions GetMaxSlaterIntegrals returns for
// the threshold. If it returns none, the result is an operator without terms, not an error.
int CreateOperatorSingleCoulombRelativistic(unsigned NF, double* const* f, unsigned nf, const double* r,
                                            unsigned n, int** tuples, unsigned nt, uint16_t* const* lists,
                                            OperatorType* op, double threshold) {
  SSlaterIntegral* list = GetSlaterIntegrals(f, nf, r, n, tuples, nt);
  if (list == nullptr) return 1;
  std::vector<unsigned> kept;
  for (int i : GetMaxSlaterIntegrals(list, nt, threshold)) kept.push_back(static_cast<unsigned>(i));
  const int failed = SumIntegralOperators(NF, list, kept, op, Relativistic(NF, lists));
  // Takes nt, not the size of kept, because the records left out of the sum were evaluated too.
  FreeSlaterIntegrals(list, nt);
  return failed;
}
