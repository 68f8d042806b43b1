// Steps shared by the named-operator builders.
#include "builders/BuilderTerms.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "core/Failure.h"
#include "operator/NormalOrder.h"
#include "operator/OperatorAlgebra.h"
#include "operator/OperatorProduct.h"

// Supplies the steps from which a named operator is assembled. BuilderInitOperator comes before
// the adding functions, because they write into the term tables it creates; BuilderCheckLists
// belongs before both, so that refused arguments leave the record untouched. The vector functions
// break a component down into single hops, while pairs and squares go through normal ordering.
int BuilderInitOperator(OperatorType* op, const char* name, uint32_t NF, unsigned maxLength,
                        bool complexTwo) {
  if (InitNamedOperator(op, name) != 0) {
    op->l = nullptr;
    op->MaxLength = 0;
    return 1;
  }
  op->NFermion = NF;
  // Rounds up to whole groups of 8: NF = 16 gives 15 / 8 + 1 = 2, NF = 17 gives 3. Zero is handled
  // apart because the unsigned NF - 1 would wrap.
  op->NWord = NF == 0 ? 0 : (NF - 1) / 8 + 1;
  bool failed = false;
  for (unsigned L = 2; L <= maxLength && !failed; L += 2) failed = InitOperatorFixedLength(op, L, 8) != 0;
  if (!failed && complexTwo) {
    // Works on the length-2 table, so it has to follow the loop that creates it.
    failed = MakeRealOperatorFixedLengthComplex(op, 2) != 0;
    op->QComplex = 1;
  }
  if (failed) {
    FreeOperator(op);
    return 1;
  }
  return 0;
}

int BuilderAddHop(OperatorType* op, uint16_t p, uint16_t q, double re, double im) {
  // One creator left of one annihilator is already in normal order.
  const uint16_t codes[2] = {q, static_cast<uint16_t>(p | kLadderCreation)};
  return OperatorAddLader(op, codes, 2, re, im);
}

int BuilderAddPair(OperatorType* op, uint16_t p, uint16_t r, uint16_t s, uint16_t q, double value) {
  // Codes run from the rightmost factor to the leftmost, so the string is stored as q, s, r, p.
  const uint16_t codes[4] = {q, s, static_cast<uint16_t>(r | kLadderCreation),
                             static_cast<uint16_t>(p | kLadderCreation)};
  // The modes may come in any order, so unlike a single hop this string needs the normal-ordering
  // add.
  return RealOperatorAddLaderNormalOrder(op, codes, 4, value, QDetNotOrderedFcFaBcBa);
}

int BuilderAddSquare(OperatorType* R, const OperatorType& X) {
  if (X.l == nullptr || R->l == nullptr || R->MaxLength < 2 * X.MaxLength)
    return Failure(1, "BuilderAddSquare: the result has no tables for the product\n");
  // With X of length 2, an R of length 4 takes the product directly, and one of length 6 uses the
  // temporary.
  if (R->MaxLength == 2 * X.MaxLength)
    return OperatorMultiply2NormalOrder(R, X, X, 'N', 'N', QDetNotOrderedFcFaBcBa);
  // The product routine wants a result exactly as long as the product: go through a temporary.
  OperatorType P;
  InitOperatorForMult(&P, 2, &X, &X);
  int status = P.l == nullptr ? 1 : OperatorMultiply2NormalOrder(&P, X, X, 'N', 'N', QDetNotOrderedFcFaBcBa);
  // Added only after a successful product, so a failure before this point leaves R as it was.
  if (status == 0) status = OperatorAdd(R, P, 1.0, 0.0);
  FreeOperator(&P);
  return status;
}

namespace {

int CheckModes(const char* builder, uint32_t NF, const uint16_t* modes, uint64_t n) {
  if (n > kLadderModeMask + 1u) {
    return Failure(kBuilderBadArguments,
                   "%s: a list of %llu modes exceeds the %u modes an operator can address\n", builder,
                   static_cast<unsigned long long>(n), kLadderModeMask + 1u);
  }
  // A null array is accepted when the list is empty.
  if (n > 0 && modes == nullptr) {
    return Failure(kBuilderBadArguments, "%s: a list of %llu modes is missing\n", builder,
                   static_cast<unsigned long long>(n));
  }
  for (uint64_t i = 0; i < n; ++i) {
    // NF alone is not enough, as a code keeps the creation flag beside a 15-bit mode: with NF =
    // 40000, mode 35000 is still refused.
    if (modes[i] >= NF || modes[i] > kLadderModeMask) {
      return Failure(kBuilderBadArguments, "%s: mode %u is outside the range [0,%u)\n", builder,
                     static_cast<unsigned>(modes[i]),
                     static_cast<unsigned>(NF < kLadderModeMask + 1u ? NF : kLadderModeMask + 1u));
    }
  }
  return 0;
}

}  // namespace

