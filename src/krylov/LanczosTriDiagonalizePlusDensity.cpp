// The Lanczos chain with the mode occupations of every Lanczos vector, as a per-level step of
// the one Lanczos recursion.
#include "krylov/LanczosTriDiagonalizePlusDensity.h"

#include "core/Failure.h"
#include "kernels/KernelArguments.h"
#include "krylov/LanczosTriDiagonalize.h"
#include "wavefunction/WaveFunctionDensity.h"

namespace {

// The plain kind's operations under this family's name.
LanczosKind DensityKind(char operatorLetter, char stateLetter) {
  LanczosKind kind = LanczosKindOf(false, operatorLetter, stateLetter);
  // The state letter decides first, so R for the state gives RR whatever the operator letter is;
  // with a complex state the operator letter chooses, and anything but R or C ends at MC. Run
  // passes this name to the density matrix test, so it is the one printed on a refusal.
  kind.name = stateLetter == 'R'      ? "LanczosTriDiagonalizePlusDensityRR"
              : operatorLetter == 'R' ? "LanczosTriDiagonalizePlusDensityRC"
              : operatorLetter == 'C' ? "LanczosTriDiagonalizePlusDensityCC"
                                      : "LanczosTriDiagonalizePlusDensityMC";
  return kind;
}

// D must hold a row per level and a column per mode of psi; prints one line when it does not.
bool DensityMatrixFits(const char* name, const TriDiagonalMatrixType* M, const MatrixType* D,
                       const WaveFunctionType& psi) {
  const char* reason = nullptr;
  // The storage test comes first because the later ones read the sizes of D. A null M only skips
  // the row test here. With 5 levels, 4 fermionic and 2 bosonic modes, D needs at least 5 rows and
  // 6 columns; a larger D passes.
  if (D == nullptr || D->Re == nullptr) {
    reason = "the density matrix has no storage";
  } else if (M != nullptr && D->Ni < M->N) {
    reason = "the density matrix needs a row for every level of the chain";
  } else if (D->Nj < psi.NFermion + psi.NBoson) {
    reason = "the density matrix needs a column for every mode of the starting state";
  }
  if (reason == nullptr) return true;
  return FailureIn(false, name, "%s", reason);
}

// Called through the step record, which carries D as an untyped context. The density of q goes
// straight into row level of D, so the rows and columns must have been tested before the recursion
// starts.
void FillRow(void* context, unsigned level, const WaveFunctionType& q) {
  CalculateDensity(static_cast<MatrixType*>(context)->Re[level], q);
}

// Common end of all the entry points: tests D, runs the recursion with FillRow as its level step,
// then clears the rows that were not reached. It takes over psi, releasing it itself on a refusal
// and otherwise handing it to the recursion.
int Run(const LanczosKind& kind, const OperatorType& H, WaveFunctionType psi, double Epsilon,
        TriDiagonalMatrixType* M, MatrixType* D, double Gamma) {
  if (!DensityMatrixFits(kind.name, M, D, psi)) {
    WaveFunctionFree(&psi);
    return 2;
  }
  const uint32_t modes = psi.NFermion + psi.NBoson;
  // The recursion gets the address of this local record, which stays alive for the whole call.
  const LanczosLevelStep step{FillRow, D};
  uint32_t levels = 0;
  const int status = LanczosRecursion(kind, H, psi, nullptr, Epsilon, M, Gamma, &step, 0, &levels);
  // Rows of the levels after the end of the chain (all of them after a failure) are zero.
  if (status != 2) {
    // With M->N = 10 and levels = 4, rows 4 to 9 are cleared, in the first modes columns only;
    // wider columns of D keep their contents. Status 2 skips this, so M->N is not read for a
    // refused chain and D stays as it was.
    for (uint32_t i = levels; i < M->N; ++i)
      for (uint32_t k = 0; k < modes; ++k) D->Re[i][k] = 0;
  }
  return status;
}

// For a real state under a complex or mixed operator. The state is turned complex first and then
// follows the ordinary complex path through Run, under the kind name ending in C.
int RunOnView(char op, const char* message, const OperatorType& H, WaveFunctionType psi, double Epsilon,
              TriDiagonalMatrixType* M, MatrixType* D, double Gamma) {
  const LanczosKind kind = DensityKind(op, 'C');
  // The agreement test expects a real state, so it has to come before the conversion. D is tested
  // here too, which spares making the view when the call would be refused anyway.
  if (!DensityMatrixFits(kind.name, M, D, psi) || !KernelArgumentsAgree(H, psi, op, 'R', kind.name)) {
    WaveFunctionFree(&psi);
    return 2;
  }
  // This return comes before Run, so D is not cleared on it.
  if (!LanczosMakeComplexView(&psi, message)) return 1;
  return Run(kind, H, psi, Epsilon, M, D, Gamma);
}

}  // namespace

