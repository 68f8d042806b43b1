// Crystal-field operator from a harmonics expansion, on one shell or from one shell into another.
#include "builders/CrystalFieldOperator.h"

#include <cmath>
#include <cstdio>

#include "core/AngularCoefficients.h"
#include "core/Failure.h"

namespace {

// A Gaunt coefficient at or below this is zero (also every m2 outside shell 2).
constexpr double kGauntZero = 2.220446049250313e-16;

// Accepts an expansion with no terms even when its arrays are null. Im is required only when
// QComplex is set, and the caller turns each non-zero result into kBuilderBadArguments.
int CheckExpansion(const HarmonicsExpansion& e) {
  if (e.N > 0 && (e.l == nullptr || e.m == nullptr || e.Re == nullptr || (e.QComplex && e.Im == nullptr))) {
    return Failure(kBuilderBadArguments,
                   "CreateOperatorCF: the harmonics expansion has %u terms but no coefficient arrays\n", e.N);
  }
  // Runs after the pointer test above, since it reads l and m for each term.
  for (uint32_t t = 0; t < e.N; ++t) {
    if (e.l[t] < 0 || std::abs(e.m[t]) > e.l[t]) {
      return Failure(kBuilderBadArguments,
                     "CreateOperatorCF: term %u of the harmonics expansion has k = %d and m = %d\n", t,
                     e.l[t], e.m[t]);
    }
  }
  return 0;
}

}  // namespace

int CreateOperatorCF(uint32_t NF, uint32_t l1, uint32_t l2, const uint16_t* IndexUp1,
                     const uint16_t* IndexDn1, const uint16_t* IndexUp2, const uint16_t* IndexDn2,
                     const HarmonicsExpansion& expansion, OperatorType* op) {
  // Computed in 64 bits so that a huge l cannot wrap: l1 = 2^31 gives 2^32 + 1 here, but would
  // give 1 in 32 bits.
  const uint64_t n1 = 2ull * l1 + 1, n2 = 2ull * l2 + 1;
  // All checks come before the initialisation, so a rejected call leaves op as it was.
  if (BuilderCheckLists("CreateOperatorCF", NF, n1, IndexUp1, n1, IndexDn1) != 0 ||
      BuilderCheckLists("CreateOperatorCF", NF, n2, IndexUp2, n2, IndexDn2) != 0 ||
      CheckExpansion(expansion) != 0)
    return kBuilderBadArguments;
  const bool complex = expansion.QComplex != 0;
  if (BuilderInitOperator(op, "CF", NF, 2, complex) != 0) return kBuilderOutOfMemory;
  // Signed copies, because the loop starts at -L1 and the array offsets add negative projections.
  const int L1 = static_cast<int>(l1), L2 = static_cast<int>(l2);
  // An expansion with N = 0 skips this loop and leaves the initialised operator without added
  // terms.
  for (uint32_t t = 0; t < expansion.N; ++t) {
    const int k = expansion.l[t];
    const double re = expansion.Re[t], im = complex ? expansion.Im[t] : 0.0;
    for (int m1 = -L1; m1 <= L1; ++m1) {
      // The term's m is the projection gained from shell 2 to shell 1. With L1 = L2 = 2 and m = 4,
      // m1 = 2 gives m2 = -2, while m1 = 1 gives -3, outside the shell.
      const int m2 = m1 - expansion.m[t];
      const double f = SlaterCoefficientC(k, L1, m1, L2, m2);
      // This test also guards the lookups below: an m2 outside shell 2 would index past IndexDn2
      // and IndexUp2. The negated form drops a NaN too.
      if (!(std::fabs(f) > kGauntZero)) continue;
      // The potential does not act on spin, so both directions get the same amplitude and no term
      // mixes them.
      BuilderAddHop(op, IndexDn1[L1 + m1], IndexDn2[L2 + m2], re * f, im * f);
      BuilderAddHop(op, IndexUp1[L1 + m1], IndexUp2[L2 + m2], re * f, im * f);
    }
  }
  return 0;
}

int CreateOperatorCFY(uint32_t NF, uint32_t l1, uint32_t l2, const uint16_t* IndexUp1,
                      const uint16_t* IndexDn1, const uint16_t* IndexUp2, const uint16_t* IndexDn2,
                      const HarmonicsExpansion& expansion, OperatorType* op) {
  // Same arguments, result and return codes as CreateOperatorCF.
  return CreateOperatorCF(NF, l1, l2, IndexUp1, IndexDn1, IndexUp2, IndexDn2, expansion, op);
}

int CreateOperatorCFZ(uint32_t, uint32_t, uint32_t, const uint16_t*, const uint16_t*, const uint16_t*,
                      const uint16_t*, const HarmonicsExpansion&, OperatorType*) {
  return BuilderNotImplemented();
}
int CreateOperatorCFK(uint32_t, uint32_t, uint32_t, const uint16_t*, const uint16_t*, const uint16_t*,
                      const uint16_t*, const HarmonicsExpansion&, OperatorType*) {
  return BuilderNotImplemented();
}
int CreateOperatorCFP(uint32_t, uint32_t, uint32_t, const uint16_t*, const uint16_t*, const uint16_t*,
                      const uint16_t*, const HarmonicsExpansion&, OperatorType*) {
  return BuilderNotImplemented();
}
int CreateOperatorCFjjz(uint32_t, uint32_t, uint32_t, const uint16_t*, const uint16_t*, const uint16_t*,
                        const uint16_t*, const HarmonicsExpansion&, OperatorType*) {
  return BuilderNotImplemented();
}
// Overload for one shell, told apart from the two-shell form by its six arguments instead of nine.
int CreateOperatorCFjjz(uint32_t, uint32_t, const uint16_t*, const uint16_t*, const HarmonicsExpansion&,
                        OperatorType*) {
  return BuilderNotImplemented();
}
