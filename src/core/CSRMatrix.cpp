// Products, printout and binary file of the compressed-sparse-row matrix.
#include "core/CSRMatrix.h"

#include <omp.h>

#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/Failure.h"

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

// Y[v * ldy + r] = row r of M times the vector X + v * ldx, for the vectors first..last-1. The
// vectors go in groups of four that share one pass over the values: each value and column index
// is loaded once for the group, while the four vectors it reads still fit the caches together.
template <class T>
void BlockRowProducts(const CSRMatrix<T>& M, const T* X, size_t ldx, T* Y, size_t ldy, unsigned first,
                      unsigned last) {
  const uint32_t nr = M.Rows();
  const T* a = M.A.data();
  const uint32_t* col = M.AJ.data();
  unsigned v = first;
  for (; v + 4 <= last; v += 4) {
    const T *x0 = X + v * ldx, *x1 = x0 + ldx, *x2 = x1 + ldx, *x3 = x2 + ldx;
    T *y0 = Y + v * ldy, *y1 = y0 + ldy, *y2 = y1 + ldy, *y3 = y2 + ldy;
    for (uint32_t r = 0; r < nr; r++) {
      T s0 = 0, s1 = 0, s2 = 0, s3 = 0;
      for (uint32_t k = M.AI[r]; k < M.AI[r + 1]; k++) {
        const T value = a[k];
        const uint32_t j = col[k];
        s0 += value * x0[j];
        s1 += value * x1[j];
        s2 += value * x2[j];
        s3 += value * x3[j];
      }
      y0[r] = s0;
      y1[r] = s1;
      y2[r] = s2;
      y3[r] = s3;
    }
  }
  for (; v < last; v++) {
    const T* x = X + v * ldx;
    T* y = Y + v * ldy;
    for (uint32_t r = 0; r < nr; r++) {
      T s = 0;
      for (uint32_t k = M.AI[r]; k < M.AI[r + 1]; k++) s += a[k] * x[col[k]];
      y[r] = s;
    }
  }
}

// The vectors of a block product that fall to the calling thread of the innermost parallel
// region: n/T each, the first n mod T threads one more. Outside a region all of them.
struct ThreadShare {
  unsigned begin = 0, end = 0;
  explicit ThreadShare(unsigned n) {
    const unsigned threads = static_cast<unsigned>(omp_get_num_threads());
    const unsigned t = static_cast<unsigned>(omp_get_thread_num());
    const unsigned each = n / threads, extra = n % threads;
    begin = t * each + (t < extra ? t : extra);
    end = begin + each + (t < extra ? 1 : 0);
  }
  // Where all threads of the region meet; nothing outside a region.
  static void Barrier() {
#pragma omp barrier
  }
};

// Y becomes `count` zeros, made by one thread of the region before any thread goes on. When that
// allocation fails every thread throws std::bad_alloc after the barrier (Y keeps its old size),
// so no exception leaves the barrier's region on one thread alone.
template <class T>
void PrepareOutput(std::vector<T>& Y, size_t count) {
  if (omp_get_num_threads() == 1) {
    Y.assign(count, T(0));
    return;
  }
  if (omp_get_thread_num() == 0) {
    try {
      Y.assign(count, T(0));
    } catch (const std::bad_alloc&) {
    }
  }
  ThreadShare::Barrier();
  if (Y.size() != count) throw std::bad_alloc();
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
  const size_t L = X.size() / n;
  if (L < NCols) throw std::invalid_argument("CSRMatrix::BlockEvaluate: input vectors too short");
  const uint32_t nr = Rows();
  PrepareOutput(Y, size_t{n} * nr);
  const ThreadShare share(n);
  BlockRowProducts(*this, X.data(), L, Y.data(), nr, share.begin, share.end);
  ThreadShare::Barrier();
}

