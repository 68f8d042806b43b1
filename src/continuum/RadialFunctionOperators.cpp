// The atomic Hamiltonian on B-splines and the Dirac operator of relativistic radial functions.
#include "continuum/RadialFunctionOperators.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "continuum/DiracOperator.h"
#include "core/Failure.h"
#include "radial/HartreeFockMatrices.h"
#include "slater/RadialQuadrature.h"
#include "slater/SlaterTuple.h"

namespace {

// Both the type string and the dynamic type must say B-spline; a null pointer or a failed cast
// gives null, which AtomicH0Problem turns into a message.
const BSpline::TBSpline* AsBSpline(const Interpolation::InterpolatingFunction* f) {
  if (f == nullptr || f->type != "BSpline") return nullptr;
  return dynamic_cast<const BSpline::TBSpline*>(f);
}

unsigned ShellL(const std::vector<uint16_t>& first) {
  // Inverts 2l + 1: 3 modes give l = 1, and 4 also give 1 by integer division. The empty case is
  // kept apart because size() - 1 would wrap around.
  return first.empty() ? 0u : static_cast<unsigned>((first.size() - 1) / 2);
}

}  // namespace

// Returns the first misfit found. The order matters: later tests index arrays and functions whose
// presence the earlier ones have established, and CreateOperatorAtomicH0 relies on the result
// without testing again.
std::string AtomicH0Problem(unsigned NF, const std::vector<Interpolation::InterpolatingFunction*>& functions,
                            const std::vector<std::vector<uint16_t>>& lists) {
  char text[256];
  if (lists.size() % 2 != 0) {
    std::snprintf(text, sizeof text, "%zu index arrays; a shell has two, one per spin direction",
                  lists.size());
    return text;
  }
  const std::size_t shells = lists.size() / 2;
  for (std::size_t s = 0; s < shells; ++s) {
    const std::vector<uint16_t>& up = lists[2 * s];
    const std::vector<uint16_t>& down = lists[2 * s + 1];
    const std::size_t modes = 2 * ShellL(up) + 1;
    // An empty up array counts as l = 0 and needs one mode, so it is refused here. Four modes in
    // both arrays pass as l = 1; the fourth is range-checked below but gets no terms.
    if (up.size() < modes || down.size() < up.size()) {
      std::snprintf(text, sizeof text,
                    "index arrays %zu and %zu hold %zu and %zu modes; a shell needs 2l + 1 in both",
                    2 * s + 1, 2 * s + 2, up.size(), down.size());
      return text;
    }
    for (std::size_t q = 2 * s; q < 2 * s + 2; ++q)
      for (uint16_t mode : lists[q])
        if (mode >= NF) {
          std::snprintf(text, sizeof text, "index array %zu names mode %u, the operator has %u", q + 1,
                        static_cast<unsigned>(mode), NF);
          return text;
        }
  }
  if (functions.size() < shells) {
    std::snprintf(text, sizeof text, "%zu radial functions for %zu shells", functions.size(), shells);
    return text;
  }
  if (shells == 0) return "";
  // This may be null; the first pass of the loop then returns before first is dereferenced.
  const BSpline::TBSpline* first = AsBSpline(functions[0]);
  for (std::size_t s = 0; s < shells; ++s) {
    const BSpline::TBSpline* f = AsBSpline(functions[s]);
    if (f == nullptr) {
      std::snprintf(text, sizeof text, "radial function %zu is not a B-spline function", s + 1);
      return text;
    }
    // One set of matrices built from the knots of function 1 serves every pair of shells, so
    // coefficient i must belong to the same basis spline in all functions.
    if (f->degree != first->degree || f->knots != first->knots || f->y.size() != first->y.size()) {
      std::snprintf(text, sizeof text,
                    "radial function %zu does not share the knot vector, degree and coefficient count of "
                    "function 1",
                    s + 1);
      return text;
    }
  }
  // The left test keeps the unsigned subtraction on the right from wrapping. Ten knots of degree 3
  // need 6 coefficients.
  if (first->knots.size() < first->degree + 1 || first->y.size() != first->knots.size() - first->degree - 1) {
    std::snprintf(text, sizeof text, "radial function 1 has %zu coefficients for %zu knots of degree %u",
                  first->y.size(), first->knots.size(), first->degree);
    return text;
  }
  return "";
}

