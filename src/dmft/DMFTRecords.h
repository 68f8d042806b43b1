// Scope holders of the DMFT building blocks: arrays of operators and chains that are freed on
// every early return unless handed to the caller, and a free of double chains that skips chains
// never allocated.
#pragma once
#include <vector>

#include "greens/DoubleChain.h"
#include "greens/TriDiagonalMatrix.h"
#include "operator/Operator.h"

// Frees the chains of M that own storage (a chain of size 0 is never handed to the free, which
// warns about it).
void FreeDMFTBath(BADoubleTriDiagonalMatrixType* M);

template <class T, void (*kFree)(T*)>
class DMFTArray {
 public:
  explicit DMFTArray(unsigned n) : items_(n, T{}) {}
  ~DMFTArray() {
    for (T& x : items_) kFree(&x);
  }
  DMFTArray(const DMFTArray&) = delete;
  DMFTArray& operator=(const DMFTArray&) = delete;
  T& operator[](unsigned i) { return items_[i]; }
  T* data() { return items_.data(); }
  unsigned size() const { return static_cast<unsigned>(items_.size()); }
  // Copies every record to out and leaves this holder empty.
  void HandOver(T* out) {
    for (unsigned i = 0; i < items_.size(); ++i) out[i] = items_[i];
    items_.clear();
  }

 private:
  std::vector<T> items_;
};

inline void FreeDMFTOperator(OperatorType* O) {
  FreeOperator(O);
}
using DMFTOperators = DMFTArray<OperatorType, FreeDMFTOperator>;
using DMFTChains = DMFTArray<TriDiagonalMatrixType, FreeHeldTriDiagonalMatrix>;
