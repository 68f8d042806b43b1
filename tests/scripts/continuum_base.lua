-- Tovrin.ContinuumBase, Tovrin.Metric and Tovrin.OrthonormalizeContinuum: continuum states
-- orthonormal and orthogonal to the bound functions, the window energies of eigendifferentials,
-- the halves returned for Dirac-oscillator functions, the argument-count message, and the
-- refusals of inconsistent tables and of a singular metric.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")
local mervix = args[1]

local n = 300
local r = {}
for i = 1, n do r[i] = 0.05 * i end

-- A relativistic table r^a e^(-b r) with a small component s times it, and its derivative.
local function shape(a, b, s)
  local f, df = {}, {}
  for i = 1, n do
    local x = r[i]
    local P = x ^ a * math.exp(-b * x)
    f[i], df[i] = P, (a / x - b) * P
    f[n + i], df[n + i] = s * P, s * df[i]
  end
  return f, df
end

local function dot(u, v) return Tovrin.Metric({ u }, { v }, r)[1] end

-- Gram-Schmidt in the grid's inner product, the derivatives following.
local function orthonormalise(F, dF)
  for k = 1, #F do
    for j = 1, k - 1 do
      local s = dot(F[j], F[k])
      for i = 1, 2 * n do
        F[k][i] = F[k][i] - s * F[j][i]
        dF[k][i] = dF[k][i] - s * dF[j][i]
      end
    end
    local norm = math.sqrt(dot(F[k], F[k]))
    for i = 1, 2 * n do
      F[k][i], dF[k][i] = F[k][i] / norm, dF[k][i] / norm
    end
  end
end

local function set(shapes)
  local F, dF = {}, {}
  for k, p in ipairs(shapes) do F[k], dF[k] = shape(p[1], p[2], p[3]) end
  orthonormalise(F, dF)
  return F, dF
end

local F, dF = set({ { 1, 1.0, 0.004 }, { 2, 1.2, -0.003 } })
local C = set({ { 1, 0.5, 0.001 }, { 2, 0.6, 0.002 }, { 3, 0.8, -0.001 }, { 2, 0.35, 0.001 }, { 1, 0.3, 0 },
  { 3, 0.45, 0.002 } })
local function first(k)
  local t = {}
  for i = 1, k do t[i] = C[i] end
  return t
end

-- The new rows: orthonormal among themselves and orthogonal to the bound rows.
local function expectOrthonormal(rows, what)
  for i = 1, #rows do
    for j = 1, #rows do check.near(dot(rows[i], rows[j]), i == j and 1 or 0, 1e-11, what .. " orthonormal") end
    for b = 1, #F do check.near(dot(rows[i], F[b]), 0, 1e-12, what .. " orthogonal to bound " .. b) end
  end
end
local function ascending(e, what)
  for i = 2, #e do check.truth(e[i - 1] <= e[i], what .. " ascending") end
end
-- Mean kinetic energy of the window [E0 + i dE, E0 + (i + 1) dE].
local function window(E0, dE, i)
  local k0, k1 = math.sqrt(2 * (E0 + i * dE)), math.sqrt(2 * (E0 + (i + 1) * dE))
  return (k0 * k0 + k0 * k1 + k1 * k1) / 6
end

