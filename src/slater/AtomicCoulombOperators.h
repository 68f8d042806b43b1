// Atomic Coulomb operators as sums over radial Slater integral lists: each integral becomes the
// operator of a four-shell term builder (with the distinct members of its symmetry class), and the
// operators are added up. Relativistic shells carry one mode list of 2|kappa| modes per radial
// function; non-relativistic ones two lists of 2l + 1 modes (the two spin directions) at 2p, 2p + 1.
//
// Every builder initialises op. An empty integral list (no function, a threshold that keeps
// nothing, the continuum tuples of a single bound shell) gives an operator on NF modes without
// terms, named "Coulomb Operator"; a list that cannot be made (bad input, memory) or an integral
// whose operator cannot be built returns 1 after the message of the integral code or the builder,
// op then left without content.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "radial/InterpolatingFunction.h"
#include "radial/SlaterIntegral.h"
#include "radial/TBSpline.h"

struct OperatorType;

// The builder of one integral record into a fresh operator record: 0, or 1 when the operator could
// not be built (the record is then released by the caller).
using IntegralOperatorBuilder = std::function<int(const SSlaterIntegral&, OperatorType*)>;

// op becomes the sum of build(record) over the records at the given positions of the list: the
// first initialises op, every further one is built apart and added with factor 1. 0, or 1 at the
// first record that could not be built or added (after the message of the builder or the adder);
// op is then released, owning nothing.
[[nodiscard]] int SumIntegralOperators(unsigned NF, const SSlaterIntegral* list,
                                       const std::vector<unsigned>& positions, OperatorType* op,
                                       const IntegralOperatorBuilder& build);
// The same over all count records.
[[nodiscard]] int SumIntegralOperators(unsigned NF, const SSlaterIntegral* list, unsigned count,
                                       OperatorType* op, const IntegralOperatorBuilder& build);

// Relativistic tables of 2N values on the grid (the integrals of GetSlaterIntegrals on tables,
// continuum tuples when continuum is set). Timed as "Create Atomic U Relativistic" when GlobalTimeOn
// has bit 0x100.
[[nodiscard]] int CreateOperatorAtomicURelativistic(unsigned NF,
                                                    const std::vector<std::vector<double>>& tables,
                                                    const std::vector<double>& grid,
                                                    const std::vector<int>& kappas, uint16_t* const* indices,
                                                    OperatorType* op, bool continuum);
// Relativistic functions expanded in B-splines, nQ Gauss points per knot interval; timed as above.
[[nodiscard]] int CreateOperatorAtomicURelativistic(unsigned NF, const std::vector<BSpline::TBSpline*>& large,
                                                    const std::vector<BSpline::TBSpline*>& small,
                                                    const std::vector<int>& kappas, uint16_t* const* indices,
                                                    unsigned nQ, OperatorType* op);
// Non-relativistic interpolating functions with kappas -(l + 1).
[[nodiscard]] int CreateOperatorAtomicUNonRel(
    unsigned NF, const std::vector<Interpolation::InterpolatingFunction*>& functions,
    const std::vector<int>& kappas, uint16_t* const* indices, OperatorType* op, bool continuum);
// Raw relativistic tables with a kappa list.
[[nodiscard]] int CreateOperatorFastCoulombRelativistic(unsigned NF, double* const* f, unsigned nf,
                                                        const double* r, unsigned n,
                                                        const std::vector<int>& kappas,
                                                        uint16_t* const* lists, OperatorType* op);
// Raw relativistic tables with caller-given tuples (eight ints each), keeping the integrals whose
// first value is at least threshold in magnitude.
[[nodiscard]] int CreateOperatorSingleCoulombRelativistic(unsigned NF, double* const* f, unsigned nf,
                                                          const double* r, unsigned n, int** tuples,
                                                          unsigned nt, uint16_t* const* lists,
                                                          OperatorType* op, double threshold);
