// Block chain of a Hamiltonian from the images of a list of states under one operator.
#include "spectra/CreateSpectrum.h"

#include <cstdio>
#include <vector>

#include "core/Failure.h"
#include "kernels/OperatorPsi.h"
#include "krylov/LanczosBlockTriDiagonalize.h"
#include "wavefunction/BlockWaveFunction.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

void FreeAll(std::vector<WaveFunctionType>* states) {
  for (WaveFunctionType& s : *states) WaveFunctionFree(&s);
}

}  // namespace

int OperatorImagesAsBlock(const OperatorType& T, const WaveFunctionType* psi, unsigned n, double eps,
                          const char* caller, std::vector<WaveFunctionType>* out) {
  out->clear();
  if (n == 0 || psi == nullptr) return FailureIn(1, caller, "no states");
  std::vector<WaveFunctionType> t(n, WaveFunctionType{});
  for (unsigned i = 0; i < n; ++i) {
    if (OperatorPsi(T, psi[i], &t[i]) != 0) {
      FreeAll(&t);
      return Failure(1, "OperatorPsi failed in %s\n", caller);
    }
    if (eps > 0) WaveFunctionTruncateBasis(&t[i], eps);
  }
  // b_0 takes t_0 over and grows to the union of all bases; the other members share that basis.
  std::vector<WaveFunctionType> block(n, WaveFunctionType{});
  block[0] = t[0];
  t[0] = WaveFunctionType{};
  for (unsigned i = 1; i < n; ++i) {
    if (WaveFunctionAddMultipliedUnionBasis(&block[0], t[i], 0.0) != 0) {
      FreeAll(&t);
      WaveFunctionFree(&block[0]);
      return Failure(1, "malloc failed in %s\n", caller);
    }
  }
  for (unsigned i = 1; i < n; ++i) {
    if (WaveFunctionInitCopyBasis(&block[i], block[0]) != 0 ||
        WaveFunctionAddConserveBasis(&block[i], t[i]) != 0) {
      FreeAll(&t);
      BlockWaveFunctionFree(block.data(), i + 1);
      return Failure(1, "malloc failed in %s\n", caller);
    }
  }
  FreeAll(&t);
  out->swap(block);
  return 0;
}

int CreateSpectrum(const OperatorType& H, const OperatorType& T, WaveFunctionType* psi, unsigned n,
                   double Epsilon, BlockTriDiagonalMatrixType& M, unsigned NTri) {
  M = BlockTriDiagonalMatrixType{};
  std::vector<WaveFunctionType> block;
  if (OperatorImagesAsBlock(T, psi, n, 0, "CreateSpectrum", &block) != 0) return 1;
  bool complex = H.QComplex != 0;
  for (const WaveFunctionType& b : block) complex = complex || b.QComplex != 0;
  // The chain grows with the Krylov space of the block, up to NTri levels.
  M.N = NTri < 32 ? NTri : 32;
  M.BlockSize = n;
  M.QComplex = complex ? 1 : 0;
  if (InitBlockTridiagonalMatrix(&M) != 0) {
    BlockWaveFunctionFree(block.data(), n);
    M = BlockTriDiagonalMatrixType{};
    return Failure(1, "InitBlockTridiagonalMatrix failed in CreateSpectrum\n");
  }
  M.mu = 0;
  const int status = LanczosBlockTriDiagonalizeGrowing(H, block.data(), nullptr, Epsilon, &M, NTri, true);
  // A refused call leaves the block with the caller; past the checks the run released it.
  if (status == 2) BlockWaveFunctionFree(block.data(), n);
  if (status != 0) {
    FreeBlockTridiagonalMatrix(&M);
    return Failure(1, "LanczosBlockTriDiagonalize failed in CreateSpectrum\n");
  }
  return 0;
}
