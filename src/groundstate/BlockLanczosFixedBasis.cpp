// The fixed-basis solvers: a dense diagonalisation for small bases, the restarted block Lanczos
// above it, and the entry that chooses between them.
#include "groundstate/BlockLanczosFixedBasis.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "core/ChainScale.h"
#include "core/CompactMatrix.h"
#include "core/CompactMatrixEigen.h"
#include "core/Failure.h"
#include "core/Owned.h"
#include "core/ParallelWork.h"
#include "core/Timing.h"
#include "core/Verbosity.h"
#include "groundstate/BlockLanczosDeflation.h"
#include "groundstate/FixedBasisRows.h"
#include "groundstate/FixedBasisVectors.h"
#include "groundstate/KrylovReplayStore.h"

using namespace fixed_basis;

namespace {

// The n x n leading part of the column-major T (leading dimension ld) as a compact matrix.
template <class S>
int ProjectedMatrix(const std::vector<S>& T, unsigned ld, unsigned n, CompactMatrixType* A) {
  *A = CompactMatrixType();
  A->Ni = A->Nj = n;
  A->IsComplex = std::is_same<S, double>::value ? 0 : 1;
  if (InitCompactMatrix(A) != 0) return 1;
  S* a = static_cast<S*>(A->Data);
  for (unsigned i = 0; i < n; ++i) {
    for (unsigned j = 0; j < n; ++j) a[size_t(i) * n + j] = T[i + size_t(j) * ld];
  }
  return 0;
}

void TimingBegin(const char* name) {
  if (GlobalTimeOn & 0x40) BeginTiming(name, &GlobalTime);
}
void TimingEnd(const char* name) {
  if (GlobalTimeOn & 0x40) EndTiming(name, &GlobalTime);
}

// Turns a real block complex for a complex operator; on failure the members already turned
// go back to real.
int MakeBlockComplexFor(const OperatorType& H, WaveFunctionType* psi, unsigned npsi, const char* caller) {
  if (H.QComplex == 0 || psi[0].QComplex != 0) return 0;
  VerbosityPrintf(0x100, "Complex Hamiltonian on real wave-function, make functions complex\n");
  for (unsigned i = 0; i < npsi; ++i) {
    if (MakeComplexWaveFunctionFromReal(psi + i, psi[i]) != 0) {
      for (unsigned k = 0; k < i; ++k) MakeRealWaveFunctionFromComplex(psi[k], psi + k);
      return Failure(1, "MakeComplexWaveFunctionFromReal failed in %s\n", caller);
    }
  }
  return 0;
}

// While the state furthest from its bound is more than this factor above it, a state whose residual
// is within this factor of its bound locks early (leaves the block).
constexpr double kEarlyLock = 100;
// Most levels between two tests of a restart's Ritz pairs while a pair is within kNearBound of
// its bound or kNearGuard of the guard.
constexpr unsigned kMaxLevelsBetweenTests = 4;
constexpr double kNearBound = 100, kNearGuard = 1e4;

// The restarted band Lanczos. Each restart runs its levels twice: the first pass builds T and
// records every coefficient; after T is diagonalised, the replay rebuilds the same Krylov
// vectors from the tape and adds each into the Ritz vectors as soon as it is made. Only the
// vectors the recursion still needs are held (the current block, its candidates, the deflated
// levels), so the store takes a few vectors whatever the length of the restart, and the
// re-orthogonalisation runs against those: a restart ends early when a wanted Ritz pair has
// converged far enough for the vectors that follow to lose orthogonality to it.
template <class S>
class KrylovSolver {
 public:
  // kept: rows kept from earlier that hold H in psi's basis, with order[i] the row of psi's
  // element i + 1; nullptr to build them here (and keep them in keep, when given).
  KrylovSolver(const OperatorType& H, WaveFunctionType* psi, unsigned npsi, const ConvergenceSettingsType& s,
               FixedBasisRows* keep, const RowMatrix<S>* kept, std::vector<uint32_t> order,
               FixedBasisSolveInfo* info)
      : H_(H),
        psi_(psi),
        npsi_(npsi),
        s_(s),
        N_(psi[0].N),
        ld_(npsi + s.NKrylovMax),
        keep_(keep),
        info_(info),
        pool_(psi[0].N),
        low_(psi[0].N),
        matrix_(kept),
        order_(std::move(order)) {}

  int Run();

