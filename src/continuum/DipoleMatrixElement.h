// The angular algebra of electric-dipole transitions between relativistic one-electron states:
// the integral of three spherical harmonics, Clebsch-Gordan coefficients with doubled arguments,
// the dipole matrix element of two (kappa, m_j) states, and the dipole operator built from it.
#pragma once

#include <vector>

#include "operator/Operator.h"
#include "radial/InterpolatingFunction.h"

// The integral over the sphere of conj(Y_{l1 m1}) Y_{l2 m2} Y_{l3 m3}; 0 when m2 + m3 != m1, when
// a selection rule of the 3j symbols fails or when an l is negative.
double YYYintegral(int l1, int m1, int l2, int m2, int l3, int m3);

// The Clebsch-Gordan coefficient <j1 m1, j2 m2 | J M> with every argument doubled
// (a = 2 j1, b = 2 m1, c = 2 j2, d = 2 m2, e = 2 J, f = 2 M); 0 when b + d != f.
double ClebschHalf(int a, int b, int c, int d, int e, int f);

// The dipole matrix element <kappa1 mj1| r_mu |kappa2 mj2> of the states with doubled projections
// tm1 = 2 mj1 and tm2 = 2 mj2: P sqrt(2 pi / 3) (RS A_small + RA A_large) for mu = 1 (x-like) and
// mu = 2 (y-like, the factor i left out), P sqrt(4 pi / 3) (...) for mu = 3 (z-like), where A is the
// angular factor of the large (RA) and of the small (RS) component. mu = 0 and mu > 3 print their
// message and give a quiet NaN.
double DipoleMatrixElement(double P, double RA, double RS, unsigned mu, int kappa1, int kappa2, int tm1,
                           int tm2);

// The dipole operator between relativistic shells with the element above: the energy difference of
// the shells as prefactor, the r^1 integrals of their large and small components as RA and RS.
// Everything else as the general form of CreateRelativisticDipoleOperator.
int CreateRelativisticDipoleOperator(OperatorType* op, std::vector<Interpolation::InterpolatingFunction*> G,
                                     std::vector<Interpolation::InterpolatingFunction*> F,
                                     std::vector<double> E, unsigned mu,
                                     std::vector<std::vector<unsigned>> indices, std::vector<int> kappas,
                                     unsigned NF);
