// The math library's physics and number functions: harmonics, 3j symbols, Slater
// coefficients, Bessel and Laguerre functions, the Voigt profile, factorials, binomials and
// the integer predicates.
#include <climits>
#include <cmath>
#include <cstdlib>

#include "angular/CubicHarmonics.h"
#include "angular/SphericalHarmonics.h"
#include "angular/TesseralHarmonics.h"
#include "core/AngularCoefficients.h"
#include "core/Combinatorics.h"
#include "core/Complex.h"
#include "core/SpecialFunctions.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "script/MathLib.h"

namespace {

// Relative tolerance of PassesIntegerTest: a value may miss the nearest integer by about 2.2e-15
// of its own size, so 3.0000000000000004 still counts as 3 while 3.00001 does not.
constexpr double kEpsilonTest = 2.220446049250313e-15;
// Absolute floor added to the relative tolerance. The comparison is strict, so without it 0 would
// fail its own test, because 0 < 0 is false.
constexpr double kTinyTest = 2.2250738585072014e-308;
// The floor for EvenQ and OddQ, which test a halved value. It is what lets 0 count as even and -1
// as odd, since both reach the test as 0.
constexpr double kTinyParityTest = 2.2250738585072014e-307;
constexpr double kFourPi = 12.566370614359172;

// Angular momenta and projections (doubled in the half-integer path) must stay far inside
// int, so that their sums cannot overflow; the coefficients themselves are out of double
// range long before this.
constexpr double kMaxAngular = 268435456.0;  // 2^28

// NaN and both infinities fail, because the difference is then NaN and the comparison is false. A
// tiny nonzero value such as 1e-20 also fails: it rounds to 0, and its distance from 0 is its
// whole size.
bool PassesIntegerTest(double v, double tiny) {
  return std::fabs(std::round(v) - v) < std::fabs(v) * kEpsilonTest + tiny;
}

// The argument at index as a table of raw length 2 holding two numbers; a table of another
// length raises lengthMessage.
void ReadPair(lua_State* L, int index, double pair[2], const char* lengthMessage) {
  if (lua_type(L, index) != LUA_TTABLE) LuaTypeError(L, index, "table");
  // Raw length and raw reads bypass metamethods, so only entries stored in the table itself count.
  // The message is passed as data for %s and may therefore contain any character.
  if (lua_rawlen(L, index) != 2) ThrowScriptError("%s", lengthMessage);
  for (int k = 0; k < 2; ++k) {
    lua_rawgeti(L, index, k + 1);
    int isnum = 0;
    // lua_tonumberx also converts numeric strings, so {"1", 0} is accepted; isnum tells a real 0
    // from a failed conversion.
    pair[k] = lua_tonumberx(L, -1, &isnum);
    // The type name has to be taken before the pop, while the element is still on the stack.
    const char* type = LuaTypeName(L, -1);
    lua_pop(L, 1);
    if (!isnum) LuaArgError(L, index, "element %d: number expected, got %s", k + 1, type);
  }
}

// Integral values (already tested) to int, refusing sizes no coefficient can have.
void ToInts(const char* function, const double* values, int* out, int n, double limit) {
  for (int i = 0; i < n; ++i) {
    // Written as a negated <= so that NaN is refused too. The check must come before the cast,
    // since converting a double that does not fit in int is undefined.
    if (!(std::fabs(values[i]) <= limit))
      ThrowScriptError("%s: angular momentum %.14g out of range (at most %.14g in size)", function, values[i],
                       limit);
    // The cast alone truncates: 2.9999999999999996 passes the integer test but would become 2,
    // whereas rounding first gives 3.
    out[i] = static_cast<int>(std::round(values[i]));
  }
}

// The count must match exactly, and an explicit nil argument counts, because lua_gettop sees every
// stack slot passed.
void CheckCount(lua_State* L, int count, const char* message) {
  if (lua_gettop(L) != count) ThrowScriptError("%s", message);
}

// Returns the number of Lua results, so a math_ function can end with return PushNumber(...).
int PushNumber(lua_State* L, double x) {
  lua_pushnumber(L, x);
  return 1;
}

int PushBoolean(lua_State* L, bool b) {
  lua_pushboolean(L, b ? 1 : 0);
  return 1;
}

// ---- Harmonics ----------------------------------------------------------------------

struct HarmonicArguments {
  int l;
  int m;
  double theta;
  double phi;
};

// Reads l, m, theta, phi for all the harmonics. degreeMessage is used as a format string with l as
// its only argument, so it must hold exactly one %d.
HarmonicArguments ReadHarmonic(lua_State* L, const char* countMessage, const char* degreeMessage,
                               int maxDegree) {
  CheckCount(L, 4, countMessage);
  HarmonicArguments h;
  h.l = static_cast<int>(LuaCheckIntegerInRange(L, 1, INT_MIN, INT_MAX));
  h.m = static_cast<int>(LuaCheckIntegerInRange(L, 2, INT_MIN, INT_MAX));
  h.theta = LuaCheckNumber(L, 3);
  h.phi = LuaCheckNumber(L, 4);
  // Both ends, l = 0 and l = maxDegree, are accepted. This runs before the test on m, so a bad
  // degree is reported first.
  if (h.l < 0 || h.l > maxDegree) ThrowScriptError(degreeMessage, h.l);
  // Widened before taking the absolute value, because INT_MIN has no positive counterpart in int.
  // The ends m = -l and m = l pass.
  if (std::llabs(static_cast<long long>(h.m)) > h.l)
    ThrowScriptError("Spherical Harmonics only defined for -l<m<l l=%d m=%d", h.l, h.m);
  return h;
}

constexpr char kCountY[] = "math.SphericalHarmonicsY expects 4 parameters l,m,theta,phi";
constexpr char kCountC[] = "math.SphericalHarmonicsC expects 4 parameters l,m,theta,phi";
constexpr char kDegreeY[] = "Spherical Harmonics only implemented for 0<=l<=12 l=%d";
constexpr char kDegreeZ[] = "Spherical Harmonics only implemented for 0<l<12 l=%d";
constexpr char kDegreeK[] = "Spherical Harmonics only implemented for 0<=l<=6 l=%d";

// Factor sqrt(4 pi / (2l + 1)) that turns a Y-type harmonic into its C-type form: about 3.545 for
// l = 0 and 2.047 for l = 1. ReadHarmonic has already refused negative l, so the denominator is at
// least 1.
double Renormalisation(int l) {
  return std::sqrt(kFourPi / (2 * l + 1));
}

int PushSphericalHarmonic(lua_State* L, const char* countMessage, bool renormalised) {
  const HarmonicArguments h = ReadHarmonic(L, countMessage, kDegreeY, kSphericalHarmonicMaxDegree);
  const double f = renormalised ? Renormalisation(h.l) : 1.0;
  LuaPushComplexUserdata(L, Complex16{f * ReSphericalHarmonicY(h.l, h.m, h.theta, h.phi),
                                      f * ImSphericalHarmonicY(h.l, h.m, h.theta, h.phi)});
  return 1;
}

// The real harmonics share the count message of Y.
template <double (*Harmonic)(int, int, double, double)>
int PushRealHarmonic(lua_State* L, const char* degreeMessage, int maxDegree, bool renormalised) {
  const HarmonicArguments h = ReadHarmonic(L, kCountY, degreeMessage, maxDegree);
  const double f = renormalised ? Renormalisation(h.l) : 1.0;
  return PushNumber(L, f * Harmonic(h.l, h.m, h.theta, h.phi));
}

// ---- 3j symbols and Slater coefficients -----------------------------------------------

constexpr char kThreeJShape[] =
    "math.ThreeJSymbol expects 6 parameters grouped in 3 lists of length 2:\n{l1,m1}, {l2,m2}, {l3,m3}";
constexpr char kThreeJHalf[] =
    "ThreeJSymbol expects 6 angular momentum as input that need to be integer or half integer values";
constexpr char kSlaterShape1[] =
    "math.SlaterCoefficientC expects 6 parameters grouped in 3 lists of length 2:\n{l1,m1}, {l2,m2}, {l3,m3}";
constexpr char kSlaterShape2[] =
    "math.SlaterCoefficientC expects 5 parameters grouped in one integer and 2 lists of length 2:\nk, "
    "{l1,m1}, "
    "{l2,m2}";
constexpr char kSlaterIntegral[] =
    "math.SlaterCoefficientC expects 6 angular momentum as input that need to be integer values";

// Turns a NaN from the engine into a script error instead of letting it spread through a
// calculation. The sum arrives doubled so that the integer and half-integer paths can share this
// check.
double CheckedThreeJ(double value, int twiceJSum) {
  if (std::isnan(value))
    ThrowScriptError("ThreeJSymbol: the symbol cannot be evaluated in double precision for j1+j2+j3 = %g",
                     twiceJSum / 2.0);
  return value;
}

double ThreeJIntegral(const double* v) {
  int n[6];
  ToInts("ThreeJSymbol", v, n, 6, kMaxAngular);
  // The odd slots hold the projections; the symbol vanishes unless they add up to zero, so the
  // engine is not called. With each value at most 2^28 in size, neither this sum nor the doubled
  // sum of the degrees below can overflow int.
  if (n[1] + n[3] + n[5] != 0) return 0.0;
  return CheckedThreeJ(ThreeJSymbol(n[0], n[1], n[2], n[3], n[4], n[5]), 2 * (n[0] + n[2] + n[4]));
}

// Used as soon as one of the six values is not an integer. Everything is doubled: {1/2,1/2},
// {1/2,-1/2}, {0,0} becomes 1,1,1,-1,0,0, passes the zero and parity tests and is evaluated. A
// value such as 0.25 doubles to 0.5 and is refused.
double ThreeJHalfIntegral(const double* v) {
  double twice[6];
  for (int i = 0; i < 6; ++i) {
    twice[i] = 2.0 * v[i];
    if (!PassesIntegerTest(twice[i], kTinyTest)) ThrowScriptError("%s", kThreeJHalf);
  }
  int n[6];
  ToInts("ThreeJSymbol", twice, n, 6, 2.0 * kMaxAngular);
  if (n[1] + n[3] + n[5] != 0) return 0.0;
  // A projection of the other kind than its j (m = 0 with j = 1/2), or an odd j1+j2+j3, is no
  // angular-momentum state: the symbol is zero like any other forbidden one.
  for (int i = 0; i < 6; i += 2)
    if ((n[i] - n[i + 1]) % 2 != 0) return 0.0;
  if ((n[0] + n[2] + n[4]) % 2 != 0) return 0.0;
  return CheckedThreeJ(ThreeJSymbolHalf(n[0], n[1], n[2], n[3], n[4], n[5]), n[0] + n[2] + n[4]);
}

double CheckedSlater(int k, int l1, int m1, int l2, int m2) {
  const double value = SlaterCoefficientC(k, l1, m1, l2, m2);
  if (std::isnan(value))
    ThrowScriptError(
        "SlaterCoefficientC: the coefficient cannot be evaluated in double precision for k = %d, l1 = %d, l2 "
        "= %d",
        k, l1, l2);
  return value;
}

// Must succeed before ToInts is used, which rounds without asking how far a value was from an
// integer.
bool AllIntegral(const double* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!PassesIntegerTest(v[i], kTinyTest)) return false;
  return true;
}

}  // namespace

