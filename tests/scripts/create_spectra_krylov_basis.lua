-- CreateSpectra with KrylovBasis on the Lanczos route: the Krylov vectors come back orthonormal,
-- the first is T psi normalised, their energies are the chain's onsite levels, the spectrum is
-- that of the dense route, and several pairs give a table of tables.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local function re(z) return type(z) == "number" and z or z.Re end
local function abs(z) return type(z) == "number" and math.abs(z) or math.sqrt(z.Re ^ 2 + z.Im ^ 2) end

-- A d shell with Coulomb, spin-orbit and an octahedral field; adding an electron to a d^2
-- state reaches at most 120 d^3 determinants, fewer than NTri.
local up, dn = { 0, 2, 4, 6, 8 }, { 1, 3, 5, 7, 9 }
local Hd = NewOperator("U", 10, up, dn, { 0, 8, 5 }) + 0.1 * NewOperator("ldots", 10, up, dn)
  + NewOperator("CF", 10, up, dn, PotentialExpandedOnClm("Oh", 2, { 0.6, -0.4 }))
local adds = { NewOperator(10, 0, { { 4, 0.8 }, { 3, 0.3 } }), NewOperator(10, 0, { { 7, 1 } }) }
local states = { NewWavefunction(10, 0, { { "1100000000", 1 } }),
  NewWavefunction(10, 0, { { "1000100000", 0.6 }, { "0010000010", 0.8 } }) }
local window = { { "Emin", -10 }, { "Emax", 30 }, { "NE", 400 }, { "Gamma", 0.2 }, { "E0", 0 } }
local function with(extra)
  local all = {}
  for _, o in ipairs(window) do all[#all + 1] = o end
  for _, o in ipairs(extra) do all[#all + 1] = o end
  return all
end

local sk, gk, basis = CreateSpectra(Hd, adds[1], states[1], with({ { "KrylovBasis", true }, { "DenseBorder", 0 }, { "NTri", 130 } }))
check.eq(gk[1].type, "Tri", "the Lanczos route was taken")
check.truth(#basis > 10 and #basis <= 120, "one vector per level of the Krylov space (" .. #basis .. ")")
local start = adds[1] * states[1]
local first = basis[1] - (1 / math.sqrt(re(start * start))) * start
check.truth(abs(first * first) < 1e-20, "the first vector is T psi normalised")
local worst = 0
for i = 1, #basis do
  for j = 1, i do
    worst = math.max(worst, abs(basis[j] * basis[i] - (i == j and 1 or 0)))
  end
end
check.truth(worst < 1e-8, "the Krylov vectors are orthonormal (" .. worst .. ")")
local aworst = 0
for i = 1, #basis do
  aworst = math.max(aworst, math.abs(re(basis[i] * (Hd * basis[i])) - gk[1][1][i + 1]))
end
check.truth(aworst < 1e-8, "<q(i-1)|H|q(i-1)> is a[i] of the chain (" .. aworst .. ")")

local sd = CreateSpectra(Hd, adds[1], states[1], window)
local pd, pk = Spectra.ToTable(sd)[1], Spectra.ToTable(sk)[1]
local sworst, scale = 0, 0
for k, p in ipairs(pd) do
  sworst = math.max(sworst, abs(p[2] - pk[k][2]))
  scale = math.max(scale, abs(p[2]))
end
check.truth(sworst <= 1e-8 * scale, "the Krylov-basis spectrum is the dense one (" .. sworst .. " of " .. scale .. ")")

-- Two operators and two states: four pairs, operators outer, a table of tables.
local _, _, bases = CreateSpectra(Hd, adds, states, with({ { "KrylovBasis", true }, { "DenseBorder", 0 }, { "NTri", 20 } }))
check.eq(#bases, 4, "one table per pair")
for k = 1, 4 do
  local t, p = math.floor((k - 1) / 2) + 1, (k - 1) % 2 + 1
  local v = adds[t] * states[p]
  local d = bases[k][1] - (1 / math.sqrt(re(v * v))) * v
  check.truth(#bases[k] >= 10 and #bases[k] <= 20 and abs(d * d) < 1e-20, "pair " .. k .. " starts from T" .. t .. " psi" .. p)
end

-- T annihilates the state: no vectors.
local _, _, none = CreateSpectra(Hd, NewOperator(10, 0, { { -1, 1 } }), NewWavefunction(10, 0, { { "0000000000", 1 } }),
  with({ { "KrylovBasis", true }, { "DenseBorder", 0 }, { "NTri", 5 } }))
check.eq(#none, 0, "a zero starting vector gives no vectors")

check.done()
