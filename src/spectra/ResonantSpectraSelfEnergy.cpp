// Resonant two-step spectra with a self-energy matrix between the intermediate eigenstates.
#include "spectra/ResonantSpectraSelfEnergy.h"

#include <cstdio>
#include <vector>

#include "core/CompactMatrix.h"
#include "core/CompactMatrixElementwise.h"
#include "core/Failure.h"
#include "core/Owned.h"
#include "core/Verbosity.h"
#include "greens/BlockEvaluation.h"
#include "greens/BlockTriDiagonal.h"
#include "spectra/CreateSpectrum.h"
#include "spectra/ResonantLanczosSteps.h"
#include "spectra/RotateWaveFunctions.h"

namespace {

// Replaces the scalar width of the intermediate propagator by a matrix that couples the Krylov
// eigenstates of H1. Those eigenstates are first written out as many-body states, and each decay
// operator acting on them gives one block chain; both are made once, because neither depends on
// the incident energy. A callback then evaluates the chains at one incident energy, inverts the
// resulting L by L matrix and applies it to obtain the intermediate state. ResonantLanczosFinish
// receives that callback, so everything it captures by reference must live until that call
// returns.
const char kName[] = "ResonantSpectraSelfEnergy";

// The block chains of the decay operators and the intermediate eigenstates, released on exit.
struct Work {
  std::vector<BlockTriDiagonalMatrixType> B;
  std::vector<WaveFunctionType> phi;
  // Runs on every return, so both lists must hold either finished or zero-initialised entries at
  // all times.
  ~Work() {
    for (BlockTriDiagonalMatrixType& b : B) FreeBlockTridiagonalMatrix(&b);
    for (WaveFunctionType& w : phi) WaveFunctionFree(&w);
  }
};

}  // namespace

int ResonantSpectraSelfEnergy(OperatorType H1, OperatorType H2, OperatorType T1, const OperatorType* T2,
                              const std::vector<OperatorType*>& decays, unsigned nT2, WaveFunctionType psi,
                              TriDiagonalMatrixType** chains, SpectraType** spectra, double E0_1, double E0_2,
                              ConvergenceSettingsType* settings, const std::vector<double>& energies,
                              unsigned NTriSE) {
  VerbosityPrintf(0x1, "Start of ResonantSpectra using Lanczos\n");
  if (ResonantCheckArguments(kName, chains, spectra, T2, nT2, settings) != 0) return 1;
  if (energies.size() != decays.size())
    return FailureIn(1, kName, "%zu decay operators but %zu channel energies", decays.size(),
                     energies.size());
  for (const OperatorType* V : decays)
    if (V == nullptr) return FailureIn(1, kName, "a decay operator is missing");
  if (!decays.empty() && NTriSE == 0) return FailureIn(1, kName, "NTriSE must be at least 1");
  ResonantIntermediate stage;
  if (ResonantIntermediateBuild(H1, H2, T1, psi, E0_1, E0_2, settings, &stage) != 0) return 1;
  KrylovResolvent& G1 = stage.G1;
  const unsigned L = G1.levels;
  std::printf("NumberOf stuff : %d\nEV[0] = %f\n", static_cast<int>(settings->NTri1), G1.e[0]);
  std::fflush(stdout);
  Work work;
  // Row k of G1.U holds the weights of eigenstate k over the Krylov basis, so phi[k] belongs to
  // G1.e[k]. The diagonal terms below depend on this shared order.
  if (RotateWaveFunctions(G1.basis.data(), L, G1.U, work.phi) != 0)
    return Failure(1, "RotateWaveFunctions failed in %s\n", kName);
  // Zeroed entries come first, so that the destructor of Work finds a defined value in the slots
  // that a failing loop never reached.
  work.B.assign(decays.size(), BlockTriDiagonalMatrixType{});
  for (size_t m = 0; m < decays.size(); ++m) {
    if (CreateSpectrum(H1, *decays[m], work.phi.data(), L, settings->Epsilon, work.B[m], NTriSE) != 0)
      return Failure(1, "CreateSpectrum failed in %s\n", kName);
  }
  const double Gamma1 = settings->Gamma1, x0 = stage.E0_1;
  std::vector<Complex16> P(size_t(L) * L);
  // P = (w' - diag(e) - Sigma(w') + i Gamma1/2)^-1 at w' = w + E0_1.
  const ResonantStateMaker coupled = [&](size_t, double w, WaveFunctionType* v) {
    const double x = w + x0;
    // A fresh matrix is needed per call, since the inversion overwrites it. The subtraction below
    // accumulates into it and relies on it starting at zero.
    Owned<CompactMatrixType, FreeCompactMatrix> M;
    M.get()->Ni = M.get()->Nj = L;
    M.get()->IsComplex = 1;
    if (InitCompactMatrix(M.get()) != 0) return Failure(1, "InitCompactMatrix failed in %s\n", kName);
    double* data = static_cast<double*>(M.get()->Data);
    // Without decay operators this loop does nothing, M stays diagonal and the result is the
    // ordinary propagator 1/(x - e_k + i Gamma1/2).
    for (size_t m = 0; m < work.B.size(); ++m) {
      Owned<CompactMatrixType, FreeCompactMatrix> G;
      if (EvaluateBlockTriDiagonalMatrix(&work.B[m], G.get(), x - energies[m], Gamma1) != 0)
        return Failure(1, "EvaluateBlockTriDiagonalMatrix failed in %s\n", kName);
      const double* g = static_cast<const double*>(G.get()->Data);
      for (size_t e = 0; e < 2 * size_t(L) * L; ++e) data[e] -= g[e];
    }
    for (unsigned k = 0; k < L; ++k) {
      // Each entry takes two doubles, real part first: with L = 3 and k = 1 the diagonal element
      // is number 4, so its parts lie at data[8] and data[9].
      data[2 * (size_t(k) * L + k)] += x - G1.e[k];
      data[2 * (size_t(k) * L + k) + 1] += Gamma1 / 2;
    }
    if (CompactMatrixInverse(M.get()) != 0.0) return Failure(1, "CompactMatrixInverse failed in %s\n", kName);
    for (size_t e = 0; e < P.size(); ++e) P[e] = Complex16{data[2 * e], data[2 * e + 1]};
    return KrylovResolventApplyMatrix(&G1, P.data(), psi, v, kResonantFamily);
  };
  return ResonantLanczosFinish(H2, T2, nT2, stage.E0_2, settings, coupled, chains, spectra);
}
