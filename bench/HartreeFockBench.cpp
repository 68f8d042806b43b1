// The atomic Hartree-Fock loop for neon and argon on the default grid of the script function
// (degree 7, R = 15 Z, m = 3, hMax = 0.375, scaled by Z): one iteration, the two-electron rows
// P_l and Q_l alone (the rest of an iteration is the difference), and a whole calculation, each
// on one thread and on all threads. The whole calculations print their energy lines.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <string>
#include <vector>

#include "core/Lapack.h"
#include "radial/AtomTable.h"
#include "radial/BSpline.h"
#include "radial/BSplineSlaterIntegrals.h"
#include "radial/HartreeFockLoop.h"
#include "radial/HartreeFockMatrices.h"

namespace {

using HartreeFock::MatrixList;
using HartreeFock::ShellList;

constexpr unsigned kDegree = 7;

// What SCScheme sets up before its passes, for one atom with lMax = 1.
struct Setup {
  int Z = 0, electrons = 0;
  ShellList closed, open;
  double a = 0, b = 0, f = 0;
  std::vector<double> knots, S, G;
  unsigned N = 0, lMax = 1;
  MatrixList L, U, W, h;
};

Setup& AtomSetup(const std::string& symbol) {
  static Setup neon, argon;
  Setup& s = symbol == "Ne" ? neon : argon;
  if (!s.knots.empty()) return s;
  HartreeFock::InitializeAtom(symbol, s.Z, s.electrons, s.closed, s.open, s.a, s.b, s.f);
  BSpline::GenerateFisherGrid(3, 0.375, 15.0 * s.Z, s.Z, kDegree, s.knots);
  s.N = static_cast<unsigned>(s.knots.size() - kDegree - 3);
  std::vector<double> values, banded, laplace;
  HartreeFock::PutBSplinesOnQuadGrid(s.knots, kDegree, kDegree + 4, values);
  s.L.resize(3);
  s.U.resize(3);
  s.W.resize(3);
  for (int k = 0; k <= 2; ++k) {
    HartreeFock::CalcOffDiagSlaterInts(s.knots, values, kDegree + 4, s.L[k], s.U[k], k, kDegree);
    HartreeFock::CalcDiagSlaterInts(s.knots, values, kDegree + 4, s.W[k], k, kDegree);
  }
  HartreeFock::CreateOverlapMatrix(s.knots, kDegree, banded);
  s.S = HartreeFock::FullFromBanded(banded, s.N, kDegree);
  s.G = s.S;
  const int n = static_cast<int>(s.N);
  int info = 0;
  dpotrf_("U", &n, s.G.data(), &n, &info, 1);
  HartreeFock::CreateLaplacian(s.knots, kDegree, laplace);
  for (int l = 0; l <= 1; ++l) {
    HartreeFock::CreatePotentialMatrix(s.knots, kDegree, banded, s.Z, l);
    for (std::size_t k = 0; k < banded.size(); ++k) banded[k] += 0.5 * laplace[k];
    s.h.push_back(HartreeFock::FullFromBanded(banded, s.N, kDegree));
  }
  return s;
}

// The first iteration from F = h: diagonalisation, densities, P, Q, R, F, error matrices, energy.
void Iteration(benchmark::State& state, const std::string& symbol, bool oneThread) {
  Setup& s = AtomSetup(symbol);
  const int saved = omp_get_max_threads();
  if (oneThread) omp_set_num_threads(1);
  MatrixList energies(2, std::vector<double>(s.N)), coefficients(2, std::vector<double>(s.N * s.N));
  for (auto _ : state) {
    MatrixList F = s.h;
    HartreeFock::MatrixHistory focks, errors;
    HartreeFock::SCLoop(s.closed, s.open, 1, 0.0, false, s.N, s.h, s.G, s.S, s.L, s.U, s.W, kDegree, 1.0, 1.0,
                        energies, coefficients, s.f, F, focks, errors);
  }
  omp_set_num_threads(saved);
  state.counters["N"] = s.N;
}

// P_l and Q_l of both symmetries for the densities of the unscreened orbitals.
void TwoElectronRows(benchmark::State& state, const std::string& symbol, bool oneThread) {
  Setup& s = AtomSetup(symbol);
  MatrixList energies(2, std::vector<double>(s.N)), F = s.h;
  const int n = static_cast<int>(s.N), lwork = n * n;
  std::vector<double> work(static_cast<std::size_t>(lwork));
  const int itype = 1;
  const double one = 1.0;
  int info = 0;
  for (int l = 0; l <= 1; ++l) {
    dsygst_(&itype, "U", &n, F[l].data(), &n, s.G.data(), &n, &info, 1);
    dsyev_("V", "U", &n, F[l].data(), &n, energies[l].data(), work.data(), &lwork, &info, 1, 1);
    dtrsm_("L", "U", "N", "N", &n, &n, &one, s.G.data(), &n, F[l].data(), &n, 1, 1, 1, 1);
  }
  std::vector<double> Dc, Do, P, Q;
  HartreeFock::CreateSuperDensity(F, s.closed, s.open, 1, s.N, Dc, Do, s.f);
  const int saved = omp_get_max_threads();
  if (oneThread) omp_set_num_threads(1);
  for (auto _ : state)
    for (unsigned l = 0; l <= 1; ++l) {
      HartreeFock::CreatePQSuperMatrix(l, s.L, s.U, s.W, kDegree, 1.0, 1.0, Dc, Do, s.N, 1, P, Q);
      benchmark::DoNotOptimize(P.data());
    }
  omp_set_num_threads(saved);
  state.counters["N"] = s.N;
}

// A whole calculation with the defaults of the script function.
void Total(benchmark::State& state, const std::string& symbol, bool oneThread) {
  Setup& s = AtomSetup(symbol);
  const int saved = omp_get_max_threads();
  if (oneThread) omp_set_num_threads(1);
  double energy = 0;
  for (auto _ : state) {
    MatrixList energies(2, std::vector<double>(s.N)), coefficients(2, std::vector<double>(s.N * s.N));
    HartreeFock::SCScheme(s.knots, kDegree, s.Z, s.electrons, s.closed, s.open, 100, 5, 1e-6, energies,
                          coefficients, s.a, s.b, s.f, &energy);
  }
  omp_set_num_threads(saved);
  state.counters["energy"] = energy;
}

}  // namespace

BENCHMARK_CAPTURE(Iteration, NeOneThread, "Ne", true)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(Iteration, NeAllThreads, "Ne", false)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(TwoElectronRows, NeOneThread, "Ne", true)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(TwoElectronRows, NeAllThreads, "Ne", false)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(Iteration, ArOneThread, "Ar", true)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(Iteration, ArAllThreads, "Ar", false)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(TwoElectronRows, ArOneThread, "Ar", true)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(TwoElectronRows, ArAllThreads, "Ar", false)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(Total, NeOneThread, "Ne", true)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(Total, NeAllThreads, "Ne", false)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(Total, ArOneThread, "Ar", true)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(Total, ArAllThreads, "Ar", false)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_MAIN();
