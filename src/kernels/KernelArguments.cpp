// Argument checks shared by the operator kernels.
#include "kernels/KernelArguments.h"

#include <cstdio>

#include "wavefunction/Determinant.h"

namespace {

bool Refuse(const char* caller, const char* reason) {
  std::printf("Error in %s: %s\n", caller, reason);
  std::fflush(stdout);
  return false;
}

}  // namespace

char OperatorKindLetter(const OperatorType& O) {
  return O.QComplex == 0 ? 'R' : (O.QComplex == 1 ? 'C' : 'M');
}

char WaveFunctionKindLetter(const WaveFunctionType& psi) {
  return psi.QComplex == 0 ? 'R' : 'C';
}

bool KernelArgumentsAgree(const OperatorType& O, const WaveFunctionType& psi, char opLetter, char stateLetter,
                          const char* caller) {
  if (O.l == nullptr) return Refuse(caller, "the operator has no term tables (not initialised or freed)");
  if (O.NFermion != psi.NFermion || O.NBoson != psi.NBoson) {
    std::printf(
        "Error in %s: the operator acts on %u fermion and %u boson modes, the wave function has %u fermion "
        "and %u boson modes\n",
        caller, O.NFermion, O.NBoson, psi.NFermion, psi.NBoson);
    std::fflush(stdout);
    return false;
  }
  if (psi.NWord != DeterminantNWord(psi.NFermion, psi.NBoson)) {
    return Refuse(caller, "the determinant size of the wave function does not fit its modes");
  }
  if (psi.Determinant == nullptr || psi.ValueRe == nullptr || psi.Next == nullptr || psi.KeyList == nullptr ||
      (psi.QComplex != 0 && psi.ValueIm == nullptr) || psi.NBlok <= (psi.N >> kWaveFunctionBlockBits)) {
    return Refuse(caller, "the wave function holds no storage (not initialised or freed)");
  }
  if (OperatorKindLetter(O) != opLetter) {
    return Refuse(caller, "the kind of the operator (real, complex or mixed) does not match this kernel");
  }
  if (WaveFunctionKindLetter(psi) != stateLetter) {
    return Refuse(caller, "the kind of the wave function (real or complex) does not match this kernel");
  }
  for (uint32_t L = 0; L <= O.MaxLength; ++L) {
    const OperatorFixedLengthType& T = O.l[L];
    if (T.N == 0) continue;
    const bool complexTable = opLetter == 'C' || (opLetter == 'M' && T.QComplex != 0);
    if ((complexTable ? T.V == nullptr : T.VRe == nullptr) || (L > 0 && T.o == nullptr) ||
        (opLetter == 'C' && T.QComplex == 0) || (opLetter == 'R' && T.QComplex != 0)) {
      return Refuse(caller, "a term table of the operator lacks the coefficients of its kind");
    }
  }
  return true;
}
