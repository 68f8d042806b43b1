// Perturbation-split wave functions: an expansion in powers of several perturbations held as
// one wave function per distribution of each order over the perturbations, the numbering of
// those distributions, and the member-wise life cycle and algebra of an expansion.
#pragma once

#include <cstdint>

#include "wavefunction/WaveFunction.h"

// Order k holds PerturbationOptions(NPerturbation, k) members; member j stands for the j-th
// list (k_1, ..., k_n) of non-negative integers with sum k in the numbering of
// PerturbationOrderListToIndex. Passed by value when read, by pointer when changed.
struct WaveFunctionPerturbationType {
  uint32_t NPerturbation;
  uint32_t NOrder;           // orders 0 .. NOrder-1
  WaveFunctionType** Order;  // NOrder member arrays (null for an order without members)
};

// ---- Numbering of the members of one order ---------------------------------------------
//
// The lists of n entries with sum k are ordered by their first entry from k down to 0, and
// lists with the same first entry by the same rule on the remaining n-1 entries: for n = 2,
// k = 2 the order is (2, 0), (1, 1), (0, 2).

// binomial(k + n - 1, n - 1), the number of lists of n entries with sum k; 0 when n = 0.
uint32_t PerturbationOptions(uint32_t n, uint32_t k);
// The position of a list of n entries with sum k.
void PerturbationOrderListToIndex(const uint32_t* list, uint32_t* index, uint32_t n, uint32_t k);
// The list of n entries with sum k at a position (the inverse of the above).
void PerturbationOrderIndexToList(uint32_t index, uint32_t* list, uint32_t n, uint32_t k);
// The member of order k+1 reached by raising entry p of member `index` by one. sign is -1
// when the entries before p sum to an odd number (the fermion sign of passing them), else +1.
void AddPerturbationIndex(uint32_t p, uint32_t index, uint32_t n, uint32_t k, uint32_t* newIndex, int* sign);
// Lowering entry p into order k-1: sign 0 (newIndex untouched) when entry p is 0, else the
// sign as above and the index of the lowered list.
void RemovePerturbationIndex(uint32_t p, uint32_t index, uint32_t n, uint32_t k, uint32_t* newIndex,
                             int* sign);

// A uniform draw in [0, 1) from the shared 15-bit generator (value / 32768), and its seeding.
double SharedUniformRandom();
void SeedSharedUniformRandom(unsigned seed);

// ---- Life cycle --------------------------------------------------------------------------

// With NPerturbation and NOrder set: the member arrays, every member zeroed and owning
// nothing. 0, or 1 after "malloc failed in WaveFunctionPerturbationInit" with nothing held.
int WaveFunctionPerturbationInit(WaveFunctionPerturbationType* psi);
// The same, then every member initialised with these settings. On a failed member the
// members done so far stay; release the record with WaveFunctionPerturbationFree.
int WaveFunctionPerturbationInitAll(WaveFunctionPerturbationType* psi, uint32_t NFermion, uint32_t NBoson,
                                    uint32_t QComplex, uint32_t NBitsKey);
// Every member, the member arrays and the array of orders; leaves NOrder 0 and Order null,
// so a second call does nothing.
void WaveFunctionPerturbationFree(WaveFunctionPerturbationType* psi);
// Only the member arrays and the array of orders (the members' storage belongs elsewhere).
void WaveFunctionPerturbationFreeFramework(WaveFunctionPerturbationType* psi);
// Only the value blocks of every member: for members that share another expansion's bases.
void WaveFunctionPerturbationFreeValues(WaveFunctionPerturbationType* psi);
// 1 when every member holds a single block, else 0.
int QWaveFunctionPerturbationMinimumBloksAlocated(const WaveFunctionPerturbationType& psi);

// Every member of dest takes over the storage of src's member and is made complex (real);
// dest == &src converts in place, otherwise dest gets member arrays of its own and src's
// members must not be freed afterwards.
int MakeComplexWaveFunctionPerturbationFromReal(WaveFunctionPerturbationType* dest,
                                                const WaveFunctionPerturbationType& src);
int MakeRealWaveFunctionPerturbationFromComplex(const WaveFunctionPerturbationType& src,
                                                WaveFunctionPerturbationType* dest);

// ---- Member-wise operations (k the order, j the member) ----------------------------------

// A member that does not exist is refused with a message (1).
int WaveFunctionPerturbationAddElement(WaveFunctionPerturbationType* psi, const unsigned char* det,
                                       uint32_t k, uint32_t j, double re, double im);
