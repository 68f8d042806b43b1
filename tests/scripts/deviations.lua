-- Automatic point counts of the two-step spectra (a count of 0 follows from the window and the
-- width), a renaming rotation between shell lists of equal size, and argument errors that name
-- the function, the argument and the element, with numbers as the script wrote them.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

-- Two core levels (modes 0, 1) and two coupled valence levels (modes 2, 3) holding one electron.
local model = require("core_valence")
local H, T1, T2, psi = model.H, model.T1, model.T2, model.psi

local function options(extra)
  local all = { { "Emin1", -3 }, { "Emax1", 5 }, { "Gamma1", 0.4 }, { "Emin2", -3 }, { "Emax2", 3 },
    { "Gamma2", 0.3 } }
  for _, o in ipairs(extra) do all[#all + 1] = o end
  return all
end
local function points(s) return #Spectra.ToTable(s)[1] end
-- One self-energy list of n zeros per intermediate level.
local function zeros(levels, n)
  local Uk = {}
  for k = 1, levels do
    Uk[k] = {}
    for i = 1, n do Uk[k][i] = 0 end
  end
  return Uk
end

-- A count of 0 asks for int(5 (Emax - Emin)/Gamma) intervals: int(5 8/0.4) + 1 = 101 incident
-- energies, int(5 6/0.3) + 1 = 101 final points; the fluorescence yield takes 1000 intervals.
local counts = {
  { function() return CreateResonantSpectra(H, H, T1, T2, psi, options({ { "NE1", 0 }, { "NE2", 40 }, { "DenseBorder", 0 } })).N end,
    101, "NE1 = 0, Lanczos route" },
  { function() return CreateResonantSpectra(H, H, T1, T2, psi, options({ { "NE1", 0 }, { "NE2", 40 }, { "ForceDenseMethod", 1 } })).N end,
    101, "NE1 = 0, dense route" },
  { function() return points(CreateResonantSpectra(H, H, T1, T2, psi, options({ { "NE1", 2 }, { "NE2", 0 }, { "DenseBorder", 0 } }))) end,
    101, "NE2 = 0, Lanczos route" },
  { function() return points(CreateResonantSpectra(H, H, T1, T2, psi, options({ { "NE1", 2 }, { "NE2", 0 }, { "ForceDenseMethod", 1 } }))) end,
    101, "NE2 = 0, dense route" },
  { function() return Tovrin.ResonantSpectrum(H, H, T1, T2, psi, zeros(3, 101), options({ { "NTri1", 3 }, { "NE1", 0 }, { "NE2", 40 } })).N end,
    101, "NE1 = 0, resonant spectrum with self-energies" },
  { function() return points(Tovrin.ResonantSpectrum(H, H, T1, T2, psi, zeros(3, 3), options({ { "NTri1", 3 }, { "NE1", 2 }, { "NE2", 0 } }))) end,
    101, "NE2 = 0, resonant spectrum with self-energies" },
  { function() return points(CreateFluorescenceYield(H, T1, T2, psi, { { "NE", 0 } })) end,
    1001, "NE = 0, fluorescence yield" },
}
for _, c in ipairs(counts) do check.eq(c[1](), c[2], c[3]) end
-- The table of self-energies must cover the count the driver settles on.
check.errors(function() return Tovrin.ResonantSpectrum(H, H, T1, T2, psi, zeros(3, 50), options({ { "NTri1", 3 }, { "NE1", 0 }, { "NE2", 40 } })) end,
  "the resonant spectra of T1 0/1 and psi 0/1 could not be computed", "automatic NE1 beyond the table")

-- 2p and 3d to 3d and 4p: 3d moves to the front and 4p takes the place of 2p, one to one.
local R = OrbitalRotationMatrix({ "2p", "3d" }, { "3d", "4p" })
check.eq(#R, 16, "16 rows")
local worst = 0
for i = 1, 16 do
  for j = 1, 16 do
    local want = ((i <= 10 and j == i + 6) or (i > 10 and j == i - 10)) and 1 or 0
    worst = math.max(worst, math.abs(R[i][j] - want))
  end
end
check.eq(worst, 0, "renaming permutation")
check.errors(function() local r = OrbitalRotationMatrix({ "3d", "2p" }, { "4p", "3d" }) return r end,
  "Could not create rotation matrix.", "two new shells on one old shell")

-- Errors name the function, the argument and the element; numbers are shown as written. The
-- calls are not tail calls, so that the interpreter knows the function's name.
local J = NewWavefunction(3, 0, { { "100", 1 } })
local Iw = NewWavefunction(3, 0, { { "010", 1 } })
local O3 = 0.7 * NewOperator("Number", 3, 1, 0)
local poles = setmetatable({ { 0.1, -2, -1, 0.5, 1, 2.5 }, { 0.1, 0.2, 0.3, 0.25, 0.15 }, type = "ListOfPoles", mu = 0 },
  ResponseFunctionMeta)
local errors = {
  { function() local r = PostScript.Line(PostScript.Open(), { 1, 2 }, { 1, "a" }) return r end,
    "bad argument #3 to 'Line' (element 2: number expected, got string)" },
  { function() local r = Tovrin.LinCombine({ psi }, { I }) return r end,
    "bad argument #2 to 'LinCombine' (element 1: number expected, got Complex)" },
  { function() local r = CreateAtomicIndicesList({ "3d", {} }) return r end,
    "bad argument #1 to 'CreateAtomicIndicesList' (element 2: string expected, got table)" },
  { function() local r = Dasok.SortByKappa({ "2p", {} }) return r end,
    "bad argument #1 to 'SortByKappa' (element 2: string expected, got table)" },
  { function() local r = Tovrin.BSpline({ 0, "x", 2, 3 }) return r end,
    "bad argument #1 to 'BSpline' (element 2: number expected, got string)" },
  { function() local r = Tovrin.CNSE(Iw, J, O3, -1, 1, 0.5, 0.4, { { "x" } }, { 0.3 }, { -0.2 }) return r end,
    "bad argument #8 to 'CNSE' (element 1, 1: number expected, got string)" },
  { function() local r = InterpolatingFunction.BSpline({ 0, 1, 2, 3, 4 }, { 0, 1, 2, 3, 4 }, -1) return r end,
    "bad argument #3 to 'BSpline' (integer expected, got -1 (outside 0..4294967295))" },
  { function() local r = YtoZMatrix(2 ^ 31) return r end,
    "YtoZMatrix: Angular momentum 2147483648 is out of range, 0 to 536870911 expected." },
  { function() local r = Matrix.Zero(2 ^ 40) return r end,
    "Error in Matrix.Zero: a matrix of 1099511627776 by 1099511627776 cannot be allocated" },
  { function() local r = NewOperator(4, 0, { { 0, 2 ^ 40, 1 } }) return r end,
    "adding particle with index 1099511627776 but there are only 4" },
  { function() local r = ReducePoles(poles, 2 ^ 40) return r end,
    "the desired number of poles must be an integer from 1 to 4294967295, not 1099511627776" },
  { function() local r = ReducePoles(poles, 0.7) return r end,
    "the desired number of poles must be an integer from 1 to 4294967295, not 0.7" },
  { function() local r = ReducePoles(poles, 0 / 0) return r end,
    "the desired number of poles must be an integer from 1 to 4294967295, not nan" },
}
-- The count is used as an integer: 2.7 asks for two poles.
check.eq(#ReducePoles(poles, 2.7)[2], 2, "ReducePoles cuts its count toward zero")
for k, e in ipairs(errors) do check.errors(e[1], e[2], "error " .. k .. ": " .. e[2]) end
-- Not-a-number is named as such, never as a converted integer.
check.errors(function() local r = Matrix.Zero(0 / 0) return r end, "nan by", "Matrix.Zero of NaN")
check.errors(function() local r = NewOperator(4, 0, { { 0, 0 / 0, 1 } }) return r end, "index nan but", "NaN index")

check.done()
