// What a restart of the fixed-basis block Lanczos keeps of its Krylov vectors: the tape of its
// coefficients and decisions, from which a replay rebuilds every vector bit for bit, the pool of
// buffers for the few vectors the recursion holds at a time, and a single-precision copy of its
// levels.
#pragma once

#include <algorithm>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <new>
#include <type_traits>
#include <vector>

#include "groundstate/FixedBasisVectors.h"

namespace fixed_basis {

// The coefficients and decisions of one restart's levels in the order the levels take them. The
// first pass over the levels computes and records them; the replay takes them back instead of
// computing, so that it rebuilds every Krylov vector bit for bit (it runs the same operations on
// the same numbers) without a single dot product.
template <class S>
class LevelTape {
 public:
  void Start(bool replay) {
    replay_ = replay;
    if (!replay) {
      coefficients_.clear();
      decisions_.clear();
    }
    nextCoefficient_ = nextDecision_ = 0;
  }
  bool replay() const { return replay_; }
  template <class Compute>
  S Coefficient(Compute&& compute) {
    if (replay_) return coefficients_[nextCoefficient_++];
    const S c = compute();
    coefficients_.push_back(c);
    return c;
  }
  template <class Decide>
  bool Decision(Decide&& decide) {
    if (replay_) return decisions_[nextDecision_++] != 0;
    const bool d = decide();
    decisions_.push_back(d ? 1 : 0);
    return d;
  }

 private:
  bool replay_ = false;
  std::vector<S> coefficients_;
  std::vector<unsigned char> decisions_;
  size_t nextCoefficient_ = 0, nextDecision_ = 0;
};

// Overlaps of the re-orthogonalisation below this fraction of the vector's norm are left alone.
constexpr double kNegligibleOverlap = 1e-12;

// w loses its components along the vectors of `against` (orthonormal) by classical Gram-Schmidt,
// run a second time only when the first pass took away more than half of w's squared norm: after
// the Lanczos recursion it takes away rounding, and then one pass leaves w orthogonal to working
// precision ("twice is enough" otherwise). Each pass first takes the overlaps block by block
// (each block's partial sums on one thread) and adds the partials in block order, so the
// overlaps do not depend on the number of threads; then it subtracts, block by block, every
// vector in turn. The inner loops run over contiguous memory and stay in cache. The overlaps and
// the choice of a second pass go through the tape. Returns w's squared norm afterwards, from
// the overlaps (Pythagoras), in the first pass over the levels; 0 in the replay.
template <class S>
double Reorthogonalize(std::vector<S>* w, const std::vector<const S*>& against, LevelTape<S>* tape,
                       bool parallel, const std::vector<S>* firstOverlaps = nullptr, double firstNorm2 = 0) {
  const unsigned count = static_cast<unsigned>(against.size());
  const int64_t n = static_cast<int64_t>(w->size());
  const int64_t blocks = (n + kReorthogonalizeBlock - 1) / kReorthogonalizeBlock;
  std::vector<S> c(count);
  S* wd = w->data();
  double left = 0;
  for (int pass = 0; pass < 2; ++pass) {
    double norm2 = 0;
    if (!tape->replay() && pass == 0 && firstOverlaps != nullptr) {
      c = *firstOverlaps;
      norm2 = firstNorm2;
    } else if (!tape->replay()) {
      // The overlaps and the squared norm in one sweep, nothing subtracted.
      norm2 = SubtractThenOverlaps(w, {}, {}, against, &c, parallel);
    }
    for (unsigned q = 0; q < count; ++q) c[q] = tape->Coefficient([&] { return c[q]; });
    double removed = 0;
    for (unsigned q = 0; q < count; ++q) removed += std::norm(c[q]);
    left = std::max(0.0, norm2 - removed);
    // Parts of w along the vectors below a millionth of a millionth of its norm (a few units in
    // the last place, as the recursion leaves them) are left: the sweep would not change w
    // beyond that.
    if (tape->Decision([&] { return removed <= kNegligibleOverlap * kNegligibleOverlap * norm2; })) break;
#pragma omp parallel for schedule(static) if (parallel)
    for (int64_t b = 0; b < blocks; ++b) {
      const int64_t from = b * kReorthogonalizeBlock, size = std::min(kReorthogonalizeBlock, n - from);
      for (unsigned q = 0; q < count; ++q) BlockSubtract(wd + from, c[q], against[q] + from, size);
    }
    if (!tape->Decision([&] { return removed >= 0.5 * norm2; })) break;
  }
  return left;
}

// The buffers of the vectors a restart holds: logical slot k (level k's vector once normalised, a
// candidate before) takes a buffer of the pool while the recursion needs it. Each buffer carries
// the squared norm after its last change and whether that norm is exact (from its
// re-orthogonalisation) or needs summing anew.
template <class S>
class VectorPool {
 public:
  explicit VectorPool(uint32_t n) : n_(n) {}
  // count logical slots, none holding a buffer (those held go back to the pool).
  void Reset(size_t count) {
    ReleaseAll();
    at_.assign(count, -1);
  }
  // More logical slots, the new ones without a buffer.
  void Grow(size_t count) { at_.resize(count, -1); }
  size_t slots() const { return at_.size(); }
  std::vector<S>& Slot(unsigned k) { return pool_[static_cast<size_t>(at_[k])]; }
  // Gives slot k a buffer when it has none (values undefined).
  void Acquire(unsigned k) {
    if (at_[k] >= 0) return;
    if (free_.empty()) {
      pool_.emplace_back(n_);
      norm2_.push_back(0);
      exact_.push_back(false);
      at_[k] = static_cast<int>(pool_.size()) - 1;
      return;
    }
    at_[k] = free_.back();
    free_.pop_back();
  }
  void Release(unsigned k) {
    if (at_[k] < 0) return;
    free_.push_back(at_[k]);
    at_[k] = -1;
  }
  void ReleaseAll() {
    for (unsigned k = 0; k < at_.size(); ++k) Release(k);
  }
  // Slot first's buffer moves behind those of slots first+1..last-1, which move down one slot.
  void MoveBehind(unsigned first, unsigned last) {
    std::rotate(at_.begin() + first, at_.begin() + first + 1, at_.begin() + last);
  }
  double& Norm2(unsigned k) { return norm2_[static_cast<size_t>(at_[k])]; }
  bool Exact(unsigned k) const { return exact_[static_cast<size_t>(at_[k])]; }
  void SetExact(unsigned k, bool exact) { exact_[static_cast<size_t>(at_[k])] = exact; }
  // Every buffer back to the system.
  void Clear() {
    pool_.clear();
    free_.clear();
    at_.clear();
    norm2_.clear();
    exact_.clear();
  }

