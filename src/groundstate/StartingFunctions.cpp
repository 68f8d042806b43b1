// Random starting states: all allowed determinants of small systems, drawn ones of large ones.
#include "groundstate/StartingFunctions.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Failure.h"
#include "core/Owned.h"
#include "core/Random.h"
#include "core/Verbosity.h"
#include "kernels/ExtendBasis.h"
#include "kernels/OperatorPsi.h"
#include "wavefunction/BlockWaveFunction.h"
#include "wavefunction/Determinant.h"
#include "wavefunction/GramSchmidt.h"
#include "wavefunction/Ladder.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionNorms.h"
#include "wavefunction/WaveFunctionPrint.h"

namespace {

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
      if (must && cannot) return Failure(1, "Cannot fullfill all restrictions in CreateStartingFunctions\n");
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
      return Failure(1, "WaveFunctionAddElement failed in CreateStartingFunctions\n");
    }
    for (uint32_t i = 0; i < NF; ++i) {
      if (DetFermionOccupied(det.data(), i)) weight[i] += 1.0;
    }
    f = (f * k + double(g) / NF) / (k + 1);
  }
  return 0;
}

// psi[0]: every determinant the restrictions allow (small systems), or H applied to drawn
// determinants and united with them, widened when that gives fewer determinants than states.
// 0, or 1 after a message.
int FirstFunction(const OperatorType& H, unsigned npsi, const DeterminantRestrictionType& restrictions,
                  WaveFunctionType* psi, unsigned nbitskey) {
  Owned<WaveFunctionType, WaveFunctionFree> psi0;
  psi0->QComplex = H.QComplex != 0 ? 1 : 0;
  psi0->NFermion = H.NFermion;
  psi0->NBoson = H.NBoson;
  psi0->NBitsKey = nbitskey;
  if (WaveFunctionInit(psi0.get()) != 0)
    return Failure(1, "WaveFunctionInit failed in CreateStartingFunctions\n");
  if (H.NFermion < 25) {
    if (ExtendBasisCompletenessSmallSystems(restrictions, psi0.get()) != 0)
      return Failure(1, "ExtendBasisCompletenessSmallSystems failed in CreateStartingFunctions\n");
    VerbosityPrintf(0x20000, "All possible states psi0 created in CreateStartingFunctions\n");
    if (GlobalVerbosity & 0x20000) PrintWaveFunctionReadable(*psi0);
    WaveFunctionRandomize(psi0.get());
    psi[0] = psi0.release();
    return 0;
  }
  if (DrawDeterminants(H, npsi, restrictions, psi0.get()) != 0) return 1;
  VerbosityPrintf(0x20000, "Random state psi0 created in CreateStartingFunctions\n");
  if (GlobalVerbosity & 0x20000) PrintWaveFunctionReadable(*psi0);
  WaveFunctionRandomize(psi0.get());
  const int applied = restrictions.count != 0 ? OperatorPsiRestricted(H, *psi0, psi, restrictions)
                                              : OperatorPsi(H, *psi0, psi);
  if (applied != 0) return Failure(1, "OperatorPsiRestricted failed in CreateStartingFunctions\n");
  if (WaveFunctionAddUnionBasis(psi, *psi0) != 0) {
    WaveFunctionFree(psi);
    return Failure(1, "WaveFunctionAddUnionBasis failed in CreateStartingFunctions\n");
  }
  // Too few determinants for the states asked for: add those one hop away inside each
  // restriction group. A failure keeps the basis as it is (the warning says so).
  if (psi[0].N < npsi && restrictions.count != 0) ExtendBasisUsingRestrictions(restrictions, psi);
  return 0;
}

}  // namespace

int CreateStartingFunctions(const OperatorType& H, unsigned npsi,
                            const DeterminantRestrictionType& restrictions, WaveFunctionType* psi,
                            unsigned nbitskey) {
  if (npsi == 0) return 0;
  if (psi == nullptr || H.l == nullptr)
    return Failure(1, "Error in CreateStartingFunctions: no operator or no states\n");
  if (nbitskey > 31) return Failure(1, "Error in CreateStartingFunctions: at most 31 key bits\n");
  if (restrictions.count != 0 && (restrictions.NFermion != H.NFermion || restrictions.NBoson != H.NBoson)) {
    return Failure(1, "Error in CreateStartingFunctions: restrictions and operator have different modes\n");
  }
  if (FirstFunction(H, npsi, restrictions, psi, nbitskey) != 0) return 1;
  if (psi[0].N == 0) {
    WaveFunctionFree(psi);
    return Failure(1, "Error in CreateStartingFunctions: the restrictions allow no determinant\n");
  }
  if (psi[0].N < npsi) {
    VerbosityPrintf(0x2,
                    "Warning: Number of states to find larger than number of determinants in random starting "
                    "vector\n");
  }
  for (unsigned i = 1; i < npsi; ++i) {
    if (WaveFunctionInitCopyBasis(psi + i, psi[0]) != 0) {
      BlockWaveFunctionFree(psi, i);
      return Failure(1, "WaveFunctionInitCopyBasis failed in CreateStartingFunctions\n");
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
