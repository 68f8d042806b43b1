// Matrix elements between lists of states and over lists of operators, and expectation and
// spread tables of one operator over a list of states.
#include "kernels/MatrixElements.h"

#include <omp.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "core/Failure.h"
#include "core/ParallelWork.h"
#include "kernels/OperatorPsi.h"
#include "kernels/PsiOperatorPsi.h"
#include "kernels/Variance.h"
#include "operator/NormalOrder.h"
#include "operator/OperatorAlgebra.h"
#include "operator/OperatorProduct.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

// Builds matrices and tables of expectation values from a few kernels. Elements between states
// come from applying the operator once to each ket and taking dot products with the bras; the list
// and single-pair forms all lead to that one routine. Elements over a list of operators come from
// normal-ordered products whose expectation value is taken in one state. The last functions
// tabulate expectation values and spreads over a list of states, the spreads needing the
// expectation values first.
bool MatrixHasStorage(const MatrixType& M) {
  if (M.Ni == 0 || M.Nj == 0) return true;
  return M.Re != nullptr && (M.IsComplex == 0 || M.Im != nullptr);
}

}  // namespace

// Works column by column: O ket[j] is formed once and reused for all Ni bras. If column j fails,
// the columns before it are already written and the later ones are untouched.
int PsiPrimeOperatorPsiMatrix(const OperatorType& O, const WaveFunctionType* bra, const WaveFunctionType* ket,
                              MatrixType* M) {
  if (M == nullptr) return FailureIn(1, "PsiPrimeOperatorPsiMatrix", "no matrix for the result");
  if (M->Nj == 0) return 0;
  if (!MatrixHasStorage(*M)) return FailureIn(1, "PsiPrimeOperatorPsiMatrix", "the matrix has no storage");
  if (ket == nullptr || (M->Ni > 0 && bra == nullptr))
    return FailureIn(1, "PsiPrimeOperatorPsiMatrix", "a list of states is missing");
  for (uint32_t j = 0; j < M->Nj; ++j) {
    WaveFunctionType Opsi{};
    if (OperatorPsi(O, ket[j], &Opsi) != 0) {
      return Failure(1, "OperatorPsi failed in PsiPrimeOperatorPsiMatrix at level j=%5i",
                     static_cast<int>(j));
    }
    for (uint32_t i = 0; i < M->Ni; ++i) {
      double re = 0.0, im = 0.0;
      WaveFunctionDotProduct(bra[i], Opsi, &re, &im);
      M->Re[i][j] = re;
      // A real matrix keeps the real part and drops the imaginary part without a message.
      if (M->IsComplex) M->Im[i][j] = im;
    }
    WaveFunctionFree(&Opsi);
  }
  return 0;
}

int PsiPrimeOperatorPsiMatrix(const OperatorType& O, const std::vector<WaveFunctionType>& bra,
                              const std::vector<WaveFunctionType>& ket, MatrixType* M) {
  if (M == nullptr) return FailureIn(1, "PsiPrimeOperatorPsiMatrix", "no matrix for the result");
  // Longer lists are accepted; just the first Ni bras and Nj kets are used.
  if (bra.size() < M->Ni || ket.size() < M->Nj) {
    return Failure(
        1,
        "Error in PsiPrimeOperatorPsiMatrix: a %u by %u matrix needs at least %u bra and %u ket states, "
        "got %zu and %zu\n",
        M->Ni, M->Nj, M->Ni, M->Nj, bra.size(), ket.size());
  }
  return PsiPrimeOperatorPsiMatrix(O, bra.data(), ket.data(), M);
}

// One list serves as bras and kets, so it must hold at least max(Ni, Nj) states. Both triangles
// are computed, as O need not be Hermitian.
int PsiOperatorPsiMatrix(const OperatorType& O, const WaveFunctionType* psi, MatrixType* M) {
  return PsiPrimeOperatorPsiMatrix(O, psi, psi, M);
}

int PsiOperatorPsiMatrix(const OperatorType& O, const std::vector<WaveFunctionType>& psi, MatrixType* M) {
  return PsiPrimeOperatorPsiMatrix(O, psi, psi, M);
}