 private:
  static constexpr bool kComplex = !std::is_same<S, double>::value;
  S& T(unsigned i, unsigned j) { return T_[i + size_t(j) * ld_]; }
  // Logical slot k of the restart (level k's vector once normalised, a candidate before).
  std::vector<S>& Slot(unsigned k) { return pool_.Slot(k); }
  // One pass over the levels of restart r; the replay adds the vectors into the Ritz vectors.
  void Levels(unsigned r, bool replay, bool* stop);
  // After level e of the first pass: whether the restart should end here. The test solves the
  // projected problem of the levels so far; CheckDue spaces the tests so that they cost a small
  // fraction of the levels between them.
  bool CheckDue(unsigned e);
  RitzState Ritz(unsigned e);
  int RitzVectors(std::vector<double>* E, bool stop);
  // y = (H - c + sigma_) x, c H's separable constant; with explicit rows also returns <x|y>,
  // else 0.
  S Apply(const std::vector<S>& x, std::vector<S>* y);
  // The spread of H's levels in the basis, from a pseudo-random vector r that depends on the
  // determinants alone: sqrt(<r|H^2|r> - <r|H|r>^2), whose mean over such vectors is the spread.
  // Centres the solve on <r|H|r>, the middle of H's spectrum.
  void MeasureAndCentre();
  // The deflation bound in restart r of the candidate that follows level `level`: in the first
  // restart the rounding alone; from the second on the bound of the state whose Ritz vector the
  // level holds (StateBounds of the restart before, RoundingBound included), and the smallest of
  // them for later levels.
  double Bound(unsigned r, unsigned level) const {
    const double floor = scale_.Floor();
    if (r == 1 || bounds_.empty()) return floor;
    const double bound = level < npsi_ ? bounds_[level] : *std::min_element(bounds_.begin(), bounds_.end());
    return std::max({bound, rounding_, floor});
  }
  // Puts psi's order into the rows' order (or back), when they differ.
  void Reorder(std::vector<S>* v, bool toRows) const;
  // Whether a loop of `streamed` streamed elements runs on the team: when it pays by itself, and
  // whenever the products with H do. A level's vector operations come right after its product,
  // while the team is still awake, and a region then costs a few microseconds.
  bool Wide(int64_t streamed) const { return parallel_ || ParallelWorth(StreamWork(streamed)); }

