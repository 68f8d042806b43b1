// Start states, copies, mode insertion and removal, splitting and the dense-vector transfer.
#include "wavefunction/WaveFunctionConstruction.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/Failure.h"
#include "core/Random.h"
#include "core/Verbosity.h"
#include "wavefunction/Determinant.h"
#include "wavefunction/Ladder.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionKernels.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

void Line(const char* text) {
  std::printf("%s\n", text);
  std::fflush(stdout);
}

// Adds element i of src, counted from 1, to fn under the determinant det. The kind is taken from
// src, so fn must have been initialised with the same kind. Nonzero means the add failed.
int AddValue(WaveFunctionType* fn, const unsigned char* det, const WaveFunctionType& src, uint32_t i) {
  return src.QComplex ? ComplexWaveFunctionAddElement(fn, det, WaveFunctionRe(src, i), WaveFunctionIm(src, i))
                      : RealWaveFunctionAddElement(fn, det, WaveFunctionRe(src, i));
}

// dest (initialised here with src's kind, NBitsKey and name on NFermion, NBoson) receives
// every element of src in order, its determinant rewritten by remap(old, new) on a zeroed
// buffer. On failure dest owns nothing.
template <typename Remap>
int Remapped(const WaveFunctionType& src, WaveFunctionType* dest, uint32_t NFermion, uint32_t NBoson,
             const char* initMessage, const char* addMessage, Remap remap) {
  if (WaveFunctionInitSized(dest, src.QComplex, NFermion, NBoson, src.NBitsKey))
    return Failure(1, "%s\n", initMessage);
  WavefunctionSetName(dest, src.Name);
  // The extra byte keeps the buffer non-empty even if NWord is 0.
  std::vector<unsigned char> det(dest->NWord + 1);
  for (uint32_t i = 1; i <= src.N; ++i) {
    // The remaps set bits by OR or copy only part of the bytes, so bits left by the previous
    // element would otherwise leak into this one.
    std::fill(det.begin(), det.end(), 0);
    remap(WaveFunctionDet(src, i), det.data());
    if (AddValue(dest, det.data(), src, i)) {
      WaveFunctionFree(dest);
      return Failure(1, "%s\n", addMessage);
    }
  }
  return 0;
}

}  // namespace

int CreateWaveFunctionFromString(WaveFunctionType* fn, const uint16_t* modes, unsigned count,
                                 uint32_t NFermion, uint32_t NBoson, uint32_t NBitsKey) {
  if (WaveFunctionInitSized(fn, 0, NFermion, NBoson, NBitsKey))
    return Failure(1, "WaveFunctionInit failed in CreateWaveFunctionFromString\n");
  std::vector<unsigned char> det(fn->NWord + 1, 0);
  for (unsigned i = 0; i < count; ++i) {
    // The sum is taken in 64 bits so that it cannot wrap, and the test comes before the mode
    // number is used to change det.
    if (uint64_t(modes[i]) >= uint64_t(NFermion) + NBoson) {
      return Failure(1, "Error in CreateWaveFunctionFromString mode %u is not one of the %u modes\n",
                     modes[i], NFermion + NBoson);
    }
    // A factor of 0.0 means the creation was refused; any other factor is dropped, sign included.
    if (OperatorCr(det.data(), modes[i], NFermion) == 0.0)
      return Failure(1, "Error in CreateWaveFunctionFromString Fermionic part\n");
  }
  if (RealWaveFunctionAddElement(fn, det.data(), 1.0))
    return Failure(1, "RealWaveFunctionAddElement failed in CreateWaveFunctionFromString\n");
  return 0;
}

int CreateRealRandomWaveFunction(WaveFunctionType* fn, unsigned places, unsigned electrons) {
  // This test also keeps the unsigned difference places - electrons, used below, from wrapping.
  if (electrons > places) {
    Line("Error in CreateRealRandomWaveFunction");
    return Failure(1, "You tried to make a funciton with %i electrons in %i places\n", int(electrons),
                   int(places));
  }
  if (WaveFunctionInitSized(fn, 0, places, 0, 16))
    return Failure(1, "WaveFunctionInit failed in CreateRealRandomWaveFunction\n");
  WavefunctionSetName(fn, "WaveFunction");
  std::vector<unsigned char> det(fn->NWord + 1);
  for (int round = 0; round < 50; ++round) {
    std::fill(det.begin(), det.end(), 0);
    // skip counts the empty places passed so far. It never shrinks, so skip + e rises strictly and
    // no electron meets an occupied mode; its cap of places - electrons keeps the last one at
    // places - 1 or below. With 6 places and 3 electrons, skips of 1, 1, 3 occupy modes 1, 2 and
    // 5.
    unsigned skip = 0;
    for (unsigned e = 0; e < electrons; ++e) {
      // An even number ends the draws, so at most six empty places are added before each electron.
      for (int draw = 0; draw < 6; ++draw) {
        if (SharedRand() % 2 == 0) break;
        if (skip < places - electrons) ++skip;
      }
      OperatorCr(det.data(), uint16_t(skip + e), places);
    }
    // A determinant drawn again falls on the element it already has, so N can stay below 50. The
    // 1.0 only holds the place until the coefficients are randomised below.
    if (RealWaveFunctionAddElement(fn, det.data(), 1.0))
      return Failure(1, "RealWaveFunctionAddElement failed in CreateRealRandomWaveFunction\n");
  }
  RealWaveFunctionRandomize(fn);
  return 0;
}

