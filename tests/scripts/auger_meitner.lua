-- Tovrin.CreateAugerMeitnerU and Tovrin.AMSel: the unit operators weighted by the continuum
-- integrals are the ContinuumU operator, the Auger spectrum of a core hole, and the refusals of
-- lists that do not fit.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")
local ops = require("operators")
local IF = InterpolatingFunction

local x = {}
for i = 0, 120 do x[#x + 1] = 40 * (i / 120) ^ 2 end
local function fn(f, factor)
  local y = {}
  for i, r in ipairs(x) do y[i] = factor * f(r) end
  return IF.Spline(x, y)
end
local P1s = function(r) return 2 * r * math.exp(-r) end
local P2s = function(r) return r * (2 - r) * math.exp(-r / 2) / (2 * math.sqrt(2)) end
local P2p = function(r) return r * r * math.exp(-r / 2) / (2 * math.sqrt(6)) end
local L1s, S1s = fn(P1s, 1), fn(P1s, 0.03)
local L2s, S2s = fn(P2s, 1), fn(P2s, 0.03)
local L2p, S2p = fn(P2p, 1), fn(P2p, 0.03)
local function wave(k, factor)
  return fn(function(r) return math.sin(k * r) * (1 - math.exp(-r)) * math.exp(-r / 30) end, factor)
end

-- Relativistic: 1s (0, 1) and 2p3/2 (2 ... 5) bound, the continuum p1/2 (6, 7) last.
local bound = { { 0, 1 }, { 2, 3, 4, 5 }, kappas = { -1, -2 } }
local units = Tovrin.CreateAugerMeitnerU(8, bound, { 6, 7 }, 1)
local ci = Tovrin.CreateContinuumSlaterIntegrals({ L1s, L2p }, { S1s, S2p }, { -1, -2 }, { L2s }, { S2s }, 1)
local CU = NewOperator("ContinuumU", 8, { { 0, 1 }, { 2, 3, 4, 5 }, { 6, 7 }, kappas = { -1, -2, 1 } },
  { L1s, L2p, L2s }, { S1s, S2p, S2s })
local sum, n, largest = 0 * CU, 0, 0
for _, tuple in ipairs(ci[1]) do
  for _, r in ipairs(tuple) do
    n = n + 1
    sum = sum + r * units[n]
    largest = math.max(largest, math.abs(r))
  end
end
check.eq(#units, n, "one unit operator per integral and k")
check.truth(n > 0, "the continuum tuples give integrals")
check.truth(ops.same(sum, CU, 1e-12 * largest), "relativistic unit operators weighted are the ContinuumU operator")

-- Non-relativistic s shells: 1s (0 | 1) and 2s (2 | 3) bound, the s continuum (4 | 5). An s shell is
-- the s1/2 shell whose m_j = -1/2 and +1/2 modes are the spin-down and spin-up ones, so every unit
-- operator equals the relativistic one on those lists.
local nunits = Tovrin.CreateAugerMeitnerU(6, { { 0 }, { 1 }, { 2 }, { 3 } }, { 4 }, { 5 })
local runits = Tovrin.CreateAugerMeitnerU(6, { { 1, 0 }, { 3, 2 }, kappas = { -1, -1 } }, { 5, 4 }, -1)
check.eq(#nunits, #runits, "non-relativistic: as many unit operators as for s1/2 shells")
check.truth(#nunits > 0, "two bound s shells give continuum integrals")
for j = 1, #nunits do check.truth(ops.same(nunits[j], runits[j]), "s shell unit operator " .. j) end
check.eq(#Tovrin.CreateAugerMeitnerU(4, { { 0, 1 }, kappas = { -1 } }, { 2, 3 }, -1), 0,
  "one bound shell: no integral, an empty table")

-- A 1s core hole (mode 0 empty) with a full 2s decays into the s continuum (modes 4, 5).
local H = ops.numbers(6, { 0, 1, 2, 3 }, function(k) return k <= 2 and -20 or -2 end)
local psi = NewWavefunction(6, 0, { { "011100", 1 } })
local shells = { { 0, 1 }, { 2, 3 }, { 4, 5 }, kappas = { -1, -1, -1 } }
local Lc, Sc = { wave(1, 0.2), wave(1.5, 0.2), wave(2, 0.2) }, { wave(1, 0.006), wave(1.5, 0.006), wave(2, 0.006) }
local function im(z) return type(z) == "number" and 0 or z.im end
local function re(z) return type(z) == "number" and z or z.re end
local direct = Tovrin.AMSel({ L1s, L2s }, { S1s, S2s }, Lc, Sc, 6, shells, H, psi, 0, 1, { 5, 10, 15 }, -40, 40, 0.25)
check.eq(#direct, 321, "one point per grid energy")
local negative, peak = 0, 0
for _, p in ipairs(direct) do
  if -im(p[2]) < 0 then negative = negative + 1 end
  peak = math.max(peak, -im(p[2]))
end
check.eq(negative, 0, "-Im of the Auger spectrum is non-negative")
check.truth(peak > 1e-8, "the spectrum has weight")
local interpolated = Tovrin.AMSel({ L1s, L2s }, { S1s, S2s }, Lc, Sc, 6, shells, H, psi, 0, 1, { 5, 10, 15 }, -40, 40,
  0.25, 1)
local worst = 0
for i, p in ipairs(direct) do
  worst = math.max(worst, math.abs(re(interpolated[i][2]) - re(p[2])), math.abs(im(interpolated[i][2]) - im(p[2])))
end
check.truth(worst <= 1e-10 * peak, "NE + 2 = nc on equally spaced energies: the interpolation is the direct sum")

local function f(g, ...)
  local a = table.pack(...)
  return function() return g(table.unpack(a, 1, a.n)) end
end
local T = Tovrin
local function amsel(args)
  local base = { { L1s, L2s }, { S1s, S2s }, Lc, Sc, 6, shells, H, psi, 0, 1, { 5, 10, 15 }, -40, 40, 0.25 }
  for k, v in pairs(args) do base[k] = v end
  local count = base[15] ~= nil and 15 or 14
  return function() return T.AMSel(table.unpack(base, 1, count)) end
end
for _, c in ipairs({
  { f(T.CreateAugerMeitnerU, 4, bound, { 6, 7 }), "error in LuaCreateAugerMeitnerU: expected 4, got 3" },
  { f(T.CreateAugerMeitnerU, 8, { { 0, 1 } }, { 6, 7 }, 1),
    "error in LuaCreateAugerMeitnerU: table of indices does not contain field kappas" },
  { f(T.CreateAugerMeitnerU, 8, { { 0, 1 }, kappas = { -1, -2 } }, { 6, 7 }, 1),
    "Error in Tovrin.CreateAugerMeitnerU: 2 kappas for 1 bound index lists" },
  { f(T.CreateAugerMeitnerU, 8, { { 0, 1 }, kappas = { -2 } }, { 6, 7 }, 1),
    "Error in Tovrin.CreateAugerMeitnerU: index list 1 holds 2 modes, kappa -2 needs 4" },
  { f(T.CreateAugerMeitnerU, 7, { { 0, 1 }, kappas = { -1 } }, { 6, 7 }, 1),
    "Error in Tovrin.CreateAugerMeitnerU: index list 2 names mode 7, the operator has 7" },
  { f(T.CreateAugerMeitnerU, 6, { { 0 }, { 1 }, { 2 } }, { 4 }, { 5 }),
    "Error in Tovrin.CreateAugerMeitnerU: 3 bound index lists; a shell has two" },
  { f(T.CreateAugerMeitnerU, 6, { { 0 }, { 1, 2, 3 } }, { 4 }, { 5 }),
    "Error in Tovrin.CreateAugerMeitnerU: the index lists of shell 1 hold 1 and 3 modes" },
  { amsel({ [11] = { 5, 10 } }), "Error in Tovrin.AMSel: 2 energies for 3 continuum functions" },
  { amsel({ [11] = { 5, 15, 10 }, [15] = 1 }), "Error in Tovrin.AMSel: the continuum energies must ascend when NE > 0" },
  { amsel({ [3] = { Lc[1], Lc[2] }, [4] = { Sc[1], Sc[2] }, [11] = { 5, 10 }, [15] = 1 }),
    "Error in Tovrin.AMSel: the interpolation (NE > 0) needs at least 3 continuum functions; got 2" },
  { amsel({ [4] = { Sc[1] } }), "Error in Tovrin.AMSel: 2 and 1 small components for 2 bound and 3 continuum" },
  { amsel({ [6] = { { 0, 1 }, { 2, 3 }, kappas = { -1, -1 } } }),
    "Error in Tovrin.AMSel: 2 kappas and 2 index lists; 2 bound functions and the continuum need 3" },
  { amsel({ [6] = { { 0, 1 }, { 2, 3 }, { 4, 6 }, kappas = { -1, -1, -1 } } }),
    "Error in Tovrin.AMSel: index list 3 names mode 6, the operator has 6" },
  { amsel({ [6] = { { 0, 1 }, { 2, 3 }, { 4, 5 } } }), "Error in Tovrin.AMSel: the index table has no field kappas" },
  { f(T.AMSel, { L1s }), "Error in Tovrin.AMSel: 14 or 15 arguments expected" },
}) do
  check.errors(c[1], c[2], c[2])
end

check.done()
