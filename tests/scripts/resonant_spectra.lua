-- CreateResonantSpectra and CreateFluorescenceYield on a four-mode model: two core levels
-- (modes 0, 1) and two coupled valence levels (modes 2, 3) holding one electron. Counts and
-- names of the spectra, agreement of the dense and the Lanczos route, the energy shifts, the
-- Hermiticity tolerances, the windows of the fluorescence yield and the refusals.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local H = -10 * NewOperator("Number", 4, 0, 0) - 9 * NewOperator("Number", 4, 1, 1)
  + 1 * NewOperator("Number", 4, 2, 2) + 2 * NewOperator("Number", 4, 3, 3)
  + NewOperator(4, 0, { { 2, -3, 0.5 }, { 3, -2, 0.5 } })
local T1 = NewOperator(4, 0, { { 2, -0, 1 }, { 3, -1, 1 } })
local T2a = NewOperator(4, 0, { { 0, -2, 1 } })
local T2b = NewOperator(4, 0, { { 1, -3, 1 } })
local psi0 = NewWavefunction(4, 0, { { "1000", 1 } })
local psi1 = NewWavefunction(4, 0, { { "0100", 1 } })

local window = { { "Emin1", -3 }, { "Emax1", 5 }, { "Gamma1", 0.4 }, { "Emin2", -3 }, { "Emax2", 3 },
  { "NE2", 60 }, { "Gamma2", 0.3 } }
