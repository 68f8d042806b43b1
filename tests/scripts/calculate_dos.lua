-- CalculateDOS: the total and orbital-resolved densities of states of small models, their
-- sums, names, warnings, broadening choices and the refused grids.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

-- A chain of two orbitals per cell: each orbital hops with -1/4 to its own neighbours, so both
-- bands span [-0.5, 0.5], and the second sits 0.2 higher.
local function twoOrbitalChain()
  local tb = NewTightBinding()
  tb.Cell = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } }
  tb.Atoms = { { "A", { 0, 0, 0 }, { { "s", { "a", "b" } } } } }
  local t = { { -0.25, 0 }, { 0, -0.25 } }
  tb.Hopping = { { "A.s", "A.s", { 0, 0, 0 }, { { 0, 0 }, { 0, 0.2 } } }, { "A.s", "A.s", { 1, 0, 0 }, t },
    { "A.s", "A.s", { -1, 0, 0 }, t } }
  return tb
end

local function points(set, j)
  return Spectra.ToTable(set)[j]
end

-- Sum over the grid of the real or imaginary parts, with the first moment.
local function sums(set, j, part)
  local s, m = 0, 0
  for _, p in ipairs(points(set, j)) do
    local v = part == "im" and p[2].im or p[2].re
    s = s + v
    m = m + v * p[1]
  end
  return s, m
end

local grid = { { "Nk", { 200, 1, 1 } }, { "Emin", -1 }, { "Emax", 1 }, { "NE", 100 } }
local function with(extra)
  local o = {}
  for _, v in ipairs(grid) do o[#o + 1] = v end
  for _, v in ipairs(extra) do o[#o + 1] = v end
  return o
end

local tb = twoOrbitalChain()

-- The total density of states: -Im counts states per energy step and k point, NFermion in all.
local full = CalculateDOS(tb, with({ { "Character", "full" } }))
check.eq(full.N, 1, "Character full (lower case): one spectrum")
check.eq(full.Name, "DOS", "the set is named DOS")
check.eq(points(full, 1).Name, "Total DOS", "the spectrum is named Total DOS")
local total, first = sums(full, 1, "im")
check.near(-total, 2, 1e-10, "-Im sums to NFermion")
check.near(-first, 0.2, 1e-10, "first moment: the two band centres 0 and 0.2")

-- The same model with reciprocal vectors without 2 pi.
tb.Units = "NoPi"
local nopi = CalculateDOS(tb, with({}))
local a, b = points(full, 1), points(nopi, 1)
local worst = 0
for k = 1, #a do worst = math.max(worst, math.abs(a[k][2].im - b[k][2].im)) end
check.near(worst, 0, 1e-12, "NoPi and 2Pi give the same density of states")
tb.Units = "2Pi"

-- Orbital-resolved: a warning, the count line and NFermion + 1 named spectra in the real parts.
local out = check.run(args[1], [[
local tb = NewTightBinding()
tb.Cell = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } }
tb.Atoms = { { "A", { 0, 0, 0 }, { { "s", { "a", "b" } } } } }
local d = CalculateDOS(tb, { { "Nk", { 2, 1, 1 } }, { "Character", "orbitals" }, { "Broadening", "Voigt" }, { "FWHM", 0.1 } })
print("N=" .. d.N)
]])
check.truth(out:find("Warning CalculateDOS: character-resolved DOS only outputs the -Im part of the spectra to the real part.3\n", 1, true) ~= nil,
  "the character warning and the count line: " .. out)
check.truth(out:find("\nWarning: Unrecognized broadening method, using Gaussian.\n", 1, true) ~= nil,
  "an unknown broadening warns")
check.truth(out:find("N=3", 1, true) ~= nil, "three spectra")

local resolved = CalculateDOS(tb, with({ { "Character", "Orbital" } }))
local t = Spectra.ToTable(resolved)
check.eq(resolved.N, 3, "two orbitals give three spectra")
check.eq(t[1].Name, "DOS 0/2", "first name")
check.eq(t[2].Name, "DOS 1/2", "second name")
check.eq(t[3].Name, "Total DOS", "last name")
for j = 1, 2 do
  local s, m = sums(resolved, j, "re")
  check.near(s, 1, 1e-10, "orbital " .. j .. " holds one state")
  local si = sums(resolved, j, "im")
  check.eq(si, 0, "the imaginary parts stay 0")
end
local s3 = sums(resolved, 3, "re")
check.near(s3, 2, 1e-10, "the in-phase column sums to NFermion")

-- Broadening: gauss and G select the Gaussian (the same numbers), L the Lorentzian.
local g1 = CalculateDOS(tb, with({ { "Broadening", "gauss" }, { "FWHM", 0.1 } }))
local g2 = CalculateDOS(tb, with({ { "Broadening", "G" }, { "FWHM", 0.1 } }))
local l1 = CalculateDOS(tb, with({ { "Broadening", "L" }, { "FWHM", 0.1 } }))
local p1, p2, p3 = points(g1, 1), points(g2, 1), points(l1, 1)
local same, differs = true, false
for k = 1, #p1 do
  if p1[k][2].im ~= p2[k][2].im then same = false end
  if math.abs(p1[k][2].im - p3[k][2].im) > 1e-6 then differs = true end
end
check.truth(same, "gauss and G give the same spectrum")
check.truth(differs, "L gives another shape")

-- Refusals.
check.errors(function() return CalculateDOS() end,
  "Error CalculateDOS: called with 0 arguments, 1 or 2 expected (TightBindingDef, and options).", "no argument")
check.errors(function() return CalculateDOS(tb, {}, 3) end, "called with 3 arguments", "three arguments")
check.errors(function() return CalculateDOS(3) end, "TightBinding", "not a model")
check.errors(function() return CalculateDOS(tb, { { "NE", 0 } }) end, "NE must be at least 1", "NE = 0")
check.errors(function() return CalculateDOS(tb, { { "Emin", 1 }, { "Emax", 1 } }) end, "Emax must lie above Emin",
  "Emax equal to Emin")
check.errors(function() return CalculateDOS(tb, { { "Nk", { 0, 1, 1 } } }) end, "grid size Nk must be at least 1",
  "a zero grid size")
check.errors(function() return CalculateDOS(tb, { { "Nk", { 2, 1 } } }) end, "three grid sizes", "two grid sizes")
check.errors(function() return CalculateDOS(tb, { { "Foo", 1 } }) end, "Foo", "an unknown option")

check.done()
