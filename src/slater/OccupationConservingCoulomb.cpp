// Occupation-conserving forms of the relativistic atomic Coulomb operator.
#include "slater/OccupationConservingCoulomb.h"

#include <cstdlib>
#include <string>

#include "builders/CoulombOperators.h"
#include "core/CompactMatrix.h"
#include "core/Failure.h"
#include "core/Matrix.h"
#include "core/MatrixEigen.h"
#include "core/Owned.h"
#include "core/Timing.h"
#include "kernels/DensityMatrix.h"
#include "operator/MeanField.h"
#include "operator/Operator.h"
#include "slater/AtomicCoulombOperators.h"
#include "slater/SlaterIntegralEvaluation.h"
#include "wavefunction/Determinant.h"
#include "wavefunction/WaveFunction.h"

namespace {

// The test reads kappas before they are moved into the map. emplace leaves an existing key alone,
// so a tuple generated twice is stored once.
void InsertIfContributes(std::map<myarray, myarray>& map, myarray key, myarray kappas) {
  if (TupleContributes(kappas)) map.emplace(std::move(key), std::move(kappas));
}

// InitializeIntegrals needs a variable for the largest k; this lets callers without interest in it
// pass null for kmax.
SSlaterIntegral* Initialize(const std::map<myarray, myarray>& map, unsigned& count, unsigned* kmax) {
  unsigned largest = 0;
  SSlaterIntegral* list = InitializeIntegrals(map, count, largest);
  if (kmax != nullptr) *kmax = largest;
  return list;
}

using FourShellBuilder = int (*)(unsigned, int, int, int, int, const uint16_t*, const uint16_t*,
                                 const uint16_t*, const uint16_t*, const double*, unsigned, unsigned,
                                 unsigned, unsigned, OperatorType*);

// The list summed with the four-shell builder and released; 1 for a list that could not be made
// or summed.
int SumList(unsigned NF, SSlaterIntegral* list, unsigned count, uint16_t* const* indices, OperatorType* op,
            FourShellBuilder build) {
  // Takes over the list: it is released below whether or not the summation succeeded, and callers
  // must not use it afterwards.
  if (list == nullptr) return 1;
  const int failed = SumIntegralOperators(
      NF, list, count, op, [NF, indices, build](const SSlaterIntegral& s, OperatorType* target) {
        // A shell index picks the mode list as well as being passed on itself, so indices needs
        // one entry per shell, numbered like the kappas the tuples were made from.
        return build(NF, s.kappa[0], s.kappa[1], s.kappa[2], s.kappa[3], indices[s.index[0]],
                     indices[s.index[1]], indices[s.index[2]], indices[s.index[3]], s.values, s.index[0],
                     s.index[1], s.index[2], s.index[3], target);
      });
  FreeSlaterIntegrals(list, count);
  return failed;
}

// Both overloads of the operator builder below are timed in this one section.
constexpr const char* kAtomicUTimer = "Create Atomic U Relativistic";

}  // namespace

// For each pair i <= j, offers the direct tuple (i, j, i, j) and the exchange tuple (i, j, j, i).
// For i = j the two keys coincide and the map keeps one. Two shells thus give at most four tuples:
// 0000, 0101, 0110 and 1111, less those that TupleContributes rejects.
std::map<myarray, myarray> CreateSlaterTupleTwoFilled(const std::vector<int>& kappas) {
  std::map<myarray, myarray> map;
  const int n = static_cast<int>(kappas.size());
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j) {
      const int ki = kappas[i], kj = kappas[j];
      InsertIfContributes(map, {i, j, i, j}, {ki, kj, ki, kj});
      InsertIfContributes(map, {i, j, j, i}, {ki, kj, kj, ki});
    }
  return map;
}

