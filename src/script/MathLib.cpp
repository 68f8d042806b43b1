// The math library's number functions, their Complex forms, the list mathlib and the opener
// of the table math.
#include "script/MathLib.h"

#include <cmath>

#include "bindings/LuaOperator.h"
#include "core/Complex.h"
#include "core/Random.h"
#include "core/SpecialFunctions.h"
#include "script/LuaCall.h"
#include "script/LuaComplex.h"
#include "script/LuaConvert.h"
#include "script/Registration.h"

namespace {

// Implements the functions of the script table math and builds that table. Each function reads its
// arguments from the Lua stack, refuses bad ones by throwing, pushes its results and returns their
// count. Those with a Complex form mostly go through RealOrComplex, which picks the variant by the
// type of argument 1. The list mathlib binds script names to the functions through LuaSafe, and
// LuaOpenMath loads it into a new table and adds the constants. Apart from the shared random
// generator, the functions here keep no state between calls.
constexpr double kPi = 3.141592653589793;
constexpr double kRadiansPerDegree = kPi / 180.0;

// Argument 1 as a Complex value, or null when it is not one.
const Complex16* ComplexArgument(lua_State* L) {
  // The type is tested before the cast. The pointer leads into the userdata itself, so it is good
  // only while the argument is held by the stack.
  return LuaIsComplex(L, 1) ? static_cast<const Complex16*>(lua_touserdata(L, 1)) : nullptr;
}

// Returns the result count that Lua expects, so that callers can end with "return
// PushNumber(...)". PushComplex does the same.
int PushNumber(lua_State* L, double x) {
  lua_pushnumber(L, x);
  return 1;
}

int PushComplex(lua_State* L, Complex16 z) {
  LuaPushComplexUserdata(L, z);
  return 1;
}

// A function of one number that also takes a Complex argument.
template <double (*Real)(double), Complex16 (*Complex)(Complex16)>
int RealOrComplex(lua_State* L) {
  // The Complex test comes first, and whatever is not Complex must pass as a number. The result
  // has the type of the argument: a Complex gives a Complex even if its imaginary part is zero.
  if (const Complex16* z = ComplexArgument(L)) return PushComplex(L, Complex(*z));
  return PushNumber(L, Real(LuaCheckNumber(L, 1)));
}

// tanh z = (sinh 2a + i sin 2b) / (cosh 2a + cos 2b). Far from the imaginary axis the
// quotient is inf/inf; there tanh z = sign(a) + 2i sin(2b) e^(-2|a|) to double precision.
Complex16 ComplexTanh(Complex16 z) {
  const double a = z.re, b = z.im;
  // At |a| = 20, cosh 2a is about 1.2e17, so adding cos 2b, at most 1 in size, no longer changes a
  // double. The short form therefore takes over well before cosh overflows.
  if (std::fabs(a) > 20.0)
    return {std::copysign(1.0, a), 2.0 * std::sin(2.0 * b) * std::exp(-2.0 * std::fabs(a))};
  const double d = std::cosh(2.0 * a) + std::cos(2.0 * b);
  return {std::sinh(2.0 * a) / d, std::sin(2.0 * b) / d};
}

// tan z = -i tanh(iz).
Complex16 ComplexTan(Complex16 z) {
  // iz is (-im, re), and multiplying the result t by -i gives (t.im, -t.re). For a real x,
  // tanh(ix) is i tan x, which comes back as tan x in the real part.
  const Complex16 t = ComplexTanh(Complex16{-z.im, z.re});
  return {t.im, -t.re};
}

// This wrapper and the next give Cerf and Cerfc the by-value signature that the template parameter
// of RealOrComplex names.
Complex16 ComplexErf(Complex16 z) {
  return Cerf(z);
}
Complex16 ComplexErfc(Complex16 z) {
  return Cerfc(z);
}
// The std functions are overloaded for several floating types, while RealOrComplex takes a plain
// double (*)(double). These wrappers fix the double version.
double RealSin(double x) {
  return std::sin(x);
}
double RealCos(double x) {
  return std::cos(x);
}
double RealTan(double x) {
  return std::tan(x);
}
double RealSinh(double x) {
  return std::sinh(x);
}
double RealCosh(double x) {
  return std::cosh(x);
}
double RealTanh(double x) {
  return std::tanh(x);
}
double RealExp(double x) {
  return std::exp(x);
}
double RealErf(double x) {
  return std::erf(x);
}
double RealErfc(double x) {
  return std::erfc(x);
}
double RealLog10(double x) {
  return std::log10(x);
}

}  // namespace

// The one function here that turns a Complex into a plain number, its modulus: 3 + 4i gives 5.
int math_abs(lua_State* L) {
  if (const Complex16* z = ComplexArgument(L)) return PushNumber(L, Cabs(*z));
  return PushNumber(L, std::fabs(LuaCheckNumber(L, 1)));
}