// Goes through a 1 by 1 complex matrix. Any failure yields 0 for both parts, and either result
// pointer may be null.
void PsiPrimeOperatorPsi(const OperatorType& O, const WaveFunctionType& bra, const WaveFunctionType& ket,
                         double* re, double* im) {
  MatrixType M;
  M.Ni = 1;
  M.Nj = 1;
  M.IsComplex = 1;
  double r = 0.0, i = 0.0;
  if (InitMatrix(&M) == 0) {
    M.Re[0][0] = 0.0;
    M.Im[0][0] = 0.0;
    if (PsiPrimeOperatorPsiMatrix(O, &bra, &ket, &M) == 0) {
      r = M.Re[0][0];
      i = M.Im[0][0];
    }
    FreeMatrix(&M);
  }
  if (re != nullptr) *re = r;
  if (im != nullptr) *im = i;
}

namespace {

// <psi|A_l^+ O A_i|psi> for one pair; false when a product could not be formed.
bool OppListElement(const WaveFunctionType& psi, const OperatorType& B, const OperatorType& Al, double* re,
                    double* im) {
  // C becomes A_l^+ B with B = O A_i; the 'D' below asks for the adjoint of the first factor. C is
  // freed on success and failure alike.
  OperatorType C;
  InitOperatorForMult(&C, 2, &Al, &B);
  bool ok = OperatorMultiply2NormalOrder(&C, Al, B, 'D', 'N', QDetNotOrderedFcFaBcBa) == 0;
  if (ok) {
    // The kernels pick their coefficient arrays by the operator's kind, so the kind is settled
    // before the expectation value is taken.
    SetQComplexOperator(&C);
    ok = PsiOperatorPsi(C, psi, re, im) == 0;
  }
  FreeOperator(&C);
  return ok;
}

// Row i: B = O A_i, then every l >= i. The serial form of a complex M also writes the
// conjugate mirror; the real form mirrors unchanged.
void OppListRow(const WaveFunctionType& psi, const std::vector<OperatorType*>& A, const OperatorType& O,
                CompactMatrixType* M, uint32_t i) {
  // B depends on i alone, so one product serves the whole row.
  OperatorType B;
  InitOperatorForMult(&B, 2, &O, A[i]);
  if (OperatorMultiply2NormalOrder(&B, O, *A[i], 'N', 'N', QDetNotOrderedFcFaBcBa) != 0) {
    FreeOperator(&B);
    return;
  }
  SetQComplexOperator(&B);
  const uint32_t Nj = M->Nj;
  double* data = static_cast<double*>(M->Data);
  // Starting at the diagonal saves the lower triangle, which the mirror fills. The mirrored value
  // equals the swapped element only for a Hermitian O, which is not checked here.
  for (uint32_t l = i; l < Nj; ++l) {
    double re = 0.0, im = 0.0;
    if (!OppListElement(psi, B, *A[l], &re, &im)) continue;
    if (M->IsComplex) {
      // Real and imaginary parts alternate: with Nj = 3, element (1, 2) is at 2 * (3 + 2) = 10 and
      // 11. The column belongs to the adjoint operator A_l^+.
      data[2 * (size_t(i) * Nj + l)] = re;
      data[2 * (size_t(i) * Nj + l) + 1] = im;
      // l > i protects the diagonal, whose imaginary part would otherwise be overwritten with its
      // negative. l < Ni skips columns without a mirror row: in a 2 by 3 matrix, (0, 2) has none.
      if (l > i && l < M->Ni) {
        data[2 * (size_t(l) * Nj + i)] = re;
        data[2 * (size_t(l) * Nj + i) + 1] = -im;
      }
    } else {
      data[size_t(i) * Nj + l] = re;
      if (l < M->Ni) data[size_t(l) * Nj + i] = re;
    }
  }
  FreeOperator(&B);
}

}  // namespace

