// Batched element adds in three passes: the pairs are sorted into shards by key-list slot (in
// parallel over batches), each shard finds its pairs' elements and gathers its new determinants
// (in parallel over shards), and after one serial numbering of the new determinants each shard
// writes and links its own (in parallel again). A slot's chain is touched by its shard alone,
// and every shard visits its pairs in batch order, which is what makes the outcome that of the
// serial adds.
#include "wavefunction/WaveFunctionShardedAdd.h"

#include <omp.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <new>
#include <queue>
#include <utility>

#include "core/Failure.h"
#include "core/ParallelWork.h"
#include "wavefunction/BlockWaveFunction.h"

namespace {

// Shards per thread: a few, so that uneven shards still keep every thread busy.
constexpr int kShardsPerThread = 4;

// Position of a pair in the serial order: batch in the high bits, pair in the low 40.
constexpr unsigned kPairBits = 40;

// A 64-bit mix of the determinant's bytes for the shard's own table of new determinants (the
// key-list slot is no use there: all of a shard's determinants share it modulo the shard count).
inline uint64_t MixDet(const unsigned char* det, uint32_t n) {
  uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
  for (; n >= 8; n -= 8, det += 8) {
    uint64_t w;
    std::memcpy(&w, det, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdull;
    h ^= h >> 32;
  }
  uint64_t w = 0;
  for (uint32_t k = 0; k < n; ++k) w |= uint64_t(det[k]) << (8 * k);
  h = (h ^ w) * 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 29;
  h *= 0xff51afd7ed558ccdull;
  return h ^ (h >> 32);
}

// The key of a determinant in the summing tables: exact for up to 8 bytes.
inline uint64_t DetKey(const unsigned char* det, uint32_t n) {
  if (n > 8) return MixDet(det, n);
  uint64_t w = 0;
  for (uint32_t k = 0; k < n; ++k) w |= uint64_t(det[k]) << (8 * k);
  return w;
}

inline size_t FirstSlot(uint64_t key, size_t mask) {
  const uint64_t h = key * 0x9e3779b97f4a7c15ull;
  return size_t(h ^ (h >> 29)) & mask;
}

// det's slot in table: the one holding it, else the empty slot where it belongs. detOf(id) gives
// the determinant of a stored number, read only for keys that are mixes.
template <class DetOf>
WaveFunctionDetSlot* FindSlot(std::vector<WaveFunctionDetSlot>& table, const unsigned char* det,
                              uint32_t nword, uint64_t key, DetOf detOf) {
  const size_t mask = table.size() - 1;
  for (size_t t = FirstSlot(key, mask);; t = (t + 1) & mask) {
    WaveFunctionDetSlot& slot = table[t];
    if (slot.id == 0) return &slot;
    if (slot.key == key && (nword <= 8 || WaveFunctionDetEqual(detOf(slot.id), det, nword))) return &slot;
  }
}

// Makes room for one more entry beside the `used` ones, keeping the table at most half full.
void GrowTable(std::vector<WaveFunctionDetSlot>& table, size_t used) {
  if (2 * (used + 1) <= table.size()) return;
  std::vector<WaveFunctionDetSlot> old(std::max<size_t>(1024, 2 * table.size()), WaveFunctionDetSlot{0, 0});
  table.swap(old);
  const size_t mask = table.size() - 1;
  for (const WaveFunctionDetSlot& slot : old) {
    if (slot.id == 0) continue;
    size_t t = FirstSlot(slot.key, mask);
    while (table[t].id != 0) t = (t + 1) & mask;
    table[t] = slot;
  }
}

}  // namespace

void WaveFunctionAddBatch::AddSummed(const unsigned char* det, uint32_t nword, const double* x,
                                     const double* y, bool complex) {
  GrowTable(index, size());
  const uint64_t key = DetKey(det, nword);
  WaveFunctionDetSlot* slot =
      FindSlot(index, det, nword, key, [&](uint32_t id) { return dets.data() + size_t(id - 1) * nword; });
  if (slot->id != 0) {
    const size_t at = size_t(slot->id - 1) * width;
    for (unsigned j = 0; j < width; ++j) re[at + j] += x[j];
    if (complex) {
      for (unsigned j = 0; j < width; ++j) im[at + j] += y[j];
    }
    return;
  }
  const size_t at = dets.size();
  dets.resize(at + nword);
  for (uint32_t k = 0; k < nword; ++k) dets[at + k] = det[k];
  re.insert(re.end(), x, x + width);
  if (complex) im.insert(im.end(), y, y + width);
  *slot = {key, uint32_t(size())};
}

namespace {

// The new determinants of one shard, in order of first appearance, with their summed values
// (width of them each, member after member).
struct ShardNew {
  std::vector<uint64_t> position;
  std::vector<const unsigned char*> det;
  std::vector<uint32_t> slot;
  std::vector<double> re, im;
  std::vector<uint32_t> element;           // numbers given after the serial numbering
  std::vector<WaveFunctionDetSlot> table;  // the determinants gathered so far

