-- Tovrin.EigenDifferential / Tovrin.ED and Tovrin.CreateEigenDifferentials: the l = 0 packet
-- against its closed form, the argument counts that read options or the relativistic flag, the
-- splines through the packets and the errors.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local k0, k1 = 1.0, 1.5
local function closed(r)
  return math.sqrt(2 / math.pi) * (math.cos(k0 * r) - math.cos(k1 * r)) / (r * math.sqrt(k1 - k0))
end

for _, r in ipairs({ 0.3, 1.0, 1.8 }) do
  check.near(Tovrin.EigenDifferential(r, 0, k0, k1), closed(r), 2e-6, "N packet at r = " .. r)
  check.eq(Tovrin.ED(r, 0, k0, k1), Tovrin.EigenDifferential(r, 0, k0, k1), "ED is EigenDifferential")
  check.eq(Tovrin.ED(r, 0, k0, k1, { { "Type", "N" }, { "Nknots", 4 } }), Tovrin.ED(r, 0, k0, k1),
    "the defaults are N and order 4")
end
-- Options are read with exactly five arguments only.
check.eq(Tovrin.ED(1.0, 1, k0, k1, { { "Type", "G" } }, 7), Tovrin.ED(1.0, 1, k0, k1),
  "six arguments ignore the options")
check.truth(Tovrin.ED(1.0, -1, k0, k1, { { "Type", "G" } }) ~= Tovrin.ED(1.0, -1, k0, k1, { { "Type", "F" } }),
  "G and F differ")
check.eq(Tovrin.ED(1.0, 0, k0, k1, { { "Nknots", 9 } }), 0, "an order outside the tables gives 0")
check.errors(function() Tovrin.ED(1.0, 0, k0, k1, { { "Type", "g" } }) end,
  "Type of Eigendifferential not recognized. Possible types are N, G, or F", "the Type is case-sensitive")
check.errors(function() Tovrin.ED(1.0, 0, k0, k1, { { "Kind", "N" } }) end, "Kind", "an unknown option")
check.errors(function() Tovrin.EigenDifferential(1.0, 0, k0) end, "bad argument #4 to 'EigenDifferential'",
  "a missing argument")

local grid = { 0.0, 0.5, 1.0, 1.5, 2.0, 3.0 }
local plain = Tovrin.CreateEigenDifferentials(0.5, 0.125, 3, 0, grid)
check.eq(#plain, 3, "one spline per window")
for i = 1, 3 do
  local a, b = math.sqrt(2 * (0.5 + (i - 1) * 0.125)), math.sqrt(2 * (0.5 + i * 0.125))
  for _, r in ipairs(grid) do
    check.near(plain[i](r), Tovrin.ED(r, 0, a, b), 1e-13, "spline " .. i .. " at r = " .. r)
  end
end
check.near(plain[1](0.0), 0.0, 1e-15, "r psi vanishes at r = 0")

local g, f = Tovrin.CreateEigenDifferentials(0.5, 0.125, 2, -1, grid, 1)
check.eq(#g, 2, "G packets")
check.eq(#f, 2, "F packets")
local a, b = 1.0, math.sqrt(2 * 0.625)
check.near(g[1](1.5), Tovrin.ED(1.5, -1, a, b, { { "Type", "G" } }), 1e-13, "the G spline")
check.near(f[1](1.5), Tovrin.ED(1.5, -1, a, b, { { "Type", "F" } }), 1e-13, "the F spline")

local one, none = Tovrin.CreateEigenDifferentials(0.5, 0.125, 2, 0, grid, 0)
check.eq(#one, 2, "a sixth argument of 0 gives one table")
check.eq(none, nil, "and nothing else")
local seven, other = Tovrin.CreateEigenDifferentials(0.5, 0.125, 2, 0, grid, 1, 0)
check.eq(#seven, 2, "seven arguments ignore the sixth")
check.eq(other, nil, "one table with seven arguments")
local empty = Tovrin.CreateEigenDifferentials(0.5, 0.125, 0, 0, grid)
check.eq(#empty, 0, "count 0 gives an empty table")
local eg, ef = Tovrin.CreateEigenDifferentials(0.5, 0.125, 0, 1, grid, 1)
check.eq(#eg + #ef, 0, "count 0 gives empty tables")
check.errors(function() Tovrin.CreateEigenDifferentials(0.5, 0.125, 2, 0, { 0.0, 1.0 }) end,
  "CreateEigenDifferentials", "a grid of two points")
check.errors(function() Tovrin.CreateEigenDifferentials(0.5, 0.125, 2, 0) end, "CreateEigenDifferentials",
  "a missing grid")

check.done()
