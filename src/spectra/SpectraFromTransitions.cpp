// Spectra of transitions T|psi>: the starting vectors, the choice between the dense and the
// Lanczos route, the energy window and the spectra of every pair.
#include "spectra/SpectraFromTransitions.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/ChainScale.h"
#include "core/CompactMatrix.h"
#include "core/MachineMemory.h"
#include "core/Random.h"
#include "core/Verbosity.h"
#include "greens/BlockEigen.h"
#include "greens/GreensEigen.h"
#include "greens/GreensFiles.h"
#include "kernels/OperatorMatrix.h"
#include "kernels/OperatorPsi.h"
#include "kernels/PsiOperatorPsi.h"
#include "krylov/LanczosBlockTriDiagonalize.h"
#include "krylov/LanczosTriDiagonalize.h"
#include "krylov/LanczosTriDiagonalizeKrylov.h"
#include "operator/OperatorAlgebra.h"
#include "spectra/EnergyWindow.h"
#include "spectra/SpectraFromBlocks.h"
#include "spectra/SpectraFromGreens.h"
#include "spectra/SpectraMemory.h"
#include "wavefunction/BlockWaveFunction.h"
#include "wavefunction/DeterminantRestriction.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionConstruction.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

// An open Emin is marked by kUnset and an open Emax by -kUnset. The routes also start their
// running minimum at the first and their running maximum at the second, so the first pole replaces
// both.
constexpr double kUnset = kSpectraEnergyUnset;
constexpr double kHermitianZero = 1.4901161193847656e-06;
// The length a chain (scalar or block) starts with before it grows as the recursion needs.
constexpr uint32_t kFirstBlockLevels = 32;
// kRefused answers input or settings the call does not accept, kFailed a step of the computation
// that went wrong. Callers here test for non-zero alone, so both codes have to differ from 0.
constexpr int kRefused = kSpectraFromTransitionsRefused;
constexpr int kFailed = kSpectraFromTransitionsFailed;
// Appended through %s to messages of steps that allocate, hence the leading line break.
constexpr char kOutOfMemory[] =
    "\n Out of memory?\nTry to split the call to several calls for different wave-functions or transition "
    "operators\n";

