// Lock-free and paired additions into shared doubles, for reductions and concurrent updates
// of coefficients from parallel regions.
#pragma once

// Adds x to *target with a compare-and-swap loop on the double's 64-bit pattern: no
// addition is lost when several threads add to the same location.
inline void AtomicAddDouble(double* target, double x) {
  double expected;
  __atomic_load(target, &expected, __ATOMIC_RELAXED);
  double desired = expected + x;
  while (!__atomic_compare_exchange(target, &expected, &desired, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    desired = expected + x;
  }
}

// Adds (re, im) to the pair (*targetRe, *targetIm) as one unit, inside the one process-wide
// section reserved for pair updates.
inline void AtomicAddPair(double* targetRe, double* targetIm, double re, double im) {
#pragma omp critical(GlobalAtomicPair)
  {
    *targetRe += re;
    *targetIm += im;
  }
}