// Chooses the kind from H and psi at run time. Both tests use the general name, and a refusal
// releases the state before anything is converted.
int LanczosTriDiagonalizePlusDensity(OperatorType H, WaveFunctionType psi, double Epsilon,
                                     TriDiagonalMatrixType* M, MatrixType* D, double Gamma) {
  const char* name = "LanczosTriDiagonalizePlusDensity";
  const char op = OperatorKindLetter(H);
  if (!DensityMatrixFits(name, M, D, psi) ||
      !KernelArgumentsAgree(H, psi, op, WaveFunctionKindLetter(psi), name)) {
    WaveFunctionFree(&psi);
    return 2;
  }
  // Only a real state with a complex or mixed operator is converted; a real pair stays real, and a
  // complex state is used as it is under any operator.
  if (!psi.QComplex && op != 'R' &&
      !LanczosMakeComplexView(&psi, "MakeComplexWaveFunctionFromReal failed in LanczosTriDiagonalize")) {
    return 1;
  }
  // QComplex is read after the possible conversion, so the letter follows the state as it now
  // stands.
  return Run(DensityKind(op, psi.QComplex ? 'C' : 'R'), H, psi, Epsilon, M, D, Gamma);
}

// The kind is fixed by the letters in the name and not derived from H and psi, as in the RC, CC
// and MC forms below.
int LanczosTriDiagonalizePlusDensityRR(OperatorType H, WaveFunctionType psi, double Epsilon,
                                       TriDiagonalMatrixType* M, MatrixType* D, double Gamma) {
  return Run(DensityKind('R', 'R'), H, psi, Epsilon, M, D, Gamma);
}
int LanczosTriDiagonalizePlusDensityRC(OperatorType H, WaveFunctionType psi, double Epsilon,
                                       TriDiagonalMatrixType* M, MatrixType* D, double Gamma) {
  return Run(DensityKind('R', 'C'), H, psi, Epsilon, M, D, Gamma);
}
int LanczosTriDiagonalizePlusDensityCC(OperatorType H, WaveFunctionType psi, double Epsilon,
                                       TriDiagonalMatrixType* M, MatrixType* D, double Gamma) {
  return Run(DensityKind('C', 'C'), H, psi, Epsilon, M, D, Gamma);
}
int LanczosTriDiagonalizePlusDensityMC(OperatorType H, WaveFunctionType psi, double Epsilon,
                                       TriDiagonalMatrixType* M, MatrixType* D, double Gamma) {
  return Run(DensityKind('M', 'C'), H, psi, Epsilon, M, D, Gamma);
}
// Runs under the CC kind once the view exists, so a refusal of D is printed with the CC name.
int LanczosTriDiagonalizePlusDensityCR(OperatorType H, WaveFunctionType psi, double Epsilon,
                                       TriDiagonalMatrixType* M, MatrixType* D, double Gamma) {
  return RunOnView('C',
                   "LanczosTriDiagonalizePlusDensityCR called with a real wave-function and a complex "
                   "Hamiltonian.\nTurned the wave-function complex in step 1.\nBut failed.",
                   H, psi, Epsilon, M, D, Gamma);
}
// As the CR form, but with the mixed operator letter, which leads to the MC kind.
int LanczosTriDiagonalizePlusDensityMR(OperatorType H, WaveFunctionType psi, double Epsilon,
                                       TriDiagonalMatrixType* M, MatrixType* D, double Gamma) {
  return RunOnView('M',
                   "LanczosTriDiagonalizePlusDensityMR called with a real wave-function and a mixed complex "
                   "Hamiltonian.\nTurned the wave-function complex in step 1.\nBut failed.",
                   H, psi, Epsilon, M, D, Gamma);
}
