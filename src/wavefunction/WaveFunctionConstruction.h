// Making wave functions: a single-determinant start state, a random state, deep copies and
// equality, inserting or removing a fermion mode, changing the mode counts, separating the
// bases of an array, splitting by occupations, and the transfer into a dense vector.
#pragma once

#include <cstdint>
#include <vector>

#include "wavefunction/WaveFunction.h"

// Constructors: fn is initialised here (0 on success, 1 after a message). After a failure
// that follows the initialisation fn stays initialised and empty; the caller frees it.
//
// One real determinant made by creating the listed modes in order on the empty state (modes
// from NFermion on are bosons), coefficient 1 whatever the sign. A mode outside the
// NFermion + NBoson modes, an occupied fermion or a boson at 255 is refused.
int CreateWaveFunctionFromString(WaveFunctionType* fn, const uint16_t* modes, unsigned count,
                                 uint32_t NFermion, uint32_t NBoson, uint32_t NBitsKey);
// Up to 50 random determinants of `electrons` fermions on `places` modes (from the shared
// generator), random normalised coefficients; named "WaveFunction", NBitsKey 16.
int CreateRealRandomWaveFunction(WaveFunctionType* fn, unsigned places, unsigned electrons);

// Deep copy with src's kind, modes, NBitsKey and name; the elements come in reverse order.
// 0, or 1 after a message with dest owning nothing.
int WaveFunctionCopy(const WaveFunctionType& src, WaveFunctionType* dest);
// 1 when both have the same modes and |a - b|^2 <= tolerance, else 0.
int QWaveFunctionEqual(const WaveFunctionType& a, const WaveFunctionType& b, double tolerance);

// dest (initialised here, with src's kind, NBitsKey and name) gets NFermion + 1 modes: mode k
// is inserted, empty or occupied by the flag; old modes from k on move up by one. No sign
// is applied. k above NFermion is refused.
int WaveFunctionAddFermion(const WaveFunctionType& src, WaveFunctionType* dest, uint32_t k, int occupied);
// dest gets NFermion - 1 modes: mode k is dropped whatever its occupation, modes above move
// down; determinants that coincide are summed. k must be a fermion mode of src.
int WaveFunctionRemoveFermion(const WaveFunctionType& src, WaveFunctionType* dest, uint32_t k);
// Re-encodes fn in place for new mode counts: modes beyond the new counts are dropped, new
// modes are empty. On failure fn is as before.
int WaveFunctionChangeNFandNB(WaveFunctionType* fn, uint32_t NFnew, uint32_t NBnew);

// Members 1..count-1 of an array on member 0's basis get bases of their own again.
int WaveFunctionArraySeperateBasis(WaveFunctionType* fns, unsigned count);

// parts[0 .. 2^n - 1] (initialised here): part p holds the elements of src whose listed
// fermion mode modes[l] is occupied exactly when bit l of p is set, in src's order. The
// modes must be fermion modes of src and n below 32. On failure no part owns anything.
int WaveFunctionExpand(const WaveFunctionType& src, const uint16_t* modes, unsigned n,
                       WaveFunctionType* parts);
// parts[0 .. N-1]: part i-1 is a real function holding element i's determinant with 1.
int WaveFunctionExpandToDeterminantBasis(const WaveFunctionType& src, WaveFunctionType* parts);

// vector = basis.N zeros; entry c-1 gets psi's real coefficient of basis element c.
// Determinants that basis lacks are dropped; functions of other determinant lengths give zeros.
void WaveFunctionToVector(const WaveFunctionType& psi, std::vector<double>* vector,
                          const WaveFunctionType& basis);
