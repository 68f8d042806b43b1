// Linear combinations with basis union, overlap matrices and Gram-Schmidt of block wave
// functions.
#include "wavefunction/BlockWaveFunctionAlgebra.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Failure.h"
#include "core/Verbosity.h"
#include "wavefunction/BlockWaveFunction.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionKernels.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

// The square of this floor is 2^-52, the spacing of doubles at 1, so a member whose norm falls
// below it has lost about half its digits to cancellation and is mostly rounding noise.
constexpr double kGramSchmidtFloor = 1.4901161193847656e-8;  // 2^-26

// Member 0 alone is tested because the other members hold its pointers. The key list is required
// because the union and overlap kernels look determinants up through it.
bool Holds(const WaveFunctionType* block) {
  return block != nullptr && block[0].NBlok != 0 && block[0].KeyList != nullptr;
}

// Two blocks that are combined or compared: both usable, determinants of one length, and
// (when `kind` is 0 or 1) both of that kind.
int CheckPair(const WaveFunctionType* A, const WaveFunctionType* B, int kind, const char* name) {
  // This test comes first since the ones below read fields of member 0, and a null block is
  // rejected here.
  if (!Holds(A) || !Holds(B)) return FailureIn(1, name, "a block holds no storage");
  if (A[0].NWord != B[0].NWord)
    return FailureIn(1, name, "the blocks have determinants of different lengths");
  // A kind of -1 skips this test. BlockWaveFunctionDotProduct uses that to report a mix of real
  // and complex blocks with messages of its own.
  if (kind >= 0 && (A[0].QComplex != unsigned(kind) || B[0].QComplex != unsigned(kind)))
    return FailureIn(1, name, kind ? "both blocks must be complex" : "both blocks must be real");
  return 0;
}

// Sizes are lower bounds: rows and columns beyond nA and nB are ignored, because the reader steps
// through rows with the matrix's own Nj. Null data is accepted only when one of the blocks has no
// members.
int CheckCoefficients(const CompactMatrixType& M, unsigned nA, unsigned nB, bool complex, const char* name) {
  if (M.Ni < nA || M.Nj < nB || (M.Data == nullptr && nA != 0 && nB != 0))
    return FailureIn(1, name, "the coefficient matrix is smaller than the two blocks");
  if ((M.IsComplex != 0) != complex)
    return FailureIn(
        1, name, complex ? "the coefficient matrix must be complex" : "the coefficient matrix must be real");
  return 0;
}

// Adds the value vectors value(i, re, im) of B's elements to A's nA members, with the outcome
// of the growing add from B's last element to its first: determinants new to A are appended
// in that order. The determinants are looked up in A on all threads first; the new ones are
// then appended on the calling thread and the rest added on all threads, one add per element,
// so the result does not depend on the team. When A cannot grow, the elements appended so far
// hold zeros, A's values are as before and 1 is returned.
template <bool kComplex, typename Value>
int SerialUnion(WaveFunctionType* A, unsigned nA, const WaveFunctionType* B, Value value, const char* name);

