// Braket, BraketDiagonal, DensityMatrix and Statistics: argument checks, the shape of the
// result asked for (one value, a list, a matrix), and the script form of the results.
#include "bindings/LuaExpectationValues.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "bindings/LuaMatrix.h"
#include "bindings/LuaOperator.h"
#include "bindings/LuaWavefunction.h"
#include "core/CompactMatrix.h"
#include "core/Complex.h"
#include "core/Matrix.h"
#include "core/Owned.h"
#include "kernels/BraKet.h"
#include "kernels/DensityMatrixList.h"
#include "kernels/MatrixElements.h"
#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "script/LuaLayer.h"
#include "script/LuaOptions.h"
#include "script/ScriptTypeNames.h"
#include "wavefunction/WaveFunctionDensity.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

// Band inside which the imaginary part of a single matrix element counts as rounding noise.
constexpr double kEpsilon = 2.220446049250313e-16;
// Floor of the noise band: with a real part of 0 the band would otherwise be 0 wide, and the
// strict comparison in PushThresholded would turn an exact zero into a complex value.
constexpr double kTiny = 2.2250738585072014e-308;
// Histogram bins a script may ask for; far more than any base above 1 can fill.
constexpr long long kMaxBins = 1LL << 20;

// A state argument: one state, or a list (a table) of them. The records are shallow copies;
// the table or the userdata on the stack keeps their storage alive for the call.
struct StateArgument {
  // True for every table, even one with a single state or none, because it is the form of the
  // argument and not the number of states that decides the shape of the result.
  bool list = false;
  std::vector<WaveFunctionType> states;
};

// Anything but a table must be a wavefunction itself. A table is read by raw length from entry 1,
// and each entry is checked before it is used, so the error can name the element. An empty table
// gives an empty list, not an error.
StateArgument ReadStates(lua_State* L, int index) {
  StateArgument argument;
  if (!lua_istable(L, index)) {
    argument.states.push_back(*LuaCheckWaveFunction(L, index));
    return argument;
  }
  argument.list = true;
  const size_t n = lua_rawlen(L, index);
  argument.states.reserve(n);
  for (size_t i = 1; i <= n; ++i) {
    lua_rawgeti(L, index, static_cast<int>(i));
    if (!LuaIsWaveFunction(L, -1))
      LuaArgError(L, index, "element %zu: %s expected, got %s", i, kWaveFunctionTypeName, LuaTypeName(L, -1));
    argument.states.push_back(*LuaCheckWaveFunction(L, -1));
    lua_pop(L, 1);  // the table keeps the userdata alive
  }
  return argument;
}

// Fermion and boson counts must agree separately: 4 fermion and 2 boson modes do not match 3 and
// 3, though both add up to 6.
void CheckSameModes(const WaveFunctionType& a, const WaveFunctionType& b, const char* function) {
  if (a.NFermion == b.NFermion && a.NBoson == b.NBoson) return;
  ThrowScriptError(
      "Error in %s, the wavefunction %.255s has %u fermion and %u boson modes, the wavefunction %.255s has "
      "%u "
      "fermion and %u boson modes\n",
      function, a.Name, a.NFermion, a.NBoson, b.Name, b.NFermion, b.NBoson);
}

// Every state on the modes of the operator, or, without one, on the modes of the first state.
void CheckModes(const OperatorType* O, const StateArgument& bras, const StateArgument& kets,
                const char* function) {
  // Without an operator the reference is the first state met, a bra or, when there are no bras, a
  // ket. Equality with one reference is enough to make all states agree with each other.
  const WaveFunctionType* first = nullptr;
  for (const StateArgument* side : {&bras, &kets})
    for (const WaveFunctionType& psi : side->states) {
      if (O != nullptr) {
        LuaCheckSameModes(*O, psi, function);
      } else if (first == nullptr) {
        first = &psi;
      } else {
        CheckSameModes(*first, psi, function);
      }
    }
}

double NormSqr(const WaveFunctionType& psi) {
  double x = 0.0;
  WaveFunctionCalculateNormSqr(psi, &x);
  return x;
}

// <a|O|b>; one and the same state gives the expectation value.
Complex16 MatrixElement(const OperatorType& O, const WaveFunctionType& a, const WaveFunctionType& b,
                        const char* function) {
  // A failed computation ends the call with an error, so the zero set here is not handed back as a
  // result.
  Complex16 z{0.0, 0.0};
  if (StateMatrixElement(O, a, b, &z) != 0)
    ThrowScriptError("Error in %s, the expectation value of %.255s could not be computed\n", function,
                     O.Name);
  return z;
}

