// Perturbation-split wave functions: member numbering, life cycle and member-wise algebra.
#include "wavefunction/WaveFunctionPerturbation.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/Failure.h"
#include "core/Random.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionConstruction.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

// Norms below this are taken as zero, as WaveFunctionNormalize does.
constexpr double kZeroNorm = 2.2250738585072014e-307;

// Calls f(member) for every member of every order, stopping at the first non-zero result.
template <class F>
int ForEachMember(const WaveFunctionPerturbationType& psi, F&& f) {
  // Visits orders ascending and members ascending within an order, so an order-dependent callback
  // sees a fixed sequence. psi is const, but the members behind Order are not, so f receives them
  // writable. The first non-zero status ends the walk and is returned; an expansion without
  // members gives 0.
  for (uint32_t k = 0; k < psi.NOrder && psi.Order != nullptr; ++k) {
    // An order without members has a null entry, left by WaveFunctionPerturbationInit.
    if (psi.Order[k] == nullptr) continue;
    const uint32_t count = PerturbationOptions(psi.NPerturbation, k);
    for (uint32_t j = 0; j < count; ++j) {
      const int status = f(&psi.Order[k][j], k, j);
      if (status != 0) return status;
    }
  }
  return 0;
}

// Turns a pair (k, j) into a member, or null when either number is out of range. The tests run
// from the outer pointer inwards, so Order[k] is read only once Order and k are known to be
// usable.
WaveFunctionType* Member(const WaveFunctionPerturbationType& psi, uint32_t k, uint32_t j) {
  if (psi.Order == nullptr || k >= psi.NOrder || psi.Order[k] == nullptr) return nullptr;
  if (j >= PerturbationOptions(psi.NPerturbation, k)) return nullptr;
  return &psi.Order[k][j];
}

// The sums over the members present in both expansions of dot(member of a, member of b).
void SumOfMemberDots(const WaveFunctionPerturbationType& a, const WaveFunctionPerturbationType& b, double* re,
                     double* im,
                     void (*dot)(const WaveFunctionType&, const WaveFunctionType&, double*, double*)) {
  // Members are paired by (k, j) alone, so both expansions need the same NPerturbation for a pair
  // to stand for the same list. With n = 2 member 1 of order 1 is (0, 1), with n = 3 it is (0, 1,
  // 0). The orders may differ in number: a member of a without a partner in b adds nothing.
  double sumRe = 0, sumIm = 0;
  ForEachMember(a, [&](WaveFunctionType* member, uint32_t k, uint32_t j) {
    const WaveFunctionType* other = Member(b, k, j);
    if (other == nullptr) return 0;
    double r = 0, i = 0;
    dot(*member, *other, &r, &i);
    sumRe += r;
    sumIm += i;
    return 0;
  });
  *re = sumRe;
  *im = sumIm;
}

// The number of lists of n entries whose sums run from 0 to r-1.
uint32_t ListsBelowSum(uint32_t n, uint32_t r) {
  // For n = 2, r = 3 this is 1 + 2 + 3 = 6; r = 0 gives 0.
  uint32_t total = 0;
  for (uint32_t i = 0; i < r; ++i) total += PerturbationOptions(n, i);
  return total;
}

// -1 when the entries before p sum to an odd number, else +1.
int SignBefore(const std::vector<uint32_t>& list, uint32_t p) {
  // Only the parity matters, so a wrap of the unsigned sum would not change the sign. Entry p
  // itself is not counted.
  uint32_t sum = 0;
  for (uint32_t i = 0; i < p && i < list.size(); ++i) sum += list[i];
  return (sum & 1u) ? -1 : 1;
}

