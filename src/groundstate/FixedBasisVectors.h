// Flat vector algebra of the fixed-basis solvers: updates, dot products summed per fixed block
// (so that they do not depend on the number of threads), wave-function members loaded into and
// stored from flat vectors, and the orthonormalisation of a start block.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/Random.h"
#include "wavefunction/WaveFunction.h"

namespace fixed_basis {

using cplx = std::complex<double>;

inline double Conj(double x) {
  return x;
}
inline cplx Conj(cplx x) {
  return std::conj(x);
}
inline double Real(double x) {
  return x;
}
inline double Real(cplx x) {
  return x.real();
}
// Flat vector algebra of the Krylov vectors, on the team when `parallel`. Dot products are
// summed per block of kReorthogonalizeBlock elements (each block on one thread) and the blocks
// added in order, so that they do not depend on the number of threads.
template <class S>
S Dot(const std::vector<S>& a, const std::vector<S>& b, bool parallel);

template <class S>
double Norm(const std::vector<S>& a, bool parallel) {
  return std::sqrt(std::max(0.0, Real(Dot(a, a, parallel))));
}

// y -= c x
template <class S>
void SubtractMultiple(std::vector<S>* y, S c, const std::vector<S>& x, bool parallel) {
  const int64_t n = static_cast<int64_t>(x.size());
  S* yd = y->data();
  const S* xd = x.data();
#pragma omp parallel for schedule(static) if (parallel)
  for (int64_t i = 0; i < n; ++i) yd[i] -= c * xd[i];
}

template <class S>
void Scale(std::vector<S>* y, double x, bool parallel) {
  const int64_t n = static_cast<int64_t>(y->size());
  S* yd = y->data();
#pragma omp parallel for schedule(static) if (parallel)
  for (int64_t i = 0; i < n; ++i) yd[i] *= x;
}

// b = a
template <class S>
void Copy(const std::vector<S>& a, std::vector<S>* b, bool parallel) {
  const int64_t n = static_cast<int64_t>(a.size());
  const S* ad = a.data();
  S* bd = b->data();
#pragma omp parallel for schedule(static) if (parallel)
  for (int64_t i = 0; i < n; ++i) bd[i] = ad[i];
}

template <class S>
void Zero(std::vector<S>* y, bool parallel) {
  const int64_t n = static_cast<int64_t>(y->size());
  S* yd = y->data();
#pragma omp parallel for schedule(static) if (parallel)
  for (int64_t i = 0; i < n; ++i) yd[i] = S(0);
}

// Elements per block of the re-orthogonalisation: the block of w (32 KB real) stays in cache
// while every Krylov vector streams past it.
constexpr int64_t kReorthogonalizeBlock = 4096;

// Sum over a block of conj(a_i) b_i: one thread, lanes fixed by the compiler, so the same bits
// whatever the number of threads.
inline double BlockDot(const double* a, const double* b, int64_t n) {
  double s = 0;
#pragma omp simd reduction(+ : s)
  for (int64_t i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}
inline cplx BlockDot(const cplx* a, const cplx* b, int64_t n) {
  const double* x = reinterpret_cast<const double*>(a);
  const double* y = reinterpret_cast<const double*>(b);
  double re = 0, im = 0;
#pragma omp simd reduction(+ : re, im)
  for (int64_t i = 0; i < n; ++i) {
    re += x[2 * i] * y[2 * i] + x[2 * i + 1] * y[2 * i + 1];
    im += x[2 * i] * y[2 * i + 1] - x[2 * i + 1] * y[2 * i];
  }
  return cplx(re, im);
}

template <class S>
S Dot(const std::vector<S>& a, const std::vector<S>& b, bool parallel) {
  const int64_t n = static_cast<int64_t>(a.size());
  const int64_t blocks = (n + kReorthogonalizeBlock - 1) / kReorthogonalizeBlock;
  if (blocks <= 1) return BlockDot(a.data(), b.data(), n);
  std::vector<S> partial(static_cast<size_t>(blocks));
#pragma omp parallel for schedule(static) if (parallel)
  for (int64_t k = 0; k < blocks; ++k) {
    const int64_t from = k * kReorthogonalizeBlock;
    partial[k] = BlockDot(a.data() + from, b.data() + from, std::min(kReorthogonalizeBlock, n - from));
  }
  S s = 0;
  for (const S& x : partial) s += x;
  return s;
}

// w[i] -= c x[i] over a block.
inline void BlockSubtract(double* w, double c, const double* x, int64_t n) {
#pragma omp simd
  for (int64_t i = 0; i < n; ++i) w[i] -= c * x[i];
}
inline void BlockSubtract(cplx* w, cplx c, const cplx* x, int64_t n) {
  double* y = reinterpret_cast<double*>(w);
  const double* v = reinterpret_cast<const double*>(x);
  const double cr = c.real(), ci = c.imag();
#pragma omp simd
  for (int64_t i = 0; i < n; ++i) {
    y[2 * i] -= cr * v[2 * i] - ci * v[2 * i + 1];
    y[2 * i + 1] -= cr * v[2 * i + 1] + ci * v[2 * i];
  }
}

// w -= sum over q of c[q] x[q], block by block; in the same sweep, per block, the overlaps
// <against[r]|w> of the result and its squared norm, summed in block order (so that they do not
// depend on the number of threads). With the x among against, the overlaps read blocks that are
// still in cache. Returns the squared norm; overlaps receives against.size() values.
template <class S>
double SubtractThenOverlaps(std::vector<S>* w, const std::vector<S>& c, const std::vector<const S*>& x,
                            const std::vector<const S*>& against, std::vector<S>* overlaps, bool parallel) {
  const unsigned count = static_cast<unsigned>(against.size());
  const int64_t n = static_cast<int64_t>(w->size());
  const int64_t blocks = (n + kReorthogonalizeBlock - 1) / kReorthogonalizeBlock;
  const unsigned stride = count + 1;
  std::vector<S> partial(static_cast<size_t>(blocks) * stride);
  S* wd = w->data();
#pragma omp parallel for schedule(static) if (parallel)
  for (int64_t b = 0; b < blocks; ++b) {
    const int64_t from = b * kReorthogonalizeBlock, size = std::min(kReorthogonalizeBlock, n - from);
    for (size_t q = 0; q < c.size(); ++q) BlockSubtract(wd + from, c[q], x[q] + from, size);
    S* p = partial.data() + b * stride;
    for (unsigned r = 0; r < count; ++r) p[r] = BlockDot(against[r] + from, wd + from, size);
    p[count] = BlockDot(wd + from, wd + from, size);
  }
  overlaps->assign(count, S(0));
  double norm2 = 0;
  for (int64_t b = 0; b < blocks; ++b) {
    const S* p = partial.data() + b * stride;
    for (unsigned r = 0; r < count; ++r) (*overlaps)[r] += p[r];
    norm2 += Real(p[count]);
  }
  return norm2;
}

// v *= s, and every accumulator acc[j] -= c[j] v (with the new v), in one sweep.
template <class S>
void ScaleAndAccumulate(std::vector<S>* v, double s, std::vector<std::vector<S>>* acc,
                        const std::vector<S>& c, bool parallel) {
  const int64_t n = static_cast<int64_t>(v->size());
  S* vd = v->data();
  const size_t count = c.size();
#pragma omp parallel for schedule(static) if (parallel)
  for (int64_t i = 0; i < n; ++i) {
    vd[i] *= s;
    for (size_t j = 0; j < count; ++j) (*acc)[j][static_cast<size_t>(i)] -= c[j] * vd[i];
  }
}

template <class S>
void Randomize(std::vector<S>* y) {
  for (S& v : *y) {
    if constexpr (std::is_same<S, double>::value) {
      v = SharedRand() - 16383.0;
    } else {
      const double re = SharedRand() - 16383.0;
      v = cplx(re, SharedRand() - 16383.0);
    }
  }
}

template <class S>
void LoadMember(const WaveFunctionType& fn, std::vector<S>* v) {
  for (uint32_t e = 1; e <= fn.N; ++e) {
    if constexpr (std::is_same<S, double>::value) {
      (*v)[e - 1] = WaveFunctionRe(fn, e);
    } else {
      (*v)[e - 1] = cplx(WaveFunctionRe(fn, e), fn.QComplex ? WaveFunctionIm(fn, e) : 0.0);
    }
  }
}

template <class S>
void StoreMember(const std::vector<S>& v, const WaveFunctionType& fn) {
  for (uint32_t e = 1; e <= fn.N; ++e) {
    WaveFunctionRe(fn, e) = Real(v[e - 1]);
    if constexpr (!std::is_same<S, double>::value) WaveFunctionIm(fn, e) = v[e - 1].imag();
  }
}

// x loses its parts along v[0..i-1] (orthonormal; classical Gram-Schmidt, twice) and is
// normalised; false, with x left unnormalised, when less than 1e-8 of it is left (or it was
// zero or not finite).
template <class S>
bool OrthonormalizeAgainst(const std::vector<std::vector<S>>& v, unsigned i, std::vector<S>* x,
                           bool parallel) {
  const double before = Norm(*x, parallel);
  if (!(before > 0) || !std::isfinite(before)) return false;
  for (int pass = 0; pass < 2; ++pass) {
    for (unsigned q = 0; q < i; ++q) SubtractMultiple(x, Dot(v[q], *x, parallel), v[q], parallel);
  }
  const double after = Norm(*x, parallel);
  if (!(after > 1e-8 * before)) return false;
  Scale(x, 1.0 / after, parallel);
  return true;
}

// Orthonormalises the vectors in order; false when one of them depends on those before it.
template <class S>
bool Orthonormalize(std::vector<std::vector<S>>* v, unsigned npsi, bool parallel) {
  for (unsigned i = 0; i < npsi; ++i) {
    if (!OrthonormalizeAgainst(*v, i, &(*v)[i], parallel)) return false;
  }
  return true;
}

// Orthonormalises the vectors in order; a vector that vanishes against the earlier ones is
// replaced by a random one. false when that does not help either.
template <class S>
bool OrthonormalizeStart(std::vector<std::vector<S>>* v, unsigned npsi, bool parallel) {
  for (unsigned i = 0; i < npsi; ++i) {
    std::vector<S>& x = (*v)[i];
    bool done = false;
    for (int attempt = 0; attempt < 4 && !done; ++attempt) {
      done = OrthonormalizeAgainst(*v, i, &x, parallel);
      if (!done) Randomize(&x);
    }
    if (!done) return false;
  }
  return true;
}

// A unit-free pseudo-random vector over the basis whose element for a determinant depends on the
// determinant's bytes alone (not on the thread count, the basis order or the shared random
// stream): values in [-1, 1), both parts for a complex vector.
template <class S>
void HashedVector(const WaveFunctionType& basis, std::vector<S>* v) {
  auto mix = [](uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    return h ^ (h >> 33);
  };
  auto unit = [](uint64_t h) { return double(h >> 11) * (2.0 / 9007199254740992.0) - 1.0; };
  for (uint32_t e = 1; e <= basis.N; ++e) {
    const unsigned char* det = WaveFunctionDet(basis, e);
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint32_t b = 0; b < basis.NWord; ++b) h = (h ^ det[b]) * 0x100000001b3ull;
    h = mix(h);
    if constexpr (std::is_same<S, double>::value) {
      (*v)[e - 1] = unit(h);
    } else {
      (*v)[e - 1] = S(unit(h), unit(mix(h + 0x9e3779b97f4a7c15ull)));
    }
  }
}

}  // namespace fixed_basis
