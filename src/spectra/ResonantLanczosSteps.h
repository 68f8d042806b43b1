// The steps that the Lanczos drivers of the two-step spectra share: the energy references and
// the intermediate resolvent with its incident window and grid, the final chains of every
// intermediate state, the final window and grid from their poles, and the spectra of the chains.
// The drivers differ only in how an intermediate state is made from the resolvent (a Lorentzian
// width, a self-energy per eigenstate, a self-energy matrix) and in what they do with the final
// states. Every failure prints its message and returns 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "greens/TriDiagonalMatrix.h"
#include "groundstate/ConvergenceSettings.h"
#include "krylov/KrylovResolvent.h"
#include "operator/Operator.h"
#include "spectra/Spectra.h"
#include "wavefunction/WaveFunction.h"

// The name the failure messages of the shared steps give the family of drivers.
inline constexpr const char kResonantFamily[] = "ResonantSpectra";
// Levels a final chain starts with; it grows with its Krylov space up to NTri2.
inline constexpr uint32_t kResonantFirstLevels = 32;

// The intermediate stage of one initial state and one absorption operator.
struct ResonantIntermediate {
  double E0_1 = 0, E0_2 = 0;  // the settled energy references
  KrylovResolvent G1;         // the Krylov resolvent of H1 from T1|psi>
  ~ResonantIntermediate() { KrylovResolventFree(&G1); }
};

// The energy references (kResonantUnset: <psi|H|psi>/<psi|psi>), phi = T1|psi> (restricted by
// Restrictions1), the Krylov resolvent of H1 from phi over NTri1 levels, and the incident window,
// point count and width settled in settings (krylov/ResonantGrid.h). 0, or 1 after a message.
int ResonantIntermediateBuild(const OperatorType& H1, const OperatorType& H2, const OperatorType& T1,
                              const WaveFunctionType& psi, double E0_1, double E0_2,
                              ConvergenceSettingsType* settings, ResonantIntermediate* out);

// The chains and spectra of a call while it runs: released unless handed to the caller.
struct ResonantOutputs {
  TriDiagonalMatrixType* chains = nullptr;
  size_t nChains = 0;
  SpectraType* spectra = nullptr;
  size_t nSpectra = 0;
  ~ResonantOutputs();
  // count zeroed chain records; 0, or 1 after a message: the chains of NTri2 levels and count
  // spectra would not fit in the machine's memory, or "malloc of SpecTri2 failed in
  // ResonantSpectra".
  int AllocateChains(size_t count, const ConvergenceSettingsType& s);
  // Moves both arrays to the caller.
  void HandOver(TriDiagonalMatrixType** chainsOut, SpectraType** spectraOut);
};

// Makes the intermediate state of incident point i (energy w, relative to E0_1); the caller frees v.
using ResonantStateMaker = std::function<int(size_t i, double w, WaveFunctionType* v)>;

// For every incident point i and emission operator t: s = T2[t]|v_i> (restricted by
// Restrictions2) and the Lanczos chain of H2 from s into chain t (NE1+1) + i of out, which this
// allocates with the settled NE1.
int ResonantFinalChains(const OperatorType& H2, const OperatorType* T2, unsigned nT2,
                        const ConvergenceSettingsType& settings, const ResonantStateMaker& make,
                        ResonantOutputs* out);

// Allocates out's spectra, one per chain, gives each the pole range of its chain relative to E0_2
// (EminPole, EmaxPole) and settles the final window, point count and width from those ranges.
int ResonantSettleFinalGrid(double E0_2, ConvergenceSettingsType* settings, ResonantOutputs* out);

// "Spectrum wres i/NE1 T2 t/nT2".
void ResonantSpectrumName(SpectraType* sp, size_t i, uint32_t NE1, unsigned t, unsigned nT2);

// Steps shared after the intermediate stage: the final chains, the final grid and the spectra of
// the chains (TriDiagonalMatrixToSpectrum with shift E0_2), named and given their incident
// energies. On success *chains and *spectra are new arrays of (NE1+1) nT2 records (free them
// with FreeResonantChains and FreeResonantSpectra); else 1 with both null.
int ResonantLanczosFinish(const OperatorType& H2, const OperatorType* T2, unsigned nT2, double E0_2,
                          ConvergenceSettingsType* settings, const ResonantStateMaker& make,
                          TriDiagonalMatrixType** chains, SpectraType** spectra);

// Checks what every Lanczos driver of the family needs of its arguments and clears the outputs.
int ResonantCheckArguments(const char* caller, TriDiagonalMatrixType** chains, SpectraType** spectra,
                           const OperatorType* T2, unsigned nT2, const ConvergenceSettingsType* settings);