// The callback value(i, re, im) writes nA entries to both arrays, for real blocks too, so each
// buffer has room for 2*nA doubles with im starting at re + nA. It must finish the whole vector
// before anything is added to A, which keeps A == B correct: element i is read completely before
// it is changed.
template <bool kComplex, typename Value>
int Union(WaveFunctionType* A, unsigned nA, const WaveFunctionType* B, Value value) {
  const char* name =
      kComplex ? "ComplexBlockWaveFunctionAddUnionBasis" : "RealBlockWaveFunctionAddUnionBasis";
  const uint32_t count = B[0].N;  // A may be B itself
  if (!ParallelWorth(count) || omp_get_max_threads() == 1)
    return SerialUnion<kComplex>(A, nA, B, value, name);
  const size_t width = 2 * size_t(nA ? nA : 1);
  // Elements count from 1, so slot 0 of this table stays unused. at[e] is the position in A of B's
  // element e as found before any growth, and 0 means that A lacked it.
  auto* at = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * (size_t(count) + 1)));
  auto* re = static_cast<double*>(std::malloc(sizeof(double) * width));
  if (!at || !re) {
    std::free(at);
    std::free(re);
    return Failure(1, "malloc failed in %s\n", name);
  }
  const WaveFunctionType& target = A[0];
  const WaveFunctionType& source = B[0];
  WaveFunctionParallelSplit(int64_t(count), [&](int64_t first, int64_t n) {
    for (int64_t e = first + 1; e <= first + n; ++e)
      at[e] = WaveFunctionIndexDet(target, WaveFunctionDet(source, uint32_t(e)));
  });
  const uint32_t before = A[0].N;
  int result = 0;
  // Going down from the last element gives the same append order as the one-thread path. If B has
  // 5 elements and A lacks 2 and 4, then 4 is appended first and 2 after it. An appended element
  // receives its full values here and its at entry stays 0, so the parallel pass below skips it
  // instead of adding it twice.
  for (uint32_t i = count; i >= 1 && result == 0; --i) {
    if (at[i] != 0) continue;
    value(i, re, re + nA);
    const unsigned char* det = WaveFunctionDet(source, i);
    result = kComplex ? ComplexBlockWaveFunctionAddElement(A, det, re, re + nA, nA)
                      : RealBlockWaveFunctionAddElement(A, det, re, nA);
  }
  // Values that A already had are touched only after every append has succeeded, so a failed
  // growth leaves them unchanged without any undo.
  if (result == 0) {
    // The values of each thread of the team that runs, made once the team is known.
    double* values = nullptr;
    bool noValues = false;
    WaveFunctionParallelSplit(int64_t(count), [&](int64_t first, int64_t n) {
#pragma omp single
      {
        // One allocation serves the whole team, cut into pieces of `width` doubles by thread
        // number. The implicit barrier at the end of the single block makes the other threads wait
        // until both `values` and `noValues` are set.
        values = static_cast<double*>(std::malloc(sizeof(double) * width * size_t(omp_get_num_threads())));
        noValues = values == nullptr;
      }
      // All threads see the same flag and leave together, so either every thread adds its range or
      // none does.
      if (noValues) return;
      double* mine = values + width * size_t(omp_get_thread_num());
      for (int64_t e = first + 1; e <= first + n; ++e) {
        const uint32_t j = at[e];
        if (j == 0) continue;
        value(uint32_t(e), mine, mine + nA);
        for (unsigned k = 0; k < nA; ++k) {
          // No atomic update is needed: determinants within B are distinct, so different e lead to
          // different j and no two threads write the same coefficient.
          WaveFunctionRe(A[k], j) += mine[k];
          if (kComplex) WaveFunctionIm(A[k], j) += mine[nA + k];
        }
      }
    });
    std::free(values);
    if (noValues) result = Failure(1, "malloc failed in %s\n", name);
  }
  // Elements appended before the failure cannot be dropped from the basis here, so they are set to
  // zero in all members. Positions up to `before` were not modified and need nothing.
  if (result != 0) {
    for (uint32_t j = before + 1; j <= A[0].N; ++j) {
      for (unsigned k = 0; k < nA; ++k) {
        WaveFunctionRe(A[k], j) = 0;
        if (kComplex) WaveFunctionIm(A[k], j) = 0;
      }
    }
  }
  std::free(at);
  std::free(re);
  return result;
}

