// Resonant two-step spectra with intermediate self-energies computed from groups of decays.
#include "spectra/ResonantComputedSelfEnergy.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/CompactMatrix.h"
#include "core/CompactMatrixEigen.h"
#include "core/Failure.h"
#include "core/Owned.h"
#include "core/Verbosity.h"
#include "greens/BlockDenseForms.h"
#include "greens/BlockEigen.h"
#include "greens/BlockTriDiagonal.h"
#include "krylov/LanczosBlockTriDiagonalize.h"
#include "operator/OperatorAlgebra.h"
#include "spectra/CorrelatedSelfEnergy.h"
#include "spectra/CreateSpectrum.h"
#include "spectra/ResonantLanczosSteps.h"
#include "spectra/ResonantSpectrumCNSED.h"
#include "spectra/RotateWaveFunctions.h"
#include "wavefunction/BlockWaveFunction.h"

namespace {

// Replaces a given table of intermediate self-energies by one computed from groups of decay
// operators, then hands it to the spectrum calculation that works from such a table.
// ResonantSpectrumCNSED builds the intermediate stage, rotates its Krylov basis into eigenstates
// phi and settles one width for all groups. For each group, ResonantIntermediateSelfEnergies sums
// the operators, obtains the decay products and their energies from a block Krylov run of H1, and
// adds the group's contribution to SE. SE is indexed by eigenstate, then by incident grid point,
// and must be complete before ResonantSpectrumFromTable reads it.
const char kName[] = "ResonantSpectrumCNSED";
// The decaying states are cut here before their block is built.
constexpr double kDecayTruncation = 1e-14;

void PrintEigenvalues(const std::vector<double>& ev) {
  for (double e : ev) std::printf("%E\t", e);
  std::printf("\n#Eauger = %u\n", static_cast<unsigned>(ev.size()));
}

// What one block Krylov run holds while the decay products are made.
struct BlockRun {
  BlockTriDiagonalMatrixType chain;
  std::vector<WaveFunctionType> block;
  std::vector<WaveFunctionType*> basis;
  std::vector<unsigned> sizes;
  // Runs on every return from ResonantGroupDecayProducts, so its error paths need no cleanup of
  // their own. The basis is freed over its full length, with sizes giving the states in each
  // level; neither may be shortened to the kept levels beforehand.
  ~BlockRun() {
    if (!basis.empty()) FreeLanczosBlockKrylovBasis(basis.data(), sizes.data(), unsigned(basis.size()));
    if (!block.empty()) BlockWaveFunctionFree(block.data(), unsigned(block.size()));
    FreeBlockTridiagonalMatrix(&chain);
  }
};

}  // namespace

ResonantDecayProducts::~ResonantDecayProducts() {
  for (WaveFunctionType& w : states) WaveFunctionFree(&w);
}

// A gamma of zero or more is taken as given, a negative one asks for an automatic width. Only the
// first group is consulted: channel energies 1.0 and 1.2 give 3 * 0.2 = 0.6, while fewer than two
// energies fall back to Gamma2.
int ResonantDecayWidth(const std::vector<std::vector<double>>& energies, double gamma, double Gamma2,
                       const char* caller, double* out) {
  *out = gamma;
  // Without any group no self-energy is computed, so even a negative gamma passes through
  // unchanged.
  if (gamma >= 0 || energies.empty()) return 0;
  *out = energies[0].size() >= 2 ? 3 * (energies[0][1] - energies[0][0]) : Gamma2;
  // The negated comparison also catches NaN. Equal first energies give 0 and descending ones a
  // negative width, so both are refused here.
  if (!(*out > 0) || !std::isfinite(*out))
    return Failure(
        1, "The automatic width of the self-energy (%.15g, from %s) is not positive: give gamma in %s\n",
        *out, energies[0].size() >= 2 ? "the first two channel energies of the first group" : "Gamma2",
        caller);
  return 0;
}

