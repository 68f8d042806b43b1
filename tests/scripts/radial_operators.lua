-- NewOperator("H0"), NewOperator("Dirac") and NewOperator("AtomicU"/"AU") on B-spline radial
-- functions: hydrogen levels, the Coulomb-Dirac ground state, the p^2 terms of the hydrogen 2p
-- function, the messages and every refusal.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")
local IF = InterpolatingFunction
local mervix = args[1]

local function re(z) return type(z) == "number" and z or z.Re end
-- The coefficient of a+_i a_j on NF modes.
local function hop(O, NF, i, j)
  local function det(m) return string.rep("0", m) .. "1" .. string.rep("0", NF - m - 1) end
  return re(NewWavefunction(NF, 0, { { det(i), 1 } }) * (O * NewWavefunction(NF, 0, { { det(j), 1 } })))
end
local function f(g, ...)
  local a = table.pack(...)
  return function() return g(table.unpack(a, 1, a.n)) end
end

-- Hydrogen 1s, 2p and a d-like function fitted by degree-7 B-splines on one knot vector.
local r, s1, p2, zero = {}, {}, {}, {}
for i = 0, 99 do
  local x = 40 * (i / 99) ^ 2
  r[#r + 1] = x
  s1[#s1 + 1] = 2 * x * math.exp(-x)
  p2[#p2 + 1] = x * x * math.exp(-x / 2) / (2 * math.sqrt(6))
  zero[#zero + 1] = 0
end
local P1s, P2p, S0 = IF.BSpline(r, s1, 7), IF.BSpline(r, p2, 7), IF.BSpline(r, zero, 7)

-- H0: 1s and 2p levels; an s and a d shell share no term.
local H = NewOperator("H0", 8, 1, { { 0 }, { 1 }, { 2, 3, 4 }, { 5, 6, 7 } }, { P1s, P2p })
check.near(hop(H, 8, 0, 0), -0.5, 1e-9, "H0: 1s level")
check.near(hop(H, 8, 1, 1), -0.5, 1e-9, "H0: 1s level, spin down")
check.near(hop(H, 8, 2, 2), -0.125, 1e-9, "H0: 2p level")
check.near(hop(H, 8, 7, 7), -0.125, 1e-9, "H0: 2p level, last mode")
check.eq(hop(H, 8, 0, 2), 0, "H0: no term between s and p")
local Hsd = NewOperator("H0", 12, 1, { { 0 }, { 1 }, { 2, 3, 4, 5, 6 }, { 7, 8, 9, 10, 11 } }, { P1s, P2p })
check.near(hop(Hsd, 12, 4, 4), -0.125 + 2 / 12, 1e-8, "H0: 2p function in a d shell")
check.eq(hop(Hsd, 12, 0, 4), 0, "H0: no term between s and d")
check.eq(hop(Hsd, 12, 2, 3), 0, "H0: m is kept")

-- Dirac: the exact Coulomb-Dirac 1s1/2 spinor on cubic splines.
for _, Z in ipairs({ 1, 26 }) do
  local c, n = 137, 2000
  local g = math.sqrt(1 - Z * Z / (c * c))
  local q = -Z / (c * (1 + g))
  local x, P, Q = {}, {}, {}
  for i = 1, n do
    x[i] = 40 / Z * ((i - 1) / (n - 1)) ^ 2
    P[i] = x[i] ^ g * math.exp(-Z * x[i])
    Q[i] = q * P[i]
  end
  -- The norm with the cell weights of the operator (midpoints of neighbours).
  local norm = 0
  for i = 1, n do
    local lo = i > 1 and (x[i] - x[i - 1]) / 2 or 0
    local hi = i < n and (x[i + 1] - x[i]) / 2 or 0
    norm = norm + (lo + hi) * (P[i] ^ 2 + Q[i] ^ 2)
  end
  local L, S = IF.Spline(x, P), IF.Spline(x, Q)
  local D = NewOperator("Dirac", 2, Z, { { 0, 1 }, kappas = { -1 } }, { L }, { S })
  check.near(hop(D, 2, 0, 0) / norm, c * c * (g - 1), 1e-8, "Dirac: 1s1/2 energy, Z = " .. Z)
  check.near(hop(D, 2, 1, 1), hop(D, 2, 0, 0), 1e-14, "Dirac: both m_j, Z = " .. Z)
  check.eq(hop(D, 2, 0, 1), 0, "Dirac: m_j is kept, Z = " .. Z)
  if Z == 1 then
    local out, err, status = check.run(mervix, [[
      local x, P = {}, {}
      for i = 1, 50 do x[i] = (i - 1) / 5; P[i] = x[i] * math.exp(-x[i]) end
      local L = InterpolatingFunction.Spline(x, P)
      local D = NewOperator("Dirac", 2, 1, { { 0, 1 }, kappas = { -1 } }, { L, L }, { L, L })
      print("built", D.NF)
    ]])
    check.eq(status, 0, "Dirac with more functions than index arrays runs: " .. err)
    check.truth(out:find("Warning: in AtomicDirac number of basis funs (2) != number of indices (1)\n", 1, true) ~= nil,
      "Dirac: the count warning")
    check.truth(out:find("built\t2", 1, true) ~= nil, "Dirac: built after the warning")
  end
end

-- AtomicU on B-splines: the p^2 terms of the hydrogen 2p function, 3P (9 states) at 84/512,
-- 1D (5) at F0 + F2/25 = 94.8/512 and 1S (1) at 111/512.
local want = {}
for k = 1, 9 do want[k] = 84 / 512 end
for k = 10, 14 do want[k] = 94.8 / 512 end
want[15] = 111 / 512
local function levels(U, what)
  local states = Eigensystem(U, { 6, 0, { "111111", 2, 2 } }, 15)
  for k = 1, 15 do check.near(re(Braket(states[k], U, states[k])), want[k], 1e-9, what .. " level " .. k) end
end
levels(NewOperator("AtomicU", 6, { { 0, 1, 2 }, { 3, 4, 5 } }, { P2p }), "non-relativistic")
levels(NewOperator("AU", 6, { { 0, 1, 2 }, { 3, 4, 5 } }, { P2p }, { { "Nweights", 15 }, { "1P-Operator", false } }),
  "AU with options")
levels(NewOperator("AU", 6, { { 0, 1 }, { 2, 3, 4, 5 }, kappas = { 1, -2 } }, { P2p, P2p }, { S0, S0 }),
  "p1/2 and p3/2 on one large component")

local out, err, status = check.run(mervix, [[
  local r, y = {}, {}
  for i = 0, 19 do r[#r + 1] = i; y[#y + 1] = i * math.exp(-i / 2) end
  local P = InterpolatingFunction.BSpline(r, y, 3)
  local U = NewOperator("AtomicU", 6, { { 0, 1, 2 }, { 3, 4, 5 } }, { P }, { { "conserve", true } })
  local count = 0
  for _, n in pairs(U.N) do count = count + n end
  print("terms", count, U.NF)
]])
check.eq(status, 0, "conserve runs: " .. err)
check.truth(out:find("BSplie witch conserved Operator not yet implemented\nterms\t0\t6\n", 1, true) ~= nil,
  "conserve: its line and an operator on NF modes without terms: " .. out)

-- Refusals.
local other = IF.BSpline({ 0, 1, 2, 3, 4, 5, 6, 7, 8 }, { 0, 1, 2, 3, 4, 3, 2, 1, 0 }, 7)
local cubic = IF.Spline({ 0, 1, 2, 3 }, { 0, 1, 0, 1 })
local NO = NewOperator
local h0 = 'Error in NewOperator("H0",...): '
local dirac = 'Error in NewOperator("Dirac",...): '
local au = 'Error in NewOperator("AtomicU",...): '
local rel = { { 0, 1 }, kappas = { -1 } }
for _, c in ipairs({
  { f(NO, "H0", 4, 1, { { 0 }, { 1 }, { 2 }, { 3 } }, { P1s }), h0 .. "1 radial functions for 2 shells" },
  { f(NO, "H0", 4, 1, { { 0 }, { 1 }, { 2 }, { 3 } }, { P1s, cubic }), h0 .. "radial function 2 is not a B-spline" },
  { f(NO, "H0", 4, 1, { { 0 }, { 1 }, { 2 }, { 3 } }, { P1s, other }), h0 .. "radial function 2 does not share" },
  { f(NO, "H0", 8, 1, { { 0, 1, 2 }, { 3, 4 } }, { P2p }), h0 .. "index arrays 1 and 2 hold 3 and 2 modes" },
  { f(NO, "H0", 8, 1, { { 0 } }, { P2p }), h0 .. "1 index arrays; a shell has two" },
  { f(NO, "H0", 2, 1, { { 0 }, { 2 } }, { P1s }), h0 .. "index array 2 names mode 2, the operator has 2" },
  { f(NO, "H0", 2, 1, { { 0 }, { 1 } }, P1s), "bad argument #5" },
  { f(NO, "H0", 2, 1, { { 0 }, { -1 } }, { P1s }), "bad argument" },
  { f(NO, "Dirac", 2, 1, { { 0, 1 }, { 2, 3 }, kappas = { -1, -1 } }, { P1s }, { P1s }),
    "Errorr: in AtomicDirac number of basis funs (1) < number of indices (2)" },
  { f(NO, "Dirac", 2, 1, rel, { P1s }, { P1s, P1s }),
    "Error in AtomicDirac: number of functions small part (2) != large part (1)" },
  { f(NO, "Dirac", 2, 1, { { 0, 1 } }, { P1s }, { P1s }), "Error: NewOperator Dirac: indices have noc field kappa" },
  { f(NO, "Dirac", 2, 1, { { 0, 1 }, kappas = { -1, -1 } }, { P1s }, { P1s }), dirac .. "2 kappas for 1 index arrays" },
  { f(NO, "Dirac", 4, 1, { { 0, 1 }, kappas = { -2 } }, { P1s }, { P1s }), dirac .. "index array 1 holds 2 modes, kappa -2 needs 4" },
  { f(NO, "Dirac", 2, 1, { { 0, 2 }, kappas = { -1 } }, { P1s }, { P1s }), dirac .. "index array 1 names mode 2, the operator has 2" },
  { f(NO, "Dirac", 2, 1, { kappas = {} }, {}, {}), dirac .. "no radial functions given" },
  { f(NO, "Dirac", 2, 1, rel, { 3 }, { P1s }), "bad argument" },
  { f(NO, "AtomicU", 6, { { 0, 1, 2 }, { 3, 4, 5 } }, { P2p }, {}, {}, {}),
    "Error in : Expected 3 or 4 parameters, not 5" },
  { f(NO, "AtomicU", 6, { { 0, 1, 2 }, { 3, 4, 5 } }, { P2p }, { { "Bogus", 1 } }), "conserve" },
  { f(NO, "AtomicU", 6, { { 0, 1, 2 }, { 3, 4, 5 } }, { P2p }, { { "Bogus", 1 } }), "Nweights" },
  { f(NO, "AtomicU", 2, { { 0, 1 } }, { P1s }, { S0 }),
    'error in LuaOperatorNewAtomicBSpline : indices on position 3 need to include field "kappas"' },
  { f(NO, "AtomicU", 2, { { 0, 1 }, kappas = { -1, -1 } }, { P1s }, { S0 }), au .. "2 kappas for 1 index lists" },
  { f(NO, "AtomicU", 4, { { 0, 1 }, kappas = { -2 } }, { P1s }, { S0 }), au .. "index list 1 holds 2 modes, kappa -2 needs 4" },
  { f(NO, "AtomicU", 2, { { 0, 2 }, kappas = { -1 } }, { P1s }, { S0 }), au .. "index list 1 names mode 2, the operator has 2" },
  { f(NO, "AtomicU", 2, rel, { P1s }, { S0, S0 }), au .. "2 small components for 1 large ones" },
  { f(NO, "AtomicU", 2, rel, { P1s, P1s }, { S0, S0 }), au .. "2 radial functions for 1 shells" },
  { f(NO, "AtomicU", 4, { { 0, 1 }, { 2, 3 }, kappas = { -1, -1 } }, { P1s, other }, { S0, S0 }),
    au .. "large-component function 2 does not share the knot vector and degree" },
  { f(NO, "AtomicU", 2, rel, { P1s }, { other }), au .. "the small components do not share" },
  { f(NO, "AtomicU", 2, rel, { P1s }, { cubic }), au .. "small-component function 1 is not a B-spline function" },
  { f(NO, "AtomicU", 6, { { 0, 1, 2 }, { 3, 4 } }, { P2p }), au .. "index lists 1 and 2 hold 3 and 2 modes" },
  { f(NO, "AtomicU", 6, { { 0, 1, 2 }, { 3, 4, 5 } }, { P2p, P1s }), au .. "2 radial functions for 1 shells" },
  { f(NO, "AtomicU", 6, { { 0, 1, 2 }, { 3, 4, 5 } }, { P2p }, { { "Nweights", 0 } }), "Nweights" },
}) do
  check.errors(c[1], c[2], c[2])
end

check.done()
