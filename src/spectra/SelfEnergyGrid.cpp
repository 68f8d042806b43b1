// Self-energies from block response functions and spectra of orbitals dressed with them.
#include "spectra/SelfEnergyGrid.h"

#include <cctype>
#include <cstdio>
#include <limits>

#include "core/CompactMatrixElementwise.h"
#include "core/Failure.h"
#include "core/Owned.h"
#include "greens/BlockAnderson.h"
#include "greens/BlockEvaluation.h"
#include "greens/BlockListOfPoles.h"
#include "greens/BlockTriDiagonal.h"

namespace {

using OwnedMatrix = Owned<CompactMatrixType, FreeCompactMatrix>;

// NaN is the failure value of the double-returning functions here, because 0 is a legitimate
// result for an empty v or a real matrix.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The self-energy sum into a new heap matrix, R_k evaluated at omega - shift(k).
template <class Shift>
CompactMatrixType* SumResponseFunctions(double omega, double Gamma,
                                        const std::vector<ResponsefunctionType*>& R, Shift shift) {
  const char* who = "EvaluateSelfEnergy";
  if (R.empty()) {
    Failure(0, "Error in %s: no response functions given\n", who);
    return nullptr;
  }
  // The first record sets the block size for the whole list. An unusable first record gives n =
  // -1, which would equal itself, so the loop starts at k = 0 and also tests for size < 0.
  const long n = BlockResponsefunctionSize(R[0]);
  for (size_t k = 0; k < R.size(); k++) {
    const long size = BlockResponsefunctionSize(R[k]);
    if (size < 0 || size != n) {
      Failure(0, "Error in %s: response function %u is not a block form of block size %ld\n", who,
              static_cast<unsigned>(k + 1), n);
      return nullptr;
    }
  }
  // R[0] is evaluated straight into S, so no zero matrix of the right size has to be made first;
  // the loop then adds the terms from k = 1 on.
  OwnedMatrix S;
  if (EvaluateBlockResponsefunctionType(R[0], S.get(), omega - shift(0), Gamma) != 0) return nullptr;
  for (size_t k = 1; k < R.size(); k++) {
    OwnedMatrix term;
    if (EvaluateBlockResponsefunctionType(R[k], term.get(), omega - shift(k), Gamma) != 0 ||
        CompactMatrixAdd(S.get(), term.get()) != 0) {
      Failure(0, "Error in %s: response function %u could not be added\n", who, static_cast<unsigned>(k + 1));
      return nullptr;
    }
  }
  // The caller takes over both the heap record and the matrix data that S gives up here.
  return new CompactMatrixType(S.release());
}

// Adds eps_j - omega - i broadening to the diagonal of the complex square S, inverts it and gives
// the imaginary expectation value with v; NaN when the inverse fails.
double ShiftedInverseExpectation(CompactMatrixType* S, double omega, double broadening,
                                 const std::vector<double>& eps, const std::vector<double>& v) {
  // S must already be complex: its data are read as pairs of doubles, row by row, with element (j,
  // k) at 2 * (j * d + k) and its imaginary part next to it. For d = 3 the diagonal element (1, 1)
  // sits at doubles 8 and 9.
  double* x = static_cast<double*>(S->Data);
  const size_t d = S->Nj;
  for (size_t j = 0; j < d; j++) {
    x[2 * (j * d + j)] += eps[j] - omega;
    x[2 * (j * d + j) + 1] -= broadening;
  }
  // The inverse replaces S, so callers pass a matrix of their own that they no longer need.
  if (CompactMatrixInverse(S) != 0.0) return kNaN;
  return ImExpectationValue(S, v);
}

bool FitsDiagonal(const CompactMatrixType& S, const std::vector<double>& eps, const std::vector<double>& v,
                  const char* what) {
  // v may be shorter than eps, in which case the orbitals past its end count as zero amplitudes. A
  // 0 x 0 matrix may have null Data, since nothing is then read from it.
  if (S.Ni == S.Nj && S.Nj == eps.size() && v.size() <= eps.size() && (S.Ni == 0 || S.Data != nullptr))
    return true;
  return Failure(
      false,
      "Error in EvaluateResponseFunction: the %s is %u x %u for %u diagonal energies and a vector of "
      "length %u\n",
      what, S.Ni, S.Nj, static_cast<unsigned>(eps.size()), static_cast<unsigned>(v.size()));
}

}  // namespace

