-- Runs examples/nickel_L23_xas.lua and checks its weight against the dipole sum rule.
-- Arguments: the example, the folder for its files, the folder of the check library, mervix.
package.path = args[3] .. "/?.lua;" .. package.path
local check = require("check")
local example = args[1]
args = { args[2] }
local ex = dofile(example)

-- The 2p -> 3d transitions through C(1,q) carry 2/5 per 3d hole, summed over q; 3d^8 has two.
check.near(ex.weight, 2 * 0.4, 1e-6, "weight: two holes times 2/5")

-- The same weight without any Lanczos chain: the norms of T_q psi, averaged over the triplet.
local norms = 0
for _, psi in ipairs(ex.ground) do
  for _, T in ipairs(ex.T) do
    local v = T * psi
    norms = norms + (v * v) / #ex.ground
  end
end
check.near(ex.weight, norms, 1e-8, "weight: sum of |T_q psi|^2")

-- The energy zero is the ground-state energy E0: the mean pole energy of each Green's function
-- is <v|H|v>/<v|v> - E0 for its starting vector v = T_q psi (operators outer, states inner).
local k = 0
for _, T in ipairs(ex.T) do
  for _, psi in ipairs(ex.ground) do
    k = k + 1
    local v = T * psi
    local want = (v * (ex.H * v)) / (v * v) - ex.E0
    local G, sum, first = ex.G[k], 0, 0
    for j = 1, #G[2] do
      sum, first = sum + G[2][j], first + G[2][j] * G[1][j + 1]
    end
    check.near(first / sum, want, 1e-9, "mean pole energy of spectrum " .. k .. " measured from E0")
  end
end

-- The written table holds the spectrum: its integral is the weight, less the Lorentzian tails
-- beyond the window.
local E, S = {}, {}
for line in io.lines(ex.dat) do
  if line:sub(1, 1) ~= "#" then
    local e, s = line:match("(%S+)%s+(%S+)")
    E[#E + 1], S[#S + 1] = tonumber(e), tonumber(s)
  end
end
local area = 0
for k = 2, #E do area = area + 0.5 * (S[k] + S[k - 1]) * (E[k] - E[k - 1]) end
check.near(area, ex.weight, 0.02, "the table integrates to the weight")
check.done()
