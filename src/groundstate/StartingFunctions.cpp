// Random starting states: all allowed determinants of small systems, drawn ones of large ones.
#include "groundstate/StartingFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/Random.h"
#include "core/Verbosity.h"
#include "kernels/ExtendBasis.h"
#include "kernels/OperatorPsi.h"
#include "operator/Ladder.h"
#include "wavefunction/Determinant.h"
#include "wavefunction/BlockWaveFunction.h"
#include "wavefunction/GramSchmidt.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionNorms.h"
#include "wavefunction/WaveFunctionPrint.h"

namespace {

int Fail(const char* text) {
  std::printf("%s\n", text);
  std::fflush(stdout);
  return 1;
}

// Draws the determinants of a large system into psi0: each mode in turn is occupied when the
// restrictions demand it, or at random, more readily where earlier draws left it empty and as
// the running mean filling f asks. 0, or 1 after a message.
int DrawDeterminants(const OperatorType& H, unsigned npsi, const DeterminantRestrictionType& restrictions,
                     WaveFunctionType* psi0) {
  const unsigned ndet = std::min(100 * npsi + 300, 5000u);
  const uint32_t NF = H.NFermion;
  std::vector<unsigned char> det(psi0->NWord);
  // Sum of |coefficient| over the drawn determinants occupying each mode: every draw adds 1
  // to one coefficient, so this is the number of draws that occupied the mode.
  std::vector<double> weight(NF, 0.0);
  double f = 0.5;
  for (unsigned k = 0; k < ndet; ++k) {
    std::fill(det.begin(), det.end(), 0);
    unsigned g = 0;
    for (uint32_t i = 0; i < NF; ++i) {
      const int must = QMustOccupy(i, NF, det.data(), restrictions);
      const int cannot = QCanNotOccupy(i, NF, det.data(), restrictions);
      if (must && cannot) return Fail("Cannot fullfill all restrictions in CreateStartingFunctions");
      bool occupy = must != 0;
      if (!must && !cannot) {
        const double r = 2.0 * SharedRand() / SHARED_RAND_MAX;
        occupy = r * r * f * double(k + 1) * double(k + 1) / 200.0 > weight[i];
      }
      if (occupy) {
        OperatorCr(det.data(), static_cast<uint16_t>(i), NF);
        ++g;
      }
    }
    if (WaveFunctionAddElement(psi0, det.data(), 1.0, 0.0) != 0) {
      return Fail("WaveFunctionAddElement failed in CreateStartingFunctions");
    }
    for (uint32_t i = 0; i < NF; ++i) {
      if (DetFermionOccupied(det.data(), i)) weight[i] += 1.0;
    }
    f = (f * k + double(g) / NF) / (k + 1);
  }
  return 0;
}

}  // namespace

int CreateStartingFunctions(const OperatorType& H, unsigned npsi, const DeterminantRestrictionType& restrictions,
                            WaveFunctionType* psi, unsigned nbitskey) {
  if (npsi == 0) return 0;
  if (psi == nullptr || H.l == nullptr) return Fail("Error in CreateStartingFunctions: no operator or no states");
  if (nbitskey > 31) return Fail("Error in CreateStartingFunctions: at most 31 key bits");
  if (restrictions.count != 0 && (restrictions.NFermion != H.NFermion || restrictions.NBoson != H.NBoson)) {
    return Fail("Error in CreateStartingFunctions: restrictions and operator have different modes");
  }
  WaveFunctionType psi0{};
  psi0.QComplex = H.QComplex != 0 ? 1 : 0;
  psi0.NFermion = H.NFermion;
  psi0.NBoson = H.NBoson;
  psi0.NBitsKey = nbitskey;
  if (WaveFunctionInit(&psi0) != 0) return Fail("WaveFunctionInit failed in CreateStartingFunctions");
  if (H.NFermion < 25) {
    if (ExtendBasisCompletenessSmallSystems(restrictions, &psi0) != 0) {
      WaveFunctionFree(&psi0);
      return Fail("ExtendBasisCompletenessSmallSystems failed in CreateStartingFunctions");
    }
    VerbosityPrintf(0x20000, "All possible states psi0 created in CreateStartingFunctions\n");
    if (GlobalVerbosity & 0x20000) PrintWaveFunctionReadable(psi0);
    WaveFunctionRandomize(&psi0);
    psi[0] = psi0;
  } else {
    if (DrawDeterminants(H, npsi, restrictions, &psi0) != 0) {
      WaveFunctionFree(&psi0);
      return 1;
    }
    VerbosityPrintf(0x20000, "Random state psi0 created in CreateStartingFunctions\n");
    if (GlobalVerbosity & 0x20000) PrintWaveFunctionReadable(psi0);
    WaveFunctionRandomize(&psi0);
    const int applied = restrictions.count != 0 ? OperatorPsiRestricted(H, psi0, psi, restrictions)
                                                : OperatorPsi(H, psi0, psi);
    if (applied != 0) {
      WaveFunctionFree(&psi0);
      return Fail("OperatorPsiRestricted failed in CreateStartingFunctions");
    }
    const int added = WaveFunctionAddUnionBasis(psi, psi0);
    WaveFunctionFree(&psi0);
    if (added != 0) {
      WaveFunctionFree(psi);
      return Fail("WaveFunctionAddUnionBasis failed in CreateStartingFunctions");
    }
    // Too few determinants for the states asked for: add those one hop away inside each
    // restriction group. A failure keeps the basis as it is (the warning says so).
    if (psi[0].N < npsi && restrictions.count != 0) ExtendBasisUsingRestrictions(restrictions, psi);
  }
  if (psi[0].N == 0) {
    WaveFunctionFree(psi);
    return Fail("Error in CreateStartingFunctions: the restrictions allow no determinant");
  }
  if (psi[0].N < npsi) {
    VerbosityPrintf(0x2,
                    "Warning: Number of states to find larger than number of determinants in random starting "
                    "vector\n");
  }
  for (unsigned i = 1; i < npsi; ++i) {
    if (WaveFunctionInitCopyBasis(psi + i, psi[0]) != 0) {
      BlockWaveFunctionFree(psi, i);
      return Fail("WaveFunctionInitCopyBasis failed in CreateStartingFunctions");
    }
  }
  for (unsigned i = 0; i < npsi; ++i) {
    WaveFunctionRandomize(psi + i);
    WaveFunctionOrthogonalizeSameBasis(psi + i, psi, i);
    double out;
    const double norm = WaveFunctionCalculateNorm(psi[i], &out);
    WaveFunctionMultiply(psi + i, norm < 2.220446049250313e-13 ? 0.0 : 1.0 / norm, 0.0);
  }
  return 0;
}
