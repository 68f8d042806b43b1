-- Tovrin.AtomicHartreeFock, HF, Slater, TestHF, HFSC and HFMatrix: energies against analytic
-- and numerical Hartree-Fock values, the shape of the results, the options and the refusals.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local function count(text, what)
  local n = 0
  for _ in text:gmatch(what) do n = n + 1 end
  return n
end

-- The hydrogen-like radial problem on the fixed grid of radius 20.
local e0, knots = Tovrin.HF(0, 0, 0, 0)
check.near(e0[1], -0.5, 1e-6, "HF: 1s of hydrogen")
check.truth(e0[1] < e0[2] and e0[2] < e0[3], "HF: ascending eigenvalues")
check.near(e0[2], -0.125, 1e-4, "HF: 2s of hydrogen")
check.eq(#e0, #knots - 10, "HF: N eigenvalues for degree 7")
check.eq(knots[1], 0, "HF: the grid starts at 0")
local e1 = Tovrin.HF(1.5, 2, 3, 1)
check.near(e1[1], -0.125, 1e-4, "HF: 2p of hydrogen")
check.errors(function() return Tovrin.HF(0, 0, 0) end, "bad argument #4 to 'HF'", "HF without l")

-- Helium with the defaults: five first-pass lines, the converged line, one symmetry of N
-- orbitals whose end coefficients are 0, and N energies.
local out, err, status = check.run(args[1], [[
local orbitals, energies = Tovrin.AtomicHartreeFock("He")
local f = orbitals[1][1]
print("shape", #orbitals, #orbitals[1], #energies, #energies[1])
print("ends", f.y[1], f.y[#f.y], #f.y, f.x[1], f.x[#f.x])
print(string.format("e1s %.10f", energies[1][1]))
]])
check.eq(status, 0, "He runs: " .. err)
local firstPass = out:match("^(.-)Hartree%-Fock Converged")
check.truth(firstPass ~= nil and count(firstPass, "GS Energy = ") >= 7, "He: both passes print their energies")
local energy = tonumber(out:match("Hartree%-Fock Converged to precision of 1%.0E%-06 with ground%-state energy = (%S+)\n"))
check.near(energy, -2.8616800, 1e-5 * 2.86168, "He: total energy")
local n1, n2, nE1 = out:match("shape\t1\t(%d+)\t1\t(%d+)\n")
check.truth(n1 ~= nil and n1 == n2, "He: one symmetry, N orbitals and N energies: " .. out)
local a, b, nB, x0, x1 = out:match("ends\t(%S+)\t(%S+)\t(%d+)\t(%S+)\t(%S+)\n")
check.eq(tonumber(a), 0, "He: first coefficient 0")
check.eq(tonumber(b), 0, "He: last coefficient 0")
check.eq(tonumber(nB), tonumber(n1) + 2, "He: N + 2 coefficients")
check.eq(tonumber(x0), 0, "He: the first breakpoint is 0")
check.truth(tonumber(x1) >= 15 and tonumber(x1) < 15 + 0.375 / 2, "He: the last breakpoint is the last knot, past 30 / 2")
check.near(tonumber(out:match("e1s (%S+)")), -0.917956, 1e-5 * 0.917956, "He: 1s orbital energy")

-- Hydrogen is one electron: its energy is that of the 1s orbital, -0.5.
out, err, status = check.run(args[1], 'Tovrin.AtomicHartreeFock("H")')
check.eq(status, 0, "H runs: " .. err)
energy = tonumber(out:match("ground%-state energy = (%S+)\n"))
check.near(energy, -0.5, 1e-5 * 0.5, "H: total energy")

-- Open p shells with equal coupling coefficients (p1 and p5): the specified iteration swings
-- for ever, the level-shifted restart reaches the Hartree-Fock limit and the virial ratio -V/T = 2.
-- Neon: DIIS holds the energy still for a few iterations long before self-consistency; the run
-- must go on to the limit (variational: never below it beyond the grid's error).
-- T from the returned orbitals, 1/2 int (P'^2 + l(l+1) P^2 / r^2) dr by 8 Gauss points per knot
-- interval; V = E - T. A coarse grid keeps the runs short.
local gx = {-0.9602898564975363, -0.7966664774136267, -0.5255324099163290, -0.1834346424956498,
  0.1834346424956498, 0.5255324099163290, 0.7966664774136267, 0.9602898564975363}
local gw = {0.1012285362903763, 0.2223810344533745, 0.3137066458778873, 0.3626837833783620,
  0.3626837833783620, 0.3137066458778873, 0.2223810344533745, 0.1012285362903763}
local atoms = {
  {symbol = "B", limit = -24.529061, occupations = {[0] = {2, 2}, [1] = {1}}, rescued = true},
  {symbol = "F", limit = -99.409349, occupations = {[0] = {2, 2}, [1] = {5}}, rescued = true},
  {symbol = "Ne", limit = -128.547098, occupations = {[0] = {2, 2}, [1] = {6}}, rescued = false},
}
for _, atom in ipairs(atoms) do
  out, err, status = check.run(args[1], string.format([[
local orbitals = Tovrin.AtomicHartreeFock(%q, {{"Grid_hMax", 3}, {"Grid_m", 1}})
local occupations = %s
local gx, gw = %s, %s
local T = 0
for l, list in pairs(occupations) do
  for n, w in ipairs(list) do
    local f, xs, ws = orbitals[l + 1][n], {}, {}
    for i = 1, #f.x - 1 do
      local a, b = f.x[i], f.x[i + 1]
      for k = 1, 8 do
        xs[#xs + 1] = 0.5 * (a + b) + 0.5 * (b - a) * gx[k]
        ws[#ws + 1] = 0.5 * (b - a) * gw[k]
      end
    end
    local v, d = f(xs), f(xs, 1)
    for k = 1, #xs do T = T + 0.5 * w * ws[k] * (d[k] ^ 2 + l * (l + 1) * v[k] ^ 2 / xs[k] ^ 2) end
  end
end
print(string.format("kinetic %%.9f", T))
]], atom.symbol, string.format("{[0] = {%s}, [1] = {%s}}", table.concat(atom.occupations[0], ", "),
    table.concat(atom.occupations[1], ", ")),
    "{" .. table.concat(gx, ", ") .. "}", "{" .. table.concat(gw, ", ") .. "}"))
  check.eq(status, 0, atom.symbol .. " runs: " .. err)
  check.eq(out:find("restarting with the virtual orbitals raised", 1, true) ~= nil, atom.rescued,
    atom.symbol .. ": the specified iteration settles, or only the restart does")
  check.truth(out:find("warning") == nil, atom.symbol .. ": no warning")
  local E = tonumber(out:match("Hartree%-Fock Converged to precision of 1%.0E%-06 with ground%-state energy = (%S+)\n"))
  local T = tonumber(out:match("kinetic (%S+)\n"))
  check.near(E, atom.limit, 1e-6 * math.abs(atom.limit), atom.symbol .. ": total energy")
  check.near(1 - E / T, 2, 2e-5, atom.symbol .. ": virial ratio -V/T")
end

-- Chlorine's specified iteration swings for ever: its DIIS pass is given up once the error has
-- not halved in 20 iterations, not after all NSCmax = 100 of them, and the restart still reaches
-- the limit (123 iterations in all when the pass waited out NSCmax).
out, err, status = check.run(args[1], 'Tovrin.AtomicHartreeFock("Cl", {{"Grid_R", 374}, {"Grid_hMax", 5.95}})')
check.eq(status, 0, "Cl runs: " .. err)
check.truth(out:find("the DIIS error has not halved in 20 iterations, restarting", 1, true) ~= nil,
  "Cl: the stalled DIIS pass is given up: " .. out)
check.truth(count(out, "GS Energy = ") <= 60, "Cl: at most 60 iterations in all")
energy = tonumber(out:match("Hartree%-Fock Converged to precision of 1%.0E%-06 with ground%-state energy = (%S+)\n"))
check.near(energy, -459.482072, 2e-6, "Cl: total energy")

-- Option names without regard to case; NSCmax = 1 stops unconverged (also in the level-shifted
-- restart, which gets the same NSCmax) with a warning and still returns the results. A third argument makes the options unread.
out, err, status = check.run(args[1], [[
local orbitals, energies = Tovrin.AtomicHartreeFock("He", {{"nscmax", 1}, {"grid_r", 12}})
print("returned", #energies[1])
]])
check.eq(status, 0, "unconverged is no error: " .. err)
local specified = out:match("^(.-)Hartree%-Fock did not converge, restarting")
check.eq(specified and count(specified, "GS Energy = "), 6, "five first-pass lines and one more: " .. out)
check.eq(count(out, "GS Energy = "), 7, "then one iteration of the restart: " .. out)
check.truth(out:find("warning: .-did not converge within NSCmax = 1 iterations") ~= nil, "the warning: " .. out)
check.truth(out:find("returned\t%d+\n") ~= nil, "the results are returned")
out, err, status = check.run(args[1], 'Tovrin.AtomicHartreeFock("He", {{"NSCmax", 1}}, 3)')
check.eq(status, 0, "three arguments: " .. err)
check.truth(out:find("Hartree-Fock Converged", 1, true) ~= nil and out:find("warning") == nil,
  "with three arguments the options are not read")

-- Refusals, each before any iteration.
local function refused(options, text, what)
  check.errors(function() return Tovrin.AtomicHartreeFock("He", options) end, text, what)
end
check.errors(function() return Tovrin.AtomicHartreeFock("Xx") end,
  'Error in Tovrin.AtomicHartreeFock: the element symbol "Xx" is not in the atom table', "unknown symbol")
check.errors(function() return Tovrin.AtomicHartreeFock("he") end, '"he"', "symbols are case-sensitive")
refused({{"BSpline_degree", 0}}, "BSpline_degree must be at least 1", "degree 0")
refused({{"N_DIIS", 0}}, "N_DIIS must be at least 1", "no DIIS history")
refused({{"Grid_m", -1}}, "Grid_m must not be negative", "negative Grid_m")
refused({{"Grid_hMax", 0}}, "Grid_hMax must be a positive number", "Grid_hMax 0")
refused({{"Grid_scale", -2}}, "Grid_scale must be a positive number", "negative scale")
refused({{"Grid_hMax", 1e-300}}, "Error in Tovrin.AtomicHartreeFock: GenerateFisherGrid: the grid would have more than",
  "an endless grid")
refused({{"Precisio", 1}}, "Precision", "an unknown option lists the accepted ones")
check.errors(function() return Tovrin.AtomicHartreeFock("Ne", {{"lMax", 0}}) end,
  "lMax = 0 leaves out the occupied shells of l = 1", "lMax below the occupied shells")
check.errors(function() return Tovrin.AtomicHartreeFock() end, "bad argument #1", "no symbol")

-- Slater integrals of the hydrogen functions fitted by B-splines on one knot vector.
local r, s1, s2, p2 = {}, {}, {}, {}
for i = 0, 99 do
  local x = 40 * (i / 99) ^ 2
  r[#r + 1] = x
  s1[#s1 + 1] = 2 * x * math.exp(-x)
  s2[#s2 + 1] = x * (2 - x) * math.exp(-x / 2) / (2 * math.sqrt(2))
  p2[#p2 + 1] = x * x * math.exp(-x / 2) / (2 * math.sqrt(6))
end
local P1s = InterpolatingFunction.BSpline(r, s1, 7)
local P2s = InterpolatingFunction.BSpline(r, s2, 7)
local P2p = InterpolatingFunction.BSpline(r, p2, 7)
local F, G = Tovrin.Slater(P1s, P1s, 0)
check.near(F, 5 / 8, 1e-6, "F0(1s,1s)")
check.eq(F, G, "one function twice: F = G")
F, G = Tovrin.Slater(P1s, P2s, 0)
check.near(F, 17 / 81, 1e-6, "F0(1s,2s)")
check.near(G, 16 / 729, 1e-6, "G0(1s,2s)")
F, G = Tovrin.Slater(P1s, P2p, 1)
check.near(G, 112 / 2187, 1e-6, "G1(1s,2p)")
local cubic = InterpolatingFunction.Spline({0, 1, 2, 3}, {0, 1, 0, 1})
local other = InterpolatingFunction.BSpline({0, 1, 2, 3, 4, 5, 6, 7, 8}, {0, 1, 2, 3, 4, 3, 2, 1, 0}, 7)
check.errors(function() return Tovrin.Slater(P1s, cubic, 0) end,
  "Error in Tovrin.Slater: argument 2 is a CubicSpline function, a B-spline function is expected", "a cubic spline")
check.errors(function() return Tovrin.Slater(P1s, other, 0) end, "must share one knot vector and degree",
  "different knots")
check.errors(function() return Tovrin.Slater(P1s, 3, 0) end, "bad argument #2 to 'Slater'", "not a function")
check.errors(function() return Tovrin.Slater(P1s, P2s) end, "bad argument #3 to 'Slater'", "no k")

-- TestHF prints its diagnostics and returns its last argument.
out, err, status = check.run(args[1], [[
local xs, a, b = {}, {}, {}
for i = 0, 11 do xs[#xs + 1] = i; a[#a + 1] = i * math.exp(-i); b[#b + 1] = i * i * math.exp(-i / 2) end
local f = InterpolatingFunction.BSpline(xs, a, 3)
local g = InterpolatingFunction.BSpline(xs, b, 3)
print("returned", Tovrin.TestHF(f, g, "last"), Tovrin.TestHF(f, g) == g)
]])
check.eq(status, 0, "TestHF runs: " .. err)
check.eq(count(out, "traces:\ntr = "), 4, "TestHF: traces of both symmetries, twice")
check.eq(count(out, "\nDc\n{"), 4, "TestHF: closed densities, twice")
check.truth(out:find("E0 = %-?[%d.]+\n") ~= nil, "TestHF: the energy line")
check.truth(out:find("returned\tlast\ttrue\n") ~= nil, "TestHF returns its last argument: " .. out)
check.errors(function() return Tovrin.TestHF(P1s, cubic) end, "Error in Tovrin.TestHF: argument 2", "TestHF refuses")

-- The placeholders.
check.eq(Tovrin.HFMatrix(), Tovrin.HFMatrix, "HFMatrix without arguments returns itself")
check.eq(Tovrin.HFMatrix(1, "two"), "two", "HFMatrix returns its last argument")
local zeros, matrices = Tovrin.HFSC(2, 0, 1, 30, 0)
check.eq(#zeros, 2, "HFSC: lMax + 1 tables")
check.eq(#matrices[2], #zeros[2] * #zeros[2], "HFSC: N N zeros")
local sum = 0
for _, t in ipairs({zeros[1], zeros[2], matrices[1], matrices[2]}) do
  for _, v in ipairs(t) do sum = sum + math.abs(v) end
end
check.eq(sum, 0, "HFSC: only zeros")
check.errors(function() return Tovrin.HFSC(0, 0, 1, 30, 0) end, "scale", "HFSC with Z = 0")

check.done()
