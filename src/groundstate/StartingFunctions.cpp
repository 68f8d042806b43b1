// Random starting states: every allowed determinant when the solve can carry them all, drawn
// ones above that.
#include "groundstate/StartingFunctions.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/Failure.h"
#include "core/MachineMemory.h"
#include "core/Owned.h"
#include "core/Random.h"
#include "core/Verbosity.h"
#include "groundstate/StartSector.h"
#include "kernels/ExtendBasis.h"
#include "kernels/OperatorPsi.h"
#include "wavefunction/BlockWaveFunction.h"
#include "wavefunction/Determinant.h"
#include "wavefunction/GramSchmidt.h"
#include "wavefunction/Ladder.h"
#include "wavefunction/RestrictionCounter.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionNorms.h"
#include "wavefunction/WaveFunctionPrint.h"

namespace {

size_t gCompleteStartBudget = 0;

// Sectors of up to this many determinants start whole whenever that fits: the solve over all of
// them costs about what the growth from a part of them does, and its levels are certain.
constexpr uint64_t kSmallSector = uint64_t(1) << 15;

// Determinants a partial start draws at random, and at most as many of lowest one-body energy.
unsigned DrawnDeterminantCount(unsigned npsi) {
  return npsi >= 47 ? 5000u : 100 * npsi + 300;
}

// Draws the determinants of a large system into psi0: each mode in turn is occupied when the
// restrictions demand it, or at random, more readily where earlier draws left it empty and as
// the running mean filling f asks. The counter, when it could count, says whether a choice is
// forced (no allowed determinant completes the other); without it the groups are asked one at a
// time. 0, or 1 after a message.
int DrawDeterminants(const OperatorType& H, unsigned npsi, const DeterminantRestrictionType& restrictions,
                     const RestrictionCounter* counter, WaveFunctionType* psi0) {
  const unsigned ndet = DrawnDeterminantCount(npsi);
  const uint32_t NF = H.NFermion;
  std::vector<unsigned char> det(psi0->NWord);
  // Sum of |coefficient| over the drawn determinants occupying each mode: every draw adds 1
  // to one coefficient, so this is the number of draws that occupied the mode.
  std::vector<double> weight(NF, 0.0);
  double f = 0.5;
  std::unique_ptr<RestrictionCounter::Path> path;
  if (counter != nullptr) path = std::make_unique<RestrictionCounter::Path>(*counter);
  for (unsigned k = 0; k < ndet; ++k) {
    std::fill(det.begin(), det.end(), 0);
    if (path) path->Restart();
    unsigned g = 0;
    for (uint32_t i = 0; i < NF; ++i) {
      int must, cannot;
      if (path) {
        must = !path->CanEmpty();
        cannot = !path->CanOccupy();
      } else {
        must = QMustOccupy(i, NF, det.data(), restrictions);
        cannot = QCanNotOccupy(i, NF, det.data(), restrictions);
      }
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
      if (path) path->Decide(occupy);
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

// Every determinant the counter allows into psi0, with coefficient 1 (1 + 1i when complex).
// 0, or 1 after a message.
int EnumerateDeterminants(const RestrictionCounter& counter, WaveFunctionType* psi0) {
  std::vector<unsigned char> det(psi0->NWord, 0);
  const bool complex = psi0->QComplex != 0;
  const int failed = counter.Enumerate(det.data(), [&] {
    return complex ? ComplexWaveFunctionAddElement(psi0, det.data(), 1, 1)
                   : RealWaveFunctionAddElement(psi0, det.data(), 1);
  });
  if (failed != 0) return Failure(1, "WaveFunctionAddElement failed in CreateStartingFunctions\n");
  return 0;
}

// Key bits of a complete start of count determinants: nbitskey, raised until a head holds at
// most eight of them on average, so that filling the basis does not walk long chains.
unsigned CompleteStartKeyBits(uint64_t count, unsigned nbitskey) {
  unsigned bits = nbitskey;
  while (bits < 28 && (uint64_t(8) << bits) < count) ++bits;
  return bits;
}

// The warning of a start that holds only part of the sector.
void WarnPartialStart(const RestrictionCounter& counter, uint32_t NF) {
  if (!counter.ok()) {
    VerbosityPrintf(0x2,
                    "Warning: the determinants that the start restrictions allow on %u fermion modes are too "
                    "many to count; the start holds a random part of them, and a state may settle in a "
                    "symmetry block that does not hold the ground state\n",
                    NF);
  } else if (counter.Count() == kRestrictionCountSaturated) {
    VerbosityPrintf(0x2,
                    "Warning: the start restrictions allow more than %.3g determinants, too many for a solve "
                    "in the whole sector; the start holds a random part of them, and a state may settle in a "
                    "symmetry block that does not hold the ground state\n",
                    static_cast<double>(kRestrictionCountSaturated));
  } else {
    VerbosityPrintf(0x2,
                    "Warning: the start restrictions allow %llu determinants, too many for a solve in the "
                    "whole sector within memory; the start holds a random part of them, and a state may "
                    "settle in a symmetry block that does not hold the ground state\n",
                    static_cast<unsigned long long>(counter.Count()));
  }
}

// psi[0]: every determinant the restrictions allow when the solve can carry them all, unless the
// sector is large and a part of it cannot miss the lowest levels; otherwise H applied to drawn
// determinants and to those of lowest one-body energy, united with them, widened when that gives
// fewer determinants than states. 0, or 1 after a message.
int FirstFunction(const OperatorType& H, unsigned npsi, const DeterminantRestrictionType& restrictions,
                  WaveFunctionType* psi, unsigned nbitskey, const ConvergenceSettingsType& settings,
                  const StartPlan& plan) {
  const RestrictionCounter counter(restrictions, H.NFermion, H.NBoson);
  if (counter.ok() && counter.Count() == 0)
    return Failure(1, "Error in CreateStartingFunctions: the restrictions allow no determinant\n");
  const bool complex = H.QComplex != 0;
  const bool fits = counter.ok() && CompleteStartFits(static_cast<double>(counter.Count()), npsi, settings,
                                                      complex, DeterminantNWord(H.NFermion, H.NBoson));
  // A small sector starts whole whenever it fits. A larger one starts from a part where H's
  // terms show that its lowest levels lie in one block, which a part there cannot miss; whole
  // otherwise, when that fits.
  SectorSurvey survey;
  bool complete = fits && counter.Count() <= kSmallSector;
  if (!complete && counter.ok()) {
    survey = SurveySector(H, counter, npsi);
    complete = fits && !(survey.oneBlock && plan.partialAllowed);
  }
  Owned<WaveFunctionType, WaveFunctionFree> psi0;
  psi0->QComplex = complex ? 1 : 0;
  psi0->NFermion = H.NFermion;
  psi0->NBoson = H.NBoson;
  psi0->NBitsKey = complete ? CompleteStartKeyBits(counter.Count(), nbitskey) : nbitskey;
  if (WaveFunctionInit(psi0.get()) != 0)
    return Failure(1, "WaveFunctionInit failed in CreateStartingFunctions\n");
  if (complete) {
    if (EnumerateDeterminants(counter, psi0.get()) != 0) return 1;
    VerbosityPrintf(0x20000, "All possible states psi0 created in CreateStartingFunctions\n");
    if (GlobalVerbosity & 0x20000) PrintWaveFunctionReadable(*psi0);
    WaveFunctionRandomize(psi0.get());
    psi[0] = psi0.release();
    return 0;
  }
  if (survey.oneBlock) {
    VerbosityPrintf(0x20000,
                    "The lowest levels lie in one block of H: the start holds a part of the sector there\n");
  } else {
    WarnPartialStart(counter, H.NFermion);
  }
  if (DrawDeterminants(H, npsi, restrictions, counter.ok() ? &counter : nullptr, psi0.get()) != 0) return 1;
  if (AddOccupations(survey.lowest, DrawnDeterminantCount(npsi), psi0.get()) != 0)
    return Failure(1, "WaveFunctionAddElement failed in CreateStartingFunctions\n");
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

double CompleteStartBytes(double n, unsigned npsi, const ConvergenceSettingsType& settings, bool complex,
                          uint32_t NWord) {
  const double scalar = complex ? 16.0 : 8.0;
  // The fixed-basis solve holds a few vectors whatever the length of its restarts (the first
  // block, its Ritz vectors, the current block with its candidates and image, the deflated
  // levels: some 6 npsi + 1), and the search the block with its image; per basis the
  // determinant, its chain link and about four key heads, for the block's basis and that of its
  // image. The rows of H and a stored copy of the levels are extras the solve makes only within
  // a budget of their own, and goes without when they do not fit.
  double perDeterminant = scalar * (10.0 * npsi + 2.0) + 2.0 * (double(NWord) + 20.0);
  // The dense path holds the matrix and its eigenvectors.
  if (n <= settings.DenseBorder) perDeterminant += 2.0 * scalar * n;
  return n * perDeterminant;
}

bool CompleteStartFits(double n, unsigned npsi, const ConvergenceSettingsType& settings, bool complex,
                       uint32_t NWord) {
  const double budget = gCompleteStartBudget != 0 ? static_cast<double>(gCompleteStartBudget)
                                                  : static_cast<double>(MachineMemoryBytes()) / 2;
  // The store numbers its elements in 32 bits.
  if (!(n >= 0 && n < double(UINT32_MAX - kWaveFunctionBlockSize))) return false;
  const double bytes = CompleteStartBytes(n, npsi, settings, complex, NWord);
  return bytes >= 0 && bytes <= budget;
}

void SetCompleteStartBudget(size_t bytes) {
  gCompleteStartBudget = bytes;
}

int CreateStartingFunctions(const OperatorType& H, unsigned npsi,
                            const DeterminantRestrictionType& restrictions, WaveFunctionType* psi,
                            unsigned nbitskey, const ConvergenceSettingsType* settings,
                            const StartPlan* plan) {
  if (npsi == 0) return 0;
  if (psi == nullptr || H.l == nullptr)
    return Failure(1, "Error in CreateStartingFunctions: no operator or no states\n");
  if (nbitskey > 31) return Failure(1, "Error in CreateStartingFunctions: at most 31 key bits\n");
  if (restrictions.count != 0 && (restrictions.NFermion != H.NFermion || restrictions.NBoson != H.NBoson)) {
    return Failure(1, "Error in CreateStartingFunctions: restrictions and operator have different modes\n");
  }
  const ConvergenceSettingsType defaults = InitConvergenceSettings();
  if (FirstFunction(H, npsi, restrictions, psi, nbitskey, settings != nullptr ? *settings : defaults,
                    plan != nullptr ? *plan : StartPlan()) != 0)
    return 1;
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
