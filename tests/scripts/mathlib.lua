-- The extended math library: one function object per entry under math, global and alias
-- names; Complex arguments; the shared random generator; the physics and number functions
-- against closed forms, sum rules and textbook values; the refusals.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")
local mervix = args[1]

local C = Complex.New
local complexMeta = debug.getregistry()["Complex_Type"]
local pi = math.pi

local function cnear(z, re, im, tol, what)
  check.truth(getmetatable(z) == complexMeta, what .. " is a Complex")
  if getmetatable(z) == complexMeta then
    check.near(z.re, re, tol, what .. " re")
    check.near(z.im, im, tol, what .. " im")
  end
end

-- Every entry is a function of the table math and the same object as the global of its
-- name; the aliases share one function.
local count = 0
for name, f in pairs(math) do
  if type(f) == "function" then
    count = count + 1
    check.truth(rawequal(_G[name], f), "global " .. name .. " is math." .. name)
  end
end
check.eq(count, 86, "number of math functions")
check.truth(rawequal(sin, math.sin) and rawequal(Sin, sin), "sin, math.sin and Sin")
check.truth(rawequal(Factorial, fact) and rawequal(BinomialCoefficient, Binomial)
  and rawequal(ThreeJ, ThreeJSymbol) and rawequal(RandomSeed, randomseed), "aliases share their function")
check.truth(rawequal(require("math"), math), "require returns our table")
check.eq(math.pi, 3.141592653589793, "pi")
check.eq(math.Pi, math.pi, "Pi")
check.truth(math.huge == math.Huge and math.huge > 1.7976931348623157e308, "huge and Huge")

-- Numbers keep the standard results.
check.eq(math.log(100, 10), 2, "log(100, 10) goes through log10")
check.near(math.log(8, 2), 3, 1e-15, "log(8, 2)")
check.eq(math.floor(-2.5), -3, "floor")
check.eq(math.max(1, 7, -2), 7, "max")
check.eq(math.deg(pi), 180, "deg")
check.eq(select(2, math.frexp(8)), 4, "frexp exponent")
check.eq(math.ldexp(1, 1e9), math.huge, "ldexp with a huge exponent overflows")
check.eq(math.ldexp(3, -1e9), 0, "ldexp with a huge negative exponent underflows")
check.eq(math.sqrt(6.25), 2.5, "sqrt")
check.eq(math.abs(-3), 3, "abs")

-- Complex arguments give Complex results, also with a zero imaginary part.
cnear(math.exp(C(0, 0)), 1, 0, 0, "exp(0 + 0i)")
cnear(FaddeevaW(0), 1, 0, 1e-15, "FaddeevaW(0)")
check.eq(math.abs(C(3, 4)), 5, "abs(3 + 4i)")
cnear(math.exp(C(0, pi)), -1, 0, 1e-15, "exp(i pi)")
cnear(math.sin(I), 0, math.sinh(1), 1e-15, "sin(i) = i sinh 1")
cnear(math.cos(I), math.cosh(1), 0, 1e-15, "cos(i) = cosh 1")
cnear(math.log(C(-1, 0)), 0, pi, 1e-15, "log(-1) = i pi")
cnear(math.log(C(0, 100), 10), 2, pi / 2 / math.log(10), 1e-15, "log(100i, 10)")
cnear(math.log10(C(0, 100)), 2, pi / 2 / math.log(10), 1e-15, "log10(100i)")
cnear(math.erf(I), 0, 1.6504257587975428, 1e-14, "erf(i) = i erfi(1)")
cnear(FaddeevaW(I), 0.42758357615580700, 0, 1e-14, "w(i) = erfcx(1)")
-- Far from the axis the quotient forms of tanh and tan would be inf/inf.
cnear(math.tanh(C(400, 1)), 1, 0, 1e-15, "tanh(400 + i)")
cnear(math.tan(C(1, -400)), 0, -1, 1e-15, "tan(1 - 400i)")

-- Identities of the complex functions at a few points.
for _, z in ipairs({ C(0.3, -0.7), C(-1.2, 0.4), C(2.5, 1.5) }) do
  local s, c = math.sin(z), math.cos(z)
  cnear(s * s + c * c, 1, 0, 1e-13, "sin^2 + cos^2")
  local sh, ch = math.sinh(z), math.cosh(z)
  cnear(ch * ch - sh * sh, 1, 0, 1e-13, "cosh^2 - sinh^2")
  local t, q = math.tan(z), s / c
  cnear(t, q.re, q.im, 1e-13, "tan = sin / cos")
  local th, qh = math.tanh(z), sh / ch
  cnear(th, qh.re, qh.im, 1e-13, "tanh = sinh / cosh")
  local e = math.exp(math.log(z))
  cnear(e, z.re, z.im, 1e-14, "exp(log z)")
  cnear(math.erf(z) + math.erfc(z), 1, 0, 1e-13, "erf + erfc")
