-- Spectra arithmetic and spectra from tables on spectra made by CreateSpectra: the table form
-- read back, identities of the arithmetic, tables of spectra, a Complex on the left, and the
-- refusals.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

-- Three levels at 1, 3.5 and 4.2; T1 moves the electron from the lowest to the second, T2 to
-- the third: two poles of weight 0.49 and 0.25.
local H = 1.0 * NewOperator("Number", 3, 0, 0) + 3.5 * NewOperator("Number", 3, 1, 1)
  + 4.2 * NewOperator("Number", 3, 2, 2)
local T1 = NewOperator(3, 0, { { 1, -0, 0.7 }, { 0, -1, 0.7 } })
local T2 = NewOperator(3, 0, { { 2, -0, 0.5 }, { 0, -2, 0.5 } })
local low = NewWavefunction(3, 0, { { "100", 1 } })
local grid = { { "Emin", 0 }, { "Emax", 6 }, { "NE", 120 }, { "Gamma", 0.3 } }
local s = CreateSpectra(H, { T1, T2 }, low, grid)
local u = CreateSpectra(H, { T2, T1 }, low, grid)
local one = CreateSpectra(H, T1, low, grid)
local wide = CreateSpectra(H, { T1, T2 }, low, { { "Emin", 0 }, { "Emax", 6.5 }, { "NE", 120 }, { "Gamma", 0.3 } })

-- The values of spectrum j as Complex numbers.
local function values(x, j)
  local out = {}
  for k, p in ipairs(Spectra.ToTable(x)[j]) do out[k] = p[2] end
  return out
end

-- The largest distance between the values of x and the values f(z, j, k) computed from those of y.
local function distance(x, y, f)
  local worst = 0
  for j = 1, y.N do
    local vx, vy = values(x, j), values(y, j)
    for k = 1, #vy do
      local want = f and f(vy[k], j, k) or vy[k]
      local d = vx[k] - want
      worst = math.max(worst, math.sqrt(d.re ^ 2 + d.im ^ 2))
    end
  end
  return worst
end

-- The table form read back
local r = Spectra.FromTable(Spectra.ToTable(s))
check.eq(r.N, 2, "read back: two spectra")
check.eq(r.Name, "", "read back: the set's name is not carried")
check.eq(distance(r, s), 0, "read back: the values")
local _, names = getmetatable(r).__index(r, "Name")
local _, sourceNames = getmetatable(s).__index(s, "Name")
for j = 1, 2 do
  check.eq(names[j], sourceNames[j], "read back: name " .. j)
  check.truth(r.NE[j] == 120 and r.Emin[j] == 0, "read back: grid start " .. j)
  check.near(r.Emax[j], 6, 1e-14, "read back: last energy " .. j)
  check.near(r.dE[j], 0.05, 1e-15, "read back: step " .. j)
  check.truth(r.EminPole[j] == s.EminPole[j] and r.EmaxPole[j] == s.EmaxPole[j], "read back: pole range " .. j)
  check.eq(r.Gamma[j], 0.3, "read back: width " .. j)
  check.near(r.Integral[j], s.Integral[j], 1e-15, "read back: integral " .. j)
  check.truth(r.ResonantEnergy[j] ~= r.ResonantEnergy[j], "read back: no resonance energy " .. j)
end
check.near(s.Integral[1], 0.49, 1e-12, "the first spectrum holds the weight 0.49")

-- Identities
local z = 0.3 - 1.7 * I
check.truth(distance((s + 2.5) - 2.5, s) < 1e-13, "(s + x) - x = s")
check.truth(distance((s * z) / z, s) < 1e-13, "(s z) / z = s")
check.near(((s * z) / z).Integral[2], s.Integral[2], 1e-14, "(s z) / z keeps the integral")
check.truth(distance((s ^ 0.5) ^ 2, s) < 1e-13, "(s^0.5)^2 = s")
check.eq(distance(1 - s, s, function(p) return Complex.New(1 - p.re, -p.im) end), 0, "1 - s")
check.eq(distance(s - 1, s, function(p) return Complex.New(p.re - 1, p.im) end), 0, "s - 1")
check.eq(distance(s / I, s, function(p) return Complex.New(p.im, -p.re) end), 0, "s / I = -i s")
check.eq(distance(s + s, s, function(p) return 2 * p end), 0, "s + s = 2 s")
check.near((s + s).Integral[1], 2 * s.Integral[1], 1e-14, "the integrals of a sum add")
check.eq(distance(s - s, s, function() return Complex.New(0, 0) end), 0, "s - s = 0")

