-- Tovrin.RelativisticDipoleOperator: its argument checks and the antisymmetric operator it builds.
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

-- The operator: for every mode i of shell 1 and j of shell 2, D a+_i a_j - D a+_j a_i, with
-- D = (E_1 - E_2) times the angular factor times the r^1 integrals of the components.
local function hop(O, i, j)
  local psi = NewWavefunction(4, 0, { { string.rep("0", j) .. "1" .. string.rep("0", 3 - j), 1 } })
  local phi = NewWavefunction(4, 0, { { string.rep("0", i) .. "1" .. string.rep("0", 3 - i), 1 } })
  local v = phi * (O * psi)
  return type(v) == "number" and v or v.Re
end
for mu = 1, 3 do
  local D = Tovrin.RelativisticDipoleOperator({G1, G2}, {F1, F2}, {-1, -0.5}, mu, indices, 4)
  check.eq(D.Name, "Dipole operator", "name, mu " .. mu)
  local nonzero = false
  for i = 0, 1 do
    for j = 2, 3 do
      check.near(hop(D, j, i), -hop(D, i, j), 1e-14, "antisymmetric, mu " .. mu)
      nonzero = nonzero or math.abs(hop(D, i, j)) > 1e-6
    end
  end
  check.truth(nonzero, "s1/2 to p1/2 has terms, mu " .. mu)
  check.eq(hop(D, 0, 1), 0, "no term inside a shell, mu " .. mu)
end
local one = Tovrin.RelativisticDipoleOperator(G1, F1, -1, 3, {{0, 1}, kappas = -1}, 2)
local terms = 0
for _, n in pairs(one.N) do terms = terms + n end
check.eq(terms, 0, "one shell: the operator without terms")
-- s1/2 to s1/2: no dipole element.
local ss = Tovrin.RelativisticDipoleOperator({G1, G2}, {F1, F2}, {-1, -0.5}, 3, {{0, 1}, {2, 3}, kappas = {-1, -1}}, 4)
check.eq(hop(ss, 0, 2), 0, "s1/2 to s1/2 vanishes")

check.done()
