// One-cell operators copied into a super cell, and site Fourier transforms.
#include "lattice/SuperCellOperators.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "core/Failure.h"
#include "core/Matrix.h"
#include "core/Owned.h"
#include "operator/OperatorFixedLength.h"
#include "operator/OperatorRotation.h"

namespace {

// The dot product k_m . R_n, used directly as an angle in radians. The cell index comes before the
// k vector index.
double Phase(const CrystalStructureSuperCellType& s, int n, int m) {
  return s.kVector[m][0] * s.CellPosition[n][0] + s.kVector[m][1] * s.CellPosition[n][1] +
         s.kVector[m][2] * s.CellPosition[n][2];
}

}  // namespace

int CreateUSuperCell(OperatorType u, OperatorType* out, const CrystalStructureSuperCellType& s) {
  const uint32_t N = static_cast<uint32_t>(s.NCell), F = u.NFermion, B = u.NBoson;
  // The product is formed in 64 bits so that it cannot wrap before the comparison; 4 cells of 8192
  // modes just fit.
  if (static_cast<uint64_t>(N) * (F + B) > kLadderModeMask + 1u)
    return Failure(1,
                   "Error in CreateUSuperCell: %u cells of %u modes exceed the 32768 modes of an operator\n",
                   N, F + B);
  std::vector<uint16_t> codes(u.MaxLength + 1);
  if (InitOperatorCopySettings(out, u) != 0)
    return Failure(1, "InitOperatorCopySettings failed in CreateUSuperCell\n");
  // The copied settings still describe one cell, so the mode counts must be enlarged before any
  // term is added. NWord takes one unit per eight fermion modes, rounded up, and one per boson: 3
  // cells with F = 6 and B = 1 give 3 + 3 = 6.
  out->NFermion = N * F;
  out->NBoson = N * B;
  out->NWord = (N * F + 7) / 8 + N * B;
  for (uint32_t i = 0; i < N; i++)
    for (uint32_t L = 1; L <= u.MaxLength; L++) {
      const OperatorFixedLengthType& table = u.l[L];
      for (uint32_t t = 0; t < table.N; t++) {
        for (uint32_t j = 0; j < L; j++) {
          const uint16_t code = table.o[t * L + j];
          const uint32_t mode = code & kLadderModeMask;
          // The fermions of all cells come before the first boson. With N = 3, F = 4, B = 2 and
          // cell 1, fermion mode 2 moves to 6 and boson mode 5 to 5 - 4 + 12 + 2 = 15.
          const uint32_t moved = mode < F ? mode + i * F : mode - F + N * F + i * B;
          codes[j] = static_cast<uint16_t>((code & kLadderCreation) | moved);
        }
        const double re = table.QComplex ? table.V[t].re : table.VRe[t];
        const double im = table.QComplex ? table.V[t].im : 0.0;
        if (OperatorAddLaderNormalOrder(out, codes.data(), L, re, im, QDetNotOrderedFcFaBcBa) != 0) {
          FreeOperator(out);
          return Failure(1, "Error in CreateUSuperCell: a term could not be added\n");
        }
      }
    }
  return 0;
}

int SpectraSiteFourierTransform(const CrystalStructureSuperCellType& s, SpectraType* spectra) {
  const int N = s.NCell;
  if (N <= 0) return 0;
  // All spectra are checked before one is changed. Only the buffers and the number of points are
  // compared, not the energy range.
  for (int n = 0; n < N; n++)
    if (spectra[n].Re == nullptr || spectra[n].Im == nullptr || spectra[n].NE != spectra[0].NE)
      return Failure(
          1, "Error in SpectraSiteFourierTransform: spectrum %d does not share the grid of the first\n", n);
  // The results overwrite the inputs, so the sums run over copies. Every copy is allocated before
  // the first overwrite, which keeps the input intact when memory runs out.
  std::vector<Owned<SpectraType, SpectrumFree>> T(static_cast<size_t>(N));
  for (int n = 0; n < N; n++) {
    if (SpectrumAllocate(spectra[0], T[n].get()) != 0)
      return Failure(
          1, "Could not allocate memory for internal use in SiteFourierTransform\n function returned 1\n");
    CopySpectra(spectra[n], T[n].get());
    if (n >= 1) SubtractSpectra(T[n].get(), spectra[0]);
  }
  for (int m = 0; m < N; m++) {
    SpectraType& S = spectra[m];
    // The loop below accumulates onto S, so its values, moments and tails must start from zero.
    SetSpectraToZero(&S);
    S.ZerothMoment = S.FirstMoment = 0;
    for (int t = 0; t < 5; t++) S.TailA[t] = S.TailB[t] = 0;
    for (int n = 0; n < N; n++) {
      const double phi = Phase(s, n, m);
      // With two cells, phases 0 and 0 give back the old spectrum 1, while phases 0 and pi give
      // twice the old spectrum 0 minus the old spectrum 1.
      AddMultipliedSpectra(&S, *T[n], std::cos(phi), std::sin(phi));
    }
  }
  return 0;
}

int OperatorSiteFourierTransform(const CrystalStructureSuperCellType& s, OperatorType u, OperatorType* out,
                                 NormalOrderPredicate order) {
  // A cell count below 1 is taken as 1, which keeps the remainders and divisions below from
  // dividing by zero.
  const uint32_t N = static_cast<uint32_t>(s.NCell < 1 ? 1 : s.NCell), F = u.NFermion, B = u.NBoson;
  Owned<MatrixType, FreeMatrix> M;
  *M = zeroMatrix(F + B, F + B, true);
  if (InitOperatorCopySettings(out, u) != 0)
    return Failure(1, "InitOperatorCopySettings failed in OperatorSiteFourierTransform\n");
  if (F % N != 0)
    return Failure(
        1,
        "Number of Fermions not a multiple of the number of sites\nError in OperatorSiteFourierTransform\n");
  if (B % N != 0)
    return Failure(
        1, "Number of Bosons not a multiple of the number of sites\nError in OperatorSiteFourierTransform\n");
  // With N = 2 and F = 4, f is 2: old mode 3 is orbital 1 of cell 1, and its column is filled in
  // rows 1 and 3.
  const uint32_t f = F / N, b = B / N;
  // Column j of M is the image of old mode j (site orbital r of cell n), row the new mode (Bloch
  // orbital r of k vector m): c(n, r) -> sum_m e^{i R_n . k_m} c(k_m, r).
  for (uint32_t n = 0; n < N; n++)
    for (uint32_t m = 0; m < N; m++) {
      const double phi = Phase(s, static_cast<int>(n), static_cast<int>(m));
      for (uint32_t r = 0; r < f; r++) {
        // Row and column share the same r, so orbitals do not mix; elements not set here stay
        // zero.
        M->Re[m * f + r][n * f + r] = std::cos(phi);
        M->Im[m * f + r][n * f + r] = std::sin(phi);
      }
      for (uint32_t r = 0; r < b; r++) {
        // Boson rows and columns both start at F, so no element couples a fermion mode to a boson
        // mode.
        M->Re[F + m * b + r][F + n * b + r] = std::cos(phi);
        M->Im[F + m * b + r][F + n * b + r] = std::sin(phi);
      }
    }
  return MappedOperatorAddNormalOrder(out, u, *M, order);
}
