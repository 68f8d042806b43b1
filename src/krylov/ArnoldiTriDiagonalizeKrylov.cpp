// The Arnoldi reduction to an upper Hessenberg matrix, one recursion for every kind.
#include "krylov/ArnoldiTriDiagonalizeKrylov.h"

#include <cmath>
#include <cstdio>

#include "core/ChainScale.h"
#include "core/Failure.h"
#include "core/Verbosity.h"
#include "kernels/KernelArguments.h"
#include "kernels/MatrixElements.h"
#include "krylov/LanczosTriDiagonalizeKrylov.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

// The order of the tests matters: M's fields are read only once the pointer is known to be set. A
// real M for a complex state is not refused here, because ArnoldiRecursion converts it.
bool ArnoldiArgumentsValid(const char* name, double Epsilon, const MatrixType* M,
                           const WaveFunctionType* PsiBasis) {
  const char* reason = nullptr;
  if (M == nullptr || M->Re == nullptr || M->Ni < 1) {
    reason = "the result matrix has no storage";
  } else if (M->Ni != M->Nj) {
    reason = "the result matrix must be square";
  } else if (M->IsComplex && M->Im == nullptr) {
    reason = "the result matrix has no imaginary part";
  } else {
    reason = KrylovBasisProblem(PsiBasis != nullptr, Epsilon);
  }
  if (reason == nullptr) return true;
  return FailureIn(false, name, "%s", reason);
}

int Count(const WaveFunctionType& v) {
  return static_cast<int>(v.N);
}

// Keeps the vectors of the kind: a complex vector never turns real by truncation.
void Truncate(WaveFunctionType* v, double eps) {
  WaveFunctionTruncateBasisDisallowComplexToReal(v, eps);
}

double Norm(const WaveFunctionType& v) {
  double norm = 0;
  return WaveFunctionCalculateNorm(v, &norm);
}

// Scales by 1/norm, by 0 when the norm is exactly zero.
void Normalise(const WaveFunctionType& v, double norm) {
  const double x = norm != 0 ? 1 / norm : 0.0;
  // The reference is const, but the amplitudes are scaled in place in the storage v points to.
  v.QComplex ? ComplexWaveFunctionMultiply(v, x) : RealWaveFunctionMultiply(v, x);
}

// What the steps of one reduction share. It owns nothing: the caller keeps M and q. eps is a copy
// that Shrink can change, and later truncations use the changed value.
struct Run {
  const LanczosKind& kind;
  const OperatorType& H;
  MatrixType* M;
  WaveFunctionType* q;
  double eps;

  // Called after a kernel has failed. True means the same kernel call can be tried again, false
  // ends the reduction. w is null when there is no vector under construction to shrink.
  bool Shrink(const char* failed, WaveFunctionType* w, unsigned level) {
    return KrylovBasisShrink(kind.name, kind.name, failed, w, q, level, &eps, 1.0);
  }
  // Row j, column k. A real M drops im, so the complex kinds need the conversion done in
  // ArnoldiRecursion.
  void Set(unsigned j, unsigned k, double re, double im) {
    M->Re[j][k] = re;
    if (M->IsComplex) M->Im[j][k] = im;
  }
  // Every column from k on is 0, on and above the subdiagonal: the Krylov space closed before
  // vector k.
  void ZeroColumnsFrom(unsigned k) {
    // With Ni = 4 and k = 1, column 1 is cleared in rows 0 to 2 and columns 2 and 3 in rows 0 to
    // 3. Elements further down are not written anywhere in the reduction and keep what M came
    // with.
    for (unsigned c = k; c < M->Ni; ++c)
      for (unsigned j = 0; j <= c + 1 && j < M->Ni; ++j) Set(j, c, 0.0, 0.0);
  }
  // Vector k (k >= 1) was made of the rounding of the residual before it: it goes, with that
  // residual and every column from k on.
  void EndBefore(unsigned k) {
    // For k = 2 this empties q[2], clears M[2][1] and columns 2 onwards, and leaves the 2 x 2
    // block of q[0] and q[1] standing.
    WaveFunctionReset(&q[k]);
    Set(k, k - 1, 0.0, 0.0);
    ZeroColumnsFrom(k);
  }
};

