// The Lanczos chain of one starting state, one recursion for every kind of operator and state.
#include "krylov/LanczosTriDiagonalize.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "core/ChainScale.h"
#include "core/Failure.h"
#include "core/Verbosity.h"
#include "kernels/KernelArguments.h"
#include "kernels/OperatorPsi.h"
#include "kernels/PsiOperatorPsi.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Checks on what the caller hands in; prints one line naming the function.
bool ChainArgumentsValid(const char* name, double Epsilon, const TriDiagonalMatrixType* M, double Gamma) {
  // The chain is tested first, so a chain that cannot take the run is the reason reported even
  // when Epsilon or Gamma is bad as well.
  const char* reason = LanczosChainProblem(M);
  if (reason != nullptr) {  // the chain itself cannot take the run
  } else if (!(Epsilon >= 0)) {
    // Written as a negated >= so that NaN, which fails every comparison, is refused along with
    // negative values; zero passes.
    reason = "Epsilon must be a non-negative number";
  } else if (!(Gamma >= 0)) {
    reason = "Gamma must be a non-negative number";
  }
  if (reason == nullptr) return true;
  return FailureIn(false, name, "%s", reason);
}

// The operator letter and the restriction are template arguments so that each instantiation is a
// plain function fitting LanczosKind::apply. R is dereferenced only in the restricted
// instantiations and may be null in the others. Only the 'R' operator looks at the state's kind;
// the C and M kernels need a state that is already complex.
template <char kOp, bool kRestricted>
int Apply(const OperatorType& H, const WaveFunctionType& psi, WaveFunctionType* out,
          const DeterminantRestrictionType* R) {
  if (kRestricted) {
    switch (kOp) {
      case 'R':
        return psi.QComplex ? OperatorPsiRestrictedRC(H, psi, out, *R)
                            : OperatorPsiRestrictedRR(H, psi, out, *R);
      case 'C':
        return OperatorPsiRestrictedCC(H, psi, out, *R);
      default:
        return OperatorPsiRestrictedMC(H, psi, out, *R);
    }
  }
  switch (kOp) {
    case 'R':
      return psi.QComplex ? OperatorPsiRC(H, psi, out) : OperatorPsiRR(H, psi, out);
    case 'C':
      return OperatorPsiCC(H, psi, out);
    default:
      return OperatorPsiMC(H, psi, out);
  }
}

// The unnamed last parameter takes the imaginary part and is ignored, which gives the real
// addition the signature the table needs.
int RealAddComplexMultiplied(WaveFunctionType* target, const WaveFunctionType& source, double re, double) {
  return RealWaveFunctionAddMultipliedUnionBasis(target, source, re);
}

// First index: 0 plain, 1 restricted. Second index: RR, RC, CC, MC. LanczosKindOf and the RC
// functions index by these positions, so the order must not change. A real state under a C or M
// operator has no row; it is made complex first and then runs as CC or MC.
const LanczosKind kKinds[2][4] = {
    {{"LanczosTriDiagonalizeRR", 'R', 'R', "RealWaveFunctionAddMultipliedUnionBasis", Apply<'R', false>,
      RealWaveFunctionAddMultipliedUnionBasis, RealAddComplexMultiplied, PsiOperatorPsiRR},
     {"LanczosTriDiagonalizeRC", 'R', 'C', "ComplexWaveFunctionAddMultipliedUnionBasis", Apply<'R', false>,
      ComplexWaveFunctionAddMultipliedUnionBasis, ComplexWaveFunctionAddComplexMultipliedUnionBasis,
      PsiOperatorPsiRHC},
     {"LanczosTriDiagonalizeCC", 'C', 'C', "ComplexWaveFunctionAddMultipliedUnionBasis", Apply<'C', false>,
      ComplexWaveFunctionAddMultipliedUnionBasis, ComplexWaveFunctionAddComplexMultipliedUnionBasis,
      PsiOperatorPsiCHC},
     {"LanczosTriDiagonalizeMC", 'M', 'C', "ComplexWaveFunctionAddMultipliedUnionBasis", Apply<'M', false>,
      ComplexWaveFunctionAddMultipliedUnionBasis, ComplexWaveFunctionAddComplexMultipliedUnionBasis,
      PsiOperatorPsiMHC}},
    {{"LanczosTriDiagonalizeRestrictedRR", 'R', 'R', "RealWaveFunctionAddMultipliedUnionBasis",
      Apply<'R', true>, RealWaveFunctionAddMultipliedUnionBasis, RealAddComplexMultiplied, PsiOperatorPsiRR},
     {"LanczosTriDiagonalizeRestrictedRC", 'R', 'C', "ComplexWaveFunctionAddMultipliedUnionBasis",
      Apply<'R', true>, ComplexWaveFunctionAddMultipliedUnionBasis,
      ComplexWaveFunctionAddComplexMultipliedUnionBasis, PsiOperatorPsiRHC},
     {"LanczosTriDiagonalizeRestrictedCC", 'C', 'C', "ComplexWaveFunctionAddMultipliedUnionBasis",
      Apply<'C', true>, ComplexWaveFunctionAddMultipliedUnionBasis,
      ComplexWaveFunctionAddComplexMultipliedUnionBasis, PsiOperatorPsiCHC},
     {"LanczosTriDiagonalizeRestrictedMC", 'M', 'C', "ComplexWaveFunctionAddMultipliedUnionBasis",
      Apply<'M', true>, ComplexWaveFunctionAddMultipliedUnionBasis,
      ComplexWaveFunctionAddComplexMultipliedUnionBasis, PsiOperatorPsiMHC}}};

