-- Energy windows of the spectrum functions at the edges of the doubles: a window wider than the
-- doubles can hold and one too narrow for its points are refused with their reason by every
-- function (given and chosen windows, each step's window); the widest window that still fits
-- and a narrow one whose points stay apart keep working and give the analytic values.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

-- Two core levels and two coupled valence levels; E0 = <1000|H|1000>.
local model = require("core_valence")
local H, T1, T2, psi0 = model.H, model.T1, model.T2, model.psi
local E0 = -10

-- The valence pair is h = {{1, 0.5}, {0.5, 2}}: levels 1.5 -+ sqrt(0.5), and mode 2 carries the
-- weight (1 +- 1/sqrt 2)/2 of the lower and upper level.
local r = math.sqrt(0.5)
local levels = { { 1.5 - r, (1 + 1 / math.sqrt(2)) / 2 }, { 1.5 + r, (1 - 1 / math.sqrt(2)) / 2 } }
-- a(w) = <2| 1/(w + E0 - h + i Gamma/2) |2>; the yield is |a|^2 and the loss spectrum at the
-- elastic line -2 |a|^2 / Gamma2; the absorption at 0 is the sum over levels of -w Gamma/2 / |x|^2.
local function amplitude2(w, gamma)
  local re, im = 0, 0
  for _, l in ipairs(levels) do
    local x, g = w + E0 - l[1], gamma / 2
    re, im = re + l[2] * x / (x * x + g * g), im - l[2] * g / (x * x + g * g)
  end
  return re * re + im * im
end
local function absorption(w, gamma)
  local im = 0
  for _, l in ipairs(levels) do
    local x, g = w + E0 - l[1], gamma / 2
    im = im - l[2] * g / (x * x + g * g)
  end
  return im -- T1 |1000> = |0010>, so mode 2 carries the whole weight of the start
end

local function fy(lo, hi, n)
  return CreateFluorescenceYield(H, T1, T2, psi0, { { "Emin", lo }, { "Emax", hi }, { "NE", n }, { "Gamma", 0.3 } })
end
local function rixs(lo1, hi1, n1, lo2, hi2, n2, dense)
  return CreateResonantSpectra(H, H, T1, T2, psi0, { { "Emin1", lo1 }, { "Emax1", hi1 }, { "NE1", n1 },
    { "Gamma1", 0.3 }, { "Emin2", lo2 }, { "Emax2", hi2 }, { "NE2", n2 }, { "Gamma2", 0.3 },
    { "DenseBorder", dense and 1513 or 0 } })
end
local function xas(lo, hi, n, dense)
  return CreateSpectra(H, T1, psi0, { { "Emin", lo }, { "Emax", hi }, { "NE", n }, { "Gamma", 0.3 },
    { "DenseBorder", dense and 1513 or 0 } })
end

local function poles1(a0, E, W)
  return { { { { a0 } }, E }, { { { W } } }, type = "ListOfPoles", mu = 0 }
end
local function chain()
  local tb = NewTightBinding()
  tb.Cell = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } }
  tb.Atoms = { { "A", { 0, 0, 0 }, { { "s", { "a" } } } } }
  tb.Hopping = { { "A.s", "A.s", { 1, 0, 0 }, { { -0.25 } } }, { "A.s", "A.s", { -1, 0, 0 }, { { -0.25 } } } }
  return tb
end
local function set(lo, hi, n)
  return CreateSpectra(H, T1, psi0, { { "Emin", lo }, { "Emax", hi }, { "NE", n }, { "Gamma", 0.3 } })
end

