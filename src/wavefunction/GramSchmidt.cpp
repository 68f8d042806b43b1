// Modified Gram-Schmidt on wave functions and lists of them.
#include "wavefunction/GramSchmidt.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Failure.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

// Takes the components along given functions out of one wave function, or turns a whole list into
// an orthonormal set in place. The entry points without Real or Complex in their names check that
// the functions fit together and then pick the real or complex kernel; the kernels check nothing
// themselves. The list forms bring a mixed list to one kind first, and then normalise each member
// and subtract it from the later ones. Kernels on one basis change values in place and cannot
// fail, while those that enlarge a basis can, and report it.
constexpr double kTruncateRelative = 4.930380657631324e-32;  // 2^-104

// The phi_i must be of psi's kind and determinant length, and of its size for the same basis.
int CheckProjection(const WaveFunctionType& psi, const WaveFunctionType* phi, unsigned n, bool sameBasis,
                    const char* name) {
  for (unsigned i = 0; i < n; ++i) {
    const char* problem = nullptr;
    // The kernel is chosen from psi's kind alone, so a phi of the other kind would be read
    // wrongly. For one basis only the sizes are compared; that equal indices mean equal
    // determinants is up to the caller.
    if (phi[i].QComplex != psi.QComplex)
      problem = "is of another kind (real or complex) than psi";
    else if (phi[i].NWord != psi.NWord || phi[i].NBlok == 0)
      problem = "has determinants of another length";
    else if (sameBasis && (phi[i].N != psi.N || phi[i].NBlok != psi.NBlok))
      problem = "is not on psi's basis";
    if (problem) return Failure(1, "Error in %s: function %u of the list %s\n", name, i, problem);
  }
  return psi.NBlok == 0 ? 1 : 0;
}

// The member's norm, and whether it is too small: a real one at most x, a complex one below x.
template <bool kComplex>
bool TooSmall(const WaveFunctionType& member, double x, double* norm) {
  *norm = kComplex ? ComplexWaveFunctionCalculateNorm(member) : RealWaveFunctionCalculateNorm(member);
  return kComplex ? *norm < x : *norm <= x;
}

// Removes list[i], moving the later members down.
void RemoveMember(WaveFunctionType* list, unsigned* n, unsigned i) {
  // The records are moved as raw bytes, so the caller must have released what list[i] owned. With
  // *n = 4 and i = 1, records 2 and 3 move to 1 and 2 and *n becomes 3; the old last slot still
  // holds the pointers of the moved record and must not be used or freed.
  std::memmove(&list[i], &list[i + 1], sizeof(WaveFunctionType) * (*n - i - 1));
  --*n;
}