// Sets *error to the formatted text (cut at 1023 characters) and returns code.
int Report(std::string* error, int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Returning the code lets a caller report and leave in one statement. A null error drops the text
// but still gives the code.
int Report(std::string* error, int code, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (error != nullptr) *error = text;
  return code;
}

// What the computation makes on the way and does not hand out; released on every exit.
struct Work {
  // The vector of transition t and wave-function p sits at t * nPsi + p, the same order as the
  // shifts in the result.
  std::vector<WaveFunctionType> vectors;  // T|psi> per pair
  // KrylovSpaceCloses grows its basis; DenseMatrices and KeepEigenstates then keep that basis and
  // use the values as scratch space.
  WaveFunctionType U{};                   // the Krylov basis (dense route)
  WaveFunctionType V{};
  std::vector<WaveFunctionType> block;  // the starting vectors on one basis (block Lanczos)
  CompactMatrixType Hd, S, E;
  // Vectors that a route has released already pass through here again, so a freed or handed-over
  // record has to be one that WaveFunctionFree accepts.
  ~Work() {
    for (WaveFunctionType& v : vectors) WaveFunctionFree(&v);
    BlockWaveFunctionFree(block.data(), static_cast<unsigned>(block.size()));
    WaveFunctionFree(&U);
    WaveFunctionFree(&V);
    // A matrix that was not set up has neither name nor data and is skipped, as is one whose data
    // belong to someone else.
    for (CompactMatrixType* m : {&Hd, &S, &E})
      if (!m->NotOwned && (m->Name != nullptr || m->Data != nullptr)) FreeCompactMatrix(m);
  }
};

// One call: its inputs, its settings (the window filled in on the way) and its outputs.
struct Call {
  const OperatorType& H;
  // A copy, because ChooseWindow writes the chosen Emin, Emax and Gamma into it while the caller's
  // options stay as they were given.
  ConvergenceSettingsType settings;
  const SpectraFromTransitionsOptions& options;
  SpectraFromTransitionsResult* result;
  std::string* error;
  // The functions hand Call on by pointer. The wave-function records own their memory but copy as
  // plain structures, so a second Work would release the same memory twice.
  Work work;
};

// Compares the wave-functions with the first one and the operators with the first one, then only
// the first wave-function with the rest; equality carries over to the others. Needs at least one
// of each and no null pointers, which SpectraFromTransitions checks before Run.
int CheckModes(const std::vector<const OperatorType*>& T, const std::vector<const WaveFunctionType*>& psi,
               const OperatorType& H, const DeterminantRestrictionType& r, std::string* error) {
  const WaveFunctionType& p0 = *psi[0];
  for (size_t i = 1; i < psi.size(); ++i) {
    if (psi[i]->NFermion != p0.NFermion)
      return Report(error, kRefused,
                    "Wave-function %d has a different number of Fermions (%d) than Wave-function 1 (%d)\n",
                    static_cast<int>(i + 1), psi[i]->NFermion, p0.NFermion);
    if (psi[i]->NBoson != p0.NBoson)
      return Report(error, kRefused,
                    "Wave-function %d has a different number of Bosons (%d) than Wave-function 1 (%d)\n",
                    static_cast<int>(i + 1), psi[i]->NBoson, p0.NBoson);
  }
  for (size_t i = 1; i < T.size(); ++i) {
    if (T[i]->NFermion != T[0]->NFermion)
      return Report(
          error, kRefused,
          "Transition Operator %d has a different number of Fermions (%d) than Transition Operator 1 (%d)\n",
          static_cast<int>(i + 1), T[i]->NFermion, T[0]->NFermion);
    if (T[i]->NBoson != T[0]->NBoson)
      return Report(
          error, kRefused,
          "Transition Operator %d has a different number of Bosons (%d) than Transition Operator 1 (%d)\n",
          static_cast<int>(i + 1), T[i]->NBoson, T[0]->NBoson);
  }
  // Holds the first wave-function's mode counts against one other party; other names that party in
  // the message.
  const auto against = [&](uint32_t NFermion, uint32_t NBoson, const char* other) {
    if (p0.NFermion != NFermion)
      return Report(error, kRefused, "Wave-functions have different number of Fermions (%d) than %s (%d)",
                    p0.NFermion, other, NFermion);
    if (p0.NBoson != NBoson)
      return Report(error, kRefused, "Wave-functions have different number of Bosons (%d) than %s (%d)",
                    p0.NBoson, other, NBoson);
    return 0;
  };
  if (int status = against(T[0]->NFermion, T[0]->NBoson, "transition operators")) return status;
  if (int status = against(H.NFermion, H.NBoson, "the Hamilton operator used for the propagator"))
    return status;
  // A restriction record with count 0 means no restrictions, so its mode counts are not compared.
  if (r.count > 0) return against(r.NFermion, r.NBoson, "the definitions of the restrictions");
  return 0;
}

// Returns kRefused only for results other than 1, 2 and 3. Results 2 and 3 give a message and let
// the calculation go on.
int CheckHermitian(const OperatorType& H, std::string* error) {
  switch (QOperatorHermitianRelative(H, kHermitianZero)) {
    case 1:
      return 0;
    case 2:
      VerbosityPrintf(
          0x10,
          "CreateSpectra called with an operator that is not fully Hermitian\nStrongly sugested to "
          "stop the calculation and repair this\n\n\n\nDo it\n\n\nReally Check this\n\n\nDid you?\n\n\n");
      return 0;
    case 3:
      std::printf("WARNING: QOperatorHermitian failed in LuaCreateSpectra, this should not happen\n");
      std::printf("my guess is that you are out of memory and will crash soon\n");
      return 0;
    default:
      return Report(error, kRefused, "CreateSpectra called with an operator that is not Hermitian\n");
  }
}

// H applied to psi, within the restrictions when there are any.
int ApplyH(const OperatorType& H, const WaveFunctionType& psi, const DeterminantRestrictionType& r,
           WaveFunctionType* out) {
  return r.count > 0 ? OperatorPsiRestricted(H, psi, out, r) : OperatorPsi(H, psi, out);
}

// Grows the Krylov space of H from a random combination of the starting vectors. *closes is
// set when it closes within the dense border (or at any size when forced); U then holds the
// basis.
int KrylovSpaceCloses(Call* c, bool* closes) {
  Work& s = c->work;
  const bool force = c->options.forceDense;
  // With forceDense the size tests below are skipped, so the loop runs until the basis stops
  // growing, whatever its size.
  const uint32_t border = c->settings.DenseBorder;
  *closes = false;
  // A copy, since the starting vectors themselves are still needed by whichever route follows.
  if (WaveFunctionCopy(s.vectors[0], &s.U) != 0)
    return Report(c->error, kFailed, "WaveFunctionCopy failed in calculation of spectra%s", kOutOfMemory);
  for (size_t k = 1; k < s.vectors.size(); ++k) {
    // Returning 0 with *closes false is no error: it tells Run to take a Lanczos route. The test
    // stands before the next union so that a basis already too large is not enlarged further.
    if (!force && s.U.N > border) return 0;
    // Random weights make it unlikely that parts of two starting vectors cancel in the sum, which
    // could hide determinants that one of them reaches.
    const double w = (SharedRand() + 1) / 32767.0;
    if (WaveFunctionAddMultipliedUnionBasis(&s.U, s.vectors[k], w) != 0)
      return Report(c->error, kFailed,
                    "WaveFunctionAddMultipliedUnionBasis failed in calculation of spectra%s", kOutOfMemory);
  }
  // An empty start has no basis to diagonalise on, so it goes to the Lanczos routes even when the
  // dense one is forced.
  if (s.U.N == 0) return 0;
  if (!force && s.U.N > border) return 0;
  for (;;) {
    // The size before H acts, kept to see whether the union below adds anything.
    const uint32_t N = s.U.N;
    if (ApplyH(c->H, s.U, c->settings.Restrictions, &s.V) != 0)
      return Report(c->error, kFailed, "OperatorPsi failed in calculation of spectra%s", kOutOfMemory);
    // V is left allocated on this exit; Run releases it before the Lanczos route starts.
    if (!force && s.V.N > border) return 0;
    double norm = 0;
    WaveFunctionCalculateNorm(s.V, &norm);
    // Without this the values would grow or shrink by the scale of H in each round. A zero vector
    // cannot be scaled to norm 1 and is added as it is.
    if (norm > 0) WaveFunctionNormalize(&s.V);
    if (WaveFunctionAddUnionBasis(&s.U, s.V) != 0)
      return Report(c->error, kFailed, "WaveFunctionAddUnionBasis failed in calculation of spectra%s",
                    kOutOfMemory);
    // Released here because the next round writes a new vector into V.
    WaveFunctionFree(&s.V);
    if (!force && s.U.N > border) return 0;
    // No new basis state means H maps the basis into itself. With sizes 3, 7, 7 the first round
    // goes on and the second closes. The test is on the number of basis states, not on the number
    // of Krylov vectors.
    if (s.U.N == N) {
      *closes = true;
      return 0;
    }
  }
}

// Clears the values and leaves the basis in place, so U can take another vector on the same
// states. Wave-function entries count from 1.
void SetValuesZero(const WaveFunctionType& U) {
  for (uint32_t i = 1; i <= U.N; ++i) {
    WaveFunctionRe(U, i) = 0;
    if (U.QComplex) WaveFunctionIm(U, i) = 0;
  }
}

// The window of the settings as an energy grid of NE steps; 0, or kRefused with the reason.
int CheckWindow(const ConvergenceSettingsType& s, std::string* error) {
  // Used twice: on the options when both ends are given, and in ChooseWindow once the open ends
  // are filled in.
  const std::string problem =
      EnergyWindowProblem(s.Emin, s.Emax, s.NE, {"the energy window", "Emin", "Emax", "NE"});
  return problem.empty() ? 0 : Report(error, kRefused, "%s\n", problem.c_str());
}

// The energy window and width from the range [lo, hi] of the poles, for what the caller left open.
int ChooseWindow(double lo, double hi, Call* call) {
  // Works on the call's own settings, which the routes read afterwards; a value the caller gave is
  // left alone. Energies here are relative to the shift, as lo and hi are.
  ConvergenceSettingsType& c = call->settings;
  // A single pole energy has no range to widen, so the margins come from its size. A pole at 8
  // gives -1 to 17, one at -8 gives -17 to 1, and one at 0 gives -1 to 1. Zero thus lies inside
  // the chosen window.
  if (lo == hi) {
    double a = -1, b = 1;
    if (lo < 0) {
      a = 2.125 * lo;
      b = -0.125 * lo;
    } else if (lo > 0) {
      a = -0.125 * lo;
      b = 2.125 * lo;
    }
    if (c.Emin == kUnset) c.Emin = a;
    if (c.Emax == -kUnset) c.Emax = b;
  }
  // An eighth of the pole range is added at either end: poles from 0 to 8 give the window -1 to 9.
  // After the single-pole case above both ends are normally set and these two lines change
  // nothing.
  if (c.Emin == kUnset) c.Emin = lo - (hi - lo) / 8;
  if (c.Emax == -kUnset) c.Emax = hi + (hi - lo) / 8;
  // One end given, the other chosen: the given end can still lie beyond the chosen one.
  if (!(c.Emin < c.Emax))
    return Report(call->error, kRefused,
                  "the window from Emin %g to Emax %g is empty (the poles lie between %g and %g); give Emin "
                  "below Emax\n",
                  c.Emin, c.Emax, lo, hi);
  // A chosen end can overflow, or poles that differ by rounding give a window too narrow for NE.
  if (int status = CheckWindow(c, call->error)) return status;
  // A width of 0 stands for an automatic one of ten grid steps: a window from -1 to 9 with NE =
  // 1000 has steps of 0.01 and gets Gamma = 0.1. This has to follow the choice of both ends.
  if (c.Gamma == 0) c.Gamma = 10 * (c.Emax - c.Emin) / c.NE;
  return 0;
}

// The window from the pole range [lo, hi], then an empty set of count spectra in the result.
int NewSpectraSet(Call* c, size_t count, double lo, double hi) {
  // The window comes first, so a refused one leaves no set behind.
  if (int status = ChooseWindow(lo, hi, c)) return status;
  SpectraTypeArray& set = c->result->spectra;
  set.Name = static_cast<char*>(std::calloc(1, 1));
  // Zeroed records let a set that is filled only in part be released after a failure. At least one
  // record is requested because calloc may return null for a size of 0, which would look like a
  // lack of memory.
  set.Spectra = static_cast<SpectraType*>(std::calloc(count ? count : 1, sizeof(SpectraType)));
  if (set.Name == nullptr || set.Spectra == nullptr)
    return Report(c->error, kFailed, "SpectrumAllocate failed in calculation of spectra\n");
  // The count is set once both allocations have succeeded, so it does not announce records that do
  // not exist.
  set.N = static_cast<uint32_t>(count);
  return 0;
}

// The common end of the routes without Tensor: count spectra on the grid of the window,
// spectrum k filled by fill(k, spectrum).
template <class Fill>
int MakeSpectra(Call* c, size_t count, double lo, double hi, const char* producer, Fill fill) {
  // This call completes Emin, Emax and Gamma in the settings; the template below has to be built
  // after it, or it would still hold the markers for open values.
  if (int status = NewSpectraSet(c, count, lo, hi)) return status;
  SpectraTypeArray& set = c->result->spectra;
  const ConvergenceSettingsType& o = c->settings;
  SpectraType templ{};
  std::snprintf(templ.Name, sizeof templ.Name, "Spec");
  templ.NE = o.NE;
  templ.Emin = o.Emin;
  templ.Emax = o.Emax;
  // NE counts steps, not points: a window from -1 to 9 with NE = 1000 has dE = 0.01 and 1001
  // points.
  templ.dE = (o.Emax - o.Emin) / o.NE;
  templ.EminPole = lo;
  templ.EmaxPole = hi;
  templ.Gamma = o.Gamma;
  // No resonant energy is worked out here, and NaN keeps the field from being read as an energy of
  // 0.
  templ.ResonantEnergy = std::nan("");
  for (size_t k = 0; k < count; ++k) {
    SpectraType& s = set.Spectra[k];
    if (SpectrumAllocate(templ, &s) != 0)
      return Report(c->error, kFailed, "SpectrumAllocate failed in calculation of spectra\n");
    std::snprintf(s.Name, sizeof s.Name, "Spectrum %i", static_cast<int>(k));
  }
  // Filling starts once the whole set is allocated, so a lack of memory shows before any spectrum
  // is computed. fill returns 0 on success, and producer names it in the message.
  for (size_t k = 0; k < count; ++k)
    if (fill(k, &set.Spectra[k]) != 0)
      return Report(c->error, kFailed, "%s failed in calculation of spectra\n", producer);
  return 0;
}

// Hd, the dense H on the closed basis U, and S, whose row k holds starting vector k on U (the
// vectors are released on the way).
int DenseMatrices(Call* c) {
  // H has to be turned into a matrix before the loop below, which uses the values of U as scratch
  // space. Columns of S and rows of Hd follow the same order of U's basis, so that basis must not
  // change in between.
  Work& s = c->work;
  const size_t count = s.vectors.size();
  WaveFunctionType& U = s.U;
  if (OperatorToDeterminantMatrix(c->H, U, &s.Hd) != 0)
    return Report(c->error, kFailed, "OperatorToDeterminantMatrix failed in calculation of spectra%s",
                  kOutOfMemory);
  // S has one storage kind for its rows, so a single complex vector makes the whole matrix
  // complex. U is converted along with it because the loop reads its imaginary parts.
  bool complex = U.QComplex != 0;
  for (const WaveFunctionType& v : s.vectors) complex = complex || v.QComplex != 0;
  if (complex && !U.QComplex && MakeComplexWaveFunctionFromReal(&U, U) != 0)
    return Report(c->error, kFailed, "MakeComplexWaveFunctionFromReal failed in calculation of spectra%s",
                  kOutOfMemory);
  const uint32_t N = U.N;
  s.S.Ni = static_cast<uint32_t>(count);
  s.S.Nj = N;
  s.S.IsComplex = complex ? 1 : 0;
  if (InitCompactMatrix(&s.S) != 0)
    return Report(
        c->error, kFailed,
        "InitCompactMatrix failed in calculation of spectra\n Out of memory?\nTry to split the call to "
        "several calls for different wave-functions or transition operators or use sparse methods "
        "({\"DenseBorder\",0} in options)\n");
  double* S = static_cast<double*>(s.S.Data);
  for (size_t k = 0; k < count; ++k) {
    // Clears what the previous vector left, since the next call adds to the values of U.
    SetValuesZero(U);
    if (WaveFunctionAddConserveBasis(&U, s.vectors[k]) != 0)
      return Report(c->error, kFailed, "WaveFunctionAddConserveBasis failed in calculation of spectra%s",
                    kOutOfMemory);
    // Gives the memory back as soon as the row no longer needs it; the destructor of Work meets
    // the released record again.
    WaveFunctionFree(&s.vectors[k]);
    for (uint32_t i = 1; i <= N; ++i) {
      // Rows lie one after another, and wave-function entries count from 1 while columns count
      // from 0. For N = 4, k = 1 and i = 2 this is 5, and in a complex matrix the number occupies
      // places 10 and 11.
      const size_t at = k * N + (i - 1);
      if (complex) {
        S[2 * at] = WaveFunctionRe(U, i);
        S[2 * at + 1] = WaveFunctionIm(U, i);
      } else {
        S[at] = WaveFunctionRe(U, i);
      }
    }
  }
  return 0;
}

// The eigenstates of the dense H on the basis of U: row e of E is eigenstate e.
int KeepEigenstates(Call* c) {
  // Needs the E that the diagonalisation with eigenstates fills, and U with the basis on which Hd
  // was built. U is brought to the storage kind of E, loaded with one row at a time and copied
  // into the result.
  Work& s = c->work;
  WaveFunctionType& U = s.U;
  const uint32_t N = U.N;
  const CompactMatrixType& E = s.E;
  // What U still holds is the last starting vector from DenseMatrices, which has no part in the
  // eigenstates.
  SetValuesZero(U);
  if (E.IsComplex && !U.QComplex && MakeComplexWaveFunctionFromReal(&U, U) != 0)
    return Report(c->error, kFailed, "MakeComplexWaveFunctionFromReal failed in calculation of spectra%s",
                  kOutOfMemory);
  if (!E.IsComplex && U.QComplex && MakeRealWaveFunctionFromComplex(U, &U) != 0)
    return Report(c->error, kFailed, "MakeRealWaveFunctionFromComplex failed in calculation of spectra%s",
                  kOutOfMemory);
  const double* e = static_cast<const double*>(E.Data);
  std::vector<WaveFunctionType>& states = c->result->eigenstates;
  // Empty records first, so that a copy failing halfway leaves a list that can be released in
  // full.
  states.assign(E.Ni, WaveFunctionType{});
  for (uint32_t row = 0; row < E.Ni; ++row) {
    for (uint32_t i = 1; i <= N; ++i) {
      const size_t at = static_cast<size_t>(row) * E.Nj + (i - 1);
      if (E.IsComplex) {
        WaveFunctionRe(U, i) = e[2 * at];
        WaveFunctionIm(U, i) = e[2 * at + 1];
      } else {
        WaveFunctionRe(U, i) = e[at];
      }
    }
    if (WaveFunctionCopy(U, &states[row]) != 0)
      return Report(c->error, kFailed, "WaveFunctionCopy failed in calculation of spectra%s", kOutOfMemory);
  }
  return 0;
}

// The count^2 spectra of a block form into the result: the window from [lo, hi], then fill on
// the caller's array of records, each then given the pole range.
template <class Fill>
int MakeBlockSpectra(Call* c, size_t count, double lo, double hi, const char* producer, Fill fill) {
  // Here count is the number of spectra, which the callers give as the square of the number of
  // starting vectors. In contrast to MakeSpectra, fill gets the whole array at once and no
  // template is allocated beforehand.
  if (int status = NewSpectraSet(c, count, lo, hi)) return status;
  SpectraTypeArray& set = c->result->spectra;
  if (fill(set.Spectra) != 0)
    return Report(c->error, kFailed, "%s failed in calculation of spectra\n", producer);
  for (size_t k = 0; k < count; ++k) {
    // Written after fill, which produces the records themselves.
    set.Spectra[k].EminPole = lo;
    set.Spectra[k].EmaxPole = hi;
  }
  return 0;
}

int DenseTensorRoute(Call* c) {
  Work& s = c->work;
  SpectraFromTransitionsResult& r = *c->result;
  // A reference rather than a copy: the lambda below reads Emin, Emax and Gamma from it after
  // MakeBlockSpectra has filled in the open ones.
  const ConvergenceSettingsType& o = c->settings;
  // Taken from the shifts, which hold one entry per starting vector.
  const size_t count = r.shift.size();
  const bool keepStates = c->options.krylovBasis;
  BlockListOfPoles& P = r.blockPoles;
  const int status = keepStates
                         ? HermitianCompactMatrixToBlockListOfPolesWithEigenstates(&s.Hd, &P, &s.S, &s.E)
                         : HermitianCompactMatrixToBlockListOfPoles(&s.Hd, &P, &s.S);
  if (status != 0)
    return Report(c->error, kFailed,
                  "HermitianCompactMatrixToBlockListOfPoles failed in calculation of spectra\n");
  // The block form has a single energy zero, so the shift of the first pair serves the whole
  // block.
  const double e0 = r.shift[0];
  // The first and last pole bound the range, which relies on poles in ascending order. Without
  // poles the range is 0 to 0, which ChooseWindow turns into -1 to 1 where the ends are open.
  const double lo = P.N > 0 ? BlockListOfPolesEnergy(P, 0) - e0 : 0;
  const double hi = P.N > 0 ? BlockListOfPolesEnergy(P, P.N - 1) - e0 : 0;
  if (int failed = MakeBlockSpectra(
          c, count * count, lo, hi, "BlockListOfPolesToSpectraWithBroadening", [&](SpectraType* spectra) {
            // Done after lo and hi were taken from the unshifted poles and before the spectra are
            // computed. The result keeps the shifted poles, so a further subtraction of e0 would
            // count it twice.
            ShiftBlockListOfPoles(&P, -e0);
            return BlockListOfPolesToSpectraWithBroadening(P, spectra, o.Emin, o.Emax, o.NE, o.Gamma);
          }))
    return failed;
  return keepStates ? KeepEigenstates(c) : 0;
}

// Builds the matrices, then diagonalises once for the whole set of starting vectors, giving one
// list of poles per vector. With the tensor option the matrices go to DenseTensorRoute instead.
int DenseRoute(Call* c) {
  Work& s = c->work;
  SpectraFromTransitionsResult& r = *c->result;
  const std::vector<double>& shift = r.shift;
  const size_t count = s.vectors.size();
  r.dense = true;
  if (int status = DenseMatrices(c)) return status;
  if (c->options.tensor) return DenseTensorRoute(c);
  const bool keepStates = c->options.krylovBasis;
  r.poles.assign(count, ListOfPoles{});
  const int status =
      keepStates ? HermitianCompactMatrixToListOfPolesWithEigenstates(&s.Hd, r.poles.data(), &s.S, &s.E)
                 : HermitianCompactMatrixToListOfPoles(&s.Hd, r.poles.data(), &s.S);
  if (status != 0)
    return Report(c->error, kFailed, "the dense diagonalisation failed in calculation of spectra\n");
  // Start values for the running minimum and maximum over the lists. The energies compared are
  // relative to each list's own shift, as the window is common to spectra whose shifts may differ.
  double lo = kUnset, hi = -kUnset;
  for (size_t k = 0; k < count; ++k) {
    lo = std::fmin(lo, r.poles[k].a[0] - shift[k]);
    hi = std::fmax(hi, r.poles[k].a[r.poles[k].N - 1] - shift[k]);
  }
  if (int failed =
          MakeSpectra(c, count, lo, hi, "ListOfPolesToSpectrum", [&](size_t k, SpectraType* spectrum) {
            return ListOfPolesToSpectrum(shift[k], r.poles[k], spectrum);
          }))
    return failed;
  // Follows the filling, where ListOfPolesToSpectrum is given the shift along with unshifted
  // poles; done earlier, the shift would enter the spectra twice.
  for (size_t k = 0; k < count; ++k) ShiftListOfPoles(&r.poles[k], -shift[k]);
  return keepStates ? KeepEigenstates(c) : 0;
}

// The starting vectors as one block on the union of their bases (complex when one is).
int MakeStartBlock(Call* c) {
  // The first vector collects the union of the bases, and the others are then rebuilt on it, so
  // entry i means the same basis state throughout the block.
  Work& s = c->work;
  const size_t count = s.vectors.size();
  const char* failed = "malloc failed. Out of memory during initialization in CalculateSpectra\n";
  bool complex = false;
  for (const WaveFunctionType& v : s.vectors) complex = complex || v.QComplex != 0;
  s.block.assign(count, WaveFunctionType{});
  WaveFunctionType& first = s.block[0];
  if (WaveFunctionCopy(s.vectors[0], &first) != 0) return Report(c->error, kFailed, "%s", failed);
  // Converted before the bases are merged, so the vector the others are modelled on already has
  // the storage kind of the block.
  if (complex && !first.QComplex && MakeComplexWaveFunctionFromReal(&first, first) != 0)
    return Report(c->error, kFailed, "%s", failed);
  // The weight 0.0 adds the basis states of vector k and leaves the values of the first vector
  // unchanged.
  for (size_t k = 1; k < count; ++k)
    if (WaveFunctionAddMultipliedUnionBasis(&first, s.vectors[k], 0.0) != 0)
      return Report(c->error, kFailed, "%s", failed);
  // A second loop, because the union has to be complete before it is copied: a vector built during
  // the first loop would lack the states that later vectors bring in.
  for (size_t k = 1; k < count; ++k)
    if (WaveFunctionInitCopyBasis(&s.block[k], first) != 0 ||
        WaveFunctionAddConserveBasis(&s.block[k], s.vectors[k]) != 0)
      return Report(c->error, kFailed, "%s", failed);
  for (WaveFunctionType& v : s.vectors) WaveFunctionFree(&v);
  return 0;
}

// Refuses a chain length whose chains (and, with krylovBasis, the Krylov vectors' records)
// would not fit in the machine's memory, before any of them is allocated.
int CheckChainMemory(Call* c, const char* what, double bytesPerLevel) {
  char text[160];
  std::snprintf(text, sizeof text, "%s of NTri = %u levels", what, c->settings.NTri);
  // The sum is made in double: in 32 bits an NTri of 4294967295 plus 1 would wrap round to 0 and
  // pass as needing no memory.
  const std::string problem = MemoryProblem(text, bytesPerLevel * (double(c->settings.NTri) + 1));
  if (problem.empty()) return 0;
  return Report(c->error, kRefused, "%s: give a smaller NTri\n", problem.c_str());
}

int LanczosTensorRoute(Call* c) {
  Work& s = c->work;
  SpectraFromTransitionsResult& r = *c->result;
  const ConvergenceSettingsType& o = c->settings;
  const size_t count = s.vectors.size();
  const bool restricted = o.Restrictions.count > 0;
  r.dense = false;
  // The chain, and the Krylov vectors when asked for, grow with the levels the run makes.
  const bool krylov = c->options.krylovBasis;
  // Releases the separate starting vectors; from here on the block holds them.
  if (int status = MakeStartBlock(c)) return status;
  WaveFunctionType* block = s.block.data();
  BlockTriDiagonalMatrixType& M = r.blockChain;
  // The smaller of NTri and 32: NTri = 10 starts with 10 levels, NTri = 200 with 32, and o.NTri
  // goes to the recursion as the limit for growth.
  M.N = o.NTri < kFirstBlockLevels ? o.NTri : kFirstBlockLevels;
  M.BlockSize = static_cast<uint32_t>(count);
  // The first vector speaks for the block, since MakeStartBlock made it complex when one of the
  // vectors was.
  M.QComplex = (c->H.QComplex != 0 || block[0].QComplex != 0) ? 1 : 0;
  if (InitBlockTridiagonalMatrix(&M) != 0)
    return Report(c->error, kFailed, "InitBlockTridiagonalMatrix failed in calculation of spectra%s",
                  kOutOfMemory);
  M.mu = r.shift[0];
  // The recursions take a pointer, null where the call sets no restrictions.
  const DeterminantRestrictionType* R = restricted ? &o.Restrictions : nullptr;
  int status;
  std::vector<unsigned> sizes;  // the states of each level
  if (krylov) {
    std::vector<WaveFunctionType*> basis;
    status = LanczosBlockTriDiagonalizeKrylovGrowing(c->H, block, R, o.Epsilon, &M, o.NTri, &basis, &sizes);
    const size_t levels = basis.size();
    // Hands the levels over one by one: the states get bases of their own, their records move into
    // the result, and then only the array that held them is freed. The null pointer marks a level
    // as handed over, so the release loop below passes over it.
    for (size_t f = 0; status == 0 && f < levels && basis[f] != nullptr && sizes[f] > 0; ++f) {
      if (WaveFunctionArraySeperateBasis(basis[f], sizes[f]) != 0) {
        status = -1;
        break;
      }
      r.krylovLevels.emplace_back(basis[f], basis[f] + sizes[f]);
      std::free(basis[f]);
      basis[f] = nullptr;
    }
    // Levels not handed out (after a failure, or empty ones) are released here.
    for (size_t f = 0; f < levels; ++f) {
      // The release routine takes arrays of levels and sizes; it is called here with arrays of
      // length 1.
      unsigned held = sizes[f];
      if (basis[f] != nullptr) FreeLanczosBlockKrylovBasis(&basis[f], &held, 1);
    }
    if (status == -1)
      return Report(c->error, kFailed, "WaveFunctionArraySeperateBasis failed in calculation of spectra%s",
                    kOutOfMemory);
  } else {
    status = LanczosBlockTriDiagonalizeGrowing(c->H, block, R, o.Epsilon, &M, o.NTri, c->options.expandBasis,
                                               &sizes);
  }
  if (status != 0)
    return Report(c->error, kFailed, "the block Lanczos tridiagonalisation failed (status %d)\n", status);
  // The window comes from the states the start block reaches: where the Krylov space closed
  // before NTri levels the rest are zero blocks, and a level that lost directions holds zero rows
  // for them; the eigenvalues of either, at 0, would stretch it.
  BlockTriDiagonalMatrixType reachable = M;
  // The copy shares its blocks with M and differs only in length, so it must not be released. M
  // keeps its full length for the spectra.
  reachable.N = BlockTriDiagonalReachableLength(M);
  // The chain counts its levels from 1, while sizes counts from 0. Sizes 2, 2, 1 become 0, 2, 2, 1
  // with entry 0 unused, and states becomes 5, the number of eigenvalues to make room for.
  std::vector<uint32_t> levelSizes(static_cast<size_t>(reachable.N) + 1, 0);
  size_t states = 0;
  for (uint32_t f = 1; f <= reachable.N; ++f) {
    levelSizes[f] = f - 1 < sizes.size() ? sizes[f - 1] : 0;
    states += levelSizes[f];
  }
  std::vector<double> eigen(states);
  if (BlockTriDiagonalMatrixEigenValuesWithDeflation(&reachable, eigen.data(), levelSizes.data()) != 0)
    return Report(c->error, kFailed, "BlockTriDiagonalMatrixEigenValues failed in calculation of spectra\n");
  const double e0 = r.shift[0];
  // The first and last eigenvalue serve as the ends, which relies on ascending order. An empty
  // list gives the range 0 to 0.
  const double lo = eigen.empty() ? 0 : eigen.front() - e0;
  const double hi = eigen.empty() ? 0 : eigen.back() - e0;
  if (int failed = MakeBlockSpectra(
          c, count * count, lo, hi, "BlockTriDiagonalMatrixToSpectra", [&](SpectraType* spectra) {
            return BlockTriDiagonalMatrixToSpectra(e0, &M, spectra, o.Emin, o.Emax, o.NE, o.Gamma);
          }))
    return failed;
  // Comes after the spectra, which were given e0 together with the unshifted chain. The chain in
  // the result then has its energies relative to e0.
  ShiftBlockTridiagonalMatrix(&M, -e0);
  return 0;
}

// Runs one scalar chain per starting vector and collects the range of their eigenvalues. Only then
// can the common window be chosen, so the spectra are made after the last chain is finished.
int LanczosRoute(Call* c) {
  Work& s = c->work;
  SpectraFromTransitionsResult& r = *c->result;
  const std::vector<double>& shift = r.shift;
  const ConvergenceSettingsType& o = c->settings;
  const size_t count = s.vectors.size();
  const bool restricted = o.Restrictions.count > 0;
  // Taken before the window is chosen, so an automatic Gamma is still 0 here and the width is then
  // Epsilon. It goes to the run without Krylov vectors.
  const double width = std::fmax(o.Epsilon, o.Gamma);
  r.dense = false;
  // The chains and Krylov bases grow with the levels each Krylov space gives, up to NTri; only a
  // chain written to a file is given all NTri levels (zeros after the end of the chain).
  if (c->options.file != nullptr) {
    // Two doubles per level, one for the diagonal and one for the off-diagonal element.
    if (int status = CheckChainMemory(c, "the chain written to a file", 2 * sizeof(double))) return status;
  }
  // Empty records for the whole set, so that after a failure at chain k the later ones have a null
  // pointer and are skipped on release.
  r.chains.assign(count, TriDiagonalMatrixType{});
  if (c->options.krylovBasis) r.krylovBases.assign(count, {});
  double lo = kUnset, hi = -kUnset;
  std::vector<double> eigen;
  for (size_t k = 0; k < count; ++k) {
    TriDiagonalMatrixType& chain = r.chains[k];
    chain.N = o.NTri < kFirstBlockLevels ? o.NTri : kFirstBlockLevels;
    if (InitTriDiagonalMatrix(&chain) != 0)
      return Report(c->error, kFailed, "InitTriDiagonalMatrix failed in calculation of spectra%s",
                    kOutOfMemory);
    // The tridiagonalisation takes the starting vector over, whatever its outcome.
    const WaveFunctionType start = s.vectors[k];
    // Clears the record in Work, whose destructor would otherwise release the same vector a second
    // time.
    s.vectors[k] = WaveFunctionType{};
    const DeterminantRestrictionType* R = restricted ? &o.Restrictions : nullptr;
    const int status =
        c->options.krylovBasis
            ? LanczosTriDiagonalizeKrylovGrowing(c->H, start, R, o.Epsilon, &chain, o.NTri, &r.krylovBases[k])
            : LanczosTriDiagonalizeGrowing(c->H, start, R, o.Epsilon, &chain, o.NTri, width);
    if (status != 0)
      return Report(c->error, kFailed,
                    "the Lanczos tridiagonalisation of starting vector %d failed (status %d)\n",
                    static_cast<int>(k + 1), status);
    // The file gets the chain before its shift is subtracted, since that happens at the end of
    // this route.
    if (const char* file = c->options.file) {
      char name[256];
      // One chain is written under the given name; several get their number appended, so that
      // "out" becomes out_00, out_01 and so on instead of each chain overwriting the one before.
      if (count == 1)
        std::snprintf(name, sizeof name, "%s", file);
      else
        std::snprintf(name, sizeof name, "%s_%02d", file, static_cast<int>(k));
      // The length is remembered because the chain is stretched to NTri levels for the file alone
      // and then cut back to the levels the recursion made.
      const uint32_t levels = chain.N;
      if (ResizeTriDiagonalMatrix(&chain, o.NTri) != 0)
        return Report(c->error, kFailed, "the chain could not be written to %s%s", name, kOutOfMemory);
      // The outcome is kept and tested after the chain has its own length again.
      const int written = FilePrintPlainTriDiagonalMatrix(chain, name, "w");
      ResizeTriDiagonalMatrix(&chain, levels);
      if (written != 0) return Report(c->error, kFailed, "the chain could not be written to %s\n", name);
    }
    // The window and the automatic width come from the levels the start reaches.
    TriDiagonalMatrixType reachable = chain;
    // A copy that shares its elements with the chain and is shorter at most; it must not be
    // released.
    reachable.N = TriDiagonalMatrixReachableLength(chain);
    eigen.resize(reachable.N);
    if (TriDiagonalMatrixToEigenvalues(reachable, eigen.data()) != 0)
      return Report(c->error, kFailed, "TriDiagonalMatrixToEigenvalues failed in calculation of spectra\n");
    // Relies on ascending eigenvalues. The vector eigen is reused between chains, so the upper end
    // is read at the reachable length of this chain.
    lo = std::fmin(lo, eigen[0] - shift[k]);
    hi = std::fmax(hi, eigen[reachable.N - 1] - shift[k]);
  }
  if (int failed =
          MakeSpectra(c, count, lo, hi, "TriDiagonalMatrixToSpectrum", [&](size_t k, SpectraType* spectrum) {
            return TriDiagonalMatrixToSpectrum(shift[k], r.chains[k], spectrum);
          }))
    return failed;
  for (size_t k = 0; k < count; ++k) {
    TriDiagonalMatrixType& chain = r.chains[k];
    // Moving the energy zero changes the diagonal elements alone, which count from 1. It waits
    // until the spectra are made, as those were given the same shift separately.
    for (uint32_t j = 1; j <= chain.N; ++j) chain.a[j] -= shift[k];
  }
  return 0;
}

// Cheap checks come first, then the shifts and the starting vectors, and last the choice of route.
// The result may be half filled on a failure; SpectraFromTransitions clears it.
int Run(Call* c, const std::vector<const OperatorType*>& T, const std::vector<const WaveFunctionType*>& psi) {
  const OperatorType& H = c->H;
  const ConvergenceSettingsType& o = c->settings;
  SpectraFromTransitionsResult& r = *c->result;
  if (int status = CheckModes(T, psi, H, o.Restrictions, c->error)) return status;
  if (int status = CheckHermitian(H, c->error)) return status;

  const double E0 = c->options.E0;
  const size_t nT = T.size(), nPsi = psi.size(), count = nT * nPsi;
  {
    // With the tensor option there is a spectrum for each pair of starting vectors: 2 operators
    // and 3 wave-functions give 6 vectors and 36 spectra instead of 6. Doubles keep the square
    // from overflowing.
    const double spectra = c->options.tensor ? double(count) * double(count) : double(count);
    const std::string problem = SpectraMemoryProblem(spectra, o.NE);
    if (!problem.empty()) return Report(c->error, kRefused, "NE = %u: %s\n", o.NE, problem.c_str());
  }
  r.shift.assign(count, E0);
  // Without a given E0 the energy zero is the expectation value of H in each wave-function. It
  // depends on p alone, so it is computed once and entered for the nT operators.
  if (E0 == kUnset) {
    for (size_t p = 0; p < nPsi; ++p) {
      double e = 0;
      if (PsiHermitianOperatorPsi(H, *psi[p], &e) != 0)
        return Report(c->error, kFailed, "the energy of wave-function %d could not be computed\n",
                      static_cast<int>(p + 1));
      for (size_t t = 0; t < nT; ++t) r.shift[t * nPsi + p] = e;
    }
  }

  Work& s = c->work;
  s.vectors.assign(count, WaveFunctionType{});
  const bool restricted = o.Restrictions.count > 0;
  for (size_t t = 0; t < nT; ++t) {
    for (size_t p = 0; p < nPsi; ++p) {
      // Wave-functions run fastest: with 2 operators and 3 wave-functions, t = 1 and p = 2 give
      // entry 5. The shifts use the same index, and the routes rely on that match.
      WaveFunctionType* v = &s.vectors[t * nPsi + p];
      if (restricted ? OperatorPsiRestricted(*T[t], *psi[p], v, o.Restrictions) != 0
                     : OperatorPsi(*T[t], *psi[p], v) != 0)
        return Report(c->error, kFailed, "%s failed in calculation of spectra%s",
                      restricted ? "OperatorPsi with restrictions" : "OperatorPsi", kOutOfMemory);
    }
  }
  // Without restrictions of the call, H's own restrictions hold: the Lanczos route keeps the
  // starting vectors and every step within them, and so must the dense route, or the answer
  // would depend on DenseBorder.
  if (!restricted && H.Restrictions.count > 0)
    for (WaveFunctionType& v : s.vectors) WaveFunctionRestrict(&v, H.Restrictions);
  // The search works on a copy of the starting vectors, so either route still finds them complete.
  bool closes = false;
  if (int status = KrylovSpaceCloses(c, &closes)) return status;
  r.tensor = c->options.tensor;
  if (closes) return DenseRoute(c);
  // The search may have left a large basis behind, which the Lanczos routes do not use; its memory
  // is freed before they start.
  WaveFunctionFree(&s.U);
  WaveFunctionFree(&s.V);
  return c->options.tensor ? LanczosTensorRoute(c) : LanczosRoute(c);
}

}  // namespace

