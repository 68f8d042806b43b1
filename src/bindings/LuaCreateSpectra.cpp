// CreateSpectra: for every pair of a transition operator T and a state psi the Green's
// function <psi|T^dagger (z - H + E)^-1 T|psi>, its spectrum on an energy grid and the
// Green's function itself. Pairs are ordered operators outer, states inner.
#include "bindings/LuaCreateSpectra.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bindings/LuaGreensTables.h"
#include "bindings/LuaSpectra.h"
#include "bindings/LuaWavefunction.h"
#include "builders/LuaOperator.h"
#include "core/CompactMatrix.h"
#include "core/Random.h"
#include "core/Verbosity.h"
#include "greens/GreensEigen.h"
#include "greens/GreensFiles.h"
#include "greens/ListOfPoles.h"
#include "greens/TriDiagonalMatrix.h"
#include "groundstate/ConvergenceSettings.h"
#include "kernels/OperatorMatrix.h"
#include "kernels/OperatorPsi.h"
#include "kernels/PsiOperatorPsi.h"
#include "krylov/LanczosTriDiagonalize.h"
#include "operator/OperatorAlgebra.h"
#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaOptions.h"
#include "spectra/SpectraFromGreens.h"
#include "wavefunction/DeterminantRestriction.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionConstruction.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

constexpr double kUnset = 1.7976931348623157e308;
constexpr double kHermitianZero = 1.4901161193847656e-06;
constexpr char kOutOfMemory[] =
    "\n Out of memory?\nTry to split the call to several calls for different wave-functions or transition "
    "operators\n";

// Every message of this function names it, so a script author can tell which call failed.
[[noreturn]] void Fail(const std::string& text) {
  if (text.find("CreateSpectra") != std::string::npos) ThrowScriptError("%s", text.c_str());
  ThrowScriptError("CreateSpectra: %s", text.c_str());
}

template <class... Args>
[[noreturn]] void Failf(const char* format, Args... args) {
  char text[1024];
  std::snprintf(text, sizeof text, format, args...);
  Fail(text);
}

// The option values of one call.
struct SpectraOptions {
  // Of the solver settings this function reads DenseBorder, NTri, Zero, Epsilon,
  // Restrictions and the energy window (Emin, Emax, NE, Gamma).
  ConvergenceSettingsType settings = InitConvergenceSettings();
  bool tensor = false;
  bool sigma = false;
  bool krylovBasis = false;
  double E0 = kUnset;
  uint32_t forceDense = 0;
  bool expandBasis = true;
  const char* file = nullptr;
};

// Everything the call makes on the way; released on every exit, so an error half-way
// leaks nothing. What the returned userdata take over is copied into them.
struct Scratch {
  std::vector<WaveFunctionType> vectors;
  WaveFunctionType U{};
  WaveFunctionType V{};
  CompactMatrixType Hd, S, E;
  std::vector<ListOfPoles> poles;
  std::vector<TriDiagonalMatrixType> chains;
  DeterminantRestrictionType* restrictions = nullptr;
  ~Scratch() {
    for (WaveFunctionType& v : vectors) WaveFunctionFree(&v);
    WaveFunctionFree(&U);
    WaveFunctionFree(&V);
    for (CompactMatrixType* m : {&Hd, &S, &E})
      if (!m->NotOwned && (m->Name != nullptr || m->Data != nullptr)) FreeCompactMatrix(m);
    for (ListOfPoles& p : poles) FreeListOfPoles(&p);
    for (TriDiagonalMatrixType& c : chains)
      if (c.a != nullptr) FreeTriDiagonalMatrix(&c);
    if (restrictions != nullptr && restrictions->count > 0) LuaFreeRestrictionArrays(restrictions);
  }
};

// One value or a non-empty table of them; is tells the type of an element and get reads it.
template <class Record, class Is, class Get>
std::vector<const Record*> ReadList(lua_State* L, int index, Is is, Get get, const char* empty,
                                    const char* what, const char* type) {
  std::vector<const Record*> list;
  if (!lua_istable(L, index)) {
    list.push_back(get(L, index));
    return list;
  }
  const size_t n = lua_rawlen(L, index);
  if (n == 0) Fail(empty);
  for (size_t i = 1; i <= n; ++i) {
    lua_rawgeti(L, index, static_cast<lua_Integer>(i));
    if (!is(L, -1)) Failf("%s %d of the table is not a %s\n", what, static_cast<int>(i), type);
    list.push_back(get(L, -1));
    lua_pop(L, 1);  // the table keeps the userdata alive
  }
  return list;
}