long BlockResponsefunctionSize(const ResponsefunctionType* R) {
  if (R == nullptr || !R->IsBlock || R->Representation == nullptr) return -1;
  // Representation is untyped, so the Type letter, in either case, decides which record it is cast
  // to. A block form without a case here gets -1 and is refused by the self-energy sums. The cast
  // to unsigned char keeps a negative char out of tolower, where it would be undefined.
  switch (std::tolower(static_cast<unsigned char>(R->Type))) {
    case 'a':
      return static_cast<const BlockAndersonMatrixType*>(R->Representation)->BlockSize;
    case 'l':
      return static_cast<const BlockListOfPoles*>(R->Representation)->BlockSize;
    case 't':
      return static_cast<const BlockTriDiagonalMatrixType*>(R->Representation)->BlockSize;
    case 'n':
      return static_cast<const BlockNaturalImpurityOrbitalMatrixType*>(R->Representation)->BlockSize;
    default:
      return -1;
  }
}

double ImExpectationValue(const CompactMatrixType& M, const std::vector<double>& v) {
  const size_t m = v.size();
  if (m == 0) return 0;
  // The comma operator prints the message first and then makes kNaN the returned value.
  if (M.Ni < m || M.Nj < m || M.Data == nullptr)
    return Failure(0, "Error in ImExpectationValue: a %u x %u matrix for a vector of length %u\n", M.Ni, M.Nj,
                   static_cast<unsigned>(m)),
           kNaN;
  if (!M.IsComplex) return 0;
  const double* x = static_cast<const double*>(M.Data);
  double sum = 0;
  for (size_t j = 0; j < m; j++) {
    double row = 0;
    // Rows are Nj apart, not m, so a v shorter than the matrix picks out its upper left m x m
    // corner. With Nj = 3 and m = 2, Im M(1, 0) is double 2 * 3 + 1 = 7.
    for (size_t k = 0; k < m; k++) row += v[k] * x[2 * (j * M.Nj + k) + 1];
    sum += v[j] * row;
  }
  return sum;
}

double ImExpectationValue(const CompactMatrixType* M, const std::vector<double>& v) {
  // An empty v gives 0 even without a matrix, in line with the overload that takes a reference.
  if (M == nullptr) return v.empty() ? 0 : kNaN;
  return ImExpectationValue(*M, v);
}

CompactMatrixType* EvaluateSelfEnergy(double omega, double Gamma,
                                      const std::vector<ResponsefunctionType*>& R) {
  return SumResponseFunctions(omega, Gamma, R, [](size_t) { return 0.0; });
}

CompactMatrixType* EvaluateSelfEnergy(double omega, double Gamma, const std::vector<ResponsefunctionType*>& R,
                                      const std::vector<double>& shifts) {
  // Comparing the counts first keeps shifts[k] in range for every k the sum asks for.
  if (shifts.size() != R.size()) {
    Failure(0, "Error in EvaluateSelfEnergy: %u energy shifts for %u response functions\n",
            static_cast<unsigned>(shifts.size()), static_cast<unsigned>(R.size()));
    return nullptr;
  }
  return SumResponseFunctions(omega, Gamma, R, [&](size_t k) { return shifts[k]; });
}

double EvaluateResponseFunction(double omega, double eta, double Gamma, const std::vector<double>& eps,
                                const std::vector<ResponsefunctionType*>& R, const std::vector<double>& v) {
  CompactMatrixType* made = EvaluateSelfEnergy(omega, Gamma, R);
  if (made == nullptr) return kNaN;
  // S takes over the matrix data and delete then removes only the heap record, so the data must
  // not be released through made as well.
  OwnedMatrix S(*made);
  delete made;
  if (!FitsDiagonal(*S, eps, v, "self-energy")) return kNaN;
  // eta goes to the diagonal unhalved, while Gamma has already acted inside the response
  // functions.
  return ShiftedInverseExpectation(S.get(), omega, eta, eps, v);
}

double EvaluateResponseFunction(double omega, double Gamma, const std::vector<double>& eps,
                                const CompactMatrixType& Sigma, std::vector<double> v) {
  if (!FitsDiagonal(Sigma, eps, v, "self-energy matrix")) return kNaN;
  OwnedMatrix S;
  // The work is done on a copy because the shift and the inverse overwrite their matrix. A real
  // copy is made complex first, as the shift writes into the imaginary parts of the diagonal.
  if (CompactMatrixCopy(Sigma, S.get()) != 0 || (!S->IsComplex && MakeCompactRealMatrixComplex(S.get()) != 0))
    return Failure(0, "Error in EvaluateResponseFunction: the self-energy matrix could not be copied\n"),
           kNaN;
  // Gamma is a full width here: Gamma = 0.2 puts 0.1 on the diagonal.
  return ShiftedInverseExpectation(S.get(), omega, Gamma / 2, eps, v);
}
