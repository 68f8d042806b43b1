-- Tovrin.EvaluateSelfEnergy, Tovrin.CalcSpectrumWithSelfEnergy and Tovrin.PlotSpectrumWithSelfEnergy:
-- grids, closed forms of one orbital, the binary self-energy file, and the refusals.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

-- A block pole list of block size 1: constant part a0 and one pole E of weight W.
local function poles1(a0, E, W)
  return { { { { a0 } }, E }, { { { W } } }, type = "ListOfPoles", mu = 0 }
end
local function zeros(n)
  local t = {}
  for i = 1, n do t[i] = { { 0 } } end
  return t
end
local function slurp(path)
  local f = io.open(path, "rb")
  if not f then return nil end
  local s = f:read("*a")
  f:close()
  return s
end

-- Grids: 0..1 by 0.3 has four points, by 0.25 five ending at 1; a zero self-energy gives a
-- Lorentzian of half-width Gamma/2.
local eps, v, Gamma = 0.4, 0.8, 0.2
local g4 = Tovrin.CalcSpectrumWithSelfEnergy({ eps }, { v }, zeros(4), Gamma, 0, 1, 0.3)
check.eq(#g4, 4, "0..1 by 0.3: four points")
check.near(g4[4][1], 0.9, 1e-15, "last point 0.9")
local g5 = Tovrin.CalcSpectrumWithSelfEnergy({ eps }, { v }, zeros(5), Gamma, 0, 1, 0.25)
check.eq(#g5, 5, "0..1 by 0.25: five points")
check.eq(g5[5][1], 1, "last point 1")
for i = 1, 5 do
  local w, h = g5[i][1], Gamma / 2
  check.near(g5[i][2], v * v * h / ((eps - w) ^ 2 + h * h), 1e-12, "Lorentzian of Gamma/2 at " .. w)
end

-- The response-function form puts eta itself on the diagonal.
local eta = 0.05
local p = Tovrin.PlotSpectrumWithSelfEnergy({ eps }, { v }, { poles1(0, 3, 0) }, eta, 0.3, 0, 1, 0.25)
check.eq(#p, 5, "PlotSpectrumWithSelfEnergy five points")
for i = 1, 5 do
  local w = p[i][1]
  check.near(p[i][2], v * v * eta / ((eps - w) ^ 2 + eta * eta), 1e-12, "Lorentzian of eta at " .. w)
end

-- A self-energy of one pole (W at E) against the closed form.
local W, E, G2 = 0.6, 0.7, 0.3
local d = Tovrin.PlotSpectrumWithSelfEnergy({ eps }, { v }, poles1(0, E, W), eta, G2, -1, 1, 0.5)
for i = 1, #d do
  local w = d[i][1]
  local want = (v * v / (eps - w - eta * I + W / (w - E + G2 / 2 * I))).im
  check.near(d[i][2], want, 1e-12, "one-pole self-energy at " .. w)
end

-- The file of a hand-made case, byte for byte: three 1 x 1 complex matrices 2 + 0i.
local path = os.tmpname()
check.eq(select("#", Tovrin.EvaluateSelfEnergy({ poles1(2, 5, 0) }, 0.1, 0, 1, 0.5, path)), 0, "returns nothing")
local u32one = "\1\0\0\0"
local record = u32one .. u32one .. u32one .. "\0\0\0\0\0\0\0\64" .. string.rep("\0", 8)
check.eq(slurp(path), "\3\0\0\0\0\0\0\0" .. record .. record .. record, "self-energy file bytes")
os.remove(path)
check.eq(select("#", Tovrin.EvaluateSelfEnergy({ poles1(2, 5, 0) }, 0.1, 0, 1, 0.5)), 0, "five arguments")

-- Shifts: R_k evaluated at w - s_k equals poles moved up by s_k (all numbers exact in binary).
local shiftedPath, movedPath = os.tmpname(), os.tmpname()
Tovrin.EvaluateSelfEnergy({ poles1(0, 1, 0.5), poles1(0.25, 2, 0.75) }, 0.5, 0, 1, 0.5, shiftedPath, { 0.25, -0.5 })
Tovrin.EvaluateSelfEnergy({ poles1(0, 1.25, 0.5), poles1(0.25, 1.5, 0.75) }, 0.5, 0, 1, 0.5, movedPath)
local shifted, moved = slurp(shiftedPath), slurp(movedPath)
check.eq(#shifted, 8 + 3 * 28, "shifted file size")
check.truth(shifted == moved, "shifted response functions equal moved poles")
os.remove(shiftedPath)
os.remove(movedPath)

-- A single matrix userdata is a list of one (one grid point), and it is left unchanged.
local S = Matrix.ToUserdata({ { 0.1 - 0.05 * I } })
local one = Tovrin.CalcSpectrumWithSelfEnergy({ eps }, { v }, S, Gamma, 0, 0.5, 1)
check.eq(#one, 1, "a single matrix is a list of one")
local want = (v * v / (0.1 - 0.05 * I + eps - 0 - Gamma / 2 * I)).im
check.near(one[1][2], want, 1e-12, "value with a complex Sigma")
local after = Matrix.ToTable(S)[1][1]
check.near(after.im, -0.05, 1e-15, "Sigma unchanged (im)")
check.near(after.re, 0.1, 1e-15, "Sigma unchanged (re)")

local nan = 0 / 0
local Calc, Plot, Eval = Tovrin.CalcSpectrumWithSelfEnergy, Tovrin.PlotSpectrumWithSelfEnergy, Tovrin.EvaluateSelfEnergy
local R1, R2 = poles1(0, 1, 0.5), { { { { 0, 0 }, { 0, 0 } }, 1 }, { { { 1, 0 }, { 0, 1 } } }, type = "ListOfPoles", mu = 0 }
local scalar = { { 0, 1 }, { 0.5 }, type = "ListOfPoles", mu = 0 }
for _, case in ipairs({
  { function() return Calc({ 1, 2 }, { 1 }, zeros(4), 0.1, 0, 1, 0.3) end,
    "CalcSpectrumWithSelfEnergy: Hamiltonian and ground state do not have the same dimensions - dim(H) = 2 and dim(psi) = 1\n" },
  { function() return Calc({ 1 }, { 1 }, zeros(4), 0.1, 1, 1, 0.3) end,
    "CalcSpectrumWithSelfEnergy: cannot plot range [1.000000,1.000000] in steps of 0.300000\n" },
  { function() return Calc({ 1 }, { 1 }, zeros(4), 0.1, 0, 1, 0) end,
    "CalcSpectrumWithSelfEnergy: cannot plot range [0.000000,1.000000] in steps of 0.000000\n" },
  { function() return Calc({ 1 }, { 1 }, zeros(4), 0.1, 0, nan, 0.3) end, "CalcSpectrumWithSelfEnergy: cannot plot range" },
  { function() return Calc({ 1 }, { 1 }, zeros(3), 0.1, 0, 1, 0.3) end, "CalcSpectrumWithSelfEnergy: Grids for Sigma and G do not match\n" },
  { function() return Calc({ 1 }, { 1 }, { { { 0, 0 }, { 0, 0 } } }, 0.1, 0, 0.5, 1) end,
    "CalcSpectrumWithSelfEnergy: Sigma matrix 1 is 2 x 2, not 1 x 1" },
  { function() return Plot({ 1 }, { 1 }, { R1 }, 0.1, 0.1, 0, 1) end, "PlotSpectrumWithSelfEnergy needs 8 arguments not 7\n" },
  { function() return Plot({ 1 }, { 1, 2 }, { R1 }, 0.1, 0.1, 0, 1, 0.5) end,
    "PlotSpectrumWithSelfEnergy: Hamiltonian and ground state do not have the same dimensions - dim(H) = 1 and dim(psi) = 2\n" },
  { function() return Plot({ 1 }, { 1 }, { R2 }, 0.1, 0.1, 0, 1, 0.5) end,
    "PlotSpectrumWithSelfEnergy: self energy and Hamiltonian do not have the same dimensions - dim(H) = 1 and dim(Sigma) = 2\n" },
  { function() return Plot({ 1 }, { 1 }, { R1, R2 }, 0.1, 0.1, 0, 1, 0.5) end,
    "PlotSpectrumWithSelfEnergy: response function 2 is not a block form of block size 1\n" },
  { function() return Plot({ 1 }, { 1 }, { scalar }, 0.1, 0.1, 0, 1, 0.5) end,
    "PlotSpectrumWithSelfEnergy: response function 1 is not a block form of block size 1\n" },
  { function() return Plot({ 1 }, { 1 }, { R1 }, 0.1, 0.1, 0, 1, -0.5) end,
    "PlotSpectrumWithSelfEnergy: cannot plot range [0.000000,1.000000] in steps of -0.500000\n" },
  { function() return Eval({ R1 }, 0.1, 1, 0, 0.5) end, "LuaEvaluateSelfEnergy: cannot plot range [1.000000,0.000000] in steps of 0.500000\n" },
  { function() return Eval({ R1 }, 0.1, 0, 1, 0.5, "unwritten.bin", { 1, 2 }) end,
    "LuaEvaluateSelfEnergy: 2 = energyshift.size() != SigmaRes.size() = 1 \n" },
  { function() return Eval({ R1, R2 }, 0.1, 0, 1, 0.5) end, "LuaEvaluateSelfEnergy: response function 2 is not a block form of block size 1\n" },
  { function() return Eval({ R1 }, 0.1, 0, 1, 0.5, "/nonexistent-folder/sigma.bin") end,
    "LuaEvaluateSelfEnergy: cannot write the self-energy file /nonexistent-folder/sigma.bin" },
  { function() return Eval({ 7 }, 0.1, 0, 1, 0.5) end, "Green's function should be represented by a table" },
}) do
  check.errors(case[1], case[2], case[2])
end

check.done()
