// The most modes a many-body record can address: the one place for the limits that every reader
// of a mode count holds it against.
#pragma once

#include <cstdint>

// An operator's ladder codes keep 15 bits for the mode number (the 16th marks a creator), so an
// operator and everything built for one (its restrictions, its index lists) has at most 2^15
// fermion and boson modes together.
inline constexpr uint32_t kMaxOperatorModes = 32768;

// A wave function counts its modes in 16 bits: its fermion and boson modes together stay below
// 2^16. The wave-function limit is larger than the operator limit: a state may hold modes that no
// operator reaches, as a state read from a file or given as text can.
inline constexpr uint32_t kMaxWaveFunctionModes = 65535;