// Applies O to all phi at once, spans a block Krylov space of H from the images and diagonalises H
// in it. The resulting eigenstates and eigenvalues stand in for the states reached by the decay.
// No phi, NTri = 0 or no usable level returns 0 with out empty.
int ResonantGroupDecayProducts(const OperatorType& H, const std::vector<WaveFunctionType>& phi,
                               const OperatorType& O, unsigned NTri, double Epsilon,
                               ResonantDecayProducts* out) {
  // Allows out to be reused; clearing the list after the frees keeps the destructor from freeing
  // the same states again.
  for (WaveFunctionType& w : out->states) WaveFunctionFree(&w);
  out->states.clear();
  out->ev.clear();
  const unsigned n = static_cast<unsigned>(phi.size());
  if (n == 0 || NTri == 0) return 0;
  BlockRun run;
  if (OperatorImagesAsBlock(O, phi.data(), n, kDecayTruncation, kName, &run.block) != 0) return 1;
  // One complex starting state is enough to need a complex chain, even when H is real. The flag
  // has to be settled before the chain is initialised.
  bool complex = H.QComplex != 0;
  for (const WaveFunctionType& b : run.block) complex = complex || b.QComplex != 0;
  // One level more than kept: the last one is dropped. The chain and the blocks grow with the
  // levels the Krylov space gives.
  const unsigned limit = NTri < UINT32_MAX ? NTri + 1 : NTri;
  // Only the starting capacity: NTri = 10 gives limit 11 and N = 11, whereas NTri = 100 gives
  // limit 101 but starts at 32.
  run.chain.N = limit < 32 ? limit : 32;
  run.chain.BlockSize = n;
  run.chain.QComplex = complex ? 1 : 0;
  if (InitBlockTridiagonalMatrix(&run.chain) != 0)
    return Failure(1, "InitBlockTridiagonalMatrix failed in %s\n", kName);
  run.chain.mu = 0;
  if (LanczosBlockTriDiagonalizeKrylovGrowing(H, run.block.data(), nullptr, Epsilon, &run.chain, limit,
                                              &run.basis, &run.sizes) != 0)
    return Failure(1, "LanczosBlockTriDiagonalizeKrylov failed in %s\n", kName);
  // A run that closed early leaves null entries after its empty level.
  unsigned levels = 0;
  // With NTri = 3 and level sizes 2, 2, 1, 1 this stops at 3 and leaves out the fourth level; with
  // sizes 2, 1, 0 it stops at 2.
  while (levels < NTri && levels < run.basis.size() && run.basis[levels] != nullptr && run.sizes[levels] > 0)
    ++levels;
  if (levels == 0) return 0;
  // The dense matrix, its eigenvectors and the rotation must use the sizes the run returned.
  run.chain.N = levels;
  // BlockSizes is shifted by one against run.sizes: level 0 goes to entry 1.
  for (unsigned f = 0; f < levels; ++f) run.chain.BlockSizes[f + 1] = run.sizes[f];
  Owned<CompactMatrixType, FreeCompactMatrix> D, V, Vchain;
  if (BlockTriDiagonalMatrixToCompactMatrixWithDeflation(&run.chain, D.get()) != 0)
    return Failure(1, "BlockTriDiagonalMatrixToCompactMatrixWithDeflation failed in %s\n", kName);
  std::vector<double> ev(D.get()->Ni, 0.0);
  if (BlockTriDiagonalMatrixEigenSystemWithDeflation(&run.chain, ev.data(), Vchain.get(),
                                                     run.chain.BlockSizes) != 0)
    return Failure(1, "BlockTriDiagonalMatrixEigenSystem failed in %s\n", kName);
  PrintEigenvalues(ev);
  // Overwrites ev, so the energies returned belong to the same eigenvectors V that rotate the
  // basis below.
  if (CompactMatrixEigensystem(D.get(), V.get(), ev.data()) != 0)
    return Failure(1, "CompactMatrixEigensystem failed in %s\n", kName);
  PrintEigenvalues(ev);
  // A shortened copy, because run.sizes must keep its full length for the destructor.
  const std::vector<unsigned int> sizes(run.sizes.begin(), run.sizes.begin() + levels);
  if (RotateWaveFunctions(run.basis.data(), levels, n, sizes, *V.get(), out->states) != 0)
    return Failure(1, "RotateWaveFunctions failed in %s\n", kName);
  out->ev = ev;
  return 0;
}

