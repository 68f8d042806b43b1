// The relativistic Coulomb operator of one radial Slater integral with every distinct order of its
// symmetry class, and the array-form builders of the Coulomb operator from caller-given tuples of
// indices and kappas on raw relativistic tables (2N values each: large, then small component).
#pragma once

#include <cstdint>

struct OperatorType;

// op (initialised here) becomes the four-shell Coulomb terms of R^k(ab; cd), values per k of its
// list, and of each distinct member of its class (a <-> c, b <-> d, the electrons exchanged) once,
// as the positions a, b, c, d tell them apart. 0, or 1 as the builders of builders/CoulombOperators.h.
[[nodiscard]] int CreateOperatorCoulombRelativisticOneIntegral(unsigned NF, int ka, int kb, int kc, int kd,
                                                               const uint16_t* La, const uint16_t* Lb,
                                                               const uint16_t* Lc, const uint16_t* Ld,
                                                               const double* values, unsigned a, unsigned b,
                                                               unsigned c, unsigned d, OperatorType* op);

// The Coulomb operator of the tuples (eight ints each: a, kappa_a, b, kappa_b, c, kappa_c, d,
// kappa_d), each expanded over its class; prints the first value of the first integral ("%E\n").
// lists holds one mode list of 2|kappa| modes per function. No tuple gives an operator on NF modes
// without terms, named "Coulomb Operator"; 1 when the integrals cannot be evaluated or a term
// cannot be built (after their message), op then left without content.
[[nodiscard]] int CreateOperatorFastCoulombRelativistic(unsigned NF, double* const* f, unsigned nf,
                                                        const double* r, unsigned n, int** tuples,
                                                        unsigned nt, uint16_t* const* lists,
                                                        OperatorType* op);
// The same with each tuple's plain four-shell term only; times "GetSlaterIntegrals" and
// "CreateOperatorCoulomb" and prints the timing table.
[[nodiscard]] int CreateOperatorFullCoulombRelativistic(unsigned NF, double* const* f, unsigned nf,
                                                        const double* r, unsigned n, int** tuples,
                                                        unsigned nt, uint16_t* const* lists,
                                                        OperatorType* op);
