// Resonant two-step spectra with energy-dependent decay widths of the final eigenstates.
#include "spectra/ResonantSpectrumWithSelfEnergy.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "core/CompactMatrix.h"
#include "core/Failure.h"
#include "core/Owned.h"
#include "greens/GreensEigen.h"
#include "kernels/OperatorPsi.h"
#include "krylov/KrylovResolvent.h"
#include "krylov/LanczosTriDiagonalizeKrylov.h"
#include "spectra/EigenproblemsOnBasis.h"
#include "spectra/ResonantGrid.h"
#include "spectra/ResonantLanczosSteps.h"
#include "spectra/RotateWaveFunctions.h"
#include "spectra/SpectraFromPoles.h"

namespace {

// Gives each eigenstate of the final chains its own energy-dependent decay width. A first pass
// over incident energies and emission operators builds the chains with their Krylov bases and
// reduces each eigenstate to poles, residues and decay data. The final energy grid is settled from
// the finished chains, and a second pass evaluates the self-energies and pole sums on it.
// FinalChainData carries the results between the passes, so that no many-body state has to be kept
// for the second one.
const char kName[] = "ResonantSpectrumWithSelfEnergy";

// The poles and residues of one final chain and, per eigenstate l and group g (index l G + g),
// the eigenvalues and overlaps of the decay products of that eigenstate.
struct FinalChainData {
  std::vector<double> eps, residues;
  std::vector<CompactMatrixType> P;
  std::vector<std::vector<double>> E;
  FinalChainData() = default;
  // The destructor releases the matrices in P, so a copy would lead to the same matrices being
  // released twice.
  FinalChainData(const FinalChainData&) = delete;
  FinalChainData& operator=(const FinalChainData&) = delete;
  ~FinalChainData() {
    for (CompactMatrixType& m : P) FreeCompactMatrix(&m);
  }
};

// A list of states released on every exit.
struct States {
  std::vector<WaveFunctionType> list;
  explicit States(size_t n) : list(n, WaveFunctionType{}) {}
  ~States() {
    for (WaveFunctionType& w : list) WaveFunctionFree(&w);
  }
};

// Refuses groups, coefficient rows and channel energies that do not fit one another.
int CheckGroups(const std::vector<std::vector<OperatorType>>& groups,
                const std::vector<std::vector<std::vector<double>>>& coefficients,
                const std::vector<std::vector<double>>& energies) {
  // The outer sizes are compared first because the loop below indexes all three lists with the
  // same g.
  if (coefficients.size() != groups.size() || energies.size() != groups.size())
    return FailureIn(1, kName,
                     "%zu groups of decay operators, %zu of coefficient rows and %zu of channel energies",
                     groups.size(), coefficients.size(), energies.size());
  for (size_t g = 0; g < groups.size(); ++g) {
    if (coefficients[g].size() != energies[g].size())
      return FailureIn(1, kName, "group %zu has %zu coefficient rows but %zu channel energies", g + 1,
                       coefficients[g].size(), energies[g].size());
    // A row is a channel and its values run over the operators of the group, so the row length
    // must equal the number of operators, not the number of channels.
    for (size_t a = 0; a < coefficients[g].size(); ++a)
      if (coefficients[g][a].size() != groups[g].size())
        return FailureIn(1, kName, "coefficient row %zu of group %zu has %zu values for %zu operators", a + 1,
                         g + 1, coefficients[g][a].size(), groups[g].size());
  }
  return 0;
}

// The final chain of start (taken over) in *chain, its eigen-decomposition over the levels the
// start reaches, the residues and, per eigenstate and group, the energy-independent self-energy
// data of the eigenstate.
int FinalChain(const OperatorType& H2, WaveFunctionType start, const ConvergenceSettingsType& s,
               const std::vector<std::vector<OperatorType>>& groups, TriDiagonalMatrixType* chain,
               FinalChainData* data) {
  // The chain and its basis grow with the Krylov space, up to NTri2 levels.
  chain->N = s.NTri2 < kResonantFirstLevels ? s.NTri2 : kResonantFirstLevels;
  // start still belongs to this function here and has to be freed by hand; from the Lanczos call
  // onwards it is no longer released here.
  if (InitTriDiagonalMatrix(chain) != 0) {
    WaveFunctionFree(&start);
    return Failure(1, "InitTriDiagonalMatrix failed in %s\n", kName);
  }
  States F(0);
  if (LanczosTriDiagonalizeKrylovGrowing(H2, start, nullptr, s.Epsilon, chain, s.NTri2, &F.list) != 0)
    return Failure(1, "LanczosTriDiagonalizeKrylov failed in %s\n", kName);
  // A chain without weight (T2 gave nothing) contributes nothing: no poles are kept.
  if (chain->b[0] == 0) return 0;
  // N is shortened on a copy, so the chain given to the caller keeps its own length while the
  // eigenproblem covers just the L levels connected to the start state.
  TriDiagonalMatrixType reachable = *chain;
  reachable.N = TriDiagonalMatrixReachableLength(*chain);
  const unsigned L = reachable.N;
  data->eps.assign(L, 0.0);
  Owned<CompactMatrixType, FreeCompactMatrix> Y;
  if (L == 0 || TriDiagonalMatrixToEigensystemCompact(&reachable, data->eps.data(), Y.get()) != 0)
    return Failure(1, "Problem with TridiagonalMatrixToEigenSystem in %s\n", kName);
  // b[0] carries the weight of the start state into the residues; the eigenvectors alone describe
  // a normalised start.
  if (CalculateResidues({chain->b[0]}, Y.get(), L, data->residues) != 0)
    return Failure(1, "CalculateResidues failed in %s\n", kName);
  // Without decay groups the poles and residues suffice, so the costly rotation into many-body
  // states is skipped.
  if (groups.empty()) return 0;
  States chi(L);
  if (RotateWaveFunctions(F.list.data(), L, *Y.get(), chi.list.data()) != 0)
    return Failure(1, "RotateWaveFunctions failed in %s\n", kName);
  const size_t G = groups.size();
  // Both lists get their full size before the loop, indexed l G + g: with G = 2, eigenstate 3 and
  // group 1 use slot 7. Zeroed matrices keep the destructor valid after a failure halfway.
  data->P.assign(L * G, CompactMatrixType{});
  data->E.assign(L * G, std::vector<double>{});
  for (unsigned l = 0; l < L; ++l) {
    for (size_t g = 0; g < G; ++g) {
      if (CalculateEnergyIndependentSelfEnergy(H2, chi.list[l], groups[g], data->P[l * G + g],
                                               data->E[l * G + g]) != 0)
        return Failure(1, "CalculateEnergyIndependentSelfEnergy failed in %s\n", kName);
    }
    // Released as soon as its decay data exist, so the number of large states held falls as the
    // loop advances.
    WaveFunctionFree(&chi.list[l]);
  }
  return 0;
}

// The spectrum of one final chain: each eigenstate's self-energy on the points, then the pole sum.
int ChainSpectrum(FinalChainData& data, const std::vector<std::vector<OperatorType>>& groups,
                  const std::vector<std::vector<std::vector<double>>>& coefficients,
                  const std::vector<std::vector<double>>& energies, double width, double E0_2,
                  const ConvergenceSettingsType& s, std::vector<std::vector<mypoint>>* sigma,
                  std::vector<mypoint>* points, SpectraType* sp) {
  const size_t L = data.eps.size(), G = groups.size(), M = size_t(s.NE2) + 1;
  const double dE2 = (s.Emax2 - s.Emin2) / s.NE2;
  // sigma is scratch space shared by successive spectra and L may differ between chains, so it is
  // resized and refilled each time.
  sigma->resize(L);
  for (size_t l = 0; l < L; ++l) {
    std::vector<mypoint>& list = (*sigma)[l];
    list.resize(M);
    // Self-energies are tabulated at absolute energies, hence the added E0_2, and start at zero
    // because the calls below add to the list. With Emin2 = -5, Emax2 = 5 and NE2 = 100 the step
    // is 0.1 and there are 101 points.
    for (size_t m = 0; m < M; ++m) list[m] = mypoint{s.Emin2 + double(m) * dE2 + E0_2, Complex16{0, 0}};
    for (size_t g = 0; g < G; ++g) {
      const size_t lg = l * G + g;
      for (size_t a = 0; a < coefficients[g].size(); ++a) {
        // The channels of a group share the same eigenvalues and overlaps and differ only in
        // energy and coefficients, which is why that data is computed once per eigenstate and
        // group.
        if (CalcSpectrumFromPolesAdd(0, width, energies[g][a], data.E[lg], coefficients[g][a], &data.P[lg],
                                     list) != 0)
          return Failure(1, "CalcSpectrumFromPolesAdd failed in %s\n", kName);
      }
    }
  }
  points->resize(M);
  for (size_t m = 0; m < M; ++m) {
    const double x = s.Emin2 + double(m) * dE2;
    // The stored abscissa x stays relative to the reference while the resolvent is taken at x +
    // E0_2. Index m pairs it with the self-energy at the same point. A chain without poles gives
    // zeros.
    const Complex16 z{x + E0_2, s.Gamma2 / 2};
    (*points)[m] = mypoint{x, L == 0 ? Complex16{0, 0} : Resolvent(z, data.eps, data.residues, *sigma, m)};
  }
  if (ConvertSpectrum(sp, *points) != 0) return Failure(1, "ConvertSpectrum failed in %s\n", kName);
  return 0;
}

}  // namespace

