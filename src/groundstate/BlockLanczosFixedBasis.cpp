// Dense and restarted block Lanczos solvers for the lowest states within a fixed basis.
#include "groundstate/BlockLanczosFixedBasis.h"

#include <omp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "core/CompactMatrix.h"
#include "core/CompactMatrixEigen.h"
#include "core/Failure.h"
#include "core/Lapack.h"
#include "core/Owned.h"
#include "core/ParallelWork.h"
#include "core/Random.h"
#include "core/ThreadBlock.h"
#include "core/Timing.h"
#include "core/Verbosity.h"
#include "kernels/FermionWord.h"
#include "kernels/TermWalk.h"
#include "kernels/WordIndex.h"
#include "wavefunction/BlockWaveFunction.h"
#include "wavefunction/WaveFunctionConstruction.h"

namespace {

using cplx = std::complex<double>;

// Smallest norm a Lanczos vector may have before it counts as exactly zero: 2^-511.
constexpr double kTinyNorm = 1.4916681462400413e-154;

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
// conj(h) * x, the pull-form contribution; a real state only ever meets real matrix elements.
inline double PullTerm(cplx h, double x) {
  return h.real() * x;
}
inline cplx PullTerm(cplx h, cplx x) {
  return std::conj(h) * x;
}

// Every image of basis element k under H that lies in the basis: visit(j, h) with h the
// contribution of one term to <j|H|k> (several terms may reach one j). Images outside the basis
// are dropped, each after a call of outside(). This is the fixed-basis application the solvers
// need; it reads H's tables and the basis only, so many threads may run it at once.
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
      visit(k, tableComplex ? cplx(T.V[0].re, T.V[0].im) : cplx(T.VRe[0], 0.0));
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

bool UseWordForm(const OperatorType& H, const WaveFunctionType& basis) {
  return H.NBoson == 0 && basis.NBoson == 0 && basis.NWord <= kFermionWordBytes;
}

// The work of walking H's terms once over the basis.
int64_t TermWalkWork(const OperatorType& H, const WaveFunctionType& basis) {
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

// y = (H + shift) x on the basis, x and y flat arrays over elements 1..N. Pull form: row k
// gathers conj(<j|H|k>) x_j over the images j of det_k, which is <k|H|j> x_j for a Hermitian H;
// each thread writes its own rows, so nothing is locked and the sums do not depend on threads.
template <class S>
void ApplyFixedBasis(const OperatorType& H, const WaveFunctionType& basis, const S* x, S* y, double shift) {
  const bool word = UseWordForm(H, basis);
  const Masks masks = word ? OperatorMasks(H) : Masks();
  ForEachBasisElement(basis, TermWalkWork(H, basis), [&](uint32_t k, unsigned char* scratch) {
    S acc = shift * x[k - 1];
    auto visit = [&](uint32_t j, cplx h) { acc += PullTerm(h, x[j - 1]); };
    if (word) {
      VisitImages<true>(H, masks, basis, k, scratch, visit);
    } else {
      VisitImages<false>(H, masks, basis, k, scratch, visit);
    }
    y[k - 1] = acc;
  });
}

// Memory the explicit matrix may take: a fixed fraction of the machine's physical memory, a
// quarter, so that the Krylov vectors, the states and the rest of the program keep room. A
// budget of 0 set by SetFixedBasisMatrixBudget restores this default.
size_t gMatrixBudget = 0;

size_t MatrixBudget() {
  if (gMatrixBudget != 0) return gMatrixBudget;
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page <= 0) return size_t(1) << 30;
  return static_cast<size_t>(pages) / 4 * static_cast<size_t>(page);
}

// H in the fixed basis as explicit sparse rows: row k holds the pull-form elements conj(<j|H|k>)
// with their columns j, ascending, each column once (the terms that reach one column are summed
// in the term walk's order). A product on it differs from ApplyFixedBasis only by rounding, at
// a fraction of the cost. Built once per solve, it saves walking H's tables for every product.
template <class S>
struct RowMatrix {
  std::vector<int64_t> start;  // row k (0-based) holds entries start[k] .. start[k+1]-1
  std::vector<uint32_t> col;   // 0-based columns
  // The values: one per entry, or (when H has few distinct matrix elements, as a model of a few
  // parameters does) an index per entry into the table of the distinct values, which halves
  // what a product reads. The products are the same bit for bit.
  std::vector<S> val;
  std::vector<uint16_t> index;
  std::vector<S> table;
  bool closed = false;  // no image of a basis determinant under H lies outside the basis
};

// Replaces the values of m by indices into a table of its distinct values (compared bit for bit),
// when there are at most 65536 of them; otherwise, or when memory runs short, leaves m as it is.
template <class S>
void IndexValues(RowMatrix<S>* m) {
  constexpr size_t kMostValues = size_t(1) << 16, kSlots = size_t(1) << 17;
  const size_t n = m->val.size();
  if (n == 0) return;
  try {
    std::vector<int32_t> slot(kSlots, -1);
    std::vector<S> table;
    std::vector<uint16_t> index(n);
    for (size_t e = 0; e < n; ++e) {
      uint64_t bits[sizeof(S) / 8];
      std::memcpy(bits, &m->val[e], sizeof(S));
      uint64_t h = bits[0];
      for (size_t b = 1; b < sizeof(S) / 8; ++b) h = h * 0x100000001b3ull ^ bits[b];
      size_t at = static_cast<size_t>((h * 0x9E3779B97F4A7C15ull) >> 47);
      while (slot[at] >= 0 && std::memcmp(&table[static_cast<size_t>(slot[at])], &m->val[e], sizeof(S)) != 0)
        at = (at + 1) & (kSlots - 1);
      if (slot[at] < 0) {
        if (table.size() == kMostValues) return;
        slot[at] = static_cast<int32_t>(table.size());
        table.push_back(m->val[e]);
      }
      index[e] = static_cast<uint16_t>(slot[at]);
    }
    m->index.swap(index);
    m->table.swap(table);
    std::vector<S>().swap(m->val);
  } catch (const std::bad_alloc&) {
    // The plain values stay.
  }
}

inline double PullValue(cplx h, double) {
  return h.real();
}
inline cplx PullValue(cplx h, cplx) {
  return std::conj(h);
}

// The images of basis element k under H in the word form, summed per image in the walk's order:
// (column, value) pairs into terms, columns 0-based, sorted. Each distinct image is looked up
// once; images outside the basis are dropped after a call of outside(). scratch and images are
// the thread's own lists, reused row after row.
template <class S, class Term, class Outside>
void GatherWordRow(const OperatorType& H, const Masks& masks, const WordIndex& index, uint32_t k,
                   unsigned char* scratch, uint32_t nword, std::vector<std::pair<uint64_t, S>>* images,
                   std::vector<uint64_t>* words, std::vector<uint32_t>* found, std::vector<Term>* terms,
                   Outside&& outside) {
  const uint64_t word = index.Word(k);
  images->clear();
  terms->clear();
  for (uint32_t L = 0; L <= H.MaxLength; ++L) {
    const OperatorFixedLengthType& T = H.l[L];
    if (T.N == 0) continue;
    const bool tableComplex = T.QComplex != 0;
    if (L == 0) {
      images->push_back(
          {word, PullValue(tableComplex ? cplx(T.V[0].re, T.V[0].im) : cplx(T.VRe[0], 0.0), S())});
      continue;
    }
    WalkTableMasked(
        T, masks[L].data(), L, nword, word, [scratch] { return scratch; },
        [&](uint32_t t, double f) {
          const uint64_t w = FermionWordLoad(scratch, nword);
          images->push_back(
              {w, PullValue(tableComplex ? f * cplx(T.V[t].re, T.V[t].im) : cplx(f * T.VRe[t], 0.0), S())});
          return true;
        });
  }
  std::stable_sort(
      images->begin(), images->end(),
      [](const std::pair<uint64_t, S>& a, const std::pair<uint64_t, S>& b) { return a.first < b.first; });
  // The distinct images with their summed values, in place at the front; then their look-ups in
  // one batch.
  size_t distinct = 0;
  for (size_t e = 0; e < images->size();) {
    const uint64_t w = (*images)[e].first;
    S v = (*images)[e].second;
    for (++e; e < images->size() && (*images)[e].first == w; ++e) v += (*images)[e].second;
    (*images)[distinct++] = {w, v};
  }
  words->resize(distinct);
  found->resize(distinct);
  for (size_t e = 0; e < distinct; ++e) (*words)[e] = (*images)[e].first;
  index.FindAll(words->data(), distinct, found->data());
  for (size_t e = 0; e < distinct; ++e) {
    const uint32_t j = (*words)[e] == word ? k : (*found)[e];
    if (j == 0) {
      outside();
      continue;
    }
    terms->push_back({j - 1, (*images)[e].second});
  }
  std::sort(terms->begin(), terms->end(), [](const Term& a, const Term& b) { return a.col < b.col; });
}

// Memory mapped from the system for a page of the rows under construction. The threads that
// build the rows would otherwise take it from heaps of their own, which keep it after it is
// freed: mapped pages go back to the system when the rows are in place.
class MappedPage {
 public:
  // May throw std::bad_alloc.
  explicit MappedPage(size_t bytes) : bytes_(bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = p;
  }
  ~MappedPage() {
    if (data_ != nullptr) munmap(data_, bytes_);
  }
  MappedPage(MappedPage&& o) noexcept : data_(o.data_), bytes_(o.bytes_) { o.data_ = nullptr; }
  MappedPage(const MappedPage&) = delete;
  MappedPage& operator=(const MappedPage&) = delete;
  MappedPage& operator=(MappedPage&&) = delete;
  template <class T>
  T* As() const {
    return static_cast<T*>(data_);
  }

