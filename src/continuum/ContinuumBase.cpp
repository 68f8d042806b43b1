// The construction of continuum states orthogonal to a bound kappa group: metric and operator
// matrix of the joint basis, Cholesky reduction, the continuum block's eigenproblem and the new
// tables, in the four variants.
#include "continuum/ContinuumBase.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "continuum/ContinuumKinetic.h"
#include "continuum/ContinuumMetric.h"
#include "core/DebugPrint.h"
#include "core/Failure.h"
#include "core/Lapack.h"
#include "core/Owned.h"
#include "slater/RadialQuadrature.h"

namespace {

// Callers take a null return as a failed allocation, a count of 0 included: e and tau have no
// entries when nc is 1, and EmptyEnergies asks for 0. MallocArray therefore has to give a real
// block for 0.
MallocOwned<double[]> AllocateOrSay(std::size_t count, const char* name, int size) {
  MallocOwned<double[]> block = MallocArray<double>(count);
  if (block == nullptr) Failure(1, "malloc fail at %s in CreateBaseForContinuum. size = %d\n", name, size);
  return block;
}

// The status pointer is optional, so each exit of the public variants can go through here without
// testing it.
ContinuumBaseStatus Report(ContinuumBaseStatus* out, ContinuumBaseStatus status) {
  if (out != nullptr) *out = status;
  return status;
}

// A LAPACK step's non-zero code in the system's wording; the step has failed.
void SayLapack(const char* routine, int info) {
  // LAPACK returns info = -i when it refuses argument i, so info = -4 prints argument 4.
  Failure(1, "error: argument %d of LAPACKE_%s", -info, routine);
}

// S (N x N, row-major) becomes X above the diagonal with the metric below it, T becomes
// T' = X^T T X; the continuum block's eigenvalues go to *d (nc, ascending) and its eigenvectors to
// *Z (eigenvector j at j nc + d), both malloc blocks of the caller. nc >= 1.
ContinuumBaseStatus ReduceAndDiagonalise(double* S, double* T, unsigned m, int nc, double** d, double** Z) {
  // The joint basis puts the m bound functions first: continuum function d is joint index m + d.
  // That order is what makes X, being upper triangular, orthogonalise the continuum functions
  // against the bound ones while the bound ones mix only among themselves.
  const int N = static_cast<int>(m) + nc;
  const int lda = std::max(N, 1);
  int info = 0;
  // Row-major storage is the transpose to the Fortran routines: their lower triangle L of S = L L^T
  // is our upper U = L^T, and their L^-1 is our X = U^-1.
  dpotrf_("L", &N, S, &lda, &info, 1);
  // A positive info is the order of the first leading minor that is not positive. With m = 2, info
  // = 3 points at the first continuum function, which is then numerically dependent on the two
  // bound ones. It is tested apart from a negative info because it tells about the input
  // functions, not about the call.
  if (info > 0) {
    Failure(1, "Error in CreateBaseForContinuum: the metric is not positive definite (leading minor %d)\n",
            info);
    return ContinuumBaseStatus::kNotPositiveDefinite;
  }
  if (info < 0) {
    SayLapack("dpotrf", info);
    return ContinuumBaseStatus::kCholeskyFailed;
  }
  // Inverts in place, so from here on S holds X on and above its diagonal. The strict lower part
  // still holds the metric, which no later step reads.
  dtrtri_("L", "N", &N, S, &lda, &info, 1, 1);
  if (info != 0) {
    if (info < 0) {
      SayLapack("dtrtri", info);
    } else {
      Failure(
          1, "Error in CreateBaseForContinuum: the Cholesky factor of the metric is singular (diagonal %d)\n",
          info);
    }
    return ContinuumBaseStatus::kInverseFailed;
  }
  // T is symmetric, so reading it as row-major or column-major makes no difference. Both products
  // are needed: the first alone gives X^T T, which is not symmetric, and the second restores the
  // symmetry that the eigenproblem relies on.
  const double one = 1.0;
  // Y = X^T to the Fortran routines: T := Y T = X^T T, then T := T Y^T = X^T T X.
  dtrmm_("L", "L", "N", "N", &N, &N, &one, S, &lda, T, &lda, 1, 1, 1, 1);
  dtrmm_("R", "L", "T", "N", &N, &N, &one, S, &lda, T, &lda, 1, 1, 1, 1);

  // The bounds are inclusive: with m = 2 and nc = 3, N is 5 and rows and columns 2 to 4 are copied
  // into a 3 x 3 block. The bound-continuum couplings of T' are left out, so the operator becomes
  // diagonal among the new states but may still couple them to the bound functions.
  MallocOwned<double[]> A(SubMatrix(T, N, static_cast<int>(m), N - 1, static_cast<int>(m), N - 1));
  if (A == nullptr) return ContinuumBaseStatus::kNoMemory;
  MallocOwned<double[]> values = AllocateOrSay(static_cast<std::size_t>(nc), "d", nc);
  if (values == nullptr) return ContinuumBaseStatus::kNoMemory;
  // A tridiagonal matrix of order nc has nc - 1 off-diagonal entries, and the reduction uses as
  // many reflectors, whose factors go to tau.
  MallocOwned<double[]> e = AllocateOrSay(static_cast<std::size_t>(nc - 1), "e", nc - 1);
  if (e == nullptr) return ContinuumBaseStatus::kNoMemory;
  MallocOwned<double[]> tau = AllocateOrSay(static_cast<std::size_t>(nc - 1), "tau", nc - 1);
  if (tau == nullptr) return ContinuumBaseStatus::kNoMemory;
  // One work block serves the three calls below. dsteqr needs the most, 2 nc - 2 entries, or 4 for
  // nc = 3; the lower limit of 1 covers nc = 1, where that formula gives 0.
  const int lwork = std::max(2 * nc - 2, 1);
  MallocOwned<double[]> work = AllocateOrSay(static_cast<std::size_t>(lwork), "work", nc);
  if (work == nullptr) return ContinuumBaseStatus::kNoMemory;

  // Leaves the diagonal in values, the off-diagonal in e and the reflectors in A and tau. dorgtr
  // has to be called with the same "U", because that letter decides where in A the reflectors lie.
  dsytrd_("U", &nc, A.get(), &nc, values.get(), e.get(), tau.get(), work.get(), &lwork, &info, 1);
  if (info != 0) {
    SayLapack("dsytrd", info);
    return ContinuumBaseStatus::kTridiagonalFailed;
  }
  // Turns the reflectors into the explicit orthogonal matrix in A. dsteqr needs it there to return
  // eigenvectors of the continuum block instead of those of the tridiagonal matrix.
  dorgtr_("U", &nc, A.get(), &nc, tau.get(), work.get(), &lwork, &info, 1);
  if (info != 0) {
    SayLapack("dorgtr", info);
    return ContinuumBaseStatus::kOrthogonalFailed;
  }
  // "V" multiplies the rotations into the matrix already in A. The eigenvalues come back ascending
  // with the eigenvectors in Fortran columns, which are rows in row-major reading: eigenvector j
  // starts at j nc.
  dsteqr_("V", &nc, values.get(), e.get(), A.get(), &nc, work.get(), &info, 1);
  if (info != 0) {
    SayLapack("dsteqr", info);
    return ContinuumBaseStatus::kEigenFailed;
  }
  *d = values.release();
  *Z = A.release();
  // The caller owns both blocks only from this point. On the earlier returns *d and *Z are
  // untouched and the owners free whatever had been allocated.
  return ContinuumBaseStatus::kOk;
}

// out[j] = sum_d Z[j nc + d] g_d, where g_d is formed in place in cont[d] from the last function to
// the first; every table has length entries and out[j] is overwritten.
void CombineStates(double* const* f, const uint32_t* pos, unsigned m, double* const* cont, int nc,
                   std::size_t length, const double* X, const double* Z, double* const* out) {
  const std::size_t N = m + static_cast<std::size_t>(nc);
  // g_d needs the original functions u < d, and each g_d overwrites cont[d]. Going downwards keeps
  // them intact: with nc = 3, d = 2 reads the old tables 0 and 1, then d = 1 reads the old table
  // 0. Functions u > d do not enter because X is upper triangular.
  for (int d = nc - 1; d >= 0; --d) {
    const std::size_t column = m + static_cast<std::size_t>(d);
    double* g = cont[d];
    const double scale = X[column * N + column];
    // The function's own coefficient has to be applied before the other terms are added, or they
    // would be scaled by it too.
    for (std::size_t k = 0; k < length; ++k) g[k] *= scale;
    for (int u = d - 1; u >= 0; --u) {
      // Row m + u, column m + d of X: with m = 2, nc = 3, u = 0 and d = 2 this is X[2 * 5 + 4] =
      // X[14].
      const double a = X[(m + static_cast<std::size_t>(u)) * N + column];
      const double* c = cont[u];
      for (std::size_t k = 0; k < length; ++k) g[k] += a * c[k];
    }
    // Subtracts the bound part, the sign being already in X. Column p of the joint basis is table
    // pos[p], not table p, so pos must be the list used for the metric.
    for (unsigned p = 0; p < m; ++p) {
      const double a = X[p * N + column];
      const double* b = f[pos[p]];
      for (std::size_t k = 0; k < length; ++k) g[k] += a * b[k];
    }
  }
  // Each new state draws on all the g_d, so this rotation cannot be done in place and needs
  // separate output tables.
  for (int j = 0; j < nc; ++j) {
    double* phi = out[j];
    // The array form passes tables fresh from malloc, so the sum has to start from an explicit
    // zero.
    std::fill(phi, phi + length, 0.0);
    for (int d = 0; d < nc; ++d) {
      // Eigenvector j is a row of Z: with nc = 3, state 1 takes g_2 with weight Z[5].
      const double a = Z[static_cast<std::size_t>(j) * nc + d];
      const double* g = cont[d];
      for (std::size_t k = 0; k < length; ++k) phi[k] += a * g[k];
    }
  }
}

// The pointers stay valid only while the tables are neither resized nor swapped. CombineStates
// writes through the ones made from the continuum and output sets.
std::vector<double*> Pointers(std::vector<std::vector<double>>& tables) {
  std::vector<double*> pointers(tables.size());
  for (std::size_t i = 0; i < tables.size(); ++i) pointers[i] = tables[i].data();
  return pointers;
}

// The const_cast merely fits the parameter type: this overload serves the bound tables, which
// CombineStates reads and does not write.
std::vector<double*> Pointers(const std::vector<std::vector<double>>& tables) {
  std::vector<double*> pointers(tables.size());
  for (std::size_t i = 0; i < tables.size(); ++i) pointers[i] = const_cast<double*>(tables[i].data());
  return pointers;
}

// Steps shared by the vector variants once S and T are made: the reduction, the eigenproblem and
// the new states in cont. nc >= 1.
double* FinishVectorVariant(const std::vector<std::vector<double>>& f, const SKappaGroup& group,
                            std::vector<std::vector<double>>& cont, std::vector<double>& S,
                            std::vector<double>& T, ContinuumBaseStatus* status) {
  const int nc = static_cast<int>(cont.size());
  double* d = nullptr;
  double* Z = nullptr;
  // S and T are working storage here: afterwards S holds X and T holds T', so neither can be used
  // as metric or operator again.
  const ContinuumBaseStatus reduced = ReduceAndDiagonalise(S.data(), T.data(), group.count, nc, &d, &Z);
  if (reduced != ContinuumBaseStatus::kOk) {
    Report(status, reduced);
    return nullptr;
  }
  // Taken into ownership before the vector copy below, so that both blocks are freed if that
  // allocation throws.
  MallocOwned<double[]> heldZ(Z), heldD(d);
  const std::vector<double> Zv(Z, Z + static_cast<std::size_t>(nc) * nc);
  // S is passed as X, since the reduction has overwritten its upper triangle. The 0 fills a
  // parameter this form ignores; the length comes from the tables.
  if (CalcContinuumWFs(f, group.items, group.count, cont, nc, 0, S, Zv) != 0) {
    Report(status, ContinuumBaseStatus::kNoMemory);
    return nullptr;
  }
  Report(status, ContinuumBaseStatus::kOk);
  return heldD.release();
}

// An empty continuum set is a success with no eigenvalues. It still returns a block to free, so
// that null keeps meaning failure.
double* EmptyEnergies(ContinuumBaseStatus* status) {
  double* d = AllocateOrSay(0, "d", 0).release();
  Report(status, d == nullptr ? ContinuumBaseStatus::kNoMemory : ContinuumBaseStatus::kOk);
  return d;
}

}  // namespace