bool IsOperator(lua_State* L, int index) {
  return luaL_testudata(L, index, "Operator_Type") != nullptr;
}

std::vector<const OperatorType*> ReadOperators(lua_State* L, int index) {
  return ReadList<OperatorType>(
      L, index, IsOperator, LuaCheckOperator,
      "Errof CreateSpectra called with a table of transition operators of length 0\n", "transition operator",
      "Operator_Type");
}

std::vector<const WaveFunctionType*> ReadStates(lua_State* L, int index) {
  return ReadList<WaveFunctionType>(L, index, LuaIsWaveFunction, LuaCheckWaveFunction,
                                    "Errof CreateSpectra called with a table of wave functions of length 0\n",
                                    "wave function", "Wavefunction_Type");
}

// A Green's function script value: the userdata type or a table that names its kind.
bool IsGreensFunction(lua_State* L, int index) {
  if (luaL_testudata(L, index, "ResponseFunction_Type") != nullptr) return true;
  if (!lua_istable(L, index)) return false;
  lua_getfield(L, index, "type");
  const bool typed = lua_type(L, -1) == LUA_TSTRING;
  lua_pop(L, 1);
  return typed;
}

[[noreturn]] void GreensSelfEnergyNotAvailable() {
  Fail(
      "a self-energy (option Sigma) given as a Green's function is not supported yet; give it as a "
      "Spectra_Type\n");
}

// Checks one self-energy at index; raises a script error when it is malformed. The stack
// is left as found.
void ReadSingleSelfEnergy(lua_State* L, int index) {
  index = lua_absindex(L, index);
  if (const SpectraTypeArray* set = LuaToSpectra(L, index)) {
    if (set->N != 1) Fail("Error in self energy. A spectrum object with more than one spectrum is given\n");
    return;
  }
  if (IsGreensFunction(L, index)) GreensSelfEnergyNotAvailable();
  if (lua_istable(L, index) && lua_rawlen(L, index) == 2) {
    lua_rawgeti(L, index, 1);
    unsigned nOp = 1;
    if (lua_istable(L, -1)) {
      nOp = static_cast<unsigned>(ReadOperators(L, lua_gettop(L)).size());
    } else if (!IsOperator(L, -1)) {
      Fail(
          "Error in self energy: the first element of the pair must be an Operator_Type or a table of "
          "them\n");
    }
    lua_pop(L, 1);
    lua_rawgeti(L, index, 2);
    if (const SpectraTypeArray* set = LuaToSpectra(L, -1)) {
      if (set->N != nOp * nOp)
        Failf(
            "Error in self energy. A spectrum object for %d operators should have %d*%d elements instead of "
            "%d\n",
            nOp, nOp, nOp, set->N);
    } else if (IsGreensFunction(L, -1)) {
      GreensSelfEnergyNotAvailable();
    } else {
      Fail(
          "Error in format of self energy with operators, should be of Spectra_Type or "
          "ResponsFunction_Type\n");
    }
    lua_pop(L, 1);
    return;
  }
  Fail(
      "Error reading self energy, wrong format. Self energy should be either of Spectra_Type, of "
      "ResponsFunction_Type or a table containing an operator or table of operators and one of the previous "
      "two\n");
}

