// Occupation-conserving forms of the relativistic atomic Coulomb operator: the direct and exchange
// interaction of every pair of shells (each shell keeps its electrons), and the interaction of
// filled shells A with empty shells B in which the shells of A keep their electrons.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "radial/SlaterIntegral.h"
#include "slater/SlaterTuple.h"

struct OperatorType;

// For i <= j: the direct tuple (i, j, i, j) and the exchange tuple (i, j, j, i), where they
// contribute; (i, i, i, i) enters once.
std::map<myarray, myarray> CreateSlaterTupleTwoFilled(const std::vector<int>& kappas);
// For a of A, b <= b' of B (B at positions nA, nA + 1, ...): the direct tuple (a, b, a, b') and the
// exchange tuple (a, b, b', a), where they contribute.
std::map<myarray, myarray> CreateSlaterTupleOneFilled(const std::vector<int>& kappasA,
                                                      const std::vector<int>& kappasB);

// The integral lists of these maps (values zeroed), *kmax the largest k (0 for none). Null with
// count 0 after a message when memory runs out; free with FreeSlaterIntegrals.
SSlaterIntegral* InitializeIntegralsTwoFilled(const std::vector<int>& kappas, unsigned& count,
                                              unsigned* kmax);
SSlaterIntegral* InitializeIntegralsOneFilled(const std::vector<int>& kappasA,
                                              const std::vector<int>& kappasB, unsigned& count,
                                              unsigned* kmax);

// The same lists evaluated on relativistic tables of 2N values (one per position) on the grid.
// Timed as "Slater Integrals" when GlobalTimeOn has bit 0x100.
SSlaterIntegral* GetSlaterIntegralsTwoFilled(const std::vector<std::vector<double>>& tables,
                                             const std::vector<double>& grid, const std::vector<int>& kappas,
                                             unsigned& count);
SSlaterIntegral* GetSlaterIntegralsOneFilled(const std::vector<std::vector<double>>& tables,
                                             const std::vector<double>& grid, const std::vector<int>& kappasA,
                                             const std::vector<int>& kappasB, unsigned& count);

// op becomes the occupation-conserving operator of the shells; indices holds one array of
// 2|kappa| modes per position. Without a contributing tuple op is an operator on NF modes without
// terms, named "Coulomb Operator". 0, or 1 after the message of the integral code (op then empty).
// Timed as "Create Atomic U Relativistic" when GlobalTimeOn has bit 0x100.
[[nodiscard]] int CreateOperatorAtomicURelativisticOccupationConserving(
    unsigned NF, const std::vector<std::vector<double>>& tables, const std::vector<double>& grid,
    const std::vector<int>& kappas, uint16_t* const* indices, OperatorType* op);
[[nodiscard]] int CreateOperatorAtomicURelativisticOccupationConserving(
    unsigned NF, const std::vector<std::vector<double>>& tables, const std::vector<double>& grid,
    const std::vector<int>& kappasA, const std::vector<int>& kappasB, uint16_t* const* indices,
    OperatorType* op);

// The one-particle operator of the filled/empty form in the mean field of the determinant whose
// first modes hold the filled shells: 2|kappa| occupied modes per non-zero kappa of A, then the
// empty modes of B and the rest, whatever the index lists say. 1 after a message (op then empty)
// when the shells hold more than NF modes or a step fails.
[[nodiscard]] int CreateOperatorAtomicUOccupationConservingMeanField(
    unsigned NF, const std::vector<std::vector<double>>& tables, const std::vector<double>& grid,
    const std::vector<int>& kappasA, const std::vector<int>& kappasB, uint16_t* const* indices,
    OperatorType* op);
