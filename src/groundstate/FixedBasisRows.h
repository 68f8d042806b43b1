// H written out in a fixed determinant basis: the walk over the images of a basis element
// under H, the explicit sparse rows built from it within a memory budget, and the rows a solve
// keeps for the products of the search that follows.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/ParallelWork.h"
#include "core/Verbosity.h"
#include "kernels/FermionWord.h"
#include "kernels/TermWalk.h"
#include "operator/Operator.h"
#include "wavefunction/DeterminantRestriction.h"
#include "wavefunction/WaveFunction.h"

// H written out in a fixed basis by a Krylov solve (or by FixedBasisRowsBuild), kept for the
// products that follow: the search's next step applies H to the solved states, and when no image
// of the basis under H lies outside it (a whole sector, say), that product stays in the basis and
// the rows give it without walking H's terms again, as they give the next solve in the same
// basis. It answers only for the determinants it was built on.
class FixedBasisRows {
 public:
  struct Kept;
  FixedBasisRows();
  ~FixedBasisRows();
  FixedBasisRows(const FixedBasisRows&) = delete;
  FixedBasisRows& operator=(const FixedBasisRows&) = delete;
  void Clear();
  Kept* kept() const { return kept_.get(); }
  void Keep(std::unique_ptr<Kept> kept);

 private:
  std::unique_ptr<Kept> kept_;
};

// Hpsi[0..npsi-1] (owning nothing on entry) = H psi[l] from the kept rows, when they hold every
// determinant of psi's basis (in any order: the truncation after a solve takes some out), their
// basis is closed under H, and every determinant of psi passes R (R.count 0: no restrictions).
// The basis is that of the growing application: psi's determinants (the last first, as in a copy
// of psi), then the images outside it that R allows, here in the order of the rows' basis. The
// products differ from the term walk by rounding only (for Hermitian H). true when Hpsi was
// filled; false, with Hpsi untouched, when the rows do not answer or memory runs out.
bool FixedBasisRowsApply(const FixedBasisRows& rows, const WaveFunctionType* psi, unsigned npsi,
                         const DeterminantRestrictionType& R, WaveFunctionType* Hpsi);

// Builds H's rows in the basis and keeps them in rows, when no image of the basis under H lies
// outside it (a whole sector of a conserved quantity, say; the walk gives up at the first image
// outside), complex when H or the basis is. The search then takes every product in that basis
// from the rows: the growth steps and the solves. true when rows holds them.
bool FixedBasisRowsBuild(const OperatorType& H, const WaveFunctionType& basis, FixedBasisRows* rows);

// Whether the kept rows hold every determinant of basis (in any order).
bool FixedBasisRowsHold(const FixedBasisRows& rows, const WaveFunctionType& basis);

// The Krylov path writes H out as explicit sparse rows in the basis when they fit a memory budget
// (a quarter of the memory MachineMemoryBytes reports), and walks H's terms for every product
// otherwise; the products agree to rounding. What the rows leave of the budget holds a
// single-precision copy of a restart's Krylov vectors, from which the restart makes its Ritz
// vectors while single precision is enough; otherwise the levels are run again for them. Tests set
// a budget in bytes here to force the other ways; 0 restores the default.
void SetFixedBasisMatrixBudget(size_t bytes);