// The vector operations by the state's kind.
double Norm(const WaveFunctionType& v) {
  return v.QComplex ? ComplexWaveFunctionCalculateNorm(v) : RealWaveFunctionCalculateNorm(v);
}
// The record is const, but the coefficients it refers to are scaled in place; the recursion
// normalises its vectors this way.
void Scale(const WaveFunctionType& v, double x) {
  v.QComplex ? ComplexWaveFunctionMultiply(v, x) : RealWaveFunctionMultiply(v, x);
}
void Truncate(WaveFunctionType* v, double eps) {
  v->QComplex ? ComplexWaveFunctionTruncateBasis(v, eps) : RealWaveFunctionTruncateBasis(v, eps);
}
// Real part of <a|b>.
double Dot(const WaveFunctionType& a, const WaveFunctionType& b) {
  if (!a.QComplex) return RealWaveFunctionDotProduct(&a, &b);
  // The imaginary part is computed and dropped: the onsite energy <Hv|v> of a Hermitian operator
  // is real.
  double re = 0, im = 0;
  ComplexWaveFunctionDotProduct(&a, &b, &re, &im);
  return re;
}
// eps / Err, infinite once Err has vanished (every later level is then dropped whole).
double Threshold(double eps, double err) {
  // With eps 1e-10 and err 1e-4 the threshold is 1e-6: the less a level still weighs in the
  // result, the more coarsely its vector is cut.
  return err > 0 ? eps / err : kInfinity;
}

// One run: the three ring slots, the thresholds and the chain.
struct Run {
  const LanczosKind& kind;
  // Level i lives in slot i % 3. The slots start zeroed, so the destructor can go over all three
  // even when the run stops before filling them.
  WaveFunctionType v[3] = {};
  // Starts as the caller's Epsilon; Shrink raises it, and the raised value then holds for all
  // later levels.
  double eps;
  // Product of the factors b^2 / (4 Gamma^2 + b^2) of the levels passed so far. No factor exceeds
  // 1, so it does not grow.
  double err = 1.0;
  const LanczosLevelStep* step = nullptr;
  uint32_t limit = 0;   // with a limit the chain is lengthened as the levels come, up to it
  uint32_t levels = 0;  // levels of the chain computed: a[1..levels], b[0..levels-1]

  void AtLevel(unsigned level, const WaveFunctionType& q) const {
    if (step != nullptr) step->run(step->context, level, q);
  }

  // Releases the vectors on every way out of the recursion, including the starting state. A slot
  // the loop has already freed can come through here again, so WaveFunctionFree has to accept a
  // freed record.
  ~Run() {
    for (WaveFunctionType& w : v) WaveFunctionFree(&w);
  }