const char* ContinuumBaseStatusText(ContinuumBaseStatus status) {
  switch (status) {
    case ContinuumBaseStatus::kOk:
      return "";
    case ContinuumBaseStatus::kNoMemory:
      return "not enough memory for the construction";
    case ContinuumBaseStatus::kBadGrid:
      return "the grid has fewer than two points";
    case ContinuumBaseStatus::kNotPositiveDefinite:
      return "the metric is not positive definite (a continuum function lies in the span of the bound "
             "functions and the other continuum functions)";
    case ContinuumBaseStatus::kCholeskyFailed:
      return "the Cholesky factorisation of the metric (dpotrf) failed";
    case ContinuumBaseStatus::kInverseFailed:
      return "the inversion of the Cholesky factor (dtrtri) failed";
    case ContinuumBaseStatus::kTridiagonalFailed:
      return "the reduction of the continuum block to tridiagonal form (dsytrd) failed";
    case ContinuumBaseStatus::kOrthogonalFailed:
      return "forming the orthogonal matrix of the reduction (dorgtr) failed";
    case ContinuumBaseStatus::kEigenFailed:
      return "the tridiagonal eigenproblem (dsteqr) failed";
  }
  // Reached only by a value that is none of the enumerators, since each of them returns above.
  return "";
}

