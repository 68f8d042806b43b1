-- Tovrin.Breit and Tovrin.Breit4S: the operator of relativistic shells from radial functions, the
-- four-shell operator from given radial integrals, and the refusals of lists that do not fit.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")
local ops = require("operators")
local IF = InterpolatingFunction

local x = {}
for i = 0, 40 do x[#x + 1] = 20 * (i / 40) ^ 2 end
local function fn(f)
  local y = {}
  for i, r in ipairs(x) do y[i] = f(r) end
  return IF.Spline(x, y)
end
local L1s = fn(function(r) return 2 * r * math.exp(-r) end)
local S1s = fn(function(r) return 0.03 * r * math.exp(-1.1 * r) end)
local L2p = fn(function(r) return r * r * math.exp(-r / 2) end)
local S2p = fn(function(r) return 0.03 * r * math.exp(-r / 2) end)

-- s1/2 on modes 0, 1, p1/2 on 2, 3 and p3/2 on 4 ... 7.
local shells = { { 0, 1 }, { 2, 3 }, { 4, 5, 6, 7 }, kappas = { -1, 1, -2 } }
local B = Tovrin.Breit({ L1s, L2p, L2p }, { S1s, S2p, S2p }, shells, 8)
check.eq(B.Name, "Coulomb Operator", "the sum keeps the name of its first partial operator")
check.truth(ops.hermitian(B), "Breit operator is Hermitian")
check.truth(not ops.same(B, 0 * B, 1e-14), "Breit operator has terms")
-- The same shells listed in another order give the same operator.
local reordered = Tovrin.Breit({ L2p, L1s, L2p }, { S2p, S1s, S2p }, { { 4, 5, 6, 7 }, { 0, 1 }, { 2, 3 }, kappas = { -2, -1, 1 } }, 8)
check.truth(ops.same(B, reordered, 1e-12), "independent of the order of the shells")
check.truth(ops.same(Tovrin.Breit(L1s, S1s, { { 0, 1 }, kappas = { -1 } }, 2),
  Tovrin.Breit({ L1s }, { S1s }, { { 0, 1 }, kappas = -1 }, 2)), "single values count as lists of one")

-- Breit4S: an s1/2 quadruple with K = 0 (R1) and K = 1 (R2).
local s4 = Tovrin.Breit4S(4, -1, { 0, 1 }, -1, { 2, 3 }, -1, { 0, 1 }, -1, { 2, 3 }, { 0.5 }, { 0.25 })
check.eq(s4.Name, "Breit Operator", "four-shell name")
check.truth(not ops.same(s4, 0 * s4, 1e-14), "four-shell operator has terms")
-- s1/2 with d5/2 for electron 1 and two s1/2 for electron 2 share no multipole order.
local empty = Tovrin.Breit4S(10, -1, { 0, 1 }, -1, { 2, 3 }, -3, { 4, 5, 6, 7, 8, 9 }, -1, { 2, 3 }, {}, {})
check.eq(empty.Name, "Breit Operator", "empty four-shell name")
check.truth(ops.same(empty, 0 * empty, 0), "no common K: no terms")

local function f(g, ...)
  local a = table.pack(...)
  return function() return g(table.unpack(a, 1, a.n)) end
end
local T = Tovrin
for _, c in ipairs({
  { f(T.Breit4S, 4, -1, { 0, 1 }, -1, { 2, 3 }, -1, { 0, 1 }, -1, { 2, 3 }, {}, { 0.25 }),
    "Error in Tovrin.Breit4S: R1 and R2 hold 0 and 1 values; the multipole orders of the shells need 1 and 1" },
  { f(T.Breit4S, 4, -1, { 0, 1 }, -1, { 2, 3 }, -1, { 0, 1 }, -1, { 2, 3 }, { 1 }, {}),
    "Error in Tovrin.Breit4S: R1 and R2 hold 1 and 0 values" },
  { f(T.Breit4S, 4, -2, { 0, 1 }, -1, { 2, 3 }, -1, { 0, 1 }, -1, { 2, 3 }, { 1 }, { 1 }),
    "Error in Tovrin.Breit4S: index list 1 holds 2 modes, kappa -2 needs 4" },
  { f(T.Breit4S, 3, -1, { 0, 1 }, -1, { 2, 3 }, -1, { 0, 1 }, -1, { 2, 3 }, { 1 }, { 1 }),
    "Error in Tovrin.Breit4S: index list 2 names mode 3, the operator has 3" },
  { f(T.Breit4S, 4, -1, { 0, 1 }), "Error in Tovrin.Breit4S: 11 arguments expected" },
  { f(T.Breit, {}, {}, { kappas = {} }, 2), "Error in Tovrin.Breit: no radial functions given" },
  { f(T.Breit, { L1s }, { S1s }, { { 0, 1 } }, 2), "Error in Tovrin.Breit: the index table has no field kappas" },
  { f(T.Breit, { L1s, L1s }, { S1s }, { { 0, 1 }, { 2, 3 }, kappas = { -1, -1 } }, 4),
    "Error in Tovrin.Breit: 2 large and 1 small functions, 2 index lists and 2 kappas; the numbers must agree" },
  { f(T.Breit, { L1s, L1s }, { S1s, S1s }, { { 0, 1 }, { 2, 3 }, kappas = { -1 } }, 4),
    "2 index lists and 1 kappas" },
  { f(T.Breit, { L1s }, { S1s }, { { 0, 1, 2 }, kappas = { -1 } }, 4),
    "Error in Tovrin.Breit: index list 1 holds 3 modes, kappa -1 needs 2" },
  { f(T.Breit, { L1s }, { S1s }, { { 0, 2 }, kappas = { -1 } }, 2),
    "Error in Tovrin.Breit: index list 1 names mode 2, the operator has 2" },
  { f(T.Breit, { L1s }, { S1s }, { { 0, 1 }, kappas = { 0 } }, 2), "Error in Tovrin.Breit: kappa 1 is 0" },
  { f(T.Breit, { L1s }, { S1s }, { { 0, 1 }, kappas = { -1 } }), "Error in Tovrin.Breit: 4 arguments expected" },
}) do
  check.errors(c[1], c[2], c[2])
end

check.done()