// Before each pass list[i] has already been reduced against every kept member before it, so its
// norm is what is new in it. With reduce and x = 1e-6, the members (1,0), (2,0), (0,3) run as
// follows: the second becomes (0,0) and is removed, the third moves to index 1 and is scaled to
// (0,1), and *n ends as 2.
template <bool kComplex>
int ListDifferentBasis(WaveFunctionType* list, unsigned* n, double x, bool reduce) {
  unsigned i = 0;
  while (i < *n) {
    double norm;
    if (TooSmall<kComplex>(list[i], x, &norm)) {
      if (reduce) {
        WaveFunctionFree(&list[i]);
        // i stays as it is, since the next member now sits at this index.
        RemoveMember(list, n, i);
      } else {
        // The member keeps its place in the list but is not subtracted from the later ones. For x
        // = 1e-6 the bound is 1.001, above any coefficient of a member whose norm is at most x.
        kComplex ? ComplexWaveFunctionTruncateBasis(&list[i], std::sqrt(x) + 1)
                 : RealWaveFunctionTruncateBasis(&list[i], std::sqrt(x) + 1);
        ++i;
      }
      continue;
    }
    if (kComplex) {
      // The bound scales with the norm, so the cut does not depend on how large the member is. It
      // has to come before the multiplication, because norm belongs to the unscaled coefficients.
      ComplexWaveFunctionTruncateBasis(&list[i], norm * kTruncateRelative);
      ComplexWaveFunctionMultiply(list[i], 1 / norm);
    } else {
      RealWaveFunctionTruncateBasis(&list[i], norm * kTruncateRelative);
      RealWaveFunctionMultiply(list[i], 1 / norm);
    }
    for (unsigned k = i + 1; k < *n; ++k) {
      int failed;
      if (kComplex) {
        double re, im;
        // list[i] must come first: the coefficient to remove is <list[i]|list[k]>, and swapping
        // the operands would give its conjugate.
        ComplexWaveFunctionDotProduct(&list[i], &list[k], &re, &im);
        failed = ComplexWaveFunctionAddComplexMultipliedUnionBasis(&list[k], list[i], -re, -im);
      } else {
        // The product uses list[k] as the earlier passes left it, which makes this the modified
        // form. From (3,4) and (1,0), the first is scaled to (0.6,0.8), c is 0.6, and the second
        // becomes (0.64,-0.48), which its own pass scales to (0.8,-0.6).
        const double c = RealWaveFunctionDotProduct(&list[i], &list[k]);
        failed = RealWaveFunctionAddMultipliedUnionBasis(&list[k], list[i], -c);
      }
      if (failed) {
        // The member kept its old values: the list is not orthogonal and must not pass as such.
        return Failure(
            1, "%s failed in %s at %u from %u\n",
            kComplex ? "ComplexWaveFunctionAddComplexMultipliedUnionBasis"
                     : "RealWaveFunctionAddMultipliedUnionBasis",
            kComplex ? "ComplexWaveFunctionListOrthogonalize" : "RealWaveFunctionListOrthogonalize", k, *n);
      }
    }
    ++i;
  }
  return 0;
}

template <bool kComplex>
int ListSameBasis(WaveFunctionType* list, unsigned* n, double x, bool reduce) {
  unsigned i = 0;
  while (i < *n) {
    double norm;
    if (TooSmall<kComplex>(list[i], x, &norm)) {
      if (reduce) {
        // Only the values are released: members on one basis may share their determinant storage,
        // which the remaining ones still need.
        kComplex ? ComplexWaveFunctionFreeValues(&list[i]) : RealWaveFunctionFreeValues(&list[i]);
        RemoveMember(list, n, i);
      } else {
        // A zeroed member stays on the common basis, so the list keeps its length and its shared
        // indexing.
        kComplex ? ComplexWaveFunctionMultiply(list[i], 0) : RealWaveFunctionMultiply(list[i], 0);
        ++i;
      }
      continue;
    }
    kComplex ? ComplexWaveFunctionMultiply(list[i], 1 / norm) : RealWaveFunctionMultiply(list[i], 1 / norm);
    for (unsigned k = i + 1; k < *n; ++k) {
      if (kComplex) {
        double re, im;
        ComplexWaveFunctionDotProductSameBasis(list[i], list[k], &re, &im);
        ComplexWaveFunctionAddComplexMultipliedSameBasis(list[k], list[i], -re, -im);
      } else {
        RealWaveFunctionAddMultipliedSameBasis(list[k], list[i],
                                               -RealWaveFunctionDotProductSameBasis(list[i], list[k]));
      }
    }
    ++i;
  }
  return 0;
}

