// Flat value arrays of the block Green's-function forms: sizes, allocation, kind changes, cuts.
#include "greens/BlockStorage.h"

#include <cmath>
#include <cstdlib>

// Counts, allocates, converts, cuts and adds the flat value arrays, in which a complex value takes
// two neighbouring doubles. Sizes are counted here first with every product and sum checked, so
// that the routines that allocate and walk the arrays can multiply freely; count is written only
// on success. The two converters build a new array and leave the old one, and its release, to the
// caller. Cutting and adding work in place.
bool BlockValueCount(size_t blocks, uint32_t n, size_t extra, size_t* count) {
  size_t square = 0;
  size_t all = 0;
  if (__builtin_mul_overflow(static_cast<size_t>(n), static_cast<size_t>(n), &square)) return false;
  if (__builtin_mul_overflow(blocks, square, &all)) return false;
  if (__builtin_add_overflow(all, extra, &all)) return false;
  // A complex array takes two doubles per value, and its bytes must be countable as well.
  if (all > static_cast<size_t>(-1) / (2 * sizeof(double))) return false;
  *count = all;
  return true;
}

double* AllocateBlockValues(size_t count, int complex) {
  const size_t doubles = BlockDoubles(count, complex);
  return static_cast<double*>(std::calloc(doubles > 0 ? doubles : 1, sizeof(double)));
}

double* ComplexCopyOfBlockValues(const double* v, size_t count) {
  double* c = AllocateBlockValues(count, 1);
  if (c == nullptr) return nullptr;
  for (size_t k = 0; k < count; ++k) c[2 * k] = v[k];
  return c;
}

double* RealPartsOfBlockValues(const double* v, size_t count) {
  double* r = AllocateBlockValues(count, 0);
  if (r == nullptr) return nullptr;
  for (size_t k = 0; k < count; ++k) r[k] = v[2 * k];
  return r;
}

bool ChopBlockValues(double* v, size_t count, int complex, double eps) {
  bool imaginary = false;
  const size_t doubles = BlockDoubles(count, complex);
  for (size_t k = 0; k < doubles; ++k) {
    if (std::fabs(v[k]) < eps) {
      v[k] = 0;
    } else if (complex && k % 2 == 1) {
      imaginary = true;
    }
  }
  return imaginary;
}

void AddBlockValues(double* to, int toComplex, const double* from, int fromComplex, size_t count, double x) {
  if (toComplex == fromComplex) {
    const size_t doubles = BlockDoubles(count, toComplex);
    for (size_t k = 0; k < doubles; ++k) to[k] += x * from[k];
    return;
  }
  const size_t toStep = toComplex ? 2 : 1;
  const size_t fromStep = fromComplex ? 2 : 1;
  // Between different kinds only real parts meet: for k = 1, a complex to and a real from give
  // to[2] += x * from[1].
  for (size_t k = 0; k < count; ++k) to[toStep * k] += x * from[fromStep * k];
}