int WaveFunctionCopy(const WaveFunctionType& src, WaveFunctionType* dest) {
  if (WaveFunctionInitSized(dest, src.QComplex, src.NFermion, src.NBoson, src.NBitsKey))
    return Failure(1, "WaveFunctionInit failed in WaveFunctionCopy\n");
  WavefunctionSetName(dest, src.Name);
  // dest is still empty here, so the union of the two bases is src's basis and the sum is src
  // itself.
  if (WaveFunctionAddUnionBasis(dest, src)) {
    WaveFunctionFree(dest);
    return Failure(1, "WaveFunctionAddUnionBasis failed in WaveFunctionCopy\n");
  }
  return 0;
}

// Subtracts b from a copy of a, so the order of the elements does not matter and a determinant
// found in only one function counts with its full weight. The tolerance applies to the squared
// norm: an extra element of 0.1 gives 0.01, which passes 0.02 but not 0.001. A failed copy or
// subtraction also returns 0.
int QWaveFunctionEqual(const WaveFunctionType& a, const WaveFunctionType& b, double tolerance) {
  if (a.NFermion != b.NFermion || a.NBoson != b.NBoson) return 0;
  WaveFunctionType diff{};
  if (WaveFunctionCopy(a, &diff)) return 0;
  int equal = 0;
  if (WaveFunctionAddMultipliedUnionBasis(&diff, b, -1.0) == 0) {
    double norm;
    equal = WaveFunctionCalculateNormSqr(diff, &norm) <= tolerance ? 1 : 0;
  }
  WaveFunctionFree(&diff);
  return equal;
}

int WaveFunctionAddFermion(const WaveFunctionType& src, WaveFunctionType* dest, uint32_t k, int occupied) {
  // k equal to NFermion is allowed and appends the mode after the last fermion. The total must be
  // below 65536 beforehand, so that it is at most 65536 with the new mode.
  if (k > src.NFermion || src.NFermion + uint64_t(src.NBoson) >= 65536) {
    return FailureIn(1, "WaveFunctionAddFermion", "mode %u cannot be inserted among %u fermion modes", k,
                     src.NFermion);
  }
  // The fermion part can grow by a byte, for instance from 8 to 9 modes, and the boson bytes
  // behind it then start one byte later. Hence the separate offsets for reading and writing.
  const uint32_t oldF = DeterminantFermionBytes(src.NFermion);
  const uint32_t newF = DeterminantFermionBytes(src.NFermion + 1);
  return Remapped(src, dest, src.NFermion + 1, src.NBoson,
                  "WaveFunctionInit failed in WaveFunctionAddFermion",
                  "RealWaveFunctionAddElement failed in WaveFunctionAddFermion",
                  [&](const unsigned char* from, unsigned char* to) {
                    for (uint32_t j = 0; j < src.NFermion; ++j) {
                      // Mode m is the bit 0x80 >> (m & 7) of byte m >> 3. With k = 2, modes 0, 1,
                      // 2 (0xE0) become 0, 1, 3 (0xD0), and an occupied new mode makes that 0xF0.
                      const uint32_t m = j < k ? j : j + 1;
                      if (DetFermionOccupied(from, j))
                        to[m >> 3] |= static_cast<unsigned char>(0x80u >> (m & 7));
                    }
                    if (occupied) to[k >> 3] |= static_cast<unsigned char>(0x80u >> (k & 7));
                    std::memcpy(to + newF, from + oldF, src.NBoson);
                  });
}

