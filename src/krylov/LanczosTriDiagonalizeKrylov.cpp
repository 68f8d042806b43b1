// The Lanczos chain with its re-orthogonalised Krylov basis, one recursion for every kind.
#include "krylov/LanczosTriDiagonalizeKrylov.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "core/ChainScale.h"
#include "core/Failure.h"
#include "core/Verbosity.h"
#include "kernels/KernelArguments.h"
#include "kernels/OperatorPsi.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

// Serves as a truncation threshold once the error factor has fallen to 0.
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Below these a norm counts as zero: the plain real kind's start, every other norm.
constexpr double kZeroStartRR = 2.2250738585072014e-305;
// One hundred times the smallest normal double, so the reciprocal of a norm that passes stays
// finite, at about 4.5e305 or less.
constexpr double kZeroNorm = 2.2250738585072014e-306;

// The first problem found is the one reported, the chain before the basis and Epsilon. The caller
// still has to release psi after a false.
bool KrylovArgumentsValid(const char* name, double Epsilon, const TriDiagonalMatrixType* M, bool haveBasis) {
  const char* reason = LanczosChainProblem(M);
  if (reason == nullptr) reason = KrylovBasisProblem(haveBasis, Epsilon);
  if (reason == nullptr) return true;
  return FailureIn(false, name, "%s", reason);
}

double Norm(const WaveFunctionType& v) {
  return v.QComplex ? ComplexWaveFunctionCalculateNorm(v) : RealWaveFunctionCalculateNorm(v);
}
void Scale(const WaveFunctionType& v, double x) {
  v.QComplex ? ComplexWaveFunctionMultiply(v, x) : RealWaveFunctionMultiply(v, x);
}
void Truncate(WaveFunctionType* v, double eps) {
  v->QComplex ? ComplexWaveFunctionTruncateBasis(v, eps) : RealWaveFunctionTruncateBasis(v, eps);
}
// <a|b>, antilinear in a.
void Dot(const WaveFunctionType& a, const WaveFunctionType& b, double* re, double* im) {
  if (a.QComplex) {
    ComplexWaveFunctionDotProduct(&a, &b, re, im);
  } else {
    *re = RealWaveFunctionDotProduct(&a, &b);
    *im = 0;
  }
}
// As err falls below 1 the threshold rises: eps = 1e-10 with err = 0.5 gives 2e-10. Later vectors,
// which are less exact, are therefore cut harder, and an err of 0 cuts without limit.
double Threshold(double eps, double err) {
  return err > 0 ? eps / err : kInfinity;
}
int Count(const WaveFunctionType& v) {
  return static_cast<int>(v.N);
}

struct Run {
  // Held by reference, so the kind must outlive the run.
  const LanczosKind& kind;
  // Either the caller's array or the data of grow. In the second case it goes stale whenever the
  // vector is lengthened, and Room sets it anew.
  WaveFunctionType* basis;
  unsigned made = 0;  // records of basis in use
  // Starts at Epsilon and is doubled by Shrink when memory runs out; it is never lowered again, so
  // later steps use the coarser value too.
  double eps;
  // Running product of factors of at most 1, one for each level that was kept; it loosens the
  // truncation through Threshold.
  double err = 1.0;
  char family[64];  // the name the memory lines give
  // A growing basis (null for the caller's array of M->N records) and the limit of the chain.
  std::vector<WaveFunctionType>* grow = nullptr;
  uint32_t limit = 0;
  uint32_t levels = 0;  // levels of the chain computed: a[1..levels], b[0..levels-1]

  bool Shrink(const char* failed, WaveFunctionType* w, unsigned level) {
    return KrylovBasisShrink(family, kind.name, failed, w, basis, level, &eps, err);
  }
  // Room for level i in the chain and, for a growing basis, record i. 0, or 1 after a message.
  int Room(TriDiagonalMatrixType* M, unsigned i) {
    if (grow == nullptr) return 0;
    // The chain is lengthened first because the basis is then resized to the new M->N. Called
    // before a level is written, this keeps both arrays long enough for index i.
    if (i >= M->N && LanczosLengthenChain(M, i, limit, kind.name) != 0) return 1;
    if (i >= grow->size()) {
      try {
        grow->resize(M->N, WaveFunctionType{});
      } catch (const std::bad_alloc&) {
        return FailureIn(1, kind.name, "the basis could not be lengthened to level %u", i);
      }
      // The resize may have moved the records. Pointers into the basis taken before a call to Room
      // must not be used after it.
      basis = grow->data();
    }
    return 0;
  }
};

