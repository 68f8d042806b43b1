// The real (tesseral) spherical harmonics Z(k,m), 0 <= k <= 12: m > 0 cosine-like, m < 0
// sine-like, each a positive multiple of its Cartesian form (Z(1,-1), Z(1,0), Z(1,1) ~ y, z, x).
#pragma once

// Z(k,m)(theta, phi); 0.0 outside 0 <= k <= 12, |m| <= k. Pure, no state.
double TesseralHarmonicZ(int k, int m, double theta, double phi);
