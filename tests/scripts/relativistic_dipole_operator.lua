-- Tovrin.RelativisticDipoleOperator: its argument checks, and the clear error that stands in for
-- the operator until the relativistic dipole elements exist.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local r = {0, 1, 2, 3, 4}
local G1 = InterpolatingFunction.Spline(r, {0, 1, 0.5, 0.2, 0})
local G2 = InterpolatingFunction.Spline(r, {0, 0.3, 0.9, 0.4, 0})
local F1 = InterpolatingFunction.Spline(r, {0, 0.1, 0.05, 0.02, 0})
local F2 = InterpolatingFunction.Spline(r, {0, 0.03, 0.09, 0.04, 0})
local indices = {{0, 1}, {2, 3}, kappas = {-1, 1}}

local function call(G, F, energies, mu, idx, NF)
  return function() return Tovrin.RelativisticDipoleOperator(G, F, energies, mu, idx, NF) end
end

check.errors(call({G1, G2}, {F1, F2}, {-1, -0.5}, 1, {{0, 1}, {2, 3}}, 4),
  'Error in LuaRelativisticDipoleOperator: indices do not contain field "kappas"\n Please use the function '
  .. 'CreateAtomicIndicesList to generate indices with option {{"Kappas",true}}', "no kappas")
check.errors(call({G1, G2}, {F1}, {-1, -0.5}, 1, indices, 4),
  "Error in LuaRelativisticDipoleOperator: Objects of unequal lenght: G : 2\n F : 1\n energies : 2\n indices: 2\n"
  .. " indices[kappas] : 2\n", "unequal lengths")
check.errors(call({G1, G2}, {F1, F2}, {-1, -0.5}, 4, indices, 4),
  "Error in Tovrin.RelativisticDipoleOperator: the component mu must be 1, 2 or 3, not 4", "mu 4")
check.errors(call({G1, G2}, {F1, F2}, {-1, -0.5}, 1, {{0, 1}, {2, 3}, kappas = {0, 1}}, 4), "shell 1 has kappa 0",
  "kappa 0")
check.errors(call({G1, G2}, {F1, F2}, {-1, -0.5}, 1, {{0, 1}, {2}, kappas = {-1, 1}}, 4),
  "shell 2 has 1 mode indices, kappa 1 needs 2", "too few mode indices")
check.errors(call({G1, G2}, {F1, F2}, {-1, -0.5}, 1, indices, 3), "the mode index 3, not below NF = 3",
  "a mode beyond NF")
check.errors(call({G1, G2}, {F1, F2}, {-1, -0.5}, 1, 7, 4), "bad argument #5", "indices not a table")
check.errors(call({G1, G2}, {F1, 2}, {-1, -0.5}, 1, indices, 4), "InterpolatingFunction_Type expected, got number",
  "not a function")
check.errors(call({G1, G2}, {F1, F2}, {-1, -0.5}, 2, indices, 4),
  "Tovrin.RelativisticDipoleOperator is not available yet: it needs the relativistic dipole matrix elements",
  "checked arguments: not available yet")
check.errors(call(G1, F1, -1, 3, {{0, 1}, kappas = -1}, 2), "not available yet", "one shell, single values")

check.done()