 private:
  void* data_ = nullptr;
  size_t bytes_;
};

// A thread's rows of the matrix while it is built, in pages that never move once filled.
template <class S>
class RowPages {
 public:
  static constexpr size_t kPage = size_t(1) << 18;
  size_t size() const { return size_; }
  // Appends an entry; may throw std::bad_alloc.
  void Push(uint32_t col, S val) {
    if (size_ % kPage == 0) {
      cols_.reserve(cols_.size() + 1);
      vals_.reserve(vals_.size() + 1);
      cols_.emplace_back(kPage * sizeof(uint32_t));
      vals_.emplace_back(kPage * sizeof(S));
    }
    cols_.back().template As<uint32_t>()[size_ % kPage] = col;
    vals_.back().template As<S>()[size_ % kPage] = val;
    ++size_;
  }
  S& Last() { return vals_.back().template As<S>()[(size_ - 1) % kPage]; }
  // Copies the entries to col and val and releases the pages.
  void MoveTo(uint32_t* col, S* val) {
    for (size_t p = 0; p < cols_.size(); ++p) {
      const size_t n = std::min(kPage, size_ - p * kPage);
      std::copy(cols_[p].template As<uint32_t>(), cols_[p].template As<uint32_t>() + n, col + p * kPage);
      std::copy(vals_[p].template As<S>(), vals_[p].template As<S>() + n, val + p * kPage);
    }
    cols_.clear();
    vals_.clear();
  }