 private:
  const uint32_t n_;
  std::deque<std::vector<S>> pool_;  // a deque: acquiring a buffer moves no other
  std::vector<int> free_, at_;
  std::vector<double> norm2_;
  std::vector<bool> exact_;
};

// The Krylov vectors of a restart in single precision, while they fit the budget: a restart takes
// its Ritz vectors from these instead of the replay while single precision is below what the
// deflation test asks (they only start the next restart, which orthonormalises them again and
// measures their residuals exactly); the restart in which every vector deflates takes them from
// the replay, to full precision.
template <class S>
class SinglePrecisionLevels {
 public:
  using Low = typename std::conditional<std::is_same<S, double>::value, float, std::complex<float>>::type;
  explicit SinglePrecisionLevels(uint32_t n) : n_(n) {}
  // A new restart, whose copy may take room bytes.
  void Begin(size_t room) {
    stored_ = 0;
    room_ = room;
    storing_ = true;
  }
  // Level e's vector, while the levels before it are all held and the room lasts.
  void Store(unsigned e, const std::vector<S>& v, bool parallel) {
    if (!storing_ || stored_ != e) return;
    if (size_t(e + 1) * n_ * sizeof(Low) > room_) {
      storing_ = false;
      return;
    }
    try {
      if (low_.size() <= e) low_.resize(size_t(e) + 1);
      low_[e].resize(n_);
    } catch (const std::bad_alloc&) {
      storing_ = false;
      return;
    }
    Low* to = low_[e].data();
    const S* from = v.data();
    const int64_t n = n_;
#pragma omp parallel for schedule(static) if (parallel)
    for (int64_t i = 0; i < n; ++i) to[i] = static_cast<Low>(from[i]);
    ++stored_;
  }
  // Whether the first `levels` levels are all held.
  bool Holds(unsigned levels) const {
    return stored_ == levels;
  }
  // out[j] = sum over the levels k of z[j * levels + k] times the held vector of level k, for
  // j < out->size().
  void Combine(const S* z, unsigned levels, std::vector<std::vector<S>>* out, bool parallel) const {
    const int64_t n = n_;
    const int64_t blocks = (n + kReorthogonalizeBlock - 1) / kReorthogonalizeBlock;
    const unsigned count = static_cast<unsigned>(out->size());
#pragma omp parallel for schedule(static) if (parallel)
    for (int64_t b = 0; b < blocks; ++b) {
      const int64_t from = b * kReorthogonalizeBlock, to = std::min(n, from + kReorthogonalizeBlock);
      for (unsigned j = 0; j < count; ++j) {
        S* y = (*out)[j].data();
        for (int64_t i = from; i < to; ++i) y[i] = S(0);
        for (unsigned k = 0; k < levels; ++k) {
          const S c = z[size_t(j) * levels + k];
          const Low* x = low_[k].data();
          for (int64_t i = from; i < to; ++i) y[i] += c * static_cast<S>(x[i]);
        }
      }
    }
  }
  void Clear() {
    low_.clear();
  }

 private:
  const uint32_t n_;
  std::vector<std::vector<Low>> low_;
  unsigned stored_ = 0;  // levels of the restart held
  size_t room_ = 0;
  bool storing_ = false;
};

}  // namespace fixed_basis
