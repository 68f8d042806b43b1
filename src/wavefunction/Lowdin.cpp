// Symmetric orthonormalisation of wave-function lists through the eigen-decomposition of
// their overlap matrix.
#include "wavefunction/Lowdin.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/CompactMatrix.h"
#include "core/CompactMatrixProducts.h"
#include "core/Failure.h"
#include "core/Lapack.h"
#include "core/Owned.h"
#include "core/Verbosity.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

struct NormIndex {
  double norm, index;
};

// The inputs must be usable, of the form's kind, of one determinant length and, for the same
// basis, of one size (the same-basis kernels index them slot by slot).
int CheckInputs(const WaveFunctionType* in, unsigned n, bool complex, bool sameBasis, const char* name) {
  for (unsigned i = 0; i < n; ++i) {
    const char* problem = nullptr;
    if (in[i].NBlok == 0 || in[i].KeyList == nullptr)
      problem = "holds no storage";
    else if ((in[i].QComplex != 0) != complex)
      problem = complex ? "is real" : "is complex";
    else if (in[i].NWord != in[0].NWord)
      problem = "has determinants of another length";
    else if (sameBasis && (in[i].N != in[0].N || in[i].NBlok != in[0].NBlok))
      problem = "is not on the basis of the first function";
    if (problem) return Failure(1, "Error in %s: function %u of the list %s\n", name, i, problem);
  }
  // LAPACK counts its work arrays in int.
  if (2.0 * n * (n + 3.0) + 1024 > double(INT_MAX))
    return Failure(1, "Error in %s: %u functions are too many\n", name, n);
  return 0;
}

template <bool kSameBasis>
void Release(WaveFunctionType* fn) {
  kSameBasis ? WaveFunctionFreeValues(fn) : WaveFunctionFree(fn);
  *fn = WaveFunctionType{};
}

// The Hermitian eigen-solve of a = -S (column-major, upper triangle): ascending w, eigenvectors
// in the columns of a, which are the rows of the row-major storage. 0, or 1 after a message.
template <bool kComplex>
int EigenSolve(double* a, int n, double* w, const char* name) {
  const char* jobz = "V";
  const char* uplo = "U";
  const int lwork = kComplex ? n * (n + 2) + 1024 : 2 * n * (n + 3) + 1024;
  const int lrwork = 2 * n * (n + 3) + 1024;
  const int liwork = 5 * n + 1024;
  auto iwork = MallocArray<int>(liwork);
  if (!iwork) return Failure(1, "malloc for iwork failed in %s\n", name);
  auto work = MallocArray<double>(kComplex ? lrwork : lwork);
  if (!work) return Failure(1, "malloc for work failed in %s\n", name);
  MallocOwned<Complex16[]> cwork;
  if (kComplex) {
    cwork = MallocArray<Complex16>(lwork + ComplexSolverSlack(n));
    if (!cwork) return Failure(1, "malloc for cwork failed in %s\n", name);
  }
  int info = 0;
  if (kComplex) {
    zheevd_(jobz, uplo, &n, reinterpret_cast<Complex16*>(a), &n, w, cwork.get(), &lwork, work.get(), &lrwork,
            iwork.get(), &liwork, &info, 1, 1);
  } else {
    dsyevd_(jobz, uplo, &n, a, &n, w, work.get(), &lwork, iwork.get(), &liwork, &info, 1, 1);
  }
  if (info == 0) return 0;
  return Failure(1, "%s failed in %s with info value %i\nERORR!!!!!!!!!!\n",
                 kComplex ? (std::strstr(name, "SameBasis") ? "zhevd" : "zheevd") : "dsyvd", name, info);
}

// Which overlap eigenvalues count as dependent directions: those at most x, of the overlaps of
// the inputs as they stand or, scaled, of the inputs each divided by a size of its own (its own
// norm when sizes is null), so that how large one input is decides nothing about another.
struct Drop {
  double x = 0;
  bool scaled = false;
  const double* sizes = nullptr;
};

template <bool kComplex, bool kSameBasis>
int Pass(WaveFunctionType* in, WaveFunctionType* out, unsigned* count, Drop drop, bool reduce,
         const char* name);

// Every output record is left empty after a failure, so that the caller may release all of
// them alike.
template <bool kComplex, bool kSameBasis>
int Orthonormalize(WaveFunctionType* in, WaveFunctionType* out, unsigned* count, Drop drop, bool reduce,
                   const char* name) {
  const unsigned n = *count;
  if (Pass<kComplex, kSameBasis>(in, out, count, drop, reduce, name) == 0) return 0;
  for (unsigned i = 0; i < n; ++i) out[i] = WaveFunctionType{};
  *count = n;
  return 1;
}

