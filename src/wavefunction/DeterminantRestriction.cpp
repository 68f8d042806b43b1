// Tests of determinants against occupation restrictions, removal of forbidden determinants
// and the enumeration of all allowed determinants of a small system.
#include "wavefunction/DeterminantRestriction.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Failure.h"
#include "core/Verbosity.h"
#include "wavefunction/Determinant.h"
#include "wavefunction/WaveFunction.h"

int InitDeterminantRestriction(DeterminantRestrictionType* r, uint32_t count, uint32_t NFermion,
                               uint32_t NBoson) {
  *r = DeterminantRestrictionType{0,       NFermion, NBoson, DeterminantNWord(NFermion, NBoson),
                                  nullptr, nullptr,  nullptr};
  if (count == 0) return 0;
  r->minocc = static_cast<uint32_t*>(std::calloc(count, sizeof(uint32_t)));
  r->maxocc = static_cast<uint32_t*>(std::calloc(count, sizeof(uint32_t)));
  r->masks = static_cast<unsigned char**>(std::calloc(count, sizeof(unsigned char*)));
  r->count = count;
  bool ok = r->minocc && r->maxocc && r->masks;
  for (uint32_t i = 0; ok && i < count; ++i) {
    r->masks[i] = static_cast<unsigned char*>(std::calloc(size_t(r->NWord) + 1, 1));
    ok = r->masks[i] != nullptr;
  }
  if (ok) return 0;
  FreeDeterminantRestriction(r);
  return 1;
}

void FreeDeterminantRestriction(DeterminantRestrictionType* r) {
  if (r->masks) {
    for (uint32_t i = 0; i < r->count; ++i) std::free(r->masks[i]);
  }
  std::free(r->masks);
  std::free(r->minocc);
  std::free(r->maxocc);
  r->masks = nullptr;
  r->minocc = r->maxocc = nullptr;
  r->count = 0;
}

namespace {

// Occupation that mask counts in det: set bits over the fermion bytes, masked occupation
// numbers over the boson bytes.
uint32_t Occupation(const unsigned char* mask, const unsigned char* det, uint32_t F, uint32_t NWord) {
  uint32_t n = 0;
  uint32_t j = 0;
  for (; j + 8 <= F; j += 8) {
    uint64_t m, d;
    std::memcpy(&m, mask + j, 8);
    std::memcpy(&d, det + j, 8);
    n += static_cast<uint32_t>(__builtin_popcountll(m & d));
  }
  for (; j < F; ++j) n += static_cast<uint32_t>(__builtin_popcount(mask[j] & det[j]));
  for (; j < NWord; ++j) n += mask[j] & det[j];
  return n;
}

// Whether restriction i's mask holds fermion mode k; masks too short for k hold nothing.
bool MaskHolds(const DeterminantRestrictionType& r, uint32_t i, uint32_t k) {
  return (k >> 3) < r.NWord - r.NBoson && DetFermionOccupied(r.masks[i], k);
}

}  // namespace

int QDetNotRestricted(const unsigned char* det, uint32_t /*NFermion*/, uint32_t NBoson, uint32_t NWord,
                      const DeterminantRestrictionType& restriction) {
  if (restriction.count == 0) return 1;
  // A mask of another layout would be read past its end.
  if (restriction.NWord != NWord || restriction.NBoson != NBoson) return 0;
  const uint32_t F = NWord - NBoson;
  for (uint32_t i = 0; i < restriction.count; ++i) {
    const uint32_t n = Occupation(restriction.masks[i], det, F, NWord);
    if (n < restriction.minocc[i] || n > restriction.maxocc[i]) return 0;
  }
  return 1;
}

