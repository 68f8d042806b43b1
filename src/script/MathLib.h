// The script's math library: the interpreter's functions (each also under a capitalised
// name), Complex arguments for the elementary and error functions, and the physics and
// number functions. The list mathlib (script/Registration.h) is installed both as the
// table math and as global functions, so math.sin, sin and Sin are one function.
//
// Every math_ function throws ScriptError and is registered wrapped in LuaSafe.
#pragma once

#include <lua.hpp>

// Builds the table math from mathlib and sets pi, Pi, huge and Huge. Returns 1 (the table).
int LuaOpenMath(lua_State* L);

// Number functions of the interpreter's library and their Complex forms (MathLib.cpp).
int math_abs(lua_State* L);
int math_acos(lua_State* L);
int math_asin(lua_State* L);
int math_atan2(lua_State* L);
int math_atan(lua_State* L);
int math_ceil(lua_State* L);
int math_cosh(lua_State* L);
int math_cos(lua_State* L);
int math_deg(lua_State* L);
int math_exp(lua_State* L);
int math_erf(lua_State* L);
int math_erfc(lua_State* L);
int math_FaddeevaW(lua_State* L);
int math_floor(lua_State* L);
int math_fmod(lua_State* L);
int math_frexp(lua_State* L);
int math_ldexp(lua_State* L);
int math_log10(lua_State* L);
int math_log(lua_State* L);
int math_max(lua_State* L);
int math_min(lua_State* L);
int math_modf(lua_State* L);
int math_pow(lua_State* L);
int math_rad(lua_State* L);
int math_random(lua_State* L);
int math_randomseed(lua_State* L);
int math_sinh(lua_State* L);
int math_sin(lua_State* L);
int math_sqrt(lua_State* L);
int math_tanh(lua_State* L);
int math_tan(lua_State* L);

// Physics and number functions (MathPhysics.cpp).
int math_fact(lua_State* L);
int math_binomial(lua_State* L);
int math_ThreeJSymbol(lua_State* L);
int math_SlaterCoefficientC(lua_State* L);
int math_SphericalHarmonicY(lua_State* L);
int math_SphericalHarmonicC(lua_State* L);
int math_TesseralHarmonicZ(lua_State* L);
int math_TesseralHarmonicD(lua_State* L);
int math_KubicHarmonicK(lua_State* L);
int math_KubicHarmonicE(lua_State* L);
int math_SphericalBesselJ(lua_State* L);
int math_LaguerreL(lua_State* L);
int math_Voight(lua_State* L);
int math_IntegerQ(lua_State* L);
int math_EvenQ(lua_State* L);
int math_OddQ(lua_State* L);

// Owned by the matrix bindings (bindings/LuaMatrixFunctions.cpp).
int math_Dot(lua_State* L);
int math_MatrixTranspose(lua_State* L);
int math_MatrixConjugateTranspose(lua_State* L);
int math_MatrixConjugate(lua_State* L);
// exp(O [, c]) for an operator O: the operator exponential.
int math_OperatorExp(lua_State* L);