template <bool kComplex, bool kSameBasis>
int Orthonormalize(WaveFunctionType* in, WaveFunctionType* out, unsigned* count, double x, bool reduce,
                   const char* name) {
  return Orthonormalize<kComplex, kSameBasis>(in, out, count, Drop{x}, reduce, name);
}

template <bool kComplex, bool kSameBasis>
int Pass(WaveFunctionType* in, WaveFunctionType* out, unsigned* count, Drop drop, bool reduce,
         const char* name) {
  const unsigned n = *count;
  if (n == 0) return 0;
  if (kComplex && !kSameBasis)
    VerbosityPrintf(0x100, "Call ComplexWaveFunctionListSVDOrthogonalize with Npsi = %i\n", int(n));
  if (CheckInputs(in, n, kComplex, kSameBasis, name)) return 1;
  const size_t width = kComplex ? 2 : 1;

  // a = -S in LAPACK's column-major view: S_lj (l <= j) at a[j*n + l].
  auto a = CallocArray<double>(width * (n * n + ComplexSolverSlack(n))), w = CallocArray<double>(n),
       scale = CallocArray<double>(n);
  if (!a || !w || !scale) return Failure(1, "malloc failed in %s\n", name);
  for (unsigned j = 0; j < n; ++j) {
    for (unsigned l = 0; l <= j; ++l) {
      double re, im = 0;
      if (kSameBasis) {
        WaveFunctionDotProductSameBasis(in[l], in[j], &re, &im);
      } else {
        WaveFunctionDotProduct(in[l], in[j], &re, &im);
      }
      if (l == j) im = 0;
      if (!std::isfinite(re) || !std::isfinite(im))
        return Failure(1, "Error in %s: the overlap of functions %u and %u is not finite\n", name, l, j);
      a[width * (size_t(j) * n + l)] = -re;
      if (kComplex) a[width * (size_t(j) * n + l) + 1] = -im;
    }
  }
  // Input k enters as in_k / size_k: the factors 1 / size_k, 0 for an input of no size.
  auto factor = CallocArray<double>(n);
  if (!factor) return Failure(1, "malloc failed in %s\n", name);
  for (unsigned k = 0; k < n; ++k) {
    const double size = !drop.scaled            ? 1.0
                        : drop.sizes != nullptr ? drop.sizes[k]
                                                : std::sqrt(-a[width * (size_t(k) * n + k)]);
    factor[k] = size > 0 ? 1 / size : 0.0;
  }
  if (drop.scaled) {
    for (unsigned j = 0; j < n; ++j)
      for (unsigned l = 0; l <= j; ++l)
        for (size_t c = 0; c < width; ++c) a[width * (size_t(j) * n + l) + c] *= factor[l] * factor[j];
  }
  if (EigenSolve<kComplex>(a.get(), int(n), w.get(), name)) return 1;

  // Singular values in descending order; the dropped directions are the last ones.
  const double x = drop.x;
  const double floor = std::sqrt(std::max(x, 0.0));
  unsigned dropped = 0;
  for (unsigned k = 0; k < n; ++k) {
    const double sigma = w[k] < 0 ? std::sqrt(-w[k]) : 0.0;
    if (kComplex && !kSameBasis) VerbosityPrintf(0x100, "  Norm[%i] = %22.15E\n", int(k), sigma);
    // One rule for both kinds: a direction is kept when its eigenvalue exceeds x. Comparing
    // x with the singular value instead would keep rounding noise (eigenvalues near 1e-16,
    // singular values near 1e-8) and blow it up into outputs that are not orthonormal.
    const bool keep = sigma > 0 && floor < sigma;
    scale[k] = keep ? 1 / sigma : 0.0;
    if (!keep) ++dropped;
  }

  // T = sum over kept k of v_k v_k^dagger / sigma_k, so that out_i = sum_c T_ci in_c.
  Owned<CompactMatrixType, FreeCompactMatrix> vectors, T;
  vectors->Ni = n - dropped;
  vectors->Nj = n;
  vectors->IsComplex = kComplex ? 1 : 0;
  int failed = InitCompactMatrix(vectors.get());
  if (!failed) {
    if (vectors->Ni != 0) std::memcpy(vectors->Data, a.get(), sizeof(double) * width * vectors->Ni * n);
    failed = TransformDiagonalMatrixByCompactMatrixTtranATcon(scale.get(), vectors.get(), T.get());
  }
  if (failed) return Failure(1, "the transformation could not be formed in %s\n", name);
  // Exactly symmetric (Hermitian), whatever the rounding of the sums.
  auto* t = static_cast<double*>(T->Data);
  for (unsigned i = 0; i < n; ++i) {
    if (kComplex) t[2 * (size_t(i) * n + i) + 1] = 0;
    for (unsigned j = i + 1; j < n; ++j) {
      const size_t ij = width * (size_t(i) * n + j), ji = width * (size_t(j) * n + i);
      const double re = 0.5 * (t[ij] + t[ji]);
      t[ij] = t[ji] = re;
      if (kComplex) {
        const double im = 0.5 * (t[ij + 1] - t[ji + 1]);
        t[ij + 1] = im;
        t[ji + 1] = -im;
      }
    }
  }

  for (unsigned i = 0; i < n; ++i) {
    int made;
    if (kSameBasis) {
      made = WaveFunctionInitCopyBasis(&out[i], in[i]) == 0;
    } else {
      out[i] = WaveFunctionType{};
      out[i].QComplex = in[i].QComplex;
      out[i].NFermion = in[i].NFermion;
      out[i].NBoson = in[i].NBoson;
      out[i].NBitsKey = in[i].NBitsKey;
      made = WaveFunctionInit(&out[i]) == 0;
    }
    bool grown = true;
    for (unsigned c = 0; made && grown && c < n; ++c) {
      const double re = t[width * (size_t(c) * n + i)] * factor[c];
      const double im = kComplex ? t[width * (size_t(c) * n + i) + 1] * factor[c] : 0.0;
      if (kSameBasis) {
        kComplex ? ComplexWaveFunctionAddComplexMultipliedSameBasis(out[i], in[c], re, im)
                 : RealWaveFunctionAddMultipliedSameBasis(out[i], in[c], re);
      } else {
        // A union that cannot grow leaves out_i short of a part: the list would not be
        // orthonormal, so this is a failure.
        grown = (kComplex ? ComplexWaveFunctionAddComplexMultipliedUnionBasis(&out[i], in[c], re, im)
                          : RealWaveFunctionAddMultipliedUnionBasis(&out[i], in[c], re)) == 0;
      }
    }
    if (!made || !grown) {
      if (!made) {
        Failure(1,
                kSameBasis ? "WaveFunctionInitCopyBasis failed in %s\n" : "WaveFunctionInit failed in %s\n",
                name);
      } else {
        std::printf("%s failed in %s\n",
                    kComplex ? "ComplexWaveFunctionAddComplexMultipliedUnionBasis"
                             : "RealWaveFunctionAddMultipliedUnionBasis",
                    name);
        std::fflush(stdout);
      }
      for (unsigned k = 0; k <= i; ++k) Release<kSameBasis>(&out[k]);
      return 1;
    }
  }
  if (dropped == 0 || !reduce) return 0;

  // Keep the n - dropped strongest outputs and orthonormalise them again.
  auto order = CallocArray<NormIndex>(n);
  auto intermediate = CallocArray<WaveFunctionType>(n - dropped);
  if (!order || !intermediate) {
    for (unsigned i = 0; i < n; ++i) Release<kSameBasis>(&out[i]);
    return Failure(1, "malloc failed in %s\n", name);
  }
  for (unsigned i = 0; i < n; ++i) {
    double norm;
    order[i] = {WaveFunctionCalculateNorm(out[i], &norm), double(i)};
  }
  // A strict order (ties by index): a comparator that is never 0 is no valid qsort order.
  std::sort(order.get(), order.get() + n, [](const NormIndex& p, const NormIndex& q) {
    return p.norm != q.norm ? p.norm > q.norm : p.index < q.index;
  });
  const unsigned kept = n - dropped;
  for (unsigned i = 0; i < kept; ++i) intermediate[i] = out[unsigned(order[i].index)];
  for (unsigned i = kept; i < n; ++i) Release<kSameBasis>(&out[unsigned(order[i].index)]);
  if (!kComplex && kSameBasis && kept > 0 && x > order[kept - 1].norm - order[kept].norm) {
    VerbosityPrintf(
        0x1,
        "Warning in RealWaveFunctionListSVDOrthogonalizeSameBasis\nNorm of states after first Lowdin "
        "orthonormalization are not seperated in large and small norms\nOverlap is:\n");
    for (unsigned i = 0; i < n; ++i) VerbosityPrintf(0x1, "%3g %22.15E\n", order[i].index, order[i].norm);
  }
  // The second pass reduces again should the kept functions still be dependent, so that what
  // is returned is orthonormal. Its inputs are the outputs of this one: scaled, they are measured
  // against their own norms.
  unsigned next = kept;
  const Drop again = drop.scaled ? Drop{x, true, nullptr} : drop;
  const int result = Orthonormalize<kComplex, kSameBasis>(intermediate.get(), out, &next, again, true, name);
  for (unsigned i = 0; i < kept; ++i) Release<kSameBasis>(&intermediate[i]);
  if (result) return Failure(1, "%s failed in %s\n", name, name);
  *count = next;
  return 0;
}

