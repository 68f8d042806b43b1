// The count of the determinants that occupation restrictions allow, by a walk over the modes
// with a memo per run boundary.
#include "wavefunction/RestrictionCounter.h"

#include <algorithm>
#include <new>

#include "core/ModeLimits.h"

namespace {

// Bounds of the memo: states kept over all boundaries, the group counts their keys hold together
// (a key holds one per group spanning its boundary, so a list of many groups makes each state
// larger), transitions walked to build it, each weighted by the length of the key it builds, and
// group entries of the runs' and the boundaries' group lists. Restrictions of the kind a cluster
// or impurity model uses (a few groups over blocks of modes) stay far below them.
constexpr size_t kMaxStates = size_t(1) << 20;
constexpr size_t kMaxKeyEntries = size_t(1) << 23;
constexpr uint64_t kMaxTransitions = uint64_t(1) << 26;
constexpr size_t kMaxSpanEntries = size_t(1) << 24;

uint64_t SaturatedAdd(uint64_t a, uint64_t b) {
  uint64_t s;
  return __builtin_add_overflow(a, b, &s) ? kRestrictionCountSaturated : s;
}

uint64_t SaturatedMultiply(uint64_t a, uint64_t b) {
  uint64_t p;
  return __builtin_mul_overflow(a, b, &p) ? kRestrictionCountSaturated : p;
}

// C(n, 0..n), each saturated. Up to the middle the row does not decrease, so once it saturates it
// stays saturated there; the upper half mirrors the lower.
std::vector<uint64_t> BinomialRow(uint32_t n) {
  std::vector<uint64_t> row(size_t(n) + 1, 1);
  for (uint32_t k = 0; k < n / 2; ++k) {
    const uint64_t c = row[k];
    if (c == kRestrictionCountSaturated) {
      row[k + 1] = c;
      continue;
    }
    const unsigned __int128 next = static_cast<unsigned __int128>(c) * (n - k) / (k + 1);
    row[k + 1] =
        next >= kRestrictionCountSaturated ? kRestrictionCountSaturated : static_cast<uint64_t>(next);
  }
  for (uint32_t k = n / 2 + 1; k <= n; ++k) row[k] = row[n - k];
  return row;
}

}  // namespace

RestrictionCounter::RestrictionCounter(const DeterminantRestrictionType& r, uint32_t NFermion,
                                       uint32_t NBoson)
    : nf_(NFermion) {
  if (NFermion > kMaxOperatorModes) return;
  if (r.count != 0 && (r.NFermion != NFermion || r.NBoson != NBoson || r.masks == nullptr ||
                       r.minocc == nullptr || r.maxocc == nullptr))
    return;
  try {
    ok_ = Build(r);
  } catch (const std::bad_alloc&) {
    ok_ = false;
  }
  if (!ok_) {
    memo_.clear();
    root_ = 0;
  }
}

bool RestrictionCounter::Totals(uint32_t t, const std::vector<uint32_t>& counts, uint32_t* lo,
                                uint32_t* hi) const {
  const Run& run = runs_[t];
  int64_t low = 0, high = run.length;
  for (size_t i = 0; i < run.groups.size(); ++i) {
    const uint32_t g = run.groups[i];
    const int64_t c = counts[g];
    high = std::min<int64_t>(high, int64_t(max_[g]) - c);
    low = std::max<int64_t>(low, int64_t(min_[g]) - c - int64_t(left_[t][i]));
  }
  if (low > high) return false;
  *lo = static_cast<uint32_t>(low);
  *hi = static_cast<uint32_t>(high);
  return true;
}

void RestrictionCounter::NextKey(uint32_t t, const std::vector<uint32_t>& counts, uint32_t O,
                                 Key* key) const {
  const std::vector<uint32_t>& span = span_[t + 1];
  const std::vector<unsigned char>& inRun = spanInRun_[t + 1];
  key->resize(span.size());
  for (size_t i = 0; i < span.size(); ++i)
    (*key)[i] = static_cast<char16_t>(counts[span[i]] + (inRun[i] ? O : 0));
}

