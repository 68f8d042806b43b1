// LinAlg::Matrix: a dense block of vectors (column-major by default) for the linear-map algorithms.
#pragma once

#include <cstdint>

namespace LinAlg {

// rows x cols values on the heap (malloc, realloc, free). Column-major, element (i, j) at
// data[i + j * rows], is read as a block of cols vectors of length rows; row-major keeps (i, j)
// at data[i * cols + j]. A default matrix is 0 x 0 without storage. The storage is owned: a
// matrix moves but is not copied implicitly.
template <class T>
class Matrix {
 public:
  uint32_t rows = 0;
  uint32_t cols = 0;
  bool RowMajor = false;
  T* data = nullptr;

  Matrix() = default;
  Matrix(Matrix&& other) noexcept;
  Matrix& operator=(Matrix&& other) noexcept;
  Matrix(const Matrix&) = delete;
  Matrix& operator=(const Matrix&) = delete;
  virtual ~Matrix();

  // Sets the shape and resizes the storage to rows * cols values; the contents are not
  // rearranged. 1 after "Failed to reserve memory for %u by %u Matrix\n" when it cannot be had:
  // the matrix is then 0 x 0 without storage, so no product can take it for a full one.
  int reserve(unsigned rows, unsigned cols);
  // Removes column c and shrinks the storage. Throws std::out_of_range when there is no column c.
  void RemoveCol(unsigned c);
  // One line per row on standard output: "%.4f\t" per element when row-major, "%.16E\t" when
  // column-major.
  void print() const;
};

extern template class Matrix<double>;

}  // namespace LinAlg