local huge, narrow = { -1e308, 1e308 }, { 1, 1 + 1e-15 }
local wide = "is wider than the doubles can hold: give "
local few = "its points would not all be distinct doubles"
local rows = {
  { "CreateSpectra, Emin and Emax too wide", function() return xas(huge[1], huge[2], 4, true) end,
    "CreateSpectra: the energy window (Emin=-1e+308, Emax=1e+308) " .. wide .. "Emin and Emax closer together" },
  { "CreateSpectra, just wider than the doubles", function() return xas(-9e307, 9e307, 4, true) end, wide },
  { "CreateSpectra Lanczos, too narrow", function() return xas(narrow[1], narrow[2], 8, false) end,
    "CreateSpectra: the energy window (Emin=1, Emax=1.000000000000001) is too narrow for NE=8 steps: " .. few },
  { "CreateSpectra, an end chosen from the pole overflows", function()
    local Hbig = NewOperator(1, 0, { { 0, -0, 1.7e308 } })
    return CreateSpectra(Hbig, NewOperator(1, 0, { { 0, 1 } }), NewWavefunction(1, 0, { { "0", 1 } }),
      { { "Emin", 0 }, { "NE", 4 }, { "Gamma", 0.3 } })
  end, "CreateSpectra: the energy window (Emin=0, Emax=inf) " .. wide },
  { "CreateSpectra, an end chosen from the pole too close to the given one", function()
    -- One pole at 2 puts an unset Emax at 17/4; Emin one rounding unit below it.
    local H2 = NewOperator(1, 0, { { 0, -0, 2 } })
    return CreateSpectra(H2, NewOperator(1, 0, { { 0, 1 } }), NewWavefunction(1, 0, { { "0", 1 } }),
      { { "Emin", 4.25 - 2 ^ -50 }, { "NE", 4 }, { "Gamma", 0.3 } })
  end, "CreateSpectra: the energy window (Emin=4.249999999999999, Emax=4.25) is too narrow for NE=4 steps" },
  { "yield, Emin and Emax too wide", function() return fy(huge[1], huge[2], 4) end,
    "The energy window (Emin=-1e+308, Emax=1e+308) " .. wide .. "Emin and Emax closer together in "
    .. "FluorescenceYieldRestricted" },
  { "yield, too narrow", function() return fy(narrow[1], narrow[2], 8) end, "is too narrow for NE=8 steps: " .. few },
  { "RIXS dense, Emin1 and Emax1 too wide", function() return rixs(huge[1], huge[2], 2, -1, 1, 4, true) end,
    "The energy window of the intermediate states (Emin1=-1e+308, Emax1=1e+308) " .. wide
    .. "Emin1 and Emax1 closer together in ResonantSpectraDense" },
  { "RIXS Lanczos, Emin1 and Emax1 too narrow", function() return rixs(narrow[1], narrow[2], 8, -1, 1, 4) end,
    "The energy window of the intermediate states (Emin1=1, Emax1=1.000000000000001) is too narrow for NE1=8 "
    .. "steps: " .. few .. ": give a wider window or a smaller NE1 in ResonantSpectra" },
  { "RIXS Lanczos, Emin2 and Emax2 too wide", function() return rixs(-12, 0, 2, huge[1], huge[2], 4) end,
    "The energy window of the final states (Emin2=-1e+308, Emax2=1e+308) " .. wide .. "Emin2 and Emax2" },
  { "RIXS dense, Emin2 and Emax2 too narrow", function() return rixs(-12, 0, 2, narrow[1], narrow[2], 8, true) end,
    "The energy window of the final states (Emin2=1, Emax2=1.000000000000001) is too narrow for NE2=8 steps" },
  { "PlotSpectrum, steps too fine", function()
    return Tovrin.PlotSpectrum(1, 1 + 1e-15, 1e-17, 0, 0.2, { 0.5 }, { 1 }, { { 1 } }, 0)
  end, "PlotSpectrum: the energy range (Emin=1, Emax=1.000000000000001) cannot be resolved in steps of dE=1e-17" },
  { "PlotSpectrumWithSelfEnergy, steps too fine", function()
    return Tovrin.PlotSpectrumWithSelfEnergy({ 0.4 }, { 0.8 }, { poles1(0, 3, 0) }, 0.05, 0.3, 1, 1 + 1e-15, 1e-17)
  end, "PlotSpectrumWithSelfEnergy: the energy range (Emin=1, Emax=1.000000000000001) cannot be resolved" },
  { "CNSE, steps too fine", function()
    local I, J = NewWavefunction(3, 0, { { "010", 1 } }), NewWavefunction(3, 0, { { "100", 1 } })
    return Tovrin.CNSE(I, J, NewOperator("Number", 3, 1, 0), 1, 1 + 1e-15, 1e-17, 0.4, { { 1 } }, { 0.3 }, { 0 })
  end, "cannot be resolved in steps of dw=1e-17" },
  { "CalculateDOS, too wide", function()
    return CalculateDOS(chain(), { { "Nk", { 4, 1, 1 } }, { "Emin", huge[1] }, { "Emax", huge[2] }, { "NE", 4 } })
  end, "Error CalculateDOS: the energy window (Emin=-1e+308, Emax=1e+308) " .. wide },
  { "CalculateG, too narrow", function()
    return CalculateG(chain(), { { "Nk", { 4, 1, 1 } }, { "Emin", narrow[1] }, { "Emax", narrow[2] }, { "NE", 8 } })
  end, "Error CalculateG: the energy window (Emin=1, Emax=1.000000000000001) is too narrow for NE=8 steps" },
  { "FromTable, energies too far apart", function()
    return Spectra.FromTable({ { { -1e308, 0 }, { 0, 0 }, { 1e308, 0 } } })
  end, "Error Spectra.FromTable the 1-th spectrum: the energy window (Emin=-1e+308, Emax=1e+308) " .. wide },
  { "FromTable, repeated energies", function()
    return Spectra.FromTable({ { { 1, 0 }, { 1, 0 }, { 1, 0 }, { 1 + 4.5e-16, 0 } } })
  end, "is too narrow for NE=3 steps" },
  { "Shift that moves the grid beyond its resolution", function() return Spectra.Shift(set(0, 2, 20), 1e300) end,
    "Error in Spectra.Shift: the energy window of spectrum 1 shifted by 1e+300 (Emin=1e+300, Emax=1e+300) is "
    .. "too narrow for NE=20 steps" },
  { "Shift by not a number", function() return Spectra.Shift(set(0, 2, 20), 0 / 0) end, "is not a number" },
}
for _, row in ipairs(rows) do check.errors(row[2], row[3], row[1]) end

