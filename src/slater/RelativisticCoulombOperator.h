// The Coulomb operator of relativistic shells whose large and small components are interpolating
// functions tabulated on one grid: radial integrals by a trapezoidal double sum on the grid, one
// per symmetry class of shell quadruples, each turned into its four-shell terms and summed.
#pragma once

#include <cstdint>
#include <vector>

#include "radial/InterpolatingFunction.h"

struct OperatorType;

// The powers x_j^p of the grid points for p = 0 ... 2 max(1, max |kappa|): element p N + j.
void Init_Slater_Kernel(const std::vector<int>& kappas, const std::vector<double>& x,
                        std::vector<double>& powers);

// R^k with electron 1 in the functions (1, 3) and electron 2 in (2, 4), rho13 = P1 P3 + Q1 Q3 and
// rho24 = P2 P4 + Q2 Q4 at the grid points: over the interior points i (weights
// (x_{i+1} - x_{i-1}) / 2, the end points carry none) the diagonal w_i^2 rho13 rho24 / x_i, then for
// i' > i (rho13(i') rho24(i) + rho24(i') rho13(i)) w_i w_i' x_i^k / x_i'^(k+1), summed in that
// order. The powers come from the table of Init_Slater_Kernel.
double Slater_Integrate(const std::vector<double>& x, const std::vector<double>& powers, int k,
                        const std::vector<double>& P1, const std::vector<double>& P2,
                        const std::vector<double>& P3, const std::vector<double>& P4,
                        const std::vector<double>& Q1, const std::vector<double>& Q2,
                        const std::vector<double>& Q3, const std::vector<double>& Q4);
// The same double sum with rho13 = f1 f3 and rho24 = f2 f4 and the powers from pow.
double Slater_Integrate(int k, const std::vector<double>& x, const std::vector<double>& f1,
                        const std::vector<double>& f2, const std::vector<double>& f3,
                        const std::vector<double>& f4);

// op (initialised here, named "Coulomb Operator", NF modes, term tables of lengths 2 and 4) becomes
// the Coulomb operator of the shells: the grid and every value array are those of large[0]
// (its knots x, each function's values y read at the same indices). Quadruples (a, a, c, d) with
// a <= c <= d in a first parallel pass, then (a, b, c, d) with a < b, a <= c, b <= d, each class
// once; each integral's operator (all distinct orders of its class) is added under the unnamed
// critical section. Refused with a message and 1, op then an operator without terms: no shell,
// fewer small functions, index lists or kappas than large functions, a missing function, a value
// array shorter than the grid, an index list of fewer than 2|kappa| modes or a mode of NF or more.
// A term that cannot be added (no memory) also gives 1, op then holding part of the terms.
int Create_Relativistic_Coulomb_Operator(const std::vector<Interpolation::InterpolatingFunction*>& large,
                                         const std::vector<Interpolation::InterpolatingFunction*>& small,
                                         const std::vector<std::vector<uint16_t>>& indices,
                                         const std::vector<int>& kappas, unsigned NF, OperatorType* op);