// Used for a single operator element. With a real part of 2 the band is about 4.4e-15, so an
// imaginary part of 1e-15 is dropped and a plain number pushed, while 1e-12 gives a complex value.
void PushThresholded(lua_State* L, Complex16 z) {
  if (std::fabs(z.im) < 10.0 * (kEpsilon * std::fabs(z.re) + kTiny))
    lua_pushnumber(L, z.re);
  else
    LuaPushComplexUserdata(L, z);
}

// Used for a single overlap, without a tolerance: an imaginary part of 1e-30 still gives a complex
// value.
void PushExact(lua_State* L, Complex16 z) {
  if (z.im == 0.0)
    lua_pushnumber(L, z.re);
  else
    LuaPushComplexUserdata(L, z);
}

// A list of matrices freed together (the engine fills the vector).
struct MatrixGuard {
  std::vector<MatrixType> m;
  explicit MatrixGuard(size_t n) : m(n) {}
  // Runs on every way out of the scope, errors included. Matrices that the tensor loop of
  // LuaDensityMatrix has released already pass through FreeMatrix here again.
  ~MatrixGuard() {
    for (MatrixType& x : m) FreeMatrix(&x);
  }
};

// The Gram matrix of one list, or the overlaps of two, as a complex compact matrix.
void PushOverlapMatrix(lua_State* L, const StateArgument& bras, const StateArgument& kets, bool sameList,
                       const char* function) {
  // The holder frees the matrix after the push and also when the call fails.
  Owned<CompactMatrixType, FreeCompactMatrix> overlaps;
  if (OverlapMatrix(bras.states, kets.states, sameList, overlaps.get()) != 0)
    ThrowScriptError("Error in %s, out of memory\n", function);
  LuaPushTable_CompactMatrixType(L, overlaps.get());
}

void PushOperatorMatrix(lua_State* L, const OperatorType& O, const StateArgument& bras,
                        const StateArgument& kets, const char* function) {
  Owned<MatrixType, FreeMatrix> guard;
  MatrixType& M = *guard;
  // Bras are the rows and kets the columns, so 3 bras and 2 kets make a 3 by 2 matrix. Sizes and
  // the complex flag have to be set before InitMatrix, which receives nothing else to go by.
  M.Ni = static_cast<uint32_t>(bras.states.size());
  M.Nj = static_cast<uint32_t>(kets.states.size());
  M.IsComplex = 1;
  if (InitMatrix(&M) != 0) ThrowScriptError("Error in %s, out of memory\n", function);
  if (PsiPrimeOperatorPsiMatrix(O, bras.states, kets.states, &M) != 0)
    ThrowScriptError("Error in %s, the operator %.255s could not be applied to the states (out of memory)\n",
                     function, O.Name);
  LuaPushTable_MatrixType(L, &M);
}

// The shape follows the arguments: two single states give one value, a state and a list give a
// list, two lists give a matrix or, with diagonal set, the pairwise elements. The flag changes the
// result only when both sides are lists.
int BraKet(lua_State* L, bool diagonal) {
  const char* function = diagonal ? "BraketDiagonal" : "Braket";
  return LuaCall(L, function, [&] {
    const int top = lua_gettop(L);
    if (top != 2 && top != 3)
      ThrowScriptError("Error in BraKet, called with %d arguments, 2 or 3 expected\n", top);
    const StateArgument bras = ReadStates(L, 1);
    const OperatorType* O = top == 3 ? LuaCheckOperator(L, 2) : nullptr;
    // The kets are the last argument, at 2 without an operator and at 3 with one.
    const StateArgument kets = ReadStates(L, top);
    CheckModes(O, bras, kets, function);
    auto element = [&](const WaveFunctionType& a, const WaveFunctionType& b) {
      return O != nullptr ? MatrixElement(*O, a, b, function) : StateOverlap(a, b);
    };

    if (!bras.list && !kets.list) {
      const Complex16 z = element(bras.states[0], kets.states[0]);
      // Operator elements have rounding noise in the imaginary part removed, while overlaps keep
      // theirs exactly.
      O != nullptr ? PushThresholded(L, z) : PushExact(L, z);
      return 1;
    }
    std::vector<Complex16> values;
    if (!bras.list || !kets.list) {
      // The single state stays on its own side, so a list of bras gives <psi|ket> and a list of
      // kets <bra|psi>. Swapping the sides would conjugate a complex overlap.
      const StateArgument& list = bras.list ? bras : kets;
      values.reserve(list.states.size());
      for (const WaveFunctionType& psi : list.states)
        values.push_back(bras.list ? element(psi, kets.states[0]) : element(bras.states[0], psi));
      LuaPushArray_Complex16(L, values.data(), static_cast<unsigned>(values.size()));
      return 1;
    }
    // Compares identity, not contents: two tables that hold the same states do not count as the
    // same list.
    const bool sameList = lua_rawequal(L, 1, top) != 0;
    if (!diagonal) {
      if (O != nullptr)
        PushOperatorMatrix(L, *O, bras, kets, function);
      else
        PushOverlapMatrix(L, bras, kets, sameList, function);
      return 1;
    }
    // The diagonal of a list with itself is the squared norms, pushed as real numbers. With an
    // operator the same list goes through the pairwise loop below instead.
    if (sameList && O == nullptr) {
      std::vector<double> norms;
      norms.reserve(bras.states.size());
      for (const WaveFunctionType& psi : bras.states) norms.push_back(NormSqr(psi));
      LuaPushArray_double(L, norms.data(), static_cast<unsigned>(norms.size()));
      return 1;
    }
    const size_t n = bras.states.size(), m = kets.states.size();
    if (n != m)
      luaL_warning(
          L, "Diagonal elements of dot product of two tables of unequal length (%d and %d). Is this correct?",
          static_cast<int>(n), static_cast<int>(m));
    // Unequal lists are paired up to the end of the shorter one: 3 bras and 5 kets give 3 elements
    // after the warning.
    const size_t count = n < m ? n : m;
    values.reserve(count);
    for (size_t i = 0; i < count; ++i) values.push_back(element(bras.states[i], kets.states[i]));
    LuaPushArray_Complex16(L, values.data(), static_cast<unsigned>(values.size()));
    return 1;
  });
}