  size_t size() const { return position.size(); }
};

// Pass 1 for one batch: every pair's key-list slot, and the pairs of each shard in order.
void SortIntoShards(const WaveFunctionType& fn, const WaveFunctionAddBatch& batch, int shards,
                    std::vector<uint32_t>* slots, std::vector<std::vector<uint32_t>>* members) {
  const size_t n = batch.size();
  slots->resize(n);
  members->assign(size_t(shards), {});
  for (size_t s = 0; s < n; ++s) {
    const uint32_t slot = hash(batch.dets.data() + s * fn.NWord, fn.NWord, fn.NBitsKey);
    (*slots)[s] = slot;
    (*members)[slot % uint32_t(shards)].push_back(uint32_t(s));
  }
}

// Pass 2 for one shard: values of present determinants added in place, new ones gathered.
template <bool kComplex>
void GatherShard(const WaveFunctionType* block, unsigned width,
                 const std::vector<WaveFunctionAddBatch>& batches,
                 const std::vector<std::vector<uint32_t>>& slots,
                 const std::vector<std::vector<std::vector<uint32_t>>>& members, int shard, ShardNew* out) {
  const WaveFunctionType& fn = block[0];
  const uint32_t nword = fn.NWord;
  for (size_t b = 0; b < batches.size(); ++b) {
    const WaveFunctionAddBatch& batch = batches[b];
    for (uint32_t s : members[b][size_t(shard)]) {
      const unsigned char* det = batch.dets.data() + size_t(s) * nword;
      const uint32_t slot = slots[b][s];
      uint32_t i = fn.KeyList[slot];
      while (i != 0 && !WaveFunctionDetEqual(WaveFunctionDet(fn, i), det, nword)) i = WaveFunctionNext(fn, i);
      const size_t at = size_t(s) * width;
      if (i != 0) {
        for (unsigned j = 0; j < width; ++j) {
          WaveFunctionRe(block[j], i) += batch.re[at + j];
          if (kComplex) WaveFunctionIm(block[j], i) += batch.im[at + j];
        }
        continue;
      }
      GrowTable(out->table, out->size());
      const uint64_t key = DetKey(det, nword);
      WaveFunctionDetSlot* entry =
          FindSlot(out->table, det, nword, key, [out](uint32_t id) { return out->det[id - 1]; });
      if (entry->id != 0) {
        const size_t to = size_t(entry->id - 1) * width;
        for (unsigned j = 0; j < width; ++j) {
          out->re[to + j] += batch.re[at + j];
          if (kComplex) out->im[to + j] += batch.im[at + j];
        }
        continue;
      }
      out->position.push_back((uint64_t(b) << kPairBits) | s);
      out->det.push_back(det);
      out->slot.push_back(slot);
      out->re.insert(out->re.end(), batch.re.begin() + at, batch.re.begin() + at + width);
      if (kComplex) out->im.insert(out->im.end(), batch.im.begin() + at, batch.im.begin() + at + width);
      *entry = {key, uint32_t(out->size())};
    }
  }
  std::vector<WaveFunctionDetSlot>().swap(out->table);
}

// Pass 3 for one shard: its new determinants written at their numbers and appended to their
// chains, in numbering order, as the serial adds would append them.
template <bool kComplex>
void WriteShard(const WaveFunctionType* block, unsigned width, const ShardNew& in) {
  const WaveFunctionType& fn = block[0];
  const uint32_t nword = fn.NWord;
  for (size_t k = 0; k < in.size(); ++k) {
    const uint32_t n = in.element[k];
    for (unsigned j = 0; j < width; ++j) {
      WaveFunctionRe(block[j], n) = in.re[k * width + j];
      if (kComplex) WaveFunctionIm(block[j], n) = in.im[k * width + j];
    }
    WaveFunctionNext(fn, n) = 0;
    std::memcpy(WaveFunctionDet(fn, n), in.det[k], nword);
    uint32_t i = fn.KeyList[in.slot[k]];
    if (i == 0) {
      fn.KeyList[in.slot[k]] = n;
      continue;
    }
    while (WaveFunctionNext(fn, i) != 0) i = WaveFunctionNext(fn, i);
    WaveFunctionNext(fn, i) = n;
  }
}

// Numbers the new determinants of all shards N+1, N+2, ... in order of first appearance.
uint64_t Number(uint32_t N, std::vector<ShardNew>* shards) {
  using Head = std::pair<uint64_t, size_t>;  // position, shard
  std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
  std::vector<size_t> next(shards->size(), 0);
  for (size_t s = 0; s < shards->size(); ++s) {
    ShardNew& shard = (*shards)[s];
    shard.element.resize(shard.size());
    if (shard.size() != 0) heads.push({shard.position[0], s});
  }
  uint64_t n = N;
  while (!heads.empty()) {
    const size_t s = heads.top().second;
    heads.pop();
    ShardNew& shard = (*shards)[s];
    shard.element[next[s]] = uint32_t(++n);
    if (++next[s] < shard.size()) heads.push({shard.position[next[s]], s});
  }
  return n;
}

// width 0: fn is a single function; else a block of width members.
template <bool kComplex>
int AddBatches(WaveFunctionType* fn, unsigned blockWidth, const std::vector<WaveFunctionAddBatch>& batches,
               int64_t pairs) {
  const unsigned width = blockWidth == 0 ? 1 : blockWidth;
  const bool parallel = ParallelWorth(pairs) && omp_get_max_threads() > 1;
  const int shards = parallel ? kShardsPerThread * omp_get_max_threads() : 1;
  const int64_t nbatch = int64_t(batches.size());
  std::vector<std::vector<uint32_t>> slots;
  std::vector<std::vector<std::vector<uint32_t>>> members;
  std::vector<ShardNew> found;
  try {
    slots.resize(batches.size());
    members.resize(batches.size());
    found.resize(size_t(shards));
  } catch (const std::bad_alloc&) {
    return Failure(1, "Error in WaveFunctionAddBatches: out of memory\n");
  }
  std::atomic<bool> failed{false};
#pragma omp parallel if (parallel)
  {
#pragma omp for schedule(dynamic, 1)
    for (int64_t b = 0; b < nbatch; ++b) {
      try {
        SortIntoShards(*fn, batches[size_t(b)], shards, &slots[size_t(b)], &members[size_t(b)]);
      } catch (const std::bad_alloc&) {
        failed.store(true);
      }
    }
#pragma omp for schedule(dynamic, 1)
    for (int s = 0; s < shards; ++s) {
      if (failed.load()) continue;
      try {
        GatherShard<kComplex>(fn, width, batches, slots, members, s, &found[size_t(s)]);
      } catch (const std::bad_alloc&) {
        failed.store(true);
      }
    }
  }
  if (failed) return Failure(1, "Error in WaveFunctionAddBatches: out of memory\n");
  std::vector<std::vector<uint32_t>>().swap(slots);
  std::vector<std::vector<std::vector<uint32_t>>>().swap(members);

  uint64_t total = fn->N;
  for (const ShardNew& shard : found) total += shard.size();
  if (total == fn->N) return 0;
  if (total > 0xffffffffull)
    return Failure(1, "Wave function %s is full: element indices would pass 32 bits\n", fn->Name);
  try {
    Number(fn->N, &found);
  } catch (const std::bad_alloc&) {
    return Failure(1, "Error in WaveFunctionAddBatches: out of memory\n");
  }
  if ((blockWidth == 0 ? WaveFunctionReserve(fn, total) : BlockWaveFunctionReserve(fn, blockWidth, total)) !=
      0)
    return 1;
#pragma omp parallel for schedule(dynamic, 1) if (parallel)
  for (int s = 0; s < shards; ++s) WriteShard<kComplex>(fn, width, found[size_t(s)]);
  for (unsigned j = 0; j < width; ++j) fn[j].N = uint32_t(total);
  return 0;
}

int CheckedAddBatches(WaveFunctionType* fn, unsigned blockWidth,
                      const std::vector<WaveFunctionAddBatch>& batches) {
  int64_t pairs = 0;
  for (const WaveFunctionAddBatch& batch : batches) {
    if (batch.width != (blockWidth == 0 ? 1 : blockWidth))
      return Failure(1, "Error in WaveFunctionAddBatches: a batch's width is not the block's\n");
    if (batch.size() >= (uint64_t(1) << kPairBits))
      return Failure(1, "Error in WaveFunctionAddBatches: a batch holds too many pairs\n");
    pairs += int64_t(batch.size());
  }
  if (batches.size() >= (size_t(1) << (64 - kPairBits)))
    return Failure(1, "Error in WaveFunctionAddBatches: too many batches\n");
  return fn->QComplex ? AddBatches<true>(fn, blockWidth, batches, pairs)
                      : AddBatches<false>(fn, blockWidth, batches, pairs);
}

}  // namespace

int WaveFunctionAddBatches(WaveFunctionType* fn, const std::vector<WaveFunctionAddBatch>& batches) {
  return CheckedAddBatches(fn, 0, batches);
}

int BlockWaveFunctionAddBatches(WaveFunctionType* block, unsigned n,
                                const std::vector<WaveFunctionAddBatch>& batches) {
  if (n == 0) return 0;
  return CheckedAddBatches(block, n, batches);
}