int BuilderCheckLists(const char* builder, uint32_t NF, uint64_t n1, const uint16_t* list1, uint64_t n2,
                      const uint16_t* list2) {
  if (CheckModes(builder, NF, list1, n1) != 0) return kBuilderBadArguments;
  return CheckModes(builder, NF, list2, n2);
}

int BuilderNotImplemented() {
  return Failure(kBuilderNotImplemented, "not yet implemented\n");
}

void BuilderAddLadderElement(OperatorType* op, uint16_t p, uint16_t q, double v, VectorComponent component) {
  switch (component) {
    case VectorComponent::Plus:
      BuilderAddHop(op, p, q, v);
      break;
    case VectorComponent::Min:
      BuilderAddHop(op, q, p, v);
      break;
    case VectorComponent::X:
      BuilderAddHop(op, p, q, 0.5 * v);
      BuilderAddHop(op, q, p, 0.5 * v);
      break;
    // On p <- q, Vx + i Vy gives v/2 + v/2 = v, and on the transpose v/2 - v/2 = 0, which is V+
    // again.
    case VectorComponent::Y:
      BuilderAddHop(op, p, q, 0.0, -0.5 * v);
      BuilderAddHop(op, q, p, 0.0, 0.5 * v);
      break;
    case VectorComponent::Z:
      break;
  }
}

namespace {

// Factored form of sqrt(j(j+1) - m(m+1)), zero at m = j. For j = 3/2, m = -1/2 it is sqrt(2 * 2) =
// 2.
double Ladder(double j, double m) {
  return std::sqrt((j - m) * (j + m + 1.0));
}

}  // namespace

void BuilderAddRelativisticVector(OperatorType* op, uint32_t l, const uint16_t* Jmin, const uint16_t* Jplus,
                                  double a, double b, double c, VectorComponent component) {
  const double L = l;
  const double jp = L + 0.5, jm = L - 0.5;
  const uint32_t np = 2 * l + 2, nm = 2 * l;  // states of j+ and j-
  // Entry k of a multiplet j is mj = -j + k.
  if (component == VectorComponent::Z) {
    for (uint32_t k = 0; k < np; ++k) BuilderAddHop(op, Jplus[k], Jplus[k], a * (k - jp));
    for (uint32_t k = 0; k < nm; ++k) {
      const double m = k - jm;
      // j+ starts one step lower, at -l - 1/2. For l = 1, Jmin[0] and Jplus[1] both have mj =
      // -1/2.
      const uint16_t plus = Jplus[k + 1];  // the same mj in j+
      const double cross = c * std::sqrt(jp * jp - m * m);
      BuilderAddHop(op, Jmin[k], Jmin[k], b * m);
      BuilderAddHop(op, plus, Jmin[k], cross);
      BuilderAddHop(op, Jmin[k], plus, cross);
    }
    return;
  }
  for (uint32_t k = 0; k + 1 < np; ++k)
    BuilderAddLadderElement(op, Jplus[k + 1], Jplus[k], a * Ladder(jp, k - jp), component);
  // j- m to j+ m+1: entry k of j- has the mj of entry k + 1 of j+, so m+1 sits at k + 2.
  for (uint32_t k = 0; k < nm; ++k) {
    // For l = 1, k = 1 the hop goes from m = 1/2 to Jplus[3] at 3/2, with root sqrt(2 * 3). The
    // last k reaches index 2l + 1, the end of Jplus.
    const double m = k - jm;
    BuilderAddLadderElement(op, Jplus[k + 2], Jmin[k], -c * std::sqrt((L + m + 0.5) * (L + m + 1.5)),
                            component);
  }
  // j+ m to j- m+1: m + 1 must lie in j-, so m runs over the first 2l entries of j+.
  for (uint32_t k = 0; k < nm; ++k) {
    // m + 1 = k - jm, so the target has the same index k. For l = 1, k = 0 the hop goes from -3/2
    // to Jmin[0] at -1/2, with root sqrt(3 * 2).
    const double m = k - jp;
    BuilderAddLadderElement(op, Jmin[k], Jplus[k], c * std::sqrt((L - m + 0.5) * (L - m - 0.5)), component);
  }
  // For l = 0 there is no j- multiplet: nm is 0, and writing the bound as k + 1 < nm avoids the
  // unsigned wrap of nm - 1.
  for (uint32_t k = 0; k + 1 < nm; ++k)
    BuilderAddLadderElement(op, Jmin[k + 1], Jmin[k], b * Ladder(jm, k - jm), component);
}