// dest gets src's counts and member arrays of its own; the message names the caller.
int InitLike(WaveFunctionPerturbationType* dest, const WaveFunctionPerturbationType& src,
             const char* caller) {
  // Whatever dest->Order held is overwritten without being freed, so dest must not own members
  // when it gets here. It must not be the record src refers to either, or src's array would be
  // lost.
  dest->NPerturbation = src.NPerturbation;
  dest->NOrder = src.NOrder;
  dest->Order = nullptr;
  if (WaveFunctionPerturbationInit(dest) != 0)
    return Failure(1, "WaveFunctionPerturbationInit failed in %s\n", caller);
  return 0;
}

int NotAvailable(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
  return 1;
}

}  // namespace

uint32_t PerturbationOptions(uint32_t n, uint32_t k) {
  // With no perturbations even order 0 has no member, so such an expansion is empty at every
  // order.
  if (n == 0) return 0;
  // For n = 3, k = 2 the loop gives 1 * 3 / 1 = 3, then 3 * 4 / 2 = 6. The multiplication has to
  // come before the division, and that intermediate product must fit in 32 bits, not just the
  // final count.
  uint32_t r = 1;
  // r is binomial(k + i, i) after step i, so every division is exact.
  for (uint32_t i = 1; i < n; ++i) r = r * (k + i) / i;
  return r;
}

void PerturbationOrderListToIndex(const uint32_t* list, uint32_t* index, uint32_t n, uint32_t k) {
  // Counts the lists that come before the given one. For (1, 0, 1) with k = 2, the first entry
  // skips ListsBelowSum(2, 1) = 1 list and leaves k = 1; the second entry 0 skips ListsBelowSum(1,
  // 1) = 1 more, giving index 2.
  uint32_t position = 0;
  // The last entry is fixed by the sum and needs no step. An entry equal to k leaves only zeros
  // behind it, which is the first list of its group, so the walk can stop there.
  for (; n > 1 && list[0] < k; ++list, --n) {
    // Lists with a larger first entry come first: their remaining sums run from 0 to k - list[0] - 1.
    position += ListsBelowSum(n - 1, k - list[0]);
    // k is now the sum of the entries still ahead, as the next round expects.
    k -= list[0];
  }
  *index = position;
}

void PerturbationOrderIndexToList(uint32_t index, uint32_t* list, uint32_t n, uint32_t k) {
  // Also protects the final write, where n - 1 would wrap for n = 0.
  if (n == 0) return;
  for (uint32_t p = 0; p + 1 < n; ++p) {
    const uint32_t rest = n - p - 1;  // entries still to fill after this one
    // r is the sum left for the later entries, so r = 0 is the group with the largest entry p;
    // passed counts the lists in the groups already skipped.
    uint32_t r = 0, passed = 0;
    // For index 2, n = 3, k = 2: group r = 0 holds 1 list and is skipped, group r = 1 holds 2 and
    // contains the index, so the entry is 1, with index 1 and k = 1 left. The next entry becomes 0
    // and the last 1: (1, 0, 1). If no group matches, r ends at k and the entry is 0, so an index
    // past the end yields (0, ..., 0, k).
    for (; r < k; ++r) {
      const uint32_t count = PerturbationOptions(rest, r);
      if (passed + count > index) break;
      passed += count;
    }
    list[p] = k - r;
    index -= passed;
    k = r;
  }
  // The last entry takes the remainder, which makes the list sum to the original k.
  list[n - 1] = k;
}

void AddPerturbationIndex(uint32_t p, uint32_t index, uint32_t n, uint32_t k, uint32_t* newIndex, int* sign) {
  // Index 0 is also a valid member, so only sign 0 tells the caller that entry p does not exist.
  if (n == 0 || p >= n) {
    *newIndex = 0;
    *sign = 0;
    return;
  }
  std::vector<uint32_t> list(n);
  PerturbationOrderIndexToList(index, list.data(), n, k);
  *sign = SignBefore(list, p);
  // Raising entry p leaves the entries before it alone, so the sign does not depend on this step.
  // Example with n = 2, k = 1: index 0 is (1, 0); raising p = 1 gives (1, 1), which is index 1 of
  // order 2, with sign -1.
  ++list[p];
  PerturbationOrderListToIndex(list.data(), newIndex, n, k + 1);
}

