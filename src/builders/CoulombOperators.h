// Builders of the Coulomb interaction of electrons in atomic shells, from radial Slater
// integrals given as plain arrays: one shell (F^k), two shells of constant occupation (F^k, G^k),
// four shells of one radial integral R^k, and the one-integral builders that add every shell
// order sharing one integral. Each exists for non-relativistic shells (l, two spin arrays) and
// relativistic shells (kappa, one array over mj).
//
// Conventions shared by every builder:
// - A non-relativistic shell is l and two mode arrays A, B of 2l+1 entries (one per spin
//   direction; entry m+l is the orbital of projection m). A relativistic shell is kappa and one
//   array of 2|kappa| entries, entry mj+j for mj = -j..j, j = |kappa| - 1/2; l = kappa for
//   kappa > 0 and -kappa-1 for kappa < 0. kappa 0 is an empty shell and gives no terms.
// - Integral arrays hold one value per k used, ascending: F[k/2]; G and R from the smallest k
//   of their sum. In the relativistic exchange and four-shell builders only the k that also pass
//   the triangle rule of the j values count, from index 0.
// - The result record is initialised here (InitOperator, without releasing earlier content),
//   named "Coulomb Operator", given NF fermion modes, NWord = ceil(NF/8) and term tables of
//   lengths 2 and 4 with 8 key bits. Terms a+(1) a+(2) a(3) a(4) are stored normal ordered.
// - Nothing checks array lengths or mode ranges; the caller guarantees them (the script
//   constructor does). Modes at or above NF are refused by the term adder with a message.
// - Every builder returns 0 on success and 1 when the record could not be initialised or a
//   term could not be added (a mode at or above NF, no memory); the record is then incomplete,
//   still to be released, and never to be used as the operator.
// - No builder keeps state: several threads may run them at once on different result records.
#pragma once

#include <cstdint>

struct OperatorType;

[[nodiscard]] int CreateOperatorCoulombSingleShell(unsigned NF, unsigned l, const uint16_t* A,
                                                   const uint16_t* B, const double* F, OperatorType* op);
[[nodiscard]] int CreateOperatorCoulombTwoShellsConstantOccupation(unsigned NF, unsigned l1, unsigned l2,
                                                                   const uint16_t* A1, const uint16_t* B1,
                                                                   const uint16_t* A2, const uint16_t* B2,
                                                                   const double* F, const double* G,
                                                                   OperatorType* op);
[[nodiscard]] int CreateOperatorCoulombFourShells(unsigned NF, unsigned l1, unsigned l2, unsigned l3,
                                                  unsigned l4, const uint16_t* A1, const uint16_t* B1,
                                                  const uint16_t* A2, const uint16_t* B2, const uint16_t* A3,
                                                  const uint16_t* B3, const uint16_t* A4, const uint16_t* B4,
                                                  const double* R, OperatorType* op);

[[nodiscard]] int CreateOperatorCoulombSingleRelativisticShell(unsigned NF, int kappa, const uint16_t* M,
                                                               const double* F, OperatorType* op);
[[nodiscard]] int CreateOperatorCoulombTwoRelativisticShellsConstantOccupation(
    unsigned NF, int kappa1, int kappa2, const uint16_t* M1, const uint16_t* M2, const double* F,
    const double* G, OperatorType* op);
[[nodiscard]] int CreateOperatorCoulombFourRelativisticShells(unsigned NF, int kappa1, int kappa2, int kappa3,
                                                              int kappa4, const uint16_t* M1,
                                                              const uint16_t* M2, const uint16_t* M3,
                                                              const uint16_t* M4, const double* R,
                                                              OperatorType* op);
// One relativistic shell with three integral arrays: F1 with the large-component l, F2 with the
// small-component l~ = 2j - l, F3 for the cross sum between the two (k up to 2 min(l, l~)).
[[nodiscard]] int CreateOperatorCoulombSingleRelativisticShellOld(unsigned NF, int kappa, const uint16_t* M,
                                                                  const double* F1, const double* F2,
                                                                  const double* F3, OperatorType* op);

// One radial integral R^k(ab; cd) with its k list in R; ia..id identify the radial functions
// (equal indices: the same function, shell and mode arrays). The order (a, b, c, d) initialises
// the result; every further order sharing the integral is added to it, each distinct order once.
// A negative l builds an empty operator.
[[nodiscard]] int CreateOperatorAtomicUNonRelOneIntegral(
    unsigned NF, int la, int lb, int lc, int ld, const uint16_t* Aa, const uint16_t* Ba, const uint16_t* Ab,
    const uint16_t* Bb, const uint16_t* Ac, const uint16_t* Bc, const uint16_t* Ad, const uint16_t* Bd,
    const double* R, unsigned ia, unsigned ib, unsigned ic, unsigned id, OperatorType* op);
[[nodiscard]] int CreateOperatorAtomicURelativisticOneIntegral(unsigned NF, int ka, int kb, int kc, int kd,
                                                               const uint16_t* Ma, const uint16_t* Mb,
                                                               const uint16_t* Mc, const uint16_t* Md,
                                                               const double* R, unsigned ia, unsigned ib,
                                                               unsigned ic, unsigned id, OperatorType* op);
// For callers that pass only the quadruples with ia <= ib, ia <= ic, ib <= id: stops early
// where ia = ib, because the partner quadruple (a, a, d, c) of the same enumeration adds the rest.
[[nodiscard]] int CreateOperatorAtomicURelativisticOneIntegralBspline(unsigned NF, int ka, int kb, int kc,
                                                                      int kd, const uint16_t* Ma,
                                                                      const uint16_t* Mb, const uint16_t* Mc,
                                                                      const uint16_t* Md, const double* R,
                                                                      unsigned ia, unsigned ib, unsigned ic,
                                                                      unsigned id, OperatorType* op);
// (a, b, c, d), and (b, a, d, c) when ia != ib and ic != id.
[[nodiscard]] int CreateOperatorAtomicURelativisticOneIntegralOccupationConserving(
    unsigned NF, int ka, int kb, int kc, int kd, const uint16_t* Ma, const uint16_t* Mb, const uint16_t* Mc,
    const uint16_t* Md, const double* R, unsigned ia, unsigned ib, unsigned ic, unsigned id,
    OperatorType* op);
// (a, b, c, d) and (b, a, d, c); with ib != ic and ia = id also (a, c, b, d) and (c, a, d, b);
// with ib != id and ia = ic also (a, d, c, b) and (d, a, b, c).
[[nodiscard]] int CreateOperatorAtomicURelativisticOneIntegralOccupationConservingOneShell(
    unsigned NF, int ka, int kb, int kc, int kd, const uint16_t* Ma, const uint16_t* Mb, const uint16_t* Mc,
    const uint16_t* Md, const double* R, unsigned ia, unsigned ib, unsigned ic, unsigned id,
    OperatorType* op);

// 1 when value is among the first n entries of list, else 0.
int InvolvesOrbital(unsigned value, const uint32_t* list, unsigned n);
// The mode of (l, m, sigma): A[l + m] for sigma > 0, else B[l + m].
int lmsigmaToIndex(int l, int m, int sigma, const uint16_t* A, const uint16_t* B);
