// Auger-Meitner unit operators, integral interpolation over continuum energies and the Auger
// spectrum from the energy-independent self-energy.
#include "continuum/AugerMeitner.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "builders/CoulombOperators.h"
#include "core/CompactMatrix.h"
#include "core/Failure.h"
#include "slater/RadialQuadrature.h"
#include "slater/SlaterIntegralEvaluation.h"
#include "slater/SlaterIntegralLists.h"
#include "slater/SlaterTuple.h"
#include "spectra/EigenproblemsOnBasis.h"
#include "spectra/SpectraFromPoles.h"

namespace {

using Functions = std::vector<Interpolation::InterpolatingFunction*>;
using Tables = std::vector<std::vector<double>>;

// Calculates an Auger-Meitner spectrum by separating what depends on the energy of the outgoing
// electron from what does not. The Coulomb operator is linear in the Slater integrals, so one
// operator per integral value, built with that value at 1, lets the poles and matrices be
// calculated once. Each continuum energy then supplies just a new list of integral values to
// weight them with. Operators and value lists must therefore keep the same order, integral by
// integral and k position by k position. The continuum function stands last, behind the bound
// ones, in kappas, mode lists and tables.
constexpr const char* kSelfEnergy = "AugerMeitnerSelfEnergy";

// One operator per k position of every integral, built by build(record, target) with that value
// set to 1 and the others 0. 0, or the first failure of build (after its message), the operators
// appended so far staying in ops for the caller to release.
template <class Build>
int UnitOperators(SSlaterIntegral* integrals, unsigned count, std::vector<OperatorType>& ops, Build build) {
  // Two integrals with 2 and 1 values give three operators, in the order (0, 0), (0, 1), (1, 0).
  // The values held on entry are overwritten, and after success all of them are 0.
  for (unsigned i = 0; i < count; ++i) {
    SSlaterIntegral& s = integrals[i];
    for (uint32_t j = 0; j < s.count; ++j) s.values[j] = 0.0;
    for (uint32_t j = 0; j < s.count; ++j) {
      s.values[j] = 1.0;
      OperatorType op;
      const int failed = build(s, &op);
      s.values[j] = 0.0;
      if (failed != 0) {
        FreeOperator(&op);
        return failed;
      }
      // The entry in ops takes over the storage of the operator, so op is not released here.
      ops.push_back(op);
    }
  }
  return 0;
}

// An empty list gives false, so list sizes need their own test.
bool AnyMissing(const Functions& functions) {
  for (const Interpolation::InterpolatingFunction* f : functions)
    if (f == nullptr) return true;
  return false;
}

// The order of the tests matters: sizes are settled before entries are indexed, and null pointers
// are ruled out before L[0] is dereferenced.
int CheckSelfEnergyInput(const Functions& L, const Functions& S, const Functions& Lc, const Functions& Sc,
                         const std::vector<int>& kappas, const std::vector<std::vector<uint16_t>>& idx,
                         unsigned NF, const std::vector<double>& energies, unsigned NE) {
  const std::size_t nb = L.size(), nc = Lc.size();
  if (nb == 0) return FailureIn(1, kSelfEnergy, "no bound functions");
  if (S.size() != nb || Sc.size() != nc)
    return FailureIn(1, kSelfEnergy, "%u and %u small components for %u bound and %u continuum functions",
                     unsigned(S.size()), unsigned(Sc.size()), unsigned(nb), unsigned(nc));
  if (AnyMissing(L) || AnyMissing(S) || AnyMissing(Lc) || AnyMissing(Sc))
    return FailureIn(1, kSelfEnergy, "a function is missing");
  // One entry more than there are bound functions: the last kappa and mode list belong to the
  // continuum electron and serve all continuum functions.
  if (kappas.size() != nb + 1 || idx.size() != nb + 1)
    return FailureIn(1, kSelfEnergy,
                     "%u kappas and %u index lists; %u bound functions and the continuum need %u",
                     unsigned(kappas.size()), unsigned(idx.size()), unsigned(nb), unsigned(nb + 1));
  for (std::size_t i = 0; i <= nb; ++i) {
    if (kappas[i] == 0) return FailureIn(1, kSelfEnergy, "kappa %u is 0", unsigned(i + 1));
    // A shell has 2j + 1 = 2|kappa| modes, so kappa = -2 needs 4 and kappa = 1 needs 2.
    if (idx[i].size() != 2 * static_cast<std::size_t>(std::abs(kappas[i])))
      return FailureIn(1, kSelfEnergy, "index list %u holds %u modes, kappa %d needs %d", unsigned(i + 1),
                       unsigned(idx[i].size()), kappas[i], 2 * std::abs(kappas[i]));
    for (uint16_t m : idx[i])
      if (m >= NF)
        return FailureIn(1, kSelfEnergy, "index list %u names mode %u of %u", unsigned(i + 1), m, NF);
  }
  if (energies.size() != nc)
    return FailureIn(1, kSelfEnergy, "%u energies for %u continuum functions", unsigned(energies.size()),
                     unsigned(nc));
  if (L[0]->GetX().size() < 2)
    return FailureIn(1, kSelfEnergy, "the first bound function has fewer than 2 knots");
  // Only the interpolation restricts number and order of the energies; with NE = 0 each continuum
  // function is used at its own energy.
  if (NE > 0) {
    if (nc < 3)
      return FailureIn(1, kSelfEnergy, "interpolation needs at least 3 continuum functions, got %u",
                       unsigned(nc));
    // The negated comparison refuses equal neighbours and also NaN, for which every ordered
    // comparison is false.
    for (std::size_t k = 1; k < nc; ++k)
      if (!(energies[k] > energies[k - 1]))
        return FailureIn(1, kSelfEnergy,
                         "the continuum energies must ascend for the interpolation (%g after %g)",
                         energies[k], energies[k - 1]);
  }
  return 0;
}

// The resources of one self-energy calculation, released on every return.
struct SelfEnergyScratch {
  // The start values mean that nothing has been made yet, since the destructor also runs on early
  // returns.
  SSlaterIntegral* list = nullptr;
  unsigned count = 0, kmax = 0;
  double** kernels = nullptr;
  std::vector<OperatorType> ops;
  CompactMatrixType M{};
  // The struct owns raw memory and has no copy control, so a copy would release it twice. kmax
  // must keep the value the kernels were made with, because kmax + 1 arrays are released.
  ~SelfEnergyScratch() {
    FreeCompactMatrix(&M);
    if (kernels != nullptr) FreeRawArrays(kernels, kmax + 1);
    FreeSlaterIntegrals(list, count);
    for (OperatorType& op : ops) FreeOperator(&op);
  }
};

}  // namespace