void RemovePerturbationIndex(uint32_t p, uint32_t index, uint32_t n, uint32_t k, uint32_t* newIndex,
                             int* sign) {
  std::vector<uint32_t> list(n);
  if (n > 0) PerturbationOrderIndexToList(index, list.data(), n, k);
  // The range test comes first so that list[p] is not read beyond the end. For k = 0 every entry
  // is 0, so this return also keeps k - 1 below from wrapping.
  if (p >= n || list[p] == 0) {
    *sign = 0;
    return;
  }
  *sign = SignBefore(list, p);
  // Undoes AddPerturbationIndex with the same sign: for n = 2, k = 2, index 1 is (1, 1), and
  // lowering p = 1 gives (1, 0), index 0 of order 1, sign -1.
  --list[p];
  PerturbationOrderListToIndex(list.data(), newIndex, n, k - 1);
}

double SharedUniformRandom() {
  // Dividing by a power of two is exact, so distinct generator values stay distinct. Each call
  // advances the shared generator.
  return SharedRand() / 32768.0;
}

void SeedSharedUniformRandom(unsigned seed) {
  SharedSrand(seed);
}

int WaveFunctionPerturbationInit(WaveFunctionPerturbationType* psi) {
  // Set before any exit, so after a failure the record can still be passed to the free functions.
  // An earlier array is not released here.
  psi->Order = nullptr;
  if (psi->NOrder == 0) return 0;
  auto** orders = static_cast<WaveFunctionType**>(std::calloc(psi->NOrder, sizeof(WaveFunctionType*)));
  if (orders == nullptr) return Failure(1, "malloc failed in WaveFunctionPerturbationInit\n");
  for (uint32_t k = 0; k < psi->NOrder; ++k) {
    const uint32_t count = PerturbationOptions(psi->NPerturbation, k);
    // calloc of zero elements may return null, which the check below would take for a failure.
    if (count == 0) continue;
    orders[k] = static_cast<WaveFunctionType*>(std::calloc(count, sizeof(WaveFunctionType)));
    if (orders[k] == nullptr) {
      // Rolls back the orders before k; entries skipped for having no members are null, which free
      // accepts.
      for (uint32_t l = 0; l < k; ++l) std::free(orders[l]);
      std::free(orders);
      return Failure(1, "malloc failed in WaveFunctionPerturbationInit\n");
    }
  }
  // Stored only when every array exists, so Order is either null or complete.
  psi->Order = orders;
  return 0;
}

int WaveFunctionPerturbationInitAll(WaveFunctionPerturbationType* psi, uint32_t NFermion, uint32_t NBoson,
                                    uint32_t QComplex, uint32_t NBitsKey) {
  if (WaveFunctionPerturbationInit(psi) != 0) return 1;
  return ForEachMember(*psi, [&](WaveFunctionType* member, uint32_t, uint32_t) {
    // The settings go in before WaveFunctionInit is called on the member.
    member->QComplex = QComplex;
    member->NFermion = NFermion;
    member->NBoson = NBoson;
    member->NBitsKey = NBitsKey;
    // A failure stops the walk, so the members after this one stay zeroed, as
    // WaveFunctionPerturbationInit left them.
    if (WaveFunctionInit(member) == 0) return 0;
    // A member whose initialisation failed owns nothing; keep it harmless to free.
    *member = WaveFunctionType{};
    return Failure(1, "WaveFunctionInit failed in WaveFunctionPerturbationInitAll\n");
  });
}

void WaveFunctionPerturbationFree(WaveFunctionPerturbationType* psi) {
  ForEachMember(*psi, [](WaveFunctionType* member, uint32_t, uint32_t) {
    WaveFunctionFree(member);
    return 0;
  });
  // Must come after the members are freed, because it releases the arrays that hold them.
  WaveFunctionPerturbationFreeFramework(psi);
}

