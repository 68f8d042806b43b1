// The cubic harmonics K(k,m), 0 <= k <= 6: fixed real orthogonal combinations of the tesseral
// harmonics of one degree, adapted to the cubic group. m (from -k to k) is only the position of
// the function in its degree, in blocks of type A1, A2, E, T1, T2, each T block along x, y, z.
#pragma once

constexpr int kCubicHarmonicMaxDegree = 6;

// K(k,m)(theta, phi); 0.0 outside 0 <= k <= 6, |m| <= k. Pure, no state.
double CubicHarmonicK(int k, int m, double theta, double phi);