-- Five arguments: 1 eV windows from 1 eV. Without bound functions the states are the given ones.
local e, rows = Tovrin.ContinuumBase(F, dF, r, { -1, {} }, first(4))
check.eq(#e, 4, "five arguments: four energies")
check.eq(#rows, 4, "five arguments: four rows")
check.eq(#rows[1], 2 * n, "rows as long as those of W")
for i = 1, 4 do
  check.near(e[i], window(1 / 27.2, 1 / 27.2, i - 1), 1e-13, "window energy " .. i)
  check.near(math.abs(dot(rows[i], C[i])), 1, 1e-12, "state " .. i .. " is the given function")
end
e, rows = Tovrin.ContinuumBase(F, dF, r, { -1, { 0, 1 } }, first(4))
check.eq(#e, 4, "five arguments with bound functions")
ascending(e, "five arguments")
expectOrthonormal(rows, "five arguments")

-- Six arguments: the upper half of the Dirac-oscillator states.
for _, case in ipairs({ { 5, 2 }, { 6, 3 } }) do
  local nc, half = case[1], case[2]
  local D = first(nc)
  local eo, ro = Tovrin.ContinuumBase(F, dF, r, { -1, { 1, 0 } }, 0.7, D)
  check.eq(#eo, half, "six arguments, nc = " .. nc .. ": energies")
  check.eq(#ro, half, "six arguments, nc = " .. nc .. ": rows")
  ascending(eo, "six arguments")
  expectOrthonormal(ro, "six arguments, nc = " .. nc)
end

-- Seven arguments: eigendifferentials made here, their window energies without bound functions.
local e7, r7 = Tovrin.ContinuumBase(F, dF, r, { -1, {} }, 0.1, 0.05, 3)
check.eq(#e7, 3, "seven arguments: N energies")
check.eq(#r7, 3, "seven arguments: N rows")
check.eq(#r7[1], 2 * n, "seven arguments: rows of 2n")
for i = 1, 3 do check.near(e7[i], window(0.1, 0.05, i - 1), 1e-13, "eigendifferential window " .. i) end
e7 = Tovrin.ContinuumBase(F, dF, r, { 1, { 0 } }, 0.1, 0.05, 0)
check.eq(#e7, 0, "no eigendifferentials, no energies")

-- Metric: rows follow the first set, columns the second.
local m13 = Tovrin.Metric({ F[1] }, { C[1], C[2], C[3] }, r)
check.eq(#m13, 3, "one row against three")
for j = 1, 3 do check.near(m13[j], dot(F[1], C[j]), 1e-15, "entry " .. j) end
local m33 = Tovrin.Metric(first(3), first(3), r)
check.eq(#m33, 9, "a set with itself")
for i = 0, 2 do
  for j = 0, 2 do
    check.near(m33[i * 3 + j + 1], m33[j * 3 + i + 1], 1e-15, "symmetric")
    check.near(m33[i * 3 + j + 1], i == j and 1 or 0, 1e-12, "orthonormal rows")
  end
end

-- OrthonormalizeContinuum: non-relativistic splines, normalised (the continuum pair orthonormal)
-- in the grid's inner product, which Metric gives for tables with a zero small component.
local x, yb, yc1, yc2 = {}, {}, {}, {}
for i = 1, 120 do
  local t = 0.1 * i
  x[i] = t
  yb[i] = t * math.exp(-t)
  yc1[i] = t * math.exp(-0.2 * t) * math.sin(t)
  yc2[i] = t * math.exp(-0.2 * t) * math.sin(2 * t)
end
local function relativistic(y)
  local t = {}
  for i = 1, #x do t[i], t[#x + i] = y[i], 0 end
  return t
end
local function xdot(u, v) return Tovrin.Metric({ relativistic(u) }, { relativistic(v) }, x)[1] end
local function scale(y, a)
  for i = 1, #y do y[i] = a * y[i] end
end
scale(yb, 1 / math.sqrt(xdot(yb, yb)))
scale(yc1, 1 / math.sqrt(xdot(yc1, yc1)))
local s12 = xdot(yc1, yc2)
for i = 1, #x do yc2[i] = yc2[i] - s12 * yc1[i] end
scale(yc2, 1 / math.sqrt(xdot(yc2, yc2)))
local Sb = InterpolatingFunction.Spline(x, yb)
local new = { InterpolatingFunction.Spline(x, yc1), InterpolatingFunction.Spline(x, yc2) }
local en, splines = Tovrin.OrthonormalizeContinuum({ Sb }, new, -1, 0.1, 0.2)
check.eq(#en, 2, "OrthonormalizeContinuum: two energies")
check.eq(#splines, 2, "OrthonormalizeContinuum: two splines")
ascending(en, "OrthonormalizeContinuum")
for j = 1, 2 do
  check.eq(type(splines[j]), "userdata", "a spline")
  local values = {}
  for i = 1, #x do values[i] = splines[j](x[i]) end
  check.near(xdot(yb, values), 0, 1e-12, "orthogonal to the bound function")
  for k = 1, 2 do
    local other = {}
    for i = 1, #x do other[i] = splines[k](x[i]) end
    check.near(xdot(other, values), k == j and 1 or 0, 1e-12, "new splines orthonormal")
  end
end

-- What the calls print.
local prelude = [[
local x, y = {}, {}
for i = 1, 20 do x[i] = 0.5 * i; y[i] = x[i] * math.exp(-x[i]) end
local b = InterpolatingFunction.Spline(x, y)
local c = InterpolatingFunction.Spline(x, (function() local t = {} for i = 1, 20 do t[i] = x[i] * math.exp(-0.4 * x[i]) end return t end)())
]]
local function printed(source, text, what)
  local out = check.run(mervix, prelude .. source)
  check.truth(out:find(text, 1, true) ~= nil, what .. ": " .. out)
end
printed('print(select("#", Tovrin.ContinuumBase(1, 2, 3, 4)))',
  "Error in LuaCreateBaseForContinuum: Wrong number of arguments. Expected 5, 6 or 7, but got 4\n0\n", "four arguments")
printed('print(select("#", Tovrin.ContinuumBase(1, 2, 3, 4, 5, 6, 7, 8)))',
  "Error in LuaCreateBaseForContinuum: Wrong number of arguments. Expected 5, 6 or 7, but got 8\n0\n", "eight arguments")
printed('Tovrin.OrthonormalizeContinuum({ b }, { c }, -1, 0.1, 0.1)', "Z = 0\n", "five arguments use Z = 0")
printed('Tovrin.OrthonormalizeContinuum({ b }, { c }, 1, 0.1, 0.1, 3)', "Z = 3\n", "six arguments read Z")

-- Refusals.
local function base(...)
  local a = { ... }
  return function() return Tovrin.ContinuumBase(table.unpack(a)) end
end
local short = { 1, 2, 3 }
local prefix = "Error in Tovrin.ContinuumBase: "
check.errors(base({ short }, { short }, r, { -1, { 0 } }, first(2)), prefix .. "the rows of F hold 3 numbers, not 2n = 600",
  "F rows not 2n")
check.errors(base(F, { dF[1] }, r, { -1, { 0 } }, first(2)), prefix .. "dF is 1 x 600, F is 2 x 600", "dF shape")
check.errors(base(F, dF, r, { -1, { 2 } }, first(2)), prefix .. "position 2 is not a row of F", "position beyond F")
check.errors(base(F, dF, r, { -1, { 0 } }, { short }), prefix .. "the rows of W hold 3", "W rows not 2n")
check.errors(base(F, dF, r, { -1, { 0 } }, 0.5, { short, short }), prefix .. "the rows of D hold 3", "D rows not 2n")
check.errors(base(F, dF, r, { -1, {} }, 0.1, 0.05, -1), "integer expected, got -1 (outside 0..4294967295)", "negative count")
check.errors(base(F, dF, r, { -1 }, first(2)), prefix .. "the group (argument 4) must be {kappa, {positions}}",
  "group without positions")
check.errors(base(F, dF, r, { -1, { 0, 1 } }, { C[1], F[2] }), prefix .. "the metric is not positive definite",
  "continuum function equal to a bound one")
check.errors(base(F, dF, r, { -1, { 0, 1 } }, 0.5, { C[1], F[1] }), prefix .. "the metric is not positive definite",
  "singular metric, oscillator form")
check.errors(function() return Tovrin.Metric({ short }, first(2), r) end,
  "Error in Tovrin.Metric: the rows of A hold 3 numbers", "Metric rows not 2n")
check.errors(function() return Tovrin.Metric(first(2), { short }, r) end,
  "Error in Tovrin.Metric: the rows of B hold 3 numbers", "Metric rows of B")
check.errors(function() return Tovrin.OrthonormalizeContinuum({}, new, -1, 0.1, 0.2) end,
  "Error in Tovrin.OrthonormalizeContinuum: the table of bound functions is empty", "no bound functions")
check.errors(function() return Tovrin.OrthonormalizeContinuum({ Sb }, { 5 }, -1, 0.1, 0.2) end,
  "InterpolatingFunction", "a continuum entry that is no interpolating function")

check.done()