int math_SphericalHarmonicY(lua_State* L) {
  return PushSphericalHarmonic(L, kCountY, false);
}

int math_SphericalHarmonicC(lua_State* L) {
  return PushSphericalHarmonic(L, kCountC, true);
}

int math_TesseralHarmonicZ(lua_State* L) {
  return PushRealHarmonic<TesseralHarmonicZ>(L, kDegreeZ, kSphericalHarmonicMaxDegree, false);
}

int math_TesseralHarmonicD(lua_State* L) {
  return PushRealHarmonic<TesseralHarmonicZ>(L, kDegreeZ, kSphericalHarmonicMaxDegree, true);
}

int math_KubicHarmonicK(lua_State* L) {
  return PushRealHarmonic<CubicHarmonicK>(L, kDegreeK, kCubicHarmonicMaxDegree, false);
}

int math_KubicHarmonicE(lua_State* L) {
  return PushRealHarmonic<CubicHarmonicK>(L, kDegreeK, kCubicHarmonicMaxDegree, true);
}

int math_ThreeJSymbol(lua_State* L) {
  CheckCount(L, 3, kThreeJShape);
  double v[6];
  for (int i = 0; i < 3; ++i) ReadPair(L, i + 1, v + 2 * i, kThreeJShape);
  // One non-integer value among the six sends the whole symbol down the doubled path.
  return PushNumber(L, AllIntegral(v, 6) ? ThreeJIntegral(v) : ThreeJHalfIntegral(v));
}

