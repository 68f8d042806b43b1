-- The sum rules of L2,3 absorption (2p -> 3d dipole transitions) on d6, d7 and d8 ions in an
-- octahedral field with spin-orbit coupling and a small exchange field along z, with the 2p-3d
-- Coulomb interaction on and off. With the transition operators T_q = sum <3d m|C(1,q)|2p m'>
-- d+ p (q = -1, 0, 1) and a closed 2p shell, the total weights are ground-state expectation
-- values whatever the final states are:
--   sum over q of I_q = 2/5 n_h (n_h the 3d holes), and I_(+1) - I_(-1) = -<Lz>/5,
-- with <Lz> of the 3d electrons. Without the 2p-3d interaction the 2p spin-orbit coupling splits
-- the final states into the L3 (j = 3/2 core hole) and L2 (j = 1/2) edges exactly, and the
-- weights of the two edges give the spin sum rule:
--   (L3 - 2 L2) of I_(+1) - I_(-1) = -(4/15) (<Sz> + 7/2 <Tz>),
-- with T = sum over electrons of s - 3 r (r . s), r the unit vector of the electron.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local NF = 16
local p_up, p_dn = { 0, 2, 4 }, { 1, 3, 5 }
local d_up, d_dn = { 6, 8, 10, 12, 14 }, { 7, 9, 11, 13, 15 }
local F2dd, F4dd = 0.8 * 12.2, 0.8 * 7.6
local F2pd, G1pd, G3pd = 0.8 * 7.7, 0.8 * 5.8, 0.8 * 3.3
local tenDq, zeta3d, zeta2p, Bz = 1.2, 0.08, 11.5, 0.05

local Lz = NewOperator("Lz", NF, d_up, d_dn)
local Sz = NewOperator("Sz", NF, d_up, d_dn)
local Tz = NewOperator("Tz", NF, d_up, d_dn)
local Hd = NewOperator("U", NF, d_up, d_dn, { 0, F2dd, F4dd })
  + NewOperator("CF", NF, d_up, d_dn, PotentialExpandedOnClm("Oh", 2, { 0.6 * tenDq, -0.4 * tenDq }))
  + zeta3d * NewOperator("ldots", NF, d_up, d_dn) + 2 * Bz * Sz
local Upd = NewOperator("U", NF, p_up, p_dn, d_up, d_dn, { 0, F2pd }, { G1pd, G3pd })
local SOp = zeta2p * NewOperator("ldots", NF, p_up, p_dn)
local T = {}
for q = -1, 1 do T[#T + 1] = NewOperator("CF", NF, d_up, d_dn, p_up, p_dn, { { 1, q, 1 } }) end

-- The weights of a pole list below and above the widest gap between its poles.
local function edges(G)
  local poles = {}
  for j = 1, #G[2] do
    if G[2][j] > 1e-14 then poles[#poles + 1] = { G[1][j + 1], G[2][j] } end
  end
  table.sort(poles, function(a, b) return a[1] < b[1] end)
  local cut, gap = 1, 0
  for j = 2, #poles do
    if poles[j][1] - poles[j - 1][1] > gap then cut, gap = j, poles[j][1] - poles[j - 1][1] end
  end
  local low, high = 0, 0
  for j = 1, #poles do
    if j < cut then low = low + poles[j][2] else high = high + poles[j][2] end
  end
  return low, high, gap
end

for _, n in ipairs({ 6, 7, 8 }) do
  for _, coulomb in ipairs({ true, false }) do
    local label = string.format("d%d, 2p-3d Coulomb %s: ", n, coulomb and "on" or "off")
    local H = Hd + SOp
    if coulomb then H = H + Upd end
    -- Several states, the lowest kept.
    local states = Eigensystem(H, { NF, 0, { "1111110000000000", 6, 6 }, { "0000001111111111", n, n } }, 4)
    local g, E0 = nil, math.huge
    for _, psi in ipairs(states) do
      local E = psi * (H * psi)
      if E < E0 then g, E0 = psi, E end
    end
    local spectra, G = CreateSpectra(H, T, g, { { "Emin", -40 }, { "Emax", 40 }, { "NE", 200 }, { "Gamma", 0.5 } })
    local I = spectra.Integral -- q = -1, 0, +1
    local lz, sz, tz = g * (Lz * g), g * (Sz * g), g * (Tz * g)
    check.near(I[1] + I[2] + I[3], 0.4 * (10 - n), 1e-10, label .. "isotropic weight 2/5 per hole")
    check.near(-5 * (I[3] - I[1]), lz, 1e-10, label .. "orbital sum rule gives <Lz>")
    check.truth(math.abs(lz) > 1e-3, label .. string.format("<Lz> = %.4f is not zero", lz))
    if not coulomb then
      local L3m, L2m, gapm = edges(G[1])
      local L3p, L2p, gapp = edges(G[3])
      check.truth(gapm > 2 and gapp > 2, label .. "the edges are apart")
      check.near(L3m + L2m, I[1], 1e-10, label .. "edges hold the weight of q = -1")
      local spin = (L3p - 2 * L2p) - (L3m - 2 * L2m)
      check.near(spin, -4 / 15 * (sz + 3.5 * tz), 1e-10, label .. "spin sum rule gives <Sz> + 7/2 <Tz>")
    end
  end
end
check.done()