// Combines one shell i of A with a pair j <= k of B, as direct (i, j, i, k) and exchange (i, j, k,
// i). Tuples within A alone or B alone are not generated, and neither is a pair with j > k.
std::map<myarray, myarray> CreateSlaterTupleOneFilled(const std::vector<int>& kappasA,
                                                      const std::vector<int>& kappasB) {
  std::map<myarray, myarray> map;
  const int nA = static_cast<int>(kappasA.size()), nB = static_cast<int>(kappasB.size());
  for (int i = 0; i < nA; ++i)
    for (int j = 0; j < nB; ++j)
      for (int k = j; k < nB; ++k) {
        const int a = kappasA[i], b = kappasB[j], c = kappasB[k];
        // Shells of B are numbered after those of A. With two shells in A, i = 0, j = 0 and k = 1
        // give (0, 2, 0, 3) here and (0, 2, 3, 0) below. Tables and mode lists must follow the
        // same numbering.
        InsertIfContributes(map, {i, nA + j, i, nA + k}, {a, b, a, c});
        InsertIfContributes(map, {i, nA + j, nA + k, i}, {a, b, c, a});
      }
  return map;
}

SSlaterIntegral* InitializeIntegralsTwoFilled(const std::vector<int>& kappas, unsigned& count,
                                              unsigned* kmax) {
  return Initialize(CreateSlaterTupleTwoFilled(kappas), count, kmax);
}

// kmax may be null. The indices in the list count A first, then B.
SSlaterIntegral* InitializeIntegralsOneFilled(const std::vector<int>& kappasA,
                                              const std::vector<int>& kappasB, unsigned& count,
                                              unsigned* kmax) {
  return Initialize(CreateSlaterTupleOneFilled(kappasA, kappasB), count, kmax);
}

SSlaterIntegral* GetSlaterIntegralsTwoFilled(const std::vector<std::vector<double>>& tables,
                                             const std::vector<double>& grid, const std::vector<int>& kappas,
                                             unsigned& count) {
  // kappas.size() is the number of functions, so tables is expected to hold one per shell in the
  // order of kappas.
  return GetSlaterIntegrals(tables, grid, CreateSlaterTupleTwoFilled(kappas), kappas.size(), count);
}

// tables holds the functions of A followed by those of B, matching the offset nA in the tuples.
SSlaterIntegral* GetSlaterIntegralsOneFilled(const std::vector<std::vector<double>>& tables,
                                             const std::vector<double>& grid, const std::vector<int>& kappasA,
                                             const std::vector<int>& kappasB, unsigned& count) {
  return GetSlaterIntegrals(tables, grid, CreateSlaterTupleOneFilled(kappasA, kappasB),
                            kappasA.size() + kappasB.size(), count);
}

// Evaluates the two-filled integrals and adds up the terms that the one-integral builder makes
// from each.
int CreateOperatorAtomicURelativisticOccupationConserving(unsigned NF,
                                                          const std::vector<std::vector<double>>& tables,
                                                          const std::vector<double>& grid,
                                                          const std::vector<int>& kappas,
                                                          uint16_t* const* indices, OperatorType* op) {
  // The flag is read once, so a section that was begun is also ended even if GlobalTimeOn changes
  // in between.
  const bool timed = (GlobalTimeOn & 0x100) != 0;
  if (timed) BeginTiming(kAtomicUTimer, &GlobalTime);
  unsigned count = 0;
  SSlaterIntegral* list = GetSlaterIntegralsTwoFilled(tables, grid, kappas, count);
  // A null list is not tested here: SumList turns it into status 1, and control still reaches
  // EndTiming.
  const int status =
      SumList(NF, list, count, indices, op, CreateOperatorAtomicURelativisticOneIntegralOccupationConserving);
  if (timed) EndTiming(kAtomicUTimer, &GlobalTime);
  return status;
}