// Stops the recursion before an infinity or NaN spreads into the scale, the thresholds and later
// vectors.
bool Finite(double x, const char* name, unsigned level) {
  if (std::isfinite(x)) return true;
  return FailureIn(false, name, "level %u of the chain is not a finite number", level);
}

// One pass of w -= sum_j <q_j|w> q_j, newest first; *first gets <q_(i-1)|w> of H q_(i-1).
bool Project(Run& r, unsigned i, WaveFunctionType* w, double* first) {
  // Works through j = i - 1 down to 0. The first overlap is taken while w is still the untouched H
  // q_(i-1), so its real part is the onsite energy of that vector. It must not be read from a
  // later pass, where this overlap is near zero.
  char addLine[200];
  std::snprintf(addLine, sizeof addLine, "%s(&(PsiBasis[i]),PsiBasis[j],-dot)", r.kind.addName);
  for (unsigned j = i; j-- > 0;) {
    double re, im;
    Dot(r.basis[j], *w, &re, &im);
    if (first != nullptr && j == i - 1) *first = re;
    // When the sum does not fit in memory, vectors are truncated and the same subtraction is tried
    // again with the overlap already found. The loop ends with false once nothing can be shrunk.
    while (r.kind.addComplexMultiplied(w, r.basis[j], -re, -im) != 0) {
      if (!r.Shrink(addLine, w, i)) return false;
    }
  }
  return true;
}

// True when w (normalised) still overlaps the earlier vectors by more than eps in squared norm.
bool StillOverlaps(const Run& r, unsigned i, const WaveFunctionType& w) {
  // Adds up the squared overlaps and leaves as soon as they pass eps. With eps = 1e-10 a single
  // overlap of 2e-5 is enough, since its square is 4e-10. w must have norm 1 for this to be a
  // relative measure.
  double overlap = 0;
  for (unsigned j = i; j-- > 0;) {
    double re, im;
    Dot(r.basis[j], w, &re, &im);
    overlap += re * re + im * im;
    if (overlap > r.eps) return true;
  }
  return false;
}

