// The single-determinant start state that an operator's onsite energies suggest.
#pragma once

#include <cstdint>

#include "operator/Operator.h"
#include "wavefunction/WaveFunction.h"

// One real determinant on O's modes, built particle by particle: each step creates the mode
// whose determinant has the smallest <O>*<O^2> (the first on ties), first nFermions fermions,
// then nBosons bosons. O is taken as Hermitian. fn is initialised here (0 on success, 1 after a
// message); after a failure that follows the initialisation fn stays initialised and empty,
// and the caller frees it.
int CreateStartWaveFunctionOnsiteEnergy(const OperatorType& O, WaveFunctionType* fn, unsigned nFermions,
                                        unsigned nBosons, uint32_t NBitsKey);
