// Argument checks shared by the operator kernels.
#include "kernels/KernelArguments.h"

#include <cstdio>

#include "core/Failure.h"
#include "wavefunction/Determinant.h"

// Derives kind letters from the QComplex flags and checks a kernel's operator and state against
// them before any array is read. The checks run from the term tables through modes, determinant
// size and state storage to the kinds and each table's coefficients, stopping at the first
// refusal.
char OperatorKindLetter(const OperatorType& O) {
  return O.QComplex == 0 ? 'R' : (O.QComplex == 1 ? 'C' : 'M');
}

char WaveFunctionKindLetter(const WaveFunctionType& psi) {
  return psi.QComplex == 0 ? 'R' : 'C';
}

bool KernelArgumentsAgree(const OperatorType& O, const WaveFunctionType& psi, char opLetter, char stateLetter,
                          const char* caller) {
  if (O.l == nullptr)
    return FailureIn(false, caller, "the operator has no term tables (not initialised or freed)");
  if (O.NFermion != psi.NFermion || O.NBoson != psi.NBoson) {
    return Failure(
        false,
        "Error in %s: the operator acts on %u fermion and %u boson modes, the wave function has %u fermion "
        "and %u boson modes\n",
        caller, O.NFermion, O.NBoson, psi.NFermion, psi.NBoson);
  }
  if (psi.NWord != DeterminantNWord(psi.NFermion, psi.NBoson))
    return FailureIn(false, caller, "the determinant size of the wave function does not fit its modes");
  // Element N lies in block N >> kWaveFunctionBlockBits, so NBlok must exceed that number; even an
  // empty state needs one block.
  if (psi.Determinant == nullptr || psi.ValueRe == nullptr || psi.Next == nullptr || psi.KeyList == nullptr ||
      (psi.QComplex != 0 && psi.ValueIm == nullptr) || psi.NBlok <= (psi.N >> kWaveFunctionBlockBits)) {
    return FailureIn(false, caller, "the wave function holds no storage (not initialised or freed)");
  }
  if (OperatorKindLetter(O) != opLetter) {
    return FailureIn(false, caller,
                     "the kind of the operator (real, complex or mixed) does not match this kernel");
  }
  if (WaveFunctionKindLetter(psi) != stateLetter) {
    return FailureIn(false, caller,
                     "the kind of the wave function (real or complex) does not match this kernel");
  }
  for (uint32_t L = 0; L <= O.MaxLength; ++L) {
    const OperatorFixedLengthType& T = O.l[L];
    if (T.N == 0) continue;
    // In a mixed operator the table's own flag decides between V and VRe. Tables without terms
    // were skipped above, so their arrays may be null, and a table of length 0 has no ladder
    // codes, so its o may be null too.
    const bool complexTable = opLetter == 'C' || (opLetter == 'M' && T.QComplex != 0);
    if ((complexTable ? T.V == nullptr : T.VRe == nullptr) || (L > 0 && T.o == nullptr) ||
        (opLetter == 'C' && T.QComplex == 0) || (opLetter == 'R' && T.QComplex != 0)) {
      return FailureIn(false, caller, "a term table of the operator lacks the coefficients of its kind");
    }
  }
  return true;
}
