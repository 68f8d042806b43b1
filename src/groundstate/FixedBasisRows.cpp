// H written out in a fixed basis: the rows' construction and products, and the rows a solve keeps.
#include "groundstate/FixedBasisRows.h"

#include <omp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <new>

#include "core/ThreadBlock.h"
#include "groundstate/FixedBasisVectors.h"
#include "kernels/WordIndex.h"

namespace fixed_basis {

namespace {

// Memory the explicit matrix may take: a fixed fraction of the machine's physical memory, a
// quarter, so that the Krylov vectors, the states and the rest of the program keep room. A
// budget of 0 set by SetFixedBasisMatrixBudget restores this default.
size_t gMatrixBudget = 0;

}  // namespace

size_t MatrixBudget() {
  if (gMatrixBudget != 0) return gMatrixBudget;
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page <= 0) return size_t(1) << 30;
  return static_cast<size_t>(pages) / 4 * static_cast<size_t>(page);
}

namespace {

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

}  // namespace

// One parallel walk over the basis: each thread walks a contiguous run of rows, sums the terms
// that reach one column (in the term walk's order) and appends each row, columns ascending, to
// pages of its own; the pages are then copied into place.
template <class S>
bool BuildRowMatrix(const OperatorType& H, const WaveFunctionType& basis, RowMatrix<S>* m, bool closedOnly) {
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

template bool BuildRowMatrix(const OperatorType&, const WaveFunctionType&, RowMatrix<double>*, bool);
template bool BuildRowMatrix(const OperatorType&, const WaveFunctionType&, RowMatrix<cplx>*, bool);

namespace {

// Rows per block of the sum that a product with the rows returns.
constexpr int64_t kProductBlock = 1024;

// ApplyRows for plain or indexed values; the sum is taken row by row within blocks of
// kProductBlock rows.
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

}  // namespace

template <class S>
S ApplyRows(const RowMatrix<S>& m, const S* x, S* y, double shift, bool parallel) {
  return m.index.empty() ? ApplyRowsAs<S, false>(m, x, y, shift, parallel)
                         : ApplyRowsAs<S, true>(m, x, y, shift, parallel);
}

template double ApplyRows(const RowMatrix<double>&, const double*, double*, double, bool);
template cplx ApplyRows(const RowMatrix<cplx>&, const cplx*, cplx*, double, bool);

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

namespace {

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

}  // namespace fixed_basis

using namespace fixed_basis;

FixedBasisRows::FixedBasisRows() = default;
FixedBasisRows::~FixedBasisRows() = default;
void FixedBasisRows::Clear() {
  kept_.reset();
}
void FixedBasisRows::Keep(std::unique_ptr<Kept> kept) {
  kept_ = std::move(kept);
}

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

namespace fixed_basis {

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

}  // namespace fixed_basis
