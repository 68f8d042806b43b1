// H written out in a fixed basis: the rows' construction and products, and the rows a solve keeps.
#include "groundstate/FixedBasisRows.h"

#include <omp.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>

#include "core/MachineMemory.h"
#include "core/ThreadBlock.h"
#include "groundstate/FixedBasisVectors.h"
#include "kernels/WordIndex.h"

namespace fixed_basis {

namespace {

// Memory the explicit matrix may take: a fixed fraction of the machine's memory, a quarter, so
// that the Krylov vectors, the states and the rest of the program keep room. A budget of 0 set by
// SetFixedBasisMatrixBudget restores this default.
size_t gMatrixBudget = 0;

}  // namespace

size_t MatrixBudget() {
  if (gMatrixBudget != 0) return gMatrixBudget;
  const size_t memory = MachineMemoryBytes();
  // A system that does not say what it has gets a budget of 1 GiB.
  return memory == std::numeric_limits<size_t>::max() ? size_t(1) << 30 : memory / 4;
}

MappedPage::MappedPage(size_t bytes) : bytes_(bytes) {
  if (bytes == 0) return;
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  data_ = p;
}

MappedPage::~MappedPage() {
  if (data_ != nullptr) munmap(data_, bytes_);
}

MappedPage& MappedPage::operator=(MappedPage&& o) noexcept {
  if (this != &o) {
    if (data_ != nullptr) munmap(data_, bytes_);
    data_ = o.data_;
    bytes_ = o.bytes_;
    o.data_ = nullptr;
  }
  return *this;
}

namespace {

// Replaces the values of m by indices into a table of its distinct values (compared bit for bit),
// when there are at most 65536 of them; otherwise leaves m as it is. The first pass finds the
// values; the second writes the indices page by page and releases each page of values as soon as
// its indices stand, so that the two are never held whole at once. false when memory ran out in
// the second pass: m then holds neither whole and must be dropped.
template <class S>
bool IndexValues(RowMatrix<S>* m) {
  constexpr size_t kMostValues = size_t(1) << 16, kSlots = size_t(1) << 17;
  const size_t pages = m->val.count(), rows = m->begin.size();
  if (pages == 0) return true;
  std::vector<int32_t> slot;
  std::vector<S> table;
  try {
    slot.assign(kSlots, -1);
  } catch (const std::bad_alloc&) {
    return true;
  }
  // The slot of value v: found, or free for it.
  auto find = [&](const S& v) {
    uint64_t bits[sizeof(S) / 8];
    std::memcpy(bits, &v, sizeof(S));
    uint64_t h = bits[0];
    for (size_t b = 1; b < sizeof(S) / 8; ++b) h = h * 0x100000001b3ull ^ bits[b];
    size_t at = static_cast<size_t>((h * 0x9E3779B97F4A7C15ull) >> 47);
    while (slot[at] >= 0 && std::memcmp(&table[static_cast<size_t>(slot[at])], &v, sizeof(S)) != 0)
      at = (at + 1) & (kSlots - 1);
    return at;
  };
  try {
    for (size_t k = 0; k < rows; ++k) {
      if (m->length[k] == 0) continue;
      const S* v = m->val.At(m->begin[k]);
      for (uint32_t e = 0; e < m->length[k]; ++e) {
        const size_t at = find(v[e]);
        if (slot[at] < 0) {
          if (table.size() == kMostValues) return true;
          slot[at] = static_cast<int32_t>(table.size());
          table.push_back(v[e]);
        }
      }
    }
  } catch (const std::bad_alloc&) {
    return true;
  }
  // The rows lie in the pages in their order: a page of values is done once a row begins past it.
  try {
    size_t page = 0;
    m->index.Add();
    for (size_t k = 0; k < rows; ++k) {
      if (m->length[k] == 0) continue;
      const size_t at = static_cast<size_t>(m->begin[k] >> Pages<S>::kShift);
      for (; page < at; ++page) {
        m->index.Add();
        m->val.Release(page);
      }
      const S* v = m->val.At(m->begin[k]);
      uint16_t* to = m->index.At(m->begin[k]);
      for (uint32_t e = 0; e < m->length[k]; ++e) to[e] = static_cast<uint16_t>(slot[find(v[e])]);
    }
    for (; m->index.count() < pages;) m->index.Add();
  } catch (const std::bad_alloc&) {
    return false;
  }
  m->table.swap(table);
  m->val.Clear();
  return true;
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
      if (!ConstantSeparated(H)) images->push_back({word, PullValue(cplx(T.V[0].re, T.V[0].im), S())});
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

// A thread's rows of the matrix while they are built, each row in one page (a row that would
// cross the end of a page starts the next one), indices local to the thread.
template <class S>
class RowPages {
 public:
  // The basis elements (0-based) whose rows this part holds.
  StaticBlock<int64_t> rows{0, 0};
  int64_t size() const { return size_; }
  size_t pages() const { return cols_.count(); }
  // Starts a row of count (at most Pages::kEntries) entries; its first local index. May throw
  // std::bad_alloc.
  int64_t Open(int64_t count) {
    const int64_t used = size_ & (Pages<S>::kEntries - 1);
    if (used != 0 && used + count > Pages<S>::kEntries) size_ += Pages<S>::kEntries - used;
    if (count != 0 && size_ == int64_t(cols_.count()) * Pages<S>::kEntries) {
      cols_.Add();
      vals_.Add();
    }
    return size_;
  }
  void Push(uint32_t col, S val) {
    *cols_.At(size_) = col;
    *vals_.At(size_) = val;
    ++size_;
  }
  S& Last() { return *vals_.At(size_ - 1); }
  Pages<uint32_t>* cols() { return &cols_; }
  Pages<S>* vals() { return &vals_; }

 private:
  Pages<uint32_t> cols_;
  Pages<S> vals_;
  int64_t size_ = 0;
};

}  // namespace

// One parallel walk over the basis: each thread walks a contiguous run of rows, sums the terms
// that reach one column (in the term walk's order) and appends each row, columns ascending, to
// pages of its own; the threads' pages are then joined, in the order of the rows.
template <class S>
bool BuildRowMatrix(const OperatorType& H, const WaveFunctionType& basis, RowMatrix<S>* m, bool closedOnly) {
  const int64_t n = basis.N;
  const bool word = UseWordForm(H, basis);
  const Masks masks = word ? OperatorMasks(H) : Masks();
  // What the build holds besides the pages: the rows' starts and lengths and the index of the
  // basis words (its words and about three slots a word at most).
  const double held = double(n) * (sizeof(int64_t) + sizeof(uint32_t)) + (word ? double(n) * 20 : 0);
  const double budget = static_cast<double>(MatrixBudget());
  if (held >= budget) return false;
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
  const double pageBytes = double(Pages<S>::kEntries) * (sizeof(uint32_t) + sizeof(S));
  std::atomic<int64_t> pagesTaken{0};
  std::vector<RowPages<S>> parts;
  try {
    m->begin.assign(n, 0);
    m->length.assign(n, 0);
  } catch (const std::bad_alloc&) {
    *m = RowMatrix<S>();
    return false;
  }
  int64_t* begin = m->begin.data();
  uint32_t* length = m->length.data();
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
      RowPages<S>& part = parts[static_cast<size_t>(omp_get_thread_num())];
      part.rows = StaticThreadBlock<int64_t>(n);
      const StaticBlock<int64_t> rows = part.rows;
      unsigned char* scratch = static_cast<unsigned char*>(std::malloc(basis.NWord + 8));
      if (scratch == nullptr) AllocFailed();
      std::vector<Term> terms;
      std::vector<std::pair<uint64_t, S>> images;
      std::vector<uint64_t> words;
      std::vector<uint32_t> found;
      for (int64_t i = rows.begin; i < rows.end; ++i) {
        if (failed.load(std::memory_order_relaxed) || (closedOnly && outside.load(std::memory_order_relaxed)))
          break;
        const uint32_t k = static_cast<uint32_t>(i + 1);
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
          int64_t count = 0;
          for (size_t e = 0; e < terms.size(); ++e) count += e == 0 || terms[e].col != terms[e - 1].col;
          if (count > Pages<S>::kEntries) throw std::bad_alloc();
          // Every page the rows take counts against the budget as it is taken.
          const size_t pages = part.pages();
          begin[i] = part.Open(count);
          if (part.pages() != pages && double(pagesTaken.fetch_add(1) + 1) * pageBytes + held > budget)
            throw std::bad_alloc();
          for (size_t e = 0; e < terms.size(); ++e) {
            if (e == 0 || terms[e].col != terms[e - 1].col) {
              part.Push(terms[e].col, terms[e].val);
            } else {
              part.Last() += terms[e].val;
            }
          }
          length[i] = static_cast<uint32_t>(count);
        } catch (const std::bad_alloc&) {
          raise(&failed);
          break;
        }
      }
      std::free(scratch);
    }
  }
  index.reset();
  if (failed.load() || (closedOnly && outside.load())) {
    *m = RowMatrix<S>();
    return false;
  }
  // The threads' pages one after the other: the rows of part t move up by the pages before it.
  int64_t first = 0, entries = 0;
  for (RowPages<S>& part : parts) {
    for (int64_t i = part.rows.begin; i < part.rows.end; ++i) {
      begin[i] += first * Pages<S>::kEntries;
      entries += length[i];
    }
    first += static_cast<int64_t>(part.pages());
    try {
      m->col.Take(part.cols());
      m->val.Take(part.vals());
    } catch (const std::bad_alloc&) {
      *m = RowMatrix<S>();
      return false;
    }
  }
  m->entries = entries;
  m->closed = !outside.load();
  m->constant = SeparableConstant(H);
  if (!IndexValues(m)) {
    *m = RowMatrix<S>();
    return false;
  }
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
S ApplyRowsAs(const RowMatrix<S>& m, const S* x, S* y, double diagonal, bool parallel) {
  const int64_t n = static_cast<int64_t>(m.begin.size());
  const int64_t blocks = (n + kProductBlock - 1) / kProductBlock;
  const int64_t* begin = m.begin.data();
  const uint32_t* length = m.length.data();
  const S* table = m.table.data();
  S partial[64];
  std::vector<S> partials(blocks > 64 ? static_cast<size_t>(blocks) : 0);
  S* sums = blocks > 64 ? partials.data() : partial;
#pragma omp parallel for schedule(static) if (parallel)
  for (int64_t b = 0; b < blocks; ++b) {
    const int64_t end = std::min(n, (b + 1) * kProductBlock);
    S dot = 0;
    for (int64_t k = b * kProductBlock; k < end; ++k) {
      S acc = diagonal * x[k];
      const uint32_t count = length[k];
      if (count != 0) {
        const uint32_t* col = m.col.At(begin[k]);
        if (kIndexed) {
          const uint16_t* index = m.index.At(begin[k]);
          for (uint32_t e = 0; e < count; ++e) acc += table[index[e]] * x[col[e]];
        } else {
          const S* val = m.val.At(begin[k]);
          for (uint32_t e = 0; e < count; ++e) acc += val[e] * x[col[e]];
        }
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
S ApplyRows(const RowMatrix<S>& m, const S* x, S* y, double diagonal, bool parallel) {
  return m.indexed() ? ApplyRowsAs<S, true>(m, x, y, diagonal, parallel)
                     : ApplyRowsAs<S, false>(m, x, y, diagonal, parallel);
}

template double ApplyRows(const RowMatrix<double>&, const double*, double*, double, bool);
template cplx ApplyRows(const RowMatrix<cplx>&, const cplx*, cplx*, double, bool);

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
    if (rows.length[b] == 0) continue;
    const uint32_t* col = rows.col.At(rows.begin[b]);
    for (uint32_t e = 0; e < rows.length[b]; ++e) {
      if (mark[col[e]] == 0) mark[col[e]] = 2;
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
    ApplyRows(rows, x.data(), y.data(), rows.constant, ParallelWorth(RowsWork(rows)));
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

bool FixedBasisRowsHold(const FixedBasisRows& rows, const WaveFunctionType& basis) {
  const FixedBasisRows::Kept* kept = rows.kept();
  if (kept == nullptr || basis.N == 0) return false;
  try {
    std::vector<uint32_t> at;
    return KeptIndices(*kept, basis, &at);
  } catch (const std::bad_alloc&) {
    return false;
  }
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