// Outside [-1, 1] the result is NaN and no error is raised; math_asin behaves alike.
int math_acos(lua_State* L) {
  return PushNumber(L, std::acos(LuaCheckNumber(L, 1)));
}
int math_asin(lua_State* L) {
  return PushNumber(L, std::asin(LuaCheckNumber(L, 1)));
}
int math_atan(lua_State* L) {
  return PushNumber(L, std::atan(LuaCheckNumber(L, 1)));
}
int math_atan2(lua_State* L) {
  // Argument 1 is read in its own statement because C++ leaves the evaluation order of call
  // arguments open. With two bad arguments, the first is the one reported. math_fmod and math_pow
  // do the same.
  const double y = LuaCheckNumber(L, 1);
  return PushNumber(L, std::atan2(y, LuaCheckNumber(L, 2)));
}
int math_ceil(lua_State* L) {
  return PushNumber(L, std::ceil(LuaCheckNumber(L, 1)));
}
int math_floor(lua_State* L) {
  return PushNumber(L, std::floor(LuaCheckNumber(L, 1)));
}
// Divides by the factor that math_rad multiplies by, so the two are inverse up to rounding.
int math_deg(lua_State* L) {
  return PushNumber(L, LuaCheckNumber(L, 1) / kRadiansPerDegree);
}
int math_rad(lua_State* L) {
  return PushNumber(L, LuaCheckNumber(L, 1) * kRadiansPerDegree);
}
// The result takes the sign of x, unlike Lua's % operator: fmod(-7, 3) is -1, while -7 % 3 is 2. A
// zero divisor gives NaN.
int math_fmod(lua_State* L) {
  const double x = LuaCheckNumber(L, 1);
  return PushNumber(L, std::fmod(x, LuaCheckNumber(L, 2)));
}
// A negative base with a fractional exponent gives NaN, not an error.
int math_pow(lua_State* L) {
  const double x = LuaCheckNumber(L, 1);
  return PushNumber(L, std::pow(x, LuaCheckNumber(L, 2)));
}

// Splits x into m * 2^e with |m| in [0.5, 1), so 8 gives 0.5 and 4. Zero gives 0 and 0. The
// exponent is pushed in a later statement, once std::frexp has set it.
int math_frexp(lua_State* L) {
  int e = 0;
  lua_pushnumber(L, std::frexp(LuaCheckNumber(L, 1), &e));
  lua_pushinteger(L, e);
  return 2;
}

int math_ldexp(lua_State* L) {
  const double m = LuaCheckNumber(L, 1);
  const double e = LuaCheckNumber(L, 2);
  // NaN is refused first because converting it to int is undefined. A fractional exponent is cut
  // toward zero, so ldexp(3, 2.9) is 3 * 4 = 12.
  if (std::isnan(e)) LuaArgError(L, 2, "number has no integer representation");
  // Beyond +-4000 every finite mantissa has already overflowed or underflowed, so the
  // exponent is clamped there before it becomes an int.
  const double clamped = std::fmax(-4000.0, std::fmin(4000.0, std::trunc(e)));
  return PushNumber(L, std::ldexp(m, static_cast<int>(clamped)));
}

// The integral part is pushed first, and both parts carry the sign of the argument: -3.75 gives -3
// and -0.75.
int math_modf(lua_State* L) {
  double integral = 0.0;
  const double fraction = std::modf(LuaCheckNumber(L, 1), &integral);
  lua_pushnumber(L, integral);
  lua_pushnumber(L, fraction);
  return 2;
}

// Needs at least one argument. Comparisons with NaN are false, so a NaN in first place stays the
// result while a later one is passed over. math_min follows the same rule.
int math_max(lua_State* L) {
  const int n = lua_gettop(L);
  double best = LuaCheckNumber(L, 1);
  for (int i = 2; i <= n; ++i) {
    const double x = LuaCheckNumber(L, i);
    if (x > best) best = x;
  }
  return PushNumber(L, best);
}

int math_min(lua_State* L) {
  const int n = lua_gettop(L);
  double best = LuaCheckNumber(L, 1);
  for (int i = 2; i <= n; ++i) {
    const double x = LuaCheckNumber(L, i);
    if (x < best) best = x;
  }
  return PushNumber(L, best);
}