double* CreateBaseForContinuum(std::vector<std::vector<double>> f, std::vector<std::vector<double>> df,
                               std::vector<double> r, SKappaGroup group,
                               std::vector<std::vector<double>>& cont, std::vector<std::vector<double>> K,
                               ContinuumBaseStatus* status) {
  if (cont.empty()) return EmptyEnergies(status);
  std::vector<std::vector<double>> bdual, cdual;
  // The duals are made from the continuum functions as given, so this has to come before
  // FinishVectorVariant replaces them.
  if (CreateDualFunctions(f, r, bdual, true) != 0 || CreateDualFunctions(cont, r, cdual, true) != 0) {
    Report(status, ContinuumBaseStatus::kBadGrid);
    return nullptr;
  }
  const unsigned n = static_cast<unsigned>(r.size());
  const int nc = static_cast<int>(cont.size());
  std::vector<double> T = CreateEKinCB(f, df, bdual, cdual, group.items, group.count, r, group.kappa, K);
  std::vector<double> S = MetricCB(f, group.items, group.count, cdual, nc, n, true);
  return FinishVectorVariant(f, group, cont, S, T, status);
}

double* CreateBaseForContinuum(std::vector<std::vector<double>> f, std::vector<std::vector<double>> df,
                               std::vector<double> r, SKappaGroup group,
                               std::vector<std::vector<double>>& cont,
                               std::vector<std::vector<double>>& dcont, std::vector<std::vector<double>> K,
                               int Z, ContinuumBaseStatus* status) {
  if (cont.empty()) return EmptyEnergies(status);
  std::vector<std::vector<double>> bdual, bddual, cdual, cddual;
  // The non-relativistic matrix elements take the duals of the derivatives as well as those of the
  // functions, hence four sets.
  if (CreateDualFunctions(f, r, bdual, false) != 0 || CreateDualFunctions(df, r, bddual, false) != 0 ||
      CreateDualFunctions(cont, r, cdual, false) != 0 || CreateDualFunctions(dcont, r, cddual, false) != 0) {
    Report(status, ContinuumBaseStatus::kBadGrid);
    return nullptr;
  }
  const unsigned n = static_cast<unsigned>(r.size());
  const int nc = static_cast<int>(cont.size());
  const unsigned l = static_cast<unsigned>(ContinuumL(group.kappa));
  std::vector<double> T;
  // This T has f.size() + nc rows, while S and the reduction count group.count + nc. They agree
  // only when the group lists every bound table, and in table order because no position list is
  // passed here.
  CreateEKinCBNonRelativistic(cdual, cddual, f, df, bdual, bddual, r, l, K, T, Z);
  std::vector<double> S = MetricCB(f, group.items, group.count, cdual, nc, n, false);
  return FinishVectorVariant(f, group, cont, S, T, status);
}