// Checks what can be judged without knowing the poles. A window with an open end is tested later
// by ChooseWindow, once that end is known.
int SpectraFromTransitionsCheckOptions(const SpectraFromTransitionsOptions& options, std::string* error) {
  const ConvergenceSettingsType& s = options.settings;
  std::string reason;
  if (ConvergenceSettingsCheck(s, &reason) != 0) return Report(error, kRefused, "%s\n", reason.c_str());
  // A negative width would put the poles in the upper half plane (Im G > 0).
  const double gamma = s.Gamma;
  if (!std::isfinite(gamma) || gamma < 0)
    return Report(error, kRefused, "the option Gamma must be a width of 0 or more, not %g\n", gamma);
  const double emin = s.Emin, emax = s.Emax;
  // The marker for an open end is exempt from the test, each end having its own sign of it.
  if ((emin != kUnset && !std::isfinite(emin)) || (emax != -kUnset && !std::isfinite(emax)))
    return Report(error, kRefused, "the options Emin and Emax must be finite numbers, not %g and %g\n", emin,
                  emax);
  if (emin != kUnset && emax != -kUnset && !(emin < emax))
    return Report(error, kRefused, "the option Emin (%g) must lie below the option Emax (%g)\n", emin, emax);
  // With both ends given, the grid can be tested now, before any costly step is taken.
  if (emin != kUnset && emax != -kUnset) return CheckWindow(s, error);
  return 0;
}