// ---- Density matrices ---------------------------------------------------------------------

// The mode list at index, every mode below the mode count of every state.
std::vector<unsigned short> ReadModes(lua_State* L, int index, const StateArgument& psi) {
  // Modes count from 0 across fermions and then bosons, so 10 fermion and 2 boson modes allow 0 to
  // 11. The sum is widened to long long so that two large counts cannot wrap around and reject
  // valid modes.
  const std::vector<uint16_t> read = LuaCheckModeList(L, index);
  for (const WaveFunctionType& state : psi.states)
    for (uint16_t mode : read)
      if (mode >= static_cast<long long>(state.NFermion) + state.NBoson)
        ThrowScriptError(
            "Error: DensityMatrix mode %u is not a mode of the wavefunction %.255s, which has %u fermion "
            "and %u "
            "boson modes\n",
            static_cast<unsigned>(mode), state.Name, state.NFermion, state.NBoson);
  return std::vector<unsigned short>(read.begin(), read.end());
}

void ReadDensityOptions(lua_State* L, int index, bool* tensor) {
  LuaCheckType(L, index, LUA_TTABLE);
  LuaOptionsType options[] = {{"Tensor", "bool", tensor}, {nullptr, nullptr, nullptr}};
  if (LuaCheckOptions(L, index, options) != 0) ThrowScriptError("Error: DensityMatrix, out of memory\n");
}

}  // namespace

int LuaBraKet(lua_State* L) {
  return BraKet(L, false);
}

int LuaBraKetDiagonal(lua_State* L) {
  return BraKet(L, true);
}