end

-- Refusals of the number functions.
check.errors(function() return math.sqrt(-4) end,
  "Calculating sqrt(-4). Can not take the root of a negative number\n", "sqrt of a negative number")
check.errors(function() return math.sqrt(I) end, "bad argument #1 to 'sqrt' (number expected, got Complex)",
  "sqrt of a Complex")
check.errors(function() return Acos(I) end, "bad argument #1 to 'Acos' (number expected, got Complex)",
  "acos of a Complex")
check.errors(function() return math.random(1, 2, 3) end, "wrong number of arguments", "random with 3 arguments")
check.errors(function() return math.random(0) end, "interval is empty", "random(0)")
check.errors(function() return math.random(5, 4) end, "interval is empty", "random(5, 4)")

-- The generator: values in range; the same seed gives the same draws.
local seen, inRange = {}, true
for _ = 1, 600 do
  local v = math.random(6)
  inRange = inRange and v >= 1 and v <= 6 and v == math.floor(v)
  seen[v] = true
  local w = math.random(-3, 3)
  inRange = inRange and w >= -3 and w <= 3 and w == math.floor(w)
  local r = math.random()
  inRange = inRange and r >= 0 and r < 1
end
check.truth(inRange, "random values in their ranges")
check.truth(#seen == 6, "random(6) reaches every value")
local function draws(seed)
  math.randomseed(seed)
  local list = {}
  for i = 1, 8 do list[i] = math.random(1000) end
  return table.concat(list, " ")
end
local a = draws(12345)
check.eq(draws(12345), a, "randomseed reproduces the sequence")
check.truth(draws(54321) ~= a, "another seed, another sequence")

-- Factorials and binomials.
for _, case in ipairs({ { 0, 1 }, { 1, 1 }, { 5, 120 }, { 20, 2432902008176640000 }, { 171, math.huge } }) do
  check.eq(fact(case[1]), case[2], "fact(" .. case[1] .. ")")
end
check.truth(fact(170) < math.huge, "fact(170) is finite")
check.near(fact(170) / fact(169), 170, 1e-13, "fact(170) = 170 fact(169)")
check.eq(Fact(4.9), 24, "the argument is cut towards zero")
local out = check.run(mervix, "print(fact(-1))")
check.truth(out:find("Error Factorial called with a negative number\n0\n", 1, true), "fact(-1) prints and gives 0")
check.errors(function() return fact(1e300) end, "bad argument #1 to 'fact' (integer expected, got 1e+300 (outside -2147483648..2147483647))", "fact(1e300)")
check.errors(function() return fact(0 / 0) end, "bad argument #1 to 'fact' (integer expected, got nan (not a number))", "fact(nan)")
check.errors(function() return fact(1, 2) end, "math.fact expects 1 parameter n", "fact with 2 arguments")
check.eq(Binomial(3, 5), 0, "Binomial(3, 5)")
check.eq(Binomial(52, 5), 2598960, "Binomial(52, 5)")
local rowSum = 0
for k = 0, 30 do rowSum = rowSum + Binomial(30, k) end
check.eq(rowSum, 2 ^ 30, "sum of a row of binomials is 2^n")
check.errors(function() return Binomial(-1, 2) end, "bad argument #1 to 'Binomial' (integer expected, got -1 (outside 0..4294967295))", "Binomial(-1, 2)")
check.errors(function() return Binomial(3) end, "math.Binomial expects 2 parameters n and k", "Binomial with 1 argument")

-- 3j symbols: closed forms (j m j -m | 0 0) = (-1)^(j-m) / sqrt(2j+1), and the orthogonality
-- sum rule sum over m1, m2 of (2j3+1) (j1 j2 j3; m1 m2 m3)^2 = 1.
check.eq(ThreeJ({ 1, 0 }, { 1, 0 }, { 1, 0 }), 0, "(1 1 1; 0 0 0) = 0, integer path")
for _, case in ipairs({ { 1, 1 }, { 1, 0 }, { 2, -1 }, { 1.5, 0.5 }, { 0.5, -0.5 }, { 3.5, 2.5 } }) do
  local j, m = case[1], case[2]
  local want = (-1) ^ math.floor(j - m + 0.5) / math.sqrt(2 * j + 1)
  check.near(ThreeJSymbol({ j, m }, { j, -m }, { 0, 0 }), want, 1e-14, string.format("(%g %g; %g %g; 0 0)", j, m, j, -m))
end
check.near(ThreeJ({ 0.5, 0.5 }, { 0.5, -0.5 }, { 1, 0 }), 1 / math.sqrt(6), 1e-14, "half-integer path")
for _, j in ipairs({ { 1, 1.5, 2.5, 0.5 }, { 2, 2, 3, -1 }, { 0.5, 3.5, 3, 2 } }) do
  local j1, j2, j3, m3 = j[1], j[2], j[3], j[4]
  local sum = 0
  for m1 = -j1, j1 do
    for m2 = -j2, j2 do
      sum = sum + (2 * j3 + 1) * ThreeJ({ j1, m1 }, { j2, m2 }, { j3, -m3 }) ^ 2
    end
  end
  check.near(sum, 1, 1e-13, string.format("3j orthogonality j = %g %g %g", j1, j2, j3))
end
check.eq(ThreeJ({ 0.5, 0 }, { 0.5, 0 }, { 1, 0 }), 0, "a projection of the wrong kind gives 0")
for _, case in ipairs({
  { function() return ThreeJ({ 0.3, 0 }, { 1, 0 }, { 1, 0 }) end,
    "ThreeJSymbol expects 6 angular momentum as input that need to be integer or half integer values" },
  { function() return ThreeJ({ 1, 0 }, { 1, 0 }) end, "math.ThreeJSymbol expects 6 parameters grouped in 3 lists of length 2:\n{l1,m1}, {l2,m2}, {l3,m3}" },
  { function() return ThreeJ({ 1, 0 }, { 1 }, { 1, 0 }) end, "math.ThreeJSymbol expects 6 parameters grouped in 3 lists" },
  { function() return ThreeJ({ 1, 0 }, 1, { 1, 0 }) end, "bad argument #2 to 'ThreeJ' (table expected, got number)" },
  { function() return ThreeJ({ 1, "x" }, { 1, 0 }, { 1, 0 }) end, "bad argument #1 to 'ThreeJ' (element 2: number expected, got string)" },
  { function() return ThreeJ({ 1e300, 0 }, { 1e300, 0 }, { 0, 0 }) end, "ThreeJSymbol: angular momentum 1e+300 out of range" },
  { function() return ThreeJ({ 100, 0 }, { 100, 0 }, { 100, 0 }) end, "ThreeJSymbol: the symbol cannot be evaluated in double precision" },
}) do
  check.errors(case[1], case[2], case[2])
end

-- Slater coefficients c^k: textbook values for p and d shells, both argument forms.
for _, case in ipairs({
  { 2, 1, 0, 1, 0, 2 / 5 }, { 2, 1, 1, 1, 1, -1 / 5 }, { 2, 1, 1, 1, 0, math.sqrt(3) / 5 },
  { 0, 2, 1, 2, 1, 1 }, { 2, 2, 2, 2, 2, -2 / 7 }, { 2, 2, 1, 2, 0, 1 / 7 }, { 2, 2, 0, 2, 0, 2 / 7 },
  { 4, 2, 0, 2, 0, 6 / 21 },
}) do
  local k, l1, m1, l2, m2, want = table.unpack(case)
  local what = string.format("c^%d(%d %d, %d %d)", k, l1, m1, l2, m2)
  check.near(SlaterCoefficientC(k, { l1, m1 }, { l2, m2 }), want, 1e-14, what)
  check.near(SlaterCoefficientC({ l1, m1 }, { k, m1 - m2 }, { l2, m2 }), want, 1e-14, what .. " in three pairs")
end
check.eq(SlaterCoefficientC(1, { 2, 0 }, { 2, 0 }), 0, "odd l1 + l2 + k gives 0")
check.eq(SlaterCoefficientC({ 2, 1 }, { 2, 0 }, { 2, 0 }), 0, "q other than m1 - m2 gives 0")
for _, case in ipairs({
  { function() return SlaterCoefficientC(2, { 2, 1 }) end, "math.SlaterCoefficientC expects 6 parameters grouped in 3 lists of length 2:\n" },
  { function() return SlaterCoefficientC({ 2, 1 }, { 2 }, { 2, 0 }) end, "math.SlaterCoefficientC expects 6 parameters grouped in 3 lists" },
  { function() return SlaterCoefficientC(2, { 2, 1, 0 }, { 2, 0 }) end,
    "math.SlaterCoefficientC expects 5 parameters grouped in one integer and 2 lists of length 2:\nk, {l1,m1}, {l2,m2}" },
  { function() return SlaterCoefficientC(2.5, { 2, 1 }, { 2, 0 }) end,
    "math.SlaterCoefficientC expects 6 angular momentum as input that need to be integer values" },
  { function() return SlaterCoefficientC(2, 3, { 2, 0 }) end, "bad argument #2 to 'SlaterCoefficientC' (table expected, got number)" },
  { function() return SlaterCoefficientC(200, { 100, 0 }, { 100, 0 }) end, "SlaterCoefficientC: the coefficient cannot be evaluated" },
}) do
  check.errors(case[1], case[2], case[2])
end

-- Harmonics: closed forms of the first ones, and the addition theorem
-- sum over m of |Y(l,m)|^2 = (2l+1)/(4 pi) at any angle, which the real and cubic forms share.
local th, ph = 0.7, -2.1
cnear(SphericalHarmonicY(0, 0, th, ph), 1 / math.sqrt(4 * pi), 0, 1e-15, "Y00")
cnear(SphericalHarmonicY(1, 0, th, ph), math.sqrt(3 / (4 * pi)) * math.cos(th), 0, 1e-15, "Y10")
cnear(SphericalHarmonicY(1, 1, th, ph), -math.sqrt(3 / (8 * pi)) * math.sin(th) * math.cos(ph),
  -math.sqrt(3 / (8 * pi)) * math.sin(th) * math.sin(ph), 1e-15, "Y11")
cnear(SphericalHarmonicC(1, 0, th, ph), math.cos(th), 0, 1e-15, "C10 = cos theta")
check.near(TesseralHarmonicD(1, 1, th, ph), math.sin(th) * math.cos(ph), 1e-15, "D11 = x")
check.near(TesseralHarmonicD(1, -1, th, ph), math.sin(th) * math.sin(ph), 1e-15, "D1-1 = y")
check.near(KubicHarmonicE(0, 0, th, ph), 1, 1e-15, "E00 = 1")
for l = 0, 12 do
  local y, z, k = 0, 0, 0
  for m = -l, l do
    y = y + math.abs(SphericalHarmonicY(l, m, th, ph)) ^ 2
    z = z + TesseralHarmonicZ(l, m, th, ph) ^ 2
    if l <= 6 then k = k + KubicHarmonicK(l, m, th, ph) ^ 2 end
  end
  local want = (2 * l + 1) / (4 * pi)
  check.near(y, want, 1e-13, "addition theorem Y l=" .. l)
  check.near(z, want, 1e-13, "addition theorem Z l=" .. l)
  if l <= 6 then check.near(k, want, 1e-13, "addition theorem K l=" .. l) end
end
for _, case in ipairs({
  { function() return SphericalHarmonicY(13, 0, 1, 1) end, "Spherical Harmonics only implemented for 0<=l<=12 l=13" },
  { function() return SphericalHarmonicC(-1, 0, 1, 1) end, "Spherical Harmonics only implemented for 0<=l<=12 l=-1" },
  { function() return TesseralHarmonicZ(13, 0, 1, 1) end, "Spherical Harmonics only implemented for 0<l<12 l=13" },
  { function() return KubicHarmonicK(-1, 0, 1, 1) end, "Spherical Harmonics only implemented for 0<=l<=6 l=-1" },
  { function() return KubicHarmonicE(7, 0, 1, 1) end, "Spherical Harmonics only implemented for 0<=l<=6 l=7" },
  { function() return SphericalHarmonicY(2, 3, 1, 1) end, "Spherical Harmonics only defined for -l<m<l l=2 m=3" },
  { function() return TesseralHarmonicD(2, -3, 1, 1) end, "Spherical Harmonics only defined for -l<m<l l=2 m=-3" },
  { function() return SphericalHarmonicY(1, 0, 1) end, "math.SphericalHarmonicsY expects 4 parameters l,m,theta,phi" },
  { function() return SphericalHarmonicC(1, 0, 1) end, "math.SphericalHarmonicsC expects 4 parameters l,m,theta,phi" },
  { function() return KubicHarmonicK(1, 0, 1) end, "math.SphericalHarmonicsY expects 4 parameters l,m,theta,phi" },
  { function() return SphericalHarmonicY(1e300, 0, 1, 1) end, "bad argument #1 to 'SphericalHarmonicY' (integer expected, got 1e+300 (outside" },
  { function() return SphericalHarmonicY(1, 0, "x", 1) end, "bad argument #3 to 'SphericalHarmonicY' (number expected, got string)" },
}) do
  check.errors(case[1], case[2], case[2])
end

-- Spherical Bessel and Laguerre functions against their closed forms.
for _, x in ipairs({ 0.1, 1.3, 7.5, -2 }) do
  check.near(SphericalBesselJ(0, x), math.sin(x) / x, 1e-14, "j0(" .. x .. ")")
  check.near(SphericalBesselJ(1, x), math.sin(x) / x ^ 2 - math.cos(x) / x, 1e-14, "j1(" .. x .. ")")
  check.near(LaguerreL(2, 1, x), (x * x - 6 * x + 6) / 2, 1e-13, "L_2^1(" .. x .. ")")
  check.near(LaguerreL(3, 0, x), (-x ^ 3 + 9 * x * x - 18 * x + 6) / 6, 1e-13, "L_3^0(" .. x .. ")")
end
check.eq(LaguerreL(-1, 2, 0.5), 0, "L_n for n < 0 is 0")
for _, case in ipairs({
  { function() return SphericalBesselJ(86, 1) end, "bad argument #1 to 'SphericalBesselJ' (integer expected, got 86 (outside 0..85))" },
  { function() return SphericalBesselJ(-1, 1) end, "bad argument #1 to 'SphericalBesselJ' (integer expected, got -1 (outside 0..85))" },
  { function() return SphericalBesselJ(1) end, "math.SphericalBesselJ expects 2 parameters l,x" },
  { function() return LaguerreL(2, -1, 1) end, "LaguerreL: L_n^l(x) is evaluated only for l >= 0 and n + l <= 170 (n = 2, l = -1)" },
  { function() return LaguerreL(100, 71, 1) end, "LaguerreL: L_n^l(x) is evaluated only for l >= 0 and n + l <= 170" },
  { function() return LaguerreL(1e300, 1, 1) end, "bad argument #1 to 'LaguerreL' (integer expected, got 1e+300 (outside" },
  { function() return LaguerreL(1, 1) end, "math.LaguerreL expects 3 parameters n,l,x" },
}) do
  check.errors(case[1], case[2], case[2])
end

-- The Voigt profile: the Gaussian peak at L = 0, unit area kept under a common scaling.
check.near(Voight(0, 1, 0), 1 / 1.0644670194312262, 1e-15, "Voigt peak at L = 0")
for _, s in ipairs({ 0.5, 3, 40 }) do
  check.near(Voight(0.3 * s, 1.2 * s, 0.7 * s), Voight(0.3, 1.2, 0.7) / s, 1e-14, "Voigt scaling by " .. s)
end
check.near(Voight(0.4, 1e-9, 2), (1 / pi) * 1 / (0.4 ^ 2 + 1), 1e-7, "Lorentzian limit")
check.errors(function() return Voight(0, "x", 1) end, "bad argument #2 to 'Voight' (number expected, got string)",
  "Voight with a string")
check.errors(function() return Voight(0, 1) end, "math.Voight expects 3 parameters w,GFWMH,LFWHM", "Voight count")

-- Integer predicates look at the last argument; strings, Complex values and tables are not numbers.
for _, case in ipairs({
  { IntegerQ, 3, true }, { IntegerQ, 3.5, false }, { IntegerQ, "3", false }, { IntegerQ, 1e300, true },
  { IntegerQ, 1 / 0, false }, { IntegerQ, 0 / 0, false }, { IntegerQ, I, false },
  { EvenQ, 0, true }, { EvenQ, -2, true }, { EvenQ, 3, false }, { EvenQ, {}, false },
  { OddQ, 3, true }, { OddQ, -1, true }, { OddQ, 2, false }, { OddQ, 0, false }, { OddQ, C(3, 0), false },
}) do
  check.eq(case[1](case[2]), case[3], string.format("predicate of %s", tostring(case[2])))
end
check.eq(IntegerQ(), false, "IntegerQ without arguments")
check.eq(EvenQ(3, 4), true, "EvenQ looks at the last argument")

-- The matrix entries are the same functions in the math table and as globals.
check.eq(math.Dot({ { 1, 2 } }, { { 3 }, { 4 } })[1][1], 11, "math.Dot")
check.eq(Dot({ { 1, 2 } }, { { 3 }, { 4 } })[1][1], 11, "global Dot")
check.eq(math.MatrixTranspose({ { 1, 2 } })[2][1], 2, "math.MatrixTranspose")
check.eq(MatrixTranspose({ { 1, 2 } })[2][1], 2, "global MatrixTranspose")

check.done()
