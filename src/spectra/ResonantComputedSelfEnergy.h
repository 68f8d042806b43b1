// Resonant two-step spectra whose intermediate self-energies are computed from decays: every
// intermediate eigenstate phi_k decays through groups of operators into the eigenstates of H1 in
// the block Krylov space of the decaying states plus an electron in a continuum channel, and the
// diagonal second-order self-energies of the groups, summed, take the place of the table of
// ResonantSpectrumCNSED (spectra/ResonantSpectrumCNSED.h).
#pragma once

#include <vector>

#include "core/Complex.h"
#include "greens/TriDiagonalMatrix.h"
#include "groundstate/ConvergenceSettings.h"
#include "operator/Operator.h"
#include "spectra/Spectra.h"
#include "wavefunction/WaveFunction.h"

// The full width of the self-energy denominators: gamma itself when it is not negative; else
// 3 (c_01 - c_00) from the first two channel energies of the first group, or Gamma2 when that
// group has fewer. 0, or 1 after a message naming caller when the automatic width is not
// positive (equal or descending energies, or an unset Gamma2). Without groups nothing is read
// and the width is left as given.
int ResonantDecayWidth(const std::vector<std::vector<double>>& energies, double gamma, double Gamma2,
                       const char* caller, double* out);

// The decay products of one group: the states that the summed operator O makes from the
// decaying states phi (truncated at 1e-14 and joined into one block), the block Lanczos of H
// from them over at most NTri levels (fewer where the Krylov space closes), and the eigenstates
// of H in that block Krylov space with their energies ev (ascending). Prints the eigenvalues
// with their count twice (block chain, dense matrix). 0, or 1 after a message (no states then).
struct ResonantDecayProducts {
  std::vector<WaveFunctionType> states;
  std::vector<double> ev;
  ResonantDecayProducts() = default;
  ResonantDecayProducts(const ResonantDecayProducts&) = delete;
  ResonantDecayProducts& operator=(const ResonantDecayProducts&) = delete;
  ~ResonantDecayProducts();
};
int ResonantGroupDecayProducts(const OperatorType& H, const std::vector<WaveFunctionType>& phi,
                               const OperatorType& O, unsigned NTri, double Epsilon,
                               ResonantDecayProducts* out);

// SE[k][i], k < phi.size(), i <= NE1: the sum over the groups of the diagonal self-energy of
// phi_k at w_i = Emin1 + i (Emax1 - Emin1)/NE1 (the settled incident grid of s) for decays into
// each group's products plus channel a (coefficients[g][a], energies[g][a]), with the full width
// gamma (settled). Prints the progress lines of the driver. 0, or 1 after a message.
int ResonantIntermediateSelfEnergies(const OperatorType& H1, const std::vector<WaveFunctionType>& phi,
                                     const std::vector<std::vector<OperatorType>>& groups,
                                     const std::vector<std::vector<std::vector<double>>>& coefficients,
                                     const std::vector<std::vector<double>>& energies, double gamma,
                                     const ConvergenceSettingsType& s,
                                     std::vector<std::vector<Complex16>>* SE);

// One initial state and one absorption operator, as ResonantSpectrumCNSED with a table, the
// table computed from the decays above: NTri (settings) levels per block chain, gamma < 0 for
// the automatic width. Returns 0 with *chains and *spectra new arrays of (NE1+1) nT2 records
// (free them with FreeResonantChains and FreeResonantSpectra), or 1 after a message with both
// null and nothing left allocated.
int ResonantSpectrumCNSED(OperatorType H1, OperatorType H2, OperatorType T1, const OperatorType* T2,
                          unsigned nT2, WaveFunctionType psi, TriDiagonalMatrixType** chains,
                          SpectraType** spectra, double E0_1, double E0_2, ConvergenceSettingsType* settings,
                          const std::vector<std::vector<OperatorType>>& groups,
                          const std::vector<std::vector<std::vector<double>>>& coefficients,
                          const std::vector<std::vector<double>>& energies, double gamma);
