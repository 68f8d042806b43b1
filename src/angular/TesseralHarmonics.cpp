// Tesseral harmonics from the closed forms of the spherical ones:
// Z(k,m) = (-1)^m sqrt(2) Re Y(k,m) and Z(k,-m) = (-1)^m sqrt(2) Im Y(k,m) for m > 0.
#include "angular/TesseralHarmonics.h"

#include "angular/HarmonicClosedForms.h"
#include "angular/SphericalHarmonics.h"

double TesseralHarmonicZ(int k, int m, double theta, double phi) {
  if (k < 0 || k > kSphericalHarmonicMaxDegree) return 0.0;
  const int mu = m < 0 ? -m : m;
  if (mu > k) return 0.0;
  const SphericalForm& form = harmonic_forms::kSpherical[k * (k + 1) / 2 + mu];
  if (m >= 0) return form.constZ * HarmonicFormSum(form.terms, form.n, mu % 2 == 1, theta, phi);
  // The imaginary part of Y: a sine sum for even orders, minus a cosine sum for odd ones.
  const double value = form.constZ * HarmonicFormSum(form.terms, form.n, mu % 2 == 0, theta, phi);
  return mu % 2 == 1 ? -value : value;
}
