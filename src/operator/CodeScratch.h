// Scratch space for ladder-code strings inside one call: on the stack for the usual short
// terms, on the heap beyond. get() is nullptr when the heap block could not be made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

class CodeScratch {
 public:
  explicit CodeScratch(size_t n)
      : data_(n <= kInline ? local_ : static_cast<uint16_t*>(std::malloc(n * sizeof(uint16_t)))) {}
  ~CodeScratch() {
    if (data_ != local_) std::free(data_);
  }
  CodeScratch(const CodeScratch&) = delete;
  CodeScratch& operator=(const CodeScratch&) = delete;
  uint16_t* get() const { return data_; }

 private:
  static constexpr size_t kInline = 64;
  uint16_t local_[kInline];
  uint16_t* data_;
};