// idx holds one mode list per function, picked by the four function indices of the integral.
// Values already calculated in integrals are lost.
int CreateAugerMeitnerOperators(SSlaterIntegral* integrals, unsigned count, unsigned NF, uint16_t* const* idx,
                                std::vector<OperatorType>& ops) {
  return UnitOperators(integrals, count, ops, [NF, idx](const SSlaterIntegral& s, OperatorType* op) {
    return CreateOperatorAtomicURelativisticOneIntegral(
        NF, s.kappa[0], s.kappa[1], s.kappa[2], s.kappa[3], idx[s.index[0]], idx[s.index[1]], idx[s.index[2]],
        idx[s.index[3]], s.values, s.index[0], s.index[1], s.index[2], s.index[3], op);
  });
}

// The integral list lives for this call alone; the caller keeps ops. The two branches read idx
// differently: one mode list per function in the relativistic case, otherwise two, at 2a and 2a +
// 1.
int CreateAugerMeitnerU(const std::vector<int>& kappas, unsigned NF, uint16_t* const* idx,
                        std::vector<OperatorType>& ops, bool relativistic) {
  unsigned count = 0, kmax = 0;
  SSlaterIntegral* list = InitializeIntegrals(kappas, count, kmax, true);
  if (list == nullptr) return 1;
  int failed = 0;
  if (relativistic) {
    failed = CreateAugerMeitnerOperators(list, count, NF, idx, ops);
  } else {
    // The complement turns kappa = -1, -2, -3 into l = 0, 1, 2. A positive kappa would give a
    // negative l, so this branch needs negative kappas.
    failed = UnitOperators(list, count, ops, [NF, idx](const SSlaterIntegral& s, OperatorType* op) {
      const unsigned a = s.index[0], b = s.index[1], c = s.index[2], d = s.index[3];
      // l = -kappa - 1, the bitwise complement of kappa.
      return CreateOperatorAtomicUNonRelOneIntegral(
          NF, ~s.kappa[0], ~s.kappa[1], ~s.kappa[2], ~s.kappa[3], idx[2 * a], idx[2 * a + 1], idx[2 * b],
          idx[2 * b + 1], idx[2 * c], idx[2 * c + 1], idx[2 * d], idx[2 * d + 1], s.values, a, b, c, d, op);
    });
  }
  FreeSlaterIntegrals(list, count);
  return failed;
}