// a[i] is the onsite energy of vector i - 1 and b[i] the coupling between vectors i - 1 and i;
// a[0] is 0 and b[0] keeps the norm of the start vector. Returns 0, 1 when memory or the last
// expectation value fails, and 3 for a number that is not finite. Clearing up after a failure is
// left to the caller.
int RunRecursion(Run& r, const OperatorType& H, const DeterminantRestrictionType* R,
                 TriDiagonalMatrixType* M) {
  const LanczosKind& kind = r.kind;
  const uint32_t N = r.grow != nullptr ? r.limit : M->N;
  const double zeroStart = R == nullptr && kind.stateLetter == 'R' ? kZeroStartRR : kZeroNorm;

  M->a[0] = 0;
  M->b[0] = Norm(r.basis[0]);
  if (!Finite(M->b[0], kind.name, 0)) return 3;
  // A start vector of zero norm is multiplied by 0 rather than divided by its norm. Truncation
  // comes after the scaling, so that eps is measured against norm 1.
  Scale(r.basis[0], M->b[0] >= zeroStart ? 1 / M->b[0] : 0.0);
  VerbosityPrintf(0x100, "BasisSetSize: %12i ", Count(r.basis[0]));
  Truncate(&r.basis[0], r.eps);
  VerbosityPrintf(0x100, "%12i ", Count(r.basis[0]));
  VerbosityPrintf(0x100, "| M.a[  0]         : %12.5E\n", M->a[0]);
  r.levels = 1;

  ChainScale scale;
  bool closed = false;
  for (unsigned i = 1; i < N; ++i) {
    if (r.Room(M, i) != 0) return 1;
    // Taken after Room, which may have moved the basis.
    WaveFunctionType* q = r.basis;
    WaveFunctionType* w = &q[i];
    // There is no usable new vector yet, hence the null: only the i earlier ones can be truncated
    // to make room for the product.
    while (kind.apply(H, q[i - 1], w, R) != 0) {
      if (!r.Shrink("OperatorPsi", nullptr, i)) return 1;
    }
    r.made = i + 1;
    // The second pass removes the overlaps that rounding left behind in the first. It gets no
    // place for the onsite energy, so a[i] keeps the value of the first pass.
    if (!Project(r, i, w, &M->a[i]) || !Project(r, i, w, nullptr)) return 1;
    if (!Finite(M->a[i], kind.name, i)) return 3;
    M->b[i] = Norm(*w);
    if (!Finite(M->b[i], kind.name, i)) return 3;
    // A vanished or negligible coupling, or what two passes could not remove (rounding grown
    // large), closes the Krylov space: the vector is dropped and the chain ends here.
    closed = scale.Negligible(M->a[i], M->b[i]) || M->b[i] < kZeroNorm;
    // So does the coupling before, judged against the scale that this level shows: vector i - 1
    // was made of its rounding, and the chain ends before it.
    if (i >= 2 && scale.Rounding(M->b[i - 1])) {
      // Goes back by two records. At i = 5, a[5], b[4] and b[5] become 0, vectors 4 and 5 are
      // emptied and levels is 4, which leaves a[1..4], b[0..3] and vectors 0 to 3.
      M->a[i] = 0;
      M->b[i - 1] = 0;
      M->b[i] = 0;
      WaveFunctionReset(&q[i - 1]);
      WaveFunctionReset(w);
      r.levels = i - 1;
      closed = true;
      break;
    }
    if (!closed) {
      // The division waits until the coupling is known not to be negligible, and the overlap test
      // needs the normalised vector.
      Scale(*w, 1 / M->b[i]);
      closed = StillOverlaps(r, i, *w);
    }
    if (!closed) {
      const double b2 = M->b[i] * M->b[i];
      // The factor is near 1 while b is comparable to a and falls when b is small. For a = 1 and b
      // = 1e-8 it is 1e-16 / (1e-16 + 2.2e-16), about 0.31, which raises the truncation threshold
      // about 3.2 times. The smallest normal double in the sum keeps the denominator above 0.
      r.err = r.err * b2 / (b2 + 2.2250738585072014e-308 + 2.220446049250313e-16 * M->a[i] * M->a[i]);
    }
    VerbosityPrintf(0x100, "BasisSetSize: %12i ", closed ? 0 : Count(*w));
    if (!closed) Truncate(w, Threshold(r.eps, r.err));
    // So does a vector that truncation emptied: every later level would be 0.
    closed = closed || w->N == 0;
    if (closed) {
      // Only the new vector and its coupling go. a[i] belongs to vector i - 1 and stays, so a
      // chain that closes at i = 3 has the levels a[1..3] and b[0..2].
      M->b[i] = 0;
      WaveFunctionReset(w);
    }
    VerbosityPrintf(0x100, "%12i ", Count(*w));
    VerbosityPrintf(0x100, "| M.a[%3i] M.b[%3i]: %12.5E %12.5E | Err: %12.5E\n", static_cast<int>(i),
                    static_cast<int>(i - 1), M->a[i], M->b[i - 1], r.err);
    r.levels = i;
    if (closed) break;
    r.levels = i + 1;
  }
  unsigned n = r.levels;
  // Onsite energies are normally found while the next vector is made. The last vector has no
  // successor, so its energy takes a separate expectation value. With N = 1 the loop above never
  // runs and a[1] comes from here.
  if (!closed) {
    if (kind.expectation(H, r.basis[n - 1], &M->a[n]) != 0) {
      return FailureIn(1, kind.name, "the expectation value of the last vector could not be computed");
    }
    if (!Finite(M->a[n], kind.name, n)) return 3;
    // A chain that reached its length: its last level shows its scale in its onsite energy alone.
    scale.TakeOnsite(M->a[n]);
    if (n >= 2 && scale.Rounding(M->b[n - 1])) {
      M->a[n] = 0;
      M->b[n - 1] = 0;
      WaveFunctionReset(&r.basis[n - 1]);
      // n is lowered along with levels, so the closing message reads the last level that remains.
      r.levels = --n;
    }
  }
  VerbosityPrintf(0x100, "BasisSetSize: %12i ", Count(r.basis[n - 1]));
  VerbosityPrintf(0x100, "             | M.a[%3i] M.b[%3i]: %12.5E %12.5E | Err: %12.5E\n\n",
                  static_cast<int>(n), static_cast<int>(n - 1), M->a[n], M->b[n - 1], r.err);
  std::fflush(stdout);
  return 0;
}

