// The BLAS and LAPACK declarations reach the libraries with the right calling convention.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/Lapack.h"

TEST(Lapack, RealSymmetricEigenproblem) {
  // [[2, 1], [1, 2]] has eigenvalues 1 and 3 with vectors (1, -1)/sqrt2 and (1, 1)/sqrt2.
  int n = 2, lda = 2, lwork = 64, info = -1;
  std::vector<double> a = {2, 1, 1, 2}, w(2), work(lwork);
  dsyev_("V", "U", &n, a.data(), &lda, w.data(), work.data(), &lwork, &info, 1, 1);
  ASSERT_EQ(info, 0);
  EXPECT_NEAR(w[0], 1.0, 1e-14);
  EXPECT_NEAR(w[1], 3.0, 1e-14);
  EXPECT_NEAR(a[0] * a[2] + a[1] * a[3], 0.0, 1e-14);  // orthogonal
  EXPECT_NEAR(std::fabs(a[0] + a[1]), 0.0, 1e-14);     // v1 along (1, -1)
  EXPECT_NEAR(std::fabs(a[2] - a[3]), 0.0, 1e-14);     // v2 along (1, 1)
  EXPECT_NEAR(a[2] * a[2] + a[3] * a[3], 1.0, 1e-14);
}

TEST(Lapack, ComplexHermitianEigenproblem) {
  // The Pauli matrix sigma_y = [[0, -i], [i, 0]] has eigenvalues -1 and +1.
  int n = 2, lda = 2, lwork = 64, info = -1;
  std::vector<Complex16> a = {{0, 0}, {0, 1}, {0, -1}, {0, 0}}, work(lwork);  // column-major
  std::vector<double> w(2), rwork(3 * n);
  zheev_("V", "U", &n, a.data(), &lda, w.data(), work.data(), &lwork, rwork.data(), &info, 1, 1);
  ASSERT_EQ(info, 0);
  EXPECT_NEAR(w[0], -1.0, 1e-14);
  EXPECT_NEAR(w[1], 1.0, 1e-14);
  // The eigenvector of -1 is (1, -i)/sqrt2 up to a phase: |v2 / v1| = 1 and v2 / v1 = -i.
  const Complex16 v1 = a[0], v2 = a[1];
  const double d = v1.re * v1.re + v1.im * v1.im;
  EXPECT_NEAR((v2.re * v1.re + v2.im * v1.im) / d, 0.0, 1e-14);
  EXPECT_NEAR((v2.im * v1.re - v2.re * v1.im) / d, -1.0, 1e-14);
}

TEST(Lapack, BlasProductsAndDot) {
  int n = 3, one = 1;
  std::vector<double> x = {1, 2, 3}, y = {4, 5, 6};
  EXPECT_DOUBLE_EQ(ddot_(&n, x.data(), &one, y.data(), &one), 32.0);
  std::vector<Complex16> u = {{1, 1}, {0, 2}}, v = {{2, 0}, {1, -1}};
  int m = 2;
  Complex16 dot = zdotc_(&m, u.data(), &one, v.data(), &one);  // conj(u) . v
  EXPECT_DOUBLE_EQ(dot.re, 2.0 - 2.0);
  EXPECT_DOUBLE_EQ(dot.im, -2.0 - 2.0);
  // C = A B for A 2x3, B 3x2 in column-major order.
  std::vector<double> A = {1, 4, 2, 5, 3, 6}, B = {7, 9, 11, 8, 10, 12}, C(4);
  int M = 2, N = 2, K = 3;
  double alpha = 1, beta = 0;
  dgemm_("N", "N", &M, &N, &K, &alpha, A.data(), &M, B.data(), &K, &beta, C.data(), &M, 1, 1);
  EXPECT_DOUBLE_EQ(C[0], 58);
  EXPECT_DOUBLE_EQ(C[1], 139);
  EXPECT_DOUBLE_EQ(C[2], 64);
  EXPECT_DOUBLE_EQ(C[3], 154);
}