double AtomicH0Element(const std::vector<double>& laplace, const std::vector<double>& potential, unsigned p,
                       const std::vector<double>& A, const std::vector<double>& B) {
  if (A.size() < 3 || B.size() != A.size()) return 0.0;
  // The first and last coefficients are left out: the matrices cover the t inner splines, and row
  // i pairs with coefficient i + 1. The size test above keeps this subtraction from wrapping.
  const std::size_t t = A.size() - 2;
  if (laplace.size() < t * t || potential.size() < t * t) return 0.0;
  double sum = 0.0;
  // Splines more than p apart do not overlap, so just the band j <= i + p is visited, and an
  // off-diagonal element is used twice, for (i, j) and for (j, i). With t = 4 and p >= 2, the pair
  // i = 1, j = 3 is read at 1 * 4 + 2 = 6.
  for (std::size_t i = 0; i < t; ++i)
    for (std::size_t j = i; j <= std::min(i + p, t - 1); ++j) {
      // Element (j, i) of the lower band, which equals (i, j).
      const std::size_t at = i * t + (j - i);
      const double M = 0.5 * laplace[at] + potential[at];
      sum += M * A[j + 1] * B[i + 1];
      if (j != i) sum += M * A[i + 1] * B[j + 1];
    }
  return sum;
}

int CreateOperatorAtomicH0(unsigned NF, int Z,
                           const std::vector<Interpolation::InterpolatingFunction*>& functions,
                           const std::vector<std::vector<uint16_t>>& lists, OperatorType* op) {
  const char* caller = "CreateOperatorAtomicH0";
  const std::string problem = AtomicH0Problem(NF, functions, lists);
  if (!problem.empty()) {
    InitOperator(op);
    return FailureIn(1, caller, "%s", problem.c_str());
  }
  if (InitOneParticleOperator(NF, op) != 0) return FailureIn(1, caller, "no memory for the terms");
  const std::size_t shells = lists.size() / 2;
  if (shells == 0) return 0;
  unsigned lmax = 0;
  for (std::size_t s = 0; s < shells; ++s) lmax = std::max(lmax, ShellL(lists[2 * s]));
  // Shells grouped by l, in increasing shell order.
  std::vector<std::vector<std::size_t>> groups(lmax + 1);
  for (std::size_t s = 0; s < shells; ++s) groups[ShellL(lists[2 * s])].push_back(s);
  const BSpline::TBSpline* first = AsBSpline(functions[0]);
  const unsigned p = first->degree;
  std::vector<double> laplace, potential;
  // The Laplacian takes no l and is built once; the potential matrix is rebuilt for each l that
  // has shells.
  HartreeFock::CreateLaplacian(first->knots, p, laplace);
  for (unsigned l = 0; l <= lmax; ++l) {
    if (groups[l].empty()) continue;
    HartreeFock::CreatePotentialMatrix(first->knots, p, potential, static_cast<double>(Z),
                                       static_cast<int>(l));
    for (std::size_t a : groups[l])
      for (std::size_t b : groups[l]) {
        // Ordered pairs are visited, so (a, b) and (b, a) each add their own hops with the same
        // matrix element, which makes the operator Hermitian. h does not depend on m or spin: a
        // pair with l = 1 adds 3 * 2 = 6 hops.
        const double h = AtomicH0Element(laplace, potential, p, functions[a]->y, functions[b]->y);
        for (unsigned m = 0; m <= 2 * l; ++m)
          if (AddOneParticleHop(op, lists[2 * a][m], lists[2 * b][m], h) != 0 ||
              AddOneParticleHop(op, lists[2 * a + 1][m], lists[2 * b + 1][m], h) != 0)
            return FailureIn(1, caller, "a term could not be added to the operator");
      }
  }
  return 0;
}

