// The single-determinant start state that an operator's onsite energies suggest.
#include "operator/StartWaveFunctionOnsiteEnergy.h"

#include <cstring>
#include <vector>

#include "core/Failure.h"
#include "core/Verbosity.h"
#include "operator/OperatorFixedLength.h"
#include "wavefunction/Determinant.h"
#include "wavefunction/Ladder.h"

namespace {

// <d|O|d> (real part) and |O|d>|^2, which is <d|O^2|d> for a Hermitian O, with O|d> gathered
// in acc (a complex function on O's modes, emptied here).
void SingleDeterminantMoments(const OperatorType& O, const unsigned char* d, WaveFunctionType* acc,
                              unsigned char* scratch, double* E, double* E2) {
  // Empties the shared workspace first, since one acc serves every candidate and leftovers from
  // the previous one would enter both moments.
  WaveFunctionReset(acc);
  // The length-0 term of O is a plain number, so it contributes constant times d itself; the loop
  // below can then start at L = 1.
  const Complex16 constant = ComplexOperatorPrefactorLader(O, nullptr, 0);
  ComplexWaveFunctionAddElement(acc, d, constant.re, constant.im);
  for (unsigned L = 1; L <= O.MaxLength; ++L) {
    const OperatorFixedLengthType& T = O.l[L];
    for (uint32_t t = 0; t < T.N; ++t) {
      // The ladder string changes scratch in place, so each term starts again from a fresh copy of
      // d.
      std::memcpy(scratch, d, O.NWord);
      // Terms of length L lie back to back, L entries each: for L = 2, term 3 starts at entry 6.
      // The factor is 0 when the string annihilates d.
      const double factor = OperatorLader(scratch, T.o + size_t(t) * L, L, O.NFermion);
      if (factor == 0.0) continue;
      const double re = T.QComplex ? T.V[t].re : T.VRe[t];
      const double im = T.QComplex ? T.V[t].im : 0.0;
      if (ComplexWaveFunctionAddElement(acc, scratch, factor * re, factor * im)) AllocFailed();
    }
  }
  // <d|O|d> is the amplitude of d within O|d>; its imaginary part is discarded.
  double im;
  ComplexWaveFunctionPrefactorDet(*acc, d, E, &im);
  // O|d> holds a handful of determinants: a serial sum, no parallel region per candidate.
  double sum = 0;
  // Squares are taken only after all terms are gathered, because several terms can reach the same
  // determinant: amplitudes 0.5 and 0.5 give 1, not 0.5. Elements count from 1 to N inclusive.
  for (uint32_t i = 1; i <= acc->N; ++i)
    sum +=
        WaveFunctionRe(*acc, i) * WaveFunctionRe(*acc, i) + WaveFunctionIm(*acc, i) * WaveFunctionIm(*acc, i);
  *E2 = sum;
}

// One greedy step over the modes first .. first+count-1: creates the mode of smallest score
// in det. 1 when no mode could be created.
int OnsiteStep(const OperatorType& O, unsigned char* det, uint32_t first, uint32_t count,
               WaveFunctionType* acc, unsigned char* trial, unsigned char* scratch) {
  bool found = false;
  double best = 0;
  uint32_t bestMode = 0;
  for (uint32_t j = first; j < first + count; ++j) {
    std::memcpy(trial, det, O.NWord);
    // A zero factor means the mode can't take another particle, so it is no candidate. The cast
    // keeps its value because the caller limits the modes to 32768.
    if (OperatorCr(trial, uint16_t(j), O.NFermion) == 0.0) continue;
    double E, E2;
    SingleDeterminantMoments(O, trial, acc, scratch, &E, &E2);
    // For an eigenstate this is E cubed, which orders candidates as E does: E = -2 scores -8 and
    // beats E = 1 with score 1.
    const double score = E * E2;
    if (!found || score < best) {
      found = true;
      best = score;
      bestMode = j;
    }
  }
  if (!found) return 1;
  // Repeats the winning creation on det itself. Its factor can be ignored, since the caller stores
  // the final determinant with amplitude 1.
  OperatorCr(det, uint16_t(bestMode), O.NFermion);
  return 0;
}

}  // namespace

int CreateStartWaveFunctionOnsiteEnergy(const OperatorType& O, WaveFunctionType* fn, unsigned nFermions,
                                        unsigned nBosons, uint32_t NBitsKey) {
  // Checked before fn is touched, so this failure leaves fn uninitialised. The sum is formed in 64
  // bits so that it can't wrap past the limit.
  if (O.l == nullptr || O.NWord != DeterminantNWord(O.NFermion, O.NBoson) ||
      uint64_t(O.NFermion) + O.NBoson > 32768) {
    return Failure(1, "Error in CreateStartWaveFunctionOnsiteEnergy: the operator is not a valid operator\n");
  }
  if (WaveFunctionInitSized(fn, 0, O.NFermion, O.NBoson, NBitsKey))
    return Failure(1, "WaveFunctionInit failed in CreateStartWaveFunctionOnsiteEnergy\n");
  if (nFermions > O.NFermion) {
    return Failure(
        1, "Can't create a starting wave-function with %i Fermions, when there are only %i basis fermions\n",
        int(nFermions), int(O.NFermion));
  }
  // With 3 boson modes, up to 768 bosons pass; the 64-bit product avoids overflow.
  if (uint64_t(nBosons) > 256ull * O.NBoson) {
    return Failure(
        1, "Can't create a starting wave-function with %i Bosons, when there are only %i basis bosons\n",
        int(nBosons), int(O.NBoson));
  }
  WaveFunctionType acc{};
  if (WaveFunctionInitSized(&acc, 1, O.NFermion, O.NBoson, 10))
    return Failure(1, "WaveFunctionInit failed in CreateStartWaveFunctionOnsiteEnergy\n");
  // The extra byte keeps the buffers non-empty even when NWord is 0.
  const size_t n = O.NWord + 1;
  std::vector<unsigned char> det(n, 0), trial(n), scratch(n);
  int result = 0;
  // det carries over between steps, so each particle is scored together with those already placed,
  // which are never moved again.
  for (unsigned e = 0; e < nFermions && result == 0; ++e) {
    if (OnsiteStep(O, det.data(), 0, O.NFermion, &acc, trial.data(), scratch.data())) {
      result = Failure(1, "Error in CreateStartWaveFunctionOnsiteEnergy Fermionic part\n");
    }
  }
  // Boson modes follow the fermion modes: with 4 fermion and 2 boson modes, j runs over 4 and 5.
  for (unsigned b = 0; b < nBosons && result == 0; ++b) {
    if (OnsiteStep(O, det.data(), O.NFermion, O.NBoson, &acc, trial.data(), scratch.data())) {
      result = Failure(1, "Error in CreateStartWaveFunctionOnsiteEnergy Bosonic part\n");
    }
  }
  // Both loops end through result rather than returning, so acc is freed on failure too.
  WaveFunctionFree(&acc);
  if (result == 0 && WaveFunctionAddElement(fn, det.data(), 1.0, 0.0)) {
    result = Failure(1, "RealWaveFunctionAddElement failed in CreateStartWaveFunctionOnsiteEnergy\n");
  }
  return result;
}
