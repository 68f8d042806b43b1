// The Coulomb operator of non-relativistic shells with B-spline radial functions.
#include "slater/CoulombNonRelativisticBSpline.h"

#include <algorithm>
#include <cstddef>

#include "builders/BuilderTerms.h"
#include "builders/CoulombOperators.h"
#include "core/Failure.h"
#include "core/Timing.h"
#include "operator/Operator.h"
#include "operator/OperatorAlgebra.h"
#include "radial/BSplineSlaterIntegrals.h"
#include "radial/SlaterIntegral.h"
#include "slater/AtomicCoulombOperators.h"

namespace {

constexpr const char* kCaller = "CreateOperatorAtomicUNonRelativistic";

// 0 when every function with a kappa has its two mode lists of 2l + 1 modes (none for kappa >= 0,
// whose l = -kappa - 1 is negative and builds nothing); the missing kappas are GetSlaterIntegrals'
// to refuse.
int CheckModeLists(std::size_t functions, const std::vector<int>& kappas,
                   const std::vector<std::vector<uint16_t>>& indices) {
  if (indices.size() < 2 * functions)
    return FailureIn(1, kCaller, "%zu mode lists for %zu functions, two per function needed", indices.size(),
                     functions);
  for (std::size_t a = 0; a < std::min(functions, kappas.size()); ++a) {
    const int l = ~kappas[a];
    if (l < 0) continue;
    for (std::size_t spin = 0; spin < 2; ++spin)
      if (indices[2 * a + spin].size() < static_cast<std::size_t>(2 * l + 1))
        return FailureIn(1, kCaller, "mode list %zu has %zu modes, the shell l = %d of function %zu needs %d",
                         2 * a + spin + 1, indices[2 * a + spin].size(), l, a + 1, 2 * l + 1);
  }
  return 0;
}

}  // namespace

int CreateOperatorAtomicUNonRelativistic(unsigned NF, const std::vector<BSpline::TBSpline*>& splines,
                                         const std::vector<int>& kappas,
                                         const std::vector<std::vector<uint16_t>>& indices, unsigned nQ,
                                         OperatorType* op) {
  // The section keeps the name it shares with the relativistic builder.
  const char* timer = "Create Atomic U Relativistic";
  const bool timed = (GlobalTimeOn & 0x100) != 0;
  if (timed) BeginTiming(timer, &GlobalTime);
  std::vector<SSlaterIntegral> list;
  int status = CheckModeLists(splines.size(), kappas, indices);
  if (status == 0) status = GetSlaterIntegrals(splines, kappas, nQ, list);
  if (status == 0) {
    std::vector<unsigned> positions(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) positions[i] = static_cast<unsigned>(i);
    status = SumIntegralOperators(
        NF, list.data(), positions, op, [&](const SSlaterIntegral& r, OperatorType* target) {
          const unsigned a = r.index[0], b = r.index[1], c = r.index[2], d = r.index[3];
          // l = -kappa - 1, the bitwise complement of kappa.
          return CreateOperatorAtomicUNonRelOneIntegral(
              NF, ~r.kappa[0], ~r.kappa[1], ~r.kappa[2], ~r.kappa[3], indices[2 * a].data(),
              indices[2 * a + 1].data(), indices[2 * b].data(), indices[2 * b + 1].data(),
              indices[2 * c].data(), indices[2 * c + 1].data(), indices[2 * d].data(),
              indices[2 * d + 1].data(), r.values, a, b, c, d, target);
        });
  } else if (BuilderInitOperator(op, "Coulomb Operator", NF, 4, false) != 0) {
    FreeOperator(op);
  }
  for (SSlaterIntegral& r : list) FreeSlaterIntegral(&r);
  if (timed) EndTiming(timer, &GlobalTime);
  return status;
}