int math_random(lua_State* L) {
  // r in [0, 1), from the generator that the whole process shares.
  const double r = static_cast<double>(SharedRand() % SHARED_RAND_MAX) / SHARED_RAND_MAX;
  // The number is drawn before the arguments are looked at, so even a refused call advances the
  // shared generator.
  switch (lua_gettop(L)) {
    case 0:
      return PushNumber(L, r);
    case 1: {
      const double u = LuaCheckNumber(L, 1);
      // Written as a negated comparison so that NaN is refused too.
      if (!(1.0 <= u)) LuaArgError(L, 1, "interval is empty");
      // With r = 0.5 and u = 6 this gives floor(3) + 1 = 4. As r stays below 1, a whole u yields 1
      // to u.
      return PushNumber(L, std::floor(r * u) + 1.0);
    }
    case 2: {
      const double l = LuaCheckNumber(L, 1);
      const double u = LuaCheckNumber(L, 2);
      if (!(l <= u)) LuaArgError(L, 2, "interval is empty");
      // The + 1 makes the upper end reachable: for 5 to 8 and r = 0.5, floor(0.5 * 4) + 5 = 7.
      return PushNumber(L, std::floor(r * (u - l + 1)) + l);
    }
    default:
      // ThrowScriptError does not return, so no value is needed after the switch.
      ThrowScriptError("wrong number of arguments");
  }
}

// Seeding restarts the sequence for every user of SharedRand in the process, not just for scripts.
int math_randomseed(lua_State* L) {
  SharedSrand(static_cast<unsigned>(LuaCheckUnsignedModular(L, 1)));
  SharedRand();  // the first draw after seeding correlates with the seed
  return 0;
}

int math_sqrt(lua_State* L) {
  const double x = LuaCheckNumber(L, 1);
  // Raises an error where std::sqrt would return NaN. A NaN argument is not below zero, so it
  // passes and comes back as NaN.
  if (x < 0) ThrowScriptError("Calculating sqrt(%.14g). Can not take the root of a negative number\n", x);
  return PushNumber(L, std::sqrt(x));
}

int math_sin(lua_State* L) {
  return RealOrComplex<RealSin, Csin>(L);
}
int math_cos(lua_State* L) {
  return RealOrComplex<RealCos, Ccos>(L);
}
int math_tan(lua_State* L) {
  return RealOrComplex<RealTan, ComplexTan>(L);
}
int math_sinh(lua_State* L) {
  return RealOrComplex<RealSinh, Csinh>(L);
}
int math_cosh(lua_State* L) {
  return RealOrComplex<RealCosh, Ccosh>(L);
}
int math_tanh(lua_State* L) {
  return RealOrComplex<RealTanh, ComplexTanh>(L);
}
int math_erf(lua_State* L) {
  return RealOrComplex<RealErf, ComplexErf>(L);
}
int math_erfc(lua_State* L) {
  return RealOrComplex<RealErfc, ComplexErfc>(L);
}
int math_log10(lua_State* L) {
  return RealOrComplex<RealLog10, Clog10>(L);
}

int math_exp(lua_State* L) {
  // Operators must be sorted out first, because RealOrComplex would go on to read one as a number.
  if (LuaIsOperator(L, 1)) return math_OperatorExp(L);
  return RealOrComplex<RealExp, Cexp>(L);
}

// The result is Complex even for a number, since this function has a nonzero imaginary part at
// every real x except 0.
int math_FaddeevaW(lua_State* L) {
  if (const Complex16* z = ComplexArgument(L)) return PushComplex(L, FaddeevaW(*z));
  return PushComplex(L, FaddeevaW(Complex16{LuaCheckNumber(L, 1), 0.0}));
}

int math_log(lua_State* L) {
  // An explicit nil as second argument counts as no base.
  const bool hasBase = !lua_isnoneornil(L, 2);
  if (const Complex16* z = ComplexArgument(L)) {
    Complex16 result = Clog(*z);
    if (hasBase) {
      // The base is read as a number, so its logarithm is real and scales both parts alike.
      const double lnBase = std::log(LuaCheckNumber(L, 2));
      result = {result.re / lnBase, result.im / lnBase};
    }
    return PushComplex(L, result);
  }
  const double x = LuaCheckNumber(L, 1);
  if (!hasBase) return PushNumber(L, std::log(x));
  // Read only after x, so that a bad first argument is reported first. A base of 1 has logarithm
  // 0, so log(8, 1) is infinite and raises no error.
  const double base = LuaCheckNumber(L, 2);
  // Base 10 goes through log10, so that log(100, 10) is exactly 2.
  if (base == 10.0) return PushNumber(L, std::log10(x));
  return PushNumber(L, std::log(x) / std::log(base));
}

// Registers LuaSafe<function> rather than the function itself, since the functions report errors
// by throwing and Lua calls the entries as plain C functions.
#define MATH_ENTRY(name, function) \
  { name, LuaSafe<function> }
// Gives one function two script names. Only the lower-case name selects the function: (randomseed,
// RandomSeed) binds both names to math_randomseed.
#define MATH_PAIR(lower, upper) MATH_ENTRY(#lower, math_##lower), MATH_ENTRY(#upper, math_##lower)

