// Orbital rotation of wave functions: determinant images built by applying rotated creators to
// the vacuum, and their accumulation over a whole state.
#include "kernels/WaveFunctionRotation.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/Failure.h"
#include "core/Owned.h"
#include "kernels/OperatorPsi.h"
#include "operator/Operator.h"
#include "operator/OperatorFixedLength.h"
#include "wavefunction/Determinant.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

// Gives FreeOperator the plain one-pointer form that Owned takes as its release function.
void FreeOperatorRecord(OperatorType* O) {
  FreeOperator(O);
}
using OwnedOperator = Owned<OperatorType, FreeOperatorRecord>;
using OwnedState = Owned<WaveFunctionType, WaveFunctionFree>;

// Im is read only when IsComplex is set, so a real matrix needs no imaginary storage.
double ImU(const MatrixType& U, unsigned k, unsigned j) {
  return U.IsComplex != 0 ? U.Im[k][j] : 0.0;
}

// An operator on fn's modes with an empty table of single ladder operators.
int InitCreatorOperator(const WaveFunctionType& fn, OperatorType* O) {
  // The mode counts and the word size come from fn, so that the operator can act on the same
  // determinants.
  if (InitOperator(O) != 0) return 1;
  O->NFermion = fn.NFermion;
  O->NBoson = fn.NBoson;
  O->NWord = fn.NWord;
  return InitOperatorFixedLength(O, 1, 8);
}

// The occupied fermion modes of det, highest first: a determinant is the product of its
// creators with the lowest mode leftmost, so the rightmost (highest) one acts first.
std::vector<uint16_t> OccupiedHighestFirst(const unsigned char* det, uint32_t NFermion) {
  // Modes 0 and 2 occupied give {2, 0}: c+_2 meets the vacuum first and c+_0 follows, which builds
  // c+_0 c+_2|0> without a sign change.
  std::vector<uint16_t> modes;
  // The decrement sits in the test because j is unsigned: NFermion = 3 visits 2, 1, 0, and
  // NFermion = 0 visits nothing.
  for (uint32_t j = NFermion; j-- > 0;)
    if (DetFermionOccupied(det, j)) modes.push_back(static_cast<uint16_t>(j));
  return modes;
}

// fn = O fn, the old contents released.
int ApplyInPlace(const OperatorType& O, WaveFunctionType* fn) {
  // The product goes to a separate record, so on failure fn still holds its old contents and the
  // caller has to free them. On success the struct copy hands the storage of next to fn, and next
  // must not be freed as well.
  WaveFunctionType next{};
  if (OperatorPsi(O, *fn, &next) != 0) return 1;
  WaveFunctionFree(fn);
  *fn = next;
  return 0;
}

// An all-zero key has no mode occupied; its amplitude 1 makes the image of a determinant carry
// only the products of matrix elements.
int PutVacuum(WaveFunctionType* fn) {
  std::vector<unsigned char> vacuum(fn->NWord, 0);
  return WaveFunctionAddElement(fn, vacuum.data(), 1.0, 0.0);
}