template <class T>
void CSRMatrix<T>::BlockEvaluate(const Matrix<T>& X, Matrix<T>& Y) {
  RequireShape(*this, "CSRMatrix::BlockEvaluate");
  const uint32_t nr = Rows();
  if (X.RowMajor || Y.RowMajor)
    throw std::invalid_argument("CSRMatrix::BlockEvaluate: blocks must be column-major");
  if (X.rows < NCols) throw std::invalid_argument("CSRMatrix::BlockEvaluate: input vectors too short");
  if (Y.rows != nr || Y.cols != X.cols)
    throw std::invalid_argument("CSRMatrix::BlockEvaluate: result block of the wrong shape");
  if ((X.data == nullptr && size_t{X.rows} * X.cols != 0) || (Y.data == nullptr && size_t{nr} * Y.cols != 0))
    throw std::invalid_argument("CSRMatrix::BlockEvaluate: block without storage");
  // Each thread writes every element of its columns, so the block needs no zeroing first.
  const ThreadShare share(X.cols);
  BlockRowProducts(*this, X.data, X.rows, Y.data, nr, share.begin, share.end);
  ThreadShare::Barrier();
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

namespace {

// Reads a file front to back, never past the bytes it has left. A read that the file cannot
// satisfy prints why and gives false.
class FileReader {
 public:
  FileReader(std::FILE* f, uint64_t size, const char* path) : f_(f), left_(size), path_(path) {}

  // One number of the file.
  template <class E>
  bool Value(E* x, const char* what) {
    if (left_ < sizeof *x || std::fread(x, sizeof *x, 1, f_) != 1) return EndsBefore(what);
    left_ -= sizeof *x;
    return true;
  }

  // n numbers into a vector.
  template <class E>
  bool Items(std::vector<E>* v, uint64_t n, const char* what) {
    // Compared in items, so a count near the top of the range cannot wrap into a small byte size.
    if (n > left_ / sizeof(E)) {
      Failure(0, "Error in ReadDataFromFile: file %s claims %llu %s but holds fewer\n", path_,
              static_cast<unsigned long long>(n), what);
      return false;
    }
    v->resize(static_cast<size_t>(n));
    if (n != 0 && std::fread(v->data(), sizeof(E), v->size(), f_) != v->size()) return EndsBefore(what);
    left_ -= n * sizeof(E);
    return true;
  }

 private:
  bool EndsBefore(const char* what) {
    Failure(0, "Error in ReadDataFromFile: file %s ends before its %s\n", path_, what);
    return false;
  }

  std::FILE* f_;
  uint64_t left_;
  const char* path_;
};

// Size of an open file in bytes; false when it cannot be told.
bool FileSize(std::FILE* f, uint64_t* size) {
  if (std::fseek(f, 0, SEEK_END) != 0) return false;
  const long end = std::ftell(f);
  if (end < 0 || std::fseek(f, 0, SEEK_SET) != 0) return false;
  *size = static_cast<uint64_t>(end);
  return true;
}

template <class E>
bool WriteVector(std::FILE* f, const std::vector<E>& v) {
  const uint64_t n = v.size();
  return std::fwrite(&n, sizeof n, 1, f) == 1 &&
         (n == 0 || std::fwrite(v.data(), sizeof(E), v.size(), f) == n);
}

}  // namespace

template <class T>
int WriteDataToFile(LinAlg::CSRMatrix<T>* M, const char* path) {
  if (M == nullptr) return Failure(1, "Error in WriteDataToFile: no CSRMatrix\n");
  std::FILE* f = path == nullptr ? nullptr : std::fopen(path, "wb");
  if (f == nullptr)
    return Failure(1, "Error in WriteDataToFile: cannot open file%s\n", path == nullptr ? "(null)" : path);
  bool written = std::fwrite(&M->NCols, sizeof M->NCols, 1, f) == 1 && WriteVector(f, M->A) &&
                 WriteVector(f, M->AI) && WriteVector(f, M->AJ);
  written = std::fclose(f) == 0 && written;
  if (!written) return Failure(1, "Error in WriteDataToFile: writing %s failed\n", path);
  return 0;
}

template <class T>
int ReadDataFromFile(LinAlg::CSRMatrix<T>* M, const char* path) {
  if (M == nullptr) return Failure(1, "Error in ReadDataFromFile: CSRMatrix has to be allocated at input\n");
  *M = LinAlg::CSRMatrix<T>();
  std::FILE* f = path == nullptr ? nullptr : std::fopen(path, "rb");
  if (f == nullptr)
    return Failure(1, "error in ReadDataFromFile: could not open file %s", path == nullptr ? "(null)" : path);
  uint64_t size = 0;
  const bool sized = FileSize(f, &size);
  LinAlg::CSRMatrix<T> read;
  FileReader in(f, size, path);
  uint64_t nA = 0, nI = 0, nJ = 0;
  const bool complete = sized && in.Value(&read.NCols, "column count") && in.Value(&nA, "value count") &&
                        in.Items(&read.A, nA, "values") && in.Value(&nI, "row offset count") &&
                        in.Items(&read.AI, nI, "row offsets") && in.Value(&nJ, "column index count") &&
                        in.Items(&read.AJ, nJ, "column indices");
  std::fclose(f);
  if (!sized) return Failure(1, "Error in ReadDataFromFile: cannot tell the size of file %s\n", path);
  if (!complete) return 1;
  // The products index with the file's offsets and columns: they must describe a matrix.
  if (!read.Check())
    return Failure(1, "Error in ReadDataFromFile: file %s does not hold a valid CSR matrix\n", path);
  *M = std::move(read);
  return 0;
}

template int WriteDataToFile<double>(LinAlg::CSRMatrix<double>* M, const char* path);
template int ReadDataFromFile<double>(LinAlg::CSRMatrix<double>* M, const char* path);