// The null entry at the end is where luaL_setfuncs stops, so new functions go before it. Aliases
// such as "fact" and "Factorial" are separate entries for one function.
const luaL_Reg mathlib[] = {MATH_PAIR(abs, Abs),
                            MATH_PAIR(acos, Acos),
                            MATH_PAIR(asin, Asin),
                            MATH_PAIR(atan2, Atan2),
                            MATH_PAIR(atan, Atan),
                            MATH_PAIR(ceil, Ceil),
                            MATH_PAIR(cosh, Cosh),
                            MATH_PAIR(cos, Cos),
                            MATH_PAIR(deg, Deg),
                            MATH_PAIR(exp, Exp),
                            MATH_PAIR(erf, Erf),
                            MATH_PAIR(erfc, Erfc),
                            MATH_ENTRY("FaddeevaW", math_FaddeevaW),
                            MATH_PAIR(floor, Floor),
                            MATH_PAIR(fmod, Fmod),
                            MATH_PAIR(frexp, Frexp),
                            MATH_PAIR(ldexp, Ldexp),
                            MATH_PAIR(log10, Log10),
                            MATH_PAIR(log, Log),
                            MATH_PAIR(max, Max),
                            MATH_PAIR(min, Min),
                            MATH_PAIR(modf, Modf),
                            MATH_PAIR(pow, Pow),
                            MATH_PAIR(rad, Rad),
                            MATH_PAIR(random, Random),
                            MATH_PAIR(randomseed, RandomSeed),
                            MATH_PAIR(sinh, Sinh),
                            MATH_PAIR(sin, Sin),
                            MATH_PAIR(sqrt, Sqrt),
                            MATH_PAIR(tanh, Tanh),
                            MATH_PAIR(tan, Tan),
                            MATH_ENTRY("fact", math_fact),
                            MATH_ENTRY("Fact", math_fact),
                            MATH_ENTRY("factorial", math_fact),
                            MATH_ENTRY("Factorial", math_fact),
                            MATH_ENTRY("Binomial", math_binomial),
                            MATH_ENTRY("BinomialCoefficient", math_binomial),
                            MATH_ENTRY("ThreeJ", math_ThreeJSymbol),
                            MATH_ENTRY("ThreeJSymbol", math_ThreeJSymbol),
                            MATH_ENTRY("SlaterCoefficientC", math_SlaterCoefficientC),
                            MATH_ENTRY("SphericalHarmonicY", math_SphericalHarmonicY),
                            MATH_ENTRY("SphericalHarmonicC", math_SphericalHarmonicC),
                            MATH_ENTRY("TesseralHarmonicZ", math_TesseralHarmonicZ),
                            MATH_ENTRY("TesseralHarmonicD", math_TesseralHarmonicD),
                            MATH_ENTRY("KubicHarmonicK", math_KubicHarmonicK),
                            MATH_ENTRY("KubicHarmonicE", math_KubicHarmonicE),
                            MATH_ENTRY("SphericalBesselJ", math_SphericalBesselJ),
                            MATH_ENTRY("LaguerreL", math_LaguerreL),
                            MATH_ENTRY("Voight", math_Voight),
                            MATH_ENTRY("IntegerQ", math_IntegerQ),
                            MATH_ENTRY("EvenQ", math_EvenQ),
                            MATH_ENTRY("OddQ", math_OddQ),
                            MATH_ENTRY("Dot", math_Dot),
                            MATH_ENTRY("MatrixTranspose", math_MatrixTranspose),
                            MATH_ENTRY("MatrixConjugateTranspose", math_MatrixConjugateTranspose),
                            MATH_ENTRY("MatrixConjugate", math_MatrixConjugate),
                            {nullptr, nullptr}};

#undef MATH_PAIR
#undef MATH_ENTRY

// Leaves the finished table on the stack as its one result, the form in which luaL_requiref takes
// a module from its opener in LuaOpenLibs.
int LuaOpenMath(lua_State* L) {
  // 86 is the number of names in mathlib: 30 pairs make 60, plus 26 single entries. It only
  // reserves space, and a table that needs more grows by itself.
  lua_createtable(L, 0, 86);
  luaL_setfuncs(L, mathlib, 0);
  lua_pushnumber(L, kPi);
  lua_setfield(L, -2, "pi");
  lua_pushnumber(L, kPi);
  lua_setfield(L, -2, "Pi");
  // HUGE_VAL is positive infinity in IEEE arithmetic, so every finite number compares below
  // math.huge.
  lua_pushnumber(L, HUGE_VAL);
  lua_setfield(L, -2, "huge");
  lua_pushnumber(L, HUGE_VAL);
  lua_setfield(L, -2, "Huge");
  return 1;
}