// Returns 0 with the result filled, or kRefused or kFailed with the result empty and the reason in
// error. What the result owns is to be released with FreeSpectraFromTransitionsResult.
int SpectraFromTransitions(const OperatorType& H, const std::vector<const OperatorType*>& T,
                           const std::vector<const WaveFunctionType*>& psi,
                           const SpectraFromTransitionsOptions& options, SpectraFromTransitionsResult* result,
                           std::string* error) {
  // Drops what an earlier call left, so the result must be a properly initialised one. This
  // precedes the checks, so a refused call empties it too.
  FreeSpectraFromTransitionsResult(result);
  if (T.empty() || psi.empty())
    return Report(error, kRefused, "no transition operators or no wave-functions are given\n");
  for (const OperatorType* t : T)
    if (t == nullptr) return Report(error, kRefused, "a transition operator is missing\n");
  for (const WaveFunctionType* p : psi)
    if (p == nullptr) return Report(error, kRefused, "a wave-function is missing\n");
  if (int status = SpectraFromTransitionsCheckOptions(options, error)) return status;
  // Work lives as long as this object, so the intermediate vectors and matrices are released on
  // return, whatever the status.
  Call call{H, options.settings, options, result, error, Work{}};
  const int status = Run(&call, T, psi);
  if (status != 0) FreeSpectraFromTransitionsResult(result);
  return status;
}