-- Two sets point by point: fresh spectra without integral in a set without name
local uValues = { values(u, 1), values(u, 2) }
for _, c in ipairs({ { "*", s * u, function(p, j, k) return p * uValues[j][k] end },
                     { "/", s / u, function(p, j, k) return p / uValues[j][k] end } }) do
  check.truth(distance(c[2], s, c[3]) < 1e-12, "s1 " .. c[1] .. " s2 point by point")
  check.truth(c[2].Name == "" and c[2].Integral[1] == 0 and c[2].Integral[2] == 0, "s1 " .. c[1] .. " s2: no name, no integral")
  check.truth(c[2].EminPole[1] == 2.5 and c[2].EmaxPole[1] == 3.2, "s1 " .. c[1] .. " s2: both pole ranges")
end

-- Tables keep their nesting
local nested = { 2, { 3 } } * s
check.truth(getmetatable(nested) == nil and #nested == 2 and type(nested[2]) == "table", "{2, {3}} * s: the nesting")
check.eq(distance(nested[2][1], s, function(p) return 3 * p end), 0, "{2, {3}} * s: the inner entry is 3 s")
check.eq(distance((s * { x = 2 }).x, s, function(p) return 2 * p end), 0, "s * {x = 2} keeps the key")

-- A Complex on the left
local w = 2 + 0.5 * I
check.eq(distance(w - s, s, function(p) return w - p end), 0, "z - S is z minus every point")
check.truth(distance(w / s, s, function(p) return w / p end) < 1e-15, "z / S is z divided by every point")
check.eq((w - s).Integral[1], 0, "z - S: no integral")
check.near((w * s).Integral[1], 0.49 * math.sqrt(4.25), 1e-12, "z * S scales the integral with |z|")

-- Refusals
local refusals = {
  { function() return s + one end, "Error: Adding two sets of spectra with different number of elements (2) + (1)\n" },
  { function() return one * s end, "Error: Multiplying to sets of spectra with different number of elements (1) + (2)\n" },
  { function() return s + wide end, "Error: Adding two spectra with different energy grids, spectra 0\n" },
  { function() return s - wide end, "Error: Subtracting two spectra with different energy grids, spectra 0\n" },
  { function() return s * wide end, "Still to do: multiply two spectra with different energy ranges, spectra 0\n" },
  { function() return s / wide end, "Still to do: divide two spectra with different energy ranges, spectra 0\n" },
  { function() return s / 0 end, "Error: spectra divided by zero\n" },
  { function() return s ^ s end, "Error: spectra to the power spectra\n" },
  { function() return 2 ^ s end, "Error: number to the power spectrum\n" },
  { function() return I ^ s end, "Error: complex number to the power spectra\n" },
  { function() return s * low end, "Error: spectra times wavefunction\n" },
  { function() return s + "1" end, "Error: spectra plus string\n" },
  { function() return "1" + s end, "Error: character string plus spectrum\n" },
  { function() return Spectra.FromTable({ { { 0, 1 }, { 0.6, 2 }, { 1, 3 } } }) end, "(Energy steps not constant.)" },
  -- A value that is no number is named by its way down: spectrum, point, element 2.
  { function() return Spectra.FromTable({ { { 0, 1 }, { 1, nil }, { 2, 3 } } }) end,
    "bad argument #1 to 'FromTable' (element 1, 2, 2: Complex_Type expected, got nil)" },
  { function() return Spectra.ToUserdata({ { { 0, 1 }, { 1, 2 } }, { { 0, {} }, { 1, 2 } } }) end,
    "bad argument #1 to 'ToUserdata' (element 2, 1, 2: Complex_Type expected, got table)" },
}
for i, c in ipairs(refusals) do check.errors(c[1], c[2], "refusal " .. i) end

check.done()