// Step i applies H to q[i-1], takes out its components along q[0] to q[i-1], which become column
// i-1 of M, and normalises the rest into q[i]. An early closing of the space counts as success and
// leaves the remaining vectors empty.
int RunReduction(Run& r) {
  const LanczosKind& kind = r.kind;
  WaveFunctionType* q = r.q;
  MatrixType* M = r.M;
  const unsigned n = M->Ni;
  char addLine[200];
  std::snprintf(addLine, sizeof addLine, "%s(&(PsiBasis[i]),PsiBasis[j],-h)", kind.addName);

  M->ConstantPart = 0;
  // Weight keeps the norm of the start state, which is lost from q[0] on the next line.
  // Normalising before truncating makes eps act on a vector of unit length, as for the later
  // vectors.
  M->Weight = Norm(q[0]);
  Normalise(q[0], M->Weight);
  VerbosityPrintf(0x100, "BasisSetSize: %12i ", Count(q[0]));
  Truncate(&q[0], r.eps);
  VerbosityPrintf(0x100, "%12i ", Count(q[0]));
  VerbosityPrintf(0x100, "| M.a[  0] M.b[  0]: %12.5E %12.5E | Err: %12.5E\n", M->ConstantPart, M->Weight,
                  1.0);

  // Collects the size of the matrix elements seen so far, against which a residual is judged
  // negligible or mere rounding.
  ChainScale scale;
  for (unsigned i = 1; i < n; ++i) {
    WaveFunctionType* w = &q[i];
    // w is not handed to Shrink here, since it holds no finished product yet; after a successful
    // shrink H is applied again.
    while (kind.apply(r.H, q[i - 1], w, nullptr) != 0) {
      if (!r.Shrink("OperatorPsi", nullptr, i)) return 1;
    }
    // Newest vector first: i = 3 visits j = 2, 1, 0. Each overlap is taken with w after the
    // earlier subtractions, which limits the loss of orthogonality compared with taking all
    // overlaps from the original product.
    for (unsigned j = i; j-- > 0;) {
      double re = 0, im = 0;
      WaveFunctionDotProduct(q[j], *w, &re, &im);
      r.Set(j, i - 1, re, im);
      // On the diagonal the real part is an onsite energy, while an imaginary part, absent for a
      // Hermitian H, only counts as a coupling.
      if (j + 1 == i) {
        scale.TakeOnsite(re);
        scale.TakeCoupling(im);
      } else {
        scale.TakeCoupling(std::hypot(re, im));
      }
      // A retry subtracts with the overlap already stored in M; it is not computed again after the
      // shrink.
      while (kind.addComplexMultiplied(w, q[j], -re, -im) != 0) {
        if (!r.Shrink(addLine, w, i)) return 1;
      }
    }
    const double h = Norm(*w);
    // A vanished or negligible residual closes the Krylov space: q(i) is empty and every later
    // column is 0, with no further work.
    const bool closed = scale.Negligible(h);
    // So does the residual before, judged against the scale that this column shows: q(i-1) was
    // made of its rounding, and the space closed before it.
    if (i >= 2 && scale.Rounding(M->Re[i - 1][i - 2])) {
      // At i = 3 this judges M[2][1]: if it is rounding, q[2] goes, and q[3] too because it was
      // built from q[2]. The test has to follow the loop over j, which has just added column 2 to
      // the scale.
      r.EndBefore(i - 1);
      WaveFunctionReset(w);
      std::fflush(stdout);
      return 0;
    }
    // The residual norm becomes the subdiagonal element; a closed space stores an exact 0 in place
    // of the tiny h.
    r.Set(i, i - 1, closed ? 0.0 : h, 0.0);
    Normalise(*w, closed ? 0.0 : h);
    VerbosityPrintf(0x100, "BasisSetSize: %12i ", Count(*w));
    if (closed) {
      WaveFunctionReset(w);
    } else {
      Truncate(w, r.eps);
    }
    VerbosityPrintf(0x100, "%12i ", Count(*w));
    VerbosityPrintf(0x100, "| M.a[%3i] M.b[%3i]: %12.5E %12.5E | Err: %12.5E\n", static_cast<int>(i),
                    static_cast<int>(i), M->Re[i - 1][i - 1], closed ? 0.0 : h, 1.0);
    if (closed) {
      // The vectors after q[i] need no clearing: ArnoldiRecursion set them empty and no step has
      // reached them.
      r.ZeroColumnsFrom(i);
      std::fflush(stdout);
      return 0;
    }
  }

  // The last column directly: <q(j)|H|q(n-1)> for every j.
  MatrixType column;
  // The loop fills columns 0 to n-2 only, since each step also makes a new vector. The last column
  // needs H on q[n-1] but no further vector, so it is computed as matrix elements; for n = 1 it is
  // the whole matrix.
  column.Ni = n;
  column.Nj = 1;
  column.IsComplex = kind.stateLetter == 'C' ? 1 : 0;
  if (InitMatrix(&column) != 0) {
    return FailureIn(1, kind.name, "no memory for the last column of the Hessenberg matrix");
  }
  const int status = PsiPrimeOperatorPsiMatrix(r.H, q, &q[n - 1], &column);
  if (status == 0) {
    for (unsigned j = 0; j < n; ++j)
      r.Set(j, n - 1, column.Re[j][0], column.IsComplex ? column.Im[j][0] : 0.0);
  }
  // Freed before the status is looked at, so both exits release it.
  FreeMatrix(&column);
  if (status != 0) return FailureIn(1, kind.name, "the last column of the Hessenberg matrix failed");
  // The last vector shows its scale in its own element alone: made of the rounding of the residual
  // before it, it goes.
  scale.TakeOnsite(M->Re[n - 1][n - 1]);
  // The loop judges a subdiagonal element one step late, so for n = 4 it ends with M[2][1], and
  // M[3][2] is left for this test. n = 1 has no subdiagonal.
  if (n >= 2 && scale.Rounding(M->Re[n - 1][n - 2])) r.EndBefore(n - 1);
  std::fflush(stdout);
  return 0;
}

