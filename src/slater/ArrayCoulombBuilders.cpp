// Relativistic Coulomb operators of single integrals and of caller-given tuples on raw tables.
#include "slater/ArrayCoulombBuilders.h"

#include <cstdio>
#include <vector>

#include "builders/CoulombOperators.h"
#include "core/Timing.h"
#include "operator/Operator.h"
#include "operator/OperatorAlgebra.h"
#include "slater/AtomicCoulombOperators.h"
#include "slater/SlaterIntegralEvaluation.h"
#include "slater/SlaterTuple.h"

// Builds relativistic Coulomb operators from Slater integrals that the caller names by tuples.
// Both array-form builders obtain a list of integral records, let SumIntegralOperators turn each
// record into an operator through a callback and add them up, and then free the list. The fast
// form expands each record over its symmetry class through the one-integral function, while the
// full form takes the plain term and records timings. Without a list, both return 1 before
// touching op.
int CreateOperatorCoulombRelativisticOneIntegral(unsigned NF, int ka, int kb, int kc, int kd,
                                                 const uint16_t* La, const uint16_t* Lb, const uint16_t* Lc,
                                                 const uint16_t* Ld, const double* values, unsigned a,
                                                 unsigned b, unsigned c, unsigned d, OperatorType* op) {
  // The same walk over the distinct members of the class as the atomic builders take.
  return CreateOperatorAtomicURelativisticOneIntegral(NF, ka, kb, kc, kd, La, Lb, Lc, Ld, values, a, b, c, d,
                                                      op);
}

int CreateOperatorFastCoulombRelativistic(unsigned NF, double* const* f, unsigned nf, const double* r,
                                          unsigned n, int** tuples, unsigned nt, uint16_t* const* lists,
                                          OperatorType* op) {
  SSlaterIntegral* list = GetSlaterIntegrals(f, nf, r, n, tuples, nt);
  if (list == nullptr) return 1;
  // Both tests are needed before values[0] is read: there may be no tuple, or a first integral
  // without any k.
  if (nt > 0 && list[0].count > 0) {
    std::printf("%E\n", list[0].values[0]);
    std::fflush(stdout);
  }
  const int failed =
      SumIntegralOperators(NF, list, nt, op, [NF, lists](const SSlaterIntegral& s, OperatorType* target) {
        // The indices serve twice: they pick the mode lists, and as positions they show which
        // orders coincide. For 0, 1, 0, 1 exchanging a and c gives the same tuple again, so it
        // must not count twice.
        return CreateOperatorCoulombRelativisticOneIntegral(
            NF, s.kappa[0], s.kappa[1], s.kappa[2], s.kappa[3], lists[s.index[0]], lists[s.index[1]],
            lists[s.index[2]], lists[s.index[3]], s.values, s.index[0], s.index[1], s.index[2], s.index[3],
            target);
      });
  // The result was kept in failed so that the list is released after a failed sum too.
  FreeSlaterIntegrals(list, nt);
  return failed;
}

int CreateOperatorFullCoulombRelativistic(unsigned NF, double* const* f, unsigned nf, const double* r,
                                          unsigned n, int** tuples, unsigned nt, uint16_t* const* lists,
                                          OperatorType* op) {
  BeginTiming("GetSlaterIntegrals", &GlobalTime);
  SSlaterIntegral* list = GetSlaterIntegrals(f, nf, r, n, tuples, nt);
  EndTiming("GetSlaterIntegrals", &GlobalTime);
  // Tested after EndTiming, so the timer is closed on failure as well; the timing table is then
  // not printed.
  if (list == nullptr) return 1;
  BeginTiming("CreateOperatorCoulomb", &GlobalTime);
  // Each tuple's own term, without the other members of its class.
  const int failed =
      SumIntegralOperators(NF, list, nt, op, [NF, lists](const SSlaterIntegral& s, OperatorType* target) {
        // The indices choose mode lists and nothing else here. A caller who wants the exchanged
        // orders must pass each as a tuple of its own.
        return CreateOperatorCoulombFourRelativisticShells(
            NF, s.kappa[0], s.kappa[1], s.kappa[2], s.kappa[3], lists[s.index[0]], lists[s.index[1]],
            lists[s.index[2]], lists[s.index[3]], s.values, target);
      });
  EndTiming("CreateOperatorCoulomb", &GlobalTime);
  PrintTiming(GlobalTime);
  FreeSlaterIntegrals(list, nt);
  return failed;
}
