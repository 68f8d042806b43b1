// Real matrix in compressed-sparse-row form and the linear-map interface algorithms see it through.
#pragma once

#include <cstdint>
#include <vector>

namespace LinAlg {

// Abstract real linear map y = M x on plain vectors.
template <class T, class VecIn = std::vector<T>, class VecOut = std::vector<T>>
class LinearMap {
 public:
  virtual void Evaluate(const VecIn& x, VecOut& y) = 0;
  virtual void AdjointEvaluate(const VecIn& x, VecOut& y) = 0;
  // n input vectors stored one after another in X; Y receives n result vectors the same way.
  virtual void BlockEvaluate(const VecIn& X, VecOut& Y, unsigned n) = 0;
  virtual ~LinearMap() {}
};

template <class T>
class CSRMatrix : public LinearMap<T> {
 public:
  std::vector<T> A;          // stored values, row by row
  std::vector<uint32_t> AI;  // row r holds A[AI[r]] .. A[AI[r+1]-1]; size = rows + 1
  std::vector<uint32_t> AJ;  // column of each value
  uint32_t NCols = 0;

  uint32_t Rows() const { return AI.empty() ? 0 : (uint32_t)(AI.size() - 1); }

  // Full structural check: offsets start at 0, never decrease, end at the value count, and every
  // column index lies below NCols. The products rely on it, so records read from outside are
  // checked once before use.
  bool Check() const;

  // y = A x; y must be empty on entry. Throws std::invalid_argument on mismatched sizes; the
  // column indices are trusted to pass Check().
  void Evaluate(const std::vector<T>& x, std::vector<T>& y) override;
  // y = A^T x (y becomes NCols values).
  void AdjointEvaluate(const std::vector<T>& x, std::vector<T>& y) override;
  // n vectors of length size(X)/n in X; Y becomes n * rows values.
  void BlockEvaluate(const std::vector<T>& X, std::vector<T>& Y, unsigned n) override;
  // Three text lines (values, column indices, row offsets) to standard output.
  void Print() const;
};

extern template class CSRMatrix<double>;

}  // namespace LinAlg