// Clears every element, also those below the subdiagonal, so a failed run leaves no partial result
// behind.
void ZeroMatrix(MatrixType* M) {
  for (uint32_t i = 0; i < M->Ni; ++i) {
    for (uint32_t j = 0; j < M->Nj; ++j) {
      M->Re[i][j] = 0;
      if (M->IsComplex) M->Im[i][j] = 0;
    }
  }
  M->ConstantPart = 0;
  M->Weight = 0;
}

}  // namespace

// The kernels are those of the Lanczos kind with the same letters; only the name used in messages
// is replaced. The state letter is tested first, so a real state gives the RR name whatever the
// operator letter.
LanczosKind ArnoldiKindOf(char operatorLetter, char stateLetter) {
  LanczosKind kind = LanczosKrylovKindOf(false, operatorLetter, stateLetter);
  kind.name = stateLetter == 'R'      ? "ArnoldiTriDiagonalizeKrylovRR"
              : operatorLetter == 'R' ? "ArnoldiTriDiagonalizeKrylovRC"
              : operatorLetter == 'C' ? "ArnoldiTriDiagonalizeKrylovCC"
                                      : "ArnoldiTriDiagonalizeKrylovMC";
  return kind;
}

// Takes over psi: once accepted, it becomes PsiBasis[0] and is normalised and truncated in place,
// so the caller must not go on using it.
int ArnoldiRecursion(const LanczosKind& kind, const OperatorType& H, WaveFunctionType psi, double Epsilon,
                     MatrixType* M, WaveFunctionType* PsiBasis) {
  if (!ArnoldiArgumentsValid(kind.name, Epsilon, M, PsiBasis) ||
      !KernelArgumentsAgree(H, psi, kind.operatorLetter, kind.stateLetter, kind.name)) {
    return LanczosRefuse(&psi);
  }
  std::printf("Start of %s\n", kind.name);
  std::fflush(stdout);
  if (kind.stateLetter == 'C' && !M->IsComplex) {
    std::printf(
        "%s entered with real matrix for results/n Although this might be intentional the alghoritms assumes "
        "a complex matrix to store the results\n Matrix turned into complex matrix",
        kind.name);
    std::fflush(stdout);
    if (MakeRealMatrixComplex(M) != 0) {
      FailureIn(1, kind.name, "the result matrix could not be made complex");
      // psi is not in PsiBasis yet, so the clean-up at the end would not reach it.
      WaveFunctionFree(&psi);
      return 1;
    }
  }
  const unsigned n = M->Ni;
  // Overwritten without being freed: the n entries must own nothing on entry.
  for (unsigned i = 0; i < n; ++i) PsiBasis[i] = WaveFunctionType{};
  PsiBasis[0] = psi;
  Run run{kind, H, M, PsiBasis, Epsilon};
  const int status = RunReduction(run);
  if (status != 0) {
    ZeroMatrix(M);
    // Includes PsiBasis[0], so the start state is gone after a failure.
    for (unsigned i = 0; i < n; ++i) WaveFunctionFree(&PsiBasis[i]);
  }
  return status;
}

