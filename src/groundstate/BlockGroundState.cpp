// The block ground-state search: growth, fixed-basis solve, truncation, variance test.
#include "groundstate/BlockGroundState.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/Failure.h"
#include "core/Verbosity.h"
#include "groundstate/StartingFunctions.h"
#include "kernels/BlockOperatorPsi.h"
#include "wavefunction/BlockWaveFunction.h"
#include "wavefunction/BlockWaveFunctionAlgebra.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionNorms.h"
#include "wavefunction/WaveFunctionPrint.h"

namespace {

constexpr double kDefaultEpsilon = 1.4901161193847657e-10;

// Least c >= 8 with 2^c >= n.
unsigned KeyBitsFor(uint32_t n) {
  unsigned c = 8;
  while (c < 31 && (uint64_t(1) << c) < n) ++c;
  return c;
}

// Hpsi = H psi for the whole block on one new basis: psi's determinants and every determinant
// H reaches from them (only those growth allows, when given). When the last solve's rows show
// that nothing would be added or dropped, they give the product. 0, or 1 when memory ran out
// (Hpsi then owns nothing); the arguments were checked before.
int GrowBlock(const OperatorType& H, const WaveFunctionType* psi, unsigned npsi,
              const DeterminantRestrictionType& growth, FixedBasisRows* rows, WaveFunctionType* Hpsi) {
  const DeterminantRestrictionType& R = growth.count != 0 ? growth : H.Restrictions;
  if (FixedBasisRowsApply(*rows, psi, npsi, R, Hpsi)) {
    VerbosityPrintf(0x2, R.count != 0 ? "Start of BlockOperatorPsiSerialRestricted\n"
                                      : "Start of BlockOperatorPsiSerial\n");
    return 0;
  }
  // Rows that do not answer for this basis only take memory from the growth.
  rows->Clear();
  return growth.count != 0 ? BlockOperatorPsiSerialRestricted(H, psi, Hpsi, npsi, growth)
                           : BlockOperatorPsiSerial(H, psi, Hpsi, npsi);
}

// Doubles Epsilon and truncates the block at it; false (after the message) when the block is
// down to one value block, where truncating cannot make room.
bool MakeRoom(ConvergenceSettingsType* settings, WaveFunctionType* psi, unsigned npsi) {
  if (psi[0].NBlok <= 1) {
    return Failure(false, "Run outof memory need to truncate but NBlok=1\n You're screwed\n");
  }
  const double old = settings->Epsilon;
  settings->Epsilon = old > 0 ? 2 * old : kDefaultEpsilon;
  VerbosityPrintf(0x2, "Out of memory: truncation threshold raised from %22.15E to %22.15E\n", old,
                  settings->Epsilon);
  BlockWaveFunctionTruncateBasis(psi, npsi, settings->Epsilon);
  return true;
}

// What the search knows of its states beyond the states themselves; with the rows it passes from
// the search within the start restrictions to the one that follows it.
struct SearchRecord {
  bool solved = false;  // the states have been through a fixed-basis solve
  double spread = 0;    // the spread of H's levels in the basis of the last solve
};

// Rounding units of a residual, of the spread and of the energy: below them a variance is
// rounding, and the test accepts it whatever Zero asks.
constexpr double kSpreadRoundingUnits = 1024;
constexpr double kEnergyRoundingUnits = 256;
// The fraction of a loop's smallest residual to which a solve in a basis that grew converges.
constexpr double kInexactSolve = 0.1;

// The variance a state of energy E may keep: Zero times the squared spread of H's levels, or the
// rounding of its residual.
double VarianceBound(double zero, double spread, double E) {
  const double rounding = DBL_EPSILON * (kSpreadRoundingUnits * spread + kEnergyRoundingUnits * std::fabs(E));
  return std::fmax(zero * spread * spread, rounding * rounding);
}

// Solves the block in its fixed basis (to the residual `enough` when that is not 0), doubling
// Epsilon and truncating while memory runs short (*truncated is then set), then truncates the
// states at Epsilon and orthonormalises them again. 0, or kGroundStateFailed after its message.
int SolveAndTruncate(const OperatorType& H, WaveFunctionType* psi, unsigned npsi,
                     ConvergenceSettingsType* settings, FixedBasisRows* rows, double enough,
                     SearchRecord* record, bool* truncated) {
  for (;;) {
    FixedBasisSolveInfo info;
    info.enough = enough;
    const int solved = BlockLanczosGroundStateConserveBasis(H, psi, npsi, *settings, rows, &info);
    if (solved == kGroundStateConverged || solved == kGroundStateNotConverged) {
      record->solved = true;
      record->spread = info.spread;
      break;
    }
    if (solved == kGroundStateFailed)
      return Failure(kGroundStateFailed, "BlockLanczosGroundStateConserveBasis failed in BlockGroundState\n");
    std::printf(
        "Run outof memory in BlockLanczosGroundStateConserveBasis, that's not good an no good solution is "
        "implemented\n");
    std::fflush(stdout);
    if (!MakeRoom(settings, psi, npsi)) return kGroundStateFailed;
    *truncated = true;
  }
  BlockWaveFunctionTruncateBasis(psi, npsi, settings->Epsilon);
  // The truncation leaves the states a little off orthonormal; the next test and the caller take
  // them as orthonormal.
  BlockWaveFunctionOrthonormalizeSameBasis(psi, npsi);
  return 0;
}

// The search; rows carries H in the basis of the last solve from one search to the next (the
// search within the start restrictions to the one that follows it), record what the search knows
// of the states.
int Search(const OperatorType& H, unsigned npsi, ConvergenceSettingsType* settings,
           const DeterminantRestrictionType& startrestrictions,
           const DeterminantRestrictionType& growthrestrictions, WaveFunctionType* psi, unsigned nbitskey,
           FixedBasisRows* rows, SearchRecord* record) {
  if (npsi == 0 || psi == nullptr)
    return Failure(kGroundStateFailed, "Error in BlockGroundState: at least one state is needed\n");
  if (settings == nullptr) return Failure(kGroundStateFailed, "Error in BlockGroundState: no settings\n");
  std::string why;
  if (ConvergenceSettingsCheck(*settings, &why) != 0) {
    return Failure(kGroundStateFailed, "Error in BlockGroundState: %s\n", why.c_str());
  }
  if (H.l == nullptr)
    return Failure(kGroundStateFailed, "Error in BlockGroundState: the operator holds no tables\n");
  if (growthrestrictions.count != 0 &&
      (growthrestrictions.NFermion != H.NFermion || growthrestrictions.NBoson != H.NBoson)) {
    return Failure(kGroundStateFailed,
                   "Error in BlockGroundState: restrictions and operator have different modes\n");
  }
  VerbosityPrintf(0x10000000, "Start of BlockGroundState\n");

  if (startrestrictions.count != 0 && nbitskey != 0) {
    if (CreateStartingFunctions(H, npsi, startrestrictions, psi, nbitskey, settings) != 0) {
      return Failure(kGroundStateFailed, "CreateStartingFunctions failed in BlockGroundState\n");
    }
    // Converge within the start restrictions first; the search goes on from whatever states
    // that leaves (it keeps psi a valid block on every return).
    Search(H, npsi, settings, startrestrictions, startrestrictions, psi, 0, rows, record);
  }
  if (BlockLanczosCheckArguments(H, psi, npsi, "BlockGroundState") != 0) return kGroundStateFailed;

  VerbosityPrintf(0x20000, "\nStarting function 1 to Npsi=%u in BlockGroundState\n\n", npsi);
  if (GlobalVerbosity & 0x20000) {
    for (unsigned i = 0; i < npsi; ++i) PrintWaveFunctionReadable(psi[i]);
  }
  // At least four key heads per determinant of the block.
  const unsigned h = psi[0].N <= 128 ? 9 : KeyBitsFor(psi[0].N) + 2;
  if (psi[0].NBitsKey != h && BlockWaveFunctionResetKeylist(psi, h, npsi) != 0) {
    return Failure(kGroundStateFailed, "BlockWaveFunctionResetKeylist failed in BlockGroundState\n");
  }

  // A basis that H does not lead out of (a whole sector, say): H written out once in it gives
  // every product of the search there, the growth steps and the solves.
  if (!FixedBasisRowsHold(*rows, psi[0])) FixedBasisRowsBuild(H, psi[0], rows);
  // States that no solve has made yet (random ones, or states given in place) are solved in
  // their own basis first, to the fixed-basis tolerance, and truncated: H applied to a random
  // state reaches every neighbour of every determinant it holds, while the solved state has
  // weight only where the lowest levels do, so the growth that follows stays with them.
  bool memoryFlag = false;
  if (!record->solved && SolveAndTruncate(H, psi, npsi, settings, rows, 0, record, &memoryFlag) != 0)
    return kGroundStateFailed;
  std::vector<double> E(2 * size_t(npsi), 1e99), V(npsi, 0.0);
  VerbosityPrintf(0x2,
                  "Start of BlockGroundState. Converge %u states to an energy variance smaller than %22.15E "
                  "times the squared spread of H\n\n",
                  npsi, settings->Zero);
  const bool noShift = std::strcmp(settings->ShiftScheme, "None") == 0;
  std::vector<WaveFunctionType> Hpsi(npsi);
  for (unsigned loop = 1;; ++loop) {
    while (GrowBlock(H, psi, npsi, growthrestrictions, rows, Hpsi.data()) != 0) {
      if (!MakeRoom(settings, psi, npsi)) return kGroundStateFailed;
    }
    const unsigned k = Hpsi[0].N <= 128 ? 8 : KeyBitsFor(Hpsi[0].N) + 1;
    if (Hpsi[0].NBitsKey != k && BlockWaveFunctionResetKeylist(Hpsi.data(), k, npsi) != 0) {
      BlockWaveFunctionFree(Hpsi.data(), npsi);
      return Failure(kGroundStateFailed, "BlockWaveFunctionResetKeylist failed in BlockGroundState\n");
    }
    VerbosityPrintf(
        0x100, "Number of determinants in basis %u (and basis of H psi %u) with size of lookuptable %zu\n",
        psi[0].N, Hpsi[0].N, WaveFunctionKeyListSize(Hpsi[0]));
    VerbosityPrintf(0x100, "State # |   Energy               |  Variance of Energy    |  Energy change\n");
    double Emax = -1e99, Vmax = -1e99;
    // A state is accepted only once a solve has made it: a state given in place may mix levels
    // and still have a small variance.
    bool converged = record->solved;
    for (unsigned l = 0; l < npsi; ++l) {
      E[npsi + l] = E[l];
      double re, im;
      WaveFunctionDotProductSameBasis(psi[l], psi[l], &re, &im);
      const double norm2 = re > 0 ? re : 1;
      WaveFunctionDotProduct(psi[l], Hpsi[l], &re, &im);
      E[l] = re / norm2;
      // The variance from the residual H psi - E psi itself, not from <H^2> - <H>^2, which loses
      // the digits of the energy zero.
      WaveFunctionAddMultipliedConserveBasis(&Hpsi[l], psi[l], -E[l]);
      WaveFunctionDotProductSameBasis(Hpsi[l], Hpsi[l], &re, &im);
      V[l] = re / norm2;
      VerbosityPrintf(0x100, "%7u | %22.15E | %22.15E | %22.15E\n", l, E[l], V[l], E[l] - E[npsi + l]);
      if (!(V[l] <= VarianceBound(settings->Zero, record->spread, E[l]))) converged = false;
      Emax = std::max(Emax, E[l]);
      Vmax = std::max(Vmax, V[l]);
    }
    VerbosityPrintf(0x100, "\n");
    VerbosityPrintf(0x10000000, "Converged %i\n", converged ? 1 : 0);
    if (converged && !memoryFlag) {
      BlockWaveFunctionFree(Hpsi.data(), npsi);
      return kGroundStateConverged;
    }
    if (loop > kBlockGroundStateMaxLoops) {
      BlockWaveFunctionFree(Hpsi.data(), npsi);
      return Failure(kGroundStateNotConverged,
                     "\n\n\nError in BlockGroundState: Reached maximum number of Loops. The algorithm "
                     "did NOT converge!\n\n\n");
    }
    // The new start is (H + shift) psi with the shift placing every state's energy well below
    // zero, so that the lowest states gain weight.
    double shift = 0;
    if (!noShift) shift = -Emax - 10 * std::sqrt(std::fabs(Vmax) + 2.2250738585072014e-305);
    // Hpsi holds the residuals: (H + shift) psi = residual + (E + shift) psi.
    for (unsigned l = 0; l < npsi; ++l)
      WaveFunctionAddMultipliedConserveBasis(&Hpsi[l], psi[l], E[l] + shift);
    VerbosityPrintf(0x2, "Outer loop %3u, Number of Determinants: %9u %9u last variance %22.15E\n", loop,
                    psi[0].N, Hpsi[0].N, V[npsi - 1]);
    const bool grew = Hpsi[0].N > psi[0].N;
    BlockWaveFunctionFree(psi, npsi);
    for (unsigned l = 0; l < npsi; ++l) psi[l] = Hpsi[l];
    memoryFlag = false;
    // In a basis that grew the next growth shows residuals outside it: within it a tenth of the
    // smallest residual this loop measured is enough.
    const double enough = grew ? kInexactSolve * std::sqrt(*std::min_element(V.begin(), V.end())) : 0;
    if (SolveAndTruncate(H, psi, npsi, settings, rows, enough, record, &memoryFlag) != 0)
      return kGroundStateFailed;
  }
}

}  // namespace

int BlockGroundState(const OperatorType& H, unsigned npsi, ConvergenceSettingsType* settings,
                     const DeterminantRestrictionType& startrestrictions,
                     const DeterminantRestrictionType& growthrestrictions, WaveFunctionType* psi,
                     unsigned nbitskey) {
  FixedBasisRows rows;
  SearchRecord record;
  return Search(H, npsi, settings, startrestrictions, growthrestrictions, psi, nbitskey, &rows, &record);
}