// One thread: the growing add from B's last element to its first, each determinant looked up
// once. When A cannot grow, the vectors already added are taken back with the conserve-basis
// add and 1 is returned.
template <bool kComplex, typename Value>
int SerialUnion(WaveFunctionType* A, unsigned nA, const WaveFunctionType* B, Value value, const char* name) {
  const uint32_t count = B[0].N;
  // The size is at least two doubles, so a block without members does not ask malloc for zero
  // bytes and mistake a null result for failure.
  auto* re = static_cast<double*>(std::malloc(sizeof(double) * 2 * (nA ? nA : 1)));
  if (!re) return Failure(1, "malloc failed in %s\n", name);
  double* im = re + nA;
  int result = 0;
  for (uint32_t i = count; i >= 1; --i) {
    value(i, re, im);
    const unsigned char* det = WaveFunctionDet(B[0], i);
    const int failed = kComplex ? ComplexBlockWaveFunctionAddElement(A, det, re, im, nA)
                                : RealBlockWaveFunctionAddElement(A, det, re, nA);
    if (!failed) continue;
    // Element i itself was not added, so the undo stops just above it. With count 5 and a failure
    // at i = 3, elements 5 and 4 are recomputed, negated and added. Their determinants are in A by
    // then, so the conserve-basis add finds them and needs no growth, which could fail again.
    for (uint32_t m = count; m > i; --m) {
      value(m, re, im);
      for (unsigned k = 0; k < nA; ++k) {
        re[k] = -re[k];
        im[k] = -im[k];
      }
      kComplex ? ComplexBlockWaveFunctionAddElementConserveBasis(A, WaveFunctionDet(B[0], m), re, im, nA)
               : RealBlockWaveFunctionAddElementConserveBasis(A, WaveFunctionDet(B[0], m), re, nA);
    }
    result = 1;
    break;
  }
  std::free(re);
  return result;
}

// A_k += sign * sum_l M(k, l) B_l (conj(M(k, l)) when complex).
template <bool kComplex>
int Multiplied(WaveFunctionType* A, unsigned nA, const WaveFunctionType* B, unsigned nB,
               const CompactMatrixType& M, double sign, const char* name) {
  // Subtracting with nB = 0 returns before any check and leaves A alone. Adding with nB = 0 goes
  // on: every sum is zero, yet B's determinants still join A's basis, and B must therefore hold
  // storage.
  if (nA == 0 || (sign < 0 && nB == 0)) return 0;
  if (CheckPair(A, B, kComplex, name) || CheckCoefficients(M, nA, nB, kComplex, name)) return 1;
  const double* m = static_cast<const double*>(M.Data);
  const size_t Nj = M.Nj;
  // For each element of B this forms one row-times-vector product per member of A. The sums are
  // complete before the union adds them, so members of A may also serve as members of B.
  return Union<kComplex>(A, nA, B, [&](uint32_t i, double* re, double* im) {
    for (unsigned k = 0; k < nA; ++k) {
      double sRe = 0, sIm = 0;
      for (unsigned l = 0; l < nB; ++l) {
        const double bRe = WaveFunctionRe(B[l], i);
        if (kComplex) {
          // Entries are stored row by row with real and imaginary parts interleaved. With Nj = 4,
          // entry (1, 2) is number 6 and occupies doubles 12 and 13.
          const double mRe = m[2 * (k * Nj + l)], mIm = m[2 * (k * Nj + l) + 1];
          const double bIm = WaveFunctionIm(B[l], i);
          // This is conj(m) * b. For m = i and b = 1 it gives sRe = 0 and sIm = -1, that is -i.
          sRe += mRe * bRe + mIm * bIm;
          sIm += mRe * bIm - mIm * bRe;
        } else {
          sRe += m[k * Nj + l] * bRe;
        }
      }
      re[k] = sign * sRe;
      im[k] = sign * sIm;
    }
  });
}

template <bool kComplex>
int Plain(WaveFunctionType* A, const WaveFunctionType* B, unsigned n, const char* name) {
  if (n == 0) return 0;
  if (CheckPair(A, B, kComplex, name)) return 1;
  return Union<kComplex>(A, n, B, [&](uint32_t i, double* re, double* im) {
    for (unsigned k = 0; k < n; ++k) {
      re[k] = WaveFunctionRe(B[k], i);
      im[k] = kComplex ? WaveFunctionIm(B[k], i) : 0.0;
    }
  });
}

// One order serves both indices in the overlap kernel, and the swapped call reuses it, hence the
// demand for a square matrix that covers the larger block.
int CheckOverlapMatrix(const CompactMatrixType* M, unsigned nA, unsigned nB, const char* name) {
  if (M == nullptr || M->Data == nullptr || M->Ni != M->Nj || M->Ni < std::max(nA, nB))
    return FailureIn(1, name,
                     "the overlap matrix must be square, initialised and at least as large as the blocks");
  return 0;
}

