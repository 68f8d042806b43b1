// NewOperator: the term-list form (NF, NB, {{x1, ..., xk, coefficient}, ...}[, options]) and
// the named form, which hands the arguments after the name to the constructor of the family
// found in one name table.
#include "bindings/LuaNewOperator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bindings/LuaAtomicCoulomb.h"
#include "bindings/LuaCoulombOperator.h"
#include "bindings/LuaCrystalField.h"
#include "bindings/LuaNamedOperators.h"
#include "bindings/LuaOperator.h"
#include "bindings/LuaRadialOperators.h"
#include "builders/ElementaryOperators.h"
#include "core/Complex.h"
#include "operator/NormalOrder.h"
#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaComplex.h"
#include "script/LuaConvert.h"
#include "script/LuaOptions.h"
#include "script/ScriptTypeNames.h"
#include "wavefunction/Determinant.h"

namespace {

// Key lists beyond 2^24 heads would only waste memory.
constexpr double kMaxKeyBits = 24;

// Returns only for status 0. The text goes into the middle of the sentence, so pass a phrase or
// binding name that reads well before "failed".
void CheckStatus(int status, const char* what) {
  if (status != 0) ThrowEngineFailure("Error in NewOperator, %s failed\n", what);
}

// Owns what the options of the term-list form allocate until the operator takes it.
struct TermListOptions {
  // Zero-initialised, as is bits, so the destructor has nothing to release when the call gave no
  // options.
  DeterminantRestrictionType restrictions{};
  // Not released by the destructor, unlike the restriction arrays and the key bit data.
  const char* name = nullptr;
  LuaOptionsVector bits{};
  // Also runs when a thrown script error unwinds the stack, so a refused argument does not leak
  // what the options allocated.
  ~TermListOptions() {
    LuaFreeRestrictionArrays(&restrictions);
    std::free(bits.data);
  }
};

// Entry i, counted from 0, sets the key bits for terms of i + 1 ladder operators. {0, 8} leaves
// length 1 alone and gives length 2 a table with 8 bits.
void ApplyKeyBits(OperatorType* op, const LuaOptionsVector& bits) {
  for (uint32_t i = 0; i < bits.count; ++i) {
    // For a complex vector only the real part counts.
    const double value = bits.QComplex != 0 ? static_cast<const Complex16*>(bits.data)[i].re
                                            : static_cast<const double*>(bits.data)[i];
    // Values from -0.5 to 0.5 mean "not set". The negated test also skips NaN, for which both
    // comparisons are false.
    if (!(value < -0.5 || value > 0.5)) continue;
    const double rounded = std::round(value);
    // The range applies after rounding: 24.4 becomes 24 and passes, while 24.5 becomes 25 and is
    // refused, as are negative values and infinity.
    if (!(rounded >= 1 && rounded <= kMaxKeyBits))
      ThrowScriptError(
          "ERROR: LuaNewOperator, NBitsKey entry %u (%g) should be a number of key bits from 1 to %d\n",
          i + 1, value, static_cast<int>(kMaxKeyBits));
    CheckStatus(InitOperatorFixedLength(op, i + 1, static_cast<unsigned>(rounded)), "creating a term table");
  }
}

// Reads the term table at position p of argument 3 into codes (rightmost operator first) and
// its coefficient; returns the term length.
unsigned ReadTerm(lua_State* L, int term, int p, uint32_t NF, uint32_t NB, std::vector<uint16_t>* codes,
                  Complex16* coefficient) {
  // The count includes the coefficient in the last place: {1, -2, 0.5} gives c = 3 and length 2,
  // and {5} is a constant term of length 0.
  const size_t c = lua_rawlen(L, term);
  // The buffer is shared by all terms and only grows, so entries beyond the returned length may be
  // left over from an earlier term. It never starts empty, so c = 0 always reaches the second
  // branch.
  if (c > codes->size()) {
    try {
      codes->resize(c);
    } catch (const std::exception&) {
      ThrowScriptError("Out of memory on place where it should not happen\n");
    }
  } else if (c == 0) {
    ThrowScriptError("ERROR: LuaNewOperator called an empty table as operator at position %d\n", p);
  }
  const unsigned length = static_cast<unsigned>(c - 1);
  for (unsigned q = 1; q <= length; ++q) {
    lua_rawgeti(L, term, static_cast<int>(q));
    // lua_isnumber also accepts a string that converts to a number.
    if (!lua_isnumber(L, -1))
      LuaArgError(L, 3, "number expected as operator %u of term %d, got %s", q, p, LuaTypeName(L, -1));
    const double x = lua_tonumber(L, -1);
    lua_pop(L, 1);
    // The sign marks an annihilator; |x| is the mode, a little above an integer taken as it.
    long long mode = 0;
    // The sign is stripped first, so the range 0 to NF + NB - 1 applies to creators and
    // annihilators alike. With no modes at all the upper bound is -1 and no index fits.
    const IntegerFault fault =
        ScriptInteger(std::fabs(x), IntegerRule::kLadderIndex, 0, NF + NB - 1LL, &mode);
    // A fractional index is left for the next test, which has its own message. Other faults are
    // reported as an index outside the basis.
    if (fault != IntegerFault::kNone && fault != IntegerFault::kNotWhole)
      ThrowScriptError(
          "ERROR: Opperator %d at position %d adding particle with index %s but there are only %d (%d "
          "Fermions + %d "
          "Bosons in the basis)\n)\n",
          p, static_cast<int>(q), LuaNumberText(std::trunc(x)).c_str(), static_cast<int>(NF + NB),
          static_cast<int>(NF), static_cast<int>(NB));
    if (fault == IntegerFault::kNotWhole)
      ThrowScriptError("ERROR: Opperator %d at position %d addign particle with index %f should be integer",
                       p, static_cast<int>(q), x);
    // For {1, -2, 0.5} the first pass stores mode 1 as a creator in codes[1] and the second stores
    // mode 2 as an annihilator in codes[0], which reverses the written order.
    const auto code = static_cast<uint16_t>(mode);
    // The sign bit, not the value, marks an annihilator: -0 annihilates mode 0.
    (*codes)[length - q] = std::signbit(x) ? code : static_cast<uint16_t>(code | kLadderCreation);
  }
  lua_rawgeti(L, term, static_cast<int>(c));
  if (lua_isnumber(L, -1)) {
    *coefficient = Complex16{lua_tonumber(L, -1), 0.0};
  } else if (!LuaIsComplex(L, -1, coefficient)) {
    LuaArgError(L, 3, "%s expected as coefficient of term %d, got %s", kComplexTypeName, p,
                LuaTypeName(L, -1));
  }
  lua_pop(L, 1);
  return length;
}

// Checks arguments and options first, then pushes the operator and adds the terms one by one. A
// failing term raises an error, so the script never receives a partly filled operator.
int NewOperatorFromTerms(lua_State* L) {
  return LuaCall(L, "NewOperator", [&] {
    const int n = lua_gettop(L);
    if (n != 3 && n != 4)
      ThrowScriptError("ERROR: LuaNewOperator called with %d arguments, expectd 3 or 4\n", n);
    // Declared inside the lambda so that its destructor runs on every way out, including the
    // throws below.
    TermListOptions settings;
    if (n == 4) {
      // Both spellings write to the same destination, so scripts may use either.
      LuaOptionsType options[] = {{"restrictions", "DeterminantRestrictionType", &settings.restrictions},
                                  {"Restrictions", "DeterminantRestrictionType", &settings.restrictions},
                                  {"Name", "char*", &settings.name},
                                  {"NBitsKey", "Vector", &settings.bits},
                                  {nullptr, nullptr, nullptr}};
      if (LuaCheckOptions(L, 4, options) != 0) ThrowScriptError("ERROR: LuaNewOperator, out of memory\n");
    }
    const uint32_t NF = LuaCheckModeCount(L, 1);
    const uint32_t NB = LuaCheckModeCount(L, 2);
    // The sum is taken in 64 bits. Each count may be acceptable alone and still be too many
    // together, such as 20000 fermions and 20000 bosons.
    if (static_cast<long long>(NF) + NB > kMaxOperatorModes)
      ThrowScriptError(
          "ERROR: LuaNewOperator called with %d Fermions and %d Bosons, at most 2^15 = 32768 modes are "
          "allowed\n",
          static_cast<int>(NF), static_cast<int>(NB));
    const DeterminantRestrictionType& r = settings.restrictions;
    // Without restrictions the stored counts are zero and would not match a real basis, so they
    // are compared only when count is set.
    if (r.count != 0 && r.NFermion != NF)
      ThrowScriptError(
          "Number of Fermions in definition of restrictions (%d) not the same as number of Fermions in "
          "operator "
          "(%d)\n",
          static_cast<int>(r.NFermion), static_cast<int>(NF));
    if (r.count != 0 && r.NBoson != NB)
      ThrowScriptError(
          "Number of Bosons in definition of restrictions (%d) not the same as number of Bosons in operator "
          "(%d)\n",
          static_cast<int>(r.NBoson), static_cast<int>(NB));
    LuaCheckType(L, 3, LUA_TTABLE);

    OperatorType* op = LuaPushOperator(L);
    // The stack height with the operator on top. Each term is cut back to it, so the stack does
    // not grow with the number of terms and the operator is on top for the return.
    const int base = lua_gettop(L);
    CheckStatus(InitOperator(op), "initialising the operator");
    op->NFermion = NF;
    op->NBoson = NB;
    op->NWord = DeterminantNWord(NF, NB);
    ApplyKeyBits(op, settings.bits);
    if (settings.name != nullptr) OperatorSetName(op, settings.name);
    op->Restrictions = settings.restrictions;
    // The line above copies the array pointers, so the operator owns them now. Without this reset
    // the destructor of settings would free them as well.
    settings.restrictions = DeterminantRestrictionType{};

    // Four slots hold a term of three operators plus its coefficient. ReadTerm enlarges the buffer
    // for longer ones.
    std::vector<uint16_t> codes(4);
    const size_t count = lua_rawlen(L, 3);
    // An empty table is accepted and gives an operator without terms.
    for (size_t p = 1; p <= count; ++p) {
      lua_rawgeti(L, 3, static_cast<int>(p));
      const int term = lua_gettop(L);
      if (!lua_istable(L, term))
        LuaArgError(L, 3, "table expected as term %d, got %s", static_cast<int>(p), LuaTypeName(L, term));
      Complex16 coefficient{};
      const unsigned length = ReadTerm(L, term, static_cast<int>(p), NF, NB, &codes, &coefficient);
      // A term longer than any length seen so far needs its table before it can be added, here
      // with 6 key bits. Constant terms skip this step.
      if (length != 0 && length > op->MaxLength)
        CheckStatus(InitOperatorFixedLength(op, length, 6), "creating a term table");
      if (OperatorAddLaderNormalOrder(op, codes.data(), length, coefficient.re, coefficient.im,
                                      QDetNotOrderedFcFaBcBa) != 0)
        ThrowScriptError("ERROR: LuaNewOperator could not add the operator at position %d\n",
                         static_cast<int>(p));
      lua_settop(L, base);
    }
    SetQComplexOperator(op);
    return 1;
  });
}

// ---- Elementary operators ---------------------------------------------------------------

uint32_t ReadNF(lua_State* L) {
  return LuaCheckModeCount(L, 1);
}

// One fermion mode, an unsigned 16-bit read (to nearest), below NF.
uint16_t ReadMode(lua_State* L, int index, uint32_t NF, const char* binding) {
  // The read is limited to 16 bits before the cast, so a large number raises an error instead of
  // wrapping to a small, valid mode.
  const auto mode = static_cast<uint16_t>(LuaCheckInteger(L, index, IntegerRule::kNearest, 0, UINT16_MAX));
  if (mode >= NF)
    ThrowScriptError("Error in %s, index %u is not below the number of fermion modes (%d)\n", binding,
                     static_cast<unsigned>(mode), static_cast<int>(NF));
  return mode;
}

// A mode list of fermion modes, each below NF.
std::vector<uint16_t> ReadModes(lua_State* L, int index, uint32_t NF, const char* binding) {
  std::vector<uint16_t> modes = LuaCheckModeList(L, index);
  // Counted by index so that the message can give the position, starting from 1 as in Lua.
  for (size_t k = 0; k < modes.size(); ++k)
    if (modes[k] >= NF)
      ThrowScriptError("Error in %s, index %u at position %d is not below the number of fermion modes (%d)\n",
                       binding, static_cast<unsigned>(modes[k]), static_cast<int>(k + 1),
                       static_cast<int>(NF));
  return modes;
}

// Real and imaginary parts are kept apart because the list builders take them as two separate
// arrays of double.
struct Prefactors {
  std::vector<double> re, im;
};

Prefactors ReadPrefactors(lua_State* L, int index) {
  unsigned n = 0;
  // The array is released with free. The owning pointer does this even if one of the resizes below
  // throws.
  std::unique_ptr<Complex16, void (*)(void*)> values(luaL_checkarray_complex16(L, index, &n), std::free);
  Prefactors w;
  w.re.resize(n);
  w.im.resize(n);
  for (unsigned k = 0; k < n; ++k) {
    w.re[k] = values.get()[k].re;
    w.im[k] = values.get()[k].im;
  }
  return w;
}

// "Create" and "Annihilate": (NF, i) or (NF, index list, prefactor list).
int NewLadder(lua_State* L, bool create) {
  const char* binding = create ? "LuaOperatorNewCreate" : "LuaOperatorNewAnnihilate";
  return LuaCall(L, "NewOperator", [&] {
    const int m = lua_gettop(L);
    if (m != 2 && m != 3) ThrowScriptError("Error in %s, expected 2 or 3 arguments, not %d\n", binding, m);
    const uint32_t NF = ReadNF(L);
    // The form is chosen by the argument count alone. A list of modes therefore always needs its
    // prefactor list, even if all prefactors are 1.
    if (m == 2) {
      const uint16_t i = ReadMode(L, 2, NF, binding);
      OperatorType* op = LuaPushOperator(L);
      CheckStatus(create ? CreateOperatorCreate(NF, i, op) : CreateOperatorAnnihilate(NF, i, op), binding);
      return 1;
    }
    const std::vector<uint16_t> modes = ReadModes(L, 2, NF, binding);
    const Prefactors w = ReadPrefactors(L, 3);
    // The builder receives one count for all three arrays, so a shorter prefactor list would be
    // read past its end.
    if (modes.size() != w.re.size())
      ThrowScriptError("Error in %s, Lenght of Index (%d) is not equal to lenght of prefactors (%d)\n",
                       binding, static_cast<int>(modes.size()), static_cast<int>(w.re.size()));
    const auto n = static_cast<uint32_t>(modes.size());
    OperatorType* op = LuaPushOperator(L);
    CheckStatus(create ? CreateOperatorCreateList(NF, modes.data(), w.re.data(), w.im.data(), n, op)
                       : CreateOperatorAnnihilateList(NF, modes.data(), w.re.data(), w.im.data(), n, op),
                binding);
    return 1;
  });
}

int LuaOperatorNewCreate(lua_State* L) {
  return NewLadder(L, true);
}

int LuaOperatorNewAnnihilate(lua_State* L) {
  return NewLadder(L, false);
}

// "Number": (NF, i, j) or (NF, creation list, annihilation list, prefactor list).
int LuaOperatorNewNumber(lua_State* L) {
  const char* binding = "LuaOperatorNewNumber";
  return LuaCall(L, "NewOperator", [&] {
    const int m = lua_gettop(L);
    if (m != 3 && m != 4)
      ThrowScriptError("Error in LuaOperatorNewNumber, expected 3 or 4 arguments, not %d\n", m);
    const uint32_t NF = ReadNF(L);
    if (m == 3) {
      const uint16_t i = ReadMode(L, 2, NF, binding);
      const uint16_t j = ReadMode(L, 3, NF, binding);
      // The single pair is passed as lists of length 1 with prefactor 1 + 0i. With i = j = 2 this
      // is the occupation number of mode 2.
      const double one = 1.0, zero = 0.0;
      OperatorType* op = LuaPushOperator(L);
      CheckStatus(CreateOperatorCreateAnnihilateList(NF, &i, &j, &one, &zero, 1, op), binding);
      return 1;
    }
    const std::vector<uint16_t> cr = ReadModes(L, 2, NF, binding);
    const std::vector<uint16_t> an = ReadModes(L, 3, NF, binding);
    const Prefactors w = ReadPrefactors(L, 4);
    // Both length tests are needed, because the builder gets only the creation list's size and
    // uses it for all four arrays.
    if (cr.size() != an.size())
      ThrowScriptError(
          "Error in LuaOperatorNewNumber, Lenght of Index for Creation (%d) is not equal to lenght of index "
          "for "
          "Annihilation (%d)\n",
          static_cast<int>(cr.size()), static_cast<int>(an.size()));
    if (cr.size() != w.re.size())
      ThrowScriptError(
          "Error in LuaOperatorNewNumber, Lenght of Index (%d) is not equal to lenght of prefactors (%d)\n",
          static_cast<int>(cr.size()), static_cast<int>(w.re.size()));
    OperatorType* op = LuaPushOperator(L);
    CheckStatus(CreateOperatorCreateAnnihilateList(NF, cr.data(), an.data(), w.re.data(), w.im.data(),
                                                   static_cast<uint32_t>(cr.size()), op),
                binding);
    return 1;
  });
}

// "Identity": (NF).
int LuaOperatorNewIdentity(lua_State* L) {
  return LuaCall(L, "NewOperator", [&] {
    const int m = lua_gettop(L);
    // The name has already been removed: NewOperator("Identity", 6) arrives with one argument.
    if (m != 1)
      ThrowScriptError("Error in NewOperator(\"Identity\",...), expected 1 aditional argument, not %d\n", m);
    const uint32_t NF = ReadNF(L);
    OperatorType* op = LuaPushOperator(L);
    CheckStatus(CreateOperatorIdentity(NF, op), "LuaOperatorNewIdentity");
    return 1;
  });
}

// ---- The name table -----------------------------------------------------------------------

// Each constructor sees the arguments after the name at 1, 2, ... and returns its results.
// A null constructor marks a family whose builders are not part of this version yet.
struct NamedConstructor {
  const char* name;
  lua_CFunction constructor;
};

// Names are compared exactly, including case, and aliases repeat a constructor. "1" matches only
// as a string, since a number as first argument selects the term-list form.
const NamedConstructor kNamedConstructors[] = {
    {"Coulomb", LuaOperatorNewCoulomb},
    {"U", LuaOperatorNewCoulomb},
    {"AtomicU", LuaOperatorNewAtomicU},
    {"AU", LuaOperatorNewAtomicU},
    {"ContinuumU", LuaOperatorNewContinuumU},
    {"CU", LuaOperatorNewContinuumU},
    {"Dirac", LuaOperatorNewDirac},
    {"H0", LuaOperatorNewAtomicH0},
    {"Sx", LuaOperatorNewSx},
    {"Sy", LuaOperatorNewSy},
    {"Sz", LuaOperatorNewSz},
    {"Splus", LuaOperatorNewSplus},
    {"Smin", LuaOperatorNewSmin},
    {"Ssqr", LuaOperatorNewSsqr},
    {"S^2", LuaOperatorNewSsqr},
    {"S2", LuaOperatorNewSsqr},
    {"Lx", LuaOperatorNewLx},
    {"Ly", LuaOperatorNewLy},
    {"Lz", LuaOperatorNewLz},
    {"Lplus", LuaOperatorNewLplus},
    {"Lmin", LuaOperatorNewLmin},
    {"Lsqr", LuaOperatorNewLsqr},
    {"L^2", LuaOperatorNewLsqr},
    {"L2", LuaOperatorNewLsqr},
    {"Jx", LuaOperatorNewJx},
    {"Jy", LuaOperatorNewJy},
    {"Jz", LuaOperatorNewJz},
    {"Jplus", LuaOperatorNewJplus},
    {"Jmin", LuaOperatorNewJmin},
    {"Jsqr", LuaOperatorNewJsqr},
    {"J^2", LuaOperatorNewJsqr},
    {"J2", LuaOperatorNewJsqr},
    {"Tx", LuaOperatorNewTx},
    {"Ty", LuaOperatorNewTy},
    {"Tz", LuaOperatorNewTz},
    {"Tplus", LuaOperatorNewTplus},
    {"Tmin", LuaOperatorNewTmin},
    {"Tsqr", LuaOperatorNewTsqr},
    {"Qx", LuaOperatorNewQxx},
    {"Qxx", LuaOperatorNewQxx},
    {"Qy", LuaOperatorNewQyy},
    {"Qyy", LuaOperatorNewQyy},
    {"Qz", LuaOperatorNewQzz},
    {"Qzz", LuaOperatorNewQzz},
    {"Qxy", LuaOperatorNewQxy},
    {"Qyx", LuaOperatorNewQxy},
    {"Qxz", LuaOperatorNewQxz},
    {"Qzx", LuaOperatorNewQxz},
    {"Qyz", LuaOperatorNewQyz},
    {"Qzy", LuaOperatorNewQyz},
    {"ldots", LuaOperatorNewldots},
    {"CF", LuaOperatorNewCF},
    {"Create", LuaOperatorNewCreate},
    {"Cr", LuaOperatorNewCreate},
    {"Annihilate", LuaOperatorNewAnnihilate},
    {"An", LuaOperatorNewAnnihilate},
    {"Number", LuaOperatorNewNumber},
    {"CrAn", LuaOperatorNewNumber},
    {"n", LuaOperatorNewNumber},
    {"Identity", LuaOperatorNewIdentity},
    {"I", LuaOperatorNewIdentity},
    {"1", LuaOperatorNewIdentity},
};

// The number of single-character edits that turn a into b, to point at a name mistyped.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  // One row replaces the full table: after pass i, row[j] is the distance between the first i
  // characters of a and the first j of b.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Keeps the previous row's value one column to the left, which the inner loop overwrites
    // before it is needed.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      // The candidates are deleting, inserting and replacing or keeping a character. For "Lz" and
      // "Lx" the row goes from 0 1 2 to 1 0 1 and then 2 1 1, so the distance is 1.
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The names NewOperator knows, and the nearest one to a name it does not know.
std::string KnownOperatorTypes(const std::string& name) {
  std::string text = " Known operator types:";
  std::string nearest;
  std::size_t best = 3;  // a suggestion only for a near miss
  std::size_t column = text.size();
  for (const NamedConstructor& entry : kNamedConstructors) {
    if (entry.constructor == nullptr) continue;
    const std::string known = entry.name;
    if (column + known.size() + 2 > 100) {
      text += "\n ";
      column = 1;
    }
    text += " " + known;
    column += known.size() + 1;
    const std::size_t distance = EditDistance(name, known);
    // Only distances up to 2 can pass, and on a tie the name listed first in the table stays.
    // "Splu" is one edit from "Splus", so that is suggested.
    if (distance < best) {
      best = distance;
      nearest = known;
    }
  }
  text += "\n";
  if (!nearest.empty()) text += " Did you mean \"" + nearest + "\"?\n";
  return text;
}

// The LuaCall block only chooses a constructor. The constructor runs after it, because it opens
// its own LuaCall and expects its arguments to start at 1.
int LuaNewOperator(lua_State* L) {
  lua_CFunction constructor = nullptr;
  bool named = false;
  LuaCall(L, "NewOperator", [&] {
    if (lua_gettop(L) == 0)
      ThrowScriptError("ERROR: LuaNewOperator called with 0 arguments, expect at least one\n");
    const int type = lua_type(L, 1);
    // lua_type looks at the actual type. lua_isnumber would also accept the string "1" and send
    // the identity operator to the term-list form.
    if (type == LUA_TNUMBER) {
      constructor = NewOperatorFromTerms;
      return 0;
    }
    if (type != LUA_TSTRING)
      ThrowScriptError(
          "ERROR: first argument in LuaNewOperator should be a string (use \"Oppname\" as first argument)\n");
    size_t length = 0;
    const char* text = lua_tolstring(L, 1, &length);
    // Built with the explicit length, so a name containing a zero byte is compared whole and does
    // not match its shorter beginning.
    const std::string name(text, length);
    for (const NamedConstructor& entry : kNamedConstructors) {
      if (name != entry.name) continue;
      if (entry.constructor == nullptr)
        ThrowScriptError("ERROR: NewOperator(\"%s\",...) is not available in this version\n", name.c_str());
      constructor = entry.constructor;
      named = true;
      return 0;
    }
    ThrowScriptError(
        "ERROR: first argument in NewOperator (%s) is not recognized as a known operatortype\n%s",
        name.c_str(), KnownOperatorTypes(name).c_str());
  });
  // NewOperator("Create", 6, 2) becomes (6, 2), which NewLadder counts as two arguments. In the
  // term-list form the first argument is NF itself and must stay.
  if (named) lua_remove(L, 1);
  LuaShiftArgumentNumbers(L, named ? 1 : 0);  // errors count the name among the arguments
  return constructor(L);
}

}  // namespace

// Stands outside the unnamed namespace, and the header's extern declaration gives the const array
// external linkage. The null pair marks its end.
const luaL_Reg NewOperator_functions[] = {{"NewOperator", LuaNewOperator}, {nullptr, nullptr}};
