// NewWavefunction(NFermion, NBoson, {{determinant, prefactor}, ...} [, options]): the state is
// built complex and made real at the end when no prefactor was a Complex value.
#include "bindings/LuaNewWavefunction.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bindings/LuaWavefunction.h"
#include "core/Complex.h"
#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaComplex.h"
#include "script/LuaConvert.h"
#include "script/LuaOptions.h"
#include "wavefunction/Determinant.h"
#include "wavefunction/WaveFunction.h"

namespace {

// Hash bits of a key list; 2^31 heads is already far beyond any memory.
constexpr long long kMaxKeyBits = 31;
// Longest piece of a refused determinant text quoted in a message.
constexpr int kQuotedText = 200;

using Buffer = std::unique_ptr<unsigned char, void (*)(void*)>;

// The determinant of entry i, on top of the stack: a text (or a number taken as its text) or
// a table of the stored bytes. Returns a new buffer of at least NWord bytes.
Buffer ReadDeterminant(lua_State* L, int i, uint32_t NF, uint32_t NB, uint32_t NWord) {
  const int type = lua_type(L, -1);
  if (type == LUA_TSTRING || type == LUA_TNUMBER) {
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);  // converts only the copy on the stack
    if (length < uint64_t(NF) + 2 * uint64_t(NB))
      ThrowScriptError(
          "Error in LuaWavefunctionNew, length of string(%d) different from NFermion(%d)+2*NBoson(%d)\n",
          static_cast<int>(length), static_cast<int>(NF), static_cast<int>(NB));
    std::string fault;
    Buffer det(StringToDet(NF, NB, text, length, &fault), std::free);
    // A mistyped determinant must not become a different state: it is refused, not read as empty.
    if (!det)
      ThrowScriptError(
          "Error in NewWavefunction, determinant number %d (\"%.*s\") is not a determinant of %d "
          "fermions and %d bosons:\n%s",
          i, static_cast<int>(length < kQuotedText ? length : kQuotedText), text, static_cast<int>(NF),
          static_cast<int>(NB), fault.c_str());
    return det;
  }
  if (type != LUA_TTABLE)
    ThrowScriptError(
        "bad argument #3 to 'NewWavefunction' (determinant number %d should be a string or a table "
        "of bytes, got %s)",
        i, LuaTypeName(L, -1));
  unsigned words = 0;
  Buffer bytes(luaL_checkarray_unit8_t(L, -1, &words), std::free);
  if (words != NWord)
    ThrowScriptError("Error in LuaWavefunctionNew, determinant number %d should be a table of %d words\n", i,
                     static_cast<int>(NWord));
  // One byte more keeps a determinant without modes a real buffer.
  Buffer det(static_cast<unsigned char*>(std::calloc(size_t(NWord) + 1, 1)), std::free);
  if (!det) throw std::bad_alloc();
  if (NWord > 0) std::memcpy(det.get(), bytes.get(), NWord);
  return det;
}

int LuaNewWaveFunction(lua_State* L) {
  return LuaCall(L, "NewWavefunction", [&] {
    const int n = lua_gettop(L);
    WaveFunctionType* psi = LuaPushWaveFunction(L);
    const uint32_t NF = LuaCheckModeCount(L, 1, kMaxWaveFunctionModes);
    const uint32_t NB = LuaCheckModeCount(L, 2, kMaxWaveFunctionModes);
    if (NB != 0) ThrowScriptError("Bosons not included in this version\n Sorry\n");
    if (n != 3 && n != 4)
      ThrowScriptError("ERROR: LuaNewWaveFunction called with %d arguments, expectd 3 or 4\n", n);
    const char* name = nullptr;
    uint32_t bits = 16;
    if (n == 4) {
      if (lua_type(L, 4) == LUA_TNUMBER) {
        LuaCheckUnsigned(L, 4);  // accepted and without effect
      } else {
        LuaOptionsType options[] = {{"Name", "char*", &name},
                                    {"NBitsKey", "uint32_t", &bits, 0, kMaxKeyBits},
                                    {nullptr, nullptr, nullptr}};
        if (LuaCheckOptions(L, 4, options) != 0)
          ThrowScriptError("ERROR: LuaNewWaveFunction, out of memory\n");
      }
    }
    LuaCheckType(L, 3, LUA_TTABLE);

    psi->QComplex = 1;
    psi->NFermion = NF;
    psi->NBoson = NB;
    psi->NBitsKey = bits;
    LuaRetryAfterCollection(L, "WaveFunctionInit failed, your most probably out of memory",
                            [&] { return WaveFunctionInit(psi); });
    if (name != nullptr) WavefunctionSetName(psi, name);

    bool complex = false;
    const size_t count = lua_rawlen(L, 3);
    for (size_t k = 1; k <= count; ++k) {
      const int i = static_cast<int>(k);
      lua_rawgeti(L, 3, i);
      const int entry = lua_gettop(L);
      if (!lua_istable(L, entry))
        ThrowScriptError(
            "bad argument #3 to 'NewWavefunction' (determinant number %d should be a table "
            "{Determinant,prefactor}, got %s)",
            i, LuaTypeName(L, entry));
      if (lua_rawlen(L, entry) != 2)
        ThrowScriptError(
            "Error in LuaWavefunctionNew, determinant number %d is not of the form "
            "{Determinant,prefactor}\n",
            i);
      lua_rawgeti(L, entry, 1);
      Buffer det = ReadDeterminant(L, i, NF, NB, psi->NWord);
      lua_rawgeti(L, entry, 2);
      Complex16 prefactor{0.0, 0.0};
      if (LuaIsComplex(L, -1, &prefactor)) {
        complex = true;
      } else if (lua_isnumber(L, -1)) {
        prefactor.re = lua_tonumber(L, -1);
      } else {
        ThrowScriptError(
            "bad argument #3 to 'NewWavefunction' (prefactor of determinant number %d should be a "
            "number or Complex, got %s)",
            i, LuaTypeName(L, -1));
      }
      // A NaN or infinite amplitude would poison every norm and overlap of the state.
      if (!std::isfinite(prefactor.re) || !std::isfinite(prefactor.im))
        ThrowScriptError(
            "bad argument #3 to 'NewWavefunction' (prefactor of determinant number %d should be finite, "
            "got %s)",
            i, LuaComplexText(prefactor).c_str());
      CheckDetPhysical(det.get(), NF, NB);
      char error[128];
      std::snprintf(error, sizeof error,
                    "Error in NewWavefunction, out of memory when adding determinant number %d\n", i);
      LuaRetryAfterCollection(L, error, [&] {
        return ComplexWaveFunctionAddElement(psi, det.get(), prefactor.re, prefactor.im);
      });
      lua_settop(L, entry - 1);
    }
    if (!complex) MakeRealWaveFunctionFromComplex(*psi, psi);
    lua_settop(L, n + 1);
    LuaCollectorStep(L);
    return 1;
  });
}

}  // namespace

const luaL_Reg NewWavefunction_functions[] = {{"NewWavefunction", LuaNewWaveFunction}, {nullptr, nullptr}};