// The fourth argument: one self-energy, or a list of them.
void ReadSelfEnergies(lua_State* L, int index) {
  if (!lua_istable(L, index) || IsGreensFunction(L, index)) {
    ReadSingleSelfEnergy(L, index);
    return;
  }
  bool single = false;
  if (lua_rawlen(L, index) == 2) {
    lua_rawgeti(L, index, 1);
    if (IsOperator(L, -1)) {
      single = true;
    } else if (lua_istable(L, -1)) {
      const size_t n = lua_rawlen(L, -1);
      lua_rawgeti(L, -1, static_cast<lua_Integer>(n));
      single = IsOperator(L, -1);
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
  if (single) {
    ReadSingleSelfEnergy(L, index);
    return;
  }
  const size_t n = lua_rawlen(L, index);
  for (size_t i = 1; i <= n; ++i) {
    lua_rawgeti(L, index, static_cast<lua_Integer>(i));
    ReadSingleSelfEnergy(L, -1);
    lua_pop(L, 1);
  }
}

void ReadOptions(lua_State* L, int index, SpectraOptions* o) {
  LuaOptionsType options[] = {
      {"Tensor", "bool", &o->tensor},
      {"Sigma", "bool", &o->sigma},
      {"KrylovBasis", "bool", &o->krylovBasis},
      {"NTri", "uint32_t", &o->settings.NTri, 1, UINT32_MAX},
      {"epsilon", "double", &o->settings.Epsilon},
      {"Epsilon", "double", &o->settings.Epsilon},
      {"restrictions", "DeterminantRestrictionType", &o->settings.Restrictions},
      {"Restrictions", "DeterminantRestrictionType", &o->settings.Restrictions},
      {"Emin", "double", &o->settings.Emin},
      {"Emax", "double", &o->settings.Emax},
      {"NE", "uint32_t", &o->settings.NE, 1, UINT32_MAX - 1},
      {"Gamma", "double", &o->settings.Gamma},
      {"E0", "double", &o->E0},
      {"DenseBorder", "uint32_t", &o->settings.DenseBorder},
      {"ForceDenseMethod", "uint32_t", &o->forceDense},
      {"ExpandBasis", "bool", &o->expandBasis},
      {"file", "char*", &o->file},
      {nullptr, nullptr, nullptr},
  };
  if (LuaCheckOptions(L, index, options) != 0) Fail("out of memory while reading the options\n");
  std::string reason;
  if (ConvergenceSettingsCheck(o->settings, &reason) != 0) Failf("%s\n", reason.c_str());
  // A negative width would put the poles in the upper half plane (Im G > 0).
  const double gamma = o->settings.Gamma;
  if (!std::isfinite(gamma) || gamma < 0) Failf("the option Gamma must be a width of 0 or more, not %g\n", gamma);
  const double emin = o->settings.Emin, emax = o->settings.Emax;
  if ((emin != kUnset && !std::isfinite(emin)) || (emax != -kUnset && !std::isfinite(emax)))
    Failf("the options Emin and Emax must be finite numbers, not %g and %g\n", emin, emax);
  if (emin != kUnset && emax != -kUnset && !(emin < emax))
    Failf("the option Emin (%g) must lie below the option Emax (%g)\n", emin, emax);
}

void CheckModes(const std::vector<const OperatorType*>& T, const std::vector<const WaveFunctionType*>& psi,
                const OperatorType& H, const DeterminantRestrictionType& r) {
  const WaveFunctionType& p0 = *psi[0];
  for (size_t i = 1; i < psi.size(); ++i) {
    if (psi[i]->NFermion != p0.NFermion)
      Failf("Wave-function %d has a different number of Fermions (%d) than Wave-function 1 (%d)\n",
            static_cast<int>(i + 1), psi[i]->NFermion, p0.NFermion);
    if (psi[i]->NBoson != p0.NBoson)
      Failf("Wave-function %d has a different number of Bosons (%d) than Wave-function 1 (%d)\n",
            static_cast<int>(i + 1), psi[i]->NBoson, p0.NBoson);
  }
  for (size_t i = 1; i < T.size(); ++i) {
    if (T[i]->NFermion != T[0]->NFermion)
      Failf(
          "Transition Operator %d has a different number of Fermions (%d) than Transition Operator 1 (%d)\n",
          static_cast<int>(i + 1), T[i]->NFermion, T[0]->NFermion);
    if (T[i]->NBoson != T[0]->NBoson)
      Failf("Transition Operator %d has a different number of Bosons (%d) than Transition Operator 1 (%d)\n",
            static_cast<int>(i + 1), T[i]->NBoson, T[0]->NBoson);
  }
  const auto against = [&p0](uint32_t NFermion, uint32_t NBoson, const char* other) {
    if (p0.NFermion != NFermion)
      Failf("Wave-functions have different number of Fermions (%d) than %s (%d)", p0.NFermion, other,
            NFermion);
    if (p0.NBoson != NBoson)
      Failf("Wave-functions have different number of Bosons (%d) than %s (%d)", p0.NBoson, other, NBoson);
  };
  against(T[0]->NFermion, T[0]->NBoson, "transition operators");
  against(H.NFermion, H.NBoson, "the Hamilton operator used for the propagator");
  if (r.count > 0) against(r.NFermion, r.NBoson, "the definitions of the restrictions");
}

void CheckHermitian(const OperatorType& H) {
  switch (QOperatorHermitian(H, kHermitianZero)) {
    case 1:
      return;
    case 2:
      VerbosityPrintf(
          0x10,
          "CreateSpectra called with an operator that is not fully Hermitian\nStrongly sugested to "
          "stop the calculation and repair this\n\n\n\nDo it\n\n\nReally Check this\n\n\nDid you?\n\n\n");
      return;
    case 3:
      std::printf("WARNING: QOperatorHermitian failed in LuaCreateSpectra, this should not happen\n");
      std::printf("my guess is that you are out of memory and will crash soon\n");
      return;
    default:
      Fail("CreateSpectra called with an operator that is not Hermitian\n");
  }
}

// H applied to psi, within the restrictions when there are any.
int ApplyH(const OperatorType& H, const WaveFunctionType& psi, const DeterminantRestrictionType& r,
           WaveFunctionType* out) {
  return r.count > 0 ? OperatorPsiRestricted(H, psi, out, r) : OperatorPsi(H, psi, out);
}

// Grows the Krylov space of H from a random combination of the starting vectors. True when
// it closes within the dense border (or at any size when forced); U then holds the basis.
bool KrylovSpaceCloses(const OperatorType& H, const SpectraOptions& o, Scratch* s) {
  const bool force = o.forceDense != 0;
  const uint32_t border = o.settings.DenseBorder;
  if (WaveFunctionCopy(s->vectors[0], &s->U) != 0)
    Failf("WaveFunctionCopy failed in calculation of spectra%s", kOutOfMemory);
  for (size_t k = 1; k < s->vectors.size(); ++k) {
    if (!force && s->U.N > border) return false;
    const double w = (SharedRand() + 1) / 32767.0;
    if (WaveFunctionAddMultipliedUnionBasis(&s->U, s->vectors[k], w) != 0)
      Failf("WaveFunctionAddMultipliedUnionBasis failed in calculation of spectra%s", kOutOfMemory);
  }
  if (s->U.N == 0) return false;
  if (!force && s->U.N > border) return false;
  for (;;) {
    const uint32_t N = s->U.N;
    if (ApplyH(H, s->U, o.settings.Restrictions, &s->V) != 0)
      Failf("OperatorPsi failed in calculation of spectra%s", kOutOfMemory);
    if (!force && s->V.N > border) return false;
    double norm = 0;
    WaveFunctionCalculateNorm(s->V, &norm);
    if (norm > 0) WaveFunctionNormalize(&s->V);
    if (WaveFunctionAddUnionBasis(&s->U, s->V) != 0)
      Failf("WaveFunctionAddUnionBasis failed in calculation of spectra%s", kOutOfMemory);
    WaveFunctionFree(&s->V);
    if (!force && s->U.N > border) return false;
    if (s->U.N == N) return true;
  }
}

void SetValuesZero(const WaveFunctionType& U) {
  for (uint32_t i = 1; i <= U.N; ++i) {
    WaveFunctionRe(U, i) = 0;
    if (U.QComplex) WaveFunctionIm(U, i) = 0;
  }
}

// The energy window and width from the range [lo, hi] of the poles, for what the script left unset.
void ChooseWindow(double lo, double hi, SpectraOptions* o) {
  ConvergenceSettingsType& c = o->settings;
  if (lo == hi) {
    double a = -1, b = 1;
    if (lo < 0) {
      a = 2.125 * lo;
      b = -0.125 * lo;
    } else if (lo > 0) {
      a = -0.125 * lo;
      b = 2.125 * lo;
    }
    if (c.Emin == kUnset) c.Emin = a;
    if (c.Emax == -kUnset) c.Emax = b;
  }
  if (c.Emin == kUnset) c.Emin = lo - (hi - lo) / 8;
  if (c.Emax == -kUnset) c.Emax = hi + (hi - lo) / 8;
  // One end given, the other chosen: the given end can still lie beyond the chosen one.
  if (!(c.Emin < c.Emax))
    Failf("the window from Emin %g to Emax %g is empty (the poles lie between %g and %g); give Emin below Emax\n",
          c.Emin, c.Emax, lo, hi);
  if (c.Gamma == 0) c.Gamma = 10 * (c.Emax - c.Emin) / c.NE;
}

// Pushes the spectra userdata with count spectra on the grid of the options.
SpectraTypeArray* PushSpectra(lua_State* L, size_t count, const SpectraOptions& o, double lo, double hi) {
  SpectraTypeArray* set = LuaNewSpectra(L, static_cast<unsigned>(count));
  SpectraType templ{};
  std::snprintf(templ.Name, sizeof templ.Name, "Spec");
  templ.NE = o.settings.NE;
  templ.Emin = o.settings.Emin;
  templ.Emax = o.settings.Emax;
  templ.dE = (o.settings.Emax - o.settings.Emin) / o.settings.NE;
  templ.EminPole = lo;
  templ.EmaxPole = hi;
  templ.Gamma = o.settings.Gamma;
  templ.ResonantEnergy = std::nan("");
  for (size_t k = 0; k < count; ++k) {
    SpectraType& s = set->Spectra[k];
    if (SpectrumAllocate(templ, &s) != 0) Fail("SpectrumAllocate failed in calculation of spectra\n");
    std::snprintf(s.Name, sizeof s.Name, "Spectrum %i", static_cast<int>(k));
  }
  return set;
}

// The common end of both routes: window, spectra userdata filled pair by pair, then the
// table of Green's functions, each shifted so that its energies are relative to the shift.
template <class Fill, class Push>
void PushResults(lua_State* L, size_t count, SpectraOptions* o, double lo, double hi, const char* producer,
                 Fill fill, Push push) {
  ChooseWindow(lo, hi, o);
  SpectraTypeArray* set = PushSpectra(L, count, *o, lo, hi);
  for (size_t k = 0; k < count; ++k)
    if (fill(k, &set->Spectra[k]) != 0) Failf("%s failed in calculation of spectra\n", producer);
  lua_createtable(L, static_cast<int>(count), 0);
  for (size_t k = 0; k < count; ++k) {
    push(k);
    lua_rawseti(L, -2, static_cast<lua_Integer>(k + 1));
  }
}

int DenseRoute(lua_State* L, const OperatorType& H, const std::vector<double>& shift, SpectraOptions* o,
               Scratch* s) {
  const size_t count = s->vectors.size();
  WaveFunctionType& U = s->U;
  if (OperatorToDeterminantMatrix(H, U, &s->Hd) != 0)
    Failf("OperatorToDeterminantMatrix failed in calculation of spectra%s", kOutOfMemory);
  bool complex = U.QComplex != 0;
  for (const WaveFunctionType& v : s->vectors) complex = complex || v.QComplex != 0;
  if (complex && !U.QComplex && MakeComplexWaveFunctionFromReal(&U, U) != 0)
    Failf("MakeComplexWaveFunctionFromReal failed in calculation of spectra%s", kOutOfMemory);
  const uint32_t N = U.N;
  s->S.Ni = static_cast<uint32_t>(count);
  s->S.Nj = N;
  s->S.IsComplex = complex ? 1 : 0;
  if (InitCompactMatrix(&s->S) != 0)
    Fail(
        "InitCompactMatrix failed in calculation of spectra\n Out of memory?\nTry to split the call to "
        "several "
        "calls for different wave-functions or transition operators or use sparse methods "
        "({\"DenseBorder\",0} in "
        "options)\n");
  double* S = static_cast<double*>(s->S.Data);
  for (size_t k = 0; k < count; ++k) {
    SetValuesZero(U);
    if (WaveFunctionAddConserveBasis(&U, s->vectors[k]) != 0)
      Failf("WaveFunctionAddConserveBasis failed in calculation of spectra%s", kOutOfMemory);
    WaveFunctionFree(&s->vectors[k]);
    for (uint32_t i = 1; i <= N; ++i) {
      const size_t at = k * N + (i - 1);
      if (complex) {
        S[2 * at] = WaveFunctionRe(U, i);
        S[2 * at + 1] = WaveFunctionIm(U, i);
      } else {
        S[at] = WaveFunctionRe(U, i);
      }
    }
  }
  s->poles.assign(count, ListOfPoles{});
  const int status = o->krylovBasis ? HermitianCompactMatrixToListOfPolesWithEigenstates(
                                          &s->Hd, s->poles.data(), &s->S, &s->E)
                                    : HermitianCompactMatrixToListOfPoles(&s->Hd, s->poles.data(), &s->S);
  if (status != 0)
    Fail("the dense diagonalisation failed in calculation of spectra (see the message above)\n");
  double lo = kUnset, hi = -kUnset;
  for (size_t k = 0; k < count; ++k) {
    lo = std::fmin(lo, s->poles[k].a[0] - shift[k]);
    hi = std::fmax(hi, s->poles[k].a[s->poles[k].N - 1] - shift[k]);
  }
  PushResults(
      L, count, o, lo, hi, "ListOfPolesToSpectrum",
      [&](size_t k, SpectraType* spectrum) { return ListOfPolesToSpectrum(shift[k], s->poles[k], spectrum); },
      [&](size_t k) {
        ShiftListOfPoles(&s->poles[k], -shift[k]);
        LuaPushTable_ListOfPoles(L, &s->poles[k]);
      });
  if (!o->krylovBasis) return 2;
  const CompactMatrixType& E = s->E;
  SetValuesZero(U);
  if (E.IsComplex && !U.QComplex && MakeComplexWaveFunctionFromReal(&U, U) != 0)
    Failf("MakeComplexWaveFunctionFromReal failed in calculation of spectra%s", kOutOfMemory);
  if (!E.IsComplex && U.QComplex && MakeRealWaveFunctionFromComplex(U, &U) != 0)
    Failf("MakeRealWaveFunctionFromComplex failed in calculation of spectra%s", kOutOfMemory);
  const double* e = static_cast<const double*>(E.Data);
  lua_createtable(L, static_cast<int>(E.Ni), 0);
  for (uint32_t r = 0; r < E.Ni; ++r) {
    for (uint32_t i = 1; i <= N; ++i) {
      const size_t at = static_cast<size_t>(r) * E.Nj + (i - 1);
      if (E.IsComplex) {
        WaveFunctionRe(U, i) = e[2 * at];
        WaveFunctionIm(U, i) = e[2 * at + 1];
      } else {
        WaveFunctionRe(U, i) = e[at];
      }
    }
    WaveFunctionType* out = LuaPushWaveFunction(L);
    if (WaveFunctionCopy(U, out) != 0)
      Failf("WaveFunctionCopy failed in calculation of spectra%s", kOutOfMemory);
    lua_rawseti(L, -2, static_cast<lua_Integer>(r + 1));
  }
  return 3;
}

int KrylovRoute(lua_State* L, const OperatorType& H, const std::vector<double>& shift, SpectraOptions* o,
                Scratch* s) {
  const size_t count = s->vectors.size();
  const bool restricted = o->settings.Restrictions.count > 0;
  const double width = std::fmax(o->settings.Epsilon, o->settings.Gamma);
  s->chains.assign(count, TriDiagonalMatrixType{});
  double lo = kUnset, hi = -kUnset;
  std::vector<double> eigen(o->settings.NTri);
  for (size_t k = 0; k < count; ++k) {
    TriDiagonalMatrixType& chain = s->chains[k];
    chain.N = o->settings.NTri;
    if (InitTriDiagonalMatrix(&chain) != 0)
      Failf("InitTriDiagonalMatrix failed in calculation of spectra%s", kOutOfMemory);
    // The tridiagonalisation takes the starting vector over, whatever its outcome.
    const WaveFunctionType start = s->vectors[k];
    s->vectors[k] = WaveFunctionType{};
    const int status = restricted ? LanczosTriDiagonalizeRestricted(H, start, o->settings.Restrictions,
                                                                    o->settings.Epsilon, &chain, width)
                                  : LanczosTriDiagonalize(H, start, o->settings.Epsilon, &chain, width);
    if (status != 0)
      Failf(
          "the Lanczos tridiagonalisation of starting vector %d failed (status %d, see the message above)\n",
          static_cast<int>(k + 1), status);
    if (o->file != nullptr) {
      char name[256];
      if (count == 1)
        std::snprintf(name, sizeof name, "%s", o->file);
      else
        std::snprintf(name, sizeof name, "%s_%02d", o->file, static_cast<int>(k));
      if (FilePrintPlainTriDiagonalMatrix(chain, name, "w") != 0)
        Failf("the chain could not be written to %s\n", name);
    }
    // The window and the automatic width come from the levels the start reaches; where the
    // Krylov space closed before NTri levels the rest are ghosts of the rounding.
    TriDiagonalMatrixType reachable = chain;
    reachable.N = TriDiagonalMatrixReachableLength(chain);
    if (TriDiagonalMatrixToEigenvalues(reachable, eigen.data()) != 0)
      Fail("TriDiagonalMatrixToEigenvalues failed in calculation of spectra\n");
    lo = std::fmin(lo, eigen[0] - shift[k]);
    hi = std::fmax(hi, eigen[reachable.N - 1] - shift[k]);
  }
  PushResults(
      L, count, o, lo, hi, "TriDiagonalMatrixToSpectrum",
      [&](size_t k, SpectraType* spectrum) {
        return TriDiagonalMatrixToSpectrum(shift[k], s->chains[k], spectrum);
      },
      [&](size_t k) {
        TriDiagonalMatrixType& chain = s->chains[k];
        for (uint32_t j = 1; j <= chain.N; ++j) chain.a[j] -= shift[k];
        LuaPushTable_TriDiagonalMatrixType(L, &chain);
      });
  return 2;
}

int CreateSpectra(lua_State* L) {
  if (LuaCollectorRunning(L)) lua_gc(L, LUA_GCCOLLECT, 0);
  const int top = lua_gettop(L);
  const OperatorType& H = *LuaCheckOperator(L, 1);
  const std::vector<const OperatorType*> T = ReadOperators(L, 2);
  const std::vector<const WaveFunctionType*> psi = ReadStates(L, 3);
  SpectraOptions o;
  Scratch s;
  s.restrictions = &o.settings.Restrictions;
  int optionIndex = 0;
  if (top == 4) {
    if (LuaTestOptionsList(L, 4))
      optionIndex = 4;
    else
      o.sigma = true;
  } else if (top >= 5) {
    optionIndex = top;
    o.sigma = true;
  }
  if (optionIndex != 0) ReadOptions(L, optionIndex, &o);
  if (o.sigma) ReadSelfEnergies(L, 4);
  if (o.tensor)
    Fail("option Tensor (block Green's functions between the starting vectors) is not supported yet\n");

  CheckModes(T, psi, H, o.settings.Restrictions);
  CheckHermitian(H);

  const size_t nT = T.size(), nPsi = psi.size(), count = nT * nPsi;
  std::vector<double> shift(count, o.E0);
  if (o.E0 == kUnset) {
    for (size_t p = 0; p < nPsi; ++p) {
      double e = 0;
      if (PsiHermitianOperatorPsi(H, *psi[p], &e) != 0)
        Failf("the energy of wave-function %d could not be computed\n", static_cast<int>(p + 1));
      for (size_t t = 0; t < nT; ++t) shift[t * nPsi + p] = e;
    }
  }

  s.vectors.assign(count, WaveFunctionType{});
  const bool restricted = o.settings.Restrictions.count > 0;
  for (size_t t = 0; t < nT; ++t) {
    for (size_t p = 0; p < nPsi; ++p) {
      WaveFunctionType* v = &s.vectors[t * nPsi + p];
      if (restricted ? OperatorPsiRestricted(*T[t], *psi[p], v, o.settings.Restrictions) != 0
                     : OperatorPsi(*T[t], *psi[p], v) != 0)
        Failf("%s failed in calculation of spectra%s",
              restricted ? "OperatorPsi with restrictions" : "OperatorPsi", kOutOfMemory);
    }
  }
  // Without restrictions of the call, H's own restrictions hold: the Lanczos route keeps the
  // starting vectors and every step within them, and so must the dense route, or the answer
  // would depend on DenseBorder.
  if (!restricted && H.Restrictions.count > 0)
    for (WaveFunctionType& v : s.vectors) WaveFunctionRestrict(&v, H.Restrictions);
  if (KrylovSpaceCloses(H, o, &s)) return DenseRoute(L, H, shift, &o, &s);
  WaveFunctionFree(&s.U);
  WaveFunctionFree(&s.V);
  if (o.krylovBasis)
    Fail(
        "option KrylovBasis on the Lanczos route (the space does not close within DenseBorder) is not "
        "supported yet\n");
  return KrylovRoute(L, H, shift, &o, &s);
}

}  // namespace

int LuaCreateSpectra(lua_State* L) {
  return LuaCall(L, "CreateSpectra", [L] { return CreateSpectra(L); });
}

const luaL_Reg CreateSpectra_functions[] = {{"CreateSpectra", LuaCreateSpectra}, {nullptr, nullptr}};
