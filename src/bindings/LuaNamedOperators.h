// The script constructors of the named angular operators of one shell (spin, orbital and total
// angular momentum, l.s, magnetic-dipole and quadrupole operators), reached through NewOperator,
// and the argument readers they share with the Coulomb and crystal-field constructors.
#pragma once

#include <cstdint>
#include <lua.hpp>
#include <vector>

// Basis codes of the basis option: spherical Y, tesseral Z, cubic K, pyramidal P, j-jz.
enum ShellBasis : int { kBasisY = 0, kBasisZ = 1, kBasisK = 2, kBasisP = 3, kBasisjjz = 4 };

// ---- Readers for the constructors (they throw ScriptError: call them inside LuaCall) ------

// The number of fermion modes at index: an unsigned read from 0 to kMaxOperatorModes.
uint32_t LuaCheckFermionCount(lua_State* L, int index);
// A mode list at index (LuaCheckModeList of script/LuaArrays.h), each mode below NF; a larger
// one raises rangeFormat (a printf format with one %d, given NF - 1).
std::vector<uint16_t> LuaCheckModeList(lua_State* L, int index, uint32_t NF, const char* rangeFormat);
// The code of a basis name (exact comparison), or -1 when the name is not accepted.
int ShellBasisCode(const char* value);
// Reads {{"basis", value}} at index and returns its code, or -1 when the list does not set the
// basis; an unaccepted value raises the "Unrecognized value for basis" message.
int LuaCheckBasisOption(lua_State* L, int index);
// The name of a basis code for messages.
const char* ShellBasisName(int code);

// ---- The named constructors: arguments (NF, list1, list2[, {{"basis", value}}]) ----------

// The members by operator: the spin members first (they take lists of any length).
#define MERVIX_SPIN_SHELL_OPERATORS(X) X(Sx) X(Sy) X(Sz) X(Splus) X(Smin) X(Ssqr)
// The formatter does not settle on one layout for this list (it changes it on every run).
// clang-format off
#define MERVIX_ORBITAL_SHELL_OPERATORS(X)                                                  \
  X(Lx) X(Ly) X(Lz) X(Lplus) X(Lmin) X(Lsqr) X(Jx) X(Jy) X(Jz) X(Jplus) X(Jmin) X(Jsqr)    \
  X(ldots) X(Tx) X(Ty) X(Tz) X(Tplus) X(Tmin) X(Tsqr) X(Qxx) X(Qyy) X(Qzz) X(Qxy) X(Qxz)   \
  X(Qyz)
// clang-format on

#define MERVIX_NAMED_CONSTRUCTOR(Op) int LuaOperatorNew##Op(lua_State* L);
MERVIX_SPIN_SHELL_OPERATORS(MERVIX_NAMED_CONSTRUCTOR)
MERVIX_ORBITAL_SHELL_OPERATORS(MERVIX_NAMED_CONSTRUCTOR)
#undef MERVIX_NAMED_CONSTRUCTOR