int QMustOccupy(uint32_t k, uint32_t NFermion, const unsigned char* det,
                const DeterminantRestrictionType& restriction) {
  for (uint32_t i = 0; i < restriction.count; ++i) {
    if (!MaskHolds(restriction, i, k)) continue;
    uint32_t below = 0, above = 0;
    for (uint32_t m = 0; m < k; ++m)
      below += DetFermionOccupied(det, m) && DetFermionOccupied(restriction.masks[i], m);
    for (uint32_t m = k + 1; m < NFermion; ++m) above += MaskHolds(restriction, i, m);
    if (below + above < restriction.minocc[i]) return 1;
  }
  return 0;
}

int QCanNotOccupy(uint32_t k, uint32_t /*NFermion*/, const unsigned char* det,
                  const DeterminantRestrictionType& restriction) {
  for (uint32_t i = 0; i < restriction.count; ++i) {
    if (!MaskHolds(restriction, i, k)) continue;
    uint32_t below = 0;
    for (uint32_t m = 0; m < k; ++m)
      below += DetFermionOccupied(det, m) && DetFermionOccupied(restriction.masks[i], m);
    if (below >= restriction.maxocc[i]) return 1;
  }
  return 0;
}

namespace {

template <typename T>
void ShrinkArray(T**& blocks, uint32_t from, uint32_t to) {
  if (!blocks) return;
  for (uint32_t b = from; b < to; ++b) std::free(blocks[b]);
  // A failed shrink keeps the longer array; only its first entries are used.
  if (void* shrunk = std::realloc(blocks, sizeof(T*) * from)) blocks = static_cast<T**>(shrunk);
}

void Restrict(WaveFunctionType* fn, const DeterminantRestrictionType& restriction, bool complex) {
  fn->ValueRe[0][0] = 0;
  if (complex) fn->ValueIm[0][0] = 0;
  const uint32_t oldN = fn->N;
  fn->N = 0;
  std::memset(fn->KeyList, 0, sizeof(uint32_t) * WaveFunctionKeyListSize(*fn));
  std::vector<unsigned char> det(size_t(fn->NWord) + 1);
  for (uint32_t i = 1; i <= oldN; ++i) {
    WaveFunctionNext(*fn, i) = 0;
    std::memcpy(det.data(), WaveFunctionDet(*fn, i), fn->NWord);
    if (!QDetNotRestricted(det.data(), fn->NFermion, fn->NBoson, fn->NWord, restriction)) continue;
    // A survivor moves to the next free index, never above its own, so the add never grows.
    const double re = WaveFunctionRe(*fn, i);
    const int failed = complex ? ComplexWaveFunctionAddElement(fn, det.data(), re, WaveFunctionIm(*fn, i))
                               : RealWaveFunctionAddElement(fn, det.data(), re);
    if (failed) AllocFailed();
  }
  const uint32_t oldNBlok = fn->NBlok;
  fn->NBlok = (fn->N >> kWaveFunctionBlockBits) + 1;
  ShrinkArray(fn->ValueRe, fn->NBlok, oldNBlok);
  if (complex) ShrinkArray(fn->ValueIm, fn->NBlok, oldNBlok);
  ShrinkArray(fn->Next, fn->NBlok, oldNBlok);
  ShrinkArray(fn->Determinant, fn->NBlok, oldNBlok);
}

}  // namespace

void RealWaveFunctionRestrict(WaveFunctionType* fn, const DeterminantRestrictionType& restriction) {
  Restrict(fn, restriction, false);
}

void ComplexWaveFunctionRestrict(WaveFunctionType* fn, const DeterminantRestrictionType& restriction) {
  Restrict(fn, restriction, true);
}

void WaveFunctionRestrict(WaveFunctionType* fn, const DeterminantRestrictionType& restriction) {
  fn->QComplex ? ComplexWaveFunctionRestrict(fn, restriction) : RealWaveFunctionRestrict(fn, restriction);
}