void WaveFunctionPerturbationFreeFramework(WaveFunctionPerturbationType* psi) {
  if (psi->Order != nullptr) {
    // Relies on NOrder being unchanged since the arrays were allocated.
    for (uint32_t k = 0; k < psi->NOrder; ++k) std::free(psi->Order[k]);
    std::free(psi->Order);
  }
  psi->Order = nullptr;
  psi->NOrder = 0;
}

void WaveFunctionPerturbationFreeValues(WaveFunctionPerturbationType* psi) {
  // The member arrays stay allocated; WaveFunctionPerturbationFreeFramework releases them
  // afterwards.
  ForEachMember(*psi, [](WaveFunctionType* member, uint32_t, uint32_t) {
    WaveFunctionFreeValues(member);
    return 0;
  });
}

int QWaveFunctionPerturbationMinimumBloksAlocated(const WaveFunctionPerturbationType& psi) {
  // The callback reports 1 for a member whose block count is not 1, which ends the walk, and the
  // outer choice inverts that. An expansion without members therefore gives 1.
  return ForEachMember(
             psi, [](WaveFunctionType* member, uint32_t, uint32_t) { return member->NBlok == 1 ? 0 : 1; })
             ? 0
             : 1;
}

int MakeComplexWaveFunctionPerturbationFromReal(WaveFunctionPerturbationType* dest,
                                                const WaveFunctionPerturbationType& src) {
  const WaveFunctionPerturbationType source = src;  // dest may be src itself
  // Equal Order pointers mean a conversion in place, which keeps the arrays. dest->Order is read
  // here, so it needs a defined value before the call.
  if (dest->Order != source.Order &&
      InitLike(dest, source, "MakeComplexWaveFunctionPerturbationFromReal") != 0)
    return 1;
  return ForEachMember(source, [&](WaveFunctionType* member, uint32_t k, uint32_t j) {
    // In place, both arguments are the same member. A failure leaves the earlier members converted
    // and the later ones untouched.
    if (MakeComplexWaveFunctionFromReal(&dest->Order[k][j], *member) == 0) return 0;
    return Failure(1,
                   "MakeComplexWaveFunctionFromReal failed in MakeComplexWaveFunctionPerturbationFromReal\n");
  });
}

int MakeRealWaveFunctionPerturbationFromComplex(const WaveFunctionPerturbationType& src,
                                                WaveFunctionPerturbationType* dest) {
  // Copying the record keeps src's counts and Order readable while dest is being set up, even if
  // both are one record.
  const WaveFunctionPerturbationType source = src;
  if (dest->Order != source.Order &&
      InitLike(dest, source, "MakeRealWaveFunctionPerturbationFromComplex") != 0)
    return 1;
  return ForEachMember(source, [&](WaveFunctionType* member, uint32_t k, uint32_t j) {
    if (MakeRealWaveFunctionFromComplex(*member, &dest->Order[k][j]) == 0) return 0;
    return Failure(1,
                   "MakeRealWaveFunctionFromComplex failed in MakeRealWaveFunctionPerturbationFromComplex\n");
  });
}

int WaveFunctionPerturbationAddElement(WaveFunctionPerturbationType* psi, const unsigned char* det,
                                       uint32_t k, uint32_t j, double re, double im) {
  WaveFunctionType* member = Member(*psi, k, j);
  if (member == nullptr)
    return FailureIn(1, "WaveFunctionPerturbationAddElement", "no member %u of order %u", j, k);
  return WaveFunctionAddElement(member, det, re, im);
}

int WaveFunctionPerturbationAddElementConserveBasis(WaveFunctionPerturbationType* psi,
                                                    const unsigned char* det, uint32_t k, uint32_t j,
                                                    double re, double im) {
  WaveFunctionType* member = Member(*psi, k, j);
  if (member == nullptr)
    return FailureIn(1, "WaveFunctionPerturbationAddElementConserveBasis", "no member %u of order %u", j, k);
  return WaveFunctionAddElementConserveBasis(member, det, re, im);
}