// Each group's contribution is added onto a zero table, so empty groups, or no groups at all,
// leave zeros.
int ResonantIntermediateSelfEnergies(const OperatorType& H1, const std::vector<WaveFunctionType>& phi,
                                     const std::vector<std::vector<OperatorType>>& groups,
                                     const std::vector<std::vector<std::vector<double>>>& coefficients,
                                     const std::vector<std::vector<double>>& energies, double gamma,
                                     const ConvergenceSettingsType& s,
                                     std::vector<std::vector<Complex16>>* SE) {
  const size_t points = size_t(s.NE1) + 1;
  SE->assign(phi.size(), std::vector<Complex16>(points, Complex16{0, 0}));
  if (coefficients.size() != groups.size() || energies.size() != groups.size())
    return FailureIn(1, kName,
                     "%zu groups of decay operators, %zu of coefficient rows and %zu of channel energies",
                     groups.size(), coefficients.size(), energies.size());
  // NE1 counts steps, not points: a window from 0 to 2 with NE1 = 4 has dw = 0.5 and five points.
  const double dw = (s.Emax1 - s.Emin1) / s.NE1;
  for (size_t g = 0; g < groups.size(); ++g) {
    if (groups[g].empty()) continue;
    Owned<OperatorType, FreeOperator> O;
    // The sum is built in a copy because the group's separate operators are still needed unchanged
    // for in.O.
    if (OperatorCopy(O.get(), groups[g][0]) != 0) return Failure(1, "OperatorCopy failed in %s\n", kName);
    for (size_t o = 1; o < groups[g].size(); ++o)
      if (OperatorAdd(O.get(), groups[g][o], 1.0, 0.0) != 0)
        return Failure(1, "OperatorAdd failed in %s\n", kName);
    ResonantDecayProducts products;
    if (ResonantGroupDecayProducts(H1, phi, *O.get(), s.NTri, s.Epsilon, &products) != 0) return 1;
    std::printf("wMin = %E\twMax = %E\tdw = %E\t gamma = %E\n", s.Emin1, s.Emax1, dw, gamma);
    CNSEInput in;
    in.I = products.states;
    in.J = phi;
    in.O = groups[g];
    in.Emin = s.Emin1;
    in.Emax = s.Emax1;
    in.dw = dw;
    in.gamma = gamma;
    in.W = coefficients[g];
    in.c = energies[g];
    in.E = products.ev;
    std::vector<std::vector<Complex16>> SEg;
    std::string error;
    unsigned NE = 0;
    if (CNSECheck(in, &NE, &error) != 0)
      return FailureIn(1, kName, "the self-energy of group %zu cannot be computed: %s", g + 1, error.c_str());
    // The number of points is passed explicitly so that the rows match those of SE; the lengths
    // are still checked before adding.
    if (CalcCNSE(in, static_cast<unsigned>(points), &SEg) != 0)
      return Failure(1, "CalcCNSE failed in %s\n", kName);
    for (size_t k = 0; k < phi.size(); ++k) {
      if (k >= SEg.size() || SEg[k].size() != points)
        return Failure(1, "Error adding Vectors: different lengths: %u != %u\n",
                       static_cast<unsigned>(points),
                       k < SEg.size() ? static_cast<unsigned>(SEg[k].size()) : 0u);
      for (size_t i = 0; i < points; ++i) (*SE)[k][i] += SEg[k][i];
    }
  }
  std::fflush(stdout);
  return 0;
}

int ResonantSpectrumCNSED(OperatorType H1, OperatorType H2, OperatorType T1, const OperatorType* T2,
                          unsigned nT2, WaveFunctionType psi, TriDiagonalMatrixType** chains,
                          SpectraType** spectra, double E0_1, double E0_2, ConvergenceSettingsType* settings,
                          const std::vector<std::vector<OperatorType>>& groups,
                          const std::vector<std::vector<std::vector<double>>>& coefficients,
                          const std::vector<std::vector<double>>& energies, double gamma) {
  VerbosityPrintf(0x1, "Start of ResonantSpectra using Lanczos\n");
  if (ResonantCheckArguments(kName, chains, spectra, T2, nT2, settings) != 0) return 1;
  ResonantIntermediate stage;
  if (ResonantIntermediateBuild(H1, H2, T1, psi, E0_1, E0_2, settings, &stage) != 0) return 1;
  // A reference, not a copy: the grid, NTri and Gamma2 used below are the values settings holds
  // after the build.
  const ConvergenceSettingsType& s = *settings;
  // The intermediate eigenstates over the levels that T1|psi> reaches.
  KrylovResolvent& G1 = stage.G1;
  std::vector<WaveFunctionType> phi;
  struct ReleasePhi {
    std::vector<WaveFunctionType>* phi;
    ~ReleasePhi() {
      for (WaveFunctionType& w : *phi) WaveFunctionFree(&w);
    }
  } releasePhi{&phi};
  if (RotateWaveFunctions(G1.basis.data(), G1.levels, G1.U, phi) != 0)
    return Failure(1, "RotateWaveFunctions failed in %s\n", kName);
  std::printf("energy1 = %E\n", stage.E0_1);
  double width = 0;
  if (ResonantDecayWidth(energies, gamma, s.Gamma2, kName, &width) != 0) return 1;
  std::vector<std::vector<Complex16>> SE;
  if (ResonantIntermediateSelfEnergies(H1, phi, groups, coefficients, energies, width, s, &SE) != 0) return 1;
  // SE has no rows when phi is empty, so the first element may be read only after this test.
  if (!SE.empty()) std::printf("%E\t%E\n", SE[0][0].re, SE[0][0].im);
  std::fflush(stdout);
  // Eigenstates the start does not reach carry no weight; their lists are never read.
  SE.resize(std::max<size_t>(SE.size(), s.NTri1), std::vector<Complex16>(size_t(s.NE1) + 1, Complex16{0, 0}));
  return ResonantSpectrumFromTable(&stage, H2, T2, nT2, psi, settings, SE, kName, chains, spectra);
}