int WaveFunctionRemoveFermion(const WaveFunctionType& src, WaveFunctionType* dest, uint32_t k) {
  // Besides an unknown mode this refuses a src without fermion modes, for which NFermion - 1 would
  // wrap.
  if (k >= src.NFermion) {
    return FailureIn(1, "WaveFunctionRemoveFermion", "mode %u is not one of the %u fermion modes", k,
                     src.NFermion);
  }
  const uint32_t oldF = DeterminantFermionBytes(src.NFermion);
  const uint32_t newF = DeterminantFermionBytes(src.NFermion - 1);
  return Remapped(src, dest, src.NFermion - 1, src.NBoson,
                  "WaveFunctionInit failed in WaveFunctionAddFermion",
                  "RealWaveFunctionAddElement failed in WaveFunctionAddFermion",
                  [&](const unsigned char* from, unsigned char* to) {
                    for (uint32_t j = 0; j < src.NFermion; ++j) {
                      // Leaving out mode k can make two determinants equal: with k = 1, both 0xE0
                      // (modes 0, 1, 2) and 0xA0 (modes 0, 2) become 0xC0, and their coefficients
                      // end up in one element.
                      if (j == k || !DetFermionOccupied(from, j)) continue;
                      const uint32_t m = j < k ? j : j - 1;
                      to[m >> 3] |= static_cast<unsigned char>(0x80u >> (m & 7));
                    }
                    std::memcpy(to + newF, from + oldF, src.NBoson);
                  });
}

int WaveFunctionChangeNFandNB(WaveFunctionType* fn, uint32_t NFnew, uint32_t NBnew) {
  if (fn->NFermion == NFnew && fn->NBoson == NBnew) return 0;
  if (uint64_t(NFnew) + NBnew > 65536) {
    return Failure(1, "Error in WaveFunctionChangeNFandNB NFnew (%i) + NBnew (%i) larger than 65536 (%i)\n",
                   int(NFnew), int(NBnew), int(NFnew + NBnew));
  }
  // A shallow copy that shares its storage with *fn, so nothing may be freed until Remapped has
  // read every element.
  const WaveFunctionType old = *fn;
  const uint32_t oldF = DeterminantFermionBytes(old.NFermion);
  const uint32_t newF = DeterminantFermionBytes(NFnew);
  const uint32_t copyF = std::min(oldF, newF);
  const uint32_t keptModes = std::min(old.NFermion, NFnew);
  const uint32_t copyB = std::min(old.NBoson, NBnew);
  // Modes of the last copied byte from keptModes on are cleared; a full byte keeps all.
  const unsigned spare = copyF == 0 ? 0 : 8 * copyF - keptModes;
  // Going from 12 to 10 fermion modes copies 2 bytes with 6 spare bits; the mask 0xC0 keeps modes
  // 8 and 9 and clears 10 and 11, which would otherwise survive beyond NFermion.
  const unsigned char keepMask = static_cast<unsigned char>(0xFFu << spare);
  WaveFunctionType fresh{};
  const int failed =
      Remapped(old, &fresh, NFnew, NBnew, "Error WaveFunctionInit failed in WaveFunctionChangeNFandNB",
               old.QComplex ? "Error ComplexWaveFunctionAddElement failed in WaveFunctionChangeNFandNB"
                            : "Error RealWaveFunctionAddElement failed in WaveFunctionChangeNFandNB",
               [&](const unsigned char* from, unsigned char* to) {
                 std::memcpy(to, from, copyF);
                 if (copyF > 0) to[copyF - 1] &= keepMask;
                 // Boson bytes follow the new fermion part. Added boson modes keep the 0 of the
                 // cleared buffer.
                 std::memcpy(to + newF, from + oldF, copyB);
               });
  // The new function was built apart in fresh, so *fn has not been touched if this returns.
  if (failed) return 1;
  // old is const, so its storage is released through a second shallow copy; fresh then hands its
  // own storage to *fn.
  WaveFunctionType stale = old;
  WaveFunctionFree(&stale);
  *fn = fresh;
  return 0;
}

int WaveFunctionArraySeperateBasis(WaveFunctionType* fns, unsigned count) {
  for (unsigned i = 1; i < count; ++i) {
    // A member with a basis of its own already is left as it is: freeing only its values
    // would lose that basis.
    if (!QWaveFunctionSameBasis(fns[i], fns[0])) continue;
    // The copy is made before the member's values are freed, since it reads them. If it fails, the
    // members before i are already separate and the rest still share member 0's basis.
    WaveFunctionType copy{};
    if (WaveFunctionCopy(fns[i], &copy)) {
      return Failure(1, "WaveFunctionCopy failed in WaveFunctionArraySeperateBasis at length %i of %i\n",
                     int(i), int(count));
    }
    // Only the values go, because the basis is still in use by member 0. The member then takes
    // over the copy's storage, so copy must not be freed. Its elements are in reverse order, so an
    // index no longer names the same determinant as in member 0.
    WaveFunctionFreeValues(&fns[i]);
    fns[i] = copy;
  }
  return 0;
}