// The row is 1 for the restricted forms. The column is the index k that LanczosKrylovKindOf
// computes, so the two must keep the same order.
const char* const kNames[2][4] = {
    {"LanczosTriDiagonalizeKrylovRR", "LanczosTriDiagonalizeKrylovRC", "LanczosTriDiagonalizeKrylovCC",
     "LanczosTriDiagonalizeKrylovMC"},
    {"LanczosTriDiagonalizeKrylovRestrictedRR", "LanczosTriDiagonalizeKrylovRestrictedRC",
     "LanczosTriDiagonalizeKrylovRestrictedCC", "LanczosTriDiagonalizeKrylovRestrictedMC"}};

int Dispatch(const OperatorType& H, WaveFunctionType psi, const DeterminantRestrictionType* R, double Epsilon,
             TriDiagonalMatrixType* M, WaveFunctionType* PsiBasis,
             std::vector<WaveFunctionType>* grow = nullptr, uint32_t limit = 0) {
  // A null R picks the plain kinds and a non-null one the restricted kinds. Until the recursion
  // takes over, each failure here has to release psi.
  const char* name = R != nullptr ? "LanczosTriDiagonalizeKrylovRestricted" : "LanczosTriDiagonalizeKrylov";
  if (!KrylovArgumentsValid(name, Epsilon, M, PsiBasis != nullptr || grow != nullptr) ||
      !KernelArgumentsAgree(H, psi, OperatorKindLetter(H), WaveFunctionKindLetter(psi), name)) {
    return LanczosRefuse(&psi);
  }
  const char op = OperatorKindLetter(H);
  // The kinds with a C or M operator exist only for complex states, so a real psi is converted
  // first. The state letter below is read after this and sees the new kind.
  if (!psi.QComplex && op != 'R' && MakeComplexWaveFunctionFromReal(&psi, psi) != 0) {
    std::printf("MakeComplexWaveFunctionFromReal failed in LanczosTriDiagonalizeKrylov\n");
    std::fflush(stdout);
    WaveFunctionFree(&psi);
    return 1;
  }
  // From here the recursion owns psi, also when it refuses the arguments or fails.
  return LanczosKrylovRecursion(LanczosKrylovKindOf(R != nullptr, op, psi.QComplex ? 'C' : 'R'), H, psi, R,
                                Epsilon, M, PsiBasis, grow, limit);
}

}  // namespace

int LanczosTriDiagonalizeKrylovGrowing(const OperatorType& H, WaveFunctionType psi,
                                       const DeterminantRestrictionType* R, double Epsilon,
                                       TriDiagonalMatrixType* M, uint32_t limit,
                                       std::vector<WaveFunctionType>* basis) {
  if (basis == nullptr) {
    FailureIn(0, "LanczosTriDiagonalizeKrylovGrowing", "there is no place for the basis");
    return LanczosRefuse(&psi);
  }
  // No array is passed, because the recursion takes its records from the vector; limit replaces
  // M->N as the greatest length.
  return Dispatch(H, psi, R, Epsilon, M, nullptr, basis, limit);
}