 private:
  std::vector<MappedPage> cols_, vals_;
  size_t size_ = 0;
};

// Builds the rows in one parallel walk over the basis: each thread walks a contiguous run of
// rows, sums the terms that reach one column (in the term walk's order) and appends each row,
// columns ascending, to pages of its own; the pages are then copied into place. False, with
// nothing kept, when the entries would pass the memory budget or memory runs out, and with
// closedOnly as soon as an image falls outside the basis (the walk then stops early).
template <class S>
bool BuildRowMatrix(const OperatorType& H, const WaveFunctionType& basis, RowMatrix<S>* m,
                    bool closedOnly = false) {
  const int64_t n = basis.N;
  const bool word = UseWordForm(H, basis);
  const Masks masks = word ? OperatorMasks(H) : Masks();
  std::unique_ptr<WordIndex> index;
  try {
    if (word) index = std::make_unique<WordIndex>(basis);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Flags read before they are written, so that once set the threads only share their cache
  // line for reading.
  std::atomic<bool> outside{false}, failed{false};
  auto raise = [](std::atomic<bool>* flag) {
    if (!flag->load(std::memory_order_relaxed)) flag->store(true, std::memory_order_relaxed);
  };
  auto miss = [&] { raise(&outside); };
  const int64_t limit = static_cast<int64_t>(MatrixBudget() / (sizeof(uint32_t) + sizeof(S)));
  std::atomic<int64_t> total{0};
  struct Part {
    int64_t first = 0;
    RowPages<S> pages;
  };
  std::vector<Part> parts;
  try {
    m->start.assign(n + 1, 0);
  } catch (const std::bad_alloc&) {
    *m = RowMatrix<S>();
    return false;
  }
  int64_t* start = m->start.data();
  struct Term {
    uint32_t col;
    S val;
  };
#pragma omp parallel if (ParallelWorth(TermWalkWork(H, basis)))
  {
    // One part a thread of the team that runs: sized inside the region, from the team itself.
#pragma omp single
    try {
      parts.resize(static_cast<size_t>(omp_get_num_threads()));
    } catch (const std::bad_alloc&) {
      raise(&failed);
    }
    if (static_cast<size_t>(omp_get_thread_num()) < parts.size()) {
      const StaticBlock<int64_t> rows = StaticThreadBlock<int64_t>(n);
      Part& part = parts[static_cast<size_t>(omp_get_thread_num())];
      part.first = rows.begin;
      unsigned char* scratch = static_cast<unsigned char*>(std::malloc(basis.NWord + 8));
      if (scratch == nullptr) AllocFailed();
      std::vector<Term> terms;
      std::vector<std::pair<uint64_t, S>> images;
      std::vector<uint64_t> words;
      std::vector<uint32_t> found;
      int64_t counted = 0;  // entries not yet added to total
      for (int64_t i = rows.begin; i < rows.end; ++i) {
        if (failed.load(std::memory_order_relaxed) || (closedOnly && outside.load(std::memory_order_relaxed)))
          break;
        const uint32_t k = static_cast<uint32_t>(i + 1);
        const size_t before = part.pages.size();
        try {
          if (word) {
            GatherWordRow<S>(H, masks, *index, k, scratch, basis.NWord, &images, &words, &found, &terms,
                             miss);
          } else {
            terms.clear();
            auto visit = [&terms](uint32_t j, cplx h) { terms.push_back({j - 1, PullValue(h, S())}); };
            VisitImages<false>(H, masks, basis, k, scratch, visit, miss);
            std::stable_sort(terms.begin(), terms.end(),
                             [](const Term& a, const Term& b) { return a.col < b.col; });
          }
          for (size_t e = 0; e < terms.size(); ++e) {
            if (e == 0 || terms[e].col != terms[e - 1].col) {
              part.pages.Push(terms[e].col, terms[e].val);
            } else {
              part.pages.Last() += terms[e].val;
            }
          }
        } catch (const std::bad_alloc&) {
          raise(&failed);
          break;
        }
        start[k] = static_cast<int64_t>(part.pages.size() - before);
        counted += start[k];
        if (counted >= 65536) {
          if (total.fetch_add(counted) + counted > limit) raise(&failed);
          counted = 0;
        }
      }
      if (total.fetch_add(counted) + counted > limit) raise(&failed);
      std::free(scratch);
    }
  }
  if (failed.load() || (closedOnly && outside.load())) {
    *m = RowMatrix<S>();
    return false;
  }
  for (int64_t i = 0; i < n; ++i) start[i + 1] += start[i];
  const size_t entries = static_cast<size_t>(start[n]);
  try {
    m->col.resize(entries);
    m->val.resize(entries);
  } catch (const std::bad_alloc&) {
    *m = RowMatrix<S>();
    return false;
  }
  const int64_t count = static_cast<int64_t>(parts.size());
#pragma omp parallel for schedule(static, 1) if (ParallelWorth(StreamWork(4 * int64_t(entries))))
  for (int64_t t = 0; t < count; ++t) {
    Part& part = parts[static_cast<size_t>(t)];
    part.pages.MoveTo(m->col.data() + start[part.first], m->val.data() + start[part.first]);
  }
  m->closed = !outside.load();
  IndexValues(m);
  return true;
}

// The memory the rows take.
template <class S>
size_t RowsBytes(const RowMatrix<S>& m) {
  return m.start.size() * sizeof(int64_t) + m.col.size() * sizeof(uint32_t) + m.val.size() * sizeof(S) +
         m.index.size() * sizeof(uint16_t) + m.table.size() * sizeof(S);
}

// The work of one product with the rows: a gathered multiply-add per entry and one per row.
template <class S>
int64_t RowsWork(const RowMatrix<S>& m) {
  return GatherWork(static_cast<int64_t>(m.col.size() + m.start.size()));
}

// Rows per block of the sum that a product with the rows returns.
constexpr int64_t kProductBlock = 1024;

// y = (H + shift) x from the explicit rows, on the team when `parallel`; returns the sum of
// conj(x_k) y_k, summed row by row within blocks of kProductBlock rows and the blocks added in
// order, so that it does not depend on the number of threads.
template <class S, bool kIndexed>
S ApplyRowsAs(const RowMatrix<S>& m, const S* x, S* y, double shift, bool parallel) {
  const int64_t n = static_cast<int64_t>(m.start.size()) - 1;
  const int64_t blocks = (n + kProductBlock - 1) / kProductBlock;
  const int64_t* start = m.start.data();
  const uint32_t* col = m.col.data();
  const S* val = m.val.data();
  const uint16_t* index = m.index.data();
  const S* table = m.table.data();
  S partial[64];
  std::vector<S> partials(blocks > 64 ? static_cast<size_t>(blocks) : 0);
  S* sums = blocks > 64 ? partials.data() : partial;
#pragma omp parallel for schedule(static) if (parallel)
  for (int64_t b = 0; b < blocks; ++b) {
    const int64_t end = std::min(n, (b + 1) * kProductBlock);
    S dot = 0;
    for (int64_t k = b * kProductBlock; k < end; ++k) {
      S acc = shift * x[k];
      if (kIndexed) {
        for (int64_t e = start[k]; e < start[k + 1]; ++e) acc += table[index[e]] * x[col[e]];
      } else {
        for (int64_t e = start[k]; e < start[k + 1]; ++e) acc += val[e] * x[col[e]];
      }
      y[k] = acc;
      dot += Conj(x[k]) * acc;
    }
    sums[b] = dot;
  }
  S dot = 0;
  for (int64_t b = 0; b < blocks; ++b) dot += sums[b];
  return dot;
}

template <class S>
S ApplyRows(const RowMatrix<S>& m, const S* x, S* y, double shift, bool parallel) {
  return m.index.empty() ? ApplyRowsAs<S, false>(m, x, y, shift, parallel)
                         : ApplyRowsAs<S, true>(m, x, y, shift, parallel);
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
  // Per block: the count overlaps, then w's squared norm over the block.
  const unsigned stride = count + 1;
  std::vector<S> partial;
  if (!tape->replay()) partial.resize(static_cast<size_t>(blocks) * stride);
  std::vector<S> c(count);
  S* wd = w->data();
  double left = 0;
  for (int pass = 0; pass < 2; ++pass) {
    double norm2 = 0;
    if (!tape->replay() && pass == 0 && firstOverlaps != nullptr) {
      c = *firstOverlaps;
      norm2 = firstNorm2;
    } else if (!tape->replay()) {
#pragma omp parallel for schedule(static) if (parallel)
      for (int64_t b = 0; b < blocks; ++b) {
        const int64_t from = b * kReorthogonalizeBlock, size = std::min(kReorthogonalizeBlock, n - from);
        S* p = partial.data() + b * stride;
        for (unsigned q = 0; q < count; ++q) p[q] = BlockDot(against[q] + from, wd + from, size);
        p[count] = BlockDot(wd + from, wd + from, size);
      }
      std::fill(c.begin(), c.end(), S(0));
      for (int64_t b = 0; b < blocks; ++b) {
        const S* p = partial.data() + b * stride;
        for (unsigned q = 0; q < count; ++q) c[q] += p[q];
        norm2 += Real(p[count]);
      }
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

// Orthonormalises the vectors in order (classical Gram-Schmidt, twice); a vector that vanishes
// against the earlier ones is replaced by a random one. false when that does not help either.
template <class S>
bool OrthonormalizeStart(std::vector<std::vector<S>>* v, unsigned npsi, bool parallel) {
  for (unsigned i = 0; i < npsi; ++i) {
    std::vector<S>& x = (*v)[i];
    bool done = false;
    for (int attempt = 0; attempt < 4 && !done; ++attempt) {
      const double before = Norm(x, parallel);
      if (before > 0 && std::isfinite(before)) {
        for (int pass = 0; pass < 2; ++pass) {
          for (unsigned q = 0; q < i; ++q) SubtractMultiple(&x, Dot((*v)[q], x, parallel), (*v)[q], parallel);
        }
        const double after = Norm(x, parallel);
        if (after > 1e-8 * before) {
          Scale(&x, 1.0 / after, parallel);
          done = true;
          continue;
        }
      }
      Randomize(&x);
    }
    if (!done) return false;
  }
  return true;
}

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

}  // namespace

// The rows with a copy of the determinants of the basis they were built on (the solve's states
// are truncated in place afterwards, which overwrites that basis).
struct FixedBasisRows::Kept {
  template <class S>
  Kept(const WaveFunctionType& basis, RowMatrix<S>&& m) : N(basis.N), nword(basis.NWord) {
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
  RowMatrix<double> real;
  RowMatrix<cplx> cmplx;
};

FixedBasisRows::FixedBasisRows() = default;
FixedBasisRows::~FixedBasisRows() = default;
void FixedBasisRows::Clear() {
  kept_.reset();
}
void FixedBasisRows::Keep(std::unique_ptr<Kept> kept) {
  kept_ = std::move(kept);
}

namespace {

// The kept index of every determinant of basis: at[i] for its element i + 1. False when the
// kept basis does not hold all of them.
bool KeptIndices(const FixedBasisRows::Kept& kept, const WaveFunctionType& basis, std::vector<uint32_t>* at) {
  if (basis.NWord != kept.nword || basis.N > kept.N) return false;
  at->assign(basis.N, 0);
  const int64_t n = kept.N;
  int64_t found = 0;
  uint32_t* to = at->data();
#pragma omp parallel for schedule(static) reduction(+ : found) if (ParallelWorth(n))
  for (int64_t b = 0; b < n; ++b) {
    const uint32_t i = WaveFunctionIndexDet(basis, kept.Det(static_cast<uint32_t>(b)));
    if (i == 0) continue;
    to[i - 1] = static_cast<uint32_t>(b);
    ++found;
  }
  return found == basis.N;
}

// Below this residual, measured against the projected matrix, a Ritz pair is converged to the
// point where the Krylov vectors that follow lose their orthogonality to it: the restart ends
// there, before a second copy of the pair can form (the vectors are orthogonalised only against
// their neighbours). Far below any deflation bound a user sets in practice.
constexpr double kOrthogonalityGuard = 1e-10;
// A restart that ends with Ritz vectors about to pass the deflation test of the next restart runs
// on until every wanted Ritz residual passes it with this factor to spare on the squared norm.
constexpr double kDeflationMargin = 0.01;
// Most levels between two such tests.
constexpr unsigned kMaxLevelsBetweenTests = 4;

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
               double shift, FixedBasisRows* keep, const RowMatrix<S>* kept, std::vector<uint32_t> order)
      : H_(H),
        psi_(psi),
        npsi_(npsi),
        s_(s),
        N_(psi[0].N),
        ld_(npsi + s.NKrylovMax),
        shift_(shift),
        keep_(keep),
        matrix_(kept),
        order_(std::move(order)) {}

  int Run();

 private:
  static constexpr bool kComplex = !std::is_same<S, double>::value;
  S& T(unsigned i, unsigned j) { return T_[i + size_t(j) * ld_]; }
  // Logical slot k of the restart (level k's vector once normalised, a candidate before): a
  // buffer of the pool. Acquire gives slot k a buffer when it has none (values undefined).
  std::vector<S>& Slot(unsigned k) { return pool_[static_cast<size_t>(at_[k])]; }
  void Acquire(unsigned k);
  void Release(unsigned k);
  // One pass over the levels of restart r; the replay adds the vectors into the Ritz vectors.
  void Levels(unsigned r, bool replay, bool* stop);
  // After level e of the first pass: whether the restart should end here. The test solves the
  // projected problem of the levels so far; CheckDue spaces the tests so that they cost a small
  // fraction of the levels between them.
  bool CheckDue(unsigned e);
  enum RitzState {
    kRitzOpen,       // some wanted Ritz pair would not deflate yet
    kRitzPassing,    // all would deflate at the next restart, with less than the margin
    kRitzConverged,  // all would deflate with the margin
    kRitzGuarded,    // one is converged so far that the Krylov vectors lose orthogonality to it
  };
  RitzState Ritz(unsigned e);
  int RitzVectors(std::vector<double>* E, bool stop);
  // Level e's vector into low_, while the levels so far are all there.
  void Store(unsigned e, const std::vector<S>& v, bool parallel);
  // start_[j] = sum over the levels k of z[j * levels_ + k] times the stored vector of level k.
  void RitzFromStore(const S* z);
  // y = (H + shift) x; with explicit rows also returns <x|y>, else 0.
  S Apply(const std::vector<S>& x, std::vector<S>* y);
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
  double shift_;
  FixedBasisRows* keep_;
  unsigned m_ = 0;       // levels of a restart, grown from restart to restart
  unsigned levels_ = 0;  // levels the current restart ran
  unsigned p_ = 0;
  bool automatic_ = false;
  std::vector<S> T_;
  std::vector<unsigned> deflated_;
  // The restart's first block (the first pass works on copies); after the replay the Ritz
  // vectors, which start the next restart.
  std::vector<std::vector<S>> start_;
  std::deque<std::vector<S>> pool_;  // a deque: acquiring a buffer moves no other
  std::vector<int> free_, at_;
  std::vector<double> norm2_;  // per buffer of the pool: its squared norm after its last change
  std::vector<bool> exact_;    // per buffer: norm2_ is its norm from its re-orthogonalisation
  // The Krylov vectors of the restart in single precision, while they fit the budget: a
  // restart whose Ritz vectors are still far from converged takes them from these instead of
  // the replay (they only start the next restart, which orthonormalises them again); the
  // restart that converges takes its Ritz vectors from the replay, to full precision.
  using Low = typename std::conditional<std::is_same<S, double>::value, float, std::complex<float>>::type;
  std::vector<std::vector<Low>> low_;
  unsigned stored_ = 0;  // levels of the restart held in low_
  bool storing_ = false;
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
void KrylovSolver<S>::Acquire(unsigned k) {
  if (at_[k] >= 0) return;
  if (free_.empty()) {
    pool_.emplace_back(N_);
    norm2_.push_back(0);
    exact_.push_back(false);
    at_[k] = static_cast<int>(pool_.size()) - 1;
    return;
  }
  at_[k] = free_.back();
  free_.pop_back();
}

template <class S>
void KrylovSolver<S>::Release(unsigned k) {
  if (at_[k] < 0) return;
  free_.push_back(at_[k]);
  at_[k] = -1;
}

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
    dot = ApplyRows(*matrix_, x.data(), y->data(), shift_, parallel_);
  } else {
    ApplyFixedBasis(H_, psi_[0], x.data(), y->data(), shift_);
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
    stored_ = 0;
    // The copy shares the budget of the rows with them.
    const size_t rows = explicit_ ? RowsBytes(*matrix_) : 0;
    storing_ = rows <= MatrixBudget() && size_t(levels) * N_ * sizeof(Low) <= MatrixBudget() - rows;
  }
  for (unsigned k = 0; k < at_.size(); ++k) Release(k);
  at_.assign(size_t(levels) + npsi_ + 1, -1);
  const bool wide = Wide(N_);
  // The first block: the first pass works on copies of the start; the replay takes the start
  // itself, and the buffers it gives back become the Ritz vectors.
  for (unsigned i = 0; i < npsi_; ++i) {
    Acquire(i);
    exact_[static_cast<size_t>(at_[i])] = false;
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
    return Real(tape_.Coefficient([&] {
      const size_t b = static_cast<size_t>(at_[k]);
      return S(exact_[b] ? std::sqrt(norm2_[b]) : Norm(Slot(k), wide));
    }));
  };
  std::vector<S> weights(npsi_);
  for (unsigned e = 0; e < levels; ++e) {
    if (!replay && e == npsi_ + 1) {
      VerbosityPrintf(0x2, "  Restart loop %u with a Krylov basis of %u and a full basis of %u\n", r, m_, N_);
    }
    double nrm = norm(e);
    while (tape_.Decision([&] {
      return TimeToDeflateInBlockLanczosKrylov(
                 nrm, s_.Zero, e, p_, reinterpret_cast<const double*>(T_.data()), ld_, kComplex, r) != 0;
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
      std::rotate(at_.begin() + e, at_.begin() + e + 1, at_.begin() + e + p_);
      nrm = norm(e);
      --p_;
    }
    if (e >= p_) T(e, e - p_) = nrm;
    std::vector<S>& v = Slot(e);
    exact_[static_cast<size_t>(at_[e])] = false;
    if (replay) {
      // v_e is final: it joins every Ritz vector with its component.
      for (unsigned j = 0; j < npsi_; ++j) weights[j] = -z_[size_t(j) * levels_ + e];
      ScaleAndAccumulate(&v, 1.0 / nrm, &start_, weights, wide);
      if (e + 1 == levels) return;
    } else {
      Scale(&v, 1.0 / nrm, wide);
      Store(e, v, wide);
    }
    for (unsigned k = e + 1; k < e + p_; ++k) {
      std::vector<S>& x = Slot(k);
      const S c = tape_.Coefficient([&] { return Dot(v, x, wide); });
      SubtractMultiple(&x, c, v, wide);
      norm2_[static_cast<size_t>(at_[k])] -= std::norm(c);
      exact_[static_cast<size_t>(at_[k])] = false;
      if (k >= p_) T(e, k - p_) = c;
    }
    Acquire(e + p_);
    std::vector<S>& w = Slot(e + p_);
    const S alpha = Apply(v, &w);
    T(e, e) = Real(tape_.Coefficient([&] { return explicit_ ? alpha : Dot(v, w, wide); }));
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
        SubtractMultiple(&w, cd, Slot(d), wide);
      }
      norm2 = Reorthogonalize(&w, against, &tape_, reorthogonalizeWide);
    }
    norm2_[static_cast<size_t>(at_[e + p_])] = norm2;
    exact_[static_cast<size_t>(at_[e + p_])] = true;
    // The recursion never reads level e - p again unless it deflated.
    if (e >= p_ && std::find(deflated_.begin(), deflated_.end(), e - p_) == deflated_.end()) Release(e - p_);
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
    if (state == kRitzPassing && last && levels < ld_) {
      ++levels;
      at_.resize(size_t(levels) + npsi_ + 1, -1);
    }
  }
  levels_ = levels;
}

template <class S>
bool KrylovSolver<S>::CheckDue(unsigned e) {
  // The projected problem of n levels costs about n^3 / 40 units of work (0.36 ms for 134
  // levels on one thread): a test is due once the levels since the last have done twenty times
  // that, and at least every kMaxLevelsBetweenTests levels, so that a Ritz pair cannot converge
  // unseen from the guard to where the vectors lose their orthogonality to it.
  sinceCheck_ += levelWork_;
  ++levelsSinceCheck_;
  const int64_t n = e + 1;
  if (sinceCheck_ < n * n * n / 2 && levelsSinceCheck_ < kMaxLevelsBetweenTests) return false;
  sinceCheck_ = 0;
  levelsSinceCheck_ = 0;
  return true;
}

template <class S>
typename KrylovSolver<S>::RitzState KrylovSolver<S>::Ritz(unsigned e) {
  // Not before one level beyond the first block (the next level's deflation test then looks at
  // the first block's residuals itself), and only when p candidates follow.
  if (e < npsi_ || e < p_) return kRitzOpen;
  const unsigned n = e + 1;
  Owned<CompactMatrixType, FreeCompactMatrix> A, Z;
  if (ProjectedMatrix(T_, ld_, n, A.get()) != 0) return kRitzOpen;
  std::vector<double> E(n);
  if (CompactMatrixLowestEigensystem(A.get(), npsi_, Z.get(), E.data()) != 0) return kRitzOpen;
  double scale = 0;  // the largest absolute row sum of T, a bound of its spectrum
  for (unsigned i = 0; i < n; ++i) {
    double row = 0;
    for (unsigned j = 0; j < n; ++j) row += std::abs(T(i, j));
    scale = std::max(scale, row);
  }
  // The next restart tests its first residuals against the squared Ritz values (its diagonal).
  double tot = kTinyNorm;
  for (unsigned j = 0; j < npsi_; ++j) tot += E[j] * E[j];
  // H V = V T + sum over the candidates k = e+1..e+p of slot k times the unit row of level
  // k - p: the residual of Ritz vector j weighs each candidate with component k - p of its
  // eigenvector. The candidates are bounded one by one (their norms are tracked), which may
  // only overestimate the residual.
  const S* z = static_cast<const S*>(Z->Data);
  bool deflating = !automatic_, passing = !automatic_, guarded = false;
  for (unsigned j = 0; j < npsi_; ++j) {
    double residual = 0;
    for (unsigned k = e + 1; k <= e + p_; ++k) {
      residual += std::abs(z[size_t(j) * n + (k - p_)]) *
                  std::sqrt(std::max(0.0, norm2_[static_cast<size_t>(at_[k])]));
    }
    if (!(residual * residual < kDeflationMargin * std::fabs(s_.Zero) * tot)) deflating = false;
    if (!(residual * residual < std::fabs(s_.Zero) * tot)) passing = false;
    // A pair held by a deflated level is safe: every later vector is orthogonalised against
    // that level.
    double held = 0;
    for (unsigned d : deflated_) held += std::norm(z[size_t(j) * n + d]);
    if (held <= 0.5 && residual <= kOrthogonalityGuard * scale) guarded = true;
  }
  return guarded ? kRitzGuarded : deflating ? kRitzConverged : passing ? kRitzPassing : kRitzOpen;
}

template <class S>
void KrylovSolver<S>::Store(unsigned e, const std::vector<S>& v, bool parallel) {
  // A restart that runs on past its planned levels does so only with Ritz vectors about to pass
  // the deflation test, and those come from the replay: the copy stops at the planned levels.
  if (!storing_ || stored_ != e || e >= m_) return;
  try {
    if (low_.size() <= e) low_.resize(size_t(e) + 1);
    low_[e].resize(N_);
  } catch (const std::bad_alloc&) {
    storing_ = false;
    return;
  }
  Low* to = low_[e].data();
  const S* from = v.data();
  const int64_t n = N_;
#pragma omp parallel for schedule(static) if (parallel)
  for (int64_t i = 0; i < n; ++i) to[i] = static_cast<Low>(from[i]);
  ++stored_;
}

template <class S>
void KrylovSolver<S>::RitzFromStore(const S* z) {
  const int64_t n = N_;
  const int64_t blocks = (n + kReorthogonalizeBlock - 1) / kReorthogonalizeBlock;
  const unsigned levels = levels_, count = npsi_;
#pragma omp parallel for schedule(static) if (Wide(int64_t(N_) * levels / 2))
  for (int64_t b = 0; b < blocks; ++b) {
    const int64_t from = b * kReorthogonalizeBlock, to = std::min(n, from + kReorthogonalizeBlock);
    for (unsigned j = 0; j < count; ++j) {
      S* y = start_[j].data();
      for (int64_t i = from; i < to; ++i) y[i] = S(0);
      for (unsigned k = 0; k < levels; ++k) {
        const S c = z[size_t(j) * levels + k];
        const Low* x = low_[k].data();
        for (int64_t i = from; i < to; ++i) y[i] += c * static_cast<S>(x[i]);
      }
    }
  }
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
  if (!stop && state_ == kRitzOpen && stored_ == levels_) {
    RitzFromStore(z_);
  } else {
    bool unused = false;
    Levels(0, true, &unused);
  }
  z_ = nullptr;
  for (unsigned k = 0; k < at_.size(); ++k) Release(k);
  return 0;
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
                  static_cast<long long>(explicit_ ? matrix_->col.size() : 0), N_);
  automatic_ = std::strcmp(s_.ShiftScheme, "Automatic") == 0;
  int result = kGroundStateNotConverged;
  double previous = HUGE_VAL;
  unsigned still = 0;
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
    // Ritz values only decrease from restart to restart; when the lowest npsi stop moving at
    // rounding level for three restarts in a row the residuals have stalled above the
    // deflation bound and more restarts would not change the states.
    double sum = 0, scale = 0;
    for (unsigned i = 0; i < npsi_; ++i) {
      sum += E[i] - shift_;
      scale += std::fabs(E[i] - shift_);
    }
    still = std::fabs(sum - previous) <= 16 * npsi_ * DBL_EPSILON * (scale + DBL_MIN) ? still + 1 : 0;
    previous = sum;
    if (still >= 3) {
      VerbosityPrintf(0x2, "Block Lanczos stalled above the deflation bound after %u restarts\n", r);
      break;
    }
    if (r >= kBlockLanczosMaxRestarts) {
      std::printf("Block Lanczos reached %u restarts without deflating the whole block\n", r);
      std::fflush(stdout);
      break;
    }
    if (automatic_) shift_ += -(E[levels_ - 1] + E[npsi_ - 1]) / 2;
    if (npsi_ + m_ + s_.NKrylovStep < s_.NKrylovMax) m_ = std::min<unsigned>(m_ + s_.NKrylovStep + npsi_, N_);
  }
  TimingEnd(timing);
  if (GlobalTimeOn & 0x40 && levelCount_ != 0 && productCount_ != 0) {
    const double level = levelSeconds_ / double(levelCount_),
                 product = productSeconds_ / double(productCount_);
    std::printf("  %llu Krylov levels, %.3f ms a level against %.3f ms a product with H (%.2f products)\n",
                static_cast<unsigned long long>(levelCount_), 1e3 * level, 1e3 * product, level / product);
  }
  pool_.clear();
  free_.clear();
  low_.clear();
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

// The products of every member, and the basis they live on: psi's determinants, the last first,
// then the images of psi's determinants outside psi's basis that R allows, in the order of the
// kept basis. at[i] is the kept index of psi's element i + 1.
template <class S>
bool ApplyKept(const FixedBasisRows::Kept& kept, const RowMatrix<S>& rows, const std::vector<uint32_t>& at,
               const WaveFunctionType* psi, unsigned npsi, const DeterminantRestrictionType& R,
               WaveFunctionType* Hpsi) {
  const WaveFunctionType& basis = psi[0];
  const uint32_t N = kept.N;
  // 0 outside psi and not reached, 1 in psi, 2 reached from psi and outside it.
  std::vector<unsigned char> mark(N, 0);
  for (uint32_t b : at) mark[b] = 1;
  for (uint32_t b : at) {
    for (int64_t e = rows.start[b]; e < rows.start[b + 1]; ++e) {
      if (mark[rows.col[e]] == 0) mark[rows.col[e]] = 2;
    }
  }
  std::vector<uint32_t> added;
  for (uint32_t b = 0; b < N; ++b) {
    if (mark[b] != 2) continue;
    if (R.count != 0 && !QDetNotRestricted(kept.Det(b), basis.NFermion, basis.NBoson, basis.NWord, R))
      continue;
    added.push_back(b);
  }
  // Every scratch vector exists before the results are made, so an allocation that throws leaves
  // Hpsi owning nothing.
  std::vector<S> x(N), y(N), own(basis.N);
  // Member 0 takes psi's determinants in the order a copy of psi has them (the last first, as
  // the growing application starts from such a copy), then the added ones.
  WaveFunctionType& first = Hpsi[0];
  first = WaveFunctionType{};
  first.QComplex = basis.QComplex;
  first.NFermion = basis.NFermion;
  first.NBoson = basis.NBoson;
  first.NBitsKey = basis.NBitsKey;
  if (WaveFunctionInit(&first) != 0) return false;
  WavefunctionSetName(&first, basis.Name);
  for (uint64_t e = 0; e < uint64_t(basis.N) + added.size(); ++e) {
    const unsigned char* det =
        e < basis.N ? WaveFunctionDet(basis, uint32_t(basis.N - e)) : kept.Det(added[e - basis.N]);
    if (WaveFunctionAddElement(&first, det, 0.0, 0.0) != 0 || first.N != e + 1) {
      WaveFunctionFree(&first);
      return false;
    }
  }
  for (unsigned l = 1; l < npsi; ++l) {
    if (WaveFunctionInitCopyBasis(&Hpsi[l], Hpsi[0]) != 0) {
      for (unsigned j = 1; j < l; ++j) WaveFunctionFreeValues(&Hpsi[j]);
      WaveFunctionFree(&Hpsi[0]);
      return false;
    }
  }
  for (unsigned l = 0; l < npsi; ++l) {
    LoadMember(psi[l], &own);
    std::fill(x.begin(), x.end(), S(0));
    for (uint32_t i = 0; i < basis.N; ++i) x[at[i]] = own[i];
    ApplyRows(rows, x.data(), y.data(), 0.0, ParallelWorth(RowsWork(rows)));
    const WaveFunctionType& out = Hpsi[l];
    auto put = [&out](uint32_t e, S v) {
      WaveFunctionRe(out, e) = Real(v);
      if constexpr (!std::is_same<S, double>::value) WaveFunctionIm(out, e) = v.imag();
    };
    for (uint32_t i = 0; i < basis.N; ++i) put(basis.N - i, y[at[i]]);
    for (size_t a = 0; a < added.size(); ++a) put(basis.N + 1 + uint32_t(a), y[added[a]]);
  }
  return true;
}

}  // namespace

bool FixedBasisRowsApply(const FixedBasisRows& rows, const WaveFunctionType* psi, unsigned npsi,
                         const DeterminantRestrictionType& R, WaveFunctionType* Hpsi) {
  const FixedBasisRows::Kept* kept = rows.kept();
  if (kept == nullptr || npsi == 0 || psi == nullptr || Hpsi == nullptr) return false;
  const WaveFunctionType& basis = psi[0];
  if (!kept->closed() || (basis.QComplex != 0) != kept->complex) return false;
  if (R.count != 0) {
    for (uint32_t i = 1; i <= basis.N; ++i) {
      if (!QDetNotRestricted(WaveFunctionDet(basis, i), basis.NFermion, basis.NBoson, basis.NWord, R))
        return false;
    }
  }
  try {
    std::vector<uint32_t> at;
    if (!KeptIndices(*kept, basis, &at)) return false;
    return kept->complex ? ApplyKept(*kept, kept->cmplx, at, psi, npsi, R, Hpsi)
                         : ApplyKept(*kept, kept->real, at, psi, npsi, R, Hpsi);
  } catch (const std::bad_alloc&) {
    // Hpsi is only filled after the last allocation of the scratch vectors.
    return false;
  }
}

bool FixedBasisRowsBuild(const OperatorType& H, const WaveFunctionType& basis, FixedBasisRows* rows) {
  rows->Clear();

  if (H.l == nullptr || basis.N == 0 || H.NFermion != basis.NFermion || H.NBoson != basis.NBoson)
    return false;
  try {
    if (H.QComplex != 0 || basis.QComplex != 0) {
      RowMatrix<cplx> m;
      if (!BuildRowMatrix(H, basis, &m, true)) return false;
      rows->Keep(std::make_unique<FixedBasisRows::Kept>(basis, std::move(m)));
    } else {
      RowMatrix<double> m;
      if (!BuildRowMatrix(H, basis, &m, true)) return false;
      rows->Keep(std::make_unique<FixedBasisRows::Kept>(basis, std::move(m)));
    }
  } catch (const std::bad_alloc&) {
    rows->Clear();
    return false;
  }
  return true;
}

namespace {

// Re <psi|H|psi> from the rows: psi's coefficients at their kept places (0 elsewhere), summed
// per fixed block.
template <class S>
double KeptExpectation(const RowMatrix<S>& rows, const std::vector<uint32_t>& at,
                       const WaveFunctionType& psi) {
  const size_t N = rows.start.size() - 1;
  std::vector<S> own(psi.N), x(N, S(0)), y(N), left(psi.N);
  LoadMember(psi, &own);
  for (uint32_t i = 0; i < psi.N; ++i) x[at[i]] = own[i];
  ApplyRows(rows, x.data(), y.data(), 0.0, ParallelWorth(RowsWork(rows)));
  for (uint32_t i = 0; i < psi.N; ++i) left[i] = y[at[i]];
  return Real(Dot(own, left, ParallelWorth(StreamWork(psi.N))));
}

}  // namespace

bool FixedBasisRowsExpectation(const FixedBasisRows& rows, const WaveFunctionType& psi, double* value) {
  const FixedBasisRows::Kept* kept = rows.kept();
  if (kept == nullptr || psi.N == 0 || (psi.QComplex != 0 && !kept->complex)) return false;
  try {
    std::vector<uint32_t> at;
    if (!KeptIndices(*kept, psi, &at)) return false;
    *value = kept->complex ? KeptExpectation(kept->cmplx, at, psi) : KeptExpectation(kept->real, at, psi);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void SetFixedBasisMatrixBudget(size_t bytes) {
  gMatrixBudget = bytes;
}

int TimeToDeflateInBlockLanczosKrylov(double nrm, double zero, unsigned level, unsigned p, const double* T,
                                      unsigned ld, bool complex, unsigned restart) {
  double tot = kTinyNorm;
  const size_t stride = complex ? 2 : 1;
  for (unsigned j = 0; j < level; ++j) {
    const double d = T[stride * (j + size_t(j) * ld)];
    tot += d * d;
  }
  VerbosityPrintf(0x10000000, "The deflation test yields Sqr(Norm) = %E < tot(%E) * Zero(%E) = %E\n",
                  nrm * nrm, tot, zero, tot * zero);
  // A non-finite norm is no vector to build on: deflate it.
  if (!std::isfinite(nrm)) return 1;
  if (!(nrm * nrm < std::fabs(zero) * tot)) return 0;
  if (restart == 1 || level >= p) return 1;
  if (nrm < kTinyNorm) {
    VerbosityPrintf(0x100,
                    "  Deflating below the number of states asked from %u to %u at level %u at loop %u\n", p,
                    p - 1, level, restart);
    return 1;
  }
  VerbosityPrintf(
      0x100,
      "  According to the norm we should deflate, but we do not want to make the number of states "
      "asked %u smaller so we should not deflate at level %u at loop %u\n",
      p, level, restart);
  return 0;
}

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

int BlockLanczosGroundStateConserveBasisDense(const OperatorType& H, WaveFunctionType* psi, unsigned npsi) {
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
  const int info = CompactMatrixLowestEigensystem(Hd.get(), wanted, V.get(), E.data());
  if (info != 0) {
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
  for (uint32_t i = 0; i < wanted; ++i) VerbosityPrintf(0x100, "val[%3u] = %22.15E\n", i, E[i]);
  return kGroundStateConverged;
}

namespace {

// The kept rows when they hold H in exactly basis's determinants (in any order) and in the kind
// the solve will take, with order[i] the row of basis element i + 1; otherwise nullptr, and the
// rows are released.
const FixedBasisRows::Kept* KeptFor(FixedBasisRows* keep, const OperatorType& H,
                                    const WaveFunctionType& basis, std::vector<uint32_t>* order) {
  if (keep == nullptr || keep->kept() == nullptr) return nullptr;
  const FixedBasisRows::Kept& kept = *keep->kept();
  const bool complex = basis.QComplex != 0 || H.QComplex != 0;
  bool fits = kept.complex == complex && kept.N == basis.N;
  try {
    fits = fits && KeptIndices(kept, basis, order);
  } catch (const std::bad_alloc&) {
    fits = false;
  }
  if (fits) {
    bool same = true;
    for (uint32_t i = 0; i < order->size() && same; ++i) same = (*order)[i] == i;
    if (same) order->clear();
    return &kept;
  }
  order->clear();
  keep->Clear();
  return nullptr;
}

int CheckBlockAndSettings(const OperatorType& H, const WaveFunctionType* psi, unsigned npsi,
                          const ConvergenceSettingsType& settings, const char* caller) {
  if (BlockLanczosCheckArguments(H, psi, npsi, caller) != 0) return 1;
  std::string why;
  if (ConvergenceSettingsCheck(settings, &why) == 0) return 0;
  return FailureIn(1, caller, "%s", why.c_str());
}

}  // namespace

int BlockLanczosGroundStateConserveBasisKrylov(const OperatorType& H, WaveFunctionType* psi, unsigned npsi,
                                               const ConvergenceSettingsType& settings, double shift,
                                               FixedBasisRows* keep) {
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
    KrylovSolver<cplx> solver(H, psi, npsi, settings, shift, keep, kept ? &kept->cmplx : nullptr,
                              std::move(order));
    return solver.Run();
  }
  KrylovSolver<double> solver(H, psi, npsi, settings, shift, keep, kept ? &kept->real : nullptr,
                              std::move(order));
  return solver.Run();
}

int BlockLanczosGroundStateConserveBasis(const OperatorType& H, WaveFunctionType* psi, unsigned npsi,
                                         const ConvergenceSettingsType& settings, double shift,
                                         FixedBasisRows* keep) {
  const char* caller = "BlockLanczosGroundStateConserveBasis";
  VerbosityPrintf(0x10000000, "Start of BlockLanczosGroundStateConserveBasis\n");
  if (CheckBlockAndSettings(H, psi, npsi, settings, caller) != 0) {
    if (keep != nullptr) keep->Clear();
    return kGroundStateFailed;
  }
  if (keep != nullptr && keep->kept() != nullptr && keep->kept()->N != psi[0].N) keep->Clear();
  if (psi[0].N <= settings.DenseBorder || psi[0].N < npsi) {
    return BlockLanczosGroundStateConserveBasisDense(H, psi, npsi);
  }
  const int result = BlockLanczosGroundStateConserveBasisKrylov(H, psi, npsi, settings, shift, keep);
  if (result == kGroundStateFailed || result == kGroundStateOutOfMemory) {
    std::printf(
        "BlockLanczosGroundStateConserveBasisKrylov failed in BlockLanczosGroundStateConserveBasis\n");
    std::fflush(stdout);
  }
  return result;
}
