// The atomic Hartree-Fock functions of the table Tovrin: the self-consistent calculation for the
// atoms of the built-in table, the hydrogen-like radial problem, Slater integrals of two B-spline
// functions, the super-matrix diagnostic printout and two placeholders.
#include "bindings/LuaHartreeFock.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bindings/LuaInterpolatingFunction.h"
#include "core/DebugPrint.h"
#include "core/MachineMemory.h"
#include "radial/AtomTable.h"
#include "radial/BSpline.h"
#include "radial/BSplineSlaterIntegrals.h"
#include "radial/HartreeFockLoop.h"
#include "radial/HartreeFockMatrices.h"
#include "radial/HartreeFockSuperMatrices.h"
#include "radial/TBSpline.h"
#include "script/ContainerConvert.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "script/LuaLayer.h"
#include "script/LuaOptions.h"

using HartreeFock::MatrixList;
using HartreeFock::ShellList;

namespace {

// The B-spline function held by argument index of the named function: a B-spline expansion with
// at least 2 (p + 1) knots and one coefficient per B-spline; anything else is refused.
const BSpline::TBSpline* CheckBSplineArgument(lua_State* L, int index, const char* function) {
  const Interpolation::InterpolatingFunction* f = LuaCheckInterpolatingFunction(L, index);
  const auto* spline = f->type == "BSpline" ? dynamic_cast<const BSpline::TBSpline*>(f) : nullptr;
  if (spline == nullptr)
    ThrowScriptError("Error in Tovrin.%s: argument %d is a %s function, a B-spline function is expected",
                     function, index, f->type.c_str());
  const std::size_t P = std::size_t{spline->degree} + 1;
  if (spline->degree == 0 || spline->knots.size() < 2 * P || spline->y.size() != spline->knots.size() - P)
    ThrowScriptError("Error in Tovrin.%s: argument %d is not a well-formed B-spline expansion", function,
                     index);
  return spline;
}

// The two B-spline arguments 1 and 2, which must share their knot vector and degree.
void CheckBSplinePair(lua_State* L, const char* function, const BSpline::TBSpline*& f,
                      const BSpline::TBSpline*& g) {
  f = CheckBSplineArgument(L, 1, function);
  g = CheckBSplineArgument(L, 2, function);
  if (f->degree != g->degree || f->knots != g->knots)
    ThrowScriptError("Error in Tovrin.%s: the two B-spline functions must share one knot vector and degree",
                     function);
}

// L_k, U_k and W_k for k = 0 ... kMax with the direct kernels (p + 4 points per cell).
void DirectTables(const std::vector<double>& knots, unsigned p, std::size_t kMax, MatrixList& L,
                  MatrixList& U, MatrixList& W) {
  L.assign(kMax + 1, {});
  U.assign(kMax + 1, {});
  W.assign(kMax + 1, {});
  for (std::size_t k = 0; k <= kMax; ++k) {
    HartreeFock::CalcOffDiagSlaterInts(knots, L[k], U[k], static_cast<int>(k), p);
    HartreeFock::CalcDiagSlaterInts(knots, W[k], static_cast<int>(k), p);
  }
}

// The settings of AtomicHartreeFock, with their defaults for the atom.
struct HartreeFockSettings {
  uint32_t degree = 7, NSCmax = 100, N_DIIS = 5, lMax = 0;
  double R = 0;
  int32_t m = 3;
  double scale = 1, hMax = 0.375, precision = 1e-6;
};

// Refuses, before any work, the settings that would make the grid or the loop meaningless.
void CheckSettings(const HartreeFockSettings& s, const ShellList& closed, const ShellList& open) {
  const char* prefix = "Error in Tovrin.AtomicHartreeFock:";
  if (s.degree == 0) ThrowScriptError("%s BSpline_degree must be at least 1", prefix);
  if (s.N_DIIS == 0)
    ThrowScriptError(
        "%s N_DIIS must be at least 1 (the DIIS step extrapolates from the last N_DIIS iterations)", prefix);
  if (s.m < 0) ThrowScriptError("%s Grid_m must not be negative, got %d", prefix, static_cast<int>(s.m));
  if (!(s.hMax > 0) || !std::isfinite(s.hMax))
    ThrowScriptError("%s Grid_hMax must be a positive number, got %s", prefix, LuaNumberText(s.hMax).c_str());
  if (!(s.scale > 0) || !std::isfinite(s.scale))
    ThrowScriptError("%s Grid_scale must be a positive number, got %s", prefix,
                     LuaNumberText(s.scale).c_str());
  // R is the wall: at 0 or below, the grid would end where its geometric part does, a few bohr
  // out, and a confined atom would be reported as the atom.
  if (!(s.R > 0) || !std::isfinite(s.R))
    ThrowScriptError("%s Grid_R must be a positive number, got %s", prefix, LuaNumberText(s.R).c_str());
  if (s.lMax > HartreeFock::kMaxHartreeFockL)
    ThrowScriptError("%s lMax must be at most %u, got %u", prefix, HartreeFock::kMaxHartreeFockL,
                     static_cast<unsigned>(s.lMax));
  unsigned highest = 0;
  for (const ShellList* shells : {&closed, &open})
    for (const std::vector<unsigned>& shell : *shells) highest = std::max(highest, shell[0]);
  if (s.lMax < highest)
    ThrowScriptError("%s lMax = %u leaves out the occupied shells of l = %u", prefix,
                     static_cast<unsigned>(s.lMax), highest);
}

// Pushes orbital column n of the coefficient matrix as a new B-spline function on the knots: the
// first and the last B-spline get coefficient 0.
void PushOrbital(lua_State* L, const std::vector<double>& knots, unsigned p,
                 const std::vector<double>& column, std::size_t n, std::size_t N) {
  BSpline::TBSpline* orbital = LuaNewInterpolatingFunction<BSpline::TBSpline>(L);
  orbital->knots = knots;
  orbital->degree = p;
  orbital->x.assign(knots.begin() + p, knots.end() - p);
  orbital->y.assign(N + 2, 0.0);
  std::copy(column.begin() + static_cast<std::ptrdiff_t>(n * N),
            column.begin() + static_cast<std::ptrdiff_t>((n + 1) * N), orbital->y.begin() + 1);
}

// Tovrin.AtomicHartreeFock(symbol [, options]): the orbitals of every symmetry l = 0 ... lMax as
// B-spline functions and their energies (hartree), from the self-consistent loop.
int LuaAtomicHartreeFock(lua_State* L) {
  return LuaCall(L, "AtomicHartreeFock", [&] {
    std::string symbol;
    lua_check(L, 1, symbol);
    int Z = 0, electrons = 0;
    ShellList closed, open;
    double a = 0, b = 0, f = 0;
    if (HartreeFock::InitializeAtom(symbol, Z, electrons, closed, open, a, b, f) != 0)
      ThrowScriptError(
          "Error in Tovrin.AtomicHartreeFock: the element symbol \"%s\" is not in the atom table (H to Ca)",
          symbol.c_str());
    HartreeFockSettings s;
    s.lMax = electrons <= 4 ? 0 : electrons <= 18 ? 1 : electrons <= 36 ? 2 : 3;
    s.R = 15.0 * Z;
    s.scale = Z;
    if (lua_gettop(L) == 2) {
      LuaOptionsType options[] = {{"BSpline_degree", "uint32_t", &s.degree},
                                  {"NSCmax", "uint32_t", &s.NSCmax},
                                  {"N_DIIS", "uint32_t", &s.N_DIIS},
                                  {"lMax", "uint32_t", &s.lMax},
                                  {"Grid_R", "double", &s.R},
                                  {"Grid_m", "int", &s.m},
                                  {"Grid_scale", "double", &s.scale},
                                  {"Grid_hMax", "double", &s.hMax},
                                  {"Precision", "double", &s.precision},
                                  {nullptr, nullptr, nullptr}};
      if (LuaCheckOptions(L, 2, options) != 0) throw std::bad_alloc();
    }
    CheckSettings(s, closed, open);
    std::size_t count = 0;
    try {
      count = BSpline::FisherGridSize(s.m, s.hMax, s.R, s.scale, s.degree);
    } catch (const std::invalid_argument& e) {
      ThrowScriptError("Error in Tovrin.AtomicHartreeFock: %s", e.what());
    }
    const std::size_t p = s.degree;
    const std::size_t N = count >= p + 4 ? count - p - 3 : 0;
    unsigned highest = 0;
    for (const ShellList* shells : {&closed, &open})
      for (const std::vector<unsigned>& shell : *shells) highest = std::max(highest, shell[1]);
    if (N <= highest)
      ThrowScriptError(
          "Error in Tovrin.AtomicHartreeFock: the grid gives %zu basis functions, too few for the atom", N);
    // Everything below is sized by N, lMax, N_DIIS and the degree: refuse what cannot fit first.
    if (N > HartreeFock::kMaxBasisFunctions)
      ThrowScriptError(
          "Error in Tovrin.AtomicHartreeFock: Grid_R = %g, Grid_hMax = %g, Grid_m = %d and "
          "BSpline_degree = %u give %zu basis functions, more than %zu",
          s.R, s.hMax, static_cast<int>(s.m), static_cast<unsigned>(s.degree), N,
          HartreeFock::kMaxBasisFunctions);
    char what[160];
    std::snprintf(
        what, sizeof what, "%zu basis functions with BSpline_degree = %u, lMax = %u and N_DIIS = %u", N,
        static_cast<unsigned>(s.degree), static_cast<unsigned>(s.lMax), static_cast<unsigned>(s.N_DIIS));
    const std::string problem =
        MemoryProblem(what, HartreeFock::SCSchemeBytes(count, s.degree, s.lMax, s.N_DIIS));
    if (!problem.empty()) ThrowScriptError("Error in Tovrin.AtomicHartreeFock: %s", problem.c_str());
    std::vector<double> knots;
    BSpline::GenerateFisherGrid(s.m, s.hMax, s.R, s.scale, s.degree, knots);
    const std::size_t d = std::size_t{s.lMax} + 1;
    MatrixList energies(d, std::vector<double>(N, 0.0)), coefficients(d, std::vector<double>(N * N, 0.0));
    const int status = HartreeFock::SCScheme(knots, s.degree, Z, electrons, closed, open, s.NSCmax, s.N_DIIS,
                                             s.precision, energies, coefficients, a, b, f);
    if (status & HartreeFock::kLoopRefused)
      ThrowEngineFailure("Error in Tovrin.AtomicHartreeFock: the calculation was refused");
    if (status & HartreeFock::kLoopLapackFailed)
      ThrowEngineFailure(
          "Error in Tovrin.AtomicHartreeFock: a LAPACK step failed and the orbitals would be meaningless");
    if (status & HartreeFock::kLoopNotConverged)
      luaL_warning(
          L,
          "Tovrin.AtomicHartreeFock did not converge within NSCmax = %d iterations, the results are those "
          "of the last iteration",
          static_cast<int>(s.NSCmax));
    lua_createtable(L, static_cast<int>(std::min<std::size_t>(d, INT_MAX)), 0);
    for (std::size_t l = 0; l < d; ++l) {
      lua_createtable(L, static_cast<int>(N), 0);
      for (std::size_t n = 0; n < N; ++n) {
        PushOrbital(L, knots, s.degree, coefficients[l], n, N);
        lua_rawseti(L, -2, static_cast<int>(n + 1));
      }
      lua_rawseti(L, -2, static_cast<int>(l + 1));
    }
    lua_push(L, energies);
    return 2;
  });
}

// Tovrin.HF(number, unsigned, unsigned, l): the eigenvalues of the radial problem of charge 1 on a
// fixed grid of radius 20 and the knots; prints the first 16 entries of the banded h as 4 x 4.
int LuaHartreeFock(lua_State* L) {
  return LuaCall(L, "HF", [&] {
    LuaCheckNumber(L, 1);
    LuaCheckUnsigned(L, 2);
    LuaCheckUnsigned(L, 3);
    // l (l + 1) is formed as an int.
    const int l = static_cast<int>(LuaCheckIntegerInRange(L, 4, -46340, 46339));
    constexpr unsigned kDegree = 7;
    std::vector<double> knots, S, laplace, H, eigenvalues, vectors;
    BSpline::GenerateFisherGrid(3, 0.375, 20.0, 1.0, kDegree, knots);
    HartreeFock::CreateOverlapMatrix(knots, kDegree, S);
    HartreeFock::CreateLaplacian(knots, kDegree, laplace);
    HartreeFock::CreatePotentialMatrix(knots, kDegree, H, 1.0, l);
    for (std::size_t k = 0; k < H.size(); ++k) H[k] += 0.5 * laplace[k];
    PrintMartix(H.data(), 4);
    const unsigned dim = static_cast<unsigned>(knots.size() - 10);
    if (HartreeFock::SolveCatOwnerEquation(H, S, dim, kDegree, eigenvalues, vectors) != 0)
      ThrowEngineFailure("Error in Tovrin.HF: the generalised eigenproblem failed");
    lua_push(L, eigenvalues);
    lua_push(L, knots);
    return 2;
  });
}

// Tovrin.HFSC(Z, integer, lMax, R, unsigned): two tables of lMax + 1 tables of zeros (N and N N
// of them) for the default grid of radius R scaled by Z; no calculation.
int LuaHartreeFockSC(lua_State* L) {
  return LuaCall(L, "HFSC", [&] {
    const double Z = static_cast<double>(LuaCheckInteger(L, 1));
    LuaCheckInteger(L, 2);
    const std::size_t d = static_cast<std::size_t>(LuaCheckUnsigned(L, 3)) + 1;
    const double R = LuaCheckNumber(L, 4);
    LuaCheckUnsigned(L, 5);
    // The tables are sized from the grid before any is made: a zero for each of (lMax + 1) (N + N N)
    // entries, bounded so that a huge lMax or radius is refused rather than filling the memory.
    std::size_t N = 0;
    try {
      const std::size_t count = BSpline::FisherGridSize(3, 0.375, R, Z, 7);
      N = count >= 10 ? count - 10 : 0;
    } catch (const std::invalid_argument& e) {
      ThrowScriptError("Error in Tovrin.HFSC: %s", e.what());
    }
    constexpr double kMaxZeros = 1e8;
    const double zeros = static_cast<double>(d) * (static_cast<double>(N) + static_cast<double>(N) * N);
    if (zeros > kMaxZeros)
      ThrowScriptError(
          "Error in Tovrin.HFSC: lMax = %zu and %zu basis functions would give %.3g zeros, more than %.3g",
          d - 1, N, zeros, kMaxZeros);
    for (std::size_t size : {N, N * N}) {
      lua_createtable(L, static_cast<int>(std::min<std::size_t>(d, INT_MAX)), 0);
      for (std::size_t l = 0; l < d; ++l) {
        lua_createtable(L, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
        for (std::size_t k = 0; k < size; ++k) {
          lua_pushnumber(L, 0);
          lua_rawseti(L, -2, static_cast<int>(k + 1));
        }
        lua_rawseti(L, -2, static_cast<int>(l + 1));
      }
    }
    return 2;
  });
}

// Tovrin.Slater(f, g, k): F^k = R^k(f g; f g) and G^k = R^k(f g; g f) of two B-spline functions
// on one knot vector, with the direct kernels.
int LuaSlater(lua_State* L) {
  return LuaCall(L, "Slater", [&] {
    const BSpline::TBSpline *f = nullptr, *g = nullptr;
    CheckBSplinePair(L, "Slater", f, g);
    const int k = static_cast<int>(LuaCheckIntegerInRange(L, 3, INT_MIN, INT_MAX));
    std::vector<double> Lk, Uk, Wk;
    HartreeFock::CalcOffDiagSlaterInts(f->knots, Lk, Uk, k, f->degree);
    HartreeFock::CalcDiagSlaterInts(f->knots, Wk, k, f->degree);
    lua_pushnumber(L, HartreeFock::AssembleSlaterInts(f->y, g->y, f->y, g->y, Lk, Uk, Wk, f->degree));
    lua_pushnumber(L, HartreeFock::AssembleSlaterInts(f->y, g->y, g->y, f->y, Lk, Uk, Wk, f->degree));
    return 2;
  });
}

// Prints symmetry l of a super density as {{...}, ...} under its name.
void PrintDensity(const char* name, const std::vector<double>& D, std::size_t N, std::size_t d,
                  std::size_t l) {
  std::printf("%s\n{", name);
  for (std::size_t x = 0; x < N; ++x) {
    std::printf("\n{");
    for (std::size_t y = 0; y < N; ++y) std::printf("%f, ", D[(x + N * y) * d + l]);
    std::printf("\b\b},");
  }
  std::printf("\b}\n\n");
}

// Tovrin.TestHF(f, g): the super-matrix diagnostic for a closed s shell (f) and an open p shell
// (g, a quarter filled) on one knot vector. Prints the coefficients of f, the densities and
// their traces per symmetry, and the energy of the two-electron part; returns its last argument.
int LuaTestHF(lua_State* L) {
  return LuaCall(L, "TestHF", [&] {
    const BSpline::TBSpline *f = nullptr, *g = nullptr;
    CheckBSplinePair(L, "TestHF", f, g);
    const unsigned p = f->degree, lMax = 1;
    const std::size_t N = f->y.size() - 2, d = lMax + 1;
    if (N == 0)
      ThrowScriptError("Error in Tovrin.TestHF: the B-spline functions have no interior coefficient");
    const unsigned n = static_cast<unsigned>(N);
    MatrixList coefficients = {std::vector<double>(f->y.begin() + 1, f->y.end() - 1),
                               std::vector<double>(g->y.begin() + 1, g->y.end() - 1)};
    const ShellList closed = {{0, 0}}, open = {{1, 0}}, occupation = {{0}, {0}};
    const double fraction = 0.25;
    std::vector<double> Dc, Do, SP, SQ;
    HartreeFock::CreateSuperDensity(coefficients, closed, open, lMax, n, Dc, Do, fraction);
    MatrixList Lk, Uk, Wk;
    DirectTables(f->knots, p, 2, Lk, Uk, Wk);
    if (HartreeFock::CreateSuperMatrix(Lk, Uk, Wk, p, n, lMax, 1.0, 1.0, SP, SQ) != 0)
      ThrowScriptError(
          "Error in Tovrin.TestHF: the super matrices of %zu basis functions do not fit in memory", N);
    {
      std::vector<double> K, J, X;
      HartreeFock::CreateFockMatrix(0, Lk, Uk, Wk, p, coefficients, n, occupation, K, X);
      HartreeFock::CreateHartreeMatrix(0, Lk[0], Uk[0], Wk[0], p, coefficients, n, occupation, J, X);
    }
    std::vector<double> D(Dc.size());
    for (std::size_t k = 0; k < D.size(); ++k) D[k] = Dc[k] + Do[k];
    std::vector<double> banded;
    HartreeFock::CreateOverlapMatrix(f->knots, p, banded);
    const std::vector<double> S = HartreeFock::FullFromBanded(banded, n, p);
    for (std::size_t x = 0; x < N; ++x) std::printf("%f\t", coefficients[0][x]);
    std::printf("\n");
    MatrixList P(d), Q(d), R(d), h(d, std::vector<double>(N * N, 0.0));
    for (unsigned l = 0; l <= lMax; ++l) {
      HartreeFock::CreateQSuperMatrix(l, SQ, Do, n, lMax, Q[l]);
      HartreeFock::CreateQSuperMatrix(l, SQ, D, n, lMax, P[l]);
      HartreeFock::CreateRSuperMatrix(l, Q[l], S, Dc, Do, n, lMax, R[l]);
      PrintDensity("Dc", Dc, N, d, l);
      PrintDensity("Do", Do, N, d, l);
      double closedTrace = 0, openTrace = 0;
      for (std::size_t x = 0; x < N; ++x)
        for (std::size_t y = 0; y < N; ++y) {
          closedTrace += Dc[(x + N * y) * d + l] * S[x * N + y];
          openTrace += Do[(x + N * y) * d + l] * S[x * N + y];
        }
      std::printf("traces:\ntr = %f\ntr = %f\n", closedTrace, openTrace);
    }
    std::printf("E0 = %f\n", HartreeFock::CalcGSEnergy(Dc, Do, h, P, Q, n, lMax, fraction, R));
    std::fflush(stdout);
    lua_pushvalue(L, lua_gettop(L));
    return 1;
  });
}

// Tovrin.HFMatrix(...): reads nothing and returns its last argument, or itself without arguments.
int LuaHFMatrix2(lua_State* L) {
  if (lua_gettop(L) == 0)
    lua_pushcfunction(L, LuaHFMatrix2);
  else
    lua_pushvalue(L, -1);
  return 1;
}

}  // namespace

const luaL_Reg HartreeFockTovrin_functions[] = {{"AtomicHartreeFock", LuaAtomicHartreeFock},
                                                {"HF", LuaHartreeFock},
                                                {"HFSC", LuaHartreeFockSC},
                                                {"TestHF", LuaTestHF},
                                                {"Slater", LuaSlater},
                                                {"HFMatrix", LuaHFMatrix2},
                                                {nullptr, nullptr}};