// Compensated addition: comp keeps what rounding took from the last step and the next step returns
// it. From sum = 1e16, adding 1 leaves sum as it was and sets comp to -1; adding 1 again makes y =
// 2 and sum = 1e16 + 2. It depends on the operations being evaluated as written, since algebraic
// simplification would reduce comp to zero.
void KahanAdd(double* sum, double* comp, size_t at, double x) {
  const double y = x - comp[at];
  const double t = sum[at] + y;
  comp[at] = (t - sum[at]) - y;
  sum[at] = t;
}

// The overlap kernel; the walked block is the one with fewer elements (A on a tie).
template <bool kComplex>
int Dot(const WaveFunctionType* A, unsigned nA, const WaveFunctionType* B, unsigned nB, CompactMatrixType* M,
        const char* name) {
  if (nA == 0 || nB == 0) return 0;
  if (CheckPair(A, B, kComplex, name) || CheckOverlapMatrix(M, nA, nB, name)) return 1;
  if ((M->IsComplex != 0) != kComplex) return FailureIn(1, name, "the overlap matrix is of the other kind");
  const size_t order = M->Ni;
  const size_t width = kComplex ? 2 : 1;
  // Each walked element costs one lookup in the other block, so the shorter one is walked. The
  // recursion is one level deep: after the exchange the first block is the shorter, and this test
  // fails.
  if (B[0].N < A[0].N) {
    CompactMatrixType swapped;
    swapped.Ni = M->Nj;
    swapped.Nj = M->Ni;
    swapped.IsComplex = M->IsComplex;
    int result = InitCompactMatrix(&swapped);
    if (result == 0) result = Dot<kComplex>(B, nB, A, nA, &swapped, name);
    if (result != 0) {
      std::printf("%s failed in %s\n", name, name);
      std::fflush(stdout);
    } else {
      const double* s = static_cast<const double*>(swapped.Data);
      auto* d = static_cast<double*>(M->Data);
      for (size_t k = 0; k < order; ++k) {
        for (size_t l = 0; l < order; ++l) {
          // The swapped result holds <B_l|A_k> at (l, k), and <A_k|B_l> is its complex conjugate,
          // so the copy transposes and negates the imaginary part. M is written only after the
          // inner call succeeded.
          d[width * (k * order + l)] = s[width * (l * order + k)];
          if (kComplex) d[width * (k * order + l) + 1] = -s[width * (l * order + k) + 1];
        }
      }
    }
    FreeCompactMatrix(&swapped);
    return result;
  }
  const size_t entries = width * order * order;
  // The whole matrix is cleared, so rows from nA and columns from nB onwards end as zeros. If a
  // thread runs out of memory below, nothing is merged and M stays all zero.
  std::memset(M->Data, 0, sizeof(double) * entries);
  std::atomic<int> flag{0};
  const WaveFunctionType& walked = A[0];
  const WaveFunctionType& other = B[0];
  WaveFunctionParallelSplit(int64_t(walked.N), [&](int64_t first, int64_t count) {
    // Each thread sums into its own matrix, because the running compensation belongs to one
    // sequence of additions and cannot be shared.
    auto* sum = static_cast<double*>(std::calloc(entries, sizeof(double)));
    auto* comp = static_cast<double*>(std::calloc(entries, sizeof(double)));
    const bool ready = sum && comp;
    // A thread without buffers must not return here. It skips the loop and still reaches the
    // barrier, where the rest of the team would otherwise wait for it forever.
    if (!ready) flag.store(1);
    // Reading the flag in the loop only saves work whose result would be discarded, so relaxed
    // order is enough. The binding decision is taken after the barrier.
    for (int64_t e = first + 1; ready && flag.load(std::memory_order_relaxed) == 0 && e <= first + count;
         ++e) {
      const uint32_t i = uint32_t(e);
      const uint32_t j = WaveFunctionIndexDet(other, WaveFunctionDet(walked, i));
      // A determinant missing from the other block has coefficient zero there and contributes
      // nothing.
      if (j == 0) continue;
      for (unsigned k = 0; k < nA; ++k) {
        const double aRe = WaveFunctionRe(A[k], i);
        const double aIm = kComplex ? WaveFunctionIm(A[k], i) : 0.0;
        for (unsigned l = 0; l < nB; ++l) {
          const size_t at = width * (k * order + l);
          const double bRe = WaveFunctionRe(B[l], j);
          if (kComplex) {
            const double bIm = WaveFunctionIm(B[l], j);
            // This is conj(a) * b, the left block being the conjugated one. For a = i and b = 1
            // the two lines add 0 and -1.
            KahanAdd(sum, comp, at, aRe * bRe + aIm * bIm);
            KahanAdd(sum, comp, at + 1, aRe * bIm - aIm * bRe);
          } else {
            KahanAdd(sum, comp, at, aRe * bRe);
          }
        }
      }
    }
    // Every thread knows whether any failed before one merges.
#pragma omp barrier
    if (ready && flag.load() == 0) {
      auto* d = static_cast<double*>(M->Data);
#pragma omp critical
      // Threads merge one at a time in no fixed order, so the last bits of an entry can vary with
      // the team.
      for (size_t at = 0; at < entries; ++at) d[at] += sum[at];
    }
    std::free(sum);
    std::free(comp);
  });
  return flag.load();
}

