-- Tovrin.PlotSpectrum: spectra of a dense eigen-decomposition on an energy grid, with and without
-- a self-energy per pole, and its refusals of grids and sizes that do not fit.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local function re(z) return type(z) == "number" and z or z.re end
local function im(z) return type(z) == "number" and 0 or z.im end

-- One pole at 0.5 with residue 0.25: at x = 0.5 the value is -2 r/Gamma i = -2.5 i.
local s = Tovrin.PlotSpectrum(0, 1, 0.25, 0, 0.2, 0.5, { 1 }, { { 0.5 } }, 0)
check.eq(#s, 5, "0 to 1 by 0.25: five points")
for m = 1, 5 do check.near(s[m][1], (m - 1) * 0.25, 1e-15, "energy of point " .. m) end
check.near(re(s[3][2]), 0, 1e-14, "real part at the pole")
check.near(im(s[3][2]), -2.5, 1e-13, "-10 r i at the pole")
check.near(im(s[1][2]), (0.25 / (-0.5 + 0.1 * I)).im, 1e-13, "Lorentzian tail")

-- A matrix userdata works as a table of rows; the shift moves the line.
local Ud = Matrix.ToUserdata({ { 0.5 } })
local shifted = Tovrin.PlotSpectrum(0, 1, 0.25, 0, 0.2, { 0.25 }, { 1 }, Ud, 0.25)
check.near(im(shifted[3][2]), -2.5, 1e-13, "pole at 0.25 shifted to 0.5")

-- A self-energy -0.1 i per pole widens Gamma = 0.2 to 0.4.
local sigma = {}
for m = 1, 5 do sigma[m] = { -0.1 * I } end
local dressed = Tovrin.PlotSpectrum(0, 1, 0.25, 0, 0.2, { 0.5 }, { 1 }, { { 0.5 } }, 0, sigma)
local wide = Tovrin.PlotSpectrum(0, 1, 0.25, 0, 0.4, { 0.5 }, { 1 }, { { 0.5 } }, 0)
for m = 1, 5 do
  check.near(im(dressed[m][2]), im(wide[m][2]), 1e-13, "self-energy widens point " .. m)
  check.near(re(dressed[m][2]), re(wide[m][2]), 1e-13, "self-energy widens point " .. m .. " (re)")
end

-- Emax below Emin gives no points; poles at or above the last point are left out.
check.eq(#Tovrin.PlotSpectrum(1, 0, 0.25, 0, 0.2, { 0.5 }, { 1 }, { { 0.5 } }, 0), 0, "empty grid")
local cut = Tovrin.PlotSpectrum(0, 0.5, 0.25, 0, 0.2, { 0.5 }, { 1 }, { { 0.5 } }, 0)
check.eq(im(cut[3][2]), 0, "pole at the last point left out")

local nan, inf = 0 / 0, math.huge
for _, case in ipairs({
  { { 0, 1, 0, 0, 0.2, 0.5, { 1 }, { { 0.5 } }, 0 }, "PlotSpectrum: dE must be positive", "zero dE" },
  { { 0, 1, -0.25, 0, 0.2, 0.5, { 1 }, { { 0.5 } }, 0 }, "PlotSpectrum: dE must be positive", "negative dE" },
  { { 0, 1, nan, 0, 0.2, 0.5, { 1 }, { { 0.5 } }, 0 }, "PlotSpectrum: dE must be positive", "NaN dE" },
  { { 0, inf, 0.25, 0, 0.2, 0.5, { 1 }, { { 0.5 } }, 0 }, "PlotSpectrum: the energy range", "infinite Emax" },
  { { nan, 1, 0.25, 0, 0.2, 0.5, { 1 }, { { 0.5 } }, 0 }, "PlotSpectrum: the energy range", "NaN Emin" },
  { { 0, 1, 0.25, 0, 0.2, { 0.25, 0.5 }, { 1 }, { { 0.5 } }, 0 }, "PlotSpectrum: the eigenvector matrix is 1 x 1",
    "fewer rows than poles in range" },
  { { 0, 1, 0.25, 0, 0.2, 0.5, { 1, 1 }, { { 0.5 } }, 0 }, "PlotSpectrum: the eigenvector matrix is 1 x 1",
    "fewer columns than v" },
  { { 0, 1, 0.25, 0, 0.2, 0.5, { 1 }, { { 0.5 } }, 0, { { 0 }, { 0 } } }, "PlotSpectrum: 2 self-energy lists given for 5 points",
    "too few self-energy lists" },
  { { 0, 1, 0.25, 0, 0.2, 0.5, { 1 }, { { 0.5 } }, 0, { {}, {}, {}, {}, {} } },
    "PlotSpectrum: a self-energy list holds fewer values", "self-energy list shorter than the kept poles" },
  { { 0, 1, 0.25, 0, 0.2, 0.5, { 1 }, "U", 0 }, "", "U not a matrix" },
}) do
  check.errors(function() return Tovrin.PlotSpectrum(table.unpack(case[1], 1, #case[1])) end, case[2], case[3])
end

check.done()