  // The memory rule: message, doubled eps, truncation of the vector to shrink at the
  // threshold the step gives for the new eps. False when truncation cannot free memory.
  template <typename ThresholdOf>
  bool Shrink(const char* failed, WaveFunctionType* shrink, ThresholdOf thresholdOf) {
    std::printf("Allocation of new memory failed in LanczosTriDiagonalize for the function %s\n", failed);
    // A zero threshold would double to itself for ever.
    const double next = eps > 0 ? 2 * eps : std::numeric_limits<double>::min();
    std::printf("reduce accuracy of the wave-function by a factor of two from %22.15E to %22.15E\n\n", eps,
                next);
    std::fflush(stdout);
    // With one block left the run gives up, and eps keeps its old value although the line above
    // has already announced the new one.
    if (shrink->NBlok <= 1) {
      return FailureIn(false, kind.name,
                       "out of memory with a vector of one block, which truncation cannot shrink");
    }
    // eps must be set before thresholdOf is called, because the callers' lambdas read it from the
    // Run.
    eps = next;
    Truncate(shrink, thresholdOf());
    return true;
  }
};

bool Finite(double x, const char* name, unsigned level) {
  if (std::isfinite(x)) return true;
  return FailureIn(false, name, "level %u of the chain is not a finite number", level);
}

// a has N + 1 entries (0..N) and b has N (0..N-1). N is read from M at this moment, so levels
// added by lengthening are cleared too.
void ZeroChain(TriDiagonalMatrixType* M) {
  for (uint32_t i = 0; i <= M->N; ++i) M->a[i] = 0;
  for (uint32_t i = 0; i < M->N; ++i) M->b[i] = 0;
}