namespace {

// The allowed fermion patterns of up to 30 modes in descending order of the pattern (mode k is
// bit 31 - k), by a depth-first walk over the modes that tries "occupied" before "empty" and
// leaves a branch as soon as a restriction group is over its maximum or can no longer reach its
// minimum. The cost follows the number of allowed determinants, not 2^NFermion.
class AllowedPatterns {
 public:
  AllowedPatterns(const DeterminantRestrictionType& r, uint32_t NFermion) : r_(r), n_(NFermion) {
    const uint32_t groups = r.count;
    inGroup_.assign(size_t(n_) * groups, 0);
    left_.assign(size_t(n_ + 1) * groups, 0);
    for (uint32_t k = n_; k-- > 0;) {
      for (uint32_t g = 0; g < groups; ++g) {
        const bool holds = (r.masks[g][k / 8] >> (7 - k % 8)) & 1;
        inGroup_[size_t(k) * groups + g] = holds;
        left_[size_t(k) * groups + g] = left_[size_t(k + 1) * groups + g] + (holds ? 1 : 0);
      }
    }
    occupied_.assign(groups, 0);
  }

  // visit(pattern) for every pattern that the group bounds allow, descending; stops at the
  // first visit that returns nonzero and returns that value.
  template <class Visit>
  int Walk(Visit&& visit) {
    return Mode(0, 0, visit);
  }

 private:
  bool Feasible(uint32_t next) const {
    const uint32_t groups = r_.count;
    for (uint32_t g = 0; g < groups; ++g) {
      if (occupied_[g] > r_.maxocc[g]) return false;
      if (occupied_[g] + left_[size_t(next) * groups + g] < r_.minocc[g]) return false;
    }
    return true;
  }

  template <class Visit>
  int Mode(uint32_t k, uint32_t pattern, Visit& visit) {
    if (k == n_) return visit(pattern);
    const uint32_t groups = r_.count;
    const unsigned char* holds = inGroup_.data() + size_t(k) * groups;
    for (uint32_t g = 0; g < groups; ++g) occupied_[g] += holds[g];
    if (Feasible(k + 1)) {
      if (const int stop = Mode(k + 1, pattern | (1u << (31 - k)), visit)) return stop;
    }
    for (uint32_t g = 0; g < groups; ++g) occupied_[g] -= holds[g];
    if (Feasible(k + 1)) return Mode(k + 1, pattern, visit);
    return 0;
  }

  const DeterminantRestrictionType& r_;
  const uint32_t n_;
  std::vector<unsigned char> inGroup_;  // mode k in group g
  std::vector<uint32_t> left_;          // modes of group g at positions k and above
  std::vector<uint32_t> occupied_;      // occupied modes of each group so far
};

}  // namespace

int ExtendBasisCompletenessSmallSystems(const DeterminantRestrictionType& restriction, WaveFunctionType* fn) {
  const uint32_t NFermion = fn->NFermion;
  if (NFermion > 30)
    return Failure(1, "Error in ExtendBasisCompletenessSmallSystems max number of Fermions is 30\n");
  // Mode k is bit 31 - k of the pattern, stored most significant byte first: the determinant
  // layout for up to 30 modes. Bytes past the fourth (bosons) stay empty.
  std::vector<unsigned char> det(size_t(fn->NWord) + 4, 0);
  auto tryPattern = [&](uint32_t pattern) {
    for (int b = 0; b < 4; ++b) det[b] = static_cast<unsigned char>(pattern >> (24 - 8 * b));
    if (!QDetNotRestricted(det.data(), NFermion, fn->NBoson, fn->NWord, restriction)) return 0;
    return fn->QComplex ? ComplexWaveFunctionAddElement(fn, det.data(), 1, 1)
                        : RealWaveFunctionAddElement(fn, det.data(), 1);
  };
  // The empty determinant first, then every other allowed one in descending order of its pattern.
  if (tryPattern(0)) return 1;
  // Masks of another layout allow nothing (QDetNotRestricted refuses them).
  if (restriction.count != 0 && (restriction.NWord != fn->NWord || restriction.NBoson != fn->NBoson))
    return 0;
  AllowedPatterns patterns(restriction, NFermion);
  return patterns.Walk([&](uint32_t pattern) { return pattern == 0 ? 0 : tryPattern(pattern); });
}
