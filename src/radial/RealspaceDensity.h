// Electron and spin densities in real space from a one-particle density matrix over the
// spin-orbitals of shells with radial functions, sitting at atom positions: the reduced density
// matrices, the values of the orbital basis at a point, the density on a cubic grid and the spin
// densities at given points.
//
// Modes come in pairs, 2s spin down and 2s+1 spin up of spatial orbital s, in the order of the
// index dictionary of the orbital names; a shell of l owns 2(2l+1) modes. A radial function holds
// r times the radial part and is zero beyond its last knot. Angles: theta from +z, phi from +x
// towards +y, as the spherical harmonics of the whole system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/CompactMatrix.h"
#include "core/Complex.h"
#include "radial/DoubleVecValPair.h"
#include "radial/InterpolatingFunction.h"

using RadialFunctions = std::vector<Interpolation::InterpolatingFunction*>;

// The S x S reductions of a 2S x 2S spin-orbital density matrix rho, always complex (new
// storage; the caller frees it): spin-summed rho(2i,2j) + rho(2i+1,2j+1); Sx (rho(2i,2j+1) +
// rho(2i+1,2j)) / 2; Sy (i/2)(rho(2i,2j+1) - rho(2i+1,2j)); Sz (rho(2i+1,2j+1) - rho(2i,2j)) / 2.
CompactMatrixType densityMatrixNoSpin(const CompactMatrixType& rho);
CompactMatrixType densityMatrixSx(const CompactMatrixType& rho);
CompactMatrixType densityMatrixSy(const CompactMatrixType& rho);
CompactMatrixType densityMatrixSz(const CompactMatrixType& rho);

// Euclidean norm; 0 for an empty vector.
double vecNorm(const std::vector<double>& v);
// The last knot of each function: beyond it its shell contributes nothing. Every function must
// have knots.
std::vector<double> interpolationRanges(const RadialFunctions& functions);

// The values of the spatial orbitals at the point p, shell after shell: with l = (n/2 - 1)/2 (n
// the length of the shell's index list) and d the distance from the shell's atom, 0 beyond the
// range, (f(d)/d) Y(l,m) for m = -l .. l when d > step/2, and within step/2 of the nucleus the
// limit at the nucleus: f'(0) Y(0,0) for an s shell, 0 for every m of the others. Positions hold
// three coordinates.
std::vector<Complex16> realspaceBasisValuesNoSpin(const std::vector<double>& p,
                                                  const std::vector<std::string>& names,
                                                  const std::vector<std::vector<double>>& positions,
                                                  const std::vector<double>& ranges,
                                                  const RadialFunctions& functions,
                                                  const std::vector<std::vector<unsigned short>>& indexLists,
                                                  double step);

// The density Re sum_ij rho'(i,j) conj(phi_i) phi_j (rho' spin-summed) on the N^3 points of the
// cube of edge D centred at the origin, spacing h = D/(N-1): point (ix, iy, iz) at
// (ix h - D/2, iy h - D/2, iz h - D/2) stored at ix N^2 + iy N + iz. The x planes are split
// statically over the threads. The caller has checked the arguments (square rho of the names'
// mode count, one function and one position of three coordinates per name, every name known and
// of 2(2l+1) modes, functions with knots, N >= 2 with N^3 samples that can be held); inputs that
// do not fit together give an empty result after a message.
std::vector<doubleVecValPair> realspaceElectronDensity(const CompactMatrixType& rho,
                                                       const RadialFunctions& functions,
                                                       const std::vector<std::string>& names,
                                                       const std::vector<std::vector<double>>& positions,
                                                       unsigned N, double D);
// The same on the automatic cube: D = 2 (largest range + largest distance of an atom from the
// origin).
std::vector<doubleVecValPair> realspaceElectronDensity(const CompactMatrixType& rho,
                                                       const RadialFunctions& functions,
                                                       const std::vector<std::string>& names,
                                                       const std::vector<std::vector<double>>& positions,
                                                       unsigned N);
double realspaceAutomaticDomain(const RadialFunctions& functions,
                                const std::vector<std::vector<double>>& positions);

// (s_x, s_y, s_z) at every point, each Re sum_ij rho_c(i,j) conj(phi_i) phi_j with the reduced
// spin matrices; the nucleus case applies within 1.1e-13 of a nucleus. Points split statically
// over the threads. Arguments checked as for the density; inputs that do not fit together (points
// of fewer than three coordinates included) give an empty result after a message.
std::vector<std::vector<double>> realspaceSpinDensityValues(const CompactMatrixType& rho,
                                                            const RadialFunctions& functions,
                                                            const std::vector<std::string>& names,
                                                            const std::vector<std::vector<double>>& positions,
                                                            const std::vector<std::vector<double>>& points);