int WaveFunctionPerturbationAddElementConserveBasis(WaveFunctionPerturbationType* psi,
                                                    const unsigned char* det, uint32_t k, uint32_t j,
                                                    double re, double im);
// 0 for a member that does not exist.
void WaveFunctionPerturbationPrefactorDet(const WaveFunctionPerturbationType& psi, const unsigned char* det,
                                          uint32_t k, uint32_t j, double* re, double* im);
// Every member times re + i*im.
int WaveFunctionPerturbationMultiply(const WaveFunctionPerturbationType& psi, double re, double im);
// The sum of the members' norms (not the norm of the expansion); also written to *norm.
double WaveFunctionPerturbationCalculateNorm(const WaveFunctionPerturbationType& psi, double* norm);
// Divides every member by sqrt(sum of the members' squared norms), the norm of the
// expansion's dot product, so that <psi|psi> = 1 afterwards; a zero expansion is left alone.
int WaveFunctionPerturbationNormalize(WaveFunctionPerturbationType* psi);
// Sums over the members present in both (same order, same index) of <a|b>.
void WaveFunctionPerturbationDotProductSameBasis(const WaveFunctionPerturbationType& a,
                                                 const WaveFunctionPerturbationType& b, double* re,
                                                 double* im);
void WaveFunctionPerturbationDotProduct(const WaveFunctionPerturbationType& a,
                                        const WaveFunctionPerturbationType& b, double* re, double* im);
// New coefficients for every member, then the expansion normalised.
int WaveFunctionPerturbationRandomize(WaveFunctionPerturbationType* psi);
void WaveFunctionPerturbationTruncateBasis(WaveFunctionPerturbationType* psi, double eps);

// dest gets src's counts and member arrays of its own, each member made from src's with
// WaveFunctionAddFermion / WaveFunctionRemoveFermion. On a failure the members made so far
// stay; release dest with WaveFunctionPerturbationFree.
int WaveFunctionPerturbationAddFermion(const WaveFunctionPerturbationType& src,
                                       WaveFunctionPerturbationType* dest, uint32_t k, int occupied);
int WaveFunctionPerturbationRemoveFermion(const WaveFunctionPerturbationType& src,
                                          WaveFunctionPerturbationType* dest, uint32_t k);

// ---- Not available yet -------------------------------------------------------------------
//
// The sums of whole expansions print "To do" and return 1 with the target unchanged.
int WaveFunctionPerturbationAddSameBasis(WaveFunctionPerturbationType* target,
                                         const WaveFunctionPerturbationType& source);
int WaveFunctionPerturbationAddMultipliedSameBasis(WaveFunctionPerturbationType* target,
                                                   const WaveFunctionPerturbationType& source, double x);
int WaveFunctionPerturbationAddComplexMultipliedSameBasis(WaveFunctionPerturbationType* target,
                                                          const WaveFunctionPerturbationType& source,
                                                          double re, double im);
int WaveFunctionPerturbationAddConserveBasis(WaveFunctionPerturbationType* target,
                                             const WaveFunctionPerturbationType& source);
int WaveFunctionPerturbationAddMultipliedConserveBasis(WaveFunctionPerturbationType* target,
                                                       const WaveFunctionPerturbationType& source, double x);
int WaveFunctionPerturbationAddComplexMultipliedConserveBasis(WaveFunctionPerturbationType* target,
                                                              const WaveFunctionPerturbationType& source,
                                                              double re, double im);
int WaveFunctionPerturbationAddUnionBasis(WaveFunctionPerturbationType* target,
                                          const WaveFunctionPerturbationType& source);
int WaveFunctionPerturbationAddMultipliedUnionBasis(WaveFunctionPerturbationType* target,
                                                    const WaveFunctionPerturbationType& source, double x);
int WaveFunctionPerturbationAddComplexMultipliedUnionBasis(WaveFunctionPerturbationType* target,
                                                           const WaveFunctionPerturbationType& source,
                                                           double re, double im);
// Print "To do" once per list entry and return 1 (0 for an empty list); psi is unchanged.
int WaveFunctionPerturbationOrthogonalize(WaveFunctionPerturbationType* psi,
                                          const WaveFunctionPerturbationType* list, unsigned count);
int WaveFunctionPerturbationOrthogonalizeConserveBasis(WaveFunctionPerturbationType* psi,
                                                       const WaveFunctionPerturbationType* list,
                                                       unsigned count);