  const OperatorType& H_;
  WaveFunctionType* psi_;
  const unsigned npsi_;
  const ConvergenceSettingsType& s_;
  const uint32_t N_;
  const unsigned ld_;
  // The solve works with A + sigma_, A = H without its separable constant, sigma_ centring A's
  // spectrum: in exact arithmetic no vector depends on sigma_, and the rounding of the products
  // follows the spread of H, not its energy zero.
  double sigma_ = 0;
  FixedBasisRows* keep_;
  FixedBasisSolveInfo* info_;
  double spread_ = 0;
  const double enough_ = info_ != nullptr ? info_->enough : 0;  // FixedBasisSolveInfo::enough
  // The distance from the highest wanted Ritz value to the next level, from the last test of the
  // Ritz pairs (0 until one found it): from the second restart on it sets the deflation bound of
  // the residuals. nextLevel_: the lowest Ritz value of that level so far, less sigma_.
  double gap_ = 0;
  double nextLevel_ = HUGE_VAL;
  double residual_ = HUGE_VAL;     // the largest residual of the wanted pairs at the last test
  double guard_ = 0;               // GuardBound of the projected matrix at the last test
  double rounding_ = 0;            // RoundingBound of it
  std::vector<double> bounds_;     // StateBounds of the last test
  std::vector<double> residuals_;  // the residuals of the wanted pairs at the last test
  unsigned worst_ = 0;             // the state with the largest residual against its bound then
  double worstRatio_ = 0;          // and that ratio
  double magnitude_ = 0;           // the largest absolute row sum of the projected matrix then
  ChainScale scale_;               // the projected matrix of the restart's first pass, for its rounding
  unsigned m_ = 0;                 // levels of a restart, grown from restart to restart
  unsigned levels_ = 0;            // levels the current restart ran
  unsigned p_ = 0;
  bool automatic_ = false;
  std::vector<S> T_;
  std::vector<unsigned> deflated_;
  // The restart's first block (the first pass works on copies); after the replay the Ritz
  // vectors, which start the next restart.
  std::vector<std::vector<S>> start_;
  VectorPool<S> pool_;
  SinglePrecisionLevels<S> low_;
  RitzState state_ = kRitzOpen;  // the last test of the restart
  const S* z_ = nullptr;         // the replay: component k of Ritz vector j at z_[j * levels_ + k]
  LevelTape<S> tape_;
  RowMatrix<S> rows_;
  const RowMatrix<S>* matrix_;   // H in the basis: the kept rows or rows_; null: H's tables are walked
  std::vector<uint32_t> order_;  // the rows' order of psi's elements (empty: psi's own order)
  bool explicit_ = false;        // matrix_ holds H in the basis
  bool parallel_ = false;        // the products with H run on the team
  int64_t levelWork_ = 0;        // work of one level, for spacing the convergence tests
  int64_t sinceCheck_ = 0;
  unsigned levelsSinceCheck_ = 0;
  // Time spent in levels and in products with H, for the timing line.
  double levelSeconds_ = 0, productSeconds_ = 0;
  uint64_t levelCount_ = 0, productCount_ = 0;
};

template <class S>
void KrylovSolver<S>::Reorder(std::vector<S>* v, bool toRows) const {
  if (order_.empty()) return;
  std::vector<S> moved(v->size());
  for (size_t i = 0; i < order_.size(); ++i) {
    if (toRows) {
      moved[order_[i]] = (*v)[i];
    } else {
      moved[i] = (*v)[order_[i]];
    }
  }
  v->swap(moved);
}

template <class S>
S KrylovSolver<S>::Apply(const std::vector<S>& x, std::vector<S>* y) {
  const auto begin = std::chrono::steady_clock::now();
  S dot = 0;
  if (explicit_) {
    dot = ApplyRows(*matrix_, x.data(), y->data(), sigma_, parallel_);
  } else {
    ApplyFixedBasis(H_, psi_[0], x.data(), y->data(), sigma_);
  }
  productSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  ++productCount_;
  return dot;
}

template <class S>
void KrylovSolver<S>::Levels(unsigned r, bool replay, bool* stop) {
  tape_.Start(replay);
  if (!replay) std::fill(T_.begin(), T_.end(), S(0));
  deflated_.clear();
  p_ = npsi_;
  sinceCheck_ = 0;
  levelsSinceCheck_ = 0;
  unsigned levels = replay ? levels_ : m_;
  if (!replay) {
    state_ = kRitzOpen;
    scale_ = ChainScale();
    // The copy shares the budget of the rows with them.
    const size_t rows = explicit_ ? RowsBytes(*matrix_) : 0;
    low_.Begin(rows <= MatrixBudget() ? MatrixBudget() - rows : 0);
  }
  pool_.Reset(size_t(levels) + npsi_ + 1);
  const bool wide = Wide(N_);
  // The first block: the first pass works on copies of the start; the replay takes the start
  // itself, and the buffers it gives back become the Ritz vectors.
  for (unsigned i = 0; i < npsi_; ++i) {
    pool_.Acquire(i);
    pool_.SetExact(i, false);
    if (replay) {
      std::swap(Slot(i), start_[i]);
      Zero(&start_[i], wide);
    } else {
      Copy(start_[i], &Slot(i), wide);
    }
  }
  // A candidate's norm: from its re-orthogonalisation when nothing changed it since (Pythagoras,
  // to rounding), else summed anew.
  auto norm = [&](unsigned k) {
    return Real(tape_.Coefficient(
        [&] { return S(pool_.Exact(k) ? std::sqrt(pool_.Norm2(k)) : Norm(Slot(k), wide)); }));
  };
  std::vector<S> weights(npsi_);
  bool lockedEarly = false;
  for (unsigned e = 0; e < levels; ++e) {
    if (!replay && e == npsi_ + 1) {
      VerbosityPrintf(0x2, "  Restart loop %u with a Krylov basis of %u and a full basis of %u\n", r, m_, N_);
      VerbosityPrintf(0x100, "  Residuals deflate below %E to %E (gap to the next level %E, rounding %E)\n",
                      Bound(r, npsi_), Bound(r, 0), r > 1 ? gap_ : 0, scale_.Floor());
    }
    double nrm = norm(e);
    while (tape_.Decision([&] {
      if (e < p_) return TimeToDeflateInBlockLanczosKrylov(nrm, 0, e, p_, r) != 0;
      const unsigned level = e - p_;
      const double strict = Bound(r, level);
      // While the state furthest from its bound is far from it, a state near its own locks early:
      // it leaves the block, so that the Krylov space grows faster from the others, and its Ritz
      // vector still improves with every level (the later vectors keep their couplings to it).
      // The furthest state and the block's last vector deflate only below the bound, and the
      // block keeps that last vector while a state has locked early: the solve ends only once
      // every state is below its bound.
      const bool early = r > 1 && level < npsi_ && level != worst_ && p_ > 1 && worstRatio_ > kEarlyLock;
      const bool deflate =
          TimeToDeflateInBlockLanczosKrylov(nrm, early ? kEarlyLock * strict : strict, e, p_, r) != 0;
      if (deflate && !(nrm < strict)) lockedEarly = true;
      return deflate && !(p_ == 1 && lockedEarly);
    })) {
      if (!replay) {
        VerbosityPrintf(0x100, "      Deflating from %u to %u at level %u in innerloop %u\n", p_, p_ - 1, e,
                        r);
      }
      if (e >= p_) deflated_.push_back(e - p_);
      if (p_ == 1) {
        // Nothing is left of the block: the Krylov space is invariant and complete.
        levels_ = e;
        *stop = true;
        return;
      }
      // The rejected candidate moves behind the rest of the current block.
      pool_.MoveBehind(e, e + p_);
      nrm = norm(e);
      --p_;
    }
    if (e >= p_) {
      T(e, e - p_) = nrm;
      scale_.TakeCoupling(nrm);
    }
    std::vector<S>& v = Slot(e);
    pool_.SetExact(e, false);
    if (replay) {
      // v_e is final: it joins every Ritz vector with its component.
      for (unsigned j = 0; j < npsi_; ++j) weights[j] = -z_[size_t(j) * levels_ + e];
      ScaleAndAccumulate(&v, 1.0 / nrm, &start_, weights, wide);
      if (e + 1 == levels) return;
    } else {
      Scale(&v, 1.0 / nrm, wide);
      low_.Store(e, v, wide);
    }
    for (unsigned k = e + 1; k < e + p_; ++k) {
      std::vector<S>& x = Slot(k);
      const S c = tape_.Coefficient([&] { return Dot(v, x, wide); });
      SubtractMultiple(&x, c, v, wide);
      pool_.Norm2(k) -= std::norm(c);
      pool_.SetExact(k, false);
      if (k >= p_) {
        T(e, k - p_) = c;
        scale_.TakeCoupling(std::abs(c));
      }
    }
    pool_.Acquire(e + p_);
    std::vector<S>& w = Slot(e + p_);
    const S alpha = Apply(v, &w);
    T(e, e) = Real(tape_.Coefficient([&] { return explicit_ ? alpha : Dot(v, w, wide); }));
    scale_.TakeOnsite(Real(T(e, e)));
    // The recursion: w loses its parts along the current block (one sweep), then along the
    // deflated levels; then it is orthogonalised against all of them, whose parts are rounding
    // (T keeps its entries). Without deflated levels the first overlaps of that come with the
    // sweep.
    const unsigned first = e >= p_ ? e - p_ : 0;
    std::vector<S> c, overlaps;
    std::vector<const S*> x, against;
    for (unsigned u = first; u <= e; ++u) {
      if (u != e) T(u, e) = Conj(T(e, u));
      c.push_back(T(u, e));
      x.push_back(Slot(u).data());
    }
    against = x;
    for (unsigned d : deflated_) against.push_back(Slot(d).data());
    const bool reorthogonalizeWide = Wide(int64_t(N_) * int64_t(against.size() + 1));
    double norm2 = 0;
    if (deflated_.empty()) {
      norm2 = SubtractThenOverlaps(&w, c, x, against, &overlaps, reorthogonalizeWide);
      norm2 = Reorthogonalize(&w, against, &tape_, reorthogonalizeWide, &overlaps, norm2);
    } else {
      SubtractThenOverlaps(&w, c, x, {}, &overlaps, reorthogonalizeWide);
      for (unsigned d : deflated_) {
        const S cd = tape_.Coefficient([&] { return Dot(Slot(d), w, wide); });
        T(d, e) = cd;
        T(e, d) = Conj(cd);
        scale_.TakeCoupling(std::abs(cd));
        SubtractMultiple(&w, cd, Slot(d), wide);
      }
      norm2 = Reorthogonalize(&w, against, &tape_, reorthogonalizeWide);
    }
    pool_.Norm2(e + p_) = norm2;
    pool_.SetExact(e + p_, true);
    // The recursion never reads level e - p again unless it deflated.
    if (e >= p_ && std::find(deflated_.begin(), deflated_.end(), e - p_) == deflated_.end())
      pool_.Release(e - p_);
    if (replay) continue;
    // The restart ends early only before the vectors lose their orthogonality to a converged
    // Ritz pair. At the end of the planned levels, with Ritz vectors that would just pass the
    // deflation test, it runs on (while T has room) until they pass with the margin: the states
    // returned are then that much better than the bound, at the cost of a few levels.
    const bool last = e + 1 == levels;
    if (!last && !CheckDue(e)) continue;
    const RitzState state = Ritz(e);
    state_ = state;
    if (state == kRitzGuarded && !last) {
      VerbosityPrintf(
          0x100, "  Ritz vector converged to rounding at level %u of %u: restart from the Ritz vectors\n", e,
          levels);
      levels_ = e + 1;
      return;
    }
    // Every wanted pair passes its bound with the margin: more levels would not change the states
    // the next restart accepts.
    if (state == kRitzConverged && !last) {
      VerbosityPrintf(0x100, "  Ritz pairs converged at level %u of %u\n", e, levels);
      levels_ = e + 1;
      return;
    }
    if (state == kRitzPassing && last && levels < ld_) {
      ++levels;
      pool_.Grow(size_t(levels) + npsi_ + 1);
    } else if (state == kRitzOpen && last && levels < ld_) {
      // A longer Krylov space converges faster than a restart, which keeps only the Ritz vectors
      // of this one: the restart runs on while the projected matrix has room.
      levels = std::min(ld_, levels + std::max(s_.NKrylovStep + npsi_, levels / 8));
      pool_.Grow(size_t(levels) + npsi_ + 1);
    }
  }
  levels_ = levels;
}

template <class S>
bool KrylovSolver<S>::CheckDue(unsigned e) {
  // The projected problem of n levels costs about n^3 / 40 units of work (0.36 ms for 134
  // levels on one thread): a test is due once the levels since the last have done twenty times
  // that, and, while a wanted pair is near its bound or the guard, at least every
  // kMaxLevelsBetweenTests levels, so that the restart ends soon after the pairs pass and no
  // pair converges unseen from the guard to where the vectors lose their orthogonality to it.
  sinceCheck_ += levelWork_;
  ++levelsSinceCheck_;
  const int64_t n = e + 1;
  bool near = residuals_.empty();
  for (unsigned j = 0; j < residuals_.size() && !near; ++j)
    near = residuals_[j] < kNearBound * bounds_[j] || residuals_[j] < kNearGuard * guard_;
  if (sinceCheck_ < n * n * n / 2 && (!near || levelsSinceCheck_ < kMaxLevelsBetweenTests)) return false;
  sinceCheck_ = 0;
  levelsSinceCheck_ = 0;
  return true;
}

template <class S>
RitzState KrylovSolver<S>::Ritz(unsigned e) {
  // Not before the residuals of the whole first block have had their deflation tests (the first
  // at level p, the last by level 2 npsi - 1): a pair converged to rounding deflates there, and
  // the guard must not end the restart before it can; and only when p candidates follow.
  if (e + 1 < 2 * npsi_ || e < p_) return kRitzOpen;
  const unsigned n = e + 1;
  Owned<CompactMatrixType, FreeCompactMatrix> A, Z;
  if (ProjectedMatrix(T_, ld_, n, A.get()) != 0) return kRitzOpen;
  // Ritz values beyond the wanted ones give the next level, also past copies of a degenerate level
  // that the wanted states cut.
  const unsigned count = std::min(n, 2 * npsi_ + 1);
  std::vector<double> E(n);
  if (CompactMatrixLowestEigensystem(A.get(), count, Z.get(), E.data()) != 0) return kRitzOpen;
  double scale = 0;  // the largest absolute row sum of T, a bound of its spectrum
  for (unsigned i = 0; i < n; ++i) {
    double row = 0;
    for (unsigned j = 0; j < n; ++j) row += std::abs(T(i, j));
    scale = std::max(scale, row);
  }
  std::vector<double> candidates(p_);
  for (unsigned i = 0; i < p_; ++i) candidates[i] = std::sqrt(std::max(0.0, pool_.Norm2(e + 1 + i)));
  // The lowest position of the next level seen so far, free of the shift: a Ritz value is an
  // upper bound of its level, and a short restart sees the levels beyond its block poorly.
  nextLevel_ = std::min(nextLevel_, NextLevel(E.data(), count, npsi_, s_.Zero) - sigma_);
  const double next = std::max(nextLevel_ + sigma_, E[npsi_ - 1]);
  gap_ = next - E[npsi_ - 1];
  StateBounds(E.data(), npsi_, next, s_.Zero, std::max(scale_.Floor(), enough_), &bounds_);
  magnitude_ = scale;
  guard_ = GuardBound(scale);
  rounding_ = RoundingBound(scale);
  const RitzState state = TestRitzPairs(static_cast<const S*>(Z->Data), n, npsi_, candidates, deflated_,
                                        scale, bounds_, &residuals_);
  residual_ = *std::max_element(residuals_.begin(), residuals_.end());
  // The state furthest from its bound stays in the block while the others may lock early.
  worst_ = 0;
  for (unsigned j = 1; j < npsi_; ++j) {
    if (residuals_[j] * bounds_[worst_] > residuals_[worst_] * bounds_[j]) worst_ = j;
  }
  worstRatio_ = residuals_[worst_] / bounds_[worst_];
  return state;
}

// Diagonalises the leading part of T over the levels of the restart and replays the levels to
// put the npsi lowest Ritz vectors into the start block. 0, or 1 after a message when the
// eigen-solver fails.
template <class S>
int KrylovSolver<S>::RitzVectors(std::vector<double>* E, bool stop) {
  Owned<CompactMatrixType, FreeCompactMatrix> A, Z;
  if (ProjectedMatrix(T_, ld_, levels_, A.get()) != 0)
    return Failure(kGroundStateOutOfMemory,
                   "InitCompactMatrix failed in BlockLanczosGroundStateConserveBasisKrylov\n");
  E->assign(levels_, 0.0);
  if (CompactMatrixEigensystem(A.get(), Z.get(), E->data()) != 0)
    return Failure(kGroundStateFailed,
                   "CompactMatrixEigensystem failed in BlockLanczosGroundStateConserveBasisKrylov\n");
  VerbosityPrintf(0x100, "  The eigen-values of the current lowest %u states are:\n", npsi_);
  for (unsigned i = 0; i < npsi_; ++i) VerbosityPrintf(0x100, "    Eigenvalue %3u = %22.15E\n", i, (*E)[i]);
  if (npsi_ + 1 < levels_) {
    VerbosityPrintf(0x100, "    Eigenvalue ...\n");
    VerbosityPrintf(0x100, "    Eigenvalue %3u = %22.15E\n", levels_ - 1, (*E)[levels_ - 1]);
  }
  std::fflush(stdout);
  // Row j of Z is eigenvector j; its component k weighs Krylov vector k.
  z_ = static_cast<const S*>(Z->Data);
  // Single precision leaves residuals of about its rounding of the projected matrix: enough to start
  // the next restart as long as they stay below the deflation bound.
  const bool lowEnough = state_ == kRitzOpen || FLT_EPSILON * magnitude_ < Bound(2, npsi_);
  if (!stop && lowEnough && low_.Holds(levels_)) {
    VerbosityPrintf(0x100, "  Ritz vectors from the single-precision copy of the levels\n");
    low_.Combine(z_, levels_, &start_, Wide(int64_t(N_) * levels_ / 2));
  } else {
    VerbosityPrintf(0x100, "  Ritz vectors from a replay of the levels\n");
    bool unused = false;
    Levels(0, true, &unused);
  }
  z_ = nullptr;
  pool_.ReleaseAll();
  return 0;
}

template <class S>
void KrylovSolver<S>::MeasureAndCentre() {
  std::vector<S> r(N_), y(N_);
  HashedVector(psi_[0], &r);
  Reorder(&r, true);
  const bool wide = Wide(N_);
  Scale(&r, 1.0 / Norm(r, wide), wide);
  sigma_ = 0;
  Apply(r, &y);
  const double mean = Real(Dot(r, y, wide));
  SubtractMultiple(&y, S(mean), r, wide);
  spread_ = Norm(y, wide);
  sigma_ = -mean;
}

template <class S>
int KrylovSolver<S>::Run() {
  VerbosityPrintf(0x100, kComplex ? "In BlockLanczosGroundStateConserveBasisKrylovComplex\n"
                                  : "In BlockLanczosGroundStateConserveBasisKrylovReal\n");
  m_ = std::min<unsigned>(npsi_ + s_.NKrylovStart, N_);
  try {
    T_.assign(size_t(ld_) * ld_, S(0));
  } catch (const std::bad_alloc&) {
    // Its size follows from the settings alone: a smaller basis would not help.
    return Failure(
        kGroundStateFailed,
        "No room for the projected matrix of %u x %u in BlockLanczosGroundStateConserveBasisKrylov: "
        "reduce NKrylovMax\n",
        ld_, ld_);
  }
  try {
    start_.assign(npsi_, std::vector<S>(N_));
  } catch (const std::bad_alloc&) {
    return kGroundStateOutOfMemory;
  }
  for (unsigned i = 0; i < npsi_; ++i) {
    LoadMember(psi_[i], &start_[i]);
    Reorder(&start_[i], true);
  }
  if (!OrthonormalizeStart(&start_, npsi_, ParallelWorth(StreamWork(N_)))) {
    return Failure(kGroundStateFailed,
                   "Could not make %u independent starting vectors in "
                   "BlockLanczosGroundStateConserveBasisKrylov\n",
                   npsi_);
  }
  const char* timing =
      kComplex ? "Restarted Block Lanczos Conserve Basis Complex" : "Restarted Block Lanczos Conserve Basis";
  TimingBegin(timing);
  // Every restart applies H many times in this one basis: write it out once when it fits.
  const bool built = matrix_ == nullptr;
  if (built && BuildRowMatrix(H_, psi_[0], &rows_)) matrix_ = &rows_;
  explicit_ = matrix_ != nullptr;
  parallel_ = ParallelWorth(explicit_ ? RowsWork(*matrix_) : TermWalkWork(H_, psi_[0]));
  levelWork_ = (explicit_ ? RowsWork(*matrix_) : TermWalkWork(H_, psi_[0])) + StreamWork(16 * int64_t(N_));
  VerbosityPrintf(0x100,
                  explicit_
                      ? "  H written out as %lld stored terms in a basis of %u\n"
                      : "  H applied from its terms (%lld stored terms would not fit) in a basis of %u\n",
                  static_cast<long long>(explicit_ ? matrix_->entries : 0), N_);
  automatic_ = std::strcmp(s_.ShiftScheme, "Automatic") == 0;
  try {
    MeasureAndCentre();
  } catch (const std::bad_alloc&) {
    return kGroundStateOutOfMemory;
  }
  int result = kGroundStateNotConverged;
  StallTest stall;
  std::vector<double> E;
  for (unsigned r = 1;; ++r) {
    bool stop = false;
    const auto begin = std::chrono::steady_clock::now();
    int ritz = 0;
    try {
      Levels(r, false, &stop);
      if (levels_ >= npsi_) ritz = RitzVectors(&E, stop);
    } catch (const std::bad_alloc&) {
      ritz = kGroundStateOutOfMemory;
    }
    levelSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    levelCount_ += levels_;
    if (ritz == 0 && levels_ < npsi_) {
      std::printf(
          "Krylov space of %u levels below the %u states asked in "
          "BlockLanczosGroundStateConserveBasisKrylov\n",
          levels_, npsi_);
      std::fflush(stdout);
      ritz = kGroundStateFailed;
    }
    if (ritz != 0) {
      result = ritz;
      break;
    }
    if (!std::isfinite(E[0])) {
      std::printf("Non-finite eigenvalue in BlockLanczosGroundStateConserveBasisKrylov\n");
      std::fflush(stdout);
      result = kGroundStateFailed;
      break;
    }
    VerbosityPrintf(0x100, "\n");
    if (stop) {
      result = kGroundStateConverged;
      break;
    }
    if (stall.Stalled(E, npsi_, sigma_, residual_)) {
      VerbosityPrintf(0x2, "Block Lanczos stalled above the deflation bound after %u restarts\n", r);
      break;
    }
    if (r >= kBlockLanczosMaxRestarts) {
      std::printf("Block Lanczos reached %u restarts without deflating the whole block\n", r);
      std::fflush(stdout);
      break;
    }
    if (automatic_) sigma_ += -(E[levels_ - 1] + E[npsi_ - 1]) / 2;
    if (npsi_ + m_ + s_.NKrylovStep < s_.NKrylovMax) m_ = std::min<unsigned>(m_ + s_.NKrylovStep + npsi_, N_);
  }
  TimingEnd(timing);
  if (GlobalTimeOn & 0x40 && levelCount_ != 0 && productCount_ != 0) {
    const double level = levelSeconds_ / double(levelCount_),
                 product = productSeconds_ / double(productCount_);
    std::printf("  %llu Krylov levels, %.3f ms a level against %.3f ms a product with H (%.2f products)\n",
                static_cast<unsigned long long>(levelCount_), 1e3 * level, 1e3 * product, level / product);
  }
  pool_.Clear();
  low_.Clear();
  // Ritz vectors from the replay are orthonormal to rounding; those that a restart made from its
  // single-precision copy (a run that stops unconverged after one) to single precision only.
  if ((result == kGroundStateConverged || result == kGroundStateNotConverged) &&
      !Orthonormalize(&start_, npsi_, Wide(N_))) {
    result = Failure(kGroundStateFailed,
                     "The Ritz vectors are dependent in BlockLanczosGroundStateConserveBasisKrylov\n");
  }
  if (info_ != nullptr) info_->spread = spread_;
  if (result == kGroundStateConverged || result == kGroundStateNotConverged) {
    for (unsigned i = 0; i < npsi_; ++i) {
      Reorder(&start_[i], false);
      StoreMember(start_[i], psi_[i]);
    }
    start_.clear();
    start_.shrink_to_fit();
    if (keep_ != nullptr && built && explicit_) {
      try {
        keep_->Keep(std::make_unique<FixedBasisRows::Kept>(psi_[0], std::move(rows_)));
      } catch (const std::bad_alloc&) {
        keep_->Clear();
      }
    }
  }
  return result;
}

}  // namespace