double* CreateBaseForContinuum(std::vector<std::vector<double>> f, std::vector<std::vector<double>> df,
                               std::vector<double> r, unsigned n, SKappaGroup group, unsigned nc,
                               std::vector<std::vector<double>>& cont, double omega,
                               ContinuumBaseStatus* status) {
  if (nc == 0 || cont.empty()) return EmptyEnergies(status);
  std::vector<std::vector<double>> bdual, cdual;
  if (CreateDualFunctions(f, r, bdual, true) != 0 || CreateDualFunctions(cont, r, cdual, true) != 0) {
    Report(status, ContinuumBaseStatus::kBadGrid);
    return nullptr;
  }
  // T and S are sized by nc, but FinishVectorVariant takes its count from cont.size(), so the two
  // must be equal.
  const int count = static_cast<int>(nc);
  std::vector<double> T =
      KineticEnergyCB(f, df, bdual, cdual, count, group.items, group.count, r, n, group.kappa, omega);
  std::vector<double> S = MetricCB(f, group.items, group.count, cdual, count, n, true);
  return FinishVectorVariant(f, group, cont, S, T, status);
}

double* CreateBaseForContinuum(int nb, double* const* f, double* const* df, const double* r, unsigned n,
                               SKappaGroup group, int nc, double** cont, double omega,
                               ContinuumBaseStatus* status) {
  std::printf("This code shouldn't run...\n");
  std::fflush(stdout);
  double* result = nullptr;
  const unsigned m = group.count;
  const std::size_t N = m + static_cast<std::size_t>(nc > 0 ? nc : 0);
  // Everything starts at null so that the shared cleanup at the end can run whichever step of the
  // chain stopped.
  double** bdual = nullptr;
  double** cdual = nullptr;
  double* T = nullptr;
  double* S = nullptr;
  double* d = nullptr;
  double* Z = nullptr;
  // The default outcome stands when a step of the chain below returns null; the other branches
  // overwrite it.
  ContinuumBaseStatus outcome = ContinuumBaseStatus::kNoMemory;
  if (nc <= 0) {
    result = EmptyEnergies(status);
    std::printf("you should not see this message...\n");
    std::fflush(stdout);
    return result;
  }
  // Tested first so that a grid that is too short is reported as such and not as a lack of memory.
  if (n < 2) {
    outcome = ContinuumBaseStatus::kBadGrid;
  } else if ((bdual = CreateDualFunctions(static_cast<unsigned>(nb), n, f, r)) != nullptr &&
             (cdual = CreateDualFunctions(static_cast<unsigned>(nc), n, cont, r)) != nullptr &&
             (T = KineticEnergyCB(f, df, bdual, cdual, nc, group.items, m, r, n, group.kappa, omega)) !=
                 nullptr &&
             (S = MetricCB(f, group.items, m, cdual, nc, n, true)) != nullptr) {
    outcome = ReduceAndDiagonalise(S, T, m, nc, &d, &Z);
    if (outcome == ContinuumBaseStatus::kOk) {
      PrintMartix(Z, nc);
      PrintMartix(S, static_cast<int>(N));
      std::fflush(stdout);
      // cont is handed over as the pointer array itself, because its entries are exchanged for new
      // tables.
      if (CalcContinuumWFs(f, group.items, m, cont, nc, static_cast<int>(n), S, Z) == 0) {
        result = d;
        // Clearing d keeps the cleanup from freeing the eigenvalues that are about to be returned.
        d = nullptr;
      } else {
        outcome = ContinuumBaseStatus::kNoMemory;
      }
    }
  }
  Report(status, outcome);
  FreeRawArrays(bdual, static_cast<unsigned>(nb));
  FreeRawArrays(cdual, static_cast<unsigned>(nc));
  std::free(T);
  std::free(S);
  std::free(d);
  std::free(Z);
  std::printf("you should not see this message...\n");
  std::fflush(stdout);
  return result;
}