uint64_t RestrictionCounter::Completions(uint32_t b, const Key& key) const {
  const auto found = memo_[b].find(key);
  return found == memo_[b].end() ? 0 : found->second;
}

bool RestrictionCounter::Build(const DeterminantRestrictionType& r) {
  const uint32_t G = r.count;
  min_.assign(r.minocc, r.minocc + G);
  max_.assign(r.maxocc, r.maxocc + G);
  // Fermion bytes of the masks; a mask too short for a mode does not hold it.
  const uint32_t maskBytes = G != 0 ? r.NWord - r.NBoson : 0;
  auto holds = [&](uint32_t g, uint32_t k) {
    return (k >> 3) < maskBytes && (r.masks[g][k >> 3] & (0x80u >> (k & 7))) != 0;
  };
  groupModes_.assign(G, 0);
  std::vector<uint32_t> firstRun(G, UINT32_MAX);
  lastRun_.assign(G, 0);
  std::vector<uint32_t> groups;
  size_t listed = 0;  // entries of the runs' group lists
  for (uint32_t k = 0; k < nf_; ++k) {
    groups.clear();
    for (uint32_t g = 0; g < G; ++g)
      if (holds(g, k)) groups.push_back(g);
    if (runs_.empty() || runs_.back().groups != groups) {
      listed += groups.size();
      if (listed > kMaxSpanEntries) return false;
      Run run;
      run.first = k;
      run.groups = groups;
      runs_.push_back(std::move(run));
    }
    ++runs_.back().length;
    const uint32_t t = static_cast<uint32_t>(runs_.size() - 1);
    for (uint32_t g : groups) {
      ++groupModes_[g];
      if (firstRun[g] == UINT32_MAX) firstRun[g] = t;
      lastRun_[g] = t;
    }
  }
  // A group that cannot reach its minimum or whose bounds cross allows nothing.
  for (uint32_t g = 0; g < G; ++g) {
    if (min_[g] > max_[g] || min_[g] > groupModes_[g]) {
      root_ = 0;
      return true;
    }
  }
  const uint32_t T = static_cast<uint32_t>(runs_.size());
  left_.resize(T);
  std::vector<uint32_t> seen(G, 0);
  for (uint32_t t = 0; t < T; ++t) {
    for (uint32_t g : runs_[t].groups) {
      seen[g] += runs_[t].length;
      left_[t].push_back(groupModes_[g] - seen[g]);
    }
  }
  span_.assign(size_t(T) + 1, {});
  spanInRun_.assign(size_t(T) + 1, {});
  size_t entries = 0;
  for (uint32_t g = 0; g < G; ++g) {
    if (groupModes_[g] == 0) continue;
    entries += lastRun_[g] - firstRun[g];
    if (entries > kMaxSpanEntries) return false;
    for (uint32_t b = firstRun[g] + 1; b <= lastRun_[g]; ++b) span_[b].push_back(g);
  }
  for (uint32_t b = 1; b <= T; ++b) {
    for (uint32_t g : span_[b])
      spanInRun_[b].push_back(std::binary_search(runs_[b - 1].groups.begin(), runs_[b - 1].groups.end(), g));
  }
  binomial_.resize(T);
  for (uint32_t t = 0; t < T; ++t) binomial_[t] = BinomialRow(runs_[t].length);

  // Forward: the states each boundary can be reached in.
  memo_.assign(size_t(T) + 1, {});
  memo_[0].emplace(Key(), 0);
  size_t states = 1, keyEntries = 0;
  uint64_t transitions = 0;
  std::vector<uint32_t> counts(G, 0);
  Key key;
  auto decode = [&](uint32_t t, const Key& k) {
    for (uint32_t g : runs_[t].groups) counts[g] = 0;
    for (size_t i = 0; i < span_[t].size(); ++i) counts[span_[t][i]] = k[i];
  };
  for (uint32_t t = 0; t < T; ++t) {
    for (const auto& state : memo_[t]) {
      decode(t, state.first);
      uint32_t lo, hi;
      if (!Totals(t, counts, &lo, &hi)) continue;
      transitions += uint64_t(hi - lo + 1) * (1 + span_[t + 1].size());
      if (transitions > kMaxTransitions) return false;
      for (uint32_t O = lo; O <= hi; ++O) {
        NextKey(t, counts, O, &key);
        if (memo_[t + 1].emplace(key, 0).second &&
            (++states > kMaxStates || (keyEntries += key.size()) > kMaxKeyEntries))
          return false;
      }
    }
  }
  // Backward: the completions of every state.
  for (auto& state : memo_[T]) state.second = 1;
  for (uint32_t t = T; t-- > 0;) {
    for (auto& state : memo_[t]) {
      decode(t, state.first);
      uint32_t lo, hi;
      uint64_t n = 0;
      if (Totals(t, counts, &lo, &hi)) {
        for (uint32_t O = lo; O <= hi; ++O) {
          NextKey(t, counts, O, &key);
          n = SaturatedAdd(n, SaturatedMultiply(binomial_[t][O], Completions(t + 1, key)));
        }
      }
      state.second = n;
    }
  }
  root_ = memo_[0].begin()->second;
  return true;
}

