// The script constructors of the named angular operators of one shell (spin, orbital and total
// angular momentum, l.s, magnetic-dipole and quadrupole operators), reached through NewOperator,
// and the argument readers they share with the Coulomb and crystal-field constructors.
#pragma once

#include <lua.hpp>

#include <cstdint>
#include <vector>

// Basis codes of the basis option: spherical Y, tesseral Z, cubic K, pyramidal P, j-jz.
enum ShellBasis : int { kBasisY = 0, kBasisZ = 1, kBasisK = 2, kBasisP = 3, kBasisjjz = 4 };

// ---- Readers for the constructors (they throw ScriptError: call them inside LuaCall) ------

// The number of fermion modes at index: an integer from 0 to 32768 (15-bit ladder codes).
uint32_t LuaCheckFermionCount(lua_State* L, int index);
// A table of mode numbers at index, each below NF; a larger one raises rangeFormat (a printf
// format with one %d, given NF - 1).
std::vector<uint16_t> LuaCheckModeList(lua_State* L, int index, uint32_t NF, const char* rangeFormat);
// The code of a basis name (exact comparison), or -1 when the name is not accepted.
int ShellBasisCode(const char* value);
// Reads {{"basis", value}} at index and returns its code, or -1 when the list does not set the
// basis; an unaccepted value raises the "Unrecognized value for basis" message.
int LuaCheckBasisOption(lua_State* L, int index);
// The name of a basis code for messages.
const char* ShellBasisName(int code);

// ---- The named constructors: arguments (NF, list1, list2[, {{"basis", value}}]) ----------

#define MERVIX_NAMED_CONSTRUCTOR(Op) int LuaOperatorNew##Op(lua_State* L);
MERVIX_NAMED_CONSTRUCTOR(Sx)
MERVIX_NAMED_CONSTRUCTOR(Sy)
MERVIX_NAMED_CONSTRUCTOR(Sz)
MERVIX_NAMED_CONSTRUCTOR(Splus)
MERVIX_NAMED_CONSTRUCTOR(Smin)
MERVIX_NAMED_CONSTRUCTOR(Ssqr)
MERVIX_NAMED_CONSTRUCTOR(Lx)
MERVIX_NAMED_CONSTRUCTOR(Ly)
MERVIX_NAMED_CONSTRUCTOR(Lz)
MERVIX_NAMED_CONSTRUCTOR(Lplus)
MERVIX_NAMED_CONSTRUCTOR(Lmin)
MERVIX_NAMED_CONSTRUCTOR(Lsqr)
MERVIX_NAMED_CONSTRUCTOR(Jx)
MERVIX_NAMED_CONSTRUCTOR(Jy)
MERVIX_NAMED_CONSTRUCTOR(Jz)
MERVIX_NAMED_CONSTRUCTOR(Jplus)
MERVIX_NAMED_CONSTRUCTOR(Jmin)
MERVIX_NAMED_CONSTRUCTOR(Jsqr)
MERVIX_NAMED_CONSTRUCTOR(ldots)
MERVIX_NAMED_CONSTRUCTOR(Tx)
MERVIX_NAMED_CONSTRUCTOR(Ty)
MERVIX_NAMED_CONSTRUCTOR(Tz)
MERVIX_NAMED_CONSTRUCTOR(Tplus)
MERVIX_NAMED_CONSTRUCTOR(Tmin)
MERVIX_NAMED_CONSTRUCTOR(Tsqr)
MERVIX_NAMED_CONSTRUCTOR(Qxx)
MERVIX_NAMED_CONSTRUCTOR(Qyy)
MERVIX_NAMED_CONSTRUCTOR(Qzz)
MERVIX_NAMED_CONSTRUCTOR(Qxy)
MERVIX_NAMED_CONSTRUCTOR(Qxz)
MERVIX_NAMED_CONSTRUCTOR(Qyz)
#undef MERVIX_NAMED_CONSTRUCTOR
