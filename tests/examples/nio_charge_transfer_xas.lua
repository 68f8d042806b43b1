-- Runs examples/nio_charge_transfer_xas.lua and checks its ground state against the full matrix
-- of the same Hamiltonian on all 190 determinants, its 3d occupation, and the absorption
-- weight against the dipole sum rule.
-- Arguments: the example, the folder for its files, the folder of the check library, mervix.
package.path = args[3] .. "/?.lua;" .. package.path
local check = require("check")
local dense = require("dense")
local example = args[1]
args = { args[2] }
local ex = dofile(example)

local p, dL = {}, {}
for m = 0, 5 do p[#p + 1] = m end
for m = 6, 25 do dL[#dL + 1] = m end
local E = dense.eigenvalues(ex.Hi, ex.NF, { { p, 6 }, { dL, 18 } })
check.eq(#E, 190, "18 electrons in 20 spin-orbitals: 190 determinants")
-- The iterative solver stops at a small relative variance, which leaves the energy off by
-- about the variance over the gap to the next state: some 1e-7 eV here.
check.near(ex.E0, E[1], 1e-5, "ground energy against the 190 x 190 matrix")
check.truth(E[2] - E[1] > 1e-3, "the exchange field leaves one ground state")

-- Charge transfer fills the 3d shell beyond 3d^8, but 3d^9 L stays above 3d^8.
check.truth(ex.nd > 8 and ex.nd < 9, string.format("3d occupation %.4f between 8 and 9", ex.nd))

-- Dipole sum rule: 2/5 of the weight per 3d hole, and the norms of T_q psi.
check.near(ex.weight, 0.4 * (10 - ex.nd), 1e-6, "weight: 2/5 per 3d hole")
local norms = 0
for _, T in ipairs(ex.T) do
  local v = T * ex.psi
  norms = norms + v * v
end
check.near(ex.weight, norms, 1e-8, "weight: sum of |T_q psi|^2")

-- The energy zero is the ground-state energy E0 of Hi: the mean pole energy of each Green's
-- function is <v|Hf|v>/<v|v> - E0 for its starting vector v = T_q psi.
for k, T in ipairs(ex.T) do
  local v = T * ex.psi
  local want = (v * (ex.Hf * v)) / (v * v) - ex.E0
  local G, sum, first = ex.G[k], 0, 0
  for j = 1, #G[2] do
    sum, first = sum + G[2][j], first + G[2][j] * G[1][j + 1]
  end
  check.near(first / sum, want, 1e-9, "mean pole energy of spectrum " .. k .. " measured from E0")
end
check.done()