// Builds w = H v(i) - a[i+1] v(i) - b[i] v(i-1) in two halves: the b part is subtracted at the end
// of a pass, the a part at the start of the next, where the same vectors have moved one place in
// the ring. For H = [[1,2],[2,3]] and start (1,0), without truncation or early end: b[0]=1,
// a[1]=1, the remainder (0,2) gives b[1]=2, and a[2]=3. Returns 0, 1 or 3 and leaves clearing a
// failed chain to LanczosRecursion.
int RunRecursion(Run& r, const OperatorType& H, const DeterminantRestrictionType* R, TriDiagonalMatrixType* M,
                 double Gamma) {
  const LanczosKind& kind = r.kind;
  WaveFunctionType* v = r.v;
  // The length to reach: the limit for a growing chain, otherwise the fixed length the caller set.
  const uint32_t N = r.limit != 0 ? r.limit : M->N;
  const char* applyLine = "OperatorPsi";
  char addA[160], addB[160];
  std::snprintf(addA, sizeof addA, "%s(&(v[vi]),v[vim],-M->a[i])", kind.addName);
  std::snprintf(addB, sizeof addB, "%s(&(v[vip]),v[vim],-M->b[i])", kind.addName);

  // Onsite energies start at a[1]; a[0] belongs to no level and is kept at 0.
  M->a[0] = 0;
  // b[0] is the norm of the starting state, not a coupling between two levels, which is why the
  // rounding tests below leave it out.
  M->b[0] = Norm(v[0]);
  if (!Finite(M->b[0], kind.name, 0)) return 3;
  // A zero starting state is scaled by 0 rather than divided by its norm, which would fill it with
  // infinities or NaN.
  Scale(v[0], M->b[0] != 0 ? 1 / M->b[0] : 0.0);
  r.AtLevel(0, v[0]);
  VerbosityPrintf(0x100, "BasisSetSize: %12i ", static_cast<int>(v[0].N));
  // No level has been passed yet, so err is 1 and the threshold is plain eps.
  Truncate(&v[0], r.eps);
  VerbosityPrintf(0x100, "%12i\n", static_cast<int>(v[0].N));
  // A failed apply has released its result, so v[1] can be the target again; it is the input v[0]
  // that is shortened before the retry.
  while (kind.apply(H, v[0], &v[1], R) != 0) {
    if (!r.Shrink(applyLine, &v[0], [&] { return r.eps; })) return 1;
  }
  M->a[1] = Dot(v[1], v[0]);
  if (!Finite(M->a[1], kind.name, 1)) return 3;
  VerbosityPrintf(0x100, "BasisSetSize: %12i ", static_cast<int>(v[1].N));
  r.levels = 1;

  ChainScale scale;
  // On entry v[vim] is the normalised vector of level i-1, v[vi] is H times it less the b part,
  // slot vip is free, and a[1..i] and b[0..i-1] are set.
  for (unsigned i = 1; i < N; ++i) {
    // For i = 4 this gives vi = 1, vim = 0, vip = 2; one pass later each role has moved on by one
    // slot.
    const unsigned vi = i % 3, vim = (i - 1) % 3, vip = (i + 1) % 3;
    // Only a growing chain gets here with i >= M->N; with a fixed length N equals M->N. Room for
    // b[i] and a[i+1] is needed before this pass writes them.
    if (i >= M->N && LanczosLengthenChain(M, i, N, kind.name) != 0) return 1;
    // A failed addition leaves the target as it was, so the target itself is truncated and the
    // same subtraction repeated. It is not normalised yet, so the threshold is multiplied by its
    // norm: norm 5, eps 1e-8 and err 1 cut at 5e-8.
    while (kind.addMultiplied(&v[vi], v[vim], -M->a[i]) != 0) {
      if (!r.Shrink(addA, &v[vi], [&] { return Norm(v[vi]) * Threshold(r.eps, r.err); })) return 1;
    }
    M->b[i] = Norm(v[vi]);
    if (!Finite(M->b[i], kind.name, i)) return 3;
    // A negligible coupling ends the chain: what follows it is rounding, not the Krylov space.
    const bool negligible = scale.Negligible(M->a[i], M->b[i]);
    // So does the coupling before, judged against the scale that this level shows: level i was
    // made of its rounding, and the chain ends before it.
    if (i >= 2 && scale.Rounding(M->b[i - 1])) {
      M->a[i] = 0;
      M->b[i - 1] = 0;
      M->b[i] = 0;
      r.levels = i - 1;
      break;
    }
    // A negligible b[i] may be 0, so the vector is zeroed instead of divided; the step below still
    // receives it.
    Scale(v[vi], negligible ? 0.0 : 1 / M->b[i]);
    r.AtLevel(i, v[vi]);
    // b[i] and the vector given to the step come from before this cut. err still holds only the
    // factors of earlier levels, because it is updated further down.
    Truncate(&v[vi], Threshold(r.eps, r.err));
    VerbosityPrintf(0x100, "%12i ", static_cast<int>(v[vi].N));
    VerbosityPrintf(0x100, "| M.a[%3i] M.b[%3i]: %12.5E %12.5E | Err: %12.5E\n", static_cast<int>(i),
                    static_cast<int>(i - 1), M->a[i], M->b[i - 1], r.err);
    // So does a vector that truncation emptied: every later level would be 0.
    if (negligible || v[vi].N == 0) {
      M->b[i] = 0;
      break;
    }
    const double b2 = M->b[i] * M->b[i];
    // With b = 2 and Gamma = 0.5 the factor is 4 / (1 + 4) = 0.8; ten such levels bring err to
    // about 0.107 and the threshold to about 9.3 eps. With Gamma = 0 the factor is 1 and the
    // threshold stays at eps.
    r.err = r.err * b2 / (4 * Gamma * Gamma + b2);
    // v[vi] is normalised by now, so its threshold needs no norm factor, unlike those of the two
    // additions.
    while (kind.apply(H, v[vi], &v[vip], R) != 0) {
      if (!r.Shrink(applyLine, &v[vi], [&] { return Threshold(r.eps, r.err); })) return 1;
    }
    VerbosityPrintf(0x100, "BasisSetSize: %12i ", static_cast<int>(v[vip].N));
    // Taken before the b part is subtracted: v[vim] is orthogonal to v[vi] up to rounding and
    // truncation, so that part adds nothing of weight here.
    M->a[i + 1] = Dot(v[vip], v[vi]);
    if (!Finite(M->a[i + 1], kind.name, i + 1)) return 3;
    while (kind.addMultiplied(&v[vip], v[vim], -M->b[i]) != 0) {
      if (!r.Shrink(addB, &v[vip], [&] { return Norm(v[vip]) * Threshold(r.eps, r.err); })) return 1;
    }
    // This slot is the vip of the next pass, where apply writes its result; freeing it now also
    // keeps memory down to two vectors between passes.
    WaveFunctionFree(&v[vim]);
    r.levels = i + 1;
  }
  // A chain that reached its length: its last level shows its scale in its onsite energy alone.
  if (r.levels == N && N >= 2) {
    scale.TakeOnsite(M->a[N]);
    if (scale.Rounding(M->b[N - 1])) {
      M->a[N] = 0;
      M->b[N - 1] = 0;
      r.levels = N - 1;
    }
  }
  const unsigned n = r.levels;
  VerbosityPrintf(0x100, "             | M.a[%3i] M.b[%3i]: %12.5E %12.5E | Err: %12.5E\n\n",
                  static_cast<int>(n), static_cast<int>(n - 1), M->a[n], M->b[n - 1], r.err);
  std::fflush(stdout);
  return 0;
}