// Doubles *eps for good and cuts w and the first level vectors of basis with it. True means that
// at least one vector was truncated and the failed step is worth repeating; false ends the
// caller's retry loop.
bool KrylovBasisShrink(const char* family, const char* name, const char* failed, WaveFunctionType* w,
                       WaveFunctionType* basis, unsigned level, double* eps, double err) {
  std::printf("Allocation of new memory failed in %s for the function %s\n", family, failed);
  // A zero threshold would double to itself for ever.
  const double next = *eps > 0 ? 2 * *eps : std::numeric_limits<double>::min();
  std::printf("reduce accuracy of the wave-function by a factor of two from %22.15E to %22.15E\n\n", *eps,
              next);
  std::fflush(stdout);
  *eps = next;
  bool shrunk = false;
  if (w != nullptr && w->NBlok > 1) {
    // w is not normalised yet, so its threshold is multiplied by its norm: norm 50 with eps 1e-10
    // and err 1 gives 5e-9. The basis vectors below have been scaled to norm 1 and need no such
    // factor.
    Truncate(w, Norm(*w) * Threshold(*eps, err));
    shrunk = true;
  }
  for (unsigned j = 0; j < level; ++j) {
    if (basis[j].NBlok > 1) {
      Truncate(&basis[j], Threshold(*eps, err));
      shrunk = true;
    }
  }
  if (shrunk) return true;
  // With one block or less in each vector a repeat would fail in the same way, so the run is given
  // up.
  return FailureIn(false, name, "out of memory with vectors of one block, which truncation cannot shrink");
}

LanczosKind LanczosKrylovKindOf(bool restricted, char operatorLetter, char stateLetter) {
  LanczosKind kind = LanczosKindOf(restricted, operatorLetter, stateLetter);
  // A real state gives 0 whatever the operator; a complex one gives 1, 2 or 3 for the operator
  // letters R, C and anything else. Only the two names are replaced here, the kernels stay as
  // LanczosKindOf chose them.
  const int k = stateLetter == 'R' ? 0 : operatorLetter == 'R' ? 1 : operatorLetter == 'C' ? 2 : 3;
  kind.name = kNames[restricted ? 1 : 0][k];
  kind.addName = k == 0 ? "RealWaveFunctionAddMultipliedUnionBasis"
                        : "ComplexWaveFunctionAddComplexMultipliedUnionBasis";
  return kind;
}

int LanczosKrylovRecursion(const LanczosKind& kind, const OperatorType& H, WaveFunctionType psi,
                           const DeterminantRestrictionType* R, double Epsilon, TriDiagonalMatrixType* M,
                           WaveFunctionType* PsiBasis, std::vector<WaveFunctionType>* grow, uint32_t limit) {
  const bool growing = grow != nullptr;
  // Checked here again because the entry points with a fixed kind do not pass through Dispatch.
  if (!KrylovArgumentsValid(kind.name, Epsilon, M, growing || PsiBasis != nullptr) ||
      !KernelArgumentsAgree(H, psi, kind.operatorLetter, kind.stateLetter, kind.name)) {
    return LanczosRefuse(&psi);
  }
  if (growing && (limit == 0 || M->N > limit)) {
    FailureIn(0, kind.name,
              "the chain may not start longer than its limit, and the limit must be at least 1");
    return LanczosRefuse(&psi);
  }
  VerbosityPrintf(0x1, "Start of %s\n", kind.name);
  std::fflush(stdout);
  if (growing) {
    // Whatever the vector held is released first, and it restarts with one record. The caller's
    // array is treated differently: its records are overwritten without being freed, so they must
    // own nothing on entry.
    for (WaveFunctionType& q : *grow) WaveFunctionFree(&q);
    grow->assign(1, WaveFunctionType{});
    PsiBasis = grow->data();
  } else {
    for (uint32_t i = 0; i < M->N; ++i) PsiBasis[i] = WaveFunctionType{};
  }
  // Record 0 now owns psi. After this a failure frees it with the rest of the basis, not on its
  // own.
  PsiBasis[0] = psi;
  Run run{kind, PsiBasis, 1, Epsilon, 1.0, {}, grow, limit};
  std::snprintf(run.family, sizeof run.family, "LanczosTriDiagonalizeKrylov%c%c", kind.operatorLetter,
                kind.stateLetter);
  const int status = RunRecursion(run, H, R, M);
  if (status != 0) {
    // M->N may have grown during the run, so its present value sets the bounds; a has one entry
    // more than b. The chain keeps its length and is left all zero.
    for (uint32_t i = 0; i <= M->N; ++i) M->a[i] = 0;
    for (uint32_t i = 0; i < M->N; ++i) M->b[i] = 0;
    if (growing) {
      for (WaveFunctionType& q : *grow) WaveFunctionFree(&q);
      grow->clear();
    } else {
      for (uint32_t i = 0; i < M->N; ++i) WaveFunctionFree(&PsiBasis[i]);
    }
    return status;
  }
  // The levels after the end of the chain: zeros and empty records without work, or none for a
  // growing chain.
  if (growing) {
    // The caller learns the true length from M->N. The records beyond it are freed before the
    // resize drops them.
    M->N = run.levels;
    for (size_t i = run.levels; i < grow->size(); ++i) WaveFunctionFree(&(*grow)[i]);
    grow->resize(run.levels);
  } else {
    for (uint32_t i = run.levels + 1; i <= M->N; ++i) M->a[i] = 0;
    for (uint32_t i = run.levels; i < M->N; ++i) M->b[i] = 0;
  }
  return 0;
}