void WaveFunctionPerturbationPrefactorDet(const WaveFunctionPerturbationType& psi, const unsigned char* det,
                                          uint32_t k, uint32_t j, double* re, double* im) {
  const WaveFunctionType* member = Member(psi, k, j);
  // Writing zeros lets a caller use the result without checking that the member exists.
  if (member == nullptr) {
    *re = 0;
    *im = 0;
    return;
  }
  WaveFunctionPrefactorDet(*member, det, re, im);
}

int WaveFunctionPerturbationMultiply(const WaveFunctionPerturbationType& psi, double re, double im) {
  // A failure part way leaves the earlier members already multiplied, so the expansion is then
  // scaled unevenly.
  return ForEachMember(psi, [&](WaveFunctionType* member, uint32_t, uint32_t) {
    if (WaveFunctionMultiply(member, re, im) == 0) return 0;
    return Failure(1, "WaveFunctionMultiply failed in WaveFunctionPerturbationMultiply\n");
  });
}

double WaveFunctionPerturbationCalculateNorm(const WaveFunctionPerturbationType& psi, double* norm) {
  // Members of norms 3 and 4 give 7 here, while WaveFunctionPerturbationNormalize divides by 5.
  // value only receives the per-member output; the sum uses the return value.
  double sum = 0, value = 0;
  ForEachMember(psi, [&](WaveFunctionType* member, uint32_t, uint32_t) {
    sum += WaveFunctionCalculateNorm(*member, &value);
    return 0;
  });
  if (norm != nullptr) *norm = sum;
  return sum;
}

int WaveFunctionPerturbationNormalize(WaveFunctionPerturbationType* psi) {
  double squares = 0, value = 0;
  ForEachMember(*psi, [&](WaveFunctionType* member, uint32_t, uint32_t) {
    squares += WaveFunctionCalculateNormSqr(*member, &value);
    return 0;
  });
  const double norm = std::sqrt(squares);
  // Written as a negation so that a NaN norm also leaves the expansion as it is. The limit also
  // keeps 1.0 / norm finite.
  if (!(norm >= kZeroNorm)) return 0;
  return WaveFunctionPerturbationMultiply(*psi, 1.0 / norm, 0.0);
}

void WaveFunctionPerturbationDotProductSameBasis(const WaveFunctionPerturbationType& a,
                                                 const WaveFunctionPerturbationType& b, double* re,
                                                 double* im) {
  SumOfMemberDots(a, b, re, im, WaveFunctionDotProductSameBasis);
}

void WaveFunctionPerturbationDotProduct(const WaveFunctionPerturbationType& a,
                                        const WaveFunctionPerturbationType& b, double* re, double* im) {
  SumOfMemberDots(a, b, re, im, WaveFunctionDotProduct);
}

int WaveFunctionPerturbationRandomize(WaveFunctionPerturbationType* psi) {
  // Each member comes out normalised on its own, so the final step gives every non-empty member
  // equal weight: four of them have squares summing to 4 and are each divided by 2. The fixed
  // visiting order makes the result repeatable for a given generator state.
  ForEachMember(*psi, [](WaveFunctionType* member, uint32_t, uint32_t) {
    WaveFunctionRandomize(member);
    return 0;
  });
  return WaveFunctionPerturbationNormalize(psi);
}

void WaveFunctionPerturbationTruncateBasis(WaveFunctionPerturbationType* psi, double eps) {
  ForEachMember(*psi, [&](WaveFunctionType* member, uint32_t, uint32_t) {
    // eps applies to each member's coefficients as they stand, and nothing is normalised
    // afterwards.
    WaveFunctionTruncateBasis(member, eps);
    return 0;
  });
}

