// How many determinants occupation restrictions allow, counted without visiting bit patterns,
// the enumeration of those determinants, the answer to "can this mode still be occupied, or
// still be left empty?" for a determinant decided mode by mode, and the allowed determinants of
// lowest one-body energy.
//
// Groups that share no mode, directly or through other groups, restrict independent parts of the
// determinant: each such part (and the modes that no group holds) is counted alone and the counts
// multiply, so that a list of many small groups (one per pair of modes, or masks that interleave)
// costs what its parts cost. Within a part the modes are walked in order, carrying each group's
// count so far. Consecutive modes that the same groups hold form a run; for each run boundary a
// memo maps the counts of the groups that span it to the number of allowed completions.
// Overlapping groups are counted exactly: a partial determinant whose every group is still
// satisfiable on its own but that no completion satisfies together has no completions, so neither
// the enumeration nor a draw ever meets a dead end. Bosons are left empty (a group's boson modes
// contribute 0).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "wavefunction/DeterminantRestriction.h"

// A count that reached this value means "at least this many".
inline constexpr uint64_t kRestrictionCountSaturated = UINT64_MAX;

class RestrictionCounter {
 public:
  // The groups of r over NFermion fermion modes (r.count 0: every determinant is allowed).
  // Refused (ok() false) when r describes other modes, NFermion passes the operator mode limit,
  // or the memo would pass its bound of states or of work; nothing is then counted.
  RestrictionCounter(const DeterminantRestrictionType& r, uint32_t NFermion, uint32_t NBoson);

  bool ok() const { return ok_; }
  // The number of allowed determinants, kRestrictionCountSaturated when that many or more; 0 when
  // refused.
  uint64_t Count() const { return ok_ ? root_ : 0; }

  // A determinant decided mode by mode from mode 0 up. CanEmpty/CanOccupy tell whether some allowed
  // determinant completes the decisions so far with the next mode empty/occupied; Decide takes the
  // decision (one the two allow) and Undo takes back the last one. Needs ok() and Count() > 0.
  class Path {
   public:
    explicit Path(const RestrictionCounter& counter);
    uint32_t next() const { return next_; }  // the mode to decide, NFermion when complete
    bool CanEmpty() const { return Allows(false); }
    bool CanOccupy() const { return Allows(true); }
    void Decide(bool occupy);
    void Undo();
    // Back to mode 0 with nothing decided.
    void Restart();

   private:
    bool Allows(bool occupy) const;
    void EnterRun();

    const RestrictionCounter& c_;
    uint32_t next_ = 0;
    std::vector<Path> parts_;                   // one per independent part, when there are several
    uint32_t run_ = 0;                          // run holding mode next_
    std::vector<uint32_t> counts_;              // occupied modes of each group so far
    std::vector<uint32_t> occupiedInRun_;       // per run: its modes occupied so far
    std::vector<std::vector<uint32_t>> total_;  // per run: prefix counts of the totals that complete
    std::vector<unsigned char> decided_;        // per mode: occupied
  };

  // visit() for every allowed determinant, det (NWord bytes, zeroed by the caller) holding it, in
  // descending order of the pattern with mode 0 as its highest bit. Stops at the first visit that
  // returns nonzero and returns that value; 0 after the last. Needs ok().
  template <class Visit>
  int Enumerate(unsigned char* det, Visit&& visit) const {
    if (root_ == 0) return 0;
    Path path(*this);
    // Depth first, occupied before empty; open[k]: mode k is occupied and may still be left empty.
    std::vector<unsigned char> open(size_t(nf_) + 1, 0);
    for (;;) {
      const uint32_t k = path.next();
      if (k < nf_) {
        const bool occupy = path.CanOccupy();
        open[k] = occupy && path.CanEmpty();
        if (occupy) det[k >> 3] |= static_cast<unsigned char>(0x80u >> (k & 7));
        path.Decide(occupy);
        continue;
      }
      if (const int stop = visit()) return stop;
      // Back up to the last mode whose other choice is still open and take it.
      for (;;) {
        if (path.next() == 0) return 0;
        path.Undo();
        const uint32_t j = path.next();
        det[j >> 3] &= static_cast<unsigned char>(~(0x80u >> (j & 7)));
        if (open[j]) {
          open[j] = 0;
          path.Decide(false);
          break;
        }
      }
    }
  }