// The image of det, complex or real; with real the operator is real and the result truncated
// after each step.
int MappedDet(WaveFunctionType* fn, const unsigned char* det, const MatrixType& U, bool real,
              const char* caller) {
  // Each failure exit below frees fn first, so a caller never sees a half-built image.
  if (fn->NBoson != 0) {
    WaveFunctionFree(fn);
    return Failure(1, "Boson rotation not yet implemted\n");
  }
  if (PutVacuum(fn) != 0) {
    WaveFunctionFree(fn);
    return FailureIn(1, caller, "the vacuum could not be stored");
  }
  const uint16_t nf = static_cast<uint16_t>(fn->NFermion);
  // One operator is built and applied per occupied mode, each acting on the result of the one
  // before. A determinant without occupied modes skips the loop and its image is the vacuum
  // itself.
  for (uint16_t j : OccupiedHighestFirst(det, fn->NFermion)) {
    OwnedOperator O;
    if (InitCreatorOperator(*fn, O.get()) != 0) {
      WaveFunctionFree(fn);
      return FailureIn(1, caller, "the rotated creator could not be built");
    }
    int failed = 0;
    for (uint16_t k = 0; k < nf && failed == 0; ++k) {
      // The high bit marks a creator and the rest is the mode: k = 3 gives 0x8003.
      const uint16_t code = static_cast<uint16_t>(0x8000 | k);
      if (real) {
        failed = RealOperatorAddLader(O.get(), &code, 1, U.Re[k][j]);
      } else {
        // The creator takes the conjugate of U[k][j], hence -im below: an element 0.6 + 0.8i
        // enters as 0.6 - 0.8i. The real branch needs no conjugate.
        const double re = U.Re[k][j], im = ImU(U, k, j);
        if (std::fabs(re) + std::fabs(im) > kRotationZero)
          failed = OperatorAddLader(O.get(), &code, 1, re, -im);
      }
    }
    // A term that could not be added stops the loop above, and the short-circuit keeps the
    // incomplete operator from being applied.
    if (failed != 0 || ApplyInPlace(*O, fn) != 0) {
      WaveFunctionFree(fn);
      return FailureIn(1, caller, "the rotated creator could not be applied");
    }
    // Dropping cancelled amplitudes here keeps the basis small for the next creator. The complex
    // image is not truncated here; MappedAdd truncates the finished sum instead.
    if (real) RealWaveFunctionTruncateBasis(fn, kRotationZero);
  }
  // The state can still be real at this point, while the complex additions in MappedAdd count on a
  // complex image.
  if (!real && fn->QComplex == 0 && MakeComplexWaveFunctionFromReal(fn, *fn) != 0) {
    WaveFunctionFree(fn);
    return FailureIn(1, caller, "the image could not be made complex");
  }
  return 0;
}

// MappedAdd is the one body behind the four launchers; the variant picks the accepted kinds, the
// kind of the image and the addition routine.
enum class Variant { CCC, CRC, CCR, RRR };

const char* VariantName(Variant v) {
  switch (v) {
    case Variant::CCC:
      return "MappedWaveFunctionAddCCC";
    case Variant::CRC:
      return "MappedWaveFunctionAddCRC";
    case Variant::CCR:
      return "MappedWaveFunctionAddCCR";
    default:
      return "MappedWaveFunctionAddRRR";
  }
}

// Returns 0 when U is large enough. A larger U passes too, and only its leading NFermion x
// NFermion block is read; missing storage is accepted only when there are no fermion modes.
int RefuseSmallMatrix(const WaveFunctionType& fn, const MatrixType& U, const char* caller) {
  if (U.Ni >= fn.NFermion && U.Nj >= fn.NFermion && (fn.NFermion == 0 || U.Re != nullptr)) return 0;
  return FailureIn(1, caller, "the matrix of %u x %u elements does not cover the %u fermion modes", U.Ni,
                   U.Nj, fn.NFermion);
}

// All refusals come before the first addition, so a refused call leaves fn as it was.
int MappedAdd(WaveFunctionType* fn, const WaveFunctionType& src, const MatrixType& U, Variant v) {
  const char* caller = VariantName(v);
  if (RefuseSmallMatrix(*fn, U, caller) != 0) return 1;
  if (src.NFermion != fn->NFermion || src.NBoson != fn->NBoson)
    return FailureIn(1, caller, "the states are on different modes");
  // With a real U the image is built real even for a complex src; the complex amplitude comes in
  // only when the image is added to fn.
  const bool realImage = v == Variant::CCR || v == Variant::RRR;
  // A real U read as complex has zero imaginary parts; the other way round would lose them.
  const bool kindsMatch = (fn->QComplex != 0) == (v != Variant::RRR) &&
                          (src.QComplex != 0) == (v == Variant::CCC || v == Variant::CCR) &&
                          (U.IsComplex == 0 || !realImage);
  if (!kindsMatch) return FailureIn(1, caller, "the kinds of the states or of the matrix do not match");
  // Elements are numbered from 1 to N, and each gets a fresh state t, because MappedDet needs an
  // empty one.
  for (uint32_t i = 1; i <= src.N; ++i) {
    OwnedState t;
    t->QComplex = realImage ? 0 : 1;
    t->NFermion = fn->NFermion;
    t->NBoson = fn->NBoson;
    t->NBitsKey = fn->NBitsKey;
    if (WaveFunctionInit(t.get()) != 0) return Failure(1, "WaveFunctionInit failed in %s\n", caller);
    if (MappedDet(t.get(), WaveFunctionDet(src, i), U, realImage, caller) != 0) return 1;
    const double re = WaveFunctionRe(src, i);
    // A real src has no imaginary part to read; CRC and RRR use re alone.
    const double im = src.QComplex != 0 ? WaveFunctionIm(src, i) : 0.0;
    int failed = 0;
    switch (v) {
      case Variant::CCC:
        failed = ComplexWaveFunctionAddComplexMultipliedUnionBasis(fn, *t, re, im);
        break;
      case Variant::CRC:
        failed = ComplexWaveFunctionAddMultipliedUnionBasis(fn, *t, re);
        break;
      case Variant::CCR:
        failed = ComplexRealWaveFunctionAddComplexMultipliedUnionBasis(fn, *t, re, im);
        break;
      case Variant::RRR:
        failed = RealWaveFunctionAddMultipliedUnionBasis(fn, *t, re);
        break;
    }
    // Stopping at i = 3 leaves the images of elements 1 and 2 in fn, not truncated.
    if (failed != 0) return FailureIn(1, caller, "the image of element %u could not be added", i);
  }
  // Truncation waits for the full sum: small contributions from several determinants may add up to
  // an amplitude worth keeping, and large ones may cancel.
  if (v == Variant::RRR)
    RealWaveFunctionTruncateBasis(fn, kRotationZero);
  else
    ComplexWaveFunctionTruncateBasis(fn, kRotationZero);
  return 0;
}

}  // namespace