int ResonantSelfEnergyWidth(const std::vector<std::vector<double>>& energies, double width,
                            const char* caller, double* out) {
  *out = width;
  // A width other than 0 is passed on unchanged, and without groups the 0 is kept because no
  // self-energy is evaluated.
  if (width != 0 || energies.empty()) return 0;
  if (energies[0].size() < 2)
    return Failure(1,
                   "The automatic width of the self-energy needs two channel energies in the first group, "
                   "which has %zu: give the width in %s\n",
                   energies[0].size(), caller);
  *out = 6 * std::fabs(energies[0][0] - energies[0][1]);
  // Written as a negated comparison so that a not-a-number width is refused as well as 0 from two
  // equal energies. Energies 1.0 and 1.5 would give 6 x 0.5 = 3.
  if (!(*out > 0) || !std::isfinite(*out))
    return Failure(
        1,
        "The first two channel energies of the first group (%.15g, %.15g) leave no automatic width "
        "of the self-energy: give the width in %s\n",
        energies[0][0], energies[0][1], caller);
  return 0;
}

int ResonantSpectrumWithSelfEnergy(OperatorType H1, OperatorType H2, OperatorType T1, const OperatorType* T2,
                                   const std::vector<std::vector<OperatorType>>& groups,
                                   const std::vector<std::vector<std::vector<double>>>& coefficients,
                                   unsigned nT2, WaveFunctionType psi, TriDiagonalMatrixType** chains,
                                   SpectraType** spectra, double E0_1, double E0_2,
                                   ConvergenceSettingsType* settings,
                                   const std::vector<std::vector<double>>& energies, double width) {
  std::printf("Debug Mode: ResonantSpectrum\n");
  std::fflush(stdout);
  if (ResonantCheckArguments(kName, chains, spectra, T2, nT2, settings) != 0) return 1;
  if (CheckGroups(groups, coefficients, energies) != 0) return 1;
  ConvergenceSettingsType& s = *settings;
  // Tested before any chain is built, with -1 to set this unsupported setting apart from other
  // failures.
  if (s.Restrictions2.count != 0)
    return Failure(-1, "error: Restrictions for ResonantSpectrumWithSelfenergy not yet implementd \n");
  double sigmaWidth = 0;
  if (ResonantSelfEnergyWidth(energies, width, kName, &sigmaWidth) != 0) return 1;

  ResonantIntermediate stage;
  if (ResonantIntermediateBuild(H1, H2, T1, psi, E0_1, E0_2, settings, &stage) != 0) return 1;
  const size_t perStep = size_t(s.NE1) + 1;
  // Owns the chains and spectra until HandOver, so the early returns below need no cleanup of
  // outputs.
  ResonantOutputs out;
  if (out.AllocateChains(perStep * nT2, s) != 0) return 1;
  std::vector<FinalChainData> data(perStep * nT2);
  for (size_t i = 0; i < perStep; ++i) {
    const double w = ResonantIncidentEnergy(s, i);
    WaveFunctionType v{};
    // One intermediate state serves every emission operator at this incident energy; it depends on
    // i but not on t.
    if (KrylovResolventApply(&stage.G1, w + stage.E0_1, s.Gamma1, psi, &v, kResonantFamily) != 0) return 1;
    for (unsigned t = 0; t < nT2; ++t) {
      WaveFunctionType start{};
      if (OperatorPsi(T2[t], v, &start) != 0) {
        WaveFunctionFree(&v);
        return Failure(1, "OperatorPsi(T2) failed in %s\n", kName);
      }
      // The incident index runs fastest in the output although it is the outer loop here: with NE1
      // = 10, t = 2 and i = 3 give 2 x 11 + 3 = 25. The second pass must use the same formula to
      // find its data.
      const size_t n = t * perStep + i;
      if (FinalChain(H2, start, s, groups, &out.chains[n], &data[n]) != 0) {
        WaveFunctionFree(&v);
        return 1;
      }
    }
    WaveFunctionFree(&v);
  }
  // Must stay between the two passes: it needs the finished chains, and the second pass reads the
  // window and NE2 it settles through s, which refers to the same settings.
  if (ResonantSettleFinalGrid(stage.E0_2, settings, &out) != 0) return 1;

  std::vector<std::vector<mypoint>> sigma;
  std::vector<mypoint> points;
  for (size_t i = 0; i < perStep; ++i) {
    for (unsigned t = 0; t < nT2; ++t) {
      const size_t n = t * perStep + i;
      SpectraType& sp = out.spectra[n];
      ResonantSpectrumName(&sp, i, s.NE1, t, nT2);
      if (ResonantAllocateSpectrum(s, i, &sp, kName) != 0) return 1;
      if (ChainSpectrum(data[n], groups, coefficients, energies, sigmaWidth, stage.E0_2, s, &sigma, &points,
                        &sp) != 0)
        return 1;
    }
  }
  // Reached only when every spectrum succeeded, so a caller never receives a partly filled set.
  out.HandOver(chains, spectra);
  return 0;
}
