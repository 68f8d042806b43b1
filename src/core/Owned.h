// Scope ownership of engine records: Owned holds one record and frees it on leaving the scope,
// MallocOwned does the same for a block from malloc (MallocArray, CallocArray make scratch).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <type_traits>
#include <utility>

// Owns one record by value and calls its Free function on destruction, unless release() handed
// the record on first. It leans on the Init/Free convention of the engine's records: a
// value-initialised record owns nothing, an Init that fails leaves the record owning nothing,
// and Free leaves the record empty so that freeing it again is harmless. The guard therefore
// frees unconditionally: a record that was never initialised, whose Init failed, that was
// already freed or that was released (the guard then holds a fresh record) costs nothing.
// Chains are the exception: FreeTriDiagonalMatrix (and the double chains built on it) warns
// about a chain of size 0, so an empty chain must not reach it through a guard.
//   Owned<CompactMatrixType, FreeCompactMatrix> m;
//   if (InitCompactMatrix(m.get()) != 0) return 1;  // nothing leaks
//   *result = m.release();
template <class T, auto kFree>
class Owned {
 public:
  Owned() = default;
  // Takes over a record that already owns storage.
  explicit Owned(const T& record) : record_(record) {}
  ~Owned() { kFree(&record_); }
  Owned(Owned&& other) noexcept : record_(other.release()) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) {
      kFree(&record_);
      record_ = other.release();
    }
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;

  T* get() { return &record_; }
  const T* get() const { return &record_; }
  T* operator->() { return &record_; }
  const T* operator->() const { return &record_; }
  T& operator*() { return record_; }
  const T& operator*() const { return record_; }

  // The record, now the caller's to free; the guard is left holding a fresh, empty record.
  T release() { return std::exchange(record_, T{}); }

 private:
  T record_{};
};

// A block from malloc or calloc, released with free; null when the allocation failed.
// MallocOwned<T[]> indexes like an array.
struct FreeBlock {
  void operator()(void* block) const noexcept { std::free(block); }
};
template <class T>
using MallocOwned = std::unique_ptr<T, FreeBlock>;

// Scratch of n plain elements, uninitialised or zeroed; room for one when n is 0, so that only
// a failed allocation gives null.
template <class T>
MallocOwned<T[]> MallocArray(size_t n) {
  static_assert(std::is_trivially_copyable<T>::value, "free runs no destructor");
  return MallocOwned<T[]>(static_cast<T*>(std::malloc((n > 0 ? n : 1) * sizeof(T))));
}
template <class T>
MallocOwned<T[]> CallocArray(size_t n) {
  static_assert(std::is_trivially_copyable<T>::value, "free runs no destructor");
  return MallocOwned<T[]>(static_cast<T*>(std::calloc(n > 0 ? n : 1, sizeof(T))));
}