namespace fixed_basis {

using cplx = std::complex<double>;

// conj(h) * x, the pull-form contribution; a real state only ever meets real matrix elements.
inline double PullTerm(cplx h, double x) {
  return h.real() * x;
}
inline cplx PullTerm(cplx h, cplx x) {
  return std::conj(h) * x;
}

// H's constant term when it is real (always so for a Hermitian H), else 0. The solvers keep it
// out of H's elements and add it as a multiple of the vector: a large constant then adds no
// rounding to the elements, and a shift by the negative constant cancels it exactly.
inline double SeparableConstant(const OperatorType& H) {
  const OperatorFixedLengthType& T = H.l[0];
  if (T.N == 0) return 0;
  if (T.QComplex == 0) return T.VRe[0];
  return T.V[0].im == 0 ? T.V[0].re : 0;
}
inline bool ConstantSeparated(const OperatorType& H) {
  const OperatorFixedLengthType& T = H.l[0];
  return T.N != 0 && (T.QComplex == 0 || T.V[0].im == 0);
}

// Every image of basis element k under H that lies in the basis: visit(j, h) with h the
// contribution of one term to <j|H|k> (several terms may reach one j), without the separable
// constant (SeparableConstant). Images outside the basis are dropped, each after a call of
// outside(). This is the fixed-basis application the solvers need; it reads H's tables and the
// basis only, so many threads may run it at once.
struct IgnoreOutside {
  void operator()() const {}
};
// masks: H's term masks by length (OperatorMasks), for the word form.
using Masks = std::vector<std::vector<TermMask>>;
template <bool kWord, class Visit, class Outside = IgnoreOutside>
inline void VisitImages(const OperatorType& H, const Masks& masks, const WaveFunctionType& basis, uint32_t k,
                        unsigned char* scratch, Visit&& visit, Outside&& outside = Outside()) {
  const unsigned char* det = WaveFunctionDet(basis, k);
  const uint32_t nword = basis.NWord;
  const uint64_t word = kWord ? FermionWordLoad(det, nword) : 0;
  for (uint32_t L = 0; L <= H.MaxLength; ++L) {
    const OperatorFixedLengthType& T = H.l[L];
    if (T.N == 0) continue;
    const bool tableComplex = T.QComplex != 0;
    if (L == 0) {
      if (!ConstantSeparated(H)) visit(k, cplx(T.V[0].re, T.V[0].im));
      continue;
    }
    auto accept = [&](uint32_t t, double f) {
      // An image equal to its source (a diagonal term) needs no look-up.
      const uint32_t j = WaveFunctionDetEqual(scratch, det, nword) ? k : WaveFunctionIndexDet(basis, scratch);
      if (j != 0) {
        visit(j, tableComplex ? f * cplx(T.V[t].re, T.V[t].im) : cplx(f * T.VRe[t], 0.0));
      } else {
        outside();
      }
      return true;
    };
    if (kWord) {
      WalkTableMasked(
          T, masks[L].data(), L, nword, word, [scratch] { return scratch; }, accept);
    } else {
      WalkTable<false>(
          T, L, H.NFermion, nword, det, word, [scratch] { return scratch; }, accept);
    }
  }
}

inline bool UseWordForm(const OperatorType& H, const WaveFunctionType& basis) {
  return H.NBoson == 0 && basis.NBoson == 0 && basis.NWord <= kFermionWordBytes;
}

// The work of walking H's terms once over the basis.
inline int64_t TermWalkWork(const OperatorType& H, const WaveFunctionType& basis) {
  return OperatorWork(basis.N, OperatorTermCount(H));
}

// Runs body(k, scratch) for k = 1..N split statically over the threads, each with its own
// scratch determinant; on the calling thread alone when the work does not pay for the team.
template <class Body>
void ForEachBasisElement(const WaveFunctionType& basis, int64_t work, Body&& body) {
  const int64_t n = basis.N;
#pragma omp parallel if (ParallelWorth(work))
  {
    unsigned char* scratch = static_cast<unsigned char*>(std::malloc(basis.NWord + 8));
    if (scratch == nullptr) AllocFailed();
#pragma omp for schedule(static)
    for (int64_t i = 0; i < n; ++i) body(static_cast<uint32_t>(i + 1), scratch);
    std::free(scratch);
  }
}

// y = (H - c + diagonal) x on the basis, c H's separable constant, x and y flat arrays over
// elements 1..N. Pull form: row k gathers conj(<j|H|k>) x_j over the images j of det_k, which is
// <k|H|j> x_j for a Hermitian H; each thread writes its own rows, so nothing is locked and the
// sums do not depend on threads.
template <class S>
void ApplyFixedBasis(const OperatorType& H, const WaveFunctionType& basis, const S* x, S* y,
                     double diagonal) {
  const bool word = UseWordForm(H, basis);
  const Masks masks = word ? OperatorMasks(H) : Masks();
  ForEachBasisElement(basis, TermWalkWork(H, basis), [&](uint32_t k, unsigned char* scratch) {
    S acc = diagonal * x[k - 1];
    auto visit = [&](uint32_t j, cplx h) { acc += PullTerm(h, x[j - 1]); };
    if (word) {
      VisitImages<true>(H, masks, basis, k, scratch, visit);
    } else {
      VisitImages<false>(H, masks, basis, k, scratch, visit);
    }
    y[k - 1] = acc;
  });
}

// Memory the explicit matrix may take: a quarter of the machine's memory (MachineMemoryBytes), or
// what SetFixedBasisMatrixBudget set.
size_t MatrixBudget();

// A region of memory mapped from the system. The threads that build the rows would otherwise take
// it from heaps of their own, which keep it after it is freed: mapped pages go back to the system
// when they are released.
class MappedPage {
 public:
  // May throw std::bad_alloc.
  explicit MappedPage(size_t bytes);
  ~MappedPage();
  MappedPage(MappedPage&& o) noexcept : data_(o.data_), bytes_(o.bytes_) { o.data_ = nullptr; }
  MappedPage& operator=(MappedPage&& o) noexcept;
  MappedPage(const MappedPage&) = delete;
  MappedPage& operator=(const MappedPage&) = delete;
  template <class T>
  T* As() const {
    return static_cast<T*>(data_);
  }