// Makes every input complex when any is; 0, 1 after a message, or -1 when all are real.
int PromoteInputs(WaveFunctionType* in, unsigned n, const char* name) {
  unsigned complex = 0;
  for (unsigned i = 0; i < n; ++i) {
    if (in[i].NBlok == 0 || in[i].KeyList == nullptr)
      return Failure(1, "Error in %s: function %u of the list holds no storage\n", name, i);
    if (in[i].QComplex) ++complex;
  }
  if (complex == 0) return -1;
  for (unsigned i = 0; i < n; ++i) {
    if (!in[i].QComplex && MakeComplexWaveFunctionFromReal(&in[i], in[i]))
      return Failure(1, "MakeComplexWaveFunctionFromReal failed in WaveFunctionListSVDOrthogonalize\n");
  }
  return 0;
}

int DifferentBasis(WaveFunctionType* in, WaveFunctionType* out, unsigned* n, double x, bool reduce,
                   const char* name) {
  if (*n == 0) return 0;
  const int promoted = PromoteInputs(in, *n, name);
  if (promoted < 0) return RealWaveFunctionListSVDOrthogonalize(in, out, n, x, reduce);
  if (promoted > 0) return 1;
  if (ComplexWaveFunctionListSVDOrthogonalize(in, out, n, x, reduce))
    return Failure(1, "ComplexWaveFunctionListSVDOrthogonalize failed in %s\n", name);
  for (unsigned k = 0; k < *n; ++k) MakeComplexFunctionRealWhenNormSmall(&out[k], 2.220446049250313e-16);
  return 0;
}

}  // namespace

