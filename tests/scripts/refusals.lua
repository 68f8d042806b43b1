-- Hostile input: malformed files, deeply nested tables, non-finite numbers, indices out of
-- range and odd lattices. Each row is a call that must raise a script error whose text holds
-- the given words; none may crash, hang or return a result built from garbage.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

-- Writes text to a new temporary file and returns its path.
local function tmpfile(text)
  local p = os.tmpname()
  local f = assert(io.open(p, "w"))
  f:write(text)
  f:close()
  return p
end

-- A table nested n levels deep.
local function deep(n)
  local t = {}
  local c = t
  for _ = 1, n do
    c[1] = {}
    c = c[1]
  end
  return t
end

local cases = {}
local function refuse(what, f, text) cases[#cases + 1] = { what, f, text } end

-- Malformed files and deeply nested tables.

-- Non-finite numbers, wrapped indices and mismatched sizes.

-- Lattices.

-- Radial functions and eigenproblems on a basis.
do
  -- L, S on r = 0 .. 6 and Ls, Ss on 0 .. 3: off its knots a function is extrapolated or NaN.
  local function on(r1, f)
    local x, y = {}, {}
    for i = 0, 2 * r1 do
      x[#x + 1] = i / 2
      y[#y + 1] = f(x[#x])
    end
    return InterpolatingFunction.Spline(x, y)
  end
  local P = function(r) return r * math.exp(-r) end
  local Q = function(r) return 0.03 * r * math.exp(-r) end
  local L, S, Ls, Ss = on(6, P), on(6, Q), on(3, P), on(3, Q)
  local Lr = InterpolatingFunction.Spline({ 1, 2, 3, 4, 5, 6 }, { 1, 2, 3, 4, 5, 6 })
  local two = { { 0, 1 }, { 2, 3 }, kappas = { -1, -1 } }
  local short = "function 2 is given on r = 0 to 3, which does not cover the grid r = 0 to 6"
  local au = 'Error in NewOperator("AtomicU",...): '
  refuse("AtomicU from Slater integrals, a short large component",
    function() return NewOperator("AtomicU", 4, two, { L, Ls }, { S, Ss }, { { "conserve", false } }) end,
    au .. "large-component " .. short)
  refuse("AtomicU from Slater integrals, a short small component",
    function() return NewOperator("AtomicU", 4, two, { L, L }, { S, Ss }, { { "conserve", false } }) end,
    au .. "small-component " .. short)
  refuse("occupation-conserving AtomicU, a short function",
    function() return NewOperator("AtomicU", 4, two, { L, Ls }, { S, Ss }, { { "conserve", true } }) end,
    au .. "large-component " .. short)
  refuse("AtomicU of filled and empty shells, a short function",
    function() return NewOperator("AtomicU", 4, { { 0, 1 }, { 2, 3 } }, { L, Ls }, { S, Ss }, { -1 }, { -1 }, {}) end,
    au .. "large-component " .. short)
  refuse("non-relativistic AtomicU, a short function",
    function() return NewOperator("AtomicU", 4, { { 0 }, { 1 }, { 2 }, { 3 } }, { L, Ls }) end,
    au .. "radial " .. short)
  refuse("non-relativistic AtomicU, a function that starts above the grid",
    function() return NewOperator("AtomicU", 4, { { 0 }, { 1 }, { 2 }, { 3 } }, { L, Lr }) end,
    au .. "radial function 2 is given on r = 1 to 6, which does not cover the grid r = 0 to 6")
  refuse("AtomicU on the functions, a short function",
    function() return NewOperator("AtomicU", 4, two, { L, Ls }, { S, Ss }) end,
    au .. "the operator could not be built")
  refuse("AtomicU on the functions, a list that kappa 0 does not use",
    function() return NewOperator("AtomicU", 4, { { 0, 1 }, { 2, 3 }, kappas = { -1, 0 } }, { L, L }, { S, S }) end,
    au .. "index list 2 holds 2 modes, kappa 0 needs 0")
  refuse("Tovrin.NewCoulomb, a list that kappa 0 does not use",
    function() return Tovrin.NewCoulomb(4, { { 0, 1 }, { 2, 3 }, kappas = { -1, 0 } }, { L, L }, { S, S }) end,
    "index list 2 holds 2 modes, kappa 0 needs 0")
  refuse("ContinuumU, a short continuum function",
    function() return NewOperator("ContinuumU", 4, two, { L, Ls }, { S, Ss }) end,
    'Error in NewOperator("ContinuumU",...): large-component ' .. short)
  refuse("non-relativistic ContinuumU, a short function",
    function() return NewOperator("CU", 4, { { 0 }, { 1 }, { 2 }, { 3 } }, { L, Ls }) end,
    'Error in NewOperator("ContinuumU",...): radial ' .. short)
  refuse("Tovrin.AUcons, a short function",
    function() return Tovrin.AUcons(4, { { 0, 1 }, { 2, 3 } }, { L, Ls }, { S, Ss }, { -1, -1 }) end,
    "Error in Tovrin.AUcons: large-component " .. short)
  refuse("Tovrin.AUconsOs, a short function",
    function() return Tovrin.AUconsOs(4, { { 0, 1 }, { 2, 3 } }, { L, L }, { S, Ss }, { -1 }, { -1 }) end,
    "Error in Tovrin.AUconsOs: small-component " .. short)
  refuse("Tovrin.ListU, a short function",
    function() return Tovrin.ListU(4, two, { L, Ls }, { S, Ss }) end,
    "Error in Tovrin.ListU: large-component " .. short)
  refuse("relativistic GetSlaterIntegrals, a short function",
    function() return GetSlaterIntegrals({ "1s", "2s" }, { L, Ls }, { S, Ss }) end,
    "Error in LuaGetSlaterIntegrals: large-component " .. short)
  refuse("non-relativistic GetSlaterIntegrals, a short function",
    function() return GetSlaterIntegrals({ "1s", "2s" }, { L, Ls }) end,
    "Error in LuaGetSlaterIntegrals: radial " .. short)
  refuse("GetSlaterIntegrals, too many Gauss points per interval",
    function() return GetSlaterIntegrals({ "1s", "2s" }, { L, L }, { { "Nweights", 100000 } }) end,
    '"Nweights" should be an integer from 1 to 1000')
  refuse("relativistic continuum Slater integrals, a short continuum function",
    function() return Tovrin.CreateContinuumSlaterIntegrals({ L, L }, { S, S }, { -1, -1 }, { L, Ls }, { S, Ss }, -1) end,
    "Error in LuaCreateContinuumSlaterIntegrals: continuum large-component function 2 is given on r = 0 to 3")
  refuse("non-relativistic continuum Slater integrals, a short bound function",
    function() return Tovrin.CreateContinuumSlaterIntegrals({ L, Ls }, { 0, 0 }, { L }, 0) end,
    "Error in LuaCreateContinuumSlaterIntegrals: bound " .. short)
end

for _, c in ipairs(cases) do check.errors(c[2], c[3], c[1]) end
check.done()
