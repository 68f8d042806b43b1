// The survey of a start's sector: its determinants of lowest one-body energy and the block that
// holds its lowest levels.
#include "groundstate/StartSector.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/CompactMatrix.h"
#include "core/CompactMatrixEigen.h"
#include "core/Owned.h"
#include "kernels/OperatorMatrix.h"
#include "operator/OperatorOccupations.h"
#include "wavefunction/Determinant.h"
#include "wavefunction/WaveFunction.h"

namespace {

// The most states the survey bounds: H is written out in about twice as many determinants.
constexpr unsigned kMostSurveyedStates = 128;

// The npsi-th lowest level of H written out in the first m determinants of lowest, which bounds
// the npsi-th level of H in any set of determinants that holds them. False when that cannot be
// had (no memory, a failed solve).
bool LevelInDeterminants(const OperatorType& H, const std::vector<RestrictionCounter::Occupation>& lowest,
                         size_t m, unsigned npsi, double* level) {
  Owned<WaveFunctionType, WaveFunctionFree> basis;
  basis->QComplex = H.QComplex != 0 ? 1 : 0;
  basis->NFermion = H.NFermion;
  basis->NBoson = H.NBoson;
  basis->NBitsKey = 10;
  if (WaveFunctionInit(basis.get()) != 0 || AddOccupations(lowest, m, basis.get()) != 0) return false;
  Owned<CompactMatrixType, FreeCompactMatrix> A, V;
  if (OperatorToDeterminantMatrix(H, *basis, A.get()) != 0) return false;
  std::vector<double> E(m);
  if (CompactMatrixLowestEigensystem(A.get(), npsi, V.get(), E.data()) != 0) return false;
  *level = E[npsi - 1];
  return std::isfinite(*level);
}

}  // namespace

int AddOccupations(const std::vector<RestrictionCounter::Occupation>& list, size_t count,
                   WaveFunctionType* psi) {
  std::vector<unsigned char> det(psi->NWord);
  for (size_t i = 0; i < count && i < list.size(); ++i) {
    std::fill(det.begin(), det.end(), 0);
    for (uint32_t k : list[i].modes) DetOccupyFermion(det.data(), k);
    if (WaveFunctionAddElement(psi, det.data(), 1.0, 0.0) != 0) return 1;
  }
  return 0;
}

SectorSurvey SurveySector(const OperatorType& H, const RestrictionCounter& counter, unsigned npsi,
                          size_t most) {
  SectorSurvey s;
  if (!counter.ok() || counter.Count() == 0 || H.NBoson != 0 || H.l == nullptr || npsi == 0 || most == 0)
    return s;
  const DiagonalSplit split = SplitDiagonal(H);
  double onebodySize = 0;
  for (double e : split.onebody) onebodySize += std::fabs(e);
  if (!std::isfinite(onebodySize) || !std::isfinite(split.constant) || !std::isfinite(split.restLow) ||
      !std::isfinite(split.offDiagonal))
    return s;
  s.lowest = counter.Lowest(split.onebody, static_cast<size_t>(std::min<uint64_t>(counter.Count(), most)));
  if (npsi > kMostSurveyedStates || s.lowest.size() < npsi) return s;
  const OccupationLattice lattice(H);
  if (!lattice.ok()) return s;
  const size_t anchors = std::min(s.lowest.size(), size_t(2) * npsi + 30);
  double level;
  if (!LevelInDeterminants(H, s.lowest, anchors, npsi, &level)) return s;
  // A block whose determinants all lie above the cut in one-body energy has its lowest level
  // above `level`. The margin covers the rounding of the solve and of the sums, relative to the
  // sizes that enter them, so neither a constant in H nor its unit moves the verdict.
  const double cut = level - split.constant - split.restLow + split.offDiagonal;
  const double margin =
      1e-9 * (std::fabs(level - split.constant) + std::fabs(split.restLow) + split.offDiagonal + onebodySize);
  size_t inside = 0;
  while (inside < s.lowest.size() && s.lowest[inside].energy <= cut + margin) ++inside;
  // Every determinant below the cut must be among those listed.
  if (inside == s.lowest.size() && s.lowest.size() < counter.Count()) return s;
  std::vector<int64_t> first, other;
  if (!lattice.Class(s.lowest[0].modes, &first)) return s;
  for (size_t i = 1; i < inside; ++i)
    if (!lattice.Class(s.lowest[i].modes, &other) || other != first) return s;
  s.oneBlock = true;
  s.anchors = anchors;
  return s;
}