int CalcContinuumWFs(const std::vector<std::vector<double>>& f, const uint32_t* pos, unsigned m,
                     std::vector<std::vector<double>>& cont, int nc, int /*n*/, const std::vector<double>& X,
                     const std::vector<double>& Z) {
  if (nc <= 0) return 0;
  std::vector<std::vector<double>> out;
  try {
    out.reserve(static_cast<std::size_t>(nc));
    // The output tables are all allocated before any arithmetic, because CombineStates destroys
    // the old continuum tables. A failure here can therefore still leave the set unchanged.
    for (int j = 0; j < nc; ++j) out.emplace_back(cont[j].size(), 0.0);
  } catch (const std::bad_alloc&) {
    return Failure(1, "malloc fail at retfuns in CalcContinuumWFs. size = %d\n", nc);
  }
  const std::vector<double*> bound = Pointers(f);
  const std::vector<double*> old = Pointers(cont);
  const std::vector<double*> fresh = Pointers(out);
  // The length of the first continuum table is used for all, so the other continuum tables and the
  // bound tables of the group must be at least as long.
  CombineStates(bound.data(), pos, m, old.data(), nc, cont[0].size(), X.data(), Z.data(), fresh.data());
  // Swapping moves no data; the overwritten old tables go away with out.
  for (int j = 0; j < nc; ++j) cont[j].swap(out[j]);
  return 0;
}