// Picks the kind from H and psi. The arguments are tested before psi is converted, and
// ArnoldiRecursion tests them again under the name of the chosen kind.
int ArnoldiTriDiagonalizeKrylov(OperatorType H, WaveFunctionType psi, double Epsilon, MatrixType* M,
                                WaveFunctionType* PsiBasis) {
  const char* name = "ArnoldiTriDiagonalizeKrylov";
  const char op = OperatorKindLetter(H);
  if (!ArnoldiArgumentsValid(name, Epsilon, M, PsiBasis) ||
      !KernelArgumentsAgree(H, psi, op, WaveFunctionKindLetter(psi), name)) {
    return LanczosRefuse(&psi);
  }
  // A complex or mixed operator takes a real state out of the real numbers, so psi is converted
  // first: a real psi with letter 'C' runs as CC. Only a real operator keeps a real state, as RR.
  if (!psi.QComplex && op != 'R' && MakeComplexWaveFunctionFromReal(&psi, psi) != 0) {
    std::printf("MakeComplexWaveFunctionFromReal failed in ArnoldiTriDiagonalizeKrylov\n");
    std::fflush(stdout);
    WaveFunctionFree(&psi);
    return 1;
  }
  return ArnoldiRecursion(ArnoldiKindOf(op, psi.QComplex ? 'C' : 'R'), H, psi, Epsilon, M, PsiBasis);
}

// Entry points with fixed letters. Unlike the dispatcher they do not convert psi, so a state of
// the other kind is left to the argument check in ArnoldiRecursion.
#define MERVIX_ARNOLDI_KIND(SUFFIX, OP, STATE)                                                  \
  int ArnoldiTriDiagonalizeKrylov##SUFFIX(OperatorType H, WaveFunctionType psi, double Epsilon, \
                                          MatrixType* M, WaveFunctionType* PsiBasis) {          \
    return ArnoldiRecursion(ArnoldiKindOf(OP, STATE), H, psi, Epsilon, M, PsiBasis);            \
  }
MERVIX_ARNOLDI_KIND(RR, 'R', 'R')
MERVIX_ARNOLDI_KIND(RC, 'R', 'C')
MERVIX_ARNOLDI_KIND(CC, 'C', 'C')
MERVIX_ARNOLDI_KIND(MC, 'M', 'C')
#undef MERVIX_ARNOLDI_KIND