namespace {

// count elements followed by exactly slack more before a page that cannot be read: a read past
// the slack faults at once.
class GuardedArray {
 public:
  GuardedArray(size_t count, size_t slack) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE)),
                 bytes = (count + slack) * sizeof(Complex16);
    size_ = (bytes + page - 1) / page * page + page;
    base_ =
        static_cast<char*>(mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (base_ == MAP_FAILED) std::abort();
    mprotect(base_ + size_ - page, page, PROT_NONE);
    data_ = reinterpret_cast<Complex16*>(base_ + size_ - page - bytes);
  }
  ~GuardedArray() { munmap(base_, size_); }
  GuardedArray(const GuardedArray&) = delete;
  GuardedArray& operator=(const GuardedArray&) = delete;
  Complex16* data() { return data_; }

 private:
  char* base_ = nullptr;
  size_t size_ = 0;
  Complex16* data_ = nullptr;
};

}  // namespace

// The complex Hermitian solvers hand their matrix and blocks of their work array to the complex
// matrix-vector kernel, which on some processors reads up to a column past their end: with
// ComplexSolverSlack more elements behind each, the solves stay inside their arrays (a read past
// would fault on the guard page) on whatever kernel this machine chose.
TEST(Lapack, ComplexHermitianSolversStayInsideTheirSlack) {
  for (int n : {2, 17, 33, 37, 64, 101, 239}) {
    const size_t count = static_cast<size_t>(n) * n;
    std::vector<Complex16> h(count);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j <= i; ++j) {
        const Complex16 v{std::cos(1.0 + i + 3.0 * j), i == j ? 0.0 : std::sin(2.0 * i - j)};
        h[i + static_cast<size_t>(j) * n] = v;
        h[j + static_cast<size_t>(i) * n] = Complex16{v.re, -v.im};
      }
    for (int route = 0; route < 3; ++route) {
      GuardedArray a(count, ComplexSolverSlack(n));
      std::copy(h.begin(), h.end(), a.data());
      std::vector<double> w(n), rwork(2 * count + 24 * n + 1);
      std::vector<int> iwork(10 * n + 3), support(4);
      std::vector<Complex16> z(2 * static_cast<size_t>(n));
      int info = -1, lwork = -1, lrwork = static_cast<int>(rwork.size()),
          liwork = static_cast<int>(iwork.size());
      int il = 1, iu = 2, found = 0;
      const double vl = 0, vu = 0, abstol = 0;
      Complex16 query{};
      if (route == 0) zheev_("V", "U", &n, a.data(), &n, w.data(), &query, &lwork, rwork.data(), &info, 1, 1);
      if (route == 1)
        zheevd_("V", "U", &n, a.data(), &n, w.data(), &query, &lwork, rwork.data(), &lrwork, iwork.data(),
                &liwork, &info, 1, 1);
      if (route == 2)
        zheevr_("V", "I", "U", &n, a.data(), &n, &vl, &vu, &il, &iu, &abstol, &found, w.data(), z.data(), &n,
                support.data(), &query, &lwork, rwork.data(), &lrwork, iwork.data(), &liwork, &info, 1, 1, 1);
      ASSERT_EQ(info, 0);
      lwork = static_cast<int>(query.re);
      GuardedArray work(static_cast<size_t>(lwork), ComplexSolverSlack(n));
      if (route == 0)
        zheev_("V", "U", &n, a.data(), &n, w.data(), work.data(), &lwork, rwork.data(), &info, 1, 1);
      if (route == 1)
        zheevd_("V", "U", &n, a.data(), &n, w.data(), work.data(), &lwork, rwork.data(), &lrwork,
                iwork.data(), &liwork, &info, 1, 1);
      if (route == 2)
        zheevr_("V", "I", "U", &n, a.data(), &n, &vl, &vu, &il, &iu, &abstol, &found, w.data(), z.data(), &n,
                support.data(), work.data(), &lwork, rwork.data(), &lrwork, iwork.data(), &liwork, &info, 1,
                1, 1);
      EXPECT_EQ(info, 0) << "order " << n << ", route " << route;
      // The trace is the sum of the eigenvalues (all of them but for the two-level route).
      if (route < 2) {
        double trace = 0, sum = 0;
        for (int i = 0; i < n; ++i) trace += h[i + static_cast<size_t>(i) * n].re, sum += w[i];
        EXPECT_NEAR(sum, trace, 1e-10 * n) << "order " << n << ", route " << route;
      }
    }
  }
}