int LuaDensityMatrix(lua_State* L) {
  return LuaCall(L, "DensityMatrix", [&] {
    const int top = lua_gettop(L);
    if (top < 1 || top > 3)
      ThrowScriptError("Error: DensityMatrix called with %d arguments, 1, 2 or 3 arguments expected", top);
    // Tested ahead of ReadStates so that a wrong first argument is reported in terms of
    // DensityMatrix.
    if (!lua_istable(L, 1) && !LuaIsWaveFunction(L, 1))
      ThrowScriptError(
          "Error: DensityMatrix expects a function or a list of functions on the first position\n");
    const StateArgument psi = ReadStates(L, 1);

    bool tensor = false;
    int modeIndex = 0;
    // With two arguments the first entry of the table tells the forms apart: {0, 1} starts with a
    // number and selects modes, {{"Tensor", true}} starts with a table and holds options. An empty
    // table starts with nil and is refused. With three arguments the places are fixed, modes and
    // then options.
    if (top == 2) {
      LuaCheckType(L, 2, LUA_TTABLE);
      lua_rawgeti(L, 2, 1);
      const int first = lua_type(L, -1);
      lua_pop(L, 1);
      if (first == LUA_TNUMBER)
        modeIndex = 2;
      else if (first == LUA_TTABLE)
        ReadDensityOptions(L, 2, &tensor);
      else
        ThrowScriptError(
            "Error: DensityMatrix position 2 should either be a list of integers selecting the orbitals to "
            "include "
            "or a list of options\n");
    } else if (top == 3) {
      ReadDensityOptions(L, 3, &tensor);
      modeIndex = 2;
    }
    if (tensor && !psi.list)
      ThrowScriptError(
          "Error: DensityMatrix expects a list of functions on the first position when the option "
          "{\"Tensor\",true} is set\n");
    std::vector<unsigned short> modes;
    if (modeIndex != 0) modes = ReadModes(L, modeIndex, psi);
    // Null means that no mode list was given, which stays distinct from a pointer to a list.
    const std::vector<unsigned short>* selected = modeIndex != 0 ? &modes : nullptr;

    // Transition matrices pair states on one set of modes.
    if (tensor)
      for (size_t a = 1; a < psi.states.size(); ++a)
        CheckSameModes(psi.states[0], psi.states[a], "DensityMatrix");
    // Starts empty and is filled by DensityMatrixList. The loops below expect one matrix per state
    // or, with tensor, n * n of them in row order.
    MatrixGuard rho(0);
    if (DensityMatrixList(psi.states, selected, tensor, &rho.m) != 0)
      ThrowScriptError(tensor
                           ? "Error: DensityMatrix could not compute the transition density matrices (out of "
                             "memory)\n"
                           : "Error: DensityMatrix could not compute the density matrix (out of memory)\n");
    const size_t n = psi.states.size();
    // A single state gives a bare matrix, while a list with one state gives a table holding one
    // matrix.
    if (!tensor && !psi.list) {
      LuaPushTable_MatrixType(L, &rho.m[0]);
      return 1;
    }
    lua_createtable(L, static_cast<int>(n), 0);
    for (size_t a = 0; a < n; ++a) {
      if (!tensor) {
        LuaPushTable_MatrixType(L, &rho.m[a]);
      } else {
        lua_createtable(L, static_cast<int>(n), 0);
        // Pair (a, b) lies at a * n + b: with three states, a = 1 and b = 2 read matrix 5, which
        // the script finds at [2][3].
        for (size_t b = 0; b < n; ++b) {
          LuaPushTable_MatrixType(L, &rho.m[a * n + b]);
          lua_rawseti(L, -2, static_cast<int>(b + 1));
          // Released as soon as its script form exists, so that the n * n matrices and their
          // script copies are not all held together.
          FreeMatrix(&rho.m[a * n + b]);
        }
      }
      // Takes the finished entry off the stack, which leaves the outer table on top for the next
      // round and for the return.
      lua_rawseti(L, -2, static_cast<int>(a + 1));
    }
    return 1;
  });
}

int LuaStatistics(lua_State* L) {
  return LuaCall(L, "Statistics", [&] {
    // For an operator only the name is printed: no value is returned, and the base and bin
    // arguments are not looked at.
    if (LuaIsOperator(L, 1)) {
      std::printf("Statistical information on operator %s\n", LuaCheckOperator(L, 1)->Name);
      std::fflush(stdout);
      return 0;
    }
    if (!LuaIsWaveFunction(L, 1))
      ThrowScriptError("Error Statistics expects a wave-function or operator as first imput\n");
    const WaveFunctionType* psi = LuaCheckWaveFunction(L, 1);
    const double base = LuaCheckNumber(L, 2);
    // The range keeps the casts below exact and the histogram at 8 MiB or less (2^20 doubles). The
    // base test that follows is written as a negation so that NaN is refused too.
    const long long bins = LuaCheckIntegerInRange(L, 3, 1, kMaxBins);
    // Magnitudes are binned by powers of base below 1; a base up to 1 has no such powers.
    if (!(base > 1.0))
      ThrowScriptError("Error Statistics expects a base larger than 1, got %s\n",
                       LuaNumberText(base).c_str());
    // Sized to the bin count and zeroed by the vector, so the histogram function has exactly that
    // many entries to write to.
    std::vector<double> histogram(static_cast<size_t>(bins));
    if (CalculatePrefactorHistogram(histogram.data(), *psi, base, static_cast<unsigned>(bins)) != 0)
      ThrowScriptError("Error Statistics could not make the histogram\n");
    LuaPushArray_double(L, histogram.data(), static_cast<unsigned>(bins));
    return 1;
  });
}

const luaL_Reg ExpectationValues_functions[] = {{"Braket", LuaBraKet},
                                                {"BraketDiagonal", LuaBraKetDiagonal},
                                                {"DensityMatrix", LuaDensityMatrix},
                                                {"Statistics", LuaStatistics},
                                                {nullptr, nullptr}};
