// Block and scalar Lanczos chains of a CSR operator matrix over a fixed determinant basis.
#include "krylov/CSRBlockChain.h"

#include <cmath>
#include <utility>

#include "core/BlockLanczos.h"
#include "core/ChainScale.h"
#include "kernels/OperatorPsi.h"
#include "wavefunction/WaveFunctionConstruction.h"

namespace {

int Refuse(std::string* error, const std::string& text) {
  *error = text;
  return 1;
}

}  // namespace

int CSRMatrixFitsBasis(const LinAlg::CSRMatrix<double>& M, const WaveFunctionType& basis,
                       std::string* error) {
  if (M.Rows() == 0) return Refuse(error, "the matrix is empty");
  if (M.Rows() != basis.N || M.NCols > basis.N)
    return Refuse(error, "the matrix has " + std::to_string(M.Rows()) + " rows and " +
                             std::to_string(M.NCols) + " columns, the basis " + std::to_string(basis.N) +
                             " determinants");
  return 0;
}

int CSRStartBlock(const OperatorType& T, const std::vector<const WaveFunctionType*>& starts,
                  const WaveFunctionType& basis, LinAlg::Matrix<double>* X, std::string* error) {
  if (T.NFermion != basis.NFermion || T.NBoson != basis.NBoson)
    return Refuse(error, "the transition operator and the basis act on different modes");
  if (starts.empty()) return Refuse(error, "no start state");
  if (X->reserve(basis.N, static_cast<unsigned>(starts.size())) != 0) return Refuse(error, "out of memory");
  std::vector<double> column;
  for (size_t i = 0; i < starts.size(); ++i) {
    const WaveFunctionType& s = *starts[i];
    if (s.NFermion != T.NFermion || s.NBoson != T.NBoson)
      return Refuse(error, "start state " + std::to_string(i + 1) +
                               " and the transition operator act on different modes");
    WaveFunctionType image{};
    if (OperatorPsi(T, s, &image) != 0) return Refuse(error, "the transition operator could not be applied");
    bool complex = false;
    if (image.QComplex)
      for (uint32_t e = 1; e <= image.N && !complex; ++e) complex = WaveFunctionIm(image, e) != 0;
    if (!complex) WaveFunctionToVector(image, &column, basis);
    WaveFunctionFree(&image);
    if (complex)
      return Refuse(error,
                    "the image of start state " + std::to_string(i + 1) + " is complex; the matrix is real");
    for (uint32_t r = 0; r < basis.N; ++r) X->data[r + i * basis.N] = column[r];
  }
  return 0;
}

int CSRBlockChain(LinAlg::CSRMatrix<double>& M, const LinAlg::Matrix<double>& X, unsigned n,
                  BlockTriDiagonalMatrixType* chain, std::string* error) {
  if (n == 0) return Refuse(error, "the number of steps must be at least 1");
  std::vector<LinAlg::Matrix<double>> alpha, beta, Q;
  // The Krylov space has at most as many dimensions as the basis has determinants, and every
  // step but a deflating one adds one: more steps than that would only be asked for.
  unsigned steps = n < X.rows ? n : X.rows;
  if (BlockLanczos(M, X, steps, kCSRBlockChainTolerance, alpha, beta, Q) != 0 || steps == 0)
    return Refuse(error, "the block Lanczos run failed (the start block is zero)");
  const unsigned p = X.cols;
  chain->N = steps;
  chain->BlockSize = p;
  chain->QComplex = 0;
  if (InitBlockTridiagonalMatrix(chain) != 0) return Refuse(error, "out of memory");
  chain->mu = 0;
  // Column-major Lanczos blocks into the row-major blocks of the record, upper left corner.
  auto put = [p](const LinAlg::Matrix<double>& from, double* to) {
    for (size_t k = 0; k < size_t{p} * p; ++k) to[k] = 0;
    for (uint32_t i = 0; i < from.rows && i < p; ++i)
      for (uint32_t j = 0; j < from.cols && j < p; ++j)
        to[i * p + j] = from.RowMajor ? from.data[i * from.cols + j] : from.data[i + j * from.rows];
  };
  for (unsigned k = 0; k < steps; ++k) {
    put(alpha[k], BlockTriDiagonalABlock(*chain, k + 1));
    put(beta[k], BlockTriDiagonalBBlock(*chain, k));
  }
  double* B0 = BlockTriDiagonalBBlock(*chain, 0);
  for (unsigned i = 0; i < p; ++i)
    for (unsigned j = i + 1; j < p; ++j) std::swap(B0[i * p + j], B0[j * p + i]);
  return 0;
}

