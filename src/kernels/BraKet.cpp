// Overlaps and matrix elements between states and the overlap matrix of two lists.
#include "kernels/BraKet.h"

#include "kernels/MatrixElements.h"
#include "kernels/PsiOperatorPsi.h"
#include "wavefunction/WaveFunctionNorms.h"

Complex16 StateOverlap(const WaveFunctionType& a, const WaveFunctionType& b) {
  Complex16 z{0.0, 0.0};
  // This test comes before the key-list test because a state also shares its key list with itself.
  // The norm fills only z.re, so z.im keeps the 0 it was initialised with.
  if (QWaveFunctionSame(a, b))
    WaveFunctionCalculateNormSqr(a, &z.re);
  else if (a.KeyList == b.KeyList)
    WaveFunctionDotProductSameBasis(a, b, &z.re, &z.im);
  else
    WaveFunctionDotProduct(a, b, &z.re, &z.im);
  return z;
}

int StateMatrixElement(const OperatorType& O, const WaveFunctionType& a, const WaveFunctionType& b,
                       Complex16* z) {
  *z = Complex16{0.0, 0.0};
  if (!QWaveFunctionSame(a, b)) {
    PsiPrimeOperatorPsi(O, a, b, &z->re, &z->im);
    return 0;
  }
  // A nonzero status may leave a partly written value, so *z is cleared again before 1 is
  // returned.
  if (PsiOperatorPsi(O, a, &z->re, &z->im) == 0) return 0;
  *z = Complex16{0.0, 0.0};
  return 1;
}

int OverlapMatrix(const std::vector<WaveFunctionType>& bra, const std::vector<WaveFunctionType>& ket,
                  bool gram, CompactMatrixType* M) {
  *M = CompactMatrixType{};
  if (gram && bra.size() != ket.size()) return 1;
  M->Ni = static_cast<uint32_t>(bra.size());
  M->Nj = static_cast<uint32_t>(ket.size());
  M->IsComplex = 1;
  // IsComplex has to be set before the storage is made, because Data is written below as Complex16
  // elements.
  if (InitCompactMatrix(M) != 0) {
    FreeCompactMatrix(M);
    return 1;
  }
  auto* z = static_cast<Complex16*>(M->Data);
  const size_t Nj = M->Nj;
  for (size_t i = 0; i < M->Ni; ++i) {
    if (gram) {
      double norm = 0.0;
      WaveFunctionCalculateNormSqr(bra[i], &norm);
      z[i * Nj + i] = Complex16{norm, 0.0};
      // Rows are contiguous, so with Nj = 3 element (1, 2) is z[5] and its mirror (2, 1) is z[7].
      // Only pairs with j > i are multiplied.
      for (size_t j = i + 1; j < Nj; ++j) {
        z[i * Nj + j] = StateOverlap(bra[i], ket[j]);
        z[j * Nj + i] = Conjugate(z[i * Nj + j]);
      }
    } else {
      for (size_t j = 0; j < Nj; ++j) z[i * Nj + j] = StateOverlap(bra[i], ket[j]);
    }
  }
  return 0;
}