const char* const kViewFailed = "MakeComplexWaveFunctionFromReal failed in LanczosTriDiagonalize";

// Picks the kind from the letters of the operator and the state. The arguments are checked here,
// before the state is converted, and messages carry the dispatcher's name; LanczosRecursion checks
// again under the kind's name. Each path either hands psi on or releases it.
int Dispatch(const OperatorType& H, WaveFunctionType psi, const DeterminantRestrictionType* R, double Epsilon,
             TriDiagonalMatrixType* M, double Gamma, uint32_t limit = 0) {
  const bool restricted = R != nullptr;
  const char* name = restricted ? "LanczosTriDiagonalizeRestricted" : "LanczosTriDiagonalize";
  if (!ChainArgumentsValid(name, Epsilon, M, Gamma) ||
      !KernelArgumentsAgree(H, psi, OperatorKindLetter(H), WaveFunctionKindLetter(psi), name)) {
    return LanczosRefuse(&psi);
  }
  const char op = OperatorKindLetter(H);
  // On failure the view function has already released psi, so nothing is left to free.
  if (!psi.QComplex && op != 'R' && !LanczosMakeComplexView(&psi, kViewFailed)) return 1;
  // The two-argument LanczosKindOf answers RR for 'R', so the RC row is taken from the table
  // directly.
  const LanczosKind& kind =
      op == 'R' && psi.QComplex ? kKinds[restricted ? 1 : 0][1] : LanczosKindOf(restricted, op);
  return LanczosRecursion(kind, H, psi, R, Epsilon, M, Gamma, nullptr, limit);
}

// Serves the CR and MR functions. The state must arrive real: a complex one fails the check
// against 'R' and is refused with 2, before any conversion.
int RunViewKind(char op, const char* message, const OperatorType& H, WaveFunctionType psi,
                const DeterminantRestrictionType* R, double Epsilon, TriDiagonalMatrixType* M, double Gamma) {
  const LanczosKind& kind = LanczosKindOf(R != nullptr, op);
  if (!ChainArgumentsValid(kind.name, Epsilon, M, Gamma) ||
      !KernelArgumentsAgree(H, psi, op, 'R', kind.name)) {
    return LanczosRefuse(&psi);
  }
  if (!LanczosMakeComplexView(&psi, message)) return 1;
  return LanczosRecursion(kind, H, psi, R, Epsilon, M, Gamma);
}

}  // namespace

const char* LanczosChainProblem(const TriDiagonalMatrixType* M) {
  if (M == nullptr || M->a == nullptr || M->b == nullptr) return "the chain is not initialised";
  // The recursion writes b[0] and a[1] unconditionally, so one level is the least it can work
  // with.
  if (M->N < 1) return "the chain needs at least one level";
  return nullptr;
}

const char* KrylovBasisProblem(bool haveBasis, double Epsilon) {
  if (!haveBasis) return "there is no array for the basis";
  if (!(Epsilon >= 0)) return "Epsilon must be a non-negative number";
  return nullptr;
}

int LanczosRefuse(WaveFunctionType* psi) {
  WaveFunctionFree(psi);
  return 2;
}

bool LanczosMakeComplexView(WaveFunctionType* psi, const char* message) {
  if (MakeComplexWaveFunctionFromReal(psi, *psi) == 0) return true;
  std::printf("%s\n", message);
  std::fflush(stdout);
  WaveFunctionFree(psi);
  return false;
}

// Any letter other than C or M gives index 0, the RR row; index 1 (RC) cannot come from here.
const LanczosKind& LanczosKindOf(bool restricted, char operatorLetter) {
  const int k = operatorLetter == 'C' ? 2 : operatorLetter == 'M' ? 3 : 0;
  return kKinds[restricted ? 1 : 0][k];
}

// For C and M the state letter makes no difference: ('C', 'R') gives the CC row, so the caller has
// to make the state complex before running it.
const LanczosKind& LanczosKindOf(bool restricted, char operatorLetter, char stateLetter) {
  if (operatorLetter == 'R' && stateLetter == 'C') return kKinds[restricted ? 1 : 0][1];
  return LanczosKindOf(restricted, operatorLetter);
}

