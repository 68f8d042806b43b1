-- Tovrin.ResonantSpectrum on a four-mode model: two core levels (modes 0, 1) and two coupled
-- valence levels (modes 2, 3) holding one electron. A table of self-energies -i Gamma/2 gives the
-- map of CreateResonantSpectra with Gamma1 = Gamma; counts, names and order of the spectra, the
-- energy references, the refusals, and the same values on one and on four threads.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")
local mervix = args[1]

local model = [[
H = -10 * NewOperator("Number", 4, 0, 0) - 9 * NewOperator("Number", 4, 1, 1)
  + 1 * NewOperator("Number", 4, 2, 2) + 2 * NewOperator("Number", 4, 3, 3)
  + NewOperator(4, 0, { { 2, -3, 0.5 }, { 3, -2, 0.5 } })
T1 = NewOperator(4, 0, { { 2, -0, 1 }, { 3, -1, 1 } })
T2a = NewOperator(4, 0, { { 0, -2, 1 } })
T2b = NewOperator(4, 0, { { 1, -3, 1 } })
psi0 = NewWavefunction(4, 0, { { "1000", 1 } })
psi1 = NewWavefunction(4, 0, { { "0100", 1 } })
function SelfEnergies(lists, values, sigma)
  local t = {}
  for k = 1, lists do
    t[k] = {}
    for i = 1, values do t[k][i] = sigma end
  end
  return t
end
]]
load(model)()

local function names(s)
  local out = {}
  for k, spec in ipairs(Spectra.ToTable(s)) do out[k] = spec.Name end
  return out
end

local Gamma = 0.4
local width = -0.5 * Gamma * Complex.I()
local window = { { "NTri1", 4 }, { "NTri2", 4 }, { "Emin1", -3 }, { "Emax1", 5 }, { "Gamma1", Gamma },
  { "Emin2", -3 }, { "Emax2", 3 }, { "NE2", 60 }, { "Gamma2", 0.3 } }
