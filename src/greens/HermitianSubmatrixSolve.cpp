// The in-place Hermitian eigen-solve of a window of a dense matrix with its retry, and the
// finiteness tests of results.
#include "greens/HermitianSubmatrixSolve.h"

#include <climits>
#include <cmath>
#include <cstdio>

#include "core/Failure.h"
#include "core/Lapack.h"

// Solves a Hermitian window of a matrix in place with LAPACK work arrays sized once for order N,
// and tests results for infinities and NaN. The sizes are checked in 64 bits before they are
// narrowed to LAPACK's integers: N = 32766 needs 2147418109 doubles and fits, N = 32767 does not.
// The solve passes these stored sizes on, so one scratch allocated with complex entries can serve
// both kinds of window up to order N.
int AllocateHermitianScratch(uint64_t N, uint64_t lcwork, const char* caller, HermitianScratch* s) {
  const uint64_t real = 2 * N * N + 6 * N + 1;
  if (real > static_cast<uint64_t>(INT_MAX) || lcwork > static_cast<uint64_t>(INT_MAX))
    return Failure(1, "malloc failed in %s\n", caller);
  s->lwork = static_cast<int>(real);
  s->liwork = static_cast<int>(5 * N + 3);
  s->lcwork = static_cast<int>(lcwork);
  s->work = MallocArray<double>(real);
  s->iwork = MallocArray<int>(static_cast<size_t>(s->liwork));
  if (lcwork > 0) s->cwork = MallocArray<Complex16>(lcwork + ComplexSolverSlack(N));
  if (!s->work || !s->iwork || (lcwork > 0 && !s->cwork)) return Failure(1, "malloc failed in %s\n", caller);
  return 0;
}

int SolveHermitianWindow(bool complex, void* a, int n, int lda, double* E, HermitianScratch* s,
                         const std::function<void()>& refill, const HermitianSolveMessages& messages,
                         const char* matrixName) {
  if (n == 0) return 0;
  Complex16* pairs = static_cast<Complex16*>(a);
  double* values = static_cast<double*>(a);
  int info = 0;
  // In LAPACK's column order "U" is the lower triangle of the row-major window, so that is the
  // triangle the caller must have filled.
  if (complex)
    zheev_("V", "U", &n, pairs, &lda, E, s->cwork.get(), &s->lcwork, s->work.get(), &info, 1, 1);
  else
    dsyev_("V", "U", &n, values, &lda, E, s->work.get(), &s->lwork, &info, 1, 1);
  if (info == 0) return 0;
  std::printf("%s with info value %i\n", messages.first, info);
  std::printf("While working on matrix %s\n", matrixName);
  std::printf("%s\n", messages.retry);
  std::fflush(stdout);
  // The failed solve has already overwritten the window, so the retry needs the elements written
  // afresh.
  refill();
  if (complex)
    zheevd_("V", "U", &n, pairs, &lda, E, s->cwork.get(), &s->lcwork, s->work.get(), &s->lwork,
            s->iwork.get(), &s->liwork, &info, 1, 1);
  else
    dsyevd_("V", "U", &n, values, &lda, E, s->work.get(), &s->lwork, s->iwork.get(), &s->liwork, &info, 1, 1);
  if (info == 0) return 0;
  return Failure(1, "%s with info value %i\nERORR!!!!!!!!!!\n", messages.also, info);
}

bool ValuesAreFinite(const double* values, uint64_t n) {
  for (uint64_t k = 0; k < n; ++k)
    if (!std::isfinite(values[k])) return false;
  return true;
}

bool MatrixIsFinite(const MatrixType& M) {
  // The product is widened before multiplying, and an empty matrix returns before Re[0] is
  // touched. The scan runs on from Re[0], which relies on the rows lying one after another in
  // memory.
  const uint64_t count = static_cast<uint64_t>(M.Ni) * M.Nj;
  if (count == 0) return true;
  return ValuesAreFinite(M.Re[0], count) && (!M.IsComplex || ValuesAreFinite(M.Im[0], count));
}
