// Expectation values of an operator in a wave function, in twelve kind variants made from
// one templated kernel.
#include "kernels/PsiOperatorPsi.h"

#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "core/AtomicAdd.h"
#include "core/ParallelWork.h"
#include "core/Verbosity.h"
#include "kernels/FermionWord.h"
#include "kernels/KernelArguments.h"
#include "kernels/KernelDispatch.h"
#include "kernels/TermWalk.h"
#include "kernels/WordIndex.h"
#include "wavefunction/Ladder.h"

namespace {

// Determinants up to this size use a scratch buffer on the thread's stack.
constexpr uint32_t kStackWordBytes = 256;

// A thread's partial sums; the compensated form keeps the running error of the real part.
template <bool kKahan>
struct PartialSum {
  double re = 0.0, im = 0.0, compensation = 0.0;
  void AddRe(double x) {
    if (kKahan) {
      const double y = x - compensation;
      const double u = re + y;
      compensation = (u - re) - y;
      re = u;
    } else {
      re += x;
    }
  }
};

// Adds the contribution of term k of table (factor f) reaching element (pr, pi) from an element
// of coefficient (cr, ci) into sum.
template <bool kTableComplex, bool kStateComplex, bool kRealOnly, bool kKahan>
inline void AddTerm(const OperatorFixedLengthType& table, uint32_t k, double f, double pr, double pi,
                    double cr, double ci, PartialSum<kKahan>* sum) {
  if (kTableComplex) {
    const double ar = table.V[k].re, ai = table.V[k].im;
    if (kStateComplex) {
      // conj(p) * a * c
      const double acr = ar * cr - ai * ci, aci = ar * ci + ai * cr;
      sum->AddRe(f * (pr * acr + pi * aci));
      if (!kRealOnly) sum->im += f * (pr * aci - pi * acr);
    } else {
      const double fpc = f * pr * cr;
      sum->AddRe(fpc * ar);
      if (!kRealOnly) sum->im += fpc * ai;
    }
  } else {
    const double fa = f * table.VRe[k];
    if (kStateComplex) {
      sum->AddRe(fa * (pr * cr + pi * ci));
      if (!kRealOnly) sum->im += fa * (pr * ci - pi * cr);
    } else {
      sum->AddRe(fa * pr * cr);
    }
  }
}

// Adds the contributions of every term of one table applied to element (det, c) into sum;
// the reached determinant stands in scratch and is looked up in psi.
// masks: the table's term masks, in the word form.
template <bool kTableComplex, bool kStateComplex, bool kRealOnly, bool kKahan, bool kWord>
void SumTable(const OperatorFixedLengthType& table, const TermMask* masks, unsigned L, uint32_t NFermion,
              uint32_t nword, const WaveFunctionType& psi, const unsigned char* det, uint64_t word, double cr,
              double ci, unsigned char* scratch, PartialSum<kKahan>* sum) {
  auto slot = [scratch] { return scratch; };
  auto accept = [&](uint32_t k, double f) {
    const uint32_t j = WaveFunctionIndexDet(psi, scratch);
    if (j == 0) return true;
    AddTerm<kTableComplex, kStateComplex, kRealOnly>(
        table, k, f, WaveFunctionRe(psi, j), kStateComplex ? WaveFunctionIm(psi, j) : 0.0, cr, ci, sum);
    return true;
  };
  if (kWord) {
    WalkTableMasked(table, masks, L, nword, word, slot, accept);
  } else {
    WalkTable<false>(table, L, NFermion, nword, det, word, slot, accept);
  }
}

// The terms that survive on one element in the word form, in the walk's order, with their images;
// the thread's own lists, reused element after element.
struct Survivors {
  std::vector<const OperatorFixedLengthType*> tables;
  std::vector<uint32_t> terms;
  std::vector<double> factors;
  std::vector<uint64_t> images;
  std::vector<uint32_t> found;
  void Clear() {
    tables.clear();
    terms.clear();
    factors.clear();
    images.clear();
  }
};

// The element loop of one thread over elements first+1 .. first+count. With an index of psi's
// words, the surviving terms of an element are collected first and their images looked up in one
// batch; the contributions are then added in the walk's order, as without it.
template <char kOp, bool kStateComplex, bool kRealOnly, bool kKahan, bool kWord>
void SumRange(const OperatorType& O, const std::vector<std::vector<TermMask>>& masks, const WordIndex* index,
              const WaveFunctionType& psi, int64_t first, int64_t count, unsigned char* scratch,
              PartialSum<kKahan>* sum) {
  const uint32_t nword = psi.NWord;
  const uint32_t NFermion = O.NFermion;
  if (kWord && index != nullptr) {
    // The lists, like the scratch determinant, are the thread's: a thread that cannot grow them
    // ends the process.
    Survivors s;
    try {
      ForEachElement<kStateComplex, kWord>(
          psi, first, count, [&](const unsigned char*, uint64_t word, double cr, double ci) {
            s.Clear();
            ForEachTable(O, [&](const OperatorFixedLengthType& table, unsigned L) {
              WalkTableMasked(
                  table, masks[L].data(), L, nword, word, [scratch] { return scratch; },
                  [&](uint32_t k, double f) {
                    s.tables.push_back(&table);
                    s.terms.push_back(k);
                    s.factors.push_back(f);
                    s.images.push_back(FermionWordLoad(scratch, nword));
                    return true;
                  });
            });
            s.found.resize(s.images.size());
            index->FindAll(s.images.data(), s.images.size(), s.found.data());
            for (size_t e = 0; e < s.images.size(); ++e) {
              const uint32_t j = s.found[e];
              if (j == 0) continue;
              const OperatorFixedLengthType& table = *s.tables[e];
              const double pr = WaveFunctionRe(psi, j), pi = kStateComplex ? WaveFunctionIm(psi, j) : 0.0;
              if (TableIsComplex(kOp, table)) {
                AddTerm<kOp != 'R', kStateComplex, kRealOnly>(table, s.terms[e], s.factors[e], pr, pi, cr, ci,
                                                              sum);
              } else {
                AddTerm<false, kStateComplex, kRealOnly>(table, s.terms[e], s.factors[e], pr, pi, cr, ci,
                                                         sum);
              }
            }
          });
    } catch (const std::bad_alloc&) {
      AllocFailed();
    }
    return;
  }
  ForEachElement<kStateComplex, kWord>(
      psi, first, count, [&](const unsigned char* det, uint64_t word, double cr, double ci) {
        ForEachTable(O, [&](const OperatorFixedLengthType& table, unsigned L) {
          const TermMask* m = kWord ? masks[L].data() : nullptr;
          if (TableIsComplex(kOp, table)) {
            SumTable<kOp != 'R', kStateComplex, kRealOnly, kKahan, kWord>(table, m, L, NFermion, nword, psi,
                                                                          det, word, cr, ci, scratch, sum);
          } else {
            SumTable<false, kStateComplex, kRealOnly, kKahan, kWord>(table, m, L, NFermion, nword, psi, det,
                                                                     word, cr, ci, scratch, sum);
          }
        });
      });
}

// Whether the state's determinants take the word form (small and fermion-only).
bool InWordForm(const WaveFunctionType& psi) {
  return psi.NBoson == 0 && psi.NWord <= kFermionWordBytes;
}

// The index of psi's words, or null for a state without the memory for it.
std::unique_ptr<WordIndex> TryWordIndex(const WaveFunctionType& psi) {
  if (psi.N == 0 || !InWordForm(psi)) return nullptr;
  try {
    return std::make_unique<WordIndex>(psi);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The kernel of one launcher: kOp the operator's letter, kStateComplex the state's kind,
// kRealOnly for the Hermitian forms and the real/real form, kKahan for the compensated sum.
// With given set the caller built the index of psi (given, possibly null); else it is built here.
template <char kOp, bool kStateComplex, bool kRealOnly, bool kKahan>
int Expectation(const OperatorType& O, const WaveFunctionType& psi, double* re, double* im, const char* name,
                bool given = false, const WordIndex* givenIndex = nullptr) {
  constexpr bool kPair = !kRealOnly && (kOp != 'R' || kStateComplex);
  if (!ResultCanBeComputed(O, psi, kOp, kStateComplex ? 'C' : 'R', kPair, re, im, name)) return 1;

  const uint32_t nword = psi.NWord;
  const int64_t N = psi.N;
  // Small fermion-only determinants take the word form.
  const bool wordForm = O.NBoson == 0 && nword <= kFermionWordBytes;
  const std::vector<std::vector<TermMask>> masks =
      wordForm ? OperatorMasks(O) : std::vector<std::vector<TermMask>>();
  // The images are looked up in an index of psi's words, which a state without the memory for
  // it does without.
  std::unique_ptr<WordIndex> own;
  if (!given && wordForm) own = TryWordIndex(psi);
  const WordIndex* index = !wordForm ? nullptr : given ? givenIndex : own.get();
  double sharedRe = 0.0, sharedIm = 0.0;
#pragma omp parallel shared(O, psi, masks, sharedRe, sharedIm) \
    firstprivate(index) if (ParallelWorth(OperatorWork(N, OperatorTermCount(O))))
  {
    unsigned char stackScratch[kStackWordBytes];
    unsigned char* scratch = stackScratch;
    if (nword > kStackWordBytes) {
      scratch = static_cast<unsigned char*>(std::malloc(nword));
      if (scratch == nullptr) AllocFailed();
    }
    int64_t first = 0, count = 0;
    WaveFunctionStaticSplit(N, omp_get_num_threads(), omp_get_thread_num(), &first, &count);
    PartialSum<kKahan> sum;
    if (wordForm) {
      SumRange<kOp, kStateComplex, kRealOnly, kKahan, true>(O, masks, index, psi, first, count, scratch,
                                                            &sum);
    } else {
      SumRange<kOp, kStateComplex, kRealOnly, kKahan, false>(O, masks, index, psi, first, count, scratch,
                                                             &sum);
    }
#pragma omp barrier
    if (scratch != stackScratch) std::free(scratch);
    if (kPair) {
      AtomicAddPair(&sharedRe, &sharedIm, sum.re, sum.im);
    } else {
      AtomicAddDouble(&sharedRe, sum.re);
    }
  }
  *re = sharedRe;
  if (kPair) *im = sharedIm;
  return 0;
}

}  // namespace

int PsiOperatorPsiCC(const OperatorType& O, const WaveFunctionType& psi, double* re, double* im) {
  return Expectation<'C', true, false, false>(O, psi, re, im, "PsiOperatorPsiCC");
}
int PsiOperatorPsiCR(const OperatorType& O, const WaveFunctionType& psi, double* re, double* im) {
  return Expectation<'C', false, false, false>(O, psi, re, im, "PsiOperatorPsiCR");
}
int PsiOperatorPsiRC(const OperatorType& O, const WaveFunctionType& psi, double* re, double* im) {
  return Expectation<'R', true, false, false>(O, psi, re, im, "PsiOperatorPsiRC");
}
int PsiOperatorPsiMC(const OperatorType& O, const WaveFunctionType& psi, double* re, double* im) {
  return Expectation<'M', true, false, false>(O, psi, re, im, "PsiOperatorPsiMC");
}
int PsiOperatorPsiMR(const OperatorType& O, const WaveFunctionType& psi, double* re, double* im) {
  return Expectation<'M', false, false, false>(O, psi, re, im, "PsiOperatorPsiMR");
}
int PsiOperatorPsiRR(const OperatorType& O, const WaveFunctionType& psi, double* re) {
  return Expectation<'R', false, true, true>(O, psi, re, nullptr, "PsiOperatorPsiRR");
}

std::unique_ptr<WordIndex> PsiOperatorPsiIndex(const WaveFunctionType& psi) {
  return TryWordIndex(psi);
}
int PsiOperatorPsiRRIndexed(const OperatorType& O, const WaveFunctionType& psi, double* re,
                            const WordIndex* index) {
  return Expectation<'R', false, true, true>(O, psi, re, nullptr, "PsiOperatorPsiRR", true, index);
}
int PsiOperatorPsiRCIndexed(const OperatorType& O, const WaveFunctionType& psi, double* re, double* im,
                            const WordIndex* index) {
  return Expectation<'R', true, false, false>(O, psi, re, im, "PsiOperatorPsiRC", true, index);
}

int PsiOperatorPsiCHC(const OperatorType& O, const WaveFunctionType& psi, double* re) {
  return Expectation<'C', true, true, false>(O, psi, re, nullptr, "PsiOperatorPsiCHC");
}
int PsiOperatorPsiCHR(const OperatorType& O, const WaveFunctionType& psi, double* re) {
  return Expectation<'C', false, true, false>(O, psi, re, nullptr, "PsiOperatorPsiCHR");
}
int PsiOperatorPsiRHC(const OperatorType& O, const WaveFunctionType& psi, double* re) {
  return Expectation<'R', true, true, false>(O, psi, re, nullptr, "PsiOperatorPsiRHC");
}
int PsiOperatorPsiRHR(const OperatorType& O, const WaveFunctionType& psi, double* re) {
  return Expectation<'R', false, true, false>(O, psi, re, nullptr, "PsiOperatorPsiRHR");
}
int PsiOperatorPsiMHC(const OperatorType& O, const WaveFunctionType& psi, double* re) {
  return Expectation<'M', true, true, false>(O, psi, re, nullptr, "PsiOperatorPsiMHC");
}
int PsiOperatorPsiMHR(const OperatorType& O, const WaveFunctionType& psi, double* re) {
  return Expectation<'M', false, true, false>(O, psi, re, nullptr, "PsiOperatorPsiMHR");
}

int PsiOperatorPsi(const OperatorType& O, const WaveFunctionType& psi, double* re, double* im) {
  return DispatchPairResult("PsiOperatorPsi", O, psi, re, im, PsiOperatorPsiRR, PsiOperatorPsiRC,
                            PsiOperatorPsiCR, PsiOperatorPsiCC, PsiOperatorPsiMR, PsiOperatorPsiMC);
}

int PsiHermitianOperatorPsi(const OperatorType& O, const WaveFunctionType& psi, double* re) {
  return DispatchRealResult(O, psi, re, PsiOperatorPsiRHR, PsiOperatorPsiRHC, PsiOperatorPsiCHR,
                            PsiOperatorPsiCHC, PsiOperatorPsiMHR, PsiOperatorPsiMHC);
}

double PsiHermitianOperatorPsi(const OperatorType& O, const WaveFunctionType& psi) {
  double re = 0.0;
  PsiHermitianOperatorPsi(O, psi, &re);
  return re;
}