int RealWaveFunctionListSVDOrthogonalizeSameBasis(WaveFunctionType* in, WaveFunctionType* out, unsigned* n,
                                                  double x, bool reduce) {
  return Orthonormalize<false, true>(in, out, n, x, reduce, "RealWaveFunctionListSVDOrthogonalizeSameBasis");
}

int ComplexWaveFunctionListSVDOrthogonalizeSameBasis(WaveFunctionType* in, WaveFunctionType* out, unsigned* n,
                                                     double x, bool reduce) {
  return Orthonormalize<true, true>(in, out, n, x, reduce,
                                    "ComplexWaveFunctionListSVDOrthogonalizeSameBasis");
}

int RealWaveFunctionListSVDOrthogonalizeSameBasisScaled(WaveFunctionType* in, WaveFunctionType* out,
                                                        unsigned* n, const double* sizes, double x,
                                                        bool reduce) {
  return Orthonormalize<false, true>(in, out, n, Drop{x, true, sizes}, reduce,
                                     "RealWaveFunctionListSVDOrthogonalizeSameBasis");
}

int ComplexWaveFunctionListSVDOrthogonalizeSameBasisScaled(WaveFunctionType* in, WaveFunctionType* out,
                                                           unsigned* n, const double* sizes, double x,
                                                           bool reduce) {
  return Orthonormalize<true, true>(in, out, n, Drop{x, true, sizes}, reduce,
                                    "ComplexWaveFunctionListSVDOrthogonalizeSameBasis");
}

int RealWaveFunctionListSVDOrthogonalize(WaveFunctionType* in, WaveFunctionType* out, unsigned* n, double x,
                                         bool reduce) {
  return Orthonormalize<false, false>(in, out, n, x, reduce, "RealWaveFunctionListSVDOrthogonalize");
}

int ComplexWaveFunctionListSVDOrthogonalize(WaveFunctionType* in, WaveFunctionType* out, unsigned* n,
                                            double x, bool reduce) {
  return Orthonormalize<true, false>(in, out, n, x, reduce, "ComplexWaveFunctionListSVDOrthogonalize");
}

int WaveFunctionListSVDOrthogonalizeSameBasis(WaveFunctionType* in, WaveFunctionType* out, unsigned* n,
                                              double x, bool reduce) {
  if (*n == 0) return 0;
  const int promoted = PromoteInputs(in, *n, "WaveFunctionListSVDOrthogonalizeSameBasis");
  if (promoted < 0) return RealWaveFunctionListSVDOrthogonalizeSameBasis(in, out, n, x, reduce);
  if (promoted > 0) return 1;
  return ComplexWaveFunctionListSVDOrthogonalizeSameBasis(in, out, n, x, reduce);
}

int WaveFunctionListSVDOrthogonalizeDifferentBasis(WaveFunctionType* in, WaveFunctionType* out, unsigned* n,
                                                   double x, bool reduce) {
  return DifferentBasis(in, out, n, x, reduce, "WaveFunctionListSVDOrthogonalizeDifferentBasis");
}

int WaveFunctionListSVDOrthogonalize(WaveFunctionType* in, WaveFunctionType* out, unsigned* n, double x,
                                     bool reduce) {
  return DifferentBasis(in, out, n, x, reduce, "WaveFunctionListSVDOrthogonalize");
}

int cmpdouble(const void* a, const void* b) {
  const double x = *static_cast<const double*>(a), y = *static_cast<const double*>(b);
  return y > x ? 1 : -1;
}
