// The self-consistent mean-field loop and the Fermi filling of one-particle levels.
#include "operator/MeanFieldGroundstate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/CompactMatrixEigen.h"
#include "core/CompactMatrixElementwise.h"
#include "core/Failure.h"
#include "core/Owned.h"
#include "core/SpecialFunctions.h"
#include "core/Verbosity.h"
#include "operator/MeanField.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;
// Bisection halves the interval at each midpoint, so 64 of them use up the 53-bit precision of a
// double unless the bounds first have to move far outward.
constexpr int kMaxMidpoints = 64;
constexpr int kMaxLoops = 1000;
// The square root of the smallest normal double: the absolute part of the energy test.
constexpr double kTinyEnergy = 1.4916681462400413e-154;

using OwnedMatrix = Owned<CompactMatrixType, FreeCompactMatrix>;

// For kT > 0 this sum grows with mu, which is what lets the bisection decide the side from one
// value.
double Occupation(const double* E, unsigned n, double kT, double mu) {
  double occupation = 0.0;
  for (unsigned i = 0; i < n; ++i) occupation += FermiFunction(E[i], mu, kT);
  return occupation;
}

// The mixing factor of pass k by the schedule; a hit holds 1.0 until the next change point.
double ScheduledMixing(int k, double current) {
  // A factor set by a hit survives through the default branch. After a hit at pass 150, passes 151
  // to 199 run with 1.0, pass 200 sets 1.0 again and pass 300 goes to 0.2.
  switch (k) {
    case 0:
      return 0.8;
    case 100:
      return 0.5;
    case 200:
      return 1.0;
    case 300:
      return 0.2;
    case 400:
      return 0.8;
    case 500:
      return 0.1;
    case 600:
      return 0.8;
    default:
      return current;
  }
}

// One pass: the mean-field matrix of rho, its eigensystem and the filled density matrix.
int Pass(const OperatorType& O, const CompactMatrixType& rho, double kT, double N, CompactMatrixType* rhoNew,
         double* energy) {
  // Reads rho and writes its result to rhoNew, so a failure leaves the caller's density matrix as
  // it was. The matrix form carries the constants of the operator on its diagonal, which is how
  // they enter the energy summed over the filled levels.
  OwnedMatrix M;
  if (MeanFieldOperatorOneElectronMatrix(O, M.get(), rho) != 0)
    return Failure(1, "MeanFieldOperatorOneElectronMatrix failed in MeanFieldGroundstate\n");
  OwnedMatrix V;
  // Holds at least one element, so that the pointer passed on is valid for an empty matrix too.
  std::vector<double> E(M->Ni > 0 ? M->Ni : 1);
  if (CompactMatrixEigensystem(M.get(), V.get(), E.data()) != 0)
    return Failure(1, "CompactMatrixEigensystem failed in MeanFieldGroundstate\n");
  if (CalculateDensityMatrixFromOneElectronEigensystem(*V, E.data(), rhoNew, kT, N, energy) != 0)
    return Failure(1, "CalculateDensityMatrixFromOneElectronEigensystem failed in MeanFieldGroundstate\n");
  return 0;
}

}  // namespace

int CalculateTotalEnergyFromListOfEigenvalues(const double* E, unsigned n, double kT, double mu,
                                              double* Etot) {
  double total = 0.0;
  for (unsigned i = 0; i < n; ++i) total += FermiFunction(E[i], mu, kT) * E[i];
  *Etot = total;
  return 0;
}

int CalculateChemicalPotentialFromListOfEigenvalues(const double* E, unsigned n, double kT, double N,
                                                    double* mu, double* Etot) {
  // The searches for the lowest and highest level below would dereference an empty range. Without
  // levels only N = 0, within rounding, can be met.
  if (n == 0) {
    *mu = 0.0;
    *Etot = 0.0;
    if (std::fabs(N) < 100 * kEps) return 0;
    return FailureIn(1, "CalculateChemicalPotentialFromListOfEigenvalues", "no levels to hold %g electrons",
                     N);
  }
  double lo = *std::min_element(E, E + n);
  double hi = *std::max_element(E, E + n);
  // The occupations are kept beside their bounds, so that each round can tell whether N still lies
  // outside the interval.
  double occLo = Occupation(E, n, kT, lo);
  double occHi = Occupation(E, n, kT, hi);
  for (int midpoint = 1;; ++midpoint) {
    // A bound that does not yet enclose N moves out by the number of electrons missing. With one
    // level at 0, kT = 1 and N = 0.75, both bounds start at 0 with occupation 0.5; hi becomes
    // 0.25, the midpoint 0.125 holds 0.531, and lo moves there. As occHi is still 0.5, hi moves
    // out again in the next round.
    if (N > occHi) hi += N - occHi;
    if (N < occLo) lo += N - occLo;
    *mu = 0.5 * (lo + hi);
    const double occupation = Occupation(E, n, kT, *mu);
    if (midpoint == kMaxMidpoints) {
      std::printf(
          "Warning: CalculateChemicalPotentialFromListOfEigenvalues did not converge in %i steps "
          "musmaller=%22.15E mularger=%22.15E\nOccupation is %22.15E wheras it should be %22.15E\n",
          kMaxMidpoints, lo, hi, occupation, N);
      std::fflush(stdout);
      // The energy is filled in here as well, because
      // CalculateDensityMatrixFromOneElectronEigensystem goes on with this mu despite the status.
      CalculateTotalEnergyFromListOfEigenvalues(E, n, kT, *mu, Etot);
      return 1;
    }
    if (occupation > N) {
      hi = *mu;
      occHi = occupation;
    } else {
      lo = *mu;
      occLo = occupation;
    }
    // The tolerance is absolute and does not grow with N.
    if (std::fabs(occupation - N) < 100 * kEps) break;
  }
  return CalculateTotalEnergyFromListOfEigenvalues(E, n, kT, *mu, Etot);
}