int BlockLanczosCheckArguments(const OperatorType& H, const WaveFunctionType* psi, unsigned npsi,
                               const char* caller) {
  auto refuse = [&](const char* why) { return FailureIn(1, caller, "%s", why); };
  if (npsi == 0 || psi == nullptr) return refuse("at least one state is needed");
  if (H.l == nullptr) return refuse("the operator holds no tables");
  const WaveFunctionType& b = psi[0];
  if (b.KeyList == nullptr || b.Determinant == nullptr || b.ValueRe == nullptr) {
    return refuse("the states are not initialised");
  }
  if (b.N == 0) return refuse("the basis of the states is empty");
  if (H.NFermion != b.NFermion || H.NBoson != b.NBoson) {
    return refuse("operator and states have different numbers of fermion or boson modes");
  }
  for (unsigned i = 1; i < npsi; ++i) {
    const WaveFunctionType& f = psi[i];
    if (f.Determinant != b.Determinant || f.N != b.N || f.KeyList != b.KeyList || f.ValueRe == nullptr) {
      return refuse("the states do not share one basis");
    }
    if ((f.QComplex != 0) != (b.QComplex != 0)) return refuse("the states are not all of one kind");
  }
  return 0;
}

int BlockLanczosGroundStateConserveBasisDense(const OperatorType& H, WaveFunctionType* psi, unsigned npsi,
                                              FixedBasisSolveInfo* info) {
  const char* caller = "BlockLanczosGroundStateConserveBasisDense";
  if (BlockLanczosCheckArguments(H, psi, npsi, caller) != 0) return kGroundStateFailed;
  VerbosityPrintf(0x100, "Start of BlockLanczosGroundStateConserveBasisDense\n");
  const uint32_t N = psi[0].N;
  // Beyond this the dense matrix alone would pass 32 GiB.
  if (size_t(N) * N > (size_t(1) << 31))
    return Failure(kGroundStateOutOfMemory, "Basis of %u determinants too large for a dense matrix in %s\n",
                   N, caller);
  if (MakeBlockComplexFor(H, psi, npsi, caller) != 0) return kGroundStateOutOfMemory;
  const bool complex = psi[0].QComplex != 0;
  TimingBegin("Create Hdens");
  Owned<CompactMatrixType, FreeCompactMatrix> Hd;
  Hd->Ni = Hd->Nj = N;
  Hd->IsComplex = complex ? 1 : 0;
  if (InitCompactMatrix(Hd.get()) != 0) {
    std::printf("InitCompactMatrix failed in %s\n", caller);
    std::fflush(stdout);
    TimingEnd("Create Hdens");
    return kGroundStateOutOfMemory;
  }
  // Row k holds conj(<j|H|k>) = <k|H|j>: each thread fills its own rows from H|det_k>.
  const bool word = UseWordForm(H, psi[0]);
  const Masks masks = word ? OperatorMasks(H) : Masks();
  double* hd = static_cast<double*>(Hd->Data);
  ForEachBasisElement(psi[0], TermWalkWork(H, psi[0]), [&](uint32_t k, unsigned char* scratch) {
    double* row = hd + (complex ? 2 : 1) * size_t(k - 1) * N;
    auto visit = [&](uint32_t j, cplx h) {
      if (complex) {
        row[2 * (j - 1)] += h.real();
        row[2 * (j - 1) + 1] -= h.imag();
      } else {
        row[j - 1] += h.real();
      }
    };
    if (word) {
      VisitImages<true>(H, masks, psi[0], k, scratch, visit);
    } else {
      VisitImages<false>(H, masks, psi[0], k, scratch, visit);
    }
  });
  if (GlobalVerbosity & 0x80000000u) {
    std::printf("matrix to diagonalize\n");
    for (uint32_t k = 0; k < N; ++k) {
      for (uint32_t j = 0; j < N; ++j) {
        const size_t at = size_t(k) * N + j;
        if (complex) {
          std::printf(" (%.15g, %.15g)", hd[2 * at], hd[2 * at + 1]);
        } else {
          std::printf(" %.15g", hd[at]);
        }
      }
      std::printf("\n");
    }
  }
  TimingEnd("Create Hdens");
  // The spread of the levels from the trace of A^2 about the mean level (A = H without its
  // constant, which Hd leaves out): sum |A_kj - mean delta_kj|^2 / N.
  if (info != nullptr) {
    const size_t width = complex ? 2 : 1;
    double trace = 0;
    for (uint32_t k = 0; k < N; ++k) trace += hd[width * (size_t(k) * N + k)];
    const double mean = trace / N;
    double sum = 0;
    for (uint32_t k = 0; k < N; ++k) {
      const double* row = hd + width * size_t(k) * N;
      for (size_t e = 0; e < width * N; ++e) {
        const double x = e == width * k ? row[e] - mean : row[e];
        sum += x * x;
      }
    }
    info->spread = std::sqrt(std::max(0.0, sum / N));
  }
  TimingBegin("Diagonalize Hdens");
  std::vector<double> E;
  try {
    E.assign(N, 0.0);
  } catch (const std::bad_alloc&) {
    TimingEnd("Diagonalize Hdens");
    return kGroundStateOutOfMemory;
  }
  // Only the states asked for: the lowest eigenpairs cost a fraction of the whole spectrum.
  const unsigned wanted = std::min<uint32_t>(npsi, N);
  Owned<CompactMatrixType, FreeCompactMatrix> V;
  if (CompactMatrixLowestEigensystem(Hd.get(), wanted, V.get(), E.data()) != 0) {
    std::printf("CompactMatrixEigensystem failed in %s\n", caller);
    std::fflush(stdout);
    TimingEnd("Diagonalize Hdens");
    return kGroundStateFailed;
  }
  const double* vd = static_cast<const double*>(V->Data);
  for (unsigned i = 0; i < npsi; ++i) {
    for (uint32_t j = 1; j <= N; ++j) {
      const bool have = i < wanted;
      const size_t at = size_t(i) * N + (j - 1);
      WaveFunctionRe(psi[i], j) = have ? vd[complex ? 2 * at : at] : 0.0;
      if (complex) WaveFunctionIm(psi[i], j) = have ? vd[2 * at + 1] : 0.0;
    }
  }
  TimingEnd("Diagonalize Hdens");
  const double constant = SeparableConstant(H);
  for (uint32_t i = 0; i < wanted; ++i) VerbosityPrintf(0x100, "val[%3u] = %22.15E\n", i, E[i] + constant);
  return kGroundStateConverged;
}