// Releases the contents and puts the fields back to their empty state, so the result can be filled
// again or released a second time. It has to cope with results that a failed route filled only in
// part.
void FreeSpectraFromTransitionsResult(SpectraFromTransitionsResult* result) {
  FreeSpectraTypeArray(&result->spectra);
  for (ListOfPoles& p : result->poles) FreeListOfPoles(&p);
  result->poles.clear();
  // A chain without elements is one whose setup was not reached or did not succeed.
  for (TriDiagonalMatrixType& c : result->chains)
    if (c.a != nullptr) FreeTriDiagonalMatrix(&c);
  result->chains.clear();
  for (WaveFunctionType& v : result->eigenstates) WaveFunctionFree(&v);
  result->eigenstates.clear();
  for (std::vector<WaveFunctionType>& basis : result->krylovBases)
    for (WaveFunctionType& v : basis) WaveFunctionFree(&v);
  result->krylovBases.clear();
  FreeBlockListOfPoles(&result->blockPoles);
  // The vectors above are emptied by clear, but this single record would keep its old pointers,
  // and a second release would then free them again. The block chain below is reset for the same
  // reason.
  result->blockPoles = BlockListOfPoles{};
  FreeBlockTridiagonalMatrix(&result->blockChain);
  result->blockChain = BlockTriDiagonalMatrixType{};
  for (std::vector<WaveFunctionType>& level : result->krylovLevels)
    for (WaveFunctionType& v : level) WaveFunctionFree(&v);
  result->krylovLevels.clear();
  result->shift.clear();
  result->dense = false;
  result->tensor = false;
}
