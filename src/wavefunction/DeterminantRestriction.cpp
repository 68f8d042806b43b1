// Tests of determinants against occupation restrictions, removal of forbidden determinants
// and the enumeration of all allowed determinants of a small system.
#include "wavefunction/DeterminantRestriction.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Failure.h"
#include "core/Verbosity.h"
#include "wavefunction/AllowedDeterminants.h"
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

int ExtendBasisCompletenessSmallSystems(const DeterminantRestrictionType& restriction, WaveFunctionType* fn) {
  const uint32_t NFermion = fn->NFermion;
  if (NFermion > 30)
    return Failure(1, "Error in ExtendBasisCompletenessSmallSystems max number of Fermions is 30\n");
  // Bytes past the fermion modes (bosons) stay empty.
  std::vector<unsigned char> det(size_t(fn->NWord) + 4, 0);
  auto tryDeterminant = [&] {
    if (!QDetNotRestricted(det.data(), NFermion, fn->NBoson, fn->NWord, restriction)) return 0;
    return fn->QComplex ? ComplexWaveFunctionAddElement(fn, det.data(), 1, 1)
                        : RealWaveFunctionAddElement(fn, det.data(), 1);
  };
  // The empty determinant first, then every other allowed one in descending order of its pattern
  // (mode 0 the highest bit).
  if (tryDeterminant()) return 1;
  // Masks of another layout allow nothing (QDetNotRestricted refuses them).
  if (restriction.count != 0 && (restriction.NWord != fn->NWord || restriction.NBoson != fn->NBoson))
    return 0;
  AllowedDeterminants walk(restriction, NFermion, det.data());
  return walk.Walk([&] {
    bool empty = true;
    for (uint32_t b = 0; b < (NFermion + 7) / 8 && empty; ++b) empty = det[b] == 0;
    return empty ? 0 : tryDeterminant();
  });
}
