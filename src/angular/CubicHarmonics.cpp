// Cubic harmonics from their closed forms, in which the terms of every tesseral harmonic a
// function combines are merged into one sum.
#include "angular/CubicHarmonics.h"

#include "angular/HarmonicClosedForms.h"

double CubicHarmonicK(int k, int m, double theta, double phi) {
  if (k < 0 || k > kCubicHarmonicMaxDegree || m < -k || m > k) return 0.0;
  const CubicForm& form = harmonic_forms::kCubic[k * k + m + k];
  return form.constant * HarmonicFormSum(form.terms, form.n, form.sine, theta, phi);
}