int CalculateDensityMatrixFromOneElectronEigensystem(CompactMatrixType V, const double* E,
                                                     CompactMatrixType* rho, double kT, double N,
                                                     double* Etot) {
  double mu = 0.0;
  // A chemical potential that missed N has already warned; the filling goes on with it.
  CalculateChemicalPotentialFromListOfEigenvalues(E, V.Ni, kT, N, &mu, Etot);
  // Shape and kind come first because InitCompactMatrix makes the storage from them. The sums
  // below use +=, so they need that storage to start at zero.
  rho->Ni = V.Ni;
  rho->Nj = V.Nj;
  rho->IsComplex = V.IsComplex;
  if (InitCompactMatrix(rho) != 0) {
    FreeCompactMatrix(rho);
    return Failure(1, "InitCompactMatrix failed in CalculateDensityMatrixFromOneElectronEigensystem\n");
  }
  const size_t n = V.Nj;
  const double* v = static_cast<const double*>(V.Data);
  double* r = static_cast<double*>(rho->Data);
  // Level i adds f times the product of row i with itself. A full level with the row (0.7071,
  // 0.7071) adds 0.5 to each of the four elements, so its trace contribution is 1.
  for (unsigned i = 0; i < V.Ni; ++i) {
    const double f = FermiFunction(E[i], mu, kT);
    // An occupation this small is skipped, which saves the n * n loop for levels far above mu.
    if (f < kEps) continue;
    for (size_t j = 0; j < n; ++j) {
      for (size_t k = 0; k < n; ++k) {
        if (V.IsComplex) {
          // conj(V[i][j]) V[i][k]
          const double aRe = v[2 * (i * n + j)], aIm = v[2 * (i * n + j) + 1];
          const double bRe = v[2 * (i * n + k)], bIm = v[2 * (i * n + k) + 1];
          r[2 * (j * n + k)] += f * (aRe * bRe + aIm * bIm);
          r[2 * (j * n + k) + 1] += f * (aRe * bIm - aIm * bRe);
        } else {
          r[j * n + k] += f * v[i * n + j] * v[i * n + k];
        }
      }
    }
  }
  return 0;
}

int MeanFieldGroundstate(OperatorType O, CompactMatrixType* rho, double kT, double* Etot) {
  if (rho == nullptr || (rho->Ni > 0 && rho->Data == nullptr))
    return FailureIn(2, "MeanFieldGroundstate", "no density matrix given");
  // The electron number is the real part of the trace, read once before the loop changes rho. In a
  // complex matrix diagonal element i sits at 2 * (i * Nj + i). The smaller dimension bounds the
  // loop because squareness is not checked until the first pass.
  double N = 0.0;
  const double* r = static_cast<const double*>(rho->Data);
  for (unsigned i = 0; i < std::min(rho->Ni, rho->Nj); ++i)
    N += r[(rho->IsComplex ? 2 : 1) * (static_cast<size_t>(i) * rho->Nj + i)];

  std::vector<double> energies;
  energies.reserve(kMaxLoops);
  double mixing = 0.8;
  int hits = 0;
  for (int k = 0; k < kMaxLoops; ++k) {
    mixing = ScheduledMixing(k, mixing);
    OwnedMatrix rhoNew;
    double energy = 0.0;
    // rho has not been scaled yet at this point, so after a failed pass it still holds the last
    // complete mixture.
    if (Pass(O, *rho, kT, N, rhoNew.get(), &energy) != 0) {
      if (!energies.empty()) *Etot = energies.back();
      return 2;
    }
    // Forms (1 - mixing) * old + mixing * new, and the scaling has to come first. With mixing 0.8,
    // an old element 0.5 and a new one 1.0 give 0.1 + 0.8 = 0.9. The weights add up to 1, so two
    // matrices of trace N mix to trace N.
    CompactMatrixScale(rho, 1.0 - mixing);
    if (CompactMatrixAddShifted(rho, *rhoNew, mixing, 0.0, 0, 0) != 0) {
      if (!energies.empty()) *Etot = energies.back();
      return Failure(2, "mixing the density matrices failed in MeanFieldGroundstate\n");
    }
    const double dE = k == 0 ? 0.0 : energy - energies.back();
    VerbosityPrintf(0x100, "In MeanFieldGroundstate loop %4i total energy is %22.15E dE is %22.15E\n", k,
                    energy, dE);
    // The first pass has no predecessor and its dE of 0 must not count, hence k > 0. Two energies
    // near -1 have to agree to about 4.4e-14. The tiny absolute part lets two energies of exactly
    // 0 pass the strict comparison.
    const bool hit =
        k > 0 && std::fabs(dE) < 100 * (std::fabs(energy + energies.back()) * kEps + kTinyEnergy);
    energies.push_back(energy);
    *Etot = energy;
    // A miss does not reset the count, so the four hits need not follow one another.
    if (!hit) continue;
    // From the next pass on the new density matrix replaces the old one entirely, unless the
    // schedule sets another factor there. A small energy change caused merely by weak mixing then
    // shows up as a miss.
    mixing = 1.0;
    if (++hits == 4 && k != kMaxLoops - 1) return 0;
  }
  std::printf("Max number of loops reached in MeanFieldGroundstate, but energy not converged\n");
  // Each completed pass has stored one energy and the other exits return earlier, so the list
  // holds kMaxLoops entries here.
  for (int k = 0; k < kMaxLoops; ++k) std::printf("Energy at step %4i is %22.15E\n", k, energies[k]);
  std::fflush(stdout);
  return 1;
}
