-- GetMultipoleIntegral and GetMultipoleBesselIntegral: hydrogen radial integrals against their
-- closed forms, the number of points per interval, and the refusals.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local r, s1, p2 = {}, {}, {}
local n = 2000
for i = 0, n - 1 do
  local x = 40 * (i / (n - 1)) ^ 2
  r[#r + 1] = x
  s1[#s1 + 1] = 2 * x * math.exp(-x)
  p2[#p2 + 1] = x * x * math.exp(-x / 2) / (2 * math.sqrt(6))
end
local P1s = InterpolatingFunction.Spline(r, s1)
local P2p = InterpolatingFunction.Spline(r, p2)

local function rel(got, want, what) check.near(got, want, 1e-5 * math.abs(want) / math.max(1, math.abs(want)), what) end
rel(GetMultipoleIntegral(1, P1s, P1s), 3 / 2, "<1s|r|1s>")
rel(GetMultipoleIntegral(2, P2p, P2p), 30, "<2p|r^2|2p>")
rel(GetMultipoleIntegral(1, P1s, P2p), 128 * math.sqrt(6) / 243, "<1s|r|2p>")
rel(GetMultipoleIntegral(-1, P1s, P1s), 1, "k = -1 gives 1/r")
for _, q in ipairs({0.5, 1, 3}) do
  rel(GetMultipoleBesselIntegral(q, 0, P1s, P1s), 16 / (4 + q * q) ^ 2, "form factor at q = " .. q)
end
check.eq(GetMultipoleBesselIntegral(0, 0, P1s, P1s), GetMultipoleIntegral(0, P1s, P1s), "j_0(0) = 1")

-- Five points per interval integrate x^4 exactly on a straight line.
local line = InterpolatingFunction.Spline({0, 0.5, 1, 1.5}, {0, 0.5, 1, 1.5})
rel(GetMultipoleIntegral(2, line, line, 5), 1.5 ^ 5 / 5, "n = 5")
check.truth(math.abs(GetMultipoleIntegral(4, line, line, 2) - 1.5 ^ 7 / 7) > 1e-4, "n = 2 is not exact for x^6")
rel(GetMultipoleIntegral(4, line, line, 4), 1.5 ^ 7 / 7, "n = 4 is exact for x^6")

-- Refusals.
check.errors(function() return GetMultipoleIntegral(1) end,
  "Error in GetMultipoleIntegral: expected 2 to 4 arguments, got 1", "too few arguments")
check.errors(function() return GetMultipoleIntegral(1, P1s) end, "bad argument #3", "two arguments")
check.errors(function() return GetMultipoleIntegral(1, {P1s}, P1s) end,
  "GetMutlipoleIntegral not yet implemented for tables", "a table")
check.errors(function() return GetMultipoleIntegral(1, P1s, P1s, 0) end,
  "bad argument #4 to 'GetMultipoleIntegral' (integer expected, got 0 (outside 1..7))", "n = 0")
check.errors(function() return GetMultipoleIntegral(1, P1s, P1s, 8) end, "got 8 (outside 1..7)", "n = 8")
check.errors(function() return GetMultipoleBesselIntegral(1, 0) end,
  "Error in GetMultipoleBesselIntegral: expected 3 to 5 arguments, got 2", "too few Bessel arguments")
check.errors(function() return GetMultipoleBesselIntegral(1, 0, {P1s}, P1s) end,
  "GetMutlipoleBesselIntegral not yet implemented for tables", "a Bessel table")
check.errors(function() return GetMultipoleBesselIntegral(1, 0, P1s, P1s, 9) end,
  "bad argument #5 to 'GetMultipoleBesselIntegral' (integer expected, got 9 (outside 1..7))", "Bessel n = 9")
check.errors(function() return GetMultipoleBesselIntegral(1, 0, P1s, 2) end, "bad argument #4", "no second function")
-- |j_l(x)| <= x^l / (2l+1)!!: on a grid up to r = 40 with q = 1 that is below 1e-18 from l = 85
-- on, so the integral tends to 0 and is 0 above the largest order evaluated; where j_l does not
-- vanish the order is refused, as are a negative order and a q that is not finite.
check.truth(math.abs(GetMultipoleBesselIntegral(1, 85, P1s, P1s)) < 1e-16, "l = 85 nearly 0")
check.eq(GetMultipoleBesselIntegral(1, 86, P1s, P1s), 0, "l = 86 gives 0")
check.eq(GetMultipoleBesselIntegral(1, 10 ^ 7, P1s, P1s), 0, "l = 10^7 gives 0")
check.errors(function() return GetMultipoleBesselIntegral(10, 86, P1s, P1s) end,
  "Error in GetMultipoleBesselIntegral: j_l(q r) is evaluated up to the order l = 85, and above it only where it "
  .. "vanishes on the grid of the first function; for l = 86 and q = 10 it does not", "l = 86 where j_l lives")
check.errors(function() return GetMultipoleBesselIntegral(1, -1, P1s, P1s) end,
  "Error in GetMultipoleBesselIntegral: the order l (argument 2) must not be negative, got -1", "l = -1")
check.errors(function() return GetMultipoleBesselIntegral(0 / 0, 0, P1s, P1s) end,
  "Error in GetMultipoleBesselIntegral: q (argument 1) must be a finite number, got nan", "q = nan")

check.done()