// The form for two groups of shells: one-filled tuples and the one-shell builder. indices lists
// the shells of A first, then those of B.
int CreateOperatorAtomicURelativisticOccupationConserving(unsigned NF,
                                                          const std::vector<std::vector<double>>& tables,
                                                          const std::vector<double>& grid,
                                                          const std::vector<int>& kappasA,
                                                          const std::vector<int>& kappasB,
                                                          uint16_t* const* indices, OperatorType* op) {
  const bool timed = (GlobalTimeOn & 0x100) != 0;
  if (timed) BeginTiming(kAtomicUTimer, &GlobalTime);
  unsigned count = 0;
  SSlaterIntegral* list = GetSlaterIntegralsOneFilled(tables, grid, kappasA, kappasB, count);
  const int status = SumList(NF, list, count, indices, op,
                             CreateOperatorAtomicURelativisticOneIntegralOccupationConservingOneShell);
  if (timed) EndTiming(kAtomicUTimer, &GlobalTime);
  return status;
}

// Fills the shells of A and leaves those of B empty in a single determinant, takes its density
// matrix, builds the two-group Coulomb operator above and hands both to MeanFieldOperatorOld. op
// is passed on only in that last step, so an earlier failure leaves it untouched.
int CreateOperatorAtomicUOccupationConservingMeanField(unsigned NF,
                                                       const std::vector<std::vector<double>>& tables,
                                                       const std::vector<double>& grid,
                                                       const std::vector<int>& kappasA,
                                                       const std::vector<int>& kappasB,
                                                       uint16_t* const* indices, OperatorType* op) {
  const char* caller = "CreateOperatorAtomicUOccupationConservingMeanField";
  std::string text;
  // A shell has 2j + 1 = 2|kappa| modes, one character each; kappa 0 adds none. With A = {-1}, B =
  // {1, -2} and NF = 10 the text is 11, then 00, then 0000, padded below to 1100000000. Positions
  // follow from the shell order alone, without a look at indices, so the mode numbering has to
  // agree with it.
  for (int kappa : kappasA)
    if (kappa != 0) text.append(2 * static_cast<std::size_t>(std::abs(kappa)), '1');
  for (int kappa : kappasB)
    if (kappa != 0) text.append(2 * static_cast<std::size_t>(std::abs(kappa)), '0');
  // Must come before the resize, which would silently cut a longer text and lose modes.
  if (text.size() > NF)
    return FailureIn(1, caller, "the shells hold %zu modes, the operator has %u", text.size(), NF);
  // Modes beyond the listed shells count as empty.
  text.resize(NF, '0');
  Owned<WaveFunctionType, WaveFunctionFree> psi;
  // The sizes and the real or complex choice are set before WaveFunctionInit, which works from
  // them.
  psi->QComplex = 0;
  psi->NFermion = NF;
  psi->NBoson = 0;
  psi->NBitsKey = 16;
  if (WaveFunctionInit(psi.get()) != 0) return 1;
  MallocOwned<unsigned char> det(StringToDet(NF, 0, text.c_str(), text.size()));
  if (!det) return FailureIn(1, caller, "the starting determinant could not be made");
  // One determinant with amplitude 1 is normalised, so its density matrix is diagonal: 1 for a
  // filled mode, 0 for an empty one.
  if (RealWaveFunctionAddElement(psi.get(), det.get(), 1.0) != 0) return 1;
  Owned<MatrixType, FreeMatrix> rho;
  Owned<CompactMatrixType, FreeCompactMatrix> compact;
  // The || stops at the first failure, so a density matrix that could not be made is never
  // converted.
  if (CalculateDensityMatrix(rho.get(), *psi) != 0 || MatrixToCompactMatrix(rho.get(), compact.get()) != 0)
    return FailureIn(1, caller, "the density matrix could not be made");
  // The owner releases the intermediate two-particle operator on each way out, including the early
  // return.
  Owned<OperatorType, FreeOperator> twoParticle;
  if (CreateOperatorAtomicURelativisticOccupationConserving(NF, tables, grid, kappasA, kappasB, indices,
                                                            twoParticle.get()) != 0)
    return 1;
  return MeanFieldOperatorOld(*twoParticle, op, *compact);
}