// The size of U is not tested on this path: it must cover the fermion modes of fn.
int ComplexMappedDetToWaveFunction(WaveFunctionType* fn, const unsigned char* det, MatrixType U) {
  return MappedDet(fn, det, U, false, "ComplexMappedDetToWaveFunction");
}

int RealMappedDetToWaveFunction(WaveFunctionType* fn, const unsigned char* det, MatrixType U) {
  return MappedDet(fn, det, U, true, "RealMappedDetToWaveFunction");
}

int MappedWaveFunctionAddCCC(WaveFunctionType* fn, WaveFunctionType src, MatrixType U) {
  return MappedAdd(fn, src, U, Variant::CCC);
}

int MappedWaveFunctionAddCRC(WaveFunctionType* fn, WaveFunctionType src, MatrixType U) {
  return MappedAdd(fn, src, U, Variant::CRC);
}

int MappedWaveFunctionAddCCR(WaveFunctionType* fn, WaveFunctionType src, MatrixType U) {
  return MappedAdd(fn, src, U, Variant::CCR);
}

int MappedWaveFunctionAddRRR(WaveFunctionType* fn, WaveFunctionType src, MatrixType U) {
  return MappedAdd(fn, src, U, Variant::RRR);
}

int MappedWaveFunctionAdd(WaveFunctionType* fn, WaveFunctionType src, MatrixType U) {
  if (fn->QComplex == 0 && src.QComplex == 0 && U.IsComplex == 0) return MappedWaveFunctionAddRRR(fn, src, U);
  // This conversion is not undone: fn stays complex even if the addition after it fails.
  if (fn->QComplex == 0 && MakeComplexWaveFunctionFromReal(fn, *fn) != 0)
    return Failure(1, "MakeComplexWaveFunctionFromReal failed in MappedWaveFunctionAdd\n");
  if (src.QComplex == 0) return MappedWaveFunctionAddCRC(fn, src, U);
  return U.IsComplex != 0 ? MappedWaveFunctionAddCCC(fn, src, U) : MappedWaveFunctionAddCCR(fn, src, U);
}

int RotateWaveFunction(WaveFunctionType* fn, WaveFunctionType src, MatrixType U) {
  // Bosons would come back empty: refuse them before any work.
  if (src.NBoson != 0) return Failure(1, "Boson rotation not yet implemted\n");
  // Tested here as well as in MappedAdd, so that a matrix that is too small is refused before a
  // result is set up.
  if (RefuseSmallMatrix(src, U, "RotateWaveFunction") != 0) return 1;
  OwnedState result;
  // The result starts with the kind of src, but a real src with a complex U ends complex, since
  // MappedWaveFunctionAdd converts its target.
  result->QComplex = src.QComplex;
  result->NFermion = src.NFermion;
  result->NBoson = src.NBoson;
  result->NBitsKey = src.NBitsKey;
  if (WaveFunctionInit(result.get()) != 0)
    return Failure(1, "WaveFunctionInit failed in RotateWaveFunction\n");
  // fn is written only after this succeeds; release then passes the storage on to it, so the
  // result is not freed on return.
  if (MappedWaveFunctionAdd(result.get(), src, U) != 0) return 1;
  *fn = result.release();
  return 0;
}