std::string DiracFunctionsProblem(unsigned NF,
                                  const std::vector<Interpolation::InterpolatingFunction*>& large,
                                  const std::vector<Interpolation::InterpolatingFunction*>& small,
                                  const std::vector<int>& kappas,
                                  const std::vector<std::vector<uint32_t>>& idx) {
  char text[256];
  if (large.size() != small.size()) {
    std::snprintf(text, sizeof text, "%zu small components for %zu large ones", small.size(), large.size());
    return text;
  }
  if (large.empty()) return "no radial functions given";
  for (std::size_t i = 0; i < large.size(); ++i)
    if (large[i] == nullptr || small[i] == nullptr) {
      std::snprintf(text, sizeof text, "radial function %zu is missing", i + 1);
      return text;
    }
  if (large[0]->x.size() < 2) return "the first large component has fewer than two points";
  // The sizes must satisfy functions >= index arrays >= kappas. Functions without an index array
  // are left out of the operator, and index arrays without a kappa enter no group.
  if (idx.size() > large.size()) {
    std::snprintf(text, sizeof text, "%zu index arrays for %zu functions", idx.size(), large.size());
    return text;
  }
  if (kappas.size() > idx.size()) {
    std::snprintf(text, sizeof text, "%zu kappas for %zu index arrays", kappas.size(), idx.size());
    return text;
  }
  for (std::size_t s = 0; s < kappas.size(); ++s) {
    // A shell of given kappa has 2j + 1 = 2|kappa| modes, and the count must match exactly: kappa
    // = -2 needs 4.
    const std::size_t modes = 2 * static_cast<std::size_t>(std::abs(kappas[s]));
    if (idx[s].size() != modes) {
      std::snprintf(text, sizeof text, "index array %zu holds %zu modes, kappa %d needs %zu", s + 1,
                    idx[s].size(), kappas[s], modes);
      return text;
    }
    for (uint32_t mode : idx[s])
      if (mode >= NF) {
        std::snprintf(text, sizeof text, "index array %zu names mode %u, the operator has %u", s + 1,
                      static_cast<unsigned>(mode), NF);
        return text;
      }
  }
  return "";
}

int CreateOperatorDirac(unsigned NF, int Z, const std::vector<Interpolation::InterpolatingFunction*>& large,
                        const std::vector<Interpolation::InterpolatingFunction*>& small,
                        const std::vector<int>& kappas, const std::vector<std::vector<uint32_t>>& idx,
                        OperatorType* op) {
  const char* caller = "CreateOperatorDirac";
  const std::string problem = DiracFunctionsProblem(NF, large, small, kappas, idx);
  if (!problem.empty()) {
    InitOperator(op);
    return FailureIn(1, caller, "%s", problem.c_str());
  }
  // All functions, small components included, are evaluated on the grid of the first large one,
  // since the matrix elements are sums over one common grid.
  const std::vector<double> grid = large[0]->x;
  // Only the functions that have index arrays take part.
  const std::vector<Interpolation::InterpolatingFunction*> usedLarge(large.begin(),
                                                                     large.begin() + idx.size());
  const std::vector<Interpolation::InterpolatingFunction*> usedSmall(small.begin(),
                                                                     small.begin() + idx.size());
  const std::vector<std::vector<double>> values = PutRelativisticSplineOnGrid(usedLarge, usedSmall, grid, 0);
  const std::vector<std::vector<double>> derivatives =
      PutRelativisticSplineOnGrid(usedLarge, usedSmall, grid, 1);
  // Groups refer to rows by position, so a result with too few rows would be indexed past its end.
  if (values.size() != idx.size() || derivatives.size() != idx.size()) {
    InitOperator(op);
    return FailureIn(1, caller, "the radial functions could not be put on the grid");
  }
  std::vector<SKappaGroup> groups;
  GroupIndicesAccordingToKappa(kappas, groups);
  std::vector<uint32_t*> rows(idx.size());
  // The called overload takes pointers to non-const modes while idx is const, so rows points into
  // copies, which must stay alive and unresized until the call returns.
  std::vector<std::vector<uint32_t>> copies(idx);
  for (std::size_t i = 0; i < copies.size(); ++i) rows[i] = copies[i].data();
  // The status is held back so that the groups are freed on failure as well as on success.
  const int status = CreateOperatorDirac(NF, values, derivatives, grid, groups.data(),
                                         static_cast<unsigned>(groups.size()), rows.data(), Z, op);
  FreeKappaGroups(groups);
  return status;
}