// Checks the members fit together, then makes all complex when any is; 1 after a message.
int PrepareList(WaveFunctionType* list, unsigned n, bool sameBasis, const char* name, bool* complex) {
  unsigned complexCount = 0;
  for (unsigned i = 0; i < n; ++i) {
    // Each member is compared with the first, so the list fits together as a whole when every
    // comparison holds.
    const bool fits = list[i].NBlok != 0 && list[i].NWord == list[0].NWord &&
                      (!sameBasis || (list[i].N == list[0].N && list[i].NBlok == list[0].NBlok));
    if (!fits) {
      return Failure(1, "Error in %s: function %u does not fit the list (%s)\n", name, i,
                     sameBasis ? "not on one basis" : "determinants of another length");
    }
    if (list[i].QComplex) ++complexCount;
    // A member listed twice would be subtracted from itself and freed twice; members of
    // different bases must not share one, since removing one frees it.
    for (unsigned j = 0; j < i; ++j) {
      if (QWaveFunctionSame(list[i], list[j]) || (!sameBasis && QWaveFunctionSameBasis(list[i], list[j])))
        return Failure(1, "Error in %s: functions %u and %u share their storage\n", name, j, i);
    }
  }
  *complex = complexCount > 0;
  if (!*complex) return 0;
  // One complex member is enough to convert the rest, since the kernels handle a single kind. If a
  // conversion fails, members converted before it stay complex.
  for (unsigned i = 0; i < n; ++i) {
    if (list[i].QComplex) continue;
    if (MakeComplexWaveFunctionFromReal(&list[i], list[i]))
      return Failure(1, "MakeComplexWaveFunctionFromReal failed in WaveFunctionListOrthogonalize\n");
  }
  return 0;
}

}  // namespace

// The phi must be normalised, because the coefficient is not divided by <phi|phi>: psi = (2,1)
// with phi = (1,0) gives (0,1), but with phi = (2,0) it would give (-6,1). They should also be
// orthogonal to each other, or a later subtraction brings back a component removed earlier. psi
// itself is not normalised.
void RealWaveFunctionOrthogonalizeSameBasis(WaveFunctionType* psi, const WaveFunctionType* phi, unsigned n) {
  for (unsigned i = 0; i < n; ++i) {
    RealWaveFunctionAddMultipliedSameBasis(*psi, phi[i], -RealWaveFunctionDotProductSameBasis(phi[i], *psi));
  }
}

void ComplexWaveFunctionOrthogonalizeSameBasis(WaveFunctionType* psi, const WaveFunctionType* phi,
                                               unsigned n) {
  for (unsigned i = 0; i < n; ++i) {
    double re, im;
    ComplexWaveFunctionDotProductSameBasis(phi[i], *psi, &re, &im);
    ComplexWaveFunctionAddComplexMultipliedSameBasis(*psi, phi[i], -re, -im);
  }
}

void RealWaveFunctionOrthogonalizeConserveBasis(WaveFunctionType* psi, const WaveFunctionType* phi,
                                                unsigned n) {
  for (unsigned i = 0; i < n; ++i) {
    RealWaveFunctionAddMultipliedConserveBasis(psi, phi[i], -RealWaveFunctionDotProduct(&phi[i], psi));
  }
}

void ComplexWaveFunctionOrthogonalizeConserveBasis(WaveFunctionType* psi, const WaveFunctionType* phi,
                                                   unsigned n) {
  for (unsigned i = 0; i < n; ++i) {
    double re, im;
    ComplexWaveFunctionDotProduct(&phi[i], psi, &re, &im);
    ComplexWaveFunctionAddComplexMultipliedConserveBasis(psi, phi[i], -re, -im);
  }
}

int RealWaveFunctionOrthogonalize(WaveFunctionType* psi, const WaveFunctionType* phi, unsigned n) {
  for (unsigned i = 0; i < n; ++i) {
    // After a failure psi has already been reduced against phi[0] to phi[i-1], so it is neither
    // the old function nor the finished one.
    if (RealWaveFunctionAddMultipliedUnionBasis(psi, phi[i], -RealWaveFunctionDotProduct(&phi[i], psi)))
      return Failure(1, "RealWaveFunctionAddMultipliedUnionBasis failed in RealWaveFunctionOrthogonalize\n");
  }
  return 0;
}

int ComplexWaveFunctionOrthogonalize(WaveFunctionType* psi, const WaveFunctionType* phi, unsigned n) {
  for (unsigned i = 0; i < n; ++i) {
    double re, im;
    ComplexWaveFunctionDotProduct(&phi[i], psi, &re, &im);
    if (ComplexWaveFunctionAddComplexMultipliedUnionBasis(psi, phi[i], -re, -im)) return 1;
  }
  return 0;
}

