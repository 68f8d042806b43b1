// Model densities of states as pole lists and chains.
#include "lattice/ModelDensityOfStates.h"

#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>

#include "core/Failure.h"
#include "greens/GreensConversions.h"
#include "greens/ListOfPoles.h"
#include "greens/PoleReduction.h"
#include "spectra/SpectraFromGreens.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// The largest pole count a chain conversion takes.
constexpr uint64_t kMaxPoles = UINT32_MAX - 1;

using Conversion = int (*)(ListOfPoles, TriDiagonalMatrixType*, unsigned);

int SampledChain(TriDiagonalMatrixType* G, unsigned n, double (*dos)(double), double Emin, double Emax,
                 double dE, Conversion convert) {
  const char* who = "DOSFunctionToGTriDiagonalRepresentation";
  const double count = std::trunc((Emax - Emin) / dE + 1);
  ListOfPoles P;
  // NaN, zero, negative and oversized counts all leave the list without poles.
  P.N = (count >= 1 && count <= static_cast<double>(kMaxPoles)) ? static_cast<uint32_t>(count) : 0;
  if (dos == nullptr || InitListOfPoles(&P) != 0) {
    FreeListOfPoles(&P);
    return Failure(1, "InitListOfPoles failed in %s\n", who);
  }
  for (uint32_t i = 0; i < P.N; ++i) {
    const double E = Emin + i * dE;
    P.a[i] = E;
    P.b[i] = dos(E) * dE;
  }
  const int status = convert(P, G, n);
  FreeListOfPoles(&P);
  if (status != 0) return Failure(1, "ListOfPolesToTridiagonalMatrix failed in %s\n", who);
  return 0;
}

// The pole list that the threads of one call share.
struct TeamPoles {
  ListOfPoles P;
  int status = 0;
};

// The lattice conversions' frame: one thread makes the list of count poles of weight 1/count,
// every thread of the team fills energy(i) for its static share of the poles, one thread runs
// reduce on the list after the barrier, and then every thread runs finish(list), whose status
// it returns. The constructs bind to the caller's parallel region, or to the calling thread alone
// outside one.
template <class Energy, class Reduce, class Finish>
int TeamPoleConversion(const char* who, uint64_t count, const Energy& energy, const Reduce& reduce,
                       const Finish& finish) {
  TeamPoles* shared = nullptr;
#pragma omp single copyprivate(shared)
  {
    shared = new (std::nothrow) TeamPoles;
    if (shared != nullptr) {
      shared->P.N = count <= kMaxPoles ? static_cast<uint32_t>(count) : 0;
      if (InitListOfPoles(&shared->P) != 0) shared->status = 1;
    }
    if (shared == nullptr || shared->status != 0) Failure(1, "InitListOfPoles failed in %s\n", who);
  }
  if (shared == nullptr) return 1;
  if (shared->status != 0) {
#pragma omp barrier
#pragma omp single
    delete shared;
    return 1;
  }
  ListOfPoles& P = shared->P;
  const uint32_t N = P.N;
  const uint32_t T = static_cast<uint32_t>(omp_get_num_threads());
  const uint32_t t = static_cast<uint32_t>(omp_get_thread_num());
  const uint32_t part = N / T, extra = N % T;
  const uint32_t begin = t * part + (t < extra ? t : extra);
  const uint32_t end = begin + part + (t < extra ? 1 : 0);
  const double w = 1.0 / N;
  for (uint32_t i = begin; i < end; ++i) {
    P.a[i] = energy(i);
    P.b[i] = w;
  }
#pragma omp barrier
#pragma omp single
  reduce(P);
  const int status = finish(P);
#pragma omp barrier
#pragma omp single
  {
    FreeListOfPoles(&shared->P);
    delete shared;
  }
  return status;
}

// L^D, or more than kMaxPoles when it does not fit; a dimension of 0 has no band and no poles.
uint64_t PowerCount(unsigned L, unsigned D) {
  if (D == 0) return 0;
  uint64_t count = 1;
  for (unsigned j = 0; j < D; ++j) {
    count *= L;
    if (count > kMaxPoles) return kMaxPoles + 1;
  }
  return count;
}

// Merges the poles closer than spacing when the list holds more than factor n poles.
void ReduceWhenMany(ListOfPoles& P, unsigned n, uint64_t factor, double spacing) {
  if (static_cast<uint64_t>(n) * factor >= P.N) return;
  std::printf("Need to reduce the number of poles from %12i\n", static_cast<int>(P.N));
  ReduceListOfPolesSpacing(&P, spacing);
  std::printf("                                   to   %12i\n", static_cast<int>(P.N));
  std::fflush(stdout);
}