// The first row sets the width: shorter rows are padded with 0 and surplus entries dropped. B is
// cleared before A is read, so the two must be different objects.
void Transpose(const std::vector<std::vector<double>>& A, std::vector<std::vector<double>>& B) {
  B.clear();
  if (A.empty()) return;
  const std::size_t columns = A[0].size();
  B.assign(columns, std::vector<double>(A.size(), 0.0));
  for (std::size_t r = 0; r < A.size(); ++r)
    for (std::size_t c = 0; c < columns && c < A[r].size(); ++c) B[c][r] = A[r][c];
}

// Evaluates the integrals once per continuum function and puts one spline in energy through each
// integral value. T and D come back one entry longer, and integrals keeps the values of the last
// continuum function.
int InterpolateSlaterIntegrals(int count, SSlaterIntegral* integrals, int m, double* const* kernels,
                               Tables& T, Tables& D, const Tables& Tc, const Tables& Dc,
                               const std::vector<double>& energies,
                               std::vector<Interpolation::CubicSpline>& splines) {
  constexpr const char* kCaller = "InterpolateSlaterIntegrals";
  if (Tc.empty() || Dc.size() < Tc.size() || energies.size() != Tc.size())
    return FailureIn(1, kCaller, "%u continuum tables, %u duals and %u energies", unsigned(Tc.size()),
                     unsigned(Dc.size()), unsigned(energies.size()));
  // The continuum function goes behind the bound ones, matching its last place in kappas. The same
  // slot is then overwritten for each energy, so its index stays valid.
  const std::size_t slot = T.size();
  T.push_back(Tc[0]);
  D.push_back(Dc[0]);
  const unsigned n = static_cast<unsigned>(count);
  Tables values(Tc.size());
  for (std::size_t i = 0; i < Tc.size(); ++i) {
    T[slot] = Tc[i];
    D[slot] = Dc[i];
    if (n > 0 && CalculateSlaterIntegrals(m, integrals, n, kernels, T, D) != 0) return 1;
    SlaterIntegralsToList(integrals, n, values[i]);
  }
  Tables columns;
  // values has one row per energy, but a spline needs one column per integral value: 5 energies
  // with 12 values become 12 curves of 5 points.
  Transpose(values, columns);
  splines.assign(columns.size(), Interpolation::CubicSpline());
  // An invalid_argument from the spline becomes a message and a return code, the way the other
  // failures here are reported.
  try {
    for (std::size_t j = 0; j < columns.size(); ++j) splines[j].Create(energies, columns[j]);
  } catch (const std::invalid_argument& e) {
    return FailureIn(1, kCaller, "%s", e.what());
  }
  return 0;
}