// Reduces target against `against` (same basis): target -= <against|target> against.
void Project(WaveFunctionType* target, const WaveFunctionType& against) {
  double re, im;
  WaveFunctionDotProductSameBasis(against, *target, &re, &im);
  WaveFunctionAddComplexMultipliedSameBasis(target, against, -re, -im);
}

void Normalise(WaveFunctionType* member) {
  double norm;
  WaveFunctionCalculateNorm(*member, &norm);
  // A member that depends linearly on earlier ones is set to zero instead of having its rounding
  // noise scaled up to length 1. A norm of 4 gives the factor 0.25, while 1e-9 gives 0. The member
  // keeps its place in the block, so callers may find zero members afterwards.
  WaveFunctionMultiply(member, norm < kGramSchmidtFloor ? 0.0 : 1.0 / norm, 0.0);
}

// All members of all blocks on one basis layout and of one kind: the same-basis kernels
// index them slot by slot.
int CheckOneBasis(WaveFunctionType* const* blocks, unsigned n, unsigned b, const char* name) {
  // Sizes and kind are compared, not the determinants themselves. That slot i stands for the same
  // determinant in every block is a precondition for the caller.
  if (n == 0) return 0;
  if (blocks == nullptr) return FailureIn(1, name, "no list of blocks was given");
  for (unsigned c = 0; c < b; ++c) {
    if (!Holds(blocks[c])) return FailureIn(1, name, "a block holds no storage");
    for (unsigned k = 0; k < n; ++k) {
      const WaveFunctionType& m = blocks[c][k];
      const WaveFunctionType& f = blocks[0][0];
      if (m.N != f.N || m.NBlok != f.NBlok || m.QComplex != f.QComplex || m.NBlok == 0)
        return FailureIn(1, name, "the blocks are not on one basis or not of one kind");
    }
  }
  return 0;
}

// Orthonormalises block `last` against blocks 0..last-1 and itself.
void OrthonormalizeBlock(WaveFunctionType** blocks, unsigned n, unsigned last) {
  for (unsigned i = 0; i < n; ++i) {
    WaveFunctionType* member = &blocks[last][i];
    for (unsigned c = 0; c < last; ++c) {
      for (unsigned j = 0; j < n; ++j) Project(member, blocks[c][j]);
    }
    for (unsigned j = 0; j < i; ++j) Project(member, blocks[last][j]);
    Normalise(member);
  }
}

}  // namespace

int RealBlockWaveFunctionAddUnionBasis(WaveFunctionType* A, const WaveFunctionType* B, unsigned n) {
  return Plain<false>(A, B, n, "RealBlockWaveFunctionAddUnionBasis");
}

int ComplexBlockWaveFunctionAddUnionBasis(WaveFunctionType* A, const WaveFunctionType* B, unsigned n) {
  return Plain<true>(A, B, n, "ComplexBlockWaveFunctionAddUnionBasis");
}

int RealBlockWaveFunctionAddMultipliedUnionBasis(WaveFunctionType* A, unsigned nA, const WaveFunctionType* B,
                                                 unsigned nB, CompactMatrixType M) {
  return Multiplied<false>(A, nA, B, nB, M, 1.0, "RealBlockWaveFunctionAddMultipliedUnionBasis");
}