int HyperCubic(unsigned D, unsigned n, TriDiagonalMatrixType* G, unsigned L, bool orthogonal) {
  const char* who = "NearestNeighborHyperCubicTBToGTriDiagonalRepresentation";
  const double h = 2 * kPi / L;
  auto energy = [D, L, h, orthogonal](uint32_t i) {
    double sum = 0;
    for (unsigned j = 0; j < D; ++j) {
      const unsigned g = i % L;
      i /= L;
      if (orthogonal) {
        // Direction j shifted by j h / (2D) so that equivalent directions no longer coincide.
        const double l = j * h / (2.0 * D);
        sum += (std::cos(g * h + l) + std::cos(g * h - l)) / 2;
      } else {
        sum += std::cos(g * h);
      }
    }
    return sum / (2.0 * D);
  };
  auto reduce = [n, orthogonal](ListOfPoles& P) {
    if (orthogonal) ReduceWhenMany(P, n, 1000, 0.001 / n);
  };
  auto finish = [G, n, orthogonal, who](ListOfPoles& P) {
    const int status = orthogonal ? ListOfPolesToTridiagonalMatrix(P, G, n)
                                  : ListOfPolesToTridiagonalMatrixNonOrthogonal(P, G, n);
    if (status != 0) return Failure(1, "ListOfPolesToTridiagonalMatrix failed in %s\n", who);
    return 0;
  };
  return TeamPoleConversion(who, PowerCount(L, D), energy, reduce, finish);
}

double TriangularEnergy(uint32_t i, unsigned L) {
  const unsigned g = i % L, f = i / L;
  const double a = kPi * g / L;
  return 1.0 / 6 - (2.0 / 9) * (std::cos(a) + 2 * std::cos(a / 2) * std::cos(static_cast<double>(f)));
}

}  // namespace

double DOSFunctionBethe(double x) {
  const double r = 1 - 4 * x * x;
  return r > 0 ? 1.2732395447351628 * std::sqrt(r) : 0.0;
}

double DOSFunctionBlock(double x) {
  if (x > -0.5 && x < 0.5) return 1;
  if (x == -0.5 || x == 0.5) return 0.5;
  return 0;
}

double DOSFunctionChain(double x) {
  if (x > -0.5 && x < 0.5) return 0.6366197723675814 / std::sqrt(1 - 4 * x * x);
  if (x == -0.5 || x == 0.5) return 0.5;
  return 0;
}

int DOSFunctionToGTriDiagonalRepresentation(TriDiagonalMatrixType* G, unsigned n, double (*dos)(double),
                                            double Emin, double Emax, double dE) {
  return SampledChain(G, n, dos, Emin, Emax, dE, ListOfPolesToTridiagonalMatrix);
}

int DOSFunctionToGTriDiagonalRepresentationNonOrthogonal(TriDiagonalMatrixType* G, unsigned n,
                                                         double (*dos)(double), double Emin, double Emax,
                                                         double dE) {
  return SampledChain(G, n, dos, Emin, Emax, dE, ListOfPolesToTridiagonalMatrixNonOrthogonal);
}

int NearestNeighborHyperCubicTBToGTriDiagonalRepresentation(unsigned D, unsigned n, TriDiagonalMatrixType* G,
                                                            unsigned L) {
  return HyperCubic(D, n, G, L, true);
}

int NearestNeighborHyperCubicTBToGTriDiagonalRepresentationNonOrthogonal(unsigned D, unsigned n,
                                                                         TriDiagonalMatrixType* G,
                                                                         unsigned L) {
  return HyperCubic(D, n, G, L, false);
}

int NearestNeighborTriangularTBToGTriDiagonalRepresentation(unsigned n, TriDiagonalMatrixType* G,
                                                            unsigned L) {
  const char* who = "NearestNeighborTriangularTBToGTriDiagonalRepresentation";
  auto energy = [L](uint32_t i) { return TriangularEnergy(i, L); };
  auto reduce = [n](ListOfPoles& P) { ReduceWhenMany(P, n, 10, 0.1 / n); };
  auto finish = [G, n, who](ListOfPoles& P) {
    if (ListOfPolesToTridiagonalMatrix(P, G, n) != 0)
      return Failure(1, "ListOfPolesToTridiagonalMatrix failed in %s\n", who);
    return 0;
  };
  return TeamPoleConversion(who, PowerCount(L, 2), energy, reduce, finish);
}

int NearestNeighborTriangularTBToGSpectraRepresentation(SpectraType* spectrum, unsigned L) {
  const char* who = "NearestNeighborTriangularTBToGSpectraRepresentation";
  auto energy = [L](uint32_t i) { return TriangularEnergy(i, L); };
  auto reduce = [](ListOfPoles&) {};
  auto finish = [spectrum, who](ListOfPoles& P) {
    if (spectrum == nullptr || ListOfPolesToSpectrumGaussian(0, P, spectrum, spectrum->Gamma) != 0)
      return Failure(1, "ListOfPolesToSpectrumGaussian failed in %s\n", who);
    return 0;
  };
  return TeamPoleConversion(who, PowerCount(L, 2), energy, reduce, finish);
}