int AugerMeitnerSelfEnergy(Functions L, Functions S, Functions Lc, Functions Sc, std::vector<int> kappas,
                           const std::vector<std::vector<uint16_t>>& idx, unsigned NF, const OperatorType& H,
                           const WaveFunctionType& psi, double threshold, double Gamma,
                           const std::vector<double>& energies, std::vector<mypoint>& points, unsigned NE) {
  if (CheckSelfEnergyInput(L, S, Lc, Sc, kappas, idx, NF, energies, NE) != 0) return 1;
  // Bound and continuum functions are all tabulated on the knots of the first bound function, so
  // tables, duals and kernels refer to the same points.
  const std::vector<double> grid = L[0]->GetX();
  const unsigned N = static_cast<unsigned>(grid.size());
  Tables T = PutRelativisticSplineOnGrid(L, S, grid, 0);
  const Tables Tc = PutRelativisticSplineOnGrid(Lc, Sc, grid, 0);
  Tables D, Dc;
  if (T.size() != L.size() || Tc.size() != Lc.size())
    return FailureIn(1, kSelfEnergy, "tables could not be made");
  if (CreateDualFunctions(T, grid, D, true) != 0 || CreateDualFunctions(Tc, grid, Dc, true) != 0) return 1;

  SelfEnergyScratch s;
  s.list = InitializeIntegrals(kappas, s.count, s.kmax, true);
  if (s.list == nullptr) return 1;
  // Without integrals there is nothing to add: success, with points unchanged.
  if (s.count == 0) return 0;
  s.kernels = CreateAllKernels(s.kmax, N, grid.data());
  if (s.kernels == nullptr) return 1;
  std::vector<uint16_t*> lists(idx.size());
  // The pointers refer to the vectors in idx, nothing is copied; the cast only meets the parameter
  // type.
  for (std::size_t i = 0; i < idx.size(); ++i) lists[i] = const_cast<uint16_t*>(idx[i].data());
  // Has to come before the integrals are calculated, since building the unit operators resets the
  // values in s.list to 0.
  if (CreateAugerMeitnerOperators(s.list, s.count, NF, lists.data(), s.ops) != 0)
    return FailureIn(1, kSelfEnergy, "the unit operators could not be built");
  std::printf("Opp created\n");
  std::fflush(stdout);
  std::vector<double> poles;
  // Done once for all energies; both branches below reuse s.M and poles with new integral values.
  if (BlockCalculateEnergyIndependentSelfEnergy(H, psi, s.ops, s.M, poles) != 0)
    return FailureIn(1, kSelfEnergy, "the self-energy could not be calculated");
  std::printf("SE calculated\n");
  std::fflush(stdout);

  const int m = static_cast<int>(2 * N);
  const std::size_t nc = Lc.size();
  if (NE > 0) {
    std::vector<Interpolation::CubicSpline> splines;
    if (InterpolateSlaterIntegrals(static_cast<int>(s.count), s.list, m, s.kernels, T, D, Tc, Dc, energies,
                                   splines) != 0)
      return 1;
    const double first = energies.front(), last = energies.back();
    // NE counts the inner points, the two ends come on top. From 10 to 20 with NE = 4, delta is 2
    // and the samples are 10, 12, 14, 16, 18, 20.
    const double delta = (last - first) / (NE + 1);
    std::vector<double> values(splines.size());
    for (unsigned k = 0; k <= NE + 1; ++k) {
      // The last energy is taken as stored, because first + (NE + 1) * delta may round to just
      // beyond the last knot.
      const double E = k == NE + 1 ? last : first + k * delta;
      for (std::size_t j = 0; j < splines.size(); ++j) values[j] = splines[j](E);
      if (CalcSpectrumFromPolesAdd(threshold, Gamma, E, poles, values, &s.M, points) != 0) return 1;
    }
    // Gives the NE + 2 samples the total weight of nc functions: nc = 3 and NE = 4 make the factor
    // 0.5. The loop multiplies everything in points, including what was there before the call.
    const double scale = static_cast<double>(nc) / (NE + 2);
    for (mypoint& p : points) {
      p.Value.re *= scale;
      p.Value.im *= scale;
    }
    return 0;
  }
  // Without interpolation one slot behind the bound functions is reused for each continuum
  // function in turn.
  const std::size_t slot = T.size();
  T.emplace_back();
  D.emplace_back();
  std::vector<double> values;
  for (std::size_t k = 0; k < nc; ++k) {
    T[slot] = Tc[k];
    D[slot] = Dc[k];
    if (CalculateSlaterIntegrals(m, s.list, s.count, s.kernels, T, D) != 0) return 1;
    // Emptied for each energy so that the list keeps one entry per unit operator.
    values.clear();
    SlaterIntegralsToList(s.list, s.count, values);
    if (CalcSpectrumFromPolesAdd(threshold, Gamma, energies[k], poles, values, &s.M, points) != 0) return 1;
  }
  return 0;
}

// The first value of each integral is printed with its sign, the maximum as an absolute value. The
// result is the character count of the last line, or negative if that printf fails.
int PrintMaxSlaterIntegral(const SSlaterIntegral* integrals, unsigned count) {
  for (unsigned i = 0; i < count; ++i)
    std::printf("%e\n", integrals[i].count > 0 ? integrals[i].values[0] : 0.0);
  // The position is tested against count before use because an empty list has no valid index; the
  // maximum is then printed as 0.
  const unsigned position = GetIndexMaxSlaterIntegral(integrals, count);
  const double largest =
      position < count && integrals[position].count > 0 ? std::fabs(integrals[position].values[0]) : 0.0;
  const int written = std::printf("%e\t%d\n", largest, static_cast<int>(position));
  std::fflush(stdout);
  return written;
}