// Every entry point ends here. It checks the arguments, moves psi into a Run that owns it from
// then on, runs the recursion and tidies the chain after it. The checks are needed even though the
// dispatchers made them, because the kind functions call this directly.
int LanczosRecursion(const LanczosKind& kind, const OperatorType& H, WaveFunctionType psi,
                     const DeterminantRestrictionType* R, double Epsilon, TriDiagonalMatrixType* M,
                     double Gamma, const LanczosLevelStep* step, uint32_t limit, uint32_t* levels) {
  // Set before any check, so a refused or failed run reports 0 levels.
  if (levels != nullptr) *levels = 0;
  if (!ChainArgumentsValid(kind.name, Epsilon, M, Gamma) ||
      !KernelArgumentsAgree(H, psi, kind.operatorLetter, kind.stateLetter, kind.name)) {
    return LanczosRefuse(&psi);
  }
  if (limit != 0 && M->N > limit) {
    FailureIn(0, kind.name, "the chain may not start longer than its limit");
    return LanczosRefuse(&psi);
  }
  VerbosityPrintf(0x1, "Start of %s\n", kind.name);
  std::fflush(stdout);
  // Aggregate initialisation: the values follow the order in which Run declares its members, so
  // reordering those fields breaks this line.
  Run run{kind, {}, Epsilon, 1.0, step, limit};
  run.v[0] = psi;
  const int status = RunRecursion(run, H, R, M, Gamma);
  if (status != 0) {
    ZeroChain(M);
    return status;
  }
  // The levels after the end of the chain: zeros without work, or none for a growing chain.
  if (limit != 0) {
    // Only the count changes; the arrays are not reallocated here.
    M->N = run.levels;
  } else {
    // For N = 10 and 4 computed levels this clears a[5..10] and b[4..9].
    for (uint32_t i = run.levels + 1; i <= M->N; ++i) M->a[i] = 0;
    for (uint32_t i = run.levels; i < M->N; ++i) M->b[i] = 0;
  }
  if (levels != nullptr) *levels = run.levels;
  return 0;
}

int LanczosLengthenChain(TriDiagonalMatrixType* M, uint32_t level, uint32_t limit, const char* name) {
  if (M->N > level) return 0;
  // Comparing with limit / 2 avoids overflow in 2 * M->N. With limit 100, a chain of 32 goes to 64
  // and then straight to 100.
  const uint32_t doubled = M->N > limit / 2 ? limit : 2 * M->N;
  // Doubling may fall short of the requested level, so the length is at least level + 1.
  const uint32_t N = doubled > level + 1 ? doubled : level + 1;
  if (ResizeTriDiagonalMatrix(M, N < limit ? N : limit) != 0)
    return FailureIn(1, name, "the chain could not be lengthened to level %u", level);
  return 0;
}

int LanczosTriDiagonalize(OperatorType H, WaveFunctionType psi, double Epsilon, TriDiagonalMatrixType* M,
                          double Gamma) {
  return LanczosTriDiagonalizeGrowing(H, psi, nullptr, Epsilon, M, 0, Gamma);
}

// A limit of 0 means a chain of fixed length, which is how LanczosTriDiagonalize uses this. A
// given R takes precedence: the operator's own restrictions are then not consulted here.
int LanczosTriDiagonalizeGrowing(const OperatorType& H, WaveFunctionType psi,
                                 const DeterminantRestrictionType* R, double Epsilon,
                                 TriDiagonalMatrixType* M, uint32_t limit, double Gamma) {
  if (R != nullptr) return Dispatch(H, psi, R, Epsilon, M, Gamma, limit);
  if (H.Restrictions.count == 0) return Dispatch(H, psi, nullptr, Epsilon, M, Gamma, limit);
  // The state is cut only once the arguments have passed. If they fail, Dispatch below repeats the
  // checks, releases psi and returns 2.
  if (ChainArgumentsValid("LanczosTriDiagonalize", Epsilon, M, Gamma) &&
      KernelArgumentsAgree(H, psi, OperatorKindLetter(H), WaveFunctionKindLetter(psi),
                           "LanczosTriDiagonalize")) {
    WaveFunctionRestrict(&psi, H.Restrictions);
  }
  return Dispatch(H, psi, &H.Restrictions, Epsilon, M, Gamma, limit);
}

