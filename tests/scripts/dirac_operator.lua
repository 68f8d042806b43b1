-- Tovrin.NewDirac: the Coulomb-Dirac 1s1/2 energy from the exact spinor, and the refusals of
-- inconsistent tables, groups and indices.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local c, Z, n = 137, 1, 2000
local g = math.sqrt(1 - Z * Z / (c * c))
local q = -Z / (c * (1 + g))
local r, f, df = {}, {}, {}
for i = 1, n do
  local x = 40 * ((i - 1) / (n - 1)) ^ 2
  r[i] = x
  local P = x ^ g * math.exp(-Z * x)
  local dP = x > 0 and (g / x - Z) * P or 0
  f[i], f[n + i] = P, q * P
  df[i], df[n + i] = dP, q * dP
end
-- The norm with the same cell weights the operator uses (midpoints of neighbours).
local norm = 0
for i = 1, n do
  local lo = i > 1 and (r[i] - r[i - 1]) / 2 or 0
  local hi = i < n and (r[i + 1] - r[i]) / 2 or 0
  norm = norm + (lo + hi) * (f[i] ^ 2 + f[n + i] ^ 2)
end

local H = Tovrin.NewDirac(2, { f }, { df }, r, { { -1, { 0 } } }, Z, { { 0, 1 } })
local psi = NewWavefunction(2, 0, { { "10", 1 } })
local e = psi * (H * psi)
if type(e) ~= "number" then e = e.real or e end
check.near(e / norm, c * c * (g - 1), 1e-7, "1s1/2 energy from the rest energy")
check.near(c * c * (g - 1), -0.500006660095, 1e-11, "exact energy")

local function call(...)
  local args = { ... }
  return function() return Tovrin.NewDirac(table.unpack(args)) end
end
local short = { 1, 2, 3 }
check.errors(call(2, { short }, { short }, r, { { -1, { 0 } } }, Z, { { 0, 1 } }), "Error in Tovrin.NewDirac: the function rows", "row not 2n")
check.errors(call(2, { f }, { df, df }, r, { { -1, { 0 } } }, Z, { { 0, 1 } }), "Error in Tovrin.NewDirac: the derivative matrix", "derivative shape")
check.errors(call(2, { f }, { df }, r, { { -1, { 1 } } }, Z, { { 0, 1 } }), "is not a row", "position beyond the rows")
check.errors(call(2, { f }, { df }, r, { { -2, { 0 } } }, Z, { { 0, 1 } }), "kappa = -2 needs 4", "index count")
check.errors(call(2, { f }, { df }, r, { { -1, { 0 } } }, Z, { { 0, 2 } }), "not below NF = 2", "mode beyond NF")
check.errors(call(2, { f }, { df }, r, { { -1, { 0 } } }, Z, {}), "0 index arrays for 1 functions", "indices missing")
check.errors(call(2, { f }, { df }, r, { 5 }, Z, { { 0, 1 } }), "group 1 is not a table", "group not a table")

check.done()