namespace {

int CheckBlockAndSettings(const OperatorType& H, const WaveFunctionType* psi, unsigned npsi,
                          const ConvergenceSettingsType& settings, const char* caller) {
  if (BlockLanczosCheckArguments(H, psi, npsi, caller) != 0) return 1;
  std::string why;
  if (ConvergenceSettingsCheck(settings, &why) == 0) return 0;
  return FailureIn(1, caller, "%s", why.c_str());
}

}  // namespace

int BlockLanczosGroundStateConserveBasisKrylov(const OperatorType& H, WaveFunctionType* psi, unsigned npsi,
                                               const ConvergenceSettingsType& settings, FixedBasisRows* keep,
                                               FixedBasisSolveInfo* info) {
  const char* caller = "BlockLanczosGroundStateConserveBasisKrylov";
  if (CheckBlockAndSettings(H, psi, npsi, settings, caller) != 0) {
    if (keep != nullptr) keep->Clear();
    return kGroundStateFailed;
  }
  std::vector<uint32_t> order;
  const FixedBasisRows::Kept* kept = KeptFor(keep, H, psi[0], &order);
  if (psi[0].N < npsi)
    return FailureIn(kGroundStateFailed, caller, "%u states asked from a basis of %u determinants", npsi,
                     psi[0].N);
  if (MakeBlockComplexFor(H, psi, npsi, caller) != 0) return kGroundStateOutOfMemory;
  // The kind of the states decides: a complex block keeps its imaginary parts with any operator.
  if (psi[0].QComplex != 0) {
    KrylovSolver<cplx> solver(H, psi, npsi, settings, keep, kept ? &kept->cmplx : nullptr, std::move(order),
                              info);
    return solver.Run();
  }
  KrylovSolver<double> solver(H, psi, npsi, settings, keep, kept ? &kept->real : nullptr, std::move(order),
                              info);
  return solver.Run();
}