int CSRLanczosChain(LinAlg::CSRMatrix<double>& M, const std::vector<double>& x, unsigned n,
                    std::vector<double>* a, std::vector<double>* b, std::string* error) {
  if (n == 0) return Refuse(error, "the number of steps must be at least 1");
  const size_t dim = x.size();
  auto dot = [dim](const std::vector<double>& u, const std::vector<double>& v) {
    double s = 0;
    for (size_t i = 0; i < dim; ++i) s += u[i] * v[i];
    return s;
  };
  a->clear();
  b->clear();
  std::vector<std::vector<double>> T(1, x);
  const double b0 = std::sqrt(dot(x, x));
  if (!(b0 > 0)) return Refuse(error, "the start vector is zero");
  for (double& v : T[0]) v /= b0;
  b->push_back(b0);
  // A second pass against every vector so far: at an energy zero E0 far from the spectrum the
  // subtraction of a_j T_j leaves rounding of E0 along T_j, which one pass would let grow into
  // levels far off the true ones.
  auto again = [&](std::vector<double>* y) {
    for (const std::vector<double>& t : T) {
      const double c = dot(t, *y);
      for (size_t i = 0; i < dim; ++i) (*y)[i] -= c * t[i];
    }
  };
  std::vector<double> next;
  M.Evaluate(T[0], next);
  a->push_back(dot(T[0], next));
  for (size_t i = 0; i < dim; ++i) next[i] -= (*a)[0] * T[0][i];
  again(&next);
  ChainScale scale;
  bool closed = false;
  // No more vectors than the basis has dimensions can be orthogonal.
  for (unsigned j = 1; j < n && j < dim; ++j) {
    const double bj = std::sqrt(dot(next, next));
    const bool negligible = scale.Negligible(a->back(), bj);
    // The coupling before, judged against the scale that this level shows: when it is rounding,
    // the level was made of it and the chain ends before it.
    if (j >= 2 && scale.Rounding((*b)[j - 1])) {
      a->pop_back();
      b->pop_back();
      return 0;
    }
    closed = negligible || (j > 1 && !(bj > (*b)[1] * 2.220446049250313e-16 + 2.2250738585072014e-306)) ||
             (j == 1 && !(bj > bj * 2.220446049250313e-16 + 2.2250738585072014e-306));
    if (closed) break;
    for (double& v : next) v /= bj;
    b->push_back(bj);
    T.push_back(next);
    std::vector<double> y;
    M.Evaluate(T[j], y);
    for (unsigned k = 0; k < j; ++k) {
      const double c = dot(T[k], y);
      for (size_t i = 0; i < dim; ++i) y[i] -= c * T[k][i];
    }
    a->push_back(dot(T[j], y));
    for (size_t i = 0; i < dim; ++i) y[i] -= a->back() * T[j][i];
    again(&y);
    next.swap(y);
  }
  // A chain that reached its length: its last level shows its scale in its onsite energy alone.
  if (!closed) {
    scale.TakeOnsite(a->back());
    if (b->size() >= 2 && scale.Rounding(b->back())) {
      a->pop_back();
      b->pop_back();
    }
  }
  return 0;
}
