// The checks every operator kernel makes on its arguments before it starts threads: the
// kernels index determinants by the operator's modes and read only the coefficient arrays
// their kind letters name, so a mismatch would read past a determinant or through a null
// array.
#pragma once

#include "operator/Operator.h"
#include "wavefunction/WaveFunction.h"

// Kind letters of an operator (R: QComplex 0, C: 1, M: any other) and of a state (R: 0, C: other).
char OperatorKindLetter(const OperatorType& O);
char WaveFunctionKindLetter(const WaveFunctionType& psi);

// True when O and psi can go to the kernel whose letters are opLetter and stateLetter: the
// operator has its tables, both describe the same fermion and boson modes, psi's determinant
// size fits those modes, the kinds match the letters and the arrays the kernel reads exist.
// Otherwise prints one line "Error in <caller>: <reason>" and returns false.
bool KernelArgumentsAgree(const OperatorType& O, const WaveFunctionType& psi, char opLetter, char stateLetter,
                          const char* caller);
