-- Densities in real space from scripts: Dasok.RealspaceDensity in its argument forms, the
-- isosurfaces at a value and around a fraction, the surface file, and every refusal.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")
local mervix = args[1]

-- An s shell whose radial function is 1 - r/2 up to r = 2 (r times the radial part).
local f = InterpolatingFunction.Spline({ 0, 1, 2 }, { 1, 0.5, 0 })
local rho = { { 1, 0 }, { 0, 1 } }
local function value(sample) return sample[2] end

-- Three arguments: the default grid of 200 points per axis is too large for a test, so the
-- forms are shown with options; 3 arguments run on a tiny domain through the 4-argument forms.
local grid = Dasok.RealspaceDensity(rho, f, "1s", { { "gridpoints", 3 }, { "domain", 2 } })
check.eq(#grid, 27, "N^3 samples")
check.eq(#grid[1], 2, "a sample is {position, value}")
local p = grid[1][1]
check.truth(p[1] == -1 and p[2] == -1 and p[3] == -1, "first corner")
p = grid[2][1]
check.truth(p[1] == -1 and p[2] == -1 and p[3] == 0, "z runs fastest")
-- (1, 0, 0): d = 1, density 2 f(1)^2 / (4 pi) = 2 * 0.25 / (4 pi).
check.near(value(grid[2 * 9 + 1 * 3 + 1 + 1]), 0.5 / (4 * math.pi), 1e-14, "density on the x axis")
-- Positions as the fourth argument, options as the fifth; a shifted atom moves the density.
local shifted = Dasok.RealspaceDensity(rho, { f }, { "1s" }, { { 1, 0, 0 } }, { { "gridpoints", 3 }, { "domain", 2 } })
check.near(value(shifted[2 * 9 + 1 * 3 + 1 + 1]), value(grid[1 * 9 + 1 * 3 + 1 + 1]), 1e-14,
  "the atom at (1, 0, 0) carries the density of the origin")
-- Automatic domain: 2 (range 2 + distance 0) = 4.
local auto = Dasok.RealspaceDensity(rho, f, "1s", { { 0, 0, 0 } }, { { "gridpoints", 2 } })
check.eq(auto[1][1][1], -2, "automatic edge 4")

local refusals = {
  { function() return Dasok.RealspaceDensity(rho, f) end, "Error in RealspaceDensity: Expected 3, 4 or 5 "
    .. "arguments, density matrix, radial functions, orbitals, optional atom positions, and options.", "count" },
  { function() return Dasok.RealspaceDensity(rho, f, "1s", { 0, 0, 0 }, 3) end,
    "Kind of expected a list of options as last argument of RealspaceDensity.\n", "no option list" },
  { function() return Dasok.RealspaceDensity({ { 1, 0 } }, f, "1s", { { "gridpoints", 2 } }) end,
    "Error in calculating RealspaceDensity: Rho needs to be a quadratic matrix, but is of size 1x2.", "not square" },
  { function() return Dasok.RealspaceDensity(rho, { f, f }, "1s", { { "gridpoints", 2 } }) end,
    "Error in calculating RealspaceDensity: List of functions (2), list of orbitals (1) and list of atom positions "
    .. "(1) need to be of the same size.", "lengths" },
  { function() return Dasok.RealspaceDensity(rho, f, "2p", { { "gridpoints", 2 } }) end,
    "Error in calculating RealspaceDensity: Number of fermionic states obtained from orbitals (6) is unequal to size "
    .. "of density matrix (2).", "state count" },
  { function() return Dasok.RealspaceDensity(rho, f, "1s", { { "gridpoints", 1 } }) end,
    "Error in calculating RealspaceDensity: Need at least 2 gridpoints. 1 is just not enough.", "one gridpoint" },
  { function() return Dasok.RealspaceDensity(rho, f, "1s", { { "gridpoints", 2 }, { "domain", -1 } }) end,
    "Error in calculating RealspaceDensity: Domain needs to be positive.", "negative domain" },
  { function() return Dasok.RealspaceDensity(rho, f, "1s", { { "gridpoints", 1291 } }) end,
    "Error in calculating RealspaceDensity: 1291 gridpoints give 2151685171 samples, a grid holds at most "
    .. "2147483647.", "a grid whose sample count wraps an int" },
  { function() return Dasok.RealspaceDensity(rho, f, "1s", { { 1, 2 } }, { { "gridpoints", 2 } }) end,
    "Error in calculating RealspaceDensity: Atom position 1 has 2 coordinates, 3 expected.", "short position" },
  { function() return Dasok.RealspaceDensity(rho, f, "Fe", { { "gridpoints", 2 } }) end,
    "Error in calculating RealspaceDensity: Orbital \"Fe\" could not be interpreted as an orbital.", "unknown name" },
  { function() return Dasok.RealspaceDensity({ { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { 0, 0, 1, 0 }, { 0, 0, 0, 1 } }, f,
      "4a", { { "gridpoints", 2 } }) end,
    "Error in calculating RealspaceDensity: Orbital \"4a\" has 4 states, a shell of angular momentum l has 2(2l+1).",
    "a name of no shell size" },
  { function() return Dasok.RealspaceDensity(rho, 3, "1s") end, "bad argument #2 to 'RealspaceDensity'",
    "not a radial function" },
  -- The forms without options take the default grid; their checks still come first.
  { function() return Dasok.RealspaceDensity({ { 1, 0 } }, f, "1s") end,
    "Rho needs to be a quadratic matrix, but is of size 1x2.", "three arguments" },
  { function() return Dasok.RealspaceDensity(rho, f, "2p", { { 0, 0, 0 } }) end,
    "Number of fermionic states obtained from orbitals (6) is unequal to size of density matrix (2).",
    "four arguments with positions" },
}
for _, r in ipairs(refusals) do check.errors(r[1], r[2], r[3]) end
local out = check.run(mervix, [[
local rho = {{1, 0.5}, {0, 1}}
local f = InterpolatingFunction.Spline({0, 1, 2}, {1, 0.5, 0})
Dasok.RealspaceDensity(rho, f, "1s", {{"gridpoints", 2}})
print("done")]])
check.truth(out:find("Warning: density matrix for calculating RealspaceDensity is not fully hermitian. The code "
  .. "will assume it to be.\n", 1, true) ~= nil, "the Hermiticity warning")
check.truth(out:find("done", 1, true) ~= nil, "and the computation goes on")

---------------------------------------------------------------------------------------------------
-- Isosurfaces from samples: a 2 x 2 x 2 grid whose first corner is 1.
local samples = {}
for ix = 0, 1 do
  for iy = 0, 1 do
    for iz = 0, 1 do samples[#samples + 1] = { { ix, iy, iz }, (ix + iy + iz == 0) and 1 or 0 } end
  end
end
local points = Dasok.IsosurfaceFixedVal(samples, 0.5)
check.eq(#points, 3, "three crossings")
local want = { { 0.5, 0, 0 }, { 0, 0.5, 0 }, { 0, 0, 0.5 } }
for i = 1, 3 do
  check.truth(points[i][1] == want[i][1] and points[i][2] == want[i][2] and points[i][3] == want[i][3],
    "edge midpoint " .. i .. " in x, y, z order")
end
check.eq(#Dasok.IsosurfaceFixedVal(samples, 1), 0, "no point at isovalue 1")
check.eq(#Dasok.IsosurfaceFixedVal(samples, 0), 0, "no point at isovalue 0")
-- The enclosed fraction: values 1, 1, 2, 4 and zeros, half of the sum 8.
local four = {}
local values = { 1, 1, 2, 4, 0, 0, 0, 0 }
for k = 1, 8 do four[k] = { samples[k][1], values[k] } end
local pts, iso = Dasok.IsosurfaceFixedInt(four, 0.5)
check.eq(iso, 2.0000000000000013, "isovalue after 200 steps")
check.eq(type(pts), "table", "points first")
check.eq(select(2, Dasok.IsosurfaceFixedInt(four, 1)), 0, "fraction 1 gives 0")
check.eq(select(2, Dasok.IsosurfaceFixedInt(four, 0.5, { { "stepsize", 0.5 } })), 2, "stepsize option")
-- calcSpin with samples: a warning, and no spin results.
out = check.run(mervix, [[
local s = {}
for ix = 0, 1 do for iy = 0, 1 do for iz = 0, 1 do s[#s + 1] = {{ix, iy, iz}, (ix + iy + iz == 0) and 1 or 0} end end end
print("results", select("#", Dasok.IsosurfaceFixedVal(s, 0.5, {{"calcSpin", true}})),
  select("#", Dasok.IsosurfaceFixedInt(s, 0.5, {{"calcSpin", true}})))]])
check.truth(out:find("Warning: Calculating spin densities is only possible with the input to calculate the "
  .. "electron density (interpolating functions etc.).\n", 1, true) ~= nil, "calcSpin warning")
check.truth(out:find("results\t1\t2", 1, true) ~= nil, "points only, and the isovalue for FixedInt")

-- From a density matrix: 4, 5 and 6 arguments, with spins, and into a file.
local opts = { { "gridpoints", 5 }, { "domain", 3 } }
local surface = Dasok.IsosurfaceFixedVal(rho, f, "1s", 0.01, opts)
check.truth(#surface > 0, "a surface around the atom")
local pts2, spins = Dasok.IsosurfaceFixedVal(rho, f, "1s", { { 0, 0, 0 } }, 0.01,
  { { "gridpoints", 5 }, { "domain", 3 }, { "calcSpin", true } })
check.eq(#spins, #pts2, "one spin vector per point")
check.near(spins[1][1] ^ 2 + spins[1][2] ^ 2 + spins[1][3] ^ 2, 0, 1e-28, "no spin in a closed s shell")
local up = { { 0, 0 }, { 0, 1 } }
local upPoints, upSpins = Dasok.IsosurfaceFixedVal(up, f, "1s", { { 0, 0, 0 } }, 0.005,
  { { "gridpoints", 5 }, { "domain", 3 }, { "calcSpin", true } })
check.truth(#upPoints > 0, "a surface of the spin-up electron")
for i, q in ipairs(upPoints) do
  local d = math.sqrt(q[1] ^ 2 + q[2] ^ 2 + q[3] ^ 2)
  check.near(upSpins[i][3], f(d) ^ 2 / (4 * math.pi * d ^ 2) / 2, 1e-14, "Sz is half the density at point " .. i)
  check.near(upSpins[i][1], 0, 1e-15, "no Sx at point " .. i)
end
local three = { Dasok.IsosurfaceFixedInt(rho, f, "1s", { { 0, 0, 0 } }, 0.5, { { "gridpoints", 5 }, { "domain", 3 },
  { "calcSpin", true } }) }
check.eq(#three, 3, "FixedInt with spins: points, spins and the isovalue")
check.truth(three[3] > 0, "a positive isovalue")
local path = os.tmpname()
check.eq(select("#", Dasok.IsosurfaceFixedVal(samples, 0.5, { { "file", path } })), 0, "FixedVal with a file")
local fh = io.open(path, "rb")
local text = fh:read("*a")
fh:close()
os.remove(path)
check.eq(text, "# x\t\t\ty\t\t\tz\t\t\t\n0.5\t0\t0\t\n0\t0.5\t0\t\n0\t0\t0.5\t\n", "the surface file")
check.eq(Dasok.IsosurfaceFixedInt(four, 0.5, { { "file", path } }), 2.0000000000000013, "FixedInt with a file")
os.remove(path)

local isoRefusals = {
  { function() return Dasok.IsosurfaceFixedVal(samples) end, "Error in Isosurface: Expected something between 2 "
    .. "and 6 arguments: \n2: Realspace density and isosurface value or integral encapsulated by isosurface. ",
    "one argument" },
  { function() return Dasok.IsosurfaceFixedVal(samples, 0.5, 3) end,
    "Kind of expected a list of options as last argument of Isosurface.\n", "no option list" },
  { function() return Dasok.IsosurfaceFixedVal(samples, 0.5, { { "file", "/nonexistent-folder/s.txt" } }) end,
    "Error in IsosurfaceFixedVal: the file \"/nonexistent-folder/s.txt\" could not be written.", "unwritable file" },
  { function() return Dasok.IsosurfaceFixedInt(four, -0.5) end,
    "Error in IsosurfaceFixedInt: the fraction (-0.5) needs to be a number of at least 0.", "negative fraction" },
  { function() return Dasok.IsosurfaceFixedInt(four, 0 / 0) end, "Error in IsosurfaceFixedInt: the fraction",
    "NaN fraction" },
  { function() return Dasok.IsosurfaceFixedInt(four, 0.5, { { "stepsize", 0 } }) end,
    "Error in IsosurfaceFixedInt: the stepsize (0) needs to be positive.", "zero step" },
  { function() return Dasok.IsosurfaceFixedInt(four, 0.5, { { "stepsize", 1e-17 } }) end,
    "Error in IsosurfaceFixedInt: the stepsize (1e-17) is too small to reach the largest sample value.",
    "step too small to move" },
  { function() return Dasok.IsosurfaceFixedInt(rho, f, "1s", -1, { { "gridpoints", 2 } }) end,
    "needs to be a number of at least 0", "negative fraction with a density matrix" },
  { function() return Dasok.IsosurfaceFixedVal(rho, f, "1s", 0.1, { { "gridpoints", 1 } }) end,
    "Need at least 2 gridpoints.", "the density checks" },
  { function() return Dasok.IsosurfaceFixedVal({ { 1, 0 } }, f, "1s", 0.1) end,
    "Rho needs to be a quadratic matrix", "four arguments" },
  { function() return Dasok.IsosurfaceFixedInt(rho, f, "2p", { { 0, 0, 0 } }, 0.1) end,
    "Number of fermionic states obtained from orbitals (6)", "five arguments with positions" },
  { function() return Dasok.IsosurfaceFixedVal({ { { 0, 0, 0 }, 1 }, { { 0, 0 }, 0 }, { { 1, 0, 0 }, 0 },
      { { 1, 1, 0 }, 0 }, { { 0, 0, 1 }, 0 }, { { 0, 1, 1 }, 0 }, { { 1, 0, 1 }, 0 }, { { 1, 1, 1 }, 0 } }, 0.5) end,
    "Error in Isosurface: sample 2 has 2 coordinates, sample 1 has 3.", "samples of unequal coordinate counts" },
}
for _, r in ipairs(isoRefusals) do check.errors(r[1], r[2], r[3]) end

check.done()
