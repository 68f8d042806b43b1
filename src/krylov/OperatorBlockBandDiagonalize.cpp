// Block band form of an operator from starting states on any bases.
#include "krylov/OperatorBlockBandDiagonalize.h"

#include <vector>

#include "core/Failure.h"
#include "krylov/LanczosBlockTriDiagonalize.h"
#include "wavefunction/BlockWaveFunction.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionConstruction.h"

namespace {

// The length a chain starts with before it grows.
constexpr unsigned kFirstLevels = 32;

// The working copies of the starting states, members 1.. sharing the basis of member 0; the
// recursion may take them over and release them (freeing twice is harmless).
struct StartBlock {
  std::vector<WaveFunctionType> phi;
  ~StartBlock() { BlockWaveFunctionFree(phi.data(), static_cast<unsigned>(phi.size())); }
};

// phi_1 is psi_1 on the union of every basis (values unchanged); phi_k, k > 1, is psi_k on that
// same basis. Complex throughout when one state is.
int MakeUnionBlock(const WaveFunctionType* psi, unsigned count, StartBlock* block) {
  bool complex = false;
  for (unsigned k = 0; k < count; ++k) complex = complex || psi[k].QComplex != 0;
  block->phi.assign(count, WaveFunctionType{});
  WaveFunctionType& first = block->phi[0];
  if (WaveFunctionCopy(psi[0], &first) != 0) return 1;
  if (complex && !first.QComplex && MakeComplexWaveFunctionFromReal(&first, first) != 0) return 1;
  for (unsigned k = 1; k < count; ++k)
    if (WaveFunctionAddMultipliedUnionBasis(&first, psi[k], 0.0) != 0) return 1;
  for (unsigned k = 1; k < count; ++k)
    if (WaveFunctionInitCopyBasis(&block->phi[k], first) != 0 ||
        WaveFunctionAddConserveBasis(&block->phi[k], psi[k]) != 0)
      return 1;
  return 0;
}

}  // namespace

int OperatorBlockBandDiagonalize(const OperatorType& H, const WaveFunctionType* psi, unsigned count,
                                 double threshold, unsigned levels, BlockTriDiagonalMatrixType* M) {
  if (psi == nullptr || count == 0 || levels == 0) return 3;
  for (unsigned k = 0; k < count; ++k)
    if (psi[k].NFermion != H.NFermion || psi[k].NBoson != H.NBoson) return 3;
  StartBlock block;
  if (MakeUnionBlock(psi, count, &block) != 0)
    return Failure(1, "malloc failed. Out of memory during initialization in BlockBandDiagonalize\n");
  // The chain grows with the levels the recursion makes: asked for more levels than the Krylov
  // space of the states holds, the run ends where the space closes, and memory is taken for
  // what it made, not for what was asked.
  M->N = levels < kFirstLevels ? levels : kFirstLevels;
  M->BlockSize = count;
  M->QComplex = (H.QComplex != 0 || block.phi[0].QComplex != 0) ? 1 : 0;
  if (InitBlockTridiagonalMatrix(M) != 0) {
    FreeBlockTridiagonalMatrix(M);
    return Failure(1, "malloc failed. Out of memory during initialization in BlockBandDiagonalize\n");
  }
  const DeterminantRestrictionType* R = H.Restrictions.count > 0 ? &H.Restrictions : nullptr;
  const int status = LanczosBlockTriDiagonalizeGrowing(H, block.phi.data(), R, threshold, M, levels, true);
  if (status != 0) {
    FreeBlockTridiagonalMatrix(M);
    return Failure(2, "LanczosBlockTriDiagonalize failed in BlockBandDiagonalize");
  }
  return 0;
}