local function with(extra)
  local all = {}
  for _, o in ipairs(window) do all[#all + 1] = o end
  for _, o in ipairs(extra) do all[#all + 1] = o end
  return all
end

-- All windows unset: NE1 stays 1000, 1001 spectra named from wres 0/1000 to wres 1000/1000.
local auto = Tovrin.ResonantSpectrum(H, H, T1, T2a, psi0, SelfEnergies(4, 1001, width),
  { { "NTri1", 4 }, { "NTri2", 4 }, { "NE2", 20 } })
check.eq(auto.N, 1001, "1001 spectra with all windows unset")
local an = names(auto)
check.eq(an[1], "Spectrum wres 0/1000 T2 0/1 T1 0/1 psi 0/1", "first name")
check.eq(an[1001], "Spectrum wres 1000/1000 T2 0/1 T1 0/1 psi 0/1", "last name")

-- Two states, one T1, two T2, NE1 = 2: 12 spectra, state outer, then T2, then the energy.
local s = Tovrin.ResonantSpectrum(H, H, T1, { T2a, T2b }, { psi0, psi1 }, SelfEnergies(4, 3, width),
  with({ { "NE1", 2 } }))
check.eq(s.N, 12, "2 x 1 x 2 x 3 spectra")
local sn = names(s)
check.eq(sn[1], "Spectrum wres 0/2 T2 0/2 T1 0/1 psi 0/2", "index 0")
check.eq(sn[4], "Spectrum wres 0/2 T2 1/2 T1 0/1 psi 0/2", "index 3 carries t = 1")
check.eq(sn[7], "Spectrum wres 0/2 T2 0/2 T1 0/1 psi 1/2", "index 6 carries p = 1")
check.near(s.ResonantEnergy[1], -3, 1e-12, "first incident energy at Emin1")
check.near(s.ResonantEnergy[3], 5, 1e-12, "last incident energy at Emax1")

-- The width as a self-energy is the Lorentzian driver's Gamma1.
local lorentzian = CreateResonantSpectra(H, H, T1, { T2a, T2b }, { psi0, psi1 }, with({ { "NE1", 2 },
  { "DenseBorder", 0 } }))
local st, lt = Spectra.ToTable(s), Spectra.ToTable(lorentzian)
local worst, largest = 0, 0
for k = 1, 12 do
  check.eq(st[k].Name, lt[k].Name, "same name " .. k)
  for p = 1, #st[k] do
    local a, b = st[k][p][2], lt[k][p][2]
    worst = math.max(worst, math.abs(a.Re - b.Re), math.abs(a.Im - b.Im))
    largest = math.max(largest, math.abs(b.Re), math.abs(b.Im))
  end
end
check.truth(largest > 1e-3, "the spectra are not empty")
check.truth(worst <= 1e-12 * largest, "self-energy -i Gamma/2 gives the Lorentzian map (worst " .. worst .. ")")

-- Energy references: E0 sets both; E0_1 moves the automatic incident window, E0_2 the poles.
-- The one final pole leaves the automatic loss window no room for its points: it is given.
local function first(options)
  local r = Tovrin.ResonantSpectrum(H, H, T1, T2a, psi0, SelfEnergies(4, 3, width),
    { { "NTri1", 4 }, { "NTri2", 4 }, { "NE1", 2 }, { "NE2", 20 }, { "Emin2", -20 }, { "Emax2", 0 },
      table.unpack(options) })
  return r.ResonantEnergy[1], r.EminPole[1]
end
local w0, p0 = first({ { "E0", 0 } })
local w1, p1 = first({ { "E0", 1 } })
check.near(w1, w0 - 1, 1e-9, "E0 shifts the incident window")
check.near(p1, p0 - 1, 1e-9, "E0 shifts the final poles")
local w2, p2 = first({ { "E0", 1 }, { "E0_1", 0 } })
check.near(w2, w0, 1e-9, "E0_1 overrides E0 for the intermediate step")
check.near(p2, p0 - 1, 1e-9, "E0_1 leaves the final step at E0")
local w3, p3 = first({ { "E0", 1 }, { "E0_2", 0 } })
check.near(w3, w0 - 1, 1e-9, "E0_2 leaves the intermediate step at E0")
check.near(p3, p0, 1e-9, "E0_2 overrides E0 for the final step")

-- Refusals.
local Uk = SelfEnergies(4, 3, width)
local opts = with({ { "NE1", 2 } })
check.errors(function() Tovrin.ResonantSpectrum(H, H, T1, T2a, psi0) end,
  "Error LuaCreateResonantSpectra called with 5 arguments,6 or 7 expected", "five arguments")
check.errors(function() Tovrin.ResonantSpectrum(H, H, T1, T2a, psi0, Uk, opts, 1) end,
  "Error LuaCreateResonantSpectra called with 8 arguments,6 or 7 expected", "eight arguments")
check.errors(function() Tovrin.ResonantSpectrum(H, H, T1, {}, psi0, Uk, opts) end,
  "Errof CreateResonantSpectra called with a table of transition operators (2) of length 0", "empty T2")
check.errors(function() Tovrin.ResonantSpectrum(H, H, {}, T2a, psi0, Uk, opts) end,
  "Errof CreateResonantSpectra called with a table of transition operators (1) of length 0", "empty T1")
check.errors(function() Tovrin.ResonantSpectrum(H, H, T1, T2a, {}, Uk, opts) end,
  "Errof CreateResonantSpectra called with a table of wave functions of length 0", "empty states")
local Hbad = H + NewOperator(4, 0, { { 2, -3, 1e-8 } })
check.errors(function() Tovrin.ResonantSpectrum(Hbad, H, T1, T2a, psi0, Uk, opts) end,
  "CreateResonantSpectra called with an operator (H1) that is not Hermitian", "H1 not Hermitian")
check.errors(function() Tovrin.ResonantSpectrum(H, Hbad, T1, T2a, psi0, Uk, opts) end,
  "CreateResonantSpectra called with an operator (H2) that is not Hermitian", "H2 not Hermitian")
check.errors(function() Tovrin.ResonantSpectrum(Hbad, H, T1, T2a, psi0, Uk, with({ { "NE1", 2 }, { "Tensor", true } })) end,
  "(H1) that is not Hermitian", "the Hermiticity test comes before Tensor")
check.errors(function() Tovrin.ResonantSpectrum(H, H, T1, T2a, psi0, Uk, with({ { "NE1", 2 }, { "Tensor", true } })) end,
  "Tensor form for Resonant spectra not yet available", "Tensor refused")
check.errors(function() Tovrin.ResonantSpectrum(H, H, T1, T2a, psi0, SelfEnergies(4, 2, width), opts) end,
  "list 1 of the self-energy table holds 2 values but NE1 + 1 = 3 are needed", "a table one value short")
check.errors(function() Tovrin.ResonantSpectrum(H, H, T1, T2a, psi0, SelfEnergies(3, 3, width), opts) end,
  "the self-energy table holds 3 lists but NTri1 = 4 are needed", "a table one list short")
check.errors(function() Tovrin.ResonantSpectrum(H, H, T1, T2a, psi0, { 1, 2 }, opts) end,
  "element 1 of the self-energy table is not a table", "a table of numbers")
local T5 = NewOperator(5, 0, { { 2, -0, 1 } })
check.errors(function() Tovrin.ResonantSpectrum(H, H, T5, T2a, psi0, Uk, opts) end,
  "operator 3 has 5 fermion and 0 boson modes, but the wave functions have 4 and 0", "T1 of five modes")
local psi5 = NewWavefunction(5, 0, { { "10000", 1 } })
check.errors(function() Tovrin.ResonantSpectrum(H, H, T1, T2a, { psi0, psi5 }, Uk, opts) end,
  "wave function 2 has 5 fermion", "a state of five modes")

-- One thread and four give the same values.
local job = model .. [[
local s = Tovrin.ResonantSpectrum(H, H, T1, { T2a, T2b }, { psi0, psi1 },
  SelfEnergies(4, 5, Complex.New(0.05, -0.2)),
  { { "NTri1", 4 }, { "NTri2", 4 }, { "NE1", 4 }, { "NE2", 30 }, { "Emin1", -3 }, { "Emax1", 5 } })
for k, spec in ipairs(Spectra.ToTable(s)) do
  for p = 1, #spec do io.write(string.format("%.17g %.17g\n", spec[p][2].Re, spec[p][2].Im)) end
end
]]
local function values(threads)
  local base = os.tmpname()
  local f = assert(io.open(base .. ".lua", "w"))
  f:write(job)
  f:close()
  os.execute(string.format("OMP_NUM_THREADS=%d %q %q > %q 2>&1", threads, mervix, base .. ".lua", base .. ".out"))
  local out = {}
  for line in io.lines(base .. ".out") do
    local a, b = line:match("^(%S+) (%S+)$")
    if a then
      out[#out + 1] = tonumber(a)
      out[#out + 1] = tonumber(b)
    end
  end
  os.remove(base .. ".lua"); os.remove(base .. ".out"); os.remove(base)
  return out
end
local one, four = values(1), values(4)
check.eq(#one, 20 * 31 * 2, "two values per point of 20 spectra")
check.eq(#four, #one, "as many values on four threads")
local scale, diff = 0, 0
for k = 1, #one do
  scale = math.max(scale, math.abs(one[k]))
  diff = math.max(diff, math.abs(one[k] - (four[k] or 0 / 0)))
end
check.truth(scale > 0 and diff <= 1e-12 * scale, "one and four threads agree (worst " .. diff .. ")")

check.done()