RestrictionCounter::Path::Path(const RestrictionCounter& counter)
    : c_(counter),
      counts_(counter.min_.size(), 0),
      occupiedInRun_(counter.runs_.size(), 0),
      total_(counter.runs_.size()),
      decided_(counter.nf_, 0) {
  if (!c_.runs_.empty()) EnterRun();
}

void RestrictionCounter::Path::Restart() {
  next_ = 0;
  run_ = 0;
  std::fill(counts_.begin(), counts_.end(), 0);
  // The first run is always entered with every count 0: its totals stay as they are.
  if (!c_.runs_.empty()) occupiedInRun_[0] = 0;
}

void RestrictionCounter::Path::EnterRun() {
  const Run& run = c_.runs_[run_];
  std::vector<uint32_t>& total = total_[run_];
  total.assign(size_t(run.length) + 2, 0);
  occupiedInRun_[run_] = 0;
  uint32_t lo = 1, hi = 0;
  if (!c_.Totals(run_, counts_, &lo, &hi)) {
    lo = 1;
    hi = 0;
  }
  Key key;
  for (uint32_t O = 0; O <= run.length; ++O) {
    bool completes = false;
    if (O >= lo && O <= hi) {
      c_.NextKey(run_, counts_, O, &key);
      completes = c_.Completions(run_ + 1, key) != 0;
    }
    total[O + 1] = total[O] + (completes ? 1 : 0);
  }
}

bool RestrictionCounter::Path::Allows(bool occupy) const {
  if (next_ >= c_.nf_) return false;
  const Run& run = c_.runs_[run_];
  const std::vector<uint32_t>& total = total_[run_];
  // Totals of the run reachable from here: what is occupied so far plus any part of the rest.
  const uint32_t a = occupiedInRun_[run_] + (occupy ? 1 : 0);
  const uint32_t rest = run.first + run.length - next_ - 1;
  return total[a + rest + 1] - total[a] != 0;
}

void RestrictionCounter::Path::Decide(bool occupy) {
  decided_[next_] = occupy;
  if (occupy) {
    for (uint32_t g : c_.runs_[run_].groups) ++counts_[g];
    ++occupiedInRun_[run_];
  }
  ++next_;
  const Run& run = c_.runs_[run_];
  if (next_ == run.first + run.length) {
    ++run_;
    if (run_ < c_.runs_.size()) EnterRun();
  }
}

void RestrictionCounter::Path::Undo() {
  if (next_ == 0) return;
  --next_;
  if (run_ == c_.runs_.size() || next_ < c_.runs_[run_].first) --run_;
  if (decided_[next_]) {
    for (uint32_t g : c_.runs_[run_].groups) --counts_[g];
    --occupiedInRun_[run_];
  }
}