int WaveFunctionExpand(const WaveFunctionType& src, const uint16_t* modes, unsigned n,
                       WaveFunctionType* parts) {
  // This bound keeps the shift 1u << n below within 32 bits.
  if (n >= 32) return FailureIn(1, "WaveFunctionExpand", "%u modes would give more than 2^31 parts", n);
  for (unsigned l = 0; l < n; ++l) {
    if (modes[l] >= src.NFermion) {
      return FailureIn(1, "WaveFunctionExpand", "mode %u is not one of the %u fermion modes", modes[l],
                       src.NFermion);
    }
  }
  const uint32_t count = 1u << n;
  for (uint32_t p = 0; p < count; ++p) {
    if (WaveFunctionInitSized(&parts[p], src.QComplex, src.NFermion, src.NBoson, src.NBitsKey)) {
      for (uint32_t q = 0; q < p; ++q) WaveFunctionFree(&parts[q]);
      return Failure(1, "WaveFunctionInit failed in WaveFunctionExpand\n");
    }
    // Character l belongs to modes[l], so the lowest bit of p comes first: part 1 of two modes is
    // named with "10".
    std::string bits(n, '0');
    for (unsigned l = 0; l < n; ++l)
      if (p >> l & 1) bits[l] = '1';
    WavefunctionSetName(&parts[p], (std::string(src.Name) + " " + bits).c_str());
  }
  // One walk puts every element into its part; within a part the order is src's order.
  for (uint32_t i = 1; i <= src.N; ++i) {
    const unsigned char* det = WaveFunctionDet(src, i);
    // With two modes, a determinant that occupies only modes[1] gets p = 2. A mode listed twice
    // sets both its bits together, so the parts where they differ stay empty.
    uint32_t p = 0;
    for (unsigned l = 0; l < n; ++l)
      if (DetFermionOccupied(det, modes[l])) p |= 1u << l;
    if (AddValue(&parts[p], det, src, i)) {
      // All parts are initialised by now, so all are released, not just those filled so far.
      for (uint32_t q = 0; q < count; ++q) WaveFunctionFree(&parts[q]);
      return Failure(
          1, "%sWaveFunctionAddElement failed in WaveFunctionExpand for determinant %i/%i of function %i/%i",
          src.QComplex ? "Complex" : "Real", int(i), int(src.N), int(p), int(count));
    }
  }
  return 0;
}

int WaveFunctionExpandToDeterminantBasis(const WaveFunctionType& src, WaveFunctionType* parts) {
  const uint32_t F = DeterminantFermionBytes(src.NFermion);
  for (uint32_t i = 1; i <= src.N; ++i) {
    WaveFunctionType* part = &parts[i - 1];
    // Real even for a complex src, because src's coefficients are not carried over.
    if (WaveFunctionInitSized(part, 0, src.NFermion, src.NBoson, 2)) {
      for (uint32_t q = 0; q + 1 < i; ++q) WaveFunctionFree(&parts[q]);
      return Failure(1, "WaveFunctionInit failed in WaveFunctionExpandToDeterminantBasis\n");
    }
    const unsigned char* det = WaveFunctionDet(src, i);
    std::string name = std::string(src.Name) + " ";
    // Both loops stop once the name has 256 characters, so many modes do not build an ever longer
    // string.
    for (uint32_t k = 0; k < src.NFermion && name.size() < 256; ++k)
      name += DetFermionOccupied(det, k) ? '1' : '0';
    for (uint32_t b = 0; b < src.NBoson && name.size() < 256; ++b) {
      char piece[8];
      std::snprintf(piece, sizeof piece, " %2.2X", det[F + b]);
      name += piece;
    }
    WavefunctionSetName(part, name.c_str());
  }
  // The adds wait until every part is initialised, so a failure here can release all src.N parts
  // alike.
  for (uint32_t i = 1; i <= src.N; ++i) {
    if (RealWaveFunctionAddElement(&parts[i - 1], WaveFunctionDet(src, i), 1.0)) {
      for (uint32_t q = 0; q < src.N; ++q) WaveFunctionFree(&parts[q]);
      return Failure(1, "RealWaveFunctionAddElement failed in WaveFunctionExpandToDeterminantBasis\n");
    }
  }
  return 0;
}

void WaveFunctionToVector(const WaveFunctionType& psi, std::vector<double>* vector,
                          const WaveFunctionType& basis) {
  vector->assign(basis.N, 0.0);
  if (basis.N == 0 || psi.NWord != basis.NWord || psi.NBlok == 0) return;
  // The loop's int result is a dummy and its reducer does nothing; the output goes through this
  // pointer.
  double* out = vector->data();
  // Each element of psi has its own determinant, so the threads write distinct entries.
  WaveFunctionElementLoopReduce<int>(
      psi.N,
      [&](int&, uint32_t first, uint32_t last) {
        for (uint32_t i = first; i <= last; ++i) {
          // Indices count from 1 and 0 means not found, so basis element 5 is written to out[4].
          const uint32_t c = WaveFunctionIndexDet(basis, WaveFunctionDet(psi, i));
          if (c != 0) out[c - 1] = WaveFunctionRe(psi, i);
        }
      },
      [](int&) {});
}