int CalcContinuumWFs(double* const* f, const uint32_t* pos, unsigned m, double** cont, int nc, int n,
                     const double* X, const double* Z) {
  if (nc <= 0) return 0;
  // Tables hold two components of n points each, so n = 500 gives 1000 doubles.
  const std::size_t length = 2 * static_cast<std::size_t>(n > 0 ? n : 0);
  auto** out = static_cast<double**>(std::calloc(static_cast<std::size_t>(nc), sizeof(double*)));
  if (out == nullptr) return Failure(1, "malloc fail at retfuns in CalcContinuumWFs. size = %d\n", nc);
  for (int j = 0; j < nc; ++j) {
    out[j] = static_cast<double*>(std::malloc(sizeof(double) * std::max<std::size_t>(length, 1)));
    if (out[j] == nullptr) {
      // Only the first j tables exist at this point, so only those are released.
      FreeRawArrays(out, static_cast<unsigned>(j));
      return Failure(1, "malloc fail at retfuns[%d] in CalcContinuumWFs. size = %d\n", j,
                     static_cast<int>(length));
    }
  }
  CombineStates(f, pos, m, cont, nc, length, X, Z, out);
  // The old tables can be freed only now, as CombineStates used them as its workspace for the g_d.
  for (int j = 0; j < nc; ++j) {
    std::free(cont[j]);
    cont[j] = out[j];
  }
  // Releases the pointer array alone; the tables it listed now belong to cont.
  std::free(out);
  return 0;
}