 private:
  void* data_ = nullptr;
  size_t bytes_ = 0;
};

// An array in pages of kEntries elements that never move: the rows are written into the pages
// they are read from, so that building them never needs a second copy.
template <class T>
class Pages {
 public:
  static constexpr int kShift = 18;
  static constexpr int64_t kEntries = int64_t(1) << kShift;
  // Element i of the concatenated pages.
  T* At(int64_t i) const {
    return pages_[static_cast<size_t>(i >> kShift)].template As<T>() + (i & (kEntries - 1));
  }
  size_t count() const { return pages_.size(); }
  size_t bytes() const { return pages_.size() * size_t(kEntries) * sizeof(T); }
  // Appends a page (its memory is taken from the system as it is written); may throw
  // std::bad_alloc.
  void Add() {
    pages_.reserve(pages_.size() + 1);
    pages_.emplace_back(size_t(kEntries) * sizeof(T));
  }
  // Appends the pages of other, which is left empty.
  void Take(Pages* other) {
    pages_.reserve(pages_.size() + other->pages_.size());
    for (MappedPage& p : other->pages_) pages_.push_back(std::move(p));
    other->pages_.clear();
  }
  // Gives page p back to the system (it must not be read again).
  void Release(size_t p) { pages_[p] = MappedPage(0); }
  void Clear() { pages_.clear(); }

 private:
  std::vector<MappedPage> pages_;
};

// H in the fixed basis as explicit sparse rows: row k holds the pull-form elements conj(<j|H|k>)
// with their columns j, ascending, each column once (the terms that reach one column are summed
// in the term walk's order). A product on it differs from ApplyFixedBasis only by rounding, at
// a fraction of the cost. Built once per solve, it saves walking H's tables for every product.
template <class S>
struct RowMatrix {
  // Row k (0-based) holds entries begin[k] .. begin[k] + length[k] - 1 of the pages, all in one
  // page (a row that would cross the end of a page starts the next one); the rows follow one
  // another in the pages.
  std::vector<int64_t> begin;
  std::vector<uint32_t> length;
  Pages<uint32_t> col;  // 0-based columns
  // The values: one per entry, or (when H has few distinct matrix elements, as a model of a few
  // parameters does) an index per entry into the table of the distinct values, which halves
  // what a product reads. The products are the same bit for bit.
  Pages<S> val;
  Pages<uint16_t> index;
  std::vector<S> table;
  int64_t entries = 0;  // the elements of H held, the padding not counted
  bool closed = false;  // no image of a basis determinant under H lies outside the basis
  double constant = 0;  // H's separable constant, kept out of the entries (SeparableConstant)
  bool indexed() const { return index.count() != 0; }
};

// Builds the rows in one parallel walk over the basis, within the memory budget: the pages the
// walk writes are the rows, so that the whole build (the rows, their starts and the index of the
// basis words) stays within it. False, with nothing kept, when it would not or memory runs out,
// and with closedOnly as soon as an image falls outside the basis (the walk then stops early).
template <class S>
bool BuildRowMatrix(const OperatorType& H, const WaveFunctionType& basis, RowMatrix<S>* m,
                    bool closedOnly = false);

// The memory the rows take.
template <class S>
size_t RowsBytes(const RowMatrix<S>& m) {
  return m.begin.size() * (sizeof(int64_t) + sizeof(uint32_t)) + m.col.bytes() + m.val.bytes() +
         m.index.bytes() + m.table.size() * sizeof(S);
}

// The work of one product with the rows: a gathered multiply-add per entry and one per row.
template <class S>
int64_t RowsWork(const RowMatrix<S>& m) {
  return GatherWork(static_cast<int64_t>(m.entries + m.begin.size()));
}

// y = (H - m.constant + diagonal) x from the explicit rows (diagonal m.constant gives H itself), on
// the team when `parallel`; returns the sum of conj(x_k) y_k, summed in blocks of rows added in
// order, so that it does not depend on the number of threads.
template <class S>
S ApplyRows(const RowMatrix<S>& m, const S* x, S* y, double diagonal, bool parallel);

}  // namespace fixed_basis

// The rows with a copy of the determinants of the basis they were built on (the solve's states
// are truncated in place afterwards, which overwrites that basis).
struct FixedBasisRows::Kept {
  template <class S>
  Kept(const WaveFunctionType& basis, fixed_basis::RowMatrix<S>&& m) : N(basis.N), nword(basis.NWord) {
    if constexpr (std::is_same<S, double>::value) {
      real = std::move(m);
    } else {
      cmplx = std::move(m);
      complex = true;
    }
    dets.resize(size_t(N) * nword);
    for (uint32_t i = 1; i <= N; ++i)
      std::memcpy(&dets[size_t(i - 1) * nword], WaveFunctionDet(basis, i), nword);
  }
  const unsigned char* Det(uint32_t b) const { return dets.data() + size_t(b) * nword; }
  bool closed() const { return complex ? cmplx.closed : real.closed; }
  uint32_t N;
  uint32_t nword;
  bool complex = false;
  std::vector<unsigned char> dets;  // basis element b + 1 at b * nword
  fixed_basis::RowMatrix<double> real;
  fixed_basis::RowMatrix<fixed_basis::cplx> cmplx;
};

namespace fixed_basis {

// The kept rows when they hold H in exactly basis's determinants (in any order) and in the kind
// the solve will take, with order[i] the row of basis element i + 1; otherwise nullptr, and the
// rows are released.
const FixedBasisRows::Kept* KeptFor(FixedBasisRows* keep, const OperatorType& H,
                                    const WaveFunctionType& basis, std::vector<uint32_t>* order);

}  // namespace fixed_basis