int RealBlockWaveFunctionSubtractMultipliedUnionBasis(WaveFunctionType* A, unsigned nA,
                                                      const WaveFunctionType* B, unsigned nB,
                                                      CompactMatrixType M) {
  return Multiplied<false>(A, nA, B, nB, M, -1.0, "RealBlockWaveFunctionSubtractMultipliedUnionBasis");
}

int ComplexBlockWaveFunctionAddMultipliedUnionBasis(WaveFunctionType* A, unsigned nA,
                                                    const WaveFunctionType* B, unsigned nB,
                                                    CompactMatrixType M) {
  return Multiplied<true>(A, nA, B, nB, M, 1.0, "ComplexBlockWaveFunctionAddMultipliedUnionBasis");
}

// With M(k, l) = <A_k|B_l> as ComplexBlockWaveFunctionDotProduct(A, nA, B, nB, &M) delivers it,
// the conjugation turns the coefficient into <B_l|A_k>. The call then removes from A its
// components along B, provided B's members are orthonormal.
int ComplexBlockWaveFunctionSubtractMultipliedUnionBasis(WaveFunctionType* A, unsigned nA,
                                                         const WaveFunctionType* B, unsigned nB,
                                                         CompactMatrixType M) {
  return Multiplied<true>(A, nA, B, nB, M, -1.0, "ComplexBlockWaveFunctionSubtractMultipliedUnionBasis");
}

int RealBlockWaveFunctionDotProduct(const WaveFunctionType* A, unsigned nA, const WaveFunctionType* B,
                                    unsigned nB, CompactMatrixType* M) {
  return Dot<false>(A, nA, B, nB, M, "RealBlockWaveFunctionDotProduct");
}

int ComplexBlockWaveFunctionDotProduct(const WaveFunctionType* A, unsigned nA, const WaveFunctionType* B,
                                       unsigned nB, CompactMatrixType* M) {
  return Dot<true>(A, nA, B, nB, M, "ComplexBlockWaveFunctionDotProduct");
}

// The kind of the blocks selects the kernel and the kind of M selects the storage. When they agree
// the kernel writes to M directly; otherwise it writes to a scratch matrix that is converted
// afterwards.
int BlockWaveFunctionDotProduct(const WaveFunctionType* A, unsigned nA, const WaveFunctionType* B,
                                unsigned nB, CompactMatrixType* M) {
  static const char kName[] = "BlockWaveFunctionDotProduct";
  if (nA == 0 || nB == 0) return 0;
  if (CheckPair(A, B, -1, kName) || CheckOverlapMatrix(M, nA, nB, kName)) return 1;
  const bool complex = A[0].QComplex != 0;
  if (complex != (B[0].QComplex != 0)) {
    return Failure(1, complex ? "Dot product of complex times real Block function not implemented\n"
                              : "Dot product of real times complex Block function not implemented\n");
  }
  if (complex == (M->IsComplex != 0)) {
    return complex ? ComplexBlockWaveFunctionDotProduct(A, nA, B, nB, M)
                   : RealBlockWaveFunctionDotProduct(A, nA, B, nB, M);
  }
  if (complex) {
    VerbosityPrintf(
        0xffff,
        "Warning in BlockWaveFunctionDotProduct\nMultiplication of two complex Block Wave-functions "
        "(%s and %s) stored as a real dot-product\n",
        A[0].Name, B[0].Name);
  }
  const size_t count = size_t(M->Ni) * M->Nj;
  // The scratch takes over M's sizes but gets data of its own, so M's entries stay unchanged
  // unless the product succeeds.
  CompactMatrixType scratch = *M;
  scratch.IsComplex = complex ? 1 : 0;
  scratch.Data = std::calloc(count * (complex ? 2 : 1), sizeof(double));
  if (!scratch.Data) {
    return Failure(1, "malloc failed in BlockWaveFunctionDotProduct for %s allocation of matrix S\n",
                   complex ? "complex" : "real");
  }
  const int failed = complex ? ComplexBlockWaveFunctionDotProduct(A, nA, B, nB, &scratch)
                             : RealBlockWaveFunctionDotProduct(A, nA, B, nB, &scratch);
  if (failed) {
    std::printf("%s failed in BlockWaveFunctionDotProduct\n",
                complex ? "ComplexBlockWaveFunctionDotProduct" : "RealBlockWaveFunctionDotProduct");
    std::fflush(stdout);
  } else {
    const auto* s = static_cast<const double*>(scratch.Data);
    auto* d = static_cast<double*>(M->Data);
    // Both matrices share one layout, so a flat index is enough. Entry 3 of a real M comes from
    // double 6 of the complex scratch, and entry 3 of a complex M fills doubles 6 and 7.
    for (size_t at = 0; at < count; ++at) {
      if (complex) {
        d[at] = s[2 * at];  // the real part only
      } else {
        d[2 * at] = s[at];
        d[2 * at + 1] = 0;
      }
    }
  }
  std::free(scratch.Data);
  return failed ? 1 : 0;
}

