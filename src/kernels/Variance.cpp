// Second moments of an operator in a wave function, plain and restricted, in twenty-four kind
// variants made from one templated kernel over the shared term walk.
#include "kernels/Variance.h"

#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "core/AtomicAdd.h"
#include "core/ParallelWork.h"
#include "core/Verbosity.h"
#include "kernels/FermionWord.h"
#include "kernels/KernelArguments.h"
#include "kernels/KernelDispatch.h"
#include "kernels/TermWalk.h"

namespace {

// Determinants up to this size use scratch buffers on the thread's stack.
constexpr uint32_t kStackWordBytes = 256;

// One shape for values of real and complex tables, so that the pair walk needs a single formula
// for the product of two terms that may come from tables of different kinds.
struct Coefficient {
  double re, im;
};

// The table decides which array is read: for 'M' a table with QComplex set gives V[k], any other
// gives VRe[k] with imaginary part 0. The choice is made per table, so in one pair a1 can be
// complex and a2 real.
inline Coefficient TermValue(char op, const OperatorFixedLengthType& table, uint32_t k) {
  if (TableIsComplex(op, table)) return {table.V[k].re, table.V[k].im};
  return {table.VRe[k], 0.0};
}

// The pair walk of one thread over elements first+1 .. first+count: t1 on the element's
// determinant into s1, then every t2 on s1 into s2, s2 looked up in psi.
template <char kOp, bool kStateComplex, bool kRealOnly, bool kRestricted, bool kWord>
void SumRange(const OperatorType& O, const WaveFunctionType& psi, const DeterminantRestrictionType* R,
              int64_t first, int64_t count, unsigned char* s1, unsigned char* s2, double* sumRe,
              double* sumIm) {
  const uint32_t nword = psi.NWord;
  const uint32_t NFermion = O.NFermion;
  // Summed in locals and handed over once after the walk, so the inner loop does not write through
  // the out-pointers.
  double accRe = 0.0, accIm = 0.0;
  ForEachElement<kStateComplex, kWord>(
      psi, first, count, [&](const unsigned char* det, uint64_t word, double cr, double ci) {
        // Each surviving t1 term starts a full sweep over the operator, so the work per element
        // grows with the square of the term count: 10 terms make up to 100 pairs.
        ForEachTable(O, [&](const OperatorFixedLengthType& t1, unsigned L1) {
          WalkTable<kWord>(
              t1, L1, NFermion, nword, det, word, [&] { return s1; },
              [&](uint32_t k1, double f1) {
                // Only the intermediate determinant is tested against R, neither the starting
                // element nor the final one. Returning true drops this t1 term and goes on with
                // the next; false would end the walk of the whole table. The test reads the bytes
                // in s1, which the walk has filled in both forms.
                if (kRestricted && !QDetNotRestricted(s1, O.NFermion, O.NBoson, O.NWord, *R)) return true;
                const Coefficient a1 = TermValue(kOp, t1, k1);
                // The inner walk starts from this word in the word form and from the bytes of s1
                // otherwise, where the 0 is not read.
                const uint64_t word1 = kWord ? FermionWordLoad(s1, nword) : 0;
                ForEachTable(O, [&](const OperatorFixedLengthType& t2, unsigned L2) {
                  // s1 is the source of every t2 term and must stay unchanged until the sweep
                  // ends, which is why the results go to a second buffer.
                  WalkTable<kWord>(
                      t2, L2, NFermion, nword, s1, word1, [&] { return s2; },
                      [&](uint32_t k2, double f2) {
                        // Elements count from 1, and 0 means that psi lacks the determinant, so
                        // the pair adds nothing. The intermediate s1 is not looked up: it
                        // contributes even when psi does not contain it.
                        const uint32_t j = WaveFunctionIndexDet(psi, s2);
                        if (j == 0) return true;
                        const Coefficient a2 = TermValue(kOp, t2, k2);
                        const double g = f1 * f2;
                        // a = a1 a2 and g a c, then conj(p) times that.
                        const double ar = a1.re * a2.re - a1.im * a2.im, ai = a1.re * a2.im + a1.im * a2.re;
                        // With a1 = 2i, a2 = 3, g = -1 and c = 1, a is 6i and x is -6i; for p = i
                        // the real sum gains 0 * 0 + 1 * (-6) = -6 and the imaginary sum gains 0.
                        // Here ci enters for a real state too, so it has to be 0 there.
                        const double xr = g * (ar * cr - ai * ci), xi = g * (ar * ci + ai * cr);
                        const double pr = WaveFunctionRe(psi, j);
                        const double pi = kStateComplex ? WaveFunctionIm(psi, j) : 0.0;
                        accRe += pr * xr + pi * xi;
                        if (!kRealOnly) accIm += pr * xi - pi * xr;
                        return true;
                      });
                });
                return true;
              });
        });
      });
  *sumRe = accRe;
  *sumIm = accIm;
}

// Checks the arguments, splits psi's elements among the threads and adds up their partial sums. R
// may be null only when kRestricted is false, since SumRange then never dereferences it. Returns 1
// for refused arguments and 0 otherwise.
template <char kOp, bool kStateComplex, bool kRealOnly, bool kRestricted>
int SquareExpectation(const OperatorType& O, const WaveFunctionType& psi, const DeterminantRestrictionType* R,
                      double* re, double* im, const char* name) {
  constexpr bool kPair = !kRealOnly;
  if (!ResultCanBeComputed(O, psi, kOp, kStateComplex ? 'C' : 'R', kPair, re, im, name)) return 1;
  const uint32_t nword = psi.NWord;
  const int64_t N = psi.N;
  // Decided once for the whole call, so the choice between word and byte walk is a template
  // argument and costs nothing per term.
  const bool wordForm = O.NBoson == 0 && nword <= kFermionWordBytes;
  double sharedRe = 0.0, sharedIm = 0.0;
#pragma omp parallel shared(O, psi, R, sharedRe, \
                            sharedIm) if (ParallelWorth(OperatorWork(N, OperatorTermCount(O))))
  {
    // Declared inside the parallel region, so each thread has its own pair of buffers.
    unsigned char stack1[kStackWordBytes], stack2[kStackWordBytes];
    unsigned char* s1 = stack1;
    unsigned char* s2 = stack2;
    // A determinant of 256 bytes still fits on the stack; from 257 on both buffers come from the
    // heap. They switch together, so the test on s1 before the frees covers s2 as well.
    if (nword > kStackWordBytes) {
      s1 = static_cast<unsigned char*>(std::malloc(nword));
      s2 = static_cast<unsigned char*>(std::malloc(nword));
      if (s1 == nullptr || s2 == nullptr) AllocFailed();
    }
    int64_t first = 0, count = 0;
    // Uses the actual team size: when the if clause keeps the region serial, the one thread gets
    // all N elements.
    WaveFunctionStaticSplit(N, omp_get_num_threads(), omp_get_thread_num(), &first, &count);
    double sumRe = 0.0, sumIm = 0.0;
    if (wordForm) {
      SumRange<kOp, kStateComplex, kRealOnly, kRestricted, true>(O, psi, R, first, count, s1, s2, &sumRe,
                                                                 &sumIm);
    } else {
      SumRange<kOp, kStateComplex, kRealOnly, kRestricted, false>(O, psi, R, first, count, s1, s2, &sumRe,
                                                                  &sumIm);
    }
#pragma omp barrier
    if (s1 != stack1) {
      std::free(s1);
      std::free(s2);
    }
    if (kPair) {
      AtomicAddPair(&sharedRe, &sharedIm, sumRe, sumIm);
    } else {
      // Threads add in the order they arrive, so with several of them the last digits of the
      // result can differ between runs.
      AtomicAddDouble(&sharedRe, sumRe);
    }
  }
  *re = sharedRe;
  // im is null in the real-only launchers and must not be touched there.
  if (kPair) *im = sharedIm;
  return 0;
}

}  // namespace

