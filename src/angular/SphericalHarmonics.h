// The orthonormal complex spherical harmonics Y(k,m), 0 <= k <= 12, with the Condon-Shortley
// phase, as closed trigonometric forms in the polar angle theta and the azimuth phi (radians).
#pragma once

constexpr int kSphericalHarmonicMaxDegree = 12;

// Re Y(k,m)(theta, phi); 0.0 outside 0 <= k <= 12, |m| <= k. Pure, no state.
double ReSphericalHarmonicY(int k, int m, double theta, double phi);
// Im Y(k,m)(theta, phi); 0.0 for m = 0 and outside the table. Pure, no state.
double ImSphericalHarmonicY(int k, int m, double theta, double phi);
