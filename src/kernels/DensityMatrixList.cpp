// One-particle density matrices of a list of states, one per state or one per ordered pair.
#include "kernels/DensityMatrixList.h"

#include "kernels/DensityMatrix.h"

namespace {

void Release(std::vector<MatrixType>* rho) {
  for (MatrixType& m : *rho) FreeMatrix(&m);
  rho->clear();
}

}  // namespace

int DensityMatrixList(const std::vector<WaveFunctionType>& psi, const std::vector<unsigned short>* modes,
                      bool transitions, std::vector<MatrixType>* rho) {
  Release(rho);
  const size_t n = psi.size();
  // Value-initialised records own nothing, so a partly filled list can always be released.
  rho->assign(transitions ? n * n : n, MatrixType{});
  if (n == 0) return 0;
  const unsigned count = modes != nullptr ? static_cast<unsigned>(modes->size()) : 0;
  const unsigned short* listed = modes != nullptr ? modes->data() : nullptr;
  int failed = 0;
  if (transitions) {
    const unsigned npsi = static_cast<unsigned>(n);
    failed = modes == nullptr ? CalculateDensityMatrixWithOffDiagonals(rho->data(), npsi, psi.data())
                              : CalculatePartialDensityMatrixWithOffDiagonals(rho->data(), npsi, psi.data(),
                                                                              count, listed);
  } else {
    for (size_t a = 0; a < n && failed == 0; ++a)
      failed = modes == nullptr ? CalculateDensityMatrix(&(*rho)[a], psi[a])
                                : CalculatePartialDensityMatrix(&(*rho)[a], psi[a], count, listed);
  }
  if (failed != 0) Release(rho);
  return failed;
}
