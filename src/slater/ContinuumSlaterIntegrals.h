// Slater integrals that couple bound shells to one continuum shell, evaluated for every function
// of a list of continuum functions (one per energy, say) against one set of bound functions.
#pragma once

#include <vector>

#include "radial/InterpolatingFunction.h"

// Relativistic: the bound large and small components and the continuum ones, the bound kappas
// (one per bound function; kappaC is appended during the call and removed again) and the
// continuum kappa. out becomes one element per continuum function: one list per tuple of
// CreateContinuumTuple, in map order, of R^k with k ascending. The grid is the abscissae of the
// first bound large function. 0, or 1 after a message (out then empty) for no bound function, a
// missing function, fewer small than large functions, a function that does not cover the grid,
// or a number of bound kappas other than the number of bound functions.
int CreateContinuumSlaterIntegrals(const std::vector<Interpolation::InterpolatingFunction*>& largeBound,
                                   const std::vector<Interpolation::InterpolatingFunction*>& smallBound,
                                   const std::vector<Interpolation::InterpolatingFunction*>& largeCont,
                                   const std::vector<Interpolation::InterpolatingFunction*>& smallCont,
                                   std::vector<int>& kappas, int kappaC,
                                   std::vector<std::vector<std::vector<double>>>& out);
// The same with each continuum function's values one after another, tuple by tuple.
int CreateContinuumSlaterIntegrals(const std::vector<Interpolation::InterpolatingFunction*>& largeBound,
                                   const std::vector<Interpolation::InterpolatingFunction*>& smallBound,
                                   const std::vector<Interpolation::InterpolatingFunction*>& largeCont,
                                   const std::vector<Interpolation::InterpolatingFunction*>& smallCont,
                                   std::vector<int>& kappas, int kappaC,
                                   std::vector<std::vector<double>>& out);
// Non-relativistic: the functions' own values on the abscissae of the first bound function, single
// weights and the N x N kernels; kappas -(l + 1). Refused as above; every function must cover
// that grid.
int CreateContinuumSlaterIntegrals(const std::vector<Interpolation::InterpolatingFunction*>& bound,
                                   const std::vector<Interpolation::InterpolatingFunction*>& cont,
                                   std::vector<int>& kappas, int kappaC,
                                   std::vector<std::vector<std::vector<double>>>& out);
