// The count of the determinants that occupation restrictions allow, by independent parts and, in
// each, a walk over the modes with a memo per run boundary; the determinants of lowest one-body
// energy by a best-first search over the same memo.
#include "wavefunction/RestrictionCounter.h"

#include <algorithm>
#include <limits>
#include <new>
#include <numeric>
#include <queue>
#include <set>
#include <utility>

#include "core/ModeLimits.h"

// What the memo of all parts together may hold: states kept over all boundaries, the group counts
// their keys hold together (a key holds one per group spanning its boundary, so a list of many
// groups makes each state larger), transitions walked to build it, each weighted by the length of
// the key it builds, and group entries of the masks, the runs' and the boundaries' group lists.
// Restrictions of the kind a cluster or impurity model uses (a few groups over blocks of modes,
// or many groups that fall into small independent parts) stay far below them.
struct RestrictionCounter::Budget {
  size_t states = size_t(1) << 20;
  size_t keyEntries = size_t(1) << 23;
  uint64_t transitions = uint64_t(1) << 26;
  size_t spanEntries = size_t(1) << 24;
};

namespace {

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

// Takes n from what is left of a bound; false when the bound would be passed.
template <class T>
bool Spend(T* left, T n) {
  if (n > *left) return false;
  *left -= n;
  return true;
}

// The most nodes the search for the lowest determinants of one part keeps (some 40 bytes each):
// each determinant found takes a few per mode, so a sector of many modes gives fewer of them.
constexpr size_t kMostLowestNodes = size_t(1) << 20;

uint32_t Root(std::vector<uint32_t>& parent, uint32_t g) {
  while (parent[g] != g) g = parent[g] = parent[parent[g]];
  return g;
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
    Budget budget;
    const uint32_t G = r.count;
    // Fermion bytes of the masks; a mask too short for a mode does not hold it.
    const uint32_t maskBytes = G != 0 ? r.NWord - r.NBoson : 0;
    std::vector<std::vector<uint32_t>> modes(G);
    for (uint32_t g = 0; g < G; ++g) {
      for (uint32_t k = 0; k < NFermion; ++k) {
        if ((k >> 3) >= maskBytes || (r.masks[g][k >> 3] & (0x80u >> (k & 7))) == 0) continue;
        if (!Spend(&budget.spanEntries, size_t(1))) return;
        modes[g].push_back(k);
      }
    }
    const std::vector<uint32_t> min(r.minocc, r.minocc + G), max(r.maxocc, r.maxocc + G);
    Build(NFermion, modes, min, max, &budget);
  } catch (const std::bad_alloc&) {
    ok_ = false;
  }
  if (!ok_) {
    parts_.clear();
    memo_.clear();
    root_ = 0;
  }
}

void RestrictionCounter::Build(uint32_t nf, const std::vector<std::vector<uint32_t>>& modes,
                               const std::vector<uint32_t>& min, const std::vector<uint32_t>& max,
                               Budget* budget) {
  nf_ = nf;
  const uint32_t G = static_cast<uint32_t>(modes.size());
  // A group that cannot reach its minimum or whose bounds cross allows nothing.
  for (uint32_t g = 0; g < G; ++g) {
    if (min[g] > max[g] || min[g] > modes[g].size()) {
      root_ = 0;
      ok_ = true;
      return;
    }
  }
  if (BuildParts(modes, min, max, budget)) {
    root_ = 1;
    for (const RestrictionCounter& part : parts_) {
      if (!part.ok_) return;
      root_ = SaturatedMultiply(root_, part.root_);
    }
    ok_ = true;
    return;
  }
  min_ = min;
  max_ = max;
  ok_ = BuildMemo(modes, budget);
}