int LanczosTriDiagonalizeKrylov(OperatorType H, WaveFunctionType psi, double Epsilon,
                                TriDiagonalMatrixType* M, WaveFunctionType* PsiBasis) {
  return Dispatch(H, psi, nullptr, Epsilon, M, PsiBasis);
}

int LanczosTriDiagonalizeKrylovRestricted(OperatorType H, WaveFunctionType psi, DeterminantRestrictionType R,
                                          double Epsilon, TriDiagonalMatrixType* M,
                                          WaveFunctionType* PsiBasis) {
  // R is passed by address even when its count is 0, so this entry runs the restricted kinds in
  // any case.
  return Dispatch(H, psi, &R, Epsilon, M, PsiBasis);
}

// Each expansion fixes operator and state letters and goes straight to the recursion. Unlike
// Dispatch it does not convert psi, which must already have the kind named.
#define MERVIX_KRYLOV_KIND(SUFFIX, OP, STATE)                                                               \
  int LanczosTriDiagonalizeKrylov##SUFFIX(OperatorType H, WaveFunctionType psi, double Epsilon,             \
                                          TriDiagonalMatrixType* M, WaveFunctionType* PsiBasis) {           \
    return LanczosKrylovRecursion(LanczosKrylovKindOf(false, OP, STATE), H, psi, nullptr, Epsilon, M,       \
                                  PsiBasis);                                                                \
  }                                                                                                         \
  int LanczosTriDiagonalizeKrylovRestricted##SUFFIX(OperatorType H, WaveFunctionType psi,                   \
                                                    DeterminantRestrictionType R, double Epsilon,           \
                                                    TriDiagonalMatrixType* M, WaveFunctionType* PsiBasis) { \
    return LanczosKrylovRecursion(LanczosKrylovKindOf(true, OP, STATE), H, psi, &R, Epsilon, M, PsiBasis);  \
  }
MERVIX_KRYLOV_KIND(RR, 'R', 'R')
MERVIX_KRYLOV_KIND(RC, 'R', 'C')
MERVIX_KRYLOV_KIND(CC, 'C', 'C')
MERVIX_KRYLOV_KIND(MC, 'M', 'C')
#undef MERVIX_KRYLOV_KIND

