// Products and linear combinations of lists of wave functions: the tensor product of two
// fermion states and the rotation of a list by the rows of a coefficient matrix.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Complex.h"
#include "core/ModeLimits.h"
#include "wavefunction/WaveFunction.h"

// Most modes of a product state: as many as an operator can address (a product is made to be
// acted on), kMaxOperatorModes of core/ModeLimits.h.
inline constexpr uint32_t kMaxProductModes = kMaxOperatorModes;

// *out (initialised here) = a (x) b on NFa + NFb fermion modes: mode k of a stays k, mode k of b
// becomes NFa + k; complex when either factor is, NBitsKey the larger of the two. Both factors
// must be without bosons. 0, or 1 after a message (bosons, too many modes, no memory) with *out
// owning nothing.
int WaveFunctionTensorProduct(const WaveFunctionType& a, const WaveFunctionType& b, WaveFunctionType* out);

// (*out)[i] = sum_j M[i][j] list[j], normalised and without coefficients of modulus not above
// 2.220446049250313e-16; one output per row, rows split statically over the threads. Missing
// entries of a short row count as 0; a row longer than the list gets the message "error in
// LuaBasisChange, not enough wave-functions in list" and its surplus is not used. A list of mixed kinds is
// combined as complex. 0, or 1 after a message (empty list, members of other NF or NB, no
// memory) with *out empty.
template <class T>
int rotatePsiList(const std::vector<WaveFunctionType>& list, const std::vector<std::vector<T>>& M,
                  std::vector<WaveFunctionType>* out);
