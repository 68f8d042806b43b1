// The debug dumps of dense matrices.
#include "bindings/LuaDebugPrint.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "bindings/LuaMatrixPrint.h"
#include "core/DebugPrint.h"

namespace {

// index counts elements, not doubles. A complex matrix keeps each element as a real and imaginary
// pair side by side, so element 3 is read from doubles 6 and 7.
std::string Element(const CompactMatrixType& M, size_t index) {
  if (!M.IsComplex) return numberToStringMaxWidth(static_cast<const double*>(M.Data)[index], 6);
  const double re = static_cast<const double*>(M.Data)[2 * index];
  const double im = static_cast<const double*>(M.Data)[2 * index + 1];
  // Both parts have to be small for the short form: with re = 1e-7 and im = 0.5 the element is
  // still written with both parts.
  if (std::fabs(re) < 1e-5 && std::fabs(im) < 1e-5) return "0";
  return numberToStringMaxWidth(re, 4) + "+" + numberToStringMaxWidth(im, 4) + "i";
}

// Keeps the tail, so labels that share a long prefix stay distinguishable: "orbital_3dxy" becomes
// "l_3dxy".
std::string Cut(const std::string& label) {
  return label.size() > 6 ? label.substr(label.size() - 6) : label;
}

void Rows(const CompactMatrixType& M, const std::vector<std::string>* labels) {
  for (uint32_t i = 0; i < M.Ni; ++i) {
    if (labels != nullptr) {
      // The tab is written even when the label list has run out, which keeps the elements of that
      // row under their column headers.
      std::cout << (i < labels->size() ? Cut((*labels)[i]) : std::string()) << "\t";
    }
    // Elements lie row after row. The index is widened before the multiplication because a 32-bit
    // product would wrap for a large matrix, such as 70000 by 70000.
    for (uint32_t j = 0; j < M.Nj; ++j) std::cout << Element(M, size_t(i) * M.Nj + j) << "\t";
    std::cout << "\n";
  }
  std::cout << "\n\n";
  std::cout.flush();
}

}  // namespace

void debug(const MatrixType& M, const std::string& title) {
  debug(title);
  std::cout << "{\n";
  for (uint32_t i = 0; i < M.Ni; ++i) {
    std::cout << "{\t";
    for (uint32_t j = 0; j < M.Nj; ++j) std::cout << numberToStringMaxWidth(M.Re[i][j], 6) << "\t";
    std::cout << "}\n";
  }
  std::cout << "}\n\n";
  std::cout.flush();
}

void debug(const MatrixType& M) {
  debug(M, "Matrix-Print");
}

void debug(const CompactMatrixType& M, const std::string& title) {
  debug(title);
  Rows(M, nullptr);
}

void debug(const CompactMatrixType& M) {
  debug(M, std::string("Matrix-Print"));
}

void debug(const CompactMatrixType& M, const std::vector<std::string>& labels, const std::string& title) {
  debug(title);
  // This tab stands above the label column that Rows puts in front of each row.
  std::cout << "\t";
  // Every label, and an empty one for each column the list does not reach.
  const size_t count = std::max<size_t>(labels.size(), M.Nj);
  // With 2 labels and 3 columns the header gets an empty third cell; with 4 labels and 3 columns
  // it runs one cell past the elements.
  for (size_t c = 0; c < count; ++c)
    std::cout << (c < labels.size() ? Cut(labels[c]) : std::string()) << "\t";
  std::cout << "\n";
  Rows(M, &labels);
}

void debug(const CompactMatrixType& M, const std::vector<std::string>& labels) {
  debug(M, labels, "Matrix- and Vector-Print");
}