// Unlike the path through the operator's own restrictions, psi is not cut to R here. R is a
// by-value parameter, so its address stays valid for the whole run.
int LanczosTriDiagonalizeRestricted(OperatorType H, WaveFunctionType psi, DeterminantRestrictionType R,
                                    double Epsilon, TriDiagonalMatrixType* M, double Gamma) {
  return Dispatch(H, psi, &R, Epsilon, M, Gamma);
}

// Defines the plain and the restricted function of one kind. It fits only kinds that the
// two-argument LanczosKindOf can select, so the RC pair is written out by hand below.
#define MERVIX_LANCZOS_KIND(SUFFIX, OP)                                                     \
  int LanczosTriDiagonalize##SUFFIX(OperatorType H, WaveFunctionType psi, double Epsilon,   \
                                    TriDiagonalMatrixType* M, double Gamma) {               \
    return LanczosRecursion(LanczosKindOf(false, OP), H, psi, nullptr, Epsilon, M, Gamma);  \
  }                                                                                         \
  int LanczosTriDiagonalizeRestricted##SUFFIX(OperatorType H, WaveFunctionType psi,         \
                                              DeterminantRestrictionType R, double Epsilon, \
                                              TriDiagonalMatrixType* M, double Gamma) {     \
    return LanczosRecursion(LanczosKindOf(true, OP), H, psi, &R, Epsilon, M, Gamma);        \
  }
MERVIX_LANCZOS_KIND(RR, 'R')
MERVIX_LANCZOS_KIND(CC, 'C')
MERVIX_LANCZOS_KIND(MC, 'M')
#undef MERVIX_LANCZOS_KIND

int LanczosTriDiagonalizeRC(OperatorType H, WaveFunctionType psi, double Epsilon, TriDiagonalMatrixType* M,
                            double Gamma) {
  return LanczosRecursion(kKinds[0][1], H, psi, nullptr, Epsilon, M, Gamma);
}
int LanczosTriDiagonalizeRestrictedRC(OperatorType H, WaveFunctionType psi, DeterminantRestrictionType R,
                                      double Epsilon, TriDiagonalMatrixType* M, double Gamma) {
  return LanczosRecursion(kKinds[1][1], H, psi, &R, Epsilon, M, Gamma);
}

// The message is printed only if the complex view cannot be made; otherwise the run continues as
// the CC kind.
int LanczosTriDiagonalizeCR(OperatorType H, WaveFunctionType psi, double Epsilon, TriDiagonalMatrixType* M,
                            double Gamma) {
  return RunViewKind('C',
                     "LanczosTriDiagonalizeCR called with a real wave-function and a complex Hamiltonian.\n"
                     "Turned the wave-function complex in step 1.\nBut failed.",
                     H, psi, nullptr, Epsilon, M, Gamma);
}
int LanczosTriDiagonalizeMR(OperatorType H, WaveFunctionType psi, double Epsilon, TriDiagonalMatrixType* M,
                            double Gamma) {
  return RunViewKind(
      'M',
      "LanczosTriDiagonalizeMR called with a real wave-function and a mixed complex Hamiltonian.\n"
      "Turned the wave-function complex in step 1.\nBut failed.",
      H, psi, nullptr, Epsilon, M, Gamma);
}
// Passing &R instead of null is what selects the restricted row of the table.
int LanczosTriDiagonalizeRestrictedCR(OperatorType H, WaveFunctionType psi, DeterminantRestrictionType R,
                                      double Epsilon, TriDiagonalMatrixType* M, double Gamma) {
  return RunViewKind('C',
                     "LanczosTriDiagonalizeRestrictedCR called with a real wave-function and a complex "
                     "Hamiltonian.\nTurned the wave-function complex in step 1.\nBut failed.",
                     H, psi, &R, Epsilon, M, Gamma);
}
int LanczosTriDiagonalizeRestrictedMR(OperatorType H, WaveFunctionType psi, DeterminantRestrictionType R,
                                      double Epsilon, TriDiagonalMatrixType* M, double Gamma) {
  return RunViewKind('M',
                     "LanczosTriDiagonalizeRestrictedMR called with a real wave-function and a mixed complex "
                     "Hamiltonian.\nTurned the wave-function complex in step 1.\nBut failed.",
                     H, psi, &R, Epsilon, M, Gamma);
}
