-- Tovrin.CNSE and Tovrin.CNSEDiag end to end: the one-channel self-energy on a grid of five
-- energies, the diagonal of the matrices, two decaying states, and the refused arguments.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local function re(z) if type(z) == "number" then return z end return Complex.Re(z) end
local function im(z) if type(z) == "number" then return 0 end return Complex.Im(z) end

-- <I|O|J> = a with O = a c+_1 c_0, J = |100>, I = |010>.
local a, c, E, gamma = 0.7, 0.3, -0.2, 0.4
local J = NewWavefunction(3, 0, { { "100", 1 } })
local J2 = NewWavefunction(3, 0, { { "100", 0.6 }, { "001", 0.8 } })
local I = NewWavefunction(3, 0, { { "010", 1 } })
local O = a * NewOperator("Number", 3, 1, 0)

local SE = Tovrin.CNSE(I, J, O, -1, 1, 0.5, gamma, { { 1 } }, { c }, { E })
local D = Tovrin.CNSEDiag({ I }, { J }, { O }, -1, 1, 0.5, gamma, { { 1 } }, { c }, { E })
check.eq(#SE, 5, "five energies from -1 to 1 by 0.5")
check.eq(#D, 1, "one decaying state")
check.eq(#D[1], 5, "five diagonal values")
for m = 1, 5 do
  local w = -1 + 0.5 * (m - 1)
  local x, g = w - E - c, gamma / 2
  local wantRe, wantIm = a * a * x / (x * x + g * g), -a * a * g / (x * x + g * g)
  check.near(re(SE[m][1][1]), wantRe, 1e-14, "Re Sigma at " .. w)
  check.near(im(SE[m][1][1]), wantIm, 1e-14, "Im Sigma at " .. w)
  check.near(re(D[1][m]), wantRe, 1e-14, "Re diagonal at " .. w)
  check.near(im(D[1][m]), wantIm, 1e-14, "Im diagonal at " .. w)
end
check.truth(getmetatable(SE[1]) == MatrixMeta, "the matrices carry MatrixMeta")

-- Two decaying states: a symmetric matrix whose diagonal is the diagonal form.
local S2 = Tovrin.CNSE({ I }, { J, J2 }, { O }, 0, 0, 1, gamma, { { 1 } }, { c }, { E })
local D2 = Tovrin.CNSEDiag({ I }, { J, J2 }, { O }, 0, 0, 1, gamma, { { 1 } }, { c }, { E })
check.eq(#S2, 1, "one energy when Emin equals Emax")
check.near(re(S2[1][1][2]), re(S2[1][2][1]), 1e-15, "symmetric for real amplitudes")
check.near(re(S2[1][2][2]), re(D2[2][1]), 1e-15, "diagonal equals CNSEDiag")
check.near(re(S2[1][1][2]) / re(S2[1][1][1]), 0.6, 1e-14, "off-diagonal weight 0.6 a^2")

-- Refusals name the function.
local base = { { I }, { J }, { O }, -1, 1, 0.5, gamma, { { 1 } }, { c }, { E } }
local function with(k, v)
  local args = {}
  for i = 1, 10 do args[i] = base[i] end
  args[k] = v
  return args
end
local refusals = {
  { with(4, 2), "Error in CNSE: Emin must not exceed Emax" },
  { with(6, 0), "Error in CNSE: dw must be positive" },
  { with(8, { {} }), "Error in CNSE: coefficient row 1 holds 0 numbers for 1 operators" },
  { with(9, {}), "Error in CNSE: there are 0 channel energies for 1 coefficient rows" },
  { with(10, {}), "Error in CNSE: there are 0 final-state energies for 1 final states" },
  { with(1, NewWavefunction(4, 0, { { "0100", 1 } })), "Error in CNSE: the states and operators must have the same numbers" },
}
for _, r in ipairs(refusals) do
  check.errors(function() Tovrin.CNSE(table.unpack(r[1], 1, 10)) end, r[2], r[2])
  local diag = r[2]:gsub("CNSE:", "CNSEDiag:")
  check.errors(function() Tovrin.CNSEDiag(table.unpack(r[1], 1, 10)) end, diag, diag)
end
check.errors(function() Tovrin.CNSE(I, J, O) end, "Error in CNSE: called with 3 arguments, 10 expected", "argument count")

check.done()