int BlockLanczosGroundStateConserveBasis(const OperatorType& H, WaveFunctionType* psi, unsigned npsi,
                                         const ConvergenceSettingsType& settings, FixedBasisRows* keep,
                                         FixedBasisSolveInfo* info) {
  const char* caller = "BlockLanczosGroundStateConserveBasis";
  VerbosityPrintf(0x10000000, "Start of BlockLanczosGroundStateConserveBasis\n");
  if (CheckBlockAndSettings(H, psi, npsi, settings, caller) != 0) {
    if (keep != nullptr) keep->Clear();
    return kGroundStateFailed;
  }
  if (keep != nullptr && keep->kept() != nullptr && keep->kept()->N != psi[0].N) keep->Clear();
  // A basis of no more determinants than states leaves a Krylov space nothing beyond its start.
  if (psi[0].N <= settings.DenseBorder || psi[0].N <= npsi) {
    return BlockLanczosGroundStateConserveBasisDense(H, psi, npsi, info);
  }
  const int result = BlockLanczosGroundStateConserveBasisKrylov(H, psi, npsi, settings, keep, info);
  if (result == kGroundStateFailed || result == kGroundStateOutOfMemory) {
    std::printf(
        "BlockLanczosGroundStateConserveBasisKrylov failed in BlockLanczosGroundStateConserveBasis\n");
    std::fflush(stdout);
  }
  return result;
}
