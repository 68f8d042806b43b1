// Products and printout of the compressed-sparse-row matrix.
#include "core/CSRMatrix.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace LinAlg {

template <class T>
bool CSRMatrix<T>::Check() const {
  if (AI.empty() || AI[0] != 0 || AI.back() != A.size() || AJ.size() != A.size()) return false;
  for (size_t r = 0; r + 1 < AI.size(); r++)
    if (AI[r + 1] < AI[r]) return false;
  for (uint32_t j : AJ)
    if (j >= NCols) return false;
  return true;
}

namespace {

// Cheap shape checks made before every product; the per-row offsets and column indices are
// checked once by Check() where a record comes from outside.
template <class T>
void RequireShape(const CSRMatrix<T>& M, const char* what) {
  if (M.AI.empty() || M.AI.back() != M.A.size() || M.AJ.size() != M.A.size())
    throw std::invalid_argument(std::string(what) + ": malformed CSR matrix");
}

}  // namespace

template <class T>
void CSRMatrix<T>::Evaluate(const std::vector<T>& x, std::vector<T>& y) {
  RequireShape(*this, "CSRMatrix::Evaluate");
  if (x.size() < NCols) throw std::invalid_argument("CSRMatrix::Evaluate: input vector too short");
  if (!y.empty()) throw std::invalid_argument("CSRMatrix::Evaluate: result vector must be empty");
  uint32_t nr = Rows();
  y.reserve(nr);
  for (uint32_t r = 0; r < nr; r++) {
    T s = 0;
    for (uint32_t k = AI[r]; k < AI[r + 1]; k++) s += A[k] * x[AJ[k]];
    y.push_back(s);
  }
}

template <class T>
void CSRMatrix<T>::AdjointEvaluate(const std::vector<T>& x, std::vector<T>& y) {
  RequireShape(*this, "CSRMatrix::AdjointEvaluate");
  uint32_t nr = Rows();
  if (x.size() < nr) throw std::invalid_argument("CSRMatrix::AdjointEvaluate: input vector too short");
  y.assign(NCols, T(0));
  for (uint32_t r = 0; r < nr; r++)
    for (uint32_t k = AI[r]; k < AI[r + 1]; k++) y[AJ[k]] += A[k] * x[r];
}

template <class T>
void CSRMatrix<T>::BlockEvaluate(const std::vector<T>& X, std::vector<T>& Y, unsigned n) {
  RequireShape(*this, "CSRMatrix::BlockEvaluate");
  if (n == 0) throw std::invalid_argument("CSRMatrix::BlockEvaluate: no vectors");
  size_t L = X.size() / n;
  if (L < NCols) throw std::invalid_argument("CSRMatrix::BlockEvaluate: input vectors too short");
  uint32_t nr = Rows();
  Y.assign((size_t)n * nr, T(0));
  for (unsigned v = 0; v < n; v++) {
    const T* xv = X.data() + v * L;
    T* yv = Y.data() + (size_t)v * nr;
    for (uint32_t r = 0; r < nr; r++) {
      T s = 0;
      for (uint32_t k = AI[r]; k < AI[r + 1]; k++) s += A[k] * xv[AJ[k]];
      yv[r] = s;
    }
  }
}

template <class T>
void CSRMatrix<T>::Print() const {
  printf("A \t");
  for (const T& a : A) printf("%.1f\t", (double)a);
  printf("\nAJ\t");
  for (uint32_t j : AJ) printf("%d\t", (int)j);
  printf("\nAI\t");
  for (uint32_t i : AI) printf("%d\t", (int)i);
  printf("\n");
}

template class CSRMatrix<double>;

}  // namespace LinAlg