// Members share one basis, so the products run slot by slot without lookups. All n*n entries are
// computed separately, including both (i, j) and (j, i). M's size and kind are set here from the
// block, and n = 0 yields an empty real matrix.
int BlockWaveFunctionCalculatOverlapMatrixSerial(const WaveFunctionType* block, unsigned n,
                                                 CompactMatrixType* M) {
  if (n != 0 && !Holds(block))
    return FailureIn(1, "BlockWaveFunctionCalculatOverlapMatrixSerial", "the block holds no storage");
  const bool complex = n != 0 && block[0].QComplex != 0;
  M->Ni = n;
  M->Nj = n;
  M->IsComplex = complex ? 1 : 0;
  if (InitCompactMatrix(M)) return 1;
  auto* d = static_cast<double*>(M->Data);
  for (unsigned i = 0; i < n; ++i) {
    for (unsigned j = 0; j < n; ++j) {
      if (complex) {
        ComplexWaveFunctionDotProductSameBasis(block[i], block[j], &d[2 * (i * n + j)],
                                               &d[2 * (i * n + j) + 1]);
      } else {
        d[i * n + j] = RealWaveFunctionDotProductSameBasis(block[i], block[j]);
      }
    }
  }
  return 0;
}

int BlockWaveFunctionOrthonormalizeSameBasis(WaveFunctionType* block, unsigned n) {
  // A list with one entry lets a single block use the same check and routine as a list; with last
  // = 0 there are no earlier blocks to project against.
  WaveFunctionType* blocks[1] = {block};
  if (CheckOneBasis(blocks, n, 1, "BlockWaveFunctionOrthonormalizeSameBasis")) return 1;
  if (n != 0) OrthonormalizeBlock(blocks, n, 0);
  return 0;
}

int ListOfBlockWaveFunctionsOrthonormalizeSameBasis(WaveFunctionType** blocks, unsigned n, unsigned b) {
  if (b == 0 || n == 0) return 0;
  if (CheckOneBasis(blocks, n, b, "ListOfBlockWaveFunctionsOrthonormalizeSameBasis")) return 1;
  // The ascending order is required: block c is projected against blocks 0 to c-1, which earlier
  // rounds have made orthonormal.
  for (unsigned c = 0; c < b; ++c) OrthonormalizeBlock(blocks, n, c);
  return 0;
}

int ListOfBlockWaveFunctionsOrthonormalizeLastBlockSameBasis(WaveFunctionType** blocks, unsigned n,
                                                             unsigned b) {
  static const char kName[] = "ListOfBlockWaveFunctionsOrthonormalizeLastBlockSameBasis";
  // An empty list is an error here, unlike in the function above, because there is no last block
  // and b - 1 would wrap around.
  if (b == 0) return FailureIn(1, kName, "the list holds no block");
  if (n == 0) return 0;
  if (CheckOneBasis(blocks, n, b, kName)) return 1;
  // Only the last block changes. The earlier ones are used as they are and must be orthonormal on
  // entry, which suits a list that grows by one block at a time.
  OrthonormalizeBlock(blocks, n, b - 1);
  return 0;
}