int WaveFunctionOrthogonalizeSameBasis(WaveFunctionType* psi, const WaveFunctionType* phi, unsigned n) {
  if (CheckProjection(*psi, phi, n, true, "WaveFunctionOrthogonalizeSameBasis")) return 1;
  psi->QComplex ? ComplexWaveFunctionOrthogonalizeSameBasis(psi, phi, n)
                : RealWaveFunctionOrthogonalizeSameBasis(psi, phi, n);
  return 0;
}

int WaveFunctionOrthogonalizeConserveBasis(WaveFunctionType* psi, const WaveFunctionType* phi, unsigned n) {
  // Different bases are accepted here; only the kind and the determinant length have to agree.
  if (CheckProjection(*psi, phi, n, false, "WaveFunctionOrthogonalizeConserveBasis")) return 1;
  psi->QComplex ? ComplexWaveFunctionOrthogonalizeConserveBasis(psi, phi, n)
                : RealWaveFunctionOrthogonalizeConserveBasis(psi, phi, n);
  return 0;
}

int WaveFunctionOrthogonalize(WaveFunctionType* psi, const WaveFunctionType* phi, unsigned n) {
  if (CheckProjection(*psi, phi, n, false, "WaveFunctionOrthogonalize")) return 1;
  return psi->QComplex ? ComplexWaveFunctionOrthogonalize(psi, phi, n)
                       : RealWaveFunctionOrthogonalize(psi, phi, n);
}

// This and the next three forms go straight to the kernels, so the list must already be of the
// named kind, with no storage shared in a way that PrepareList would refuse.
int RealWaveFunctionListOrthogonalizeSameBasis(WaveFunctionType* list, unsigned* n, double x, bool reduce) {
  return ListSameBasis<false>(list, n, x, reduce);
}
int ComplexWaveFunctionListOrthogonalizeSameBasis(WaveFunctionType* list, unsigned* n, double x,
                                                  bool reduce) {
  return ListSameBasis<true>(list, n, x, reduce);
}
int RealWaveFunctionListOrthogonalize(WaveFunctionType* list, unsigned* n, double x, bool reduce) {
  return ListDifferentBasis<false>(list, n, x, reduce);
}
int ComplexWaveFunctionListOrthogonalize(WaveFunctionType* list, unsigned* n, double x, bool reduce) {
  return ListDifferentBasis<true>(list, n, x, reduce);
}

int WaveFunctionListOrthogonalizeSameBasis(WaveFunctionType* list, unsigned* n, double x, bool reduce) {
  if (*n == 0) return 0;
  bool complex;
  if (PrepareList(list, *n, true, "WaveFunctionListOrthogonalizeSameBasis", &complex)) return 1;
  // Members that PrepareList made complex stay complex on return.
  return complex ? ComplexWaveFunctionListOrthogonalizeSameBasis(list, n, x, reduce)
                 : RealWaveFunctionListOrthogonalizeSameBasis(list, n, x, reduce);
}

int WaveFunctionListOrthogonalizeDifferentBasis(WaveFunctionType* list, unsigned* n, double x, bool reduce) {
  if (*n == 0) return 0;
  bool complex;
  if (PrepareList(list, *n, false, "WaveFunctionListOrthogonalizeDifferentBasis", &complex)) return 1;
  if (!complex) return RealWaveFunctionListOrthogonalize(list, n, x, reduce);
  const int result = ComplexWaveFunctionListOrthogonalize(list, n, x, reduce);
  // This also runs after a failure, over the *n members that are left, so result is saved first
  // and returned afterwards.
  for (unsigned j = 0; j < *n; ++j) MakeComplexFunctionRealWhenNormSmall(&list[j], DBL_EPSILON);
  return result;
}

int WaveFunctionListOrthogonalize(WaveFunctionType* list, unsigned* n, double x, bool reduce) {
  return WaveFunctionListOrthogonalizeDifferentBasis(list, n, x, reduce);
}