bool RestrictionCounter::BuildParts(const std::vector<std::vector<uint32_t>>& modes,
                                    const std::vector<uint32_t>& min, const std::vector<uint32_t>& max,
                                    Budget* budget) {
  const uint32_t G = static_cast<uint32_t>(modes.size());
  // Groups that share a mode, directly or through others, are one part; a group of no mode
  // (already checked to allow 0) restricts nothing.
  std::vector<uint32_t> parent(G), owner(nf_, UINT32_MAX);
  std::iota(parent.begin(), parent.end(), 0u);
  for (uint32_t g = 0; g < G; ++g) {
    for (uint32_t k : modes[g]) {
      if (owner[k] == UINT32_MAX) {
        owner[k] = g;
      } else {
        parent[Root(parent, g)] = Root(parent, owner[k]);
      }
    }
  }
  // Part numbers in the order of their lowest mode; the modes of no group are one part more.
  std::vector<uint32_t> partOfRoot(G, UINT32_MAX);
  partOf_.assign(nf_, UINT32_MAX);
  uint32_t parts = 0, free = UINT32_MAX;
  for (uint32_t k = 0; k < nf_; ++k) {
    uint32_t& p = owner[k] == UINT32_MAX ? free : partOfRoot[Root(parent, owner[k])];
    if (p == UINT32_MAX) p = parts++;
    partOf_[k] = p;
  }
  if (parts <= 1) {
    partOf_.clear();
    return false;
  }
  partModes_.assign(parts, {});
  localOf_.assign(nf_, 0);
  for (uint32_t k = 0; k < nf_; ++k) {
    localOf_[k] = static_cast<uint32_t>(partModes_[partOf_[k]].size());
    partModes_[partOf_[k]].push_back(k);
  }
  std::vector<std::vector<std::vector<uint32_t>>> partGroups(parts);
  std::vector<std::vector<uint32_t>> partMin(parts), partMax(parts);
  for (uint32_t g = 0; g < G; ++g) {
    if (modes[g].empty()) continue;
    const uint32_t p = partOf_[modes[g][0]];
    std::vector<uint32_t> local;
    local.reserve(modes[g].size());
    for (uint32_t k : modes[g]) local.push_back(localOf_[k]);
    partGroups[p].push_back(std::move(local));
    partMin[p].push_back(min[g]);
    partMax[p].push_back(max[g]);
  }
  parts_.reserve(parts);
  for (uint32_t p = 0; p < parts; ++p) {
    parts_.push_back(RestrictionCounter());
    parts_[p].Build(static_cast<uint32_t>(partModes_[p].size()), partGroups[p], partMin[p], partMax[p],
                    budget);
    if (!parts_[p].ok_) break;
  }
  return true;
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

void RestrictionCounter::Decode(uint32_t t, const Key& key, std::vector<uint32_t>* counts) const {
  for (uint32_t g : runs_[t].groups) (*counts)[g] = 0;
  for (size_t i = 0; i < span_[t].size(); ++i) (*counts)[span_[t][i]] = key[i];
}

bool RestrictionCounter::BuildMemo(const std::vector<std::vector<uint32_t>>& modes, Budget* budget) {
  const uint32_t G = static_cast<uint32_t>(modes.size());
  // The groups of each mode, in group order.
  std::vector<std::vector<uint32_t>> groupsOf(nf_);
  for (uint32_t g = 0; g < G; ++g)
    for (uint32_t k : modes[g]) groupsOf[k].push_back(g);
  groupModes_.assign(G, 0);
  std::vector<uint32_t> firstRun(G, UINT32_MAX), lastRun(G, 0);
  for (uint32_t k = 0; k < nf_; ++k) {
    if (runs_.empty() || runs_.back().groups != groupsOf[k]) {
      if (!Spend(&budget->spanEntries, groupsOf[k].size())) return false;
      Run run;
      run.first = k;
      run.groups = groupsOf[k];
      runs_.push_back(std::move(run));
    }
    ++runs_.back().length;
    const uint32_t t = static_cast<uint32_t>(runs_.size() - 1);
    for (uint32_t g : groupsOf[k]) {
      ++groupModes_[g];
      if (firstRun[g] == UINT32_MAX) firstRun[g] = t;
      lastRun[g] = t;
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
  for (uint32_t g = 0; g < G; ++g) {
    if (groupModes_[g] == 0) continue;
    if (!Spend(&budget->spanEntries, size_t(lastRun[g] - firstRun[g]))) return false;
    for (uint32_t b = firstRun[g] + 1; b <= lastRun[g]; ++b) span_[b].push_back(g);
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
  if (!Spend(&budget->states, size_t(1))) return false;
  std::vector<uint32_t> counts(G, 0);
  Key key;
  for (uint32_t t = 0; t < T; ++t) {
    for (const auto& state : memo_[t]) {
      Decode(t, state.first, &counts);
      uint32_t lo, hi;
      if (!Totals(t, counts, &lo, &hi)) continue;
      if (!Spend(&budget->transitions, uint64_t(hi - lo + 1) * (1 + span_[t + 1].size()))) return false;
      for (uint32_t O = lo; O <= hi; ++O) {
        NextKey(t, counts, O, &key);
        if (memo_[t + 1].emplace(key, 0).second &&
            (!Spend(&budget->states, size_t(1)) || !Spend(&budget->keyEntries, key.size())))
          return false;
      }
    }
  }
  // Backward: the completions of every state.
  for (auto& state : memo_[T]) state.second = 1;
  for (uint32_t t = T; t-- > 0;) {
    for (auto& state : memo_[t]) {
      Decode(t, state.first, &counts);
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

std::vector<RestrictionCounter::Occupation> RestrictionCounter::Lowest(const std::vector<double>& energy,
                                                                       size_t most) const {
  if (!ok_ || root_ == 0 || most == 0 || energy.size() != nf_) return {};
  if (parts_.empty()) return LowestInPart(energy, most);
  // The lowest of each part, then the lowest sums of one choice per part, part by part: the k
  // lowest sums of two ascending lists lie among the pairs reached from (0, 0) by steps of one.
  struct Combined {
    double energy;
    std::vector<uint32_t> choice;  // per part so far: the index into its list
  };
  std::vector<std::vector<Occupation>> lists(parts_.size());
  std::vector<Combined> combined = {{0.0, {}}};
  for (size_t p = 0; p < parts_.size(); ++p) {
    std::vector<double> local(partModes_[p].size());
    for (size_t i = 0; i < local.size(); ++i) local[i] = energy[partModes_[p][i]];
    lists[p] = parts_[p].LowestInPart(local, most);
    if (lists[p].empty()) return {};
    using Pair = std::pair<double, std::pair<uint32_t, uint32_t>>;
    std::priority_queue<Pair, std::vector<Pair>, std::greater<Pair>> frontier;
    std::set<std::pair<uint32_t, uint32_t>> queued;
    frontier.push({combined[0].energy + lists[p][0].energy, {0, 0}});
    queued.insert({0, 0});
    std::vector<Combined> next;
    while (!frontier.empty() && next.size() < most) {
      const auto [e, at] = frontier.top();
      frontier.pop();
      Combined c{e, combined[at.first].choice};
      c.choice.push_back(at.second);
      next.push_back(std::move(c));
      const std::pair<uint32_t, uint32_t> steps[2] = {{at.first + 1, at.second}, {at.first, at.second + 1}};
      for (const auto& s : steps) {
        if (s.first >= combined.size() || s.second >= lists[p].size() || !queued.insert(s).second) continue;
        frontier.push({combined[s.first].energy + lists[p][s.second].energy, s});
      }
    }
    combined = std::move(next);
  }
  // A part whose list was cut short by the search's bound leaves out sums that could be lower than
  // some here: keep only those below any sum that takes a determinant past the end of such a list.
  double best = 0, cut = std::numeric_limits<double>::infinity();
  for (const auto& list : lists) best += list[0].energy;
  for (size_t p = 0; p < parts_.size(); ++p)
    if (lists[p].size() < std::min<uint64_t>(most, parts_[p].Count()))
      cut = std::min(cut, best - lists[p][0].energy + lists[p].back().energy);
  std::vector<Occupation> out;
  out.reserve(combined.size());
  for (const Combined& c : combined) {
    if (c.energy > cut) break;
    Occupation o;
    o.energy = c.energy;
    for (size_t p = 0; p < parts_.size(); ++p)
      for (uint32_t m : lists[p][c.choice[p]].modes) o.modes.push_back(partModes_[p][m]);
    std::sort(o.modes.begin(), o.modes.end());
    out.push_back(std::move(o));
  }
  return out;
}

std::vector<RestrictionCounter::Occupation> RestrictionCounter::LowestInPart(
    const std::vector<double>& energy, size_t most) const {
  const uint32_t T = static_cast<uint32_t>(runs_.size());
  constexpr double kNone = std::numeric_limits<double>::infinity();
  // Within a run every mode has the same groups, so a run is best filled in ascending energy: its
  // modes in that order, and the sums of the first O of them.
  std::vector<std::vector<uint32_t>> order(T);
  std::vector<std::vector<double>> sums(T);
  for (uint32_t t = 0; t < T; ++t) {
    order[t].resize(runs_[t].length);
    std::iota(order[t].begin(), order[t].end(), runs_[t].first);
    std::stable_sort(order[t].begin(), order[t].end(),
                     [&](uint32_t a, uint32_t b) { return energy[a] < energy[b]; });
    sums[t].assign(size_t(runs_[t].length) + 1, 0.0);
    for (uint32_t i = 0; i < runs_[t].length; ++i) sums[t][i + 1] = sums[t][i] + energy[order[t][i]];
  }
  // The least energy of the completions of every state, backward.
  std::vector<std::unordered_map<Key, double>> least(size_t(T) + 1);
  for (const auto& state : memo_[T]) least[T].emplace(state.first, 0.0);
  std::vector<uint32_t> counts(min_.size(), 0);
  Key key;
  auto leastAt = [&](uint32_t b, const Key& k) {
    const auto found = least[b].find(k);
    return found == least[b].end() ? kNone : found->second;
  };
  // The least energy from position j of run t (o of its modes taken so far, counts before it).
  auto fromHere = [&](uint32_t t, uint32_t j, uint32_t o) {
    uint32_t lo, hi;
    double best = kNone;
    if (!Totals(t, counts, &lo, &hi)) return best;
    const uint32_t rest = runs_[t].length - j;
    for (uint32_t O = std::max(lo, o); O <= hi && O <= o + rest; ++O) {
      NextKey(t, counts, O, &key);
      if (Completions(t + 1, key) == 0) continue;
      best = std::min(best, sums[t][j + O - o] - sums[t][j] + leastAt(t + 1, key));
    }
    return best;
  };
  for (uint32_t t = T; t-- > 0;) {
    for (const auto& state : memo_[t]) {
      if (state.second == 0) continue;
      Decode(t, state.first, &counts);
      least[t].emplace(state.first, fromHere(t, 0, 0));
    }
  }
  // Best first: a node is run t at position j of its order, o modes of it taken, with the energy
  // so far; its guide is that energy plus the least of its completions, which is exact, so the
  // complete nodes leave the queue in ascending energy. Among equal guides the deeper node goes
  // first, so that a sector of many equal energies is not searched breadth first.
  // The keys of the boundaries reached, each kept once per node that crossed a boundary.
  struct Node {
    uint32_t t, j, o;
    uint32_t key;  // into keys: the key at boundary t
    double energy;
    int64_t parent;  // index of the node it came from, -1 at the root
    int32_t taken;   // the mode taken on the way here, -1 for none
  };
  std::vector<Node> nodes;
  std::vector<Key> keys = {Key()};
  struct Entry {
    double guide;
    uint64_t depth;
    size_t node;
    bool operator>(const Entry& other) const {
      return guide != other.guide ? guide > other.guide : depth < other.depth;
    }
  };
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
  const double root = leastAt(0, Key());
  std::vector<Occupation> out;
  if (!(root < kNone)) return out;
  nodes.push_back({0, 0, 0, 0, 0.0, -1, -1});
  queue.push({root, 0, 0});
  while (!queue.empty() && out.size() < most && nodes.size() < kMostLowestNodes) {
    const Entry e = queue.top();
    queue.pop();
    const Node n = nodes[e.node];
    if (n.t == T) {
      Occupation o;
      o.energy = n.energy;
      for (int64_t at = int64_t(e.node); at >= 0; at = nodes[size_t(at)].parent)
        if (nodes[size_t(at)].taken >= 0) o.modes.push_back(static_cast<uint32_t>(nodes[size_t(at)].taken));
      std::sort(o.modes.begin(), o.modes.end());
      out.push_back(std::move(o));
      continue;
    }
    Decode(n.t, keys[n.key], &counts);
    auto push = [&](const Node& child, uint64_t depth) {
      const double guide =
          child.t == n.t ? fromHere(child.t, child.j, child.o) : leastAt(child.t, keys[child.key]);
      if (!(guide < kNone)) return false;
      nodes.push_back(child);
      queue.push({child.energy + guide, depth, nodes.size() - 1});
      return true;
    };
    const uint64_t depth = e.depth + 1;
    if (n.j == runs_[n.t].length) {
      // The run is decided: on to the next boundary with its total.
      keys.emplace_back();
      NextKey(n.t, counts, n.o, &keys.back());
      if (!push({n.t + 1, 0, 0, static_cast<uint32_t>(keys.size() - 1), n.energy, int64_t(e.node), -1},
                depth))
        keys.pop_back();
      continue;
    }
    uint32_t lo, hi;
    if (Totals(n.t, counts, &lo, &hi) && n.o >= hi) {
      // The run takes no more: the rest of it stays empty at once.
      push({n.t, runs_[n.t].length, n.o, n.key, n.energy, int64_t(e.node), -1}, depth);
      continue;
    }
    const uint32_t mode = order[n.t][n.j];
    push({n.t, n.j + 1, n.o + 1, n.key, n.energy + energy[mode], int64_t(e.node), int32_t(mode)}, depth);
    push({n.t, n.j + 1, n.o, n.key, n.energy, int64_t(e.node), -1}, depth);
  }
  return out;
}

RestrictionCounter::Path::Path(const RestrictionCounter& counter) : c_(counter), decided_(counter.nf_, 0) {
  if (!c_.parts_.empty()) {
    parts_.reserve(c_.parts_.size());
    for (const RestrictionCounter& part : c_.parts_) parts_.emplace_back(part);
    return;
  }
  counts_.assign(c_.min_.size(), 0);
  occupiedInRun_.assign(c_.runs_.size(), 0);
  total_.resize(c_.runs_.size());
  if (!c_.runs_.empty()) EnterRun();
}

void RestrictionCounter::Path::Restart() {
  next_ = 0;
  if (!parts_.empty()) {
    for (Path& part : parts_) part.Restart();
    return;
  }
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
  if (!parts_.empty()) return parts_[c_.partOf_[next_]].Allows(occupy);
  const Run& run = c_.runs_[run_];
  const std::vector<uint32_t>& total = total_[run_];
  // Totals of the run reachable from here: what is occupied so far plus any part of the rest.
  const uint32_t a = occupiedInRun_[run_] + (occupy ? 1 : 0);
  const uint32_t rest = run.first + run.length - next_ - 1;
  return total[a + rest + 1] - total[a] != 0;
}

void RestrictionCounter::Path::Decide(bool occupy) {
  decided_[next_] = occupy;
  if (!parts_.empty()) {
    parts_[c_.partOf_[next_]].Decide(occupy);
    ++next_;
    return;
  }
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
  if (!parts_.empty()) {
    parts_[c_.partOf_[next_]].Undo();
    return;
  }
  if (run_ == c_.runs_.size() || next_ < c_.runs_[run_].first) --run_;
  if (decided_[next_]) {
    for (uint32_t g : c_.runs_[run_].groups) --counts_[g];
    --occupiedInRun_[run_];
  }
}
