// Spherical harmonics from their closed forms: the orders m and -m share one sum, since
// Y(k,-m) = (-1)^m conj Y(k,m).
#include "angular/SphericalHarmonics.h"

#include "angular/HarmonicClosedForms.h"

namespace {

const SphericalForm* FormFor(int k, int m) {
  if (k < 0 || k > kSphericalHarmonicMaxDegree) return nullptr;
  const int mu = m < 0 ? -m : m;
  if (mu > k) return nullptr;
  return &harmonic_forms::kSpherical[k * (k + 1) / 2 + mu];
}

}  // namespace

double ReSphericalHarmonicY(int k, int m, double theta, double phi) {
  const SphericalForm* form = FormFor(k, m);
  if (form == nullptr) return 0.0;
  const int mu = m < 0 ? -m : m;
  // Even orders: a cosine sum; odd orders: a sine sum.
  const double value = form->constY * HarmonicFormSum(form->terms, form->n, mu % 2 == 1, theta, phi);
  return (m < 0 && mu % 2 == 1) ? -value : value;
}

double ImSphericalHarmonicY(int k, int m, double theta, double phi) {
  if (m == 0) return 0.0;
  const SphericalForm* form = FormFor(k, m);
  if (form == nullptr) return 0.0;
  const int mu = m < 0 ? -m : m;
  // Even orders: a sine sum; odd orders: minus a cosine sum.
  double value = form->constY * HarmonicFormSum(form->terms, form->n, mu % 2 == 0, theta, phi);
  if (mu % 2 == 1) value = -value;
  // Im Y(k,-m) = -(-1)^m Im Y(k,m)
  if (m < 0 && mu % 2 == 0) value = -value;
  return value;
}