int WaveFunctionPerturbationAddFermion(const WaveFunctionPerturbationType& src,
                                       WaveFunctionPerturbationType* dest, uint32_t k, int occupied) {
  // dest must be a record other than src, since its Order is replaced before src is walked.
  if (InitLike(dest, src, "WaveFunctionPerturbationAddFermion") != 0) return 1;
  // k is the argument for the fermion call, so the perturbation order goes by another name here.
  // Each result keeps its source's order and index.
  return ForEachMember(src, [&](WaveFunctionType* member, uint32_t order, uint32_t j) {
    if (WaveFunctionAddFermion(*member, &dest->Order[order][j], k, occupied) == 0) return 0;
    return Failure(1, "WaveFunctionAddFermion failed in WaveFunctionPerturbationAddFermion\n");
  });
}

int WaveFunctionPerturbationRemoveFermion(const WaveFunctionPerturbationType& src,
                                          WaveFunctionPerturbationType* dest, uint32_t k) {
  // As when adding a fermion, dest must be a separate record that owns nothing yet.
  if (InitLike(dest, src, "WaveFunctionPerturbationRemoveFermion") != 0) return 1;
  return ForEachMember(src, [&](WaveFunctionType* member, uint32_t order, uint32_t j) {
    if (WaveFunctionRemoveFermion(*member, &dest->Order[order][j], k) == 0) return 0;
    return Failure(1, "WaveFunctionRemoveFermion failed in WaveFunctionPerturbationRemoveFermion\n");
  });
}

int WaveFunctionPerturbationAddSameBasis(WaveFunctionPerturbationType*, const WaveFunctionPerturbationType&) {
  return NotAvailable("To do");
}
int WaveFunctionPerturbationAddMultipliedSameBasis(WaveFunctionPerturbationType*,
                                                   const WaveFunctionPerturbationType&, double) {
  return NotAvailable("To do");
}
int WaveFunctionPerturbationAddComplexMultipliedSameBasis(WaveFunctionPerturbationType*,
                                                          const WaveFunctionPerturbationType&, double,
                                                          double) {
  return NotAvailable("To do");
}
int WaveFunctionPerturbationAddConserveBasis(WaveFunctionPerturbationType*,
                                             const WaveFunctionPerturbationType&) {
  return NotAvailable("To do");
}
int WaveFunctionPerturbationAddMultipliedConserveBasis(WaveFunctionPerturbationType*,
                                                       const WaveFunctionPerturbationType&, double) {
  return NotAvailable("To do");
}
int WaveFunctionPerturbationAddComplexMultipliedConserveBasis(WaveFunctionPerturbationType*,
                                                              const WaveFunctionPerturbationType&, double,
                                                              double) {
  return NotAvailable("To do");
}
int WaveFunctionPerturbationAddUnionBasis(WaveFunctionPerturbationType*,
                                          const WaveFunctionPerturbationType&) {
  return NotAvailable("To do");
}
int WaveFunctionPerturbationAddMultipliedUnionBasis(WaveFunctionPerturbationType*,
                                                    const WaveFunctionPerturbationType&, double) {
  return NotAvailable("To do");
}
int WaveFunctionPerturbationAddComplexMultipliedUnionBasis(WaveFunctionPerturbationType*,
                                                           const WaveFunctionPerturbationType&, double,
                                                           double) {
  return NotAvailable("To do");
}

int WaveFunctionPerturbationOrthogonalize(WaveFunctionPerturbationType*, const WaveFunctionPerturbationType*,
                                          unsigned count) {
  for (unsigned i = 0; i < count; ++i) NotAvailable("To do");
  return count == 0 ? 0 : 1;
}

int WaveFunctionPerturbationOrthogonalizeConserveBasis(WaveFunctionPerturbationType*,
                                                       const WaveFunctionPerturbationType*, unsigned count) {
  for (unsigned i = 0; i < count; ++i) NotAvailable("To do");
  return count == 0 ? 0 : 1;
}
