// Resonant two-step spectra with a given self-energy per intermediate eigenstate.
#include "spectra/ResonantSpectrumCNSED.h"

#include <cstdio>

#include "core/Failure.h"
#include "core/Verbosity.h"
#include "krylov/KrylovResolvent.h"
#include "spectra/ResonantLanczosSteps.h"

// Builds resonant spectra from a table of complex self-energies, one list per intermediate
// eigenstate and one value per incident point. The intermediate stage has to run first, because
// the table is checked against NTri1 and NE1 as that stage leaves them. ResonantSpectrumFromTable
// is the common tail: it checks the table, then hands ResonantLanczosFinish a callback that turns
// each column of the table into propagators.
std::string ResonantSelfEnergyTableProblem(const std::vector<std::vector<Complex16>>& Uk, uint32_t NTri1,
                                           uint32_t NE1) {
  char text[256];
  if (Uk.size() < NTri1) {
    std::snprintf(text, sizeof text,
                  "the self-energy table holds %zu lists but NTri1 = %u are needed, one per intermediate "
                  "eigenstate",
                  Uk.size(), NTri1);
    return text;
  }
  const size_t points = size_t(NE1) + 1;
  for (uint32_t k = 0; k < NTri1; ++k) {
    if (Uk[k].size() < points) {
      std::snprintf(text, sizeof text,
                    "list %u of the self-energy table holds %zu values but NE1 + 1 = %zu are needed, one per "
                    "incident energy",
                    k + 1, Uk[k].size(), points);
      return text;
    }
  }
  return std::string();
}

int ResonantSpectrumCNSED(OperatorType H1, OperatorType H2, OperatorType T1, const OperatorType* T2,
                          unsigned nT2, WaveFunctionType psi, TriDiagonalMatrixType** chains,
                          SpectraType** spectra, double E0_1, double E0_2, ConvergenceSettingsType* settings,
                          const std::vector<std::vector<Complex16>>& Uk) {
  static const char kName[] = "ResonantSpectrumCNSED";
  VerbosityPrintf(0x1, "Start of ResonantSpectra using Lanczos\n");
  if (ResonantCheckArguments(kName, chains, spectra, T2, nT2, settings) != 0) return 1;
  ResonantIntermediate stage;
  if (ResonantIntermediateBuild(H1, H2, T1, psi, E0_1, E0_2, settings, &stage) != 0) return 1;
  return ResonantSpectrumFromTable(&stage, H2, T2, nT2, psi, settings, Uk, kName, chains, spectra);
}

// Also serves callers that have built the stage themselves; caller is just the name put into the
// message about a table that does not fit. The stage is modified, since its propagator array
// serves as scratch space.
int ResonantSpectrumFromTable(ResonantIntermediate* stage, const OperatorType& H2, const OperatorType* T2,
                              unsigned nT2, const WaveFunctionType& psi, ConvergenceSettingsType* settings,
                              const std::vector<std::vector<Complex16>>& Uk, const char* caller,
                              TriDiagonalMatrixType** chains, SpectraType** spectra) {
  const std::string problem = ResonantSelfEnergyTableProblem(Uk, settings->NTri1, settings->NE1);
  if (!problem.empty()) return FailureIn(1, caller, "%s", problem.c_str());
  KrylovResolvent& G1 = stage->G1;
  const double x0 = stage->E0_1;
  // c_k = 1/(x_k - i y_k) with x_k = w + E0_1 - e_k - Re Sigma_k and y_k = Im Sigma_k.
  const ResonantStateMaker withSelfEnergy = [&](size_t i, double w, WaveFunctionType* v) {
    for (uint32_t k = 0; k < G1.levels; ++k) {
      const double x = w + x0 - G1.e[k] - Uk[k][i].re;
      const double y = Uk[k][i].im;
      // Multiplying by the conjugate gives 1/(x - iy) = (x + iy)/(x^2 + y^2): x = 3 and y = -4
      // give 0.12 - 0.16i. A negative Im Sigma therefore broadens the level, and Im Sigma =
      // -Gamma1/2 would reproduce a Lorentzian of full width Gamma1.
      const double den = x * x + y * y;
      // Overwritten for each incident point, so the propagators must be applied before the next
      // call.
      G1.p[k] = Complex16{x / den, y / den};
    }
    return KrylovResolventApplyPropagators(&G1, G1.p.data(), psi, v, kResonantFamily);
  };
  return ResonantLanczosFinish(H2, T2, nT2, stage->E0_2, settings, withSelfEnergy, chains, spectra);
}
