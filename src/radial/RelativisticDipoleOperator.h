// The second-quantised dipole operator between relativistic shells, built from the r^1
// integrals of their large and small radial components and a dipole matrix element.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "operator/Operator.h"
#include "radial/InterpolatingFunction.h"

// The dipole matrix element of the shells a and b: (E_a - E_b, the r^1 integral of G_a and G_b,
// that of F_a and F_b, the component mu, kappa_a, kappa_b, 2 m_a, 2 m_b).
using DipoleElementFunction = std::function<double(double, double, double, unsigned, int, int, int, int)>;

// Why the shells cannot make a dipole operator on NF modes, or an empty text when they can: the
// lists G, F, energies, indices and kappas must be of one length, mu 1, 2 or 3, every kappa
// nonzero with 2|kappa| mode indices, every mode index below NF (and within 16 bits), and every
// function present.
std::string RelativisticDipoleProblem(const std::vector<Interpolation::InterpolatingFunction*>& G,
                                      const std::vector<Interpolation::InterpolatingFunction*>& F,
                                      const std::vector<double>& energies, unsigned mu,
                                      const std::vector<std::vector<unsigned>>& indices,
                                      const std::vector<int>& kappas, unsigned NF);

// op becomes the operator "Dipole operator" on NF modes: for every pair of shells a < b and every
// pair of their modes i (position p of shell a, 2 m_a = 2p + 1 - 2|kappa_a|) and j (position s
// of shell b), D a+_i a_j and -D a+_j a_i, with D = element(E_a - E_b, IG, IF, mu, kappa_a,
// kappa_b, 2 m_a, 2 m_b) and IG, IF the r^1 integrals of the large and of the small components
// (three points per interval of the grid of the function of a). One shell, or none, gives the
// operator without terms. 0 on success; 1, after a message, for input that RelativisticDipoleProblem
// refuses or a failed operator step, with op released.
int CreateRelativisticDipoleOperator(OperatorType* op, std::vector<Interpolation::InterpolatingFunction*> G,
                                     std::vector<Interpolation::InterpolatingFunction*> F,
                                     std::vector<double> E, unsigned mu,
                                     std::vector<std::vector<unsigned>> indices, std::vector<int> kappas,
                                     unsigned NF, const DipoleElementFunction& element);
