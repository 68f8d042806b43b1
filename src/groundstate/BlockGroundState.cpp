// The block ground-state search: growth, fixed-basis solve, truncation, variance test.
#include "groundstate/BlockGroundState.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/Failure.h"
#include "core/Owned.h"
#include "core/Verbosity.h"
#include "groundstate/StartingFunctions.h"
#include "kernels/BlockOperatorPsi.h"
#include "kernels/PsiOperatorPsi.h"
#include "wavefunction/BlockWaveFunction.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionConstruction.h"
#include "wavefunction/WaveFunctionNorms.h"
#include "wavefunction/WaveFunctionPrint.h"

namespace {

constexpr double kDoubleMin = 2.2250738585072014e-308;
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

// The search; rows carries H in the basis of the last solve from one search to the next (the
// search within the start restrictions to the one that follows it).
int Search(const OperatorType& H, unsigned npsi, ConvergenceSettingsType* settings,
           const DeterminantRestrictionType& startrestrictions,
           const DeterminantRestrictionType& growthrestrictions, WaveFunctionType* psi, unsigned nbitskey,
           FixedBasisRows* rows) {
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
    Search(H, npsi, settings, startrestrictions, startrestrictions, psi, 0, rows);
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

  // Energy scale of the variance test: a random state's squared energy, then every <H^2>.
  double S = 0;
  {
    Owned<WaveFunctionType, WaveFunctionFree> r;
    if (WaveFunctionCopy(psi[0], r.get()) != 0)
      return Failure(kGroundStateFailed, "WaveFunctionCopy failed in BlockGroundState\n");
    WaveFunctionRandomize(r.get());
    WaveFunctionNormalize(r.get());
    // A basis that H does not lead out of (a whole sector, say): H written out once in it gives
    // every product of the search there, this one, the growth steps and the solves.
    double e = 0;
    if (!FixedBasisRowsExpectation(*rows, *r, &e)) {
      if (!FixedBasisRowsBuild(H, psi[0], rows) || !FixedBasisRowsExpectation(*rows, *r, &e))
        e = PsiHermitianOperatorPsi(H, *r);
    }
    if (!std::isfinite(e))
      return Failure(kGroundStateFailed, "PsiHermitianOperatorPsi failed in BlockGroundState\n");
    S = e * e;
  }
  std::vector<double> E(2 * size_t(npsi), 1e99), H2(2 * size_t(npsi), 0.0);
  VerbosityPrintf(0x2,
                  "Start of BlockGroundState. Converge %u states to an energy with relative variance smaller "
                  "than %22.15E\n\n",
                  npsi, settings->Zero);
  const bool noShift = std::strcmp(settings->ShiftScheme, "None") == 0;
  bool memoryFlag = false;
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
    bool converged = true;
    for (unsigned l = 0; l < npsi; ++l) {
      E[npsi + l] = E[l];
      H2[npsi + l] = H2[l];
      double re, im;
      WaveFunctionDotProduct(psi[l], Hpsi[l], &re, &im);
      E[l] = re;
      WaveFunctionDotProductSameBasis(Hpsi[l], Hpsi[l], &re, &im);
      H2[l] = re;
      S += H2[l];
      VerbosityPrintf(0x100, "%7u | %22.15E | %22.15E | %22.15E\n", l, E[l], H2[l] - E[l] * E[l],
                      E[l] - E[npsi + l]);
    }
    for (unsigned l = 0; l < npsi; ++l) {
      const double variance = H2[l] - E[l] * E[l];
      if (!(variance <= settings->Zero * S / npsi + kDoubleMin)) converged = false;
      Emax = std::max(Emax, E[l]);
      Vmax = std::max(Vmax, variance);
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
    if (!noShift) {
      shift = -Emax - 10 * std::sqrt(std::fabs(Vmax) + 2.2250738585072014e-305);
      for (unsigned l = 0; l < npsi; ++l) WaveFunctionAddMultipliedConserveBasis(&Hpsi[l], psi[l], shift);
    }
    VerbosityPrintf(0x2, "Outer loop %3u, Number of Determinants: %9u %9u last variance %22.15E\n", loop,
                    psi[0].N, Hpsi[0].N, H2[npsi - 1] - E[npsi - 1] * E[npsi - 1]);
    BlockWaveFunctionFree(psi, npsi);
    for (unsigned l = 0; l < npsi; ++l) psi[l] = Hpsi[l];
    memoryFlag = false;
    for (;;) {
      const int solved = BlockLanczosGroundStateConserveBasis(H, psi, npsi, *settings, shift, rows);
      if (solved == kGroundStateConverged || solved == kGroundStateNotConverged) break;
      if (solved == kGroundStateFailed)
        return Failure(kGroundStateFailed,
                       "BlockLanczosGroundStateConserveBasis failed in BlockGroundState\n");
      std::printf(
          "Run outof memory in BlockLanczosGroundStateConserveBasis, that's not good an no good solution is "
          "implemented\n");
      std::fflush(stdout);
      if (!MakeRoom(settings, psi, npsi)) return kGroundStateFailed;
      memoryFlag = true;
    }
    BlockWaveFunctionTruncateBasis(psi, npsi, settings->Epsilon);
  }
}

}  // namespace

int BlockGroundState(const OperatorType& H, unsigned npsi, ConvergenceSettingsType* settings,
                     const DeterminantRestrictionType& startrestrictions,
                     const DeterminantRestrictionType& growthrestrictions, WaveFunctionType* psi,
                     unsigned nbitskey) {
  FixedBasisRows rows;
  return Search(H, npsi, settings, startrestrictions, growthrestrictions, psi, nbitskey, &rows);
}