  // An allowed determinant: its occupied fermion modes, ascending, and the sum of the energies of
  // those modes.
  struct Occupation {
    double energy = 0;
    std::vector<uint32_t> modes;
  };
  // The allowed determinants of lowest one-body energy (the sum of energy[k] over the occupied
  // modes k; energy holds NFermion finite values), at most `most` of them, in ascending order of
  // that energy (ties in no particular order): no allowed determinant left out has a lower one.
  // Found best first with the exact least energy of the completions as the guide, so the work
  // follows `most` times the number of modes, not the size of the sector; bounded by a fixed
  // number of search nodes, so fewer may come back from a sector of many modes. Needs ok().
  std::vector<Occupation> Lowest(const std::vector<double>& energy, size_t most) const;

 private:
  struct Run {
    uint32_t first = 0, length = 0;
    std::vector<uint32_t> groups;  // the groups holding its modes
  };
  using Key = std::u16string;  // counts of the groups spanning a boundary (counts < 2^16)
  using Memo = std::unordered_map<Key, uint64_t>;
  struct Budget;

  RestrictionCounter() = default;
  // Counts the groups whose modes (ascending, below nf) are given, over nf modes. Sets ok_.
  void Build(uint32_t nf, const std::vector<std::vector<uint32_t>>& modes, const std::vector<uint32_t>& min,
             const std::vector<uint32_t>& max, Budget* budget);
  bool BuildMemo(const std::vector<std::vector<uint32_t>>& modes, Budget* budget);
  // Splits into independent parts when there are several; false when there is only one.
  bool BuildParts(const std::vector<std::vector<uint32_t>>& modes, const std::vector<uint32_t>& min,
                  const std::vector<uint32_t>& max, Budget* budget);

  // Totals of a run that the group bounds admit, given the counts before it: [*lo, *hi].
  bool Totals(uint32_t t, const std::vector<uint32_t>& counts, uint32_t* lo, uint32_t* hi) const;
  // The key at boundary t + 1 after total O in run t, from the counts before run t.
  void NextKey(uint32_t t, const std::vector<uint32_t>& counts, uint32_t O, Key* key) const;
  // Completions from boundary b with key (0 when unknown there).
  uint64_t Completions(uint32_t b, const Key& key) const;
  // The counts of the groups of run t from the key of boundary t.
  void Decode(uint32_t t, const Key& key, std::vector<uint32_t>* counts) const;
  // Lowest for a counter of one part; energies by local mode.
  std::vector<Occupation> LowestInPart(const std::vector<double>& energy, size_t most) const;

  uint32_t nf_ = 0;
  bool ok_ = false;
  uint64_t root_ = 0;
  // Independent parts (empty when the counter is one part): the counter of each, and for each
  // mode its part and its number there.
  std::vector<RestrictionCounter> parts_;
  std::vector<uint32_t> partOf_, localOf_;
  std::vector<std::vector<uint32_t>> partModes_;  // per part: its modes, ascending
  std::vector<Run> runs_;
  std::vector<uint32_t> min_, max_;          // bounds of each group
  std::vector<uint32_t> groupModes_;         // fermion modes of each group
  std::vector<std::vector<uint32_t>> left_;  // left_[t][i]: modes of group runs_[t].groups[i] after run t
  std::vector<std::vector<uint32_t>> span_;  // span_[b]: groups spanning boundary b (modes on both sides)
  std::vector<std::vector<unsigned char>> spanInRun_;  // spanInRun_[b][i]: span_[b][i] holds run b - 1
  std::vector<Memo> memo_;                             // per boundary
  std::vector<std::vector<uint64_t>> binomial_;        // per run: C(length, O), saturated
};
