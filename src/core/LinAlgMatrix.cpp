// Storage, column removal and printout of the dense LinAlg::Matrix.
#include "core/LinAlgMatrix.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace LinAlg {

// Keeps the elements of a matrix in one malloc'd block that passes from matrix to matrix by move:
// the source is left 0 by 0 with a null pointer, so its destructor frees nothing. reserve sets the
// shape and resizes the block, RemoveCol closes the gap inside it before shrinking it, and print
// only reads. RemoveCol and print locate elements through rows, cols and RowMajor, so these must
// stay in step with the block.
template <class T>
Matrix<T>::Matrix(Matrix&& other) noexcept
    : rows(std::exchange(other.rows, 0)),
      cols(std::exchange(other.cols, 0)),
      RowMajor(std::exchange(other.RowMajor, false)),
      data(std::exchange(other.data, nullptr)) {}

template <class T>
Matrix<T>& Matrix<T>::operator=(Matrix&& other) noexcept {
  // A self-move would otherwise free the block and then keep the stale pointer to it.
  if (this != &other) {
    std::free(data);
    rows = std::exchange(other.rows, 0);
    cols = std::exchange(other.cols, 0);
    RowMajor = std::exchange(other.RowMajor, false);
    data = std::exchange(other.data, nullptr);
  }
  return *this;
}

template <class T>
Matrix<T>::~Matrix() {
  std::free(data);
}

template <class T>
int Matrix<T>::reserve(unsigned r, unsigned c) {
  const size_t count = size_t{r} * c;
  if (count == 0) {
    std::free(data);
    data = nullptr;
    rows = r;
    cols = c;
    return 0;
  }
  // The division tests the byte count before the multiplication could wrap.
  T* grown = count > SIZE_MAX / sizeof(T) ? nullptr : static_cast<T*>(std::realloc(data, count * sizeof(T)));
  if (grown == nullptr) {
    std::printf("Failed to reserve memory for %u by %u Matrix\n", r, c);
    std::fflush(stdout);
    // A failed realloc leaves the old block allocated, so it is released here.
    std::free(data);
    data = nullptr;
    rows = cols = 0;
    return 1;
  }
  data = grown;
  rows = r;
  cols = c;
  return 0;
}

template <class T>
void Matrix<T>::RemoveCol(unsigned c) {
  if (c >= cols) throw std::out_of_range("Matrix::RemoveCol: no such column");
  if (RowMajor) {
    // Each row closes up over the removed element; the rows move towards the front.
    for (uint32_t i = 0; i < rows; ++i) {
      T* from = data + size_t{i} * cols;
      T* to = data + size_t{i} * (cols - 1);
      // Row-major 2 by 3 with c = 1: a b c d e f becomes a c d f. Source and target can overlap,
      // hence memmove.
      std::memmove(to, from, size_t{c} * sizeof(T));
      std::memmove(to + c, from + c + 1, size_t{cols - c - 1} * sizeof(T));
    }
  } else {
    std::memmove(data + size_t{c} * rows, data + size_t{c + 1} * rows,
                 size_t{rows} * (cols - c - 1) * sizeof(T));
  }
  --cols;
  const size_t count = size_t{rows} * cols;
  if (count == 0) {
    std::free(data);
    data = nullptr;
    return;
  }
  // A failed shrink keeps the larger block, which holds the same values.
  T* shrunk = static_cast<T*>(std::realloc(data, count * sizeof(T)));
  if (shrunk != nullptr) data = shrunk;
}

template <class T>
void Matrix<T>::print() const {
  for (uint32_t i = 0; i < rows; ++i) {
    for (uint32_t j = 0; j < cols; ++j) {
      if (RowMajor)
        std::printf("%.4f\t", static_cast<double>(data[size_t{i} * cols + j]));
      else
        std::printf("%.16E\t", static_cast<double>(data[i + size_t{j} * rows]));
    }
    std::printf("\n");
  }
}

// The members are defined in this file, so another element type needs its own instantiation here.
template class Matrix<double>;

}  // namespace LinAlg
