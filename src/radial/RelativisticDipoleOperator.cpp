// The dipole operator between relativistic shells.
#include "radial/RelativisticDipoleOperator.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "builders/ElementaryOperators.h"
#include "core/Failure.h"
#include "core/Owned.h"
#include "operator/OperatorAlgebra.h"
#include "radial/MultipoleIntegrals.h"

// Returns the first problem found as text, or an empty string when the input fits. The list
// lengths are compared first because the loop below reads all five lists with the one index a.
// Shells are numbered from 1 in the messages.
std::string RelativisticDipoleProblem(const std::vector<Interpolation::InterpolatingFunction*>& G,
                                      const std::vector<Interpolation::InterpolatingFunction*>& F,
                                      const std::vector<double>& energies, unsigned mu,
                                      const std::vector<std::vector<unsigned>>& indices,
                                      const std::vector<int>& kappas, unsigned NF) {
  const std::size_t R = G.size();
  if (F.size() != R || energies.size() != R || indices.size() != R || kappas.size() != R)
    return "the lists of functions, energies, indices and kappas differ in length";
  if (mu < 1 || mu > 3) return "the component mu must be 1, 2 or 3, not " + std::to_string(mu);
  for (std::size_t a = 0; a < R; ++a) {
    const std::string shell = "shell " + std::to_string(a + 1);
    if (G[a] == nullptr || F[a] == nullptr) return shell + " has no radial function";
    if (kappas[a] == 0) return shell + " has kappa 0";
    // Widened before taking the absolute value, since negating the smallest int would overflow.
    // Kappa -2 and kappa 2 both need 4 modes.
    const std::size_t modes = 2 * static_cast<std::size_t>(std::abs(static_cast<long long>(kappas[a])));
    if (indices[a].size() != modes)
      return shell + " has " + std::to_string(indices[a].size()) + " mode indices, kappa " +
             std::to_string(kappas[a]) + " needs " + std::to_string(modes);
    // The 16-bit bound matters even for a larger NF: the operator builder narrows these indices to
    // uint16_t, and a bigger one would wrap onto another mode.
    for (unsigned i : indices[a])
      if (i >= NF || i > UINT16_MAX)
        return shell + " has the mode index " + std::to_string(i) + ", not below NF = " + std::to_string(NF);
  }
  return "";
}

// Builds the sum in a local operator and hands it to op only at the end, so op is left unwritten
// on every failure return.
int CreateRelativisticDipoleOperator(OperatorType* op, std::vector<Interpolation::InterpolatingFunction*> G,
                                     std::vector<Interpolation::InterpolatingFunction*> F,
                                     std::vector<double> E, unsigned mu,
                                     std::vector<std::vector<unsigned>> indices, std::vector<int> kappas,
                                     unsigned NF, const DipoleElementFunction& element) {
  const char* caller = "CreateRelativisticDipoleOperator";
  const std::string problem = RelativisticDipoleProblem(G, F, E, mu, indices, kappas, NF);
  if (!problem.empty()) return FailureIn(1, caller, "%s", problem.c_str());
  Owned<OperatorType, FreeOperator> result;
  // The one-term operator on NF modes, renamed and emptied: the frame of the terms below.
  if (CreateOperatorNumber(NF, 0, 0, result.get()) != 0 ||
      OperatorSetName(result.get(), "Dipole operator") != 0 ||
      OperatorRemoveSmallValues(result.get(), 2) != 0)
    return FailureIn(1, caller, "the empty operator on %u modes could not be made", NF);
  // Adds coefficient times the one-term operator on modes i and j to the result; nonzero means
  // failure.
  auto add = [&](uint16_t i, uint16_t j, double coefficient) {
    Owned<OperatorType, FreeOperator> term;
    if (CreateOperatorNumber(NF, i, j, term.get()) != 0) return 1;
    return OperatorAdd(result.get(), *term, coefficient, 0.0);
  };
  const std::size_t R = G.size();
  // Visits each pair of different shells once, with a < b. Writing a + 1 < R keeps an empty list
  // from wrapping around, as R - 1 would; fewer than two shells leave the operator without terms.
  for (std::size_t a = 0; a + 1 < R; ++a)
    for (std::size_t b = a + 1; b < R; ++b) {
      // The radial integrals depend on the shells alone, so they are computed once per pair,
      // outside the mode loops.
      const double IG = Quad::GetMultipoleIntegral(*G[a], *G[b], 1, 3);
      const double IF = Quad::GetMultipoleIntegral(*F[a], *F[b], 1, 3);
      const int ja = std::abs(kappas[a]), jb = std::abs(kappas[b]);
      for (std::size_t p = 0; p < indices[a].size(); ++p)
        for (std::size_t s = 0; s < indices[b].size(); ++s) {
          // Twice the magnetic quantum number, kept as an odd integer. For kappa -2, p = 0 ... 3
          // gives -3, -1, 1, 3, so each index list must be in ascending order of m.
          const int twoMa = 2 * static_cast<int>(p) + 1 - 2 * ja,
                    twoMb = 2 * static_cast<int>(s) + 1 - 2 * jb;
          const double D = element(E[a] - E[b], IG, IF, mu, kappas[a], kappas[b], twoMa, twoMb);
          const auto i = static_cast<uint16_t>(indices[a][p]), j = static_cast<uint16_t>(indices[b][s]);
          // The reversed term gets the opposite sign, which makes the coefficients antisymmetric
          // in i and j; the loops never reach the pair (b, a) themselves.
          if (add(i, j, D) != 0 || add(j, i, -D) != 0)
            return FailureIn(1, caller, "a term could not be added to the operator");
        }
    }
  *op = result.release();
  return 0;
}