int math_SlaterCoefficientC(lua_State* L) {
  CheckCount(L, 3, kSlaterShape1);
  // Both forms take three arguments, so the type of the first one selects between them: a table
  // means three pairs, anything else is read as the number k.
  if (lua_type(L, 1) == LUA_TTABLE) {
    // {l1,m1}, {k,q}, {l3,m3}: c^k(l1 m1, l3 m3), nonzero only for q = m1 - m3.
    double v[6];
    for (int i = 0; i < 3; ++i) ReadPair(L, i + 1, v + 2 * i, kSlaterShape1);
    if (!AllIntegral(v, 6)) ThrowScriptError("%s", kSlaterIntegral);
    int n[6];
    ToInts("SlaterCoefficientC", v, n, 6, kMaxAngular);
    const int l1 = n[0], m1 = n[1], k = n[2], q = n[3], l3 = n[4], m3 = n[5];
    // The triangle rule l1 + l3 >= k >= |l1 - l3| also rejects negative degrees, since it can hold
    // only when all three are at least 0. The parity rule gives 0 for, say, l1 = k = l3 = 1, whose
    // sum is 3.
    if (m1 != q + m3 || l1 + l3 < k || k < std::abs(l1 - l3) || (l1 + k + l3) % 2 != 0)
      return PushNumber(L, 0.0);
    return PushNumber(L, CheckedSlater(k, l1, m1, l3, m3));
  }
  double v[6];
  v[0] = LuaCheckNumber(L, 1);
  ReadPair(L, 2, v + 1, kSlaterShape2);
  ReadPair(L, 3, v + 3, kSlaterShape2);
  // The implied q = m1 - m2 is tested for being an integer along with the inputs, but it is not
  // converted: n takes only the first five values.
  v[5] = v[2] - v[4];
  if (!AllIntegral(v, 6)) ThrowScriptError("%s", kSlaterIntegral);
  int n[5];
  ToInts("SlaterCoefficientC", v, n, 5, kMaxAngular);
  const int k = n[0], l1 = n[1], m1 = n[2], l2 = n[3], m2 = n[4];
  // No projection test is needed here, because q is derived from m1 and m2 and so always matches
  // them.
  if (l1 + l2 < k || k < std::abs(l1 - l2) || (l1 + l2 + k) % 2 != 0) return PushNumber(L, 0.0);
  return PushNumber(L, CheckedSlater(k, l1, m1, l2, m2));
}

