-- Eigensystem: lowest eigenstates against analytic spectra (Hubbard dimer, d^2 Coulomb term,
-- d spin-orbit levels), all argument forms, both fixed-basis solver paths, and the refusals.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")
local mervix = args[1]

local function energy(H, psi) return psi * (H * psi) end
local function energies(H, list)
  local e = {}
  for i, psi in ipairs(list) do e[i] = energy(H, psi) end
  return e
end
-- Every state normalised, every pair orthogonal.
local function orthonormal(list)
  for i = 1, #list do
    for j = 1, #list do
      local want = i == j and 1 or 0
      if math.abs(list[i] * list[j] - want) > 1e-8 then return false end
    end
  end
  return true
end
local function near(list, want, tol, what)
  check.eq(#list, #want, what .. ": count")
  for i = 1, #want do check.near(list[i], want[i], tol, what .. " " .. i) end
end

-- Hubbard dimer, modes 0 = 1up, 1 = 1dn, 2 = 2up, 3 = 2dn; t = 1, U = 4.
local function n(i) return NewOperator("Number", 4, i, i) end
local hop = NewOperator("Number", 4, { 0, 2, 1, 3 }, { 2, 0, 3, 1 }, { -1, -1, -1, -1 })
local H = hop + 4 * (n(0) * n(1) + n(2) * n(3))
local r2 = math.sqrt(2)
local dimer = { 2 - 2 * r2, 0, 0, 0, 4, 2 + 2 * r2 }
local twoElectrons = { 4, 0, { "1111", 2, 2 } }

-- Restriction form: all six two-electron states, lowest first, on the default path and with
-- DenseBorder 1 (the Krylov path); also without basis growth.
for _, case in ipairs({
  { "default", {} },
  { "DenseBorder 1", { { "DenseBorder", 1 } } },
  { "no basis growth", { { "ExpandBasis", false } } },
  { "no shift", { { "ShiftScheme", "None" }, { "Zero", 1e-10 } } },
  -- Any text but "None" asks for the variance shift, whatever its spelling.
  { "shift spelled in lower case", { { "ShiftScheme", "variance" } } },
  { "shift named \"none\"", { { "ShiftScheme", "none" } } },
  { "automatic shift", { { "ShiftScheme", "Automatic" }, { "DenseBorder", 1 } } },
}) do
  local psi = Eigensystem(H, twoElectrons, 6, case[2])
  check.eq(type(psi), "table", case[1] .. ": a table of states")
  near(energies(H, psi), dimer, 1e-8, "dimer " .. case[1])
  check.truth(orthonormal(psi), case[1] .. ": orthonormal")
end
-- One state asked: a single Wavefunction, not a table.
local g = Eigensystem(H, twoElectrons, 1)
check.eq(type(g), "userdata", "n = 1 gives a single state")
check.near(energy(H, g), dimer[1], 1e-8, "dimer ground state")
-- Run restrictions keep the solve within two electrons even from a state with other sectors.
local Ntot = n(0) + n(1) + n(2) + n(3)
check.near(g * (Ntot * g), 2, 1e-10, "ground state has two electrons")

-- One-state form: psi is replaced in place; a number in third place is ignored.
local start = NewWavefunction(4, 0, { { "1100", 1 }, { "0110", 0.3 } })
check.eq(Eigensystem(H, start, 3, { { "Zero", 1e-8 } }), nil, "one-state form returns nothing")
check.near(energy(H, start), dimer[1], 1e-8, "one-state form finds the ground state")
start = NewWavefunction(4, 0, { { "1001", 1 } })
Eigensystem(H, start, { { "DenseBorder", 0 } })
check.near(energy(H, start), dimer[1], 1e-8, "DenseBorder 0 is raised to 1")

-- List form: each given state becomes one eigenstate, lowest first, each with its own basis.
local list = { NewWavefunction(4, 0, { { "1100", 1 } }), NewWavefunction(4, 0, { { "0011", 1 } }),
  NewWavefunction(4, 0, { { "1010", 1 }, { "0110", 0.5 } }) }
check.eq(Eigensystem(H, list), nil, "list form returns nothing")
near(energies(H, list), { dimer[1], 0, 0 }, 1e-8, "list form")
check.truth(orthonormal(list), "list form: orthonormal")
list[2] = 2 * list[2] -- a state of the list stays usable on its own after the solve
check.near(list[2] * list[2], 4, 1e-10, "list members own their storage")
-- Without growth the eigenstates stay within the basis of the starting states: |1100> and
-- |0011> span only the energies 0 and 4 of the ionic pair (U n0 n1 + U n2 n3, no hop between).
local fixed = { NewWavefunction(4, 0, { { "1100", 1 }, { "0011", 0.2 } }), NewWavefunction(4, 0, { { "0011", 1 } }) }
Eigensystem(H, fixed, { { "ExpandBasis", false } })
near(energies(H, fixed), { 4, 4 }, 1e-10, "fixed basis")

-- A complex hopping t e^(i phi) on the one bond can be gauged away: the same spectrum, for
-- the restriction form and for a real starting state (which the solve turns complex).
local z, zc = Complex.New(0.6, 0.8), Complex.New(0.6, -0.8)
local Hc = NewOperator("Number", 4, { 0, 2, 1, 3 }, { 2, 0, 3, 1 }, { -z, -zc, -z, -zc }) + 4 * (n(0) * n(1) + n(2) * n(3))
near(energies(Hc, Eigensystem(Hc, twoElectrons, 6)), dimer, 1e-8, "complex hopping")
local real = NewWavefunction(4, 0, { { "1100", 1 }, { "0011", 0.2 } })
Eigensystem(Hc, real)
check.near(energy(Hc, real), dimer[1], 1e-8, "complex hopping from a real state")

-- d^2 with Coulomb interaction: the ground term 3F (21 states) at F0 - 8 F2/49 - 9 F4/441,
-- then 1D (5 states) at F0 - 3 F2/49 + 36 F4/441.
local up, dn = { 0, 2, 4, 6, 8 }, { 1, 3, 5, 7, 9 }
local F0, F2, F4 = 3, 7, 4.5
local Ud = NewOperator("U", 10, up, dn, { F0, F2, F4 })
local d2 = Eigensystem(Ud, { 10, 0, { "1111111111", 2, 2 } }, 26)
local e3F, e1D = F0 - 8 * F2 / 49 - 9 * F4 / 441, F0 - 3 * F2 / 49 + 36 * F4 / 441
local want = {}
for i = 1, 21 do want[i] = e3F end
for i = 22, 26 do want[i] = e1D end
near(energies(Ud, d2), want, 1e-8, "d2 terms")
check.truth(orthonormal(d2), "d2: orthonormal")

-- One d electron with spin-orbit coupling zeta l.s: 4 states at -3 zeta/2, 6 at zeta.
local zeta = 0.3
local ls = zeta * NewOperator("ldots", 10, up, dn)
local d1 = Eigensystem(ls, { 10, 0, { "1111111111", 1, 1 } }, 10, { { "DenseBorder", 1 } })
want = {}
for i = 1, 4 do want[i] = -1.5 * zeta end
for i = 5, 10 do want[i] = zeta end
near(energies(ls, d1), want, 1e-8, "d1 spin-orbit")

-- Refusals, each with its message and naming the function.
local psi4 = NewWavefunction(4, 0, { { "1100", 1 } })
local psi6 = NewWavefunction(6, 0, { { "110000", 1 } })
local nonHermitian = NewOperator("Number", 4, 0, 2)
for _, case in ipairs({
  { function() Eigensystem(nonHermitian, twoElectrons, 1) end, "Eigensystem called with an operator that is not Hermitian" },
  { function() Eigensystem(H, psi6) end, "Error in Eigensystem, the operator" },
  { function() Eigensystem(H, { psi4, psi6 }) end, "Error in Eigensystem, the operator" },
  { function() Eigensystem(H, { 6, 0, { "111111", 2, 2 } }, 1) end, "Error in Eigensystem, the starting restrictions act on 6" },
  { function() Eigensystem(H, twoElectrons, 1, { { "Restrictions", { 6, 0, { "111111", 2, 2 } } } }) end,
    "Error in Eigensystem, the restrictions act on 6" },
  { function() Eigensystem(H, { 4, 0, { "11x1", 2, 2 } }, 1) end, "" },
  { function() Eigensystem(H, twoElectrons) end, "Need a thrid argument how many eigenstates should be calculated" },
  { function() Eigensystem(H, twoElectrons, 0) end, "bad argument #3 to 'Eigensystem'" },
  { function() Eigensystem(H, { psi4, psi4 }) end, "Function with name \"Wave Function\" is at position 1 and 2" },
  { function() Eigensystem(H, twoElectrons, 2, { { "NKrylovMax", 0 } }) end, "Error in Eigensystem, inconsistent settings" },
  { function() Eigensystem(H, twoElectrons, 2, { { "Zero", 0 } }) end, "Error in Eigensystem, inconsistent settings" },
  { function() Eigensystem(H, twoElectrons, 7) end,
    "Error in Eigensystem, 7 eigenstates asked for, but the restrictions allow only 6 determinants" },
  { function() Eigensystem(H, twoElectrons, 7, { { "ExpandBasis", false } }) end,
    "Error in Eigensystem, 7 eigenstates asked for, but the restrictions allow only 6 determinants" },
  { function() Eigensystem(H, twoElectrons, 2, { { "NoSuchOption", 1 } }) end, "" },
  { function() Eigensystem(H, { psi4, 3 }) end, "bad argument #2 to 'Eigensystem'" },
  { function() Eigensystem(H, {}) end, "list of starting functions is empty" },
  { function() Eigensystem(H, { psi4, NewWavefunction(4, 0, { { "1100", -2 } }) }) end,
    "Error in Eigensystem, the starting functions are zero or linearly dependent" },
  { function() Eigensystem(H, NewWavefunction(4, 0, { { "1100", 0 } })) end,
    "Error in Eigensystem, the starting functions are zero or linearly dependent" },
  { function() Eigensystem(H, { psi4, NewWavefunction(4, 0, { { "0011", I } }) }) end,
    "Error in Eigensystem, the starting functions must all be real or all be complex" },
  { function() Eigensystem(psi4, psi4) end, "" },
  { function() Eigensystem(H, psi4, 1, {}, 5) end, "Error Eigensystem called with 5 arguments, 1, 2, 3 or 4 expected" },
  { function() Eigensystem(H) end, "Error Eigensystem called with a single argument, which should be either a "
    .. "matrix (square table or one of the (block) response function types)" },
}) do
  check.errors(case[1], case[2], "refusal: " .. case[2])
end
-- Refused calls leave the given states usable.
check.near(psi4 * psi4, 1, 1e-12, "a refused state is intact")
-- Counting what the restrictions allow draws no random numbers: after a refused restricted call
-- the script's random stream goes on as it would without the call.
math.randomseed(2024)
local stream = { math.random(), math.random(), math.random() }
math.randomseed(2024)
check.errors(function() Eigensystem(H, twoElectrons, 7) end, "allow only 6 determinants", "refused before the stream")
check.truth(math.random() == stream[1] and math.random() == stream[2] and math.random() == stream[3],
  "the random stream after a refused restricted Eigensystem")
-- What script code run by a refused call drew stands: a finaliser of its collection draws the
-- first number of the stream, and the script's next draw is the second, not the first again.
math.randomseed(7)
stream = { math.random(1000000), math.random(1000000) }
math.randomseed(7)
local seen
setmetatable({}, { __gc = function() seen = math.random(1000000) end })
check.truth(not pcall(Eigensystem, NewOperator(2, 0, { { 0, -0, 1.0 } }), 5), "refused after its collection")
check.eq(seen, stream[1], "the finaliser drew the first number")
check.eq(math.random(1000000), stream[2], "the script's next draw is the second")

-- A Hermitian operator only within Zero: a warning, and the solve goes on.
local out, _, status = check.run(mervix, [[
local H = NewOperator("Number", 2, {0, 1, 0}, {0, 1, 1}, {1, 2, 1e-9})
local psi = Eigensystem(H, {2, 0, {"11", 1, 1}}, 1)
print(string.format("E=%.6f", psi * (H * psi)))
]])
check.eq(status, 0, "almost Hermitian: runs")
check.truth(out:find("not fully Hermitian", 1, true), "almost Hermitian: warning")
check.truth(out:find("E=1.000000", 1, true), "almost Hermitian: ground state")

-- The one-particle operator of V^+ D V, V the eigenvectors of a complex Hermitian matrix, is
-- Hermitian up to the rounding of the products: no warning, the lowest level of D.
out, _, status = check.run(mervix, [[
local C = Complex.New
local _, V = Eigensystem({ { 1, C(0.2, 0.5), 0.3 }, { C(0.2, -0.5), -2, C(0, 0.1) }, { 0.3, C(0, -0.1), 0.5 } })
local H = Matrix.ToOperator(Matrix.ConjugateTranspose(V) * Matrix.Diagonal({ 0.3, -1.2, 2 }) * V)
local psi = Eigensystem(H, { 3, 0, { "111", 1, 1 } }, 1)
print(string.format("E=%.6f", psi * (H * psi)))
]])
check.eq(status, 0, "rounding-level asymmetry: runs")
check.truth(not out:find("not fully Hermitian", 1, true), "rounding-level asymmetry: no warning")
check.truth(out:find("E=-1.200000", 1, true), "rounding-level asymmetry: ground state")

-- A tolerance far below rounding ends at the rounding of H: the fixed-basis solve converges
-- there, without a warning, to the exact states of the basis |1100>, |0011>, |0110> (its
-- symmetric pair couples to |0110> by sqrt(2): 2 - sqrt(6); the antisymmetric one stays at U).
out, _, status = check.run(mervix, [[
local function n(i) return NewOperator("Number", 4, i, i) end
local H = NewOperator("Number", 4, {0, 2, 1, 3}, {2, 0, 3, 1}, {-1, -1, -1, -1}) + 4 * (n(0) * n(1) + n(2) * n(3))
local t = {NewWavefunction(4, 0, {{"1100", 1}, {"0011", 0.2}}), NewWavefunction(4, 0, {{"0110", 1}})}
Eigensystem(H, t, {{"ExpandBasis", false}, {"Zero", 1e-300}, {"DenseBorder", 1}})
print(string.format("norms %.6f %.6f E %.10f %.10f", t[1] * t[1], t[2] * t[2], t[1] * (H * t[1]), t[2] * (H * t[2])))
]])
check.eq(status, 0, "tolerance below rounding: runs")
check.truth(not out:find("did not converge", 1, true), "tolerance below rounding: no warning")
check.truth(out:find(string.format("norms 1.000000 1.000000 E %.10f 4.0000000000", 2 - math.sqrt(6)), 1, true),
  "tolerance below rounding: exact states")

-- The loop limit is a warning, not an error: a truncation that cuts every solution back keeps
-- the variance up, and the states come back as they stand.
out, _, status = check.run(mervix, [[
local function n(i) return NewOperator("Number", 4, i, i) end
local H = NewOperator("Number", 4, {0, 2, 1, 3}, {2, 0, 3, 1}, {-1, -1, -1, -1}) + 4 * (n(0) * n(1) + n(2) * n(3))
local psi = NewWavefunction(4, 0, {{"1100", 1}})
Eigensystem(H, psi, {{"Epsilon", 0.3}})
print(string.format("norm %.6f", psi * psi))
]])
check.eq(status, 0, "not converged: runs")
check.truth(out:find("did not converge", 1, true), "not converged: warning")
check.truth(out:find("norm 1.000000", 1, true), "not converged: state returned")

check.done()
