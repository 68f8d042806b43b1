// The Breit interaction (magnetic and retardation correction to the Coulomb repulsion) of
// relativistic shells: its radial kernels and integrals on a Gauss grid, the four-shell angular
// operator and the driver that sums it over every ordered quadruple of radial functions.
#pragma once

#include <cstdint>
#include <vector>

#include "radial/InterpolatingFunction.h"

struct OperatorType;

// The radial pieces. They carry their own namespace: the Coulomb kernels of the Slater integrals
// (RadialQuadrature.h) have other weights and another layout.
namespace Breit {

// K (N x N, by rows) := w_i w_k min(r_i, r_k)^(p-1) / max(r_i, r_k)^p for i, k >= 1; row and
// column 0 are 0, so the first Gauss point never contributes. p >= 1.
void CreateKernel(const std::vector<double>& r, const std::vector<double>& w, int p, std::vector<double>& K);
// Sum over j and i of K[j N + i] X_j Y_i, N the length of X; 0 for an empty X.
double GeneralizedSlaterIntegral(const std::vector<double>& K, const std::vector<double>& X,
                                 const std::vector<double>& Y);
// out := A .* D + B .* G (L does not enter): with (Pa, Qa, Pb, Qb) it is S_ab = Pa Qb + Qa Pb.
void CreateIntegrands(const std::vector<double>& A, const std::vector<double>& B,
                      const std::vector<double>& G, const std::vector<double>& D, unsigned L,
                      std::vector<double>& out);
// With O_ab = Pa Qb - Qa Pb, S_ab = Qa Pb + Qb Pa and likewise for (c, d):
//   X1 = -O_ab + (kb - ka)/(L + 1) S_ab, X2 = O_ab + (kb - ka)/L S_ab,
//   X3 = -O_cd + (kd - kc)/(L + 1) S_cd, X4 = O_cd + (kd - kc)/L S_cd,
// the S terms only for unequal kappas. For L = 0 X2 and X4 are not used by the integrals and keep
// their O terms alone.
void CreateIntegrands(const std::vector<double>& Pa, const std::vector<double>& Qa,
                      const std::vector<double>& Pc, const std::vector<double>& Qc,
                      const std::vector<double>& Pb, const std::vector<double>& Qb,
                      const std::vector<double>& Pd, const std::vector<double>& Qd, int ka, int kc, int kb,
                      int kd, unsigned L, std::vector<double>& X1, std::vector<double>& X2,
                      std::vector<double>& X3, std::vector<double>& X4);
// The reduced matrix element of the rank-K spherical tensor between the shells ka and kb; -ka gives
// the element for the opposite parity of the first shell. 0 when l_a + l_b + K is odd.
double CReducedJBasis(int ka, int kb, int K);

// The highest kernel power any quadruple of these kappas needs: Kmax + 2 <= 2 max|kappa| + 1.
int KernelPowers(const std::vector<int>& kappas);
// The multipole range of the pairs (1, 3) and (2, 4): Kmin = max(|j1 - j3|, |j2 - j4|),
// Kmax = min(j1 + j3, j2 + j4); empty when Kmin > Kmax. n1 and n2 count the orders K whose
// l1 + l3 + K is even and odd.
void MultipoleOrders(int k1, int k2, int k3, int k4, int& Kmin, int& Kmax, unsigned& n1, unsigned& n2);

// The radial values on the Gauss points of one radial function.
struct Radial {
  std::vector<double> P, Q;
};

// R1 (even l_a + l_b + K) and R2 (odd) of the ordered quadruple whose electron 1 passes from b to
// a and electron 2 from d to c, with kernels[p] the kernel of power p (entries up to
// KernelPowers of the kappas; entry 0 is not read).
void RadialIntegrals(const Radial& a, const Radial& b, const Radial& c, const Radial& d, int ka, int kb,
                     int kc, int kd, const std::vector<std::vector<double>>& kernels, std::vector<double>& R1,
                     std::vector<double>& R2);

}  // namespace Breit

// op (initialised here, named "Breit Operator", term tables of lengths 2 and 4) becomes the terms
// c G a+_{1,m1} a+_{2,m2} a_{3,m3} a_{4,m4} of the shells 1 .. 4 (shells 1 and 3 belong to
// electron 1, 2 and 4 to electron 2), G the next value of R1 for the orders K with l1 + l3 + K even
// and of R2 for the odd ones; angular factors of at most 2^-52 are skipped and sums of at most
// 100 2^-52 removed. The lists Li hold 2|ki| modes each, by m_j from -j. 0, or 1 after a message
// (op then without terms) when R1 or R2 holds fewer values than the orders of its parity, or when a
// term cannot be added (op then incomplete, still to be released).
[[nodiscard]] int CreateOperatorBreitFourShells(unsigned NF, int k1, int k2, int k3, int k4,
                                                const uint16_t* L1, const uint16_t* L2, const uint16_t* L3,
                                                const uint16_t* L4, const std::vector<double>& R1,
                                                const std::vector<double>& R2, OperatorType* op);

// op (initialised here, named "Coulomb Operator") becomes the Breit interaction of the radial
// functions (large P, small Q), evaluated with an n-point Gauss rule on every interval between the
// knots of P[0]: the sum over every ordered quadruple of functions of its four-shell operator with
// its own radial integrals, so that the result depends neither on the order of the functions nor
// on the basis chosen within one kappa. The first index runs over the threads, each index
// building its own partial operator, and the partials are added in index order. 0, or 1 after a
// message for no function, lists of unequal lengths, a mode list that does not hold 2|kappa|
// modes below NF, a kappa of 0, a missing function or fewer than two knots, and when a term cannot
// be built or added (op then released).
[[nodiscard]] int CalcBreitInteraction(const std::vector<Interpolation::InterpolatingFunction*>& P,
                                       const std::vector<Interpolation::InterpolatingFunction*>& Q,
                                       unsigned n, const std::vector<std::vector<uint16_t>>& idx, unsigned NF,
                                       const std::vector<int>& kappas, OperatorType* op);
