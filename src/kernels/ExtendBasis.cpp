// Basis growth by one restricted application of the identity plus the hops inside each
// restriction group: the starting states of large systems get the determinants close to the
// drawn ones.
#include "kernels/ExtendBasis.h"

#include <cstdint>

#include "core/Failure.h"
#include "core/Owned.h"
#include "kernels/OperatorPsi.h"
#include "operator/Operator.h"
#include "operator/OperatorFixedLength.h"

namespace {

bool Marked(const unsigned char* mask, uint32_t mode) {
  return (mask[mode / 8] & (0x80u >> (mode % 8))) != 0;
}

int Warn() {
  return Failure(1, "Warning: OperatorPsiRestricted failed in ExtendBasisUsingRestrictions\n");
}

}  // namespace

int ExtendBasisUsingRestrictions(const DeterminantRestrictionType& R, WaveFunctionType* psi) {
  if (psi == nullptr) return Warn();
  if (R.count != 0 && (R.NFermion != psi->NFermion || R.NBoson != psi->NBoson || R.NWord != psi->NWord))
    return Warn();
  Owned<OperatorType, FreeOperator> H;
  if (InitOperator(H.get()) != 0) return Warn();
  H->NFermion = psi->NFermion;
  H->NBoson = psi->NBoson;
  H->NWord = psi->NWord;
  bool built =
      InitOperatorFixedLength(H.get(), 2, 8) == 0 && RealOperatorAddLader(H.get(), nullptr, 0, 1.0) == 0;
  for (uint32_t g = 0; built && g < R.count; ++g) {
    const unsigned char* mask = R.masks[g];
    for (uint32_t j = 0; built && j < psi->NFermion; ++j) {
      if (!Marked(mask, j)) continue;
      for (uint32_t k = j + 1; built && k < psi->NFermion; ++k) {
        if (!Marked(mask, k)) continue;
        // Codes run from the rightmost operator: c+_j c_k is {k, 0x8000 | j}.
        const uint16_t hopJK[2] = {static_cast<uint16_t>(k), static_cast<uint16_t>(0x8000u | j)};
        const uint16_t hopKJ[2] = {static_cast<uint16_t>(j), static_cast<uint16_t>(0x8000u | k)};
        built = RealOperatorAddLader(H.get(), hopJK, 2, 1.0) == 0 &&
                RealOperatorAddLader(H.get(), hopKJ, 2, 1.0) == 0;
      }
    }
  }
  if (!built) return Warn();
  WaveFunctionType grown{};
  if (OperatorPsiRestricted(*H, *psi, &grown, R) != 0) return Warn();
  WaveFunctionFree(psi);
  *psi = grown;
  return 0;
}