// Defines the plain and the restricted launcher of one kind with a complex result. Nothing ties
// letters to op and stateComplex, so they must be kept in step by hand. R is a by-value parameter
// whose address stays valid for the whole call, and the threads only read it.
#define MERVIX_SQR_PAIR(letters, op, stateComplex)                                                         \
  int PsiOperatorSqrPsi##letters(const OperatorType& O, const WaveFunctionType& psi, double* re,           \
                                 double* im) {                                                             \
    return SquareExpectation<op, stateComplex, false, false>(O, psi, nullptr, re, im,                      \
                                                             "PsiOperatorSqrPsi" #letters);                \
  }                                                                                                        \
  int PsiOperatorSqrPsiRestricted##letters(const OperatorType& O, const WaveFunctionType& psi, double* re, \
                                           double* im, DeterminantRestrictionType R) {                     \
    return SquareExpectation<op, stateComplex, false, true>(O, psi, &R, re, im,                            \
                                                            "PsiOperatorSqrPsiRestricted" #letters);       \
  }
// The same two launchers without an imaginary part: im is passed as null and kRealOnly is set.
#define MERVIX_SQR_REAL(letters, op, stateComplex)                                                         \
  int PsiOperatorSqrPsi##letters(const OperatorType& O, const WaveFunctionType& psi, double* re) {         \
    return SquareExpectation<op, stateComplex, true, false>(O, psi, nullptr, re, nullptr,                  \
                                                            "PsiOperatorSqrPsi" #letters);                 \
  }                                                                                                        \
  int PsiOperatorSqrPsiRestricted##letters(const OperatorType& O, const WaveFunctionType& psi, double* re, \
                                           DeterminantRestrictionType R) {                                 \
    return SquareExpectation<op, stateComplex, true, true>(O, psi, &R, re, nullptr,                        \
                                                           "PsiOperatorSqrPsiRestricted" #letters);        \
  }

// RR is made by the real macro because real values on a real state leave no imaginary part; it
// runs the same kernel as RHR and differs only in the name used for messages.
MERVIX_SQR_PAIR(CC, 'C', true)
MERVIX_SQR_PAIR(CR, 'C', false)
MERVIX_SQR_PAIR(RC, 'R', true)
MERVIX_SQR_PAIR(MC, 'M', true)
MERVIX_SQR_PAIR(MR, 'M', false)
MERVIX_SQR_REAL(RR, 'R', false)
MERVIX_SQR_REAL(CHC, 'C', true)
MERVIX_SQR_REAL(CHR, 'C', false)
MERVIX_SQR_REAL(RHC, 'R', true)
MERVIX_SQR_REAL(RHR, 'R', false)
MERVIX_SQR_REAL(MHC, 'M', true)
MERVIX_SQR_REAL(MHR, 'M', false)

#undef MERVIX_SQR_PAIR
#undef MERVIX_SQR_REAL

int PsiOperatorSqrPsi(const OperatorType& O, const WaveFunctionType& psi, double* re, double* im) {
  // The launchers are told apart by position alone: operator real, complex, mixed, each with the
  // real state first. The RR launcher has no im parameter and so cannot set the imaginary part
  // itself.
  return DispatchPairResult("PsiOperatorSqrPsi", O, psi, re, im, PsiOperatorSqrPsiRR, PsiOperatorSqrPsiRC,
                            PsiOperatorSqrPsiCR, PsiOperatorSqrPsiCC, PsiOperatorSqrPsiMR,
                            PsiOperatorSqrPsiMC);
}

// Hermiticity is not tested in the kernels; for any operator they sum the real part of <psi|O
// O|psi>.
int PsiHermitianOperatorSqrPsi(const OperatorType& O, const WaveFunctionType& psi, double* re) {
  return DispatchRealResult(O, psi, re, PsiOperatorSqrPsiRHR, PsiOperatorSqrPsiRHC, PsiOperatorSqrPsiCHR,
                            PsiOperatorSqrPsiCHC, PsiOperatorSqrPsiMHR, PsiOperatorSqrPsiMHC);
}

double PsiHermitianOperatorSqrPsi(const OperatorType& O, const WaveFunctionType& psi) {
  double re = 0.0;
  // The status is dropped, so the caller sees a refusal only through the value left in re.
  PsiHermitianOperatorSqrPsi(O, psi, &re);
  return re;
}

int PsiOperatorSqrPsiRestricted(const OperatorType& O, const WaveFunctionType& psi, double* re, double* im,
                                DeterminantRestrictionType R) {
  // R follows the launchers because it is the extra last argument that each restricted launcher
  // takes.
  return DispatchPairResult("PsiOperatorSqrPsiRestricted", O, psi, re, im, PsiOperatorSqrPsiRestrictedRR,
                            PsiOperatorSqrPsiRestrictedRC, PsiOperatorSqrPsiRestrictedCR,
                            PsiOperatorSqrPsiRestrictedCC, PsiOperatorSqrPsiRestrictedMR,
                            PsiOperatorSqrPsiRestrictedMC, R);
}

int PsiHermitianOperatorSqrPsiRestricted(const OperatorType& O, const WaveFunctionType& psi, double* re,
                                         DeterminantRestrictionType R) {
  return DispatchRealResult(O, psi, re, PsiOperatorSqrPsiRestrictedRHR, PsiOperatorSqrPsiRestrictedRHC,
                            PsiOperatorSqrPsiRestrictedCHR, PsiOperatorSqrPsiRestrictedCHC,
                            PsiOperatorSqrPsiRestrictedMHR, PsiOperatorSqrPsiRestrictedMHC, R);
}

double PsiHermitianOperatorSqrPsiRestricted(const OperatorType& O, const WaveFunctionType& psi,
                                            DeterminantRestrictionType R) {
  double re = 0.0;
  PsiHermitianOperatorSqrPsiRestricted(O, psi, &re, R);
  return re;
}