int math_SphericalBesselJ(lua_State* L) {
  CheckCount(L, 2, "math.SphericalBesselJ expects 2 parameters l,x");
  // Above the largest order the engine's factorials leave the double range.
  const auto l = static_cast<unsigned>(LuaCheckIntegerInRange(L, 1, 0, kSphericalBesselMaxOrder));
  // The engine takes x first and the order second, the reverse of the script's order.
  return PushNumber(L, SphericalBesselJ(LuaCheckNumber(L, 2), l));
}

int math_LaguerreL(lua_State* L) {
  CheckCount(L, 3, "math.LaguerreL expects 3 parameters n,l,x");
  const auto n = static_cast<int>(LuaCheckIntegerInRange(L, 1, INT_MIN, INT_MAX));
  const auto alpha = static_cast<int>(LuaCheckIntegerInRange(L, 2, INT_MIN, INT_MAX));
  const double x = LuaCheckNumber(L, 3);
  // The sum is formed in long long because n and l may each be near INT_MAX. A negative n skips
  // this check and goes to the engine as it is.
  if (n >= 0 && (alpha < 0 || static_cast<long long>(n) + alpha > kFactorialMax))
    ThrowScriptError("LaguerreL: L_n^l(x) is evaluated only for l >= 0 and n + l <= %d (n = %d, l = %d)",
                     kFactorialMax, n, alpha);
  return PushNumber(L, LaguerrePolynomial(n, alpha, x));
}

