// Real matrix in compressed-sparse-row form and the linear-map interface algorithms see it through.
#pragma once

#include <cstdint>
#include <vector>

#include "core/LinAlgMatrix.h"

namespace LinAlg {

// Abstract real linear map y = M x on plain vectors and on blocks of vectors.
//
// The block forms may be called by every thread of an enclosing parallel region (all of them,
// with the same operands): the vectors are then divided statically over the threads (n/T each,
// the first n mod T one more), after one thread has prepared the output, and the threads meet at
// a barrier before returning. Called outside a parallel region, the calling thread does all; one
// thread of a larger team alone (inside single or master) must not call them.
template <class T, class VecIn = std::vector<T>, class VecOut = std::vector<T>>
class LinearMap {
 public:
  virtual void Evaluate(const VecIn& x, VecOut& y) = 0;
  virtual void AdjointEvaluate(const VecIn& x, VecOut& y) = 0;
  // n input vectors stored one after another in X; Y receives n result vectors the same way.
  virtual void BlockEvaluate(const VecIn& X, VecOut& Y, unsigned n) = 0;
  // Column v of Y = M times column v of X (column-major blocks); Y has its shape already.
  virtual void BlockEvaluate(const Matrix<T>& X, Matrix<T>& Y) = 0;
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
  // Y = A X for column-major blocks: Y must be rows x X.cols and X must have at least NCols rows,
  // else std::invalid_argument. The checks come before any thread waits, so in a parallel region
  // every thread throws alike and the region's own handler catches it.
  void BlockEvaluate(const Matrix<T>& X, Matrix<T>& Y) override;
  // Three text lines (values, column indices, row offsets) to standard output.
  void Print() const;
};

extern template class CSRMatrix<double>;

}  // namespace LinAlg

// The binary CSR file, in the machine's byte order without header: NCols (u32), the value count
// (u64) and the values (doubles), the offset count (u64) and the row offsets (u32), the index
// count (u64) and the column indices (u32).
// 1 after a message when the file cannot be opened or a write fails.
template <class T>
int WriteDataToFile(LinAlg::CSRMatrix<T>* M, const char* path);
// Replaces *M by the matrix of the file. Every count is checked against the bytes the file has
// left and the matrix against Check() before it is accepted: a file that is short, claims more
// than it holds or describes no valid matrix is refused with a message, result 1, and *M empty.
template <class T>
int ReadDataFromFile(LinAlg::CSRMatrix<T>* M, const char* path);

extern template int WriteDataToFile<double>(LinAlg::CSRMatrix<double>* M, const char* path);
extern template int ReadDataFromFile<double>(LinAlg::CSRMatrix<double>* M, const char* path);