int LanczosTriDiagonalizeKrylovRRNonOrtho(OperatorType H, WaveFunctionType psi, double Epsilon,
                                          TriDiagonalMatrixType* M, WaveFunctionType* PsiBasis,
                                          double Gamma) {
  const char* name = "LanczosTriDiagonalizeKrylovRRNonOrtho";
  // Written as a negation so that a NaN is refused along with negative values.
  if (!(Gamma >= 0)) {
    FailureIn(0, name, "Gamma must be a non-negative number");
    return LanczosRefuse(&psi);
  }
  if (!KrylovArgumentsValid(name, Epsilon, M, PsiBasis != nullptr) ||
      !KernelArgumentsAgree(H, psi, 'R', 'R', name)) {
    return LanczosRefuse(&psi);
  }
  VerbosityPrintf(0x1, "Start of LanczosTriDiagonalizeKrylovNonOrthoRR\n");
  std::fflush(stdout);
  const unsigned N = M->N;
  // One record more than there are levels: K[i + 1] receives H K[i], and K[N] is a work vector
  // needed for the last onsite energy alone.
  auto* K = static_cast<WaveFunctionType*>(std::calloc(N + 1, sizeof(WaveFunctionType)));
  if (K == nullptr) {
    std::printf("calloc failed in LanczosTriDiagonalizeKrylovRR 00");
    std::fflush(stdout);
    WaveFunctionFree(&psi);
    return 1;
  }
  // Meant for use after K[0] has taken psi, since it frees the start vector together with the
  // others.
  const auto fail = [&](int status) {
    for (unsigned i = 0; i <= N; ++i) WaveFunctionFree(&K[i]);
    std::free(K);
    for (uint32_t i = 0; i <= N; ++i) M->a[i] = 0;
    for (uint32_t i = 0; i < N; ++i) M->b[i] = 0;
    return status;
  };
  double eps = Epsilon, err = 1.0;
  // Truncates just the vector v, not the whole basis as KrylovBasisShrink does. eps changes after
  // the block test, so a refusal leaves it as it was.
  const auto shrink = [&](const char* failed, WaveFunctionType* v, double threshold) {
    std::printf("Allocation of new memory failed in LanczosTriDiagonalizeKrylovRR for the function %s\n",
                failed);
    const double next = eps > 0 ? 2 * eps : std::numeric_limits<double>::min();
    std::printf("reduce accuracy of the wave-function by a factor of two from %22.15E to %22.15E\n\n", eps,
                next);
    std::fflush(stdout);
    if (v->NBlok <= 1) {
      FailureIn(0, name, "out of memory with a vector of one block, which truncation cannot shrink");
      return false;
    }
    eps = next;
    RealWaveFunctionTruncateBasis(v, threshold * 2);  // the threshold was taken at the old eps
    return true;
  };
  K[0] = psi;
  M->a[0] = 0;
  M->b[0] = RealWaveFunctionCalculateNorm(K[0]);
  if (!Finite(M->b[0], name, 0)) return fail(3);
  RealWaveFunctionMultiply(K[0], M->b[0] != 0 ? 1 / M->b[0] : 0.0);
  VerbosityPrintf(0x100, "BasisSetSize: %12i ", Count(K[0]));
  RealWaveFunctionTruncateBasis(&K[0], eps);
  VerbosityPrintf(0x100, "%12i\n", Count(K[0]));
  // The first step stands before the loop, because there is no earlier vector to subtract and the
  // loop expects K[1] = H K[0] and a[1] to be ready.
  while (OperatorPsiRR(H, K[0], &K[1]) != 0) {
    if (!shrink("OperatorPsi", &K[0], eps)) return fail(1);
  }
  M->a[1] = RealWaveFunctionDotProduct(&K[1], &K[0]);
  if (!Finite(M->a[1], name, 1)) return fail(3);
  VerbosityPrintf(0x100, "BasisSetSize: %12i ", Count(K[1]));
  ChainScale scale;
  unsigned levels = N;
  for (unsigned i = 1; i < N; ++i) {
    // K[i] arrives as H K[i - 1], already less b[i - 1] K[i - 2] from i = 2 on. Taking off a[i]
    // K[i - 1] completes the three-term recursion, which clears the two preceding vectors and no
    // earlier ones.
    while (RealWaveFunctionAddMultipliedUnionBasis(&K[i], K[i - 1], -M->a[i]) != 0) {
      if (!shrink("RealWaveFunctionAddMultipliedUnionBasis(&(v[vi]),v[vim],-M->a[i])", &K[i],
                  RealWaveFunctionCalculateNorm(K[i]) * Threshold(eps, err)))
        return fail(1);
    }
    M->b[i] = RealWaveFunctionCalculateNorm(K[i]);
    if (!Finite(M->b[i], name, i)) return fail(3);
    // A negligible coupling, or a vector that truncation empties, ends the chain.
    const bool negligible = scale.Negligible(M->a[i], M->b[i]);
    // So does the coupling before, judged against the scale that this level shows: vector i - 1
    // was made of its rounding, and the chain ends before it.
    if (i >= 2 && scale.Rounding(M->b[i - 1])) {
      // At i = 5 this empties vectors 4 and 5, sets levels to 4 and clears a[5..N] and b[4..N-1].
      WaveFunctionReset(&K[i - 1]);
      WaveFunctionReset(&K[i]);
      levels = i - 1;
      for (uint32_t k = i; k <= N; ++k) M->a[k] = 0;
      for (uint32_t k = i - 1; k < N; ++k) M->b[k] = 0;
      break;
    }
    // A negligible coupling multiplies by 0 instead of dividing by a tiny number; the vector is
    // reset a few lines further on.
    RealWaveFunctionMultiply(K[i], negligible ? 0.0 : 1 / M->b[i]);
    RealWaveFunctionTruncateBasis(&K[i], eps);
    VerbosityPrintf(0x100, "%12i ", Count(K[i]));
    VerbosityPrintf(0x100, "| M.a[%3i] M.b[%3i]: %12.5E %12.5E | Err: %12.5E\n", static_cast<int>(i),
                    static_cast<int>(i - 1), M->a[i], M->b[i - 1], err);
    if (negligible || K[i].N == 0) {
      M->b[i] = 0;
      WaveFunctionReset(&K[i]);
      // a[i] stays because it belongs to vector i - 1, so i levels remain.
      levels = i;
      for (uint32_t k = i + 1; k <= N; ++k) M->a[k] = 0;
      for (uint32_t k = i + 1; k < N; ++k) M->b[k] = 0;
      break;
    }
    const double b2 = M->b[i] * M->b[i];
    // Gamma sets how fast the truncation loosens. Gamma = 0.5 and b = 1 give 1 / (1 + 1), which
    // halves err and doubles the threshold; Gamma = 0 leaves err as it is.
    err = err * b2 / (4 * Gamma * Gamma + b2);
    while (OperatorPsiRR(H, K[i], &K[i + 1]) != 0) {
      if (!shrink("OperatorPsi", &K[i], Threshold(eps, err))) return fail(1);
    }
    VerbosityPrintf(0x100, "BasisSetSize: %12i ", Count(K[i + 1]));
    M->a[i + 1] = RealWaveFunctionDotProduct(&K[i + 1], &K[i]);
    if (!Finite(M->a[i + 1], name, i + 1)) return fail(3);
    // Done after a[i + 1] has been taken and before the next pass subtracts the onsite part. It
    // uses the same b[i] that normalised K[i].
    while (RealWaveFunctionAddMultipliedUnionBasis(&K[i + 1], K[i - 1], -M->b[i]) != 0) {
      if (!shrink("RealWaveFunctionAddMultipliedUnionBasis(&(v[vip]),v[vim],-M->b[i])", &K[i + 1],
                  RealWaveFunctionCalculateNorm(K[i + 1]) * Threshold(eps, err)))
        return fail(1);
    }
  }
  // A chain that reached its length: its last level shows its scale in its onsite energy alone.
  if (levels == N && N >= 2) {
    scale.TakeOnsite(M->a[N]);
    if (scale.Rounding(M->b[N - 1])) {
      M->a[N] = 0;
      M->b[N - 1] = 0;
      WaveFunctionReset(&K[N - 1]);
      levels = N - 1;
    }
  }
  VerbosityPrintf(0x100, "             | M.a[%3i] M.b[%3i]: %12.5E %12.5E | Err: %12.5E\n\n",
                  static_cast<int>(levels), static_cast<int>(levels - 1), M->a[levels], M->b[levels - 1],
                  err);
  // The caller receives the records themselves, empty ones included, so only the work vector and
  // the array that held them are freed.
  for (unsigned i = 0; i < N; ++i) PsiBasis[i] = K[i];
  WaveFunctionFree(&K[N]);
  std::free(K);
  std::fflush(stdout);
  return 0;
}