-- A refused shift of the bound set leaves every spectrum where it was.
do
  local s = CreateSpectra(H, { T1, T2 }, psi0, { { "Emin", 0 }, { "Emax", 2 }, { "NE", 20 }, { "Gamma", 0.3 } })
  check.errors(function() s.Shift({ 1, 1e300 }) end, "spectrum 2 shifted by 1e+300", "method shift refused")
  check.eq(s.Emin[1], 0, "the first spectrum did not move")
end

-- Grids that keep working: the widest window the doubles hold, and steps of eight rounding
-- units at 1. Energies finite and strictly increasing; at the shared point 0 the same values
-- as an ordinary window and as the closed forms.
local function energies(spectrum)
  local e = {}
  for k, p in ipairs(spectrum) do e[k] = p[1] end
  return e
end
local function increasing(e)
  for k = 1, #e do
    if not (e[k] > -math.huge and e[k] < math.huge and (k == 1 or e[k] > e[k - 1])) then return false end
  end
  return true
end
local W = 8.9e307
for _, dense in ipairs({ true, false }) do
  local route = dense and "dense" or "Lanczos"
  local far, near = Spectra.ToTable((xas(-W, W, 4, dense))), Spectra.ToTable((xas(-8, 8, 4, dense)))
  check.truth(increasing(energies(far[1])), "CreateSpectra " .. route .. ": widest window increasing")
  check.eq(far[1][3][1], 0, "CreateSpectra " .. route .. ": the middle point is 0")
  check.near(far[1][3][2].Im, near[1][3][2].Im, 1e-12, "CreateSpectra " .. route .. ": widest as ordinary")
  check.near(near[1][3][2].Im, absorption(0, 0.3), 1e-12, "CreateSpectra " .. route .. ": closed form")
  local map = Spectra.ToTable(rixs(-W, W, 2, -W, W, 4, dense))
  local loss = Spectra.ToTable(rixs(-8, 8, 2, -8, 8, 4, dense))
  check.truth(increasing(energies(map[2])), "RIXS " .. route .. ": widest loss window increasing")
  check.eq(map[2].ResonantEnergy, 0, "RIXS " .. route .. ": the middle incident energy is 0")
  check.near(map[2][3][2].Im, loss[2][3][2].Im, 1e-12, "RIXS " .. route .. ": widest as ordinary")
  check.near(loss[2][3][2].Im, -2 * amplitude2(0, 0.3) / 0.3, 1e-12, "RIXS " .. route .. ": closed form")
end
local yield = Spectra.ToTable(fy(-W, W, 4))[1]
check.truth(increasing(energies(yield)), "yield: widest window increasing")
check.near(yield[3][2].Re, amplitude2(0, 0.3), 1e-12, "yield: closed form at 0 on the widest window")
local eps = 2 ^ -52
local fine = Spectra.ToTable(fy(1, 1 + 64 * eps, 8))[1]
check.truth(increasing(energies(fine)), "yield: steps of eight rounding units stay apart")
check.eq(fine[2][1], 1 + 8 * eps, "yield: the second point one step up")
local fromTable = Spectra.FromTable({ { { 1, 0 }, { 1 + 8 * eps, 0 }, { 1 + 16 * eps, 0 } } })
check.eq(fromTable.dE[1], 8 * eps, "FromTable: steps of eight rounding units")
check.eq(Spectra.Shift(set(0, 2, 20), 1e10).Emin[1], 1e10, "a shift that keeps the points apart")

check.done()