local function with(extra)
  local all = {}
  for _, o in ipairs(window) do all[#all + 1] = o end
  for _, o in ipairs(extra) do all[#all + 1] = o end
  return all
end
local function names(s)
  local out = {}
  for k, spec in ipairs(Spectra.ToTable(s)) do out[k] = spec.Name end
  return out
end

-- Counts and names: one T1, two T2, one state, NE1 = 10 on the Lanczos route.
local s = CreateResonantSpectra(H, H, T1, { T2a, T2b }, psi0, with({ { "NE1", 10 }, { "DenseBorder", 0 } }))
check.eq(s.N, 22, "1 x 2 x 1 x 11 spectra")
check.eq(names(s)[1], "Spectrum wres 0/10 T2 0/2 T1 0/1 psi 0/1", "name of the first Lanczos spectrum")
check.eq(names(s)[12], "Spectrum wres 0/10 T2 1/2 T1 0/1 psi 0/1", "second T2 follows the first's energies")
check.near(s.ResonantEnergy[1], -3, 1e-12, "first resonance energy at Emin1")
check.near(s.ResonantEnergy[11], 5, 1e-12, "last resonance energy at Emax1")

-- Two states, one T1, two T2, NE1 = 2: 12 spectra in one order on both routes, and the dense
-- and the Lanczos route agree when the chains are longer than the spaces.
local dense = CreateResonantSpectra(H, H, T1, { T2a, T2b }, { psi0, psi1 }, with({ { "NE1", 2 }, { "ForceDenseMethod", 1 } }))
local lanczos = CreateResonantSpectra(H, H, T1, { T2a, T2b }, { psi0, psi1 }, with({ { "NE1", 2 }, { "DenseBorder", 0 } }))
check.eq(dense.N, 12, "dense: 2 x 1 x 2 x 3 spectra")
check.eq(lanczos.N, 12, "Lanczos: 2 x 1 x 2 x 3 spectra")
local order = {}
for m = 0, 1 do
  for t = 0, 1 do
    for w = 0, 2 do
      order[#order + 1] = string.format("Spectrum wres %d/2 T2 %d/2 T1 0/1 psi %d/2", w, t, m)
    end
  end
end
local dn, ln = names(dense), names(lanczos)
for k = 1, 12 do
  check.eq(dn[k], order[k], "dense name " .. k)
  check.eq(ln[k], order[k], "Lanczos name " .. k)
end
local dt, lt = Spectra.ToTable(dense), Spectra.ToTable(lanczos)
local worst, largest = 0, 0
for k = 1, 12 do
  for p = 1, #dt[k] do
    local a, b = dt[k][p][2], lt[k][p][2]
    worst = math.max(worst, math.abs(a.Re - b.Re), math.abs(a.Im - b.Im))
    largest = math.max(largest, math.abs(a.Im))
  end
end
check.truth(largest > 1e-3, "the spectra are not empty")
check.truth(worst < 1e-8 * math.max(1, largest), "dense and Lanczos route agree (worst " .. worst .. ")")

-- Far more Lanczos steps than the four-mode spaces hold: the chains end where the spaces close,
-- so the spectra and yields are those of the default lengths.
local function farthest(a, b)
  local far = 0
  for k = 1, #a do
    for p = 1, #a[k] do
      far = math.max(far, math.abs(a[k][p][2].Re - b[k][p][2].Re), math.abs(a[k][p][2].Im - b[k][p][2].Im))
    end
  end
  return far
end
local most = 4294967295
local long = CreateResonantSpectra(H, H, T1, { T2a, T2b }, { psi0, psi1 },
  with({ { "NE1", 2 }, { "DenseBorder", 0 }, { "NTri1", most }, { "NTri2", most } }))
check.truth(farthest(Spectra.ToTable(long), lt) < 1e-12 * math.max(1, largest), "NTri1 and NTri2 of 2^32 - 1")
local yieldOptions = { { "NE", 40 }, { "Gamma", 0.3 } }
local yieldLong = CreateFluorescenceYield(H, T1, T2a, psi0, { { "NE", 40 }, { "Gamma", 0.3 }, { "NTri", most } })
check.truth(farthest(Spectra.ToTable(yieldLong), Spectra.ToTable(CreateFluorescenceYield(H, T1, T2a, psi0, yieldOptions))) < 1e-12,
  "yield with NTri of 2^32 - 1")

-- Shifts: the pole range of the final step is measured from E0_2, which E0 sets unless E0_2
-- is given.
local function poleMin(options)
  return CreateResonantSpectra(H, H, T1, T2a, psi0, with(options)).EminPole[1]
end
local base = poleMin({ { "NE1", 2 }, { "E0", 0 } })
check.near(poleMin({ { "NE1", 2 }, { "E0", 1 } }), base - 1, 1e-9, "E0 alone shifts the final step")
check.near(poleMin({ { "NE1", 2 }, { "E0", 1 }, { "E0_2", 0 } }), base, 1e-9, "E0_2 overrides E0")

-- Hermiticity: a deviation of 1e-8 is refused for H1, only warned about for H2 and H.
local Hbad = H + NewOperator(4, 0, { { 2, -3, 1e-8 } })
check.errors(function() CreateResonantSpectra(Hbad, H, T1, T2a, psi0, with({ { "NE1", 2 } })) end,
  "CreateResonantSpectra called with an operator (H1) that is not Hermitian", "H1 tolerance 1e-4 Zero")
check.truth(pcall(CreateResonantSpectra, H, Hbad, T1, T2a, psi0, with({ { "NE1", 2 } })), "H2 tolerance Zero")
check.truth(pcall(CreateFluorescenceYield, Hbad, T1, T2a, psi0, { { "NE", 10 } }), "yield tolerance Zero")
check.errors(function() CreateResonantSpectra(H, H, T1, T2a, psi0, { { "Tensor", true } }) end,
  "Tensor form for Resonant spectra not yet available", "Tensor refused")
-- A window of zero width would put every point at one energy with a step of zero: refused, with
-- or without a width, when it is given and when a single pole makes it.
do
  local Hs = NewOperator(3, 0, { { 0, -0, -10 }, { 1, -1, 0.0 }, { 2, -2, 2.0 } })
  local s = NewWavefunction(3, 0, { { "110", 1 } })
  local A, B = NewOperator(3, 0, { { 2, -0, 1 } }), NewOperator(3, 0, { { 0, -2, 1 } })
  local widths = { { "Gamma1", 0.5 }, { "Gamma2", 0.1 }, { "NE1", 2 }, { "NE2", 4 } }
  check.errors(function() CreateResonantSpectra(Hs, Hs, A, { B }, s, widths) end,
    "has zero width: give Emin1 below Emax1", "RIXS: one intermediate pole, widths given")
  check.errors(function() CreateResonantSpectra(Hs, Hs, A, { B }, s, { { "Emin1", 1 }, { "Emax1", 1 } }) end,
    "has zero width: give Emin1 below Emax1", "RIXS: Emin1 = Emax1 given")
  check.errors(function() CreateFluorescenceYield(Hs, A, B, s, { { "Gamma", 0.5 }, { "NE", 4 } }) end,
    "has zero width: give Emin below Emax", "yield: one pole, width given")
end
check.errors(function() CreateResonantSpectra(H, H, T1, T2a) end,
  "Error LuaCreateResonantSpectra called with 4 arguments, 5 or 6 expected", "four arguments")
check.errors(function() CreateResonantSpectra(H, H, {}, T2a, psi0) end,
  "Errof CreateResonantSpectra called with a table of transition operators (1) of length 0", "empty T1")
check.errors(function() CreateResonantSpectra(H, H, T1, {}, psi0) end,
  "Errof CreateResonantSpectra called with a table of transition operators (2) of length 0", "empty T2")
check.errors(function() CreateResonantSpectra(H, H, T1, T2a, {}) end,
  "Errof CreateResonantSpectra called with a table of wave functions of length 0", "empty states")

-- Fluorescence yield: one spectrum per T1, state and T2; the second state reuses the window
-- the driver chose for the first.
local fy = CreateFluorescenceYield(H, T1, { T2a, T2b }, { psi0, psi1 }, { { "NE", 40 }, { "Gamma", 0.3 } })
check.eq(fy.N, 4, "1 x 2 x 2 yield spectra")
check.eq(fy.Emin[3], fy.Emin[1], "second state: Emin of the first")
check.eq(fy.Emax[3], fy.Emax[1], "second state: Emax of the first")
check.eq(fy.NE[3], 40, "NE from the options")
check.errors(function() CreateFluorescenceYield(H, T1, T2a) end,
  "Error CreateFluorescenceYield called with 3 arguments, 4 or 5 expected", "three arguments")
check.errors(function() CreateFluorescenceYield(H, {}, T2a, psi0) end,
  "Errof LuaCreateFluorescenceYield called with a table of transition operators (1) of length 0", "yield: empty T1")
check.errors(function() CreateFluorescenceYield(H, T1, T2a, {}) end,
  "Errof LuaCreateFluorescenceYield called with a table of wave functions of length 0", "yield: empty states")

check.done()
