// Auger-Meitner decay of a core hole into the continuum: the interaction as a list of unit
// operators, one per (continuum Slater integral, multipole order k) pair, the interpolation of the
// integral values over the continuum energies, and the spectrum of the emitted electron from the
// energy-independent self-energy of a many-body state.
//
// The continuum orbital is radial function number nb, after the nb bound functions: the kappa
// list and the index lists hold it last. The integrals are the continuum tuples of InitializeIntegrals.
#pragma once

#include <cstdint>
#include <vector>

#include "operator/Operator.h"
#include "radial/CubicSpline.h"
#include "radial/InterpolatingFunction.h"
#include "radial/SlaterIntegral.h"
#include "spectra/SpectraFromTable.h"
#include "wavefunction/WaveFunction.h"

// Appends to ops one relativistic Coulomb operator per (integral, k) pair, integrals in order and k
// ascending within one, each with that R^k set to 1 and the integral's other values 0. idx holds
// one list of 2|kappa| modes per radial function. The values are used as scratch and left at 0.
// 0, or 1 after the builder's message when an operator cannot be built; the operators appended
// before it stay in ops, the caller's to release.
[[nodiscard]] int CreateAugerMeitnerOperators(SSlaterIntegral* integrals, unsigned count, unsigned NF,
                                              uint16_t* const* idx, std::vector<OperatorType>& ops);
// The same for the continuum integrals of the kappas (the continuum shell last), relativistic or
// non-relativistic: then idx holds two lists of 2l + 1 modes per shell (lists 2i and 2i + 1) and
// every kappa is -(l + 1). 0, or 1 after a message when the list or an operator cannot be made.
[[nodiscard]] int CreateAugerMeitnerU(const std::vector<int>& kappas, unsigned NF, uint16_t* const* idx,
                                      std::vector<OperatorType>& ops, bool relativistic);

// B := the transpose of A: as many rows as the first row of A has entries, row i holding entry i
// of every row of A. Empty for an empty A.
void Transpose(const std::vector<std::vector<double>>& A, std::vector<std::vector<double>>& B);

// T and D (the bound tables and duals of m values) get one more row, the continuum slot; for each
// continuum table and dual in Tc and Dc the count integrals are evaluated with the kernels
// 0 .. kmax, and spline j (one per (integral, k) pair, flattened) becomes the value of pair j as a
// natural cubic spline over the energies (at least 3, ascending, one per continuum function).
// 0, or 1 after a message when an evaluation fails.
int InterpolateSlaterIntegrals(int count, SSlaterIntegral* integrals, int m, double* const* kernels,
                               std::vector<std::vector<double>>& T, std::vector<std::vector<double>>& D,
                               const std::vector<std::vector<double>>& Tc,
                               const std::vector<std::vector<double>>& Dc,
                               const std::vector<double>& energies,
                               std::vector<Interpolation::CubicSpline>& splines);

// Adds the Auger-electron spectrum of psi to points: the unit operators of the continuum integrals
// of the bound functions (large L, small S) and the continuum slot, their energy-independent
// self-energy under H (poles and the matrix that turns a value vector into residues), and for each
// continuum function (large Lc, small Sc, energy energies[k]) the resolvent sum of its integral
// values shifted by its energy. With NE > 0 the values are splines over the continuum energies,
// evaluated at NE + 2 equally spaced energies from the first to the last, and the sum is scaled by
// nc / (NE + 2). Prints "Opp created" and "SE calculated". idx holds nb + 1 lists of 2|kappa|
// modes. 0, or 1 after a message for: no bound function, small lists shorter than large ones, a
// kappa list or index lists without nb + 1 entries, an index list of the wrong length or with a
// mode of NF or more, an energy list without nc entries, and (NE > 0) fewer than 3 continuum
// functions or energies that do not ascend; and when a step fails. With no integral nothing is
// added.
int AugerMeitnerSelfEnergy(std::vector<Interpolation::InterpolatingFunction*> L,
                           std::vector<Interpolation::InterpolatingFunction*> S,
                           std::vector<Interpolation::InterpolatingFunction*> Lc,
                           std::vector<Interpolation::InterpolatingFunction*> Sc, std::vector<int> kappas,
                           const std::vector<std::vector<uint16_t>>& idx, unsigned NF, const OperatorType& H,
                           const WaveFunctionType& psi, double threshold, double Gamma,
                           const std::vector<double>& energies, std::vector<mypoint>& points, unsigned NE);

// Prints the first value of every integral ("%e\n"), then the largest magnitude among them and the
// position (from 0) of the first integral that reaches it ("%e\t%d\n"); returns the character count
// of that last line. An integral without values counts as 0.
int PrintMaxSlaterIntegral(const SSlaterIntegral* integrals, unsigned count);
