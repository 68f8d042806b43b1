// The debug frame, the vector dumps and the printf dumps of arrays and matrices.
#include "core/DebugPrint.h"

#include <cstdio>
#include <iostream>

// Text dumps for the console, in two families. The stream dumps print the frame through this
// overload and then their values, which are not flushed here. The printf dumps have no frame, and
// the matrix ones end with a flush. The two braced matrix dumps share one template and differ just
// in how they map (i, j) to storage.
void debug(const std::string& message) {
  std::cout << "\n\nDEBUG: " << message << "\n\n";
  std::cout.flush();
}

void debug(const char* message) {
  // A std::string must not be built from a null pointer, so null prints as an empty message. The
  // explicit std::string selects the other overload; a bare pointer would call this one again.
  debug(std::string(message == nullptr ? "" : message));
}

void debug() {
  debug(std::string());
}

void debug(Complex16 z) {
  debug();
  std::cout << z.re << " + " << z.im << "\n";
}

void debug(const std::vector<Complex16>& v) {
  debug();
  for (size_t i = 0; i < v.size(); ++i)
    std::cout << "elem=" << i << ", vec[i]=" << v[i].re << " + " << v[i].im << "\n";
}

void debug(const std::vector<double>& v) {
  debug();
  for (size_t i = 0; i < v.size(); ++i) std::cout << "elem=" << i << ", vec[i]=" << v[i] << "\n";
}

namespace {

// The braced form of PrintMartix; element(i, j) gives the value.
template <class Element>
void PrintBraced(int rows, int columns, Element&& element) {
  std::printf("{");
  for (int i = 0; i < rows; ++i) {
    std::printf("\n{");
    for (int j = 0; j < columns; ++j) std::printf("%f, ", element(i, j));
    // The backspaces move a terminal's cursor back over the last ", " so that "}," overwrites it;
    // in redirected output they remain as characters.
    std::printf("\b\b},");
  }
  std::printf("\b}\n");
  std::fflush(stdout);
}

}  // namespace

void PrintMartix(const double* a, int n) {
  // Widening i first keeps the product out of int range limits: at n = 50000 the index passes
  // 2^31.
  PrintBraced(n, n, [&](int i, int j) { return a[size_t(i) * n + j]; });
}

void PrintMartix(const double* a, int n, int m) {
  // Columns are n long, so with n = 3 element (1, 2) is at 1 + 2 * 3 = 7.
  PrintBraced(n, m, [&](int i, int j) { return a[i + size_t(j) * n]; });
}

void PrintMartix(const Complex16* a, int n) {
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) std::printf("%f + I %f\t", a[size_t(i) * n + j].re, a[size_t(i) * n + j].im);
    std::printf("\n");
  }
  std::fflush(stdout);
}

void PrintMartix2(double* const* rows, int n) {
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) std::printf("%f\t", rows[i][j]);
    std::printf("\n");
  }
  std::fflush(stdout);
}

void PrintArray(const double* v, int n) {
  for (int i = 0; i < n; ++i) std::printf("%.15e\n", v[i]);
}

void PrintArray(const std::vector<int>& v) {
  for (int x : v) std::printf("%d\n", x);
}

void PrintArray(const Complex16* v, int n) {
  for (int i = 0; i < n; ++i) std::printf("%.15e + I %.15e\n", v[i].re, v[i].im);
}