int math_Voight(lua_State* L) {
  CheckCount(L, 3, "math.Voight expects 3 parameters w,GFWMH,LFWHM");
  const double w = LuaCheckNumber(L, 1);
  const double g = LuaCheckNumber(L, 2);
  return PushNumber(L, Voight(w, g, LuaCheckNumber(L, 3)));
}

int math_fact(lua_State* L) {
  CheckCount(L, 1, "math.fact expects 1 parameter n");
  // Negative n: the engine prints its message and gives 0; above 170 it gives inf.
  return PushNumber(L, Factorial(static_cast<int>(LuaCheckIntegerInRange(L, 1, INT_MIN, INT_MAX))));
}

int math_binomial(lua_State* L) {
  CheckCount(L, 2, "math.Binomial expects 2 parameters n and k");
  // The range check rules out negative and oversized values, so the casts to unsigned lose
  // nothing.
  const auto n = static_cast<unsigned>(LuaCheckIntegerInRange(L, 1, 0, UINT_MAX));
  const auto k = static_cast<unsigned>(LuaCheckIntegerInRange(L, 2, 0, UINT_MAX));
  return PushNumber(L, BinomialCoefficientDouble(n, k));
}

// The predicates look at the last argument, the only one in normal use.
int math_IntegerQ(lua_State* L) {
  // A missing argument gives false, not an error; the top > 0 test also keeps lua_type from being
  // asked about index 0. A numeric string such as "4" gives false, as only the number type counts.
  const int top = lua_gettop(L);
  return PushBoolean(
      L, top > 0 && lua_type(L, top) == LUA_TNUMBER && PassesIntegerTest(lua_tonumber(L, top), kTinyTest));
}

int math_EvenQ(lua_State* L) {
  const int top = lua_gettop(L);
  // A number is even when its half is an integer: 4 gives 2 and passes, 3 gives 1.5 and fails.
  return PushBoolean(L, top > 0 && lua_type(L, top) == LUA_TNUMBER &&
                            PassesIntegerTest(lua_tonumber(L, top) / 2, kTinyParityTest));
}

int math_OddQ(lua_State* L) {
  const int top = lua_gettop(L);
  // Adding 1 first makes odd numbers halve evenly: 3 gives 2 and passes, 4 gives 2.5 and fails,
  // and -3 gives -1 and passes.
  return PushBoolean(L, top > 0 && lua_type(L, top) == LUA_TNUMBER &&
                            PassesIntegerTest((lua_tonumber(L, top) + 1) / 2, kTinyParityTest));
}