int PsiOppListOperatorOppListPsi(const WaveFunctionType& psi, std::vector<OperatorType*> A,
                                 const OperatorType& O, CompactMatrixType* M) {
  const char* name = "PsiOppListOperatorOppListPsi";
  if (M == nullptr) return FailureIn(1, name, "no matrix for the result");
  if (M->Ni == 0) return 0;
  if (M->Nj > 0 && M->Data == nullptr) return FailureIn(1, name, "the matrix has no storage");
  // Rows index the list by i and columns by l, so the larger dimension sets its length.
  const size_t needed = M->Ni > M->Nj ? M->Ni : M->Nj;
  if (A.size() < needed) {
    return Failure(1, "Error in %s: a %u by %u matrix needs %zu operators, the list holds %zu\n", name, M->Ni,
                   M->Nj, needed, A.size());
  }
  if (O.l == nullptr) return FailureIn(1, name, "the operator has no term tables");
  // The list is checked in full beforehand because OppListRow returns no status.
  for (size_t k = 0; k < needed; ++k) {
    if (A[k] == nullptr || A[k]->l == nullptr)
      return FailureIn(1, name, "an operator of the list is missing");
    if (A[k]->NFermion != O.NFermion || A[k]->NBoson != O.NBoson)
      return FailureIn(1, name, "an operator of the list acts on other modes than the operator");
  }
  const int64_t rows = M->Ni;
  if (M->IsComplex) {
    for (int64_t i = 0; i < rows; ++i) OppListRow(psi, A, O, M, static_cast<uint32_t>(i));
    return 0;
  }
  // Each element is at least an expectation value of O in psi.
  const int64_t work = rows * int64_t(M->Nj) * OperatorWork(psi.N, OperatorTermCount(O));
#pragma omp parallel shared(psi, A, O, M) if (ParallelWorth(work))
  {
    // Row i writes (i, l) and (l, i) with l >= i, so the smaller index of each entry it touches is
    // i. Different rows therefore never write the same entry, and no lock is needed.
    int64_t first = 0, count = 0;
    WaveFunctionStaticSplit(rows, omp_get_num_threads(), omp_get_thread_num(), &first, &count);
    for (int64_t i = first; i < first + count; ++i) OppListRow(psi, A, O, M, static_cast<uint32_t>(i));
  }
  return 0;
}

// x has two uses: tolerance of the Hermiticity test and cut-off for the results. A failed test
// prints a warning but the values are still computed.
std::vector<double> expectationValuesSingleOperator(const std::vector<WaveFunctionType>& psi,
                                                    const OperatorType& O, double x) {
  std::vector<double> values(psi.size(), 0.0);
  const uint32_t h = QOperatorHermitian(O, x);
  if (h != 1 && h != 2) {
    std::printf(
        "Warning: ExpectationValues called with non-Hermetian Operator%s. The results will probably be "
        "rubbish.\n",
        O.Name);
    std::fflush(stdout);
  }
  for (size_t j = 0; j < psi.size(); ++j) {
    const double v = PsiHermitianOperatorPsi(O, psi[j]);
    // With x = 1e-6 a value of 3e-7 becomes exactly 0 while -0.002 is kept; with x = 0 nothing is
    // cut.
    values[j] = std::fabs(v) < x ? 0.0 : v;
  }
  return values;
}

// E[j] must be the expectation value of O in psi[j]. E may be longer than psi; if it is shorter,
// every result is NaN.
std::vector<double> sigmaValues(const std::vector<WaveFunctionType>& psi, const OperatorType& O,
                                const std::vector<double>& E) {
  std::vector<double> values(psi.size(), 0.0);
  if (E.size() < psi.size()) {
    std::printf("Error in sigmaValues: %zu states but only %zu expectation values\n", psi.size(), E.size());
    std::fflush(stdout);
    values.assign(psi.size(), std::numeric_limits<double>::quiet_NaN());
    return values;
  }
  const uint32_t h = QOperatorHermitian(O, 0.0);
  if (h != 1 && h != 2) {
    std::printf(
        "Warning: ExpectationValues called with non-Hermetian Hamiltonian. The results will probably be "
        "rubbish.\n");
    std::fflush(stdout);
  }
  for (size_t j = 0; j < psi.size(); ++j) {
    // Restrictions carried by the operator also have to apply to its square, hence the separate
    // kernel.
    const double s = O.Restrictions.count != 0
                         ? PsiHermitianOperatorSqrPsiRestricted(O, psi[j], O.Restrictions)
                         : PsiHermitianOperatorSqrPsi(O, psi[j]);
    // The spread is the root of |<O>^2 - <O^2>|: E = 2 and s = 4.25 give 0.5. For an eigenstate
    // the two terms cancel and rounding can leave either sign; the absolute value keeps the root
    // real.
    values[j] = std::sqrt(std::fabs(E[j] * E[j] - s));
  }
  return values;
}

// The zero cut-off passes small expectation values on unchanged. Both calls test Hermiticity, so a
// non-Hermitian operator is warned about twice.
std::vector<double> sigmaValues(const std::vector<WaveFunctionType>& psi, const OperatorType& O) {
  return sigmaValues(psi, O, expectationValuesSingleOperator(psi, O, 0.0));
}
