// Rotating atomic Coulomb operators into a dense random basis: a d shell (10 modes) and a 2p-3d
// pair (16 modes), normal ordered and as raw mapped strings. Reports the terms before and after.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "builders/CoulombOperators.h"
#include "core/CompactMatrix.h"
#include "core/CompactMatrixEigen.h"
#include "core/Matrix.h"
#include "operator/NormalOrder.h"
#include "operator/OperatorAlgebra.h"
#include "operator/OperatorRotation.h"

namespace {

// The eigenvectors of a random complex Hermitian matrix: a dense random unitary.
MatrixType RandomUnitary(unsigned n) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  CompactMatrixType h{};
  h.Ni = h.Nj = n;
  h.IsComplex = 1;
  InitCompactMatrix(&h);
  double* d = static_cast<double*>(h.Data);
  for (unsigned i = 0; i < n; ++i) {
    for (unsigned j = 0; j <= i; ++j) {
      const double re = u(rng), im = i == j ? 0.0 : u(rng);
      d[2 * (i * n + j)] = re;
      d[2 * (i * n + j) + 1] = im;
      d[2 * (j * n + i)] = re;
      d[2 * (j * n + i) + 1] = -im;
    }
  }
  CompactMatrixType V{};
  std::vector<double> e(n);
  CompactMatrixEigensystem(&h, &V, e.data());
  MatrixType U{};
  CompactMatrixCopyToMatrix(&U, V);
  FreeCompactMatrix(&h);
  FreeCompactMatrix(&V);
  return U;
}

// Spin up and down mode lists of a shell of angular momentum l starting at mode first.
void ShellModes(unsigned l, unsigned first, std::vector<uint16_t>* up, std::vector<uint16_t>* down) {
  for (unsigned m = 0; m < 2 * l + 1; ++m) {
    up->push_back(static_cast<uint16_t>(first + m));
    down->push_back(static_cast<uint16_t>(first + 2 * l + 1 + m));
  }
}

OperatorType DShell() {
  std::vector<uint16_t> up, down;
  ShellModes(2, 0, &up, &down);
  const double F[3] = {6.0, 8.0, 5.0};
  OperatorType U;
  if (CreateOperatorCoulombSingleShell(10, 2, up.data(), down.data(), F, &U) != 0) std::abort();
  return U;
}

// U_pp + U_dd + U_pd of a 2p (modes 0..5) and a 3d shell (modes 6..15).
OperatorType PDPair() {
  std::vector<uint16_t> pUp, pDown, dUp, dDown;
  ShellModes(1, 0, &pUp, &pDown);
  ShellModes(2, 6, &dUp, &dDown);
  const double Fpp[2] = {5.0, 4.0}, Fdd[3] = {6.0, 8.0, 5.0}, Fpd[2] = {5.5, 5.0}, Gpd[2] = {3.7, 2.1};
  OperatorType U, part;
  if (CreateOperatorCoulombSingleShell(16, 1, pUp.data(), pDown.data(), Fpp, &U) != 0) std::abort();
  if (CreateOperatorCoulombSingleShell(16, 2, dUp.data(), dDown.data(), Fdd, &part) != 0) std::abort();
  OperatorAdd(&U, part);
  FreeOperator(&part);
  if (CreateOperatorCoulombTwoShellsConstantOccupation(16, 1, 2, pUp.data(), pDown.data(), dUp.data(),
                                                       dDown.data(), Fpd, Gpd, &part) != 0)
    std::abort();
  OperatorAdd(&U, part);
  FreeOperator(&part);
  return U;
}

void Rotate(benchmark::State& state, OperatorType (*build)(), unsigned modes, bool normalOrder) {
  OperatorType U = build();
  MatrixType M = RandomUnitary(modes);
  int64_t terms = 0;
  for (auto _ : state) {
    OperatorType R{};
    const int status =
        normalOrder ? RotateOperatorNormalOrder(&R, U, M, QDetNotOrderedFcFaBcBa) : RotateOperator(&R, U, M);
    if (status != 0) state.SkipWithError("the rotation failed");
    terms = OperatorTermCount(R);
    FreeOperator(&R);
  }
  state.counters["terms_in"] = static_cast<double>(OperatorTermCount(U));
  state.counters["terms_out"] = static_cast<double>(terms);
  FreeMatrix(&M);
  FreeOperator(&U);
}

void BM_RotateDShell(benchmark::State& state) {
  Rotate(state, DShell, 10, state.range(0) != 0);
}
void BM_RotatePDPair(benchmark::State& state) {
  Rotate(state, PDPair, 16, state.range(0) != 0);
}
BENCHMARK(BM_RotateDShell)->ArgName("normal_order")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotatePDPair)->ArgName("normal_order")->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
